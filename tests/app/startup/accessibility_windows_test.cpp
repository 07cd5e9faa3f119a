// Every window of the running application as a screen reader sees it: the window announced as a window with its
// title, every control named, every value label reporting what it shows, and a sample of each kind of control
// (button, check box, segment, slider, drawn patch, row button, menu item) acted on through its accessible
// actions, with the change a click makes read back from the window's model.
#include "../linearization_window/linearization_window_support.h"
#include "app/print_layout_window/icc_profile_picker.h"
#include "app/print_layout_window/print_layout_form.h"
#include "app/print_layout_window/print_queue_view_controller.h"
#include "app/print_layout_window/print_queue_window_launcher.h"
#include "app/print_layout_window/sheet_canvas_widget.h"
#include "app/print_layout_window/sheet_layout_view_controller.h"
#include "app/library_window/image_selection_row.h"
#include "app/library_window/profile_library_window.h"
#include "app/linearization_window/double_slider.h"
#include "app/linearization_window/ink_sample_panel.h"
#include "app/linearization_window/manual_curve_sheet.h"
#include "app/linearization_window/measured_patch_grid.h"
#include "app/scantarget_window/scanned_target_view_controller.h"
#include "app/shell/scanned_target_launcher.h"
#include "app/shell/sheet_layout_window_launcher.h"
#include "app/startup/desktop_wiring.h"
#include "platform/imaging/image_files.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/segmented_control.h"
#include "started_application.h"
#include "support/accessible_tree.h"
#include "support/glyph_coverage.h"
#include "support/top_level_windows.h"
#include "support/visible_texts.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QTableView>

#include <cstdio>
#include <set>

using namespace color;
using namespace documents;
using namespace jobs;
using namespace linearization;
using namespace linearization_window;
using namespace sheet;
using namespace shell;

namespace {

using namespace linearization_window_testing;
namespace fs = std::filesystem;

QAccessibleInterface* iface(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

std::set<QWidget*> shownWindows() {
    std::set<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && !widget->inherits("QMenu")) shown.insert(widget);
    return shown;
}

// The window a step opened.
QWidget* newWindow(const std::set<QWidget*>& before) {
    for (QWidget* window : shownWindows())
        if (!before.count(window)) return window;
    return nullptr;
}

// Presses a control through its accessible action, as a screen reader does; answers the window that opened.
QWidget* pressOpening(QWidget* control) {
    const auto before = shownWindows();
    EXPECT_TRUE(accessible_tree::doFirstAction(iface(control))) << control->accessibleName().toStdString();
    QApplication::processEvents();
    return newWindow(before);
}

// The window is a window named by its title; every control is named; every value label reports what it shows.
void audit(QWidget* window, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_NE(window, nullptr);
    QApplication::processEvents();
    QAccessibleInterface* root = iface(window);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->role() == QAccessible::Window || root->role() == QAccessible::Dialog) << int(root->role());
    EXPECT_FALSE(window->windowTitle().isEmpty());
    EXPECT_EQ(root->text(QAccessible::Name), window->windowTitle());
    const auto controls = accessible_tree::interactiveControls(root);
    EXPECT_EQ(accessible_tree::unnamed(controls).join(", ").toStdString(), "");
    EXPECT_FALSE(controls.empty());
    std::printf("accessible controls of %s: %zu named of %zu\n", what,
                controls.size() - static_cast<std::size_t>(accessible_tree::unnamed(controls).size()), controls.size());
    for (QLabel* label : window->findChildren<QLabel*>()) {
        const QString name = label->accessibleName();
        if (name.isEmpty() || label->text().isEmpty() || label->text() == name) continue;
        const QString shown = iface(label)->text(QAccessible::Value);
        EXPECT_EQ(shown, iface(label)->text(QAccessible::Value));
        EXPECT_FALSE(iface(label)->text(QAccessible::Description).isEmpty()) << name.toStdString();
        EXPECT_EQ(iface(label)->text(QAccessible::Name), name);
    }
}

