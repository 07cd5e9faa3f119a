// The digital-negative and image preview windows offscreen: opened the way a user opens them (Window ▸
// "Linearization", then the linearization window's buttons), and driven with QTest over real image files,
// real curve files, the linearization window's notifications, the scripted Prompter and the scripted format
// save panel. Saved files are read back with libtiff; one screenshot per window.
#include "app/library_window/image_windows.h"

#include "app/library/image_window_logic.h"
#include "app/linearization_window/linearization_window.h"
#include "app/shell/app_delegate.h"
#include "app/shell/application.h"
#include "app/shell/menu_lookup.h"
#include "app/startup/desktop_wiring.h"
#include "tests/app/library/image_test_images.h"
#include "image_window_actions.h"
#include "platform/format_save_panel.h"
#include "platform/notification_center.h"
#include "platform/notification_names.h"
#include "platform/prompter.h"
#include "platform/qt/segmented_control.h"
#include "platform/tool_runner.h"
#include "shared/documents/process_file.h"
#include "support/screenshot.h"
#include "support/test_support.h"
#include "support/top_level_windows.h"
#include "support/quiet_launch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tiffio.h>

using namespace documents;
using namespace linearization_window;

namespace {

namespace fs = std::filesystem;
using library_window::DigitalNegativeViewController;
using library_window::ImagePreviewWindowController;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Lightness falls from 95 to 20 and never reaches 100 or 0; the Dmax test relies on the 20 at the
// end.
const std::vector<CIELab> measuredRamp{{95, 1, 3}, {60, 2, 6}, {20, 3, 9}};
const std::vector<CIELab> predictedRamp{{96, 0, 0}, {50, 0, 0}, {12, 0, 0}};

// The tests put the measured ramp first and the predicted one second; either place may hold an
// empty ramp. The list is taken by value so it can be moved into the notification.
void postRamps(std::vector<std::vector<CIELab>> ramps) {
    platform::NotificationCenter::defaultCenter().post(platform::notification_names::updatedColorInkArrays,
                                                       std::move(ramps));
}

using image_test::clickSegment;
using image_test::dropFile;

struct TiffFacts {
    // TIFFGetField is variadic and writes through the pointers it gets, so these widths must match
    // libtiff's: 16 bits for samples and bits per sample, 32 bits for width and length.
    std::uint16_t samples = 0, bits = 0;
    std::uint32_t width = 0, height = 0;
};
TiffFacts tiffFacts(const fs::path& path) {
    TiffFacts facts;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // An unreadable file gives all zeros, so the caller's expectations fail on the numbers instead
    // of crashing here.
    if (!tif) return facts;
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &facts.samples);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &facts.bits);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &facts.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &facts.height);
    TIFFClose(tif);
    return facts;
}

class ImageWindows : public ::testing::Test {
protected:
    // The members are built before this body runs, so file() can already use the home folder. At
    // 2000 pixels wide the wedge is larger than the 1600-pixel preview, which lets the tests tell
    // a full-size save from a saved preview.
    ImageWindows() {
        // Scanned at 300 ppi: every saved copy says so too.
        image_test::writeImage(file("wedge.tif"), image_test::Kind::tiff16, 2000, 1000, imaging::Resolution{300, 300});
        image_test::writeImage(file("small.jpg"), image_test::Kind::jpeg8, 64, 48);
    }
    ~ImageWindows() override { testing_support::deleteTopLevelWindows(); }

    fs::path file(const std::string& name) const { return home.home() / name; }

    // Callers name the controller type and may pass a function that sets it up. That runs before
    // the controller is put in a window, so the window comes up with its curve or ramps already
    // set.
    template <class Controller>
    Controller& open(const std::function<void(Controller&)>& prepare = {}) {
        auto controller = std::make_unique<Controller>();
        if (prepare) prepare(*controller);
        Controller& made = *controller;
        // The window takes over the controller, and it lives until the fixture's destructor
        // deletes the top-level windows; the returned reference must not be used after that.
        auto* window = new shell::ControllerWindow(std::move(controller));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return made;
    }

    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    platform::ScriptedFormatSavePanels panels;
    platform::ScopedFormatSavePanelFactory scopedPanels{panels.factory()};
};

