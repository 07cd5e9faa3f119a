// The reader's straightening and scan calibration driven offscreen: scans painted by the test, the calibration
// patches sampled by real drags on the canvas with scripted answers to each confirmation, the rotate, flip and
// De-Skew controls clicked, angles typed, corners clicked on the picture as shown; the controller's fields, the
// working image and the saved files read back. The confirmations that follow a sample by 0.3 s run on a clock the
// tests move by hand.
#include "../scantarget/scantarget_test_support.h"
#include "app/base/recent_documents.h"
#include "app/scantarget_window/scan_views.h"
#include "platform/imaging/image_files.h"
#include "platform/qt/view_utilities.h"
#include "reader_window_fixture.h"
#include "support/fake_main_queue_clock.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <sys/stat.h>
#include <unistd.h>

#include <future>

using namespace base;
using namespace scan;
using namespace scantarget_test;

using scantarget_window::ScannedTargetViewController;
using namespace std::chrono_literals;

namespace {

using scantarget::CalibrationState;
using scantarget::DeSkewState;

// The sRGB value of a neutral grey of lightness L*.
double srgbOfLightness(double L) {
    const double f = (L + 16) / 116;
    const double Y = L > 8 ? f * f * f : L / 903.3;
    return ScanImaging::encodeSRGB(Y);
}

// A grey scale's white, mid and black patches as three bands from the top, read by the scanner as L* 92, 55
// and 14.
constexpr int bandWidth = 120, bandHeight = 60;
const double bandLightness[3] = {92, 55, 14};

imaging::Image calibrationScan() {
    return scantarget_test::paintedGray16(bandWidth, 3 * bandHeight,
                                          [](int, int y) { return srgbOfLightness(bandLightness[y / bandHeight]); });
}

// 60 × 40, light, with a dark square near the top-left corner.
imaging::Image markedScene() {
    return scantarget_test::paintedGray16(60, 40, [](int x, int y) { return x < 15 && y < 10 ? 0.05 : 0.8; });
}

class RecordingRecentDocuments : public RecentDocuments {
public:
    RecordingRecentDocuments() : previous_(RecentDocuments::current()) { RecentDocuments::setCurrent(this); }
    ~RecordingRecentDocuments() override { RecentDocuments::setCurrent(previous_); }
    void noteNewRecentDocument(const std::filesystem::path& url) override { noted.push_back(url); }
    std::vector<std::filesystem::path> noted;

private:
    RecentDocuments* previous_;
};

class StraightenAndCalibrate : public scantarget_test::ReaderWindow {
protected:
    void loadPainted(const std::string& name, const imaging::Image& image) {
        const auto path = folder() / name;
        ASSERT_TRUE(imaging::writeTIFF(path, image).ok());
        load(path);
    }

    QAbstractButton* control(const char* selector) const {
        QAbstractButton* found = qt::firstButton(window, QString::fromLatin1(selector));
        EXPECT_NE(found, nullptr) << selector;
        return found;
    }
    void click(const char* selector) { QTest::mouseClick(control(selector), Qt::LeftButton); }

    // An image point (y up) as a point of the canvas widget.
    QPoint onCanvas(ScanPoint imagePoint) const {
        return reader->sampleAreaWidget->widgetPoint(reader->sampleArea().viewPoint(imagePoint)).toPoint();
    }
    // Drags a rectangle well inside band `index` (0 white, 1 mid, 2 black) of the calibration scan.
    void dragInBand(int index) {
        const double top = (3 - index) * bandHeight - 12, bottom = (2 - index) * bandHeight + 12;
        dragOnCanvas(onCanvas({15, top}), onCanvas({bandWidth - 15.0, bottom}));
    }

    // Samples one patch and answers its confirmation once it comes, 0.3 s later.
    void samplePatch(int band, int answer) {
        const std::size_t before = prompter.alerts().size();
        prompter.pushAlertResponse({answer});
        dragInBand(band);
        EXPECT_EQ(prompter.alerts().size(), before) << "no confirmation before the canvas has redrawn";
        clock.advance(299ms);
        EXPECT_EQ(prompter.alerts().size(), before);
        clock.advance(1ms);
        // The confirmation, and what its answer brings (an apply's alert).
        EXPECT_GT(prompter.alerts().size(), before);
    }

