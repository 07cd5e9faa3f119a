// The print layout window in its first form, offscreen: opened the way a user opens it (Window ▸ Print Layout… of
// the application's menu bar, File ▸ Open… with a chosen file), files dropped on its canvas as real drop
// events, the real source-image cache decoding real TIFF and JPEG files; then the sheet, the selection and the
// window's undo steps are checked. Also the canvas widget's glue (its frame in the scroll area, redraws with y
// flipped, pointer tracking) and the placement controls.
#include "app/print_layout_window/placement_controls.h"
#include "app/print_layout_window/sheet_layout_color_management.h"
#include "app/print_layout_window/sheet_canvas_widget.h"
#include "app/print_layout_window/sheet_layout_view_controller.h"

#include "app/shell/app_delegate.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/sheet_layout_window_launcher.h"
#include "app/shell/view_controllers.h"
#include "app/sheet/new_image_placement.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/prompter.h"
#include "platform/qt/segmented_control.h"
#include "platform/qt/window_undo_manager.h"
#include "platform/settings.h"

#include "print_layout_window_support.h"
#include "support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using namespace sheet;

namespace fs = std::filesystem;

namespace {

using namespace print_layout_test;

// ASSERT guards each pointer that the following lines dereference; the plain checks use EXPECT, so
// one failure still lets the rest report.
TEST_F(PrintLayoutWindow, TheMenuItemOpensOneWindowShowingTheCanvasInAScrollArea) {
    QWidget* window = openFromMenu();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Print Layout");
    print_layout_window::SheetLayoutViewController* controller = controllerOf(window);
    ASSERT_NE(controller, nullptr);
    // Asking through the shell interface gives the controller of the window the menu opened, so
    // both ways in lead to the same window.
    EXPECT_EQ(base::SheetLayoutShellInterface::showPrintLayoutWindow(), controller);

    // Twice: still one window, brought forward.
    EXPECT_EQ(openFromMenu(), window);
    EXPECT_EQ(printLayoutWindows().size(), 1u);
    EXPECT_TRUE(window->isVisible());

    print_layout_window::SheetCanvasWidget* canvas = controller->sheetView();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(controller->scrollArea()->widget(), canvas);
    expectCanvasObservedBy(canvas->canvas(), *controller);
    // Compares the pointers: the canvas draws from the very cache its controller holds, not from a
    // second one of its own.
    EXPECT_EQ(canvas->canvas().cache, controller->cache);
    EXPECT_FALSE(canvas->accessibleName().isEmpty());
    EXPECT_FALSE(controller->scrollArea()->accessibleName().isEmpty());
    // Fit: the canvas takes the visible area's size, and follows it.
    ASSERT_TRUE(waitFor([&] { return canvas->size() == controller->scrollArea()->viewport()->size(); }));
    // Width and height change by different amounts, so a canvas that followed just one of them
    // would still fail. The new size is awaited because layout can arrive through the event loop.
    window->resize(window->width() + 80, window->height() + 50);
    EXPECT_TRUE(waitFor([&] { return canvas->size() == controller->scrollArea()->viewport()->size(); }));
}

// At the size the window opens with, the closed Color pop-up shows each of its colour paths whole.
TEST_F(PrintLayoutWindow, TheColorPopUpShowsEveryColourPathWholeAtTheOpeningSize) {
    QWidget* window = openFromMenu();
    ASSERT_NE(window, nullptr);
    print_layout_window::SheetLayoutViewController* controller = controllerOf(window);
    ASSERT_NE(controller, nullptr);
    // The pop-up has its real width once the window is laid out and on screen; measured earlier,
    // the room for the text could be wrong.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::processEvents();
    QComboBox* popUp = controller->colorManagement().colorModePopUp;
    ASSERT_NE(popUp, nullptr);
    ASSERT_GE(popUp->count(), 3);
    // The style option is filled by hand because QComboBox's own initStyleOption is protected.
    QStyleOptionComboBox option;
    option.initFrom(popUp);
    option.rect = popUp->rect();
    // The room is the edit field alone: the pop-up's width less what the style takes for the frame
    // and the arrow.
    const int room =
        popUp->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, popUp).width();
    // Items 0 to 2 are the fixed colour paths: Grayscale, printer-managed colour and Off.
    // Installed printer profiles can be listed as well, with names of any length, so they are not
    // measured.
    for (int item = 0; item < 3; ++item)
        EXPECT_LE(popUp->fontMetrics().horizontalAdvance(popUp->itemText(item)), room)
            << popUp->itemText(item).toStdString() << " ("
            << popUp->fontMetrics().horizontalAdvance(popUp->itemText(item)) << " pixels) in " << room
            << " pixels of a window "
            << window->width() << " wide";
}

