#include "platform/imaging/point_operations.h"

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

template <typename T>
T clamp01(T v) {
    return v > 0 ? (v < 1 ? v : T(1)) : T(0);  // NaN → 0
}

template <typename T>
void apply(const ColorMatrix& m, T* p) {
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
    const auto& gradient = *map.gradient;
    const std::size_t last = gradient.size() - 1;
    const T position = clamp01(p[0] == p[1] && p[1] == p[2]
                                   ? p[0]
                                   : static_cast<T>(0.2126) * p[0] + static_cast<T>(0.7152) * p[1] +
                                         static_cast<T>(0.0722) * p[2]) *
                       static_cast<T>(last);
    std::size_t i = static_cast<std::size_t>(position);
    if (i > last) i = last;
    const std::size_t j = std::min(i + 1, last);
    const T f = position - static_cast<T>(i);
    constexpr T scale = T(1) / T(65535);
    for (int c = 0; c < 3; ++c) {
        const T lo = static_cast<T>(gradient[i][c]);
        const T hi = static_cast<T>(gradient[j][c]);
        p[c] = (lo + (hi - lo) * f) * scale;
    }
}

template <typename T>
void apply(const ColorCube& cube, T* p) {
    const int n = cube.dimension;
    if (n < 2 || !cube.data || cube.data->size() < static_cast<std::size_t>(n) * n * n * 4) return;
    const float* table = cube.data->data();
    int index[3];
    T fraction[3];
    for (int c = 0; c < 3; ++c) {
        const T position = clamp01(p[c]) * static_cast<T>(n - 1);
        int i = static_cast<int>(position);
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
        const T c00 = at(r0, g0, b0, c) + (at(r0 + 1, g0, b0, c) - at(r0, g0, b0, c)) * fr;
        const T c10 = at(r0, g0 + 1, b0, c) + (at(r0 + 1, g0 + 1, b0, c) - at(r0, g0 + 1, b0, c)) * fr;
        const T c01 = at(r0, g0, b0 + 1, c) + (at(r0 + 1, g0, b0 + 1, c) - at(r0, g0, b0 + 1, c)) * fr;
        const T c11 = at(r0, g0 + 1, b0 + 1, c) + (at(r0 + 1, g0 + 1, b0 + 1, c) - at(r0, g0 + 1, b0 + 1, c)) * fr;
        const T c0 = c00 + (c10 - c00) * fg;
        const T c1 = c01 + (c11 - c01) * fg;
        p[c] = c0 + (c1 - c0) * fb;
    }
}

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

void applyPointOperations(std::span<const PointOperation> operations, std::array<double, 4>& rgba) {
    for (const auto& op : operations) applyOne(op, rgba.data());
}

void applyPointOperations(std::span<const PointOperation> operations, std::array<float, 4>& rgba) {
    for (const auto& op : operations) applyOne(op, rgba.data());
}

void applyPointOperationsToRow(std::span<const PointOperation> operations, float* rgba, int width) {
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
