/*
 * Evaluates the colour operations. One apply() overload per operation type rewrites an RGBA pixel
 * in place, std::visit picks the overload, and a chain runs in order, each operation reading what
 * the one before it left. A second path, applyToGray(), carries a single float per gray pixel and
 * reads only the red row, red curve, first gradient component or cube diagonal. It is therefore
 * valid only for operations that preservesGray() accepts, so ask that first. Both paths repeat the
 * same arithmetic in the same order so that their results are equal; a change to one has to be
 * made in the other.
 */
#include "platform/imaging/point_operations.h"

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

// The bounded result is what makes the later casts from position to an integer index well defined:
// infinities end at 0 or 1, and NaN fails the first comparison.
template <typename T>
T clamp01(T v) {
    return v > 0 ? (v < 1 ? v : T(1)) : T(0);  // NaN → 0
}

template <typename T>
void apply(const ColorMatrix& m, T* p) {
    // All four inputs are copied first because every output row reads them all, while p is
    // overwritten channel by channel.
    const T r = p[0], g = p[1], b = p[2], a = p[3];
    auto dot = [&](const std::array<double, 4>& row, double bias) {
        return static_cast<T>(row[0]) * r + static_cast<T>(row[1]) * g + static_cast<T>(row[2]) * b +
               static_cast<T>(row[3]) * a + static_cast<T>(bias);
    };
    p[0] = dot(m.red, m.bias[0]);
    p[1] = dot(m.green, m.bias[1]);
    p[2] = dot(m.blue, m.bias[2]);
    p[3] = dot(m.alpha, m.bias[3]);
}

template <typename T>
void apply(const InvertColors&, T* p) {
    p[0] = T(1) - p[0];
    p[1] = T(1) - p[1];
    p[2] = T(1) - p[2];
}

template <typename T>
void apply(const ColorMap& map, T* p) {
    if (!map.gradient || map.gradient->empty()) return;
    mapThroughGradient(map.gradient->data(), map.gradient->size(), p);
}

template <typename T>
void apply(const ColorCube& cube, T* p) {
    const int n = cube.dimension;
    // Interpolation needs two entries per axis, so a smaller or short table leaves the pixel
    // unchanged. The cast comes first so that the whole product is computed in size_t, not in int.
    if (n < 2 || !cube.data || cube.data->size() < static_cast<std::size_t>(n) * n * n * 4) return;
    const float* table = cube.data->data();
    int index[3];
    T fraction[3];
    for (int c = 0; c < 3; ++c) {
        const T position = clamp01(p[c]) * static_cast<T>(n - 1);
        int i = static_cast<int>(position);
        // An input of 1 lands on the last entry, which has no right neighbour; stepping back one
        // cell gives fraction 1 and the same value. With n = 3, input 0.75 gives position 1.5,
        // index 1, fraction 0.5; input 1 gives position 2, index 1, fraction 1.
        if (i > n - 2) i = n - 2;
        index[c] = i;
        fraction[c] = position - static_cast<T>(i);
    }
    auto at = [&](int r, int g, int b, int c) {
        return static_cast<T>(table[((static_cast<std::size_t>(b) * n + g) * n + r) * 4 + c]);
    };
    const int r0 = index[0], g0 = index[1], b0 = index[2];
    const T fr = fraction[0], fg = fraction[1], fb = fraction[2];
    for (int c = 0; c < 3; ++c) {
        // Red is interpolated first, along four edges of the cell; the digits in the names are the
        // green and blue steps, so c10 is one up in green and c01 one up in blue. Green and then
        // blue join the results. In a separable cube the differences along the other two axes are
        // zero, which leaves the plain linear formula that applyToGray() uses.
        const T c00 = at(r0, g0, b0, c) + (at(r0 + 1, g0, b0, c) - at(r0, g0, b0, c)) * fr;
        const T c10 = at(r0, g0 + 1, b0, c) + (at(r0 + 1, g0 + 1, b0, c) - at(r0, g0 + 1, b0, c)) * fr;
        const T c01 = at(r0, g0, b0 + 1, c) + (at(r0 + 1, g0, b0 + 1, c) - at(r0, g0, b0 + 1, c)) * fr;
        const T c11 = at(r0, g0 + 1, b0 + 1, c) + (at(r0 + 1, g0 + 1, b0 + 1, c) - at(r0, g0 + 1, b0 + 1, c)) * fr;
        const T c0 = c00 + (c10 - c00) * fg;
        const T c1 = c01 + (c11 - c01) * fg;
        p[c] = c0 + (c1 - c0) * fb;
    }
}

