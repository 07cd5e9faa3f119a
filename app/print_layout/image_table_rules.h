// The decisions of the print layout window's image table, in plain C++: the new order of a row drag, the text a
// dragged row carries, which dropped files are images, the profile button's title, the selection a set of
// table rows stands for and what a right click offers. The table's model (sheet_layout_image_table.h) and the
// image list's controller (image_table_controller.h) only ask these.
#pragma once

#include "app/sheet/placed_image.h"
#include "app/sheet/sheet_document.h"
#include "app/sheet/tile_profile.h"
#include "app/sheet/uuid.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

namespace print_layout::ImageTableRules {

// The image list after moving the images with the ids to the drop position `row` (0 to the image count, a row
// counted before the move). Ids without an image are skipped; the moved images keep their relative order.
// Nothing when no id names an image.
std::optional<std::vector<sheet::PlacedImage>> reorderedImages(const std::vector<sheet::PlacedImage>& images,
                                                               const std::vector<sheet::UUID>& ids, std::size_t row);

// What a drag of rows carries: one upper-case uuid string per line, in row order.
std::string pasteboardText(const std::vector<sheet::UUID>& ids);
// The ids of a dragged text, in order; lines that are not uuid strings are skipped.
std::vector<sheet::UUID> idsFromPasteboardText(std::string_view text);

// The files of an outside drop the sheet takes as images, in order: those whose lower-cased extension is one
// of the window's image extensions.
std::vector<std::filesystem::path> droppedImageURLs(const std::vector<std::filesystem::path>& files);

// The row's profile button: the image's own profile, else the sheet's default followed by " (sheet)", then
// " ▾"; "Assign Profile…" when the image has neither.
std::string profileButtonTitle(const sheet::PlacedImage& image,
                               const std::optional<sheet::TileProfile>& defaultProfile);

// The correction a row names as the sheet prints it: in the positive output modes always the sheet's default
// (an image's own profile is not used there), otherwise as profileButtonTitle.
struct ProfileButtonText {
    std::string title;     // the button's text before eliding, with " ▾" when a correction is named
    std::string fullName;  // the whole name without the arrow ("Assign Profile…" for none): tool tip
    std::string spoken;    // what a screen reader reads: "Correction: " and the name, or "Assign Profile"
};
ProfileButtonText profileButtonText(const sheet::PlacedImage& image, const sheet::SheetDocument& document);

// The canvas selection that selected table rows stand for: the ids of the rows within the image list, and the
// anchor, the current (clicked) row when it is one of them, else the last of them; no anchor for none.
struct TableSelection {
    std::unordered_set<sheet::UUID> ids;
    std::optional<sheet::UUID> anchor;
};
TableSelection selectionForRows(const std::vector<sheet::PlacedImage>& images, std::vector<int> rows,
                                std::optional<int> currentRow);

// What a right click on `clickedRow` (negative: outside the rows) does before the menu opens.
enum class MenuClick {
    empty,              // outside the rows: the menu stays without items
    selectRowAlone,     // an unselected row: it becomes the selection alone, then the image menu
    keepSelection,      // a selected row: the selection stays, then the image menu
};
MenuClick menuClick(int clickedRow, std::size_t imageCount, bool rowIsSelected);

}  // namespace print_layout::ImageTableRules
