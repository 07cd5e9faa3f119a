// The print layout window's controller, offscreen, opened through Window ▸ Print Layout… (and, for the reduced
// forms, made directly): its set-up, the image list, the inspector with values typed and Return pressed, the
// output and view switches, margins and trim marks, the placement controls, the status line and the reload of
// changed files. Real TIFFs go through the window's real source cache; the sheet, the texts of the controls
// and the window's undo steps are checked.
#include "print_layout_window_support.h"

#include "app/curvefiles/print_layout_fakes.h"
#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "app/print_layout/media_preset_capture.h"
#include "app/print_layout/paper_memory.h"
#include "app/print_layout_window/print_layout_form.h"
#include "app/sheet/new_image_placement.h"
#include "platform/printing/print_operation.h"
#include "platform/prompter.h"
#include "platform/qt/window_undo_manager.h"
#include "platform/settings.h"
#include "support/screenshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QHeaderView>
#include <QTableView>

using namespace documents;
using namespace sheet;

namespace {

using namespace print_layout_test;
namespace fs = std::filesystem;

class PrintLayoutController : public PrintLayoutWindow {
protected:
    PrintLayoutController() {
        shell::ControllerWindow::setMenuBarBuilder([this](QMenuBar* bar) { delegate.buildWindowMenuBar(bar); });
    }
    ~PrintLayoutController() override { shell::ControllerWindow::setMenuBarBuilder({}); }

