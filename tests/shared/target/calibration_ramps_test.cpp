/*
 * Checks how the centre, border and top ramps are built from a measured 18 × 18 calibration
 * target, and which quality figures, warnings and errors come with them. A synthetic table starts
 * on a straight lightness line, a test disturbs a few of its entries, and a ramp builder combines
 * the table with a target reference into percents, Lab values and a quality report. The built-in
 * reference is shared and stays unchanged; tests that need another one edit a copy. The Argyll
 * test feeds in a simulated print instead and compares its density range with the one Little CMS
 * computes from the same profile.
 */
#include "shared/target/calibration_ramps.h"

#include "shared/target/built_in_calibration_target.h"

#include "platform/numbers.h"
#include "shared/measurement/argyll_reader.h"
#include "shared/measurement/measurement_format.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace documents;
using namespace measurement;
using namespace target;

namespace {

namespace adapter = VLMCalibrationRampAdapter;
using Table = VLMCalibrationPatchTable;
using Entry = Table::Entry;
using Role = VLMCalibrationPatchRole;

// The reference is built on the first call and shared from then on, so it is handed out as const.
// Assigning it to a plain variable makes the copy that a test may change.
const VLMCalibrationTargetReference& builtIn() {
    static const VLMCalibrationTargetReference reference = VLMCalibrationTargetReference::builtInV1();
    return reference;
}

// A clean measurement of the built-in target: L* falls linearly from 95 at paper white to 10 at maximum ink.
double lightnessAt(double percent) {
    return 95.0 - 0.85 * percent;
}

// Builds a table with a reading for each of the 324 cells. A test passes its own lightness
// function to get a reversed or flat sheet; a and b stay at 0.5 and -1 for every patch.
Table fullMeasurement(const std::function<double(double)>& lightness = lightnessAt) {
    std::vector<CIELab> values;
    // Samples run row by row, so index 19 is row 1, column 1. The patch ids are numbered
    // differently: the bottom-left corner is sample index 306 but ring id 17. In another order the
    // lightnesses would land on the wrong patches.
    for (std::int64_t i = 0; i < 324; ++i)
        values.emplace_back(lightness(builtIn().patch(i / 18, i % 18)->percent), 0.5, -1);
    return Table::fromSampleIDOrderedLab(values, builtIn(), Table::Source::spectrophotometer,
                                         *parseCaptureTime("2026-07-04T09:30:00Z"));
}

// Returns a reference into the table, so assigning through it changes the measurement itself. An
// unknown id throws, which ends the test with the id in the message.
Entry& entryWithID(Table& table, std::int64_t id) {
    for (Entry& entry : table.entries) {
        if (entry.id == id) return entry;
    }
    throw std::runtime_error("no entry " + std::to_string(id));
}

// The centre-grid entries of a device value, in table order.
std::vector<Entry*> centreCopies(Table& table, std::int64_t dv8) {
    // The pointers lead into table.entries and hold only until entries are added or removed. Table
    // order decides which copy is index 0, 1 or 2.
    std::vector<Entry*> copies;
    for (Entry& entry : table.entries) {
        if (entry.role == Role::center && entry.dv8 == dv8) copies.push_back(&entry);
    }
    return copies;
}

// Runs the action and returns the AdapterError it throws; an exception of another type passes
// through to GoogleTest. If nothing is thrown, the failure is recorded and an unrelated
// noPaperWhite error is returned so that the caller's checks can still run.
adapter::AdapterError adapterErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const adapter::AdapterError& error) {
        return error;
    }
    ADD_FAILURE() << "no AdapterError was thrown";
    return adapter::AdapterError::noPaperWhite();
}

