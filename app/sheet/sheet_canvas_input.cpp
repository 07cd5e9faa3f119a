// The sheet canvas's pointer, key and context-menu handling, free of any toolkit: the widget turns its events
// into view points (y upward), modifiers and key presses and calls these.
#include "app/sheet/sheet_canvas.h"

#include "app/sheet/sheet_renderer.h"

#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sheet {

namespace {

// Edges count as inside, so a point on the shared edge of two abutting tiles lies in both; hitTest
// then settles it by list order.
bool contains(const PageRect& frame, PagePoint p) {
    return p.x >= frame.minX() && p.x <= frame.maxX() && p.y >= frame.minY() && p.y <= frame.maxY();
}

// Half-open leaves out the maximum edges: a square from 100 to 108 takes 100 but not 108, so two
// abutting squares cannot both claim a point on their common edge.
bool contains(const PageRect& r, PagePoint p, bool halfOpen) {
    if (!halfOpen) return contains(r, p);
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

// Touching is enough, and a rectangle of zero width or height still intersects, so a marquee that
// has barely moved can already pick up the tile it touches.
bool intersects(const PageRect& a, const PageRect& b) {
    return a.minX() <= b.maxX() && b.minX() <= a.maxX() && a.minY() <= b.maxY() && b.minY() <= a.maxY();
}

// Accepts the two corners in either order: (50, 80) and (20, 100) give origin (20, 80), width 30,
// height 20. A drag up or to the left thus still yields a rectangle with non-negative sides.
PageRect spanning(PagePoint a, PagePoint b) {
    return PageRect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y));
}

bool isRight(SheetCanvas::Corner corner) {
    return corner == SheetCanvas::Corner::bottomRight || corner == SheetCanvas::Corner::topRight;
}

// Sheet y grows upward, so the top corners are the ones that carry maxY.
bool isTop(SheetCanvas::Corner corner) {
    return corner == SheetCanvas::Corner::topLeft || corner == SheetCanvas::Corner::topRight;
}

}  // namespace

// ---- pointer editing ----

double SheetCanvas::gridStep(SheetUnits units) {
    // Steps are in points at 72 to the inch: 2.5 mm is about 7.09 points, and the other step, 9
    // points, is an eighth of an inch.
    return units == SheetUnits::metric ? 72.0 * 2.5 / 25.4 : 9.0;
}

// The grid starts at the sheet's zero, not at a tile. With a step of 9, 13 goes to 9 and 14 to 18.
double SheetCanvas::snappedToGrid(double value) const {
    const double step = gridStep(units);
    return std::round(value / step) * step;  // std::round takes halves away from zero
}

// Walks from the last image to the first, so where tiles overlap the later one in the list wins.
// The test before the decrement lets the unsigned index stop after 0, and an empty list skips the
// loop.
std::optional<std::size_t> SheetCanvas::hitTest(PagePoint sheetPoint) const {
    for (std::size_t i = document_.images.size(); i-- > 0;)
        if (contains(document_.images[i].frame, sheetPoint)) return i;
    return std::nullopt;
}

