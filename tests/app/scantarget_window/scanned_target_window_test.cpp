// The Scanned Target Reader window driven offscreen: opened from the Window menu, scans written by the test
// loaded through the scripted open panel, patches read by real drags and keys on the canvas, the table read
// back, the measurements saved and handed to a recording linearization window.
#include "../scantarget/scantarget_test_support.h"
#include "app/linearization/measurement_file.h"
#include "app/scantarget_window/scan_views.h"
#include "app/scantarget_window/scanned_target_view_controller.h"
#include "app/shell/app_delegate.h"
#include "app/shell/application.h"
#include "app/shell/linearization_window_interface.h"
#include "app/shell/menu_lookup.h"
#include "app/startup/desktop_wiring.h"
#include "platform/imaging/image_files.h"
#include "platform/prompter.h"
#include "platform/qt/view_utilities.h"
#include "platform/tool_runner.h"
#include "reader_window_fixture.h"
#include "support/fake_main_queue_clock.h"
#include "support/screenshot.h"
#include "support/test_support.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <future>

using namespace linearization;
using namespace scan;
using namespace scantarget_test;

using scantarget_window::ScannedTargetViewController;

namespace {

namespace names = platform::notification_names;

// ---- scans written by the test ----

// The sRGB value of a neutral grey of lightness L*.
double srgbOfLightness(double L) {
    // Inverts the CIE lightness formula. For L* 50, f is 66 / 116 = 0.569 and Y is its cube,
    // 0.184, which the sRGB curve then turns into the painted value.
    const double f = (L + 16) / 116;
    // Dark tones lie on the straight part of the lightness curve. The two branches meet at L* 8,
    // where both give a Y of about 0.00886, so the wedge has no jump there.
    const double Y = L > 8 ? f * f * f : L / 903.3;
    return ScanImaging::encodeSRGB(Y);
}

// 21 patches stacked from the top, L* 95 down to 10 in equal steps, 160 × 50 pixels each.
constexpr int wedgeSteps = 21;
// Step 0 gives 95, step 10 gives 95 - 42.5 = 52.5 and step 20 gives 10. Dividing by wedgeSteps - 1
// puts the last patch exactly on 10, and the 85.0 keeps the division out of integer arithmetic.
double wedgeLightness(int step) {
    return 95 - 85.0 * step / (wedgeSteps - 1);
}

imaging::Image wedgeImage(imaging::ColorTag tag) {
    // The integer division y / 50 gives rows 0 to 49 step 0 and rows 1000 to 1049 step 20. The
    // painted numbers are the same whatever the tag is, so under a profile other than sRGB they
    // stand for other lightnesses than wedgeLightness gives.
    return scantarget_test::paintedGray16(
        160, 50 * wedgeSteps, [](int, int y) { return srgbOfLightness(wedgeLightness(y / 50)); }, std::move(tag));
}

// Builds an RGB profile in memory with Little CMS: gamma 563 / 256, about 2.2, and primaries whose
// green lies outside sRGB. A reader that ignored the embedded profile would therefore get the
// steps of the wedge wrong.
std::vector<std::uint8_t> adobeLikeProfile() {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    // One curve serves the three channels, so it is freed once and not per array entry. The
    // profile keeps its own copy, which is why the curve can go before the profile is saved.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    // The first call has no buffer and just reports the number of bytes needed; the second one
    // fills a vector of that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// With embedProfile false the file carries no profile, whatever tag the image has. The ASSERT
// returns from this helper and not from the calling test, which goes on after a failed write.
void writeTiff(const std::filesystem::path& path, const imaging::Image& image, bool embedProfile = true) {
    imaging::TiffWriteOptions options;
    options.embedProfile = embedProfile;
    ASSERT_TRUE(imaging::writeTIFF(path, image, options).ok()) << path;
}

// A 40 × 20 JPEG, black on the left half and white on the right, with its orientation tag set by exiv2.
std::filesystem::path orientedJpeg(const std::filesystem::path& folder, int orientation) {
    // The orientation is part of the name, so pictures made for different values in one test do
    // not overwrite each other.
    const auto path = folder / ("oriented-" + std::to_string(orientation) + ".jpg");
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) picture.setPixel(x, y, qRgb(0, 0, 0));
    EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "JPEG", 95));
    // The tag is set by the exiv2 command, which has to be installed where the tests run. EXPECT
    // is used because ASSERT needs a function that returns void.
    const auto result = platform::runTool(
        {"exiv2", "-M", "set Exif.Image.Orientation Short " + std::to_string(orientation), path.string()});
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    return path;
}

// ---- a recording linearization window ----

using Journal = std::vector<std::string>;

// Stands in for the linearization window and writes the calls of the hand-off to a journal, each
// under the window's name. The test can then compare which window was called, in which order and
// with what, in a single vector.
class RecordingLinearization : public shell::LinearizationWindowInterface {
public:
    RecordingLinearization(Journal& journal, std::string name, bool readsAsTarget)
        : journal_(journal), name_(std::move(name)), readsAsTarget_(readsAsTarget) {}
    std::string title() const override { return "Linearization"; }
    bool openExternalFile(const std::filesystem::path&) override { return true; }
    // The answer steers the caller: after true the test expects no further call for this file,
    // after false it expects the load and then the grouping offer.
    bool offerCalibrationTargetReading(const std::shared_ptr<MeasurementFile>& file) override {
        journal_.push_back(name_ + " offer " + file->filename.value_or(""));
        return readsAsTarget_;
    }
    void loadMeasurements(const std::shared_ptr<MeasurementFile>& file) override {
        journal_.push_back(name_ + " load " + file->formatName());
    }
    void offerGroupingWithoutDeviceValues(const std::shared_ptr<MeasurementFile>&) override {
        journal_.push_back(name_ + " grouping");
    }

private:
    // A reference to the test's own journal, so several windows write into one list and their
    // entries keep the order of the calls.
    Journal& journal_;
    std::string name_;
    // Fixed when the window is made. A test that wants the other answer needs a new window.
    bool readsAsTarget_;
};

