/*
 * Supplies the image windows with the pictures, ramps, labels and files they show and save.
 * Opening an image yields a reduced preview plus an ImageSource; a negative is saved by going back
 * to that source, so the output is made from the opened image and not from the preview. Curves and
 * ramps arrive from files or notifications, and the mode functions turn them and the selected
 * segment into a soft-proof ramp, a button state or a list of formats. The code declares no
 * mutable state of its own: results are returned, except that applyRampNotification writes into
 * the caller's ramps.
 */
#include "app/library/image_window_logic.h"

#include "app/color/color_values.h"
#include "app/color/digital_negative_renderer.h"
#include "app/print_layout/correction_profile_files.h"
#include "app/base/correction_domain.h"
#include "app/sheet/sheet_composition.h"
#include "app/sheet/tile_profile.h"
#include "platform/files.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/jpeg_writer.h"
#include "platform/imaging/opencv_operations.h"
#include "platform/prompter.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>

using namespace base;
using namespace color;
using namespace documents;
using namespace sheet;

namespace library {

namespace fs = std::filesystem;

// Mind the order: SoftProofRamps takes the measured ramp first, the reverse of these parameters.
// The mode functions pass the corrected ramp as target, or the original when there is no corrected
// one, and the original as measured. An empty target gives an empty ramp, which callers read as
// "no proof".
std::vector<CIELab> finalSoftProofRamp(const std::vector<CIELab>& target, const std::vector<CIELab>& measured) {
    if (target.empty()) return {};
    return SoftProofRamps{measured, target}.printRamp();
}

// Sorts a copy, so the caller's ramp keeps its order. The stable sort leaves entries that compare
// equal in their given sequence.
std::vector<CIELab> stretchedRamp(const std::vector<CIELab>& ramp) {
    std::vector<CIELab> lightestFirst = ramp;
    std::stable_sort(lightestFirst.begin(), lightestFirst.end(), CIELabLightToDark{});
    return rescaleLightnessToPercent(lightestFirst);
}

// Scales both sides by one factor and never enlarges. If the limit were 1000, 4000 x 3000 would
// get the factor 0.25 and become 1000 x 750, while 4000 x 1 would round to a height of 0, which
// the max raises to 1.
std::pair<int, int> previewSize(int width, int height) {
    const int longest = std::max(width, height);
    if (longest <= previewLongestSide) return {width, height};
    const double scale = static_cast<double>(previewLongestSide) / longest;
    const auto side = [scale](int length) { return std::max(1, static_cast<int>(std::lround(length * scale))); };
    return {side(width), side(height)};
}

// Hands back the same pointer when the image already fits or scaling fails, so the result can be
// larger than the preview limit, and is null only for a null input.
std::shared_ptr<const imaging::Image> downscaledForPreview(const std::shared_ptr<const imaging::Image>& image) {
    if (!image) return image;
    const auto [width, height] = previewSize(image->width(), image->height());
    if (width == image->width() && height == image->height()) return image;
    auto scaled = imaging::scaledLanczos(*image, width, height);
    if (!scaled) return image;
    return std::make_shared<const imaging::Image>(std::move(*scaled));
}

// Falls back to the input image when the conversion cannot be made, so a caller must not take the
// result to be sRGB without checking its tag. Gray images are converted even when tagged sRGB,
// because the result is to have RGB channels.
std::shared_ptr<const imaging::Image> inWorkingSpace(const std::shared_ptr<const imaging::Image>& image) {
    if (!image) return image;
    const imaging::PixelFormat format = image->format();
    if (format.layout != imaging::ChannelLayout::gray && image->colorTag().kind() == imaging::ColorTag::Kind::sRGB)
        return image;
    const bool eightBit = format.sampleType == imaging::SampleType::u8;
    // Alpha and its kind are carried over. 8-bit samples stay 8-bit; every other sample type goes
    // to 16 bits.
    const imaging::PixelFormat target =
        format.hasAlpha() ? (eightBit ? imaging::PixelFormat::rgba8(format.alpha) : imaging::PixelFormat::rgba16(format.alpha))
                          : (eightBit ? imaging::PixelFormat::rgb8() : imaging::PixelFormat::rgb16());
    auto converted = imaging::Image::create(image->width(), image->height(), target, imaging::ColorTag::sRGB());
    if (!converted) return image;
    converted->setResolution(image->resolution());
    const int bandRows = imaging::bandRowsForByteLimit(converted->rowBytes() * 2);
    if (!imaging::renderConvertedInBands(*image, imaging::ColorTag::sRGB(), converted->mutableView(), INTENT_PERCEPTUAL,
                                         bandRows))
        return image;
    return std::make_shared<const imaging::Image>(std::move(*converted));
}

// Calls the conversion in sheetcomposition, not the function of the same name above. That one
// works on band sources, and its null result is reported as an error here instead of falling back
// to unconverted colours.
imaging::ImagingResult<imaging::BandSourceRef> negativeForSaving(const DigitalNegativeRenderer& renderer,
                                                                 const imaging::BandSourceRef& source, bool mirror,
                                                                 const std::optional<std::vector<double>>& curve,
                                                                 const std::string& fileName) {
    if (!source) return imaging::makeError(imaging::ImagingErrorCode::invalidArgument, "No image is open.");
    const imaging::BandSourceRef working = sheetcomposition::inWorkingSpace(source);
    if (!working) {
        return imaging::makeError(imaging::ImagingErrorCode::colorManagement,
                                  "The colours of \"" + fileName +
                                      "\" could not be converted: its embedded colour profile cannot be read.");
    }
    return renderer.renderNegative(working, mirror, curve);
}

// Pixels held in memory win, and then the disk is not consulted, even if a file is also set.
// Otherwise the file must still exist and match the stamp taken when it was opened, so that a save
// cannot silently use a different picture from the one on screen.
imaging::ImagingResult<imaging::BandSourceRef> ImageSource::open() const {
    if (pixels) return imaging::BandSourceRef(pixels);
    if (!file) return imaging::makeError(imaging::ImagingErrorCode::invalidArgument, "No image is open.");
    const std::string name = "\"" + file->filename().string() + "\"";
    const std::optional<SourceImageCache::FileStamp> now = SourceImageCache::fileStamp(*file);
    if (!now) {
        return imaging::makeError(imaging::ImagingErrorCode::fileError,
                                  name + " is no longer where it was opened (" + file->parent_path().string() +
                                      "). Open it again to save from it.");
    }
    // Without a recorded stamp there is nothing to compare, and the file is opened as it is now.
    if (stamp && !(*now == *stamp)) {
        return imaging::makeError(imaging::ImagingErrorCode::fileError,
                                  name + " has changed since it was opened. Open it again to save from it.");
    }
    return imaging::openImageFile(*file);
}

std::string ImageSource::displayName() const {
    return file ? file->filename().string() : std::string("the image");
}

// Width and height come from the entry's pixelSize, not from the reduced preview. A failed decode
// or a missing preview gives nullopt, but a missing stamp does not: it is stored as it is, and
// ImageSource::open() then skips its comparison.
std::optional<PreviewedImage> previewFile(const fs::path& file) {
    // Taken before the decode: a file changed while it was read counts as changed.
    const std::optional<SourceImageCache::FileStamp> stamp = SourceImageCache::fileStamp(file);
    std::optional<SourceImageCache::Entry> entry = SourceImageCache::decode(file, previewLongestSide);
    if (!entry || !entry->preview) return std::nullopt;
    PreviewedImage opened;
    opened.preview = std::move(entry->preview);
    opened.working = inWorkingSpace(opened.preview);
    opened.width = static_cast<int>(entry->pixelSize.width);
    opened.height = static_cast<int>(entry->pixelSize.height);
    opened.source.file = file;
    opened.source.stamp = stamp;
    return opened;
}

// The image is moved into the source last, since the size and the preview are read from it first.
// Because the pixels are kept, a later save uses them, and the file serves only for the name.
PreviewedImage previewImage(std::shared_ptr<const imaging::Image> image, const std::optional<fs::path>& file) {
    PreviewedImage opened;
    if (!image) return opened;
    opened.width = image->width();
    opened.height = image->height();
    opened.preview = downscaledForPreview(image);
    opened.source.file = file;
    opened.source.pixels = std::move(image);
    return opened;
}

imaging::BandSourceRef reportingProgress(imaging::BandSourceRef image, SaveProgress progress) {
    if (!image || !progress) return image;
    // Taken before the pointer is moved from. The reference names the image itself, not the
    // pointer, so it stays valid while the wrapper is given the ownership.
    const imaging::BandSource& rows = *image;
    return std::make_shared<ProgressReportingRows>(rows, std::move(progress), std::move(image));
}

// Opens, renders, then writes, and returns the error of the first step that fails. The exporter is
// reached only after the first two succeed, so an unreadable source or profile leaves the file at
// url untouched.
imaging::ImagingStatus saveNegativeFromSource(const DigitalNegativeRenderer& renderer, const ImageSource& source,
                                              bool mirror, const std::optional<std::vector<double>>& curve,
                                              const fs::path& url, NegativeFileFormat format,
                                              const SaveProgress& progress) {
    auto full = source.open();
    if (!full) return full.error();
    auto negative = negativeForSaving(renderer, *full, mirror, curve, source.displayName());
    if (!negative) return negative.error();
    return NegativeExporter().writeFile(**negative, url, format, progress);
}

// Drops only the last extension: "scan.v2.tif" gives "scan.v2".
std::optional<std::string> sourceImageName(const std::optional<fs::path>& file) {
    if (!file || file->empty()) return std::nullopt;
    return file->stem().string();
}

// "scan" with the suffix "negative" gives "scan-negative"; with no name the suffix stands alone,
// without the dash.
std::string proposedSaveName(const std::optional<std::string>& name, std::string_view suffix) {
    if (name && !name->empty()) return *name + "-" + std::string(suffix);
    return std::string(suffix);
}

namespace {

// Rows y0 ..< y0 + height of a source, as a source of their own.
class RowWindow final : public imaging::BandSource {
public:
    // Keeps a reference, so the source must outlive the window.
    RowWindow(const imaging::BandSource& image, int y0, int height) : image_(image), y0_(y0), height_(height) {}
    int width() const override { return image_.width(); }
    int height() const override { return height_; }
    imaging::PixelFormat format() const override { return image_.format(); }
    imaging::ColorTag colorTag() const override { return image_.colorTag(); }
    // The y0 passed in counts from the window's top: in a window starting at row 800, row 10 is
    // row 810 of the source.
    imaging::ImagingStatus renderRows(int y0, int rowCount, const imaging::MutableImageView& destination) const override {
        return image_.renderRows(y0_ + y0, rowCount, destination);
    }

private:
    const imaging::BandSource& image_;
    int y0_, height_;
};

// The source converted to 8-bit sRGB (alpha kept) band by band as a writer asks for its rows, so a full-size
// save never holds the converted picture whole.
class SRGB8Rows final : public imaging::BandSource {
public:
    explicit SRGB8Rows(const imaging::BandSource& image) : image_(image) {}
    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    imaging::PixelFormat format() const override {
        return image_.format().hasAlpha() ? imaging::PixelFormat::rgba8() : imaging::PixelFormat::rgb8();
    }
    imaging::ColorTag colorTag() const override { return imaging::ColorTag::sRGB(); }
    std::optional<imaging::Resolution> resolution() const override { return image_.resolution(); }
    imaging::ImagingStatus renderRows(int y0, int rowCount, const imaging::MutableImageView& destination) const override {
        // Checked against the full image before a window is cut from it.
        if (auto status = checkRenderArguments(y0, rowCount, destination); !status) return status;
        // For rows 800 to 863 the window starts at 800 and is 64 high; the converter sees rows 0
        // to 63, and the window maps them back. Passing rowCount as the band height lets the
        // request go through as one band. The temporary window lives until the call returns.
        return imaging::renderConvertedInBands(RowWindow(image_, y0, rowCount), imaging::ColorTag::sRGB(), destination,
                                               INTENT_PERCEPTUAL, rowCount);
    }

private:
    const imaging::BandSource& image_;
};

}  // namespace

// Only the TIFF path goes through SRGB8Rows; the JPEG writer receives the source as it is.
imaging::ImagingStatus writeImage(const imaging::BandSource& image, const fs::path& url, bool jpeg) {
    if (jpeg) return imaging::writeJPEG(url, image, savedJPEGQuality);
    return imaging::writeTIFF(url, SRGB8Rows(image));
}

void showWarning(const std::string& message, const std::string& informative) {
    platform::showAlert(message, informative, {"OK"}, platform::AlertStyle::warning);
}

void showSaveFailure(const std::string& reason) {
    platform::showAlert(saveFailureTitle, reason, {}, platform::AlertStyle::warning);
}

// The pointer form of any_cast gives null for another type instead of throwing, so a notification
// with a different payload, or an empty curve, reads as "no curve".
std::optional<std::vector<double>> curveFromNotification(const std::any& object) {
    const auto* curve = std::any_cast<std::vector<double>>(&object);
    if (!curve || curve->empty()) return std::nullopt;
    return *curve;
}

// The payload is positional: original first, corrected second. An empty entry keeps the caller's
// ramp, so {{}, B} changes only corrected. True means that the payload was a non-empty list of
// ramps, not that a ramp changed.
bool applyRampNotification(const std::any& object, std::vector<CIELab>& original, std::vector<CIELab>& corrected) {
    const auto* ramps = std::any_cast<std::vector<std::vector<CIELab>>>(&object);
    if (!ramps || ramps->empty()) return false;
    if (!ramps->front().empty()) original = ramps->front();
    if (ramps->size() > 1 && !(*ramps)[1].empty()) corrected = (*ramps)[1];
    return true;
}

// The result reports failure by what it leaves unset: no curve means that none could be used,
// while the name is always filled in. Ramps are set only for a "pdx" file, and even for an
// unreadable one, where they are empty, so a caller can tell the two kinds of import apart.
ImportedCurve importCurveFile(const fs::path& file) {
    ImportedCurve imported;
    imported.name = file.stem().string();
    std::string extension = file.extension().string();
    // Removes the leading dot, so that ".PDX" is compared as "pdx".
    if (!extension.empty()) extension.erase(0, 1);
    if (platform::lowercased(extension) == "pdx") {
        const std::optional<PDXProcessFile> process = print_layout::CorrectionProfileFiles::readProcessFile(file);
        if (!process) {
            imported.ramps.emplace();
            return imported;
        }
        // Measurements first, target second; an absent one becomes an empty ramp. The curve below
        // is taken as stored, without the orientation step that the text path needs.
        imported.ramps.emplace(process->smoothedMeasurements.value_or(std::vector<CIELab>{}),
                               process->targetCIELab.value_or(std::vector<CIELab>{}));
        if (process->correctionCurveArray && !process->correctionCurveArray->empty())
            imported.curve = *process->correctionCurveArray;
        return imported;
    }
    const std::optional<std::string> text =
        platform::readFileBytes(file, print_layout::CorrectionProfileFiles::maximumFileSize);
    if (!text || !platform::isValidUTF8(*text)) return imported;
    const std::optional<CorrectionDomain> marker = CorrectionDomainMarker::domain(*text);
    const std::optional<std::vector<double>> curve = parseCubeLUTCurve(*text);
    if (!curve || curve->empty()) return imported;
    // The marker read from the text may be absent, so the direction is resolved from the file and
    // marker together. It must be known before the next step, which turns the curve into the one
    // for the negative.
    const CorrectionDomain builtFor = print_layout::CorrectionProfileFiles::resolveCurveDirection(file, marker);
    std::vector<double> negative = CorrectionCurveOrientation::negativeCurve(*curve, builtFor);
    if (!negative.empty()) imported.curve = std::move(negative);
    return imported;
}

namespace NegativeModes {

// Accepts 0 to 4; anything else, such as -1 for no selection, becomes correctedNegative.
int mode(int selectedSegment) {
    return selectedSegment >= 0 && selectedSegment < 5 ? selectedSegment : correctedNegative;
}

std::string curveLabel(const std::optional<std::string>& curveName, const std::optional<std::vector<double>>& curve) {
    if (curveName && curve && !curve->empty()) return "Curve: " + *curveName;
    return "Curve: none (straight negative)";
}

// The title follows the kind of mode, but only finalSoftProof and correctedNegative can enable the
// button. The proof ramp is computed last in the condition, so it costs nothing without an image
// or in the measured mode.
SaveButton saveButton(int mode, bool hasImage, const std::vector<CIELab>& original,
                      const std::vector<CIELab>& corrected) {
    if (mode == measuredSoftProof || mode == finalSoftProof) {
        const bool enabled = hasImage && mode == finalSoftProof &&
                             !finalSoftProofRamp(corrected.empty() ? original : corrected, original).empty();
        return {"Save Soft Proof", enabled};
    }
    return {"Save Negative", hasImage && mode == correctedNegative};
}

std::vector<CIELab> softProofRamp(int mode, const std::vector<CIELab>& original, const std::vector<CIELab>& corrected) {
    if (mode == finalSoftProof) return finalSoftProofRamp(corrected.empty() ? original : corrected, original);
    if (mode == measuredSoftProof) return original;
    return {};
}

// The position in this list is the index that negativeFormat() and negativeExtensions() decode, so
// all three must change together.
std::vector<std::string> negativeFormats() {
    return {"16-bit TIFF", "8-bit TIFF", "PNG (8-bit)"};
}

NegativeFileFormat negativeFormat(int index) {
    if (index == 2) return NegativeFileFormat::png8;
    if (index == 1) return NegativeFileFormat::tiff8;
    return NegativeFileFormat::tiff16;
}

// Both TIFF depths share one list, so an index outside the formats also gets TIFF, in step with
// negativeFormat().
std::vector<std::string> negativeExtensions(int index) {
    if (index == 2) return {"png"};
    return {"tiff", "tif"};
}

std::vector<std::string> imageFormats() {
    return {"TIFF", "JPEG"};
}

// Index 1 must stay the JPEG entry of imageFormats().
std::vector<std::string> imageExtensions(int index) {
    if (index == 1) return {"jpg", "jpeg"};
    return {"tiff", "tif"};
}

}  // namespace NegativeModes

namespace PreviewModes {

// Four segments here, against five for the negative modes, so the two mode numbers are not
// interchangeable.
int mode(int selectedSegment) {
    return selectedSegment >= 0 && selectedSegment < 4 ? selectedSegment : original;
}

bool showsDmaxBox(int mode) {
    return mode == finalSoftProof || mode == measuredSoftProof;
}

// Only the two modes of showsDmaxBox() depend on simulateDmax: with it off their ramp is
// stretched, with it on it is returned as it is. finalInPrintRange uses the final ramp unstretched
// either way, and the remaining mode yields an empty ramp. The empty check comes first, so
// stretchedRamp() is not called without entries.
std::vector<CIELab> softProofRamp(int mode, const std::vector<CIELab>& original, const std::vector<CIELab>& corrected,
                                  bool simulateDmax) {
    std::vector<CIELab> ramp;
    if (mode == finalSoftProof || mode == finalInPrintRange)
        ramp = finalSoftProofRamp(corrected.empty() ? original : corrected, original);
    else if (mode == measuredSoftProof)
        ramp = original;
    if (ramp.empty() || mode == finalInPrintRange || simulateDmax) return ramp;
    return stretchedRamp(ramp);
}

}  // namespace PreviewModes

}  // namespace library
