// The session bus's file manager (org.freedesktop.FileManager1), which the desktop workspace asks to show files
// selected. Installed once when the application starts.
#pragma once

namespace shell {

void installFileManagerBus();

}  // namespace shell
