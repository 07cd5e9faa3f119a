/*
 * Installs the bundled Lightroom plug-in into Lightroom's Modules folder and keeps the installed
 * copy matched to this program. status() sorts the situation into one of four kinds, and both
 * runInstall(), which reports its outcome in alerts, and offerInstallIfNeeded(), which refreshes
 * silently or asks first, act on that. Either way install() does the work: it completes a staged
 * copy, including the file naming the helper program, and then renames it into place. An installed
 * copy therefore counts as current only when both its version and its helper path agree with this
 * program.
 */
#include "app/base/lightroom_plugin_installer.h"

#include "app/base/application_bundle.h"
#include "app/base/lightroom_plugin_files.h"
#include "app/base/property_list.h"
#include "platform/bundle_info.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompter.h"
#include "platform/settings.h"
#include "platform/text.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace base {

namespace LightroomPluginInstaller {

namespace {

// Both kinds of folder are made in Modules itself, next to the final place, so putting a copy in
// place is a rename within one folder. The leading dot hides them from ordinary listings.
constexpr const char* stagingPrefix = ".PellorLightroom-install-";
constexpr const char* replacedPrefix = ".PellorLightroom-replaced-";

// Follows links, so a link whose target is gone counts as nothing; so does a path that cannot be
// examined, because the error is dropped.
bool somethingExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

void showAlert(platform::AlertStyle style, std::string title, std::string message) {
    platform::showAlert(std::move(title), std::move(message), {}, style);
}

// A fresh, empty folder named prefix + six random characters inside `folder`.
std::filesystem::path makeUniqueFolder(const std::filesystem::path& folder, const std::string& prefix) {
    std::string pattern = (folder / (prefix + "XXXXXX")).string();
    // mkdtemp writes the chosen characters over the six X's, so it needs a modifiable buffer that
    // ends in a NUL; the finished name is then read back from it.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw std::filesystem::filesystem_error("cannot create a folder", pattern,
                                                std::error_code(errno, std::generic_category()));
    return name.data();
}

// Copies the plug-in folder's content into the empty folder `into`. A plug-in folder that is itself a link
// (a build tree may link its resources) is copied as the folder it names; links inside it stay links.
void copyPluginFolder(const std::filesystem::path& pluginFolder, const std::filesystem::path& into) {
    const std::filesystem::path source =
        std::filesystem::is_symlink(pluginFolder) ? std::filesystem::canonical(pluginFolder) : pluginFolder;
    std::filesystem::copy(source, into,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    // mkdtemp creates its folder for the owner alone, and copying content into an existing folder
    // does not change that, so the source folder's own mode is set here.
    std::filesystem::permissions(into, std::filesystem::status(source).permissions());
}

// Puts the finished copy at `installed`. An earlier copy is first renamed aside and removed only once the
// new one is in place; if the new one cannot be put there, the earlier one goes back. Removing never
// follows a symbolic link: a link at `installed` is removed as a link.
void putInPlace(const std::filesystem::path& staged, const std::filesystem::path& installed) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link with a missing target still counts as an
    // earlier copy and is moved aside. somethingExists() would overlook it, and the rename would
    // meet an occupied name.
    const bool hadCopy =
        std::filesystem::symlink_status(installed, error).type() != std::filesystem::file_type::not_found;
    if (!hadCopy) {
        platform::renameNoReplace(staged, installed);
        return;
    }
    // The random part of the staging name is reused: a staged folder ending in "install-a1B2c3"
    // gives an aside folder ending in "replaced-a1B2c3".
    const std::string suffix = staged.filename().string().substr(std::string(stagingPrefix).size());
    const std::filesystem::path aside = installed.parent_path() / (replacedPrefix + suffix);
    platform::renameNoReplace(installed, aside);
    try {
        platform::renameNoReplace(staged, installed);
    } catch (...) {
        // The form with an error code does not throw, so the exception that goes on to the caller
        // is the one from the failed placement.
        std::filesystem::rename(aside, installed, error);
        throw;
    }
    // The new copy is already in place here, so a failure to delete the old one is ignored and
    // does not turn the installation into an error.
    std::filesystem::remove_all(aside, error);
}

}  // namespace

// The base class is initialised first, so the message is built from `missing` before the string is
// moved into missing_.
InstallError::InstallError(Code code, std::string missing)
    : std::runtime_error("This build of PellorDN is missing " + missing +
                         ". Please complete the Lightroom integration steps of the build listed in "
                         "PellorDN-Lightroom-Integration-Checklist.md."),
      code_(code),
      missing_(std::move(missing)) {}

std::string appDisplayName() {
    const auto bundle = platform::BundleInfo::main();
    if (bundle.displayName) return *bundle.displayName;
    if (bundle.name) return *bundle.name;
    return "This app";
}

std::filesystem::path lightroomSupportFolder() {
    return platform::homeDirectory() / "Library/Application Support/Adobe/Lightroom";
}

