// Where added images go: the placement preference in the user defaults, the first frame of an image, the flow
// into free space with its overflow note, and the whole add — real TIFF, PNG and JPEG files (with and without a
// stated resolution) decoded by the real source-image cache, the main queue pumped — including files that never
// decode, and a canvas that is gone before its decode completes.
#include "sheet_canvas_support.h"

#include "app/base/recent_documents.h"
#include "app/sheet/new_image_placement.h"
#include "app/sheet/sheet_renderer.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/serial_queue.h"
#include "platform/settings.h"

#include <cstdio>
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace base;
using namespace sheet;

using canvastest::CanvasTest;
using canvastest::tile;
namespace fs = std::filesystem;
using platform::Json;

namespace {

// x and y are the lower left corner, with y growing upwards: an image 72 high that touches the top
// of the printable area at 774 has y = 702. Callers whose frames come out of a division by a
// resolution pass a wider tolerance.
void expectRect(const PageRect& actual, double x, double y, double width, double height, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.origin.x, x, tolerance);
    EXPECT_NEAR(actual.origin.y, y, tolerance);
    EXPECT_NEAR(actual.size.width, width, tolerance);
    EXPECT_NEAR(actual.size.height, height, tolerance);
}

// One shared settings object, which both the preference and these tests read and write; a value
// set here is what the preference sees next.
platform::Settings& defaults() {
    return platform::Settings::standard();
}

// ---- the preference ----

class PlacementPreference : public ::testing::Test {
protected:
    testing_support::IsolatedHome home;
};

TEST_F(PlacementPreference, StoredModesAndResolutionsReadWithTheirFallbacks) {
    using Mode = NewImagePlacementMode;
    // With nothing stored yet, actual size is the mode.
    EXPECT_EQ(NewImagePlacementPreference::mode(), Mode::actualSize);
    struct Case {
        Json stored;
        Mode expected;
    };
    // A number must be whole and name a mode: 2.0 counts as 2, but 2.5 is not cut down to it, and
    // the text "2" is not parsed. Whatever cannot be used reads as actual size, not as an error.
    const Case modes[] = {{7, Mode::actualSize},   {-1, Mode::actualSize},      {"2", Mode::actualSize},
                          {2.5, Mode::actualSize}, {0, Mode::fitToPage},        {2, Mode::fixedResolution},
                          {2.0, Mode::fixedResolution}, {true, Mode::actualSize}};
    for (const Case& c : modes) {
        defaults().set(NewImagePlacementPreference::modeKey, c.stored);
        EXPECT_EQ(NewImagePlacementPreference::mode(), c.expected) << c.stored.dump();
    }
    NewImagePlacementPreference::setMode(Mode::fitToPage);
    // The mode is stored as its plain number, 0 for fit to page.
    EXPECT_EQ(defaults().value(NewImagePlacementPreference::modeKey), Json(0));

    EXPECT_EQ(NewImagePlacementPreference::fixedPPI(), 360.0);
    struct Written {
        double given;
        double stored;
    };
    // The setter raises anything below 1 to 1 before storing, so 0.5, 0 and -20 are all stored as
    // 1, while 240 passes unchanged.
    for (const Written w : {Written{0.5, 1.0}, Written{0, 1.0}, Written{-20, 1.0}, Written{240, 240}}) {
        NewImagePlacementPreference::setFixedPPI(w.given);
        // Written to the file, as another window (or the next launch) reads it.
        EXPECT_EQ(platform::Settings::atFile(defaults().file())->doubleValue(NewImagePlacementPreference::fixedPPIKey),
                  w.stored)
            << w.given;
        EXPECT_EQ(NewImagePlacementPreference::fixedPPI(), w.stored);
    }
    // Values put in the settings without going through the setter are treated differently: a zero,
    // a negative number or a text reads as the default of 360, not as the setter's minimum of 1.
    for (const Json& unusable : {Json(0), Json(-5.0), Json("300")}) {
        defaults().set(NewImagePlacementPreference::fixedPPIKey, unusable);
        EXPECT_EQ(NewImagePlacementPreference::fixedPPI(), 360.0) << unusable.dump();
    }
}