TEST(CalibrationRamps, AFullMeasurementGivesThreeEvenlySpacedRamps) {
    const Table table = fullMeasurement();
    const adapter::Ramp centre = adapter::centreRamp(table, builtIn());
    // The 86 steps are paper white at device value 255 plus the 85 values from 252 down to 0 in
    // steps of 3. Stopping here on a wrong count keeps the indexing below within bounds.
    ASSERT_EQ(centre.stepCount(), 86);
    EXPECT_TRUE(centre.isEvenlySpaced());
    EXPECT_EQ(centre.percents.front(), 0);
    EXPECT_EQ(centre.percents[1], 100.0 / 85);
    EXPECT_EQ(centre.percents.back(), 100);
    // Paper white pools the centre's one white with the three white patches of other roles; maximum ink pools the
    // three centre copies with the ring's and the top ramp's.
    EXPECT_EQ(centre.replicateCounts.front(), 4);
    EXPECT_EQ(centre.replicateCounts[1], 3);
    EXPECT_EQ(centre.replicateCounts.back(), 5);
    EXPECT_NEAR(centre.lab.front().L, 95, 1e-12);
    EXPECT_NEAR(centre.lab.back().L, 10, 1e-12);
    // Step 1 lies at 100 / 85, about 1.176 percent, where the straight line gives 95 - 0.85 ×
    // 1.176 = 94.0.
    EXPECT_NEAR(centre.lab[1].L, lightnessAt(VLMCalTargetV1::nominalPercent(std::nullopt, 252)), 1e-12);
    EXPECT_TRUE(centre.quality.warnings.empty());
    EXPECT_EQ(centre.quality.worstReplicateSpreadL, 0);
    // With no spread anywhere there is no worst tone, which the report marks with -1. Zero could
    // not mark it, because 0 is the device value of maximum ink.
    EXPECT_EQ(centre.quality.worstReplicateDeviceValue, -1);
    EXPECT_EQ(centre.quality.replicateSpreadL, std::vector<double>(86, 0.0));
    // Ring percents such as 2 fall between two centre steps. On a straight line even an
    // interpolated centre value matches the ring, so no residual is expected.
    EXPECT_NEAR(centre.quality.borderResidualRMS, 0, 1e-3);
    EXPECT_NEAR(centre.quality.topRampResidualRMS, 0, 1e-3);
    EXPECT_EQ(centre.quality.whiteCornerDeltaL, 0);
    EXPECT_NEAR(centre.quality.paperWhiteL, 95, 1e-12);
    EXPECT_NEAR(centre.quality.maximumDensityL, 10, 1e-12);

    const adapter::Ramp border = adapter::borderRamp(table, builtIn());
    ASSERT_EQ(border.stepCount(), 51);
    for (std::size_t i = 0; i < 51; ++i) ASSERT_DOUBLE_EQ(border.percents[i], 2.0 * static_cast<double>(i)) << i;
    EXPECT_TRUE(border.isEvenlySpaced());
    // Ring steps are not pooled with other patches: even paper white and maximum ink count one
    // reading here, against 4 and 5 in the centre ramp.
    EXPECT_EQ(border.replicateCounts, std::vector<std::int64_t>(51, 1));
    // Each ring id advances by 2 percent, so id 17 is the 34 percent patch and reads 95 - 0.85 ×
    // 34 = 66.1.
    EXPECT_EQ(border.lab[17].L, lightnessAt(34));  // ring id 17, the bottom-left corner
    EXPECT_EQ(border.quality.replicateSpreadL, std::vector<double>(51, 0.0));
    EXPECT_EQ(border.quality.worstReplicateDeviceValue, -1);
    EXPECT_TRUE(border.quality.warnings.empty());

    const adapter::Ramp top = adapter::topRamp(table, builtIn());
    ASSERT_EQ(top.stepCount(), 16);
    for (std::size_t i = 0; i < 16; ++i) ASSERT_DOUBLE_EQ(top.percents[i], static_cast<double>(i) * 100 / 15) << i;
    EXPECT_EQ(top.lab.front().L, 95);
    EXPECT_NEAR(top.lab.back().L, 10, 1e-12);
    EXPECT_TRUE(top.quality.warnings.empty());
}

