// What the image editor decides without a display: the edits its controls stand for, the limits typed values
// are held to, the print ramp of the soft proof, the clipping (threshold) picture, the preview pipeline and the
// eyedropper readout. The window (image_editor.h) only moves values between these rules and its widgets.
#pragma once

#include "app/color/gradient_map_filter.h"
#include "app/sheet/image_edits.h"
#include "app/sheet/tile_profile.h"

#include "platform/imaging/image.h"

#include <optional>
#include <string>
#include <vector>

namespace print_layout {

// The values the editor's controls hold: the four sliders as they are, the levels slider's input levels, the
// output-level fields in 0 … 255 (none when the field is missing) and the curve's five points.
struct ImageEditorControlValues {
    double brightness = 0;
    double contrast = 1;
    double highlights = 0;
    double shadows = 0;
    double black = 0;
    double white = 1;
    double gamma = 1;
    std::optional<double> outputBlack255 = 0;
    std::optional<double> outputWhite255 = 255;
    std::vector<sheet::PagePoint> curve{{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}};
};

namespace ImageEditorRules {

inline constexpr double minLevelsGap = 0.02;
inline constexpr double curveDiagonalTolerance = 0.0001;

// The edits the controls show: levels none at 0, 1, 1, 0, 1 (exact); the curve none when every point lies
// within 0.0001 of the diagonal.
sheet::ImageEdits currentEdits(const ImageEditorControlValues& values);

// The levels slider's load from stored levels: white clamped to 0 … 1, black below it, white above black,
// gamma in 0.1 … 10 (none loads the identity). Returns black, white, gamma.
struct InputLevels {
    double black = 0, white = 1, gamma = 1;
};
InputLevels loadedInputLevels(const std::optional<sheet::Levels>& levels);

// Typed values (v as typed; levels in 0 … 255): the new black, white or gamma for the slider's current ones.
double typedBlack(double v, double white);
double typedWhite(double v, double black);
double typedGamma(double v);
// 0 … 1 from a field in 0 … 255, clamped.
double unitFromField(double v);
// A level shown in a field: times 255, to the nearest whole number, halves away from zero.
long long fieldLevel(double unit);

// A typed number: only finite numbers in the C locale, surrounding blanks allowed; none otherwise ("abc",
// "nan", "inf", "1e999"), so the field keeps its previous value.
std::optional<double> parseField(const std::string& text);
// The fields' text: up to three decimals, without trailing zeros.
std::string formatField(double value);

// Ramps that enable the soft proof: present with a measured or a target list.
bool rampsUsable(const std::optional<sheet::SoftProofRamps>& ramps);
// The soft proof's ramp: none without usable ramps or when the ramp comes out empty.
std::optional<std::vector<CIELab>> printRamp(const std::optional<sheet::SoftProofRamps>& ramps);

// Every colour channel the Rec. 709 luma, scaled by 4096 about the threshold, clamped to 0 … 1; alpha 1.
// Pixels whose luma exceeds the threshold by 1/4096 or more turn white, those at or below it black.
imaging::BandSourceRef thresholdImage(const imaging::BandSourceRef& image, double threshold);
// The threshold for a black point is its value; for a white point half an 8-bit step below it.
double thresholdFor(bool whitePoint, double value);

// What the preview shows.
struct PreviewRequest {
    sheet::ImageEdits edits;     // currentEdits()
    bool showingBefore = false;  // the unedited picture (the normal path only)
    bool softProof = false;      // segment 1 selected
    std::optional<double> threshold;  // set during an Alt-drag of the black or white handle
    std::optional<sheet::SoftProofRamps> ramps;
};

// Renders previews: one gradient-map filter for the soft proof, kept for the editor's life.
class ImageEditorPreviewRenderer {
public:
    // An 8-bit straight-alpha RGBA picture in sRGB of the source's size; none without a source or when rendering
    // fails. The threshold path (when asked) falls back to the normal path when it yields nothing.
    std::optional<imaging::Image> render(const imaging::BandSourceRef& source, const PreviewRequest& request);
    // The same into a caller's RGBA 8-bit buffer of the source's size (the window's picture); false on failure.
    bool renderInto(const imaging::BandSourceRef& source, const PreviewRequest& request,
                    const imaging::MutableImageView& target);

    // The image the request maps (before rendering); null when the path yields nothing.
    imaging::BandSourceRef thresholdPicture(const imaging::BandSourceRef& source, const PreviewRequest& request);
    imaging::BandSourceRef normalPicture(const imaging::BandSourceRef& source, const PreviewRequest& request);

private:
    imaging::BandSourceRef mapped(const imaging::BandSourceRef& image, const std::vector<CIELab>& ramp);

    HMGradientMapFilter proofFilter_;
    // The source converted to sRGB once (sources already in sRGB are used as they are).
    imaging::BandSourceRef workingFor_;
    imaging::BandSourceRef working_;
};

// The eyedropper text for gray g (0 … 1) under the edits: "K: %.1f%% → %.1f%%" of the ink coverage before and
// after, then the predicted print colour "\nL: %.2f\na: %.2f\nb: %.2f" when the ramps give one.
std::string readoutText(double gray, const sheet::ImageEdits& edits, const std::optional<sheet::SoftProofRamps>& ramps);

}  // namespace ImageEditorRules

}  // namespace print_layout