// Tries the targets in a fixed order: resize handles, then empty sheet, then a tile. It records
// the starting state that mouseDragged measures from, so the fields set here must match the drag
// mode chosen.
void SheetCanvas::mouseDown(PagePoint viewPoint, platform::KeyModifiers modifiers) {
    using platform::KeyModifier;
    const Transform transform = sheetTransform();
    const PagePoint sheetPoint = transform.invert(viewPoint);
    const bool shift = modifiers.contains(KeyModifier::shift);
    const bool command = modifiers.contains(KeyModifier::command);
    // A collapse left over from an earlier press must not carry into this one.
    pendingCollapseID.reset();

    // Handles react just for a single selected tile and a press without Shift or Command. They
    // come before hitTest so that a corner square lying over another tile still starts a resize
    // instead of selecting that tile.
    if (selectedIDs_.size() == 1 && !shift && !command && anchorID_) {
        if (const std::optional<std::size_t> index = indexOf(*anchorID_)) {
            const PlacedImage& anchor = document_.images[*index];
            // Where squares overlap (a tiny tile on screen), the first corner in this order wins.
            for (const auto& [corner, square] : handleRects(transform.apply(anchor.frame))) {
                // The squares are built from the transformed frame, so they are compared with the
                // view point and not with sheetPoint.
                if (!contains(square, viewPoint, true)) continue;
                dragMode = DragMode::resize(corner);
                dragStartSheet = sheetPoint;
                dragOriginalFrame = anchor.frame;
                dragOriginalFrames = {{anchor.id, anchor.frame}};
                dragUndoImages = document_.images;
                return;
            }
        }
    }

    const std::optional<std::size_t> hit = hitTest(sheetPoint);
    if (!hit) {
        dragMode = DragMode::marquee();
        dragOriginalFrames.clear();
        dragUndoImages.reset();
        // Command wins when Shift is held as well.
        marqueeMode = command ? MarqueeMode::toggle : shift ? MarqueeMode::add : MarqueeMode::replace;
        marqueeRectSheet.reset();
        if (marqueeMode == MarqueeMode::replace) {
            marqueeBaseSelection.clear();
            marqueeBaseAnchor.reset();
        } else {
            // The selection as it was at the press is the base that later moves are combined with.
            // It has to stay unchanged during the drag, or tiles the marquee has left again could
            // not get their earlier state back.
            marqueeBaseSelection = selectedIDs_;
            marqueeBaseAnchor = anchorID_;
        }
        dragStartSheet = sheetPoint;
        if (!shift && !command && !selectedIDs_.empty()) setSelection({}, std::nullopt);
        return;
    }

    const UUID id = document_.images[*hit].id;
    if (command) {
        toggleSelection(id);
    } else if (shift) {
        extendSelection(id);
    } else if (selectedIDs_.contains(id)) {
        // Pressing a tile that already belongs to a multiple selection leaves the group whole, so
        // the group can be dragged; the tile's id is put aside instead of being selected alone at
        // once.
        if (selectedIDs_.size() >= 2) pendingCollapseID = id;
    } else {
        selectImage(id);
    }

    // A Command press may just have deselected this tile, in which case there is nothing to drag.
    if (!selectedIDs_.contains(id)) {
        dragMode = DragMode::none();
        dragOriginalFrames.clear();
        return;
    }
    dragMode = DragMode::move();
    dragStartSheet = sheetPoint;
    // The pressed tile is the reference for snapping. The frames are gathered after the selection
    // change above, so a tile selected by this very press moves too.
    dragOriginalFrame = document_.images[*hit].frame;
    dragOriginalFrames.clear();
    for (const PlacedImage& image : document_.images)
        if (selectedIDs_.contains(image.id)) dragOriginalFrames.emplace(image.id, image.frame);
    dragUndoImages = document_.images;
}