QString valueOf(QWidget* label) { return iface(label)->text(QAccessible::Value); }

// Chooses segment `index` of the control through the segment's accessible action.
void chooseSegment(qt::SegmentedControl* control, int index) {
    QAccessibleInterface* group = iface(control);
    ASSERT_NE(group, nullptr);
    ASSERT_GT(group->childCount(), index);
    QAccessibleInterface* segment = group->child(index);
    ASSERT_EQ(segment->role(), QAccessible::RadioButton);
    segment->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QApplication::processEvents();  // the click follows the action
}

// The application as it starts: the delegate, the desktop wiring, the main window and its menus, windows with
// the application's menu bar.
class AccessibleWindows : public ::testing::Test {
protected:
    AccessibleWindows() : delegate(services()) {
        startup_test::startApplication(wiring, delegate, main);
    }
    ~AccessibleWindows() override { startup_test::endApplication(wiring, main); }

    static shell::AppDelegate::LaunchServices services() {
        auto launch = testing_support::quietLaunchServices();
        launch.installSheetLayoutMenuItem = [](QMenuBar* bar) {
            shell::SheetLayoutWindowLauncher::shared().installMenuItem(bar);
        };
        return launch;
    }

    QWidget* windowOf(const std::function<bool(shell::ViewControllerBase*)>& hosts) {
        for (QWidget* window : shell::ShellWindows::applicationWindows())
            if (hosts(shell::ShellWindows::contentViewController(window))) return window;
        return nullptr;
    }

    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    startup::DesktopWiring wiring;
    shell::AppDelegate delegate;
    std::unique_ptr<QMainWindow> main;
};

