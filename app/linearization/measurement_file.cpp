/*
 * Takes a measurement file from a path on disk to a held list of lines, or to the text of a
 * refusal. A load is a chain in which each stage may end it: read the bytes, turn away empty ones,
 * decode, turn away blank text, split into lines, recognise the format, and run that format's
 * reader once as a check. Only a file that passes the whole chain is noted as recent and handed
 * back. The measurements of that check are dropped, so a later user of the file reads its lines
 * again. Loading raises no alert itself; the alert functions further down do that with the text it
 * returned.
 */
#include "app/linearization/measurement_file.h"

#include "app/linearization/measurement_text.h"
#include "app/base/recent_documents.h"
#include "platform/files.h"
#include "platform/prompter.h"
#include "platform/text.h"
#include "shared/measurement/measurement_alert.h"
#include "shared/measurement/measurement_formats.h"
#include "shared/measurement/reader_text.h"
#include "shared/measurement/reading_checks.h"

#include <cerrno>

using namespace measurement;

namespace linearization {

namespace {

// The path keeps the dot in its extension, so "Chart.CSV" goes from ".CSV" to "CSV" to "csv". A
// name without an extension gives an empty string, and the emptiness test keeps front() from being
// called on it.
std::string lowercasedExtension(const std::filesystem::path& url) {
    std::string extension = url.extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    return platform::lowercased(extension);
}

// The file's name as an alert can show it on one line: bytes that are no UTF-8 and control characters (a line
// break in a name) become U+FFFD.
std::string displayedName(const std::filesystem::path& url) {
    std::string name;
    // The bytes can be tested one at a time because, after the repair, each byte of a multi-byte
    // character is 0x80 or above and so never looks like a control character. The cast to unsigned
    // char is needed for the same reason: where char is signed, those bytes would be negative,
    // fall below 0x20 and be replaced.
    for (const char c : platform::repairUTF8(url.filename().string())) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            name += "\uFFFD";
        else
            name += c;
    }
    return name;
}

// The refusal of a file that is no measurement file at all (a pipe, a device, a socket, a file far too large).
std::string notAMeasurementFileText(const std::filesystem::path& url, std::string_view reason) {
    // The reason lands in the middle of a sentence and the period is added after it, so it has to
    // be a phrase without a final period.
    return "\u201C" + displayedName(url) + "\u201D cannot be read: " + std::string(reason) +
           ".\n\nChoose the measurement file itself and load it again.";
}

}  // namespace

MeasurementFile::MeasurementFile(const std::filesystem::path& url, std::string_view text) {
    isCSV = lowercasedExtension(url) == "csv";
    // Splitting never gives an empty list: even an empty text becomes one empty line.
    measurementData = MeasurementText::lines(text, false);
    filename = url.filename().string();
}

MeasurementFileLoad MeasurementFile::chooseAndLoad() {
    platform::OpenPanelRequest request;
    request.title = "Choose a measurement file";
    request.allowedExtensions = {"txt", "csv", "ti3", "cmxf"};
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    const auto chosen = platform::Prompter::current().openPanel(request);
    // Leaving both members unset is what marks a cancelled panel; a caller must not take the
    // missing file for a failure.
    if (chosen.empty()) return {};
    return load(chosen.front());
}

