/*
 * Checks how a flat list of Lab readings is turned into the calibration target's ramps. Readings
 * are placed in the 18 × 18 grid by their names where these describe the grid completely,
 * otherwise by read index, and the filled table is then condensed into centre, border and top
 * ramps. The tests follow that path from name parsing and recognition through grouping and its
 * errors to the printed summary. The last part runs it from the file readers, through a
 * process-wide handler that a fixture swaps in and out. Synthetic readings carry their own index
 * in a*, which shows where each one landed.
 */
#include "shared/target/target_grouping.h"

#include "shared/target/built_in_calibration_target.h"

#include "platform/numbers.h"
#include "shared/measurement/argyll_reader.h"
#include "shared/measurement/cgats_reader.h"
#include "shared/measurement/measurement_format.h"
#include "shared/measurement/tabular_readers.h"
#include "support/target_measurement_texts.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace documents;
using namespace measurement;
using namespace target;

namespace {

namespace grouping = target::PellorDNTargetGrouping;
using GridPosition = VLMCalibrationTargetReference::GridPosition;
using Source = VLMCalibrationPatchTable::Source;

using target_texts::builtIn;
using target_texts::cellsRowByRow;
using target_texts::cgatsOfTheTarget;
using target_texts::gridName;
using target_texts::lightnessOfDevice;
using target_texts::scannedTargetText;
using target_texts::ti3OfTheTarget;

// A plain function without arguments, so that its address can also be installed as the clock of
// the readers' hook.
CaptureTime pinnedTime() {
    return *parseCaptureTime("2026-07-04T09:30:00Z");
}

// A clean measurement, one reading per cell in row-by-row order; a* carries the read index so tests can tell
// which reading landed where.
std::vector<LocatedLabSample> cleanReadings(bool named) {
    // The index i is stored twice: as the read index, which the grouping may use, and as a* =
    // 0.001 i, which only the tests look at. Reading 19 therefore has a* 0.019 wherever it ends
    // up. Without names the sample name is empty.
    std::vector<LocatedLabSample> samples;
    const auto cells = cellsRowByRow();
    for (std::size_t i = 0; i < cells.size(); ++i)
        samples.emplace_back(named ? gridName(cells[i]) : std::string(), static_cast<std::int64_t>(i),
                             CIELab(lightnessOfDevice(cells[i].dv8), 0.001 * static_cast<double>(i), -1));
    return samples;
}

// Searches by cell rather than by position in the list, so the tests do not depend on the order of
// the entries. The reference points into `table`, which must outlive it. A missing cell throws,
// which fails the calling test.
const VLMCalibrationPatchTable::Entry& entryAt(const VLMCalibrationPatchTable& table, std::int64_t row,
                                               std::int64_t col) {
    for (const auto& entry : table.entries)
        if (entry.row == row && entry.col == col) return entry;
    throw std::runtime_error("no entry at the cell");
}

grouping::GroupingError groupingErrorOf(const std::vector<LocatedLabSample>& samples,
                                        const VLMCalibrationTargetReference& reference = builtIn()) {
    try {
        grouping::group(samples, reference, Source::spectrophotometer, pinnedTime());
    } catch (const grouping::GroupingError& error) {
        return error;
    }
    // Grouping went through, which is the failure here. The empty error returned next only gives
    // the caller something to go on with.
    ADD_FAILURE() << "no GroupingError was thrown";
    return grouping::GroupingError::adapterFailed("");
}

// ---------------------------------------------------------------------------------------------------------------
// Grid names

TEST(TargetGroupingGridPosition, ReadsNamesOfTheBuiltInGrid) {
    struct Case {
        const char* name;
        std::optional<GridPosition> expected;
    };
    // The letter gives the row and the number the column, counted from 1 in the name and from 0 in
    // the result, so R18 is (17, 17). A19 and S1 are the first names beyond the 18 × 18 grid. A
    // number too long for an integer is refused rather than wrapped round into a valid column.
    const Case cases[] = {
        {"A1", GridPosition{0, 0}},
        {"R18", GridPosition{17, 17}},
        {" a5", GridPosition{0, 4}},
        {"\"A5\"", GridPosition{0, 4}},
        {"\n\t\"\"b2\"\r\n", GridPosition{1, 1}},  // white space and line breaks first, then the quotes
        {"\u00a0C3\u3000", GridPosition{2, 2}},    // Unicode space separators are white space too
        {"A05", GridPosition{0, 4}},
        {"A+5", GridPosition{0, 4}},  // the column is a signed integer
        {"AA5", std::nullopt},
        {"A0", std::nullopt},
        {"A19", std::nullopt},
        {"S1", std::nullopt},
        {"\u00c95", std::nullopt},   // É: a letter, but not ASCII
        {"E\u03015", std::nullopt},  // É written as E and a combining accent
        {"\u00df5", std::nullopt},   // ß upper-cases to two letters
        {"A-1", std::nullopt},
        {"A", std::nullopt},
        {"5", std::nullopt},
        {"", std::nullopt},
        {"A 5", std::nullopt},
        {"A5x", std::nullopt},
        {"\" A5\"", std::nullopt},  // quotes come off after white space, so the inner space stays
        {"A99999999999999999999", std::nullopt},
        {"1A", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grouping::gridPosition(c.name, builtIn()), c.expected) << "name \"" << c.name << "\"";
}

TEST(TargetGroupingGridPosition, FollowsTheReferencesGridSize) {
    // Works on a copy, so the shared reference stays as it is. Only the grid size changes, not the
    // patches, which shows that names are checked against gridRows and gridCols: S1 is refused in
    // the built-in grid but is row 18 here.
    VLMCalibrationTargetReference wide = builtIn();
    wide.gridRows = 26;
    wide.gridCols = 40;
    EXPECT_EQ(grouping::gridPosition("Z40", wide), (GridPosition{25, 39}));
    EXPECT_EQ(grouping::gridPosition("S1", wide), (GridPosition{18, 0}));
    EXPECT_EQ(grouping::gridPosition("Z41", wide), std::nullopt);
}

// ---------------------------------------------------------------------------------------------------------------
// Recognition

TEST(TargetGroupingLooksLikeTarget, NeedsOneReadingPerPatchAndNamesThatAllFitTheGrid) {
    EXPECT_TRUE(grouping::looksLikeTarget(cleanReadings(false))) << "unnamed readings go by reading order";
    EXPECT_TRUE(grouping::looksLikeTarget(cleanReadings(true)));

    auto someNamed = cleanReadings(false);
    // The name itself is right for its place, but the other 323 readings have none. Names count
    // only when all readings have one, and a mixture is not taken for unnamed readings either.
    someNamed[7].sampleName = "A8";
    EXPECT_FALSE(grouping::looksLikeTarget(someNamed));

    auto badName = cleanReadings(true);
    badName[100].sampleName = "Z9";
    EXPECT_FALSE(grouping::looksLikeTarget(badName));

    auto twice = cleanReadings(true);
    // Reading 5 belongs to A6, so this fills A5 twice and leaves A6 empty. The number of readings
    // is still 324, so the count alone would not notice.
    twice[5].sampleName = "A5";  // A5 is reading 4 as well
    EXPECT_FALSE(grouping::looksLikeTarget(twice));

    auto shortOne = cleanReadings(false);
    shortOne.pop_back();
    EXPECT_FALSE(grouping::looksLikeTarget(shortOne));
    EXPECT_FALSE(grouping::looksLikeTarget({}));
}

// ---------------------------------------------------------------------------------------------------------------
// Grouping

TEST(TargetGrouping, GridNamesPlaceEveryReadingWhateverTheFileOrder) {
    auto samples = cleanReadings(true);
    // Reversing the list puts each reading in the wrong place by position. Only its name can bring
    // it back to its cell.
    std::reverse(samples.begin(), samples.end());
    const PellorDNTargetRamps ramps = grouping::group(samples, builtIn(), Source::flatbedScan, pinnedTime());
    EXPECT_EQ(ramps.mapping, grouping::Mapping::byGridName);
    // The ramps hold steps, not patches: 324 patches condense to 86 + 51 + 16 = 153 steps.
    EXPECT_EQ(ramps.centre.stepCount(), 86);
    EXPECT_EQ(ramps.border.stepCount(), 51);
    EXPECT_EQ(ramps.top.stepCount(), 16);
    // Compares addresses: primary() must return the centre ramp itself, not a copy of it.
    EXPECT_EQ(&ramps.primary(), &ramps.centre);

    const VLMCalibrationPatchTable& table = ramps.table;
    EXPECT_EQ(table.targetName, "VLM-CalTarget-v1");
    EXPECT_EQ(table.targetVersion, 1);
    EXPECT_EQ(table.referenceFormatVersion, 2);
    EXPECT_EQ(table.source, Source::flatbedScan);
    EXPECT_EQ(table.capturedAt, pinnedTime());
    EXPECT_EQ(table.shotCount, 1);
    EXPECT_TRUE(table.notes.empty());
    EXPECT_EQ(table.formatVersion, 1);
    ASSERT_EQ(table.entries.size(), 324u);
    // In the reference's order (ids 0…323), each with its reading: a* of reading i is 0.001 i.
    for (std::size_t k = 0; k < table.entries.size(); ++k) {
        const auto& entry = table.entries[k];
        const VLMCalibrationPatch& patch = builtIn().patches[k];
        EXPECT_EQ(entry.id, patch.id);
        EXPECT_EQ(entry.role, patch.role);
        EXPECT_EQ(entry.percent, patch.percent);
        EXPECT_EQ(entry.dv8, patch.dv8);
        // The readings were made row by row over 18 columns, so the reading for a cell has index
        // row × 18 + column. A reading placed in another cell would bring a different a*.
        EXPECT_DOUBLE_EQ(entry.lab.a, 0.001 * static_cast<double>(patch.row * 18 + patch.col)) << "patch " << k;
        EXPECT_TRUE(entry.rgb.empty());
        EXPECT_EQ(entry.shotSpreadL, 0);
        EXPECT_EQ(entry.shotCount, 1);
    }
}

TEST(TargetGrouping, NamesThatDoNotDescribeTheGridFallBackToReadingOrder) {
    auto badName = cleanReadings(true);
    badName[40].sampleName = "Z9";
    auto twice = cleanReadings(true);
    twice[5].sampleName = "A5";
    auto unnamed = cleanReadings(false);
    // Unusable names cause no error here; they are ignored and all 324 readings go by their index.
    // This is more lenient than looksLikeTarget, which turns down the first two of these lists.
    for (const auto& samples : {badName, twice, unnamed}) {
        const auto ramps = grouping::group(samples, builtIn(), Source::spectrophotometer, pinnedTime());
        EXPECT_EQ(ramps.mapping, grouping::Mapping::byReadingOrder);
        EXPECT_EQ(ramps.table.entries.size(), 324u);
    }
}

TEST(TargetGrouping, ReadingOrderFollowsTheReadIndexNotTheListOrder) {
    // The names are gone and the list is reversed, so the read index is the only clue left. Taking
    // the list as it stands would put reading 323 in the first cell.
    auto samples = cleanReadings(false);
    std::reverse(samples.begin(), samples.end());
    const auto ramps = grouping::group(samples, builtIn(), Source::spectrophotometer, pinnedTime());
    ASSERT_EQ(ramps.mapping, grouping::Mapping::byReadingOrder);
    EXPECT_DOUBLE_EQ(entryAt(ramps.table, 1, 1).lab.a, 0.001 * 19) << "reading 19 lands in row 1, column 1";
    EXPECT_DOUBLE_EQ(entryAt(ramps.table, 0, 17).lab.a, 0.001 * 17);
    EXPECT_DOUBLE_EQ(entryAt(ramps.table, 17, 17).lab.a, 0.001 * 323);
}

TEST(TargetGrouping, ReportsWhyAMeasurementCannotBeTheTarget) {
    auto shortOne = cleanReadings(true);
    shortOne.pop_back();
    // The remaining 323 names are all valid, yet the error is about the count and not about a
    // missing cell. The count is therefore checked before the names are matched.
    EXPECT_EQ(groupingErrorOf(shortOne).kind(), grouping::GroupingError::Kind::wrongPatchCount);
    EXPECT_STREQ(groupingErrorOf(shortOne).what(),
                 "This measurement has 323 patches; the calibration target has 324. Either it is a measurement of a "
                 "different chart, or a strip failed to read and needs measuring again.");

    // A reference with a patch off its own grid: no reading can ever fill that cell.
    VLMCalibrationTargetReference offGrid = builtIn();
    // Rows go from 0 to 17, so row 18 is just outside. The count is still right and every name is
    // valid, but this one patch finds no reading, which gives the 1 in the message.
    offGrid.patches[10].row = 18;
    const auto incomplete = groupingErrorOf(cleanReadings(true), offGrid);
    EXPECT_EQ(incomplete.kind(), grouping::GroupingError::Kind::gridNamesIncomplete);
    EXPECT_EQ(incomplete.description(),
              "1 of the target's cells are missing from the measurement. Re-measure the strips that failed.");

    // The ramp builders' own complaint comes through as it is.
    VLMCalibrationTargetReference shortRing = builtIn();
    // Changes the role of the first border patch only. All cells still get their readings, so the
    // matching passes and the failure comes later, from the ramp builders. The grouping wraps it
    // as adapterFailed and keeps the text.
    for (auto& patch : shortRing.patches)
        if (patch.role == VLMCalibrationPatchRole::border) {
            patch.role = VLMCalibrationPatchRole::center;
            break;
        }
    const auto failed = groupingErrorOf(cleanReadings(true), shortRing);
    EXPECT_EQ(failed.kind(), grouping::GroupingError::Kind::adapterFailed);
    EXPECT_EQ(failed.description(),
              "The measurement covers only 51 of the 52 steps this target defines. Some patches were not read.");
}

TEST(TargetGrouping, AReferenceWithoutColumnsFindsEveryPatchMissing) {
    VLMCalibrationTargetReference noColumns = builtIn();
    // The 324 readings still pass the count check, so the expected number does not come from rows
    // × columns. With no columns there is no cell to fill, and the result has to be an orderly
    // error that counts all 324 patches as missing.
    noColumns.gridCols = 0;
    const auto error = groupingErrorOf(cleanReadings(false), noColumns);
    EXPECT_EQ(error.kind(), grouping::GroupingError::Kind::gridNamesIncomplete);
    EXPECT_EQ(error.description(),
              "324 of the target's cells are missing from the measurement. Re-measure the strips that failed.");
}

// ---------------------------------------------------------------------------------------------------------------
// Summary

// L* to optical density, worked out here rather than through the code under test.
double densityOfLightness(double L) {
    const double f = (L + 16.0) / 116.0;
    const double Y = L > 8.0 ? f * f * f : L / 903.2962962962963;
    return -std::log10(Y);
}

TEST(TargetGroupingSummary, ACleanMeasurementHasNothingToCheck) {
    const auto ramps = grouping::group(cleanReadings(true), builtIn(), Source::spectrophotometer, pinnedTime());
    const auto& quality = ramps.centre.quality;
    // Stops here if there are warnings, since the summary would then end in a list instead of the
    // closing sentence expected below.
    ASSERT_TRUE(quality.warnings.empty());
    const std::string range = platform::formatFixed(densityOfLightness(10) - densityOfLightness(95), 2);
    EXPECT_EQ(range, "1.89");
    // The two residuals are taken from the result and formatted here, because their exact size
    // depends on how the ramps are compared. The limits at the end of the test keep them small, so
    // a poor fit cannot pass just by being printed correctly.
    const std::string expected =
        "Read as a VLM calibration target \u2014 324 patches, matched by their grid names.\n"
        "\n"
        "Centre grid   86 steps   paper white L* 95.0, maximum density L* 10.0, density range " +
        range +
        "\n"
        "Border ring   51 steps   typically " +
        platform::formatFixed(quality.borderResidualRMS, 1) +
        " L* from the centre grid\n"
        "Top ramp      16 steps   typically " +
        platform::formatFixed(quality.topRampResidualRMS, 1) +
        " L* from the centre grid\n"
        "\n"
        "Widest disagreement between copies of one tone   0.0 L*\n"
        "Difference between the two paper-white corners   0.0 L*\n"
        "\n"
        "Nothing looks wrong.";
    EXPECT_EQ(ramps.summary(), expected);
    EXPECT_LT(quality.borderResidualRMS, 0.2);
    EXPECT_LT(quality.topRampResidualRMS, 0.2);
}

TEST(TargetGroupingSummary, ListsTheWarningsAndRoundsLikePrintf) {
    // Filled by hand without any grouping, which shows where the summary gets its numbers: the
    // patch count from the table entries, the step counts from the lab lists, the rest from the
    // centre ramp's quality. The top ramp stays empty and must print as 0 steps.
    PellorDNTargetRamps ramps;
    ramps.mapping = grouping::Mapping::byReadingOrder;
    ramps.table.entries.resize(3);
    ramps.centre.lab = {CIELab(96.04, 0, 0), CIELab(50, 0, 0)};
    ramps.border.lab = {CIELab(96, 0, 0)};
    auto& quality = ramps.centre.quality;
    quality.paperWhiteL = 96.04;
    quality.maximumDensityL = 11.96;
    // 3.25 is exact in binary and so a true tie at one decimal; it prints as 3.2, the even
    // neighbour, not 3.3.
    quality.borderResidualRMS = 3.25;
    quality.topRampResidualRMS = 0.04;
    quality.worstReplicateSpreadL = 4.56;
    quality.whiteCornerDeltaL = 2.44;
    quality.warnings = {"First thing.", "Second thing."};
    // The range is worked out from the unrounded 11.96 and 96.04, not from the 12.0 and 96.0 that
    // the summary prints.
    const std::string range = platform::formatFixed(densityOfLightness(11.96) - densityOfLightness(96.04), 2);
    EXPECT_EQ(ramps.summary(),
              "Read as a VLM calibration target \u2014 3 patches, matched by reading order.\n"
              "\n"
              "Centre grid   2 steps   paper white L* 96.0, maximum density L* 12.0, density range " +
                  range +
                  "\n"
                  "Border ring   1 steps   typically 3.2 L* from the centre grid\n"
                  "Top ramp      0 steps   typically 0.0 L* from the centre grid\n"
                  "\n"
                  "Widest disagreement between copies of one tone   4.6 L*\n"
                  "Difference between the two paper-white corners   2.4 L*\n"
                  "\n"
                  "Worth checking:\n"
                  "  \u2022 First thing.\n"
                  "  \u2022 Second thing.");
}

// ---------------------------------------------------------------------------------------------------------------
// The readers' hook

// Installs the grouping with a pinned clock for one test and puts back whatever was installed before.
class TargetGroupingHook : public testing::Test {
protected:
    // The handler is shared by the whole process. Setting it to null first returns whatever was
    // installed, and this has to happen before the grouping goes in, or the fixture would save its
    // own handler as the earlier one.
    void SetUp() override {
        previous_ = measurement::PellorDNTargetGrouping::setApplyHandler(nullptr);
        installTargetGrouping(&pinnedTime);
    }
    // The order matters. Installing without the pinned clock also sets a handler, so the saved one
    // has to be put back last or it would be overwritten.
    void TearDown() override {
        installTargetGrouping();
        measurement::PellorDNTargetGrouping::setApplyHandler(previous_);
    }

private:
    measurement::PellorDNTargetGrouping::ApplyHandler previous_ = nullptr;
};

// Parses the text with the usage PellorDN86x3, under which processMeasurements also runs the
// installed grouping handler. So the reader that comes back already holds either ramps or a
// grouping error. `extra` passes on further constructor arguments, such as the flag
// DataToolCIELabFile takes.
template <class Reader, class... Extra>
Reader readTarget(const std::string& text, Extra... extra) {
    Reader reader(MeasurementReader::splitLines(text), MeasurementDataUsage::PellorDN86x3, extra...);
    testing::internal::CaptureStdout();  // the Argyll reader prints its readings
    reader.processMeasurements();
    testing::internal::GetCapturedStdout();
    return reader;
}

TEST_F(TargetGroupingHook, ACgatsMeasurementOfTheTargetBecomesItsCentreRamp) {
    const auto reader = readTarget<CgatsCIELab>(cgatsOfTheTarget(cellsRowByRow()));
    // Checked before the ramps so that a failure prints the grouping's own message. The ASSERT on
    // the pointer then guards the dereference that follows.
    ASSERT_FALSE(reader.calibrationTargetGroupingError.has_value()) << *reader.calibrationTargetGroupingError;
    ASSERT_NE(reader.calibrationTargetRamps, nullptr);
    const PellorDNTargetRamps& ramps = *reader.calibrationTargetRamps;
    EXPECT_EQ(ramps.mapping, grouping::Mapping::byGridName);
    EXPECT_EQ(ramps.table.capturedAt, pinnedTime()) << "the hook takes its time from the installed clock";
    EXPECT_EQ(ramps.table.source, Source::spectrophotometer);
    ASSERT_EQ(reader.averagedMeasurements.size(), 86u);
    // On success the reader's averaged measurements are replaced by the centre ramp, so code that
    // reads only those values gets 86 steps rather than 324 patches.
    EXPECT_EQ(reader.averagedMeasurements, ramps.centre.lab);
    // Light to dark in even device steps of 3: 95 down to 10 in steps of 1 L*.
    for (std::size_t i = 0; i < 86; ++i)
        EXPECT_NEAR(reader.averagedMeasurements[i].L, 95.0 - static_cast<double>(i), 1e-3);

    const std::string summary = ramps.summary();
    EXPECT_EQ(summary.substr(0, summary.find('\n')),
              "Read as a VLM calibration target \u2014 324 patches, matched by their grid names.");
    EXPECT_TRUE(summary.ends_with("\n\nNothing looks wrong.")) << summary;
}

TEST_F(TargetGroupingHook, ArgyllAndScannedTargetTextsGiveTheSameRamp) {
    const auto cgats = readTarget<CgatsCIELab>(cgatsOfTheTarget(cellsRowByRow()));
    ASSERT_NE(cgats.calibrationTargetRamps, nullptr);

    // The .ti3 lists the cells column by column: only its names can put them in place.
    auto columnByColumn = cellsRowByRow();
    // A stable sort by column alone keeps the rows in order within each column. By reading order
    // almost every cell would now be wrong, so equal ramps prove that the names were used.
    std::stable_sort(columnByColumn.begin(), columnByColumn.end(),
                     [](const auto& lhs, const auto& rhs) { return lhs.col < rhs.col; });
    const auto argyll = readTarget<ArgyllCIELab>(ti3OfTheTarget(columnByColumn));
    ASSERT_FALSE(argyll.calibrationTargetGroupingError.has_value()) << *argyll.calibrationTargetGroupingError;
    ASSERT_NE(argyll.calibrationTargetRamps, nullptr);
    EXPECT_EQ(argyll.calibrationTargetRamps->mapping, grouping::Mapping::byGridName);
    EXPECT_EQ(argyll.averagedMeasurements, cgats.averagedMeasurements);

    // This text gives the readings no usable grid names, so they are placed by reading order. That
    // works because the cells are written row by row.
    const auto scanned = readTarget<DataToolCIELabFile>(scannedTargetText(cellsRowByRow()), false);
    ASSERT_FALSE(scanned.calibrationTargetGroupingError.has_value()) << *scanned.calibrationTargetGroupingError;
    ASSERT_NE(scanned.calibrationTargetRamps, nullptr);
    EXPECT_EQ(scanned.calibrationTargetRamps->mapping, grouping::Mapping::byReadingOrder);
    // Compares for exact equality, so the file format and the way of matching may not change a
    // single value.
    EXPECT_EQ(scanned.averagedMeasurements, cgats.averagedMeasurements);
    EXPECT_NE(scanned.calibrationTargetRamps->summary().find("matched by reading order."), std::string::npos);
}

TEST_F(TargetGroupingHook, ARealArgyllReadingOfTheTargetGoesByReadingOrder) {
    // Made with Argyll's fake instrument (see calibration_ramps_test.cpp): 324 unnamed rows, row by row.
    const auto reader = readTarget<ArgyllCIELab>(
        testing_support::readText(testing_support::fixture("shared/target/builtin_target_gray.ti3")));
    ASSERT_NE(reader.calibrationTargetRamps, nullptr) << reader.calibrationTargetGroupingError.value_or("");
    EXPECT_EQ(reader.calibrationTargetRamps->mapping, grouping::Mapping::byReadingOrder);
    ASSERT_EQ(reader.averagedMeasurements.size(), 86u);
    EXPECT_NEAR(reader.averagedMeasurements.front().L, 95, 0.1);
    // The fixture's darkest step is near L* 12, unlike the 10 of the synthetic readings.
    EXPECT_NEAR(reader.averagedMeasurements.back().L, 12, 0.1);
}

TEST_F(TargetGroupingHook, FailuresLeaveTheReadersResultsAlone) {
    // A CGATS file with an L* column but no readable rows has no located readings.
    const auto empty = readTarget<CgatsCIELab>(
        "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_NAME\tLAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t0\n"
        "BEGIN_DATA\nEND_DATA\n");
    EXPECT_EQ(empty.calibrationTargetGroupingError,
              "This file format does not record where each patch sits on the sheet, so it cannot be read as a "
              "calibration target.");
    EXPECT_EQ(empty.calibrationTargetRamps, nullptr);
    EXPECT_TRUE(empty.averagedMeasurements.empty());

    // One strip short: the count error, and the earlier result kept.
    auto cells = cellsRowByRow();
    cells.pop_back();
    // Processed under another usage first, so the reader has ordinary results before the grouping
    // is applied by hand. Only then can the test see whether a failed grouping touches them.
    DataToolCIELabFile reader(MeasurementReader::splitLines(scannedTargetText(cells)), MeasurementDataUsage::Correction,
                              false);
    reader.processMeasurements();
    // A copy, because apply works on the reader itself and a reference would change along with it.
    const std::vector<CIELab> earlier = reader.averagedMeasurements;
    ASSERT_EQ(earlier.size(), 323u);
    measurement::PellorDNTargetGrouping::apply(reader);
    EXPECT_EQ(reader.calibrationTargetGroupingError,
              "This measurement has 323 patches; the calibration target has 324. Either it is a measurement of a "
              "different chart, or a strip failed to read and needs measuring again.");
    EXPECT_EQ(reader.calibrationTargetRamps, nullptr);
    EXPECT_EQ(reader.averagedMeasurements, earlier);
}

TEST_F(TargetGroupingHook, ASuccessfulGroupingLeavesAnEarlierErrorInPlace) {
    DataToolCIELabFile reader(MeasurementReader::splitLines(scannedTargetText(cellsRowByRow())),
                              MeasurementDataUsage::Correction, false);
    reader.processMeasurements();
    // Planted by hand to see what a success does to it. The ramps are set and the message stays,
    // so a message alone does not mean that the ramps are missing; the ramps pointer is what
    // tells.
    reader.calibrationTargetGroupingError = "earlier";
    measurement::PellorDNTargetGrouping::apply(reader);
    ASSERT_NE(reader.calibrationTargetRamps, nullptr);
    EXPECT_EQ(reader.calibrationTargetGroupingError, "earlier");
    EXPECT_EQ(reader.averagedMeasurements.size(), 86u);
}

TEST(TargetGroupingApply, TakesTheCaptureTimeItIsGiven) {
    DataToolCIELabFile reader(MeasurementReader::splitLines(scannedTargetText(cellsRowByRow())),
                              MeasurementDataUsage::Correction, false);
    reader.processMeasurements();
    const CaptureTime when = *parseCaptureTime("2001-02-03T04:05:06Z");
    // The reader is passed twice because it is both the source of the located readings and the
    // object that receives the result. The time is handed over directly, with no installed clock
    // involved, so this test does without the fixture.
    grouping::apply(reader, reader, when);
    ASSERT_NE(reader.calibrationTargetRamps, nullptr);
    EXPECT_EQ(reader.calibrationTargetRamps->table.capturedAt, when);
}

TEST(TargetGroupingApply, ReadingsWithoutALightnessNeverBreakIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With a step of 1 every reading loses its lightness and the readings are unnamed. With 7 it
    // is readings 0, 7, … 322, 47 in all, and the names are present. Both ways of matching thus
    // meet NaN.
    for (const std::size_t every : {1u, 7u}) {
        auto samples = cleanReadings(every == 7);
        for (std::size_t i = 0; i < samples.size(); i += every) samples[i].lab.L = nan;
        // The reader gets no lines and is never asked to process any. The samples are put straight
        // into it, so the NaN values reach the grouping without passing through a parser.
        DataToolCIELabFile reader({}, MeasurementDataUsage::PellorDN86x3, false);
        reader.allLocatedSamples = samples;
        grouping::apply(reader, reader, pinnedTime());
        // Two booleans that differ: exactly one of ramps and error is set. Whether NaN readings
        // succeed or fail is left open, but the outcome may be neither silent nor both at once.
        EXPECT_NE(reader.calibrationTargetRamps != nullptr, reader.calibrationTargetGroupingError.has_value())
            << "one of the two is set (every " << every << ")";
        if (reader.calibrationTargetRamps) {
            // If ramps did come out, the reader's results must match them in length and the
            // summary must still produce text despite the NaN values.
            EXPECT_EQ(reader.averagedMeasurements.size(), reader.calibrationTargetRamps->centre.lab.size());
            EXPECT_FALSE(reader.calibrationTargetRamps->summary().empty());
        }
    }
}

}  // namespace