std::filesystem::path modulesFolder() {
    return lightroomSupportFolder() / "Modules";
}

std::filesystem::path installedPluginPath() {
    return modulesFolder() / pluginFolderName;
}

std::filesystem::path lightroomPreferencesFile() {
    return platform::homeDirectory() / "Library/Preferences/com.adobe.LightroomClassicCC7.plist";
}

// None when the resources folder is unknown or holds no plug-in; status() and install() both treat
// that as an incomplete build.
std::optional<std::filesystem::path> pluginResourceURL() {
    const auto resources = ApplicationBundle::resourcesFolder();
    if (!resources) return std::nullopt;
    auto plugin = *resources / pluginFolderName;
    if (!somethingExists(plugin)) return std::nullopt;
    return plugin;
}

std::optional<std::filesystem::path> helperURL() {
    const auto helper = ApplicationBundle::helperPath();
    if (helper.empty()) return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_regular_file(helper, error)) return std::nullopt;
    // A regular file is not enough: Lightroom's plug-in is given this path, so this process must
    // also have permission to execute it.
    if (::access(helper.c_str(), X_OK) != 0) return std::nullopt;
    return helper;
}

// The checks run from the outermost condition inwards, and the first that fails decides: with an
// incomplete build the result is appBuildIncomplete even if Lightroom is absent too. An unreadable
// version becomes "unknown", so an installed copy with a damaged Info.lua differs from a readable
// bundled one and is replaced.
Status status() {
    const auto resource = pluginResourceURL();
    if (!resource) return Status::appBuildIncomplete("the bundled PellorLightroom.lrplugin resource");
    if (!helperURL()) return Status::appBuildIncomplete("the pellor-lr helper beside the program");
    if (!somethingExists(lightroomSupportFolder())) return Status::lightroomNotFound();
    const auto installed = installedPluginPath();
    if (!somethingExists(installed)) return Status::notInstalled();
    return Status::installed(pluginVersion(installed).value_or("unknown"),
                             pluginVersion(*resource).value_or("unknown"));
}