    // The whole guided sequence, every answer "Continue" / "Apply Calibration", then the correction installed.
    void calibrate(const std::array<int, 3>& bands = {0, 1, 2}) {
        click("startCalibration:");
        samplePatch(bands[0], 0);
        samplePatch(bands[1], 0);
        samplePatch(bands[2], 0);
        settle();
    }

    // Manual rectangles over the three bands, read as L*.
    std::vector<double> readBands() {
        pickMode(ScannedTargetViewController::manualItem);
        const std::size_t before = reader->measurements.size();
        for (int band = 0; band < 3; ++band) dragInBand(band);
        std::vector<double> lightness;
        for (std::size_t i = before; i < reader->measurements.size(); ++i)
            lightness.push_back(reader->measurements[i].L);
        reader->clearMeasurements();
        return lightness;
    }

    QColor statusColour() const { return reader->calibrationStatusLabel->palette().color(QPalette::WindowText); }

    testing_support::FakeMainQueueClock clock;
};

}  // namespace

// ---- scan calibration ----

TEST_F(StraightenAndCalibrate, TheGuidedSequenceCorrectsTheScanToTheReferenceLightness) {
    RecordingRecentDocuments recent;
    loadPainted("wedge scan.tif", calibrationScan());
    const ScanImageRef loaded = reader->sampleArea().sampler.ciSampleImage();
    EXPECT_EQ(reader->calibrationStatusLabel->text(), "Not Calibrated");
    EXPECT_EQ(statusColour(), QColor(Qt::red));
    EXPECT_TRUE(reader->calibrateButton->isVisible());
    EXPECT_FALSE(reader->resetCalibrationButton->isVisible());
    EXPECT_FALSE(reader->saveCalibratedImageButton->isEnabled());

    click("startCalibration:");
    ASSERT_EQ(alertsTitled("Calibration Started").size(), 1u);
    EXPECT_EQ(reader->calibration.state, CalibrationState::samplingWhite);
    EXPECT_EQ(reader->sampleArea().sampleMode, SampleMode::calibration);
    EXPECT_EQ(reader->calibrationStatusLabel->text(), "Step 1/3: WHITE patch (step A)");
    EXPECT_EQ(statusColour(), QColor(Qt::black));
    EXPECT_EQ(reader->measuredWhiteLabel->text(), "");

    // White: "Redo Sample" empties its label, then "Continue".
    samplePatch(0, 1);
    const auto white = alertsTitled("White Patch Sampled ✓");
    ASSERT_EQ(white.size(), 1u);
    EXPECT_EQ(white[0].message,
              "Measured L*: 92.00\nTarget L*: 95.00\n\nNext: Draw a rectangle inside the MID patch (step M).");
    EXPECT_EQ(white[0].buttons, (std::vector<std::string>{"Continue", "Redo Sample"}));
    EXPECT_EQ(reader->measuredWhiteLabel->text(), "");
    EXPECT_FALSE(reader->calibration.data.whitePatch().measuredLab);
    EXPECT_EQ(reader->calibration.state, CalibrationState::samplingWhite);
    samplePatch(0, 0);
    EXPECT_EQ(reader->measuredWhiteLabel->text(), "92.00");
    EXPECT_EQ(reader->calibrationStatusLabel->text(), "Step 2/3: MID patch (step M)");

    // Mid: a redone sample shows a dash.
    samplePatch(1, 1);
    EXPECT_EQ(reader->measuredMidLabel->text(), "—");
    EXPECT_EQ(reader->calibration.state, CalibrationState::samplingMid);
    samplePatch(1, 0);
    EXPECT_EQ(alertsTitled("Mid Patch Sampled ✓").back().message,
              "Measured L*: 55.00\nTarget L*: 50.00\n\nNext: Draw a rectangle inside the BLACK patch (step 19/Dmax).");
    EXPECT_EQ(reader->calibrationStatusLabel->text(), "Step 3/3: BLACK patch (step 19/Dmax)");

    // Black: "Redo Black Sample", then "Apply Calibration"; the samples never became rows of the table.
    samplePatch(2, 1);
    EXPECT_EQ(reader->measuredBlackLabel->text(), "—");
    EXPECT_EQ(reader->calibration.state, CalibrationState::samplingBlack);
    samplePatch(2, 0);
    const auto complete = alertsTitled("Calibration Complete ✓");
    ASSERT_EQ(complete.size(), 2u);
    EXPECT_EQ(
        complete[1].message,
        "All three patches have been sampled:\n\nWhite: Measured L* 92.00 → Target L* 95.00\nMid:   Measured L* "
        "55.00 → Target L* 50.00\nBlack: Measured L* 14.00 → Target L* 10.00\n\nReady to apply calibration to the "
        "image.");
    EXPECT_EQ(complete[1].buttons, (std::vector<std::string>{"Apply Calibration", "Redo Black Sample"}));
    EXPECT_EQ(reader->calibration.state, CalibrationState::completed);
    EXPECT_EQ(reader->calibrationStatusLabel->text(), "✓ Calibrated");
    EXPECT_EQ(statusColour(), QColor(0, 140, 0));
    EXPECT_EQ(reader->sampleArea().sampleMode, SampleMode::manual);
    settle();
    EXPECT_EQ(alertsTitled("Calibration Applied").size(), 1u);
    EXPECT_TRUE(reader->measurements.empty());
    EXPECT_NE(reader->sampleArea().sampler.ciSampleImage(), loaded);
    EXPECT_TRUE(reader->resetCalibrationButton->isVisible());
    EXPECT_FALSE(reader->calibrateButton->isVisible());

    // Sampled again, the patches read their reference lightness.
    const auto corrected = readBands();
    ASSERT_EQ(corrected.size(), 3u);
    EXPECT_NEAR(corrected[0], 95, 0.05);
    EXPECT_NEAR(corrected[1], 50, 0.05);
    EXPECT_NEAR(corrected[2], 10, 0.05);

    // Saving: a folder that takes no file is told; a name in capitals "PNG" is written as PNG and noted.
    const auto locked = folder() / "locked";
    std::filesystem::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    if (::access(locked.c_str(), W_OK) != 0) {
        prompter.pushSavePanelResult(locked / "wedge.tif");
        click("saveCalibratedImage:");
        ASSERT_EQ(alertsTitled("Could Not Save").size(), 1u);
        EXPECT_EQ(alertsTitled("Could Not Save")[0].message, "wedge.tif could not be created.");
        EXPECT_TRUE(recent.noted.empty());
    }
    ::chmod(locked.c_str(), 0755);
    prompter.pushSavePanelResult(folder() / "x.PNG");
    click("saveCalibratedImage:");
    const auto panel = std::get<platform::SavePanelRequest>(prompter.requests().back());
    EXPECT_EQ(panel.title, "Save Corrected Scan");
    EXPECT_EQ(panel.suggestedName, "wedge scan-calibrated");
    EXPECT_EQ(panel.allowedExtensions, (std::vector<std::string>{"tif", "tiff", "png"}));
    const auto saved = imaging::readImageFile(folder() / "x.PNG");
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(imaging::detectImageFileFormat(std::span<const std::uint8_t>(
                  reinterpret_cast<const std::uint8_t*>(testing_support::readText(folder() / "x.PNG").data()), 8)),
              imaging::ImageFileFormat::png);
    EXPECT_EQ(saved->format(), imaging::PixelFormat::rgba16());
    EXPECT_EQ(recent.noted, (std::vector<std::filesystem::path>{folder() / "x.PNG"}));
}

