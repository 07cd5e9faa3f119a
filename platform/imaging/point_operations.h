// Per-pixel colour operations, the filter set the application's images pass through. Each works on straight
// (unpremultiplied) colour in the image's own encoding (sRGB-encoded values for sRGB images); operations keep
// alpha unless they say otherwise. The same code evaluates them in float for pixels and in double when a chain
// is compiled into an exact lookup table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imaging {

// out.c = dot(row c, (r, g, b, a)) + bias[c] for each of red, green, blue and alpha. Values are not clamped.
struct ColorMatrix {
    std::array<double, 4> red{1, 0, 0, 0};
    std::array<double, 4> green{0, 1, 0, 0};
    std::array<double, 4> blue{0, 0, 1, 0};
    std::array<double, 4> alpha{0, 0, 0, 1};
    std::array<double, 4> bias{0, 0, 0, 0};
};

// Colour c becomes 1 − c; alpha is kept.
struct InvertColors {};

// The Rec. 709 luma of the colour, clamped to 0 … 1, picks a position in a gradient of W 16-bit RGB entries:
// p = luma × (W − 1), linear between the two entries around p. Alpha is kept. An empty gradient changes nothing.
struct ColorMap {
    std::shared_ptr<const std::vector<std::array<std::uint16_t, 3>>> gradient;
};

// v clamped to 0 … 1, NaN giving 0: exactly v > 0 ? (v < 1 ? v : 1) : 0, computed with the processor's max and
// min where it has them, so that pixel loops do not branch on it.
template <typename T>
inline T unitClamp(T v) {
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, float>) {
        // maxss and minss give their second operand when the first is NaN.
        return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_setzero_ps()), _mm_set_ss(1.0f)));
    } else if constexpr (std::is_same_v<T, double>) {
        return _mm_cvtsd_f64(_mm_min_sd(_mm_max_sd(_mm_set_sd(v), _mm_setzero_pd()), _mm_set_sd(1.0)));
    }
#endif
    return v > 0 ? (v < 1 ? v : T(1)) : T(0);
}

// The colour map's arithmetic on the colour of one pixel, `count` entries (at least one), the colour replaced in
// place. The recipes' one-pass row code repeats it step for step; both must stay the same to the bit.
template <typename T>
inline void mapThroughGradient(const std::array<std::uint16_t, 3>* entries, std::size_t count, T* p) {
    const std::size_t last = count - 1;
    const T luma = p[0] == p[1] && p[1] == p[2]
                       ? p[0]
                       : static_cast<T>(0.2126) * p[0] + static_cast<T>(0.7152) * p[1] + static_cast<T>(0.0722) * p[2];
    const T position = unitClamp(luma) * static_cast<T>(last);
    std::size_t i = static_cast<std::size_t>(position);
    if (i > last) i = last;
    const std::size_t j = i + 1 < last ? i + 1 : last;
    const T f = position - static_cast<T>(i);
    constexpr T scale = T(1) / T(65535);
    for (int c = 0; c < 3; ++c) {
        const T lo = static_cast<T>(entries[i][c]);
        const T hi = static_cast<T>(entries[j][c]);
        p[c] = (lo + (hi - lo) * f) * scale;
    }
}

// An N × N × N table of RGBA floats, red index fastest, then green, then blue; colour (clamped to 0 … 1) is
// looked up with trilinear interpolation. The table's alpha is ignored: alpha is kept.
struct ColorCube {
    int dimension = 0;
    std::shared_ptr<const std::vector<float>> data;  // dimension³ × 4 floats
};

// A tone curve per colour channel: evenly spaced samples over 0 … 1 (entry i for input i ÷ (n − 1)), linear
// between samples, input clamped to 0 … 1. A missing or empty curve leaves its channel unchanged.
struct ChannelCurves {
    std::shared_ptr<const std::vector<double>> red;
    std::shared_ptr<const std::vector<double>> green;
    std::shared_ptr<const std::vector<double>> blue;
};

using PointOperation = std::variant<ColorMatrix, InvertColors, ColorMap, ColorCube, ChannelCurves>;

// Whether a cube's output channel c depends on input channel c alone (a per-channel transfer laid out as a
// cube): trilinear interpolation of such a table is the linear interpolation of its diagonal, channel by channel.
bool isSeparable(const ColorCube& cube);

// True when the operation's colour output does not depend on alpha and alpha passes unchanged.
bool keepsAlphaIndependent(const PointOperation& operation);
bool keepsAlphaIndependent(std::span<const PointOperation> operations);

// Runs a chain on one pixel (straight RGBA).
void applyPointOperations(std::span<const PointOperation> operations, std::array<double, 4>& rgba);
void applyPointOperations(std::span<const PointOperation> operations, std::array<float, 4>& rgba);
// Runs a chain on a row of `width` straight RGBA float pixels.
void applyPointOperationsToRow(std::span<const PointOperation> operations, float* rgba, int width);

// True when the operation turns every gray colour (R = G = B) into a gray colour, whatever the alpha (for
// chains that keep alpha independent): inversion, matrices with equal colour rows and biases, one curve for all
// three channels, a map through a neutral gradient, a cube that is one curve on all three channels.
bool preservesGray(const PointOperation& operation);
// Runs a chain of such operations on `count` gray values (the shared colour of gray pixels), giving exactly the
// colour the chain gives the RGBA pixels (v, v, v, a) in float.
void applyPointOperationsToGrayValues(std::span<const PointOperation> operations, float* values, int count);

}  // namespace imaging
