/*
 * Sizes and shows the linearization window and finds its controller inside a controller tree.
 * showWindow takes the controller over, asks windowSizes for a size and minimum that suit the
 * window's screen, applies both and then brings the window to the front.
 */
#include "app/shell/linearization_window_interface.h"

#include "platform/qt/window_frame_autosave.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace shell {

const std::set<std::string>& LinearizationWindowInterface::classAcceptedFileExtensions() {
    static const std::set<std::string> extensions{"txt", "csv", "ti3", "quad", "pcp"};
    return extensions;
}

LinearizationWindowInterface* LinearizationWindowInterface::linearizationController(ViewControllerBase* controller) {
    if (!controller) return nullptr;
    if (auto* own = dynamic_cast<LinearizationWindowInterface*>(controller)) return own;
    // The search goes one level down; a linearization controller nested deeper is not found.
    for (ViewControllerBase* child : controller->childViewControllers())
        if (auto* found = dynamic_cast<LinearizationWindowInterface*>(child)) return found;
    return nullptr;
}

LinearizationWindowInterface::WindowSizes LinearizationWindowInterface::windowSizes(const QRect& available,
                                                                                    const QMargins& frame) {
    const QSize roomyMinimum(minimumWindowWidth, roomyMinimumWindowHeight);
    if (qt::holdsWithFrame(available, roomyMinimum, frame)) {
        // As wide as asked where the screen has room, else as wide as it holds.
        const int room = available.width() - frame.left() - frame.right();
        // With 900 pixels available and a frame of 1 on either side, room is 898 and the window
        // opens at 898 × 725; with 1920 available it stops at 1000.
        return {QSize(std::clamp(room, minimumWindowWidth, windowWidth), roomyWindowHeight), roomyMinimum};
    }
    return {QSize(windowWidth, windowHeight), QSize(minimumWindowWidth, minimumWindowHeight)};
}

ControllerWindow* LinearizationWindowInterface::showWindow(std::unique_ptr<ViewControllerBase> made) {
    auto* window = new ControllerWindow(std::move(made));
    // Without any screen there is nothing to measure, so the compact sizes below apply.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const WindowSizes sizes = screen
                                  ? windowSizes(screen->availableGeometry(), qt::expectedFrameMargins(window))
                                  : WindowSizes{{windowWidth, windowHeight}, {minimumWindowWidth, minimumWindowHeight}};
    window->setMinimumSize(sizes.minimum);
    window->resize(sizes.size);
    ShellWindows::makeKeyAndOrderFront(window);
    return window;
}

}  // namespace shell
