/*
 * Copies a regular file over a destination by filling a temporary file beside it and renaming that
 * into place, so the destination holds its old content or the complete new one. Failures are
 * thrown as filesystem_error.
 */
#include "app/shell/file_copying.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace ShellFiles {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& first, const std::filesystem::path& second,
                       int errorNumber) {
    throw std::filesystem::filesystem_error(what, first, second, std::error_code(errorNumber, std::generic_category()));
}

}  // namespace

void copyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& destination) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(source, error))
        fail("cannot copy", source, destination, error ? error.value() : EINVAL);

    const std::filesystem::path folder = destination.parent_path().empty() ? "." : destination.parent_path();
    // The same folder keeps the rename within one file system. For "out.txt" the pattern is
    // "./.out.txt.XXXXXX"; mkstemp overwrites the X's, hence the writable, null-terminated copy.
    std::string pattern = (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) fail("cannot create a temporary file", destination, {}, errno);
    ::close(fd);
    const std::filesystem::path temporary(name.data());

    try {
        std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::overwrite_existing);
        // mkstemp creates the file for its owner only, so the source's permissions are set before
        // the rename.
        std::filesystem::permissions(temporary, std::filesystem::status(source).permissions());
        std::filesystem::rename(temporary, destination);
    } catch (...) {
        // The error-code overload does not throw, so the original exception is the one passed on.
        std::filesystem::remove(temporary, error);
        throw;
    }
}

}  // namespace ShellFiles
