/*
 * Checks a drag overlay that lies invisibly over a window and leaves the decisions about a drag to
 * a delegate. The fixture shows a real window with controls under the overlay and sends drag
 * events to its native handle, so Qt's own routing picks the receiving widget. A recording
 * delegate gives preset answers and keeps what it was asked, while a console capture collects the
 * lines the overlay prints. The tests compare both records with exact sequences, so the order of
 * enter, move, drop and leave matters, as does clearing the records between two scenarios in one
 * test.
 */
#include "app/linearization_window/forwarding_drop_overlay_view.h"

#include "platform/console.h"
#include "platform/files.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace linearization_window;

namespace {

using testing::ElementsAre;

// Answers with a fixed operation and drop result, and records what it was asked.
struct RecordingDropDelegate : DropOverlayDelegate {
    // Shows up in the console lines as a number: copy prints "op: 1" and none prints "op: 0".
    DragOperation operation = DragOperation::copy;
    bool dropResult = true;
    double highlightDuration = 0;  // what the delegate sets inside the animation group
    std::vector<QPointF> locations;
    std::vector<std::vector<std::string>> droppedFiles;
    std::vector<bool> highlights;
    // May stay null, in which case highlight calls are recorded but no alpha is animated.
    ForwardingDropOverlayView* overlay = nullptr;