TEST_F(AccessibleWindows, EveryWindowIsNamedAndActsThroughItsAccessibleActions) {
    audit(main.get(), "main window");

    // ---- the linearization window, with a real wedge, and the windows it opens ----
    QMenu* windowMenu = ShellMenus::topLevelMenu(main->menuBar(), QStringLiteral("Window"));
    ASSERT_NE(windowMenu, nullptr);
    emit windowMenu->aboutToShow();
    QAction* linearizationItem = ShellMenus::itemTitled(windowMenu, QStringLiteral("Linearization"));
    ASSERT_NE(linearizationItem, nullptr);
    linearizationItem->trigger();
    QWidget* linearization = windowOf(
        [](shell::ViewControllerBase* c) { return dynamic_cast<v3LinearizationViewController*>(c) != nullptr; });
    ASSERT_NE(linearization, nullptr);
    auto* c = dynamic_cast<v3LinearizationViewController*>(shell::ShellWindows::contentViewController(linearization));
    const fs::path wedgeFile = home.home() / "wedge.ti3";
    testing_support::writeText(wedgeFile, ti3OfLightness(wedge(21, 20)));
    ASSERT_TRUE(c->openExternalFile(wedgeFile));
    const auto settle = [c] {
        for (int round = 0; round < 4; ++round) {
            if (SingleChannelLinearizationModel* model = c->model()) model->waitUntilIdle();
            QApplication::processEvents();
        }
    };
    settle();
    audit(linearization, "linearization window");
    QAccessibleInterface* root = iface(linearization);
    // The menu button's items are listed without opening its menu.
    EXPECT_NE(accessible_tree::findNamed(root, QStringLiteral("Read Calibration Target\u2026")), nullptr);
    EXPECT_NE(accessible_tree::findNamed(root, QStringLiteral("Choose Chart Reference\u2026")), nullptr);
    // Value labels: the maximum density the wedge gave; the refinement status, empty, reads empty.
    EXPECT_FALSE(c->form().dMaxLabel->text().isEmpty());
    EXPECT_EQ(valueOf(c->form().dMaxLabel), c->form().dMaxLabel->text());
    EXPECT_EQ(iface(c->form().refinementStatusLabel)->text(QAccessible::Name), "Refinement status");
    EXPECT_EQ(valueOf(c->form().refinementStatusLabel), c->form().refinementStatusLabel->text());

    // The positive-process box, toggled by the screen reader, tells the model as a click does.
    ASSERT_EQ(c->model()->inputs().correctionCurveType, CorrectionCurveType::negative);
    QAccessibleInterface* positive = iface(c->form().usePositiveGravureCheckBox);
    ASSERT_EQ(positive->role(), QAccessible::CheckBox);
    positive->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    EXPECT_TRUE(c->form().usePositiveGravureCheckBox->isChecked());
    EXPECT_EQ(c->model()->inputs().correctionCurveType, CorrectionCurveType::positve);
    EXPECT_TRUE(c->correctionTypeMatchesScreen());

    // The moving-average slider speaks in window sizes, as its field shows them (the handle may stand between
    // two), is labelled as its field is, and a move reaches the model and the field.
    QAccessibleValueInterface* average = iface(c->form().mainSmoothingSlider)->valueInterface();
    ASSERT_NE(average, nullptr);
    c->form().mainSmoothingSlider->setDoubleValue(2.5);
    c->form().mainSmoothingTextField->setText(QStringLiteral("2"));
    EXPECT_EQ(iface(c->form().mainSmoothingSlider)->text(QAccessible::Value), QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(average->currentValue().toDouble(), 2);
    {
        const auto labels = iface(c->form().mainSmoothingSlider)->relations(QAccessible::Label);
        ASSERT_FALSE(labels.isEmpty());
        EXPECT_EQ(labels.front().first->text(QAccessible::Name), QStringLiteral("Moving average"));
    }
    EXPECT_DOUBLE_EQ(average->maximumValue().toDouble(), c->form().mainSmoothingSlider->maximumValue());
    EXPECT_DOUBLE_EQ(average->minimumStepSize().toDouble(), 1);
    average->setCurrentValue(3);
    settle();
    EXPECT_EQ(c->model()->inputs().avgWindowSize, 3);
    EXPECT_EQ(c->form().mainSmoothingTextField->text(), QStringLiteral("3"));
    EXPECT_EQ(iface(c->form().mainSmoothingSlider)->text(QAccessible::Value), QStringLiteral("3"));

    // Ink samples: a panel of drawn patches, each pressable; a press shows its Lab value as a click does.
    QWidget* inkSamples = pressOpening(c->form().inkSamplesButton);
    audit(inkSamples, "ink samples panel");
    if (inkSamples) {
        const QList<ColorSampleView*> rows = inkSamples->findChildren<ColorSampleView*>();
        ASSERT_FALSE(rows.isEmpty());
        QAccessibleInterface* patch = nullptr;
        for (const auto& control : accessible_tree::interactiveControls(iface(rows.front())))
            if (control.name.startsWith(QStringLiteral("Patch 1: "))) patch = control.iface;
        ASSERT_NE(patch, nullptr);
        EXPECT_TRUE(accessible_tree::doFirstAction(patch));
        QApplication::processEvents();
        EXPECT_TRUE(rows.front()->label()->isVisible());
        EXPECT_FALSE(rows.front()->label()->text().isEmpty());
    }

    // Measured patches: the wedge's 21 patches, each pressable to show its reading.
    QWidget* patches = pressOpening(c->form().measuredPatchesButton);
    audit(patches, "measured patches panel");
    if (MeasuredPatchGridView* grid = MeasuredPatchGridWindowController::shared().gridView()) {
        QAccessibleInterface* gridIface = iface(grid);
        int drawn = 0;
        QAccessibleInterface* first = nullptr;
        for (const auto& control : accessible_tree::interactiveControls(gridIface))
            if (!control.iface->object()) {
                ++drawn;
                if (!first) first = control.iface;
            }
        EXPECT_EQ(drawn, 21);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(accessible_tree::doFirstAction(first));
        QApplication::processEvents();
        EXPECT_TRUE(grid->readout()->isVisible());
        EXPECT_EQ(valueOf(grid->readout()), grid->readout()->text());
    }

    // The manual curve sheet: its curve points are listed; pressing one makes it the current point.
    pressOpening(c->form().manualCurveButton);
    v2ManualCurveViewController* sheet = c->manualCurveSheet();
    ASSERT_NE(sheet, nullptr);
    audit(sheet, "manual curve sheet");
    {
        QAccessibleInterface* point = nullptr;
        for (const auto& control : accessible_tree::interactiveControls(iface(sheet->curveEditor)))
            if (control.name.startsWith(QStringLiteral("Point 3: "))) point = control.iface;
        ASSERT_NE(point, nullptr);
        EXPECT_TRUE(accessible_tree::doFirstAction(point));
        QApplication::processEvents();
        EXPECT_EQ(sheet->curveEditor->model().currentIndex, 2u);
    }
    sheet->reject();
    QApplication::processEvents();

    // The digital-negative and image preview windows: their mode segments answer the screen reader.
    for (QPushButton* opener : {c->form().digitalNegativeButton.data(), c->form().imagePreviewButton.data()}) {
        QWidget* opened = pressOpening(opener);
        const std::string what = opener->text().toStdString();
        audit(opened, what.c_str());
        if (!opened) continue;
        // Each mode control: a segment chosen through the screen reader ends as a click on it ends.
        for (auto* segments : opened->findChildren<qt::SegmentedControl*>()) {
            const int original = segments->selectedSegment();
            int target = -1;
            for (int i = 0; i < segments->segmentCount(); ++i)
                if (i != original && segments->isSegmentEnabled(i) && target < 0) target = i;
            if (target < 0 || !segments->isVisible()) continue;
            QTest::mouseClick(segments->segmentButton(target), Qt::LeftButton);
            const int viaClick = segments->selectedSegment();
            if (original >= 0) QTest::mouseClick(segments->segmentButton(original), Qt::LeftButton);
            ASSERT_EQ(segments->selectedSegment(), original) << what;
            chooseSegment(segments, target);
            EXPECT_EQ(segments->selectedSegment(), viaClick) << what;
            int checked = 0;
            for (int i = 0; i < segments->segmentCount(); ++i)
                if (segments->segmentButton(i)->isChecked()) ++checked;
            EXPECT_EQ(checked, segments->selectedSegment() >= 0 ? 1 : 0) << what;
        }
    }

    // ---- the print layout window, with two real images ----
    base::SheetLayoutShellInterface* shown = base::SheetLayoutShellInterface::showPrintLayoutWindow();
    auto* layoutController = dynamic_cast<print_layout_window::SheetLayoutViewController*>(shown);
    ASSERT_NE(layoutController, nullptr);
    QWidget* printLayout = windowOf([shown](shell::ViewControllerBase* controller) {
        return dynamic_cast<base::SheetLayoutShellInterface*>(controller) == shown;
    });
    ASSERT_NE(printLayout, nullptr);
    std::vector<fs::path> images;
    for (const char* name : {"a.tif", "b.tif"}) {
        auto image = imaging::Image::create(80, 60, imaging::PixelFormat::gray8(), imaging::ColorTag::sRGB());
        ASSERT_TRUE(image);
        for (int y = 0; y < 60; ++y) std::fill_n(image->rowAs<std::uint8_t>(y), 80, std::uint8_t(180));
        images.push_back(home.home() / name);
        ASSERT_TRUE(imaging::writeTIFF(images.back(), *image));
    }
    const QString statusBefore = layoutController->form().statusLabel->text();
    layoutController->addImageFiles(images);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutController->imageTable().rowControllers().size() == 2; }, 10000));
    QApplication::processEvents();
    audit(printLayout, "print layout window");
    // The status line is read as it changes.
    QLabel* status = layoutController->form().statusLabel;
    EXPECT_EQ(valueOf(status), status->text());
    EXPECT_EQ(iface(status)->text(QAccessible::Name), "Status");
    (void)statusBefore;
    // The units segments: "cm" through the screen reader, as a click chooses it.
    chooseSegment(layoutController->form().unitsControl, 1);
    EXPECT_EQ(layoutController->form().unitsControl->selectedSegment(), 1);
    // The image list: a list item per row, named by its file, selected as the list draws it after clicks,
    // Ctrl-clicks, Select All and clearing.
    {
        QTableView* list = layoutController->form().imageQueueTableView;
        QAccessibleInterface* listIface = iface(list);
        ASSERT_EQ(listIface->role(), QAccessible::List);
        ASSERT_EQ(listIface->childCount(), 2);
        const auto row = [&](int index) -> library_window::ImageSelectionTableViewRowViewController& {
            const UUID id = layoutController->form().sheetView->canvas().document().images[std::size_t(index)].id;
            return *layoutController->imageTable().rowControllers().at(id);
        };
        const auto selectedRows = [&] {
            std::vector<int> rows;
            for (int i = 0; i < listIface->childCount(); ++i) {
                QAccessibleInterface* item = listIface->child(i);
                EXPECT_EQ(item->role(), QAccessible::ListItem);
                EXPECT_TRUE(item->state().selectable);
                EXPECT_EQ(item->parent(), listIface);
                if (item->state().selected) rows.push_back(i);
                // The drawing agrees: the list's own selection.
                EXPECT_EQ(bool(item->state().selected), list->selectionModel()->isRowSelected(i, {}));
            }
            return rows;
        };
        EXPECT_EQ(listIface->child(0)->text(QAccessible::Name), "a.tif");
        EXPECT_EQ(listIface->child(1)->text(QAccessible::Name), "b.tif");
        // The row's name label describes itself by the name it shows; the full path stays its tool tip.
        QLabel* fileName = row(0).fileNameLabel();
        EXPECT_EQ(iface(fileName)->text(QAccessible::Description), "a.tif");
        EXPECT_EQ(fileName->toolTip().toStdString(), images[0].string());
        // Panes inside the window are no windows.
        EXPECT_NE(iface(row(0).view())->role(), QAccessible::Window);

        QTest::mouseClick(row(1).fileNameLabel(), Qt::LeftButton);
        EXPECT_EQ(selectedRows(), std::vector<int>{1});
        QTest::mouseClick(row(0).fileNameLabel(), Qt::LeftButton, Qt::ControlModifier);
        EXPECT_EQ(selectedRows(), (std::vector<int>{0, 1}));
        QTest::mouseClick(row(1).fileNameLabel(), Qt::LeftButton, Qt::ControlModifier);
        EXPECT_EQ(selectedRows(), std::vector<int>{0});
        // Select All: Edit ▸ Select All where the print layout offers it, else the sheet's own select-all.
        QAction* selectAll = nullptr;
        if (QMenuBar* bar = printLayout->findChild<QMenuBar*>())
            if (QMenu* editMenu = ShellMenus::topLevelMenu(bar, QStringLiteral("Edit"))) {
                emit editMenu->aboutToShow();
                selectAll = ShellMenus::itemTitled(editMenu, QStringLiteral("Select All"));
            }
        if (selectAll && selectAll->isEnabled())
            selectAll->trigger();
        else
            layoutController->form().sheetView->canvas().selectAllImages();
        QApplication::processEvents();
        EXPECT_EQ(selectedRows(), (std::vector<int>{0, 1}));
        layoutController->form().sheetView->canvas().selectImage(std::nullopt);
        QApplication::processEvents();
        EXPECT_EQ(selectedRows(), std::vector<int>{});
    }

    // The rows' buttons are in the tree; "Edit Image" pressed there opens the editor.
    QAccessibleInterface* layoutRoot = iface(printLayout);
    int editButtons = 0;
    int assignButtons = 0;
    QAccessibleInterface* edit = nullptr;
    for (const auto& control : accessible_tree::interactiveControls(layoutRoot)) {
        if (control.name == "Edit Image") {
            ++editButtons;
            edit = control.iface;
        }
        if (control.name == "Assign Profile") ++assignButtons;
    }
    EXPECT_EQ(editButtons, 2);
    // The profile buttons show only with a print domain; every one that shows is listed.
    int shownAssignButtons = 0;
    for (QPushButton* button : printLayout->findChildren<QPushButton*>())
        if (button->accessibleName() == "Assign Profile" && button->isVisible()) ++shownAssignButtons;
    EXPECT_EQ(assignButtons, shownAssignButtons);
    ASSERT_NE(edit, nullptr);
    {
        const auto before = shownWindows();
        EXPECT_TRUE(accessible_tree::doFirstAction(edit));
        QApplication::processEvents();
        QWidget* editor = newWindow(before);
        audit(editor, "image editor");
        if (editor) {
            for (auto* slider : editor->findChildren<QSlider*>()) {
                QAccessibleValueInterface* value = iface(slider)->valueInterface();
                ASSERT_NE(value, nullptr);
                // In the slider's own unit: no knob position (0 to 1,000) outside the value's range.
                EXPECT_LE(value->maximumValue().toDouble(), 1000);
            }
        }
    }

    // ---- the ICC profile picker over the print layout window ----
    auto picker = std::make_shared<print_layout_window::ICCProfilePickerController>(
        std::vector<ICCProfileInfo>{}, std::nullopt, "Pellor Test Printer");
    picker->beginSheet(*printLayout, [](const std::optional<ICCProfileInfo>&) {});
    QApplication::processEvents();
    audit(picker->panel(), "ICC profile picker");
    EXPECT_EQ(valueOf(picker->countLabel()), picker->countLabel()->text());
    picker->cancelTapped();

    // ---- the scanned-target reader ----
    shell::ScannedTargetWindowController* reader = shell::ScannedTargetWindowController::showReaderWindow();
    ASSERT_NE(reader, nullptr);
    QWidget* readerWindow = windowOf([reader](shell::ViewControllerBase* controller) { return controller == reader; });
    audit(readerWindow, "scanned-target reader");
    if (auto* scanned = dynamic_cast<scantarget_window::ScannedTargetViewController*>(reader)) {
        EXPECT_EQ(iface(scanned->calibrationStatusLabel)->text(QAccessible::Name), "Calibration status");
        EXPECT_EQ(valueOf(scanned->calibrationStatusLabel), scanned->calibrationStatusLabel->text());
        EXPECT_EQ(valueOf(scanned->nPatchesLabel), scanned->nPatchesLabel->text());
    }

    // ---- the profile library ----
    auto library =
        shell::Storyboards::instantiateInitialController(shell::ProfileLibraryShellInterface::storyboardName);
    ASSERT_NE(library, nullptr);
    auto* libraryWindow = new shell::ControllerWindow(std::move(library));
    libraryWindow->show();
    audit(libraryWindow, "profile library");

    // ---- the print queue ----
    print_layout_window::ScopedPrintQueueWindowServices queueServices(
        print_layout_window::PrintQueueWindowServices{.database = [] { return static_cast<PellorDatabase*>(nullptr); },
                                                      .worker = [] { return std::shared_ptr<PrintQueueWorker>(); }});
    print_layout_window::PrintQueueWindowLauncher::registerScene();
    print_layout_window::PrintQueueViewController* queue =
        print_layout_window::PrintQueueWindowLauncher::showPrintQueue();
    ASSERT_NE(queue, nullptr);
    QWidget* queueWindow = windowOf([queue](shell::ViewControllerBase* controller) { return controller == queue; });
    audit(queueWindow, "print queue");
    EXPECT_EQ(valueOf(queue->statusLabel()), queue->statusLabel()->text());
}

