// The plain rules of the background render, Save Sheet, printing and edited copies.
#include "app/print_layout/sheet_render_rules.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace sheet;

namespace {

namespace R = print_layout::SheetRenderRules;
namespace fs = std::filesystem;

// Compares plain return values with literals: save formats, progress, a log line, copy names and
// the frames of the progress indicators. Where several inputs share a rule they stand as rows of a
// local table that one loop runs through, with the input streamed into the failure text. No widget
// is made, and the copy-name test is the one that writes files, in a temporary folder. The tests
// share no state, so their order does not matter.
TEST(SheetRenderRules, SaveFormatItemsTheirFormatsAndTypes) {
    EXPECT_EQ(R::saveFormatTitles(), (std::vector<std::string>{"16-bit TIFF", "8-bit TIFF", "PNG (8-bit)"}));
    // True starts the pop-up on item 0, 16-bit TIFF, and false on item 1, 8-bit TIFF; PNG has to
    // be picked by hand.
    EXPECT_EQ(R::initialSaveFormatItem(true), 0u);
    EXPECT_EQ(R::initialSaveFormatItem(false), 1u);
    const struct {
        std::size_t item;
        NegativeFileFormat format;
        std::vector<std::string> types;
    } cases[] = {
        {0, NegativeFileFormat::tiff16, {"tiff", "tif"}},
        {1, NegativeFileFormat::tiff8, {"tiff", "tif"}},
        {2, NegativeFileFormat::png8, {"png"}},
        {7, NegativeFileFormat::tiff16, {"tiff", "tif"}},  // a pop-up without such an item: the default
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::saveFormatForItem(c.item), c.format) << c.item;
        EXPECT_EQ(R::allowedExtensionsForItem(c.item), c.types) << c.item;
    }
}

TEST(SheetRenderRules, ProgressNeverMovesBackAndStopsAtOne) {
    const struct {
        double current, fraction, expected;
    } cases[] = {{0, 0.5, 0.5}, {0.5, 0.3, 0.5}, {0.5, 1.7, 1}, {0.2, -1, 0.2}, {0.4, std::nan(""), 0.4}};
    // A fraction below the current value keeps the current one (0.5 and 0.3 stay 0.5), one above 1
    // stops at 1, and NaN leaves the bar where it was.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(R::progressValue(c.current, c.fraction), c.expected) << c.current << " " << c.fraction;
}

TEST(SheetRenderRules, RasterLogLineHasTheDepthAndTheBytesInGigabytes) {
    SheetLayout letter;
    // Both sizes are rounded to two places, so half of the 16-bit 0.09 can read 0.05.
    EXPECT_EQ(R::rasterLogLine(letter), "printSheet: 16-bit raster is 0.09 GB");
    letter.use16BitOutput = false;
    EXPECT_EQ(R::rasterLogLine(letter), "printSheet: 8-bit raster is 0.05 GB");
    SheetLayout empty;
    // Paper without area still gives a complete line, with 0.00.
    empty.paperSize = {0, 0};
    EXPECT_EQ(R::rasterLogLine(empty), "printSheet: 16-bit raster is 0.00 GB");
}

TEST(SheetRenderRules, CopyNamesAndFailureTexts) {
    EXPECT_EQ(R::editedCopyName("/photos/portrait.jpg"), "portrait-edited.tif");
    // Just the last extension goes, so "archive.v2" survives, and the copy ends in .tif whatever
    // the source was.
    EXPECT_EQ(R::editedCopyName("/photos/archive.v2.tif"), "archive.v2-edited.tif");
    EXPECT_EQ(R::exportFailedText("/out/portrait-edited.tif"), "Could not write portrait-edited.tif.");
    EXPECT_EQ(R::copiesFailedText({"b.tif"}), "Failed: b.tif\n\nThe layout stays open so the edits are not lost.");
    EXPECT_EQ(R::copiesFailedText({"a.tif", "c.png"}),
              "Failed: a.tif, c.png\n\nThe layout stays open so the edits are not lost.");

    // The first free number, asked of the real folder.
    platform::TemporaryDirectory folder("render-rules-copies");
    // The rule learns what exists through this function, so a caller can answer from elsewhere
    // than the disk.
    const auto exists = [](const fs::path& p) { return fs::exists(p); };
    EXPECT_EQ(R::firstFreeCopyPath(folder.path(), "/a/portrait.jpg", exists), folder.path() / "portrait-edited.tif");
    // Each temporary stream closes at the end of its statement, so both files exist before the
    // next call. The unnumbered name counts as the first, hence the suffixes start at 2 and the
    // next free one is 3.
    for (const char* name : {"portrait-edited.tif", "portrait-edited-2.tif"}) std::ofstream(folder.path() / name) << "x";
    EXPECT_EQ(R::firstFreeCopyPath(folder.path(), "/a/portrait.jpg", exists), folder.path() / "portrait-edited-3.tif");
}

TEST(SheetRenderRules, IndicatorsSitAlongTheBottomOfTheScrollArea) {
    // Bar: y = 20 + 300 - 2 - 10 = 308, width 500 - 4 = 496. Button: y = 308 - 4 - 24 = 280.
    // Spinner: x = 10 + (500 - 96) / 2 = 212, y = 20 + (300 - 14) / 2 = 163.
    const R::IndicatorFrames frames = R::indicatorFrames({10, 20, 500, 300}, 10, 60, 24, 96, 14);
    EXPECT_EQ(frames.bar, (R::Frame{12, 308, 496, 10}));          // 2 inside left, right and bottom
    EXPECT_EQ(frames.cancelButton, (R::Frame{12, 280, 60, 24}));  // on the bar's left, 4 above it
    EXPECT_EQ(frames.spinner, (R::Frame{212, 163, 96, 14}));      // centred
    // A width of 3 less the two insets would be -1; it is held at 0.
    EXPECT_EQ(R::indicatorFrames({0, 0, 3, 30}, 10, 60, 24, 96, 14).bar.width, 0);
}

}  // namespace
