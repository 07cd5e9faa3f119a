/*
 * Turns one row of pixels at a time into gamma 2.2 gray or linear-light gray, from 8-bit, 16-bit
 * or float samples. The public row functions choose a loop by sample type and channel layout and
 * hand it lookup tables; integer samples index those tables directly, while colour and sRGB floats
 * are computed by formula in double precision. The tables are function-local statics, built on
 * first use and then only read, so no set-up call is needed. Alpha acts as a coverage factor that
 * darkens the result towards black.
 */
#include "app/sheet/gray_conversion.h"

#include <algorithm>
#include <cmath>

namespace sheet {

namespace graytone {

namespace {

// Float copies of the luminance weights, so that the integer loops add up in float. The three
// weights sum to 1, which keeps white at full scale.
constexpr float kRed = static_cast<float>(luminanceRed);
constexpr float kGreen = static_cast<float>(luminanceGreen);
constexpr float kBlue = static_cast<float>(luminanceBlue);

// Samples `build` at i / (size - 1), so the first entry is build(0) and the last build(1). The
// size must be at least 2, or the division is by zero. With 256 entries, entry 51 holds
// build(0.2).
template <typename Build>
std::vector<float> table(std::size_t size, Build build) {
    std::vector<float> values(size);
    const double maximum = static_cast<double>(size - 1);
    for (std::size_t i = 0; i < size; ++i) values[i] = static_cast<float>(build(static_cast<double>(i) / maximum));
    return values;
}

// Linear light to an output code of `maximum`, rounded to nearest.
inline std::uint32_t encode(float linear, float maximum) {
    // Written as a negated comparison so that NaN also gives 0, together with zero and negative
    // light.
    if (!(linear > 0.0f)) return 0;
    if (linear >= 1.0f) return static_cast<std::uint32_t>(maximum);
    // Adding 0.5 before the truncating cast rounds to nearest. Linear 0.5 with a maximum of 255
    // encodes to about 0.7297, then 186.08, and gives 186.
    return static_cast<std::uint32_t>(std::pow(linear, 1.0f / 2.2f) * maximum + 0.5f);
}

// Each table is indexed by an sRGB code of the input depth and holds the gamma 2.2 code at the
// output depth.
struct Tables {
    std::vector<std::uint16_t> in16out16;
    std::vector<std::uint8_t> in16out8;
    std::vector<std::uint16_t> in8out16;
    std::vector<std::uint8_t> in8out8;
};

// The lambda fills all four tables in a single static initialisation, so later calls only return
// the reference and threads arriving during the first call wait for it to finish.
const Tables& neutralTables() {
    static const Tables tables = [] {
        Tables t;
        t.in16out16.resize(65536);
        t.in16out8.resize(65536);
        for (int i = 0; i < 65536; ++i) {
            // Both output depths are rounded from the same double, so the 8-bit result isn't a
            // second rounding of the 16-bit one.
            const double g = linearToGamma22(srgbToLinear(i / 65535.0));
            t.in16out16[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(std::lround(g * 65535.0));
            t.in16out8[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(g * 255.0));
        }
        t.in8out16.resize(256);
        t.in8out8.resize(256);
        for (int i = 0; i < 256; ++i) {
            // The two curves differ most in the shadows: code 10 becomes linear 0.003035, encodes
            // to about 0.0717 and is stored as 18 in the 8-bit table, while code 128 becomes 127.
            const double g = linearToGamma22(srgbToLinear(i / 255.0));
            t.in8out16[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(std::lround(g * 65535.0));
            t.in8out8[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(g * 255.0));
        }
        return t;
    }();
    return tables;
}

// `neutral` and `linear` need an entry for every possible code of `In`, because samples index them
// unchecked. `inMaximum` and `outMaximum` must be the full-scale codes of `In` and `Out`.
template <typename In, typename Out>
void rgbRowToGray(const In* in, int channels, bool premultiplied, int width, const Out* neutral, const float* linear,
                  float inMaximum, float outMaximum, Out* out) {
    const bool alpha = channels == 4;
    for (int x = 0; x < width; ++x, in += channels) {
        In r = in[0], g = in[1], b = in[2];
        if (!alpha) {
            // Equal channels skip the weighted sum and take the table's value, which was rounded
            // from double precision; float weights could land on a neighbouring code.
            if (r == g && g == b) {
                out[x] = neutral[r];
            } else {
                out[x] = static_cast<Out>(encode(kRed * linear[r] + kGreen * linear[g] + kBlue * linear[b], outMaximum));
            }
            continue;
        }
        const In a = in[3];
        // Leaves before the division by coverage below, which would otherwise divide by zero.
        if (a == 0) {
            out[x] = 0;
            continue;
        }
        const float coverage = static_cast<float>(a) / inMaximum;
        float y;
        // An opaque premultiplied pixel already holds its straight colour, so it takes the cheaper
        // branches below.
        if (premultiplied && a != static_cast<In>(inMaximum)) {
            // Straight colour first: the conversion to gray is not linear in the encoded values.
            auto straight = [&](In c) {
                // Undoes the premultiplication and rounds to a table index. For 8-bit samples, 64
                // at alpha 100 gives 163.2 and reads entry 163. A sample larger than its alpha
                // would index past the table, so the result is capped: 200 at alpha 100 gives 510
                // and reads entry 255.
                return linear[static_cast<std::size_t>(std::min(inMaximum, std::round(c / coverage)))];
            };
            y = kRed * straight(r) + kGreen * straight(g) + kBlue * straight(b);
        } else if (r == g && g == b) {
            // The neutral table holds finished output codes without coverage, so only opaque
            // pixels can use it; translucent ones go on from linear light.
            if (a == static_cast<In>(inMaximum)) {
                out[x] = neutral[r];
                continue;
            }
            y = linear[r];
        } else {
            y = kRed * linear[r] + kGreen * linear[g] + kBlue * linear[b];
        }
        // Coverage multiplies the encoded value, not the linear one, so compositing over black
        // happens in gamma 2.2 codes. White at alpha 128 of 255 therefore gives 128 in 8 bits.
        // rowToLinearGray scales linear light instead, so the two results aren't encodings of each
        // other for translucent pixels.
        const float gray = (y > 0 ? (y < 1 ? std::pow(y, 1.0f / 2.2f) : 1.0f) : 0.0f) * coverage;
        out[x] = static_cast<Out>(gray * outMaximum + 0.5f);
    }
}

template <typename Out>
void floatRowToGray(const float* in, imaging::PixelFormat format, int width, float outMaximum, Out* out) {
    const int channels = format.channels();
    for (int x = 0; x < width; ++x, in += channels) {
        // Coverage outside 0 to 1 is clamped, which keeps the product below within the output
        // range.
        float coverage = format.hasAlpha() ? std::clamp(in[3], 0.0f, 1.0f) : 1.0f;
        double value;
        if (format.layout == imaging::ChannelLayout::gray) {
            value = std::clamp<double>(in[0], 0.0, 1.0);
        } else {
            double r = in[0], g = in[1], b = in[2];
            // At zero coverage the division is skipped; the later multiplication by coverage makes
            // the pixel 0 whatever its colour.
            if (format.isPremultiplied() && coverage > 0) {
                r /= coverage;
                g /= coverage;
                b /= coverage;
            }
            // srgbToLinear clamps each channel, so colour values beyond 0 to 1 are cut off before
            // they are weighted.
            value = linearToGamma22(luminanceRed * srgbToLinear(r) + luminanceGreen * srgbToLinear(g) +
                                    luminanceBlue * srgbToLinear(b));
        }
        out[x] = static_cast<Out>(value * coverage * outMaximum + 0.5);
    }
}

template <typename In, typename Out>
void grayRowToGray(const In* in, int width, float inMaximum, float outMaximum, Out* out) {
    // Equal maxima mean equal sample types here, so the row is copied without any rounding.
    if (inMaximum == outMaximum) {
        std::copy(in, in + width, out);
        return;
    }
    for (int x = 0; x < width; ++x) {
        // 257 is 65535 / 255, so widening is exact: 200 becomes 51400 and 255 becomes 65535.
        // Narrowing adds half a step before dividing, which rounds to nearest: 51400 + 128 divided
        // by 257 gives 200 again, and 65535 gives 255.
        out[x] = inMaximum > outMaximum ? static_cast<Out>((in[x] + 128u) / 257u) : static_cast<Out>(in[x] * 257u);
    }
}

}  // namespace

double srgbToLinear(double v) {
    v = std::clamp(v, 0.0, 1.0);
    // The sRGB curve is a straight line near black and a power above it; the two pieces meet at
    // about 0.00313 for an input of 0.04045.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// A NaN fails the first comparison and gives 0, so callers that encode last don't need a check of
// their own.
double linearToGamma22(double v) { return v > 0 ? (v < 1 ? std::pow(v, 1.0 / 2.2) : 1.0) : 0.0; }
// Inverse of linearToGamma22 within 0 to 1; for example, 0.5 gives about 0.218.
double gamma22ToLinear(double v) { return v > 0 ? (v < 1 ? std::pow(v, 2.2) : 1.0) : 0.0; }

const std::vector<std::uint16_t>& neutralTable16() { return neutralTables().in16out16; }

// Each linear table is a separate static, so a caller pays only for the depth and curve it asks
// for.
const std::vector<float>& srgbLinear16() {
    static const std::vector<float> values = table(65536, srgbToLinear);
    return values;
}
const std::vector<float>& srgbLinear8() {
    static const std::vector<float> values = table(256, srgbToLinear);
    return values;
}
const std::vector<float>& gamma22Linear16() {
    static const std::vector<float> values = table(65536, gamma22ToLinear);
    return values;
}
const std::vector<float>& gamma22Linear8() {
    static const std::vector<float> values = table(256, gamma22ToLinear);
    return values;
}

// `row` must be aligned for its sample type and `out` for the output type, since both are cast and
// accessed directly. An `outBits` other than 16 is treated as 8.
void rowToGray(const std::uint8_t* row, imaging::PixelFormat format, int width, int outBits, void* out) {
    using imaging::SampleType;
    const Tables& t = neutralTables();
    const bool wide = outBits == 16;
    const bool gray = format.layout == imaging::ChannelLayout::gray;
    auto* out16 = static_cast<std::uint16_t*>(out);
    auto* out8 = static_cast<std::uint8_t*>(out);
    switch (format.sampleType) {
        case SampleType::u16: {
            const auto* in = reinterpret_cast<const std::uint16_t*>(row);
            // Integer gray rows are taken as one sample per pixel and bypass the sRGB tables.
            // Float rows need no such split here, as floatRowToGray tests the layout itself.
            if (gray) {
                wide ? grayRowToGray(in, width, 65535.0f, 65535.0f, out16) : grayRowToGray(in, width, 65535.0f, 255.0f, out8);
            } else if (wide) {
                rgbRowToGray(in, format.channels(), format.isPremultiplied(), width, t.in16out16.data(),
                             srgbLinear16().data(), 65535.0f, 65535.0f, out16);
            } else {
                rgbRowToGray(in, format.channels(), format.isPremultiplied(), width, t.in16out8.data(),
                             srgbLinear16().data(), 65535.0f, 255.0f, out8);
            }
            break;
        }
        case SampleType::u8: {
            const auto* in = row;
            if (gray) {
                wide ? grayRowToGray(in, width, 255.0f, 65535.0f, out16) : grayRowToGray(in, width, 255.0f, 255.0f, out8);
            } else if (wide) {
                rgbRowToGray(in, format.channels(), format.isPremultiplied(), width, t.in8out16.data(),
                             srgbLinear8().data(), 255.0f, 65535.0f, out16);
            } else {
                rgbRowToGray(in, format.channels(), format.isPremultiplied(), width, t.in8out8.data(),
                             srgbLinear8().data(), 255.0f, 255.0f, out8);
            }
            break;
        }
        case SampleType::f32: {
            const auto* in = reinterpret_cast<const float*>(row);
            wide ? floatRowToGray(in, format, width, 65535.0f, out16) : floatRowToGray(in, format, width, 255.0f, out8);
            break;
        }
    }
}

// Expects one sample per pixel and no alpha. It differs from the gray path of rowToGray in that
// the samples pass from the sRGB curve to gamma 2.2 instead of only being rescaled.
void srgbGrayRowToGray(const std::uint8_t* row, imaging::SampleType type, int width, int outBits, void* out) {
    using imaging::SampleType;
    const Tables& t = neutralTables();
    const bool wide = outBits == 16;
    auto* out16 = static_cast<std::uint16_t*>(out);
    auto* out8 = static_cast<std::uint8_t*>(out);
    // Generic over the sample type: the sample is itself the index, so the tables passed in must
    // match the input depth.
    const auto lookUp = [&](const auto* in, const auto& table16, const auto& table8) {
        for (int x = 0; x < width; ++x) {
            if (wide) {
                out16[x] = table16[in[x]];
            } else {
                out8[x] = table8[in[x]];
            }
        }
    };
    switch (type) {
        case SampleType::u16: lookUp(reinterpret_cast<const std::uint16_t*>(row), t.in16out16, t.in16out8); break;
        case SampleType::u8: lookUp(row, t.in8out16, t.in8out8); break;
        case SampleType::f32: {
            const auto* in = reinterpret_cast<const float*>(row);
            const double maximum = wide ? 65535.0 : 255.0;
            for (int x = 0; x < width; ++x) {
                // NaN becomes 0, as everywhere else in the tone path.
                const double v = in[x] > 0 ? static_cast<double>(in[x]) : 0.0;
                // Values above 1, infinity included, are clamped by srgbToLinear, so the code
                // can't exceed `maximum` and the narrowing to 8 bits below loses nothing.
                const auto code = static_cast<std::uint16_t>(std::lround(linearToGamma22(srgbToLinear(v)) * maximum));
                if (wide) {
                    out16[x] = code;
                } else {
                    out8[x] = static_cast<std::uint8_t>(code);
                }
            }
            break;
        }
    }
}

void rowToLinearGray(const std::uint8_t* row, imaging::PixelFormat format, int width, float* out) {
    using imaging::SampleType;
    const int channels = format.channels();
    const bool gray = format.layout == imaging::ChannelLayout::gray;
    // `maximum` must be the last index of both tables. Gray samples are decoded with the gamma 2.2
    // table and colour samples with the sRGB one.
    auto run = [&](const auto* in, float maximum, const std::vector<float>& grayTable, const std::vector<float>& rgbTable) {
        for (int x = 0; x < width; ++x, in += channels) {
            if (gray) {
                out[x] = grayTable[in[0]];
                continue;
            }
            float coverage = 1.0f;
            if (channels == 4) {
                coverage = static_cast<float>(in[3]) / maximum;
                // A transparent pixel is finished here, before its colour could be divided by zero
                // coverage.
                if (coverage <= 0) {
                    out[x] = 0;
                    continue;
                }
            }
            if (channels == 4 && format.isPremultiplied() && in[3] != maximum) {
                auto straight = [&](auto c) {
                    // Rounds the straight colour to a table index and caps it, as a sample larger
                    // than its alpha would otherwise read past the end.
                    return rgbTable[static_cast<std::size_t>(std::min(maximum, std::round(c / coverage)))];
                };
                out[x] = (kRed * straight(in[0]) + kGreen * straight(in[1]) + kBlue * straight(in[2])) * coverage;
            } else {
                // Reached by straight and by opaque pixels; without an alpha channel, coverage
                // stays 1 and changes nothing.
                out[x] = (kRed * rgbTable[in[0]] + kGreen * rgbTable[in[1]] + kBlue * rgbTable[in[2]]) * coverage;
            }
        }
    };
    switch (format.sampleType) {
        case SampleType::u16:
            run(reinterpret_cast<const std::uint16_t*>(row), 65535.0f, gamma22Linear16(), srgbLinear16());
            break;
        case SampleType::u8: run(row, 255.0f, gamma22Linear8(), srgbLinear8()); break;
        case SampleType::f32: {
            const auto* in = reinterpret_cast<const float*>(row);
            for (int x = 0; x < width; ++x, in += channels) {
                float coverage = format.hasAlpha() ? std::clamp(in[3], 0.0f, 1.0f) : 1.0f;
                if (gray) {
                    out[x] = static_cast<float>(gamma22ToLinear(in[0]));
                    continue;
                }
                // Straight and fully transparent pixels divide by 1; the transparent ones still
                // end at 0 through the final multiplication by coverage.
                const float divisor = format.isPremultiplied() && coverage > 0 ? coverage : 1.0f;
                out[x] = static_cast<float>(luminanceRed * srgbToLinear(in[0] / divisor) +
                                            luminanceGreen * srgbToLinear(in[1] / divisor) +
                                            luminanceBlue * srgbToLinear(in[2] / divisor)) *
                         coverage;
            }
            break;
        }
    }
}

}  // namespace graytone

}  // namespace sheet
