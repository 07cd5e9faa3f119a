// The print layout window's controls act only when the user acts, driven offscreen through the real window, its
// menu bar and real image files: wheel steps over the inspector while it scrolls, numbers typed into the
// geometry and margin fields and left with Tab or a click, the Edit menu's shortcuts after the menu was looked
// at, Tab through the image list, and several images opened at once.
#include "app/print_layout_window/print_layout_form.h"
#include "app/print_layout_window/sheet_canvas_widget.h"
#include "app/print_layout_window/sheet_layout_view_controller.h"
#include "app/sheet/new_image_placement.h"
#include "platform/qt/window_undo_manager.h"
#include "platform/settings.h"

#include "print_layout_window_support.h"
#include "support/test_support.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>

#include <fstream>
#include <sstream>

using namespace sheet;

namespace fs = std::filesystem;

namespace {

using namespace print_layout_test;

// The comparisons are strict and both axes must cross, so frames that only share an edge do not
// count as overlapping: spans 0 to 10 and 10 to 20 fail on 10 < 10.
bool overlap(const PageRect& a, const PageRect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// Reads in binary so that the bytes compare exactly. A file that can't be opened gives "(none)",
// which differs from the empty string of an empty file, so a settings file that appears between
// two readings shows up as a change.
std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "(none)";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The sheet point's position in the canvas widget.
QPoint widgetPoint(const print_layout_window::SheetCanvasWidget& canvas, double x, double y) {
    // The transform gives a y that grows upwards while a widget's y grows downwards, hence the
    // subtraction from the height: in a canvas 500 high, a view y of 120 becomes widget y 380. The
    // result is rounded to whole pixels for QTest.
    const PagePoint view = canvas.canvas().sheetTransform().apply(PagePoint{x, y});
    return QPointF(view.x, canvas.height() - view.y).toPoint();
}

// The three pointers at the end stay null until open() runs or a test assigns them, and images(),
// undoCount(), status() and the menu helpers all go through them, so call those only afterwards.
class PrintLayoutControls : public PrintLayoutWindow {
protected:
    PrintLayoutControls() {
        // Installed in the constructor so that it is in place before a test body opens a window.
        // The lambda holds this fixture's address in a static setting, which is why the destructor
        // puts an empty builder back; otherwise a window made after the fixture is gone would call
        // into a dead object.
        shell::ControllerWindow::setMenuBarBuilder([this](QMenuBar* bar) { delegate.buildWindowMenuBar(bar); });
    }
    ~PrintLayoutControls() override { shell::ControllerWindow::setMenuBarBuilder({}); }

    // Window ▸ Print Layout…, shown and active.
    void open() {
        // Both helpers with ASSERT_ checks return void because those macros leave the function
        // with a plain return.
        window = openFromMenu();
        ASSERT_NE(window, nullptr);
        controller = controllerOf(window);
        canvas = controller->sheetView();
        window->activateWindow();
        // Qt gives the keyboard focus only within the active window, and press() depends on
        // QApplication::focusWidget(), so typing before this wait ends could find no focus at all.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    // Waits until every batch of images given to the window is decoded and placed.
    void settle() {
        // The order within a round matters: first the decode queue is drained, then the pending
        // events run, so what decoding posted gets handled. Handling it can start further work,
        // which the next round picks up. The count is fixed, so the wait is bounded.
        for (int round = 0; round < 4; ++round) {
            controller->cache->drainDecodeQueue();
            QApplication::processEvents();
        }
    }

    // One image, decoded and selected.
    void addOneImage() {
        canvas->addImages({tiff("print.tif", 600, 400, 300.0)}, false);
        settle();
        ASSERT_EQ(images().size(), 1u);
        ASSERT_EQ(canvas->canvas().anchorID(), images()[0].id);
    }

    // This is a reference into the live document, not a snapshot. Tests that compare before and
    // after copy the vector first.
    const std::vector<PlacedImage>& images() const { return canvas->document().images; }
    std::size_t undoCount() const { return qt::windowUndoManager(canvas)->undoCount(); }
    std::string settingsFile() const { return fileBytes(platform::Settings::standard().file()); }
    // Joins the label's text and its tooltip, so a search finds a message in whichever of the two
    // carries it.
    QString status() const {
        const QLabel* label = controller->form().statusLabel;
        return label->text() + "\n" + label->toolTip();
    }
    QMenu* editMenu() const {
        QMenuBar* bar = static_cast<shell::ControllerWindow*>(window)->menuBar();
        return shell::ShellMenus::topLevelMenu(bar, "Edit");
    }
    // Matches by prefix, so an item whose text goes on after the title is still found. The first
    // match wins, and null comes back if there is none.
    QAction* editItem(const QString& title) const {
        for (QAction* item : editMenu()->actions())
            if (item->text().startsWith(title)) return item;
        return nullptr;
    }
    // Presses a key where the keyboard focus is.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The focus is looked up afresh for each key, so a run of presses follows it from widget
        // to widget. Being static, the function can also be called from a lambda that captures
        // nothing.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
    }

    // These are plain pointers that own nothing. The test that opens files once per placement mode
    // assigns them again on each pass, because the windows are deleted at its end.
    QWidget* window = nullptr;
    print_layout_window::SheetLayoutViewController* controller = nullptr;
    print_layout_window::SheetCanvasWidget* canvas = nullptr;
};

// ---- the inspector's pop-ups, steppers and sliders ----

TEST_F(PrintLayoutControls, WheelStepsOverTheInspectorScrollItAndChangeNothing) {
    open();
    addOneImage();
    // Parks the focus on the canvas, so that a control found with the focus later can only have
    // taken it from a wheel step.
    canvas->setFocus();
    QScrollArea* inspector = nullptr;
    for (QScrollArea* area : window->findChildren<QScrollArea*>())
        if (area->accessibleName() == "Inspector") inspector = area;
    ASSERT_NE(inspector, nullptr);

    // The controls a wheel passing over the inspector meets, with what each shows.
    std::vector<QWidget*> controls;
    // Reads the list by reference, so it can be defined before the list is filled. The three Qt
    // classes are separate branches of QWidget, so a control adds one value and two readings line
    // up index by index.
    const auto shown = [&] {
        std::vector<double> values;
        for (QWidget* control : controls) {
            if (auto* popUp = qobject_cast<QComboBox*>(control)) values.push_back(popUp->currentIndex());
            if (auto* stepper = qobject_cast<QAbstractSpinBox*>(control)) values.push_back(stepper->text().toDouble());
            if (auto* slider = qobject_cast<QAbstractSlider*>(control)) values.push_back(slider->value());
        }
        return values;
    };
    for (QWidget* control : inspector->widget()->findChildren<QWidget*>()) {
        // Scroll bars are QAbstractSliders too, but a wheel step is meant to move them, so they
        // are left out. isVisibleTo() asks whether the control would show along with the window,
        // so controls scrolled out of the viewport still count while hidden ones do not.
        if (!control->isVisibleTo(window) || qobject_cast<QScrollBar*>(control)) continue;
        if (qobject_cast<QComboBox*>(control) || qobject_cast<QAbstractSpinBox*>(control) ||
            qobject_cast<QAbstractSlider*>(control))
            controls.push_back(control);
    }
    ASSERT_GE(controls.size(), 5u);  // the size, printer, paper, colour and intent pop-ups at least
    // Guards the search itself: if this pop-up were missed, the placement preference check at the
    // end would prove nothing.
    EXPECT_NE(std::find(controls.begin(), controls.end(), controller->form().newImagePlacementPopUp.data()),
              controls.end());

    const std::vector<PlacedImage> sheet = images();
    const std::size_t steps = undoCount();
    const std::string settings = settingsFile();
    const std::vector<double> before = shown();
    int scrolled = 0;
    for (QWidget* control : controls) {
        // Held keys can change what a control does with a wheel step; a Qt spin box, for one,
        // takes bigger steps with Control held.
        for (const Qt::KeyboardModifiers held : {Qt::KeyboardModifiers(Qt::NoModifier),
                                                 Qt::KeyboardModifiers(Qt::ControlModifier),
                                                 Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            // A delta of 120 is one notch of an ordinary wheel, and negative values scroll down.
            // The set goes both ways but sums to -480, so the inspector moves downwards overall
            // instead of returning to where it began.
            for (const int delta : {-120, -120, 120, -360}) {
                const int position = inspector->verticalScrollBar()->value();
                const QPointF at(control->width() / 2.0, control->height() / 2.0);
                // The event goes to the control itself, at its centre. Qt passes a wheel event on
                // to the parent when a widget ignores it, and that is how the scroll area gets to
                // move while the control keeps its value.
                QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, held,
                                  Qt::NoScrollPhase, false);
                QApplication::sendEvent(control, &wheel);
                // Adds one for a step that moved the scroll bar. Steps at either end of its range
                // add nothing, so only the total is checked.
                scrolled += inspector->verticalScrollBar()->value() != position;
            }
        }
        SCOPED_TRACE(control->accessibleName().toStdString());
        EXPECT_FALSE(control->hasFocus());
    }
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(images(), sheet);
    EXPECT_EQ(undoCount(), steps);
    EXPECT_EQ(settingsFile(), settings);
    EXPECT_EQ(NewImagePlacementPreference::mode(), NewImagePlacementMode::actualSize);
    // An inspector that fits its viewport has a maximum of 0 and nothing to scroll, so the count
    // is required only when there is a range.
    if (inspector->verticalScrollBar()->maximum() > 0) EXPECT_GT(scrolled, 0);
}

// ---- geometry and margin fields ----

TEST_F(PrintLayoutControls, AFieldLeftWithTabOrAClickDoesWhatReturnDoes) {
    open();
    addOneImage();
    const print_layout_window::PrintLayoutForm& form = controller->form();
    // A copy, since the edits below change the image in the document. The click point lies 10
    // points in from its left and top edges; y grows upwards on the sheet, so the top is maxY.
    const PlacedImage image = images()[0];
    const QPoint onTheImage = widgetPoint(*canvas, image.frame.minX() + 10, image.frame.maxY() - 10);

    struct Leave {
        const char* how;
        std::function<void()> away;
    };
    const std::vector<Leave> leaves{
        {"Tab", [] { press(Qt::Key_Tab); }},
        {"a click on the canvas", [&] { QTest::mouseClick(canvas, Qt::LeftButton, {}, onTheImage); }},
    };
    // Holds the expected width in points across both passes, while the field takes inches at 72
    // points each. From a frame 144 points wide, the first pass expects 216 and types "3", the
    // second expects 288 and types "4".
    double width = image.frame.width();
    for (const Leave& leave : leaves) {
        SCOPED_TRACE(leave.how);
        const std::size_t steps = undoCount();
        form.widthField->setFocus();
        form.widthField->selectAll();
        width += 72;
        QTest::keyClicks(form.widthField, QString::number(width / 72));
        leave.away();
        EXPECT_NEAR(images()[0].frame.width(), width, 1e-6);
        // Exactly one step: a field that applied its value both on the key and on losing the focus
        // would add two.
        EXPECT_EQ(undoCount(), steps + 1);
        EXPECT_EQ(qt::windowUndoManager(canvas)->undoActionName(), "Resize Image");
        EXPECT_FALSE(form.widthField->hasFocus());
    }

    // A margin field likewise.
    form.marginLeftField->setFocus();
    form.marginLeftField->selectAll();
    QTest::keyClicks(form.marginLeftField, "0.5");
    press(Qt::Key_Tab);
    // Half an inch is 0.5 × 72 = 36 points, which a double holds exactly, so no tolerance is
    // needed.
    EXPECT_EQ(images()[0].margins.left, 36);
}

TEST_F(PrintLayoutControls, ReturnOrLeavingAnUntouchedFieldChangesNothing) {
    open();
    addOneImage();
    const print_layout_window::PrintLayoutForm& form = controller->form();
    const std::vector<PlacedImage> sheet = images();
    const std::size_t steps = undoCount();
    // The resolution and scale fields show rounded values: applying them again would resize the image.
    for (QLineEdit* field : {form.widthField.data(), form.heightField.data(), form.scaleField.data(),
                             form.ppiField.data(), form.leftField.data(), form.rightField.data(),
                             form.topField.data(), form.bottomField.data(), form.marginTopField.data(),
                             form.marginLeftField.data(), form.marginBottomField.data(),
                             form.marginRightField.data()}) {
        SCOPED_TRACE(field->accessibleName().toStdString());
        const QString text = field->text();
        field->setFocus();
        press(Qt::Key_Return);
        // Return may have moved the focus, so it is set again to make sure Tab leaves this very
        // field.
        field->setFocus();
        press(Qt::Key_Tab);
        EXPECT_EQ(field->text(), text);
    }
    EXPECT_EQ(images(), sheet);
    EXPECT_EQ(undoCount(), steps);
}

TEST_F(PrintLayoutControls, TextThatIsNoNumberPutsBackTheValueShown) {
    open();
    addOneImage();
    const print_layout_window::PrintLayoutForm& form = controller->form();
    const std::vector<PlacedImage> sheet = images();
    const std::size_t steps = undoCount();
    const PlacedImage& image = images()[0];
    const QPoint onTheImage = widgetPoint(*canvas, image.frame.minX() + 10, image.frame.maxY() - 10);

    // Covers letters, a decimal comma, a word that number parsers may accept as not-a-number, a
    // value too large for a double, blanks only, and nothing at all.
    const std::vector<QString> typed{"abc", "1,5", "nan", "1e999", "   ", ""};
    for (QLineEdit* field : {form.widthField.data(), form.ppiField.data(), form.leftField.data(),
                             form.marginTopField.data()}) {
        for (const QString& text : typed) {
            for (const bool byClick : {false, true}) {
                SCOPED_TRACE(field->accessibleName().toStdString() + " \"" + text.toStdString() + "\"" +
                             (byClick ? " then a click" : " then Tab"));
                // Read again on each pass, so the comparison is with what the field showed just
                // before this entry.
                const QString shown = field->text();
                field->setFocus();
                field->selectAll();
                // Typing "" sends no keys, so without this the empty case would leave the old text
                // selected and test nothing.
                QTest::keyClick(field, Qt::Key_Backspace);  // emptied
                QTest::keyClicks(field, text);
                if (byClick)
                    QTest::mouseClick(canvas, Qt::LeftButton, {}, onTheImage);
                else
                    press(Qt::Key_Tab);
                EXPECT_EQ(field->text(), shown);
            }
        }
    }
    EXPECT_EQ(images(), sheet);
    EXPECT_EQ(undoCount(), steps);
}

// ---- the Edit menu's shortcuts ----

TEST_F(PrintLayoutControls, EditShortcutsFollowTheWindowNotTheLastLookAtTheMenu) {
    open();
    // The images go straight into the canvas, so no file is read. The second starts as a copy and
    // needs its own id, because selection works by id; moved to x 300, it stands clear of the
    // first, which ends at 160.
    PlacedImage a{.id = UUID::random(), .sourceURL = FileURL(fs::path("/sheet/a.tif"))};
    a.frame = PageRect(100, 100, 60, 60);
    PlacedImage b = a;
    b.id = UUID::random();
    b.frame.origin.x = 300;
    canvas->canvas().setImages({a, b});
    canvas->setFocus();
    canvas->canvas().selectAllImages();

    // A look at the menu with nothing to undo or redo.
    emit editMenu()->aboutToShow();
    emit editMenu()->aboutToHide();
    EXPECT_FALSE(editItem("Undo")->isEnabled());
    EXPECT_FALSE(editItem("Redo")->isEnabled());

    // Nothing looks at the menu between this nudge and the Undo shortcut, so the item was last
    // seen disabled when the key arrives, and the undo must work all the same.
    press(Qt::Key_Right);
    const std::vector<PlacedImage> nudged = images();
    ASSERT_NE(nudged[0].frame, a.frame);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(images()[0].frame, a.frame);
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(images(), nudged);

    // Shown while there was something to redo; pressed again once it is redone, it does nothing.
    press(Qt::Key_Z, Qt::ControlModifier);
    emit editMenu()->aboutToShow();
    emit editMenu()->aboutToHide();
    EXPECT_TRUE(editItem("Redo")->isEnabled());
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(images(), nudged);
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(images(), nudged);

    // Select All with nothing selected.
    canvas->canvas().selectImage(std::nullopt);
    emit editMenu()->aboutToShow();
    emit editMenu()->aboutToHide();
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(canvas->canvas().selectedIDs().size(), 2u);

    // While a modal alert is in front, the window's shortcuts do nothing.
    const std::size_t steps = undoCount();
    QMessageBox alert(QMessageBox::Warning, "Alert", "Something happened", QMessageBox::Ok, window);
    // Shown with show(), not exec(), so the modal alert blocks the window while the test goes on
    // sending keys.
    alert.setWindowModality(Qt::ApplicationModal);
    alert.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&alert));
    for (const auto& [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Z, Qt::ControlModifier},
             {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
             {Qt::Key_A, Qt::ControlModifier}}) {
        // Sent to the alert directly, since it is now the active window.
        QTest::keyClick(&alert, key, modifiers);
    }
    EXPECT_EQ(images(), nudged);
    EXPECT_EQ(undoCount(), steps);
    alert.close();
}