TEST(CalibrationRamps, PaperWhitePoolsOnlyReadingsThatAgree) {
    Table table = fullMeasurement();
    centreCopies(table, 255)[0]->lab.L = 95.0;
    entryWithID(table, 0).lab.L = 95.4;    // top-left corner
    entryWithID(table, 51).lab.L = 95.3;   // top-right corner
    // This reading lies 5 L* below the centre's white and is left out, while the corners lie
    // within 0.4 of it and are pooled.
    entryWithID(table, 308).lab.L = 90.0;  // first cell of the top ramp
    const adapter::Ramp centre = adapter::centreRamp(table, builtIn());
    EXPECT_EQ(centre.replicateCounts.front(), 3);
    // The mean is about 95.233. The spread below covers the pooled group alone, 95.4 - 95.0 = 0.4;
    // counting the rejected 90 would make it 5.4.
    EXPECT_NEAR(centre.lab.front().L, (95.0 + 95.4 + 95.3) / 3, 1e-12);
    EXPECT_NEAR(centre.quality.replicateSpreadL.front(), 0.4, 1e-12);

    // With both switches off the ends use the centre grid alone: its one white patch and its three
    // copies of maximum ink.
    const adapter::Ramp unpooled = adapter::centreRamp(table, builtIn(), {false, false, 1.0});
    EXPECT_EQ(unpooled.replicateCounts.front(), 1);
    EXPECT_EQ(unpooled.replicateCounts.back(), 3);
    EXPECT_EQ(unpooled.lab.front().L, 95.0);
}

TEST(CalibrationRamps, PoolingPrefersAnAgreeingGroupThatHoldsTheCentre) {
    Table table = fullMeasurement();
    // Two clusters of two: the corners agree with each other, the centre with the top ramp. Equal sizes: the one
    // holding the centre reading wins although it comes later.
    entryWithID(table, 0).lab.L = 80;
    entryWithID(table, 51).lab.L = 80.5;
    centreCopies(table, 255)[0]->lab.L = 94;
    entryWithID(table, 308).lab.L = 94.5;
    const adapter::Ramp centre = adapter::centreRamp(table, builtIn());
    EXPECT_EQ(centre.replicateCounts.front(), 2);
    // (94 + 94.5) / 2 = 94.25; pooling the corners would have given 80.25.
    EXPECT_NEAR(centre.lab.front().L, 94.25, 1e-12);

    // No two readings agree: the centre reading alone is used.
    entryWithID(table, 51).lab.L = 70;
    entryWithID(table, 308).lab.L = 60;
    // The four whites now read 80, 70, 94 and 60, so the closest pairs are still 10 apart.
    const adapter::Ramp lonely = adapter::centreRamp(table, builtIn());
    EXPECT_EQ(lonely.replicateCounts.front(), 1);
    EXPECT_EQ(lonely.lab.front().L, 94);
}

TEST(CalibrationRamps, DisagreeingCopiesAreTrimmedAndReported) {
    Table table = fullMeasurement();
    const auto copies = centreCopies(table, 126);
    ASSERT_EQ(copies.size(), 3u);
    copies[0]->lab.L = 52;
    copies[1]->lab.L = 53;
    copies[2]->lab.L = 60;
    const adapter::Ramp centre = adapter::centreRamp(table, builtIn());
    // Step 0 is device value 255, step 1 is 252, and each later step is 3 lower, so 126 sits at
    // step 1 + 126 / 3 = 43.
    const std::size_t step = 1 + (252 - 126) / 3;
    // The spread is taken over all three copies, 60 - 52 = 8, so a copy that is trimmed from the
    // mean still shows in the report.
    EXPECT_EQ(centre.quality.replicateSpreadL[step], 8);
    EXPECT_EQ(centre.lab[step].L, 52.5);  // 60 lies more than 4 from the median 53
    EXPECT_EQ(centre.quality.worstReplicateSpreadL, 8);
    EXPECT_EQ(centre.quality.worstReplicateDeviceValue, 126);
    ASSERT_EQ(centre.quality.warnings.size(), 1u);
    // The sentence names the tone by its ink percent rather than its device value: (255 - 126) /
    // 255 is 50.6%.
    EXPECT_EQ(centre.quality.warnings[0],
              "The three copies of the 50.6% tone disagree by 8.0 L*. Uneven lighting when measuring, or inconsistent "
              "coating, exposure and/or processing.");
}

