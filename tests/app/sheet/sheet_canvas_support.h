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

class RecordingHost : public SheetCanvasHost {
public:
    PageSize boundsSize() const override { return bounds; }
    std::optional<double> windowBackingScaleFactor() const override { return backing; }
    std::optional<Screen> screen() const override { return screenFacts; }
    std::optional<PageSize> clipViewSize() const override { return clip; }
    void setFrameSize(PageSize size) override {
        bounds = size;
        frameSizes.push_back(size);
    }
    void setNeedsDisplay() override { ++fullRedraws; }
    void setNeedsDisplayInRect(const PageRect& rect) override { partialRedraws.push_back(rect); }
    platform::UndoManager* undoManager() override { return inWindow ? &undo : nullptr; }
    bool isKeyFocus() const override { return keyFocus; }
    void eyedropperTrackingChanged(bool enabled) override { tracking.push_back(enabled); }

    PageSize bounds{660, 840};
    std::optional<double> backing = 1.0;
    std::optional<Screen> screenFacts;
    std::optional<PageSize> clip;
    std::vector<PageSize> frameSizes;
    int fullRedraws = 0;
    std::vector<PageRect> partialRedraws;
    platform::UndoManager undo;
    bool inWindow = true;
    bool keyFocus = false;
    std::vector<bool> tracking;
};

class RecordingObserver : public SheetCanvasObserver {
public:
    void sheetDidChange(SheetCanvas&, SheetChanges change) override { changes.push_back(change); }
    void sheetDidNote(SheetCanvas&, const std::string& note) override { notes.push_back(note); }
    void sheetDidFinishAddingImages(SheetCanvas&, const std::vector<std::filesystem::path>& urls) override {
        finished.push_back(urls);
    }
    void sheetDidRefuseImages(SheetCanvas&, const std::vector<RefusedImage>& files) override {
        refused.push_back(files);
    }

    // One entry per notification.
    std::vector<SheetChanges> changes;
    std::vector<std::string> notes;
    std::vector<std::vector<std::filesystem::path>> finished;
    std::vector<std::vector<RefusedImage>> refused;
};

inline const std::vector<SheetChanges> selectionChanges{SheetChange::selection};
inline const std::vector<SheetChanges> imageListChanges{SheetChange::imageList};
inline const std::vector<SheetChanges> frameChanges{SheetChange::frames};

inline PlacedImage tile(double x, double y, double width, double height, const std::string& file = "/sheet/a.tif") {
    PlacedImage image{.id = UUID::random(), .sourceURL = FileURL(std::filesystem::path(file))};
    image.frame = PageRect(x, y, width, height);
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
    std::vector<UUID> place(const std::vector<PlacedImage>& images) {
        canvas.setImages(images);
        std::vector<UUID> ids;
        for (const PlacedImage& image : images) ids.push_back(image.id);
        reset();
        return ids;
    }
    // `count` tiles of 50 × 40 in a row along the top.
    std::vector<UUID> placeRow(int count) {
        std::vector<PlacedImage> images;
        for (int i = 0; i < count; ++i) images.push_back(tile(30 + 60.0 * i, 700, 50, 40));
        return place(images);
    }
    void reset() {
        observer.changes.clear();
        host.fullRedraws = 0;
        host.partialRedraws.clear();
    }
    std::vector<UUID> documentIDs() const {
        std::vector<UUID> ids;
        for (const PlacedImage& image : canvas.document().images) ids.push_back(image.id);
        return ids;
    }

    testing_support::IsolatedHome home;
    RecordingHost host;
    RecordingObserver observer;
    SheetCanvas canvas;
};

}  // namespace canvastest
