#pragma once
// Removing what a window test left behind.

#include <QApplication>
#include <QPointer>
#include <QWidget>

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

}  // namespace testing_support
