/*
 * Turns the readings of a measured calibration target into centre, border and top ramps. group()
 * does the work: it checks the count, assigns each reading to a cell by name or else by reading
 * order, lists the cells in the reference's order as a patch table, and has the ramp adapter
 * reduce that table. apply() runs group() for a file reader and turns exceptions into a message on
 * the decoding, so that no exception reaches the reader. The path from the readers is
 * installTargetGrouping(), which stores a clock and registers hookApply(), which in turn calls
 * apply() with that clock's time.
 */
#include "shared/target/target_grouping.h"

#include "shared/target/built_in_calibration_target.h"

#include "platform/numbers.h"
#include "platform/text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

using namespace documents;
using namespace measurement;

namespace target {

namespace PellorDNTargetGrouping {

std::string_view description(Mapping mapping) {
    switch (mapping) {
        case Mapping::byGridName:
            return "by their grid names";
        case Mapping::byReadingOrder:
            return "by reading order";
    }
    // Reached only by a value outside the enumerators; it gives such a value a defined result
    // instead of running off the end of the function.
    return "by reading order";
}

GroupingError GroupingError::wrongPatchCount(std::int64_t measured, std::int64_t expected) {
    return {Kind::wrongPatchCount, "This measurement has " + platform::formatInteger(measured) +
                                       " patches; the calibration target has " + platform::formatInteger(expected) +
                                       ". Either it is a measurement of a different chart, or a strip failed to read "
                                       "and needs measuring again."};
}

GroupingError GroupingError::gridNamesIncomplete(std::int64_t missing) {
    return {Kind::gridNamesIncomplete, platform::formatInteger(missing) +
                                           " of the target's cells are missing from the measurement. Re-measure the "
                                           "strips that failed."};
}

GroupingError GroupingError::adapterFailed(std::string message) {
    return {Kind::adapterFailed, std::move(message)};
}

namespace {

using GridPosition = VLMCalibrationTargetReference::GridPosition;
using PositionMap = std::map<GridPosition, CIELab>;

// A character counts as a letter by its first code point, as a reader of the text would judge it: "É" is a
// letter (and not an ASCII one) whether it arrives precomposed or as E with a combining accent.
bool isLetter(const std::string& cluster) {
    const std::u32string scalars = platform::toUTF32(cluster);
    // The emptiness test has to come first, because front() of an empty string is undefined.
    return !scalars.empty() && u_isUAlphabetic(static_cast<UChar32>(scalars.front()));
}

std::string trimmedQuotes(std::string text) {
    // Only the ends are trimmed; quotes inside the text stay. For "A1" with its quotes, first is 1
    // and last is 2, so two characters are kept. A text of nothing but quotes has no such position
    // and becomes empty.
    const std::size_t first = text.find_first_not_of('"');
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of('"');
    return text.substr(first, last - first + 1);
}

// Every sample's cell, when each name is a distinct cell of the grid and every patch is accounted for.
std::optional<PositionMap> gridPositions(const std::vector<LocatedLabSample>& samples,
                                         const VLMCalibrationTargetReference& reference) {
    PositionMap positions;
    for (const LocatedLabSample& sample : samples) {
        const auto position = gridPosition(sample.sampleName, reference);
        if (!position) return std::nullopt;
        // emplace() does not overwrite, so a false result means an earlier sample already holds
        // this cell. One repeated name is enough to give up on names altogether.
        if (!positions.emplace(*position, sample.lab).second) return std::nullopt;
    }
    // Repeated cells have already ended the loop, so the size equals the number of samples
    // matched, and comparing it with the patch count catches a set that is too small or too large.
    if (static_cast<std::int64_t>(positions.size()) != reference.patchCount()) return std::nullopt;
    return positions;
}

// Sample i of the readings in reading order sits in row i ÷ columns, column i mod columns.
PositionMap readingOrderPositions(const std::vector<LocatedLabSample>& samples,
                                  const VLMCalibrationTargetReference& reference) {
    PositionMap positions;
    // A reference without columns has no cells to fill; every patch then counts as missing.
    if (reference.gridCols <= 0) return positions;
    // Pointers are sorted instead of the samples, which leaves the caller's list in its order and
    // avoids copying the readings. They stay valid because the list outlives this function.
    std::vector<const LocatedLabSample*> ordered;
    ordered.reserve(samples.size());
    for (const LocatedLabSample& sample : samples) ordered.push_back(&sample);
    // The sort is stable, so readings with the same readIndex keep the order in which the file
    // listed them and the result is repeatable.
    std::stable_sort(ordered.begin(), ordered.end(), [](const LocatedLabSample* lhs, const LocatedLabSample* rhs) {
        return lhs->readIndex < rhs->readIndex;
    });
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        // With 18 columns, the reading at index 20 goes to row 1, column 2, the cell named "B3".
        // The place in the sorted list counts, not readIndex itself, so gaps in the numbering or a
        // start at 1 do no harm.
        positions.emplace(GridPosition{index / reference.gridCols, index % reference.gridCols}, ordered[i]->lab);
    }
    return positions;
}

// Atomic, so that installTargetGrouping() can replace the clock while a reader on another thread
// loads it.
std::atomic<Clock> hookClock{captureTimeNow};

void hookApply(MeasurementData& reader, CalibrationTargetDecoding& target) {
    // Loaded once into a local, so the null test and the call use the same pointer even if the
    // clock is replaced in between.
    const Clock clock = hookClock.load();
    apply(reader, target, clock ? clock() : captureTimeNow());
}

}  // namespace

std::optional<GridPosition> gridPosition(std::string_view name, const VLMCalibrationTargetReference& reference) {
    // White space goes first, then quotes, so a blank inside the quotes survives and the name is
    // refused below. Upper case lets "b7" and "B7" name the same cell.
    const std::string text = platform::uppercased(trimmedQuotes(platform::trimWhitespaceAndNewlines(name)));
    const std::vector<std::string> characters = platform::graphemeClusters(text);
    // Counts leading letters of any script by whole characters, so "AA5" gives 2 and is refused,
    // as is a name starting with a digit, which gives 0.
    std::size_t letters = 0;
    while (letters < characters.size() && isLetter(characters[letters])) ++letters;
    if (letters != 1) return std::nullopt;
    const std::string& letter = characters.front();
    // The single letter must also be one ASCII byte: "É" takes more than one in UTF-8, with or
    // without a separate combining accent. The row arithmetic below depends on this.
    if (letter.size() != 1 || static_cast<unsigned char>(letter.front()) >= 0x80) return std::nullopt;

    const std::string_view rest = std::string_view(text).substr(letter.size());
    if (rest.empty()) return std::nullopt;
    const std::optional<long long> number = platform::parseInteger(rest);
    if (!number) return std::nullopt;

    // 65 is the code of 'A', so "B7" gives row 1 and, after the range check, column 6.
    const std::int64_t row = static_cast<unsigned char>(letter.front()) - 65;
    if (row < 0 || row >= reference.gridRows) return std::nullopt;
    // The check is made on the parsed number before 1 is subtracted, so 0 and negative numbers are
    // refused rather than turned into a column of -1 or less.
    if (*number < 1 || *number > reference.gridCols) return std::nullopt;
    return GridPosition{row, static_cast<std::int64_t>(*number) - 1};
}

bool looksLikeTarget(const std::vector<LocatedLabSample>& samples, const VLMCalibrationTargetReference& reference) {
    if (static_cast<std::int64_t>(samples.size()) != reference.patchCount()) return false;
    std::vector<LocatedLabSample> named;
    for (const LocatedLabSample& sample : samples)
        if (!sample.sampleName.empty()) named.push_back(sample);
    if (named.empty()) return true;  // they can be matched by reading order
    // Stricter than group(): a mix of named and unnamed readings, or names that do not fit the
    // grid, is refused here, whereas group() would go on to match by reading order.
    if (named.size() != samples.size()) return false;
    return gridPositions(named, reference).has_value();
}

PellorDNTargetRamps group(const std::vector<LocatedLabSample>& samples, const VLMCalibrationTargetReference& reference,
                          VLMCalibrationPatchTable::Source source, CaptureTime capturedAt) {
    const auto measured = static_cast<std::int64_t>(samples.size());
    // Checked before any matching, because reading order can only be trusted to line up when there
    // is exactly one reading per patch.
    if (measured != reference.patchCount()) throw GroupingError::wrongPatchCount(measured, reference.patchCount());

    Mapping mapping = Mapping::byGridName;
    // Names count all or nothing. One name that is unknown or repeated sends every reading to
    // reading order, so the two ways of matching are not mixed within one table.
    std::optional<PositionMap> positions = gridPositions(samples, reference);
    if (!positions) {
        positions = readingOrderPositions(samples, reference);
        mapping = Mapping::byReadingOrder;
    }

    std::vector<VLMCalibrationPatchTable::Entry> entries;
    entries.reserve(reference.patches.size());
    std::int64_t missing = 0;
    // Walking the reference, not the positions, puts the entries in the reference's order and
    // takes role, percent and dv8 from it; only the Lab value comes from the measurement.
    for (const VLMCalibrationPatch& patch : reference.patches) {
        const auto found = positions->find(GridPosition{patch.row, patch.col});
        if (found == positions->end()) {
            // Counted instead of thrown at once, so the message can give the total number of
            // missing cells.
            ++missing;
            continue;
        }
        entries.push_back(
            {patch.id, patch.row, patch.col, patch.role, patch.percent, patch.dv8, found->second, {}, 0, 1});
    }
    if (missing > 0) throw GroupingError::gridNamesIncomplete(missing);

    VLMCalibrationPatchTable table{
        reference.name,     VLMCalTargetV1::builtInTargetVersion,          reference.version, source, capturedAt, 1, {},
        std::move(entries), VLMCalibrationPatchTable::currentFormatVersion};
    try {
        // The three ramps are built before the table is moved into the result, since each of them
        // reads it.
        auto centre = VLMCalibrationRampAdapter::centreRamp(table, reference,
                                                            VLMCalibrationRampAdapter::EndpointPolicy::standard());
        auto border = VLMCalibrationRampAdapter::borderRamp(table, reference);
        auto top = VLMCalibrationRampAdapter::topRamp(table, reference);
        return PellorDNTargetRamps{std::move(centre), std::move(border), std::move(top), std::move(table), mapping};
    } catch (const VLMCalibrationRampAdapter::AdapterError& error) {
        throw GroupingError::adapterFailed(error.description());
    }
}

void apply(MeasurementData& reader, CalibrationTargetDecoding& target, CaptureTime capturedAt) noexcept {
    try {
        const std::vector<LocatedLabSample>& located = reader.allLocatedSamples;
        // Handled here so the user learns that the format is the cause; group() would only report
        // 0 patches against the expected number.
        if (located.empty()) {
            target.calibrationTargetGroupingError = std::string(noLocatedReadingsMessage);
            return;
        }
        auto ramps = group(located, VLMCalibrationTargetReference::builtInV1(),
                           VLMCalibrationPatchTable::Source::spectrophotometer, capturedAt);
        // Copied out before the ramps are moved into the shared object, which is const from then
        // on. The reader's averages are replaced last, so a throw in any earlier step leaves them
        // as they were.
        std::vector<CIELab> centre = ramps.centre.lab;
        target.calibrationTargetRamps = std::make_shared<const PellorDNTargetRamps>(std::move(ramps));
        reader.averagedMeasurements = std::move(centre);
    } catch (const GroupingError& error) {
        target.calibrationTargetGroupingError = error.description();
    } catch (const std::exception& error) {
        target.calibrationTargetGroupingError = std::string(error.what());
    } catch (...) {
        target.calibrationTargetGroupingError = "The readings could not be matched to the calibration target.";
    }
}

}  // namespace PellorDNTargetGrouping