// Each case disturbs the clean measurement in one way. The whole warning list is compared, so a
// case also fails when a second warning appears beside the expected one.
TEST(CalibrationRamps, EachQualityWarningHasItsSentence) {
    struct Case {
        const char* name;
        std::function<Table()> measurement;
        std::string warning;
    };
    const Case cases[] = {
        {"replicates",
         [] {
             Table table = fullMeasurement();
             // Device value 30 is 225 / 255 = 88.2% ink. The other two copies stay equal, so the
             // spread is the shift itself, 6.3.
             centreCopies(table, 30)[2]->lab.L += 6.3;
             return table;
         },
         "The three copies of the 88.2% tone disagree by 6.3 L*. Uneven lighting when measuring, or inconsistent "
         "coating, exposure and/or processing."},
        {"border ring",
         [] {
             Table table = fullMeasurement();
             for (Entry& entry : table.entries) {
                 if (entry.role == Role::border) entry.lab.L += 5;
             }
             return table;
         },
         "The border ring reads 5.0 L* away from the centre grid. The edges of the sheet did not come out like the "
         "middle."},
        {"top ramp",
         [] {
             Table table = fullMeasurement();
             for (Entry& entry : table.entries) {
                 // The shift is downward, yet the sentence gives 3.5 without a sign, because the
                 // residual is a root mean square.
                 if (entry.role == Role::ramp) entry.lab.L -= 3.5;
             }
             return table;
         },
         "The top ramp reads 3.5 L* away from the centre grid."},
        {"white corners",
         [] {
             Table table = fullMeasurement();
             // The other corner, id 0, keeps its 95, so the difference is 95 - 92.5 = 2.5.
             entryWithID(table, 51).lab.L = 92.5;
             return table;
         },
         "The two paper-white corners differ by 2.5 L*. Lighting may be falling off across the sheet."},
        {"reversed", [] { return fullMeasurement([](double percent) { return 20 + 0.6 * percent; }); },
         "Paper white did not measure lighter than maximum density. The ramp is reversed — check the target "
         "orientation."},
        {"flat", [] { return fullMeasurement([](double) { return 50.0; }); },
         "Paper white did not measure lighter than maximum density. The ramp is reversed — check the target "
         "orientation."},
    };
    // In the reversed case paper white reads 20 and maximum ink 80. In the flat case both read 50,
    // which shows that equal ends count as reversed too.
    for (const Case& c : cases) {
        const adapter::Ramp centre = adapter::centreRamp(c.measurement(), builtIn());
        EXPECT_EQ(centre.quality.warnings, std::vector<std::string>{c.warning}) << c.name;
    }
}

TEST(CalibrationRamps, WarningsComeInTheirFixedOrder) {
    Table table = fullMeasurement();
    centreCopies(table, 30)[2]->lab.L += 6.25;
    entryWithID(table, 51).lab.L = 92.5;
    for (Entry& entry : table.entries) {
        if (entry.role == Role::ramp) entry.lab.L -= 3.5;
    }
    // The corner was changed before the top ramp, but the ramp's sentence comes first: the order
    // belongs to the report, not to the edits.
    const auto warnings = adapter::centreRamp(table, builtIn()).quality.warnings;
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_TRUE(warnings[0].starts_with("The three copies"));
    EXPECT_TRUE(warnings[1].starts_with("The top ramp"));
    EXPECT_TRUE(warnings[2].starts_with("The two paper-white corners"));
}

