#pragma once
// Removing what a window test left behind.

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace testing_support {

// Deletes every top-level window the test left (windows the code under test made, closed or not). A window's
// controller may own other top-level widgets (pop-ups, panels), which go with it: the list is held by guarded
// pointers, so those are not deleted twice.
inline void deleteTopLevelWindows() {
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!window->parentWidget()) windows.emplace_back(window);
    for (const QPointer<QWidget>& window : windows) delete window.data();
    QApplication::processEvents();
}

// The size a window asking for `content` has on the test's screen: no larger than the screen leaves room for
// (its frame included), and never below the window's minimum.
inline QSize sizeOnScreen(const QWidget& window, QSize content) {
    const QMargins frame = window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
    const QSize room = window.screen()->availableGeometry().size().shrunkBy(frame);
    return content.boundedTo(room).expandedTo(window.minimumSize().expandedTo(window.minimumSizeHint()));
}

}  // namespace testing_support
