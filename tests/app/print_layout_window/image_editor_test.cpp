// The image editor: its rules as plain values (the edits the controls stand for, typed limits, print ramp,
// threshold picture, preview pipeline, readout), and the window driven offscreen with real mouse, key and
// Alt-key events over a gray-ramp PNG decoded by the source cache and ramps read from a real .pdx. One test
// opens it as a user does: Window ▸ Print Layout…, a placed image, "Edit Image…".
#include "app/print_layout_window/image_editor.h"
#include "app/print_layout/image_editor_rules.h"
#include "app/print_layout_window/sheet_layout_color_management.h"

#include "app/print_layout/correction_profile_files.h"
#include "app/library_window/hold_to_preview_button.h"
#include "app/library_window/levels_slider.h"
#include "app/library_window/tone_curve_editor_view.h"
#include "app/print_layout_window/sheet_canvas_widget.h"
#include "app/sheet/image_edit_transfer.h"
#include "app/sheet/source_image_cache.h"
#include "platform/imaging/band_rendering.h"
#include "platform/numbers.h"
#include "platform/qt/eyedropper_badge_view.h"
#include "platform/qt/keyboard_modifiers.h"
#include "platform/qt/segmented_control.h"
#include "platform/qt/window_undo_manager.h"

#include "tests/app/print_layout_window/print_layout_window_support.h"
#include "support/screenshot.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <set>

using namespace documents;
using namespace sheet;

namespace fs = std::filesystem;