MeasurementFileLoad MeasurementFile::load(const std::filesystem::path& url) {
    MeasurementFileLoad result;
    std::string bytes;
    try {
        bytes = platform::readFile(url, platform::maximumDocumentBytes);
    } catch (const std::exception& error) {
        measurement_text::log(platform::LogLevel::error,
                              "Could not read measurement file: " + std::string(error.what()));
        // A pipe, a device, a socket or a file far too large was chosen: say which and why, since checking the
        // measurement format would not help.
        const auto* refusal = dynamic_cast<const platform::FileError*>(&error);
        // The cast gives null for an exception of another type, so it is tested before the error
        // number is asked for. Such exceptions, and file errors with any other number, get the
        // general load-failure text.
        if (refusal && (refusal->errorNumber() == EINVAL || refusal->errorNumber() == EFBIG))
            result.refusal = MeasurementFileRefusal{notAMeasurementFileText(url, refusal->reason())};
        else
            result.refusal = MeasurementFileRefusal{measurementDataAlertText()};
        return result;
    }
    // A file of no text is refused by name before it is split into lines: a file of nothing but line breaks would
    // otherwise cost dozens of times its size in empty lines.
    const auto refuseEmpty = [&](bool blankLines) {
        const std::string refusal = reading_checks::emptyFile(blankLines).text(displayedName(url));
        measurement_text::log(platform::LogLevel::error, "Refused measurement file " + url.string() + ": " + refusal);
        result.refusal = MeasurementFileRefusal{refusalText(refusal)};
        return result;
    };
    // This has to come before decoding, which answers none for no bytes; an empty file would
    // otherwise be reported as one whose encoding fits nothing.
    if (bytes.empty()) return refuseEmpty(false);
    const auto text = MeasurementText::decode(bytes);
    // Swapping with a temporary gives the buffer back at once, where clear() would usually keep
    // its capacity. A large file is then not held as bytes, text and lines together.
    std::string().swap(bytes);  // the text holds it now
    if (text && measurement_formats::isBlank(*text)) return refuseEmpty(true);
    if (!text) {
        measurement_text::log(platform::LogLevel::error,
                              "Could not decode measurement file " + url.string() + " (no text encoding fits its bytes)");
        result.refusal = MeasurementFileRefusal{measurementDataAlertText()};
        return result;
    }
    auto file = std::make_shared<MeasurementFile>(url, *text);
    // Every road that opens a measurement file comes through here, so one full reading keeps a mistyped reading or
    // a file cut short from ever becoming a correction.
    const MeasurementFormat* format = measurement_formats::recognise(*file->measurementData, file->filename.value_or(""));
    // The reading below dereferences the format, so a file that no format recognises must leave
    // here.
    if (!format) {
        result.refusal = MeasurementFileRefusal{MeasurementText::unrecognizedFormatMessage(file->firstLine())};
        return result;
    }
    // The load is not told what the file will be used for, so the check always reads it as a
    // correction. Only the refusal is looked at.
    const auto reading =
        measurement_formats::read(*format, *file->measurementData, MeasurementDataUsage::Correction, file->isCSV);
    if (reading.refusal) {
        const std::string refusal = reading.refusal->text(file->displayName());
        measurement_text::log(platform::LogLevel::error, "Refused measurement file " + url.string() + ": " + refusal);
        result.refusal = MeasurementFileRefusal{refusalText(refusal)};
        return result;
    }
    // Each refusal above returns before this point, so a file that could not be loaded is not
    // added to the recent documents.
    base::RecentDocuments::note(url);
    result.file = std::move(file);
    return result;
}

std::string MeasurementFile::formatName() const {
    return recognizedFormat().value_or(couldNotLoadFormatName);
}

std::optional<std::string> MeasurementFile::recognizedFormat() const {
    if (!measurementData) return std::nullopt;
    // Recognition runs again on each call, from the current lines and file name. Both are public
    // members, so changing either can change the answer.
    const MeasurementFormat* format = measurement_formats::recognise(*measurementData, filename.value_or(""));
    if (!format) return std::nullopt;
    return std::string(format->name);
}

std::string MeasurementFile::firstLine() const {
    if (!measurementData) return {};
    return measurement_formats::firstLine(*measurementData).value_or(std::string());
}

std::string MeasurementFile::displayName() const {
    return filename ? displayedName(*filename) : std::string("the measurement file");
}

void MeasurementFile::showRefusal(const MeasurementFileRefusal& refusal) {
    // The text is shown as it stands. A reader's refusal has already been through refusalText()
    // when load() returns it, and wrapping it here would repeat the advice.
    platform::showAlert("Failed to Load Measurement Data", refusal.text, {"OK"}, platform::AlertStyle::warning);
}

std::string MeasurementFile::refusalText(std::string_view refusal) {
    // The closing period is added here, so the refusal passed in must end without one.
    return std::string(refusal) +
           ".\n\nNothing was loaded. Correct the file, or measure the chart again, then open the file again.";
}

void MeasurementFile::showLoadFailedAlert() {
    showMeasurementDataAlertThroughPrompter();
}

void MeasurementFile::showUnrecognizedFormatAlert(std::string_view firstLine) {
    platform::showAlert("Failed to Load Measurement Data", MeasurementText::unrecognizedFormatMessage(firstLine),
                        {"OK"}, platform::AlertStyle::warning);
}

void MeasurementFile::showNotAMeasurementFileAlert(const std::filesystem::path& url, std::string_view reason) {
    showRefusal(MeasurementFileRefusal{notAMeasurementFileText(url, reason)});
}

ScreenMismatchChoice MeasurementFile::confirmDifferentScreen(std::string_view looksLike, std::string_view expects,
                                                             const std::optional<std::string>& screen) {
    platform::AlertRequest request;
    request.title = "Measurement File May Be for a Different Screen";
    request.message = "This file looks like " + std::string(looksLike) + ", but this screen expects " +
                      std::string(expects) +
                      ".\n\nLoading it anyway will probably produce incorrect results or fail downstream.";
    request.style = platform::AlertStyle::warning;
    // The button order fixes the indexes tested below, and the two lists differ: index 1 is
    // "Cancel" when a screen is named but "Load Anyway" when none is. Any change to a list needs
    // the same change in its tests. An index that matches no test falls through to cancel, so the
    // file is not loaded by accident.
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

}  // namespace linearization
