/*
 * Scans the installed profiles into grouped, sorted table rows and builds the texts and curves
 * shown for a selected row. A reload collects entries by kind, and chrome profiles also by
 * printer, then flattens the groups into rows that replace the old ones in one step. Decoded
 * records are carried from one scan to the next and shared with the entries through shared
 * pointers. Toning profiles are the exception: the scan lists them by extension alone, and their
 * contents are read and cached when details are first asked for. Entry pointers handed out by the
 * model point into its rows, so they must not be kept across a reload.
 */
#include "app/library/profile_library_model.h"

#include "app/print_layout/correction_profile_files.h"
#include "app/curvefiles/vlm_ink_component.h"

#include "shared/documents/app_support_paths.h"
#include "shared/documents/chrome_profile_library.h"

#include "platform/files.h"
#include "platform/json.h"
#include "platform/text.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <system_error>

using namespace curvefiles;
using namespace documents;

namespace library {

namespace fs = std::filesystem;
namespace json_ = platform::json;

namespace {

// The extension without its dot, so "A.PDX" gives "pdx". A name without an extension gives an
// empty string, which matches none of the kinds in scan.
std::string lowerExtension(const fs::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return platform::lowercased(extension);
}

// A missing printer and an empty one share the same key, so both land in one group.
std::string printerKey(const PellorChromeProfile& profile) {
    return profile.printer && !profile.printer->empty() ? *profile.printer
                                                        : std::string(ProfileLibraryModel::noPrinterKey);
}

void sortByName(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), ProfileLibraryModel::namePrecedes);
}

// Adds a header and its entries, or nothing for an empty group, so no header stands alone. The
// entries are moved out: the caller's vector must not be read afterwards.
void appendEntries(std::vector<Row>& rows, std::vector<Entry>& entries, const std::string& title) {
    if (entries.empty()) return;
    sortByName(entries);
    rows.push_back(Row::group(title));
    for (Entry& entry : entries) rows.push_back(Row::entry(std::move(entry)));
}

std::string joinedParts(const std::vector<std::string>& parts) {
    return platform::joined(parts, ProfileLibraryModel::detailSeparator);
}

// "yyyy-MM-dd HH:mm" of the file's modification time in the local time zone; none when it cannot be read.
std::optional<std::string> modificationText(const fs::path& file) {
    // The struct keyword is needed because the function stat has the same name as the type.
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    const std::time_t seconds = status.st_mtim.tv_sec;
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) return std::nullopt;
    char text[64];
    // strftime returns 0 when the text does not fit, and the buffer's contents are then undefined,
    // so it must not be used.
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return std::nullopt;
    return std::string(text);
}

// Errors are not handled here: a JsonError from a missing or malformed "channels" travels up to
// VLMPreview::decode, which turns it into no preview.
std::vector<std::vector<double>> channelsOf(const platform::Json& component, const std::string& path) {
    const std::string key = json_::keyPath(path, "channels");
    const platform::Json& channels = json_::asArray(json_::required(component, "channels"), key);
    std::vector<std::vector<double>> curves;
    curves.reserve(channels.size());
    for (std::size_t index = 0; index < channels.size(); ++index)
        curves.push_back(json_::numbers(channels[index], json_::elementPath(key, index)));
    return curves;
}

}  // namespace

// What the last scan decoded, by file, with the bytes it was decoded from. A rescan reads every file again
// and decodes only files whose bytes differ from last time, so a reload costs little more than the reads; the
// entries share the decoded records with it.
struct ProfileLibraryModel::DecodedFiles {
    using Value = std::variant<std::shared_ptr<const PellorChromeProfile>, std::shared_ptr<const VLMInkComponent>,
                               std::shared_ptr<const PDXProcessFile>>;
    struct File {
        std::string bytes;
        Value value;
    };
    // What the last finished scan decoded. The running scan moves reused files out of it, so it is
    // incomplete until finish replaces it.
    std::map<fs::path, File> previous;
    // What the running scan has decoded or reused so far; it becomes previous in finish.
    std::map<fs::path, File> current;

