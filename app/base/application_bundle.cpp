/*
 * Answers path questions from two sources: platform::Roots for the resources folder and the
 * helper, and the Linux link /proc/self/exe for the program itself. An override shared by the
 * whole process and guarded by one mutex takes precedence over that link.
 */
#include "app/base/application_bundle.h"

#include "platform/folders.h"

#include <mutex>
#include <system_error>

namespace base {

namespace ApplicationBundle {

namespace {

std::mutex overrideMutex;
std::optional<std::filesystem::path> bundlePathOverride;

}  // namespace

std::optional<std::filesystem::path> resourcesFolder() {
    auto folder = platform::Roots::current().applicationResources;
    if (folder.empty()) return std::nullopt;
    return folder;
}

std::filesystem::path helperPath() {
    return platform::Roots::current().helperExecutable;
}

std::filesystem::path bundlePath() {
    {
        std::lock_guard lock(overrideMutex);
        if (bundlePathOverride) return *bundlePathOverride;
    }
    std::error_code error;
    // The error_code form does not throw; a failed read ends as an empty path.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable;
}

ScopedBundlePath::ScopedBundlePath(std::filesystem::path path) {
    std::lock_guard lock(overrideMutex);
    // Keeping the earlier override lets scopes nest, provided they end in reverse order of
    // creation.
    previous_ = bundlePathOverride;
    bundlePathOverride = std::move(path);
}

ScopedBundlePath::~ScopedBundlePath() {
    std::lock_guard lock(overrideMutex);
    bundlePathOverride = previous_;
}

}  // namespace ApplicationBundle

}  // namespace base
