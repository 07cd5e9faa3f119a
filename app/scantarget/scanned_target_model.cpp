/*
 * Does the work behind the scanned-target window that needs no widgets. Decoding turns a path into
 * either a DecodedScan or a message for an alert; it is meant for a worker thread, and a
 * LoadSequence ticket tells the caller whether a newer load has begun since. Canvas notifications
 * are unpacked by colorInfo() and turned into displayable numbers by readoutOf(). Saving runs from
 * measurementText() through SaveTextFile::save(), whose onSaved callback can lead on to
 * offerOpenInLinearizationScreen(). The dialogs go through the platform prompter and alerts, which
 * return the user's answer.
 */
#include "app/scantarget/scanned_target_model.h"

#include "app/linearization/measurement_file.h"
#include "app/linearization/measurement_window_router.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/notification_center.h"
#include "platform/numbers.h"
#include "platform/prompter.h"
#include "shared/measurement/labtext/lab_text_writer.h"

#include <any>
#include <limits>

using namespace documents;
using namespace labtext;
using namespace linearization;
using namespace scan;

namespace scantarget {

// ---- loading ----

std::string lastPathComponent(const std::filesystem::path& url) {
    std::filesystem::path path = url;
    // "/a/scans/" names the folder "scans".
    while (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
    // The bare root "/" has no relative path, so the loop leaves it alone instead of taking its
    // parent for ever, and the result is an empty name.
    return path.filename().string();
}

std::string baseName(const std::filesystem::path& url) {
    // stem() drops just the last extension: "chart.v2.tif" becomes "chart.v2".
    return std::filesystem::path(lastPathComponent(url)).stem().string();
}

ScanDecodeOutcome decodeScannerImage(const std::filesystem::path& url, PatchSampler& sampler) {
    // The reader refuses folders, empty, damaged and oversized files, and turns the pixels upright by the
    // file's orientation tag (values outside 1 … 8 leave them as stored).
    auto decoded = imaging::readImageFile(url);
    if (!decoded) return ScanDecodeFailure{"Failed to load image from " + lastPathComponent(url)};
    auto pixels = std::make_shared<const imaging::Image>(std::move(*decoded));
    const ScanImageRef oriented = ScanImage::make(imaging::BandSourceRef(pixels));

    DecodedScan scan;
    scan.pixelWidth = pixels->width();
    scan.pixelHeight = pixels->height();
    // A lazy node: nothing is converted until a sample reads it.
    scan.workingImage = sampler.convertToWorkingColorSpace(oriented);
    // The screen copy is rendered from the oriented pixels, converted into sRGB band by band: the same colours
    // as rendering the working image, without first rendering all of it at float precision.
    auto display = ScanImaging::renderSRGB8(*oriented);
    if (!display) return ScanDecodeFailure{"Failed to render image for display"};
    scan.displayImage = std::make_shared<const imaging::Image>(std::move(*display));
    return scan;
}

LoadSequence::Ticket LoadSequence::begin() {
    // The increment is atomic and yields the new value, so the first ticket is number 1 and two
    // calls cannot share a number. From this moment earlier tickets answer false to isCurrent(). A
    // default-made ticket has no counter and is not current either.
    return Ticket(++*latest_, latest_);
}

ScanRect aspectFitImageFrame(ScanSize imageSize, ScanSize bounds) {
    const double w = imageSize.width, h = imageSize.height;
    // Written as a negated comparison so that a NaN side is refused along with zero and negative
    // ones.
    if (!(w > 0) || !(h > 0)) return {};
    const double a = w / h;
    const double W = bounds.width, H = bounds.height;
    // The image is relatively wider than the bounds, so the width decides. 3000 x 2000 in 600 x
    // 600 gives a = 1.5, a frame 600 x 400 and y = 100. A 1000 x 2000 scan takes the line below
    // instead: width 600 * 0.5 = 300 and x = 150.
    if (a > W / H) return {0, (H - W / a) / 2, W, W / a};
    return {(W - H * a) / 2, 0, H * a, H};
}

// ---- readouts ----

std::optional<ColorSample> colorInfo(const platform::Notification& notification) {
    const auto entry = notification.userInfo.find("colorInfo");
    if (entry == notification.userInfo.end()) return std::nullopt;
    // The pointer form of any_cast gives null for another type instead of throwing, so a foreign
    // payload ends as "no sample".
    const auto* sample = std::any_cast<ColorSample>(&entry->second);
    if (!sample || sample->RGB.size() < 3) return std::nullopt;
    return *sample;
}

SampleReadout readoutOf(const ColorSample& sample) {
    SampleReadout readout;
    for (std::size_t i = 0; i < 3 && i < sample.RGB.size(); ++i) readout.rgb[i] = sample.RGB[i];
    const std::vector<double> lab = LabValueConvertion::convertRGBtoLAB(sample.RGB);
    // A conversion that does not return three components leaves lab at its default value.
    if (lab.size() == 3) readout.lab = CIELab(lab[0], lab[1], lab[2]);
    return readout;
}

std::string readoutText(double value) {
    return platform::formatFixed(value, 6);
}

// ---- the chart grid ----

std::int64_t integerValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    std::int64_t magnitude = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far, a 7 still fits and gives exactly the largest value, while an 8 stops the
        // loop.
        if (magnitude > (largest - digit) / 10) {
            saturated = true;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // The smallest 64-bit value has a magnitude one above the largest, so it arrives here as
    // saturated and still comes out exact.
    if (saturated) return negative ? std::numeric_limits<std::int64_t>::min() : largest;
    return negative ? -magnitude : magnitude;
}

std::int64_t patchCount(std::int64_t rows, std::int64_t columns) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(rows, columns, &product)) return 0;
    return product;
}