TEST_F(StraightenAndCalibrate, ASecondCalibrationAndResetBringBackTheScanFromBeforeTheFirst) {
    loadPainted("scan.tif", calibrationScan());
    const ScanImageRef loaded = reader->sampleArea().sampler.ciSampleImage();
    const auto loadedPicture = reader->scannedTargetImage;
    calibrate();
    const ScanImageRef first = reader->sampleArea().sampler.ciSampleImage();
    EXPECT_NE(first, loaded);
    // The second calibration samples the corrected scan and corrects it again.
    calibrate();
    EXPECT_EQ(alertsTitled("Calibration Applied").size(), 2u);
    EXPECT_NE(reader->sampleArea().sampler.ciSampleImage(), first);
    EXPECT_NEAR(reader->calibration.data.whitePatch().measuredLab->L, 95, 0.05);

    prompter.pushAlertResponse({1});  // "Cancel"
    click("resetCalibration:");
    EXPECT_EQ(reader->calibration.state, CalibrationState::completed);
    prompter.pushAlertResponse({0});  // "Reset"
    click("resetCalibration:");
    EXPECT_EQ(alertsTitled("Reset Calibration?").back().buttons, (std::vector<std::string>{"Reset", "Cancel"}));
    EXPECT_EQ(reader->sampleArea().sampler.ciSampleImage(), loaded);
    EXPECT_EQ(reader->scannedTargetImage, loadedPicture);
    EXPECT_EQ(reader->calibration.state, CalibrationState::notStarted);
    EXPECT_FALSE(reader->calibration.originalImage);
    EXPECT_FALSE(reader->resetCalibrationButton->isVisible());
    EXPECT_FALSE(reader->saveCalibratedImageButton->isEnabled());
    EXPECT_TRUE(reader->calibrateButton->isVisible());
    const auto bands = readBands();
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_NEAR(bands[0], 92, 0.05);
}