TEST(CalibrationRamps, MissingReadingsAreReportedAsMissingSteps) {
    struct Case {
        const char* name;
        std::function<adapter::Ramp(Table&)> build;
        std::function<void(Table&)> remove;
        std::int64_t defined;
        std::int64_t measured;
    };
    const auto withoutCentreValue = [](Table& table) {
        std::erase_if(table.entries, [](const Entry& e) { return e.role == Role::center && e.dv8 == 126; });
    };
    const auto withoutID = [](std::int64_t id) {
        // The id is captured by value because the returned function runs after this call has
        // ended.
        return [id](Table& table) { std::erase_if(table.entries, [id](const Entry& e) { return e.id == id; }); };
    };
    const auto centre = [](Table& table) { return adapter::centreRamp(table, builtIn()); };
    const auto border = [](Table& table) { return adapter::borderRamp(table, builtIn()); };
    const auto top = [](Table& table) { return adapter::topRamp(table, builtIn()); };
    // The centre ramp counts all the values that were read, 85 of 86. The ring and the top ramp
    // count up to the first gap: without id 10 the measured steps are ids 0 to 9, so 10, although
    // later ids were read.
    const Case cases[] = {
        {"a centre value", centre, withoutCentreValue, 86, 85},
        {"the centre's paper white", centre, withoutID(52 + 16 * 7 + 8), 86, 85},
        {"ring id 10", border, withoutID(10), 51, 10},
        {"ring id 0", border, withoutID(0), 51, 0},
        {"top ramp cell 8", top, withoutID(315), 16, 7},
    };
    // Removing the centre's own white is a missing step even though the corners and the top ramp
    // still hold white readings: pooled patches add to the centre reading but do not replace it.
    for (const Case& c : cases) {
        Table table = fullMeasurement();
        c.remove(table);
        const auto error = adapterErrorOf([&] { c.build(table); });
        EXPECT_EQ(error.kind(), adapter::AdapterError::Kind::missingSteps) << c.name;
        EXPECT_EQ(error.stepsDefined(), c.defined) << c.name;
        EXPECT_EQ(error.stepsMeasured(), c.measured) << c.name;
    }
    Table table = fullMeasurement();
    withoutCentreValue(table);
    EXPECT_EQ(adapterErrorOf([&] { centre(table); }).description(),
              "The measurement covers only 85 of the 86 steps this target defines. Some patches were not read.");
    // Without the ring's second paper white the border ramp is still whole.
    Table noSecondWhite = fullMeasurement();
    // Id 51 is the top-right corner. The ramp ends at id 50 with 100 percent, so it does not need
    // this reading.
    withoutID(51)(noSecondWhite);
    EXPECT_EQ(adapter::borderRamp(noSecondWhite, builtIn()).stepCount(), 51);
}

TEST(CalibrationRamps, ReferencesWithoutTheRampsTheBuildersNeed) {
    const Table table = fullMeasurement();
    VLMCalibrationTargetReference oneCentreValue = builtIn();
    for (auto& patch : oneCentreValue.patches) {
        // With one device value for the whole centre grid the reference holds 1 step where the
        // builder needs 86. The table is complete; here the counts describe the reference.
        if (patch.role == Role::center) patch.dv8 = 126;
    }
    auto error = adapterErrorOf([&] { adapter::centreRamp(table, oneCentreValue); });
    EXPECT_EQ(error.stepsDefined(), 86);
    EXPECT_EQ(error.stepsMeasured(), 1);

    VLMCalibrationTargetReference smallRing = builtIn();
    // The builder asks the reference for 52 ring patches, including the second white corner. That
    // is why this case reports 52, while a missing reading is reported against the 51 ramp steps.
    smallRing.patches[20].role = Role::center;
    error = adapterErrorOf([&] { adapter::borderRamp(table, smallRing); });
    EXPECT_EQ(error.stepsDefined(), 52);
    EXPECT_EQ(error.stepsMeasured(), 51);

    VLMCalibrationTargetReference oneTopCell = builtIn();
    for (auto& patch : oneTopCell.patches) {
        // The top ramp starts at column 1, so only its first cell keeps the role.
        if (patch.role == Role::ramp && patch.col > 1) patch.role = Role::border;
    }
    error = adapterErrorOf([&] { adapter::topRamp(table, oneTopCell); });
    EXPECT_EQ(error.stepsDefined(), 16);
    EXPECT_EQ(error.stepsMeasured(), 1);

    EXPECT_EQ(adapter::AdapterError::noPaperWhite().description(), "No paper-white patch was measured.");
    EXPECT_EQ(adapter::AdapterError::noMaximumDensity().description(), "No maximum-density patch was measured.");
}