TEST_F(PrintLayoutWindow, DroppedImageFilesLandOnTheSheetAsOneUndoStep) {
    QWidget* window = openFromMenu();
    ASSERT_NE(window, nullptr);
    print_layout_window::SheetCanvasWidget* canvas = controllerOf(window)->sheetView();
    // 600 × 300 pixels at 300 per inch are 2 × 1 inches, the 144 × 72 points expected below. The
    // upper-case extension has to be recognised too.
    const fs::path a = tiff("a.TIF", 600, 300, 300.0);
    // The text file sits between the two images in the drop, so skipping it must neither refuse
    // the drop nor disturb the order of the others.
    const fs::path notes = folder.path() / "notes.txt";
    testing_support::writeText(notes, "not an image");
    // No resolution is stored in this file. Its 360 pixels come out as 72 points below, which
    // means 360 pixels per inch are assumed.
    const fs::path b = tiff("b.tiff", 360, 360, std::nullopt);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(a.string())),
                  QUrl::fromLocalFile(QString::fromStdString(notes.string())),
                  QUrl::fromLocalFile(QString::fromStdString(b.string()))});
    EXPECT_EQ(dragAndDrop(canvas, data), std::make_pair(true, true));
    // A reference to the live document, so the checks after undo and redo see its current images
    // and not a copy.
    const SheetDocument& sheet = canvas->document();
    ASSERT_EQ(sheet.images.size(), 2u);
    EXPECT_EQ(sheet.images[0].sourceURL.path(), a);
    EXPECT_EQ(sheet.images[1].sourceURL.path(), b);

    platform::UndoManager* undo = qt::windowUndoManager(canvas);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->undoMenuItemTitle(), "Undo Add Images");
    // Decoded and placed at their print size from the top left of the printable area (the default printer's,
    // whichever that is); the last one selected.
    ASSERT_TRUE(waitFor([&] { return canvas->canvas().anchorID() == sheet.images[1].id; }));
    // Sheet coordinates grow upwards, so the top of the printable area is its maxY.
    const double left = sheet.layout.imageableBounds.minX(), top = sheet.layout.imageableBounds.maxY();
    // A frame's origin is its lower left corner: an image 72 points high that touches the top
    // starts at top - 72.
    EXPECT_EQ(sheet.images[0].frame, PageRect(left, top - 72, 144, 72));
    // Second in the same row: 144 points for the first image and a gap of 12 put it at left + 156.
    EXPECT_EQ(sheet.images[1].frame, PageRect(left + 144 + 12, top - 72, 72, 72));
    // The images were added first and given their size after decoding. That later placement must
    // not register a step of its own, or one Undo would not take the drop back.
    EXPECT_EQ(undo->undoCount(), 1u);

    undo->undo();
    EXPECT_TRUE(sheet.images.empty());
    // The selection goes with the images; an id left in it would name an image the sheet no longer
    // has.
    EXPECT_TRUE(canvas->canvas().selectedIDs().empty());
    undo->redo();
    EXPECT_EQ(sheet.images.size(), 2u);
}

TEST_F(PrintLayoutWindow, DragsWithoutImageFilesAreRefused) {
    QWidget* window = openFromMenu();
    ASSERT_NE(window, nullptr);
    print_layout_window::SheetCanvasWidget* canvas = controllerOf(window)->sheetView();
    const fs::path notes = folder.path() / "notes.txt";
    testing_support::writeText(notes, "x");

    QMimeData text;
    // Text that reads like the path of an image is still just text, with no file URL in it.
    text.setText("/tmp/a.tif");
    QMimeData web;
    // Image extensions on web addresses: the name alone is not enough, the URL has to be a local
    // file.
    web.setUrls({QUrl("http://example.com/a.tif"), QUrl("https://example.com/b.png")});
    QMimeData onlyText;
    // A local file this time, but not an image, so each of the three cases fails for a different
    // reason.
    onlyText.setUrls({QUrl::fromLocalFile(QString::fromStdString(notes.string()))});
    for (const QMimeData* data : {&text, &web, &onlyText}) {
        EXPECT_EQ(dragAndDrop(canvas, *data), std::make_pair(false, false));
    }
    EXPECT_TRUE(canvas->document().images.empty());
    // A refused drop must not leave an empty step for Undo to offer.
    EXPECT_FALSE(qt::windowUndoManager(canvas)->canUndo());
}

