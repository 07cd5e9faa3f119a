// The profile library's model: the files of the profiles folder as grouped, sorted table rows, the preview of
// a toning-profile file and the texts and pictures the window shows for the selected row. Plain C++; the window
// (profile_library_window.h) only shows what this computes. Main thread only: the scan and the preview read
// files synchronously.
#pragma once

#include "shared/documents/chrome_profile.h"
#include "shared/documents/cielab.h"
#include "shared/documents/process_file.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace library {

// The kinds of listed file, in the order of their case index.
enum class EntryKind {
    toningProfile,  // a .vlm file, listed unread
    pcpQuad,        // a .pcp chrome profile of kind quad
    pcpCorrection,  // a .pcp chrome profile of any other kind
    component,      // a .vlmc ink component
    pdxProcess,     // a .pdx process file
};

// One listed file with what the scan decoded of it (only the fields of its kind are set).
struct Entry {
    std::filesystem::path url;
    EntryKind kind = EntryKind::toningProfile;
    // The decoded records, shared with the scan that read them (never changed once made).
    std::shared_ptr<const documents::PellorChromeProfile> pcp{};
    std::shared_ptr<const documents::PDXProcessFile> pdx{};
    std::optional<std::vector<std::vector<double>>> componentQuad{};
    std::optional<std::vector<std::string>> componentInks{};
    std::optional<std::vector<documents::CIELab>> componentLab{};
    std::optional<std::string> componentNotes{};

    // The file name without its extension ("Platinum 2.pdx" shows as "Platinum 2").
    std::string displayName() const;
};

// A row of the table: a group header (never selectable) or an entry.
class Row {
public:
    static Row group(std::string title) { return Row(std::move(title)); }
    static Row entry(Entry entry) { return Row(std::move(entry)); }

    bool isGroup() const { return std::holds_alternative<std::string>(content_); }
    // The group's title, or the entry's display name.
    std::string title() const;
    const Entry* entry() const { return std::get_if<Entry>(&content_); }

private:
    explicit Row(std::variant<std::string, Entry> content) : content_(std::move(content)) {}
    std::variant<std::string, Entry> content_;
};

// What a toning-profile file shows: its ink names and the channel curves of its first ink component.
struct VLMPreview {
    std::vector<std::string> inkList;
    std::vector<std::vector<double>> kChannels;

    // The preview of a toning profile's text: the optional "inkList" (strings) and "inkComponents" (objects whose
    // "channels", arrays of numbers, are required, "name" optional) decoded strictly; every other key ignored.
    // None when that fails, when there is no component or when the first one has no channels.
    static std::optional<VLMPreview> decode(std::string_view text);
};

// What the details pane shows for the selection.
struct SelectionDetails {
    std::string name;
    std::string kind;
    std::string detail;
    std::string notes;
    std::vector<documents::CIELab> labs;    // the ramp strip's swatches
    std::vector<double> correction;         // the thumbnail's correction curve, 0 to 100
    std::vector<std::vector<double>> quad;  // the thumbnail's ink curves, 0 to 65535
    std::vector<std::string> quadInks;
    bool useInLayoutEnabled = false;

    bool operator==(const SelectionDetails&) const = default;
};

class ProfileLibraryModel {
public:
    static constexpr const char* toningGroupTitle = "V3 Toning Profiles";
    static constexpr const char* tonerPresetGroupPrefix = "Toner Presets \u2014 ";
    static constexpr const char* processGroupTitle = "Linearization Processes (.pdx)";
    static constexpr const char* componentGroupTitle = "Components (.vlmc)";
    static constexpr const char* noPrinterKey = "No printer assigned";
    static constexpr const char* emptyLibraryText =
        "Library is empty \u2014 save a preset from Advanced Toning or the linearization screen";
    static constexpr const char* noSelectionText = "No selection";
    static constexpr const char* toningNotes = "Open from the Advanced Toning screen to blend and print.";
    // The road that takes a process file on: its correction becomes the base of the next measurement.
    static constexpr const char* processNotes =
        "To refine it, choose File \u25B8 Refine Existing Correction\u2026 in the linearization window and pick "
        "this file.";
    static constexpr const char* detailSeparator = " \u00b7 ";

    ProfileLibraryModel();
    ~ProfileLibraryModel();
    ProfileLibraryModel(const ProfileLibraryModel&) = delete;
    ProfileLibraryModel& operator=(const ProfileLibraryModel&) = delete;

    // Rescans the profiles folder and replaces the rows whole. Never fails: a file that cannot be read or
    // decoded is left out; a missing or unlistable folder lists no toning profiles, processes or components.
    void reloadLibrary();
    const std::vector<Row>& rows() const { return rows_; }

    // Row questions of the table; answers false past the end.
    bool isGroupRow(int row) const;
    bool shouldSelectRow(int row) const;
    // The first entry row from `row` on in the direction of `step` (+1 or -1); -1 when there is none.
    int selectableRowFrom(int row, int step) const;
    // The entry of a row; none for a group row or an index outside the rows.
    const Entry* entryAt(int row) const;

    // The preview of a toning-profile file, read once per file for the life of the model; a failure is not
    // remembered, so the next call reads the file again.
    std::optional<VLMPreview> loadVLMPreview(const std::filesystem::path& url);

    // The details of the selection (none: no entry selected).
    SelectionDetails details(const Entry* selected);

    // Order inside a group: display names compared localized and case-insensitively, strictly before.
    static bool namePrecedes(const Entry& a, const Entry& b);
    // Order of the printer keys: "No printer assigned" last, the others localized and case-insensitively.
    static bool printerKeyPrecedes(const std::string& a, const std::string& b);
    // The text of each kind.
    static std::string_view kindText(EntryKind kind);

private:
    struct DecodedFiles;

    std::vector<Row> scan();

    std::vector<Row> rows_;
    std::map<std::filesystem::path, VLMPreview> vlmPreviewCache_;
    std::unique_ptr<DecodedFiles> decoded_;
};

}  // namespace library
