// The sheet canvas without a toolkit: a recording host (sizes, screen, redraws, the window's undo manager) and
// a recording observer, a canvas wired to both, and images placed on it.
#pragma once

#include "app/sheet/sheet_canvas.h"
#include "platform/undo_manager.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace canvastest {

// Each getter answers from a public field, so a test sets up a view, window or screen by assigning
// fields before it calls the canvas, and the setters leave a count or a list to compare
// afterwards.
class RecordingHost : public sheet::SheetCanvasHost {
public:
    sheet::PageSize boundsSize() const override { return bounds; }
    std::optional<double> windowBackingScaleFactor() const override { return backing; }
    std::optional<Screen> screen() const override { return screenFacts; }
    std::optional<sheet::PageSize> clipViewSize() const override { return clip; }
    // Storing the size in bounds as well as in the record lets the next scale or transform be
    // worked out from the new frame, as it would be with a real view.
    void setFrameSize(sheet::PageSize size) override {
        bounds = size;
        frameSizes.push_back(size);
    }
    void setNeedsDisplay() override { ++fullRedraws; }
    void setNeedsDisplayInRect(const sheet::PageRect& rect) override { partialRedraws.push_back(rect); }
    // Out of a window the canvas gets null, yet the manager itself lives on, so a test can still
    // check that its stack stayed empty.
    platform::UndoManager* undoManager() override { return inWindow ? &undo : nullptr; }
    bool isKeyFocus() const override { return keyFocus; }
    void eyedropperTrackingChanged(bool enabled) override { tracking.push_back(enabled); }

    // Letter paper of 612 × 792 plus 24 points on each side, which gives a fit scale of exactly 1:
    // sheet and view distances are then equal.
    sheet::PageSize bounds{660, 840};
    std::optional<double> backing = 1.0;
    std::optional<Screen> screenFacts;
    // Empty stands for a canvas that is not inside a scroll area.
    std::optional<sheet::PageSize> clip;
    std::vector<sheet::PageSize> frameSizes;
    int fullRedraws = 0;
    std::vector<sheet::PageRect> partialRedraws;
    platform::UndoManager undo;
    bool inWindow = true;
    bool keyFocus = false;
    std::vector<bool> tracking;
};

class RecordingObserver : public sheet::SheetCanvasObserver {
public:
    void sheetDidChange(sheet::SheetCanvas&, sheet::SheetChanges change) override { changes.push_back(change); }
    void sheetDidNote(sheet::SheetCanvas&, const std::string& note) override { notes.push_back(note); }
    void sheetDidFinishAddingImages(sheet::SheetCanvas&, const std::vector<std::filesystem::path>& urls) override {
        finished.push_back(urls);
    }
    void sheetDidRefuseImages(sheet::SheetCanvas&, const std::vector<sheet::RefusedImage>& files) override {
        refused.push_back(files);
    }

    // One entry per notification.
    std::vector<sheet::SheetChanges> changes;
    std::vector<std::string> notes;
    std::vector<std::vector<std::filesystem::path>> finished;
    std::vector<std::vector<sheet::RefusedImage>> refused;
};

// Comparing against a list of one entry checks two things at once: that a single notification
// came, and that it carried this flag alone.
inline const std::vector<sheet::SheetChanges> selectionChanges{sheet::SheetChange::selection};
inline const std::vector<sheet::SheetChanges> imageListChanges{sheet::SheetChange::imageList};
inline const std::vector<sheet::SheetChanges> frameChanges{sheet::SheetChange::frames};

// The id is random on each call, so two tiles of the same file are still different images to the
// canvas.
inline sheet::PlacedImage tile(double x, double y, double width, double height,
                               const std::string& file = "/sheet/a.tif") {
    sheet::PlacedImage image{.id = sheet::UUID::random(), .sourceURL = sheet::FileURL(std::filesystem::path(file))};
    image.frame = sheet::PageRect(x, y, width, height);
    return image;
}

// A canvas in a window (host with an undo manager) with the observer added and the user defaults in a temporary
// home.
class CanvasTest : public ::testing::Test {
protected:
    CanvasTest() {
        canvas.setHost(&host);
        canvas.addObserver(observer);
    }

    // Puts images on the sheet and forgets the calls that caused.
    std::vector<sheet::UUID> place(const std::vector<sheet::PlacedImage>& images) {
        // The ids come back in the order of the input, which is document order, so ids[i] names
        // the i-th image. The reset has to come last, or the redraws of this setup would be
        // counted in the test.
        canvas.setImages(images);
        std::vector<sheet::UUID> ids;
        for (const sheet::PlacedImage& image : images) ids.push_back(image.id);
        reset();
        return ids;
    }
    // `count` tiles of 50 × 40 in a row along the top.
    std::vector<sheet::UUID> placeRow(int count) {
        std::vector<sheet::PlacedImage> images;
        // Tiles start 60 points apart and are 50 wide, so neighbours never touch: tile 0 spans 30
        // to 80 and tile 1 starts at 90.
        for (int i = 0; i < count; ++i) images.push_back(tile(30 + 60.0 * i, 700, 50, 40));
        return place(images);
    }
    // Clears just the change list and the redraw records. Frame sizes, tracking calls, notes and
    // the undo stack carry over, so a test that loops over cases empties the stack itself.
    void reset() {
        observer.changes.clear();
        host.fullRedraws = 0;
        host.partialRedraws.clear();
    }
    std::vector<sheet::UUID> documentIDs() const {
        std::vector<sheet::UUID> ids;
        for (const sheet::PlacedImage& image : canvas.document().images) ids.push_back(image.id);
        return ids;
    }

    // The order of these members matters. The home exists before the canvas is built, and the
    // canvas, declared last, is destroyed first, while the host and observer it was given are
    // still alive.
    testing_support::IsolatedHome home;
    RecordingHost host;
    RecordingObserver observer;
    sheet::SheetCanvas canvas;
};

}  // namespace canvastest