TEST_F(PrintLayoutWindow, FileOpenPutsAnImageOnTheSheetOfTheWindow) {
    // 360 × 720 pixels at 360 per inch are 1 × 2 inches, so the frame below is 72 × 144 points.
    const fs::path image = tiff("opened.tif", 360, 720, 360.0);
    platform::ScriptedPrompter prompter;
    // Declared after the prompter it refers to, so it is destroyed first.
    platform::ScopedPrompter scoped(prompter);
    print_layout_window::SheetCanvasWidget* canvas = openWithFileMenu(prompter, {image});
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(canvas->document().images.size(), 1u);
    EXPECT_EQ(canvas->document().images[0].sourceURL.path(), image);
    // One file gives the singular title; the drop of two files above gives "Add Images".
    EXPECT_EQ(qt::windowUndoManager(canvas)->undoActionName(), "Add Image");
    // The image is in the document at once, but its frame has the print size only after decoding.
    // The selection arriving is the sign that this has happened, so the frame is read after it.
    ASSERT_TRUE(waitFor([&] { return canvas->canvas().anchorID().has_value(); }));
    const PageRect& printable = canvas->document().layout.imageableBounds;
    EXPECT_EQ(canvas->document().images[0].frame, PageRect(printable.minX(), printable.maxY() - 144, 72, 144));

    // A second file opened while the window is open joins the same sheet.
    EXPECT_EQ(openWithFileMenu(prompter, {tiff("second.tif", 100, 100, std::nullopt)}), canvas);
    EXPECT_EQ(canvas->document().images.size(), 2u);
}

TEST_F(PrintLayoutWindow, ClosingTheWindowWhileFilesDecodeLeavesNothingBehind) {
    QWidget* window = openFromMenu();
    ASSERT_NE(window, nullptr);
    print_layout_window::SheetLayoutViewController* controller = controllerOf(window);
    // A shared owner of the cache: it outlives the window, so its decode queue can still be
    // drained once the canvas is gone.
    std::shared_ptr<SourceImageCache> cache = controller->cache;
    controller->sheetView()->addImages({tiff("late.tif", 200, 200, std::nullopt)}, true);
    window->close();  // deleted on close, with its canvas and undo steps
    // close() merely posts the deletion, and processEvents() does not deliver a deferred delete
    // posted at this level, so it is sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(printLayoutWindows().empty());
    // The decode begun above ends here, after its canvas was deleted; the event pass that follows
    // delivers what it may have posted to the main thread. Neither may touch the dead canvas.
    cache->drainDecodeQueue();
    QApplication::processEvents();
    // The menu opens a fresh window with an empty sheet.
    QWidget* again = openFromMenu();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(controllerOf(again)->sheetView()->document().images.empty());
}

// ---- the canvas widget's glue ----

TEST(SheetCanvasWidget, RedrawsAreCountedAndFlippedOnceAtTheWidgetEdge) {
    print_layout_window::SheetCanvasWidget canvas;
    canvas.resize(300, 200);
    // Taken after the resize, which may itself have counted redraws, so the check below compares
    // against this number and not against zero.
    const std::size_t before = canvas.fullRedrawCount();
    // The fractional height gives the rectangle one edge between two pixels, which shows whether
    // rounding goes outward.
    canvas.canvas().setNeedsDisplayInRect(PageRect(10, 20, 30, 40.5));
    EXPECT_EQ(canvas.partialRedrawCount(), 1u);
    // y 20 … 60.5 up from the bottom of 200 is 139.5 … 180 down from the top, grown to whole points.
    EXPECT_EQ(canvas.lastPartialRedraw(), QRect(10, 139, 30, 41));
    canvas.setNeedsDisplay();
    EXPECT_EQ(canvas.fullRedrawCount(), before + 1);
    // Outside a window there is no undo manager: edits register nothing.
    EXPECT_EQ(canvas.canvas().undoManager(), nullptr);

    // The eyedropper has to follow the pointer with no button held, and Qt delivers such moves
    // only to a widget that tracks the mouse.
    canvas.canvas().setEyedropperEnabled(true);
    EXPECT_TRUE(canvas.hasMouseTracking());
    canvas.canvas().setEyedropperEnabled(false);
    EXPECT_FALSE(canvas.hasMouseTracking());
}