TEST(CalibrationRamps, DensityRangeOfTheEnds) {
    VLMCalibrationQualityReport report;
    report.paperWhiteL = 95;
    report.maximumDensityL = 10;
    // Y = ((L* + 16) / 116)³: paper white 0.8763 (D 0.0574), maximum ink 0.01126 (D 1.9484).
    EXPECT_NEAR(report.densityRange(), 1.891, 5e-4);
    report.maximumDensityL = 0;  // no finite density: counted as 0
    // Counting the missing density as 0 makes the range negative, 0 - 0.0574, rather than raising
    // an error.
    EXPECT_NEAR(report.densityRange(), -CIELab::logD(CIELab(95, 0, 0)).value(), 1e-12);
    EXPECT_EQ(VLMCalibrationQualityReport{}.densityRange(), 0);
}

TEST(CalibrationRamps, RampTextAndFileName) {
    const adapter::Ramp centre = adapter::centreRamp(fullMeasurement(), builtIn());
    EXPECT_EQ(centre.suggestedFileName("Print-A"), "Print-A-CalTarget-86");
    const auto text = centre.measurementFileText();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("GRAY\tLab_L\tA\tB\n0.00\t95.000\t0.500\t-1.000\n")) << text->substr(0, 80);
    EXPECT_TRUE(text->ends_with("\n100.00\t10.000\t0.500\t-1.000\n")) << text->substr(text->size() - 80);
    // One header line and 86 steps, each ended by a newline, make 87.
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 87);
}

TEST(CalibrationRamps, EvenSpacingNeedsTwoStepsFromZeroToHundred) {
    adapter::Ramp ramp;
    // A ramp with no step or a single one has no gap to judge and does not count as evenly spaced.
    EXPECT_FALSE(ramp.isEvenlySpaced());
    ramp.percents = {0};
    EXPECT_FALSE(ramp.isEvenlySpaced());
    ramp.percents = {0, 100};
    EXPECT_TRUE(ramp.isEvenlySpaced());
    ramp.percents = {0, 40, 100};
    EXPECT_FALSE(ramp.isEvenlySpaced());
    // The gaps are equal at 50, but the ends lie at 10 and 110 instead of 0 and 100.
    ramp.percents = {10, 60, 110};
    EXPECT_FALSE(ramp.isEvenlySpaced());
    // The middle step is 0.001 away from 50, too far for the default tolerance but within the 0.01
    // passed below.
    ramp.percents = {0, 50.001, 100};
    EXPECT_FALSE(ramp.isEvenlySpaced());
    EXPECT_TRUE(ramp.isEvenlySpaced(0.01));
}