using scantarget_test::ReaderWindow;

}  // namespace

// ---- opening ----

TEST(ScannedTargetReaderMenu, TheWindowMenuOpensOneReaderAndBringsItForward) {
    // Declared first and so destroyed last: the isolated home outlasts the delegate, the main
    // window and the wiring below.
    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter(prompter);
    auto services = shell::AppDelegate::LaunchServices::standard();
    // The launch services are replaced with empty functions, so finishLaunching further down runs
    // without crash reporting, the plug-in offer or the test charts.
    services.startCrashReporting = services.processPendingReport = [] {};
    services.offerLightroomPlugin = services.seedTestCharts = [] {};
    services.installTestChartMenu = [](QMenuBar*) {};
    shell::AppDelegate delegate(services);
    std::unique_ptr<QMainWindow> main(shell::createMainWindow());
    shell::buildMainMenu(main->menuBar(), delegate);
    delegate.setMainMenu(main->menuBar());
    startup::DesktopWiring wiring;
    wiring.connect(delegate);
    delegate.finishLaunching();
    main->show();

    QMenu* windowMenu = shell::ShellMenus::topLevelMenu(main->menuBar(), QStringLiteral("Window"));
    QAction* item = shell::ShellMenus::itemTitled(windowMenu, QStringLiteral("Scanned Target Reader…"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->objectName(), "openScannedTargetReader:");
    // Finds reader windows by the type of their content controller, which leaves out the main
    // window and would show a second reader if the menu item made one.
    const auto readers = [] {
        std::vector<QWidget*> found;
        for (QWidget* w : shell::ShellWindows::applicationWindows())
            if (dynamic_cast<ScannedTargetViewController*>(shell::ShellWindows::contentViewController(w)))
                found.push_back(w);
        return found;
    };
    item->trigger();
    ASSERT_EQ(readers().size(), 1u);
    QWidget* reader = readers().front();
    EXPECT_EQ(reader->windowTitle(), "Scanned Target Reader");
    EXPECT_TRUE(QTest::qWaitForWindowExposed(reader));
    // The main window is made active first. Otherwise the reader would still be in front from its
    // opening, and the second trigger could do nothing without being noticed.
    main->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(main.get()));
    item->trigger();
    // Comparing the pointers shows that the same window came forward, not a new one in place of
    // the old.
    EXPECT_EQ(readers(), (std::vector<QWidget*>{reader}));
    EXPECT_TRUE(QTest::qWaitForWindowActive(reader));

    // As a user reads a chart: open the scan, set a 21 × 1 grid and drag around the chart.
    auto* controller = dynamic_cast<ScannedTargetViewController*>(shell::ShellWindows::contentViewController(reader));
    const auto scan = home.home() / "wedge.tif";
    writeTiff(scan, wedgeImage(imaging::ColorTag::sRGB()));
    prompter.pushOpenPanelResult({scan});
    controller->openNewScannerImage();
    ASSERT_TRUE(QTest::qWaitFor([controller] { return !controller->isProcessing; }, 20000));
    QCoreApplication::processEvents();
    // The answer is queued before the mode changes because the handler opens the size dialog at
    // once. It holds the button index, 0 for OK, and the two fields, rows and then columns.
    prompter.pushAlertResponse({0, false, {"21", "1"}});
    controller->sampleModePopUp->setCurrentIndex(ScannedTargetViewController::gridItem);
    controller->sampleModePopUPChanged();
    const ScanRect frame = controller->aspectFitImageFrame();
    QWidget* canvas = controller->sampleAreaWidget;
    // The image frame counts y upwards and the widget downwards. With a canvas 600 high and a
    // frame from y 50 to 550, the top edge is at 600 - 550 = 50 and the bottom edge at 600 - 50 =
    // 550. Rounding up here and down for the other corner keeps the drag inside the scan.
    const QPoint topLeft(static_cast<int>(std::ceil(frame.x)), static_cast<int>(std::ceil(canvas->height() - frame.maxY())));
    const QPoint bottomRight(static_cast<int>(frame.maxX()), static_cast<int>(canvas->height() - frame.y));
    QTest::mousePress(canvas, Qt::LeftButton, {}, topLeft);
    QTest::mouseMove(canvas, bottomRight);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, bottomRight);
    EXPECT_EQ(controller->measurements.size(), 21u);
    EXPECT_EQ(controller->sampleArea().subviews().size(), 21u);
    // Then straightens it: De-Skew and the chart's four corners, each confirmed with "Continue" when it comes.
    {
        // Each corner's confirmation comes after a delay on the main queue. The fake clock lets
        // the test decide when that delay has passed, so it can stop between the fourth click and
        // its question.
        testing_support::FakeMainQueueClock clock;
        QTest::mouseClick(qt::firstButton(reader, QStringLiteral("startDeSkew:")), Qt::LeftButton);
        // The corners go clockwise from the top left, the order in which De-Skew asks for them.
        // Their uneven offsets make a crooked four-sided shape, not a rectangle.
        const QPoint corners[] = {topLeft + QPoint(14, 10), QPoint(bottomRight.x() - 8, topLeft.y() + 16),
                                  bottomRight - QPoint(12, 8), QPoint(topLeft.x() + 6, bottomRight.y() - 14)};
        for (int i = 0; i < 4; ++i) {
            QTest::mouseClick(canvas, Qt::LeftButton, {}, corners[i]);
            // The fourth waits: the picture shows all four corners and their closed path.
            if (i < 3) clock.advance(std::chrono::milliseconds(300));
        }
        EXPECT_EQ(controller->orientation.perspectiveCorners.size(), 4u);
        // The fourth corner is already stored while the state still names it, because the state
        // moves on with the confirmation and that is still waiting.
        EXPECT_EQ(controller->orientation.deSkewState, scantarget::DeSkewState::selectingBottomLeft);
        testing_support::keepScreenshot(*reader, "scanned-target-reader");
        // Queued before the clock moves, since advancing it brings up the question. The earlier
        // three had no queued answer and took the prompter's default.
        prompter.pushAlertResponse({2});  // the last confirmation: "Cancel"
        clock.advance(std::chrono::milliseconds(300));
    }

    // The reader goes while the wiring and the storyboards still exist. The controller belongs to
    // this window, so its pointer must not be used after this.
    delete reader;
    wiring.disconnect();
    shell::Storyboards::reset();
}