    void open() {
        window = openFromMenu();
        ASSERT_NE(window, nullptr);
        controller = controllerOf(window);
        canvas = controller->sheetView();
        ASSERT_NE(canvas, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    const print_layout_window::PrintLayoutForm& f() const { return controller->form(); }
    SheetCanvas& sheet() { return canvas->canvas(); }
    std::vector<PlacedImage>& images() { return sheet().document().images; }
    platform::UndoManager& undo() { return *qt::windowUndoManager(canvas); }
    QString status() const { return f().statusLabel->text(); }

    // Adds the files as the Add Images command does and waits until each is decoded and placed.
    void add(const std::vector<fs::path>& files) {
        const std::size_t before = images().size();
        controller->addImageFiles(files);
        ASSERT_TRUE(waitFor([&] {
            if (images().size() != before + files.size() || !sheet().anchorID()) return false;
            return std::all_of(images().begin(), images().end(),
                               [&](const PlacedImage& i) { return controller->cache->peek(i.sourceURL.path()); });
        }));
        // The add's completion places the decoded images; it runs on the main queue after the decode.
        controller->cache->drainDecodeQueue();
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // The position of the (first) image of the file: placing may move images that do not fit to the top.
    std::size_t at(const fs::path& file) {
        for (std::size_t i = 0; i < images().size(); ++i)
            if (images()[i].sourceURL.path() == file) return i;
        ADD_FAILURE() << file << " is not on the sheet";
        return 0;
    }
    // Clicks a check box on its box (a click in the middle of a wide one misses its title).
    static void check(QCheckBox* box) {
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    void setFrame(std::size_t index, PageRect frame) {
        images()[index].frame = frame;
        sheet().documentDidChange();
    }
    void select(std::initializer_list<std::size_t> indices) {
        ImageIDSet ids;
        std::optional<UUID> anchor;
        for (std::size_t i : indices) {
            ids.insert(images()[i].id);
            anchor = images()[i].id;
        }
        sheet().setSelection(ids, anchor);
    }
    // Types the text into the field as a user does and presses Return.
    static void type(QLineEdit* field, const QString& text) {
        ASSERT_NE(field, nullptr);
        field->clear();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    static void click(qt::SegmentedControl* control, int segment) {
        ASSERT_NE(control, nullptr);
        QTest::mouseClick(control->segmentButton(segment), Qt::LeftButton);
    }

    QWidget* window = nullptr;
    print_layout_window::SheetLayoutViewController* controller = nullptr;
    print_layout_window::SheetCanvasWidget* canvas = nullptr;
};

void expectFrame(const PageRect& actual, const PageRect& expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 0.01);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 0.01);
    EXPECT_NEAR(actual.width(), expected.width(), 0.01);
    EXPECT_NEAR(actual.height(), expected.height(), 0.01);
}

std::vector<QLineEdit*> geometryFields(const print_layout_window::PrintLayoutForm& f) {
    return {f.widthField, f.heightField, f.scaleField, f.ppiField,
            f.topField,   f.rightField,  f.leftField,  f.bottomField};
}

TEST_F(PrintLayoutController, SetUpFromTheWindowMenuFillsEveryControl) {
    open();
    EXPECT_EQ(window->windowTitle(), "Print Layout");
    expectCanvasObservedBy(sheet(), *controller);
    EXPECT_EQ(sheet().cache, controller->cache);
    // The image buttons show a symbol, or their fallback text where the system has none.
    const std::pair<QAbstractButton*, const char*> buttons[] = {
        {f().rotateButton, "\u27f3"},         {f().centerButton, "\u25ce"},    {f().centerHorizontalButton, "\u2194"},
        {f().centerVerticalButton, "\u2195"}, {f().duplicateButton, "\u2750"}, {f().deleteButton, "\u2212"},
    };
    for (const auto& [button, fallback] : buttons) {
        ASSERT_NE(button, nullptr);
        if (button->icon().isNull()) EXPECT_EQ(button->text(), QString::fromUtf8(fallback));
        EXPECT_FALSE(button->isEnabled()) << "no anchor image";
    }
    // The form has no mirror outlet: the check box made in code joins the extras stack.
    QCheckBox* mirror = controller->fallbackMirrorCheckbox();
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->text(), "Mirror Image");
    EXPECT_TRUE(f().extrasStackView->isAncestorOf(mirror));
    EXPECT_EQ(mirror->isChecked(), sheet().document().layout.mirrorDefault);
    EXPECT_TRUE(mirror->toolTip().startsWith("Flips the film image"));
    // No print domain: the rows' profile buttons are hidden.
    EXPECT_EQ(controller->vlmDomain(), nullptr);
    EXPECT_TRUE(controller->imageTable().rowProfileControlsHidden());

    EXPECT_EQ(status(), "0 image(s)");
    for (QLineEdit* field : geometryFields(f())) {
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_TRUE(field->placeholderText().isEmpty());
        EXPECT_FALSE(field->isEnabled());
    }
    EXPECT_EQ(f().marginTopField->text(), "0");
    EXPECT_EQ(f().outputModeControl->selectedSegment(), 1);
    EXPECT_EQ(f().previewModeSegmentedControl->selectedSegment(), 0);
    EXPECT_TRUE(f().previewModeSegmentedControl->isSegmentEnabled(1));
    EXPECT_FALSE(f().previewModeSegmentedControl->isSegmentEnabled(2)) << "no curve on the sheet";
    EXPECT_FALSE(f().previewModeSegmentedControl->isSegmentEnabled(3)) << "nothing to proof";
    EXPECT_EQ(f().imageQueueTableView->verticalHeader()->defaultSectionSize(), 56);

    // Every control a user reaches has a name for assistive technology.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window)) continue;
        if (qobject_cast<QAbstractSpinBox*>(widget->parentWidget())) continue;  // the stepper's own editor
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
            qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
            qobject_cast<QTableView*>(widget) || qobject_cast<qt::SegmentedControl*>(widget))
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
    }
}

TEST_F(PrintLayoutController, SetUpTakesTheStoredMirrorChoicesAndTheLastPaper) {
    // Nothing remembered: the shared print settings as they are, with the colour matching a grayscale sheet
    // asks of the driver.
    open();
    printing::PrintTicket shared = printing::sharedPrintTicket();
    print_layout::MediaPresetCapture::applyColorMatchingMode(shared, false, false);
    EXPECT_TRUE(controller->printInfo() == shared);
    EXPECT_TRUE(sheet().document().layout.mirrorDefault);
    deletePrintLayoutWindows();

    platform::Settings::standard().set("SheetLayoutMirrorNegatives", false);
    platform::Settings::standard().set("SheetLayoutMirrorPositives", true);
    printing::PrintTicket office;
    office.printer = {"queue-Office", "Office", ""};
    office.paper = {"A4", "A4", 595, 842, {18, 36, 559, 770}};
    print_layout::PaperMemory::remember(office);
    open();
    EXPECT_FALSE(sheet().document().layout.mirrorDefault);
    EXPECT_TRUE(sheet().document().layout.mirrorPositive);
    EXPECT_FALSE(controller->fallbackMirrorCheckbox()->isChecked());
    EXPECT_EQ(controller->printInfo().paper.keyword, "A4");
    EXPECT_NE(printing::sharedPrintTicket().paper.keyword, "A4") << "the window's copy changed alone";
}

TEST_F(PrintLayoutController, WithAPrintDomainTheRowsKeepTheirProfileButtons) {
    curvefiles_test::ScopedDomainFactory factory;
    open();
    ASSERT_NE(controller->vlmDomain(), nullptr);
    EXPECT_FALSE(controller->imageTable().rowProfileControlsHidden());
    EXPECT_EQ(status().toStdString(), "0 image(s)" + controller->vlmDomain()->outputStatusSuffix());
    sheet().setImages({PlacedImage{.id = UUID::random(), .sourceURL = FileURL(fs::path("/s/x.tif"))}});
    controller->reloadImageTable();
    ASSERT_EQ(controller->imageTable().rowControllers().size(), 1u);
    EXPECT_FALSE(controller->imageTable().rowControllers().begin()->second->assignProfileButton()->isHidden());
}

TEST_F(PrintLayoutController, ACurveHandedOverBecomesTheDefaultProfile) {
    // Before the view loads: applied during set-up, under the standard name.
    print_layout_window::SheetLayoutViewController early;
    early.setCorrectionCurve(std::vector<double>{0, 40, 100});
    ASSERT_NE(early.view(), nullptr);
    const std::optional<TileProfile>& profile = early.sheetView()->document().defaultProfile;
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->name, "Linearization curve");
    EXPECT_EQ(profile->curve, (std::vector<double>{0, 40, 100}));
    EXPECT_EQ(profile->processKind, ProcessKind::negative);
    EXPECT_EQ(early.form().statusLabel->text().toStdString(), "0 image(s) \u00b7 default profile: Linearization curve");
    // After: at once, under its name; the soft-proof ramps of the old default stay.
    SoftProofRamps ramps{.target = {CIELab{50, 0, 0}}};
    early.sheetView()->document().defaultProfile->ramps = ramps;
    early.setCurveName("Platinum 1");
    early.setCorrectionCurve(std::vector<double>{0, 100});
    EXPECT_EQ(early.sheetView()->document().defaultProfile->name, "Platinum 1");
    EXPECT_EQ(early.sheetView()->document().defaultProfile->ramps, ramps);