    DragOperation dragOperation(const DraggingInfo& info) override {
        locations.push_back(info.draggingLocation);
        return operation;
    }
    bool performDrop(const QMimeData& pasteboard) override {
        std::vector<std::string> files;
        // toLocalFile() yields an empty string for a URL that is not a local file, so such an
        // entry would still be counted here.
        for (const QUrl& url : pasteboard.urls()) files.push_back(url.toLocalFile().toStdString());
        // Recorded before the result is returned, so a drop answered with false is in the list
        // too.
        droppedFiles.push_back(files);
        return dropResult;
    }
    void setDropHighlight(bool visible, DropOverlayAnimationContext& context) override {
        highlights.push_back(visible);
        context.duration = highlightDuration;
        // The target alpha is 0 when the highlight goes away, which is what the fading test
        // observes on the overlay.
        if (overlay) context.animateAlphaValue(*overlay, visible ? 1.0 : 0.0);
    }
};

// A window with a text field (which would take a dropped path itself) and a button under the overlay.
class DropOverlayTest : public testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        button = new QPushButton("Open", &window);
        layout->addWidget(field);
        layout->addWidget(button);
        window.resize(320, 200);
        // Created after the controls and kept out of the layout: a later sibling is stacked on
        // top, and the overlay sizes itself to its parent instead of taking a layout slot.
        overlay = new ForwardingDropOverlayView(&window);
        delegate.overlay = overlay;
        overlay->setDelegate(&delegate);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The native handle exists only once the window has been created by show(), so this has to
        // follow it. The widget keeps ownership.
        handle = window.windowHandle();
        ASSERT_NE(handle, nullptr);
        for (const char* name : {"wedge.ti3", "curve.quad"}) {
            files.push_back(dir.path() / name);
            testing_support::writeText(files.back(), "x");
        }
        // Building the overlay prints its registration line. Dropping it here lets each test list
        // just the lines its own drag causes.
        console.clear();
    }

    // The caller owns the result and must keep it alive while an event is being sent, because drag
    // events hold a bare pointer to it. A temporary passed straight to enter() lives until that
    // full expression ends, which is long enough.
    std::unique_ptr<QMimeData> fileData(const std::vector<std::filesystem::path>& paths) const {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const auto& path : paths) urls.append(QUrl::fromLocalFile(QString::fromStdString(path.string())));
        data->setUrls(urls);
        return data;
    }
    // Window coordinates. The overlay covers the window from its origin, so the same numbers are
    // also valid in the overlay's coordinates.
    QPointF overField() const { return QPointF(field->mapTo(&window, field->rect().center())); }

    // The window's drag events as the platform delivers them, answered as the platform reads them back.
    struct Answer {
        bool accepted;
        Qt::DropAction action;
    };
    // Sent to the QWindow and not to the overlay, so a wrong stacking order or a control that
    // grabs the drag would show up in the tests. Both copy and move are offered, which leaves the
    // choice of action to the receiver.
    Answer enter(const QMimeData& data) {
        QDragEnterEvent event(overField().toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
        return {event.isAccepted(), event.dropAction()};
    }
    Answer move(const QMimeData& data) {
        QDragMoveEvent event(overField().toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                             Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
        return {event.isAccepted(), event.dropAction()};
    }
    Answer drop(const QMimeData& data) {
        QDropEvent event(overField(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
        return {event.isAccepted(), event.dropAction()};
    }
    void leave() {
        QDragLeaveEvent event;
        QApplication::sendEvent(handle, &event);
    }

    platform::TemporaryDirectory dir;
    std::vector<std::filesystem::path> files;
    platform::ConsoleCapture console;
    // Declared before the window so that it is destroyed after it: members go in reverse order,
    // and the overlay, a child of the window, holds a pointer to this delegate until then.
    RecordingDropDelegate delegate;
    QWidget window;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
    ForwardingDropOverlayView* overlay = nullptr;
    QWindow* handle = nullptr;
};

TEST(DropOverlay, CoversItsViewInvisiblyAndSaysSo) {
    platform::ConsoleCapture console;
    QWidget view;
    view.resize(300, 200);
    auto* overlay = new ForwardingDropOverlayView(&view);
    EXPECT_THAT(console.lines(), ElementsAre("[DND Overlay] commonInit - registered for dragged types"));
    // Already true before the view is shown or resized, so the constructor itself must take over
    // the parent's size.
    EXPECT_EQ(overlay->geometry(), view.rect());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.resize(500, 400);
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 500, 400));
    EXPECT_EQ(overlay->alphaValue(), 0);
    // Alpha 0 is not the same as hidden: a hidden widget would receive no drag events from Qt.
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_FALSE(overlay->dragActive());
    EXPECT_EQ(overlay->delegate(), nullptr);
    EXPECT_EQ(ForwardingDropOverlayView::printedTypeList({}), "[]");
    EXPECT_EQ(ForwardingDropOverlayView::printedTypeList({"text/uri-list", "text/plain"}),
              "[\"text/uri-list\", \"text/plain\"]");
}

TEST_F(DropOverlayTest, ClicksReachTheControlsBelowUnlessADragIsActive) {
    QSignalSpy clicked(button, &QPushButton::clicked);
    const QPoint onButton = button->mapTo(&window, button->rect().center());
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, onButton);
    EXPECT_EQ(clicked.count(), 1);

    // Set by hand, without any drag event, to isolate the effect of the flag on hit testing.
    overlay->setDragActive(true);
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, onButton);
    EXPECT_EQ(clicked.count(), 1);  // the overlay answers hit tests itself now
    // The end of a drag clears it again.
    leave();
    // The flag alone gives the window no drag in progress, so a real enter comes first and the
    // following leave has a drag to end.
    enter(*fileData(files));
    leave();
    EXPECT_FALSE(overlay->dragActive());
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, onButton);
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(DropOverlayTest, ADropOverATextFieldGoesToTheDelegate) {
    // Held in a variable because three separate events refer to it.
    const auto data = fileData(files);
    const Answer entered = enter(*data);
    EXPECT_TRUE(entered.accepted);
    EXPECT_EQ(entered.action, Qt::CopyAction);
    EXPECT_TRUE(move(*data).accepted);
    const Answer dropped = drop(*data);
    EXPECT_TRUE(dropped.accepted);
    EXPECT_EQ(dropped.action, Qt::CopyAction);

    EXPECT_THAT(
        console.lines(),
        ElementsAre("[DND Overlay] draggingEntered -> op: 1", "[DND Overlay] draggingUpdated -> op: 1",
                    "[DND Overlay] prepareForDragOperation -> true",
                    "[DND Overlay] performDragOperation - pasteboard types: [\"text/uri-list\"]",
                    "[DND Overlay] performDragOperation - processedAny: true", "[DND Overlay] concludeDragOperation"));
    ASSERT_EQ(delegate.droppedFiles.size(), 1u);
    EXPECT_THAT(delegate.droppedFiles[0], ElementsAre(files[0].string(), files[1].string()));
    // The location is the overlay's own; the field below never saw the drag.
    ASSERT_EQ(delegate.locations.size(), 2u);
    // Two locations for three events: the enter and the move each asked for an operation, while
    // the drop went ahead without asking again.
    EXPECT_EQ(delegate.locations[0], overField());
    EXPECT_TRUE(field->text().isEmpty());
    // The drop and the conclusion each end the drag.
    EXPECT_THAT(delegate.highlights, ElementsAre(false, false));
}

