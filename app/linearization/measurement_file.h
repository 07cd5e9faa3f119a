// A measurement file as the application holds it after opening: its name, its text split into lines and whether
// it is a CSV file; how such a file is chosen and read; and the three alerts of the measurement intake (the load
// failure, the refusal of an unrecognised first line, and the question whether a file that looks like another
// kind of chart should be loaded anyway). Alerts and the open panel go through the current platform::Prompter.
// Main-thread objects.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The answer to the different-screen question.
enum class ScreenMismatchChoice { cancel, loadAnyway, openInScreen };

class MeasurementFile {
public:
    // The format name that names no reader, answered after a file was refused.
    static constexpr const char* couldNotLoadFormatName = "Could not load file";

    // The construction rule of every load: `isCSV` for the extension "csv" in any case; spaces are removed from
    // the lines except for the extensions "ti3" and "cmxf" (any case); `filename` is the last path component.
    MeasurementFile(const std::filesystem::path& url, std::string_view text);

    // Runs the open panel ("Choose a measurement file"; txt, csv, ti3, cmxf; one file) and loads the choice.
    // None when the panel is cancelled or the file cannot be read or decoded (the load-failure alert was shown).
    static std::shared_ptr<MeasurementFile> chooseAndLoad();

    // Reads and decodes the file and notes it in the recent documents. A missing, unreadable or empty file, or
    // bytes no encoding rule decodes, show the load-failure alert and give none; a pipe, a device, a socket or a
    // file over the size cap is named in the alert with the reason, at once. A file holding a reading that is no
    // possible L* (outside -1 to 101, or not a number) is refused as well: the alert names the file, the line and
    // the value, and nothing of the file is loaded.
    static std::shared_ptr<MeasurementFile> load(const std::filesystem::path& url);

    // "CMXF" for a .cmxf file; otherwise logs the first line ("Measurement Data Header: …") and names its format.
    // An unrecognised or missing first line shows the refusal alert and answers couldNotLoadFormatName.
    std::string formatName() const;
    // The same without the alert: none for an unrecognised or missing first line.
    std::optional<std::string> recognizedFormat() const;
    // The first line, empty for a file without lines.
    std::string firstLine() const;

    // "Failed to Load Measurement Data" with the remedy text; one "OK".
    static void showLoadFailedAlert();
    // "Failed to Load Measurement Data" explaining why the first line was refused; one "OK".
    static void showUnrecognizedFormatAlert(std::string_view firstLine);
    // "Failed to Load Measurement Data" naming a file that is no measurement file at all (a pipe, a device, a
    // socket, a file far too large) and why; one "OK".
    static void showNotAMeasurementFileAlert(const std::filesystem::path& url, std::string_view reason);
    // "Failed to Load Measurement Data" with the refusal of an impossible reading (file, line, value); one "OK".
    static void showImpossibleReadingAlert(std::string_view refusal);
    // "Measurement File May Be for a Different Screen". With a screen name the buttons are "Open in <screen>"
    // (default), "Cancel" and "Load Anyway"; without one "Cancel" (default) and "Load Anyway". A dismissed alert
    // answers cancel.
    static ScreenMismatchChoice confirmDifferentScreen(std::string_view looksLike, std::string_view expects,
                                                       const std::optional<std::string>& screen);

    std::optional<std::string> filename;
    std::optional<std::vector<std::string>> measurementData = std::vector<std::string>{};
    bool isCSV = false;
};
