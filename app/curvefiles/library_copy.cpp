/*
 * Puts a copy of a just-saved file into the profiles folder. It first compares the file's folder
 * with the library's, then makes the folder if needed and writes the bytes; a failure in either of
 * the last two steps ends in the same warning.
 */
#include "app/curvefiles/library_copy.h"

#include "platform/files.h"
#include "platform/prompter.h"

#include "shared/documents/app_support_paths.h"

#include <cerrno>
#include <optional>
#include <system_error>

using namespace documents;

namespace curvefiles {

namespace fs = std::filesystem;

namespace {

// Lexically normal absolute form, so "a/b/../b/" and "a/b" compare equal.
fs::path standardized(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    // Without an absolute form the path is compared as given.
    if (error) absolute = path;
    absolute = absolute.lexically_normal();
    // lexically_normal keeps a trailing separator, so "/a/b/" has an empty filename and is cut to
    // "/a/b".
    if (!absolute.has_filename() && absolute.has_parent_path()) absolute = absolute.parent_path();
    return absolute;
}

bool sameFolder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    // equivalent recognises one folder behind links or different spellings, but needs existing
    // paths; the comparison below also works when the library folder has not been made yet.
    if (fs::equivalent(a, b, error) && !error) return true;
    return standardized(a) == standardized(b);
}

// Why the folder cannot hold files, or nothing when it can (it is made when missing).
std::optional<std::string> folderProblem(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    // The folder's presence decides, not the result of create_directories. This call also
    // overwrites the error code.
    if (fs::is_directory(folder, error)) return std::nullopt;
    // symlink_status also finds a link whose target is missing, which occupies the name just as a
    // file does.
    if (fs::exists(fs::symlink_status(folder, error)))
        return "A file of that name stands where the folder should be.";
    // If the lookup left no error, the standard "not a directory" message serves, so the warning
    // has a reason to show.
    return error ? error.message() : std::generic_category().message(ENOTDIR);
}

}  // namespace

std::string libraryCopyFailedText(const fs::path& saved, const fs::path& folder, const std::string& reason) {
    return "\u201C" + saved.filename().string() +
           "\u201D was saved, but it could not be copied into the profile library, which keeps its earlier copy, "
           "if it had one.\n\nFolder: " +
           folder.string() + "\nReason: " + reason;
}

bool storeSavedFileInLibrary(const fs::path& saved, std::string_view bytes) {
    const fs::path folder = AppSupportPaths::profilesDirectoryLocation();
    if (sameFolder(saved.parent_path(), folder)) return true;
    std::optional<std::string> problem = folderProblem(folder);
    if (!problem) {
        try {
            platform::writeFileAtomically(folder / saved.filename(), bytes);
            return true;
        } catch (const std::exception& error) {
            problem = error.what();
        }
    }
    // Success has already returned, so problem holds a reason here and can be dereferenced.
    platform::AlertRequest alert;
    alert.title = libraryCopyFailedTitle;
    alert.message = libraryCopyFailedText(saved, folder, *problem);
    alert.accessoryText = folder.string();
    alert.style = platform::AlertStyle::warning;
    platform::Prompter::current().alert(alert);
    return false;
}

}  // namespace curvefiles