TEST_F(DropOverlayTest, RefusedAndUnprocessedDropsAreNotAccepted) {
    // A file that is gone by the time of the drop: the delegate processes nothing.
    const auto gone = fileData({dir.path() / "gone.ti3"});
    // The delegate does not look at the disk, so this preset result plays the part of the missing
    // file.
    delegate.dropResult = false;
    enter(*gone);
    const Answer unprocessed = drop(*gone);
    EXPECT_FALSE(unprocessed.accepted);
    EXPECT_THAT(console.lines(),
                ElementsAre("[DND Overlay] draggingEntered -> op: 1", "[DND Overlay] prepareForDragOperation -> true",
                            "[DND Overlay] performDragOperation - pasteboard types: [\"text/uri-list\"]",
                            "[DND Overlay] performDragOperation - processedAny: false"));
    // One entry, not two as after a successful drop: a failed perform ends the drag but is not
    // followed by the conclusion, whose line is also absent above.
    EXPECT_THAT(delegate.highlights, ElementsAre(false));

    // A drag the delegate refuses shows no operation, and dropping it ends it as an exit.
    console.clear();
    // Cleared along with the console so the second scenario counts from zero. The list of dropped
    // files is deliberately left to carry over.
    delegate.highlights.clear();
    delegate.operation = DragOperation::none;
    const auto data = fileData(files);
    const Answer refused = enter(*data);
    EXPECT_FALSE(refused.accepted);
    EXPECT_FALSE(drop(*data).accepted);
    EXPECT_THAT(console.lines(), ElementsAre("[DND Overlay] draggingEntered -> op: 0", "[DND Overlay] draggingExited"));
    // Still the one entry from the first scenario, which shows that the refused drop did not reach
    // performDrop().
    EXPECT_EQ(delegate.droppedFiles.size(), 1u);
    EXPECT_THAT(delegate.highlights, ElementsAre(false));
}

TEST_F(DropOverlayTest, ALeavingDragFadesTheOverlayOutInsideTheAnimationGroup) {
    delegate.highlightDuration = 0.05;
    // Raised by hand because entering does not request a highlight; without it the alpha would
    // start at 0 and there would be no fade to see.
    overlay->setAlphaValue(1);
    enter(*fileData(files));
    leave();
    EXPECT_THAT(console.lines(), ElementsAre("[DND Overlay] draggingEntered -> op: 1", "[DND Overlay] draggingExited"));
    EXPECT_THAT(delegate.highlights, ElementsAre(false));
    EXPECT_GT(overlay->alphaValue(), 0);  // fading over the group's duration, not at once
    // Runs the event loop while it waits, which lets the animation advance until the alpha is 0 or
    // the wait times out.
    QTRY_COMPARE(overlay->alphaValue(), 0.0);

    // A group without duration sets the alpha at once.
    delegate.highlightDuration = 0;
    overlay->setAlphaValue(1);
    enter(*fileData(files));
    leave();
    // Read without returning to the event loop, so a zero duration must not go through a timer.
    EXPECT_EQ(overlay->alphaValue(), 0);
}

TEST_F(DropOverlayTest, WithoutADelegateEveryDragIsRefusedAndNothingElseHappens) {
    overlay->setDelegate(nullptr);
    // Gives the last checks something to detect: the flag would read false at the end if any of
    // these steps cleared it.
    overlay->setDragActive(true);
    const auto data = fileData(files);
    EXPECT_FALSE(enter(*data).accepted);
    EXPECT_FALSE(move(*data).accepted);
    EXPECT_FALSE(drop(*data).accepted);
    // Called directly because the refused drop above ended as an exit and did not get this far.
    // Without a delegate the call prints the types, returns false and prints no processedAny line.
    EXPECT_FALSE(overlay->performDragOperation(*data));
    // A pasteboard without types still gets its line.
    const QMimeData empty;
    EXPECT_FALSE(overlay->performDragOperation(empty));
    EXPECT_THAT(console.lines(),
                ElementsAre("[DND Overlay] draggingEntered -> op: 0", "[DND Overlay] draggingUpdated -> op: 0",
                            "[DND Overlay] draggingExited",
                            "[DND Overlay] performDragOperation - pasteboard types: [\"text/uri-list\"]",
                            "[DND Overlay] performDragOperation - pasteboard types: []"));
    EXPECT_TRUE(overlay->dragActive());  // the end-of-drag step needs a delegate
    EXPECT_TRUE(delegate.highlights.empty());
}

TEST_F(DropOverlayTest, DragsOfOtherTypesPassToTheWidgetsBelow) {
    QMimeData data;
    data.setData("application/x-other", "payload");
    // The answer is ignored here, since it depends on the widgets below. What counts is that the
    // overlay printed nothing and the delegate was not asked.
    enter(data);
    drop(data);
    EXPECT_TRUE(console.lines().empty());
    EXPECT_TRUE(delegate.locations.empty());

    // Plain text is one of the overlay's types.
    QMimeData text;
    // Text that the field could insert itself. The overlay claims the drag even though the
    // delegate refuses it, so the field must stay empty.
    text.setText("/tmp/wedge.ti3");
    delegate.operation = DragOperation::none;
    enter(text);
    leave();
    EXPECT_THAT(console.lines(), ElementsAre("[DND Overlay] draggingEntered -> op: 0", "[DND Overlay] draggingExited"));
    EXPECT_TRUE(field->text().isEmpty());
}

}  // namespace
