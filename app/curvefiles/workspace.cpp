/*
 * Holds one process-wide pointer to the workspace in use. shared() reads it on each call and falls
 * back to a logging object when it is null; setShared and ScopedWorkspace replace it. The pointer
 * does not own its target, so a workspace must outlive its installation.
 */
#include "app/curvefiles/workspace.h"

#include "platform/bundle_info.h"
#include "platform/system_log.h"

#include <atomic>

namespace curvefiles {

namespace {

std::string logSubsystem() {
    const auto identifier = platform::BundleInfo::main().identifier;
    return identifier && !identifier->empty() ? *identifier : "pellor-lr";
}

void logUnserved(const std::string& what) {
    platform::SystemLog::log(logSubsystem(), "default", platform::LogLevel::notice,
                             "[Workspace] no desktop workspace installed; not done: " + what);
}

// Used until the application installs its desktop services: nothing can be opened, so say so in the log.
class LoggingWorkspace final : public Workspace {
public:
    bool openURL(const std::string& url) override {
        logUnserved("open " + url);
        return false;
    }
    bool openFolder(const std::filesystem::path& folder) override {
        logUnserved("open folder " + folder.string());
        return false;
    }
    void revealFile(const std::filesystem::path& file) override { logUnserved("reveal " + file.string()); }
};

LoggingWorkspace fallbackWorkspace;
std::atomic<Workspace*> installedWorkspace{nullptr};

}  // namespace

Workspace& Workspace::shared() {
    // Loaded once, so the null test and the dereference see the same pointer even if another
    // thread installs a workspace in between.
    Workspace* workspace = installedWorkspace.load();
    return workspace ? *workspace : fallbackWorkspace;
}

void Workspace::setShared(Workspace* workspace) {
    installedWorkspace.store(workspace);
}

// The old pointer is saved before the body replaces it, null included. Nested scopes must end in
// reverse order for each to restore the right one.
ScopedWorkspace::ScopedWorkspace(Workspace& workspace) : previous_(installedWorkspace.load()) {
    Workspace::setShared(&workspace);
}

ScopedWorkspace::~ScopedWorkspace() {
    Workspace::setShared(previous_);
}

}  // namespace curvefiles
