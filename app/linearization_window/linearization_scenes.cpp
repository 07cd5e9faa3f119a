#include "app/linearization_window/linearization_scenes.h"

#include "app/linearization_window/linearization_window.h"
#include "app/shell/view_controllers.h"

namespace linearization_window {

namespace LinearizationScenes {

void registerScenes() {
    const auto make = []() -> std::unique_ptr<app::ViewControllerBase> {
        return std::make_unique<v3LinearizationViewController>();
    };
    app::Storyboards::setInitialController(app::LinearizationWindowInterface::storyboardName, make);
    app::Storyboards::setController(app::LinearizationWindowInterface::storyboardName,
                                    app::LinearizationWindowInterface::storyboardIdentifier, make);
}

void unregisterScenes() {
    app::Storyboards::setInitialController(app::LinearizationWindowInterface::storyboardName, {});
    app::Storyboards::setController(app::LinearizationWindowInterface::storyboardName,
                                    app::LinearizationWindowInterface::storyboardIdentifier, {});
}

}  // namespace LinearizationScenes

}  // namespace linearization_window