// ---- the image list and Tab ----

TEST_F(PrintLayoutControls, TabLeavesTheImageListThroughTheCurrentRowsButtons) {
    open();
    std::vector<PlacedImage> tiles;
    for (int i = 0; i < 3; ++i) {
        PlacedImage tile{.id = UUID::random(), .sourceURL = FileURL(fs::path("/sheet/tile.tif"))};
        // Tiles 60 wide start at x 100, 220 and 340, leaving gaps of 60 between them.
        tile.frame = PageRect(100 + 120 * i, 100, 60, 60);
        tiles.push_back(tile);
    }
    canvas->canvas().setImages(tiles);
    // The table is reloaded by hand after the canvas gets its images, before its rows are counted.
    controller->reloadImageTable();
    QTableView* list = controller->form().imageQueueTableView;
    ASSERT_EQ(list->model()->rowCount(), 3);
    list->setFocus();
    // Making a row current also selects its image on the canvas, which the next check relies on.
    list->setCurrentIndex(list->model()->index(0, 0));
    ASSERT_EQ(canvas->canvas().selectedIDs(), ImageIDSet{tiles[0].id});

    // Up and Down walk the rows; the tiles stay where they are.
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Up);
    EXPECT_EQ(canvas->canvas().selectedIDs(), ImageIDSet{tiles[1].id});
    EXPECT_EQ(images(), tiles);

    // Tab: the current row's Edit… button, then on out of the list; the selection stays.
    QPushButton* edit = nullptr;
    // The buttons sit in the widget placed in column 0 of the row, and row 1 is the current one
    // after the arrow keys.
    for (auto* button : list->indexWidget(list->model()->index(1, 0))->findChildren<QPushButton*>())
        if (button->accessibleName() == "Edit Image") edit = button;
    ASSERT_NE(edit, nullptr);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    int presses = 0;
    // The limit of 4 turns a focus trapped in the list into a failed check instead of an endless
    // loop. isAncestorOf() is false for the list itself, so the check after the loop tests for
    // that separately.
    while (list->isAncestorOf(QApplication::focusWidget()) && presses < 4) {
        press(Qt::Key_Tab);
        ++presses;
    }
    QWidget* after = QApplication::focusWidget();
    EXPECT_FALSE(list->isAncestorOf(after) || after == list);
    EXPECT_EQ(canvas->canvas().selectedIDs(), ImageIDSet{tiles[1].id});

    // Shift-Tab comes back the same way.
    presses = 0;
    while (QApplication::focusWidget() != list && presses < 4) {
        // Qt reports Shift-Tab as its own key, Key_Backtab, with Shift still held.
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        ++presses;
    }
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(canvas->canvas().selectedIDs(), ImageIDSet{tiles[1].id});

    // An empty list: Tab goes straight on.
    canvas->canvas().setImages({});
    controller->reloadImageTable();
    list->setFocus();
    press(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), list);
    EXPECT_FALSE(list->isAncestorOf(QApplication::focusWidget()));
}

