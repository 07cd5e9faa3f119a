/*
 * Hands the storyboard registry one factory for the linearization window's controller, both as the
 * storyboard's initial controller and under its identifier, and withdraws both by storing empty
 * factories under the same keys.
 */
#include "app/linearization/screen/linearization_scenes.h"

#include "app/linearization/screen/linearization_window.h"
#include "app/shell/view_controllers.h"

namespace LinearizationScenes {

void registerScenes() {
    const auto make = []() -> std::unique_ptr<app::ViewControllerBase> {
        // Unqualified, this name means the global window class; the interface of the same name in
        // app supplies just the keys below.
        return std::make_unique<v3LinearizationViewController>();
    };
    app::Storyboards::setInitialController(app::v3LinearizationViewController::storyboardName, make);
    app::Storyboards::setController(app::v3LinearizationViewController::storyboardName,
                                    app::v3LinearizationViewController::storyboardIdentifier, make);
}

void unregisterScenes() {
    app::Storyboards::setInitialController(app::v3LinearizationViewController::storyboardName, {});
    app::Storyboards::setController(app::v3LinearizationViewController::storyboardName,
                                    app::v3LinearizationViewController::storyboardIdentifier, {});
}

}  // namespace LinearizationScenes