// ---- the digital-negative window ----

TEST_F(ImageWindows, NegativeWindowShowsItsCurveAndTheNegativeOfADroppedImage) {
    auto& negative = open<DigitalNegativeViewController>();
    EXPECT_EQ(negative.curveLabel->text(), "Curve: none (straight negative)");
    EXPECT_FALSE(negative.previewControl->isVisible());
    EXPECT_TRUE(negative.mirrorCheckbox->isChecked());
    EXPECT_TRUE(negative.options.mirrorHorizontal);
    EXPECT_EQ(negative.saveButton->text(), "Save Negative");
    EXPECT_FALSE(negative.saveButton->isEnabled());
    // Without a themed symbol the open button shows a plus sign every installed font can draw.
    if (negative.openImageIconButton->icon().isNull())
        EXPECT_EQ(negative.openImageIconButton->text(), QStringLiteral("+"));

    dropFile(*negative.imageView, file("wedge.tif"));
    ASSERT_TRUE(negative.opened.source);
    EXPECT_EQ(negative.opened.imageSize, QSize(2000, 1000));
    // The longest side is cut to 1600, so 2000 × 1000 is previewed at 1600 × 800 while imageSize
    // keeps the full size.
    EXPECT_EQ(negative.opened.previewCIImage->width(), 1600);
    EXPECT_EQ(negative.opened.sourceImageName, "wedge");
    EXPECT_FALSE(negative.openImageIconButton->isVisible());
    EXPECT_TRUE(negative.previewControl->isVisible());
    EXPECT_TRUE(negative.saveButton->isEnabled()) << "mode 2 with an image";
    // Kept as the negative without a curve, to compare with segment 1 now and with the corrected
    // negative later, all with mirroring on.
    const QImage straight = negative.imageView->image();
    clickSegment(*negative.previewControl, 1);
    EXPECT_FALSE(negative.saveButton->isEnabled());
    EXPECT_EQ(negative.imageView->image(), straight) << "without a curve mode 2 is mode 1";
    clickSegment(*negative.previewControl, 0);
    EXPECT_EQ(negative.imageView->image(), negative.opened.openedNSImage);

    // A curve from the linearization window; an empty one changes nothing.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(platform::notification_names::didUpdateCorrectionCurve, std::vector<double>{0, 80, 100});
    EXPECT_EQ(negative.curveLabel->text(), "Curve: Linearization curve");
    // Neither an empty curve nor a payload of another type may replace the curve set just before;
    // the check below expects 0, 80, 100 to be still there.
    center.post(platform::notification_names::didUpdateCorrectionCurve, std::vector<double>{});
    center.post(platform::notification_names::didUpdateCorrectionCurve, std::string("no curve"));
    EXPECT_EQ(negative.correctionCurve(), (std::vector<double>{0, 80, 100}));
    clickSegment(*negative.previewControl, 2);
    EXPECT_NE(negative.imageView->image(), straight) << "the corrected negative";
    const QImage corrected = negative.imageView->image();
    QTest::mouseClick(negative.mirrorCheckbox, Qt::LeftButton);
    EXPECT_FALSE(negative.options.mirrorHorizontal);
    // Switching mirroring off flips each row, so the first pixel now is what the last pixel of the
    // row was; in a row of 1600 pixels that is column 1599.
    EXPECT_EQ(negative.imageView->image().pixel(0, 0), corrected.pixel(corrected.width() - 1, 0));

    // Soft proofs: none without ramps; the final proof once ramps arrive.
    clickSegment(*negative.previewControl, 4);
    EXPECT_EQ(negative.saveButton->text(), "Save Soft Proof");
    EXPECT_FALSE(negative.saveButton->isEnabled());
    // With no ramps there is nothing to proof, so segment 4 falls back to the opened image and
    // saving stays off.
    EXPECT_EQ(negative.imageView->image(), negative.opened.openedNSImage);
    // The measured ramp alone is enough for segment 4; the predicted one is left empty.
    postRamps({measuredRamp, {}});
    EXPECT_TRUE(negative.saveButton->isEnabled());
    EXPECT_NE(negative.imageView->image(), negative.opened.openedNSImage);
    clickSegment(*negative.previewControl, 3);
    // Segment 3 can't be saved even with ramps and an image present; in this test saving is on
    // only in segments 2 and 4.
    EXPECT_FALSE(negative.saveButton->isEnabled());
    clickSegment(*negative.previewControl, 2);
}

