// Where a file opened from outside the application goes (a launch argument, a file handed over by a second
// launch, File ▸ Open…): first to the window the user is working in when its controller takes the file's
// extension, else to the destination registered for the extension, the print layout window or the
// linearization window; when several destinations take it the user chooses. A file that was taken becomes a
// recent document. Main thread only.
#pragma once

#include "app/base/external_file_opening.h"

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace shell {

struct FileOpenDestination {
    std::string name;                  // shown on the choice alert's button; the destination's identity
    std::set<std::string> extensions;  // lower case, without the dot
    std::function<bool(const std::filesystem::path&)> open;  // true when the file was taken

    static constexpr const char* printLayoutName = "Print Layout";
    static constexpr const char* linearizationName = "Linearization";

    // The destinations in registration order; empty until start-up registers its two.
    static const std::vector<FileOpenDestination>& registered();
    // Appends the destination unless one of the same name (exact comparison) is registered; then the later one
    // is dropped.
    static void registerDestination(FileOpenDestination destination);
    // Forgets every destination (tests).
    static void resetRegistered();

    // Routes one opened file; true when it was taken. Logs the outcome with the file's name.
    static bool route(const std::filesystem::path& url);
    // The print layout window (brought forward or opened) takes the file.
    static bool openInPrintLayout(const std::filesystem::path& url);
    // The first window whose content controller is a linearization controller, else a new one made from the
    // linearization scene, takes the file; false when no such window could be made.
    static bool openInLinearization(const std::filesystem::path& url);

    // The routing key: the extension without the dot, in lower case; empty for a name without one.
    static std::string key(const std::filesystem::path& url);
};

}  // namespace shell