// Argyll end to end. A gray printer simulated by a profile, read by Argyll's own fake instrument:
//   builtin_target_gray.ti1: CGATS of the built-in target, SAMPLE_ID 1…324 row by row, GRAY_K = the patch's
//       percent (%.5f), COLOR_REP "K"
//   falling_gray_output.icc: make_falling_gray_profile.c (Little CMS, ICC v2; L* 95 at no ink, 12 at full ink)
//   fakeread -l falling_gray_output.icc builtin_target_gray      -> builtin_target_gray.ti3 (GRAY_K, LAB_L/A/B)
TEST(CalibrationRamps, ArgyllMeasurementOfTheBuiltInTarget) {
    const std::string text =
        testing_support::readText(testing_support::fixture("shared/target/builtin_target_gray.ti3"));
    ArgyllCIELab reader(MeasurementReader::splitLines(text), MeasurementDataUsage::Correction);
    reader.processMeasurements();
    // Readings are paired with cells by position, so a lost one would shift all that follow. The
    // count is settled before the table is built.
    ASSERT_EQ(reader.measuredLab.size(), 324u);

    const Table table = Table::fromSampleIDOrderedLab(reader.measuredLab);
    const adapter::Ramp centre = adapter::centreRamp(table, builtIn());
    ASSERT_EQ(centre.stepCount(), 86);
    EXPECT_TRUE(centre.isEvenlySpaced());
    for (std::size_t i = 1; i < centre.lab.size(); ++i) EXPECT_LT(centre.lab[i].L, centre.lab[i - 1].L) << "step " << i;
    EXPECT_EQ(centre.quality.warnings, std::vector<std::string>{});

    // The profile's own density range: device gray 0 (no ink) and 1 (full ink) through Little CMS.
    cmsHPROFILE gray =
        cmsOpenProfileFromFile(testing_support::fixture("shared/target/falling_gray_output.icc").c_str(), "r");
    ASSERT_NE(gray, nullptr);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM transform =
        cmsCreateTransform(gray, TYPE_GRAY_16, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(transform, nullptr);
    // The two 16-bit pixels are the ends of the scale: ends[0] becomes bare paper and ends[1] full
    // ink.
    const cmsUInt16Number device[2] = {0, 65535};
    cmsCIELab ends[2];
    cmsDoTransform(transform, device, ends, 2);
    // Little CMS hands out plain handles, so the transform and both profiles are released by hand.
    cmsDeleteTransform(transform);
    cmsCloseProfile(lab);
    cmsCloseProfile(gray);
    // Only L* is passed on, with a and b set to 0. For the nominal 95 and 12 the range is 1.852 -
    // 0.057, about 1.79.
    const double profileRange = *CIELab::logD(CIELab(ends[1].L, 0, 0)) - *CIELab::logD(CIELab(ends[0].L, 0, 0));
    EXPECT_NEAR(ends[0].L, 95, 0.05);
    EXPECT_NEAR(centre.quality.densityRange(), profileRange, 0.01);

    // The committed chart really is the built-in target, row by row.
    const std::string chart =
        testing_support::readText(testing_support::fixture("shared/target/builtin_target_gray.ti1"));
    std::vector<double> percents;
    bool inData = false;
    // The order of the three checks matters: the end marker stops the loop before it is parsed as
    // a row, and the begin marker sets the flag only after the parsing step, so rows start on the
    // next line. Both markers are also prefixes of the format markers, which have to be excluded.
    for (const std::string& line : MeasurementReader::splitLines(chart)) {
        if (line.starts_with("END_DATA") && !line.starts_with("END_DATA_FORMAT")) break;
        // The second token of a row is the gray percent. Text that is not a number becomes -1,
        // which makes the comparison below fail at that row.
        if (inData) percents.push_back(platform::parseDouble(ArgyllCIELab::tokens(line).at(1)).value_or(-1));
        if (line.starts_with("BEGIN_DATA") && !line.starts_with("BEGIN_DATA_FORMAT")) inData = true;
    }
    ASSERT_EQ(percents.size(), 324u);
    // Percents written with five decimals are off by at most 0.000005, half the tolerance.
    for (std::size_t i = 0; i < 324; ++i)
        ASSERT_NEAR(percents[i],
                    builtIn().patch(static_cast<std::int64_t>(i / 18), static_cast<std::int64_t>(i % 18))->percent,
                    1e-5)
            << i;
}

}  // namespace