// ---- reading a wedge ----

TEST_F(ReaderWindow, AGridReadsEachStepOfAPaintedWedge) {
    // The expected lightness of each step: as painted for sRGB and untagged files; for the tagged file, of
    // Little CMS's own conversion of it into sRGB.
    const auto tagged = folder() / "adobe.tif";
    // This is the same path that the "adobe" case loads later, which is why the loop does not
    // write that file again.
    writeTiff(tagged, wedgeImage(imaging::ColorTag::icc(adobeLikeProfile())));
    const auto converted = folder() / "adobe-srgb.tif";
    // The tificc tool of Little CMS converts the file by its embedded profile, independently of
    // the code under test. Sixteen bits on output keep rounding well below the tolerance used
    // further down.
    const auto tificc = platform::runTool({"tificc", "-w16", tagged.string(), converted.string()});
    ASSERT_TRUE(tificc.succeeded()) << tificc.standardOutput << tificc.standardError;
    const auto reference = imaging::readImageFile(converted);
    ASSERT_TRUE(reference.ok());
    std::vector<double> convertedLightness;
    for (int step = 0; step < wedgeSteps; ++step) {
        // Reads the middle of each patch, away from its borders: step 0 is row 25 and step 20 is
        // row 1025 of 1050. The offset is 3 × 80 because a pixel has three samples and column 80
        // is the centre of 160.
        const auto* pixel = reference->view().rowAs<std::uint16_t>(step * 50 + 25) + 3 * 80;
        convertedLightness.push_back(
            LabValueConvertion::convertRGBtoLAB({pixel[0] / 65535.0, pixel[1] / 65535.0, pixel[2] / 65535.0})[0]);
    }
    std::vector<double> painted;
    for (int step = 0; step < wedgeSteps; ++step) painted.push_back(wedgeLightness(step));

    struct Case {
        const char* name;
        bool embed;
        imaging::ColorTag tag;
        std::vector<double> expected;
    };
    // The untagged case has an sRGB image but writes no profile, so it checks that a file without
    // one is read as sRGB. Its expected values are therefore the painted ones.
    const std::vector<Case> cases = {{"srgb", true, imaging::ColorTag::sRGB(), painted},
                                     {"untagged", false, imaging::ColorTag::sRGB(), painted},
                                     {"adobe", true, imaging::ColorTag::icc(adobeLikeProfile()), convertedLightness}};
    // The chart size is typed in the first case alone. The later ones just drag, which shows that
    // mode and size survive loading another scan; the count of one size dialog after the loop
    // confirms it.
    bool gridSet = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder() / (std::string(c.name) + ".tif");
        if (std::string(c.name) != "adobe") writeTiff(path, wedgeImage(c.tag), c.embed);
        load(path);
        EXPECT_TRUE(reader->measurements.empty());
        EXPECT_EQ(reader->fileName, c.name);
        if (!gridSet) {
            gridOverTheScan("21", "1");
            gridSet = true;
        } else {
            // Taken again after each load, because the corners depend on the scan now shown and
            // its layout.
            const auto [topLeft, bottomRight] = drawnScan();
            dragOnCanvas(topLeft, bottomRight);
        }
        // Column 1 holds L* as text and column 0 the row number, which starts at 0 and so ends at
        // 20 for 21 patches.
        const auto lightness = column(1);
        ASSERT_EQ(lightness.size(), static_cast<std::size_t>(wedgeSteps));
        for (int step = 0; step < wedgeSteps; ++step)
            EXPECT_NEAR(std::stod(lightness[step]), c.expected[step], 0.05) << step;
        EXPECT_EQ(column(0).front(), "0");
        EXPECT_EQ(column(0).back(), "20");
    }
    EXPECT_EQ(alertsTitled("Set Chart Grid Size").size(), 1u);
    EXPECT_EQ(reader->nPatchesLabel->text(), "21");
    EXPECT_FALSE(reader->AutoMeasureSampleSizeStackView->isHidden());
    reader->saveMeasurements();  // the panel is cancelled
    // The prompter records a panel request even when no answer was queued and the panel counts as
    // cancelled. The suggested name is made of the scan's name, "-SMT-" and the patch count.
    const auto requests = prompter.requests();
    EXPECT_EQ(std::get<platform::SavePanelRequest>(requests.back()).suggestedName, "adobe-SMT-21");
}

