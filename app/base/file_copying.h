// Copies that never leave a half-written file behind or lose the file they replace.
#pragma once

#include <filesystem>

namespace base {

namespace ShellFiles {

// Copies the regular file `source` into a temporary file beside `destination` (same folder, so the rename
// cannot cross file systems), gives it the source's permissions and renames it over `destination`. On any
// failure the temporary file is removed, whatever was at `destination` stays as it was, and
// std::filesystem::filesystem_error is thrown.
void copyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace ShellFiles

}  // namespace base
