// The profile library's file actions: import, export, duplicate, rename, move to the Trash, reveal, and use in
// the print layout. Each works on the selected entry its host answers, asks through the process's Prompter and
// tells failures in a warning alert; none of them ever leaves a library file half-written or lost. Plain C++
// over the host; main thread only (the file operations run synchronously while the window waits).
#pragma once

#include "app/library/profile_library_model.h"

#include <filesystem>
#include <optional>
#include <string>

namespace library_window {

// The window the actions work for.
class ProfileLibraryActionHost {
public:
    virtual ~ProfileLibraryActionHost() = default;
    // The entry of the selected row; none without a selected entry row.
    virtual const library::Entry* selectedEntry() const = 0;
    virtual void reloadLibrary() = 0;
};

class ProfileLibraryActions {
public:
    static constexpr const char* importPanelTitle = "Import profiles into the library";
    static constexpr const char* importFailedTitle = "Import failed";
    static constexpr const char* exportFailedTitle = "Export failed";
    static constexpr const char* duplicateFailedTitle = "Duplicate failed";
    static constexpr const char* renameFailedTitle = "Rename failed";
    static constexpr const char* deleteFailedTitle = "Delete failed";
    static constexpr const char* renameButton = "Rename";
    static constexpr const char* cancelButton = "Cancel";

    explicit ProfileLibraryActions(ProfileLibraryActionHost& host) : host_(host) {}

    // Copies the chosen files into the library folder (a file of the same name is replaced once the copy is
    // whole), notes each as a recent document, alerts per failed file and reloads once. Nothing without the
    // folder or when the panel is cancelled.
    void importProfiles();
    // Copies the entry's file to the place chosen in the save panel, replacing what is there.
    void exportSelected();
    // Copies the entry's file beside itself as "<name> copy", "<name> copy 2", … (the first free name) and
    // reloads, also after a failure.
    void duplicateSelected();
    // Asks for a new name and moves the file there, never over another file; reloads when a move was tried.
    void renameSelected();
    // Moves the entry's file to the Trash without asking and reloads.
    void deleteSelected();
    // Shows the entry's file in the file manager, or the library folder without a selected entry.
    void revealSelected();
    // Hands a toner preset to the print layout window, opening that window when none is open.
    void useSelectedInPrintLayout();

    // A warning alert with the title as its message and one "OK" button.
    static void showAlert(const std::string& title, const std::string& message);

    // The name the rename text gives: white space and line breaks trimmed at both ends, "/" made "-".
    static std::string cleanedName(const std::string& typed);

private:
    ProfileLibraryActionHost& host_;
};

// Moves the item to the desktop's Trash (freedesktop: <data home>/Trash, or the volume's own trash folder) so it
// can be put back. None when done, else the reason.
std::optional<std::string> moveItemToTrash(const std::filesystem::path& item);

}  // namespace library_window