TEST_F(PlacementPreference, PlacedSizeOfEachMode) {
    using Mode = NewImagePlacementMode;
    struct Case {
        const char* name;
        Mode mode;
        double fixed;
        double width, height;
        std::optional<PageSize> dpi;
        std::optional<PageSize> expected;
    };
    // Sizes are pixels / resolution × 72 points, each axis on its own: 3600 / 360 × 72 = 720. In
    // the row with 300 across and 0 down, the width uses the file's 300 (3000 / 300 × 72 = 720)
    // and the height falls back to 360 (3600 / 360 × 72 = 720). Fit to page has no size of its own
    // and gives nothing, as does an image without pixels on either axis.
    const Case cases[] = {
        {"actual, no resolution", Mode::actualSize, 360, 3600, 2400, std::nullopt, PageSize{720, 480}},
        {"actual, own resolution", Mode::actualSize, 360, 3000, 1500, PageSize{300, 150}, PageSize{720, 720}},
        {"actual, 300 across and 0 down", Mode::actualSize, 360, 3000, 3600, PageSize{300, 0}, PageSize{720, 720}},
        {"fixed 300", Mode::fixedResolution, 300, 3600, 2400, std::nullopt, PageSize{864, 576}},
        {"fixed ignores the file", Mode::fixedResolution, 300, 3600, 2400, PageSize{72, 72}, PageSize{864, 576}},
        {"fit to page", Mode::fitToPage, 360, 3600, 2400, PageSize{300, 300}, std::nullopt},
        {"actual, no pixels", Mode::actualSize, 360, 0, 2400, std::nullopt, std::nullopt},
        {"fixed, no pixels", Mode::fixedResolution, 300, 3600, -1, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewImagePlacementPreference::setMode(c.mode);
        // Set in every row, including those whose mode is not the fixed one, so no row depends on
        // what an earlier one stored.
        NewImagePlacementPreference::setFixedPPI(c.fixed);
        EXPECT_EQ(NewImagePlacementPreference::placedSize(c.width, c.height, c.dpi), c.expected);
    }
    EXPECT_EQ(NewImagePlacementModes::title(Mode::actualSize), "Actual size (100%)");
    EXPECT_EQ(NewImagePlacementModes::fromRawValue(3), std::nullopt);
}

// ---- first frames and the flow ----

using CanvasPlacement = CanvasTest;

TEST_F(CanvasPlacement, InitialFramesCascadeFromTheTopLeftOfThePrintableArea) {
    struct Case {
        const char* name;
        NewImagePlacementMode mode;
        SourceImageCache::PixelSize pixels;
        std::optional<SourceImageCache::PixelSize> dpi;
        // The place within the batch, counted from 0; each step moves the frame 24 points right
        // and 24 down.
        std::size_t index;
        PageRect expected;
    };
    const double share = 0.45 * 576;  // 259.2: the fit-to-page square
    // Index 2 shows the cascade: x = 18 + 2 × 24 = 66 and y = 774 - 72 - 48 = 654. Ten pixels
    // would be 2 points, so the tiny image is raised to 24 × 24. Fit to page keeps the proportions
    // inside the square: 259.2 × 172.8. At index 40 the cascade would reach x = 978 and y = -330;
    // the frame is held at 588 and -120, its last 24 points still showing.
    const Case cases[] = {
        {"actual size", NewImagePlacementMode::actualSize, {3600, 2400}, std::nullopt, 0, {18, 294, 720, 480}},
        {"third of a batch", NewImagePlacementMode::actualSize, {720, 360}, std::nullopt, 2, {66, 654, 144, 72}},
        {"tiny image", NewImagePlacementMode::actualSize, {10, 10}, std::nullopt, 0, {18, 750, 24, 24}},
        {"unreadable file", NewImagePlacementMode::actualSize, {0, 0}, std::nullopt, 0,
         {18, 774 - share, share, share}},
        {"fit to page", NewImagePlacementMode::fitToPage, {3600, 2400}, SourceImageCache::PixelSize{300, 300}, 1,
         {42, 774 - 172.8 - 24, share, 172.8}},
        // Far down a long batch: kept with 24 points on the paper.
        {"cascade off the paper", NewImagePlacementMode::actualSize, {720, 720}, std::nullopt, 40,
         {588, 24 - 144, 144, 144}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // initialFrame takes the mode from the stored preference, not as an argument, so it has to
        // be set first.
        NewImagePlacementPreference::setMode(c.mode);
        const PageRect frame = canvas.initialFrame(c.pixels, c.dpi, c.index);
        expectRect(frame, c.expected.origin.x, c.expected.origin.y, c.expected.size.width, c.expected.size.height,
                   1e-6);
    }
}

TEST_F(CanvasPlacement, AnAddedImageGoesTwelvePointsBelowTheLowestReservedBottom) {
    PlacedImage above = tile(18, 600, 100, 100);
    // The margin counts as taken space: the reserved edge lies 10 points below the frame's bottom
    // at 600. The other image ends at 650 and so has no say.
    above.margins.bottom = 10;
    PlacedImage other = tile(300, 650, 50, 50);
    // Starts lower than both others. Its own old position must be left out when the lowest edge is
    // sought, or it would be pushed further down.
    PlacedImage added = tile(18, 18, 100, 50);
    // Listed in the middle on purpose: the check below finds it still at index 1, so flowing it
    // does not reorder the list.
    place({above, added, other});
    EXPECT_EQ(canvas.placeAddedImages({added.id}), std::nullopt);
    // Lowest reserved edge 590; the band's top 578.
    expectRect(canvas.document().images[1].frame, 18, 528, 100, 50);

    // Nothing listed: nothing moves.
    const std::vector<PlacedImage> before = canvas.document().images;
    EXPECT_EQ(canvas.placeAddedImages({UUID::random()}), std::nullopt);
    EXPECT_EQ(canvas.document().images, before);
}

TEST_F(CanvasPlacement, WhatDoesNotFitIsStackedOnTopAndReported) {
    // The printable area is 576 wide and 756 high. This one fits; the next is too wide at 700 and
    // the third too tall at 800. The last would fit an empty sheet, but 500 + 12 + 300 = 812 is
    // too wide for the same row, and too little height is left below 700.
    const PlacedImage fits = tile(0, 0, 500, 700);
    const PlacedImage tooWide = tile(0, 0, 700, 100);
    const PlacedImage tooTall = tile(0, 0, 100, 800);
    const PlacedImage misfit = tile(0, 0, 300, 300);
    place({tooWide, fits, misfit, tooTall});
    // Takes positions in the list, not ids, and returns the note instead of sending it.
    const auto note = canvas.placeImages({0, 1, 2, 3}, canvas.document().layout.imageableBounds, 12);
    EXPECT_EQ(note,
              "2 images are larger than the printable area at their size — left at that size, top left · "
              "1 image did not fit at its size — stacked at the top left");
    // The placed one first; the stacked ones after it, in their order, cascading from the top left.
    EXPECT_EQ(documentIDs(), (std::vector<UUID>{fits.id, tooWide.id, misfit.id, tooTall.id}));
    const auto& images = canvas.document().images;
    expectRect(images[0].frame, 18, 74, 500, 700);
    // The cascade counts the stacked images alone, so the first of them is at step 0: y = 774 -
    // 100 = 674. The next is one step on, at x = 42 and y = 774 - 300 - 24 = 450, and the last two
    // steps on, at x = 66 and y = 774 - 800 - 48 = -74.
    expectRect(images[1].frame, 18, 674, 700, 100);
    expectRect(images[2].frame, 42, 450, 300, 300);
    expectRect(images[3].frame, 66, -74, 100, 800);

    struct Note {
        std::size_t oversized, misfits;
        std::optional<std::string> text;
    };
    // Covers the wording for one and for several images, and that two zero counts give no note at
    // all, not an empty text.
    const Note notes[] = {
        {0, 0, std::nullopt},
        {1, 0, "1 image is larger than the printable area at its size — left at that size, top left"},
        {0, 3, "3 images did not fit at their size — stacked at the top left"},
    };
    for (const Note& n : notes) EXPECT_EQ(SheetCanvas::overflowNote(n.oversized, n.misfits), n.text);
}

// ---- adding real files ----

void writeJPEG(const fs::path& path, int width, int height, std::optional<int> dpi) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // libjpeg reports through this structure even while the compressor is being created, so it has
    // to be in place before jpeg_create_compress.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    // The components and colour space have to be set before jpeg_set_defaults, which picks its
    // settings from them.
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    if (dpi) {
        // Unit 1 means dots per inch. This must follow jpeg_set_defaults, which resets the density
        // to unit 0, a bare ratio; without a dpi that remains, and the file states no resolution.
        info.density_unit = 1;
        info.X_density = static_cast<UINT16>(*dpi);
        info.Y_density = static_cast<UINT16>(*dpi);
    }
    jpeg_start_compress(&info, TRUE);
    // One mid-grey row of three bytes a pixel, handed over again for every line of the image.
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3, 128);
    for (int y = 0; y < height; ++y) {
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    // Writes out what is still buffered, so it has to come before the file is closed; libjpeg
    // leaves the closing to the caller.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

imaging::Image gray(int width, int height, std::optional<double> dpi) {
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::gray8(), imaging::ColorTag::sRGB());
    // Filled row by row through rowAs, so nothing is assumed about how one row follows another in
    // memory.
    for (int y = 0; y < height; ++y) std::fill_n(image->rowAs<std::uint8_t>(y), width, std::uint8_t(90));
    if (dpi) image->setResolution(imaging::Resolution{*dpi, *dpi});
    return std::move(*image);
}

// Keeps the paths in the order they are noted, so a test can check which files were reported and
// that the others were not.
class RecordingRecents : public RecentDocuments {
public:
    void noteNewRecentDocument(const fs::path& url) override { noted.push_back(url); }
    std::vector<fs::path> noted;
};

class CanvasAdding : public CanvasTest {
protected:
    // The body runs after the members are built, so `recents` exists when its address is handed
    // out. The destructor takes it back before the members go, so the pointer does not outlast the
    // object.
    CanvasAdding() { RecentDocuments::setCurrent(&recents); }
    ~CanvasAdding() override { RecentDocuments::setCurrent(nullptr); }

    fs::path tiff(const std::string& name, int width, int height, std::optional<double> dpi) {
        const fs::path path = folder.path() / name;
        // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot stand in a
        // function that has to return a path.
        EXPECT_TRUE(imaging::writeTIFF(path, gray(width, height, dpi)));
        return path;
    }
    fs::path png(const std::string& name, int width, int height, std::optional<double> dpi) {
        const fs::path path = folder.path() / name;
        EXPECT_TRUE(imaging::writePNG(path, gray(width, height, dpi)));
        return path;
    }
    fs::path jpeg(const std::string& name, int width, int height, std::optional<int> dpi) {
        const fs::path path = folder.path() / name;
        writeJPEG(path, width, height, dpi);
        return path;
    }
    // Lets the decodes finish and runs their completions.
    void finishDecoding() {
        // The order matters: the decodes put their completions on the main queue, so pumping
        // before they have finished could leave some waiting.
        canvas.cache->drainDecodeQueue();
        platform::MainQueue::pump();
    }

    platform::TemporaryDirectory folder{"canvas-adding"};
    RecordingRecents recents;
};

TEST_F(CanvasAdding, FilesAtTheirPrintSizeFlowFromTheTopLeftAndTheLastIsSelected) {
    // 300 ppi TIFF, PNG without resolution, JPEG stating 240 ppi.
    const fs::path a = tiff("a.tif", 600, 300, 300.0);
    const fs::path b = png("b.png", 360, 720, std::nullopt);
    const fs::path c = jpeg("c.jpg", 480, 240, 240);
    // The flag asks for the files to be noted as recent documents; the next test passes false and
    // finds none. The sizes come to 600 / 300 × 72 = 144 by 72, 360 / 360 × 72 = 72 by 144, and
    // 480 / 240 × 72 = 144 by 72.
    canvas.addImages({a, b, c}, true);
    // The images are in the document before any completion has run, and the list change is
    // reported at this point too.
    EXPECT_EQ(canvas.document().images.size(), 3u);
    EXPECT_EQ(host.undo.undoActionName(), "Add Images");
    EXPECT_EQ(observer.changes, canvastest::imageListChanges);
    reset();

    finishDecoding();
    const auto& images = canvas.document().images;
    ASSERT_EQ(images.size(), 3u);
    // With gaps of 12 the three need 144 + 12 + 72 + 12 + 144 = 384 points, which fits one row of
    // 576. Tops line up at 774, so the lower images have the higher y.
    expectRect(images[0].frame, 18, 774 - 72, 144, 72, 1e-6);
    expectRect(images[1].frame, 18 + 144 + 12, 774 - 144, 72, 144, 1e-6);
    expectRect(images[2].frame, 18 + 144 + 12 + 72 + 12, 774 - 72, 144, 72, 1e-6);
    EXPECT_EQ(canvas.selectedIDs(), (ImageIDSet{images[2].id}));
    EXPECT_EQ(canvas.anchorID(), images[2].id);
    EXPECT_EQ(recents.noted, (std::vector<fs::path>{a, b, c}));
    // One report for the whole batch, with the files in the order given, not one for each file.
    EXPECT_EQ(observer.finished, (std::vector<std::vector<fs::path>>{{a, b, c}}));
    EXPECT_TRUE(observer.notes.empty());
    // The completion is no step of its own: undo takes the whole batch back.
    EXPECT_EQ(host.undo.undoCount(), 1u);
    host.undo.undo();
    EXPECT_TRUE(canvas.document().images.empty());
    EXPECT_TRUE(canvas.selectedIDs().empty());
}

TEST_F(CanvasAdding, OneMoreImageGoesIntoTheBandBelowAndItsUndoKeepsOnlyTheOldAnchor) {
    const fs::path first = tiff("first.tif", 720, 720, 360.0);
    canvas.addImages({first}, false);
    finishDecoding();
    ASSERT_EQ(canvas.document().images.size(), 1u);
    const UUID firstID = canvas.document().images[0].id;
    // Taken after the decode, so it holds the first image in its final place, which the undo
    // further down must bring back exactly.
    const std::vector<PlacedImage> before = canvas.document().images;
    EXPECT_EQ(host.undo.undoActionName(), "Add Image");
    EXPECT_TRUE(recents.noted.empty());

    const fs::path second = tiff("second.tif", 360, 360, 360.0);
    canvas.addImages({second}, false);
    finishDecoding();
    ASSERT_EQ(canvas.document().images.size(), 2u);
    // 144 × 144 at the top; the second 12 points below it.
    expectRect(canvas.document().images[1].frame, 18, 774 - 144 - 12 - 72, 72, 72, 1e-6);

    host.undo.undo();
    EXPECT_EQ(canvas.document().images, before);
    // The second image was selected when its batch completed; undoing the add hands the selection
    // back to the image that was the anchor before.
    EXPECT_EQ(canvas.selectedIDs(), (ImageIDSet{firstID}));
    EXPECT_EQ(canvas.anchorID(), firstID);
}

TEST_F(CanvasAdding, FitToPageArrangesAnEmptySheetAndCascadesOnAFullOne) {
    NewImagePlacementPreference::setMode(NewImagePlacementMode::fitToPage);
    std::vector<fs::path> files;
    for (int i = 0; i < 3; ++i) files.push_back(tiff("grid" + std::to_string(i) + ".tif", 300, 200, std::nullopt));
    canvas.addImages(files, false);
    finishDecoding();
    ASSERT_EQ(canvas.document().images.size(), 3u);
    // The expected grid comes from the renderer itself, fed with the pixel sizes, the printable
    // area and a gap of 12. Both sides run the same arithmetic, so the frames are compared
    // exactly.
    const std::vector<PageRect> grid = SheetRenderer::autoArrangeFrames(
        std::vector<PageSize>(3, PageSize{300, 200}), std::vector<MarginInsets>(3),
        canvas.document().layout.imageableBounds, 12);
    ASSERT_EQ(grid.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(canvas.document().images[i].frame, grid[i]) << i;
    EXPECT_EQ(host.undo.undoCount(), 1u);  // the arrangement is part of the add

    // The same image twice onto a sheet that has images: a cascade of 24 points.
    const fs::path again = tiff("again.tif", 300, 200, std::nullopt);
    // The same path twice makes two images. The sheet is no longer empty, so the grid is left
    // alone and the new ones cascade.
    canvas.addImages({again, again}, false);
    finishDecoding();
    ASSERT_EQ(canvas.document().images.size(), 5u);
    const PageRect& one = canvas.document().images[3].frame;
    const PageRect& two = canvas.document().images[4].frame;
    EXPECT_DOUBLE_EQ(two.origin.x - one.origin.x, 24);
    EXPECT_DOUBLE_EQ(one.origin.y - two.origin.y, 24);
    // The cascade starts over with each batch: the first image of this one is at step 0, although
    // three are on the sheet already.
    EXPECT_DOUBLE_EQ(one.origin.x, 18);
    EXPECT_TRUE(observer.notes.empty());
}

TEST_F(CanvasAdding, FilesThatNeverDecodeArePlacedThenRemovedAndUndoRestoresTheSheetBeforeTheBatch) {
    // No file is written at this path. The image must still survive, because a completed batch
    // removes the images of its own failed files and not others.
    const std::vector<UUID> old = place({tile(300, 300, 60, 60, (folder.path() / "old.tif").string())});
    canvas.selectImage(old[0]);
    const std::vector<PlacedImage> before = canvas.document().images;

    const fs::path empty = folder.path() / "empty.tif";
    testing_support::writeText(empty, "");
    const fs::path directory = folder.path() / "x.tif";
    fs::create_directory(directory);
    const fs::path good = tiff("good.tif", 200, 100, 100.0);
    const fs::path truncated = folder.path() / "truncated.tif";
    {
        // The first third of a valid file: its start is genuine, but the image cannot be decoded
        // in full.
        const std::string bytes = testing_support::readText(good);
        testing_support::writeText(truncated, bytes.substr(0, bytes.size() / 3));
    }
    const fs::path gif = folder.path() / "picture.gif";
    testing_support::writeText(gif, "GIF89a\x01\x00\x01\x00");
    const fs::path bmp = folder.path() / "picture.bmp";
    testing_support::writeText(bmp, "BM");

    canvas.addImages({empty, directory, truncated, good, gif, bmp}, true);
    // The old image and all six files, since none is turned away before its decode has been tried.
    ASSERT_EQ(canvas.document().images.size(), 7u);
    // An unreadable header gives the fallback square, never a zero-size tile.
    EXPECT_GE(canvas.document().images[1].frame.width(), 24);
    finishDecoding();
    // Five of the six failed and are gone; the good one now follows the old image, and it alone is
    // noted and reported as finished.
    ASSERT_EQ(canvas.document().images.size(), 2u);
    EXPECT_EQ(canvas.document().images[1].sourceURL.path(), good);
    EXPECT_EQ(recents.noted, (std::vector<fs::path>{good}));
    EXPECT_EQ(observer.finished, (std::vector<std::vector<fs::path>>{{good}}));

    // A single undo must reach the sheet before the batch, not a state in between that still shows
    // the images removed on completion.
    host.undo.undo();
    EXPECT_EQ(canvas.document().images, before);
    EXPECT_EQ(canvas.anchorID(), old[0]);

    // A batch in which nothing decodes selects nothing and tells no one it finished.
    canvas.addImages({empty, gif}, false);
    finishDecoding();
    EXPECT_EQ(canvas.document().images, before);
    // The old image was selected before this batch, and its selection is not brought back when
    // nothing decodes.
    EXPECT_TRUE(canvas.selectedIDs().empty());
    // Still the one report of the first batch.
    EXPECT_EQ(observer.finished.size(), 1u);
}

TEST_F(CanvasAdding, NothingAddableAddsNothing) {
    canvas.addImages({}, true);
    // A relative path, and one with a zero byte in the middle. The length of 8 is given because
    // the string would otherwise end at that byte and become "/a".
    canvas.addImages({"relative/a.tif", fs::path(std::string("/a\0b.tif", 8))}, true);
    EXPECT_TRUE(canvas.document().images.empty());
    // Not even an empty undo step or a change report may be left behind.
    EXPECT_FALSE(host.undo.canUndo());
    EXPECT_TRUE(observer.changes.empty());
}

TEST_F(CanvasAdding, ACompletionAfterTheCanvasIsGoneDoesNothing) {
    const fs::path file = tiff("late.tif", 100, 100, std::nullopt);
    // Shared, so that the cache outlives the canvas and can finish the decode asked for inside the
    // block.
    auto cache = std::make_shared<SourceImageCache>();
    {
        SheetCanvas gone(cache);
        gone.addObserver(observer);
        gone.addImages({file}, true);
    }
    cache->drainDecodeQueue();
    // At least one completion must really have run; without this check the test would also pass if
    // none had been queued.
    EXPECT_GE(platform::MainQueue::pump(), 1u);
    EXPECT_TRUE(recents.noted.empty());
    EXPECT_TRUE(observer.finished.empty());
}

TEST_F(CanvasAdding, ApplyingThePlacementSizeResizesFromTheDecodedFilesAsOneStep) {
    const fs::path a = tiff("a.tif", 720, 360, 360.0);
    const fs::path b = tiff("b.tif", 360, 360, std::nullopt);
    canvas.addImages({a, b}, false);
    finishDecoding();
    // Edited straight in the document, which is why documentDidChange follows. The size of 30 × 30
    // has nothing to do with the file, so a correct result below has to come from the decoded
    // pixels.
    canvas.document().images[1].rotationQuarterTurns = 1;
    canvas.document().images[1].frame.size = {30, 30};
    canvas.documentDidChange();
    // Leaves the history empty, so the count of 1 below belongs to applying the size alone.
    host.undo.removeAllActions();

    NewImagePlacementPreference::setMode(NewImagePlacementMode::fixedResolution);
    NewImagePlacementPreference::setFixedPPI(180);
    canvas.applyPlacementSizeToAll();
    // A reference to the document's own list, so the checks after the auto-arrangement read the
    // new frames through it.
    const auto& images = canvas.document().images;
    // 720 / 180 × 72 = 288 by 144. The second follows at 18 + 288 + 12 = 318 and measures 144 both
    // ways, so its quarter turn does not show in the size.
    expectRect(images[0].frame, 18, 774 - 144, 288, 144, 1e-6);
    expectRect(images[1].frame, 18 + 288 + 12, 774 - 144, 144, 144, 1e-6);
    EXPECT_EQ(host.undo.undoActionName(), "Apply Placement Size");
    EXPECT_EQ(host.undo.undoCount(), 1u);

    // Auto-Arrange in fit-to-page mode grids the decoded sizes, the turned one swapped.
    NewImagePlacementPreference::setMode(NewImagePlacementMode::fitToPage);
    canvas.autoArrange(true, 12);
    const std::vector<PageRect> grid = SheetRenderer::autoArrangeFrames(
        {PageSize{720, 360}, PageSize{360, 360}}, std::vector<MarginInsets>(2), canvas.document().layout.imageableBounds,
        12);
    EXPECT_EQ(images[0].frame, grid.at(0));
    EXPECT_EQ(images[1].frame, grid.at(1));
    EXPECT_EQ(host.undo.undoActionName(), "Auto-Arrange");
}

}  // namespace
