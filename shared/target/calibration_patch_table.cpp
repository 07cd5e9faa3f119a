/*
 * Carries calibration measurements between memory, their JSON file and each other. A table starts
 * either from Lab readings laid over a reference's grid or from a file, which read passes through
 * fromJsonData and decodeEntry; write sends it back through jsonData. merged folds several tables
 * into one of per-patch medians after checking that they match. Input that does not fit is refused
 * with an exception, so callers never receive a partly filled table. The key names and enum
 * spellings used for writing and reading must stay in agreement.
 */
#include "shared/target/calibration_patch_table.h"

#include "shared/target/built_in_calibration_target.h"
#include "shared/target/calibration_statistics.h"

#include "platform/files.h"
#include "platform/json.h"
#include "platform/numbers.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

using namespace documents;

namespace target {

using Table = VLMCalibrationPatchTable;

namespace {

namespace cj = platform::json;
using platform::Json;

std::string integerText(std::int64_t value) {
    return platform::formatInteger(value);
}

}  // namespace

// Sources.

std::string_view rawValue(Table::Source source) {
    // These spellings are stored in measurement files; changing one makes files that already
    // contain it fail to load.
    switch (source) {
        case Table::Source::flatbedScan:
            return "flatbedScan";
        case Table::Source::cameraStill:
            return "cameraStill";
        case Table::Source::merged:
            return "merged";
        case Table::Source::spectrophotometer:
            return "spectrophotometer";
    }
    // Reached only by a value that is none of the enumerators, for example one made by a cast.
    return "spectrophotometer";
}

// Compares against rawValue, so both directions share one spelling. A new source must also be
// added to this list, or files written with it could not be read back. The match is exact,
// including case.
std::optional<Table::Source> patchTableSourceFromRawValue(std::string_view text) {
    for (Table::Source source : {Table::Source::flatbedScan, Table::Source::cameraStill, Table::Source::merged,
                                 Table::Source::spectrophotometer}) {
        if (rawValue(source) == text) return source;
    }
    return std::nullopt;
}

// Errors.

Table::LoadError::LoadError(std::int64_t found, std::int64_t supported)
    : found_(found),
      supported_(supported),
      description_("This measurement file was written by a newer version (format " + integerText(found) +
                   "; this build reads " + integerText(supported) + "). Update the app to open it.") {}

// The braces call the private constructor, which works only while that constructor is not
// explicit. The other error factories below rely on the same thing.
Table::LoadError Table::LoadError::futureFormat(std::int64_t found, std::int64_t supported) {
    return {found, supported};
}

// The target's count comes first, although the text names the measured count first. Both are plain
// integers, so the compiler would not notice a swap.
Table::SampleOrderError::SampleOrderError(std::int64_t target, std::int64_t measured)
    : target_(target),
      measured_(measured),
      description_("This measurement covers " + integerText(measured) + " patches; the target has " +
                   integerText(target) + ". It may be a measurement of a different chart.") {}

Table::SampleOrderError Table::SampleOrderError::wrongCount(std::int64_t targetPatchCount, std::int64_t measuredCount) {
    return {targetPatchCount, measuredCount};
}

Table::MergeError::MergeError(Kind kind, std::string firstName, std::string otherName)
    : kind_(kind), firstName_(std::move(firstName)), otherName_(std::move(otherName)) {
    // Reads the members rather than the parameters, whose strings have already been moved from.
    switch (kind_) {
        case Kind::mismatchedTargets:
            description_ = "These captures are of different targets (\"" + firstName_ + "\" and \"" + otherName_ +
                           "\") and cannot be merged.";
            break;
        case Kind::nothingToMerge:
            description_ = "No measurements to merge.";
            break;
        case Kind::mismatchedPatchSets:
            description_ = "These captures do not cover the same patches and cannot be merged.";
            break;
    }
}

Table::MergeError Table::MergeError::mismatchedTargets(std::string firstName, std::string otherName) {
    return {Kind::mismatchedTargets, std::move(firstName), std::move(otherName)};
}

Table::MergeError Table::MergeError::nothingToMerge() {
    // The two names are filled only for mismatched targets; for the other kinds they stay empty.
    return {Kind::nothingToMerge, {}, {}};
}

Table::MergeError Table::MergeError::mismatchedPatchSets() {
    return {Kind::mismatchedPatchSets, {}, {}};
}

// Lookups.

std::optional<Table::Entry> Table::entry(std::int64_t id) const {
    // A linear scan that returns a copy, so changing the result does not change the table. Code
    // that looks up many ids is better served by a map, as merged does.
    for (const Entry& candidate : entries) {
        if (candidate.id == id) return candidate;
    }
    return std::nullopt;
}

// Copies the matching entries in table order; the result is empty when no patch has the role.
std::vector<Table::Entry> Table::entriesWithRole(VLMCalibrationPatchRole role) const {
    std::vector<Entry> out;
    for (const Entry& candidate : entries) {
        if (candidate.role == role) out.push_back(candidate);
    }
    return out;
}

// The measurement file.

std::string Table::jsonData() const {
    // Checked before anything else is built, since a capture time that has no text form makes the
    // whole file unwritable.
    const auto captured = captureTimeText(capturedAt);
    if (!captured) throw platform::JsonError("key \"capturedAt\": cannot encode a date outside the years 0000-9999");

    Json entryList = Json::array();
    for (const Entry& item : entries) {
        // An entry without device RGB writes an empty array rather than leaving the key out,
        // because decodeEntry requires every key.
        Json rgbList = Json::array();
        for (double value : item.rgb) rgbList.push_back(value);
        entryList.push_back(Json{
            {"col", item.col},
            {"dv8", item.dv8},
            {"id", item.id},
            {"lab", toJson(item.lab)},
            {"percent", item.percent},
            {"rgb", std::move(rgbList)},
            {"role", std::string(rawValue(item.role))},
            {"row", item.row},
            {"shotCount", item.shotCount},
            {"shotSpreadL", item.shotSpreadL},
        });
    }
    const Json document = {
        {"capturedAt", *captured},
        {"entries", std::move(entryList)},
        {"formatVersion", formatVersion},
        {"notes", notes},
        {"referenceFormatVersion", referenceFormatVersion},
        {"shotCount", shotCount},
        {"source", std::string(rawValue(source))},
        {"targetName", targetName},
        {"targetVersion", targetVersion},
    };
    return platform::encodeJson(document, {.style = platform::JsonStyle::applePretty});
}

namespace {

// Reads one element of the entries array; path is the prefix that lets an error name the exact
// key. The first missing or wrongly typed field throws. Row, column, percent and dv8 are taken as
// the file states them, without comparison with a reference.
Table::Entry decodeEntry(const Json& value, const std::string& path) {
    const Json& object = cj::asObject(value, path);
    // The explicit return type keeps these as references into the parsed document; without it the
    // lambda would copy each value.
    const auto field = [&](std::string_view key) -> const Json& { return cj::required(object, path, key); };
    const auto at = [&](std::string_view key) { return cj::keyPath(path, key); };

    Table::Entry entry;
    entry.id = cj::asInteger(field("id"), at("id"));
    entry.row = cj::asInteger(field("row"), at("row"));
    entry.col = cj::asInteger(field("col"), at("col"));
    const std::string roleText = cj::asString(field("role"), at("role"));
    const auto role = patchRoleFromRawValue(roleText);
    if (!role)
        throw platform::JsonError("key \"" + at("role") + "\": \"" + roleText +
                                  "\" is not one of corner, border, ramp, center");
    // The dereference is valid only because an unknown role has thrown just above.
    entry.role = *role;
    entry.percent = cj::asDouble(field("percent"), at("percent"));
    entry.dv8 = cj::asInteger(field("dv8"), at("dv8"));

    const std::string labPath = at("lab");
    const Json& lab = cj::asObject(field("lab"), labPath);
    entry.lab = CIELab(cj::asDouble(cj::required(lab, labPath, "L"), cj::keyPath(labPath, "L")),
                       cj::asDouble(cj::required(lab, labPath, "a"), cj::keyPath(labPath, "a")),
                       cj::asDouble(cj::required(lab, labPath, "b"), cj::keyPath(labPath, "b")));
    // The number of channels is not checked here, so an entry may hold none or fewer than three;
    // merged allows for that.
    entry.rgb = cj::numbers(field("rgb"), at("rgb"));
    entry.shotSpreadL = cj::asDouble(field("shotSpreadL"), at("shotSpreadL"));
    entry.shotCount = cj::asInteger(field("shotCount"), at("shotCount"));
    return entry;
}

}  // namespace

Table Table::fromJsonData(std::string_view jsonData) {
    // The parsed document must outlive every use of field, which returns references into it.
    const Json root = cj::parseObjectDocument(jsonData);
    const auto field = [&](std::string_view key) -> const Json& { return cj::required(root, "", key); };

    // A newer file may have changed its keys: say "update the app" rather than name a key this build expects.
    if (const Json* version = cj::optional(root, "formatVersion")) {
        std::optional<std::int64_t> found;
        try {
            found = cj::asInteger(*version, "formatVersion");
        } catch (const platform::JsonError&) {
            // Not an integer: the full decode below reports it.
        }
        // Only a higher number is refused: with a current version of 1, a file marked 2 throws,
        // while 1 or lower goes on to the full decode.
        if (found && *found > currentFormatVersion) throw LoadError::futureFormat(*found, currentFormatVersion);
    }

    Table table;
    const std::string captured = cj::asString(field("capturedAt"), "capturedAt");
    const auto time = parseCaptureTime(captured);
    if (!time)
        throw platform::JsonError("key \"capturedAt\": \"" + captured +
                                  "\" is not a date-time like 2026-07-04T09:30:00Z");
    table.capturedAt = *time;

    const Json& entryList = cj::asArray(field("entries"), "entries");
    table.entries.reserve(entryList.size());
    std::size_t index = 0;
    // The index rises only after its value has gone into the path, so an error names the element
    // being decoded, counting from 0.
    for (const Json& item : entryList) table.entries.push_back(decodeEntry(item, cj::elementPath("entries", index++)));

    // Kept as read instead of being raised to the current version, so writing the table again
    // stores the same number.
    table.formatVersion = cj::asInteger(field("formatVersion"), "formatVersion");
    table.notes = cj::strings(field("notes"), "notes");
    table.referenceFormatVersion = cj::asInteger(field("referenceFormatVersion"), "referenceFormatVersion");
    table.shotCount = cj::asInteger(field("shotCount"), "shotCount");
    const std::string sourceText = cj::asString(field("source"), "source");
    const auto source = patchTableSourceFromRawValue(sourceText);
    if (!source)
        throw platform::JsonError("key \"source\": \"" + sourceText +
                                  "\" is not one of flatbedScan, cameraStill, merged, spectrophotometer");
    table.source = *source;
    table.targetName = cj::asString(field("targetName"), "targetName");
    table.targetVersion = cj::asInteger(field("targetVersion"), "targetVersion");

    return table;
}

void Table::write(const std::filesystem::path& path) const {
    // The text is complete before the file function is called, so a value that cannot be encoded
    // throws while an existing file is still untouched.
    platform::writeFileAtomically(path, jsonData());
}

Table Table::read(const std::filesystem::path& path) {
    // The size limit is handed to the file read itself, ahead of any JSON parsing.
    return fromJsonData(platform::readFile(path, platform::maximumDocumentBytes));
}

// Row-major readings.

Table Table::fromSampleIDOrderedLab(const std::vector<CIELab>& sampleIDOrderedLab,
                                    const VLMCalibrationTargetReference& reference, Source source,
                                    CaptureTime capturedAt, std::vector<std::string> notes) {
    const std::int64_t patchCount = reference.patchCount();
    const auto measured = static_cast<std::int64_t>(sampleIDOrderedLab.size());
    // One error serves all three refusals below: a different count, a grid without columns and a
    // cell without a patch. In the last two the counts it reports can be equal.
    const auto wrongCount = [&] { return SampleOrderError::wrongCount(patchCount, measured); };
    if (measured != patchCount) throw wrongCount();
    // Without a positive column count the readings cannot be laid over the grid at all.
    if (reference.gridCols <= 0 && measured > 0) throw wrongCount();

    // The first patch of each cell, as patch(row:col:) finds it.
    std::map<VLMCalibrationTargetReference::GridPosition, const VLMCalibrationPatch*> byCell;
    // emplace leaves an existing key alone, which is what makes the first patch of a cell win. The
    // map holds pointers into reference.patches, so they are valid only while the reference lives.
    for (const VLMCalibrationPatch& patch : reference.patches)
        byCell.emplace(VLMCalibrationTargetReference::GridPosition{patch.row, patch.col}, &patch);

    std::vector<Entry> entries;
    entries.reserve(sampleIDOrderedLab.size());
    for (std::int64_t index = 0; index < measured; ++index) {
        // With 18 columns, reading 20 belongs to row 1, column 2. The division relies on the check
        // above that the column count is positive.
        const VLMCalibrationTargetReference::GridPosition cell{index / reference.gridCols, index % reference.gridCols};
        const auto found = byCell.find(cell);
        // Equal counts do not prove that every cell is filled: two patches sharing a cell, for
        // example, can leave another cell empty.
        if (found == byCell.end()) throw wrongCount();
        const VLMCalibrationPatch& patch = *found->second;
        // The values are matched to Entry's members by position, so reordering that struct would
        // need a change here. The last three mean no device RGB, no spread and a single shot.
        entries.push_back(Entry{patch.id,
                                patch.row,
                                patch.col,
                                patch.role,
                                patch.percent,
                                patch.dv8,
                                sampleIDOrderedLab[static_cast<std::size_t>(index)],
                                {},
                                0,
                                1});
    }
    // Readings arrive cell by cell, but ids need not follow that order: in the built-in target
    // reading 1, at row 0, column 1, has id 308. Lab values were paired with their patches before
    // this sort, so they move together.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& lhs, const Entry& rhs) { return lhs.id < rhs.id; });

    Table table;
    table.targetName = reference.name;
    table.targetVersion = VLMCalTargetV1::builtInTargetVersion;
    // reference.version is the version of the reference's format, not of the target, which is why
    // the two fields are filled from different places.
    table.referenceFormatVersion = reference.version;
    table.source = source;
    table.capturedAt = capturedAt;
    table.shotCount = 1;
    table.notes = std::move(notes);
    table.entries = std::move(entries);
    table.formatVersion = currentFormatVersion;
    return table;
}

// Merging.

Table Table::merged(const std::vector<Table>& tables, CaptureTime capturedAt) {
    // The checks run from cheap to costly, and all of them finish before any entry is combined.
    if (tables.empty()) throw MergeError::nothingToMerge();
    // A single table is returned as it is: it keeps its own source and capture time, and the
    // capturedAt argument is not used.
    if (tables.size() == 1) return tables.front();

    const Table& first = tables.front();
    for (const Table& other : tables) {
        // A difference in either name or version is enough to refuse the merge.
        if (other.targetName != first.targetName || other.targetVersion != first.targetVersion)
            throw MergeError::mismatchedTargets(first.targetName, other.targetName);
    }
    const auto idSet = [](const Table& table) {
        std::set<std::int64_t> ids;
        for (const Entry& item : table.entries) ids.insert(item.id);
        return ids;
    };
    // Comparing sets ignores the order of entries, so tables listing the same patches in different
    // orders can still be merged.
    const std::set<std::int64_t> firstIDs = idSet(first);
    for (const Table& other : tables) {
        if (idSet(other) != firstIDs) throw MergeError::mismatchedPatchSets();
    }

    // Each table's first entry of every id, so every patch finds its shots without a scan per table.
    std::vector<std::map<std::int64_t, const Entry*>> firstByID(tables.size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        // The maps point into the caller's tables, which stay unchanged for the whole merge. As
        // with entry(), the first of several entries with one id is used.
        for (const Entry& item : tables[t].entries) firstByID[t].emplace(item.id, &item);
    }

    // The first table supplies everything that is not measured: row, column, role, percent and
    // dv8. Those fields are not compared with the other tables.
    std::vector<Entry> base = first.entries;
    std::stable_sort(base.begin(), base.end(), [](const Entry& lhs, const Entry& rhs) { return lhs.id < rhs.id; });

    std::vector<Entry> mergedEntries;
    mergedEntries.reserve(base.size());
    double largestSpread = 0;
    bool anySpread = false;
    for (const Entry& patch : base) {
        std::vector<double> L, a, b;
        std::vector<double> channels[3];
        for (std::size_t t = 0; t < tables.size(); ++t) {
            // at() cannot throw here, because every table was found to have the same set of ids.
            const Entry& shot = *firstByID[t].at(patch.id);
            L.push_back(shot.lab.L);
            a.push_back(shot.lab.a);
            b.push_back(shot.lab.b);
            for (std::size_t k = 0; k < 3; ++k) {
                // A shot with missing channels adds only those it has, so an RGB median may rest
                // on fewer shots than the Lab median.
                if (shot.rgb.size() > k) channels[k].push_back(shot.rgb[k]);
            }
        }
        Entry combined = patch;
        // Each component takes its own median, so the result may be a colour that no single shot
        // measured. Shots with L* 50, 52 and 57 give 52, and a spread of 7.
        combined.lab = CIELab(VLMCalibrationStatistics::median(L), VLMCalibrationStatistics::median(a),
                              VLMCalibrationStatistics::median(b));
        combined.rgb = {VLMCalibrationStatistics::median(channels[0]), VLMCalibrationStatistics::median(channels[1]),
                        VLMCalibrationStatistics::median(channels[2])};
        combined.shotSpreadL = VLMCalibrationStatistics::spread(L);
        // Counts the tables merged, whereas the table's total further down adds up their shot
        // counts: two tables of three shots each give 2 here and 6 there.
        combined.shotCount = static_cast<std::int64_t>(tables.size());
        if (!anySpread || combined.shotSpreadL > largestSpread) largestSpread = combined.shotSpreadL;
        anySpread = true;
        mergedEntries.push_back(std::move(combined));
    }

    std::vector<std::string> mergedNotes;
    // Notes are joined in table order, and repeated ones are kept.
    for (const Table& table : tables) mergedNotes.insert(mergedNotes.end(), table.notes.begin(), table.notes.end());
    // One note covers the whole table and quotes the widest spread. The comparison is strict: a
    // spread of exactly 4.0 adds nothing, while 7 does.
    if (anySpread && largestSpread > shotDisagreementNoteL)
        mergedNotes.push_back("Shots of the same patch disagree by up to " + platform::formatFixed(largestSpread, 1) +
                              " L*. Check that the lighting and exposure were locked between captures.");

    // Counts come from files; a sum beyond 64 bits stops at the largest count instead of wrapping negative.
    std::int64_t totalShots = 0;
    for (const Table& table : tables) {
        // The builtin stores the wrapped sum even when it reports overflow, so the total has to be
        // overwritten. Overflow needs both operands to have the same sign, so the sign of this
        // table's count tells which limit was passed.
        if (__builtin_add_overflow(totalShots, table.shotCount, &totalShots))
            totalShots = table.shotCount > 0 ? std::numeric_limits<std::int64_t>::max()
                                             : std::numeric_limits<std::int64_t>::min();
    }

    Table result;
    result.targetName = first.targetName;
    result.targetVersion = first.targetVersion;
    // Taken from the first table; a different reference format version in another table does not
    // stop the merge.
    result.referenceFormatVersion = first.referenceFormatVersion;
    result.source = Source::merged;
    result.capturedAt = capturedAt;
    result.shotCount = totalShots;
    result.notes = std::move(mergedNotes);
    result.entries = std::move(mergedEntries);
    // The merged table is newly made, so it gets the current format version whatever versions its
    // inputs carried.
    result.formatVersion = currentFormatVersion;
    return result;
}

}  // namespace target