TEST(SheetCanvasWidget, PrintSizeGrowsTheCanvasInsideItsScrollAreaAndScrollingRedraws) {
    QScrollArea area;
    area.resize(400, 300);
    // Allocated with new because the scroll area takes ownership in setWidget.
    auto* canvas = new print_layout_window::SheetCanvasWidget;
    // A display of 1440 points across 20 inches: one inch of paper is one inch on screen.
    canvas->setScreenProvider([](const QWidget&) { return SheetCanvasHost::Screen{1440, 508}; });
    area.setWidget(canvas);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    // Before any zoom is chosen the canvas fits the visible area, so the growth below comes from
    // the change of mode.
    EXPECT_EQ(canvas->size(), area.viewport()->size());

    canvas->canvas().zoomMode = SheetZoomMode::printSize;
    // zoomMode is a plain field; this call applies it to the widget's size.
    canvas->canvas().updateFrameForZoom();
    // A Letter page of 612 × 792 points with 48 points added in each direction, 660 × 840 in all,
    // larger than the 400 × 300 area and therefore scrollable.
    EXPECT_EQ(canvas->size(), QSize(612 + 48, 792 + 48));
    // 508 mm are 20 inches, and 1440 / 20 is 72 screen points to the inch, the same as on paper:
    // scale 1.
    EXPECT_DOUBLE_EQ(canvas->canvas().currentScale(), 1.0);

    const std::size_t redraws = canvas->fullRedrawCount();
    // Scrolling moves the canvas without resizing it, and exactly one full redraw must follow.
    area.verticalScrollBar()->setValue(100);
    EXPECT_EQ(canvas->fullRedrawCount(), redraws + 1);

    // Out of the scroll area: no longer followed.
    canvas->setParent(nullptr);
    area.verticalScrollBar()->setValue(0);
    EXPECT_EQ(canvas->fullRedrawCount(), redraws + 2);  // the move itself redraws once
    // Without a parent the scroll area no longer deletes it, so the test has to.
    delete canvas;
}

// ---- placement controls ----

TEST(PlacementControls, FollowTheStoredPreference) {
    testing_support::IsolatedHome home;
    QComboBox popUp;
    // An entry that is not one of the placement titles, so the first sync has to replace the list,
    // not add to it.
    popUp.addItems({"stale"});
    QWidget parent;
    auto* field = new QLineEdit(&parent);
    auto* stepper = new QDoubleSpinBox(&parent);
    // A QDoubleSpinBox stops at 99.99 unless told otherwise and would clamp the 360 and 240.5
    // expected below.
    stepper->setRange(1, 10000);
    // isVisible() is false for a child of a hidden parent, so without this the later checks for
    // shown controls could not pass.
    parent.show();

    // Nothing stored: actual size selected, the resolution 360, field and stepper hidden.
    print_layout_window::syncPlacementControls(&popUp, field, stepper);
    ASSERT_EQ(popUp.count(), 3);
    EXPECT_EQ(popUp.itemText(0), "Fit to page");
    EXPECT_EQ(popUp.itemText(2), "Fixed resolution…");
    EXPECT_EQ(popUp.currentIndex(), 1);
    EXPECT_EQ(popUp.toolTip().toStdString(), print_layout_window::placementPopUpToolTip);
    EXPECT_EQ(field->text(), "360");
    EXPECT_EQ(stepper->value(), 360);
    EXPECT_FALSE(field->isVisible());
    EXPECT_FALSE(stepper->isVisible());

    // Fixed resolution: shown, with the stored value; the same titles are not refilled, a tool tip stays.
    NewImagePlacementPreference::setMode(NewImagePlacementMode::fixedResolution);
    NewImagePlacementPreference::setFixedPPI(240.5);
    // A marker on the item: clearing and refilling the pop-up would lose it, although the titles
    // would look the same.
    popUp.setItemData(0, "kept");
    popUp.setToolTip("Mine");
    print_layout_window::syncPlacementControls(&popUp, field, stepper);
    EXPECT_EQ(popUp.itemData(0).toString(), "kept");
    EXPECT_EQ(popUp.currentIndex(), 2);
    EXPECT_EQ(popUp.toolTip(), "Mine");
    EXPECT_EQ(field->text(), "240.5");
    EXPECT_EQ(stepper->value(), 240.5);
    EXPECT_TRUE(field->isVisible());
    EXPECT_TRUE(stepper->isVisible());

    // Missing controls are skipped.
    print_layout_window::syncPlacementControls(nullptr, nullptr, nullptr);
    // The pop-up alone, without its field and stepper, must work as well as all three missing.
    print_layout_window::syncPlacementControls(&popUp, nullptr, nullptr);
}

}  // namespace

// ---- editing on the canvas with the pointer, the keys, context menus and the Edit menu ----