// Works from the state stored by mouseDown and does nothing if that state is missing. A marquee
// changes the selection, a move shifts the stored frames together, and a resize alters the anchor
// tile.
void SheetCanvas::mouseDragged(PagePoint viewPoint) {
    const PagePoint sheetPoint = sheetTransform().invert(viewPoint);
    if (dragMode.kind == DragMode::Kind::marquee) {
        if (!dragStartSheet) return;
        marqueeRectSheet = spanning(*dragStartSheet, sheetPoint);
        updateMarqueeSelection(*marqueeRectSheet);
        setNeedsDisplay();
        return;
    }
    if (dragOriginalFrames.empty() || dragMode.kind == DragMode::Kind::none || !dragStartSheet ||
        !dragOriginalFrame)
        return;
    // The offset runs from the press, not from the previous event, so snapping and clamping errors
    // do not add up and moving the pointer back brings the tiles back.
    const double dx = sheetPoint.x - dragStartSheet->x;
    const double dy = sheetPoint.y - dragStartSheet->y;

    if (dragMode.kind == DragMode::Kind::move) {
        PagePoint target{dragOriginalFrame->origin.x + dx, dragOriginalFrame->origin.y + dy};
        // Just the pressed tile's origin is snapped; the others take the same offset and keep
        // their spacing. From x 20 with dx 10 and a step of 9, the target 30 snaps to 27, so the
        // group moves by 7.
        if (snapToGrid) target = {snappedToGrid(target.x), snappedToGrid(target.y)};
        // Clamping comes after snapping, so near the paper's limits the tile may stop off the
        // grid.
        const PagePoint allowed = clampedMoveDelta(dragOriginalFrames, target.x - dragOriginalFrame->origin.x,
                                                   target.y - dragOriginalFrame->origin.y);
        ImageIDSet ids;
        for (const auto& entry : dragOriginalFrames) ids.insert(entry.first);
        applyDragMove(ids, allowed.x, allowed.y);
        notify(SheetChange::frames);
        return;
    }

    // Resize: the anchor tile, which may have gone since the press.
    if (!anchorID_) return;
    const std::optional<std::size_t> index = indexOf(*anchorID_);
    if (!index) return;
    const PlacedImage& anchor = document_.images[*index];
    // Without a cache entry the aspect stays empty and the tile resizes freely. An odd number of
    // quarter turns, negative ones included, swaps the sides to match the picture as shown.
    std::optional<PageSize> aspect;
    if (cache) {
        if (const auto entry = cache->peek(anchor.sourceURL.path())) {
            aspect = PageSize{entry->pixelSize.width, entry->pixelSize.height};
            if ((anchor.rotationQuarterTurns & 1) != 0) std::swap(aspect->width, aspect->height);
        }
    }
    const double scale = currentScale();
    const Transform transform = sheetTransform();
    std::optional<PageRect> dirty;
    // Grows one rectangle over the dragged tile's redraw area. It runs before and after the
    // resize, because a shrinking tile must also have its old area repainted.
    const auto addDirty = [&] {
        for (const PlacedImage& image : document_.images) {
            if (!dragOriginalFrames.contains(image.id)) continue;
            const PageRect r = redrawRect(image, scale, transform);
            if (!dirty) {
                dirty = r;
                continue;
            }
            const double minX = std::min(dirty->minX(), r.minX()), minY = std::min(dirty->minY(), r.minY());
            dirty = PageRect(minX, minY, std::max(dirty->maxX(), r.maxX()) - minX,
                             std::max(dirty->maxY(), r.maxY()) - minY);
        }
    };
    addDirty();
    isCoalescingRedraw = true;
    document_.images = applyResize(std::move(document_.images), *index, dragMode.corner, aspect, dx, dy);
    documentDidChange();
    isCoalescingRedraw = false;
    addDirty();
    if (dirty) {
        setNeedsDisplayInRect(*dirty);
    } else {
        setNeedsDisplay();
    }
    notify(SheetChange::frames);
}

// Combines the marquee's hits with the selection held at the press. With A and B selected then and
// the marquee over B and C, add gives A, B and C, toggle gives A and C, and replace gives B and C.
void SheetCanvas::updateMarqueeSelection(const PageRect& sheetRect) {
    // One walk in document order gives the new selection and its last tile, so the selection needs no second
    // filtering pass (as setSelection makes for ids of any origin).
    ImageIDSet selection;
    std::optional<UUID> last;
    for (const PlacedImage& image : document_.images) {
        const bool hit = intersects(image.frame, sheetRect);
        bool selected = hit;
        switch (marqueeMode) {
            case MarqueeMode::replace: break;
            case MarqueeMode::add: selected = hit || marqueeBaseSelection.contains(image.id); break;
            case MarqueeMode::toggle: selected = hit != marqueeBaseSelection.contains(image.id); break;
        }
        if (selected) {
            selection.insert(image.id);
            last = image.id;
        }
    }
    // The base anchor stays while it is selected, else the last selected tile takes it.
    const std::optional<UUID> anchor =
        marqueeBaseAnchor && selection.contains(*marqueeBaseAnchor) ? marqueeBaseAnchor : last;
    // Pointer moves that change neither the selection nor the anchor send no selection notice.
    if (anchor == anchorID_ && selection == selectedIDs_) return;
    selectedIDs_ = std::move(selection);
    anchorID_ = anchor;
    setNeedsDisplay();
    notify(SheetChange::selection);
}

// Limits a shared offset so that at least minTileSide of each frame stays on the paper along both
// axes. If minTileSide were 10, a tile at x 50 and 100 wide on paper 600 wide could move from -140
// to 540. The tightest limits among the frames apply to the whole group.
PagePoint SheetCanvas::clampedMoveDelta(const std::unordered_map<UUID, PageRect>& frames, double dx,
                                        double dy) const {
    if (frames.empty()) return {dx, dy};
    const PageSize paper = document_.layout.paperSize;
    constexpr double infinity = std::numeric_limits<double>::infinity();
    double lowX = -infinity, lowY = -infinity, highX = infinity, highY = infinity;
    for (const auto& [id, frame] : frames) {
        lowX = std::max(lowX, minTileSide - frame.width() - frame.minX());
        lowY = std::max(lowY, minTileSide - frame.height() - frame.minY());
        highX = std::min(highX, paper.width - minTileSide - frame.minX());
        highY = std::min(highY, paper.height - minTileSide - frame.minY());
    }
    // When tiles already lie so far apart that no offset suits them all, the limits cross. That
    // axis is then left unclamped, since std::clamp is undefined for a low bound above the high
    // one.
    if (highX >= lowX) dx = std::clamp(dx, lowX, highX);
    if (highY >= lowY) dy = std::clamp(dy, lowY, highY);
    return {dx, dy};
}