TEST_F(StraightenAndCalibrate, WorkFinishedForAnEndedCalibrationOrAnOlderScanIsNotInstalled) {
    loadPainted("scan.tif", calibrationScan());
    const ScanImageRef loaded = reader->sampleArea().sampler.ciSampleImage();
    // "Reset" while the correction is still being rendered.
    auto release = std::make_unique<std::promise<void>>();
    reader->imageQueue().async([gate = release->get_future().share()] { gate.wait(); });
    click("startCalibration:");
    samplePatch(0, 0);
    samplePatch(1, 0);
    samplePatch(2, 0);
    EXPECT_TRUE(reader->isProcessing);
    prompter.pushAlertResponse({0});
    click("resetCalibration:");
    release->set_value();
    settle();
    EXPECT_EQ(reader->sampleArea().sampler.ciSampleImage(), loaded);
    EXPECT_EQ(reader->calibration.state, CalibrationState::notStarted);
    EXPECT_FALSE(reader->calibration.installed);
    EXPECT_TRUE(alertsTitled("Calibration Applied").empty());

    // A turn under way when another scan is chosen: its result does not land, and the load stays busy, so a
    // second turn of the old scan cannot start and land on the new one either.
    auto beforeTurn = std::make_unique<std::promise<void>>();
    auto beforeLoad = std::make_unique<std::promise<void>>();
    reader->imageQueue().async([gate = beforeTurn->get_future().share()] { gate.wait(); });
    click("rotate90CW:");
    std::promise<void> turned;
    reader->imageQueue().async([&turned] { turned.set_value(); });
    reader->imageQueue().async([gate = beforeLoad->get_future().share()] { gate.wait(); });
    const auto second = folder() / "second.tif";
    ASSERT_TRUE(imaging::writeTIFF(second, markedScene()).ok());
    prompter.pushOpenPanelResult({second});
    reader->openNewScannerImage();
    beforeTurn->set_value();
    turned.get_future().wait();
    QCoreApplication::processEvents();  // the turn's completion
    EXPECT_TRUE(reader->isProcessing);
    click("rotate90CW:");
    beforeLoad->set_value();
    settle();
    reader->imageQueue().drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(reader->fileName, "second");
    EXPECT_EQ(reader->actualPixelWidth, 60);
    EXPECT_EQ(reader->actualPixelHeight, 40);
    EXPECT_TRUE(reader->orientation.displayTransform.isIdentity());
    EXPECT_EQ(reader->sampleArea().sampler.ciSampleImage(), reader->originalTransformImage);
}