namespace {

// A 60 point square with its lower left corner at the given point. The frame is set directly, so
// no file has to be decoded, and the random id lets equal tiles be selected apart.
PlacedImage canvasTile(double x, double y) {
    PlacedImage image{.id = UUID::random(), .sourceURL = FileURL(fs::path("/sheet/tile.tif"))};
    image.frame = PageRect(x, y, 60, 60);
    return image;
}

// The widget position of a sheet point.
QPointF widgetPoint(const print_layout_window::SheetCanvasWidget& canvas, double x, double y) {
    // The transform gives view coordinates with y upwards, while Qt counts from the top: in a
    // widget 200 high, a view y of 60 becomes 140.
    const PagePoint view = canvas.canvas().sheetTransform().apply(PagePoint{x, y});
    return {view.x, canvas.height() - view.y};
}

void sendMouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Follows Qt's convention: a move names no button of its own, and the held ones are in
    // `buttons`. For a release, callers pass NoButton there, since the left button is already up.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

// Stands in for the window's responder and notes each action that reaches it, so a test can tell
// what the canvas or the window's own controller handled before it.
class RecordingController : public qt::ActionResponder {
public:
    // Declining "delete:" leaves that action to the canvas, whose own deletion the context menu
    // test checks.
    bool respondsToAction(const QString& selector) const override { return selector != "delete:"; }
    void performAction(const QString& selector, QObject*) override { performed.push_back(selector); }
    std::vector<QString> performed;
};

}  // namespace

// Opens the window with the application's full menu bar and puts three tiles on the sheet: two
// side by side at the bottom and one above the second. Tests act on the canvas and read the
// outcome through images() and the Edit menu.
class PrintLayoutEditing : public PrintLayoutWindow {
protected:
    PrintLayoutEditing() {
        // Set before the window opens, so that the window gets its bar from this builder.
        shell::ControllerWindow::setMenuBarBuilder([this](QMenuBar* bar) { delegate.buildWindowMenuBar(bar); });
        window = openFromMenu();
        canvas = controllerOf(window)->sheetView();
        // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        // Placed directly and not as an edit: the Edit menu starts with Undo disabled, so each
        // test counts its own steps alone.
        canvas->canvas().setImages({canvasTile(100, 100), canvasTile(300, 100), canvasTile(300, 400)});
        canvas->setFocus();
    }
    // The builder is static and captures this fixture; left in place, it would refer to a
    // destroyed object when the next window opens.
    ~PrintLayoutEditing() override { shell::ControllerWindow::setMenuBarBuilder({}); }

    // Finds an item by the start of its text, so "Undo" also matches "Undo Move Images". Null when
    // the menu or the item is not there.
    QAction* editItem(const char* title) {
        auto* bar = static_cast<shell::ControllerWindow*>(window)->menuBar();
        QMenu* edit = bar ? shell::ShellMenus::topLevelMenu(bar, "Edit") : nullptr;
        if (!edit) return nullptr;
        // Titles and enabled states are brought up to date as the menu opens. Emitting the signal
        // does that without showing it, so tests call editItem again after each change.
        emit edit->aboutToShow();
        for (QAction* item : edit->actions())
            if (item->text().startsWith(title)) return item;
        return nullptr;
    }
    const std::vector<PlacedImage>& images() const { return canvas->canvas().document().images; }

    QWidget* window = nullptr;
    print_layout_window::SheetCanvasWidget* canvas = nullptr;
};