namespace {

namespace Rules = print_layout::ImageEditorRules;
using print_layout::ImageEditorControlValues;

// ---- fixtures shared by the rules and the window

// A 64 × 64 horizontal gray ramp written as a PNG and decoded by the source cache, as the editor gets it.
std::shared_ptr<const imaging::Image> grayRampPreview(const fs::path& folder) {
    auto image = imaging::Image::create(64, 64, imaging::PixelFormat::gray8(), imaging::ColorTag::sRGB());
    // Whole-number division gives 0 at x = 0, 129 at x = 32 and 255 at x = 63, rising by 4 or 5 a
    // column. Rows are equal, so the tests below may read whichever row they like.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) image->rowAs<std::uint8_t>(y)[x] = static_cast<std::uint8_t>(x * 255 / 63);
    const fs::path path = folder / "ramp.png";
    EXPECT_TRUE(imaging::writePNG(path, *image));
    // The limit of 1024 is well above 64, so the preview keeps one pixel per column, which the
    // tests count on.
    const auto entry = SourceImageCache::decode(path, 1024);
    // Null when decoding failed; the pipeline tests check for it before they render.
    return entry ? entry->preview : nullptr;
}

// Reads real ramps through the same functions that load a correction profile. Gives nullopt when
// the file cannot be read, so tests that need the ramps assert them first.
std::optional<SoftProofRamps> platinumRamps() {
    const fs::path file = testing_support::fixture("app/curvefiles/profiles/Platinum.pdx");
    const auto process = print_layout::CorrectionProfileFiles::readProcessFile(file);
    if (!process) return std::nullopt;
    return print_layout::CorrectionProfileFiles::processFileProfile(*process, file).ramps;
}

// Reads four 8-bit channels, as the preview renderer returns them. Not for the three-channel
// pictures of the threshold test, and the caller keeps x and y inside the image.
std::array<int, 4> pixel(const imaging::Image& image, int x, int y) {
    const std::uint8_t* p = image.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// ------------------------------------------------------------------------------------------------ the rules

TEST(ImageEditorRules, LevelsAndCurveAtTheirIdentityReportNone) {
    // The default control values stand for no edit at all.
    EXPECT_EQ(Rules::currentEdits({}), ImageEdits{});

    ImageEditorControlValues nearDiagonal;
    // Points up to 0.00009 off the diagonal still count as the identity, while the 0.0002 in the
    // table below does not, so the tolerance lies between the two.
    nearDiagonal.curve = {{0, 0.00009}, {0.25, 0.25}, {0.5, 0.50009}, {0.75, 0.75}, {1, 0.99991}};
    nearDiagonal.outputBlack255 = std::nullopt;  // a missing field reads 0 …
    nearDiagonal.outputWhite255 = std::nullopt;  // … and 1
    EXPECT_EQ(Rules::currentEdits(nearDiagonal), ImageEdits{});

    struct Case {
        const char* name;
        // Changes one thing in fresh default values, so a row shows just its difference from the
        // identity.
        std::function<void(ImageEditorControlValues&)> change;
        std::optional<Levels> levels;
        bool curve;
    };
    // Output fields are typed in 0 to 255 and stored as fractions: 51 / 255 = 0.2. The 300 is held
    // at 1 and the -4 at 0, which are the identity again, so those rows report no levels.
    const Case cases[] = {
        {"curve 0.0002 off", [](auto& v) { v.curve[2].y = 0.5002; }, std::nullopt, true},
        {"gamma", [](auto& v) { v.gamma = 2; }, Levels{0, 1, 2, 0, 1}, false},
        {"output black", [](auto& v) { v.outputBlack255 = 51; }, Levels{0, 1, 1, 0.2, 1}, false},
        {"output white above 255", [](auto& v) { v.outputWhite255 = 300; }, std::nullopt, false},
        {"output black below 0", [](auto& v) { v.outputBlack255 = -4; }, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that no change carries over.
        ImageEditorControlValues values;
        c.change(values);
        const ImageEdits edits = Rules::currentEdits(values);
        EXPECT_EQ(edits.levels, c.levels) << c.name;
        EXPECT_EQ(edits.toneCurve.has_value(), c.curve) << c.name;
    }
}

TEST(ImageEditorRules, TypedValuesAreHeldToTheControlsLimits) {
    // The second argument is the other handle, and the two stay at least 0.02 apart. A white of 2
    // is 0.008, below the black at 0.5, and becomes 0.52; a black of 250 is 0.98 and becomes 0.8 -
    // 0.02 = 0.78.
    EXPECT_EQ(Rules::typedWhite(300, 0), 1);
    EXPECT_EQ(Rules::typedWhite(2, 0.5), 0.52);
    EXPECT_NEAR(Rules::typedBlack(250, 0.8), 0.78, 1e-12);
    EXPECT_EQ(Rules::typedBlack(-9, 0.8), 0);
    // Gamma is held between 0.1 and 10, so a typed 0 cannot reach the transfer.
    EXPECT_EQ(Rules::typedGamma(0), 0.1);
    EXPECT_EQ(Rules::typedGamma(20), 10);
    // Stored levels outside the limits load clamped.
    const Rules::InputLevels loaded = Rules::loadedInputLevels(Levels{0.9, 1.7, 40, 0, 1});
    EXPECT_EQ(loaded.black, 0.9);
    EXPECT_EQ(loaded.white, 1);
    EXPECT_EQ(loaded.gamma, 10);
    // With white below black the white stays and the black gives way: 0.4 - 0.02 = 0.38.
    const Rules::InputLevels crossed = Rules::loadedInputLevels(Levels{0.5, 0.4, 0, 0, 1});
    EXPECT_NEAR(crossed.black, 0.38, 1e-12);
    EXPECT_EQ(crossed.white, 0.4);
    EXPECT_EQ(crossed.gamma, 0.1);

    // Spaces around a number are accepted. Text that is not finite, overflows a double or uses a
    // decimal comma counts as no value, which lets the caller keep the previous one.
    const std::pair<const char*, std::optional<double>> texts[] = {
        {"12.5", 12.5}, {" -3 ", -3}, {"abc", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
        {"1e999", std::nullopt}, {"", std::nullopt}, {"1,5", std::nullopt}};
    for (const auto& [text, value] : texts) EXPECT_EQ(Rules::parseField(text), value) << text;
    EXPECT_EQ(Rules::formatField(1.0), "1");
    EXPECT_EQ(Rules::formatField(-0.25), "-0.25");
    EXPECT_EQ(Rules::fieldLevel(0.5), 128);  // 127.5, half away from zero
}

TEST(ImageEditorRules, ThePrintRampNeedsUsableRamps) {
    // L is 90 against 20, so the order of the two in a result can be told.
    const CIELab light{90, 1, 2}, dark{20, 3, 4};
    EXPECT_EQ(Rules::printRamp(std::nullopt), std::nullopt);
    EXPECT_EQ(Rules::printRamp(SoftProofRamps{}), std::nullopt);
    // Ramps that are present but empty are as unusable as none.
    EXPECT_FALSE(Rules::rampsUsable(SoftProofRamps{}));
    // Only a target: as stored; only measurements: light to dark.
    EXPECT_EQ(Rules::printRamp(SoftProofRamps{{}, {dark, light}}), (std::vector<CIELab>{dark, light}));
    // Given dark first and returned light first: measurements are put in order, unlike the target
    // above.
    EXPECT_EQ(Rules::printRamp(SoftProofRamps{{dark, light}, {}}), (std::vector<CIELab>{light, dark}));
    const auto platinum = platinumRamps();
    ASSERT_TRUE(platinum);
    // Also guards the dereference in the next line.
    ASSERT_TRUE(Rules::rampsUsable(platinum));
    EXPECT_FALSE(Rules::printRamp(platinum)->empty());
}

TEST(ImageEditorRules, TheThresholdPictureSplitsAtTheThresholdPixelByPixel) {
    // One pixel for each of the 256 gray levels, so x is the level and every step is tested.
    auto ramp = imaging::Image::create(256, 1, imaging::PixelFormat::rgb8(), imaging::ColorTag::sRGB());
    for (int x = 0; x < 256; ++x) {
        std::uint8_t* p = ramp->rowAs<std::uint8_t>(0) + 3 * x;
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x);
    }
    // A coloured pixel counts by its luma: pure green (luma 0.7152) is above 0.7, pure red (0.2126) below.
    std::uint8_t* green = ramp->rowAs<std::uint8_t>(0) + 3 * 10;
    green[0] = 0, green[1] = 255, green[2] = 0;
    std::uint8_t* red = ramp->rowAs<std::uint8_t>(0) + 3 * 250;
    red[0] = 255, red[1] = 0, red[2] = 0;
    // Moves the pixels into a shared image; ramp, green and red must not be used after this line.
    const imaging::BandSourceRef source = std::make_shared<const imaging::Image>(std::move(*ramp));
    // The second threshold is 199.5 / 255, or about 0.782, so level 200 is white and 199 black.
    // Green, at 0.7152, now falls below it, which the luma formula in the loop takes into account.
    for (double t : {0.7, Rules::thresholdFor(true, 200 / 255.0)}) {
        // Rendered here because thresholdImage gives a source that has to be drawn before its
        // pixels can be read.
        auto rendered = imaging::renderImage(*Rules::thresholdImage(source, t));
        ASSERT_TRUE(rendered);
        for (int x = 0; x < 256; ++x) {
            const std::uint8_t* p = rendered->row(0) + 3 * x;
            const double luma = x == 10 ? 0.7152 : x == 250 ? 0.2126 : x / 255.0;
            // Strictly above: a pixel exactly at the threshold is black.
            const int expected = luma > t ? 255 : 0;
            EXPECT_EQ(p[0], expected) << "x " << x << " threshold " << t;
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
        }
    }
    // The white point's threshold sits half a step below it: the white point's own level stays white.
    EXPECT_DOUBLE_EQ(Rules::thresholdFor(true, 0.8), 0.8 - 0.00196078431372549);
    // The black point needs no shift, since its own level belongs to the black side.
    EXPECT_EQ(Rules::thresholdFor(false, 0.8), 0.8);
}

// The folder comes before the source, which is written into it. One renderer serves the calls of a
// test, so a changed request must change its result even right after another picture.
class PreviewPipeline : public ::testing::Test {
protected:
    platform::TemporaryDirectory folder{"image-editor"};
    std::shared_ptr<const imaging::Image> source = grayRampPreview(folder.path());
    Rules::ImageEditorPreviewRenderer renderer;
};

TEST_F(PreviewPipeline, EditsMoveEachPixelThroughTheTransfer) {
    ASSERT_TRUE(source);
    // The baseline is a render without edits instead of the source, so whatever the pipeline does
    // to an unedited pixel is in both sides of the comparison.
    const auto neutral = renderer.render(source, {});
    Rules::PreviewRequest request;
    request.edits.brightness = 0.1;
    const auto brighter = renderer.render(source, request);
    ASSERT_TRUE(neutral && brighter);
    ASSERT_EQ(brighter->width(), 64);
    for (int x = 0; x < 64; ++x) {
        const auto before = pixel(*neutral, x, 30), after = pixel(*brighter, x, 30);
        // Uses the transfer function itself with brightness 0.1 and no levels or curve; a
        // difference of one 8-bit step is allowed for rounding.
        const double expected =
            ImageEditsTransfer::transfer(before[0] / 255.0, std::nullopt, std::nullopt, 0.1, 1, 0, 0, 1.8);
        EXPECT_NEAR(after[0] / 255.0, expected, 1.0 / 255) << "x " << x;
        EXPECT_EQ(after[3], 255);
    }
    // Showing the unedited picture ignores the edits.
    request.showingBefore = true;
    // The brightness is still in the request, yet the result must equal the neutral render.
    const auto before = renderer.render(source, request);
    ASSERT_TRUE(before);
    EXPECT_EQ(pixel(*before, 40, 5), pixel(*neutral, 40, 5));
    // No source: nothing.
    EXPECT_FALSE(renderer.render(nullptr, request));
}

TEST_F(PreviewPipeline, TheSoftProofAndTheThresholdMapToPrintColours) {
    ASSERT_TRUE(source);
    Rules::PreviewRequest request;
    request.ramps = platinumRamps();
    // Ramps alone change nothing until the soft proof is switched on; this picture is the one to
    // differ from.
    const auto plain = renderer.render(source, request);
    request.softProof = true;
    const auto proofed = renderer.render(source, request);
    ASSERT_TRUE(plain && proofed);
    EXPECT_NE(pixel(*plain, 32, 0), pixel(*proofed, 32, 0));
    // Darker stays darker in the print colours.
    EXPECT_LT(pixel(*proofed, 5, 0)[1], pixel(*proofed, 60, 0)[1]);

    // The threshold picture: two colours, split at the threshold, in print colours even without the soft proof.
    request.softProof = false;
    request.threshold = 0.5;
    request.edits.brightness = 0.25;  // the sliders still apply, the levels never do
    // With these levels grays from 0.1 up would turn white, and the columns between 0.1 and 0.22
    // would fail the check below. That is how the test sees that levels are left out.
    request.edits.levels = Levels{0, 0.1, 1, 0, 1};
    const auto clipped = renderer.render(source, request);
    ASSERT_TRUE(clipped);
    std::set<std::array<int, 4>> colours;
    for (int x = 0; x < 64; ++x) colours.insert(pixel(*clipped, x, 10));
    EXPECT_EQ(colours.size(), 2u);
    // The proofed picture had no brightness edit, so its first and last columns hold the print
    // colours of gray 0 and gray 255, the same two the threshold picture uses.
    EXPECT_EQ(pixel(*clipped, 0, 10), pixel(*proofed, 0, 0)) << "the ramp's darkest colour";
    EXPECT_EQ(pixel(*clipped, 63, 10), pixel(*proofed, 63, 0)) << "the ramp's lightest colour";
    // Brightness 0.25 moves the split from gray 0.5 to 0.25.
    for (int x = 0; x < 64; ++x) {
        // The gray of the fixture at this column, by the same whole-number division.
        const double v = (x * 255 / 63) / 255.0;
        const bool white = pixel(*clipped, x, 10) == pixel(*clipped, 63, 10);
        // The split is where v + 0.25 = 0.5. Columns within 0.03 of it are skipped, because
        // rounding could put them on either side.
        if (std::abs(v - 0.25) > 0.03) EXPECT_EQ(white, v > 0.25) << "x " << x;
    }
    // Without ramps the threshold picture is black and white.
    request.ramps.reset();
    const auto bw = renderer.render(source, request);
    ASSERT_TRUE(bw);
    EXPECT_EQ(pixel(*bw, 0, 0), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(*bw, 63, 0), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(ImageEditorRules, TheReadoutShowsInkCoverageAndThePrintColour) {
    // Coverage is 1 minus the gray: 0.2 reads 80 %. The first number is the source and the second
    // the edited value, so brightness -0.1 gives 0.1 and 90 %.
    EXPECT_EQ(Rules::readoutText(0.2, {}, std::nullopt), "K: 80.0% → 80.0%");
    ImageEdits darker;
    darker.brightness = -0.1;
    EXPECT_EQ(Rules::readoutText(0.2, darker, std::nullopt), "K: 80.0% → 90.0%");
    const auto ramps = platinumRamps();
    ASSERT_TRUE(ramps);
    // The expected numbers come from the ramps themselves, at the gray of 0.2 after the edits,
    // which is unchanged here.
    const CIELab lab = *ramps->printLab(0.2);
    EXPECT_EQ(Rules::readoutText(0.2, {}, ramps), "K: 80.0% → 80.0%\nL: " + platform::formatFixed(lab.L, 2) +
                                                       "\na: " + platform::formatFixed(lab.a, 2) +
                                                       "\nb: " + platform::formatFixed(lab.b, 2));
    // One-sided ramps still give a colour; empty ones none.
    EXPECT_NE(Rules::readoutText(0.2, {}, SoftProofRamps{{}, ramps->target}).find("\nL: "), std::string::npos);
    EXPECT_EQ(Rules::readoutText(0.2, {}, SoftProofRamps{}), "K: 80.0% → 80.0%");
}

// ------------------------------------------------------------------------------------------------ the window

// The editor in its own window, as the print layout window shows it, over the gray ramp with the Platinum
// ramps; every report and the window's undo manager are recorded.
class ImageEditorWindow : public ::testing::Test {
protected:
    // Fills the editor before its window exists, so the first picture already has source and
    // ramps, and a report made while opening would be recorded.
    ImageEditorWindow() {
        auto made = std::make_unique<print_layout_window::ImageEditor>();
        // The window takes ownership below; this plain pointer stays valid as long as the window
        // does.
        editor = made.get();
        editor->sourcePreview = source;
        editor->ramps = platinumRamps();
        editor->onChange = [this](const ImageEdits& edits) { reports.push_back(edits); };
        window = new shell::ControllerWindow(std::move(made));
        window->resize(720, 640);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        // Taken last, because the undo manager is found through the window that the view is now
        // in.
        undo = qt::windowUndoManager(editor->view());
    }
    // The pointer is null if the window has already gone, and deleting null does nothing.
    ~ImageEditorWindow() override { delete window.data(); }

    static void press(QWidget* widget, QPointF at) {
        QTest::mousePress(widget, Qt::LeftButton, {}, at.toPoint());
    }
    // Built by hand to carry the left button as held, which makes it a drag and not a hover. It is
    // sent directly, so the widget has handled it when this returns.
    static void move(QWidget* widget, QPointF to) {
        QMouseEvent event(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(widget, &event);
    }
    static void release(QWidget* widget, QPointF at) {
        QTest::mouseRelease(widget, Qt::LeftButton, {}, at.toPoint());
    }
    // Selects the old text first so that the keys replace it; Return then commits the field.
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    QImage picture() const { return editor->previewImageView->picture(); }

    platform::TemporaryDirectory folder{"image-editor"};
    // Needs the folder above it, and must be ready before the constructor body hands it to the
    // editor.
    std::shared_ptr<const imaging::Image> source = grayRampPreview(folder.path());
    print_layout_window::ImageEditor* editor = nullptr;
    QPointer<shell::ControllerWindow> window;
    platform::UndoManager* undo = nullptr;
    // One entry for each call of onChange; tests clear it between steps to count the calls of one
    // gesture.
    std::vector<ImageEdits> reports;
};

TEST_F(ImageEditorWindow, TypedValuesAreClampedAndBadTextKeepsThePreviousValue) {
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(editor->currentEdits(), ImageEdits{});
    EXPECT_TRUE(reports.empty()) << "opening reports nothing";
    EXPECT_FALSE(picture().isNull());

    type(editor->inputWhiteLevelsTextField, "300");
    EXPECT_EQ(editor->levelsSlider->model().white(), 1);
    // The field is rewritten with the value in force, not left at what was typed.
    EXPECT_EQ(editor->inputWhiteLevelsTextField->text(), "255");
    // 204 / 255 = 0.8, which limits the black typed next: 250 would be 0.98 and stops 0.02 below
    // the white.
    type(editor->inputWhiteLevelsTextField, "204");
    type(editor->inputBlacklLevelsTextField, "250");
    EXPECT_NEAR(editor->levelsSlider->model().black(), 0.8 - 0.02, 1e-12);
    type(editor->gammaTextField, "0");
    EXPECT_EQ(editor->levelsSlider->model().gamma(), 0.1);
    type(editor->gammaTextField, "20");
    EXPECT_EQ(editor->levelsSlider->model().gamma(), 10);
    EXPECT_EQ(editor->gammaTextField->text(), "10");
    type(editor->brightnessSliderTextField, "0.123");
    EXPECT_EQ(editor->brightnessSlider->doubleValue(), 0.123) << "a typed value stays exact";
    type(editor->contrastSliderTextField, "9");
    EXPECT_EQ(editor->contrastSlider->doubleValue(), editor->contrastSlider->maximumValue());
    // Every typed change reports and is one step, whatever the event; white typed as 255 while at 255 already
    // reports but changes nothing to undo.
    EXPECT_EQ(reports.size(), 7u);
    EXPECT_EQ(undo->undoCount(), 6u);
    EXPECT_EQ(undo->undoActionName(), "Adjust Image");

    // Text that is no number must leave value, field and undo stack as they are.
    const ImageEdits before = editor->currentEdits();
    for (const char* bad : {"abc", "nan", "1e999", "inf"}) {
        type(editor->brightnessSliderTextField, bad);
        EXPECT_EQ(editor->brightnessSliderTextField->text(), "0.123") << bad;
    }
    EXPECT_EQ(editor->currentEdits(), before);
    EXPECT_EQ(undo->undoCount(), 6u);

    // The curve fields follow the selected point; without one they are empty and disabled.
    EXPECT_FALSE(editor->toneCurveInputTextField->isEnabled());
    EXPECT_EQ(editor->toneCurveInputTextField->text(), "");
    // widgetPoint turns curve coordinates from 0 to 1 into pixels, so the click lands on the
    // middle point and selects it without moving it.
    const QPointF middle = editor->curveEditor->widgetPoint({0.5, 0.5});
    press(editor->curveEditor, middle);
    release(editor->curveEditor, middle);
    EXPECT_TRUE(editor->toneCurveInputTextField->isEnabled());
    // 51 / 255 = 0.2, the same scale as the levels fields.
    type(editor->toneCurveOutputTextField, "51");
    EXPECT_EQ(editor->curveEditor->editor().selectedPoint()->y, 0.2);
    // One moved point takes the curve off the diagonal, so it is now reported.
    ASSERT_TRUE(editor->currentEdits().toneCurve);
    EXPECT_EQ(editor->toneCurveOutputTextField->text(), "51");
}

TEST_F(ImageEditorWindow, EachDragCallsOnChangeAtEveryStepAndLeavesOneUndoStep) {
    // The brightness slider: its knob sits in the middle.
    {
        QSlider* slider = editor->brightnessSlider;
        const QPoint knob(slider->width() / 2, slider->height() / 2);
        press(slider, knob);
        // Moves the knob by 10, 20 and 30 pixels. The release below is at the last place, so it
        // adds no change of its own.
        for (int step = 1; step <= 3; ++step) move(slider, knob + QPoint(10 * step, 0));
        EXPECT_EQ(undo->undoCount(), 0u) << "nothing is committed while the button is held";
        release(slider, knob + QPoint(30, 0));
    }
    // A lower bound, as the press and the release may report too.
    EXPECT_GE(reports.size(), 3u);
    EXPECT_GT(editor->brightnessSlider->doubleValue(), 0);
    EXPECT_EQ(undo->undoCount(), 1u);
    EXPECT_EQ(undo->undoActionName(), "Adjust Image");
    // Kept as the state that two undos and one redo must come back to.
    const ImageEdits brighter = editor->currentEdits();

    // The levels slider's white handle.
    reports.clear();
    library_window::LevelsSlider* levels = editor->levelsSlider;
    // Asked of the model, so the press hits the handle whatever the slider's width is.
    const double whiteX = levels->model().handleX(library_window::LevelsSliderModel::Handle::white);
    const double y = levels->height() / 2.0;
    press(levels, {whiteX, y});
    move(levels, {whiteX - 20, y});
    move(levels, {whiteX - 40, y});
    release(levels, {whiteX - 40, y});
    // Press, two moves and release report once each, but the drag adds a single undo step.
    EXPECT_EQ(reports.size(), 4u);
    EXPECT_EQ(undo->undoCount(), 2u);
    EXPECT_LT(editor->currentEdits().levels->inputWhite, 1);

    // A curve point.
    reports.clear();
    const QPointF point = editor->curveEditor->widgetPoint({0.25, 0.25});
    press(editor->curveEditor, point);
    // Widget y grows downwards, so -30 pulls the point up.
    move(editor->curveEditor, point + QPointF(0, -30));
    release(editor->curveEditor, point + QPointF(0, -30));
    EXPECT_EQ(reports.size(), 3u);
    // The release repeats the value of the last move.
    EXPECT_EQ(reports[1], reports[2]);
    EXPECT_EQ(undo->undoCount(), 3u);

    // Undo brings the controls back and reports the value; redo goes forward again.
    reports.clear();
    // Takes back the curve and then the white handle; the brightness drag remains.
    undo->undo();
    undo->undo();
    EXPECT_EQ(editor->currentEdits(), brighter);
    EXPECT_EQ(editor->levelsSlider->model().white(), 1);
    EXPECT_EQ(editor->curveEditor->editor().points()[1].y, 0.25);
    // Each undo reports once, so the sheet follows it like an edit.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back(), brighter);
    undo->undo();
    EXPECT_EQ(editor->brightnessSlider->doubleValue(), 0);
    EXPECT_EQ(editor->brightnessSliderTextField->text(), "0");
    EXPECT_EQ(reports.back(), ImageEdits{});
    // Edit ▸ Redo of the editor's window runs through the window's controller.
    ASSERT_TRUE(window->respondsToAction("redo:"));
    EXPECT_TRUE(window->validateAction("redo:", nullptr));
    window->performAction("redo:", nullptr);
    EXPECT_EQ(editor->currentEdits(), brighter);
    EXPECT_EQ(undo->undoActionName(), "Adjust Image");

    // Reset is its own step; a commit of the committed value registers nothing.
    QTest::mouseClick(editor->resetButton, Qt::LeftButton);
    EXPECT_EQ(editor->currentEdits(), ImageEdits{});
    EXPECT_EQ(undo->undoActionName(), "Reset Adjustments");
    const std::size_t steps = undo->undoCount();
    // Commits what is committed already, and then resets controls that are at their defaults.
    // Neither may leave an undo step that would seem to do nothing.
    editor->commit(editor->committedEdits, "Adjust Image");
    QTest::mouseClick(editor->resetButton, Qt::LeftButton);
    EXPECT_EQ(undo->undoCount(), steps);
}

TEST_F(ImageEditorWindow, StoredEditsOutsideTheLimitsLoadClamped) {
    // Values as an old or damaged document might hold them: out of range, not a number and out of
    // order.
    ImageEdits stored;
    stored.brightness = 7;
    stored.contrast = std::nan("");
    stored.levels = Levels{0.9, 1.7, 40, -0.5, 2};
    stored.toneCurve = std::vector<PagePoint>{{0.6, 1.4}, {0.3, 0.2}, {-0.5, 0.1}, {0.9, -2}, {0.45, 0.5}};
    editor->loadControls(stored);
    const ImageEdits loaded = editor->currentEdits();
    EXPECT_EQ(loaded.brightness, editor->brightnessSlider->maximumValue());
    EXPECT_EQ(loaded.contrast, 1) << "a NaN keeps the control's value";
    // Each part is held to its own limits: white 1.7 becomes 1, gamma 40 becomes 10 and the
    // outputs -0.5 and 2 become 0 and 1. Black 0.9 may stay, being more than 0.02 below the white.
    EXPECT_EQ(loaded.levels, (Levels{0.9, 1, 10, 0, 1}));
    // The points are sorted by x and their outputs held between 0 and 1. The ends are then set on
    // the borders: x = -0.5 becomes 0 and x = 0.9 becomes 1.
    EXPECT_EQ(loaded.toneCurve,
              (std::vector<PagePoint>{{0, 0.1}, {0.3, 0.2}, {0.45, 0.5}, {0.6, 1}, {1, 0}}));
    EXPECT_TRUE(reports.empty()) << "loading reports nothing";
}

TEST_F(ImageEditorWindow, TheSoftProofSegmentFollowsTheRamps) {
    qt::SegmentedControl* mode = editor->modeControl;
    EXPECT_TRUE(mode->isSegmentEnabled(1));
    // The picture without the soft proof, to which the editor must return when the ramps go.
    const QImage edited = picture();
    QTest::mouseClick(mode->segmentButton(1), Qt::LeftButton);
    EXPECT_EQ(mode->selectedSegment(), 1);
    EXPECT_NE(picture(), edited);
    // Missing ramps and empty ones must behave alike.
    for (const std::optional<SoftProofRamps>& unusable : {std::optional<SoftProofRamps>{}, std::optional(SoftProofRamps{})}) {
        // Puts usable ramps and the proof segment back for each pass; otherwise the second pass
        // would start on segment 0 and prove nothing.
        editor->setRamps(platinumRamps());
        mode->setSelectedSegment(1);
        // Taking the ramps away while the proof is showing has to disable the segment, leave it
        // and redraw.
        editor->setRamps(unusable);
        EXPECT_FALSE(mode->isSegmentEnabled(1));
        EXPECT_EQ(mode->selectedSegment(), 0);
        EXPECT_EQ(picture(), edited);
    }
}

TEST_F(ImageEditorWindow, AltDraggingTheBlackHandleShowsTheClippingViewInPrintColours) {
    const QImage normal = picture();
    library_window::LevelsSlider* levels = editor->levelsSlider;
    const double y = levels->height() / 2.0;
    const double blackX = levels->model().handleX(library_window::LevelsSliderModel::Handle::black);
    // Worked out before the drag, as the place where the black point should reach about 0.5.
    const double halfX = levels->model().xForValue(0.5);
    {
        // Alt is held just for the press. The drag goes on without it and the clipping view must
        // stay, so the mode is settled when the handle is grabbed.
        qt::KeyboardModifiers::ScopedHeld alt(Qt::AltModifier);
        press(levels, {blackX, y});
    }
    move(levels, {halfX, y});
    ASSERT_TRUE(levels->model().thresholdPreview());
    // Segment 0, yet two print colours split at the black point.
    EXPECT_EQ(editor->modeControl->selectedSegment(), 0);
    const QImage clipped = picture();
    std::set<QRgb> colours;
    // One row is enough, since the ramp changes from left to right alone.
    for (int x = 0; x < clipped.width(); ++x) colours.insert(clipped.pixel(x, 20));
    EXPECT_EQ(colours.size(), 2u);
    EXPECT_NE(clipped.pixel(0, 20), qRgb(0, 0, 0)) << "the ramp's darkest colour, not black";
    // Read back from the model, because mouse positions are in pixels and may miss 0.5 slightly.
    const double black = levels->model().black();
    for (int x = 0; x < 64; ++x) {
        const double v = (x * 255 / 63) / 255.0;
        // Columns within 0.01 of the split are skipped, where rounding decides the side.
        if (std::abs(v - black) > 0.01) EXPECT_EQ(clipped.pixel(x, 20) == clipped.pixel(63, 20), v > black) << x;
    }
    // Letting go ends the clipping view and brings back the ordinary picture, now with the new
    // black point.
    release(levels, {halfX, y});
    EXPECT_FALSE(levels->model().thresholdPreview());
    EXPECT_NE(picture(), clipped);
    EXPECT_NE(picture(), normal) << "the black point moved";
}

TEST_F(ImageEditorWindow, HoldingCompareShowsTheUneditedPictureUntilAnEdit) {
    const QImage unedited = picture();
    type(editor->brightnessSliderTextField, "0.2");
    const QImage edited = picture();
    ASSERT_NE(edited, unedited);
    library_window::HoldToPreviewButton* compare = editor->beforeAfterButton;
    press(compare, compare->rect().center());
    // The edit itself is untouched while the button is held; the picture alone changes.
    EXPECT_TRUE(editor->showingBefore());
    EXPECT_EQ(picture(), unedited);
    release(compare, compare->rect().center());
    EXPECT_EQ(picture(), edited);

    // Switched on without holding the button, so it would stay on; the edit typed next has to end
    // it, or the user would not see its effect.
    editor->toggleBeforeAfter(true);
    EXPECT_EQ(picture(), unedited);
    type(editor->shadowSliderTextField, "0.1");
    EXPECT_FALSE(editor->showingBefore());
    EXPECT_NE(picture(), unedited);
}

TEST_F(ImageEditorWindow, TheReadoutReadsTheFittedPicture) {
    // A uniform gray 51 picture: every point of the fitted square reads 80 %.
    auto flat = imaging::Image::create(20, 10, imaging::PixelFormat::gray8(), imaging::ColorTag::grayGamma22());
    // 1 - 51 / 255 = 0.8. A uniform picture makes the reading independent of the exact pixel that
    // is hit.
    for (int y = 0; y < 10; ++y) std::fill_n(flat->rowAs<std::uint8_t>(y), 20, std::uint8_t(51));
    editor->sourcePreview = std::make_shared<const imaging::Image>(std::move(*flat));
    // Nulled with the picture, so that no reading can come from a sampler of the gray ramp.
    editor->sourceSampler = nullptr;  // as the opener does with a new picture
    editor->ramps.reset();
    {
        const QPointF centre = editor->previewImageView->rect().center();
        EXPECT_EQ(editor->readout(centre), "K: 80.0% → 80.0%");
        // Set straight on the field, without a redraw: the readout uses the ramps present at the
        // time of the call.
        editor->ramps = platinumRamps();
        const std::optional<std::string> text = editor->readout(centre);
        ASSERT_TRUE(text);
        // rfind from position 0 tests the beginning of the text.
        EXPECT_EQ(text->rfind("K: 80.0% → 80.0%\nL: ", 0), 0u) << *text;
        EXPECT_NE(text->find("\nb: "), std::string::npos);
        // Above the 2:1 picture, inside the view: nothing.
        EXPECT_EQ(editor->readout({centre.x(), 1}), std::nullopt);
    }
    // The mouse over the picture shows the badge; leaving hides it.
    QWidget* preview = editor->previewImageView;
    // No button is held, so this is a hover and not a drag.
    QMouseEvent hover(QEvent::MouseMove, preview->rect().center(), preview->mapToGlobal(preview->rect().center()),
                      Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(preview, &hover);
    EXPECT_TRUE(editor->eyedropperBadge->isVisible());
    EXPECT_TRUE(editor->eyedropperBadge->label()->text().startsWith("K: 80.0%"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(preview, &leave);
    EXPECT_FALSE(editor->eyedropperBadge->isVisible());
}

TEST(ImageEditorWithoutPicture, DrawsNothingAndStillReports) {
    // Lives on the stack without a window, so there is no undo manager to find and no owner to
    // delete it.
    print_layout_window::ImageEditor editor;
    std::vector<ImageEdits> reports;
    editor.onChange = [&](const ImageEdits& edits) { reports.push_back(edits); };
    QWidget* view = editor.view();
    view->resize(720, 640);
    EXPECT_TRUE(editor.previewImageView->picture().isNull());
    EXPECT_FALSE(editor.modeControl->isSegmentEnabled(1));
    // setText does not count as typing, so the handler is called by hand as the end of an edit
    // would do.
    editor.brightnessSliderTextField->setText("0.3");
    editor.editTextFieldChanged(editor.brightnessSliderTextField);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].brightness, 0.3);
    EXPECT_EQ(editor.committedEdits.brightness, 0.3) << "no window, no undo manager: the commit still counts";
    // With no picture there is nothing under the point to read.
    EXPECT_EQ(editor.readout({360, 320}), std::nullopt);
    EXPECT_TRUE(editor.previewImageView->picture().isNull());
}

// ------------------------------------------------------------------------------- opened as a user opens it

class ImageEditorFromPrintLayout : public print_layout_test::PrintLayoutWindow {
protected:
    // Registered before a test opens the editor through the menu, and taken back in the
    // destructor.
    ImageEditorFromPrintLayout() { print_layout_window::registerImageEditorScene(); }
    ~ImageEditorFromPrintLayout() override {
        // The editor has its own top-level window. It is recognised by the type of its content
        // controller and deleted before the scene is unregistered.
        for (QWidget* w : shell::ShellWindows::applicationWindows())
            if (dynamic_cast<print_layout_window::ImageEditor*>(shell::ShellWindows::contentViewController(w)))
                delete w;
        print_layout_window::unregisterImageEditorScene();
    }
};

TEST_F(ImageEditorFromPrintLayout, EditImageOpensTheEditorAndItsChangesReachTheSheet) {
    QWidget* printLayout = openFromMenu();
    ASSERT_NE(printLayout, nullptr);
    print_layout_window::SheetLayoutViewController* controller = print_layout_test::controllerOf(printLayout);
    print_layout_window::SheetCanvasWidget* canvasView = controller->sheetView();
    // Called for the ramp.png it leaves in the folder; the decoded picture is not needed here.
    grayRampPreview(folder.path());
    canvasView->addImages({folder.path() / "ramp.png"}, false);
    SheetCanvas& sheet = canvasView->canvas();
    // The image is loaded in the background. Waiting for the cache entry as well makes sure the
    // editor finds a decoded picture when it opens.
    ASSERT_TRUE(waitFor([&] {
        return sheet.document().images.size() == 1 &&
               controller->cache->peek(sheet.document().images[0].sourceURL.path()).has_value();
    }));
    PlacedImage& image = sheet.document().images[0];
    // The tile's profile carries the ramps, which is what enables the soft proof segment checked
    // below.
    TileProfile platinum;
    platinum.name = "Platinum";
    platinum.ramps = platinumRamps();
    image.profile = platinum;
    // Set before the editor opens, to see that it starts from the image's edits and later keeps
    // those it did not touch.
    image.edits.contrast = 1.2;
    // The selection is in place before the menu is made, as the image menu acts on it.
    sheet.setSelection({image.id}, image.id);

    // The test owns the menu and drops it after the trigger, so the editor must not depend on it.
    std::unique_ptr<QMenu> menu(canvasView->makeContextMenu(SheetCanvas::ContextMenu::image));
    QAction* edit = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Edit Image…") edit = action;
    ASSERT_NE(edit, nullptr);
    edit->trigger();
    menu.reset();
    QWidget* editorWindow = controller->colorManagement().editorWindow();
    ASSERT_NE(editorWindow, nullptr);
    auto* editor =
        dynamic_cast<print_layout_window::ImageEditor*>(shell::ShellWindows::contentViewController(editorWindow));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editorWindow));
    EXPECT_EQ(editorWindow->windowTitle(), "Edit Image");
    EXPECT_EQ(editor->contrastSlider->doubleValue(), 1.2) << "opens with the image's edits";
    EXPECT_TRUE(editor->modeControl->isSegmentEnabled(1));

    // Bend the curve and show the soft proof.
    library_window::ToneCurveEditorView* curve = editor->curveEditor;
    const QPointF point = curve->widgetPoint({0.5, 0.5});
    QTest::mousePress(curve, Qt::LeftButton, {}, point.toPoint());
    // Sent by hand with the left button held, like move() in the window fixture above.
    QMouseEvent drag(QEvent::MouseMove, point + QPointF(0, -40), curve->mapToGlobal(point + QPointF(0, -40)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(curve, &drag);
    QTest::mouseRelease(curve, Qt::LeftButton, {}, (point + QPointF(0, -40)).toPoint());
    QTest::mouseClick(editor->modeControl->segmentButton(1), Qt::LeftButton);
    // Read from the sheet's document while the editor is still open: an edit arrives when it is
    // made, not with Done. The image is looked up afresh instead of through the earlier reference.
    ASSERT_TRUE(sheet.document().images[0].edits.toneCurve);
    EXPECT_EQ(sheet.document().images[0].edits.contrast, 1.2);
    EXPECT_EQ(editorWindow->size(), QSize(720, 640));
    testing_support::keepScreenshot(*editorWindow, "image-editor");
    // Done closes the window; the edits have already reached the sheet.
    QPointer<QWidget> closing = editorWindow;
    QTest::mouseClick(editor->doneButton, Qt::LeftButton);
    // Done may hide the window or delete it. The guarded pointer allows for both.
    EXPECT_TRUE(!closing || !closing->isVisible());
    EXPECT_TRUE(sheet.document().images[0].edits.toneCurve);
}

}  // namespace
