// One undo manager per window: every view of a window shares it, another window has its own, a view outside
// any window has none, and the manager goes with its window.
#include "platform/qt/window_undo_manager.h"

#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(WindowUndoManager, OnePerWindowSharedByItsViewsNoneOutsideAWindow) {
    QWidget loose;
    EXPECT_EQ(qt::windowUndoManager(&loose), nullptr);
    EXPECT_EQ(qt::windowUndoManager(nullptr), nullptr);

    auto* window = new QWidget;
    auto* a = new QWidget(window);
    auto* b = new QWidget(a);
    auto* other = new QWidget;
    window->show();
    other->show();
    EXPECT_EQ(qt::existingWindowUndoManager(a), nullptr);
    platform::UndoManager* shared = qt::windowUndoManager(a);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(qt::windowUndoManager(b), shared);
    EXPECT_EQ(qt::windowUndoManager(window), shared);
    EXPECT_EQ(qt::existingWindowUndoManager(b), shared);
    EXPECT_NE(qt::windowUndoManager(other), shared);

    // A view moved into another window uses that window's manager.
    b->setParent(other);
    EXPECT_EQ(qt::windowUndoManager(b), qt::windowUndoManager(other));

    QPointer<QObject> holder = window->findChild<QObject*>("PellorWindowUndoManager");
    ASSERT_TRUE(holder);
    delete window;
    EXPECT_FALSE(holder);
    delete other;
}

}  // namespace
