#include "platform/imaging/recipe.h"

#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/imaging/scratch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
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
    // A tail of at most one colour map (the soft proof's): coloured pixels go through it one by one in the same
    // pass, with no row buffer. mapCount is 0 when there is no map to apply.
    bool fusedTail = false;
    std::size_t mapCount = 0;
    // The map's entries as floats, three per entry, and the step to the next entry (0 after the last). Both are
    // whole numbers below 2^24, so lo + step × f is the map's own lo + (hi − lo) × f to the bit.
    std::vector<float> mapLow, mapStep;
    // The same entries eight floats apiece (low red, green, blue, 0, then the three steps and 0), so one pixel's
    // entry is two loads of a pixel's three channels side by side.
    std::vector<float> mapEntries;
    // Separate mixing whose terms are each code divided by the largest code (no leading operation): the value is
    // computed from the code, which is the same float as the table's entry, in place of a load from a table too
    // large for the cache at 16 bits.
    bool directTerms = false;
};

namespace {

bool tableApplies(PixelFormat in, PixelFormat out, const std::vector<PointOperation>& operations) {
    if (in.sampleType == SampleType::f32 || in.isPremultiplied()) return false;
    if (out.isPremultiplied() && in.hasAlpha()) return false;
    return keepsAlphaIndependent(operations);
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
    const float unit = unitClamp(v);
    if constexpr (std::is_same_v<Out, std::uint8_t>) {
        return static_cast<std::uint8_t>(unit * 255.0f + 0.5f);
    } else if constexpr (std::is_same_v<Out, std::uint16_t>) {
        return static_cast<std::uint16_t>(unit * 65535.0f + 0.5f);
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
                                               std::optional<PixelFormat> outputFormat,
                                               std::optional<ColorTag> outputTag) {
    if (!source) return source;
    if (operations.empty() && !mirrorHorizontal && (!outputFormat || *outputFormat == source->format()) &&
        (!outputTag || *outputTag == source->colorTag()))
        return source;
    return std::make_shared<const Recipe>(std::move(source), std::move(operations), mirrorHorizontal, outputFormat,
                                          std::move(outputTag));
}

Recipe::Recipe(std::shared_ptr<const BandSource> source, std::vector<PointOperation> operations, bool mirrorHorizontal,
               std::optional<PixelFormat> outputFormat, std::optional<ColorTag> outputTag)
    : format_(outputFormat ? *outputFormat : source->format()),
      tag_(outputTag ? std::move(*outputTag) : source->colorTag()) {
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

namespace {

// Byte-for-byte equality, so values that compare equal but compute differently (0 and −0) never share a table.
template <typename T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <typename T>
bool sameContents(const std::shared_ptr<const std::vector<T>>& a, const std::shared_ptr<const std::vector<T>>& b) {
    if (a == b) return true;
    if (!a || !b || a->size() != b->size()) return false;
    return a->empty() || std::memcmp(a->data(), b->data(), a->size() * sizeof(T)) == 0;
}

bool sameOperation(const PointOperation& a, const PointOperation& b) {
    if (a.index() != b.index()) return false;
    if (const auto* m = std::get_if<ColorMatrix>(&a)) {
        const auto& n = std::get<ColorMatrix>(b);
        return sameBits(m->red, n.red) && sameBits(m->green, n.green) && sameBits(m->blue, n.blue) &&
               sameBits(m->alpha, n.alpha) && sameBits(m->bias, n.bias);
    }
    if (const auto* map = std::get_if<ColorMap>(&a)) return sameContents(map->gradient, std::get<ColorMap>(b).gradient);
    if (const auto* cube = std::get_if<ColorCube>(&a)) {
        const auto& other = std::get<ColorCube>(b);
        return cube->dimension == other.dimension && sameContents(cube->data, other.data);
    }
    if (const auto* curves = std::get_if<ChannelCurves>(&a)) {
        const auto& other = std::get<ChannelCurves>(b);
        return sameContents(curves->red, other.red) && sameContents(curves->green, other.green) &&
               sameContents(curves->blue, other.blue);
    }
    return true;  // InvertColors
}

// The tables of the last few recipes, by what a table depends on: the source's and the output's formats and the
// chain. Tables are never changed once built, so recipes on any thread share them.
class TableCache {
public:
    static TableCache& shared() {
        static TableCache cache;
        return cache;
    }

    std::shared_ptr<const Recipe::Table> find(PixelFormat in, PixelFormat out, const std::vector<PointOperation>& operations) {
        const std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (!matches(*it, in, out, operations)) continue;
            // The most recent first.
            std::rotate(entries_.begin(), it, it + 1);
            return entries_.front().table;
        }
        return nullptr;
    }

    void add(PixelFormat in, PixelFormat out, const std::vector<PointOperation>& operations,
             std::shared_ptr<const Recipe::Table> table) {
        const std::lock_guard lock(mutex_);
        entries_.insert(entries_.begin(), Entry{in, out, operations, std::move(table)});
        if (entries_.size() > kEntries) entries_.pop_back();
    }

private:
    // A 16-bit table with colour terms is a few MB at most.
    static constexpr std::size_t kEntries = 4;

    struct Entry {
        PixelFormat in, out;
        std::vector<PointOperation> operations;
        std::shared_ptr<const Recipe::Table> table;
    };

    static bool matches(const Entry& entry, PixelFormat in, PixelFormat out, const std::vector<PointOperation>& operations) {
        if (!(entry.in == in) || !(entry.out == out) || entry.operations.size() != operations.size()) return false;
        for (std::size_t i = 0; i < operations.size(); ++i)
            if (!sameOperation(entry.operations[i], operations[i])) return false;
        return true;
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace

const Recipe::Table* Recipe::table() const {
    const PixelFormat in = source_->format();
    if (!tableApplies(in, format_, operations_)) return nullptr;
    std::call_once(tableOnce_, [&] {
        if ((table_ = TableCache::shared().find(in, format_, operations_))) return;
        auto table = std::make_shared<Table>();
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
        TableCache::shared().add(in, format_, operations_, table);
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
    if (!table.grayTail && table.tail.size() <= 1) {
        const ColorMap* map = table.tail.empty() ? nullptr : std::get_if<ColorMap>(&table.tail.front());
        if (table.tail.empty() || (map && (!map->gradient || map->gradient->size() <= 0x7FFFFFFF))) {
            table.fusedTail = true;
            if (map && map->gradient && !map->gradient->empty() && map->gradient->size() <= 0x7FFFFFFF) {
                table.mapCount = map->gradient->size();
                const auto& gradient = *map->gradient;
                table.mapLow.resize(gradient.size() * 3);
                table.mapStep.resize(gradient.size() * 3);
                table.mapEntries.assign(gradient.size() * 8, 0.0f);
                for (std::size_t k = 0; k < gradient.size(); ++k) {
                    const std::size_t next = std::min(k + 1, gradient.size() - 1);
                    for (std::size_t c = 0; c < 3; ++c) {
                        table.mapLow[k * 3 + c] = static_cast<float>(gradient[k][c]);
                        table.mapStep[k * 3 + c] = static_cast<float>(gradient[next][c]) - static_cast<float>(gradient[k][c]);
                        table.mapEntries[k * 8 + c] = table.mapLow[k * 3 + c];
                        table.mapEntries[k * 8 + 4 + c] = table.mapStep[k * 3 + c];
                    }
                }
            }
        }
    }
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
    if (table.mixing == Table::Mixing::separate && leading.empty()) {
        // Every channel's term is the code over the maximum, rounded to float from double. Whether the float
        // division gives the same is checked code by code rather than assumed.
        const float top = static_cast<float>(maximum);
        const std::vector<float>& t = table.terms[0];
        table.directTerms = true;
        for (std::size_t code = 0; code < size && table.directTerms; ++code)
            table.directTerms = static_cast<float>(code) / top == t[code];
    }
}

namespace {

// Rows of a task between two polls of the render's cancellation token: a cancelled render stops within them.
constexpr int kRowsPerPoll = 64;

// One row of a colour source whose tail is at most a colour map, in one pass: gray pixels take the exact table,
// the others their per-channel terms and the map. The same arithmetic as tableRow's buffered path, with every
// table in a local (stores of 8-bit samples may alias anything, so members would be reloaded per pixel).
template <typename In, typename Out, int inChannels, int outChannels>
void fusedRow(const Recipe::Table& table, const In* in, SampleType inType, Out* out, int width, bool mirror) {
    using Mixing = Recipe::Table::Mixing;
    constexpr Out opaque = static_cast<Out>(std::is_same_v<Out, float> ? 1.0 : std::is_same_v<Out, std::uint8_t> ? 255.0 : 65535.0);
    const Out* const lut = entries<Out>(table);
    const bool lutGray = table.channels == 1;
    const Mixing mixing = table.mixing;
    const float* const t0 = table.terms[0].data();
    const float* const t1 = table.terms[1].data();
    const float* const t2 = table.terms[2].data();
    const float* const t3 = table.terms[3].data();
    const float* const t4 = table.terms[4].data();
    const float* const t5 = table.terms[5].data();
    const float* const t6 = table.terms[6].data();
    const float* const t7 = table.terms[7].data();
    const float* const t8 = table.terms[8].data();
    const float* const mapLow = table.mapLow.data();
    const float* const mapStep = table.mapStep.data();
    const std::size_t mapCount = table.mapCount;
    const std::size_t mapLast = mapCount == 0 ? 0 : mapCount - 1;
    const float lastPosition = static_cast<float>(mapLast);
    int x = 0;
    if constexpr (!std::is_same_v<Out, float>) {
        // Four pixels at a time: the same operations lane by lane (IEEE single precision, no contraction), so
        // every lane equals the one-pixel code below to the bit; gray pixels are overwritten from the table.
        if (mixing == Mixing::separate && mapCount != 0) {
            using Floats = float __attribute__((vector_size(16)));
            using Ints = std::int32_t __attribute__((vector_size(16)));
            const Floats zero{0, 0, 0, 0}, one{1, 1, 1, 1};
            const Floats last{lastPosition, lastPosition, lastPosition, lastPosition};
            const Ints lastIndex = {static_cast<std::int32_t>(mapLast), static_cast<std::int32_t>(mapLast),
                                    static_cast<std::int32_t>(mapLast), static_cast<std::int32_t>(mapLast)};
            const float top = std::is_same_v<Out, std::uint8_t> ? 255.0f : 65535.0f;
            const Floats outTop{top, top, top, top}, half{0.5f, 0.5f, 0.5f, 0.5f};
            const float w0 = static_cast<float>(0.2126), w1 = static_cast<float>(0.7152), w2 = static_cast<float>(0.0722);
            constexpr float scale = 1.0f / 65535.0f;
            // Lane-wise v > 0 ? (v < 1 ? v : 1) : 0, NaN giving 0.
            auto clampUnit = [&](Floats v) {
                const Ints positive = v > zero;
                Floats low = reinterpret_cast<Floats>(positive & reinterpret_cast<Ints>(v));
                const Ints below = low < one;
                return reinterpret_cast<Floats>((below & reinterpret_cast<Ints>(low)) | (~below & reinterpret_cast<Ints>(one)));
            };
            for (; x + 4 <= width; x += 4) {
                const In* pixels[4];
                std::size_t r[4], g[4], b[4];
                bool gray[4];
                for (int k = 0; k < 4; ++k) {
                    pixels[k] = in + static_cast<std::size_t>(mirror ? width - 1 - (x + k) : x + k) * inChannels;
                    r[k] = pixels[k][0];
                    g[k] = pixels[k][1];
                    b[k] = pixels[k][2];
                    gray[k] = r[k] == g[k] && g[k] == b[k];
                }
                const Floats p0{t0[r[0]], t0[r[1]], t0[r[2]], t0[r[3]]};
                const Floats p1{t4[g[0]], t4[g[1]], t4[g[2]], t4[g[3]]};
                const Floats p2{t8[b[0]], t8[b[1]], t8[b[2]], t8[b[3]]};
                const Ints same = (p0 == p1) & (p1 == p2);
                const Floats weighted = w0 * p0 + w1 * p1 + w2 * p2;
                const Floats luma = reinterpret_cast<Floats>((same & reinterpret_cast<Ints>(p0)) |
                                                             (~same & reinterpret_cast<Ints>(weighted)));
                const Floats position = clampUnit(luma) * last;
                Ints index = __builtin_convertvector(position, Ints);
                const Ints over = index > lastIndex;
                index = (over & lastIndex) | (~over & index);
                const Floats f = position - __builtin_convertvector(index, Floats);
                Ints samples[3];
                for (int c = 0; c < 3; ++c) {
                    const Floats low{mapLow[index[0] * 3 + c], mapLow[index[1] * 3 + c], mapLow[index[2] * 3 + c],
                                     mapLow[index[3] * 3 + c]};
                    const Floats step{mapStep[index[0] * 3 + c], mapStep[index[1] * 3 + c], mapStep[index[2] * 3 + c],
                                      mapStep[index[3] * 3 + c]};
                    const Floats value = (low + step * f) * scale;
                    samples[c] = __builtin_convertvector(clampUnit(value) * outTop + half, Ints);
                }
                for (int k = 0; k < 4; ++k) {
                    Out* target = out + static_cast<std::size_t>(x + k) * outChannels;
                    if constexpr (outChannels == 4) {
                        if constexpr (inChannels == 4) {
                            target[3] = alphaFrom<Out>(pixels[k][3], inType);
                        } else {
                            target[3] = opaque;
                        }
                    }
                    if (gray[k]) {
                        const std::size_t code = r[k];
                        if (lutGray) {
                            target[0] = lut[code];
                            if constexpr (outChannels > 1) target[1] = target[2] = lut[code];
                        } else {
                            target[0] = lut[code * 3];
                            if constexpr (outChannels > 1) {
                                target[1] = lut[code * 3 + 1];
                                target[2] = lut[code * 3 + 2];
                            }
                        }
                        continue;
                    }
                    if constexpr (outChannels == 1) {
                        const float c0 = (mapLow[index[k] * 3] + mapStep[index[k] * 3] * f[k]) * scale;
                        const float c1 = (mapLow[index[k] * 3 + 1] + mapStep[index[k] * 3 + 1] * f[k]) * scale;
                        const float c2 = (mapLow[index[k] * 3 + 2] + mapStep[index[k] * 3 + 2] * f[k]) * scale;
                        target[0] = sampleFrom<Out>(rec709Luma(c0, c1, c2));
                    } else {
                        target[0] = static_cast<Out>(samples[0][k]);
                        target[1] = static_cast<Out>(samples[1][k]);
                        target[2] = static_cast<Out>(samples[2][k]);
                    }
                }
            }
        }
    }
    for (; x < width; ++x) {
        const In* pixel = in + static_cast<std::size_t>(mirror ? width - 1 - x : x) * inChannels;
        Out* target = out + static_cast<std::size_t>(x) * outChannels;
        const std::size_t r = pixel[0], g = pixel[1], b = pixel[2];
        if constexpr (outChannels == 4) {
            if constexpr (inChannels == 4) {
                target[3] = alphaFrom<Out>(pixel[3], inType);
            } else {
                target[3] = opaque;
            }
        }
        if (r == g && g == b) {
            if (lutGray) {
                target[0] = lut[r];
                if constexpr (outChannels > 1) target[1] = target[2] = lut[r];
            } else {
                const Out* entry = lut + r * 3;
                target[0] = entry[0];
                if constexpr (outChannels > 1) {
                    target[1] = entry[1];
                    target[2] = entry[2];
                }
            }
            continue;
        }
        float p0, p1, p2;
        if (mixing == Mixing::separate) {
            p0 = t0[r];
            p1 = t4[g];
            p2 = t8[b];
        } else if (mixing == Mixing::shared) {
            p0 = p1 = p2 = t0[r] + t1[g] + t2[b];
        } else {
            p0 = t0[r] + t1[g] + t2[b];
            p1 = t3[r] + t4[g] + t5[b];
            p2 = t6[r] + t7[g] + t8[b];
        }
        if (mapCount != 0) {
            // mapThroughGradient's arithmetic, step for step.
            const float luma = p0 == p1 && p1 == p2 ? p0
                                                    : static_cast<float>(0.2126) * p0 + static_cast<float>(0.7152) * p1 +
                                                          static_cast<float>(0.0722) * p2;
            const float position = unitClamp(luma) * lastPosition;
            // position lies in 0 … mapLast, where a conversion to int (one instruction) equals one to size_t.
            std::size_t i = static_cast<std::size_t>(static_cast<int>(position));
            if (i > mapLast) i = mapLast;
            const float f = position - static_cast<float>(i);
            constexpr float scale = 1.0f / 65535.0f;
            const float* low = mapLow + i * 3;
            const float* step = mapStep + i * 3;
            p0 = (low[0] + step[0] * f) * scale;
            p1 = (low[1] + step[1] * f) * scale;
            p2 = (low[2] + step[2] * f) * scale;
        }
        if constexpr (outChannels == 1) {
            target[0] = sampleFrom<Out>(rec709Luma(p0, p1, p2));
        } else {
            target[0] = sampleFrom<Out>(p0);
            target[1] = sampleFrom<Out>(p1);
            target[2] = sampleFrom<Out>(p2);
        }
    }
}

#if defined(__SSE2__)
// fusedRow's separate-mixing colour-map road into 8- or 16-bit RGB(A), with a pixel's three channels side by side in
// one register: its map entry is one load of the low values and one of the steps, and an 8-bit pixel is stored
// in one write. Every lane does the one-pixel code's operations in the same order (IEEE single precision, no
// contraction), so each sample equals that code's to the bit.
template <typename In, typename Out, int inChannels, int outChannels, bool direct>
void fusedMapRow(const Recipe::Table& table, const In* in, SampleType inType, Out* out, int width, bool mirror) {
    static_assert(!std::is_same_v<Out, float> && outChannels >= 3);
    constexpr bool bytes = std::is_same_v<Out, std::uint8_t>;
    constexpr Out opaque = bytes ? 255 : 65535;
    const Out* const lut = entries<Out>(table);
    const bool lutGray = table.channels == 1;
    const float* const t0 = table.terms[0].data();
    const float* const t4 = table.terms[4].data();
    const float* const t8 = table.terms[8].data();
    const float* const map = table.mapEntries.data();
    const int mapLast = static_cast<int>(table.mapCount - 1);
    const float lastPosition = static_cast<float>(mapLast);
    const float w0 = static_cast<float>(0.2126), w1 = static_cast<float>(0.7152), w2 = static_cast<float>(0.0722);
    const __m128 inTop = _mm_set1_ps(static_cast<float>(sampleMaximum(inType)));
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(1.0f / 65535.0f);
    const __m128 outTop = _mm_set1_ps(bytes ? 255.0f : 65535.0f), half = _mm_set1_ps(0.5f);
    const std::ptrdiff_t stride = mirror ? -inChannels : inChannels;
    const In* pixel = in + (mirror ? static_cast<std::ptrdiff_t>(width - 1) * inChannels : 0);
    Out* target = out;
    for (int x = 0; x < width; ++x, pixel += stride, target += outChannels) {
        const unsigned r = pixel[0], g = pixel[1], b = pixel[2];
        Out alpha = opaque;
        if constexpr (inChannels == 4) alpha = alphaFrom<Out>(pixel[3], inType);
        if (r == g && g == b) {
            if (lutGray) {
                target[0] = target[1] = target[2] = lut[r];
            } else {
                const Out* entry = lut + static_cast<std::size_t>(r) * 3;
                target[0] = entry[0];
                target[1] = entry[1];
                target[2] = entry[2];
            }
            if constexpr (outChannels == 4) target[3] = alpha;
            continue;
        }
        float p0, p1, p2;
        if constexpr (direct) {
            const __m128 p = _mm_div_ps(_mm_cvtepi32_ps(_mm_setr_epi32(static_cast<int>(r), static_cast<int>(g),
                                                                       static_cast<int>(b), 0)),
                                        inTop);
            p0 = _mm_cvtss_f32(p);
            p1 = _mm_cvtss_f32(_mm_shuffle_ps(p, p, 1));
            p2 = _mm_cvtss_f32(_mm_shuffle_ps(p, p, 2));
        } else {
            p0 = t0[r];
            p1 = t4[g];
            p2 = t8[b];
        }
        // The one-pixel code takes p0 when the three compare equal. Comparing their bits instead (no branch on
        // NaN) differs only for zeros of both signs and for NaN, where both choices clamp to position 0.
        const std::uint32_t bits0 = std::bit_cast<std::uint32_t>(p0);
        const bool same = (static_cast<int>(bits0 == std::bit_cast<std::uint32_t>(p1)) &
                           static_cast<int>(bits0 == std::bit_cast<std::uint32_t>(p2))) != 0;
        const float weighted = w0 * p0 + w1 * p1 + w2 * p2;
        const float luma = same ? p0 : weighted;
        const float position = unitClamp(luma) * lastPosition;
        int i = static_cast<int>(position);
        if (i > mapLast) i = mapLast;
        const float f = position - static_cast<float>(i);
        const float* entry = map + static_cast<std::size_t>(i) * 8;
        __m128 v = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(entry), _mm_mul_ps(_mm_loadu_ps(entry + 4), _mm_set1_ps(f))), scale);
        v = _mm_min_ps(_mm_max_ps(v, zero), one);
        const __m128i samples = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, outTop), half));
        if constexpr (bytes) {
            // Samples lie in 0 … 255: both packs keep them as they are.
            const __m128i narrow = _mm_packs_epi32(samples, samples);
            const __m128i packed = _mm_packus_epi16(narrow, narrow);
            std::uint32_t word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
            if constexpr (outChannels == 4) {
                word = (word & 0x00FFFFFFu) | (static_cast<std::uint32_t>(alpha) << 24);
                std::memcpy(target, &word, 4);
            } else {
                std::memcpy(target, &word, 3);
            }
        } else {
            alignas(16) std::int32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), samples);
            target[0] = static_cast<Out>(lanes[0]);
            target[1] = static_cast<Out>(lanes[1]);
            target[2] = static_cast<Out>(lanes[2]);
            if constexpr (outChannels == 4) target[3] = alpha;
        }
    }
}
#endif

template <typename In, typename Out>
bool tryFusedRow(const Recipe::Table& table, const In* in, PixelFormat inFormat, Out* out, PixelFormat outFormat,
                 int width, bool mirror) {
    if (!table.fusedTail) return false;
    const SampleType type = inFormat.sampleType;
    const int inChannels = inFormat.channels(), outChannels = outFormat.channels();
#if defined(__SSE2__)
    if constexpr (!std::is_same_v<Out, float>) {
        if (table.mixing == Recipe::Table::Mixing::separate && table.mapCount != 0) {
            using Row = void (*)(const Recipe::Table&, const In*, SampleType, Out*, int, bool);
            Row row = nullptr;
            if (inChannels == 3 && outChannels == 3)
                row = table.directTerms ? fusedMapRow<In, Out, 3, 3, true> : fusedMapRow<In, Out, 3, 3, false>;
            else if (inChannels == 3 && outChannels == 4)
                row = table.directTerms ? fusedMapRow<In, Out, 3, 4, true> : fusedMapRow<In, Out, 3, 4, false>;
            else if (inChannels == 4 && outChannels == 4)
                row = table.directTerms ? fusedMapRow<In, Out, 4, 4, true> : fusedMapRow<In, Out, 4, 4, false>;
            if (row) {
                row(table, in, type, out, width, mirror);
                return true;
            }
        }
    }
#endif
    if (inChannels == 3 && outChannels == 3) fusedRow<In, Out, 3, 3>(table, in, type, out, width, mirror);
    else if (inChannels == 3 && outChannels == 4) fusedRow<In, Out, 3, 4>(table, in, type, out, width, mirror);
    else if (inChannels == 4 && outChannels == 4) fusedRow<In, Out, 4, 4>(table, in, type, out, width, mirror);
    else if (inChannels == 3 && outChannels == 1) fusedRow<In, Out, 3, 1>(table, in, type, out, width, mirror);
    else return false;
    return true;
}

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
    if (tryFusedRow(table, in, inFormat, out, outFormat, width, mirror)) return;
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
    // Row buffers for coloured pixels, unless they take the fused pass.
    const bool coloured = inFormat.channels() > 1 && !table.fusedTail;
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