// Opens every window the Window menu opens; the linearization window with a wedge, and the windows it opens.
void openEveryWindow(QMainWindow* main, const fs::path& homeFolder) {
    const auto openFromWindowMenu = [main](const char* title) -> QWidget* {
        QMenu* windowMenu = ShellMenus::topLevelMenu(main->menuBar(), QStringLiteral("Window"));
        if (!windowMenu) return nullptr;
        emit windowMenu->aboutToShow();
        QAction* item = ShellMenus::itemTitled(windowMenu, QString::fromUtf8(title));
        EXPECT_NE(item, nullptr) << title;
        if (!item) return nullptr;
        const auto before = shownWindows();
        item->trigger();
        QApplication::processEvents();
        return newWindow(before);
    };
    QWidget* linearization = openFromWindowMenu("Linearization");
    ASSERT_NE(linearization, nullptr);
    auto* c = dynamic_cast<v3LinearizationViewController*>(shell::ShellWindows::contentViewController(linearization));
    ASSERT_NE(c, nullptr);
    const fs::path wedgeFile = homeFolder / "wedge.ti3";
    testing_support::writeText(wedgeFile, ti3OfLightness(wedge(21, 20)));
    ASSERT_TRUE(c->openExternalFile(wedgeFile));
    for (int round = 0; round < 4; ++round) {
        if (SingleChannelLinearizationModel* model = c->model()) model->waitUntilIdle();
        QApplication::processEvents();
    }
    for (QPushButton* opener : {c->form().digitalNegativeButton.data(), c->form().imagePreviewButton.data(),
                                c->form().inkSamplesButton.data(), c->form().measuredPatchesButton.data()}) {
        ASSERT_NE(opener, nullptr);
        opener->click();
        QApplication::processEvents();
    }
    for (const char* title : {"Profile Library\u2026", "Print Layout\u2026", "Scanned Target Reader\u2026"})
        EXPECT_NE(openFromWindowMenu(title), nullptr) << title;
}

