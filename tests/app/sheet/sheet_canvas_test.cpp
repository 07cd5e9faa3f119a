// The sheet canvas's model: selection and anchor, undoable edits of the image list, the zoom and the map to the
// view, handles and marquee, the end of a drag, removals and drops, and the editing commands with their undo
// names. Everything runs through a recording host and observer, so redraws and notifications are counted.
#include "sheet_canvas_support.h"

#include "app/sheet/new_image_placement.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sheet;

using canvastest::CanvasTest;
using canvastest::frameChanges;
using canvastest::imageListChanges;
using canvastest::selectionChanges;
using canvastest::tile;
using Corner = SheetCanvas::Corner;

namespace {

// The result is a set, so the order of the indices has no effect. An index past the end throws
// from at() and fails the test instead of reading out of bounds.
ImageIDSet idsOf(const std::vector<UUID>& ids, std::initializer_list<std::size_t> indices) {
    ImageIDSet set;
    for (std::size_t i : indices) set.insert(ids.at(i));
    return set;
}

// The tolerance absorbs rounding, since frames come out of scaling and halving; a real shift, even
// of a small part of a point, still fails.
void expectRect(const PageRect& actual, double x, double y, double width, double height) {
    EXPECT_NEAR(actual.origin.x, x, 1e-9);
    EXPECT_NEAR(actual.origin.y, y, 1e-9);
    EXPECT_NEAR(actual.size.width, width, 1e-9);
    EXPECT_NEAR(actual.size.height, height, 1e-9);
}

// ---- selection ----

using SheetCanvasSelection = CanvasTest;

// One running sequence: each step starts from the selection the step before it left, so the steps
// can't be reordered on their own.
TEST_F(SheetCanvasSelection, TheAnchorFollowsTheRulesOfEachKindOfClick) {
    const std::vector<UUID> ids = placeRow(6);

    // a and b with no anchor: b, the later in document order.
    canvas.setSelection(idsOf(ids, {0, 1}), std::nullopt);
    EXPECT_EQ(canvas.anchorID(), ids[1]);
    EXPECT_EQ(observer.changes, selectionChanges);
    EXPECT_EQ(host.fullRedraws, 1);

    // The same set and anchor again: nothing at all.
    reset();
    canvas.setSelection(idsOf(ids, {0, 1}), ids[1]);
    EXPECT_TRUE(observer.changes.empty());
    EXPECT_EQ(host.fullRedraws, 0);

    // Command-clicking the anchor of three: the last one left in document order becomes the anchor.
    canvas.setSelection(idsOf(ids, {0, 3, 2}), ids[2]);
    // Taking 2 out leaves 0 and 3, and 3 is later in the document. The set was written as 0, 3, 2
    // to show that the order of mention plays no part.
    canvas.toggleSelection(ids[2]);
    EXPECT_EQ(canvas.selectedIDs(), idsOf(ids, {0, 3}));
    EXPECT_EQ(canvas.anchorID(), ids[3]);
    // Command-clicking an unselected image adds it as the anchor.
    canvas.toggleSelection(ids[5]);
    EXPECT_EQ(canvas.anchorID(), ids[5]);

    // Shift-click at 1 with the anchor at 4: 1 to 4, anchor kept.
    canvas.selectImage(ids[4]);
    // The clicked image lies before the anchor, so the range has to work backwards as well as
    // forwards.
    canvas.extendSelection(ids[1]);
    EXPECT_EQ(canvas.selectedIDs(), idsOf(ids, {1, 2, 3, 4}));
    EXPECT_EQ(canvas.anchorID(), ids[4]);
    // Indices come back in ascending document order, although the selection itself is an unordered
    // set.
    EXPECT_EQ(canvas.selectedIndices(), (std::vector<std::size_t>{1, 2, 3, 4}));

    // Shift-click without an anchor selects the clicked image alone.
    canvas.selectImage(std::nullopt);
    canvas.extendSelection(ids[3]);
    EXPECT_EQ(canvas.selectedIDs(), idsOf(ids, {3}));
    EXPECT_EQ(canvas.anchorID(), ids[3]);

    // Select all: everything, anchor the last image.
    canvas.selectAllImages();
    EXPECT_EQ(canvas.selectedIDs().size(), 6u);
    EXPECT_EQ(canvas.anchorID(), ids[5]);
}

TEST_F(SheetCanvasSelection, UnknownIdsAreDroppedAndAGivenAnchorOutsideTheSetIsReplaced) {
    const std::vector<UUID> ids = placeRow(3);
    const UUID stranger = UUID::random();
    // The stranger is dropped twice, as a member and as the anchor. With no valid anchor left, the
    // rule for a missing one applies: the last selected image in document order, here the first
    // tile.
    canvas.setSelection({stranger, ids[0]}, stranger);
    EXPECT_EQ(canvas.selectedIDs(), idsOf(ids, {0}));
    EXPECT_EQ(canvas.anchorID(), ids[0]);
    // Selecting an unknown id clears the old selection; it isn't ignored. The two calls further
    // down then start from nothing selected and must leave it so.
    canvas.selectImage(stranger);
    EXPECT_TRUE(canvas.selectedIDs().empty());
    EXPECT_EQ(canvas.anchorID(), std::nullopt);
    canvas.extendSelection(stranger);
    canvas.toggleSelection(stranger);
    EXPECT_TRUE(canvas.selectedIDs().empty());

    // Select all on an empty sheet selects nothing and says nothing.
    place({});
    canvas.selectAllImages();
    EXPECT_TRUE(observer.changes.empty());
}

TEST_F(SheetCanvasSelection, ADocumentChangePrunesTheSelectionWithoutTellingTheTable) {
    const std::vector<UUID> ids = placeRow(4);
    canvas.setSelection(idsOf(ids, {0, 2, 3}), ids[3]);
    reset();
    // Editing through document() goes past the canvas, so documentDidChange has to follow before
    // the selection is read; that call is what drops ids with no image behind them.
    canvas.document().images.pop_back();  // the anchor image goes
    canvas.documentDidChange();
    EXPECT_EQ(canvas.selectedIDs(), idsOf(ids, {0, 2}));
    // The anchor moves from the lost fourth image to the third, the later of the two that are
    // still selected.
    EXPECT_EQ(canvas.anchorID(), ids[2]);
    EXPECT_TRUE(observer.changes.empty());

    // The preview cache keeps only entries of images still there.
    canvas.editedPreviewCache[ids[0]] = {};
    // The fourth image was popped above, so its entry is stale from the start and must go at the
    // next document change.
    canvas.editedPreviewCache[ids[3]] = {};
    canvas.documentDidChange();
    EXPECT_EQ(canvas.editedPreviewCache.size(), 1u);
    EXPECT_TRUE(canvas.editedPreviewCache.contains(ids[0]));
}

TEST_F(SheetCanvasSelection, LabelAndEyedropperChangeOnlyOnARealChange) {
    canvas.setPrintConditionsLabel(std::nullopt);
    EXPECT_EQ(host.fullRedraws, 0);
    // An empty label and no label count as different values, so this is a change and costs a
    // redraw; setting the empty label again is not.
    canvas.setPrintConditionsLabel("");
    EXPECT_EQ(host.fullRedraws, 1);
    canvas.setPrintConditionsLabel("");
    EXPECT_EQ(host.fullRedraws, 1);

    canvas.setEyedropperEnabled(true);
    canvas.setEyedropperEnabled(true);
    canvas.setEyedropperEnabled(false);
    // Three calls, two entries: the second true changes nothing and isn't passed on to the host.
    EXPECT_EQ(host.tracking, (std::vector<bool>{true, false}));
}

// ---- undo ----

using SheetCanvasUndo = CanvasTest;

// Three ways to end with the list one started with: a change that edits nothing, a reorder into
// the present order, and centring along neither axis. A step for any of them would give the user
// an Undo that does nothing.
TEST_F(SheetCanvasUndo, AnUnchangedListRegistersNothing) {
    placeRow(2);
    canvas.selectImage(canvas.document().images[0].id);
    canvas.performUndoableChange("Assign Profile", [this] { canvas.documentDidChange(); });
    canvas.performUndoableReorder("Reorder Images", canvas.document().images);
    canvas.centerSelection(false, false);
    EXPECT_FALSE(host.undo.canUndo());
    // The bare title shows that no action name was left behind either.
    EXPECT_EQ(host.undo.undoMenuItemTitle(), "Undo");
}

TEST_F(SheetCanvasUndo, UndoRedoCyclesRestoreListSelectionAndAnchorExactlyUnderTheSameName) {
    const std::vector<UUID> ids = placeRow(3);
    canvas.setSelection(idsOf(ids, {0, 1}), ids[0]);
    const std::vector<PlacedImage> before = canvas.document().images;

    std::vector<PlacedImage> reordered = {before[2], before[0], before[1]};
    canvas.performUndoableReorder("Reorder Images", reordered);
    // The selection changes after the edit, outside any step. Redo is expected to bring back this
    // later selection, so undo has to capture the state at the moment it runs, not at the moment
    // of the reorder.
    canvas.selectImage(ids[2]);
    ASSERT_EQ(host.undo.undoActionName(), "Reorder Images");

    // Undo registers the redo and redo registers the undo again. Several rounds would show a state
    // or a name that drifts from one pass to the next.
    for (int round = 0; round < 3; ++round) {
        reset();
        host.undo.undo();
        EXPECT_EQ(canvas.document().images, before);
        EXPECT_EQ(canvas.selectedIDs(), idsOf(ids, {0, 1}));
        EXPECT_EQ(canvas.anchorID(), ids[0]);
        EXPECT_EQ(host.undo.redoActionName(), "Reorder Images");
        // The image list changed: the table reloads (after the selection is told).
        ASSERT_GE(observer.changes.size(), 1u);
        // Just the last entry is compared, because a selection notice may come before it.
        EXPECT_EQ(std::vector<SheetChanges>(observer.changes.end() - 1, observer.changes.end()), imageListChanges);

        host.undo.redo();
        EXPECT_EQ(canvas.document().images, reordered);
        EXPECT_EQ(canvas.selectedIDs(), idsOf(ids, {2}));
        EXPECT_EQ(canvas.anchorID(), ids[2]);
        EXPECT_EQ(host.undo.undoActionName(), "Reorder Images");
    }
}

// The host hands out a null undo manager here, so the edit must be carried out without a step
// being registered.
TEST_F(SheetCanvasUndo, WithoutAWindowEditsStillHappenAndRegisterNothing) {
    host.inWindow = false;
    const std::vector<UUID> ids = placeRow(3);
    canvas.selectImage(ids[1]);
    canvas.deleteSelection();
    EXPECT_EQ(documentIDs(), (std::vector<UUID>{ids[0], ids[2]}));
    EXPECT_FALSE(host.undo.canUndo());
    // Without an observer the canvas works alone.
    canvas.removeObserver(observer);
    // Two images are left after the deletion; selecting and turning them has to work with nobody
    // listening.
    canvas.selectAllImages();
    canvas.rotateSelection();
    EXPECT_EQ(canvas.document().images[0].rotationQuarterTurns, 1);
}

// ---- zoom and mapping ----

using SheetCanvasMapping = CanvasTest;

// Each row sets the five inputs anew, so no row depends on the one before it.
TEST_F(SheetCanvasMapping, ScaleAndOffsetsOfEachZoomMode) {
    struct Case {
        const char* name;
        SheetZoomMode mode;
        PageSize paper;
        PageSize bounds;
        std::optional<double> backing;
        std::optional<SheetCanvasHost::Screen> screen;
        // The scale is checked apart from the transform because the two can differ: a view of zero
        // size still has a scale of 1/792, but its transform falls back to no offset and a scale
        // of 1.
        double scale;
        SheetCanvas::Transform transform;
    };
    // In the narrow view 40 − 48 leaves no room, so 1 point is used and the scale is 1/612; the
    // offset stays at 24 although centring would give less. Actual pixels gives 10 divided by the
    // backing factor, with factors below 1 taken as 1. A display 508 mm wide is 20 inches, and
    // 1440 / 20 is 72 points to the inch, hence scale 1. Larger views centre the page: (1000 −
    // 612) / 2 = 194.
    const Case cases[] = {
        {"letter fits exactly", SheetZoomMode::fit, {612, 792}, {660, 840}, 1.0, {}, 1.0, {24, 24, 1}},
        {"larger view centres", SheetZoomMode::fit, {612, 792}, {1000, 840}, 1.0, {}, 1.0, {194, 24, 1}},
        {"narrow view", SheetZoomMode::fit, {612, 792}, {40, 840}, 1.0, {}, 1.0 / 612,
         {24, (840 - 792.0 / 612) / 2, 1.0 / 612}},
        {"retina pixels", SheetZoomMode::actualPixels, {612, 792}, {660, 840}, 2.0, {}, 5, {24, 24, 5}},
        {"standard pixels", SheetZoomMode::actualPixels, {612, 792}, {660, 840}, 1.0, {}, 10, {24, 24, 10}},
        {"backing below 1", SheetZoomMode::actualPixels, {612, 792}, {660, 840}, 0.5, {}, 10, {24, 24, 10}},
        {"no window", SheetZoomMode::actualPixels, {612, 792}, {660, 840}, std::nullopt, {}, 10, {24, 24, 10}},
        {"display of 20 inches", SheetZoomMode::printSize, {612, 792}, {1000, 1000}, 1.0,
         SheetCanvasHost::Screen{1440, 508}, 1.0, {194, 104, 1}},
        {"display of zero width", SheetZoomMode::printSize, {612, 792}, {660, 840}, 1.0,
         SheetCanvasHost::Screen{1440, 0}, 1.0, {24, 24, 1}},
        {"display size unknown", SheetZoomMode::printSize, {612, 792}, {660, 840}, 1.0,
         SheetCanvasHost::Screen{1440, std::nullopt}, 1.0, {24, 24, 1}},
        {"no screen", SheetZoomMode::printSize, {612, 792}, {660, 840}, 1.0, std::nullopt, 1.0, {24, 24, 1}},
        {"zero paper", SheetZoomMode::fit, {0, 792}, {660, 840}, 1.0, {}, 1.0, {0, 0, 1}},
        {"zero view", SheetZoomMode::fit, {612, 792}, {0, 0}, 1.0, {}, 1.0 / 792, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas.zoomMode = c.mode;
        canvas.document().layout.paperSize = c.paper;
        host.bounds = c.bounds;
        host.backing = c.backing;
        host.screenFacts = c.screen;
        // The scale gets the tighter tolerance because it can be as small as 1/792.
        EXPECT_NEAR(canvas.currentScale(), c.scale, 1e-12);
        const SheetCanvas::Transform t = canvas.sheetTransform();
        EXPECT_NEAR(t.tx, c.transform.tx, 1e-9);
        EXPECT_NEAR(t.ty, c.transform.ty, 1e-9);
        EXPECT_NEAR(t.scale, c.transform.scale, 1e-12);
        // Mapping a view point back to the sheet divides by the scale, so even zero paper or a
        // zero view must not yield a scale of zero.
        EXPECT_TRUE(std::isfinite(t.invert(PagePoint{10, 10}).x));
    }
}

// The recorded sizes and redraws add up through the whole test, since reset is not called; each
// count includes the steps before it.
TEST_F(SheetCanvasMapping, TheFrameFollowsTheZoomInsideTheScrollArea) {
    // Not in a scroll area: only a redraw.
    canvas.updateFrameForZoom();
    EXPECT_TRUE(host.frameSizes.empty());
    EXPECT_EQ(host.fullRedraws, 1);

    // Fit with an unchanged clip: no new frame, still a redraw; a changed clip: the clip's size.
    host.clip = PageSize{660, 840};
    canvas.updateFrameForZoom();
    // The host starts at 660 × 840, the same as this clip, so there is no size to set.
    EXPECT_TRUE(host.frameSizes.empty());
    EXPECT_EQ(host.fullRedraws, 2);
    host.clip = PageSize{700, 500};
    canvas.updateFrameForZoom();
    EXPECT_EQ(host.frameSizes, (std::vector<PageSize>{{700, 500}}));

    // Print size with a clip larger than the page: the clip, the page centred.
    canvas.zoomMode = SheetZoomMode::printSize;
    // With no screen facts print size falls back to scale 1. The page with its surround is 660 ×
    // 840, smaller than the clip both ways, so the clip decides the frame.
    host.clip = PageSize{1000, 1000};
    canvas.updateFrameForZoom();
    EXPECT_EQ(host.frameSizes.back(), (PageSize{1000, 1000}));
    EXPECT_EQ(canvas.sheetTransform(), (SheetCanvas::Transform{194, 104, 1}));

    // Actual pixels: the page at 10 points per point plus 24 on each side.
    canvas.zoomMode = SheetZoomMode::actualPixels;
    canvas.updateFrameForZoom();
    // 612 × 10 + 48 = 6168 and 792 × 10 + 48 = 7968. Both exceed the clip of 1000, so now the page
    // decides and the scroll area has something to scroll.
    EXPECT_EQ(host.frameSizes.back(), (PageSize{6168, 7968}));
}

// A redraw rectangle that is too small leaves traces of marks and labels behind when an image
// moves, so the extent is checked to the point for each kind of decoration.
TEST_F(SheetCanvasMapping, RedrawRectCoversMarginsBorderMarksLabelsAndRegistration) {
    struct Case {
        const char* name;
        TrimMarkStyle marks;
        double border;
        bool labels;
        bool registration;
        bool caption;
        MarginInsets margins;
        // 354 − 48 = 306, half of the 612 point paper width, hence scale 0.5.
        double viewWidth;  // sets the fit scale: 660 → 1, 354 → 0.5
        // View points added on each side beyond the scaled margins. In the third row the 18 is the
        // border: 0.25 inch × 72.
        double grow;
    };
    const Case cases[] = {
        {"crosshair only", TrimMarkStyle::crosshair, 0, false, false, false, {}, 660, 11 + 9 + 12},
        {"no marks", TrimMarkStyle::none, 0, false, false, false, {}, 660, 4 + 9 + 12},
        {"everything", TrimMarkStyle::line, 0.25, true, true, false, {0, 10, 5, 0}, 660, 18 + 4 + 28 + 27 + 21},
        {"caption at half scale", TrimMarkStyle::line, 0, false, false, true, {}, 354, 2 + 20 + 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.bounds = {c.viewWidth, 840};
        // A reference into the live document, so these settings last into the next row; that is
        // why each row writes all three.
        SheetLayout& layout = canvas.document().layout;
        layout.borderInches = c.border;
        layout.showProfileLabels = c.labels;
        layout.showRegistrationMarks = c.registration;
        PlacedImage image = tile(100, 200, 50, 40);
        image.markStyle = c.marks;
        image.margins = c.margins;
        if (c.caption) image.chartCaption = ChartCaption{"Target", "quad", 1, "by"};
        const double s = canvas.currentScale();
        const SheetCanvas::Transform t = canvas.sheetTransform();
        const PageRect frame = t.apply(image.frame);
        // First row traced: the tile at (100, 200) lands at (124, 224) with scale 1 and offset 24.
        // Growing by 11 + 9 + 12 = 32 on each side gives origin (92, 192) and size 114 × 104.
        // Margins are multiplied by the scale here, while the growth is already in view points.
        const PageRect expected(frame.minX() - s * c.margins.left - c.grow, frame.minY() - s * c.margins.bottom - c.grow,
                                frame.width() + s * (c.margins.left + c.margins.right) + 2 * c.grow,
                                frame.height() + s * (c.margins.top + c.margins.bottom) + 2 * c.grow);
        expectRect(canvas.redrawRect(image), expected.origin.x, expected.origin.y, expected.size.width,
                   expected.size.height);
    }
}

// ---- handles, marquee and the end of a drag ----

using SheetCanvasDrag = CanvasTest;

// Each handle is centred on its corner, so half of 9 is taken off both coordinates: 100 − 4.5 =
// 95.5 and 200 + 150 − 4.5 = 345.5. The top corners have the larger y because y grows upwards.
TEST_F(SheetCanvasDrag, HandlesAreNinePointSquaresOnTheCornersAndTheMarqueeIsInsetHalfAPoint) {
    const auto handles = SheetCanvas::handleRects(PageRect(100, 200, 300, 150));
    expectRect(handles.at(Corner::bottomLeft), 95.5, 195.5, 9, 9);
    expectRect(handles.at(Corner::bottomRight), 395.5, 195.5, 9, 9);
    expectRect(handles.at(Corner::topLeft), 95.5, 345.5, 9, 9);
    expectRect(handles.at(Corner::topRight), 395.5, 345.5, 9, 9);

    RecordingCanvasPainter painter;
    SheetCanvas::drawMarqueeRect(PageRect(10, 20, 100, 50), painter);
    using Op = RecordingCanvasPainter::Operation;
    // The operations are compared in order: the tint is filled first, so that the outline lies
    // over it. Both use the same inset rectangle.
    const PageRect inset(10.5, 20.5, 99, 49);
    EXPECT_EQ(painter.operations, (std::vector<Op>{{Op::Kind::fillRect, inset, painter.accent.withAlpha(0.15), 0},
                                                   {Op::Kind::strokeRect, inset, painter.accent.withAlpha(0.9), 1}}));
}

// The drag is set up by hand: the mode, the list to go back to, and the starting frames of the
// dragged images. finishDrag and applyDragMove work from these fields.
TEST_F(SheetCanvasDrag, ATwoImageMoveRedrawsOnlyWhatMovedAndEndsInOneStep) {
    const std::vector<UUID> ids = placeRow(3);
    canvas.setSelection(idsOf(ids, {0, 2}), ids[2]);
    const std::vector<PlacedImage> before = canvas.document().images;
    canvas.dragMode = SheetCanvas::DragMode::move();
    canvas.dragUndoImages = before;
    canvas.dragOriginalFrames = {{ids[0], before[0].frame}, {ids[2], before[2].frame}};
    reset();

    // Each call passes the whole distance from the start. The last is (50, −20), so the first tile
    // ends at 30 + 50 = 80; adding the calls up would have put it at 180.
    for (double step = 1; step <= 5; ++step) canvas.applyDragMove(idsOf(ids, {0, 2}), 10 * step, -4 * step);
    EXPECT_EQ(host.fullRedraws, 0);
    // One rectangle for each movement, covering both dragged tiles together.
    ASSERT_EQ(host.partialRedraws.size(), 5u);
    // The last redraw covers the tiles before and after that movement.
    const PageRect& last = host.partialRedraws.back();
    // Before the last movement the first tile stood 40 points right of its start, so the redraw
    // must reach back at least that far to erase it. Sheet and view points are equal at this
    // scale.
    EXPECT_LE(last.minX(), canvas.redrawRect(before[0]).minX() + 40);
    EXPECT_GE(last.maxX(), canvas.redrawRect(canvas.document().images[2]).maxX());
    // Offsets from the start, never accumulated.
    expectRect(canvas.document().images[0].frame, 80, 680, 50, 40);
    // The middle tile was not selected and must stay where it was.
    expectRect(canvas.document().images[1].frame, before[1].frame.origin.x, 700, 50, 40);

    canvas.finishDrag();
    // Nothing was reset since before the moves, so this also shows that moving tells the observer
    // nothing; the table hears of it once, at the end.
    EXPECT_EQ(observer.changes, imageListChanges);
    // Five movements make one step, because the end of the drag compares with the list saved at
    // the start.
    EXPECT_EQ(host.undo.undoCount(), 1u);
    EXPECT_EQ(host.undo.undoActionName(), "Move Images");
    EXPECT_EQ(canvas.dragMode, SheetCanvas::DragMode::none());
    EXPECT_FALSE(canvas.dragUndoImages);
    EXPECT_TRUE(canvas.dragOriginalFrames.empty());

    host.undo.undo();
    EXPECT_EQ(canvas.document().images, before);
    EXPECT_EQ(canvas.selectedIDs(), idsOf(ids, {0, 2}));
    EXPECT_EQ(canvas.anchorID(), ids[2]);
}

// finishDrag has to settle four endings: a click that turned out not to be a drag, a move, a
// resize and a marquee. Afterwards the drag state must be empty, or the next press would inherit
// it.
TEST_F(SheetCanvasDrag, EachKindOfDragEndsAsItShould) {
    struct Case {
        const char* name;
        SheetCanvas::DragMode mode;
        bool moves;
        // A press on a selected image in a multiple selection can't collapse the selection at
        // once, as the user may be about to drag them all. The id is kept, and the release without
        // movement collapses to it.
        bool pendingCollapse;
        std::size_t selectedAfter;
        std::string undoName;  // empty: no step
        // The order counts: in the first row the image list is told before the selection.
        std::vector<SheetChanges> changes;
    };
    const Case cases[] = {
        {"press and release in a multiple selection",
         SheetCanvas::DragMode::move(),
         false,
         true,
         1,
         "",
         {SheetChange::imageList, SheetChange::selection}},
        {"one image moved", SheetCanvas::DragMode::move(), true, false, 1, "Move Image", imageListChanges},
        {"resized by a corner", SheetCanvas::DragMode::resize(Corner::topLeft), true, false, 1, "Resize Image",
         imageListChanges},
        {"marquee", SheetCanvas::DragMode::marquee(), false, false, 2, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<UUID> ids = placeRow(2);
        // The rows share one undo manager and reset leaves it alone, so steps of earlier rows
        // would spoil the count.
        host.undo.removeAllActions();
        // The marquee row expects two images at the end and the collapse row has to start with
        // two; the other rows work on a single one.
        if (c.selectedAfter == 2 || c.pendingCollapse) {
            canvas.selectAllImages();
        } else {
            canvas.selectImage(ids[0]);
        }
        canvas.dragMode = c.mode;
        if (c.mode.kind != SheetCanvas::DragMode::Kind::marquee) {
            // Saved before any movement. A list equal to this one at the end means no step, which
            // is how the plain click registers nothing.
            canvas.dragUndoImages = canvas.document().images;
            canvas.dragOriginalFrames = {{ids[0], canvas.document().images[0].frame}};
        } else {
            canvas.marqueeRectSheet = PageRect(0, 0, 10, 10);
            canvas.marqueeBaseSelection = {ids[1]};
        }
        if (c.pendingCollapse) canvas.pendingCollapseID = ids[0];
        // The resize row shifts the frame by the same call. That is enough to make the list
        // differ, and the step still gets its name from the drag mode.
        if (c.moves) canvas.applyDragMove({ids[0]}, 3, 3);
        // Run after the movement so that what is counted below comes from finishDrag alone.
        reset();
        canvas.finishDrag();
        EXPECT_EQ(observer.changes, c.changes);
        EXPECT_EQ(canvas.selectedIDs().size(), c.selectedAfter);
        EXPECT_EQ(host.undo.undoActionName(), c.undoName);
        EXPECT_EQ(host.undo.undoCount(), c.undoName.empty() ? 0u : 1u);
        EXPECT_FALSE(canvas.pendingCollapseID);
        EXPECT_FALSE(canvas.marqueeRectSheet);
        EXPECT_TRUE(canvas.marqueeBaseSelection.empty());
        EXPECT_EQ(canvas.dragMode, SheetCanvas::DragMode::none());
        if (c.mode.kind == SheetCanvas::DragMode::Kind::marquee) {
            // The marquee changes no image, but its rectangle is still on screen and needs a
            // redraw to vanish.
            EXPECT_EQ(host.fullRedraws, 1);
        }
    }
}

// With nothing dragged there are no tiles to build a partial rectangle from, so the canvas falls
// back to a full redraw.
TEST_F(SheetCanvasDrag, AMoveWithoutDraggedImagesChangesNothingAndRedrawsAll) {
    placeRow(2);
    const std::vector<PlacedImage> before = canvas.document().images;
    canvas.applyDragMove({}, 50, 50);
    EXPECT_EQ(canvas.document().images, before);
    EXPECT_EQ(host.fullRedraws, 1);
    EXPECT_TRUE(host.partialRedraws.empty());
}

// ---- removals and drops ----

using SheetCanvasListEdits = CanvasTest;

TEST_F(SheetCanvasListEdits, RemovalKeepsTheOrderOfWhatStays) {
    const std::vector<UUID> ids = placeRow(5);
    canvas.removeImages(idsOf(ids, {1, 3}));
    EXPECT_EQ(documentIDs(), (std::vector<UUID>{ids[0], ids[2], ids[4]}));
    reset();
    // An id that isn't on the sheet removes nothing and must not cost a redraw.
    canvas.removeImages({UUID::random()});
    EXPECT_EQ(documentIDs().size(), 3u);
    EXPECT_EQ(host.fullRedraws, 0);

    // Of two just added, only the one without a decoded entry goes; an older image of the same file stays.
    const PlacedImage older = tile(0, 0, 50, 50, "/sheet/broken.tif");
    const PlacedImage good = tile(0, 0, 50, 50, "/sheet/good.tif");
    const PlacedImage broken = tile(0, 0, 50, 50, "/sheet/broken.tif");
    place({older, good, broken});
    SourceImageCache::EntryMap entries;
    // A default entry is enough to keep the image: the file is there in the map, while broken.tif
    // has no key at all.
    entries["/sheet/good.tif"] = {};
    // The ids limit the removal to the images just added. Going by path alone would take the older
    // image too, since it shares the file of the broken one.
    canvas.removeUndecodedImages({good.id, broken.id}, entries);
    EXPECT_EQ(documentIDs(), (std::vector<UUID>{older.id, good.id}));
}

// A plain TEST, as droppedImageURLs is static and needs neither canvas nor host. The capitals in
// the names show that the case of the extension doesn't matter.
TEST(SheetCanvasDrops, OnlyImageFilesAreTakenInTheirOrder) {
    EXPECT_EQ(SheetCanvas::droppedImageURLs({"/a/one.TIF", "/a/notes.txt", "/a/three.Jpeg"}),
              (std::vector<std::filesystem::path>{"/a/one.TIF", "/a/three.Jpeg"}));
    EXPECT_EQ(SheetCanvas::droppedImageURLs({"/a/b.png", "/a/c.gif", "/a/d.bmp", "/a/e.psd", "/a/f.tiff", "/a/g.jpg"})
                  .size(),
              6u);
    EXPECT_TRUE(SheetCanvas::droppedImageURLs({}).empty());
    // None of these ends in an image extension: the first is a bare name without a dot, the second
    // ends in a lone dot, and the trailing slash of the third leaves an empty file name.
    EXPECT_TRUE(SheetCanvas::droppedImageURLs({"/a/tif", "/a/.tif.", "/a/x.tif/"}).empty());
}

// ---- commands ----

using SheetCanvasCommands = CanvasTest;

TEST_F(SheetCanvasCommands, SelectionCommandsNameTheirStepByTheNumberOfImages) {
    struct Case {
        const char* name;
        // Wrapping each command in a function lets one loop put all four through the same checks
        // of name, undo and empty selection.
        std::function<void(SheetCanvas&)> command;
        std::string singular;
        std::string plural;
    };
    const Case cases[] = {
        {"delete", [](SheetCanvas& c) { c.deleteSelection(); }, "Delete Image", "Delete Images"},
        {"duplicate", [](SheetCanvas& c) { c.duplicateSelection(); }, "Duplicate Image", "Duplicate Images"},
        {"rotate", [](SheetCanvas& c) { c.rotateSelection(); }, "Rotate Image", "Rotate Images"},
        {"centre", [](SheetCanvas& c) { c.centerSelection(true, true); }, "Center Image", "Center Images"},
    };
    for (const Case& c : cases) {
        // Zero must do nothing, one takes the singular name and three the plural. The row has four
        // tiles, so even the largest selection leaves one out.
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(count));
            const std::vector<UUID> ids = placeRow(4);
            // The previous pass leaves its undone step behind as a redo, so the stack is emptied
            // before each count.
            host.undo.removeAllActions();
            ImageIDSet selection;
            for (std::size_t i = 0; i < count; ++i) selection.insert(ids[i]);
            canvas.setSelection(selection, std::nullopt);
            const std::vector<PlacedImage> before = canvas.document().images;
            c.command(canvas);
            // Without a selection there is no image to edit, so neither the list nor the stack may
            // change.
            if (count == 0) {
                EXPECT_EQ(canvas.document().images, before);
                EXPECT_FALSE(host.undo.canUndo());
                continue;
            }
            EXPECT_EQ(host.undo.undoActionName(), count == 1 ? c.singular : c.plural);
            host.undo.undo();
            EXPECT_EQ(canvas.document().images, before);
            // Delete empties the selection and duplicate moves it to the copies, so undo has to
            // restore it along with the images.
            EXPECT_EQ(canvas.selectedIDs(), selection);
        }
    }
}

TEST_F(SheetCanvasCommands, DeleteClearsTheSelectionAndTellsTheTable) {
    const std::vector<UUID> ids = placeRow(3);
    canvas.setSelection(idsOf(ids, {0, 2}), ids[0]);
    reset();
    canvas.deleteSelection();
    EXPECT_EQ(documentIDs(), (std::vector<UUID>{ids[1]}));
    EXPECT_TRUE(canvas.selectedIDs().empty());
    EXPECT_EQ(canvas.anchorID(), std::nullopt);
    // The selection was cleared too, yet one notice for the image list is all that is sent; there
    // is no separate one for the selection.
    EXPECT_EQ(observer.changes, imageListChanges);
}

TEST_F(SheetCanvasCommands, RotateTurnsAboutTheCentreAndKeepsTheTileOnThePaper) {
    // A 100 × 50 tile whose centre is 10 points from the paper's left edge.
    const std::vector<UUID> ids = place({tile(-40, 300, 100, 50)});
    canvas.selectImage(ids[0]);
    canvas.rotateSelection();
    const PlacedImage& turned = canvas.document().images[0];
    EXPECT_EQ(turned.rotationQuarterTurns, 1);
    // 50 × 100 about (10, 325): x −15 keeps 35 points on the paper, so it stays.
    expectRect(turned.frame, -15, 275, 50, 100);
    // With the first turn this makes four, and the count wraps back to 0 instead of reaching 4.
    for (int i = 0; i < 3; ++i) canvas.rotateSelection();
    EXPECT_EQ(canvas.document().images[0].rotationQuarterTurns, 0);

    // Further left, the turned tile is pushed right until 24 points remain.
    canvas.document().images[0].frame = PageRect(-70, 300, 100, 50);
    canvas.documentDidChange();
    canvas.rotateSelection();
    expectRect(canvas.document().images[0].frame, -26, 275, 50, 100);
}

// The axes are centred one at a time first, so that each call shows it leaves the other coordinate
// alone.
TEST_F(SheetCanvasCommands, CentringUsesThePrintableAreaAndCentredImagesRegisterNothing) {
    const std::vector<UUID> ids = place({tile(30, 40, 100, 60), tile(300, 500, 50, 50)});
    canvas.selectImage(ids[0]);
    canvas.centerSelection(true, false);
    // Printable area 18…594 × 18…774: midX 306.
    expectRect(canvas.document().images[0].frame, 256, 40, 100, 60);
    canvas.centerSelection(false, true);
    // The middle of 18 to 774 is 396, and 396 − 30 = 366; x keeps the 256 from the step before.
    expectRect(canvas.document().images[0].frame, 256, 366, 100, 60);
    EXPECT_EQ(host.undo.undoCount(), 2u);
    reset();
    // The image is already centred both ways, so the step count stays at two. The observer is
    // still told that frames may have changed.
    canvas.centerSelection(true, true);
    EXPECT_EQ(host.undo.undoCount(), 2u);
    EXPECT_EQ(observer.changes, frameChanges);
}

// Copies are appended after the originals in the same order, so index 2 is the copy of the first
// image and index 3 that of the second.
TEST_F(SheetCanvasCommands, DuplicatesSitTwelvePointsRightAndDownAndBecomeTheSelection) {
    const std::vector<UUID> ids = place({tile(100, 0, 50, 40), tile(200, 300, 50, 40)});
    canvas.selectAllImages();
    canvas.duplicateSelection();
    ASSERT_EQ(canvas.document().images.size(), 4u);
    const PlacedImage& copy = canvas.document().images[2];
    // A copy shares the file of its original but needs an id of its own, because selection and
    // removal go by id.
    EXPECT_NE(copy.id, ids[0]);
    EXPECT_EQ(copy.sourceURL, canvas.document().images[0].sourceURL);
    // At the bottom edge the copy may leave the paper.
    expectRect(copy.frame, 112, -12, 50, 40);
    EXPECT_EQ(canvas.selectedIDs(), (ImageIDSet{copy.id, canvas.document().images[3].id}));
    // The last copy in document order becomes the anchor, the same rule as for selecting all.
    EXPECT_EQ(canvas.anchorID(), canvas.document().images[3].id);
}

// The return value matters as much as the effect: a key that isn't consumed must leave images and
// selection as they were, so that it can be handled elsewhere.
TEST_F(SheetCanvasCommands, KeysThatTheCanvasTakes) {
    using platform::KeyModifier;
    using platform::KeyModifiers;
    struct Case {
        const char* name;
        char32_t key;
        KeyModifiers modifiers;
        bool consumed;
        std::size_t imagesAfter;
        std::size_t selectedAfter;
        std::int64_t turnsAfter;
    };
    // Modifiers decide between near neighbours. The keypad flag doesn't stop Delete but Option
    // does; Shift may join Command-R, with the capital letter it produces, while Option or Control
    // rules it out.
    const Case cases[] = {
        {"Escape", platform::KeyCode::escape, {}, true, 2, 0, 0},
        {"Shift-Escape", platform::KeyCode::escape, KeyModifier::shift, true, 2, 0, 0},
        {"Backspace", platform::KeyCode::deleteBackward, {}, true, 1, 0, 0},
        {"Delete", platform::KeyCode::deleteForward, KeyModifier::numericPad, true, 1, 0, 0},
        {"Option-Delete", platform::KeyCode::deleteForward, KeyModifier::option, false, 2, 1, 0},
        {"Command-R", U'r', KeyModifier::command, true, 2, 1, 1},
        {"Command-Shift-R", U'R', KeyModifier::command | KeyModifier::shift, true, 2, 1, 1},
        {"Command-Option-R", U'r', KeyModifier::command | KeyModifier::option, false, 2, 1, 0},
        {"Control-R", U'r', KeyModifier::control, false, 2, 1, 0},
        {"plain R", U'r', {}, false, 2, 1, 0},
        {"Command-A", U'a', KeyModifier::command, false, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New tiles for each row, because the delete rows take one away.
        const std::vector<UUID> ids = placeRow(2);
        canvas.selectImage(ids[0]);
        const platform::KeyPress press{platform::utf8FromScalar(c.key), c.modifiers, false};
        EXPECT_EQ(canvas.keyDown(press), c.consumed);
        EXPECT_EQ(canvas.document().images.size(), c.imagesAfter);
        EXPECT_EQ(canvas.selectedIDs().size(), c.selectedAfter);
        // After a deletion the first image is the former second one, which was not turned, so the
        // check holds there as well.
        EXPECT_EQ(canvas.document().images[0].rotationQuarterTurns, c.turnsAfter);
    }
    // Nothing selected, or a key without characters: never consumed.
    placeRow(2);
    // placeRow brought in new ids, so the image selected by the last row is gone and nothing is
    // selected. Escape then has nothing to clear and is left to others.
    EXPECT_FALSE(canvas.keyDown({platform::utf8FromScalar(platform::KeyCode::escape), {}, false}));
    canvas.selectAllImages();
    // Pressing a modifier by itself gives no text; the canvas has to cope with the empty string
    // even while images are selected.
    EXPECT_FALSE(canvas.keyDown({"", KeyModifier::shift, false}));
}

TEST_F(SheetCanvasCommands, PlacementSizeToAllDoesNothingInFitToPageOrOnAnEmptySheet) {
    // The mode is a stored user default, not a property of the canvas, so it has to be set before
    // the command reads it.
    NewImagePlacementPreference::setMode(NewImagePlacementMode::fitToPage);
    placeRow(2);
    const std::vector<PlacedImage> before = canvas.document().images;
    canvas.applyPlacementSizeToAll();
    EXPECT_EQ(canvas.document().images, before);
    EXPECT_TRUE(observer.changes.empty());
    // Away from fit to page, so that in this second half the empty sheet is the sole reason for
    // doing nothing.
    NewImagePlacementPreference::setMode(NewImagePlacementMode::actualSize);
    place({});
    canvas.applyPlacementSizeToAll();
    EXPECT_TRUE(observer.changes.empty());
    EXPECT_FALSE(host.undo.canUndo());
}

}  // namespace
