/*
 * Gives the process one Workspace to ask and implements it for the desktop. Revealing items first
 * tries the installed bus function and, if that is missing or fails, falls back to open(), which
 * runs the opener tool; both are given the same timeout. The installed workspace and the bus
 * function are process-wide atomics that setters replace. The alert functions are for callers
 * whose request returned false.
 */
#include "app/base/workspace.h"

#include "platform/prompter.h"
#include "platform/tool_runner.h"

#include <atomic>
#include <system_error>

namespace base {

namespace {

// Not owned: an installed workspace must stay alive until it is replaced. Null selects the
// default.
std::atomic<Workspace*> installedWorkspace{nullptr};
std::atomic<DesktopWorkspace::FileManagerBus> fileManagerBus{nullptr};

Workspace& defaultWorkspace() {
    static DesktopWorkspace workspace;
    return workspace;
}

}  // namespace

Workspace& Workspace::shared() {
    if (Workspace* workspace = installedWorkspace.load()) return *workspace;
    return defaultWorkspace();
}

void Workspace::setShared(Workspace* workspace) {
    installedWorkspace.store(workspace);
}

// The previous pointer is read before the new one is installed, and may be null. Nested scopes
// must end in reverse order, or an older workspace comes back.
ScopedWorkspace::ScopedWorkspace(Workspace& workspace) : previous_(installedWorkspace.load()) {
    Workspace::setShared(&workspace);
}

ScopedWorkspace::~ScopedWorkspace() {
    Workspace::setShared(previous_);
}

DesktopWorkspace::DesktopWorkspace(std::string openerTool, std::chrono::milliseconds timeout)
    : openerTool_(std::move(openerTool)), timeout_(timeout) {}

void DesktopWorkspace::setFileManagerBus(FileManagerBus bus) {
    fileManagerBus.store(bus);
}

bool DesktopWorkspace::showItemsOverDBus(const std::vector<std::filesystem::path>& items) const {
    // Loaded once, so the pointer tested is the one called even if another thread replaces it.
    const FileManagerBus bus = fileManagerBus.load();
    return bus && bus(items, timeout_);
}

bool DesktopWorkspace::activateFileViewerSelecting(const std::vector<std::filesystem::path>& items) {
    // Must come before the fallback, which reads the first item.
    if (items.empty()) return false;
    if (showItemsOverDBus(items)) return true;
    // Without a file manager on the bus nothing can be selected: show the folder itself, or the folder that
    // holds the first item.
    std::error_code error;
    const auto& first = items.front();
    // Only the first item counts here. A path that cannot be examined is treated as a file, so its
    // parent is opened: "/a/Charts/x.tif" opens "/a/Charts".
    return open(std::filesystem::is_directory(first, error) ? first : first.parent_path());
}

bool DesktopWorkspace::open(const std::filesystem::path& item) {
    platform::ToolOptions options;
    options.timeout = timeout_;
    return platform::runTool({openerTool_, item.string()}, options).succeeded();
}

// `title` and `contents` are placed inside fixed English sentences, so `contents` must be a plural
// that reads well after "Your".
void alertFolderNotShown(const std::string& title, const std::string& contents, const std::filesystem::path& folder) {
    platform::AlertRequest request;
    request.title = "Could Not Show the " + title + " Folder";
    request.message =
        "No file manager answered, so the folder could not be shown. Your " + contents + " are in:\n" + folder.string();
    request.accessoryText = folder.string();
    request.style = platform::AlertStyle::warning;
    platform::Prompter::current().alert(request);
}

void alertFileNotShown(const std::filesystem::path& file) {
    platform::AlertRequest request;
    request.title = "Could Not Show the File";
    request.message = "No file manager answered, so \u201C" + file.filename().string() +
                      "\u201D could not be shown. It is at:\n" + file.string();
    request.accessoryText = file.string();
    request.style = platform::AlertStyle::warning;
    platform::Prompter::current().alert(request);
}

}  // namespace base