platform::AlertRequest gridSizeRequest(std::int64_t currentRows, std::int64_t currentColumns) {
    platform::AlertRequest request;
    request.title = "Set Chart Grid Size";
    request.message = "Enter the number of rows and columns in the scanned target chart.";
    request.buttons = {"OK", "Cancel"};
    request.style = platform::AlertStyle::informational;
    const auto start = [](std::int64_t value) { return platform::formatInteger(value >= 1 ? value : 0); };
    // The order is a contract with askGridSize(), which reads text 0 as rows and text 1 as
    // columns, and takes button 0 for "OK".
    request.textFields = {{"Rows:", "e.g. 21", start(currentRows)}, {"Columns:", "e.g. 1", start(currentColumns)}};
    return request;
}

std::optional<GridSize> askGridSize(std::int64_t currentRows, std::int64_t currentColumns) {
    const platform::AlertResponse response = platform::Prompter::current().alert(
        gridSizeRequest(currentRows, currentColumns));
    if (response.buttonIndex != 0) return std::nullopt;
    const auto typed = [&response](std::size_t i) {
        // A response with fewer texts than fields counts the absent ones as 0.
        return i < response.texts.size() ? integerValue(response.texts[i]) : 0;
    };
    return GridSize{typed(0), typed(1)};
}

// ---- saving ----

std::optional<std::string> measurementText(const std::vector<CIELab>& measurements) {
    if (measurements.empty()) return std::nullopt;
    LabDataToString text(measurements);
    // labString is read after this call, which compiles the text from the measurements.
    text.compileTextFile();
    return text.labString;
}

std::string suggestedMeasurementName(const std::string& fileName, std::int64_t totalSamples) {
    return fileName + "-SMT-" + platform::formatInteger(totalSamples);
}

void SaveTextFile::save() {
    platform::SavePanelRequest panel;
    panel.allowedExtensions = {"txt"};
    if (suggestedName) panel.suggestedName = *suggestedName;
    const std::optional<std::filesystem::path> url = platform::Prompter::current().savePanel(panel);
    if (!url) return;
    try {
        platform::writeFileAtomically(*url, fileContentToWrite);
    } catch (const std::exception& error) {
        platform::showAlert("Could not save file", error.what(), {}, platform::AlertStyle::warning);
        return;
    }
    // Reached after a completed write alone; a cancelled panel and a failed write both return
    // earlier.
    if (onSaved) onSaved(*url);
}

void offerOpenInLinearizationScreen(const std::filesystem::path& url) {
    const platform::AlertResponse answer =
        platform::showAlert("Open in Linearization Screen?",
                            "Would you like to open the saved measurement file in the single-channel linearization "
                            "screen?",
                            {"Open", "Cancel"}, platform::AlertStyle::informational);
    if (answer.buttonIndex != 0) return;
    MeasurementFileLoad loaded = MeasurementFile::load(url);
    if (!loaded.file) {
        // A load may fail without giving a refusal; then nothing is shown and the offer simply
        // ends.
        if (loaded.refusal) MeasurementFile::showRefusal(*loaded.refusal);
        return;
    }
    std::shared_ptr<MeasurementFile> file = std::move(loaded.file);
    // With no current router the loaded file is dropped without a message.
    if (MeasurementWindowRouter* router = MeasurementWindowRouter::current()) router->openInLinearizationWindow(file);
}

}  // namespace scantarget
