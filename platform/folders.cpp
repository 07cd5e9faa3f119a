/*
 * Works out per-user folders and fixed system locations from the environment, the password
 * database and the path of the running program. Roots::current returns an installed override when
 * there is one and otherwise computes the defaults afresh. The override is shared by the whole
 * process and guarded by one mutex; callers receive copies, so a later set or reset does not
 * change paths they already hold.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

// An empty variable counts as unset, so callers fall back in both cases.
std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::filesystem::path xdgFolder(const char* variable, const char* fallbackBelowHome) {
    // The XDG rules ignore relative values: they would depend on the working directory.
    if (auto value = environmentValue(variable)) {
        std::filesystem::path folder(*value);
        if (folder.is_absolute()) return folder;
    }
    return homeDirectory() / fallbackBelowHome;
}

// Empty when the link cannot be read; defaults() then leaves the paths that depend on it empty.
std::filesystem::path executableFolder() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path();
}

std::mutex rootsMutex;
std::optional<RootPaths> installedRoots;

}  // namespace

std::filesystem::path homeDirectory() {
    if (auto home = environmentValue("HOME")) return *home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 for "no fixed limit", hence the starting size of 16384.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. The buffer doubles, 16384 to 32768 and so on, until
        // it has reached 1 MiB.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A missing entry gives error 0 with `found` null, so both are tested. pw_dir points into
        // `buffer`; the returned path is a copy.
        if (error == 0 && found && found->pw_dir && *found->pw_dir) return found->pw_dir;
        return "/";
    }
}

std::filesystem::path dataHome() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path configHome() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

RootPaths RootPaths::defaults() {
    RootPaths roots;
    const std::filesystem::path home = homeDirectory();
    roots.iccProfileFolders = {"/usr/share/color/icc", home / ".local/share/icc", home / ".color/icc"};
    roots.sRGBProfileCandidates = {"/usr/share/color/icc/colord/sRGB.icc", "/usr/share/color/argyll/ref/sRGB.icm"};

    const std::filesystem::path programFolder = executableFolder();
    if (auto resources = environmentValue("PELLOR_RESOURCES")) {
        roots.applicationResources = *resources;
    } else if (!programFolder.empty()) {
        // For a program in /usr/bin this gives /usr/share/pellor. The ".." is resolved in the text
        // alone, without touching the disk.
        roots.applicationResources = (programFolder / ".." / "share" / "pellor").lexically_normal();
    }
    if (!programFolder.empty()) roots.helperExecutable = programFolder / "pellor-lr";

    // Derived from libraryPrinters at this moment: changing that field later does not move the
    // three tool paths.
    roots.quadToneRIPInstaller = roots.libraryPrinters / "QTR/bin/quadinstall";
    const std::filesystem::path ripTools = roots.libraryPrinters / "PellorRIP/PellorRIP.bundle/Contents/MacOS";
    roots.ripCurveLintTool = ripTools / "pellor-curves";
    roots.ripQueueInstallTool = ripTools / "pellor-queue";
    return roots;
}

RootPaths Roots::current() {
    {
        // The lock covers the copy, so a concurrent set cannot change the value halfway through.
        // It is released before the defaults are computed.
        std::lock_guard lock(rootsMutex);
        if (installedRoots) return *installedRoots;
    }
    // Computed on each call so that a changed HOME (tests) is seen without a reset.
    return RootPaths::defaults();
}

void Roots::set(RootPaths roots) {
    std::lock_guard lock(rootsMutex);
    installedRoots = std::move(roots);
}

void Roots::reset() {
    std::lock_guard lock(rootsMutex);
    installedRoots.reset();
}

}  // namespace platform
