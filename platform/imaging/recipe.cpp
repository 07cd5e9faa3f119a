#include "platform/imaging/recipe.h"

#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/imaging/scratch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <span>
#include <type_traits>

namespace imaging {

// Output values for every code of a gray source: one entry per code for gray output, three for colour. For
// pixels that are not gray, the chain is split in three: a leading run of operations that act on each colour
// channel alone, then at most one colour matrix, both folded into tables of float values per input channel
// and code (`terms`), then whatever follows (`tail`), run in float over the row's coloured pixels together.
struct Recipe::Table {
    int channels = 1;
    std::vector<std::uint8_t> u8;
    std::vector<std::uint16_t> u16;
    std::vector<float> f32;

    // How the working values of a coloured pixel come from its samples: each channel's own table (separate),
    // one value for all three from the sum of three tables (shared: a matrix with equal colour rows), or
    // value c as the sum of tables 3c, 3c + 1 and 3c + 2 (mixed).
    enum class Mixing { separate, shared, mixed };
    Mixing mixing = Mixing::separate;
    std::array<std::vector<float>, 9> terms;
    std::vector<PointOperation> tail;
    // Shared mixing and a tail that keeps gray colours gray: one value per pixel all the way.
    bool grayTail = false;
};

namespace {

bool tableApplies(PixelFormat in, PixelFormat out, const std::vector<PointOperation>& operations) {
    if (in.sampleType == SampleType::f32 || in.isPremultiplied()) return false;
    if (out.isPremultiplied() && in.hasAlpha()) return false;
    return keepsAlphaIndependent(operations);
}

// Whether a cube's output channel c depends on input channel c alone (a per-channel transfer laid out as a
// cube): trilinear interpolation of such a table is the linear interpolation of its diagonal, channel by channel.
bool isSeparable(const ColorCube& cube) {
    const int n = cube.dimension;
    if (n < 2 || !cube.data || cube.data->size() < static_cast<std::size_t>(n) * n * n * 4) return false;
    const float* t = cube.data->data();
    auto at = [&](int r, int g, int b, int c) { return t[((static_cast<std::size_t>(b) * n + g) * n + r) * 4 + c]; };
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                if (at(r, g, b, 0) != at(r, 0, 0, 0) || at(r, g, b, 1) != at(0, g, 0, 1) || at(r, g, b, 2) != at(0, 0, b, 2)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Whether an operation's colour channel c depends on input channel c alone.
bool actsPerChannel(const PointOperation& operation) {
    if (const auto* m = std::get_if<ColorMatrix>(&operation)) {
        return m->red[1] == 0 && m->red[2] == 0 && m->green[0] == 0 && m->green[2] == 0 && m->blue[0] == 0 &&
               m->blue[1] == 0 && m->red[3] == 0 && m->green[3] == 0 && m->blue[3] == 0;
    }
    if (const auto* cube = std::get_if<ColorCube>(&operation)) return isSeparable(*cube);
    return std::holds_alternative<InvertColors>(operation) || std::holds_alternative<ChannelCurves>(operation);
}

template <typename Out>
Out alphaFrom(std::uint32_t alpha, SampleType inType) {
    if constexpr (std::is_same_v<Out, std::uint8_t>) {
        return inType == SampleType::u8 ? static_cast<std::uint8_t>(alpha) : narrow16To8(static_cast<std::uint16_t>(alpha));
    } else if constexpr (std::is_same_v<Out, std::uint16_t>) {
        return inType == SampleType::u16 ? static_cast<std::uint16_t>(alpha) : widen8To16(static_cast<std::uint8_t>(alpha));
    } else {
        return static_cast<float>(alpha) / static_cast<float>(sampleMaximum(inType));
    }
}

// A working value as an output sample: clamped and rounded for integers (as storeRowRGBA does).
template <typename Out>
Out sampleFrom(float v) {
    if constexpr (std::is_same_v<Out, std::uint8_t>) {
        return static_cast<std::uint8_t>((v > 0 ? (v < 1 ? v : 1) : 0) * 255.0f + 0.5f);
    } else if constexpr (std::is_same_v<Out, std::uint16_t>) {
        return static_cast<std::uint16_t>((v > 0 ? (v < 1 ? v : 1) : 0) * 65535.0f + 0.5f);
    } else {
        return v;
    }
}

template <typename Out>
const Out* entries(const Recipe::Table& table) {
    if constexpr (std::is_same_v<Out, std::uint8_t>) {
        return table.u8.data();
    } else if constexpr (std::is_same_v<Out, std::uint16_t>) {
        return table.u16.data();
    } else {
        return table.f32.data();
    }
}

}  // namespace

std::shared_ptr<const BandSource> Recipe::make(std::shared_ptr<const BandSource> source,
                                               std::vector<PointOperation> operations, bool mirrorHorizontal,
                                               std::optional<PixelFormat> outputFormat) {
    if (!source) return source;
    if (operations.empty() && !mirrorHorizontal && (!outputFormat || *outputFormat == source->format())) return source;
    return std::make_shared<const Recipe>(std::move(source), std::move(operations), mirrorHorizontal, outputFormat);
}

Recipe::Recipe(std::shared_ptr<const BandSource> source, std::vector<PointOperation> operations, bool mirrorHorizontal,
               std::optional<PixelFormat> outputFormat)
    : format_(outputFormat ? *outputFormat : source->format()) {
    if (const auto* inner = dynamic_cast<const Recipe*>(source.get())) {
        // Point operations act on each pixel alone, so a mirror commutes with them: mirrors combine, and the
        // chains run in order on the innermost source.
        source_ = inner->source_;
        operations_ = inner->operations_;
        operations_.insert(operations_.end(), operations.begin(), operations.end());
        mirror_ = inner->mirror_ != mirrorHorizontal;
    } else {
        source_ = std::move(source);
        operations_ = std::move(operations);
        mirror_ = mirrorHorizontal;
    }
}

Recipe::~Recipe() = default;

const Recipe::Table* Recipe::table() const {
    const PixelFormat in = source_->format();
    if (!tableApplies(in, format_, operations_)) return nullptr;
    std::call_once(tableOnce_, [&] {
        auto table = std::make_unique<Table>();
        const int codes = in.sampleType == SampleType::u8 ? 256 : 65536;
        const double maximum = sampleMaximum(in.sampleType);
        table->channels = format_.layout == ChannelLayout::gray ? 1 : 3;
        const std::size_t size = static_cast<std::size_t>(codes) * static_cast<std::size_t>(table->channels);
        switch (format_.sampleType) {
            case SampleType::u8: table->u8.resize(size); break;
            case SampleType::u16: table->u16.resize(size); break;
            case SampleType::f32: table->f32.resize(size); break;
        }
        for (int code = 0; code < codes; ++code) {
            const double v = code / maximum;
            std::array<double, 4> p{v, v, v, 1.0};
            applyPointOperations(operations_, p);
            double values[3] = {p[0], p[1], p[2]};
            if (table->channels == 1) values[0] = rec709Luma(p[0], p[1], p[2]);
            for (int c = 0; c < table->channels; ++c) {
                const std::size_t at = static_cast<std::size_t>(code) * static_cast<std::size_t>(table->channels) + c;
                switch (format_.sampleType) {
                    case SampleType::u8: table->u8[at] = quantize8(values[c]); break;
                    case SampleType::u16: table->u16[at] = quantize16(values[c]); break;
                    case SampleType::f32: table->f32[at] = static_cast<float>(values[c]); break;
                }
            }
        }
        buildColourTerms(*table, codes, maximum);
        table_ = std::move(table);
    });
    return table_.get();
}

void Recipe::buildColourTerms(Table& table, int codes, double maximum) const {
    if (source_->format().layout == ChannelLayout::gray) return;
    // The leading per-channel operations, then one matrix, go into the tables; the rest runs in float.
    std::size_t prefix = 0;
    while (prefix < operations_.size() && actsPerChannel(operations_[prefix])) ++prefix;
    const ColorMatrix* matrix = prefix < operations_.size() ? std::get_if<ColorMatrix>(&operations_[prefix]) : nullptr;
    const std::size_t tailStart = prefix + (matrix ? 1 : 0);
    table.tail.assign(operations_.begin() + static_cast<std::ptrdiff_t>(tailStart), operations_.end());
    const std::span<const PointOperation> leading(operations_.data(), prefix);
    const auto size = static_cast<std::size_t>(codes);
    if (!matrix) {
        table.mixing = Table::Mixing::separate;
    } else if (matrix->red == matrix->green && matrix->green == matrix->blue && matrix->bias[0] == matrix->bias[1] &&
               matrix->bias[1] == matrix->bias[2]) {
        table.mixing = Table::Mixing::shared;
    } else {
        table.mixing = Table::Mixing::mixed;
    }
    table.grayTail = table.mixing == Table::Mixing::shared &&
                     std::all_of(table.tail.begin(), table.tail.end(), [](const PointOperation& op) { return preservesGray(op); });
    const int values = table.mixing == Table::Mixing::shared ? 1 : 3;
    for (int c = 0; c < values; ++c) {
        for (int k = 0; k < 3; ++k) {
            if (table.mixing == Table::Mixing::separate && k != c) continue;
            table.terms[static_cast<std::size_t>(c * 3 + k)].resize(size);
        }
    }
    const std::array<const std::array<double, 4>*, 3> rows = {matrix ? &matrix->red : nullptr,
                                                               matrix ? &matrix->green : nullptr,
                                                               matrix ? &matrix->blue : nullptr};
    for (std::size_t code = 0; code < size; ++code) {
        const double v = static_cast<double>(code) / maximum;
        std::array<double, 4> p{v, v, v, 1.0};
        applyPointOperations(leading, p);
        for (int c = 0; c < values; ++c) {
            if (!matrix) {
                table.terms[static_cast<std::size_t>(c * 3 + c)][code] = static_cast<float>(p[static_cast<std::size_t>(c)]);
                continue;
            }
            const auto& row = *rows[static_cast<std::size_t>(c)];
            for (int k = 0; k < 3; ++k) {
                // The bias rides on the first term.
                const double term = row[static_cast<std::size_t>(k)] * p[static_cast<std::size_t>(k)] +
                                    (k == 0 ? matrix->bias[static_cast<std::size_t>(c)] : 0.0);
                table.terms[static_cast<std::size_t>(c * 3 + k)][code] = static_cast<float>(term);
            }
        }
    }
}

namespace {

// Rows of a task between two polls of the render's cancellation token: a cancelled render stops within them.
constexpr int kRowsPerPoll = 64;

// One row through the tables: gray pixels take the exact table; the others take the per-channel terms, then
// the tail in float, all coloured pixels of the row together.
template <typename In, typename Out>
void tableRow(const Recipe::Table& table, const In* in, PixelFormat inFormat, Out* out, PixelFormat outFormat, int width,
              bool mirror, std::vector<float>& work, std::vector<int>& where) {
    const Out* lut = entries<Out>(table);
    const int inChannels = inFormat.channels();
    const int outChannels = outFormat.channels();
    constexpr Out opaque = static_cast<Out>(std::is_same_v<Out, float> ? 1.0 : std::is_same_v<Out, std::uint8_t> ? 255.0 : 65535.0);
    if (inChannels == 1 && outChannels == 1) {
        if (mirror) {
            for (int x = 0; x < width; ++x) out[x] = lut[in[width - 1 - x]];
        } else {
            for (int x = 0; x < width; ++x) out[x] = lut[in[x]];
        }
        return;
    }
    using Mixing = Recipe::Table::Mixing;
    const float inMaximum = static_cast<float>(sampleMaximum(inFormat.sampleType));
    int coloured = 0;
    for (int x = 0; x < width; ++x) {
        const In* pixel = in + static_cast<std::size_t>(mirror ? width - 1 - x : x) * inChannels;
        Out* target = out + static_cast<std::size_t>(x) * outChannels;
        const bool gray = inChannels == 1 || (pixel[0] == pixel[1] && pixel[1] == pixel[2]);
        if (gray) {
            const std::size_t code = pixel[0];
            if (table.channels == 1) {
                target[0] = lut[code];
            } else {
                const Out* entry = lut + code * 3;
                target[0] = entry[0];
                target[1] = entry[1];
                target[2] = entry[2];
            }
            if (outChannels == 4) target[3] = inChannels == 4 ? alphaFrom<Out>(pixel[3], inFormat.sampleType) : opaque;
            continue;
        }
        const std::size_t r = pixel[0], g = pixel[1], b = pixel[2];
        const auto& t = table.terms;
        if (table.grayTail) {
            work[static_cast<std::size_t>(coloured)] = t[0][r] + t[1][g] + t[2][b];
            where[static_cast<std::size_t>(coloured++)] = x;
            continue;
        }
        float* p = work.data() + static_cast<std::size_t>(coloured) * 4;
        switch (table.mixing) {
            case Mixing::separate:
                p[0] = t[0][r];
                p[1] = t[4][g];
                p[2] = t[8][b];
                break;
            case Mixing::shared: p[0] = p[1] = p[2] = t[0][r] + t[1][g] + t[2][b]; break;
            case Mixing::mixed:
                p[0] = t[0][r] + t[1][g] + t[2][b];
                p[1] = t[3][r] + t[4][g] + t[5][b];
                p[2] = t[6][r] + t[7][g] + t[8][b];
                break;
        }
        p[3] = inChannels == 4 ? static_cast<float>(pixel[3]) / inMaximum : 1.0f;
        where[static_cast<std::size_t>(coloured++)] = x;
    }
    if (coloured == 0) return;
    if (table.grayTail) {
        applyPointOperationsToGrayValues(table.tail, work.data(), coloured);
        for (int i = 0; i < coloured; ++i) {
            const int x = where[static_cast<std::size_t>(i)];
            const Out value = sampleFrom<Out>(work[static_cast<std::size_t>(i)]);
            Out* target = out + static_cast<std::size_t>(x) * outChannels;
            for (int c = 0; c < std::min(outChannels, 3); ++c) target[c] = value;
            if (outChannels == 4) {
                const In* pixel = in + static_cast<std::size_t>(mirror ? width - 1 - x : x) * inChannels;
                target[3] = inChannels == 4 ? alphaFrom<Out>(pixel[3], inFormat.sampleType) : opaque;
            }
        }
        return;
    }
    if (!table.tail.empty()) applyPointOperationsToRow(table.tail, work.data(), coloured);
    for (int i = 0; i < coloured; ++i) {
        const float* p = work.data() + static_cast<std::size_t>(i) * 4;
        const int x = where[static_cast<std::size_t>(i)];
        Out* target = out + static_cast<std::size_t>(x) * outChannels;
        if (outChannels == 1) {
            target[0] = sampleFrom<Out>(rec709Luma(p[0], p[1], p[2]));
            continue;
        }
        target[0] = sampleFrom<Out>(p[0]);
        target[1] = sampleFrom<Out>(p[1]);
        target[2] = sampleFrom<Out>(p[2]);
        if (outChannels == 4) {
            const In* pixel = in + static_cast<std::size_t>(mirror ? width - 1 - x : x) * inChannels;
            target[3] = inChannels == 4 ? alphaFrom<Out>(pixel[3], inFormat.sampleType) : opaque;
        }
    }
}

template <typename In>
void tableRowFor(const Recipe::Table& table, const In* in, PixelFormat inFormat, std::uint8_t* out, PixelFormat outFormat,
                 int width, bool mirror, std::vector<float>& work, std::vector<int>& where) {
    switch (outFormat.sampleType) {
        case SampleType::u8: tableRow(table, in, inFormat, out, outFormat, width, mirror, work, where); break;
        case SampleType::u16:
            tableRow(table, in, inFormat, reinterpret_cast<std::uint16_t*>(out), outFormat, width, mirror, work, where);
            break;
        case SampleType::f32:
            tableRow(table, in, inFormat, reinterpret_cast<float*>(out), outFormat, width, mirror, work, where);
            break;
    }
}

// Reverses the order of the pixels of every row of `view` (a mirror applied after the fact).
void reversePixels(const MutableImageView& view) {
    const std::size_t bytes = static_cast<std::size_t>(view.format().bytesPerPixel());
    parallelForRows(view.height(), rowsPerTask(view.packedRowBytes()), [&](int begin, int end) {
        std::uint8_t swap[16];
        for (int y = begin; y < end; ++y) {
            std::uint8_t* row = view.row(y);
            for (int left = 0, right = view.width() - 1; left < right; ++left, --right) {
                std::memcpy(swap, row + left * bytes, bytes);
                std::memcpy(row + left * bytes, row + right * bytes, bytes);
                std::memcpy(row + right * bytes, swap, bytes);
            }
        }
    });
}

}  // namespace

ImagingStatus Recipe::renderWithTable(const Table& table, const ImageView& input, const MutableImageView& output,
                                      bool mirror) const {
    const PixelFormat inFormat = input.format();
    const int width = input.width();
    const bool coloured = inFormat.channels() > 1;
    std::atomic<bool> stopped{false};
    parallelForRows(input.height(), rowsPerTask(input.packedRowBytes() + output.packedRowBytes()),
                    [&](int begin, int end) {
                        std::vector<float> work(coloured ? static_cast<std::size_t>(width) * 4 : 0);
                        std::vector<int> where(coloured ? static_cast<std::size_t>(width) : 0);
                        for (int y = begin; y < end; ++y) {
                            if ((y - begin) % kRowsPerPoll == kRowsPerPoll - 1 && RenderCancellation::currentIsCancelled()) {
                                stopped = true;
                                return;
                            }
                            if (inFormat.sampleType == SampleType::u8) {
                                tableRowFor(table, input.rowAs<std::uint8_t>(y), inFormat, output.row(y), format_,
                                            width, mirror, work, where);
                            } else {
                                tableRowFor(table, input.rowAs<std::uint16_t>(y), inFormat, output.row(y), format_,
                                            width, mirror, work, where);
                            }
                        }
                    });
    if (stopped) return RenderCancellation::cancelledError();
    return success();
}

ImagingStatus Recipe::renderInFloat(const ImageView& input, const MutableImageView& output, bool mirror) const {
    const int width = input.width();
    std::atomic<bool> stopped{false};
    parallelForRows(input.height(), rowsPerTask(static_cast<std::size_t>(width) * 16), [&](int begin, int end) {
        std::vector<float> rgba(static_cast<std::size_t>(width) * 4);
        for (int y = begin; y < end; ++y) {
            if ((y - begin) % kRowsPerPoll == kRowsPerPoll - 1 && RenderCancellation::currentIsCancelled()) {
                stopped = true;
                return;
            }
            loadRowRGBA(input.row(y), input.format(), width, rgba.data());
            if (mirror) {
                for (int left = 0, right = width - 1; left < right; ++left, --right) {
                    std::swap_ranges(rgba.begin() + left * 4, rgba.begin() + left * 4 + 4, rgba.begin() + right * 4);
                }
            }
            applyPointOperationsToRow(operations_, rgba.data(), width);
            storeRowRGBA(rgba.data(), width, format_, output.row(y));
        }
    });
    if (stopped) return RenderCancellation::cancelledError();
    return success();
}

ImagingStatus Recipe::renderRows(int y0, int rowCount, const MutableImageView& destination) const {
    if (auto check = checkRenderArguments(y0, rowCount, destination); !check) return check;
    const MutableImageView output = destination.subview({0, 0, width(), rowCount});
    const Table* lookup = table();
    auto apply = [&](const ImageView& input, bool mirror) {
        return lookup ? renderWithTable(*lookup, input, output, mirror) : renderInFloat(input, output, mirror);
    };
    if (const auto* image = dynamic_cast<const Image*>(source_.get())) {
        return apply(image->view().subview({0, y0, image->width(), rowCount}), mirror_);
    }
    const PixelFormat sourceFormat = source_->format();
    if (sourceFormat.bytesPerPixel() == format_.bytesPerPixel()) {
        // Each output pixel takes the place of its own input pixel, so the source renders straight into the
        // destination and the chain runs there in place: no band buffer. A mirror (which would read pixels
        // already written) is applied afterwards by reversing the rows.
        const MutableImageView rows(output.data(), width(), rowCount, output.rowBytes(), sourceFormat);
        if (auto status = source_->renderRows(y0, rowCount, rows); !status) return status;
        if (auto status = apply(rows, false); !status) return status;
        if (mirror_) reversePixels(output);
        return success();
    }
    const ScratchBuffer buffer(static_cast<std::size_t>(source_->width()) * static_cast<std::size_t>(rowCount) *
                               static_cast<std::size_t>(sourceFormat.bytesPerPixel()));
    const MutableImageView band = buffer.view(source_->width(), rowCount, sourceFormat);
    if (auto status = source_->renderRows(y0, rowCount, band); !status) return status;
    return apply(band, mirror_);
}

}  // namespace imaging
