// The scanned-target reader's logic that needs no window: the two state enumerations of the tool, decoding a
// chosen scan into the working and display images, where the scan lies inside the image view, numbering loads
// so that only the newest one lands, the readouts of a colour sample, the chart-size dialog, and saving the
// measurements as a GRAY / Lab text with the offer to open it on the linearization screen.
#pragma once

#include "shared/documents/cielab.h"
#include "shared/target/scan/patch_sampler.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace imaging {
class Image;
}
namespace platform {
struct AlertRequest;
struct Notification;
}  // namespace platform

namespace scantarget {

// Progress of the four-corner de-skew (order fixed).
enum class DeSkewState {
    notStarted,
    selectingTopLeft,
    selectingTopRight,
    selectingBottomRight,
    selectingBottomLeft,
    cornersPicked,
    correctionApplied,
};

// Progress of the scan calibration (order fixed).
enum class CalibrationState { notStarted, samplingWhite, samplingMid, samplingBlack, completed };

// ---- loading ----

// A scan decoded, turned upright by its orientation tag, converted (lazily) into the sampler's working space and
// rendered once for the screen.
struct DecodedScan {
    int pixelWidth = 0;
    int pixelHeight = 0;
    scan::ScanImageRef workingImage;
    // 8-bit RGBA in sRGB, as many points as the scan has pixels.
    std::shared_ptr<const imaging::Image> displayImage;
};

struct ScanDecodeFailure {
    std::string message;  // the alert text
};

using ScanDecodeOutcome = std::variant<DecodedScan, ScanDecodeFailure>;

// Off the main thread. A file (or folder) that is no readable image gives "Failed to load image from <name>";
// a display render that fails gives "Failed to render image for display".
ScanDecodeOutcome decodeScannerImage(const std::filesystem::path& url, scan::PatchSampler& sampler);

// The last path component of a file or folder, with its extension ("scans" for "/a/scans/").
std::string lastPathComponent(const std::filesystem::path& url);
// The last path component without its extension.
std::string baseName(const std::filesystem::path& url);

// Numbers the loads of one window. A load's ticket stays current until a newer load begins; the ticket may be
// asked from any thread.
class LoadSequence {
public:
    class Ticket {
    public:
        Ticket() = default;
        std::uint64_t number() const { return number_; }
        bool isCurrent() const { return latest_ && latest_->load() == number_; }

    private:
        friend class LoadSequence;
        Ticket(std::uint64_t number, std::shared_ptr<const std::atomic<std::uint64_t>> latest)
            : number_(number), latest_(std::move(latest)) {}
        std::uint64_t number_ = 0;
        std::shared_ptr<const std::atomic<std::uint64_t>> latest_;
    };

    Ticket begin();
    std::uint64_t latest() const { return latest_->load(); }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> latest_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// The frame of an image of `imageSize` pixels shown scaled proportionally and centred in `bounds` (y up); the
// zero rectangle when either side of the image is not positive.
scan::ScanRect aspectFitImageFrame(scan::ScanSize imageSize, scan::ScanSize bounds);

// ---- readouts ----

// The sample a canvas notification carries under "colorInfo"; none when there is none or it is not a colour
// sample of three components.
std::optional<scan::ColorSample> colorInfo(const platform::Notification& notification);

struct SampleReadout {
    std::array<double, 3> rgb{};  // 0 … 1
    documents::CIELab lab;
};
SampleReadout readoutOf(const scan::ColorSample& sample);
// How a readout number is shown: six decimals.
std::string readoutText(double value);

// ---- the chart grid ----

struct GridSize {
    std::int64_t rows = 0;
    std::int64_t columns = 0;
};

// What a text field reads as an integer: leading blanks, an optional sign and the digits that follow (0 when
// there are none); values beyond the 64-bit range stop at its ends.
std::int64_t integerValue(std::string_view text);
// rows × columns, or 0 when the product leaves the 64-bit range (such a chart cannot be measured).
std::int64_t patchCount(std::int64_t rows, std::int64_t columns);

// "Set Chart Grid Size" with the rows and columns fields, each starting with its current value when that is at
// least 1, else 0.
platform::AlertRequest gridSizeRequest(std::int64_t currentRows, std::int64_t currentColumns);
// Runs it through the current prompter: the typed sizes on "OK", none on "Cancel".
std::optional<GridSize> askGridSize(std::int64_t currentRows, std::int64_t currentColumns);

// ---- saving ----

// The GRAY / Lab text of the measurements; none for an empty list.
std::optional<std::string> measurementText(const std::vector<documents::CIELab>& measurements);
// "<fileName>-SMT-<totalSamples>".
std::string suggestedMeasurementName(const std::string& fileName, std::int64_t totalSamples);

// Saves one text through the save panel ("txt"). The file is written whole beside the chosen name and renamed
// over it, so a failed write never leaves a cut-off file; a failure is told in "Could not save file".
class SaveTextFile {
public:
    std::string fileContentToWrite;
    std::optional<std::string> suggestedName;
    std::function<void(const std::filesystem::path&)> onSaved;

    void save();
};

// "Open in Linearization Screen?": on "Open" the file is loaded and handed to the linearization window (the open
// one, or a new one).
void offerOpenInLinearizationScreen(const std::filesystem::path& url);

}  // namespace scantarget
