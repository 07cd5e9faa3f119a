// Saving a freshly built ICC profile: build it, offer it in a save panel, write it atomically, and tell the user
// when either step fails. Runs on the main thread (panels and alerts go through the Prompter).
#pragma once

#include "app/color/icc_profile_writer.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace color {

namespace ICCProfileSaving {

inline constexpr const char* buildFailedTitle = "The profile could not be built from these measurements.";
inline constexpr const char* writeFailedTitle = "Could not save profile file!";

// Runs `build` first: when it throws, a warning alert with `buildFailedTitle` and the error's text is shown and
// no panel appears. Otherwise a save panel for "icc" files, titled `panelTitle`, proposes `suggestedName`; on
// confirmation the bytes
// replace the chosen file atomically (a failed write leaves the old file intact and shows `writeFailedTitle`
// with the reason). Returns the file written, or nothing (build failed, cancelled, or the write failed).
std::optional<std::filesystem::path> saveProfile(const std::function<ICCProfileWriter::Bytes()>& build,
                                                 const std::string& suggestedName, const std::string& panelTitle = {});

}  // namespace ICCProfileSaving

}  // namespace color
