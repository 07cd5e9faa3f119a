// The per-image correction-profile menu of the print layout window: the chrome profiles of the profile library,
// picking any profile file, the library window, no correction, or the sheet's default; check marks show what
// the image uses now. The menu is a plain model (titles, actions, represented files, states, enabled flags);
// the window shows it through a ProfileMenuPresenter and sends the chosen item back to performProfileMenuAction.
//
// Main thread only.
#pragma once

#include "app/print_layout/sheet_layout_vlm_domain.h"

#include "app/sheet/sheet_document.h"
#include "app/sheet/tile_profile.h"
#include "app/sheet/uuid.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace print_layout {

enum class ProfileMenuItemState { off, on, mixed };

struct ProfileMenuItem {
    bool separator = false;
    std::string title{};
    // The action's selector ("profileMenuChoose:"); empty for an item without action.
    std::string action{};
    std::optional<std::filesystem::path> representedObject{};
    bool enabled = true;
    int indentationLevel = 0;
    ProfileMenuItemState state = ProfileMenuItemState::off;
    std::vector<ProfileMenuItem> submenu{};

    static ProfileMenuItem makeSeparator() { return ProfileMenuItem{.separator = true, .enabled = false}; }
    bool operator==(const ProfileMenuItem&) const = default;
};

namespace ProfileMenu {

inline constexpr const char* libraryHeaderTitle = "Profile Library";
inline constexpr const char* quadSuffix = " \u2014 QTR quad";
inline constexpr const char* applyToImageTitle = "Apply to This Image";
inline constexpr const char* applyToSheetTitle = "Apply to Whole Sheet";
inline constexpr const char* chooseTitle = "Choose Profile (.pcp / .cube / .pdx / .vlmc)\u2026";
inline constexpr const char* manageLibraryTitle = "Manage Library\u2026";
inline constexpr const char* noCorrectionTitle = "No Correction";
inline constexpr const char* useDefaultTitle = "Use Sheet Default";

inline constexpr const char* chooseAction = "profileMenuChoose:";
inline constexpr const char* libraryPresetAction = "profileMenuLibraryPreset:";
inline constexpr const char* libraryPresetForTileAction = "profileMenuLibraryPresetForTile:";
inline constexpr const char* libraryPresetForSheetAction = "profileMenuLibraryPresetForSheet:";
inline constexpr const char* manageLibraryAction = "profileMenuManageLibrary:";
inline constexpr const char* noneAction = "profileMenuNone:";
inline constexpr const char* useDefaultAction = "profileMenuUseDefault:";

// What the menu needs of one library file, decoded once per modification.
struct LibraryEntry {
    std::filesystem::path file{};
    PellorChromeProfile::Kind kind = PellorChromeProfile::Kind::correction;
    std::optional<std::string> curveName{};
    bool operator==(const LibraryEntry&) const = default;
};

// The library's files that decode as chrome profiles, in the library's order; the others are left out. A
// file's decoded entry is kept while its size, modification time and inode stay the same.
std::vector<LibraryEntry> libraryEntries(const std::vector<std::filesystem::path>& files);
// Forgets every kept entry.
void clearLibraryCache();

// The "No Correction" profile: an empty curve named "None", process negative, nothing else.
sheet::TileProfile noCorrectionProfile();

// The menu for an image (none when it is not on the sheet) of the sheet, with the library's entries.
std::vector<ProfileMenuItem> build(const sheet::SheetDocument& sheet, const std::optional<sheet::UUID>& imageID,
                                   const std::string& qtrProfileName, const std::vector<LibraryEntry>& library);

}  // namespace ProfileMenu

// Shows a profile menu: attached to a view of the window (below its bounds) or at the mouse pointer. The
// window installs a presenter over its toolkit; the chosen item's action goes to performProfileMenuAction.
class ProfileMenuPresenter {
public:
    virtual ~ProfileMenuPresenter() = default;
    // `anchorView` is the toolkit's view (opaque here); null pops the menu up at the mouse pointer. Returns
    // when the menu has closed.
    virtual void popUp(const std::vector<ProfileMenuItem>& items, void* anchorView,
                       const std::function<void(const ProfileMenuItem&)>& chosen) = 0;
};

// The way to the profile library window, which lives in the shell (app::ProfileLibraryShellInterface): it
// brings an open library window to the front and reloads it, else opens one. The Qt side connects it
// (library_window::QtProfileMenuPresenter does so when it is made); until then "Manage Library…" does nothing.
namespace ProfileLibraryWindow {
void show();
void setShow(std::function<void()> show);
bool isConnected();
}  // namespace ProfileLibraryWindow

// Remembers the image in the domain's profileMenuTargetID, builds the menu from the profile library and shows
// it through the presenter. True.
bool popUpProfileMenu(SheetLayoutVLMDomain& domain, const std::optional<sheet::UUID>& imageID,
                      ProfileMenuPresenter& presenter, void* anchorView = nullptr);
// One of the seven menu actions, for the image in profileMenuTargetID.
void performProfileMenuAction(SheetLayoutVLMDomain& domain, const ProfileMenuItem& sender);

}  // namespace print_layout
