// The image table's decisions as plain values: reorders by drop row, the dragged text, the files a drop
// takes, the profile button's title, the selection rows stand for and what a right click does.
#include "app/print_layout/image_table_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sheet;

namespace {

namespace Rules = print_layout::ImageTableRules;

std::vector<PlacedImage> fiveImages() {
    std::vector<PlacedImage> images;
    for (int i = 0; i < 5; ++i)
        images.push_back(PlacedImage{.id = UUID::random(),
                                     .sourceURL = FileURL(std::filesystem::path("/s/" + std::to_string(i) + ".tif"))});
    return images;
}

// The original positions of the images, in their new order.
std::vector<int> order(const std::vector<PlacedImage>& original, const std::vector<PlacedImage>& reordered) {
    std::vector<int> positions;
    for (const PlacedImage& image : reordered)
        for (std::size_t i = 0; i < original.size(); ++i)
            if (original[i].id == image.id) positions.push_back(static_cast<int>(i));
    return positions;
}

TEST(ImageTableRules, ReorderMovesTheDraggedRowsToTheDropRowInTheirOrder) {
    const std::vector<PlacedImage> images = fiveImages();
    const auto id = [&](int i) { return images[static_cast<std::size_t>(i)].id; };
    struct Case {
        std::vector<UUID> ids;
        std::size_t row;
        std::vector<int> expected;
    };
    const UUID stranger = UUID::random();
    for (const Case& c : std::vector<Case>{
             {{id(0), id(2)}, 4, {1, 3, 0, 2, 4}},  // two rows above the drop row: inserted two rows higher
             {{id(3)}, 0, {3, 0, 1, 2, 4}},
             {{id(2), id(0)}, 5, {1, 3, 4, 0, 2}},  // below the last row, in their old relative order
             {{id(4), id(1)}, 0, {1, 4, 0, 2, 3}},
             {{id(1)}, 1, {0, 1, 2, 3, 4}},  // dropped where it is
             {{id(1)}, 2, {0, 1, 2, 3, 4}},  // just below itself
             {{stranger, id(3), id(3)}, 1, {0, 3, 1, 2, 4}},  // unknown ids skipped, a repeated id moves once
             {{id(0)}, 99, {1, 2, 3, 4, 0}},                  // a row past the end goes last
         }) {
        const auto reordered = Rules::reorderedImages(images, c.ids, c.row);
        ASSERT_TRUE(reordered) << c.row;
        EXPECT_EQ(order(images, *reordered), c.expected) << "drop row " << c.row;
    }
    EXPECT_FALSE(Rules::reorderedImages(images, {stranger}, 0)) << "nothing of the sheet: no reorder";
    EXPECT_FALSE(Rules::reorderedImages(images, {}, 0));
    EXPECT_FALSE(Rules::reorderedImages({}, {id(0)}, 0));
}

TEST(ImageTableRules, DraggedRowsTravelAsUpperCaseUUIDLinesAndOnlyUUIDsComeBack) {
    const UUID a = *UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const UUID b = UUID::random();
    const std::string text = Rules::pasteboardText({a, b});
    EXPECT_EQ(text, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F\n" + b.uuidString());
    EXPECT_EQ(Rules::idsFromPasteboardText(text), (std::vector<UUID>{a, b}));
    EXPECT_EQ(Rules::idsFromPasteboardText("not a uuid\n\n" + a.uuidString() + "\r\nE621E1F8-C36C-495A-93FC\n" +
                                           b.uuidString() + "x"),
              (std::vector<UUID>{a}));
    EXPECT_TRUE(Rules::idsFromPasteboardText("").empty());
}

TEST(ImageTableRules, DropsTakeImageFilesByExtensionInAnyCase) {
    namespace fs = std::filesystem;
    EXPECT_EQ(Rules::droppedImageURLs({"/d/folder", "/d/sheet.pdf", "/d/notes.txt", "/d/A.TIF", "/d/b.Jpeg",
                                       "/d/c.psd", "/d/.tif", "/d/d.gif"}),
              (std::vector<fs::path>{"/d/A.TIF", "/d/b.Jpeg", "/d/c.psd", "/d/d.gif"}));
}

TEST(ImageTableRules, TheProfileButtonNamesTheImagesProfileOrTheSheets) {
    TileProfile paperA;
    paperA.name = "Paper A";
    TileProfile own;
    own.name = "Warm Tone";
    PlacedImage image{.id = UUID::random(), .sourceURL = FileURL(std::filesystem::path("/s/a.tif"))};
    EXPECT_EQ(Rules::profileButtonTitle(image, paperA), "Paper A (sheet) \u25BE");
    EXPECT_EQ(Rules::profileButtonTitle(image, std::nullopt), "Assign Profile\u2026");
    image.profile = own;
    EXPECT_EQ(Rules::profileButtonTitle(image, paperA), "Warm Tone \u25BE");
    EXPECT_EQ(Rules::profileButtonTitle(image, std::nullopt), "Warm Tone \u25BE");
}

TEST(ImageTableRules, SelectedRowsSelectTheirImagesAnchoredAtTheClickedRow) {
    const std::vector<PlacedImage> images = fiveImages();
    const auto id = [&](int i) { return images[static_cast<std::size_t>(i)].id; };
    struct Case {
        std::vector<int> rows;
        std::optional<int> current;
        std::unordered_set<UUID> ids;
        std::optional<UUID> anchor;
    };
    for (const Case& c : std::vector<Case>{
             {{3, 1}, 1, {id(1), id(3)}, id(1)},          // the clicked row
             {{3, 1}, 4, {id(1), id(3)}, id(3)},          // the clicked row left the selection: the last one
             {{0, 2}, std::nullopt, {id(0), id(2)}, id(2)},
             {{2, 7, -1}, 7, {id(2)}, id(2)},             // rows beyond the images are ignored
             {{}, 2, {}, std::nullopt},
         }) {
        const Rules::TableSelection selection = Rules::selectionForRows(images, c.rows, c.current);
        EXPECT_EQ(selection.ids, c.ids);
        EXPECT_EQ(selection.anchor, c.anchor);
    }
}

TEST(ImageTableRules, ARightClickOffersNothingOutsideTheRowsAndSelectsAnUnselectedRowAlone) {
    using Click = Rules::MenuClick;
    EXPECT_EQ(Rules::menuClick(-1, 3, false), Click::empty);
    EXPECT_EQ(Rules::menuClick(3, 3, false), Click::empty);
    EXPECT_EQ(Rules::menuClick(0, 0, false), Click::empty);
    EXPECT_EQ(Rules::menuClick(1, 3, false), Click::selectRowAlone);
    EXPECT_EQ(Rules::menuClick(1, 3, true), Click::keepSelection);
}

}  // namespace
