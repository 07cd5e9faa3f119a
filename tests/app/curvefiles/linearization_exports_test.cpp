/*
 * Checks the saving of a linearization's measurements, curves, cube table and gray and soft-proof
 * profiles through a save panel. A test builds a model from a synthetic wedge, queues the path the
 * scripted prompter will answer with, calls an export, and compares the bytes on disk with what
 * the matching builder gives for the model's data. The comparison therefore covers which data,
 * order and scale reach the builder, not the file format itself. The path has to be queued before
 * the export, because a save panel without a queued answer counts as cancelled.
 */
#include "app/curvefiles/linearization_exports.h"

#include "app/color/gray_ramp_icc_builder.h"
#include "app/color/icc_profile_save.h"
#include "app/color/photoshop_cube_lut.h"
#include "app/color/soft_proof_icc.h"
#include "app/curvefiles/photoshop_curve.h"
#include "app/linearization/linearization_delegate.h"
#include "app/linearization/linearization_record.h"
#include "app/linearization/measurement_file.h"
#include "app/linearization/single_channel_linearization_model.h"
#include "app/base/vlm_log.h"
#include "shared/documents/app_support_paths.h"
#include "support/test_support.h"

#include "platform/files.h"
#include "platform/prompter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

using namespace color;
using namespace curvefiles;
using namespace documents;
using namespace linearization;
using namespace measurement;

namespace fs = std::filesystem;
using testing::ElementsAre;

namespace {

// The model takes a delegate by address. This one ignores its calls, so the tests depend on the
// model's own state after waitUntilIdle().
class NoDelegate : public LinearizationDelegate {
public:
    void linearizedQuadDidUpdate(const std::vector<std::vector<double>>&) override {}
    void correctionCurveDidUpdate() override {}
};

std::vector<CIELab> wedge() {
    std::vector<CIELab> labs;
    for (int k = 0; k < 21; ++k) labs.emplace_back(95 - 80 * std::pow(k / 20.0, 1.6), 0.5 - 0.05 * k, 1.0 + 0.1 * k);
    return labs;
}

// Puts a builder's bytes into the string form readText() returns, so that binary files compare
// with ==, zero bytes included.
std::string bytesText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Member order matters: home is constructed before logger, whose folder is looked up through
// AppSupportPaths. The scoped objects follow what they refer to and are therefore destroyed first.
class LinearizationExportsTest : public testing::Test {
protected:
    LinearizationExportsTest() : logger(AppSupportPaths::logsDirectory()), scopedLog(logger) {}
    // Drains the log while the isolated home still exists, since members are destroyed after this
    // body.
    ~LinearizationExportsTest() override { logger.drain(); }

    // Waits for the model to settle before updateTargetLab() computes the predicted ramp, which
    // the corrected soft-proof exports read through targetCIELab(). The model refers to the
    // fixture's delegate, so it must not outlive the fixture; a local of the test body doesn't.
    std::unique_ptr<SingleChannelLinearizationModel> model(CorrectionCurveType type = CorrectionCurveType::negative) {
        MeasurementFile file("/measurements/wedge.txt", measurementDataText(wedge()));
        auto loaded =
            std::make_unique<SingleChannelLinearizationModel>(file, type, &delegate, MeasurementDataUsage::Correction);
        loaded->waitUntilIdle();
        loaded->updateTargetLab();
        return loaded;
    }
    // The text holds no readings, so this model has nothing to export. Loading it raises an alert,
    // so a test that counts requests must start counting after this call.
    std::unique_ptr<SingleChannelLinearizationModel> emptyModel() {
        MeasurementFile file("/measurements/none.txt", "hello\n");
        auto empty = std::make_unique<SingleChannelLinearizationModel>(file, CorrectionCurveType::negative, &delegate,
                                                                       MeasurementDataUsage::Correction);
        empty->waitUntilIdle();
        return empty;
    }

    // Queues one answer for one save panel, so it is called once before each export that should
    // write.
    fs::path target(const std::string& name) {
        const fs::path path = folder.path() / name;
        prompter.pushSavePanelResult(path);
        return path;
    }
    std::vector<platform::SavePanelRequest> panels() const {
        std::vector<platform::SavePanelRequest> found;
        for (const auto& request : prompter.requests())
            if (const auto* panel = std::get_if<platform::SavePanelRequest>(&request)) found.push_back(*panel);
        return found;
    }
    // Needs a model with a finished correction, since neither dereference is checked. The values
    // run from 0 to 100.
    static std::vector<double> correctionOf(const SingleChannelLinearizationModel& m) {
        return *m.results().correctionCurve->correctionCurveArray;
    }

    testing_support::IsolatedHome home;
    base::VLMLog logger;
    base::VLMLog::ScopedShared scopedLog;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    platform::TemporaryDirectory folder;
    NoDelegate delegate;
};

}  // namespace

