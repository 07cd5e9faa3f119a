/*
 * Turns gestures on the image table (row drags, drops, selections, right clicks) into plain
 * results, without changing the lists it is given. A row drag goes out through pasteboardText,
 * comes back through idsFromPasteboardText, and reorderedImages then builds the new list from
 * those ids. Rows are positions in the image list passed to the same call, so rows and list must
 * describe the same moment.
 */
#include "app/print_layout/image_table_rules.h"

#include "app/sheet/sheet_canvas.h"

#include <algorithm>

using namespace sheet;

namespace print_layout::ImageTableRules {

std::optional<std::vector<PlacedImage>> reorderedImages(const std::vector<PlacedImage>& images,
                                                        const std::vector<UUID>& ids, std::size_t row) {
    // Indices are gathered in the order of the ids, then sorted, so the moved images follow the
    // list's order and not the drag's. With images A B C D, ids C, A and row 3, the indices become
    // 0, 2 and the result is B A C D.
    std::vector<std::size_t> indices;
    for (const UUID& id : ids) {
        const auto found =
            std::find_if(images.begin(), images.end(), [&](const PlacedImage& image) { return image.id == id; });
        if (found != images.end()) indices.push_back(static_cast<std::size_t>(found - images.begin()));
    }
    if (indices.empty()) return std::nullopt;
    std::sort(indices.begin(), indices.end());
    // The same id dragged twice moves its image once.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());

    std::vector<PlacedImage> moved;
    std::vector<PlacedImage> rest;
    moved.reserve(indices.size());
    rest.reserve(images.size() - indices.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        // One cursor is enough because indices is sorted and free of duplicates; an unsorted entry
        // would be passed over and its image left in rest.
        if (next < indices.size() && indices[next] == i) {
            moved.push_back(images[i]);
            ++next;
        } else {
            rest.push_back(images[i]);
        }
    }
    // The row counts positions before the move, so each moved image above it shifts the insertion
    // point up by one. In the example above, before is 2 and the insertion point in B D is 3 - 2 =
    // 1. The outer minimum turns a row past the end into an append.
    const auto before = static_cast<std::size_t>(
        std::count_if(indices.begin(), indices.end(), [&](std::size_t index) { return index < row; }));
    const std::size_t insertion = std::min(row - std::min(row, before), rest.size());
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(insertion), moved.begin(), moved.end());
    return rest;
}

std::string pasteboardText(const std::vector<UUID>& ids) {
    std::string text;
    for (const UUID& id : ids) {
        // The separator goes before every id but the first, so the text has no trailing newline
        // and an empty list gives an empty text.
        if (!text.empty()) text += '\n';
        text += id.uuidString();
    }
    return text;
}

std::vector<UUID> idsFromPasteboardText(std::string_view text) {
    std::vector<UUID> ids;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Text with CRLF line ends leaves a carriage return on the line, which is cut off before
        // the uuid is parsed.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (const std::optional<UUID> id = UUID::fromString(line)) ids.push_back(*id);
        // This ends the loop after a last line without a newline: npos + 1 wraps to 0, so nothing
        // would be removed and the same line would be read forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return ids;
}

std::vector<std::filesystem::path> droppedImageURLs(const std::vector<std::filesystem::path>& files) {
    return SheetCanvas::droppedImageURLs(files);
}

std::string profileButtonTitle(const PlacedImage& image, const std::optional<TileProfile>& defaultProfile) {
    std::optional<std::string> label;
    if (image.profile)
        label = image.profile->name;
    else if (defaultProfile)
        label = defaultProfile->name + " (sheet)";
    return label ? *label + " \u25BE" : "Assign Profile\u2026";
}

ProfileButtonText profileButtonText(const PlacedImage& image, const SheetDocument& document) {
    // The profile is cleared on a copy, so the caller's image keeps its own for the other output
    // modes.
    PlacedImage shown = image;
    if (document.layout.isPositiveOutput()) shown.profile.reset();
    ProfileButtonText text;
    text.title = profileButtonTitle(shown, document.defaultProfile);
    if (!shown.profile && !document.defaultProfile) {
        text.fullName = text.title;
        text.spoken = "Assign Profile";
        return text;
    }
    text.fullName = shown.profile ? shown.profile->name : document.defaultProfile->name + " (sheet)";
    text.spoken = "Correction: " + text.fullName;
    return text;
}

TableSelection selectionForRows(const std::vector<PlacedImage>& images, std::vector<int> rows,
                                std::optional<int> currentRow) {
    std::erase_if(rows, [&](int row) { return row < 0 || static_cast<std::size_t>(row) >= images.size(); });
    std::sort(rows.begin(), rows.end());
    TableSelection selection;
    for (int row : rows) selection.ids.insert(images[static_cast<std::size_t>(row)].id);
    if (rows.empty()) return selection;
    // The binary search relies on the sort above. A current row outside the list was never kept in
    // rows, so it cannot be used as an index below.
    const bool currentIsSelected = currentRow && std::binary_search(rows.begin(), rows.end(), *currentRow);
    selection.anchor = images[static_cast<std::size_t>(currentIsSelected ? *currentRow : rows.back())].id;
    return selection;
}

MenuClick menuClick(int clickedRow, std::size_t imageCount, bool rowIsSelected) {
    // The sign is tested first because a negative row cast to size_t would become a huge number.
    if (clickedRow < 0 || static_cast<std::size_t>(clickedRow) >= imageCount) return MenuClick::empty;
    return rowIsSelected ? MenuClick::keepSelection : MenuClick::selectRowAlone;
}

}  // namespace print_layout::ImageTableRules
