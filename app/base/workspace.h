// The desktop's file manager and default applications: showing files selected in a file-manager window,
// opening a folder, a file or a web address. The one interface every part of the application asks the desktop
// through; core code talks to the interface, tests install a recording one.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace base {

class Workspace {
public:
    virtual ~Workspace() = default;

    // Shows the items in a file-manager window with them selected; false when nothing could be shown, so the
    // caller can tell the user where the items are instead.
    virtual bool activateFileViewerSelecting(const std::vector<std::filesystem::path>& items) = 0;
    // Opens a folder (or file) with the desktop's default application; false when that could not be started.
    virtual bool open(const std::filesystem::path& item) = 0;

    // The same requests in the words of the code that makes them; by default the two above.
    // Opens a web address in the default browser; false when that could not be started.
    virtual bool openURL(const std::string& url) { return open(url); }
    // Opens a folder in the file manager; false when that could not be started.
    virtual bool openFolder(const std::filesystem::path& folder) { return open(folder); }
    // Shows a file selected in a file-manager window rooted at its folder; false when nothing could be shown.
    virtual bool revealFile(const std::filesystem::path& file) { return activateFileViewerSelecting({file}); }

    // The process's workspace: a DesktopWorkspace until another one is installed.
    static Workspace& shared();
    static void setShared(Workspace* workspace);  // nullptr restores the default
};

// Tells the user where a folder is when no file manager could show it: a warning alert titled
// "Could Not Show the <Title> Folder" whose text and details give the folder's full path.
void alertFolderNotShown(const std::string& title, const std::string& contents, const std::filesystem::path& folder);
// The same for a file: a warning alert titled "Could Not Show the File" whose text and details give its path.
void alertFileNotShown(const std::filesystem::path& file);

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

// The freedesktop file manager: revealing asks org.freedesktop.FileManager1.ShowItems on the session bus;
// when no file manager answers, the opener tool opens what can be shown instead (a folder itself, else the
// folder holding the item). Opening runs the opener tool ("xdg-open") with the path as its one argument,
// never through a shell; it counts as done when the tool exits with status 0.
class DesktopWorkspace : public Workspace {
public:
    explicit DesktopWorkspace(std::string openerTool = "xdg-open",
                              std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Asks the session bus's file manager to show `items` selected, waiting at most `timeout`; true when it
    // answered. The bus is reached through the window toolkit, so the shell installs this at start; until then
    // (and in plain programs) no file manager is asked and the opener tool shows the folder.
    using FileManagerBus = bool (*)(const std::vector<std::filesystem::path>& items, std::chrono::milliseconds timeout);
    static void setFileManagerBus(FileManagerBus bus);

    bool activateFileViewerSelecting(const std::vector<std::filesystem::path>& items) override;
    bool open(const std::filesystem::path& item) override;

private:
    bool showItemsOverDBus(const std::vector<std::filesystem::path>& items) const;

    std::string openerTool_;
    std::chrono::milliseconds timeout_;
};

}  // namespace base