TEST_F(StraightenAndCalibrate, CalibrationRefusesWhatItCannotCorrect) {
    // No scan yet: nothing starts and the canvas keeps its mode.
    click("startCalibration:");
    ASSERT_EQ(alertsTitled("No Image Loaded").size(), 1u);
    EXPECT_EQ(alertsTitled("No Image Loaded")[0].message,
              "Please load a scanned target image before starting calibration.");
    EXPECT_EQ(reader->calibration.state, CalibrationState::notStarted);
    EXPECT_EQ(reader->sampleArea().sampleMode, SampleMode::eyedropper);

    loadPainted("scan.tif", calibrationScan());
    click("startCalibration:");
    samplePatch(0, 0);
    // Saving while sampling has nothing corrected to save.
    reader->saveCorrectedScan();
    ASSERT_EQ(alertsTitled("No Calibrated Image").size(), 1u);
    EXPECT_EQ(alertsTitled("No Calibrated Image")[0].message,
              "Calibrate the scan to a Q-13 target first. Save Corrected Scan writes the corrected image, not the "
              "original scan.");

    // A patch missing at apply: told; the state reads completed, yet nothing corrected can be saved.
    reader->calibration.state = CalibrationState::completed;
    reader->applyCalibration();
    ASSERT_EQ(alertsTitled("Error").size(), 1u);
    EXPECT_EQ(alertsTitled("Error")[0].message, "Calibration data incomplete");
    EXPECT_FALSE(reader->isProcessing);
    const std::size_t panels = prompter.requests().size();
    reader->saveCorrectedScan();
    EXPECT_EQ(alertsTitled("No Calibrated Image").size(), 2u);
    EXPECT_EQ(prompter.requests().size(), panels + 1);  // the alert, no save panel

    // A white sampled on the black patch: no range to correct; the patches are sampled again.
    calibrate({2, 1, 2});
    ASSERT_EQ(alertsTitled("Error").size(), 2u);
    EXPECT_EQ(alertsTitled("Error")[1].message,
              "The white patch must be lighter than the black patch. Sample the patches again.");
    EXPECT_EQ(reader->calibration.state, CalibrationState::samplingWhite);
    EXPECT_EQ(reader->sampleArea().sampleMode, SampleMode::calibration);
    EXPECT_FALSE(reader->calibration.data.whitePatch().measuredLab);
    EXPECT_FALSE(reader->calibration.data.blackPatch().measuredLab);
    EXPECT_EQ(reader->measuredBlackLabel->text(), "");
    EXPECT_EQ(reader->calibrationStatusLabel->text(), "Step 1/3: WHITE patch (step A)");
    EXPECT_TRUE(alertsTitled("Calibration Applied").empty());

    // Escape without a drag asks; "Continue Calibration" changes nothing, "Cancel Calibration" ends it.
    prompter.pushAlertResponse({1});
    QTest::keyClick(canvas(), Qt::Key_Escape);
    EXPECT_EQ(reader->calibration.state, CalibrationState::samplingWhite);
    prompter.pushAlertResponse({0});
    QTest::keyClick(canvas(), Qt::Key_Escape);
    EXPECT_EQ(alertsTitled("Cancel Calibration?").size(), 2u);
    EXPECT_EQ(reader->calibration.state, CalibrationState::notStarted);
    EXPECT_EQ(reader->sampleArea().sampleMode, SampleMode::manual);
}

TEST_F(StraightenAndCalibrate, ATransformationClearsTheCalibrationButKeepsTheMeasurements) {
    loadPainted("scan.tif", calibrationScan());
    pickMode(ScannedTargetViewController::manualItem);
    dragInBand(0);
    dragInBand(1);
    ASSERT_EQ(reader->measurements.size(), 2u);
    calibrate();
    ASSERT_EQ(reader->calibration.state, CalibrationState::completed);

    click("rotate90CW:");
    settle();
    EXPECT_EQ(reader->calibration.state, CalibrationState::notStarted);
    EXPECT_FALSE(reader->calibration.installed);
    EXPECT_EQ(reader->measurements.size(), 2u);
    EXPECT_EQ(reader->measuredWhiteLabel->text(), "");
    // Turned from the uncalibrated scan: the white band, now on the right, reads as scanned.
    PatchSampler& sampler = reader->sampleArea().sampler;
    sampler.updateColorInformation({3 * bandHeight - 40.0, 20, 20, 80});
    EXPECT_NEAR(scantarget::readoutOf(sampler.colorSample()).lab.L, 92, 0.05);
    reader->saveCorrectedScan();
    EXPECT_EQ(alertsTitled("No Calibrated Image").size(), 1u);

    // A turn in the middle of sampling ends the calibration too.
    click("startCalibration:");
    samplePatch(2, 0);
    click("flipHorizontal:");
    settle();
    EXPECT_EQ(reader->calibration.state, CalibrationState::notStarted);
    EXPECT_EQ(reader->sampleArea().sampleMode, SampleMode::manual);
}

// ---- rotation and mirrors ----

