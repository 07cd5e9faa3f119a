// The linearization window's scene: the start-up of the desktop application registers it, so the shell's
// Window menu item, its measurement hand-over and its file router can make linearization windows.
#pragma once

namespace linearization_window {

namespace LinearizationScenes {

// "v3LinearizationScene": its initial controller and the controller under "Linearization" are each a new
// linearization window controller.
void registerScenes();
// Both make nothing again.
void unregisterScenes();

}  // namespace LinearizationScenes

}  // namespace linearization_window