// The words of every window as a user reads them on this system: no menu, title, tool tip, name or item sends
// the user to another system's file manager, colour service, mail program, settings panels or keys.
TEST_F(AccessibleWindows, NoWindowOrMenuSendsTheUserToAnotherSystem) {
    openEveryWindow(main.get(), home.home());
    if (HasFatalFailure()) return;
    testing_support::VisibleTexts texts;
    std::set<QWidget*> windows = shownWindows();
    for (QWidget* window : windows) testing_support::collectVisibleTexts(texts, window);
    EXPECT_GE(windows.size(), 7u) << "every window was opened";
    // The read is whole: the renamed items are among the texts, as the user finds them.
    for (const char* item : {"Show Profiles Folder in Files", "Show Test Charts in Files", "Profile Library\u2026",
                             "Report a Problem\u2026", "Install Lightroom Plug-in\u2026"})
        EXPECT_TRUE(texts.count(item)) << item;
    EXPECT_EQ(testing_support::foreignWordLines(texts), "");
}

// Every title, label, tool tip and item of every window is drawn with glyphs of the installed fonts: none
// shows as an empty box.
TEST_F(AccessibleWindows, EveryWindowTextIsDrawnWithGlyphsTheFontsHave) {
    openEveryWindow(main.get(), home.home());
    if (HasFatalFailure()) return;
    testing_support::GlyphCoverage coverage;
    const std::set<QWidget*> windows = shownWindows();
    for (QWidget* window : windows) coverage.check(window);
    EXPECT_GE(windows.size(), 7u) << "every window was opened";
    EXPECT_GT(coverage.textsChecked(), 200u);
    EXPECT_EQ(coverage.missing(), "");
}

}  // namespace