// Needs at least one sample; callers filter out empty curves. A single sample is a constant and
// returns early, since n - 2 would wrap around in size_t. For samples 0, 0.25, 1 and v = 0.75,
// position is 1.5, so i = 1, f = 0.5 and the result is 0.25 + 0.75 × 0.5 = 0.625.
template <typename T>
T curveValue(const std::vector<double>& samples, T v) {
    const std::size_t n = samples.size();
    if (n == 1) return static_cast<T>(samples[0]);
    const T position = clamp01(v) * static_cast<T>(n - 1);
    std::size_t i = static_cast<std::size_t>(position);
    if (i > n - 2) i = n - 2;
    const T f = position - static_cast<T>(i);
    const T lo = static_cast<T>(samples[i]);
    const T hi = static_cast<T>(samples[i + 1]);
    return lo + (hi - lo) * f;
}

template <typename T>
void apply(const ChannelCurves& curves, T* p) {
    const std::shared_ptr<const std::vector<double>>* channels[3] = {&curves.red, &curves.green, &curves.blue};
    for (int c = 0; c < 3; ++c) {
        const auto& curve = *channels[c];
        if (curve && !curve->empty()) p[c] = curveValue(*curve, p[c]);
    }
}

template <typename T>
void applyOne(const PointOperation& operation, T* p) {
    std::visit([p](const auto& op) { apply(op, p); }, operation);
}

}  // namespace

bool isSeparable(const ColorCube& cube) {
    const int n = cube.dimension;
    if (n < 2 || !cube.data || cube.data->size() < static_cast<std::size_t>(n) * n * n * 4) return false;
    const float* t = cube.data->data();
    auto at = [&](int r, int g, int b, int c) { return t[((static_cast<std::size_t>(b) * n + g) * n + r) * 4 + c]; };
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                // Each entry is compared with the one on its own channel's axis where the other
                // two indices are 0. The comparison is exact, so nearly separable tables fail, and
                // so does a NaN in a colour entry, as it differs from itself.
                if (at(r, g, b, 0) != at(r, 0, 0, 0) || at(r, g, b, 1) != at(0, g, 0, 1) || at(r, g, b, 2) != at(0, 0, b, 2)) {
                    return false;
                }
            }
        }
    }
    return true;
}

namespace {

// The shared curve of a cube whose channel c depends on input channel c alone, the same way for all three: its
// diagonal samples. Empty otherwise.
std::vector<float> cubeDiagonal(const ColorCube& cube) {
    // Once the cube is separable, its three axes stand for the whole table, so comparing them
    // below is enough. A usable cube has n ≥ 2, so an empty result can only mean refusal.
    if (!isSeparable(cube)) return {};
    const int n = cube.dimension;
    const float* t = cube.data->data();
    auto at = [&](int r, int g, int b, int c) { return t[((static_cast<std::size_t>(b) * n + g) * n + r) * 4 + c]; };
    std::vector<float> diagonal(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (at(i, 0, 0, 0) != at(0, i, 0, 1) || at(i, 0, 0, 0) != at(0, 0, i, 2)) return {};
        diagonal[static_cast<std::size_t>(i)] = at(i, 0, 0, 0);
    }
    return diagonal;
}

// A missing and an empty curve count as equal because apply() skips both.
bool sameCurve(const std::shared_ptr<const std::vector<double>>& a, const std::shared_ptr<const std::vector<double>>& b) {
    const bool aEmpty = !a || a->empty(), bEmpty = !b || b->empty();
    if (aEmpty || bEmpty) return aEmpty && bEmpty;
    return a == b || *a == *b;
}

// Gray values through one gray-preserving operation, with the same arithmetic as apply() on (v, v, v, 1).
void applyToGray(const PointOperation& operation, float* values, int count) {
    if (std::holds_alternative<InvertColors>(operation)) {
        for (int i = 0; i < count; ++i) values[i] = 1.0f - values[i];
    } else if (const auto* m = std::get_if<ColorMatrix>(&operation)) {
        const auto r0 = static_cast<float>(m->red[0]), r1 = static_cast<float>(m->red[1]),
                   r2 = static_cast<float>(m->red[2]), r3 = static_cast<float>(m->red[3]),
                   bias = static_cast<float>(m->bias[0]);
        for (int i = 0; i < count; ++i) {
            const float v = values[i];
            // The terms stay separate, in the order apply() adds them: folding the coefficients
            // into one factor for v could round differently. Alpha is taken as 1, which does not
            // matter when r3 is 0, as keepsAlphaIndependent() requires.
            values[i] = r0 * v + r1 * v + r2 * v + r3 * 1.0f + bias;
        }
    } else if (const auto* curves = std::get_if<ChannelCurves>(&operation)) {
        if (!curves->red || curves->red->empty()) return;
        const auto& samples = *curves->red;
        for (int i = 0; i < count; ++i) values[i] = curveValue(samples, values[i]);
    } else if (const auto* map = std::get_if<ColorMap>(&operation)) {
        if (!map->gradient || map->gradient->empty()) return;
        const auto& gradient = *map->gradient;
        const std::size_t last = gradient.size() - 1;
        constexpr float scale = 1.0f / 65535.0f;
        for (int i = 0; i < count; ++i) {
            const float position = clamp01(values[i]) * static_cast<float>(last);
            std::size_t at = static_cast<std::size_t>(position);
            if (at > last) at = last;
            // At the last entry both neighbours are the same one, so a gradient of a single entry
            // gives a constant.
            const std::size_t next = std::min(at + 1, last);
            const float f = position - static_cast<float>(at);
            const auto lo = static_cast<float>(gradient[at][0]);
            const auto hi = static_cast<float>(gradient[next][0]);
            values[i] = (lo + (hi - lo) * f) * scale;
        }
    } else if (const auto* cube = std::get_if<ColorCube>(&operation)) {
        // The whole table is checked again here, once per call and not per value. The loop indexes
        // the diagonal without testing it for emptiness, relying on preservesGray() having
        // accepted this cube.
        const std::vector<float> diagonal = cubeDiagonal(*cube);
        const int n = cube->dimension;
        for (int i = 0; i < count; ++i) {
            const float position = clamp01(values[i]) * static_cast<float>(n - 1);
            int at = static_cast<int>(position);
            if (at > n - 2) at = n - 2;
            const float f = position - static_cast<float>(at);
            const float lo = diagonal[static_cast<std::size_t>(at)], hi = diagonal[static_cast<std::size_t>(at + 1)];
            values[i] = lo + (hi - lo) * f;
        }
    }
}

}  // namespace