// ---- several images opened at once ----

TEST_F(PrintLayoutControls, ImagesOpenedTogetherNeverLandOnOneAnother) {
    for (const NewImagePlacementMode mode : NewImagePlacementModes::allCases) {
        SCOPED_TRACE(NewImagePlacementModes::title(mode));
        // Set before the files are opened, since it decides how new images are placed.
        NewImagePlacementPreference::setMode(mode);
        // Given to the running application at once, each file routed on its own.
        const std::vector<fs::path> files{tiff("gray16.tif", 600, 400, 360.0), tiff("chart.tif", 1800, 1200, 300.0),
                                          tiff("tagged.tif", 720, 720, 360.0)};
        delegate.openFiles(files);
        // Although the files are routed one by one, they must share a single window.
        ASSERT_EQ(printLayoutWindows().size(), 1u);
        window = printLayoutWindows().front();
        controller = controllerOf(window);
        canvas = controller->sheetView();
        settle();
        ASSERT_EQ(images().size(), 3u);
        // Starting j after i visits each pair once: 0-1, 0-2 and 1-2.
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = i + 1; j < 3; ++j)
                EXPECT_FALSE(overlap(images()[i].frame, images()[j].frame))
                    << images()[i].sourceURL.pathString() << " and " << images()[j].sourceURL.pathString();
        EXPECT_EQ(canvas->canvas().anchorID(), images().back().id);
        EXPECT_FALSE(status().contains("stacked"));
        // Gives the next mode a fresh window; one left open would break the count of one window or
        // the count of three images.
        deletePrintLayoutWindows();
    }
}

