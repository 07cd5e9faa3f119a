// The decisions of the digital-negative window and the image preview window that need no display: the preview
// modes and what each shows, the save button, the curve label, the soft-proof ramps, the reduction of an
// opened image for the preview, curve files and the notifications of the linearization window, and the
// writing of saved soft proofs and previews. Main thread only (the curve import may ask and alert through the
// process's Prompter).
#pragma once

#include "app/color/digital_negative_renderer.h"
#include "app/sheet/negative_export.h"
#include "app/sheet/source_image_cache.h"
#include "platform/imaging/image.h"
#include "shared/documents/cielab.h"

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace library {

// ---- soft-proof ramps ----

// The predicted ramp's lightness with the measured colour of paper and ink: empty for an empty target, the
// target as it stands without measurements, else one entry per target entry, both ramps taken lightest first,
// target entry i taking the a* and b* of the measured entry at the same relative position.
std::vector<CIELab> finalSoftProofRamp(const std::vector<CIELab>& target, const std::vector<CIELab>& measured);

// The ramp lightest first with its lightness spread over 100 (lightest) to 0 (darkest), a* and b* kept with their
// entries. A ramp of one lightness has no range and comes back lightest first, unstretched.
std::vector<CIELab> stretchedRamp(const std::vector<CIELab>& ramp);

// ---- opened images ----

inline constexpr int previewLongestSide = 1600;

// The preview size of a width × height image: unchanged up to previewLongestSide, else scaled so the longest
// side is previewLongestSide, each side rounded (at least 1).
std::pair<int, int> previewSize(int width, int height);
// The image reduced to previewSize by Lanczos; the image itself when it is small enough or the reduction fails.
std::shared_ptr<const imaging::Image> downscaledForPreview(const std::shared_ptr<const imaging::Image>& image);

// The image as the windows render it: colour in sRGB-encoded values. sRGB colour images come back as they are;
// gray images and images in other colour spaces are converted to sRGB colour of their depth (8 or 16 bits, alpha
// kept); the image itself when the conversion fails.
std::shared_ptr<const imaging::Image> inWorkingSpace(const std::shared_ptr<const imaging::Image>& image);
// The negative the window saves, at full size: the opened file's own pixels brought to sRGB-encoded values as
// the print layout sheet brings its sources (exactly, in floats: a rounded 8- or 16-bit copy would be magnified
// by the steep dense end of the γ2.2 file), then the renderer's negative of them. Its values are sRGB-encoded
// gray and its tag says so; the negative exporter converts them to the file's gray γ2.2. An error naming
// `fileName` when the colours cannot be converted (an embedded profile Little CMS cannot open).
imaging::ImagingResult<imaging::BandSourceRef> negativeForSaving(const DigitalNegativeRenderer& renderer,
                                                                 const imaging::BandSourceRef& source, bool mirror,
                                                                 const std::optional<std::vector<double>>& curve,
                                                                 const std::string& fileName);

// Where the full-size pixels of an opened image come from when a save needs them: the file, read again then
// (the windows keep only its preview), or an image handed over in memory without a file.
struct ImageSource {
    std::optional<std::filesystem::path> file;
    // The file's size and modification time when it was opened: a file changed since is refused.
    std::optional<sheet::SourceImageCache::FileStamp> stamp;
    std::shared_ptr<const imaging::Image> pixels;

    // The full-size pixels: the image in memory, else the file opened again as a lazy image (read band by band
    // as it is rendered). An error naming the file when it is gone or has changed since it was opened.
    imaging::ImagingResult<imaging::BandSourceRef> open() const;
    // The file's name for messages ("the image" without one).
    std::string displayName() const;
};

// An opened image as the windows keep it: its preview reduction in the file's own colour space, its full size
// and where its full-size pixels are.
struct PreviewedImage {
    std::shared_ptr<const imaging::Image> preview;
    // The preview in sRGB-encoded colour (inWorkingSpace), made where the file was decoded so the window's thread
    // only shows it; null when it is to be made when the image is shown.
    std::shared_ptr<const imaging::Image> working;
    int width = 0;
    int height = 0;
    ImageSource source;
};

// The file decoded straight to its preview (the rows stream through a reducer, so the full picture is never
// held), with its working-space copy: none when it cannot be decoded. Any thread; polls the thread's render
// cancellation token.
std::optional<PreviewedImage> previewFile(const std::filesystem::path& file);
// An image already in memory, kept as it is, with its preview reduction.
PreviewedImage previewImage(std::shared_ptr<const imaging::Image> image, const std::optional<std::filesystem::path>& file);

// Receives the fraction of a save written so far (0 … 1), on the saving thread.
using SaveProgress = std::function<void(double fraction)>;
// The same pixels, telling `progress` the share of the rows rendered so far (the furthest row reached).
imaging::BandSourceRef reportingProgress(imaging::BandSourceRef image, SaveProgress progress);

// The digital negative of the source at full size, streamed from its file to `url` band by band
// (negativeForSaving, then the negative exporter's atomic write): a failure, a vanished or changed source or a
// cancelled render (the thread's token) leaves no file and an older file as it was. Any thread.
imaging::ImagingStatus saveNegativeFromSource(const DigitalNegativeRenderer& renderer, const ImageSource& source,
                                              bool mirror, const std::optional<std::vector<double>>& curve,
                                              const std::filesystem::path& url, sheet::NegativeFileFormat format,
                                              const SaveProgress& progress = {});

// The file's name without its extension; none for an empty path.
std::optional<std::string> sourceImageName(const std::optional<std::filesystem::path>& file);
// "<name>-<suffix>" when the name is set and not empty, else the suffix alone.
std::string proposedSaveName(const std::optional<std::string>& name, std::string_view suffix);

// The soft proof or preview as 8-bit sRGB: a JPEG at quality 90 or a TIFF (alpha kept when the image has it),
// written atomically. The error names the file.
imaging::ImagingStatus writeImage(const imaging::BandSource& image, const std::filesystem::path& url, bool jpeg);
inline constexpr int savedJPEGQuality = 90;

// The modal warning alert with one "OK".
void showWarning(const std::string& message, const std::string& informative);
// The alert of a failed save, with the reason.
void showSaveFailure(const std::string& reason);
inline constexpr const char* saveFailureTitle = "Could not save file";

// ---- notifications of the linearization window ----

// A curve notification's array when it has entries; none for any other object.
std::optional<std::vector<double>> curveFromNotification(const std::any& object);
// Replaces each ramp by the notification's element at its place when that is not empty; false (nothing
// changed) unless the object is an array of ramps with at least one element.
bool applyRampNotification(const std::any& object, std::vector<CIELab>& original, std::vector<CIELab>& corrected);

// ---- curve files ----

inline constexpr const char* unreadableCurveTitle = "Can't read curve";
inline constexpr const char* unreadableCurveText = "Could not read a correction curve from that file.";

struct ImportedCurve {
    std::optional<std::vector<double>> curve;  // none: the file gave no curve (the read alert)
    std::string name;                          // the file's name without its extension
    // Process files only: the ramps read from the file (both empty when it could not be read or decoded).
    std::optional<std::pair<std::vector<CIELab>, std::vector<CIELab>>> ramps;  // measured, target
};

// A ".pdx" process file's curve as stored with its ramps, or any other file's ".cube" curve as it applies to the
// negative: as read when it says it was built on the negative, turned end for end when built on the positive,
// else as the user said (asked once per file, then remembered).
ImportedCurve importCurveFile(const std::filesystem::path& file);

// ---- the digital-negative window ----

namespace NegativeModes {

enum : int { original = 0, straightNegative = 1, correctedNegative = 2, measuredSoftProof = 3, finalSoftProof = 4 };

// The mode of a selected segment: the segment below 5, else (none selected included) the corrected negative.
int mode(int selectedSegment);
// "Curve: <name>" when both name and a non-empty curve are set, else "Curve: none (straight negative)".
std::string curveLabel(const std::optional<std::string>& curveName, const std::optional<std::vector<double>>& curve);

struct SaveButton {
    std::string title;
    bool enabled = false;
};
SaveButton saveButton(int mode, bool hasImage, const std::vector<CIELab>& original,
                      const std::vector<CIELab>& corrected);
// The ramp a soft-proof mode shows: the final ramp of the corrected (else the measured) ramp in mode 4, the
// measured ramp in mode 3, nothing otherwise.
std::vector<CIELab> softProofRamp(int mode, const std::vector<CIELab>& original, const std::vector<CIELab>& corrected);

// The negative format menu: "16-bit TIFF", "8-bit TIFF", "PNG (8-bit)".
std::vector<std::string> negativeFormats();
sheet::NegativeFileFormat negativeFormat(int index);
std::vector<std::string> negativeExtensions(int index);
// The soft-proof and preview format menu: "TIFF", "JPEG".
std::vector<std::string> imageFormats();
std::vector<std::string> imageExtensions(int index);

}  // namespace NegativeModes

// ---- the image preview window ----

namespace PreviewModes {

enum : int { original = 0, finalSoftProof = 1, measuredSoftProof = 2, finalInPrintRange = 3 };

// The mode of a selected segment: 0 to 3, anything else (none selected included) the original.
int mode(int selectedSegment);
// The simulate-Dmax box belongs to modes 1 and 2.
bool showsDmaxBox(int mode);
// Mode 1 the final ramp, mode 2 the measured ramp, each stretched unless simulateDmax; mode 3 the final ramp as
// it is; nothing in mode 0 or without a ramp.
std::vector<CIELab> softProofRamp(int mode, const std::vector<CIELab>& original, const std::vector<CIELab>& corrected,
                                  bool simulateDmax);

}  // namespace PreviewModes

}  // namespace library
