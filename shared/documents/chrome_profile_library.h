// Chrome-profile files and the profile library: the folder "profiles" under the application's data folder,
// where saved profiles are kept and from where the windows list them. Every operation reports failure by an
// absent result; only a failed file write is logged.
#pragma once

#include "shared/documents/chrome_profile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

namespace PellorChromeProfileLibrary {

// The extension of chrome-profile files, without the dot.
inline constexpr std::string_view fileExtension = "pcp";

// The document's JSON text: pretty-printed, keys sorted at every level. None when a number is not finite.
std::optional<std::string> encode(const PellorChromeProfile& profile);

// The profile in a file, completed as reading completes it; none when the file cannot be read or decoded.
std::optional<PellorChromeProfile> load(const std::filesystem::path& file);

// Writes the profile to `file`, replacing what is there. The bytes go to a temporary file beside it that is
// renamed over it, so a failed write leaves an existing file whole. False when encoding or writing fails;
// a failed write (not a failed encoding) is logged.
bool write(const PellorChromeProfile& profile, const std::filesystem::path& file);

// Writes the profile into the library as <fileName>.pcp ("/" becomes "-"; a name already ending in ".pcp"
// gets the extension again) and answers the file written. None when the library folder is unavailable, the
// name is empty, only dots or holds a NUL, encoding fails or writing fails.
std::optional<std::filesystem::path> save(const PellorChromeProfile& profile, std::string_view fileName);

// The library's entries: every item directly in the folder whose extension is "pcp" in any letter case,
// sorted by display name (localized, case-insensitive; equal names by their bytes). Empty when the folder
// is unavailable or cannot be listed.
std::vector<std::filesystem::path> installedProfiles();

// The file name without its last extension.
std::string displayName(const std::filesystem::path& file);

}  // namespace PellorChromeProfileLibrary

}  // namespace documents
