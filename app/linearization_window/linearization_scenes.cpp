/*
 * Registers one factory with the shell's storyboards, as initial controller and under the window's
 * identifier, so both ways of asking give a new linearization controller. Unregistering puts empty
 * factories in the same two places.
 */
#include "app/linearization_window/linearization_scenes.h"

#include "app/linearization_window/linearization_window.h"
#include "app/shell/view_controllers.h"

namespace linearization_window {

namespace LinearizationScenes {

void registerScenes() {
    // Each call makes a separate controller, so several linearization windows can be open without
    // sharing a model.
    const auto make = []() -> std::unique_ptr<shell::ViewControllerBase> {
        return std::make_unique<v3LinearizationViewController>();
    };
    shell::Storyboards::setInitialController(shell::LinearizationWindowInterface::storyboardName, make);
    shell::Storyboards::setController(shell::LinearizationWindowInterface::storyboardName,
                                      shell::LinearizationWindowInterface::storyboardIdentifier, make);
}

void unregisterScenes() {
    shell::Storyboards::setInitialController(shell::LinearizationWindowInterface::storyboardName, {});
    shell::Storyboards::setController(shell::LinearizationWindowInterface::storyboardName,
                                      shell::LinearizationWindowInterface::storyboardIdentifier, {});
}

}  // namespace LinearizationScenes

}  // namespace linearization_window