    // An empty curve changes nothing.
    print_layout_window::SheetLayoutViewController empty;
    empty.setCorrectionCurve(std::vector<double>{});
    ASSERT_NE(empty.view(), nullptr);
    EXPECT_FALSE(empty.sheetView()->document().defaultProfile);
}

TEST_F(PrintLayoutController, ReducedFormsSkipWhatTheyLack) {
    // The canvas alone: every routine runs and skips the controls it does not find.
    auto* bare = new print_layout_window::SheetLayoutViewController(print_layout_window::PrintLayoutForm::canvasOnly);
    shell::ControllerWindow bareWindow{std::unique_ptr<shell::ViewControllerBase>(bare)};
    ASSERT_NE(bare->sheetView(), nullptr);
    EXPECT_EQ(bare->fallbackMirrorCheckbox(), nullptr) << "no extras stack to put it in";
    EXPECT_EQ(bare->statusLabel(), nullptr);
    EXPECT_EQ(bare->previewModeSegmentedControl(), nullptr);
    bare->sheetView()->canvas().setImages(
        {PlacedImage{.id = UUID::random(), .sourceURL = FileURL(fs::path("/s/a.tif"))}});
    bare->sheetView()->canvas().selectAllImages();
    bare->updateStatusLine();
    bare->updateInspectorFields();
    bare->appendStatusNote("note");
    bare->applyOutputMode(SheetOutputMode::positivePrint);
    EXPECT_EQ(bare->sheetView()->document().layout.outputMode, SheetOutputMode::positivePrint);
    EXPECT_TRUE(bare->negativeOnlyControls().empty());
    bare->performAction("positionFieldChanged:", nullptr);
    bare->performAction("markStyleChanged:", nullptr);
    EXPECT_EQ(bare->sheetView()->document().layout.defaultMarkStyle, TrimMarkStyle::none);

    // Outlets the full form leaves out: the negative-only controls, a mirror check box, the print button.
    QWidget processKind;
    QCheckBox mirror;
    QPushButton print;
    auto* fuller = new print_layout_window::SheetLayoutViewController([&] {
        print_layout_window::PrintLayoutForm form = print_layout_window::PrintLayoutForm::canvasOnly();
        form.processKindControl = &processKind;
        form.mirrorImagesCheckbox = &mirror;
        form.printButton = &print;
        return form;
    });
    shell::ControllerWindow fullerWindow{std::unique_ptr<shell::ViewControllerBase>(fuller)};
    EXPECT_EQ(fuller->fallbackMirrorCheckbox(), nullptr);
    EXPECT_EQ(fuller->negativeOnlyControls(), std::vector<QWidget*>{&processKind});
    EXPECT_EQ(print.text(), "Print…");
    EXPECT_TRUE(mirror.isChecked());
    fuller->sheetView()->document().layout.mirrorPositive = false;
    fuller->applyOutputMode(SheetOutputMode::qtrPositive);
    EXPECT_TRUE(processKind.isHidden());
    EXPECT_FALSE(mirror.isChecked());
    EXPECT_TRUE(mirror.toolTip().startsWith("Flips the positive"));
    fuller->sheetView()->document().layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
    fuller->syncMirrorCheckbox();
    EXPECT_FALSE(mirror.isEnabled());
    EXPECT_EQ(mirror.toolTip(), "Calibration targets print exactly as authored, never mirrored.");
    fuller->applyOutputMode(SheetOutputMode::negativeFilm);
    EXPECT_FALSE(processKind.isHidden());

    // Without a canvas the window cannot be set up: no view, no actions, no crash.
    print_layout_window::SheetLayoutViewController broken([] {
        print_layout_window::PrintLayoutForm form;
        form.root = new QWidget;
        form.statusLabel = new QLabel(form.root);
        return form;
    });
    EXPECT_EQ(broken.view(), nullptr);
    EXPECT_FALSE(broken.respondsToAction("addImages:"));
    broken.updateStatusLine();
    broken.applyOutputMode(SheetOutputMode::qtrPositive);
    broken.reloadSourceImages(true);
}

