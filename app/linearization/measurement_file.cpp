#include "app/linearization/measurement_file.h"

#include "app/linearization/measurement_data_file_processor.h"
#include "app/linearization/measurement_text.h"
#include "app/base/recent_documents.h"
#include "platform/files.h"
#include "platform/prompter.h"
#include "platform/text.h"
#include "shared/measurement/measurement_alert.h"
#include "shared/measurement/reader_text.h"

#include <cerrno>

namespace {

std::string lowercasedExtension(const std::filesystem::path& url) {
    std::string extension = url.extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    return platform::lowercased(extension);
}

// The file's name as an alert can show it on one line: bytes that are no UTF-8 and control characters (a line
// break in a name) become U+FFFD.
std::string displayedName(const std::filesystem::path& url) {
    std::string name;
    for (const char c : platform::repairUTF8(url.filename().string())) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            name += "\uFFFD";
        else
            name += c;
    }
    return name;
}

}  // namespace

MeasurementFile::MeasurementFile(const std::filesystem::path& url, std::string_view text) {
    const std::string extension = lowercasedExtension(url);
    isCSV = extension == "csv";
    // Argyll and the spectral XML separate their fields with spaces; every other format uses tabs, and people
    // typing values put stray spaces around numbers.
    const bool keepSpaces = extension == "ti3" || extension == "cmxf";
    measurementData = MeasurementText::lines(text, !keepSpaces);
    filename = url.filename().string();
}

std::shared_ptr<MeasurementFile> MeasurementFile::chooseAndLoad() {
    platform::OpenPanelRequest request;
    request.title = "Choose a measurement file";
    request.allowedExtensions = {"txt", "csv", "ti3", "cmxf"};
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    const auto chosen = platform::Prompter::current().openPanel(request);
    if (chosen.empty()) return nullptr;
    return load(chosen.front());
}

std::shared_ptr<MeasurementFile> MeasurementFile::load(const std::filesystem::path& url) {
    std::string bytes;
    try {
        bytes = platform::readFile(url, platform::maximumDocumentBytes);
    } catch (const std::exception& error) {
        measurement_text::log(platform::LogLevel::error,
                              "Could not read measurement file: " + std::string(error.what()));
        // A pipe, a device, a socket or a file far too large was chosen: say which and why, since checking the
        // measurement format would not help.
        const auto* refusal = dynamic_cast<const platform::FileError*>(&error);
        if (refusal && (refusal->errorNumber() == EINVAL || refusal->errorNumber() == EFBIG)) {
            showNotAMeasurementFileAlert(url, refusal->reason());
            return nullptr;
        }
        showLoadFailedAlert();
        return nullptr;
    }
    const auto text = MeasurementText::decode(bytes);
    if (!text) {
        measurement_text::log(platform::LogLevel::error,
                              "Could not decode measurement file " + url.string() +
                                  (bytes.empty() ? " (the file is empty)" : " (no text encoding fits its bytes)"));
        showLoadFailedAlert();
        return nullptr;
    }
    auto file = std::make_shared<MeasurementFile>(url, *text);
    // Every road that opens a measurement file comes through here, so one check keeps a mistyped reading from
    // ever becoming a correction.
    if (const auto refusal = MeasurementDataFileProcessor::impossibleReading(*file, displayedName(url))) {
        measurement_text::log(platform::LogLevel::error, "Refused measurement file " + url.string() + ": " + *refusal);
        showImpossibleReadingAlert(*refusal);
        return nullptr;
    }
    RecentDocuments::note(url);
    return file;
}

std::string MeasurementFile::formatName() const {
    if (auto name = recognizedFormat()) return *name;
    showUnrecognizedFormatAlert(firstLine());
    return couldNotLoadFormatName;
}

std::optional<std::string> MeasurementFile::recognizedFormat() const {
    if (filename && platform::lowercased(*filename).ends_with(".cmxf")) return "CMXF";
    if (!measurementData || measurementData->empty()) return std::nullopt;
    measurement_text::log(platform::LogLevel::info, "Measurement Data Header: " + measurementData->front());
    return MeasurementText::formatName(measurementData->front(), filename);
}

std::string MeasurementFile::firstLine() const {
    return measurementData && !measurementData->empty() ? measurementData->front() : std::string();
}

void MeasurementFile::showLoadFailedAlert() {
    // One alert for every load failure of the application, the same one the readers raise.
    showMeasurementDataAlertThroughPrompter();
}

void MeasurementFile::showUnrecognizedFormatAlert(std::string_view firstLine) {
    platform::showAlert("Failed to Load Measurement Data", MeasurementText::unrecognizedFormatMessage(firstLine),
                        {"OK"}, platform::AlertStyle::warning);
}

void MeasurementFile::showNotAMeasurementFileAlert(const std::filesystem::path& url, std::string_view reason) {
    platform::showAlert("Failed to Load Measurement Data",
                        "\u201C" + displayedName(url) + "\u201D cannot be read: " + std::string(reason) +
                            ".\n\nChoose the measurement file itself and load it again.",
                        {"OK"}, platform::AlertStyle::warning);
}

void MeasurementFile::showImpossibleReadingAlert(std::string_view refusal) {
    platform::showAlert("Failed to Load Measurement Data",
                        std::string(refusal) +
                            ".\n\nNothing was loaded. Correct the reading in the file, or measure that step again, "
                            "then open the file again.",
                        {"OK"}, platform::AlertStyle::warning);
}

ScreenMismatchChoice MeasurementFile::confirmDifferentScreen(std::string_view looksLike, std::string_view expects,
                                                             const std::optional<std::string>& screen) {
    platform::AlertRequest request;
    request.title = "Measurement File May Be for a Different Screen";
    request.message = "This file looks like " + std::string(looksLike) + ", but this screen expects " +
                      std::string(expects) +
                      ".\n\nLoading it anyway will probably produce incorrect results or fail downstream.";
    request.style = platform::AlertStyle::warning;
    if (screen) {
        request.buttons = {"Open in " + *screen, "Cancel", "Load Anyway"};
    } else {
        request.buttons = {"Cancel", "Load Anyway"};
    }
    const int answer = platform::Prompter::current().alert(request).buttonIndex;
    if (screen) {
        if (answer == 0) return ScreenMismatchChoice::openInScreen;
        if (answer == 2) return ScreenMismatchChoice::loadAnyway;
        return ScreenMismatchChoice::cancel;
    }
    return answer == 1 ? ScreenMismatchChoice::loadAnyway : ScreenMismatchChoice::cancel;
}
