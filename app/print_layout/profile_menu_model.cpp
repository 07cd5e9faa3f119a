/*
 * Builds the correction-profile menu for a placed image and carries out the item chosen from it.
 * Opening the menu stores the target image in the domain, reads the installed library through a
 * cache, builds the items from the sheet, and hands them to a presenter whose callback runs the
 * action. Decoded library entries are kept per path for the whole process under one mutex, and are
 * reused while the file's stamp stays the same. The library window is reached through a
 * replaceable function, so this code needs no knowledge of the window itself.
 */
#include "app/print_layout/profile_menu_model.h"

#include "app/print_layout/correction_profile_files.h"

#include "shared/documents/chrome_profile_library.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

using namespace sheet;

namespace print_layout {

namespace ProfileMenu {

namespace {

namespace fs = std::filesystem;

// What identifies one version of a file well enough to reuse its decoded entry.
struct FileStamp {
    // Device and inode reveal a different file put in place under the same path, even one with
    // equal size and time.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedSeconds = 0;
    // Kept beside the seconds so that two writes within one second can still be told apart, where
    // the file system records such times.
    long long modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// A failed decode is stored as well, so a broken file is not read again each time the menu opens,
// only after its stamp changes.
struct CachedEntry {
    FileStamp stamp;
    std::optional<LibraryEntry> entry;  // none: the file did not decode
};

// Guards the map returned by cache(), which does no locking itself; callers must hold this mutex
// for as long as they use the map or an iterator into it.
std::mutex cacheMutex;
std::map<fs::path, CachedEntry>& cache() {
    static std::map<fs::path, CachedEntry> entries;
    return entries;
}

// stat follows symbolic links, so the stamp describes the file a link leads to. Any failure gives
// none, which libraryEntries treats as a file that is gone.
std::optional<FileStamp> stampOf(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    return FileStamp{status.st_dev, status.st_ino, status.st_size, static_cast<long long>(status.st_mtim.tv_sec),
                     static_cast<long long>(status.st_mtim.tv_nsec)};
}

std::optional<LibraryEntry> decodeEntry(const fs::path& file) {
    const auto profile = CorrectionProfileFiles::readChromeProfile(file);
    if (!profile) return std::nullopt;
    return LibraryEntry{file, profile->kind, profile->curveName};
}

// Returned by reference so that setShow can replace the stored function; it is empty until then.
// cacheMutex does not cover it.
std::function<void()>& libraryWindowPresenter() {
    static std::function<void()> show;
    return show;
}

}  // namespace

// Returns entries in the order of the given files, leaving out those that cannot be found or
// decoded. The lock is held through the reading too, so two callers never decode the same file at
// once, but one may wait for the other's disk work.
std::vector<LibraryEntry> libraryEntries(const std::vector<fs::path>& files) {
    std::vector<LibraryEntry> entries;
    std::lock_guard lock(cacheMutex);
    for (const fs::path& file : files) {
        const auto stamp = stampOf(file);
        if (!stamp) {
            cache().erase(file);
            continue;
        }
        auto found = cache().find(file);
        if (found == cache().end() || !(found->second.stamp == *stamp)) {
            auto entry = decodeEntry(file);
            // A file that changed while it was read is decoded again next time.
            const auto after = stampOf(file);
            // Equal stamps before and after the read tie the decoded entry to that stamp. Storing
            // it without this check could keep half-written content under a stamp that still
            // matches.
            if (after && *after == *stamp) {
                found = cache().insert_or_assign(file, CachedEntry{*stamp, entry}).first;
            } else {
                cache().erase(file);
                // The entry just read still serves this one menu, but is not remembered.
                if (entry) entries.push_back(std::move(*entry));
                continue;
            }
        }
        if (found->second.entry) entries.push_back(*found->second.entry);
    }
    return entries;
}

void clearLibraryCache() {
    std::lock_guard lock(cacheMutex);
    cache().clear();
}

// Assigning this differs from assigning no profile: the image then has a profile of its own and
// does not follow the sheet's default.
TileProfile noCorrectionProfile() {
    TileProfile profile;
    profile.name = "None";
    profile.processKind = ProcessKind::negative;
    return profile;
}

std::vector<ProfileMenuItem> build(const SheetDocument& sheet, const std::optional<UUID>& imageID,
                                   const std::string& qtrProfileName, const std::vector<LibraryEntry>& library) {
    // Points into the sheet's image list, so it is good only while the sheet is unchanged. It
    // stays null when no image was asked for or the ID is not on the sheet, and then none of the
    // fixed items is ticked.
    const PlacedImage* image = nullptr;
    if (imageID) {
        for (const PlacedImage& placed : sheet.images) {
            if (placed.id == *imageID) {
                image = &placed;
                break;
            }
        }
    }
    // An absent name compares unequal to every string, so no library entry is marked by accident,
    // not even one with an empty name.
    const std::optional<std::string> ownName =
        image && image->profile ? std::optional<std::string>(image->profile->name) : std::nullopt;
    const std::optional<std::string> defaultName =
        sheet.defaultProfile ? std::optional<std::string>(sheet.defaultProfile->name) : std::nullopt;

    std::vector<ProfileMenuItem> items;
    if (!library.empty()) {
        items.push_back(ProfileMenuItem{.title = libraryHeaderTitle, .enabled = false});
        for (const LibraryEntry& entry : library) {
            const std::string name = PellorChromeProfileLibrary::displayName(entry.file);
            if (entry.kind == PellorChromeProfile::Kind::quad) {
                ProfileMenuItem item{.title = name + quadSuffix,
                                     .action = libraryPresetAction,
                                     .representedObject = entry.file,
                                     .indentationLevel = 1};
                // A quad file without a curve name is matched by its display name. The tick also
                // needs the sheet to be in qtrPositive mode, since the chosen curve name may be
                // left over from earlier.
                const std::string curveName = entry.curveName.value_or(name);
                if (sheet.layout.outputMode == SheetOutputMode::qtrPositive && curveName == qtrProfileName) {
                    item.state = ProfileMenuItemState::on;
                }
                items.push_back(std::move(item));
            } else {
                ProfileMenuItem item{.title = name, .indentationLevel = 1};
                item.submenu.push_back(ProfileMenuItem{
                    .title = applyToImageTitle, .action = libraryPresetForTileAction, .representedObject = entry.file});
                item.submenu.push_back(ProfileMenuItem{.title = applyToSheetTitle,
                                                       .action = libraryPresetForSheetAction,
                                                       .representedObject = entry.file});
                // The image's own profile wins over the sheet's default when both have this name.
                // If the image uses one entry and the default is another, the first is ticked and
                // the second shows the mixed state.
                if (ownName == name) {
                    item.state = ProfileMenuItemState::on;
                } else if (defaultName == name) {
                    item.state = ProfileMenuItemState::mixed;
                }
                items.push_back(std::move(item));
            }
        }
        items.push_back(ProfileMenuItem::makeSeparator());
    }
    items.push_back(ProfileMenuItem{.title = chooseTitle, .action = chooseAction});
    items.push_back(ProfileMenuItem{.title = manageLibraryTitle, .action = manageLibraryAction});
    items.push_back(ProfileMenuItem::makeSeparator());
    items.push_back(ProfileMenuItem{.title = noCorrectionTitle, .action = noneAction});
    items.push_back(ProfileMenuItem{.title = useDefaultTitle, .action = useDefaultAction});

    if (image) {
        // These positions count back from the end and depend on the five items just added. With an
        // empty library they are 4, 3 and 0; adding or moving an item there means changing these
        // numbers.
        const std::size_t useDefault = items.size() - 1, none = items.size() - 2, choose = items.size() - 5;
        if (!image->profile) {
            items[useDefault].state = ProfileMenuItemState::on;
        } else if (image->profile->curve.empty()) {
            items[none].state = ProfileMenuItemState::on;
        } else {
            // A library entry of the same name may be ticked as well, so two items can be on
            // together.
            items[choose].state = ProfileMenuItemState::on;
        }
    }
    return items;
}

}  // namespace ProfileMenu

namespace ProfileLibraryWindow {

void show() {
    // The local name hides the function's own name, so the call runs the stored function and does
    // not recurse. Nothing happens when none is set.
    if (const auto& show = ProfileMenu::libraryWindowPresenter()) show();
}

// Passing an empty function disconnects the window again, and isConnected then answers false.
void setShow(std::function<void()> show) {
    ProfileMenu::libraryWindowPresenter() = std::move(show);
}

bool isConnected() {
    return static_cast<bool>(ProfileMenu::libraryWindowPresenter());
}

}  // namespace ProfileLibraryWindow

bool popUpProfileMenu(SheetLayoutVLMDomain& domain, const std::optional<UUID>& imageID,
                      ProfileMenuPresenter& presenter, void* anchorView) {
    // Must be set before the menu opens, because performProfileMenuAction reads the target from
    // the domain and not from the item.
    domain.profileMenuTargetID = imageID;
    SheetView* canvas = domain.controller().sheetView();
    // Static so that the reference below stays valid; without a canvas the menu still offers the
    // library and the fixed items.
    static const SheetDocument emptySheet{};
    const SheetDocument& sheet = canvas ? canvas->document() : emptySheet;
    const auto library = ProfileMenu::libraryEntries(PellorChromeProfileLibrary::installedProfiles());
    const auto items = ProfileMenu::build(sheet, imageID, domain.qtrProfileName, library);
    // The callback holds the domain by reference, so the domain must outlive the open menu.
    presenter.popUp(items, anchorView, [&domain](const ProfileMenuItem& item) {
        performProfileMenuAction(domain, item);
    });
    return true;
}

void performProfileMenuAction(SheetLayoutVLMDomain& domain, const ProfileMenuItem& sender) {
    // Copied first, so the action keeps its target even if the domain's field changes while it
    // runs.
    const std::optional<UUID> target = domain.profileMenuTargetID;
    const std::string& action = sender.action;
    SheetLayoutDomainInterface& controller = domain.controller();

    if (action == ProfileMenu::chooseAction) {
        if (target) CorrectionProfileFiles::chooseProfileFile(domain, *target);
    } else if (action == ProfileMenu::libraryPresetAction) {
        if (sender.representedObject) {
            CorrectionProfileFiles::applyCorrectionProfile(domain, *sender.representedObject, target);
        }
    } else if (action == ProfileMenu::libraryPresetForTileAction || action == ProfileMenu::libraryPresetForSheetAction) {
        if (!sender.representedObject) return;
        // The file is read again at the time of the choice, so its present content is applied and
        // not what the cache held when the menu was built.
        const auto profile = CorrectionProfileFiles::readChromeProfile(*sender.representedObject);
        if (!profile) return;  // an unreadable library file is ignored
        const bool forTile = action == ProfileMenu::libraryPresetForTileAction;
        // No target stands for the whole sheet here, so the sheet action drops the image the menu
        // was opened on.
        CorrectionProfileFiles::applyChromeCorrection(domain, *profile, *sender.representedObject,
                                                      forTile ? target : std::nullopt);
    } else if (action == ProfileMenu::manageLibraryAction) {
        ProfileLibraryWindow::show();
    } else if (action == ProfileMenu::noneAction) {
        controller.assignProfileToSelection(ProfileMenu::noCorrectionProfile(), target);
    } else if (action == ProfileMenu::useDefaultAction) {
        // Passing no profile removes the image's own one, which is the state build marks as using
        // the default.
        controller.assignProfileToSelection(std::nullopt, target);
    }
}

}  // namespace print_layout
