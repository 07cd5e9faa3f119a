/*
 * Reduces a set of tonal edits to one function of a single tone and applies it to images as a
 * colour cube. makeTransfer prepares the curve and levels once and returns a function that runs
 * `transfer`, the step-by-step arithmetic. For an image, that function is sampled at 33 points and
 * the samples go into a recipe; for a single value it is evaluated directly, so the two can differ
 * slightly between sample points. applyColorCube bypasses makeTransfer, so its caller must supply
 * a curve already sorted by x.
 */
#include "app/sheet/image_edit_transfer.h"

#include "platform/imaging/recipe.h"

#include <algorithm>
#include <cmath>

namespace sheet {

namespace {

constexpr int cubeDimension = 33;

// NaN fails the first comparison and becomes 0.
double clamp01(double v) { return v > 0 ? (v < 1 ? v : 1.0) : 0.0; }

// Keeps divisors positive: zero, negative and NaN inputs all become 0.000001.
double guarded(double v) { return std::max(0.000001, v); }

}  // namespace

double toneCurveValue(const std::vector<PagePoint>& points, double x) {
    const std::size_t n = points.size();
    if (n < 2) return x;
    if (x <= points.front().x) return clamp01(points.front().y);
    if (x >= points.back().x) return clamp01(points.back().y);
    // Finds the segment that contains x and stops at the last one, so points[i + 1] always exists.
    // With x at 0, 0.5 and 1, an input of 0.7 gives i = 1.
    std::size_t i = 0;
    while (i + 1 < n - 1 && !(x <= points[i + 1].x)) ++i;
    const double h = guarded(points[i + 1].x - points[i].x);
    const double t = (x - points[i].x) / h;
    // The slope at an inner point is that of the line between its two neighbours; an end point
    // uses its only segment. For (0, 0), (0.5, 0.6), (1, 1) the slopes are 1.2 at the start and 1
    // in the middle.
    const double mi = i > 0 ? (points[i + 1].y - points[i - 1].y) / guarded(points[i + 1].x - points[i - 1].x)
                            : (points[1].y - points[0].y) / h;
    const double mi1 = i + 2 < n ? (points[i + 2].y - points[i].y) / guarded(points[i + 2].x - points[i].x)
                                 : (points[i + 1].y - points[i].y) / h;
    const double t2 = t * t, t3 = t2 * t;
    // The slopes are multiplied by h because t runs from 0 to 1 over a segment of width h. With
    // the points above, x = 0.25 gives t = 0.5 and 0.075 + 0.3 - 0.0625 = 0.3125. The cubic can
    // overshoot its points, hence the clamp.
    const double value = (2 * t3 - 3 * t2 + 1) * points[i].y + (t3 - 2 * t2 + t) * h * mi +
                         (-2 * t3 + 3 * t2) * points[i + 1].y + (t3 - t2) * h * mi1;
    return clamp01(value);
}

std::vector<float> grayTransferCubeData(const std::function<double(double)>& transfer) {
    float samples[cubeDimension];
    // The transfer is called only for these 33 tones; the loops below just combine the stored
    // samples.
    for (int i = 0; i < cubeDimension; ++i) samples[i] = static_cast<float>(transfer(i / 32.0));
    std::vector<float> cube;
    cube.reserve(static_cast<std::size_t>(cubeDimension) * cubeDimension * cubeDimension * 4);
    for (int b = 0; b < cubeDimension; ++b) {
        for (int g = 0; g < cubeDimension; ++g) {
            for (int r = 0; r < cubeDimension; ++r) cube.insert(cube.end(), {samples[r], samples[g], samples[b], 1.0f});
        }
    }
    return cube;
}

imaging::BandSourceRef applyGrayTransferCube(const imaging::BandSourceRef& image,
                                             const std::function<double(double)>& transfer) {
    if (!image) return image;
    auto data = std::make_shared<const std::vector<float>>(grayTransferCubeData(transfer));
    return imaging::Recipe::make(image, {imaging::ColorCube{cubeDimension, std::move(data)}});
}

// The order of the steps matters, because each works on the clamped result of the one before: a
// tone pushed to 0 or 1 by brightness can't be recovered by contrast.
double ImageEditsTransfer::transfer(double v, const std::optional<std::vector<PagePoint>>& toneCurve,
                                    const std::optional<Levels>& levels, double brightness, double contrast,
                                    double highlights, double shadows, double weight_) {
    v = clamp01(v);
    if (brightness != 0) v = clamp01(v + brightness);
    if (contrast != 1) v = clamp01((v - 0.5) * contrast + 0.5);
    if (highlights != 0 || shadows != 0) {
        const double inverse = 1 - v;
        // Both terms vanish at 0 and 1, so black and white stay fixed, and both read the same v,
        // so neither depends on the other. With weight 1.8 and shadows 0.5, a tone of 0.25 gains
        // 1.8 * 0.5 * 0.1055 = 0.095.
        v = clamp01(v + weight_ * shadows * v * inverse * inverse * inverse + weight_ * highlights * v * v * v * inverse);
    }
    if (toneCurve) v = toneCurveValue(*toneCurve, v);
    if (levels) {
        // Maps the input range to 0 to 1 before gamma is applied. With input 0.1 to 0.9 and gamma
        // 2, a tone of 0.3 gives t = 0.25, then 0.5 before the output range is applied.
        const double t = clamp01((v - levels->inputBlack) / guarded(levels->inputWhite - levels->inputBlack));
        v = levels->outputBlack + (levels->outputWhite - levels->outputBlack) * std::pow(t, 1 / guarded(levels->gamma));
    }
    return clamp01(v);
}

std::function<double(double)> ImageEditsTransfer::makeTransfer(const ImageEdits& edits) {
    std::optional<std::vector<PagePoint>> curve;
    // A curve of one point is dropped here although isNeutral counts it as an edit, so such an
    // image still goes through a cube.
    if (edits.toneCurve && edits.toneCurve->size() > 1) {
        curve = *edits.toneCurve;
        // By x ascending; points without a number sort last.
        std::stable_sort(curve->begin(), curve->end(), [](const PagePoint& a, const PagePoint& b) {
            // Giving NaN a fixed place keeps the comparison a valid ordering, which
            // std::stable_sort requires.
            if (std::isnan(a.x)) return false;
            if (std::isnan(b.x)) return true;
            return a.x < b.x;
        });
    }
    std::optional<Levels> levels;
    if (edits.levels && !edits.levels->isIdentity()) levels = edits.levels;
    // Everything is captured by value, so the returned function can outlive `edits`.
    return [curve = std::move(curve), levels, brightness = edits.brightness, contrast = edits.contrast,
            highlights = edits.highlights, shadows = edits.shadows](double v) {
        return transfer(v, curve, levels, brightness, contrast, highlights, shadows, weight);
    };
}

imaging::BandSourceRef ImageEditsTransfer::apply(const ImageEdits& edits, const imaging::BandSourceRef& image) {
    if (edits.isNeutral()) return image;
    return applyGrayTransferCube(image, makeTransfer(edits));
}

double ImageEditsTransfer::editedValue(const ImageEdits& edits, double v) {
    if (edits.isNeutral()) return clamp01(v);
    // Copies and sorts the curve on each call; for many tones, keep the function from makeTransfer
    // instead.
    return makeTransfer(edits)(v);
}

imaging::BandSourceRef ImageEditsTransfer::applyColorCube(const imaging::BandSourceRef& image,
                                                          const std::optional<std::vector<PagePoint>>& toneCurve,
                                                          const std::optional<Levels>& levels, double brightness,
                                                          double contrast, double highlights, double shadows,
                                                          double weight_) {
    // Capturing by reference is enough, because the cube is fully sampled before
    // applyGrayTransferCube returns.
    return applyGrayTransferCube(image, [&](double v) {
        return transfer(v, toneCurve, levels, brightness, contrast, highlights, shadows, weight_);
    });
}

}  // namespace sheet
