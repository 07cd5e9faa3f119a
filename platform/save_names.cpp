/*
 * Turns the name chosen in a save panel into the file to write, or into a sentence saying why it
 * can't be used, and picks the folder such a panel opens in. A name passes the text checks first,
 * then the extension step, then the length check, which therefore measures the final name. The
 * folder is kept in the settings under a key made from the first allowed extension, so remembering
 * and looking up must use lists that start alike. With no usable folder remembered, the desktop's
 * user folders are tried, then home.
 */
#include "platform/save_names.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/text.h"

#include <algorithm>
#include <climits>
#include <sstream>
#include <system_error>

namespace platform {

namespace {

namespace fs = std::filesystem;

// Needs a dot right before the tail and ignores the case of ASCII letters only. For "Scan.TIF" and
// "tif" the tail starts at index 5 and the dot is at 4; the size check keeps that index from going
// below zero.
bool endsWithExtension(std::string_view name, std::string_view extension) {
    if (name.size() < extension.size() + 1) return false;
    const std::string_view tail = name.substr(name.size() - extension.size());
    return name[name.size() - extension.size() - 1] == '.' &&
           std::equal(tail.begin(), tail.end(), extension.begin(), extension.end(), [](char a, char b) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(a) == lower(b);
           });
}

bool isImageKind(const std::string& kind) {
    static const std::vector<std::string> images = {"tiff", "tif", "png", "jpg", "jpeg"};
    return std::find(images.begin(), images.end(), kind) != images.end();
}

// The error code overload makes a missing or unreachable folder count as false instead of
// throwing.
bool isFolder(const fs::path& folder) {
    std::error_code error;
    return !folder.empty() && fs::is_directory(folder, error);
}

// The desktop's own name for a user folder (XDG_PICTURES_DIR="$HOME/Pictures" in user-dirs.dirs).
std::optional<fs::path> userDirectory(std::string_view variable) {
    const auto text = readFileBytes(configHome() / "user-dirs.dirs", 64 * 1024);
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string prefix = std::string(variable) + "=\"";
        // The size check keeps the opening quote from passing as the closing one when a line stops
        // right after it.
        if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // "$HOME/Pictures" leaves "/Pictures"; relative_path drops the leading slash, because
        // joining an absolute path would replace the home folder.
        if (value.starts_with("$HOME")) return homeDirectory() / fs::path(value.substr(5)).relative_path();
        if (fs::path(value).is_absolute()) return fs::path(value);
    }
    return std::nullopt;
}

// The fallback is returned without checking that it exists, so callers test the result with
// isFolder.
fs::path standardFolder(std::string_view variable, const char* fallbackName) {
    if (auto folder = userDirectory(variable); folder && isFolder(*folder)) return *folder;
    return homeDirectory() / fallbackName;
}

// Only the first extension counts: {"TIFF", "png"} gives "tiff", and an empty list gives "*".
std::string kindOf(const std::vector<std::string>& allowedExtensions) {
    return allowedExtensions.empty() ? "*" : lowercased(allowedExtensions.front());
}

}  // namespace

SavedFileName savedFileName(const fs::path& chosen, const std::vector<std::string>& allowedExtensions) {
    std::string name = chosen.filename().string();
    if (name.empty() || name == "." || name == "..") return {std::nullopt, "Please type a name for the file."};
    if (!isValidUTF8(name))
        return {std::nullopt, "The name holds bytes that are not text. Please type the name again."};
    // Where char is signed, the bytes of non-ASCII UTF-8 letters are negative; c >= 0 keeps them
    // from being taken for control characters.
    if (std::any_of(name.begin(), name.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; }))
        return {std::nullopt, "A file name can't hold line breaks, tabs or other control characters."};

    if (!allowedExtensions.empty()) {
        const bool kept = std::any_of(allowedExtensions.begin(), allowedExtensions.end(),
                                      [&](const std::string& extension) { return endsWithExtension(name, extension); });
        if (kept) {
            const bool onlyExtension =
                std::any_of(allowedExtensions.begin(), allowedExtensions.end(), [&](const std::string& extension) {
                    return name.size() == extension.size() + 1 && endsWithExtension(name, extension);
                });
            if (onlyExtension)
                return {std::nullopt, "\u201C" + name + "\u201D is only an extension. Please type a name before it."};
        } else {
            while (!name.empty() && name.back() == '.') name.pop_back();
            // A name such as "..." passes the first check and becomes empty only here, once its
            // dots are dropped.
            if (name.empty()) return {std::nullopt, "Please type a name for the file."};
            name += "." + allowedExtensions.front();
        }
    }
    // The limit counts bytes, not letters, and includes an appended extension: with a limit of
    // 255, a 252-byte name plus ".icc" makes 256 and is refused.
    if (name.size() > NAME_MAX)
        return {std::nullopt, "The name is too long: a file name can have at most " + std::to_string(NAME_MAX) +
                                  " bytes. Please type a shorter name."};
    return {chosen.parent_path() / name, {}};
}

std::string saveFolderKey(const std::vector<std::string>& allowedExtensions) {
    return "lastSaveFolder." + kindOf(allowedExtensions);
}

fs::path saveFolderFor(const std::vector<std::string>& allowedExtensions) {
    // A remembered folder that has since been deleted, or a relative path, falls through to the
    // defaults below.
    if (const auto remembered = Settings::standard().stringValue(saveFolderKey(allowedExtensions));
        remembered && fs::path(*remembered).is_absolute() && isFolder(*remembered))
        return *remembered;
    const fs::path pictures = standardFolder("XDG_PICTURES_DIR", "Pictures");
    const fs::path documents = standardFolder("XDG_DOCUMENTS_DIR", "Documents");
    if (isImageKind(kindOf(allowedExtensions)) && isFolder(pictures)) return pictures;
    if (isFolder(documents)) return documents;
    // Reached by images without a Pictures folder only if Documents is missing too; other kinds
    // get Pictures here before home.
    if (isFolder(pictures)) return pictures;
    return homeDirectory();
}

void rememberSaveFolder(const std::vector<std::string>& allowedExtensions, const fs::path& file) {
    // A bare file name has an empty parent path, which is not absolute, so the folder remembered
    // earlier stays.
    const fs::path folder = file.parent_path();
    // Settings are JSON text: a folder whose name is not UTF-8 cannot be stored, so it is not remembered.
    if (!folder.is_absolute() || !isValidUTF8(folder.string())) return;
    Settings::standard().set(saveFolderKey(allowedExtensions), Json(folder.string()));
}

}  // namespace platform