TEST_F(PrintLayoutEditing, ATwoTileDragIsOneStepThatEditUndoAndRedoTakeBackAndReapply) {
    const std::vector<PlacedImage> before = images();
    canvas->canvas().setSelection({before[0].id, before[1].id}, before[1].id);
    // A grid could pull the tiles away from the exact 36 points the drag covers.
    canvas->canvas().snapToGrid = false;
    ASSERT_EQ(editItem("Undo")->text(), "Undo");
    EXPECT_FALSE(editItem("Undo")->isEnabled());

    // Inside the second tile, which spans 300 to 360 across and 100 to 160 up. It is already
    // selected, so the press keeps both tiles selected and the drag moves them together.
    sendMouse(canvas, QEvent::MouseButtonPress, widgetPoint(*canvas, 320, 120), Qt::LeftButton);
    // Four moves of 9 points make 36, taking the first tile from x 100 to 136. All of them must
    // end up in one undo step.
    for (double step = 1; step <= 4; ++step)
        sendMouse(canvas, QEvent::MouseMove, widgetPoint(*canvas, 320 + 9 * step, 120 + 9 * step), Qt::LeftButton);
    sendMouse(canvas, QEvent::MouseButtonRelease, widgetPoint(*canvas, 356, 156), Qt::NoButton);
    // Through the fit zoom and back: equal up to rounding.
    EXPECT_NEAR(images()[0].frame.origin.x, 136, 1e-6);
    EXPECT_NEAR(images()[1].frame.origin.y, 136, 1e-6);
    // Compared exactly: the tile outside the selection must not be touched at all, not even by
    // rounding.
    EXPECT_EQ(images()[2].frame, before[2].frame);
    EXPECT_EQ(canvas->canvas().selectedIDs().size(), 2u);

    QAction* undo = editItem("Undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), "Undo Move Images");
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    // Exact again, unlike the checks after the drag: Undo puts the earlier frames back and does
    // not move the tiles by the opposite distance.
    EXPECT_EQ(images(), before);
    QAction* redo = editItem("Redo");
    EXPECT_EQ(redo->text(), "Redo Move Images");
    redo->trigger();
    EXPECT_NEAR(images()[0].frame.origin.x, 136, 1e-6);

    // A move with no press and a release without one change nothing.
    sendMouse(canvas, QEvent::MouseMove, widgetPoint(*canvas, 500, 500), Qt::LeftButton);
    sendMouse(canvas, QEvent::MouseButtonRelease, widgetPoint(*canvas, 500, 500), Qt::NoButton);
    EXPECT_NEAR(images()[0].frame.origin.x, 136, 1e-6);
}

TEST_F(PrintLayoutEditing, ArrowKeysNudgeAndAHeldKeyUndoesAtOnce) {
    canvas->canvas().selectAllImages();
    const std::vector<PlacedImage> before = images();
    QTest::keyClick(canvas, Qt::Key_Right);
    // One key press is half a point, which binary floating point holds exactly, so no tolerance is
    // needed.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(images()[i].frame.origin.x, before[i].frame.origin.x + 0.5);
    EXPECT_EQ(editItem("Undo")->text(), "Undo Nudge Images");
    editItem("Undo")->trigger();
    EXPECT_EQ(images(), before);

    QKeyEvent first(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(canvas, &first);
    for (int i = 0; i < 10; ++i) {
        // The last argument marks the event as an auto-repeat, as a key held down sends it.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(canvas, &repeat);
    }
    // The first press and ten repeats are 11 steps of 0.5, so 5.5 points, upwards because y grows
    // that way.
    EXPECT_EQ(images()[0].frame.origin.y, before[0].frame.origin.y + 5.5);
    editItem("Undo")->trigger();
    EXPECT_EQ(images(), before);
    // Nothing is left to undo, so the ten repeats joined the first press in one step.
    EXPECT_FALSE(editItem("Undo")->isEnabled());

    // Edit ▸ Delete follows the selection.
    canvas->canvas().selectImage(std::nullopt);
    EXPECT_FALSE(editItem("Delete")->isEnabled());
    canvas->canvas().selectImage(before[2].id);
    ASSERT_TRUE(editItem("Delete")->isEnabled());
    editItem("Delete")->trigger();
    EXPECT_EQ(images().size(), 2u);
}

TEST_F(PrintLayoutEditing, SelectAllTakesEveryImageWhereverTheFocusIsUnlessTextHasIt) {
    canvas->canvas().setImages(
        {canvasTile(100, 100), canvasTile(300, 100), canvasTile(300, 400), canvasTile(100, 400)});
    ImageIDSet every;
    for (const PlacedImage& image : images()) every.insert(image.id);
    const print_layout_window::PrintLayoutForm& form = controllerOf(window)->form();
    // Keys and focus belong to the active window, so it is made active before any widget is given
    // the focus.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Gives the widget the focus and reports whether it really arrived, so a widget that refuses
    // it fails the test at once.
    const auto focusOn = [&](QWidget* widget) {
        widget->setFocus();
        return QTest::qWaitFor([&] { return window->focusWidget() == widget; });
    };

    struct Case {
        const char* name;
        QWidget* focus;
    };
    const Case cases[] = {{"the canvas", canvas},
                          {"the image list", form.imageQueueTableView},
                          {"a check box", form.rulerGuidesCheckbox}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.focus, nullptr);
        ASSERT_TRUE(focusOn(c.focus));
        // Edit ▸ Select All, then Ctrl+A.
        canvas->canvas().selectImage(std::nullopt);
        QAction* item = editItem("Select All");
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
        EXPECT_EQ(canvas->canvas().selectedIDs(), every);
        EXPECT_EQ(canvas->canvas().anchorID(), images().back().id);
        canvas->canvas().selectImage(std::nullopt);
        // The key goes to the focused widget, not to the canvas, so for the list and the check box
        // the shortcut has to find its way to the sheet.
        QTest::keyClick(c.focus, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(canvas->canvas().selectedIDs(), every);
    }

    // A text field with the focus: its text is selected, the sheet's selection stays.
    canvas->canvas().selectImage(images()[1].id);
    QLineEdit* field = form.widthField;
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isEnabled());
    ASSERT_TRUE(focusOn(field));
    ASSERT_FALSE(field->text().isEmpty());
    // Clears whatever the field had selected on taking the focus; otherwise the check below could
    // pass without Select All doing anything.
    field->deselect();
    QAction* item = editItem("Select All");
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(field->selectedText(), field->text());
    EXPECT_EQ(canvas->canvas().selectedIDs(), ImageIDSet{images()[1].id});
    field->deselect();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), field->text());
    EXPECT_EQ(canvas->canvas().selectedIDs(), ImageIDSet{images()[1].id});

    // An empty sheet: nothing to select, the item is disabled and the key does nothing.
    canvas->canvas().setImages({});
    ASSERT_TRUE(focusOn(form.rulerGuidesCheckbox));
    EXPECT_FALSE(editItem("Select All")->isEnabled());
    QTest::keyClick(form.rulerGuidesCheckbox, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(canvas->canvas().selectedIDs().empty());
}