TEST_F(ImageWindows, NegativeWindowSavesTheFullSizeNegativeAndSoftProof) {
    auto& negative = open<DigitalNegativeViewController>([](DigitalNegativeViewController& c) {
        c.setCorrectionCurve(std::vector<double>{0, 40, 100});
        c.setCurveName(std::string("Linearization curve"));
    });
    EXPECT_EQ(negative.curveLabel->text(), "Curve: Linearization curve");
    dropFile(*negative.imageView, file("wedge.tif"));

    // Answers are used in the order they are pushed, one for each press. No picks leaves the
    // format at index 0, the 16-bit TIFF, and a pick of 2 selects the PNG.
    panels.push({.picks = {}, .file = file("n16.tif")});
    panels.push({.picks = {2}, .file = file("n.png")});
    // Cancelled after picking PNG and back: nothing is written and nothing is told.
    panels.push({.picks = {2, 1}, .file = std::nullopt});
    for (int press = 0; press < 3; ++press) QTest::mouseClick(negative.saveButton, Qt::LeftButton);
    // A copy, so the reference to its first request stays good when later saves add records to
    // panels.
    const auto records = panels.records();
    ASSERT_EQ(records.size(), 3u);
    const auto& request = records[0].request;
    EXPECT_EQ(request.panel.suggestedName, "wedge-VLM negative");
    EXPECT_THAT(request.formats, ElementsAre("16-bit TIFF", "8-bit TIFF", "PNG (8-bit)"));
    EXPECT_EQ(request.selectedFormat, 0u);
    EXPECT_THAT(request.panel.allowedExtensions, ElementsAre("tiff", "tif"));
    EXPECT_EQ(request.accessory, platform::FormatAccessoryLayout{}) << "256 × 38, the pop-up at (96, 6, 150, 25)";
    // The extensions the panel allowed when it closed. The first press picked no format, so they
    // are still those of the request.
    EXPECT_THAT(records[0].allowedAtClose, ElementsAre("tiff", "tif"));
    EXPECT_THAT(records[1].allowedAtClose, ElementsAre("png")) << "the panel retyped while it ran";
    // One entry for each pick, in order: index 2 switches the panel to PNG and index 1 back to
    // TIFF.
    EXPECT_THAT(records[2].allowedAfterPicks, ElementsAre(ElementsAre("png"), ElementsAre("tiff", "tif")));
    EXPECT_TRUE(prompter.alerts().empty()) << "a cancelled panel writes nothing";
    const TiffFacts facts = tiffFacts(file("n16.tif"));
    EXPECT_EQ(facts.samples, 1);
    EXPECT_EQ(facts.bits, 16);
    EXPECT_EQ(facts.width, 2000u) << "full size";
    // Needs the tiffinfo tool on the machine. It reads the file apart from the imaging code that
    // wrote it, and shows that the 300 ppi of the source came through.
    const auto tiffinfo = platform::runTool({"tiffinfo", file("n16.tif").string()});
    EXPECT_THAT(tiffinfo.standardOutput, HasSubstr("Bits/Sample: 16"));
    EXPECT_THAT(tiffinfo.standardOutput, HasSubstr("Resolution: 300, 300 pixels/inch"));
    auto png = imaging::probeImageFile(file("n.png"));
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_EQ(png->format, imaging::ImageFileFormat::png);
    EXPECT_EQ(png->samplesPerPixel, 1);
    EXPECT_EQ(png->bitsPerSample, 8);
    ASSERT_TRUE(png->resolution);
    // 300 ppi is 11811.02 pixels per metre. Stored as 11811 it reads back as 299.9994, well within
    // the tolerance.
    EXPECT_NEAR(png->resolution->x, 300, 0.01) << "pHYs holds whole pixels per metre";

    postRamps({measuredRamp, predictedRamp});
    clickSegment(*negative.previewControl, 4);
    panels.push({.picks = {1}, .file = file("proof.jpg")});
    QTest::mouseClick(negative.saveButton, Qt::LeftButton);
    const auto proofRecords = panels.records();
    // The records add up over the whole test: three presses before and this one.
    ASSERT_EQ(proofRecords.size(), 4u);
    const auto& proofPanel = proofRecords[3];
    EXPECT_EQ(proofPanel.request.panel.suggestedName, "wedge-VLM soft proof");
    EXPECT_THAT(proofPanel.request.formats, ElementsAre("TIFF", "JPEG"));
    EXPECT_THAT(proofPanel.request.panel.allowedExtensions, ElementsAre("tiff", "tif"));
    EXPECT_THAT(proofPanel.allowedAtClose, ElementsAre("jpg", "jpeg"));
    auto proof = imaging::probeImageFile(file("proof.jpg"));
    ASSERT_TRUE(proof) << proof.error().message;
    EXPECT_EQ(proof->format, imaging::ImageFileFormat::jpeg);
    // The proof is rendered from the full picture, not from the 1600-pixel preview on screen.
    EXPECT_EQ(proof->width, 2000);
    EXPECT_EQ(proof->resolution, (imaging::Resolution{300, 300}));
    EXPECT_EQ(negative.filter.inputImage, negative.opened.previewCIImage) << "the preview is back in the filter";

    // A folder that cannot be written (a file stands in its place): the failure is told, not hidden.
    testing_support::writeText(file("locked"), "");
    clickSegment(*negative.previewControl, 2);
    panels.push({.picks = {}, .file = file("locked") / "n.tif"});
    QTest::mouseClick(negative.saveButton, Qt::LeftButton);
    // The first alert of the test, so neither the cancelled panel nor the earlier saves raised
    // one.
    ASSERT_EQ(prompter.alerts().size(), 1u) << prompter.alerts()[0].message;
    EXPECT_EQ(prompter.alerts()[0].title, "Could not save file");
    EXPECT_THAT(prompter.alerts()[0].message, HasSubstr("n.tif"));
    EXPECT_EQ(prompter.alerts()[0].style, platform::AlertStyle::warning);
}

