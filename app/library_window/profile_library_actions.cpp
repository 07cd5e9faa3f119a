/*
 * Carries out the profile library's commands on files: import, export, duplicate, rename, move to
 * trash, reveal and use in the print layout. Commands on a single profile start from the host's
 * selected entry and do nothing without one, except reveal, which then opens the library folder.
 * Failed file operations end in an alert, and the commands that change the library reload the
 * host's list afterwards. Import and export replace a file of the same name, while duplicate and
 * rename go through renameNoReplace() and leave an existing file alone.
 */
#include "app/library_window/profile_library_actions.h"

#include "app/print_layout/correction_profile_files.h"
#include "app/base/recent_documents.h"
#include "app/base/file_copying.h"
#include "app/base/sheet_layout_services.h"
#include "app/base/workspace.h"

#include "shared/documents/app_support_paths.h"

#include "platform/files.h"
#include "platform/prompter.h"
#include "platform/text.h"

#include <QFile>
#include <QString>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

using namespace base;
using namespace documents;

namespace library_window {

namespace fs = std::filesystem;

namespace {

// The longest file name the file systems take, in bytes.
constexpr std::size_t maximumNameBytes = 255;
// Duplicate names tried before giving up ("… copy 9999").
constexpr int maximumDuplicateCounter = 9999;

std::string reasonFor(int errorNumber) {
    return std::generic_category().message(errorNumber);
}

// Compares the files themselves, not the spelling of the paths, so a link to a file counts as that
// file. If the comparison fails, for instance because the destination does not exist yet, the
// files count as different.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

// A copy of `source` in a new hidden temporary file in `folder`, with the source's permissions. Throws
// platform::FileError; nothing is left behind on failure.
fs::path copyToTemporary(const fs::path& source, const fs::path& folder) {
    std::error_code error;
    // A folder exists and so may give no error number; EINVAL stands in for it.
    if (!fs::is_regular_file(source, error)) throw platform::FileError(error ? error.value() : EINVAL, source, "copy");
    // The temporary file is made in the target folder because a rename works only within one file
    // system. The leading dot hides it meanwhile.
    std::string pattern = (folder / ("." + source.filename().string() + ".XXXXXX")).string();
    // mkstemp writes the chosen letters over the XXXXXX, so it needs a writable buffer that ends
    // in a NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw platform::FileError(errno, folder, "create a temporary file");
    ::close(fd);
    const fs::path temporary(name.data());
    // mkstemp has already created the file, so the copy must be allowed to overwrite it. It was
    // also created for the owner alone, which is why the source's permissions are applied next.
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    if (!error) fs::permissions(temporary, fs::status(source).permissions(), error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw platform::FileError(error.value(), source, "copy");
    }
    return temporary;
}

// Claims the first free name "<base><ext>", "<base> 2<ext>", "<base> 3<ext>", … for the temporary file. A name
// taken meanwhile by someone else is skipped, never replaced.
fs::path claimDuplicateName(const fs::path& temporary, const fs::path& folder, const std::string& base,
                            const std::string& extension) {
    for (int counter = 1; counter <= maximumDuplicateCounter; ++counter) {
        // The first try has no number, so with the base "Matte copy" the names run "Matte copy",
        // "Matte copy 2", "Matte copy 3".
        const std::string name = counter == 1 ? base : base + " " + std::to_string(counter);
        const fs::path candidate = folder / (name + extension);
        try {
            platform::renameNoReplace(temporary, candidate);
            return candidate;
        } catch (const platform::FileError& error) {
            // Only a taken name leads to the next try. Other errors, such as a folder that cannot
            // be written to, would fail for each name alike and are passed on at once.
            if (error.errorNumber() != EEXIST) throw;
        }
    }
    throw platform::FileError(EEXIST, folder / (base + extension), "duplicate");
}

}  // namespace

// Returns nothing on success and the reason on failure, with a fixed sentence when Qt gives none.
std::optional<std::string> moveItemToTrash(const fs::path& item) {
    QFile file(QString::fromStdString(item.string()));
    if (file.moveToTrash()) return std::nullopt;
    const QString reason = file.errorString();
    return reason.isEmpty() ? std::string("The item could not be moved to the Trash.") : reason.toStdString();
}

void ProfileLibraryActions::showAlert(const std::string& title, const std::string& message) {
    platform::showAlert(title, message, {"OK"}, platform::AlertStyle::warning);
}

// A slash would be read as a folder separator, so "A/B" becomes "A-B". A name of nothing but white
// space comes back empty, which renameSelected() treats as a cancelled rename.
std::string ProfileLibraryActions::cleanedName(const std::string& typed) {
    std::string name = platform::trimWhitespaceAndNewlines(typed);
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

void ProfileLibraryActions::importProfiles() {
    const auto folder = AppSupportPaths::profilesDirectory();
    if (!folder) return;
    platform::OpenPanelRequest panel;
    panel.title = importPanelTitle;
    panel.allowedExtensions = {"pcp", "vlm", "vlmx", "vlmc", "pdx"};
    panel.allowsMultipleSelection = true;
    const std::vector<fs::path> chosen = platform::Prompter::current().openPanel(panel);
    // An empty list means the panel was cancelled, so the library is not reloaded.
    if (chosen.empty()) return;

    for (const fs::path& source : chosen) {
        // The file keeps its own name, so importing replaces a library file of that name.
        const fs::path destination = *folder / source.filename();
        // A file that already lies in the library stays as it is.
        if (!sameFile(source, destination)) {
            try {
                ShellFiles::copyFileReplacing(source, destination);
            } catch (const fs::filesystem_error& error) {
                showAlert(importFailedTitle, source.filename().string() + ": " + error.code().message());
                // One failed file does not stop the rest; it is only left out of the recent
                // documents.
                continue;
            }
        }
        // Also reached for a file that was already in the library, so choosing it again still
        // marks it as recent.
        RecentDocuments::note(destination);
    }
    host_.reloadLibrary();
}

void ProfileLibraryActions::exportSelected() {
    const library::Entry* entry = host_.selectedEntry();
    if (!entry) return;
    // The path is copied out, so nothing below depends on the entry pointer once the panel is
    // open.
    const fs::path source = entry->url;
    platform::SavePanelRequest panel;
    panel.suggestedName = source.filename().string();
    const auto chosen = platform::Prompter::current().savePanel(panel);
    if (!chosen || chosen->empty()) return;
    // Saving a profile onto itself would change nothing, and it would make the source the file
    // being replaced.
    if (sameFile(source, *chosen)) return;
    try {
        ShellFiles::copyFileReplacing(source, *chosen);
    } catch (const fs::filesystem_error& error) {
        showAlert(exportFailedTitle, error.code().message());
    }
}

// Works in two steps, a full copy under a temporary name and then a rename, so the new name never
// shows a half-written profile.
void ProfileLibraryActions::duplicateSelected() {
    const library::Entry* entry = host_.selectedEntry();
    if (!entry) return;
    const fs::path source = entry->url;
    const fs::path folder = source.parent_path();
    // The display name "Matte" with the extension ".vlm" first tries "Matte copy.vlm", then "Matte
    // copy 2.vlm".
    const std::string base = entry->displayName() + " copy";
    try {
        const fs::path temporary = copyToTemporary(source, folder);
        // Whatever goes wrong while claiming a name, the hidden temporary file is removed before
        // the error goes on to the outer handler, which shows it.
        try {
            claimDuplicateName(temporary, folder, base, source.extension().string());
        } catch (...) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw;
        }
    } catch (const platform::FileError& error) {
        showAlert(duplicateFailedTitle, reasonFor(error.errorNumber()));
    }
    // Runs after a failure as well, so the list matches the folder either way.
    host_.reloadLibrary();
}

void ProfileLibraryActions::renameSelected() {
    const library::Entry* entry = host_.selectedEntry();
    if (!entry) return;
    const fs::path source = entry->url;
    const std::string displayName = entry->displayName();

    platform::AlertRequest request;
    request.title = std::string(renameButton) + " \u201c" + displayName + "\u201d";
    request.buttons = {renameButton, cancelButton};
    request.textFields = {{"", "", displayName}};
    const platform::AlertResponse answer = platform::Prompter::current().alert(request);
    // Button 0 is the rename button, by the order of request.buttons.
    if (answer.buttonIndex != 0) return;

    // An answer without texts falls back to the current name and so ends at the next line as no
    // change.
    const std::string newName = cleanedName(answer.texts.empty() ? displayName : answer.texts.front());
    if (newName.empty() || newName == displayName) return;

    // The user edits only the name; the extension is put back here, so "Gloss" typed for a ".vlm"
    // file gives "Gloss.vlm".
    const std::string fileName = newName + source.extension().string();
    // System calls take a path up to its first NUL, so the file would silently get a shortened
    // name.
    if (fileName.find('\0') != std::string::npos) {
        showAlert(renameFailedTitle, "A file name cannot hold a NUL character.");
    } else if (fileName.size() > maximumNameBytes) {
        // The limit counts bytes, extension included: ".vlm" leaves 251 for the name, and a letter
        // such as é takes two in UTF-8.
        showAlert(renameFailedTitle, reasonFor(ENAMETOOLONG));
    } else {
        try {
            // If another file already has the name, this throws and the alert gives the reason;
            // neither file is touched.
            platform::renameNoReplace(source, source.parent_path() / fileName);
        } catch (const platform::FileError& error) {
            showAlert(renameFailedTitle, reasonFor(error.errorNumber()));
        }
    }
    host_.reloadLibrary();
}

void ProfileLibraryActions::deleteSelected() {
    const library::Entry* entry = host_.selectedEntry();
    if (!entry) return;
    // A returned value is the reason for failure; an empty result means the file is in the trash.
    if (const auto failure = moveItemToTrash(entry->url)) showAlert(deleteFailedTitle, *failure);
    host_.reloadLibrary();
}

void ProfileLibraryActions::revealSelected() {
    if (const library::Entry* entry = host_.selectedEntry()) {
        // Without a file manager the user still learns where the file is.
        if (!base::Workspace::shared().revealFile(entry->url)) base::alertFileNotShown(entry->url);
        return;
    }
    const auto folder = AppSupportPaths::profilesDirectory();
    if (!folder) return;
    base::Workspace& workspace = base::Workspace::shared();
    // The second call is tried only when the first one fails, and the alert below appears only
    // when both do.
    if (workspace.openFolder(*folder) || workspace.activateFileViewerSelecting({*folder})) return;
    // Without a file manager the user still learns where the library is.
    base::alertFolderNotShown("Profiles", "profiles", *folder);
}

void ProfileLibraryActions::useSelectedInPrintLayout() {
    const library::Entry* entry = host_.selectedEntry();
    // Only entries whose pcp is set can be applied as a correction; for others the command does
    // nothing.
    if (!entry || !entry->pcp) return;
    // Copied before the window opens, so the entry pointer is not needed afterwards.
    const fs::path url = entry->url;
    base::SheetLayoutShellInterface* controller = base::SheetLayoutShellInterface::showPrintLayoutWindow();
    // Without a print layout window there is nothing to apply the profile to.
    if (!controller) return;
    print_layout::SheetLayoutFileOpening(*controller).applyCorrectionProfileFile(url, std::nullopt);
}

}  // namespace library_window