    // The file decoded as T; none when it cannot be read or does not decode (a failure is not kept: such files
    // are rare and are simply read and decoded again next time).
    template <class T, class Decode>
    std::shared_ptr<const T> read(const fs::path& file, Decode decode) {
        std::string bytes;
        try {
            bytes = platform::readFile(file, platform::maximumDocumentBytes);
        } catch (const platform::FileError&) {
            return nullptr;
        }
        using Pointer = std::shared_ptr<const T>;
        const auto known = previous.find(file);
        // The type is checked as well as the bytes, because std::get would throw if the file had
        // been kept as another record type.
        if (known != previous.end() && known->second.bytes == bytes &&
            std::holds_alternative<Pointer>(known->second.value)) {
            // The pointer is copied before the next line moves the whole record, value included,
            // out of previous. Reversing the two would return an empty pointer.
            Pointer value = std::get<Pointer>(known->second.value);
            current.insert_or_assign(file, std::move(known->second));
            return value;
        }
        Pointer value;
        try {
            // Only a JsonError counts as a file that does not decode; another exception from the
            // decoder would leave the scan.
            value = std::make_shared<const T>(decode(bytes));
        } catch (const platform::JsonError&) {
            return nullptr;
        }
        // The pointer is copied, not moved, so the cache and the caller's entry share one record.
        current.insert_or_assign(file, File{std::move(bytes), value});
        return value;
    }

    // Forgets the files the scan did not see.
    void finish() {
        // Assigning the map drops the files not read in this scan, though a record lives on while
        // an entry still holds it. The moved-from map has no guaranteed contents, hence the
        // explicit clear.
        previous = std::move(current);
        current.clear();
    }
};

std::string Entry::displayName() const {
    return PellorChromeProfileLibrary::displayName(url);
}

std::string Row::title() const {
    // The content is either a title or an entry, so when it is not a string the std::get below
    // cannot throw.
    if (const auto* text = std::get_if<std::string>(&content_)) return *text;
    return std::get<Entry>(content_).displayName();
}