TEST_F(PrintLayoutController, TheInspectorShowsWhereAndHowLargeTheSelectionPrints) {
    open();
    const fs::path a = tiff("a.tif", 3000, 200, 300.0);
    const fs::path c = tiff("c.tif", 3000, 200, std::nullopt);
    const fs::path d = tiff("d.tif", 300, 200, 72.0);
    add({a, c, d});
    const std::size_t ia = at(a), ic = at(c), id = at(d);
    setFrame(ia, {0, 700, 720, 48});
    setFrame(ic, {0, 600, 720, 48});
    setFrame(id, {0, 100, 720, 480});

    select({ia});
    EXPECT_EQ(f().ppiField->text(), "300");
    EXPECT_EQ(f().scaleField->text(), "100.0");
    EXPECT_EQ(f().widthField->text(), "10.00");
    EXPECT_EQ(f().leftField->text(), "0.00");
    EXPECT_EQ(f().rightField->text(), "-1.50");
    EXPECT_EQ(f().topField->text(), "0.61");
    EXPECT_TRUE(f().duplicateButton->isEnabled());
    select({ic});
    EXPECT_EQ(f().ppiField->text(), "300");
    EXPECT_EQ(f().scaleField->text(), "120.0") << "a file stating no resolution counts as 360 ppi";
    // Equal widths, different heights.
    select({ia, id});
    EXPECT_EQ(f().widthField->text(), "10.00");
    EXPECT_TRUE(f().heightField->text().isEmpty());
    EXPECT_EQ(f().heightField->placeholderText(), "Multiple");
    EXPECT_EQ(f().ppiField->placeholderText(), "Multiple") << "300 and 30 ppi";
    // The list follows the selection.
    ASSERT_EQ(f().imageQueueTableView->model()->rowCount(), 3);
    EXPECT_EQ(f().imageQueueTableView->selectionModel()->selectedRows().size(), 2);

    // The window at its own size with the three tiles laid out on the paper.
    setFrame(ia, {72, 640, 468, 31.2});
    setFrame(ic, {72, 560, 468, 31.2});
    setFrame(id, {72, 150, 468, 312});
    select({ia, ic, id});
    testing_support::keepScreenshot(*window, "print-layout-window");

    sheet().selectImage(std::nullopt);
    for (QLineEdit* field : geometryFields(f())) {
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_TRUE(field->placeholderText().isEmpty());
        EXPECT_FALSE(field->isEnabled());
    }
    EXPECT_FALSE(f().rotateButton->isEnabled());
}