bool preservesGray(const PointOperation& operation) {
    if (std::holds_alternative<InvertColors>(operation)) return true;
    if (const auto* m = std::get_if<ColorMatrix>(&operation)) {
        // Sufficient but not necessary: the default identity matrix keeps grays gray, yet its rows
        // differ and the answer is false. Equal rows are what lets applyToGray() read the red one
        // alone.
        return m->red == m->green && m->green == m->blue && m->bias[0] == m->bias[1] && m->bias[1] == m->bias[2];
    }
    if (const auto* curves = std::get_if<ChannelCurves>(&operation)) {
        return sameCurve(curves->red, curves->green) && sameCurve(curves->green, curves->blue);
    }
    if (const auto* map = std::get_if<ColorMap>(&operation)) {
        if (!map->gradient) return true;
        return std::all_of(map->gradient->begin(), map->gradient->end(),
                           [](const std::array<std::uint16_t, 3>& e) { return e[0] == e[1] && e[1] == e[2]; });
    }
    // A cube too small or short to use also gives false, although apply() would leave its pixels
    // unchanged; applyToGray() could not index its empty diagonal.
    if (const auto* cube = std::get_if<ColorCube>(&operation)) return !cubeDiagonal(*cube).empty();
    return false;
}

void applyPointOperationsToGrayValues(std::span<const PointOperation> operations, float* values, int count) {
    for (const auto& operation : operations) applyToGray(operation, values, count);
}

// Only a matrix can mix alpha with colour, so the other types fall through to true. A new
// operation type that reads or writes alpha needs its own case here.
bool keepsAlphaIndependent(const PointOperation& operation) {
    if (const auto* m = std::get_if<ColorMatrix>(&operation)) {
        return m->red[3] == 0 && m->green[3] == 0 && m->blue[3] == 0 && m->alpha == std::array<double, 4>{0, 0, 0, 1} &&
               m->bias[3] == 0;
    }
    return true;
}

bool keepsAlphaIndependent(std::span<const PointOperation> operations) {
    return std::all_of(operations.begin(), operations.end(),
                       [](const PointOperation& op) { return keepsAlphaIndependent(op); });
}

// Nothing is clamped between operations: a matrix result of 1.3 reaches a following inversion as
// it is and becomes -0.3.
void applyPointOperations(std::span<const PointOperation> operations, std::array<double, 4>& rgba) {
    for (const auto& op : operations) applyOne(op, rgba.data());
}

void applyPointOperations(std::span<const PointOperation> operations, std::array<float, 4>& rgba) {
    for (const auto& op : operations) applyOne(op, rgba.data());
}

void applyPointOperationsToRow(std::span<const PointOperation> operations, float* rgba, int width) {
    // Operations form the outer loop, so the variant is dispatched once per operation and row
    // instead of once per pixel. The result is the same as running the chain pixel by pixel,
    // because no operation looks at a neighbouring pixel.
    for (const auto& operation : operations) {
        std::visit(
            [&](const auto& op) {
                float* p = rgba;
                for (int x = 0; x < width; ++x, p += 4) apply(op, p);
            },
            operation);
    }
}

}  // namespace imaging