std::optional<VLMPreview> VLMPreview::decode(std::string_view text) {
    try {
        const platform::Json document = platform::parseJson(text);
        // Called for its check alone: a document that is not an object throws here and ends as no
        // preview.
        json_::asObject(document, "toning profile");
        VLMPreview preview;
        // A missing ink list is accepted and leaves the names empty, while missing components end
        // the decoding just below.
        if (const platform::Json* inks = json_::optional(document, "inkList"))
            preview.inkList = json_::strings(*inks, "inkList");
        const platform::Json* components = json_::optional(document, "inkComponents");
        if (!components) return std::nullopt;
        const platform::Json& list = json_::asArray(*components, "inkComponents");
        // Every component must decode, though only the first one is shown.
        std::vector<std::vector<double>> first;
        for (std::size_t index = 0; index < list.size(); ++index) {
            const std::string path = json_::elementPath("inkComponents", index);
            json_::asObject(list[index], path);
            if (const platform::Json* name = json_::optional(list[index], "name"))
                json_::asString(*name, json_::keyPath(path, "name"));
            auto channels = channelsOf(list[index], path);
            if (index == 0) first = std::move(channels);
        }
        // Covers both an empty component list and a first component with no channels. Later
        // components do not stand in: if the first has none and the second has four, there is
        // still no preview.
        if (first.empty()) return std::nullopt;
        preview.kChannels = std::move(first);
        return preview;
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

// Constructor and destructor are defined here because the header only declares DecodedFiles, and
// unique_ptr needs the complete type to delete it.
ProfileLibraryModel::ProfileLibraryModel() : decoded_(std::make_unique<DecodedFiles>()) {}

ProfileLibraryModel::~ProfileLibraryModel() = default;

void ProfileLibraryModel::reloadLibrary() {
    // The scan finishes before the old rows are replaced, so an exception leaves them as they
    // were. Afterwards pointers from entryAt to the old rows are invalid. Cached toning previews
    // are left alone.
    rows_ = scan();
}

std::vector<Row> ProfileLibraryModel::scan() {
    DecodedFiles& decoded = *decoded_;

    // Chrome profiles come from the library's own listing, grouped by printer.
    std::map<std::string, std::vector<Entry>> byPrinter;
    for (const fs::path& url : PellorChromeProfileLibrary::installedProfiles()) {
        auto profile = decoded.read<PellorChromeProfile>(
            url, [](const std::string& bytes) { return PellorChromeProfile::fromJson(platform::parseJson(bytes)); });
        if (!profile) continue;
        Entry entry;
        entry.url = url;
        entry.kind = profile->kind == PellorChromeProfile::Kind::quad ? EntryKind::pcpQuad : EntryKind::pcpCorrection;
        entry.pcp = std::move(profile);
        // Read through the entry, because the local pointer was emptied by the move above.
        const std::string key = printerKey(*entry.pcp);
        byPrinter[key].push_back(std::move(entry));
    }

    std::vector<Entry> toning, processes, components;
    if (const auto folder = AppSupportPaths::profilesDirectory()) {
        std::error_code error;
        fs::directory_iterator items(*folder, error);
        // A range-based for would throw when advancing fails. The explicit increment reports into
        // error instead, which ends the loop and is examined after it.
        for (auto it = fs::begin(items); !error && it != fs::end(items); it.increment(error)) {
            const fs::path& url = it->path();
            const std::string extension = lowerExtension(url);
            // The file is not opened here, so a damaged toning profile still gets a row; it only
            // lacks a preview when selected.
            if (extension == "vlm") {
                Entry entry;
                entry.url = url;
                entry.kind = EntryKind::toningProfile;
                toning.push_back(std::move(entry));
            } else if (extension == "vlmc") {
                const auto component = decoded.read<VLMInkComponent>(
                    url, [](const std::string& bytes) { return VLMInkComponent::decodeDocument(bytes); });
                if (!component) continue;
                Entry entry;
                entry.url = url;
                entry.kind = EntryKind::component;
                // The component's fields are copied into the entry instead of sharing its record,
                // which stays in the decoded cache.
                entry.componentQuad = component->quad;
                entry.componentInks = component->inkList;
                entry.componentNotes = component->notes;
                entry.componentLab = print_layout::CorrectionProfileFiles::inkComponentTarget(*component);
                components.push_back(std::move(entry));
            } else if (extension == "pdx") {
                auto process = decoded.read<PDXProcessFile>(
                    url, [](const std::string& bytes) { return PDXProcessFile::decodeDocument(bytes); });
                if (!process) continue;
                Entry entry;
                entry.url = url;
                entry.kind = EntryKind::pdxProcess;
                entry.pdx = std::move(process);
                processes.push_back(std::move(entry));
            }
        }
        // A listing that fails part way lists none of the three kinds.
        if (error) toning.clear(), processes.clear(), components.clear();
    }
    // Has to follow both loops: finishing after the chrome profiles alone would discard the known
    // components and processes before they could be reused.
    decoded.finish();

    std::vector<Row> rows;
    appendEntries(rows, toning, toningGroupTitle);
    std::vector<std::string> keys;
    keys.reserve(byPrinter.size());
    for (const auto& [key, entries] : byPrinter) keys.push_back(key);
    // The map keeps its keys in plain string order, so they are sorted again to follow the
    // localized order with the group without a printer last.
    std::stable_sort(keys.begin(), keys.end(), printerKeyPrecedes);
    // Each key comes from the map itself, so the lookup finds an existing group and inserts
    // nothing.
    for (const std::string& key : keys) appendEntries(rows, byPrinter[key], tonerPresetGroupPrefix + key);
    appendEntries(rows, processes, processGroupTitle);
    appendEntries(rows, components, componentGroupTitle);
    return rows;
}

bool ProfileLibraryModel::isGroupRow(int row) const {
    // The sign is tested before the cast, since -1 as an unsigned index would be a huge number.
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size() && rows_[static_cast<std::size_t>(row)].isGroup();
}

bool ProfileLibraryModel::shouldSelectRow(int row) const {
    return entryAt(row) != nullptr;
}

// The starting row itself is a candidate. With group rows at 0 and 2 and entries at 1 and 3,
// starting from 2 gives 3 for step +1 and 1 for step -1, while 0 with step -1 gives -1. A step of
// 0 would never end on a group row, so it must not be passed.
int ProfileLibraryModel::selectableRowFrom(int row, int step) const {
    for (; row >= 0 && static_cast<std::size_t>(row) < rows_.size(); row += step)
        if (shouldSelectRow(row)) return row;
    return -1;
}

// The pointer refers to the row held by the model and is valid until the next reload.
const Entry* ProfileLibraryModel::entryAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    return rows_[static_cast<std::size_t>(row)].entry();
}

std::optional<VLMPreview> ProfileLibraryModel::loadVLMPreview(const fs::path& url) {
    // A hit returns a copy without touching the file, so later changes on disk do not show in this
    // model's previews.
    if (const auto cached = vlmPreviewCache_.find(url); cached != vlmPreviewCache_.end()) return cached->second;
    std::string bytes;
    try {
        bytes = platform::readFile(url, platform::maximumDocumentBytes);
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
    auto preview = VLMPreview::decode(bytes);
    if (preview) vlmPreviewCache_.emplace(url, *preview);
    return preview;
}

// Not const, because showing a toning profile may fill the preview cache. Fields that a kind does
// not supply keep their empty defaults.
SelectionDetails ProfileLibraryModel::details(const Entry* selected) {
    SelectionDetails shown;
    if (!selected) {
        // Without a selection, an empty library gets its own hint in place of the plain "No
        // selection".
        shown.kind = rows_.empty() ? emptyLibraryText : noSelectionText;
        return shown;
    }
    const Entry& entry = *selected;
    shown.name = entry.displayName();
    shown.kind = kindText(entry.kind);
    switch (entry.kind) {
        case EntryKind::toningProfile: {
            std::vector<std::string> parts;
            // Parts that cannot be determined are left out instead of shown blank, so the
            // separator only stands between real texts.
            if (const auto modified = modificationText(entry.url)) parts.push_back("modified " + *modified);
            const auto preview = loadVLMPreview(entry.url);
            // The number counts the ink names, not the curves shown: four names give "4-channel",
            // and a file without an ink list gives "0-channel".
            if (preview) parts.push_back(std::to_string(preview->inkList.size()) + "-channel \u00b7 K component shown");
            shown.detail = joinedParts(parts);
            shown.notes = toningNotes;
            if (preview) {
                shown.quad = preview->kChannels;
                shown.quadInks = preview->inkList;
            }
            break;
        }
        case EntryKind::pcpQuad:
        case EntryKind::pcpCorrection: {
            // An empty record used when the entry carries none. Both branches below are const
            // objects of the same type, so the reference binds without copying a profile.
            static const PellorChromeProfile none;
            const PellorChromeProfile& profile = entry.pcp ? *entry.pcp : none;
            std::vector<std::string> parts;
            if (profile.printer && !profile.printer->empty()) parts.push_back(*profile.printer);
            if (profile.createdISO8601 && !profile.createdISO8601->empty()) parts.push_back(*profile.createdISO8601);
            parts.push_back("from " + profile.profileName);
            if (profile.curveName) parts.push_back("curve \u201c" + *profile.curveName + "\u201d");
            shown.detail = joinedParts(parts);
            shown.notes = profile.notes.value_or("");
            shown.labs = profile.softProofLab;
            // The data decides here, not the entry's kind: ink curves win when there are any,
            // otherwise the correction curve is used, so just one of the two is filled.
            if (profile.quadCurves && !profile.quadCurves->empty()) {
                shown.quad = *profile.quadCurves;
                shown.quadInks = profile.inkList.value_or(std::vector<std::string>{});
            } else {
                shown.correction = profile.correctionCurve.value_or(std::vector<double>{});
            }
            // Chrome profiles are the only kind that turns this on; it stays false for the others.
            shown.useInLayoutEnabled = true;
            break;
        }
        case EntryKind::component:
            shown.detail = std::to_string(entry.componentQuad ? entry.componentQuad->size() : 0) + " ink channels";
            shown.notes = entry.componentNotes.value_or("");
            shown.labs = entry.componentLab.value_or(std::vector<CIELab>{});
            shown.quad = entry.componentQuad.value_or(std::vector<std::vector<double>>{});
            shown.quadInks = entry.componentInks.value_or(std::vector<std::string>{});
            break;
        case EntryKind::pdxProcess: {
            static const PDXProcessFile none;
            const PDXProcessFile& process = entry.pdx ? *entry.pdx : none;
            std::vector<std::string> parts;
            // The list holds pointers to the optionals to avoid copying them: one dereference
            // reaches the optional, two its text. The list order is the display order.
            for (const auto* part : {&process.printer, &process.paper, &process.createdISO8601})
                if (*part && !(*part)->empty()) parts.push_back(**part);
            if (process.sourceFileName && !process.sourceFileName->empty())
                parts.push_back("from " + *process.sourceFileName);
            shown.detail = joinedParts(parts);
            // The standard hint replaces only missing notes; notes that are present but empty stay
            // empty.
            shown.notes = process.notes ? *process.notes : std::string(processNotes);
            shown.labs = process.targetCIELab.value_or(std::vector<CIELab>{});
            shown.correction = process.correctionCurveArray.value_or(std::vector<double>{});
            break;
        }
    }
    return shown;
}

bool ProfileLibraryModel::namePrecedes(const Entry& a, const Entry& b) {
    // Strictly less, as sorting requires. Entries with equal names precede neither way, so the
    // stable sort keeps their incoming order.
    return platform::localizedCompare(a.displayName(), b.displayName()) < 0;
}

bool ProfileLibraryModel::printerKeyPrecedes(const std::string& a, const std::string& b) {
    // This test must come first: when both keys are the one for no printer, the answer has to be
    // false, since a key may not precede itself in a sort.
    if (a == noPrinterKey) return false;
    if (b == noPrinterKey) return true;
    return platform::localizedCompare(a, b) < 0;
}

std::string_view ProfileLibraryModel::kindText(EntryKind kind) {
    switch (kind) {
        case EntryKind::toningProfile:
            return "V3 toning profile";
        case EntryKind::pcpQuad:
            return "Toner preset \u2014 QTR quad";
        case EntryKind::pcpCorrection:
            return "Toner preset \u2014 correction";
        case EntryKind::component:
            return "Component (.vlmc)";
        case EntryKind::pdxProcess:
            return "Linearization process (.pdx)";
    }
    // Reached only for a value outside the enumerators, as each of them returns above.
    return {};
}

}  // namespace library