TEST_F(PrintLayoutEditing, ZoomChangesWhileASheetRendersNeitherWaitForItNorStopIt) {
    print_layout_window::SheetLayoutViewController* controller = controllerOf(window);
    qt::SegmentedControl* zoom = controller->form().zoomModeControl;
    ASSERT_NE(zoom, nullptr);
    // The render holds until the test lets it go; a watchdog lets it go after a while, so a zoom change that
    // waited on it fails the test instead of hanging it.
    std::promise<void> release;
    // Shared, because the render callback is stored in a std::function, which needs a copyable
    // callable, and a plain future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started{false}, freedByWatchdog{false}, freed{false};
    std::mutex guard;
    // Both the test and the watchdog may call this. The exchange lets the first caller through
    // alone, since a second set_value would throw, and the flag records which of them it was.
    const auto free = [&](bool byWatchdog) {
        std::lock_guard lock(guard);
        if (freed.exchange(true)) return;
        freedByWatchdog = byWatchdog;
        release.set_value();
    };
    std::optional<int> result;
    controller->output().startBackgroundRender<int>(
        "Rendering",
        std::function<int(SheetDocument, SheetRenderer&,
                          const print_layout_window::SheetOutputController::RenderProgress&)>(
            [&started, released](SheetDocument, SheetRenderer&, const auto&) {
                // Set before the wait, so the test starts changing the zoom only when the render
                // is truly under way.
                started = true;
                released.wait();
                return 7;
            }),
        std::function<void(int)>([&result](int value) { result = value; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }));
    // Gives up after 200 waits of 100 ms, about 20 seconds, or soon after the test frees the
    // render. Up to the join only EXPECT is used: an ASSERT would leave the function with the
    // thread still joinable, which ends the program.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !freed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        free(true);
    });

    const std::pair<int, SheetZoomMode> changes[] = {{2, SheetZoomMode::actualPixels},
                                                     {1, SheetZoomMode::printSize},
                                                     {2, SheetZoomMode::actualPixels},
                                                     {0, SheetZoomMode::fit}};
    for (const auto& [segment, mode] : changes) {
        // The selection is set in code and the action sent by hand, the two things a click on the
        // segment would bring about.
        zoom->setSelectedSegment(segment);
        controller->performAction(QStringLiteral("zoomModeChanged:"), zoom);
        // repaint() draws at once, where update() would put it off, so a drawing that waited for
        // the render would block here.
        canvas->repaint();
        EXPECT_EQ(canvas->canvas().zoomMode, mode);
    }
    EXPECT_FALSE(freed) << "a zoom change waited for the render";
    // Still rendering and without a result: the zoom changes did not cancel the render either.
    EXPECT_TRUE(controller->output().isRendering);
    EXPECT_FALSE(result);
    free(false);
    // After the join the watchdog can no longer write its flag, so the next line reads a final
    // value.
    watchdog.join();
    EXPECT_FALSE(freedByWatchdog);
    // The completion comes back through the event loop, which this wait keeps running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(controller->output().isRendering);
}