TEST_F(PrintLayoutController, TypedGeometryMovesAndResizesAsOneUndoStep) {
    open();
    const fs::path a = tiff("a.tif", 3000, 200, 300.0);
    const fs::path b = tiff("b.tif", 3600, 240, 360.0);
    const fs::path d = tiff("d.tif", 300, 200, std::nullopt);
    add({a, b, d});
    const std::size_t ia = at(a), ib = at(b), id = at(d);
    setFrame(id, {100, 100, 300, 200});
    const std::size_t steps = undo().undoCount();

    // Width 10 cm of a 3:2 picture; top-left corner kept.
    select({id});
    click(f().unitsControl, 1);
    EXPECT_EQ(sheet().units, SheetUnits::metric);
    type(f().widthField, "10");
    expectFrame(images()[id].frame, {100, 300 - 188.98, 283.46, 188.98});
    EXPECT_EQ(undo().undoActionName(), "Resize Image");
    EXPECT_EQ(undo().undoCount(), steps + 1);
    EXPECT_EQ(f().widthField->text(), "10.00");
    click(f().unitsControl, 0);
    EXPECT_EQ(f().widthField->text(), "3.94");
    type(f().widthField, "0.1");
    expectFrame(images()[id].frame, {100, 300 - 16, 24, 16});

    // Nothing that is a whole number changes anything; text that is not one is put back.
    const PageRect kept = images()[id].frame;
    for (const char* text : {"", "   ", "abc", "1,5", "2 in"}) {
        type(f().widthField, text);
        EXPECT_EQ(images()[id].frame, kept) << '"' << text << '"';
    }
    EXPECT_EQ(f().widthField->text(), "0.33");
    EXPECT_EQ(undo().undoCount(), steps + 2);

    // Scale and resolution from the decoded pixels.
    select({ib});
    type(f().scaleField, "100");
    EXPECT_NEAR(images()[ib].frame.width(), 720, 1e-9);
    select({ia});
    type(f().ppiField, "300");
    EXPECT_NEAR(images()[ia].frame.width(), 720, 1e-9);
    EXPECT_EQ(f().ppiField->text(), "300");

    // Right 1 inch of a 200-point-wide picture on 612-point paper.
    setFrame(id, {50, 100, 200, 400.0 / 3});
    select({id});
    type(f().rightField, "1");
    EXPECT_NEAR(images()[id].frame.origin.x, 340, 1e-9);

    // Two images moved by the left field: one step; the same value again: none.
    select({ia, id});
    const std::size_t before = undo().undoCount();
    type(f().leftField, "1");
    EXPECT_NEAR(images()[ia].frame.origin.x, 72, 1e-9);
    EXPECT_NEAR(images()[id].frame.origin.x, 72, 1e-9);
    EXPECT_EQ(undo().undoCount(), before + 1);
    EXPECT_EQ(undo().undoActionName(), "Move Images");
    type(f().leftField, "1");
    EXPECT_EQ(undo().undoCount(), before + 1);
    undo().undo();
    EXPECT_NEAR(images()[id].frame.origin.x, 340, 1e-9);
}

TEST_F(PrintLayoutController, OutputModeKeepsTheFilmExtrasForTheWayBack) {
    open();
    check(f().blackBordersCheckbox);
    check(f().registrationMarksCheckbox);
    const SheetLayout& layout = sheet().document().layout;
    EXPECT_EQ(layout.borderInches, 0.25);
    EXPECT_TRUE(layout.showRegistrationMarks);
    EXPECT_FALSE(undo().canUndo()) << "sheet settings register no undo";
    click(f().previewModeSegmentedControl, 1);
    EXPECT_EQ(sheet().previewMode, SheetPreviewMode::negative);

    click(f().outputModeControl, 0);
    EXPECT_EQ(layout.outputMode, SheetOutputMode::qtrPositive);
    EXPECT_EQ(layout.borderInches, 0);
    EXPECT_FALSE(layout.showRegistrationMarks);
    EXPECT_EQ(sheet().previewMode, SheetPreviewMode::original);
    EXPECT_FALSE(f().previewModeSegmentedControl->isSegmentEnabled(1));
    // Choosing the negative preview of a positive shows the original.
    f().previewModeSegmentedControl->setSelectedSegment(2);
    controller->performAction("previewModeChanged:", f().previewModeSegmentedControl);
    EXPECT_EQ(sheet().previewMode, SheetPreviewMode::original);

    controller->applyOutputMode(SheetOutputMode::positivePrint);
    EXPECT_EQ(controller->filmExtrasBeforePositive,
              (print_layout_window::SheetLayoutViewController::FilmExtras{0.25, true}));
    // The mode the sheet already has refreshes nothing, not even the status line.
    f().statusLabel->setText("untouched");
    controller->applyOutputMode(SheetOutputMode::positivePrint);
    EXPECT_EQ(status(), "untouched");

    click(f().outputModeControl, 1);
    EXPECT_EQ(layout.outputMode, SheetOutputMode::negativeFilm);
    EXPECT_EQ(layout.borderInches, 0.25);
    EXPECT_TRUE(layout.showRegistrationMarks);
    EXPECT_EQ(sheet().previewMode, SheetPreviewMode::negative);
    EXPECT_FALSE(controller->filmExtrasBeforePositive);
    EXPECT_EQ(status(), "0 image(s)");

    // Unmanaged device RGB: no negative, corrected or proof preview; a canvas showing one falls back.
    TileProfile curve{.curve = {0, 100}, .name = "Curve"};
    curve.ramps = SoftProofRamps{.target = {CIELab{50, 0, 0}}};
    sheet().document().defaultProfile = curve;
    controller->updateStatusLine();
    for (int segment : {1, 2, 3}) EXPECT_TRUE(f().previewModeSegmentedControl->isSegmentEnabled(segment));
    click(f().previewModeSegmentedControl, 3);
    sheet().document().layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
    controller->updateStatusLine();
    for (int segment : {1, 2, 3}) EXPECT_FALSE(f().previewModeSegmentedControl->isSegmentEnabled(segment));
    EXPECT_EQ(sheet().previewMode, SheetPreviewMode::original);
    EXPECT_EQ(f().previewModeSegmentedControl->selectedSegment(), 0);
    EXPECT_FALSE(controller->fallbackMirrorCheckbox()->isEnabled());
}