// Computes the new frame from the one stored at the press, with dx and dy as the total offset
// since then. The corner opposite the dragged one stays fixed throughout. A bad index or a missing
// start frame returns the list unchanged.
std::vector<PlacedImage> SheetCanvas::applyResize(std::vector<PlacedImage> images, std::size_t index, Corner corner,
                                                  const std::optional<PageSize>& aspect, double dx,
                                                  double dy) const {
    if (index >= images.size() || !dragOriginalFrame) return images;
    const PageRect& start = *dragOriginalFrame;
    double minX = start.minX(), minY = start.minY(), maxX = start.maxX(), maxY = start.maxY();
    // References to the two edges that follow the pointer, so the offset and the snapping need no
    // case for each corner.
    double& movedX = isRight(corner) ? maxX : minX;
    double& movedY = isTop(corner) ? maxY : minY;
    movedX += dx;
    movedY += dy;
    if (snapToGrid) {
        movedX = snappedToGrid(movedX);
        movedY = snappedToGrid(movedY);
    }
    // Also catches an edge dragged past its opposite, where the difference is negative: the tile
    // stops at the minimum size instead of flipping over. It follows the snapping, which could
    // otherwise undo it.
    if (maxX - minX < minTileSide) {
        if (isRight(corner)) {
            maxX = minX + minTileSide;
        } else {
            minX = maxX - minTileSide;
        }
    }
    if (maxY - minY < minTileSide) {
        if (isTop(corner)) {
            maxY = minY + minTileSide;
        } else {
            minY = maxY - minTileSide;
        }
    }
    PageRect frame(minX, minY, maxX - minX, maxY - minY);
    if (aspect && aspect->width > 0 && aspect->height > 0) {
        const PageRect fitted = SheetRenderer::aspectFitRect(*aspect, frame);
        // Pinned to the corner opposite the dragged one.
        const double x = isRight(corner) ? minX : maxX - fitted.width();
        // If a 300 by 300 frame is fitted to 300 by 200, dragging a bottom corner keeps maxY and
        // puts the origin at maxY - 200; dragging a top corner keeps minY.
        const double y = isTop(corner) ? minY : maxY - fitted.height();
        frame = PageRect(x, y, fitted.width(), fitted.height());
    }
    images[index].frame = frame;
    return images;
}

// ---- keys and actions ----

bool SheetCanvas::keyDown(const platform::KeyPress& key) {
    using platform::KeyModifier;
    using platform::KeyCode::downArrow;
    using platform::KeyCode::leftArrow;
    using platform::KeyCode::rightArrow;
    using platform::KeyCode::upArrow;
    // With nothing selected the key is reported as unhandled, Escape included.
    if (selectedIDs_.empty()) return false;
    const std::optional<char32_t> scalar = key.firstScalar();
    if (!scalar) return false;
    // Control, Option and Command make Escape and the delete keys other commands; Shift and the keypad do not.
    const platform::KeyModifiers counted =
        key.modifiers.intersection(KeyModifier::control | KeyModifier::option | KeyModifier::command);
    if (counted == platform::KeyModifiers(KeyModifier::command) &&
        platform::lowercased(key.charactersIgnoringModifiers) == "r") {
        rotateSelection();
        return true;
    }
    if (counted.empty() && *scalar == platform::KeyCode::escape) {
        setSelection({}, std::nullopt);
        return true;
    }
    const bool deleteKey = *scalar == platform::KeyCode::deleteBackward || *scalar == platform::KeyCode::deleteForward;
    if (counted.empty() && deleteKey) {
        deleteSelection();
        return true;
    }
    // Arrows are not checked against the counted modifiers, so they nudge even with Control,
    // Option or Command held.
    if (*scalar != upArrow && *scalar != downArrow && *scalar != leftArrow && *scalar != rightArrow) return false;

    const double step = key.modifiers.contains(platform::KeyModifier::shift) ? 5 : 0.5;
    double dx = 0, dy = 0;
    if (*scalar == upArrow) dy = step;
    if (*scalar == downArrow) dy = -step;
    if (*scalar == leftArrow) dx = -step;
    if (*scalar == rightArrow) dx = step;

    // A held key's repeats join the step its first press registered.
    std::optional<std::vector<PlacedImage>> before;
    // The copy must be taken before the frames change, as it becomes the undo state below.
    if (!key.isARepeat) before = document_.images;
    std::unordered_map<UUID, PageRect> frames;
    for (const PlacedImage& image : document_.images)
        if (selectedIDs_.contains(image.id)) frames.emplace(image.id, image.frame);
    // The selection is clamped as one group, so its tiles keep their spacing when one of them
    // reaches a limit.
    const PagePoint allowed = clampedMoveDelta(frames, dx, dy);
    for (PlacedImage& image : document_.images) {
        if (!selectedIDs_.contains(image.id)) continue;
        image.frame.origin.x += allowed.x;
        image.frame.origin.y += allowed.y;
    }
    documentDidChange();
    setNeedsDisplay();
    notify(SheetChange::frames);
    if (before)
        registerUndoSnapshot(
            {selectedIDs_.size() >= 2 ? "Nudge Images" : "Nudge Image", std::move(*before), selectedIDs_, anchorID_});
    return true;
}

