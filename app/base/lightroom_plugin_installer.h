// Puts the Lightroom Classic plug-in (PellorLightroom.lrplugin from the application's resources) into
// Lightroom's modules folder and writes helper-path.txt into the installed copy, naming this application's
// pellor-lr. Tells whether the installed copy is current, offers the installation once at launch, keeps an
// installed copy up to date silently at launch, refuses to install from a translocated location and warns
// about a second, hand-added copy that Lightroom's own preferences still list.
//
// Lightroom's folders stay the macOS paths below the home folder, so the plug-in and pellor-lr agree on them.
// Everything runs on the main thread; alerts go through platform::Prompter. The menu item lives in
// lightroom_plugin_menu_target.h.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace base {

namespace LightroomPluginInstaller {

inline constexpr const char* pluginFolderName = "PellorLightroom.lrplugin";
inline constexpr const char* helperPathFileName = "helper-path.txt";
inline constexpr const char* offerShownKey = "lightroomPluginOfferShown";

// The result of the status decision.
struct Status {
    enum class Kind { appBuildIncomplete, installed, lightroomNotFound, notInstalled };

    Kind kind = Kind::notInstalled;
    std::string missing;         // appBuildIncomplete: the absent piece
    std::string version;         // installed: the installed copy's version, or "unknown"
    std::string bundledVersion;  // installed: the application's copy's version, or "unknown"

    static Status appBuildIncomplete(std::string missing) {
        return {Kind::appBuildIncomplete, std::move(missing), {}, {}};
    }
    static Status installed(std::string version, std::string bundledVersion) {
        return {Kind::installed, {}, std::move(version), std::move(bundledVersion)};
    }
    static Status lightroomNotFound() { return {Kind::lightroomNotFound, {}, {}, {}}; }
    static Status notInstalled() { return {Kind::notInstalled, {}, {}, {}}; }

    bool operator==(const Status&) const = default;
};

// A piece of the application that the installation needs is missing.
class InstallError : public std::runtime_error {
public:
    enum class Code { missingResource };

    InstallError(Code code, std::string missing);
    Code code() const { return code_; }
    const std::string& missing() const { return missing_; }

private:
    Code code_;
    std::string missing_;
};

// The application's name in alerts: the display name, else the bundle name, else "This app".
std::string appDisplayName();

// Lightroom's folders and files below the home folder.
std::filesystem::path lightroomSupportFolder();    // ~/Library/Application Support/Adobe/Lightroom
std::filesystem::path modulesFolder();             // ... /Modules
std::filesystem::path installedPluginPath();       // ... /Modules/PellorLightroom.lrplugin
std::filesystem::path lightroomPreferencesFile();  // ~/Library/Preferences/com.adobe.LightroomClassicCC7.plist

// The plug-in folder in the application's resources, only when something exists there.
std::optional<std::filesystem::path> pluginResourceURL();
// pellor-lr, only when that path is an executable regular file.
std::optional<std::filesystem::path> helperURL();

Status status();

// The version of a plug-in folder from its Info.lua: the digits after the first "major = ", "minor = " and
// "revision = ", joined by "."; none when the file cannot be read as UTF-8 or any of the three is missing.
std::optional<std::string> pluginVersion(const std::filesystem::path& pluginFolder);

// Whether the installed copy's helper-path.txt (trimmed) names this application's pellor-lr exactly.
bool installedHelperPathMatches();

// Copies the plug-in into a temporary sibling in the modules folder and writes helper-path.txt there, then
// puts it in place of the installed copy, so a failed copy leaves the working copy as it was. Symbolic links
// inside the plug-in stay links; removing the old copy never follows one. Throws InstallError for a missing
// piece of the application and std::exception (file errors) otherwise.
void install();

// The application runs from a translocated (temporary) location: never on this system.
bool isTranslocated();

// The warning about a hand-added copy listed in Lightroom's preferences; none when there is none or the
// preferences cannot be read.
std::optional<std::string> handAddedCopyWarning();

// The installation with its alerts: from the menu (userInitiated true) or after the launch offer.
void runInstall(bool userInitiated);

// At launch: silently refreshes an outdated installed copy, or offers the installation once.
void offerInstallIfNeeded();

}  // namespace LightroomPluginInstaller

}  // namespace base