TEST_F(PrintLayoutController, PlacementModeAndFixedResolution) {
    open();
    add({tiff("a.tif", 720, 360, 360.0), tiff("b.tif", 360, 360, 360.0)});
    const std::size_t steps = undo().undoCount();
    QComboBox* popUp = f().newImagePlacementPopUp;
    QLineEdit* field = f().fixedPlacementPPIField;
    QDoubleSpinBox* stepper = f().fixedPlacementPPIStepper;
    EXPECT_TRUE(field->isHidden());
    popUp->setCurrentIndex(2);
    emit popUp->activated(2);
    EXPECT_EQ(NewImagePlacementPreference::mode(), NewImagePlacementMode::fixedResolution);
    EXPECT_FALSE(field->isHidden());

    // 0, less, or no number: nothing stored, the stored value shown again.
    NewImagePlacementPreference::setFixedPPI(300);
    for (const char* text : {"0", "-5", "abc", "1,5"}) {
        type(field, text);
        EXPECT_EQ(field->text(), "300") << text;
        EXPECT_EQ(NewImagePlacementPreference::fixedPPI(), 300) << text;
    }
    type(field, "300.00005");
    EXPECT_EQ(undo().undoCount(), steps) << "within 0.0001 of the stored resolution";
    type(field, "240");
    EXPECT_EQ(undo().undoCount(), steps + 1);
    EXPECT_EQ(undo().undoActionName(), "Apply Placement Size");
    EXPECT_NEAR(images()[0].frame.width(), 720 * 72 / 240.0, 1e-9);
    type(field, "0.5");
    EXPECT_EQ(NewImagePlacementPreference::fixedPPI(), 1);
    EXPECT_EQ(field->text(), "0.5");
    EXPECT_EQ(stepper->value(), 0.5);

    // Fit to page, and the current mode again, resize nothing.
    const std::size_t before = undo().undoCount();
    popUp->setCurrentIndex(0);
    emit popUp->activated(0);
    popUp->setCurrentIndex(0);
    emit popUp->activated(0);
    EXPECT_EQ(undo().undoCount(), before);
    EXPECT_TRUE(field->isHidden());
}

TEST_F(PrintLayoutController, MarginsAndTrimMarks) {
    open();
    sheet().setImages(
        {PlacedImage{.id = UUID::random(), .sourceURL = FileURL(fs::path("/s/a.tif")), .frame = {100, 100, 100, 100}},
         PlacedImage{.id = UUID::random(), .sourceURL = FileURL(fs::path("/s/b.tif")), .frame = {300, 100, 100, 100}}});
    // Nothing selected: the sheet's defaults change, with no undo step.
    type(f().marginLeftField, "0.25");
    EXPECT_EQ(sheet().document().layout.defaultMargins.left, 18);
    EXPECT_EQ(f().marginLeftField->text(), "0.25");
    EXPECT_FALSE(undo().canUndo());

    // Equal margins on both selected images: one step, 36 points on four sides.
    select({0, 1});
    check(f().equalMarginsCheckbox);
    type(f().marginLeftField, "0.5");
    for (const PlacedImage& image : images()) EXPECT_EQ(image.margins, (MarginInsets{36, 36, 36, 36}));
    EXPECT_EQ(undo().undoActionName(), "Change Margins");
    EXPECT_EQ(controller->inspector().lastEditedMarginPoints, 36);

    // Different left margins: the field shows none, with the "Multiple" placeholder.
    check(f().equalMarginsCheckbox);
    select({1});
    type(f().marginLeftField, "1");
    select({0, 1});
    EXPECT_TRUE(f().marginLeftField->text().isEmpty());
    EXPECT_EQ(f().marginLeftField->placeholderText(), "Multiple");
    EXPECT_EQ(f().marginTopField->text(), "0.5");

    // Trim marks: the selection's style, one step; mixed styles select no segment.
    select({1});
    click(f().markStyleControl, 2);
    EXPECT_EQ(images()[1].markStyle, TrimMarkStyle::line);
    EXPECT_EQ(undo().undoActionName(), "Change Trim Marks");
    select({0, 1});
    EXPECT_EQ(f().markStyleControl->selectedSegment(), -1);
    sheet().selectImage(std::nullopt);
    const std::size_t steps = undo().undoCount();
    click(f().markStyleControl, 1);
    EXPECT_EQ(sheet().document().layout.defaultMarkStyle, TrimMarkStyle::crosshair);
    EXPECT_EQ(undo().undoCount(), steps);
}

