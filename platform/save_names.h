// What a save panel hands back and where it opens. Every save panel (the toolkit's and the scripted one of the
// tests) turns the chosen name into the file it writes with savedFileName, so a panel that allows certain
// extensions always writes one of them. Each panel opens in the folder last used for its kind of file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The alert shown when a typed name cannot be used; its text is SavedFileName::problem.
inline constexpr std::string_view unusableFileNameTitle = "This name can't be used";

struct SavedFileName {
    std::optional<std::filesystem::path> file;  // the file to write; none when the name cannot be used
    std::string problem;                        // why not, as a sentence for the user
};

// The file a save panel writes for the chosen path and its allowed extensions (without dots, first one the
// default). A name ending in one of them, in any letter case, is kept as typed; any other name gets the first
// one appended ("Matte" → "Matte.icc", "wedge.ti3" → "wedge.ti3.icc", a trailing dot is dropped first). No
// extensions: the name as typed. Refused: an empty name, "." and "..", a name that is only an extension
// (".icc"), a name holding a line break or another control character, a name that is not UTF-8 text, and a
// name longer than the file system allows.
SavedFileName savedFileName(const std::filesystem::path& chosen, const std::vector<std::string>& allowedExtensions);

// The folder a save panel for these extensions opens in: the folder last used for that kind of file (the first
// extension, lower-cased, names the kind) when it still exists, else the user's Pictures folder for images or
// Documents folder for everything else (from the desktop's user-dirs file, else ~/Pictures, ~/Documents), else
// the home folder.
std::filesystem::path saveFolderFor(const std::vector<std::string>& allowedExtensions);
// Remembers the folder of a file just chosen in a save panel with these extensions, in the settings.
void rememberSaveFolder(const std::vector<std::string>& allowedExtensions, const std::filesystem::path& file);

// The settings key under which the folder of a kind is remembered ("lastSaveFolder.icc"; "lastSaveFolder.*"
// for panels that allow any file).
std::string saveFolderKey(const std::vector<std::string>& allowedExtensions);

}  // namespace platform