// Needs Command alone, whereas keyDown also takes Command-R with Shift. A shortcut with nothing to
// act on returns false and stays unhandled.
bool SheetCanvas::performKeyEquivalent(const platform::KeyPress& key) {
    if (!isKeyFocus() || key.modifiers != platform::KeyModifiers(platform::KeyModifier::command)) return false;
    const std::string characters = platform::lowercased(key.charactersIgnoringModifiers);
    if (characters == "r" && !selectedIDs_.empty()) {
        rotateSelection();
        return true;
    }
    if (characters == "a" && !document_.images.empty()) {
        selectAllImages();
        return true;
    }
    return false;
}

void SheetCanvas::cancelOperation() {
    if (anchorID_) selectImage(std::nullopt);
}

// These are the selectors performAction carries out; the two lists must be kept in step.
bool SheetCanvas::respondsToAction(std::string_view selector) {
    return selector == "delete:" || selector == "selectAll:" || selector == "cancelOperation:";
}

// Just deletion depends on the selection; other selectors pass, known here or not.
bool SheetCanvas::validateAction(std::string_view selector) const {
    return selector != "delete:" || !selectedIDs_.empty();
}

void SheetCanvas::performAction(std::string_view selector) {
    if (selector == "delete:") deleteSelection();
    if (selector == "selectAll:") selectAllImages();
    if (selector == "cancelOperation:") cancelOperation();
}

// ---- context menus ----

const std::vector<SheetCanvas::MenuItem>& SheetCanvas::imageContextMenuItems() {
    // Built on the first call and shared afterwards, so the returned reference stays valid. The
    // empty items stand between groups of commands.
    static const std::vector<MenuItem> items{
        {"Edit Image…", "editSelected:"},
        {},
        {"Rotate 90° Clockwise", "rotateSelectedClockwise:"},
        {"Center Horizontally", "centerHorizontally:"},
        {"Center Vertically", "centerVertically:"},
        {"Center in Printable Area", "centerInPrintableArea:"},
        {},
        {"Assign Profile…", "assignProfile:"},
        {},
        {"Duplicate", "duplicateSelected:"},
        {"Delete", "delete:"},
    };
    return items;
}

const std::vector<SheetCanvas::MenuItem>& SheetCanvas::backgroundContextMenuItems() {
    static const std::vector<MenuItem> items{
        {"Add Images…", "addImages:"},
        {"Auto-Arrange", "autoArrange:"},
    };
    return items;
}

// Settles the selection before the menu is chosen: an unselected tile under the pointer becomes
// the selection, a selected one leaves the group as it is, and empty sheet clears it.
SheetCanvas::ContextMenu SheetCanvas::menuForEvent(PagePoint viewPoint) {
    if (const std::optional<std::size_t> hit = hitTest(sheetTransform().invert(viewPoint))) {
        const UUID id = document_.images[*hit].id;
        if (!selectedIDs_.contains(id)) selectImage(id);
        return ContextMenu::image;
    }
    if (!selectedIDs_.empty()) setSelection({}, std::nullopt);
    return ContextMenu::page;
}

}  // namespace sheet