TEST_F(PrintLayoutController, StatusLineCountsNamesAndWarns) {
    open();
    std::vector<PlacedImage> placed;
    for (const char* name : {"/s/a.tif", "/s/b.tif", "/s/c.tif"})
        placed.push_back(
            PlacedImage{.id = UUID::random(), .sourceURL = FileURL(fs::path(name)), .frame = {72, 72, 72, 72}});
    placed[0].profile = TileProfile{.name = "Glossy", .calibrationContext = "glossy"};
    placed[1].profile = TileProfile{.name = "Matte", .calibrationContext = "matte"};
    sheet().document().defaultProfile = TileProfile{.name = "Paper A"};
    sheet().setImages(placed);
    sheet().selectImage(placed[2].id);
    EXPECT_EQ(status().toStdString(),
              "3 image(s) \u00b7 default profile: Paper A \u00b7 \u26a0\ufe0e tiles mix calibration contexts");
    controller->appendStatusNote("1 image did not fit");
    EXPECT_TRUE(status().endsWith(" \u00b7 1 image did not fit"));

    // While a render runs the text is left alone, but the buttons follow the anchor.
    controller->output().isRendering = true;
    f().statusLabel->setText("Rendering…");
    sheet().selectImage(std::nullopt);
    controller->appendStatusNote("ignored");
    EXPECT_EQ(status(), "Rendering…");
    EXPECT_FALSE(f().deleteButton->isEnabled());
    controller->output().isRendering = false;
    controller->updateStatusLine();
    EXPECT_TRUE(status().startsWith("3 image(s)"));
}

TEST_F(PrintLayoutController, TheImageListFollowsTheSheetAndPassesKeysToTheCanvas) {
    open();
    sheet().setImages(
        {PlacedImage{.id = UUID::random(), .sourceURL = FileURL(fs::path("/s/a.tif")), .frame = {72, 72, 72, 72}},
         PlacedImage{.id = UUID::random(), .sourceURL = FileURL(fs::path("/s/b.tif")), .frame = {200, 72, 72, 72}}});
    controller->reloadImageTable();  // as the canvas's commands do
    QTableView* table = f().imageQueueTableView;
    ASSERT_EQ(table->model()->rowCount(), 2);
    const auto* first = controller->imageTable().rowControllers().at(images()[0].id).get();
    // Rows of images that stay are kept across a reload; rows of removed images are forgotten.
    controller->reloadImageTable();
    EXPECT_EQ(controller->imageTable().rowControllers().at(images()[0].id).get(), first);

    // Choosing a row selects its image on the canvas.
    table->selectRow(1);
    EXPECT_EQ(sheet().selectedIDs(), (ImageIDSet{images()[1].id}));
    EXPECT_EQ(sheet().anchorID(), images()[1].id);

    // The list's context menu: a right-click on an unselected row selects it and offers the image commands,
    // which act on the window; off the rows there is none.
    sheet().selectImage(images()[1].id);
    const QPoint firstRow = table->visualRect(table->model()->index(0, 0)).center();
    std::unique_ptr<QMenu> menu(controller->imageTable().imageTableMenu(firstRow));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(sheet().selectedIDs(), (ImageIDSet{images()[0].id}));
    ASSERT_EQ(menu->actions().size(), 11);
    EXPECT_EQ(menu->actions()[9]->text(), "Duplicate");
    menu->actions()[9]->trigger();
    EXPECT_EQ(images().size(), 3u);
    EXPECT_EQ(undo().undoActionName(), "Duplicate Image");
    undo().undo();
    EXPECT_EQ(controller->imageTable().imageTableMenu(QPoint(5, table->viewport()->height() - 2)), nullptr);
    table->selectRow(1);

    // Delete in the focused list deletes the selection, as one step.
    window->activateWindow();
    table->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }));
    // The arrows stay the list's own keys: the canvas, which takes every other key first, nudges nothing.
    const std::vector<PlacedImage> beforeArrows = images();
    for (const Qt::Key arrow : {Qt::Key_Left, Qt::Key_Right}) QTest::keyClick(table, arrow);
    EXPECT_EQ(images(), beforeArrows);
    EXPECT_EQ(sheet().selectedIDs(), (ImageIDSet{images()[1].id}));
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_EQ(images().size(), 1u);
    EXPECT_EQ(undo().undoActionName(), "Delete Image");
    EXPECT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(controller->imageTable().rowControllers().size(), 1u);
    // Edit ▸ Delete from the list needs a selection; away from the list the window leaves it to others.
    EXPECT_TRUE(controller->respondsToAction("delete:"));
    sheet().selectImage(std::nullopt);
    EXPECT_FALSE(controller->validateAction("delete:", nullptr));
    f().marginLeftField->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f().marginLeftField->hasFocus(); }));
    EXPECT_FALSE(controller->respondsToAction("delete:"));
}

