// Where the curve-file code finds the desktop. It asks through the application's workspace interface, but keeps its
// own installation point: the application installs its desktop services here at launch and removes them at
// the end, and until then (or in a process without a desktop) every request is only written to the system log.
#pragma once

#include "app/base/workspace.h"

#include <filesystem>
#include <string>
#include <vector>

namespace curvefiles {

// A workspace whose requests are only logged, unless a subclass serves them.
class Workspace : public base::Workspace {
public:
    bool activateFileViewerSelecting(const std::vector<std::filesystem::path>& items) override;
    bool open(const std::filesystem::path& item) override;
    bool openFolder(const std::filesystem::path& folder) override;

    // The curve-file code's workspace. Until one is installed, requests are only written to the system log.
    static base::Workspace& shared();
    static void setShared(base::Workspace* workspace);  // nullptr restores the default
};

// Installs a workspace for the lifetime of this object, then restores the previous one.
class ScopedWorkspace {
public:
    explicit ScopedWorkspace(base::Workspace& workspace);
    ~ScopedWorkspace();
    ScopedWorkspace(const ScopedWorkspace&) = delete;
    ScopedWorkspace& operator=(const ScopedWorkspace&) = delete;

private:
    base::Workspace* previous_;
};

}  // namespace curvefiles
