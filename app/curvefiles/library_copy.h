// The copy of a saved process file or chrome profile in the profile library, so the library window lists what
// the user saved elsewhere.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace curvefiles {

inline constexpr const char* libraryCopyFailedTitle = "Not Copied to the Profile Library";

// Stores the bytes of the file just saved at `saved` in the profiles folder under the same file name, replacing
// a library file of that name in one step. Nothing happens when the file was saved in the profiles folder itself. When
// the folder cannot be made or the copy cannot be written, a warning titled libraryCopyFailedTitle names the
// file, the folder and the reason (libraryCopyFailedText); the saved file stays as it is and an earlier
// library copy stays whole. Answers whether the library now holds the copy (true when nothing had to be done).
bool storeSavedFileInLibrary(const std::filesystem::path& saved, std::string_view bytes);

// The warning's text: the saved file's name, the folder and the reason.
std::string libraryCopyFailedText(const std::filesystem::path& saved, const std::filesystem::path& folder,
                                  const std::string& reason);

}  // namespace curvefiles