TEST(LinearizationExportValues, CurveFilesGetTheStoredOrderAndProfilesTheUnitRange) {
    // A negative's curve is neither reversed nor inverted on its way to the file; both types give
    // the same values.
    for (const auto type : {CorrectionCurveType::negative, CorrectionCurveType::positve})
        EXPECT_THAT(LinearizationExports::curveFileValues({0, 10, 40, 100}, type), ElementsAre(0, 10, 40, 100));
    // The values themselves tell the scale. A maximum above 1 means percent and divides the curve
    // by 100, so 50 becomes 0.5 and even 1.5 becomes 0.015, while a curve that ends at exactly 1
    // passes unchanged.
    EXPECT_THAT(LinearizationExports::transferCurve({0, 50, 100}), ElementsAre(0, 0.5, 1));
    EXPECT_THAT(LinearizationExports::transferCurve({0, 0.5, 1}), ElementsAre(0, 0.5, 1));
    EXPECT_THAT(LinearizationExports::transferCurve({0, 1.5}), ElementsAre(0, 0.015));
}

TEST_F(LinearizationExportsTest, MeasurementsAreSavedAsMeasurementText) {
    auto m = model();
    const fs::path path = target("Pt-Pd.txt");
    LinearizationExports::saveMeasurementData(*m, "Pt-Pd.txt");
    ASSERT_EQ(panels().size(), 1u);
    EXPECT_EQ(panels()[0].suggestedName, "Pt-Pd.txt");
    EXPECT_THAT(panels()[0].allowedExtensions, ElementsAre("txt"));
    const std::string text = testing_support::readText(path);
    // The expected text comes from the same formatter, so the line count below pins its shape
    // separately.
    EXPECT_EQ(text, measurementDataText(*m->smoothedMeasurements()));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 257);  // 258 lines, no line feed after the last
    EXPECT_TRUE(prompter.alerts().empty());

    // Cancelling writes nothing.
    LinearizationExports::saveMeasurementData(*m, "Other.txt");
    EXPECT_FALSE(fs::exists(folder.path() / "Other.txt"));
}

// Alerts add up over the three exports, so the checks read index 0, 1 and 2 in turn. The file
// inside the first folder shows that the folder was not removed to make room.
TEST_F(LinearizationExportsTest, AFailedWriteIsToldAndKeepsWhatWasThere) {
    auto m = model();
    // The chosen name is taken by a folder: the file cannot replace it.
    const fs::path blocked = target("Blocked.txt");
    platform::createDirectories(blocked);
    testing_support::writeText(blocked / "inside.txt", "keep");
    LinearizationExports::saveMeasurementData(*m, "Blocked.txt");
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "Could not save measurements file!");
    EXPECT_FALSE(prompter.alerts()[0].message.empty());
    EXPECT_EQ(prompter.alerts()[0].style, platform::AlertStyle::warning);
    EXPECT_EQ(testing_support::readText(blocked / "inside.txt"), "keep");

    // Each panel writes its own type: the folders in the way carry those names.
    platform::createDirectories(target("Blocked.acv"));
    LinearizationExports::saveCorrectionACV(*m);
    ASSERT_EQ(prompter.alerts().size(), 2u);
    EXPECT_EQ(prompter.alerts()[1].title, "Could not save curve file!");

    platform::createDirectories(target("Blocked.icc"));
    LinearizationExports::saveICC(*m, "Blocked.txt");
    ASSERT_EQ(prompter.alerts().size(), 3u);
    EXPECT_EQ(prompter.alerts()[2].title, ICCProfileSaving::writeFailedTitle);
}

TEST_F(LinearizationExportsTest, PhotoshopCurvesCarryTheCorrectionAndTheSoftProofTints) {
    // The negative flag handed to the curve builder follows the model's type, so both types run
    // with a fresh model. The passes share one path, and the second replaces the first file.
    for (const auto type : {CorrectionCurveType::negative, CorrectionCurveType::positve}) {
        SCOPED_TRACE(static_cast<int>(type));
        auto m = model(type);
        const fs::path path = target("correction.acv");
        LinearizationExports::saveCorrectionACV(*m);
        PhotoshopCurve_UInt16 expected(acvType::correction, type == CorrectionCurveType::negative, correctionOf(*m));
        EXPECT_EQ(testing_support::readText(path), bytesText(expected.fileBytes()));
    }

    // The measured proof takes the smoothed readings and the corrected proof the predicted ramp.
    // Both are Lab ramps, so a mix-up would show in the bytes alone.
    auto m = model();
    const fs::path measured = target("measured.acv");
    LinearizationExports::saveMeasuredSoftProofACV(*m);
    EXPECT_EQ(testing_support::readText(measured),
              bytesText(PhotoshopCurve_UInt16(acvType::softproof, m->smoothedMeasurements()).fileBytes()));

    const fs::path corrected = target("corrected.acv");
    LinearizationExports::saveCorrectedSoftProofACV(*m);
    EXPECT_EQ(testing_support::readText(corrected),
              bytesText(PhotoshopCurve_UInt16(acvType::softproof, m->targetCIELab()).fileBytes()));
    for (const auto& panel : panels()) EXPECT_THAT(panel.allowedExtensions, ElementsAre("acv"));
}