TEST_F(ImageWindows, NegativeWindowImportsCurvesAndKeepsWhatAFailedImportLeaves) {
    auto& negative = open<DigitalNegativeViewController>();
    // A valid process file with both ramps but no correction curve, so the import finds something
    // to keep and still has to report a failure.
    PDXProcessFile process;
    process.version = 2;
    process.smoothedMeasurements = measuredRamp;
    process.targetCIELab = predictedRamp;
    testing_support::writeText(file("nocurve.pdx"), process.encodedDocument());
    testing_support::writeText(file("broken.pdx"), "{");
    testing_support::writeText(file("Pt.cube"), "# VLM-DOMAIN: positive\nLUT_1D_SIZE 2\n0 0 0\n0.3 0.3 0.3\n");

    prompter.pushOpenPanelResult({file("Pt.cube")});
    QTest::mouseClick(negative.importCurveButton, Qt::LeftButton);
    // The table is marked positive, so its values are inverted and their order reversed: 0 and 0.3
    // become 100 and 70 percent, and the curve reads 70, 100.
    EXPECT_EQ(negative.correctionCurve(), (std::vector<double>{70, 100}));
    EXPECT_EQ(negative.curveLabel->text(), "Curve: Pt");
    // A curve alone, with no image opened, is enough to bring up the preview control.
    EXPECT_TRUE(negative.previewControl->isVisible());

    prompter.pushOpenPanelResult({file("nocurve.pdx")});
    QTest::mouseClick(negative.importCurveButton, Qt::LeftButton);
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "Can't read curve");
    EXPECT_EQ(prompter.alerts()[0].message, "Could not read a correction curve from that file.");
    EXPECT_EQ(prompter.alerts()[0].style, platform::AlertStyle::warning);
    // The ramps are taken over although the import ends in an alert. The count is that of the
    // three patches in the file.
    EXPECT_EQ(negative.originalMeasurements.size(), 3u) << "its ramps are kept";
    EXPECT_EQ(negative.curveLabel->text(), "Curve: Pt") << "the curve stays";

    prompter.pushOpenPanelResult({file("broken.pdx")});
    QTest::mouseClick(negative.importCurveButton, Qt::LeftButton);
    EXPECT_EQ(prompter.alerts().size(), 2u);
    // A file that can't be parsed at all clears the ramps of the import before it, yet leaves the
    // curve from the cube file in use.
    EXPECT_TRUE(negative.originalMeasurements.empty() && negative.correctedMeasurements.empty());
    EXPECT_EQ(negative.correctionCurve(), (std::vector<double>{70, 100}));

    // No answer is queued for this press, so the open panel counts as cancelled and the number of
    // alerts stays at two.
    QTest::mouseClick(negative.importCurveButton, Qt::LeftButton);  // cancelled
    EXPECT_EQ(prompter.alerts().size(), 2u);
}

