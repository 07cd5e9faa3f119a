// The tonal edits of a placed image (brightness, contrast, highlights, shadows, levels, tone curve) as one gray
// transfer function T from 0 … 1 to 0 … 1, applied to images through a 33-point colour cube that maps each of
// R, G and B through T, and evaluated for single values (eyedropper and level readouts). The image editor's
// live preview uses the same arithmetic with the values of its controls.
#pragma once

#include "app/sheet/image_edits.h"
#include "platform/imaging/image.h"

#include <functional>
#include <optional>
#include <vector>

namespace sheet {

// The tone curve through points sorted by x (cubic Hermite with the curve's own slopes), clamped to 0 … 1; the
// input unchanged for fewer than two points, the end values outside the points.
double toneCurveValue(const std::vector<PagePoint>& points, double x);

// The colour cube of a transfer: T sampled at i ÷ 32 (i = 0 … 32) and laid out as 33 × 33 × 33 entries of four
// floats (red index fastest, then green, then blue): entry (r, g, b) = (T_r, T_g, T_b, 1). 143,748 floats.
std::vector<float> grayTransferCubeData(const std::function<double(double)>& transfer);

// The image through the transfer's colour cube (trilinear between the 33 samples). A null image stays null.
imaging::BandSourceRef applyGrayTransferCube(const imaging::BandSourceRef& image,
                                             const std::function<double(double)>& transfer);

struct ImageEditsTransfer {
    // The shadow/highlight weight the sheet uses.
    static constexpr double weight = 1.8;

    // T(v) with every parameter given: clamp; brightness; contrast about 0.5; shadows (peak at 0.25) and
    // highlights (peak at 0.75); the tone curve; levels; clamp. Divisions are guarded by 0.000001.
    static double transfer(double v, const std::optional<std::vector<PagePoint>>& toneCurve,
                           const std::optional<Levels>& levels, double brightness, double contrast, double highlights,
                           double shadows, double weight);

    // T for the edits: the tone curve sorted by x and used only with more than one point, the levels only when
    // they are not the identity.
    static std::function<double(double)> makeTransfer(const ImageEdits& edits);

    // The image itself (the same object) for neutral edits; else the image through the transfer's cube.
    static imaging::BandSourceRef apply(const ImageEdits& edits, const imaging::BandSourceRef& image);

    // v clamped to 0 … 1 for neutral edits; else T(v).
    static double editedValue(const ImageEdits& edits, double v);

    // The image editor's preview: the cube made straight from the controls' values (levels whenever given, the
    // curve as given).
    static imaging::BandSourceRef applyColorCube(const imaging::BandSourceRef& image,
                                                 const std::optional<std::vector<PagePoint>>& toneCurve,
                                                 const std::optional<Levels>& levels, double brightness,
                                                 double contrast, double highlights, double shadows, double weight);
};

}  // namespace sheet
