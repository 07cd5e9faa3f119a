#include "app/shell/linearization_window_interface.h"

namespace app {

const std::set<std::string>& LinearizationWindowInterface::classAcceptedFileExtensions() {
    static const std::set<std::string> extensions{"txt", "csv", "ti3", "quad", "pcp"};
    return extensions;
}

LinearizationWindowInterface* LinearizationWindowInterface::linearizationController(ViewControllerBase* controller) {
    if (!controller) return nullptr;
    if (auto* own = dynamic_cast<LinearizationWindowInterface*>(controller)) return own;
    for (ViewControllerBase* child : controller->childViewControllers())
        if (auto* found = dynamic_cast<LinearizationWindowInterface*>(child)) return found;
    return nullptr;
}

ControllerWindow* LinearizationWindowInterface::showWindow(std::unique_ptr<ViewControllerBase> made) {
    auto* window = new ControllerWindow(std::move(made));
    window->setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    window->resize(windowWidth, windowHeight);
    ShellWindows::makeKeyAndOrderFront(window);
    return window;
}

}  // namespace app