TEST_F(StraightenAndCalibrate, RotateAndFlipButtonsAndTypedAnglesTurnTheScan) {
    loadPainted("marked.tif", markedScene());
    const auto size = [this] { return std::pair{reader->actualPixelWidth, reader->actualPixelHeight}; };
    const auto step = [this](const char* selector) {
        click(selector);
        settle();
        return std::pair{reader->orientation.rotationAngle, reader->fineRotationTextField->text().toStdString()};
    };
    using Step = std::pair<double, std::string>;
    std::vector<Step> clockwise, counter;
    for (int i = 0; i < 4; ++i) clockwise.push_back(step("rotate90CW:"));
    EXPECT_EQ(clockwise, (std::vector<Step>{{90, "90"}, {180, "180"}, {-90, "-90"}, {0, "0"}}));
    EXPECT_EQ(size(), (std::pair{60, 40}));
    counter.push_back(step("rotate90CCW:"));
    EXPECT_EQ(size(), (std::pair{40, 60}));
    for (int i = 0; i < 3; ++i) counter.push_back(step("rotate90CCW:"));
    EXPECT_EQ(counter, (std::vector<Step>{{-90, "-90"}, {-180, "-180"}, {90, "90"}, {0, "0"}}));
    EXPECT_DOUBLE_EQ(reader->fineRotationStepper->value(), 0);

    const auto type = [this](const char* angle) {
        reader->fineRotationTextField->selectAll();
        QTest::keyClicks(reader->fineRotationTextField, QString::fromLatin1(angle));
        QTest::keyClick(reader->fineRotationTextField, Qt::Key_Return);
        settle();
    };
    // 89.95 is an exact quarter turn clockwise: the dark square goes to the top-right.
    type("89.95");
    EXPECT_EQ(reader->orientation.rotationAngle, 89.95);
    EXPECT_DOUBLE_EQ(reader->fineRotationStepper->value(), 89.95);
    EXPECT_EQ(size(), (std::pair{40, 60}));
    PatchSampler& sampler = reader->sampleArea().sampler;
    sampler.updateColorInformation({32, 48, 6, 10});
    EXPECT_LT(sampler.colorSample().RGB[0], 0.1);
    // 89.8 is resampled, and turns the same way.
    type("89.8");
    EXPECT_GT(reader->actualPixelWidth, 40);
    EXPECT_GT(reader->actualPixelHeight, 60);
    sampler.updateColorInformation({reader->actualPixelWidth - 8.0, reader->actualPixelHeight - 12.0, 4, 6});
    EXPECT_LT(sampler.colorSample().RGB[0], 0.1);
    // 0.005 applies nothing at all; text that is no angle is not taken.
    type("0.005");
    EXPECT_EQ(size(), (std::pair{60, 40}));
    EXPECT_TRUE(reader->orientation.displayTransform.isIdentity());
    type("ninety");
    EXPECT_EQ(reader->orientation.rotationAngle, 0.005);
    EXPECT_EQ(reader->fineRotationTextField->text(), "0.005");

    // The stepper nudges the angle and shows it in the field.
    QTest::mouseClick(reader->fineRotationStepper->upButton(), Qt::LeftButton);
    settle();
    EXPECT_DOUBLE_EQ(reader->orientation.rotationAngle, 0.105);
    EXPECT_EQ(reader->fineRotationTextField->text(), "0.105");

    // Mirrors: the dark square goes to the top-right, then the bottom-right; reset brings it back.
    type("0");
    click("flipHorizontal:");
    settle();
    EXPECT_TRUE(reader->orientation.isFlippedHorizontal);
    sampler.updateColorInformation({48, 32, 10, 6});
    EXPECT_LT(sampler.colorSample().RGB[0], 0.1);
    click("flipVertical:");
    settle();
    sampler.updateColorInformation({48, 2, 10, 6});
    EXPECT_LT(sampler.colorSample().RGB[0], 0.1);
    click("resetTransformations:");
    settle();
    EXPECT_FALSE(reader->orientation.isFlippedHorizontal || reader->orientation.isFlippedVertical);
    sampler.updateColorInformation({2, 32, 10, 6});
    EXPECT_LT(sampler.colorSample().RGB[0], 0.1);
}