TEST_F(ImageWindows, EachWindowTakesOnlyItsOwnViewsDecodedDrops) {
    auto& first = open<DigitalNegativeViewController>();
    // A second window of the same kind, to show that a drop is tied to the view that received it
    // and not to the controller's type.
    auto& second = open<DigitalNegativeViewController>();
    auto& preview = open<ImagePreviewWindowController>();
    dropFile(*first.imageView, file("small.jpg"));
    EXPECT_TRUE(first.opened.source);
    EXPECT_FALSE(second.opened.source);
    EXPECT_FALSE(preview.opened.source);

    // The name promises a PNG but the file has no bytes, so only decoding it can tell that the
    // drop is no image.
    testing_support::writeText(file("zero.png"), "");
    dropFile(*preview.mainImageView, file("zero.png"));
    EXPECT_FALSE(preview.opened.source) << "an undecoded drop is ignored";
    dropFile(*preview.mainImageView, file("small.jpg"));
    EXPECT_EQ(preview.opened.sourceImageName, "small");
    EXPECT_FALSE(second.opened.source);
}

// ---- the image preview window ----

TEST_F(ImageWindows, PreviewWindowModesAndDmaxBox) {
    // The ramp is set on the controller directly, before its window exists, so this test needs no
    // notification.
    auto& preview = open<ImagePreviewWindowController>([](ImagePreviewWindowController& c) {
        c.originalMeasurements = measuredRamp;
    });
    preview.loadImage(image_test::shared(image_test::rgb16Ramp(300, 200)), std::nullopt);
    auto& control = *preview.colorPreviewSelectionControl;
    // For each segment: whether the Dmax checkbox shows, and whether the picture differs from the
    // opened one.
    struct Case {
        int segment;
        bool box;
        bool proof;
    };
    for (const Case& c : {Case{0, false, false}, Case{1, true, true}, Case{2, true, true}, Case{3, false, true}}) {
        clickSegment(control, c.segment);
        EXPECT_EQ(preview.simulateDmaxButton->isVisible(), c.box) << c.segment;
        EXPECT_EQ(preview.mainImageView->image() != preview.opened.openedNSImage, c.proof) << c.segment;
    }
    // The loop ends on segment 3, which hides the checkbox, so a segment that shows it is chosen
    // before the ramp is checked and the box is clicked.
    clickSegment(control, 2);
    ASSERT_TRUE(preview.filter.inputLabArray);
    EXPECT_DOUBLE_EQ(preview.filter.inputLabArray->front().L, 100);
    // With the box off, the measured range of 95 to 20 is widened to the full 100 to 0. Ticking it
    // brings the dark end back to the measured 20.
    EXPECT_DOUBLE_EQ(preview.filter.inputLabArray->back().L, 0);
    QTest::mouseClick(preview.simulateDmaxButton, Qt::LeftButton);
    EXPECT_TRUE(preview.simulateDmax);
    EXPECT_DOUBLE_EQ(preview.filter.inputLabArray->back().L, 20) << "the print's real range";
}