std::optional<std::string> pluginVersion(const std::filesystem::path& pluginFolder) {
    std::string text;
    try {
        text = platform::readFile(pluginFolder / "Info.lua", platform::maximumDocumentBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return LightroomPluginFiles::versionFromInfoLua(text);
}

// Compares the path as text, without resolving links. Once the program has moved, the stored path
// no longer matches, which makes the next launch or menu command install again. An unreadable file
// or a missing helper also counts as no match.
bool installedHelperPathMatches() {
    std::string text;
    try {
        text = platform::readFile(installedPluginPath() / helperPathFileName, platform::maximumDocumentBytes);
    } catch (const std::exception&) {
        return false;
    }
    const auto named = LightroomPluginFiles::helperPathFromFile(text);
    if (!named) return false;
    const auto helper = helperURL();
    if (!helper) return false;
    return *named == helper->string();
}

// Both sources are looked up before anything is written, so an incomplete build leaves the Modules
// folder untouched. Throws InstallError for a missing resource and passes on the exceptions of the
// file operations.
void install() {
    const auto resource = pluginResourceURL();
    if (!resource) throw InstallError(InstallError::Code::missingResource, "the bundled plugin resource");
    const auto helper = helperURL();
    if (!helper) throw InstallError(InstallError::Code::missingResource, "the pellor-lr helper");

    const auto modules = modulesFolder();
    platform::createDirectories(modules);
    const auto staged = makeUniqueFolder(modules, stagingPrefix);
    try {
        copyPluginFolder(*resource, staged);
        // Written into the staged folder, so the plug-in never stands at its final place without
        // the path to its helper.
        platform::writeFileAtomically(staged / helperPathFileName, helper->string());
        putInPlace(staged, installedPluginPath());
    } catch (...) {
        std::error_code error;
        // Clears away the partial copy; the error code keeps a failed clean-up from replacing the
        // exception being passed on.
        std::filesystem::remove_all(staged, error);
        throw;
    }
}

bool isTranslocated() {
    // Programs here run where they were installed: nothing moves a freshly downloaded copy elsewhere first.
    return false;
}

// Looks for a second copy of the plug-in in Lightroom's own preferences. Missing or unparsable
// preferences give none, so the check can add a hint but never blocks an installation.
std::optional<std::string> handAddedCopyWarning() {
    std::string bytes;
    try {
        bytes = platform::readFile(lightroomPreferencesFile());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto root = PropertyList::parse(bytes);
    if (!root || root->kind != PropertyListValue::Kind::dictionary) return std::nullopt;

    for (const char* key : {"AgSdkPluginLoader_installedPluginPaths", "AgSdkPluginLoader_disabledPluginPaths",
                            "AgPluginManager_addPluginDir"}) {
        const PropertyListValue* value = root->find(key);
        // The value is searched in its text form, so the code need not know whether a key holds a
        // string, a list or a dictionary; a missing key gives an empty text and no pieces.
        const std::string text = value ? PropertyList::description(*value) : std::string();
        std::size_t start = 0;
        while (start <= text.size()) {
            // Cuts the text at line breaks, commas and quotation marks. When no separator is left,
            // min() turns npos into the text's length; start then becomes one more than that
            // length and the loop ends.
            const std::size_t end = std::min(text.find_first_of("\n,\"", start), text.size());
            const std::string_view piece = std::string_view(text).substr(start, end - start);
            start = end + 1;
            if (piece.empty()) continue;
            // A path that contains "/Modules/" is taken for the regular installation and passed
            // over; the same folder name under, say, Downloads is reported.
            if (piece.find(pluginFolderName) != std::string_view::npos &&
                piece.find("/Modules/") == std::string_view::npos) {
                return "Lightroom's settings show a copy of the plugin that was added by hand through the Plug-in "
                       "Manager (" +
                       platform::trimSpacesAndTabs(piece) +
                       "). Two copies confuse Lightroom into disabling one of them without saying which — remove "
                       "the hand-added one in File > Plug-in Manager.";
            }
        }
    }
    return std::nullopt;
}

// Kinds that cannot be installed end in an alert and return; the others leave the switch and reach
// install() below. With userInitiated false, a copy that is already current is installed again
// instead of being answered with "Nothing to do".
void runInstall(bool userInitiated) {
    const Status current = status();
    switch (current.kind) {
        case Status::Kind::appBuildIncomplete:
            showAlert(platform::AlertStyle::warning, "This build cannot install the plug-in",
                      "It is missing " + current.missing +
                          ". This is a build-setup problem, not something you can fix here — see the integration "
                          "checklist.");
            return;
        case Status::Kind::installed:
            if (current.version == current.bundledVersion && installedHelperPathMatches() && userInitiated) {
                showAlert(platform::AlertStyle::informational, "Already installed and current",
                          "The Lightroom plug-in (version " + current.version +
                              ") is installed and matches this app. Nothing to do.\n\nIn Lightroom, the actions are "
                              "under File > Plug-in Extras.");
                return;
            }
            break;
        case Status::Kind::lightroomNotFound:
            showAlert(platform::AlertStyle::informational, "Lightroom Classic was not found",
                      "Its plug-in folder does not exist yet, which means Lightroom Classic has not run with this "
                      "home folder. Start Lightroom once (or create the folder ~/Library/Application Support/Adobe/"
                      "Lightroom), then choose Install Lightroom Plug-in… again.");
            return;
        case Status::Kind::notInstalled:
            break;
    }

    try {
        install();
    } catch (const std::exception& error) {
        showAlert(platform::AlertStyle::warning, "The plug-in could not be installed", error.what());
        return;
    }

    std::string text =
        "Restart Lightroom Classic and the plug-in loads automatically. The actions are under File > Plug-in Extras.";
    // Checked after the installation has succeeded, so a second copy is mentioned along with the
    // good news and does not prevent it.
    if (const auto warning = handAddedCopyWarning()) text += "\n\nOne thing to fix first: " + *warning;
    showAlert(platform::AlertStyle::informational, "Lightroom plug-in installed", text);
}

// Meant for launch. An outdated copy is refreshed without asking, and this happens whether or not
// the offer was shown before, since that setting is consulted only when nothing is installed.
void offerInstallIfNeeded() {
    const Status current = status();
    switch (current.kind) {
        case Status::Kind::appBuildIncomplete:
        case Status::Kind::lightroomNotFound:
            return;
        case Status::Kind::installed:
            if (current.version != current.bundledVersion || !installedHelperPathMatches()) {
                try {
                    install();
                } catch (const std::exception&) {
                    // At launch a failed refresh stays silent; the menu item reports and repairs it.
                }
            }
            return;
        case Status::Kind::notInstalled:
            break;
    }

    auto& settings = platform::Settings::standard();
    if (settings.boolValue(offerShownKey, false)) return;
    // Set before the alert opens, so the offer counts as made whatever the answer is.
    settings.set(offerShownKey, true);

    platform::AlertRequest offer;
    offer.title = "Install the Lightroom plug-in?";
    offer.message = appDisplayName() +
                    " can install its Lightroom Classic plug-in: import a solved process as develop presets — print "
                    "correction, soft proof, and the uncorrected negative — and export calibrated captures of printed "
                    "step wedges.\n\nYou can do this later from the menu: Install Lightroom Plug-in…";
    offer.buttons = {"Install", "Not Now"};
    offer.style = platform::AlertStyle::warning;
    // Index 0 is "Install", the first button in the list. runInstall() determines the status
    // afresh, since it may have changed while the alert was open.
    if (platform::Prompter::current().alert(offer).buttonIndex == 0) runInstall(false);
}

}  // namespace LightroomPluginInstaller

}  // namespace base