TEST_F(StraightenAndCalibrate, ARotateRequestWhileBusyIsDroppedButKeepsItsAngle) {
    loadPainted("marked.tif", markedScene());
    std::promise<void> release;
    reader->imageQueue().async([gate = release.get_future().share()] { gate.wait(); });
    click("rotate90CW:");
    EXPECT_TRUE(reader->isProcessing);
    click("rotate90CW:");  // dropped: a render is under way
    EXPECT_EQ(reader->orientation.rotationAngle, 180);
    EXPECT_EQ(reader->fineRotationTextField->text(), "180");
    release.set_value();
    settle();
    reader->imageQueue().drain();
    QCoreApplication::processEvents();
    // Only the first turn was rendered.
    EXPECT_EQ(reader->actualPixelWidth, 40);
    EXPECT_EQ(reader->actualPixelHeight, 60);
    EXPECT_FALSE(reader->isProcessing);
    // The next transformation takes the angle in force.
    click("flipVertical:");
    settle();
    EXPECT_EQ(reader->actualPixelWidth, 60);
}

// ---- de-skew ----

namespace {

// A light scan with a dark chart photographed at an angle: corners (y up) top-left, top-right, bottom-right,
// bottom-left.
const std::vector<ScanPoint> photographedChart{{30, 72}, {92, 76}, {102, 14}, {18, 20}};

bool insideQuad(const std::vector<ScanPoint>& q, double x, double y) {
    bool sign = false, first = true;
    for (std::size_t i = 0; i < 4; ++i) {
        const ScanPoint a = q[i], b = q[(i + 1) % 4];
        const bool positive = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) > 0;
        if (first)
            sign = positive, first = false;
        else if (positive != sign)
            return false;
    }
    return true;
}

imaging::Image photographedScan() {
    return scantarget_test::paintedGray16(
        120, 90, [](int x, int y) { return insideQuad(photographedChart, x + 0.5, 90 - y - 0.5) ? 0.1 : 0.85; });
}

}  // namespace

TEST_F(StraightenAndCalibrate, CornersClickedOnATurnedChartStraightenIt) {
    loadPainted("photo.tif", photographedScan());
    click("rotate90CW:");
    settle();
    click("startDeSkew:");
    ASSERT_EQ(alertsTitled("Perspective Correction Started").size(), 1u);
    EXPECT_EQ(reader->orientation.deSkewState, DeSkewState::selectingTopLeft);
    EXPECT_EQ(reader->sampleArea().sampleMode, SampleMode::deSkew);

    // Turned clockwise, the chart's bottom-left corner is seen at the top-left, and so on.
    const auto shown = reader->orientation.displayTransform.map(photographedChart);
    const std::vector<ScanPoint> asSeen{shown[3], shown[0], shown[1], shown[2]};
    const char* titles[] = {"Top-Left Corner Selected ✓", "Top-Right Corner Selected ✓",
                            "Bottom-Right Corner Selected ✓", "All Corners Selected ✓"};
    const DeSkewState states[] = {DeSkewState::selectingTopRight, DeSkewState::selectingBottomRight,
                                  DeSkewState::selectingBottomLeft, DeSkewState::correctionApplied};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        prompter.pushAlertResponse({0});  // "Continue", and last "Apply Correction"
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, onCanvas(asSeen[static_cast<std::size_t>(i)]));
        EXPECT_EQ(reader->sampleArea().perspectiveOverlayPoints->size(), static_cast<std::size_t>(i + 1));
        clock.advance(300ms);
        ASSERT_EQ(alertsTitled(titles[i]).size(), 1u);
        EXPECT_EQ(reader->orientation.deSkewState, states[i]);
    }
    EXPECT_EQ(alertsTitled("Top-Left Corner Selected ✓")[0].message,
              "Corner 1 of 4 selected.\n\nNext: Click the Top-Right corner");
    EXPECT_EQ(alertsTitled("All Corners Selected ✓")[0].buttons,
              (std::vector<std::string>{"Apply Correction", "Redo Bottom-Left Corner", "Cancel"}));
    EXPECT_EQ(reader->sampleArea().sampleMode, SampleMode::manual);
    EXPECT_FALSE(reader->sampleArea().perspectiveOverlayPoints);
    settle();
    ASSERT_TRUE(reader->orientation.perspective.has_value());

    // The clicked corners now lie on an axis-aligned rectangle as seen, and the chart fills it: dark just inside
    // its edges, light just outside.
    const auto corners = reader->orientation.displayTransform.map(reader->orientation.perspective->corners);
    EXPECT_NEAR(corners[0].y, corners[1].y, 1e-6);
    EXPECT_NEAR(corners[2].y, corners[3].y, 1e-6);
    EXPECT_NEAR(corners[0].x, corners[3].x, 1e-6);
    EXPECT_NEAR(corners[1].x, corners[2].x, 1e-6);
    const double left = corners[0].x, right = corners[1].x, top = corners[0].y, bottom = corners[3].y;
    PatchSampler& sampler = reader->sampleArea().sampler;
    const auto lightness = [&sampler](double x, double y, double w, double h) {
        sampler.updateColorInformation({x, y, w, h});
        return scantarget::readoutOf(sampler.colorSample()).lab.L;
    };
    EXPECT_LT(lightness(left + 4, bottom + 4, right - left - 8, top - bottom - 8), 40);
    for (const auto& [x, y, w, h] : std::vector<std::array<double, 4>>{{left - 6, bottom + 4, 3, top - bottom - 8},
                                                                       {right + 3, bottom + 4, 3, top - bottom - 8},
                                                                       {left + 4, top + 3, right - left - 8, 3},
                                                                       {left + 4, bottom - 6, right - left - 8, 3}})
        EXPECT_GT(lightness(x, y, w, h), 85) << x << " " << y;
}

