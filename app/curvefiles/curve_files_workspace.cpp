/*
 * Sends the curve-file code's desktop requests to the installed workspace, or to a fallback that
 * logs each request and answers false. The scoped class swaps the installed pointer and puts the
 * old one back when it ends.
 */
#include "app/curvefiles/curve_files_workspace.h"

#include "platform/bundle_info.h"
#include "platform/system_log.h"

#include <atomic>

namespace curvefiles {

namespace {

// Nothing can be done without the application's desktop services, so say so in the log.
bool logUnserved(const std::string& what) {
    platform::SystemLog::log(platform::BundleInfo::logSubsystem(), "default", platform::LogLevel::notice,
                             "[Workspace] no desktop workspace installed; not done: " + what);
    return false;
}

Workspace fallbackWorkspace;
// Borrowed, not owned; null selects the fallback.
std::atomic<base::Workspace*> installedWorkspace{nullptr};

}  // namespace

bool Workspace::activateFileViewerSelecting(const std::vector<std::filesystem::path>& items) {
    std::string list;
    for (const auto& item : items) list += (list.empty() ? "" : ", ") + item.string();
    return logUnserved("reveal " + list);
}

bool Workspace::open(const std::filesystem::path& item) {
    return logUnserved("open " + item.string());
}

bool Workspace::openFolder(const std::filesystem::path& folder) {
    return logUnserved("open folder " + folder.string());
}

base::Workspace& Workspace::shared() {
    // Loaded once, so the null test and the dereference use the same value even if another thread
    // swaps the pointer in between.
    base::Workspace* workspace = installedWorkspace.load();
    return workspace ? *workspace : fallbackWorkspace;
}

void Workspace::setShared(base::Workspace* workspace) {
    installedWorkspace.store(workspace);
}

// Saves the old pointer before the body replaces it, so scopes must end in reverse order.
ScopedWorkspace::ScopedWorkspace(base::Workspace& workspace) : previous_(installedWorkspace.load()) {
    Workspace::setShared(&workspace);
}

ScopedWorkspace::~ScopedWorkspace() {
    Workspace::setShared(previous_);
}

}  // namespace curvefiles
