// A measurement file as the application holds it after opening: its name, its text split into lines and whether
// it is a CSV file; how such a file is chosen and read; and the alerts of the measurement intake (a refused file,
// and the question whether a file that looks like another kind of chart should be loaded anyway). Loading shows
// nothing: it answers the file or why it was refused, and the window shows the refusal. Alerts and the open panel
// go through the current platform::Prompter. Main-thread objects.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linearization {

// The answer to the different-screen question.
enum class ScreenMismatchChoice { cancel, loadAnyway, openInScreen };

class MeasurementFile;

// Why a file was not loaded: the informative text of the "Failed to Load Measurement Data" alert.
struct MeasurementFileRefusal {
    std::string text;
    friend bool operator==(const MeasurementFileRefusal&, const MeasurementFileRefusal&) = default;
};

// What a load gave: the file, or why it was refused (neither when the open panel was cancelled).
struct MeasurementFileLoad {
    std::shared_ptr<MeasurementFile> file;
    std::optional<MeasurementFileRefusal> refusal;
};

class MeasurementFile {
public:
    // The format name that names no reader, answered after a file was refused.
    static constexpr const char* couldNotLoadFormatName = "Could not load file";

    // The construction rule of every load: `isCSV` for the extension "csv" in any case; `filename` is the last
    // path component. The lines keep their spaces: the readers separate fields themselves.
    MeasurementFile(const std::filesystem::path& url, std::string_view text);

    // Runs the open panel ("Choose a measurement file"; txt, csv, ti3, cmxf; one file) and loads the choice.
    // Neither file nor refusal when the panel is cancelled.
    static MeasurementFileLoad chooseAndLoad();

    // Reads, decodes and reads the file through its format's reader, and notes it in the recent documents when it
    // is loaded. Refused, with the text its alert shows: a missing, unreadable or empty file or bytes no encoding
    // rule decodes (the load-failure text); a pipe, a device, a socket or a file over the size cap (named, with the
    // reason); a first line that names no format; and a file its reader refuses or that yields no readings (the
    // file, the line and the word, and why). Shows nothing.
    static MeasurementFileLoad load(const std::filesystem::path& url);

    // The format's name in the table of measurement formats (by the file name for .cmxf, else by the first
    // non-blank line); couldNotLoadFormatName when no format recognises the file.
    std::string formatName() const;
    // The same: none when no format recognises the file.
    std::optional<std::string> recognizedFormat() const;
    // The first non-blank line, empty for a file without one.
    std::string firstLine() const;
    // The name a refusal gives the file.
    std::string displayName() const;

    // "Failed to Load Measurement Data" with the refusal's text; one "OK".
    static void showRefusal(const MeasurementFileRefusal& refusal);
    // The text of the alert for a file its reader refused: the refusal, and that nothing was loaded.
    static std::string refusalText(std::string_view refusal);

    // "Failed to Load Measurement Data" with the remedy text; one "OK".
    static void showLoadFailedAlert();
    // "Failed to Load Measurement Data" explaining why the first line was refused; one "OK".
    static void showUnrecognizedFormatAlert(std::string_view firstLine);
    // "Failed to Load Measurement Data" naming a file that is no measurement file at all (a pipe, a device, a
    // socket, a file far too large) and why; one "OK".
    static void showNotAMeasurementFileAlert(const std::filesystem::path& url, std::string_view reason);
    // "Measurement File May Be for a Different Screen". With a screen name the buttons are "Open in <screen>"
    // (default), "Cancel" and "Load Anyway"; without one "Cancel" (default) and "Load Anyway". A dismissed alert
    // answers cancel.
    static ScreenMismatchChoice confirmDifferentScreen(std::string_view looksLike, std::string_view expects,
                                                       const std::optional<std::string>& screen);

    std::optional<std::string> filename;
    std::optional<std::vector<std::string>> measurementData = std::vector<std::string>{};
    bool isCSV = false;
};

}  // namespace linearization
