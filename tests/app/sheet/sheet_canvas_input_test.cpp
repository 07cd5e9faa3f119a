// The sheet canvas's pointer, key and context-menu rules, through a recording host: the view is 660 × 840 with
// a letter sheet at scale 1, so a view point is the sheet point moved 24 points right and up.
#include "sheet_canvas_support.h"

#include <gtest/gtest.h>

using namespace sheet;

using canvastest::CanvasTest;
using canvastest::tile;
using Corner = SheetCanvas::Corner;
using platform::KeyModifier;
using platform::KeyModifiers;

namespace {

constexpr double inset = 24;  // sheet → view offset of the fixture

PagePoint view(double sheetX, double sheetY) {
    return {sheetX + inset, sheetY + inset};
}

void expectRect(const PageRect& actual, double x, double y, double width, double height) {
    EXPECT_NEAR(actual.minX(), x, 1e-9);
    EXPECT_NEAR(actual.minY(), y, 1e-9);
    EXPECT_NEAR(actual.width(), width, 1e-9);
    EXPECT_NEAR(actual.height(), height, 1e-9);
}

platform::KeyPress key(char32_t code, KeyModifiers modifiers = {}, bool repeat = false) {
    return {platform::utf8FromScalar(code), modifiers, repeat};
}

class SheetCanvasPointer : public CanvasTest {
protected:
    // Press at a sheet point, drag through the given sheet points, release.
    void drag(PagePoint from, const std::vector<PagePoint>& through, KeyModifiers modifiers = {}) {
        canvas.mouseDown(view(from.x, from.y), modifiers);
        for (PagePoint p : through) canvas.mouseDragged(view(p.x, p.y));
        canvas.mouseUp();
    }
    ImageIDSet set(std::initializer_list<UUID> ids) { return ImageIDSet(ids); }
};

TEST_F(SheetCanvasPointer, APressStartsTheDragItsPlaceAndModifiersCallFor) {
    // Tile 0 at (100, 100) 100 × 80; tile 1 at (300, 100).
    struct Case {
        const char* name;
        bool selectBoth;
        PagePoint at;  // sheet point
        KeyModifiers modifiers;
        SheetCanvas::DragMode mode;
        std::vector<std::size_t> selectedAfter;
    };
    const Case cases[] = {
        {"top-right handle of a single selection", false, {203, 182}, {}, SheetCanvas::DragMode::resize(Corner::topRight), {0}},
        {"bottom-left handle, just inside the tile", false, {102, 102}, {}, SheetCanvas::DragMode::resize(Corner::bottomLeft), {0}},
        {"Shift over the handle's outer part hits the paper", false, {203, 182}, KeyModifier::shift, SheetCanvas::DragMode::marquee(), {0}},
        {"Shift over the handle's inner part hits the tile", false, {198, 178}, KeyModifier::shift, SheetCanvas::DragMode::move(), {0}},
        {"no handles in a multiple selection", true, {198, 178}, {}, SheetCanvas::DragMode::move(), {0, 1}},
        {"a plain press on paper clears the selection", true, {250, 400}, {}, SheetCanvas::DragMode::marquee(), {}},
        {"Shift on paper keeps it", true, {250, 400}, KeyModifier::shift, SheetCanvas::DragMode::marquee(), {0, 1}},
        {"Command-click deselects: no drag", true, {150, 150}, KeyModifier::command, SheetCanvas::DragMode::none(), {1}},
        {"a plain click on an unselected tile selects it alone", false, {350, 150}, {}, SheetCanvas::DragMode::move(), {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<UUID> ids = place({tile(100, 100, 100, 80), tile(300, 100, 100, 80)});
        canvas.setSelection(c.selectBoth ? set({ids[0], ids[1]}) : set({ids[0]}), ids[0]);
        canvas.mouseDown(view(c.at.x, c.at.y), c.modifiers);
        EXPECT_EQ(canvas.dragMode, c.mode);
        ImageIDSet expected;
        for (std::size_t i : c.selectedAfter) expected.insert(ids[i]);
        EXPECT_EQ(canvas.selectedIDs(), expected);
        const bool drags = c.mode.kind == SheetCanvas::DragMode::Kind::move ||
                           c.mode.kind == SheetCanvas::DragMode::Kind::resize;
        EXPECT_EQ(canvas.dragUndoImages.has_value(), drags);
        EXPECT_EQ(canvas.dragOriginalFrames.size(), drags ? expected.size() : 0u);
        canvas.mouseUp();
    }
}

TEST_F(SheetCanvasPointer, TheMarqueeReplacesAddsOrFlipsWhatItTouches) {
    struct Case {
        const char* name;
        KeyModifiers modifiers;
        std::vector<std::size_t> before, after;
    };
    // The band runs from paper over tile 1's top-right corner and tile 2's bottom-left corner only.
    const Case cases[] = {
        {"plain: the hits alone", {}, {0, 1}, {1, 2}},
        {"Shift: added to the selection held at the press", KeyModifier::shift, {0}, {0, 1, 2}},
        {"Command: flipped", KeyModifier::command, {0, 1}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<UUID> ids =
            place({tile(20, 20, 50, 50), tile(100, 100, 50, 50), tile(200, 200, 50, 50)});
        ImageIDSet before;
        for (std::size_t i : c.before) before.insert(ids[i]);
        canvas.setSelection(before, std::nullopt);
        reset();
        canvas.mouseDown(view(205, 145), c.modifiers);
        canvas.mouseDragged(view(180, 180));
        EXPECT_TRUE(canvas.marqueeRectSheet);
        canvas.mouseDragged(view(145, 205));
        ASSERT_TRUE(canvas.marqueeRectSheet);
        expectRect(*canvas.marqueeRectSheet, 145, 145, 60, 60);
        EXPECT_GE(host.fullRedraws, 2);
        canvas.mouseUp();
        ImageIDSet after;
        for (std::size_t i : c.after) after.insert(ids[i]);
        EXPECT_EQ(canvas.selectedIDs(), after);
        EXPECT_FALSE(canvas.marqueeRectSheet);
        EXPECT_FALSE(host.undo.canUndo());
    }
}

TEST_F(SheetCanvasPointer, MovesSnapTheHitTileToTheGridAndStayOnThePaper) {
    struct Case {
        const char* name;
        SheetUnits units;
        bool snap;
        double dx;
        double expectedX;
        double expectedY = 36;
    };
    const Case cases[] = {
        {"imperial, 4 points: back to 36", SheetUnits::imperial, true, 4, 36},
        {"imperial, 5 points: on to 45", SheetUnits::imperial, true, 5, 45},
        {"metric: the 2.5 mm grid, both corners", SheetUnits::metric, true, 5, 72.0 * 15 / 25.4, 72.0 * 12.5 / 25.4},
        {"no grid: the pointer's way", SheetUnits::imperial, false, 4.25, 40.25},
        {"far right: the left edge stops 24 points inside", SheetUnits::imperial, true, 2000, 612 - 24},
        {"far left: 24 points of the width stay", SheetUnits::imperial, false, -2000, 24 - 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<UUID> ids = place({tile(36, 36, 60, 45)});
        canvas.units = c.units;
        canvas.snapToGrid = c.snap;
        host.undo.removeAllActions();
        drag({50, 50}, {{50 + c.dx / 2, 50}, {50 + c.dx, 50}});
        EXPECT_NEAR(canvas.document().images[0].frame.origin.x, c.expectedX, 1e-9);
        EXPECT_NEAR(canvas.document().images[0].frame.origin.y, c.expectedY, 1e-9);
        EXPECT_EQ(host.undo.undoActionName(), c.expectedX == 36 ? "" : "Move Image");
    }
}

TEST_F(SheetCanvasPointer, AGroupStopsWhenItsFirstTileReachesTheEdgeAndMovesAsOneStep) {
    const std::vector<UUID> ids = place({tile(100, 100, 50, 50), tile(400, 300, 50, 50), tile(20, 600, 40, 40)});
    canvas.snapToGrid = false;
    canvas.setSelection(set({ids[0], ids[1]}), ids[1]);
    const std::vector<PlacedImage> before = canvas.document().images;
    reset();
    drag({410, 310}, {{700, 900}, {1000, 1000}});
    // Tile 1 stops at x 588 (+188) and y 768 (+468); tile 0 moves as far.
    expectRect(canvas.document().images[1].frame, 588, 768, 50, 50);
    expectRect(canvas.document().images[0].frame, 288, 568, 50, 50);
    expectRect(canvas.document().images[2].frame, 20, 600, 40, 40);
    EXPECT_EQ(host.fullRedraws, 0);
    EXPECT_FALSE(host.partialRedraws.empty());
    EXPECT_EQ(host.undo.undoCount(), 1u);
    EXPECT_EQ(host.undo.undoActionName(), "Move Images");
    host.undo.undo();
    EXPECT_EQ(canvas.document().images, before);
    host.undo.redo();
    expectRect(canvas.document().images[1].frame, 588, 768, 50, 50);
}

TEST_F(SheetCanvasPointer, APlainClickInAMultipleSelectionCollapsesItUnlessItDrags) {
    const std::vector<UUID> ids = place({tile(100, 100, 50, 50), tile(300, 100, 50, 50)});
    canvas.selectAllImages();
    drag({120, 120}, {});
    EXPECT_EQ(canvas.selectedIDs(), set({ids[0]}));
    EXPECT_FALSE(host.undo.canUndo());

    canvas.selectAllImages();
    drag({120, 120}, {{150, 120}});
    EXPECT_EQ(canvas.selectedIDs().size(), 2u);
}

TEST_F(SheetCanvasPointer, ResizingKeepsTheMinimumSideThenTheProportionsAgainstTheFixedCorner) {
    const std::vector<UUID> ids = place({tile(100, 100, 100, 100)});
    canvas.selectImage(ids[0]);
    canvas.snapToGrid = false;
    canvas.dragOriginalFrame = canvas.document().images[0].frame;
    struct Case {
        const char* name;
        Corner corner;
        std::optional<PageSize> aspect;
        double dx, dy;
        PageRect expected;
    };
    const Case cases[] = {
        {"top-right past the opposite corner: 24 × 24", Corner::topRight, std::nullopt, -300, -300, {100, 100, 24, 24}},
        {"then fitted 2:1, pinned bottom-left", Corner::topRight, PageSize{200, 100}, -300, -300, {100, 100, 24, 12}},
        {"bottom-left past it: pinned top-right", Corner::bottomLeft, std::nullopt, 300, 300, {176, 176, 24, 24}},
        {"undecoded: follows the pointer", Corner::topRight, std::nullopt, 50, 20, {100, 100, 150, 120}},
        {"decoded 1:2 from the top-left: pinned bottom-right", Corner::topLeft, PageSize{100, 200}, -20, 40, {130, 100, 70, 140}},
        {"bottom-right 1:1 keeps minX and maxY", Corner::bottomRight, PageSize{10, 10}, 40, -10, {100, 90, 110, 110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PlacedImage> resized =
            canvas.applyResize(canvas.document().images, 0, c.corner, c.aspect, c.dx, c.dy);
        expectRect(resized[0].frame, c.expected.origin.x, c.expected.origin.y, c.expected.size.width,
                   c.expected.size.height);
    }
    // The grid snaps the moved corner only.
    canvas.snapToGrid = true;
    expectRect(canvas.applyResize(canvas.document().images, 0, Corner::topRight, std::nullopt, -3, 5)[0].frame, 100,
               100, 98, 107);
}

TEST_F(SheetCanvasPointer, AResizeDragFollowsTheHandleAndSkipsATileThatWent) {
    const std::vector<UUID> ids = place({tile(100, 100, 100, 100)});
    canvas.selectImage(ids[0]);
    canvas.snapToGrid = false;
    reset();
    drag({200, 200}, {{230, 210}, {250, 220}});
    expectRect(canvas.document().images[0].frame, 100, 100, 150, 120);
    EXPECT_EQ(host.fullRedraws, 0);
    EXPECT_EQ(host.undo.undoActionName(), "Resize Image");

    // Removed between press and drag: nothing happens.
    canvas.mouseDown(view(250, 220), {});
    EXPECT_EQ(canvas.dragMode, SheetCanvas::DragMode::resize(Corner::topRight));
    canvas.removeImages({ids[0]});
    canvas.mouseDragged(view(300, 300));
    canvas.mouseUp();
    EXPECT_TRUE(canvas.document().images.empty());
    EXPECT_EQ(canvas.dragMode, SheetCanvas::DragMode::none());
}

TEST_F(SheetCanvasPointer, DragsAndReleasesWithoutAPressDoNothing) {
    const std::vector<UUID> ids = place({tile(100, 100, 50, 50)});
    canvas.selectImage(ids[0]);
    const std::vector<PlacedImage> before = canvas.document().images;
    reset();
    canvas.mouseDragged(view(300, 300));
    canvas.mouseUp();
    EXPECT_EQ(canvas.document().images, before);
    EXPECT_EQ(canvas.selectedIDs(), set({ids[0]}));
    EXPECT_TRUE(host.partialRedraws.empty());
    EXPECT_FALSE(host.undo.canUndo());
}

TEST_F(SheetCanvasPointer, TheMoveLimitLeavesAnEmptyOrImpossibleRangeAlone) {
    EXPECT_EQ(canvas.clampedMoveDelta({}, 1000, -1000), (PagePoint{1000, -1000}));
    // A tile wider than the paper's allowance in x: no range, the displacement stays; y is clamped.
    const std::unordered_map<UUID, PageRect> frames{{UUID::random(), PageRect(0, 0, 10, 10)},
                                                   {UUID::random(), PageRect(600, 0, 10, 10)}};
    EXPECT_EQ(canvas.clampedMoveDelta(frames, 50, -50), (PagePoint{50, 14}));
}

// ---- keys ----

using SheetCanvasKeys = CanvasTest;

TEST_F(SheetCanvasKeys, ArrowsNudgeTheSelectionOneStepPerPress) {
    struct Case {
        const char* name;
        char32_t code;
        KeyModifiers modifiers;
        double x;  // of a tile starting at 100
        double y;
        std::string undoName;
    };
    const Case cases[] = {
        {"right", platform::KeyCode::rightArrow, {}, 100.5, 100, "Nudge Images"},
        {"Shift-left", platform::KeyCode::leftArrow, KeyModifier::shift, 95, 100, "Nudge Images"},
        {"up goes up the sheet", platform::KeyCode::upArrow, {}, 100, 100.5, "Nudge Images"},
        {"Option does not change the step", platform::KeyCode::downArrow, KeyModifier::option, 100, 99.5, "Nudge Images"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place({tile(100, 100, 50, 50), tile(200, 100, 50, 50), tile(300, 100, 50, 50)});
        host.undo.removeAllActions();
        canvas.selectAllImages();
        const std::vector<PlacedImage> before = canvas.document().images;
        EXPECT_TRUE(canvas.keyDown(key(c.code, c.modifiers)));
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(canvas.document().images[i].frame.origin.x, c.x + 100.0 * i);
            EXPECT_DOUBLE_EQ(canvas.document().images[i].frame.origin.y, c.y);
        }
        EXPECT_EQ(host.undo.undoCount(), 1u);
        EXPECT_EQ(host.undo.undoActionName(), c.undoName);
        host.undo.undo();
        EXPECT_EQ(canvas.document().images, before);
    }
}

TEST_F(SheetCanvasKeys, ATileAtThePaperLimitStaysAndAddsNoStep) {
    const std::vector<UUID> ids = place({tile(24 - 50, 100, 50, 50)});
    canvas.selectImage(ids[0]);
    EXPECT_TRUE(canvas.keyDown(key(platform::KeyCode::leftArrow, KeyModifier::shift)));
    EXPECT_DOUBLE_EQ(canvas.document().images[0].frame.origin.x, -26);
    EXPECT_FALSE(host.undo.canUndo());
    EXPECT_TRUE(canvas.keyDown(key(platform::KeyCode::rightArrow)));
    EXPECT_EQ(host.undo.undoActionName(), "Nudge Image");
}

TEST_F(SheetCanvasKeys, AHeldKeyIsOneStepBackToWhereItStarted) {
    const std::vector<UUID> ids = place({tile(100, 100, 50, 50), tile(200, 100, 50, 50)});
    canvas.selectAllImages();
    const std::vector<PlacedImage> before = canvas.document().images;
    canvas.keyDown(key(platform::KeyCode::upArrow));
    for (int i = 0; i < 20; ++i) canvas.keyDown(key(platform::KeyCode::upArrow, {}, true));
    EXPECT_DOUBLE_EQ(canvas.document().images[0].frame.origin.y, 110.5);
    EXPECT_EQ(host.undo.undoCount(), 1u);
    host.undo.undo();
    EXPECT_EQ(canvas.document().images, before);
    // A second press is a step of its own.
    canvas.keyDown(key(platform::KeyCode::upArrow));
    canvas.keyDown(key(platform::KeyCode::upArrow));
    EXPECT_EQ(host.undo.undoCount(), 2u);
}

TEST_F(SheetCanvasKeys, EscapeDeleteAndWhatPassesOn) {
    const std::vector<UUID> ids = place({tile(100, 100, 50, 50), tile(200, 100, 50, 50)});
    // Nothing selected: every key passes on.
    EXPECT_FALSE(canvas.keyDown(key(platform::KeyCode::rightArrow)));
    canvas.selectAllImages();
    EXPECT_FALSE(canvas.keyDown(platform::KeyPress{"", KeyModifier::shift, false}));  // a modifier alone
    EXPECT_FALSE(canvas.keyDown(key(U'x')));
    EXPECT_FALSE(canvas.keyDown(key(0xF704)));  // another function key
    EXPECT_TRUE(canvas.keyDown(key(platform::KeyCode::escape)));
    EXPECT_TRUE(canvas.selectedIDs().empty());

    canvas.selectImage(ids[1]);
    EXPECT_TRUE(canvas.keyDown(key(platform::KeyCode::deleteForward)));
    EXPECT_EQ(canvas.document().images.size(), 1u);
    EXPECT_EQ(host.undo.undoActionName(), "Delete Image");

    // cancelOperation clears only with an anchor.
    canvas.selectImage(ids[0]);
    canvas.cancelOperation();
    EXPECT_TRUE(canvas.selectedIDs().empty());
}

TEST_F(SheetCanvasKeys, KeyEquivalentsNeedTheFocusAndCommandAlone) {
    struct Case {
        const char* name;
        bool focus;
        std::string characters;
        KeyModifiers modifiers;
        bool selected;
        bool handled;
    };
    const Case cases[] = {
        {"Command-R rotates", true, "r", KeyModifier::command, true, true},
        {"Command-Shift-R is not taken", true, "R", KeyModifier::command | KeyModifier::shift, true, false},
        {"the keypad flag is another modifier", true, "r", KeyModifier::command | KeyModifier::numericPad, true, false},
        {"Control-R (Meta) is not Command", true, "r", KeyModifier::control, true, false},
        {"without the focus", false, "r", KeyModifier::command, true, false},
        {"R with nothing selected", true, "r", KeyModifier::command, false, false},
        {"Command-A selects every tile", true, "a", KeyModifier::command, false, true},
        {"another letter", true, "d", KeyModifier::command, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<UUID> ids = place({tile(100, 100, 60, 40), tile(200, 100, 50, 50)});
        host.undo.removeAllActions();
        host.keyFocus = c.focus;
        canvas.selectImage(c.selected ? std::optional<UUID>(ids[0]) : std::nullopt);
        EXPECT_EQ(canvas.performKeyEquivalent({c.characters, c.modifiers, false}), c.handled);
        if (c.handled && c.characters == "r") {
            EXPECT_EQ(canvas.document().images[0].rotationQuarterTurns, 1);
            EXPECT_EQ(host.undo.undoActionName(), "Rotate Image");
        }
        if (c.handled && c.characters == "a") {
            EXPECT_EQ(canvas.selectedIDs().size(), 2u);
        }
        if (!c.handled) EXPECT_EQ(canvas.document().images[0].rotationQuarterTurns, 0);
    }
    // An empty sheet does not take Command-A.
    place({});
    host.keyFocus = true;
    EXPECT_FALSE(canvas.performKeyEquivalent({"a", KeyModifier::command, false}));
}

TEST_F(SheetCanvasKeys, TheCanvasAnswersItsThreeActionsAndDeleteNeedsASelection) {
    for (const char* selector : {"delete:", "selectAll:", "cancelOperation:"})
        EXPECT_TRUE(SheetCanvas::respondsToAction(selector)) << selector;
    EXPECT_FALSE(SheetCanvas::respondsToAction("undo:"));
    EXPECT_FALSE(SheetCanvas::respondsToAction("duplicateSelected:"));
    const std::vector<UUID> ids = place({tile(100, 100, 50, 50)});
    EXPECT_FALSE(canvas.validateAction("delete:"));
    EXPECT_TRUE(canvas.validateAction("selectAll:"));
    canvas.performAction("selectAll:");
    EXPECT_TRUE(canvas.validateAction("delete:"));
    canvas.performAction("delete:");
    EXPECT_TRUE(canvas.document().images.empty());
}

// ---- context menus ----

using SheetCanvasMenus = CanvasTest;

TEST_F(SheetCanvasMenus, TheTwoMenusHoldTheirItemsInOrder) {
    std::vector<std::string> titles;
    for (const auto& item : SheetCanvas::imageContextMenuItems()) titles.push_back(item.isSeparator() ? "-" : item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Edit Image…", "-", "Rotate 90° Clockwise", "Center Horizontally",
                                                "Center Vertically", "Center in Printable Area", "-",
                                                "Assign Profile…", "-", "Duplicate", "Delete"}));
    EXPECT_EQ(SheetCanvas::imageContextMenuItems().back().selector, "delete:");
    EXPECT_EQ(SheetCanvas::backgroundContextMenuItems(),
              (std::vector<SheetCanvas::MenuItem>{{"Add Images…", "addImages:"}, {"Auto-Arrange", "autoArrange:"}}));
}

TEST_F(SheetCanvasMenus, ARightClickSelectsAsTheMenuNeeds) {
    struct Case {
        const char* name;
        std::vector<std::size_t> before;
        PagePoint at;
        SheetCanvas::ContextMenu menu;
        std::vector<std::size_t> after;
    };
    // Tiles 0 and 1 overlap around (140, 140); tile 2 stands apart.
    const Case cases[] = {
        {"on a tile of a multiple selection: kept", {0, 2}, {110, 110}, SheetCanvas::ContextMenu::image, {0, 2}},
        {"on an unselected tile: that tile alone", {0, 2}, {170, 170}, SheetCanvas::ContextMenu::image, {1}},
        {"where two overlap: the upper one", {}, {140, 140}, SheetCanvas::ContextMenu::image, {1}},
        {"on paper: cleared", {0, 1, 2}, {500, 600}, SheetCanvas::ContextMenu::page, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<UUID> ids =
            place({tile(100, 100, 50, 50), tile(130, 130, 50, 50), tile(300, 300, 50, 50)});
        ImageIDSet before;
        for (std::size_t i : c.before) before.insert(ids[i]);
        canvas.setSelection(before, std::nullopt);
        EXPECT_EQ(canvas.menuForEvent(view(c.at.x, c.at.y)), c.menu);
        ImageIDSet after;
        for (std::size_t i : c.after) after.insert(ids[i]);
        EXPECT_EQ(canvas.selectedIDs(), after);
    }
}

}  // namespace
