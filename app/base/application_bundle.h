// Where the application's own pieces are: its resources folder (shipped test charts, the Lightroom plug-in
// folder), the pellor-lr helper and the program itself. On the Mac these live inside the application bundle;
// here the resources folder and the helper come from platform::Roots (install prefix or build tree, temporary
// folders in tests) and the program's path from the running executable.
#pragma once

#include <filesystem>
#include <optional>

namespace base {

namespace ApplicationBundle {

// The resources folder (platform::Roots::current().applicationResources); none when no folder is configured.
std::optional<std::filesystem::path> resourcesFolder();

// Where pellor-lr should be (platform::Roots::current().helperExecutable); empty when unknown. Nothing is
// checked: the path may name no file at all.
std::filesystem::path helperPath();

// The running program's path (the bundle path on the Mac), or the override while one is set.
std::filesystem::path bundlePath();

// Replaces bundlePath() while alive (tests), then restores the previous answer.
class ScopedBundlePath {
public:
    explicit ScopedBundlePath(std::filesystem::path path);
    ~ScopedBundlePath();
    ScopedBundlePath(const ScopedBundlePath&) = delete;
    ScopedBundlePath& operator=(const ScopedBundlePath&) = delete;

private:
    std::optional<std::filesystem::path> previous_;
};

}  // namespace ApplicationBundle

}  // namespace base