TEST_F(LinearizationExportsTest, TheCubeTableHas33RowsAndNoDomain) {
    auto m = model();
    const fs::path path = target("correction.cube");
    LinearizationExports::saveCorrectionCubeLUT(*m);
    const PhotoshopCubeLUT expected(correctionOf(*m), 33, std::nullopt);
    // The builder's result is optional; stop here rather than dereference an empty one.
    ASSERT_TRUE(expected.outputCube);
    EXPECT_EQ(testing_support::readText(path), *expected.outputCube);
}

TEST_F(LinearizationExportsTest, TheGrayProfileTakesTheRampDarkestFirstAndTheCorrectionAsTRC) {
    auto m = model();
    const fs::path path = target("Pt-Pd.icc");
    LinearizationExports::saveICC(*m, "Pt-Pd");
    ASSERT_EQ(panels().size(), 1u);
    EXPECT_EQ(panels()[0].suggestedName, "Pt-Pd.icc");
    // The smoothed readings run from lightest to darkest and the profile wants the darkest first,
    // hence the reverse iterators. The correction is divided by 100 because the TRC runs from 0 to
    // 1.
    const auto smoothed = *m->smoothedMeasurements();
    std::vector<double> trc = correctionOf(*m);
    for (double& v : trc) v /= 100;
    const auto expected = GrayRampICCBuilder_TRC_LABPCS::build(std::vector<CIELab>(smoothed.rbegin(), smoothed.rend()),
                                                               "Pt-Pd-Lab PCS + TRC", 33, trc);
    EXPECT_EQ(testing_support::readText(path), std::string(expected.begin(), expected.end()));
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(LinearizationExportsTest, SoftProofProfilesOfTheMeasuredAndThePredictedRamp) {
    auto m = model();
    struct Case {
        bool final;
        SoftProofICCKind kind;
        std::vector<CIELab> ramp;
    };
    const Case cases[] = {{true, SoftProofICCKind::final, m->targetCIELab()},
                          {false, SoftProofICCKind::measured, *m->smoothedMeasurements()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.final);
        const fs::path path = target(SoftProofICC::fileName("Run1.TXT", c.kind));
        LinearizationExports::saveSoftProofICC(*m, c.final, "Run1.TXT");
        EXPECT_EQ(panels().back().suggestedName, SoftProofICC::fileName("Run1.TXT", c.kind));
        const auto expected = SoftProofICC::build(c.ramp, c.kind, "Run1.TXT");
        EXPECT_EQ(testing_support::readText(path), std::string(expected.begin(), expected.end()));
    }
    // A literal name, because the loop compares with fileName() itself. The extension is dropped
    // in upper case too: Run1.TXT gives Run1-final-softproof.icc.
    EXPECT_EQ(panels()[0].suggestedName, "Run1-final-softproof.icc");
}

TEST_F(LinearizationExportsTest, MissingContentDoesNothingAndShowsNothing) {
    auto m = emptyModel();
    auto loaded = model();
    // A manual curve clears the predicted ramp until the screen asks for a new prediction.
    loaded->applyManualCurve(std::vector<double>(256, 50));
    loaded->waitUntilIdle();
    const std::size_t before = prompter.requests().size();  // the empty model's file was refused in an alert

    LinearizationExports::saveMeasurementData(*m, "a.txt");
    LinearizationExports::saveMeasuredSoftProofACV(*m);
    LinearizationExports::saveCorrectedSoftProofACV(*m);
    LinearizationExports::saveCorrectionACV(*m);
    LinearizationExports::saveCorrectionCubeLUT(*m);
    LinearizationExports::saveICC(*m, "a");
    LinearizationExports::saveSoftProofICC(*m, true, "a");
    LinearizationExports::saveSoftProofICC(*m, false, "a");
    // This model still has its measurements and correction. Just the predicted ramp is gone, so
    // the two exports that need it must stop.
    LinearizationExports::saveCorrectedSoftProofACV(*loaded);
    LinearizationExports::saveSoftProofICC(*loaded, true, "a");
    // Requests hold panels and alerts alike, so an unchanged count shows that no export asked for
    // a path or reported an error.
    EXPECT_EQ(prompter.requests().size(), before);
}