std::string PellorDNTargetRamps::summary() const {
    using platform::formatFixed;
    using platform::formatInteger;
    // The border and top residuals below are also taken from the centre ramp's report; the other
    // two ramps contribute only their step counts.
    const VLMCalibrationQualityReport& quality = centre.quality;
    std::string text = "Read as a VLM calibration target — " +
                       formatInteger(static_cast<long long>(table.entries.size())) + " patches, matched " +
                       std::string(PellorDNTargetGrouping::description(mapping)) + ".\n";
    text += "\n";
    text += "Centre grid   " + formatInteger(centre.stepCount()) + " steps   paper white L* " +
            formatFixed(quality.paperWhiteL, 1) + ", maximum density L* " + formatFixed(quality.maximumDensityL, 1) +
            ", density range " + formatFixed(quality.densityRange(), 2) + "\n";
    text += "Border ring   " + formatInteger(border.stepCount()) + " steps   typically " +
            formatFixed(quality.borderResidualRMS, 1) + " L* from the centre grid\n";
    text += "Top ramp      " + formatInteger(top.stepCount()) + " steps   typically " +
            formatFixed(quality.topRampResidualRMS, 1) + " L* from the centre grid\n";
    text += "\n";
    text +=
        "Widest disagreement between copies of one tone   " + formatFixed(quality.worstReplicateSpreadL, 1) + " L*\n";
    text += "Difference between the two paper-white corners   " + formatFixed(quality.whiteCornerDeltaL, 1) + " L*\n";
    text += "\n";
    if (quality.warnings.empty()) {
        text += "Nothing looks wrong.";
    } else {
        text += "Worth checking:";
        // Each warning brings its own line feed in front, which keeps the text from ending in one.
        for (const std::string& warning : quality.warnings) text += "\n  \u2022 " + warning;
    }
    return text;
}

void installTargetGrouping(PellorDNTargetGrouping::Clock clock) {
    // Stored before the handler is registered, so the first call through the hook already finds
    // the wanted clock. A null clock means the current time.
    PellorDNTargetGrouping::hookClock.store(clock ? clock : captureTimeNow);
    measurement::PellorDNTargetGrouping::setApplyHandler(&PellorDNTargetGrouping::hookApply);
}

}  // namespace target
