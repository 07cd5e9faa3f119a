/*
 * Runs the linearization model from readings to finished curves. A measurement file, ready
 * readings or a mock wedge sets the inputs in the constructor, which also queues a correction run;
 * a quad update then applies the correction to the ink curves. Both work on a queue and report to
 * a fake delegate, so results and callback counts are read after waitUntilIdle or a delegate wait.
 * Edits of the raw readings take effect through a refresh, sort, revert or adopt, each of which
 * queues a new run. The last two tests check how inputs carry over and how the curve type is
 * chosen, without a model.
 */
#include "app/linearization/single_channel_linearization_model.h"

#include "app/linearization/correction_type_policy.h"
#include "app/linearization/sampling.h"
#include "app/linearization/sctv_correction_curve.h"
#include "app/linearization/v2_binary_linearization.h"
#include "linearization_model_support.h"

#include "platform/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace documents;
using namespace linearization;
using namespace linearization_test;
using namespace measurement;

using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// An empty list passes, so callers check the size first.
bool allFinite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The models are created inside the tests, so they are destroyed before the home and the delegate
// whose address they are given.
class LinearizationModelTest : public testing::Test {
protected:
    ModelHome home;
    FakeDelegate delegate;

    // The run has finished on return, so the delegate already stands at one callback and later
    // counts start from there. The readings go through text with four decimals, which is why some
    // comparisons with the original values allow 1e-4.
    std::unique_ptr<SingleChannelLinearizationModel> load(const std::vector<CIELab>& labs,
                                                          MeasurementDataUsage usage = MeasurementDataUsage::Correction,
                                                          CorrectionCurveType type = CorrectionCurveType::negative) {
        auto model =
            std::make_unique<SingleChannelLinearizationModel>(labFile("wedge.txt", labs), type, &delegate, usage);
        model->waitUntilIdle();
        return model;
    }

    // The placeholder model: its constructor queues a run and a quad update; both have finished on return.
    std::unique_ptr<SingleChannelLinearizationModel> placeholder(int channels = 2) {
        auto model = std::make_unique<SingleChannelLinearizationModel>(rampQuad(channels),
                                                                       CorrectionCurveType::negative, &delegate);
        model->waitUntilIdle();
        return model;
    }