TEST_F(PrintLayoutControls, FortyImagesOnALetterPageStackWhatDoesNotFitAndSaySo) {
    open();
    // A reference into the live document, used again by the checks at the end. Writing to it
    // bypasses the canvas, so documentDidChange() must follow before any image is placed.
    SheetLayout& layout = canvas->canvas().document().layout;
    // Letter is 8.5 × 11 inches, or 612 × 792 points. The printable area leaves 18 points on every
    // side: 18 + 576 = 594 and 18 + 756 = 774.
    layout.paperSize = PageSize{612, 792};
    layout.imageableBounds = PageRect(18, 18, 576, 756);
    canvas->canvas().documentDidChange();
    std::vector<fs::path> files;
    // At 100 pixels per inch a print is 3 × 2 inches, or 216 × 144 points. By area alone no more
    // than 14 fit in 576 × 756, so forty are sure to leave some over.
    for (int i = 0; i < 40; ++i) files.push_back(tiff("print" + std::to_string(i) + ".tif", 300, 200, 100.0));
    delegate.openFiles(files);
    settle();
    ASSERT_EQ(images().size(), 40u);

    // "<n> images did not fit at their size — stacked at the top left": the last n in the drawing order.
    const QRegularExpression note("(\\d+) images did not fit at their size \u2014 stacked at the top left");
    const QRegularExpressionMatch said = note.match(status());
    ASSERT_TRUE(said.hasMatch()) << status().toStdString();
    const std::size_t stacked = said.captured(1).toULong();
    // With both bounds held, the flowed and the stacked loops below each have at least one image
    // to check.
    ASSERT_GT(stacked, 0u);
    ASSERT_LT(stacked, 40u);
    // The stacked images come last in the drawing order, so this count is also the index of the
    // first one.
    const std::size_t flowed = 40 - stacked;
    for (std::size_t i = 0; i < flowed; ++i) {
        EXPECT_GE(images()[i].frame.minX(), layout.imageableBounds.minX());
        EXPECT_GE(images()[i].frame.minY(), layout.imageableBounds.minY());
        for (std::size_t j = i + 1; j < flowed; ++j)
            EXPECT_FALSE(overlap(images()[i].frame, images()[j].frame)) << i << " and " << j;
    }
    // Stacked by 24 points right and down, each keeping 24 points on the paper.
    for (std::size_t k = 0; k < stacked; ++k)
        EXPECT_EQ(images()[flowed + k].frame.minX(),
                  std::min(layout.imageableBounds.minX() + 24.0 * static_cast<double>(k), 612.0 - 24));
}

}  // namespace