TEST_F(StraightenAndCalibrate, CornerPicksCanBeRedoneCancelledOrLeftUnsolvable) {
    loadPainted("photo.tif", photographedScan());
    const QPoint point = onCanvas({40, 40});
    const auto pick = [&](int answer) {
        prompter.pushAlertResponse({answer});
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, point);
        clock.advance(300ms);
    };
    click("startDeSkew:");
    pick(1);  // "Redo This Corner"
    EXPECT_TRUE(reader->orientation.perspectiveCorners.empty());
    EXPECT_EQ(reader->orientation.deSkewState, DeSkewState::selectingTopLeft);
    pick(0);
    pick(0);
    pick(0);
    pick(1);  // "Redo Bottom-Left Corner"
    EXPECT_EQ(reader->orientation.perspectiveCorners.size(), 3u);
    EXPECT_EQ(reader->sampleArea().perspectiveOverlayPoints->size(), 3u);
    pick(2);  // "Cancel"
    EXPECT_EQ(reader->orientation.deSkewState, DeSkewState::notStarted);
    EXPECT_TRUE(reader->orientation.perspectiveCorners.empty());
    EXPECT_FALSE(reader->sampleArea().perspectiveOverlayPoints);
    EXPECT_FALSE(reader->sampleArea().isInDeSkewMode);
    EXPECT_EQ(reader->sampleArea().sampleMode, SampleMode::manual);

    // Escape while picking asks first.
    click("startDeSkew:");
    pick(0);
    prompter.pushAlertResponse({1});  // "Continue De-Skew"
    QTest::keyClick(canvas(), Qt::Key_Escape);
    EXPECT_EQ(reader->orientation.perspectiveCorners.size(), 1u);
    prompter.pushAlertResponse({0});  // "Cancel De-Skew"
    QTest::keyClick(canvas(), Qt::Key_Escape);
    EXPECT_EQ(alertsTitled("Cancel Perspective Correction?").size(), 2u);
    EXPECT_EQ(reader->orientation.deSkewState, DeSkewState::notStarted);

    // Four clicks on one spot cannot be solved: the scan stays unwarped while the correction stays in force.
    click("startDeSkew:");
    for (int i = 0; i < 4; ++i) pick(0);
    settle();
    EXPECT_EQ(reader->orientation.deSkewState, DeSkewState::correctionApplied);
    EXPECT_TRUE(reader->orientation.perspective.has_value());
    EXPECT_EQ(reader->actualPixelWidth, 120);
    EXPECT_EQ(reader->actualPixelHeight, 90);
    EXPECT_TRUE(reader->orientation.displayTransform.isIdentity());
    // Turns still apply.
    click("rotate90CW:");
    settle();
    EXPECT_EQ(reader->actualPixelWidth, 90);
}