TEST_F(ImageWindows, PreviewWindowWithoutRampsShowsAndSavesTheOriginalOnly) {
    auto& preview = open<ImagePreviewWindowController>();
    preview.loadImage(image_test::shared(image_test::rgb16Ramp(2000, 1000)), std::nullopt);
    // Without ramps no segment has a proof to show, so all four fall back to the opened image.
    for (int segment = 0; segment < 4; ++segment) {
        clickSegment(*preview.colorPreviewSelectionControl, segment);
        EXPECT_EQ(preview.mainImageView->image(), preview.opened.openedNSImage) << segment;
    }
    clickSegment(*preview.colorPreviewSelectionControl, 1);
    QTest::mouseClick(preview.saveImageButton, Qt::LeftButton);
    // The press must not even open a panel. No answer is queued for it, so the check is on the
    // records.
    EXPECT_TRUE(panels.records().empty()) << "no soft proof: nothing to save";

    clickSegment(*preview.colorPreviewSelectionControl, 0);
    panels.push({.picks = {}, .file = file("original.tif")});
    QTest::mouseClick(preview.saveImageButton, Qt::LeftButton);
    const auto records = panels.records();
    ASSERT_EQ(records.size(), 1u);
    // The image was loaded without a file, so the suggestion has no source name in front.
    EXPECT_EQ(records[0].request.panel.suggestedName, "VLM preview");
    // Width and height come first, then two rectangles, the second being the pop-up's. It starts
    // at 72 and is 120 wide, so it ends at 192, inside the 204 of the accessory.
    const platform::FormatAccessoryLayout narrow{204, 38, {8, 9, 60, 20}, {72, 6, 120, 25}};
    EXPECT_EQ(records[0].request.accessory, narrow);
    const TiffFacts facts = tiffFacts(file("original.tif"));
    EXPECT_EQ(facts.width, 2000u);
    EXPECT_EQ(facts.height, 1000u);
    EXPECT_EQ(facts.samples, 3);
    // Saving the original keeps its full size but writes three samples of 8 bits, though the image
    // came from rgb16Ramp.
    EXPECT_EQ(facts.bits, 8);
}

TEST_F(ImageWindows, PreviewWindowTakesOneFileFromADropView) {
    auto& preview = open<ImagePreviewWindowController>();
    // A view that belongs to no window: the handlers are called directly, so only the files they
    // are given matter.
    library_window::HMDropView dropView;
    // A drop of several files is refused as a whole; the first one is not picked out.
    preview.dropViewDidReceiveFiles(dropView, {file("small.jpg"), file("wedge.tif"), file("small.jpg")});
    EXPECT_FALSE(preview.opened.source) << "three files change nothing";
    preview.dropViewDidReceiveFile(dropView, file("missing.jpg"));
    EXPECT_FALSE(preview.opened.source);
    preview.dropViewDidReceiveFile(dropView, file("small.jpg"));
    ASSERT_TRUE(preview.opened.source);
    EXPECT_EQ(preview.opened.imageSize->width(), 64);
}

// ---- as the user opens them ----

