#include "app/shell/linearization_window_interface.h"

namespace app {

const std::set<std::string>& v3LinearizationViewController::classAcceptedFileExtensions() {
    static const std::set<std::string> extensions{"txt", "csv", "ti3", "quad", "pcp"};
    return extensions;
}

v3LinearizationViewController* v3LinearizationViewController::linearizationController(ViewControllerBase* controller) {
    if (!controller) return nullptr;
    if (auto* own = dynamic_cast<v3LinearizationViewController*>(controller)) return own;
    for (ViewControllerBase* child : controller->childViewControllers())
        if (auto* found = dynamic_cast<v3LinearizationViewController*>(child)) return found;
    return nullptr;
}

ControllerWindow* v3LinearizationViewController::showWindow(std::unique_ptr<ViewControllerBase> made) {
    auto* window = new ControllerWindow(std::move(made));
    window->setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    window->resize(windowWidth, windowHeight);
    ShellWindows::makeKeyAndOrderFront(window);
    return window;
}

}  // namespace app