    // Compares the whole line, level and area included, so a changed prefix counts as missing.
    bool logged(const std::string& line) {
        const auto lines = home.logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

}  // namespace

// ---- Intake ------------------------------------------------------------------------------------------------

TEST_F(LinearizationModelTest, ReadingAFileLogsRecordsAndRunsThePipelineOnce) {
    // 21 even steps from 95 to 15, 4 apart.
    const auto wedge = evenWedge(21, 95, 15);
    auto model = load(wedge);

    ASSERT_TRUE(delegate.waitForCurves(1));
    EXPECT_EQ(delegate.curves(), 1);
    EXPECT_TRUE(delegate.quads().empty());  // the screen asks for the quad itself
    EXPECT_FALSE(model->isStandIn());
    EXPECT_TRUE(logged("INFO | measurement | processMeasurementDataFile: begin file=wedge.txt"));
    // The steps are spread evenly over 0 to 100, so 21 of them lie 5 apart whatever their
    // lightness.
    EXPECT_THAT(model->inputs().cachedXScale.value(), ElementsAreArray(linearRamp(21, 0, 100)));
    // One array each for L, a and b.
    EXPECT_EQ(model->inputs().originalSeparatedLABArrays->size(), 3u);
    EXPECT_EQ(model->rawLocatedSamples().size(), 21u);
    ASSERT_TRUE(model->measurementProcessor());
    // These readings are for an ordinary correction, so no target ramps are set.
    EXPECT_FALSE(model->calibrationTargetRamps());

    // The file and the parsed readings are in the diagnostic context; the last record wins the working slot.
    const std::string context = home.diagnosticContext();
    EXPECT_THAT(context, HasSubstr("Measurement File: wedge.txt\n"));
    EXPECT_THAT(context, HasSubstr("Velmora Measurement Data File\nStep\tLab_L\tLab_A\tLab_B\n1\t95.0000"));
    EXPECT_THAT(context, HasSubstr("---- Working Data: originalMeasurements (post-parse) ----\ncount = 21\n"));

    // The delegate is called on the work queue, never on the calling thread.
    for (const auto id : delegate.threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(LinearizationModelTest, AFileWithoutAFilenameIsLoggedAsUnknown) {
    // The name is optional, and the log line then says "unknown".
    MeasurementFile file = labFile("wedge.txt", evenWedge(5, 90, 20));
    file.filename.reset();
    SingleChannelLinearizationModel model(file, CorrectionCurveType::negative, &delegate,
                                          MeasurementDataUsage::Correction);
    model.waitUntilIdle();
    EXPECT_TRUE(logged("INFO | measurement | processMeasurementDataFile: begin file=unknown"));
}

TEST_F(LinearizationModelTest, UnreadableAndOneStepFilesChangeNothingAndCallNothing) {
    struct Case {
        const char* name;
        std::string text;
        const char* errorLine;
    };
    // The first two texts yield no readings at all. The third can be read but holds a single step,
    // and a curve needs two, so it has an error line of its own.
    const Case cases[] = {
        {"not a measurement file", "hello\n1\n",
         "ERROR | measurement | processMeasurementDataFile: MeasurementDataFileProcessor returned nil"},
        {"a density list without values", "Density\nn/a\n",
         "ERROR | measurement | processMeasurementDataFile: MeasurementDataFileProcessor returned nil"},
        {"one step", "Density\n0.5\n",
         "ERROR | measurement | processMeasurementDataFile: fewer than 2 steps; nothing to correct"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared between the cases; without clearing it, the second case would pass on
        // the first one's line.
        home.clearLog();
        SingleChannelLinearizationModel model(textFile("bad.txt", c.text), CorrectionCurveType::negative, &delegate,
                                              MeasurementDataUsage::Correction);
        model.waitUntilIdle();
        EXPECT_TRUE(logged(c.errorLine));
        // A refused file leaves every input unset, so later calls can tell from these that there
        // is nothing to work on.
        EXPECT_FALSE(model.inputs().originalMeasurements);
        EXPECT_FALSE(model.inputs().rawMeasurements);
        EXPECT_FALSE(model.inputs().cachedXScale);
        EXPECT_FALSE(model.measurementProcessor());
        EXPECT_FALSE(model.results().correctionCurve);
        const auto lines = home.logLines();
        // The run itself must not have been started, not merely have failed.
        EXPECT_THAT(lines, Not(Contains(HasSubstr("setupCorrectionCurve"))));
    }
    // One delegate serves the three models, so zero covers them together.
    EXPECT_EQ(delegate.curves(), 0);
}

TEST_F(LinearizationModelTest, TheModelTakesReadingsAndTheirSourceWithoutReadingAFile) {
    const auto wedge = evenWedge(11, 90, 8);
    auto source = std::make_shared<MeasurementDataFileProcessor>();
    SingleChannelLinearizationModel model(MeasurementReadings{wedge, source}, CorrectionCurveType::negative, &delegate,
                                          MeasurementDataUsage::Correction);
    model.waitUntilIdle();
    EXPECT_EQ(model.inputs().originalMeasurements, wedge);
    EXPECT_EQ(model.inputs().rawMeasurements, wedge);
    // Two shared pointers are equal when they point to the same object, so the model keeps the
    // given source and makes no copy.
    EXPECT_EQ(model.measurementProcessor(), source);
    // Located samples come from reading a file, and none was read here.
    EXPECT_TRUE(model.rawLocatedSamples().empty());
    EXPECT_EQ(delegate.curves(), 1);
    EXPECT_FALSE(logged("INFO | measurement | processMeasurementDataFile: begin file=unknown"))
        << "reading the file is the intake's";

    home.clearLog();
    // Absent readings end in the same error line as an unreadable file.
    SingleChannelLinearizationModel none(std::nullopt, CorrectionCurveType::negative, &delegate,
                                         MeasurementDataUsage::Correction);
    none.waitUntilIdle();
    EXPECT_TRUE(logged("ERROR | measurement | processMeasurementDataFile: MeasurementDataFileProcessor returned nil"));
    EXPECT_FALSE(none.inputs().rawMeasurements);
    EXPECT_FALSE(none.measurementProcessor());
    // Still the callback of the first model.
    EXPECT_EQ(delegate.curves(), 1);
}

TEST_F(LinearizationModelTest, AChartReadThreeTimesCollapsesToOneStepPerDeviceValue) {
    // A CGATS chart of 21 gray steps measured three times in a row: each step's device value appears three times.
    std::string cgats =
        "CGATS.17\nNUMBER_OF_FIELDS\t8\nBEGIN_DATA_FORMAT\nSAMPLE_ID\tSAMPLE_NAME\tRGB_R\tRGB_G\tRGB_B\tLAB_L\t"
        "LAB_A\tLAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t63\nBEGIN_DATA\n";
    int id = 1;
    for (int run = 0; run < 3; ++run) {
        for (int k = 0; k < 21; ++k) {
            // Whole-number arithmetic: k = 1 gives 255 − 12 = 243 and k = 20 gives 0. The 21
            // values are all different, so equal device values mean the same step.
            const std::string device = std::to_string(255 - k * 255 / 20);
            // The name differs on each row, so the device values are what ties the three reads of
            // a step together.
            cgats += std::to_string(id) + "\tA" + std::to_string(id) + "\t" + device + "\t" + device + "\t" + device +
                     "\t" + std::to_string(95 - 4 * k + 0.1 * run) + "\t0\t0\n";
            ++id;
        }
    }
    cgats += "END_DATA\n";

    SingleChannelLinearizationModel corrected(textFile("thrice.txt", cgats), CorrectionCurveType::negative, &delegate,
                                              MeasurementDataUsage::Correction);
    // The inputs are set when the constructor returns; there is no need to wait for the run.
    ASSERT_TRUE(corrected.inputs().originalMeasurements);
    const auto& steps = *corrected.inputs().originalMeasurements;
    ASSERT_EQ(steps.size(), 21u);
    // (95 + 95.1 + 95.2) / 3 = 95.1.
    EXPECT_NEAR(steps.front().L, 95.1, 1e-9);  // the three reads of a step averaged
    EXPECT_NEAR(steps.back().L, 15.1, 1e-9);
    EXPECT_EQ(corrected.inputs().cachedXScale->size(), 21u);
}

// Readings of a 21-step ramp taken three times in a row stay 63 steps; for ordinary corrections they are
// regrouped step by step, for the calibration target they keep the order they were read in.
TEST_F(LinearizationModelTest, ReadingsWithoutDeviceValuesTakenRunAfterRunAreRegroupedByStep) {
    std::vector<CIELab> threeRuns;
    for (int run = 0; run < 3; ++run) {
        std::vector<CIELab> wedge = evenWedge(21, 95, 12);
        // Each run lies 0.1 higher than the one before, which marks where a reading came from
        // after regrouping.
        for (auto& lab : wedge) lab.L += 0.1 * run;
        threeRuns.insert(threeRuns.end(), wedge.begin(), wedge.end());
    }
    auto regrouped = load(threeRuns, MeasurementDataUsage::Correction);
    const auto& steps = *regrouped->inputs().originalMeasurements;
    ASSERT_EQ(steps.size(), 63u);
    const std::vector<double> L = lightnessOf(steps);
    // The first three values are step 0 from runs 0, 1 and 2; the fourth is step 1 of the first
    // run, 95 − 83/20 = 90.85.
    EXPECT_THAT(std::vector<double>(L.begin(), L.begin() + 4),
                testing::Pointwise(testing::DoubleNear(1e-4), std::vector<double>{95, 95.1, 95.2, 95 - 83.0 / 20}));
    // Regrouping happens before the originals are stored, so a revert keeps the regrouped order.
    EXPECT_EQ(regrouped->inputs().rawMeasurements, regrouped->inputs().originalMeasurements);

    // Calibration-target readings are matched by position and keep their order.
    auto asRead = load(threeRuns, MeasurementDataUsage::PellorDN86x3);
    EXPECT_THAT(lightnessOf(*asRead->inputs().originalMeasurements),
                testing::Pointwise(testing::DoubleNear(1e-4), lightnessOf(threeRuns)));
}

// The committed measurement files of the intake run from file to a linearized quad.
TEST_F(LinearizationModelTest, FixtureFilesRunFromFileToALinearizedQuad) {
    const char* fixtures[] = {
        "app/linearization/encodings/density_utf8.txt",
        "shared/measurement/cgats17_density.txt",
        "app/linearization/argyll/gray_wedge.ti3",
        "app/linearization/argyll/gray_wedge_twice.ti3",
    };
    // The delegate keeps counting over the whole loop, so each pass waits for one callback more
    // than the last.
    int curves = 0;
    std::size_t quads = 0;
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        SingleChannelLinearizationModel model(fixtureFile(fixture), CorrectionCurveType::negative, &delegate,
                                              MeasurementDataUsage::Correction);
        ASSERT_TRUE(delegate.waitForCurves(++curves));
        // The curves to linearize must be in place before updateLinearization. The correction has
        // been reported by now, so the update finds both of its inputs.
        model.inputs().inputQuadValues = rampQuad(3);
        model.updateLinearization();
        ASSERT_TRUE(delegate.waitForQuads(++quads));
        model.waitUntilIdle();

        // A copy taken once the queue is idle, so the checks below look at one state.
        const auto results = model.results();
        ASSERT_TRUE(results.smoothedMeasurements);
        // Smoothing brings any number of steps to 256 values, the length the quad's channels have.
        EXPECT_EQ(results.smoothedMeasurements->size(), 256u);
        ASSERT_TRUE(results.correctionCurve && results.correctionCurve->correctionCurveArray);
        const auto& correction = *results.correctionCurve->correctionCurveArray;
        ASSERT_EQ(correction.size(), 256u);
        EXPECT_TRUE(allFinite(correction));
        // The correction is tied to 0 and 100 exactly at its ends.
        EXPECT_EQ(correction.front(), 0);
        EXPECT_EQ(correction.back(), 100);
        ASSERT_TRUE(results.quadToSave);
        // Without curves set by the screen, the ones to save are the output of the linearization.
        EXPECT_EQ(results.quadToSave, results.outputQuadValues);
        EXPECT_EQ(delegate.quads().back(), *results.quadToSave);
        ASSERT_EQ(results.quadToSave->size(), 3u);
        for (const auto& channel : *results.quadToSave) {
            ASSERT_EQ(channel.size(), 256u);
            EXPECT_TRUE(allFinite(channel));
        }
    }
}

// ---- Rearranging -------------------------------------------------------------------------------------------

TEST_F(LinearizationModelTest, SortingPutsTheLightestFirstKeepingTiesInOrder) {
    auto model = load(evenWedge(5, 90, 20));
    // The a values 1 and 2 tell the two steps of lightness 50 apart, so a change in their order
    // would show.
    model->rawMeasurements() = std::vector<CIELab>{CIELab(20, 1, 0), CIELab(50, 1, 0), CIELab(notANumber, 0, 0),
                                                   CIELab(50, 2, 0), CIELab(90, 0, 0)};
    // NaN breaks the ordering rules a sort relies on when compared plainly, so it needs a place of
    // its own.
    model->sortMeasurements();
    const auto& sorted = *model->rawMeasurements();
    EXPECT_EQ(sorted[0], CIELab(90, 0, 0));
    EXPECT_EQ(sorted[1], CIELab(50, 1, 0));
    EXPECT_EQ(sorted[2], CIELab(50, 2, 0));
    EXPECT_EQ(sorted[3], CIELab(20, 1, 0));
    EXPECT_TRUE(std::isnan(sorted[4].L));  // an unreadable step goes last
    model->waitUntilIdle();
    // The NaN step cannot be smoothed: the run ends with its error line and no callback.
    EXPECT_TRUE(logged("ERROR | linearization | setupCorrectionCurve: updateSmoothedValues returned nil"));
    // The one callback is from loading; the failed run after sorting adds none.
    EXPECT_EQ(delegate.curves(), 1);
}

TEST_F(LinearizationModelTest, PivotingReadsTheChartColumnByColumn) {
    auto model = load(evenWedge(21, 95, 5));
    std::vector<CIELab> steps;
    for (int i = 0; i < 21; ++i) steps.emplace_back(i, 0, 0);
    // 21 raw steps select a pivot of 7, giving r = 21 / 7 = 3. The result takes every third value
    // from 0, then from 1, then from 2.
    EXPECT_THAT(lightnessOf(model->pivotMeasurements(steps)),
                ElementsAre(0, 3, 6, 9, 12, 15, 18, 1, 4, 7, 10, 13, 16, 19, 2, 5, 8, 11, 14, 17, 20));
    // Fewer values than the pivot give nothing; extra values beyond r·p are dropped.
    EXPECT_TRUE(model->pivotMeasurements(neutral({1, 2, 3})).empty());
    std::vector<CIELab> twentyTwo = steps;
    twentyTwo.emplace_back(21, 0, 0);
    // 22 / 7 is still 3, so 3 × 7 = 21 values are read. The pivot comes from the raw step count,
    // not from the length of the list passed in.
    EXPECT_EQ(model->pivotMeasurements(twentyTwo).size(), 21u);

    struct Case {
        int rawCount;
        std::size_t pivot;
    };
    // The raw counts with the pivot each selects: 40 / 10 = 4, 51 / 17 = 3, 128 / 8 = 16 and 256 /
    // 16 = 16.
    for (const Case c : {Case{40, 10}, Case{51, 17}, Case{128, 8}, Case{256, 16}}) {
        SCOPED_TRACE(c.rawCount);
        // Must come before the pivoting, which looks up the size of the raw list.
        model->rawMeasurements() = evenWedge(c.rawCount, 95, 5);
        std::vector<CIELab> values;
        for (int i = 0; i < c.rawCount; ++i) values.emplace_back(i, 0, 0);
        const auto pivoted = lightnessOf(model->pivotMeasurements(values));
        ASSERT_EQ(pivoted.size(), static_cast<std::size_t>(c.rawCount));
        const std::size_t r = c.rawCount / c.pivot;
        EXPECT_EQ(pivoted[1], static_cast<double>(r));  // the second element is the next row of column 0
        EXPECT_EQ(pivoted[c.pivot], 1.0);               // the second column starts at element 1
    }
}

TEST_F(LinearizationModelTest, PivotingAnUnknownChartSizeLogsAndKeepsTheOrder) {
    // 30 steps match no chart size with a pivot.
    auto model = load(evenWedge(30, 95, 5));
    const auto steps = evenWedge(30, 1, 30);
    EXPECT_EQ(model->pivotMeasurements(steps), steps);
    EXPECT_THAT(home.systemLogMessages(), Contains("Can't determine pivot value"));

    // An unreadable file is the way to get a model that has no raw measurements.
    SingleChannelLinearizationModel empty(textFile("bad.txt", "hello\n"), CorrectionCurveType::negative, &delegate,
                                          MeasurementDataUsage::Correction);
    EXPECT_EQ(empty.pivotMeasurements(steps), steps);  // without raw measurements nothing is pivoted
}

TEST_F(LinearizationModelTest, RefreshingDerivesDmaxFromTheLastRawStep) {
    auto model = load(evenWedge(5, 90, 20));
    EXPECT_EQ(model->inputs().dmax, 0);  // reading a file leaves dmax alone
    struct Case {
        double lastL;
        double dmax;
    };
    // Density is −log10 of the luminance. For L above 8 that is ((L + 16) / 116)³, below it L × 27
    // / 24389, so 10 and 4 take one branch each.
    for (const Case c : {Case{10, -std::log10(std::pow(26.0 / 116.0, 3))}, Case{4, -std::log10(4 * 27.0 / 24389)}}) {
        // Changing the step in place does not update dmax; the refresh does.
        model->rawMeasurements()->back().L = c.lastL;
        model->refreshFromRawMeasurements();
        EXPECT_DOUBLE_EQ(model->inputs().dmax, c.dmax);
    }
    EXPECT_NEAR(-std::log10(std::pow(26.0 / 116.0, 3)), 1.948, 5e-4);
    EXPECT_NEAR(-std::log10(4 * 27.0 / 24389), 2.354, 5e-4);
    model->waitUntilIdle();
    // One run from loading and one for each of the two refreshes.
    EXPECT_EQ(delegate.curves(), 3);
    EXPECT_FALSE(model->needsSmoothing());  // the refreshes' requests were handed to runs that smoothed
}

TEST_F(LinearizationModelTest, RevertingGoesBackToTheOriginalsAndRebuildsTheTarget) {
    const auto wedge = evenWedge(11, 92, 18);
    auto model = load(wedge);
    // A copy of the target before any edit, compared again after the revert.
    const auto first = model->results().linearOutputLabL;

    // An edit of the darkest step with a new target moves the target's end; a refresh alone keeps the target.
    model->rawMeasurements()->back().L = 8;
    // Has to be set before the refresh, since the run it queues reads the flag to decide whether
    // to rebuild the target.
    model->setLinearTargetNeedsUpdate(true);
    model->refreshFromRawMeasurements();
    model->waitUntilIdle();
    const auto edited = model->results().linearOutputLabL;
    EXPECT_NE(edited, first);
    (*model->rawMeasurements())[3].L = 40;
    model->refreshFromRawMeasurements();
    model->waitUntilIdle();
    // The readings changed but the flag was not set, so the target built for the darkest step of 8
    // stays.
    EXPECT_EQ(model->results().linearOutputLabL, edited);
    // The run that rebuilt the target also cleared the flag.
    EXPECT_FALSE(model->linearTargetNeedsUpdate());

    // Unlike a refresh, a revert brings the target back without the caller setting the flag.
    model->revertMeasurements();
    EXPECT_EQ(model->rawMeasurements(), model->inputs().originalMeasurements);
    // Edits touched the raw list alone, so the originals still hold the value read from the file.
    EXPECT_NEAR((*model->rawMeasurements())[3].L, wedge[3].L, 1e-4);
    model->waitUntilIdle();
    // The same readings give exactly the same target, so nothing of the edits lingers.
    EXPECT_EQ(model->results().linearOutputLabL, first);
    EXPECT_FALSE(model->linearTargetNeedsUpdate());
    EXPECT_FALSE(model->needsSmoothing());
    // Loading, two refreshes and the revert.
    EXPECT_EQ(delegate.curves(), 4);
}

TEST_F(LinearizationModelTest, RefreshAndRevertWithoutMeasurementsDoNothing) {
    SingleChannelLinearizationModel model(textFile("bad.txt", "hello\n"), CorrectionCurveType::negative, &delegate,
                                          MeasurementDataUsage::Correction);
    model.refreshFromRawMeasurements();
    model.revertMeasurements();
    model.sortMeasurements();
    // An empty list counts as no measurements, just like an unset one.
    model.rawMeasurements() = std::vector<CIELab>{};
    model.refreshFromRawMeasurements();
    model.waitUntilIdle();
    EXPECT_TRUE(logged("ERROR | measurement | refreshFromRawMeasurements: no raw measurements; nothing to refresh"));
    EXPECT_TRUE(logged("ERROR | measurement | revertMeasurements: no original measurements; nothing to revert"));
    // None of the calls may start a run that would report back.
    EXPECT_EQ(delegate.curves(), 0);
}

TEST_F(LinearizationModelTest, AdoptingMeasurementsFromTheProcessorRunsAgain) {
    auto model = load(evenWedge(21, 95, 5));
    MeasurementDataFileProcessor processor;
    // The processor is filled by hand with both lists, as adopting takes its readings from there
    // and reads no file.
    processor.rawMeasurements = evenWedge(11, 90, 10);
    processor.originalMeasurements = processor.rawMeasurements;
    model->adoptMeasurements(processor);
    model->waitUntilIdle();
    // The scale follows the new number of steps, from 21 down to 11.
    EXPECT_EQ(model->inputs().cachedXScale->size(), 11u);
    EXPECT_EQ(delegate.curves(), 2);

    // The raw list still has its 11 steps; empty originals are enough for the model to refuse.
    processor.originalMeasurements = std::vector<CIELab>{};
    model->adoptMeasurements(processor);  // an empty list changes nothing further
    model->waitUntilIdle();
    EXPECT_EQ(model->inputs().cachedXScale->size(), 11u);
    EXPECT_EQ(delegate.curves(), 2);
}

// ---- Placeholder model -------------------------------------------------------------------------------------

TEST_F(LinearizationModelTest, ThePlaceholderStartsFromTwentyOneMockSteps) {
    // 99.9, then the 19 values from 95 to 5 in fives, then 0.1: 21 steps in all. The ends stay
    // just inside 0 and 100.
    std::vector<double> expected{99.9};
    for (int L = 95; L >= 5; L -= 5) expected.push_back(L);
    expected.push_back(0.1);
    EXPECT_THAT(lightnessOf(SingleChannelLinearizationModel::mocLab()), ElementsAreArray(expected));
    for (const auto& lab : SingleChannelLinearizationModel::mocLab()) EXPECT_TRUE(lab.a == 0 && lab.b == 0);

    auto model = placeholder(2);
    ASSERT_TRUE(delegate.waitForCurves(1));
    ASSERT_TRUE(delegate.waitForQuads(1));
    EXPECT_EQ(delegate.curves(), 1);
    EXPECT_EQ(delegate.quads().size(), 1u);
    // This flag tells mock readings from measured ones; it is false for a model that read a file.
    EXPECT_TRUE(model->isStandIn());
    EXPECT_EQ(model->inputs().rawMeasurements, SingleChannelLinearizationModel::mocLab());
    EXPECT_EQ(model->inputs().originalMeasurements, SingleChannelLinearizationModel::mocLab());
    EXPECT_THAT(model->inputs().cachedXScale.value(), ElementsAreArray(linearRamp(21, 0, 100)));
    EXPECT_EQ(model->quadToSave(), delegate.quads().front());
    EXPECT_THAT(home.diagnosticContext(), HasSubstr("---- Working Data: inputQuadValues ----"));
    // The quad update was queued after the pipeline run, so it used the new correction.
    const auto lines = home.logLines();
    // The line also pins the starting settings: smoothing requested, an averaging window of 3 and
    // a factor of 1.
    const auto begin = std::find(lines.begin(), lines.end(),
                                 "DEBUG | linearization | setupCorrectionCurve: begin (needsSmoothing=true, "
                                 "avgWindowSize=3, desampleFactor=1.0)");
    const auto quad = std::find(lines.begin(), lines.end(), "DEBUG | linearization | updateLinearization: begin");
    // Both lines must exist before their positions are compared; a missing one would be the end
    // iterator.
    ASSERT_NE(begin, lines.end());
    ASSERT_NE(quad, lines.end());
    // Iterators into the same list, so the smaller one was logged earlier.
    EXPECT_LT(begin, quad);
}

TEST_F(LinearizationModelTest, CurvesToSaveSetByTheScreenLastUntilTheNextQuadUpdate) {
    auto model = placeholder(2);
    // Copied, because the model's own value is replaced below.
    const QuadCurveSet linearized = *model->quadToSave();
    // Small on purpose and unlike any linearized quad, so a replaced value shows at once.
    const QuadCurveSet reversed{{3, 2, 1}, {6, 5, 4}};
    // A quad update queued before the curves are set does not replace them, whenever it runs.
    model->updateLinearization();
    model->setQuadToSave(reversed);
    // Setting the curves does not go through the queue, so they can be read back without waiting.
    EXPECT_EQ(model->quadToSave(), reversed);  // at once
    model->waitUntilIdle();
    EXPECT_EQ(model->quadToSave(), reversed);
    // Nor does a correction run.
    model->setupCorrectionCurve();
    model->waitUntilIdle();
    EXPECT_EQ(model->results().quadToSave, reversed);
    // The linearization's output is kept apart from the curves to save, so setting the latter
    // loses nothing.
    EXPECT_EQ(model->results().outputQuadValues, linearized);
    // The next quad update brings fresh curves.
    model->updateLinearization();
    model->waitUntilIdle();
    // The inputs did not change, so the fresh curves equal the first ones.
    EXPECT_EQ(model->quadToSave(), linearized);
    EXPECT_EQ(model->results().quadToSave, linearized);
}

TEST(LinearizationInputs, ANewMeasurementKeepsTheCurveAndForAnOrdinaryOneTheRefinement) {
    // Each field gets a value that differs from its default, so one that slips through into the
    // next inputs is noticed.
    LinearizationInputs previous;
    previous.inputQuadValues = QuadCurveSet{std::vector<double>(256, 7)};
    previous.baseCorrectionCurve = std::vector<double>(256, 50);
    previous.baseCorrectionName = "Run 1";
    previous.iteration = 3;
    previous.correctionCurveType = CorrectionCurveType::positve;
    previous.dmax = 2.1;
    previous.rawMeasurements = std::vector<CIELab>{CIELab(90, 0, 0), CIELab(10, 0, 0)};
    previous.avgWindowSize = 7;
    previous.useManualCurve = true;

    const struct {
        InputsCarriedOver what;
        bool refinement;
    } cases[] = {{InputsCarriedOver::curve, false}, {InputsCarriedOver::curveAndRefinement, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refinement);
        LinearizationInputs next;
        // Set unlike the previous inputs, to show that the new measurement's own choice is kept.
        next.correctionCurveType = CorrectionCurveType::negative;
        carryOverInputs(previous, next, c.what);
        // The quad is carried over in both modes.
        EXPECT_EQ(next.inputQuadValues, previous.inputQuadValues);
        EXPECT_EQ(next.baseCorrectionCurve.has_value(), c.refinement);
        EXPECT_EQ(next.baseCorrectionName.has_value(), c.refinement);
        // Without the refinement the count starts again at 1, since there is no base correction
        // left to build on.
        EXPECT_EQ(next.iteration, c.refinement ? 3 : 1);
        if (c.refinement) {
            EXPECT_EQ(next.baseCorrectionCurve, previous.baseCorrectionCurve);
            EXPECT_EQ(next.baseCorrectionName, "Run 1");
        }
        // Nothing else carries over.
        EXPECT_EQ(next.correctionCurveType, CorrectionCurveType::negative);
        // Back to the defaults: dmax 0, no readings, a window of 3 and no manual curve.
        EXPECT_EQ(next.dmax, 0);
        EXPECT_FALSE(next.rawMeasurements);
        EXPECT_EQ(next.avgWindowSize, 3);
        EXPECT_FALSE(next.useManualCurve);
    }
}

TEST(CorrectionTypePolicy, ReadsTheSettingAndDecidesTheCurveType) {
    // Comes before the settings are used, so the changes below stay inside the test's own home.
    testing_support::IsolatedHome home;
    platform::Settings& settings = platform::Settings::standard();
    // Nothing is stored yet, so this is the policy used when the setting is absent.
    EXPECT_EQ(CorrectionTypePolicy::fromSettings(settings).kind, CorrectionTypePolicy::Kind::negativeUnlessChecked);
    settings.set(CorrectionTypePolicy::settingKey, platform::Json("positiveOnly"));
    EXPECT_EQ(CorrectionTypePolicy::fromSettings(settings).kind, CorrectionTypePolicy::Kind::positiveOnly);
    settings.set(CorrectionTypePolicy::settingKey, platform::Json("sometimes"));
    // An unknown word falls back to that same policy and does not keep the previous one.
    EXPECT_EQ(CorrectionTypePolicy::fromSettings(settings).kind, CorrectionTypePolicy::Kind::negativeUnlessChecked);

    const CorrectionTypePolicy positiveOnly{CorrectionTypePolicy::Kind::positiveOnly};
    const CorrectionTypePolicy negative{CorrectionTypePolicy::Kind::negativeUnlessChecked};
    // The argument makes no difference under this policy; under the other one, true switches the
    // curve type.
    EXPECT_EQ(positiveOnly.curveType(false), CorrectionCurveType::positve);
    EXPECT_EQ(positiveOnly.curveType(true), CorrectionCurveType::positve);
    EXPECT_EQ(negative.curveType(false), CorrectionCurveType::negative);
    EXPECT_EQ(negative.curveType(true), CorrectionCurveType::positve);
}
