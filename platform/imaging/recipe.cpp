#include "platform/imaging/recipe.h"

#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace imaging {

// Output values for every code of a gray source: one entry per code for gray output, three for colour.
struct Recipe::Table {
    int channels = 1;
    std::vector<std::uint8_t> u8;
    std::vector<std::uint16_t> u16;
    std::vector<float> f32;
};

namespace {

bool tableApplies(PixelFormat in, PixelFormat out, const std::vector<PointOperation>& operations) {
    if (in.sampleType == SampleType::f32 || in.isPremultiplied()) return false;
    if (out.isPremultiplied() && in.hasAlpha()) return false;
    return keepsAlphaIndependent(operations);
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
        table_ = std::move(table);
    });
    return table_.get();
}

namespace {

template <typename In, typename Out>
void tableRow(const Recipe::Table& table, const std::vector<PointOperation>& operations, const In* in,
              PixelFormat inFormat, Out* out, PixelFormat outFormat, int width, bool mirror) {
    const Out* lut = entries<Out>(table);
    const int inChannels = inFormat.channels();
    const int outChannels = outFormat.channels();
    const int outBytes = outFormat.bytesPerPixel();
    constexpr Out opaque = static_cast<Out>(std::is_same_v<Out, float> ? 1.0 : std::is_same_v<Out, std::uint8_t> ? 255.0 : 65535.0);
    if (inChannels == 1 && outChannels == 1) {
        if (mirror) {
            for (int x = 0; x < width; ++x) out[x] = lut[in[width - 1 - x]];
        } else {
            for (int x = 0; x < width; ++x) out[x] = lut[in[x]];
        }
        return;
    }
    const double inMaximum = sampleMaximum(inFormat.sampleType);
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
        std::array<float, 4> p{static_cast<float>(pixel[0] / inMaximum), static_cast<float>(pixel[1] / inMaximum),
                               static_cast<float>(pixel[2] / inMaximum),
                               inChannels == 4 ? static_cast<float>(pixel[3] / inMaximum) : 1.0f};
        applyPointOperations(operations, p);
        storeRowRGBA(p.data(), 1, outFormat, reinterpret_cast<std::uint8_t*>(out) + static_cast<std::size_t>(x) * outBytes);
    }
}

template <typename In>
void tableRowFor(const Recipe::Table& table, const std::vector<PointOperation>& operations, const In* in,
                 PixelFormat inFormat, std::uint8_t* out, PixelFormat outFormat, int width, bool mirror) {
    switch (outFormat.sampleType) {
        case SampleType::u8: tableRow(table, operations, in, inFormat, out, outFormat, width, mirror); break;
        case SampleType::u16:
            tableRow(table, operations, in, inFormat, reinterpret_cast<std::uint16_t*>(out), outFormat, width, mirror);
            break;
        case SampleType::f32:
            tableRow(table, operations, in, inFormat, reinterpret_cast<float*>(out), outFormat, width, mirror);
            break;
    }
}

}  // namespace

void Recipe::renderWithTable(const Table& table, const ImageView& input, const MutableImageView& output) const {
    const PixelFormat inFormat = input.format();
    const int width = input.width();
    parallelForRows(input.height(), rowsPerTask(input.packedRowBytes() + output.packedRowBytes()),
                    [&](int begin, int end) {
                        for (int y = begin; y < end; ++y) {
                            if (inFormat.sampleType == SampleType::u8) {
                                tableRowFor(table, operations_, input.rowAs<std::uint8_t>(y), inFormat, output.row(y),
                                            format_, width, mirror_);
                            } else {
                                tableRowFor(table, operations_, input.rowAs<std::uint16_t>(y), inFormat, output.row(y),
                                            format_, width, mirror_);
                            }
                        }
                    });
}

void Recipe::renderInFloat(const ImageView& input, const MutableImageView& output) const {
    const int width = input.width();
    parallelForRows(input.height(), rowsPerTask(static_cast<std::size_t>(width) * 16), [&](int begin, int end) {
        std::vector<float> rgba(static_cast<std::size_t>(width) * 4);
        for (int y = begin; y < end; ++y) {
            loadRowRGBA(input.row(y), input.format(), width, rgba.data());
            if (mirror_) {
                for (int left = 0, right = width - 1; left < right; ++left, --right) {
                    std::swap_ranges(rgba.begin() + left * 4, rgba.begin() + left * 4 + 4, rgba.begin() + right * 4);
                }
            }
            applyPointOperationsToRow(operations_, rgba.data(), width);
            storeRowRGBA(rgba.data(), width, format_, output.row(y));
        }
    });
}

ImagingStatus Recipe::renderRows(int y0, int rowCount, const MutableImageView& destination) const {
    if (auto check = checkRenderArguments(y0, rowCount, destination); !check) return check;
    ImageView input;
    Image rendered;
    if (const auto* image = dynamic_cast<const Image*>(source_.get())) {
        input = image->view().subview({0, y0, image->width(), rowCount});
    } else {
        auto band = Image::create(source_->width(), rowCount, source_->format(), source_->colorTag());
        if (!band) return band.error();
        if (auto status = source_->renderRows(y0, rowCount, band->mutableView()); !status) return status;
        rendered = std::move(*band);
        input = rendered.view();
    }
    const MutableImageView output = destination.subview({0, 0, width(), rowCount});
    if (const Table* lookup = table()) {
        renderWithTable(*lookup, input, output);
    } else {
        renderInFloat(input, output);
    }
    return success();
}

}  // namespace imaging