TEST_F(PrintLayoutController, AddImagesAsksForFiles) {
    open();
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    QTest::mouseClick(f().addImagesButton, Qt::LeftButton);  // cancelled
    EXPECT_TRUE(images().empty());
    EXPECT_FALSE(undo().canUndo());
    ASSERT_EQ(prompter.requests().size(), 1u);
    const auto request = std::get<platform::OpenPanelRequest>(prompter.requests()[0]);
    EXPECT_EQ(request.title, "Add images to the sheet");
    EXPECT_TRUE(request.allowsMultipleSelection);
    EXPECT_FALSE(request.canChooseDirectories);
    EXPECT_EQ(request.allowedExtensions, (std::vector<std::string>{"jpg", "jpeg", "tif", "tiff", "png", "psd"}));

    prompter.pushOpenPanelResult({tiff("a.tif", 100, 100, std::nullopt), tiff("b.tif", 100, 100, std::nullopt)});
    QTest::mouseClick(f().addImagesButton, Qt::LeftButton);
    EXPECT_EQ(images().size(), 2u);
    EXPECT_EQ(undo().undoActionName(), "Add Images");
    ASSERT_TRUE(waitFor([&] { return status().startsWith("2 image(s)"); }));
    EXPECT_EQ(f().imageQueueTableView->model()->rowCount(), 2);
}

TEST_F(PrintLayoutController, ChangedFilesAreDecodedAgainWhenTheApplicationBecomesActive) {
    open();
    const fs::path a = tiff("a.tif", 120, 80, std::nullopt);
    const fs::path b = tiff("b.tif", 120, 80, std::nullopt);
    add({a, b, a});  // a placed twice
    const auto becomeActive = [] { emit qApp->applicationStateChanged(Qt::ApplicationActive); };
    const auto settle = [&] {
        controller->cache->drainDecodeQueue();
        QApplication::processEvents();
    };

    // Nothing changed: the status line stays.
    f().statusLabel->setText("before");
    becomeActive();
    settle();
    EXPECT_EQ(status(), "before");

    tiff("a.tif", 200, 80, std::nullopt);
    becomeActive();
    ASSERT_TRUE(waitFor([&] { return status() == "Reloaded changed image: a.tif"; }));
    EXPECT_EQ(controller->cache->peek(a)->pixelSize.width, 200);

    tiff("a.tif", 240, 80, std::nullopt);
    tiff("b.tif", 240, 80, std::nullopt);
    becomeActive();
    ASSERT_TRUE(waitFor([&] { return status() == "Reloaded 2 changed images: a.tif, b.tif"; }));

    // Forced: every file, changed or not.
    f().statusLabel->setText("before");
    controller->performAction("reloadImages:", nullptr);
    ASSERT_TRUE(waitFor([&] { return status() == "Reloaded 2 changed images: a.tif, b.tif"; }));

    // A file that no longer decodes is not named.
    f().statusLabel->setText("before");
    testing_support::writeText(b, "no longer a picture");
    becomeActive();
    settle();
    EXPECT_EQ(status(), "before");

    // A reload that ends after the window closed does nothing.
    tiff("a.tif", 300, 80, std::nullopt);
    std::shared_ptr<SourceImageCache> cache = controller->cache;
    becomeActive();
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    cache->drainDecodeQueue();
    QApplication::processEvents();
    EXPECT_TRUE(printLayoutWindows().empty());
}

}  // namespace