TEST_F(ImageWindows, OpenedFromTheLinearizationWindowOneNewWindowPerPress) {
    startup::DesktopWiring wiring;
    auto services = testing_support::quietLaunchServices();
    shell::AppDelegate delegate(std::move(services));
    std::unique_ptr<QMainWindow> mainWindow(shell::createMainWindow());
    shell::buildMainMenu(mainWindow->menuBar(), delegate);
    delegate.setMainMenu(mainWindow->menuBar());
    // Connected before launching finishes, and before the scripted panels are installed, since
    // connecting puts in a save panel factory of its own.
    wiring.connect(delegate);
    platform::ScopedFormatSavePanelFactory scripted{panels.factory()};  // the wiring installed the dialog
    delegate.finishLaunching();

    QMenu* windowMenu = shell::ShellMenus::topLevelMenu(mainWindow->menuBar(), QStringLiteral("Window"));
    ASSERT_NE(windowMenu, nullptr);
    QAction* item = shell::ShellMenus::itemTitled(windowMenu, QStringLiteral("Linearization"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    // The window is found by its controller's type, not by its title. It stays null when no window
    // holds one, which the check after the loop catches.
    v3LinearizationViewController* linearization = nullptr;
    for (QWidget* window : shell::ShellWindows::applicationWindows())
        if (auto* found =
                dynamic_cast<v3LinearizationViewController*>(shell::ShellWindows::contentViewController(window)))
            linearization = found;
    ASSERT_NE(linearization, nullptr);

    // The argument is a null pointer that serves only to name the controller type; it is never
    // dereferenced.
    const auto windowsOf = [](auto* type) {
        using Controller = std::remove_pointer_t<decltype(type)>;
        std::vector<QWidget*> found;
        for (QWidget* window : shell::ShellWindows::applicationWindows())
            if (dynamic_cast<Controller*>(shell::ShellWindows::contentViewController(window))) found.push_back(window);
        return found;
    };
    // Pressed twice on purpose: the second press must open another window, not raise the first.
    QTest::mouseClick(linearization->form().digitalNegativeButton, Qt::LeftButton);
    QTest::mouseClick(linearization->form().digitalNegativeButton, Qt::LeftButton);
    QTest::mouseClick(linearization->form().imagePreviewButton, Qt::LeftButton);
    const auto negatives = windowsOf(static_cast<DigitalNegativeViewController*>(nullptr));
    const auto previews = windowsOf(static_cast<ImagePreviewWindowController*>(nullptr));
    ASSERT_EQ(negatives.size(), 2u);
    ASSERT_EQ(previews.size(), 1u);

    QWidget* negativeWindow = negatives.back();
    auto& negative =
        dynamic_cast<DigitalNegativeViewController&>(*shell::ShellWindows::contentViewController(negativeWindow));
    // The name was not set by the test, so it came with the window opened by the button.
    EXPECT_EQ(negative.curveName(), "Linearization curve");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(negativeWindow));
    EXPECT_EQ(negativeWindow->windowTitle(), "Digital Negative");
    dropFile(*negative.imageView, file("wedge.tif"));
    // After the setter the test updates the label and the preview itself, so that the screenshot
    // shows this curve in both.
    negative.setCorrectionCurve(std::vector<double>{0, 25, 60, 100});
    negative.updateCurveLabel();
    negative.updatePreview();
    testing_support::keepScreenshot(*negativeWindow, "digital-negative-window");

    QWidget* previewWindow = previews.front();
    auto& preview =
        dynamic_cast<ImagePreviewWindowController&>(*shell::ShellWindows::contentViewController(previewWindow));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(previewWindow));
    // Posted before the drop, so the ramps are already known when the image arrives. The second
    // ramp is empty.
    postRamps({{{95, 2, 8}, {55, 3, 12}, {18, 2, 6}}, {}});
    dropFile(*preview.mainImageView, file("wedge.tif"));
    // No segment was clicked, so the window got to mode 1 by itself.
    EXPECT_EQ(preview.mode(), 1);
    testing_support::keepScreenshot(*previewWindow, "image-preview-window");
    wiring.disconnect();
}

}  // namespace
