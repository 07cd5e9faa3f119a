// What the curve-file code asks of the desktop: open a web page, open a folder, show a saved file in the file
// manager. The curve-file code stays free of any window toolkit, so the application installs an
// implementation over its own desktop services at launch; tests install a recording one.
#pragma once

#include <filesystem>
#include <string>

namespace curvefiles {

class Workspace {
public:
    virtual ~Workspace() = default;

    // Opens a web address in the default browser; false when that could not be started.
    virtual bool openURL(const std::string& url) = 0;
    // Opens a folder in the file manager; false when that could not be started.
    virtual bool openFolder(const std::filesystem::path& folder) = 0;
    // Shows a file selected in a file-manager window rooted at its folder (best effort).
    virtual void revealFile(const std::filesystem::path& file) = 0;

    // The process's workspace. Until one is installed, requests are only written to the system log.
    static Workspace& shared();
    static void setShared(Workspace* workspace);  // nullptr restores the default
};

// Installs a workspace for the lifetime of this object, then restores the previous one.
class ScopedWorkspace {
public:
    explicit ScopedWorkspace(Workspace& workspace);
    ~ScopedWorkspace();
    ScopedWorkspace(const ScopedWorkspace&) = delete;
    ScopedWorkspace& operator=(const ScopedWorkspace&) = delete;

private:
    Workspace* previous_;
};

}  // namespace curvefiles
