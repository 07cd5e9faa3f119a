/*
 * Converts between the image editor's controls and the stored edits, and draws its preview. The
 * field helpers bring 0 to 255 entries to the 0 to 1 scale and hold black and white apart, and
 * currentEdits then drops levels and curves that change nothing. ImageEditorPreviewRenderer brings
 * the source to sRGB, builds either the threshold picture or the edited one, maps it through the
 * print ramp where that applies, and renders it in bands into the target. It keeps the converted
 * copy of the latest source and reuses its proof filter, so calls on one renderer must not
 * overlap.
 */
#include "app/print_layout/image_editor_rules.h"

#include "app/sheet/image_edit_transfer.h"

#include "platform/imaging/band_rendering.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/recipe.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>

using namespace sheet;

namespace print_layout::ImageEditorRules {

ImageEdits currentEdits(const ImageEditorControlValues& values) {
    ImageEdits edits;
    edits.brightness = values.brightness;
    edits.contrast = values.contrast;
    edits.highlights = values.highlights;
    edits.shadows = values.shadows;
    // The output fields are on the 0 to 255 scale: 51 becomes 0.2, and 300 is held at 1. An absent
    // field means the neutral end, 0 for black and 1 for white.
    const double outputBlack = values.outputBlack255 ? std::clamp(*values.outputBlack255 / 255, 0.0, 1.0) : 0.0;
    const double outputWhite = values.outputWhite255 ? std::clamp(*values.outputWhite255 / 255, 0.0, 1.0) : 1.0;
    // Levels are stored only when at least one of the five values is off neutral, so an untouched
    // editor leaves them unset.
    if (!(values.black == 0 && values.white == 1 && values.gamma == 1 && outputBlack == 0 && outputWhite == 1))
        edits.levels = Levels{values.black, values.white, values.gamma, outputBlack, outputWhite};
    // One point off the diagonal is enough to keep the curve. The test is written negated so that
    // a NaN coordinate, which fails every comparison, also counts as off; an empty curve counts as
    // diagonal and is left out.
    bool diagonal = true;
    for (const PagePoint& p : values.curve)
        if (!(std::abs(p.x - p.y) < curveDiagonalTolerance)) diagonal = false;
    if (!diagonal) edits.toneCurve = values.curve;
    return edits;
}

InputLevels loadedInputLevels(const std::optional<Levels>& levels) {
    const Levels l = levels.value_or(Levels{});
    InputLevels loaded;
    // std::clamp passes NaN through, so it is replaced by the neutral value first; black and gamma
    // get the same treatment.
    const double w = std::isnan(l.inputWhite) ? 1.0 : std::clamp(l.inputWhite, 0.0, 1.0);
    // White is settled first and black gives way to it: a stored black of 0.9 with white 0.5 loads
    // as 0.5 minus minLevelsGap.
    loaded.black = std::min(w - minLevelsGap, std::max(std::isnan(l.inputBlack) ? 0.0 : l.inputBlack, 0.0));
    loaded.white = std::max(w, loaded.black + minLevelsGap);
    loaded.gamma = std::isnan(l.gamma) ? 1.0 : std::clamp(l.gamma, 0.1, 10.0);
    return loaded;
}

// The typed level yields to the current white: 200 is about 0.784, so with white at 0.5 the result
// is 0.5 minus minLevelsGap.
double typedBlack(double v, double white) {
    return std::min(white - minLevelsGap, std::max(v / 255, 0.0));
}

// The mirror of typedBlack: 51 is 0.2, so with black at 0.6 the result is 0.6 plus minLevelsGap.
double typedWhite(double v, double black) {
    return std::max(black + minLevelsGap, std::min(v / 255, 1.0));
}

// The limits must match those in loadedInputLevels, or a typed gamma would change when the edits
// are loaded again.
double typedGamma(double v) {
    return std::clamp(v, 0.1, 10.0);
}

double unitFromField(double v) {
    return std::clamp(v / 255, 0.0, 1.0);
}

// Halves round away from zero, so 0.5, which is 127.5, shows as 128. Rounding a non-finite value
// to an integer has no defined result, hence the 0.
long long fieldLevel(double unit) {
    const double v = unit * 255;
    return std::isfinite(v) ? std::llround(v) : 0;
}

// A blank field gives none, which keeps it distinct from a typed 0. Infinity and NaN are refused
// even if the parser accepts them.
std::optional<double> parseField(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    const std::optional<double> value = platform::parseDouble(std::string_view(text).substr(first, last - first + 1));
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Three decimals, then trailing zeros are dropped: 1.5 goes from "1.500" to "1.5". The fixed
// decimal point stops the loop, so 100 becomes "100." and then "100" without losing its own zeros.
std::string formatField(double value) {
    if (!std::isfinite(value)) return "0";
    std::string text = platform::formatFixed(value, 3);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    // A tiny negative such as -0.0001 is formatted as "-0.000" and stripped to "-0", so the sign
    // is removed here.
    if (text == "-0") text = "0";
    return text;
}

bool rampsUsable(const std::optional<SoftProofRamps>& ramps) {
    return ramps && (!ramps->measured.empty() || !ramps->target.empty());
}

// Ramps can pass rampsUsable and still give an empty print ramp. That is turned into none too, so
// callers never hand mapped an empty ramp.
std::optional<std::vector<CIELab>> printRamp(const std::optional<SoftProofRamps>& ramps) {
    if (!rampsUsable(ramps)) return std::nullopt;
    std::vector<CIELab> ramp = ramps->printRamp();
    if (ramp.empty()) return std::nullopt;
    return ramp;
}

// Makes a black and white picture split at the threshold. Each channel becomes the same weighted
// luma, then 4096 * (luma - threshold) is clamped to 0 to 1. With a threshold of 0.5, level 128
// (0.50196) gives about 8 and turns white, while level 127 (0.49804) gives about -8 and turns
// black. Only lumas within 1/4096 above the threshold come out gray.
imaging::BandSourceRef thresholdImage(const imaging::BandSourceRef& image, double threshold) {
    if (!image) return image;
    const double s = 4096;
    imaging::ColorMatrix luma;
    luma.red = {0.2126, 0.7152, 0.0722, 0};
    luma.green = luma.red;
    luma.blue = luma.red;
    imaging::ColorMatrix scale;
    scale.red = {s, 0, 0, 0};
    scale.green = {0, s, 0, 0};
    scale.blue = {0, 0, s, 0};
    scale.bias = {-s * threshold, -s * threshold, -s * threshold, 0};
    // The clamp: colour to 0 … 1 through an identity curve, alpha to exactly 1.
    imaging::ColorMatrix opaque;
    opaque.alpha = {0, 0, 0, 0};
    opaque.bias = {0, 0, 0, 1};
    auto unit = std::make_shared<const std::vector<double>>(std::vector<double>{0, 1});
    const imaging::PixelFormat format = image->format();
    // A source without alpha is widened to RGB at its own sample type; one with alpha keeps its
    // format.
    const imaging::PixelFormat output =
        format.hasAlpha() ? format : imaging::PixelFormat(imaging::ChannelLayout::rgb, format.sampleType);
    return imaging::Recipe::make(image, {luma, scale, imaging::ChannelCurves{unit, unit, unit}, opaque}, false,
                                 output);
}

// A luma equal to the threshold comes out black, so the white point is lowered by half an 8-bit
// level. For a white point of 1 the threshold is about 0.998: level 255 turns white and 254
// (0.996) stays black. Without the shift not even pure white would pass.
double thresholdFor(bool whitePoint, double value) {
    return whitePoint ? value - 1.0 / 510 : value;
}

// ---- the preview

namespace {

// Levels are not part of this test, and thresholdPicture does not read them either: the threshold
// is compared with values from before the levels.
bool slidersNeutral(const ImageEdits& e) {
    return e.brightness == 0 && e.contrast == 1 && e.highlights == 0 && e.shadows == 0 &&
           (!e.toneCurve || e.toneCurve->empty());
}

}  // namespace

imaging::BandSourceRef ImageEditorPreviewRenderer::mapped(const imaging::BandSourceRef& image,
                                                          const std::vector<CIELab>& ramp) {
    // Cleared first because the filter is reused: if it produced nothing this time, the picture of
    // an earlier call would be returned. With no output the unmapped image is used.
    proofFilter_.outputImage = nullptr;
    proofFilter_.applyLabRamp(ramp, image);
    return proofFilter_.outputImage ? proofFilter_.outputImage : image;
}

imaging::BandSourceRef ImageEditorPreviewRenderer::thresholdPicture(const imaging::BandSourceRef& source,
                                                                    const PreviewRequest& request) {
    if (!source || !request.threshold) return nullptr;
    const ImageEdits& e = request.edits;
    imaging::BandSourceRef base = source;
    if (!slidersNeutral(e)) {
        std::optional<std::vector<PagePoint>> curve;
        // A curve needs two points to be applied; with fewer, only the sliders take effect. A copy
        // is sorted by x, and the stable sort keeps points with equal x in their given order.
        if (e.toneCurve && e.toneCurve->size() >= 2) {
            curve = *e.toneCurve;
            std::stable_sort(curve->begin(), curve->end(), [](const PagePoint& a, const PagePoint& b) { return a.x < b.x; });
        }
        base = ImageEditsTransfer::applyColorCube(source, curve, std::nullopt, e.brightness, e.contrast, e.highlights,
                                                  e.shadows, ImageEditsTransfer::weight);
    }
    imaging::BandSourceRef picture = thresholdImage(base, *request.threshold);
    // The print ramp is applied here whenever there is one, whether or not request.softProof is
    // set, unlike in normalPicture.
    if (const auto ramp = printRamp(request.ramps)) picture = mapped(picture, *ramp);
    return picture;
}

imaging::BandSourceRef ImageEditorPreviewRenderer::normalPicture(const imaging::BandSourceRef& source,
                                                                 const PreviewRequest& request) {
    if (!source) return nullptr;
    // The before view drops the edits but not the soft proof, so before and after are seen through
    // the same print ramp.
    const ImageEdits edits = request.showingBefore ? ImageEdits{} : request.edits;
    imaging::BandSourceRef picture = ImageEditsTransfer::apply(edits, source);
    if (request.softProof) {
        if (const auto ramp = printRamp(request.ramps)) picture = mapped(picture, *ramp);
    }
    return picture;
}

bool ImageEditorPreviewRenderer::renderInto(const imaging::BandSourceRef& source, const PreviewRequest& request,
                                            const imaging::MutableImageView& target) {
    // There is no scaling here, so the target must match the source's size exactly.
    if (!source || target.width() != source->width() || target.height() != source->height()) return false;
    const int bandRows = imaging::bandRowsForByteLimit(target.rowBytes() * 2);
    auto draw = [&](imaging::BandSourceRef picture) {
        if (!picture) return false;
        // The chain computes straight into the RGBA target's format, so rendering is one pass with no copy.
        if (picture->colorTag() == imaging::ColorTag::sRGB() && !(picture->format() == target.format()))
            picture = imaging::Recipe::make(picture, {}, false, target.format());
        return imaging::renderConvertedInBands(*picture, imaging::ColorTag::sRGB(), target, INTENT_PERCEPTUAL, bandRows)
            .ok();
    };
    // The filters work on sRGB-encoded values: a source in another space is converted once, up front.
    imaging::BandSourceRef working = source;
    if (!(source->colorTag() == imaging::ColorTag::sRGB())) {
        // The source is recorded before the conversion is tried, so a failure leaves working_
        // empty and later calls with the same source return false without trying again. A
        // different source replaces the copy.
        if (workingFor_ != source) {
            workingFor_ = source;
            working_ = nullptr;
            auto converted = imaging::Image::create(source->width(), source->height(), imaging::PixelFormat::rgb8(),
                                                    imaging::ColorTag::sRGB());
            if (converted && imaging::renderConvertedInBands(*source, imaging::ColorTag::sRGB(),
                                                             converted->mutableView(), INTENT_PERCEPTUAL, bandRows)
                                 .ok())
                working_ = std::make_shared<const imaging::Image>(std::move(*converted));
        }
        if (!working_) return false;
        working = working_;
    }
    // A threshold picture that cannot be built or drawn falls back to the normal picture instead
    // of failing the whole render.
    if (request.threshold && draw(thresholdPicture(working, request))) return true;
    return draw(normalPicture(working, request));
}

std::optional<imaging::Image> ImageEditorPreviewRenderer::render(const imaging::BandSourceRef& source,
                                                                 const PreviewRequest& request) {
    if (!source || source->width() <= 0 || source->height() <= 0) return std::nullopt;
    auto target = imaging::Image::create(source->width(), source->height(), imaging::PixelFormat::rgba8(),
                                         imaging::ColorTag::sRGB());
    if (!target) return std::nullopt;
    // A failed render gives none, so a partly drawn target is not handed out.
    if (!renderInto(source, request, target->mutableView())) return std::nullopt;
    return std::move(*target);
}

std::string readoutText(double gray, const ImageEdits& edits, const std::optional<SoftProofRamps>& ramps) {
    // K is the distance from white in percent: a gray of 0.25 edited to 0.5 reads "K: 75.0% →
    // 50.0%".
    const double edited = ImageEditsTransfer::editedValue(edits, gray);
    std::string text = "K: " + platform::formatFixed((1 - gray) * 100, 1) + "% → " +
                       platform::formatFixed((1 - edited) * 100, 1) + "%";
    if (ramps) {
        // Lab is looked up for the edited value, not the original, and its three lines are left
        // out when the ramps give no colour for it.
        if (const std::optional<CIELab> lab = ramps->printLab(edited)) {
            text += "\nL: " + platform::formatFixed(lab->L, 2) + "\na: " + platform::formatFixed(lab->a, 2) +
                    "\nb: " + platform::formatFixed(lab->b, 2);
        }
    }
    return text;
}

}  // namespace print_layout::ImageEditorRules
