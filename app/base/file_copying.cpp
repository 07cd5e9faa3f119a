/*
 * Builds the new content in a temporary sibling and touches the destination only with the closing
 * rename. Errors of the platform layer are turned into filesystem_error, so callers have one
 * exception type to catch.
 */
#include "app/base/file_copying.h"

#include "platform/files.h"

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

namespace base {

namespace ShellFiles {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& first, const std::filesystem::path& second,
                       int errorNumber) {
    throw std::filesystem::filesystem_error(what, first, second, std::error_code(errorNumber, std::generic_category()));
}

}  // namespace

void copyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& destination) {
    std::error_code error;
    // A folder yields false without setting an error, so EINVAL stands in for the missing code.
    if (!std::filesystem::is_regular_file(source, error))
        fail("cannot copy", source, destination, error ? error.value() : EINVAL);

    using Sibling = platform::TemporarySibling;
    // An optional lets the object be built inside one try block and live on through the later
    // steps.
    std::optional<Sibling> temporary;
    try {
        temporary.emplace(destination, Sibling::Permissions::setByCaller);
    } catch (const platform::FileError& created) {
        fail("cannot create a temporary file", destination, {}, created.errorNumber());
    }
    try {
        temporary->copyFrom(source);
    } catch (const platform::FileError& copied) {
        fail("cannot copy file", source, temporary->path(), copied.errorNumber());
    }
    // Done before the commit, so the destination never appears with the temporary file's own mode.
    std::filesystem::permissions(temporary->path(), std::filesystem::status(source).permissions());
    if (const auto failure = temporary->tryCommit(Sibling::Durability::unsynced))
        fail(std::string("cannot ") + failure->operation, temporary->path(), destination, failure->errorNumber);
}

}  // namespace ShellFiles

}  // namespace base