TEST_F(PrintLayoutEditing, CommandRFromTheImageTableRotatesButNotWithShift) {
    auto* table = new QLineEdit(window);  // stands in for the image table
    table->show();
    // Makes the canvas take its key commands from this widget too, although the focus is not on
    // the canvas.
    canvas->setAlliedKeyView(table);
    window->activateWindow();
    table->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->focusWidget() == table; }));
    canvas->canvas().selectImage(images()[0].id);

    // Tried first, while the image is still unturned, so a rotation by the wrong shortcut shows as
    // anything but 0.
    QTest::keyClick(table, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(images()[0].rotationQuarterTurns, 0);
    QTest::keyClick(table, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(images()[0].rotationQuarterTurns, 1);
    EXPECT_TRUE(table->text().isEmpty());  // the press did not reach the table
    EXPECT_EQ(editItem("Undo")->text(), "Undo Rotate Image");
}

TEST_F(PrintLayoutEditing, ContextMenusSelectAndRouteTheirItems) {
    RecordingController controller;
    // The lookup is global and refers to this function's locals, so it is cleared again at the end
    // of the test.
    qt::ActionRouter::setWindowResponderLookup(
        [&](QWidget* w) -> qt::ActionResponder* { return w == window ? &controller : nullptr; });
    const std::vector<PlacedImage> before = images();
    canvas->canvas().setSelection({before[0].id, before[1].id}, before[1].id);

    // The point lies in the first tile, which is already selected, so the menu keeps both tiles
    // selected and its items act on the two.
    std::unique_ptr<QMenu> menu(canvas->menuForEvent(widgetPoint(*canvas, 120, 120).toPoint()));
    EXPECT_EQ(canvas->canvas().selectedIDs().size(), 2u);
    QStringList titles;
    for (QAction* item : menu->actions()) titles << (item->isSeparator() ? "-" : item->text());
    EXPECT_EQ(titles, QStringList({"Edit Image…", "-", "Rotate 90° Clockwise", "Center Horizontally",
                                   "Center Vertically", "Center in Printable Area", "-", "Assign Profile…", "-",
                                   "Duplicate", "Delete"}));
    emit menu->aboutToShow();
    for (QAction* item : menu->actions()) EXPECT_TRUE(item->isSeparator() || item->isEnabled());
    // The window's controller duplicates; the duplicates are selected and the canvas itself deletes them.
    menu->actions()[9]->trigger();
    EXPECT_TRUE(controller.performed.empty());
    // Three tiles and two duplicates. Deleting the selected duplicates then leaves the original
    // three.
    ASSERT_EQ(images().size(), 5u);
    EXPECT_EQ(qt::windowUndoManager(canvas)->undoActionName(), "Duplicate Images");
    menu->actions()[10]->trigger();
    EXPECT_EQ(images().size(), 3u);
    // "Edit Image…" is the window's own: the print layout controller answers it, nothing goes further.
    menu->actions()[0]->trigger();
    EXPECT_TRUE(controller.performed.empty());

    // A real right-click on paper: the selection goes, the page menu opens (and a timer closes it).
    canvas->canvas().selectAllImages();
    // Armed before the click is sent, because an open menu can hold up sendEvent until it closes.
    QTimer::singleShot(50, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    // Clear of every tile: they reach no further than 360 across and 460 up.
    const QPoint paper = widgetPoint(*canvas, 500, 700).toPoint();
    QContextMenuEvent click(QContextMenuEvent::Mouse, paper, canvas->mapToGlobal(paper));
    QApplication::sendEvent(canvas, &click);
    EXPECT_TRUE(canvas->canvas().selectedIDs().empty());
    std::unique_ptr<QMenu> page(canvas->menuForEvent(widgetPoint(*canvas, 500, 700).toPoint()));
    ASSERT_EQ(page->actions().size(), 2);
    page->actions()[1]->trigger();
    EXPECT_EQ(qt::windowUndoManager(canvas)->undoActionName(), "Auto-Arrange");
    EXPECT_TRUE(controller.performed.empty());
    qt::ActionRouter::setWindowResponderLookup({});
}

TEST(SheetCanvasWidget, MovingToAnotherWindowDropsTheCanvasUndoSteps) {
    QWidget first, second;
    auto* canvas = new print_layout_window::SheetCanvasWidget(&first);
    first.resize(660, 840);
    canvas->resize(660, 840);
    first.show();
    second.show();
    canvas->canvas().setImages({canvasTile(100, 100)});
    canvas->canvas().selectAllImages();
    canvas->canvas().keyDown({platform::utf8FromScalar(platform::KeyCode::rightArrow), {}, false});
    // Undo managers belong to windows, so this is the first window's and stays with it when the
    // canvas leaves.
    platform::UndoManager* manager = qt::windowUndoManager(&first);
    ASSERT_EQ(manager->undoCount(), 1u);
    canvas->setParent(&second);
    // The step would otherwise let the first window's Undo change a canvas that now sits in the
    // second.
    EXPECT_EQ(manager->undoCount(), 0u);
}