TEST_F(ReaderWindow, KeysOnTheCanvasCancelDragsAndZoom) {
    const auto scan = folder() / "grey.tif";
    writeTiff(scan, scantarget_test::paintedGray16(200, 100, [](int, int) { return 0.5; }));
    load(scan);
    pickMode(ScannedTargetViewController::manualItem);
    EXPECT_EQ(reader->sampleArea().sampleMode, SampleMode::manual);
    const auto [topLeft, bottomRight] = drawnScan();

    // Escape while the rectangle is drawn: nothing is measured, not even on release.
    dragOnCanvas(topLeft + QPoint(5, 5), bottomRight - QPoint(5, 5),
                 [this] { QTest::keyClick(canvas(), Qt::Key_Escape); });
    EXPECT_TRUE(reader->measurements.empty());
    EXPECT_EQ(reader->sampleArea().displaySampleSize, (ScanSize{}));

    // The same drag without Escape measures the grey once.
    dragOnCanvas(topLeft + QPoint(5, 5), bottomRight - QPoint(5, 5));
    ASSERT_EQ(reader->measurements.size(), 1u);
    // An sRGB value of 0.5 is 0.214 in linear light, which gives L* 53.39. The tolerance allows
    // for the file's 16 bits, as 0.5 × 65535 = 32767.5 has to be rounded.
    EXPECT_NEAR(reader->measurements[0].L, 53.39, 0.01);
    EXPECT_EQ(reader->sampledLabL->text(), QString::fromStdString(scantarget::readoutText(reader->measurements[0].L)));

    // Each key press multiplies the zoom by 1.2, and 1.2 to the fifth power is 2.48832.
    for (int i = 0; i < 5; ++i) QTest::keyClick(canvas(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_NEAR(reader->sampleArea().zoomLevel, 2.48832, 1e-9);
    // Ctrl with the equals key zooms in as well, which is the plus key without Shift on many
    // keyboards. Ten more steps would reach 1.2 to the fifteenth, about 15.4, so the expected 10
    // is the upper limit.
    for (int i = 0; i < 10; ++i) QTest::keyClick(canvas(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(reader->sampleArea().zoomLevel, 10);
    QTest::keyClick(canvas(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(reader->sampleArea().zoomLevel, 1);

    // A resized window places the scan again and forgets the rectangle.
    const double scale = reader->sampleArea().scalar;
    // Makes sure a rectangle from the last drag is still there; without it the later check for an
    // empty size would prove nothing.
    EXPECT_GT(reader->sampleArea().displaySampleSize.width, 0);
    window->resize(window->width() + 120, window->height() + 80);
    // The new layout comes through the event loop some time after resize returns, so the test
    // waits for the scale to change before it looks at the canvas.
    EXPECT_TRUE(QTest::qWaitFor([this, scale] { return reader->sampleArea().scalar != scale; }, 5000));
    EXPECT_EQ(reader->sampleArea().displaySampleSize, (ScanSize{}));
    EXPECT_EQ(reader->sampleArea().sampleSize, (ScanSize{}));
    EXPECT_EQ(reader->sampleArea().actualImageFrame, reader->aspectFitImageFrame());
}

TEST_F(ReaderWindow, TheEyedropperFollowsThePointerAndRecordsClicks) {
    const auto scan = folder() / "halves.tif";
    // Both greys fit 16 bits exactly, 0.2 × 65535 = 13107 and 0.8 × 65535 = 52428, so the readouts
    // can be compared as text with six decimals.
    writeTiff(scan, scantarget_test::paintedGray16(200, 100, [](int x, int) { return x < 100 ? 0.2 : 0.8; }));
    load(scan);
    EXPECT_EQ(reader->sampleModePopUp->currentIndex(), ScannedTargetViewController::eyedropperItem);
    EXPECT_TRUE(canvas()->hasMouseTracking());
    const auto [topLeft, bottomRight] = drawnScan();
    const QPoint left(topLeft.x() + 20, (topLeft.y() + bottomRight.y()) / 2);
    const QPoint right(bottomRight.x() - 20, left.y());

    QTest::mouseMove(canvas(), left);
    EXPECT_EQ(reader->sampledR->text(), "0.200000");
    QTest::mouseMove(canvas(), right);
    EXPECT_EQ(reader->sampledR->text(), "0.800000");
    // Moving the pointer has changed the readouts twice by now and must not have left a row; a
    // click is needed for that.
    EXPECT_TRUE(reader->measurements.empty());

    QTest::mouseClick(canvas(), Qt::LeftButton, {}, left);
    ASSERT_EQ(reader->measurements.size(), 1u);
    EXPECT_NEAR(reader->measurements[0].L, scantarget::readoutOf(ColorSample{{0.2, 0.2, 0.2}}).lab.L, 0.01);

    pickMode(ScannedTargetViewController::manualItem);
    // Without mouse tracking Qt sends a widget move events just while a button is held, so the
    // readouts no longer follow a free pointer.
    EXPECT_FALSE(canvas()->hasMouseTracking());
    EXPECT_FALSE(reader->sampleArea().eyedropperTrackingArea);
}

TEST_F(ReaderWindow, ReadoutsComeFromTheCanvasNotificationsAndOnlySomeBecomeRows) {
    auto& center = platform::NotificationCenter::defaultCenter();
    const ColorSample grey{{0.5, 0.5, 0.5}};
    pickMode(ScannedTargetViewController::manualItem);
    // The notification is posted by hand, with no scan loaded, so the test covers the path from a
    // colour to the labels and the table apart from the sampling.
    center.post(names::patchSampleUpdated, {}, {{"colorInfo", grey}});
    EXPECT_EQ(reader->sampledLabL->text(), "53.388965");
    EXPECT_EQ(reader->sampledLabA->text(), "0.003147");
    EXPECT_EQ(reader->sampledLabB->text(), "-0.006226");
    EXPECT_EQ(reader->sampledG->text(), "0.500000");
    EXPECT_EQ(reader->sampledColorWell->palette().color(QPalette::Window), QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(column(0), (std::vector<std::string>{"0"}));
    // The table rounds to three decimals where the labels show six: 53.388965 becomes 53.389, and
    // b* -0.006226 becomes -0.006.
    EXPECT_EQ(column(1), (std::vector<std::string>{"53.389"}));
    EXPECT_EQ(column(3), (std::vector<std::string>{"-0.006"}));

    // While calibrating, the readouts change but the table does not grow.
    reader->sampleArea().sampleMode = SampleMode::calibration;
    center.post(names::patchSampleUpdated, {}, {{"colorInfo", ColorSample{{1, 1, 1}}}});
    EXPECT_EQ(reader->sampledLabL->text(), "100.000000");
    EXPECT_EQ(reader->measurements.size(), 1u);

    // Live readouts never add rows; eyedropper clicks add one without touching the readouts.
    center.post(names::eyedropperLiveReadout, {}, {{"colorInfo", grey}});
    EXPECT_EQ(reader->sampledLabL->text(), "53.388965");
    // Black is clearly different from the grey in the labels, so the two checks that follow can
    // tell the new row, 0.000, from the untouched readout.
    center.post(names::eyedropperSampleTaken, {}, {{"colorInfo", ColorSample{{0, 0, 0}}}});
    EXPECT_EQ(reader->sampledLabL->text(), "53.388965");
    EXPECT_EQ(column(1), (std::vector<std::string>{"53.389", "0.000"}));

    // Notifications without a colour change nothing.
    for (const char* name : {names::patchSampleUpdated, names::eyedropperLiveReadout, names::eyedropperSampleTaken}) {
        // Two forms of missing colour: no user info at all, and a "colorInfo" entry that holds a
        // string instead of a colour sample. Both must be ignored by the three observers.
        center.post(name);
        center.post(name, {}, {{"colorInfo", std::string("grey")}});
    }
    EXPECT_EQ(reader->measurements.size(), 2u);
    EXPECT_EQ(reader->sampledLabL->text(), "53.388965");

    // Clearing empties the table and the canvas.
    reader->clearMeasurementsPressed();
    EXPECT_TRUE(column(0).empty());
}

// ---- the chart-size dialog ----

TEST_F(ReaderWindow, TheGridDialogSetsTheChartSizeOrLeavesTheModeAsItWas) {
    const auto scan = folder() / "grey.tif";
    writeTiff(scan, scantarget_test::paintedGray16(150, 300, [](int, int) { return 0.5; }));
    load(scan);

    // Cancelled from the eyedropper: back to item 0.
    prompter.pushAlertResponse({1});
    pickMode(ScannedTargetViewController::gridItem);
    EXPECT_EQ(reader->sampleModePopUp->currentIndex(), ScannedTargetViewController::eyedropperItem);
    EXPECT_EQ(reader->sampleArea().sampleMode, SampleMode::eyedropper);
    // Tracking must still be on after the cancel, or the eyedropper would be shown as selected and
    // yet not follow the pointer.
    EXPECT_TRUE(canvas()->hasMouseTracking());
    const auto dialog = alertsTitled("Set Chart Grid Size");
    ASSERT_EQ(dialog.size(), 1u);
    EXPECT_EQ(dialog[0].textFields.at(0).initialText, "0");

    // 3 × 5: the count, the visible grid controls, and the question before measuring.
    gridOverTheScan("3", "5");
    EXPECT_EQ(reader->nPatchesLabel->text(), "15");
    EXPECT_EQ(reader->sampleArea().totalSamples, 15);
    EXPECT_EQ(reader->sampleArea().sampleMode, SampleMode::automatic);
    EXPECT_FALSE(reader->AutoMeasureSampleSizeStackView->isHidden());
    // The question before measuring has no title, so it is found under the empty one. Its count is
    // rows times columns, 3 × 5 = 15.
    EXPECT_EQ(alertsTitled("").back().message, "Getting measurements for 15 steps");
    EXPECT_EQ(reader->measurements.size(), 15u);

    // Cancelled while in grid mode: the pop-up shows item 1, the canvas keeps measuring grids.
    prompter.pushAlertResponse({1});
    // Where the grid item is already the current one, pickMode's End key would change nothing and
    // open no dialog. The index is set directly and the handler called by hand instead.
    reader->sampleModePopUp->setCurrentIndex(ScannedTargetViewController::gridItem);
    reader->sampleModePopUPChanged();
    EXPECT_EQ(reader->sampleModePopUp->currentIndex(), ScannedTargetViewController::manualItem);
    EXPECT_EQ(reader->sampleArea().sampleMode, SampleMode::automatic);
    EXPECT_EQ(alertsTitled("Set Chart Grid Size").back().textFields.at(0).initialText, "3");

    // Typed sizes of nothing, negative or beyond any image are refused at the drag.
    for (const auto& [rows, columns] : std::vector<std::pair<std::string, std::string>>{
             {"0", "5"}, {"-3", "5"}, {"100000", "100000"}}) {
        SCOPED_TRACE(rows);
        // The alerts add up over the three rounds, so each round compares with the count it
        // started from.
        const std::size_t before = alertsTitled("Can not get color values").size();
        // Clears the rows of the round before, so that an empty table after the drag shows that
        // the refused size measured nothing. The largest size asks for 100000 × 100000 =
        // 10,000,000,000 patches, more than a 32-bit integer can hold.
        reader->clearMeasurements();
        prompter.pushAlertResponse({0, false, {rows, columns}});
        reader->sampleModePopUp->setCurrentIndex(ScannedTargetViewController::gridItem);
        reader->sampleModePopUPChanged();
        const auto [topLeft, bottomRight] = drawnScan();
        dragOnCanvas(topLeft, bottomRight);
        EXPECT_EQ(alertsTitled("Can not get color values").size(), before + 1);
        EXPECT_TRUE(reader->measurements.empty());
        EXPECT_EQ(reader->sampleArea().displaySampleSize, (ScanSize{}));
    }

    // The fields of the grid controls count the patches as they are edited.
    reader->chartSizeRowLabel->setText(QStringLiteral("7"));
    // Setting the text alone does not count as editing; Return commits it. The columns still hold
    // 100000 from the last refused size, so the label shows 7 × 100000 = 700000.
    QTest::keyClick(reader->chartSizeRowLabel, Qt::Key_Return);
    EXPECT_EQ(reader->nPatchesLabel->text(), "700000");
    EXPECT_EQ(reader->sampleArea().nVSamples, 7);
}

// ---- loading ----

TEST_F(ReaderWindow, LoadingTurnsTheScanUprightAndStartsAFreshTable) {
    const auto jpeg = orientedJpeg(folder(), 6);
    load(jpeg);
    // Stored as 40 × 20, the picture becomes 20 × 40 because orientation 6 swaps the sides. The
    // size on the controller and the one on the canvas must both follow the turn.
    EXPECT_EQ(reader->actualPixelWidth, 20);
    EXPECT_EQ(reader->actualPixelHeight, 40);
    EXPECT_EQ(reader->sampleArea().sampleImageSize, (ScanSize{20, 40}));
    EXPECT_EQ(reader->fileName, "oriented-6");
    // Turned a quarter clockwise: the black left half is now on top.
    PatchSampler& sampler = reader->sampleArea().sampler;
    // The rectangle is x, y, width, height with y counted upwards, so it covers rows 24 to 38 and
    // lies in the upper half of 40. The next one covers 2 to 16, in the lower half. Both stay
    // clear of the black and white border, where JPEG blurs the tones.
    sampler.updateColorInformation({2, 24, 16, 14});
    EXPECT_LT(sampler.colorSample().RGB[0], 0.1);
    sampler.updateColorInformation({2, 2, 16, 14});
    EXPECT_GT(sampler.colorSample().RGB[0], 0.9);

    // Orientation values outside 1 … 8 leave the pixels as stored.
    for (int orientation : {0, 9}) {
        load(orientedJpeg(folder(), orientation));
        EXPECT_EQ(reader->actualPixelWidth, 40) << orientation;
        EXPECT_EQ(reader->actualPixelHeight, 20) << orientation;
    }

    // Measurements belong to their scan; the next save names the new one.
    reader->sampleArea().sampleMode = SampleMode::manual;
    platform::NotificationCenter::defaultCenter().post(names::patchSampleUpdated, {},
                                                       {{"colorInfo", ColorSample{{0.5, 0.5, 0.5}}}});
    ASSERT_EQ(reader->measurements.size(), 1u);
    const auto tiff = folder() / "second target.tif";
    writeTiff(tiff, scantarget_test::paintedGray16(30, 10, [](int, int) { return 0.5; }));
    load(tiff);
    EXPECT_TRUE(reader->measurements.empty());
    EXPECT_TRUE(column(0).empty());
    EXPECT_EQ(reader->fileName, "second target");
    // A new row is needed here because the load emptied the table, and saving an empty table opens
    // no panel.
    platform::NotificationCenter::defaultCenter().post(names::patchSampleUpdated, {},
                                                       {{"colorInfo", ColorSample{{0.5, 0.5, 0.5}}}});
    reader->saveMeasurements();
    const auto panels = prompter.requests();
    // get_if gives null when the last request was an open panel, so a save that never asked fails
    // at the ASSERT with a clear message.
    const auto* save = std::get_if<platform::SavePanelRequest>(&panels.back());
    ASSERT_NE(save, nullptr);
    // The 0 is not the number of rows, as the table holds one at this point. No grid has been set
    // in this test, so the patch count is still zero.
    EXPECT_EQ(save->suggestedName, "second target-SMT-0");
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(ReaderWindow, ACancelledPanelKeepsEverythingButTheOutlines) {
    const auto scan = folder() / "grey.tif";
    writeTiff(scan, scantarget_test::paintedGray16(150, 300, [](int, int) { return 0.5; }));
    load(scan);
    gridOverTheScan("3", "5");
    ASSERT_EQ(reader->sampleArea().subviews().size(), 15u);
    // Kept to compare after the cancelled panel: the controller must still hold this very image.
    const auto image = reader->scannedTargetImage;

    reader->openNewScannerImage();  // the panel is cancelled
    // The outlines are removed before the panel has its answer, so a cancel does not bring them
    // back, while the 15 measurements stay.
    EXPECT_TRUE(reader->sampleArea().subviews().empty());
    EXPECT_EQ(reader->measurements.size(), 15u);
    EXPECT_EQ(reader->scannedTargetImage, image);
    EXPECT_EQ(reader->fileName, "grey");
    EXPECT_FALSE(reader->isProcessing);
    const auto panel = std::get<platform::OpenPanelRequest>(prompter.requests().back());
    EXPECT_EQ(panel.title, "an image file");
    EXPECT_EQ(panel.allowedExtensions, (std::vector<std::string>{"jpg", "jpeg", "tif", "tiff"}));
    // Folders can be chosen in this panel, so a folder can arrive as the path to load; the test of
    // files that are no image includes one.
    EXPECT_TRUE(panel.canChooseDirectories);
}

TEST_F(ReaderWindow, FilesThatAreNoImageAreToldAndChangeNothing) {
    const auto scan = folder() / "good.tif";
    writeTiff(scan, scantarget_test::paintedGray16(30, 20, [](int, int) { return 0.5; }));
    load(scan);
    reader->sampleArea().sampleMode = SampleMode::manual;
    platform::NotificationCenter::defaultCenter().post(names::patchSampleUpdated, {},
                                                       {{"colorInfo", ColorSample{{0.5, 0.5, 0.5}}}});
    // The shown image and the sampler's working image are both remembered, because a failed load
    // must replace neither of them.
    const auto image = reader->scannedTargetImage;
    const auto working = reader->sampleArea().sampler.ciSampleImage();

    std::filesystem::create_directories(folder() / "scans");
    testing_support::writeText(folder() / "empty.tif", "");
    testing_support::writeText(folder() / "notes.jpg", "GRAY\tLab_L\tA\tB\n");
    // Half of a valid file keeps a proper TIFF header, so the fault shows up later in the decoding
    // than with the empty file or the text file.
    const std::string good = testing_support::readText(scan);
    testing_support::writeText(folder() / "cut.tif", good.substr(0, good.size() / 2));
    // A header announcing 100,000 × 100,000 pixels of 8-bit gray and nothing behind it.
    std::string huge("II*\0\x08\0\0\0", 8);
    // Adds one 12-byte directory entry: tag, type, count and value. The bytes are copied as they
    // lie in memory, which agrees with the "II" byte order of the header on a little-endian
    // machine.
    const auto entry = [&huge](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        const std::uint32_t count = 1;
        huge.append(reinterpret_cast<const char*>(&tag), 2);
        huge.append(reinterpret_cast<const char*>(&type), 2);
        huge.append(reinterpret_cast<const char*>(&count), 4);
        huge.append(reinterpret_cast<const char*>(&value), 4);
    };
    // Must equal the number of entry calls below, and TIFF wants the tags in ascending order. A
    // change here has to keep both, or the file would be refused for another reason than its size.
    const std::uint16_t entries = 8;
    huge.append(reinterpret_cast<const char*>(&entries), 2);
    // Width and height of 100000 at one byte per pixel announce 10,000,000,000 bytes, while the
    // whole file is 8 + 2 + 8 × 12 + 4 = 110 bytes long. Its pixel data is said to start at byte
    // 200, beyond the end.
    entry(256, 4, 100000);
    entry(257, 4, 100000);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, 200);
    entry(278, 4, 100000);
    entry(279, 4, 1000000);
    // Four zero bytes in place of the offset of a next directory end the list.
    huge.append(4, '\0');
    testing_support::writeText(folder() / "huge.tif", huge);
    // A FIFO named like a scan: nothing ever writes to it, so a reader that opened it the ordinary way would wait
    // forever (and Quit with it).
    ASSERT_EQ(::mkfifo((folder() / "pipe.tif").c_str(), 0600), 0);

    // The good scan is not loaded again between the names, so each round also shows that the
    // failures before it left the controller able to load and to report.
    for (const char* name : {"scans", "empty.tif", "notes.jpg", "cut.tif", "huge.tif", "pipe.tif"}) {
        SCOPED_TRACE(name);
        const std::size_t before = prompter.alerts().size();
        load(folder() / name);
        const auto alerts = prompter.alerts();
        ASSERT_EQ(alerts.size(), before + 1);
        EXPECT_EQ(alerts.back().title, "Error");
        EXPECT_EQ(alerts.back().message, std::string("Failed to load image from ") + name);
        EXPECT_EQ(alerts.back().style, platform::AlertStyle::warning);
        EXPECT_EQ(reader->scannedTargetImage, image);
        EXPECT_EQ(reader->sampleArea().sampler.ciSampleImage(), working);
        EXPECT_EQ(reader->measurements.size(), 1u);
        EXPECT_EQ(reader->fileName, "good");
    }
}

TEST_F(ReaderWindow, OfTwoQuickLoadsOnlyTheLastOneLands) {
    const auto first = folder() / "first.tif";
    const auto second = folder() / "second.tif";
    writeTiff(first, scantarget_test::paintedGray16(30, 20, [](int, int) { return 0.2; }));
    writeTiff(second, scantarget_test::paintedGray16(40, 10, [](int, int) { return 0.8; }));

    // The first decode finishes before the second choice, but its result has not been installed yet.
    reader->loadScannerImage(folder() / "empty.tif");  // would alert if it landed
    // Waits for the decode on the queue but runs no event loop, so the result is ready and still
    // not installed when the next load begins.
    reader->imageQueue().drain();
    reader->loadScannerImage(first);
    // A decode still waiting when a newer choice comes is not even started.
    std::promise<void> release;
    // Holds the queue so that the following decodes stay waiting behind it. The future is shared
    // because a lambda holding a plain one could not be copied.
    reader->imageQueue().async([gate = release.get_future().share()] { gate.wait(); });
    reader->loadScannerImage(first);
    reader->loadScannerImage(second);
    // Has to come before settle, which would otherwise wait for a decode that cannot start until
    // its time limit runs out.
    release.set_value();
    settle();
    // The empty file would have raised an alert had its result been installed, so no alert means
    // the outdated failure was dropped too.
    EXPECT_TRUE(prompter.alerts().empty());
    EXPECT_EQ(reader->fileName, "second");
    EXPECT_EQ(reader->actualPixelWidth, 40);
    EXPECT_EQ(reader->actualPixelHeight, 10);
}

// ---- saving and the hand-off ----

TEST_F(ReaderWindow, SavedMeasurementsOpenOnTheLinearizationScreen) {
    Journal journal;
    int made = 0;
    // The factory below holds this by reference and reads it whenever it makes a window, so a
    // change affects the next window and not those already open.
    bool readsAsTarget = false;
    shell::AppDelegate delegate(shell::AppDelegate::LaunchServices{});
    startup::DesktopWiring wiring;
    wiring.connect(delegate);
    // Connecting registers the real linearization scene; a recording one stands in for it here.
    shell::Storyboards::setInitialController(shell::LinearizationWindowInterface::storyboardName, [&] {
        // The counter gives the windows the names window1, window2 and so on, which lets the
        // journal tell an old window used again from a new one.
        return std::make_unique<RecordingLinearization>(journal, "window" + std::to_string(++made), readsAsTarget);
    });

    // Saving nothing does nothing.
    reader->saveMeasurements();
    EXPECT_TRUE(prompter.requests().empty());

    auto& center = platform::NotificationCenter::defaultCenter();
    reader->sampleArea().sampleMode = SampleMode::manual;
    for (double v : {0.9, 0.5, 0.1}) center.post(names::patchSampleUpdated, {}, {{"colorInfo", ColorSample{{v, v, v}}}});
    // Readouts posted by hand bring no grid with them, so the patch count is set here to match the
    // three rows.
    reader->sampleArea().totalSamples = 3;

    const auto save = [&](const std::filesystem::path& path, int answer) {
        // Both answers are queued before saving: the path for the panel and the button for the
        // offer that follows, 0 for "Open" and 1 for "Cancel". The events are run last because the
        // offer is not yet there when saveMeasurements returns.
        prompter.pushSavePanelResult(path);
        prompter.pushAlertResponse({answer});
        reader->saveMeasurements();
        QCoreApplication::processEvents();  // the offer comes after the panel
    };
    const auto target = folder() / "wedge-SMT-3.txt";
    save(target, 0);
    // Reading the file back through the linearization code shows that the saved text is a format
    // that screen accepts, beyond the direct look at the text below.
    const auto saved = MeasurementFile::load(target).file;
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->formatName(), "dataTool");
    const std::string text = testing_support::readText(target);
    // The three rows, from light to dark, are spread evenly from 0 to 100, which gives 0, 50 and
    // 100 in the first column. The middle one pairs 50.00 with the L* of the 0.5 grey, 53.389.
    EXPECT_TRUE(text.starts_with("GRAY\tLab_L\tA\tB\n0.00\t"));
    EXPECT_NE(text.find("\n50.00\t53.389\t"), std::string::npos);
    EXPECT_NE(text.find("\n100.00\t"), std::string::npos);
    const auto offer = alertsTitled("Open in Linearization Screen?");
    ASSERT_EQ(offer.size(), 1u);
    EXPECT_EQ(offer[0].message,
              "Would you like to open the saved measurement file in the single-channel linearization screen?");
    EXPECT_EQ(offer[0].buttons, (std::vector<std::string>{"Open", "Cancel"}));
    EXPECT_EQ(journal, (Journal{"window1 offer wedge-SMT-3.txt", "window1 load dataTool", "window1 grouping"}));

    // With a linearization window open, the file goes into it; one read as the calibration target is not
    // loaded a second time; "Cancel" hands nothing over.
    journal.clear();
    // The first window is still open, so this save must reach window1 and make no second one.
    save(target, 0);
    // Set before the old window closes. That window was made with false and keeps it, so it has to
    // go before a window with the new answer can be made.
    readsAsTarget = true;
    for (QWidget* w : shell::ShellWindows::applicationWindows())  // the next one reads targets
        if (dynamic_cast<RecordingLinearization*>(shell::ShellWindows::contentViewController(w))) w->close();
    // Lets the closing take effect, so the next save finds no linearization window and has to make
    // one.
    QCoreApplication::processEvents();
    save(target, 0);
    save(target, 1);
    // Four entries for three saves: the full sequence for window1, the offer alone for window2,
    // which took the file as a target, and nothing for the cancelled one.
    EXPECT_EQ(journal, (Journal{"window1 offer wedge-SMT-3.txt", "window1 load dataTool", "window1 grouping",
                                "window2 offer wedge-SMT-3.txt"}));
    EXPECT_EQ(made, 2);

    // A folder that cannot be written: the old file stays, the failure is told, nothing is offered.
    const auto lockedFolder = folder() / "locked";
    std::filesystem::create_directories(lockedFolder);
    // Written while the folder still allows it. The contents are compared after the failed save to
    // show that the old file was neither emptied nor replaced.
    testing_support::writeText(lockedFolder / "kept.txt", "GRAY\tkept\n");
    ::chmod(lockedFolder.c_str(), 0555);
    // A user such as root can write in spite of the mode, and the save would then succeed. The
    // check skips this part there instead of failing.
    if (::access(lockedFolder.c_str(), W_OK) != 0) {
        // Offers from the earlier saves are still in the record, so the number is noted here and
        // must be the same after the failure.
        const std::size_t offers = alertsTitled("Open in Linearization Screen?").size();
        prompter.pushSavePanelResult(lockedFolder / "kept.txt");
        reader->saveMeasurements();
        QCoreApplication::processEvents();
        EXPECT_EQ(alertsTitled("Could not save file").size(), 1u);
        EXPECT_EQ(alertsTitled("Open in Linearization Screen?").size(), offers);
        EXPECT_EQ(testing_support::readText(lockedFolder / "kept.txt"), "GRAY\tkept\n");
    }
    ::chmod(lockedFolder.c_str(), 0755);
    wiring.disconnect();
}
