// Where the programs keep their own files under the user's data folder (Application Support on the Mac).
// Every answer is computed afresh from the running program's bundle facts and the file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace documents {

namespace AppSupportPaths {

// Edition folder name: the build's variant setting, else the last dot-separated component of the bundle
// identifier, else "Unknown".
std::string variantSlug();

// Data home + (the edition folder for identifiers with the product-line prefix, else "Velmora"). Computed, never
// created (the data home itself is created when missing).
std::optional<std::filesystem::path> brandDirectory();

// Each of these creates its folder (and every missing folder above it) and answers none when that fails.
std::optional<std::filesystem::path> appDirectory();
std::optional<std::filesystem::path> sharedResourcesDirectory();
std::optional<std::filesystem::path> sharedDensityDirectory();
std::optional<std::filesystem::path> sharedStarterCurvesDirectory();
std::optional<std::filesystem::path> logsDirectory();
std::optional<std::filesystem::path> crashReportsDirectory();
std::optional<std::filesystem::path> profilesDirectory();
// Where profilesDirectory() is or would be, computed without creating anything: a caller that could not use
// the folder can name it.
std::filesystem::path profilesDirectoryLocation();
std::optional<std::filesystem::path> compiledProfilesDirectory();
// app folder + "profiles.sqlite"; the folder is created, the file is not.
std::optional<std::filesystem::path> databaseURL();

}  // namespace AppSupportPaths

}  // namespace documents
