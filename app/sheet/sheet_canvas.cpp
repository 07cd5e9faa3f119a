/*
 * Holds the images placed on one sheet together with their selection, and carries out the edits on
 * them: drags, commands, automatic placement, undo and the adding of files. An edit changes
 * document_.images and then calls documentDidChange, which drops cached previews and selected ids
 * of images that left the sheet and asks for a redraw; observers hear of changes through notify.
 * Undo works on snapshots of the whole list, taken before an edit and registered after it. Added
 * files get a first frame at once and are laid out again when the cache has decoded them, batches
 * in flight together being gathered first. The decoding completion reaches the canvas through the
 * shared token alive_, which the destructor sets to null.
 */
#include "app/sheet/sheet_canvas.h"

#include "app/color/color_engines.h"
#include "app/color/digital_negative_renderer.h"
#include "app/color/gradient_map_filter.h"

#include "app/base/recent_documents.h"
#include "app/sheet/image_samplers.h"
#include "app/sheet/new_image_placement.h"
#include "app/sheet/sheet_renderer.h"

#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace sheet {

namespace {

// Makes origin the corner that minX() and minY() report and size what width() and height() report,
// so callers can go on to edit origin and size directly.
PageRect normalized(const PageRect& r) {
    return PageRect(r.minX(), r.minY(), r.width(), r.height());
}

// A rectangle without area still counts with its position: it is not skipped as empty, so the
// result can reach out to it.
PageRect unionRect(const PageRect& a, const PageRect& b) {
    const double minX = std::min(a.minX(), b.minX());
    const double minY = std::min(a.minY(), b.minY());
    return PageRect(minX, minY, std::max(a.maxX(), b.maxX()) - minX, std::max(a.maxY(), b.maxY()) - minY);
}

// The union of rectangles added one by one; none before the first.
class Bounds {
public:
    void add(const PageRect& r) {
        minX_ = std::min(minX_, r.minX());
        minY_ = std::min(minY_, r.minY());
        maxX_ = std::max(maxX_, r.maxX());
        maxY_ = std::max(maxY_, r.maxY());
        empty_ = false;
    }
    std::optional<PageRect> rect() const {
        if (empty_) return std::nullopt;
        return PageRect(minX_, minY_, maxX_ - minX_, maxY_ - minY_);
    }

private:
    // The start values are inverted so that the first add replaces all four edges: min(∞, x) and
    // max(−∞, x) both give x. empty_ marks the time before that, when the width would come out as
    // −∞.
    static constexpr double infinity = std::numeric_limits<double>::infinity();
    double minX_ = infinity, minY_ = infinity, maxX_ = -infinity, maxY_ = -infinity;
    bool empty_ = true;
};

// A NaN or infinite margin counts as no margin, so that one such value cannot make the whole
// redraw rectangle NaN or infinite.
double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0;
}

// The low bit also answers for negative turns: −1 has it set, while −1 % 2 is −1 and would fail a
// test for 1. After an odd number of quarter turns width and height change places.
bool isOdd(std::int64_t quarterTurns) {
    return (quarterTurns & 1) != 0;
}

}  // namespace

// ---- transform ----

PageRect SheetCanvas::Transform::apply(const PageRect& r) const {
    // Scales first and shifts afterwards, so tx and ty are in view units: with tx 20 and scale 2,
    // a sheet x of 10 lands at 40.
    return PageRect(tx + scale * r.origin.x, ty + scale * r.origin.y, scale * r.size.width, scale * r.size.height);
}

// Undoes apply in the opposite order, shift before scale: (40 − 20) / 2 gives 10 again. The scale
// must not be 0.
PageRect SheetCanvas::Transform::invert(const PageRect& r) const {
    return PageRect((r.origin.x - tx) / scale, (r.origin.y - ty) / scale, r.size.width / scale,
                    r.size.height / scale);
}

// ---- life ----

SheetCanvas::SheetCanvas(std::shared_ptr<SourceImageCache> sourceCache)
    : cache(sourceCache ? std::move(sourceCache) : std::make_shared<SourceImageCache>(previewDimension)),
      alive_(std::make_shared<SheetCanvas*>(this)) {}

// The token is a shared pointer to a plain pointer. Locking a weak reference is not proof enough
// that the canvas lives, because a running callback can keep the token past this point; users
// therefore test the lock and the pointer inside it.
SheetCanvas::~SheetCanvas() {
    // A completion or notification still running holds the token: it sees that the canvas went.
    *alive_ = nullptr;
}

// ---- document ----

void SheetCanvas::setDocument(SheetDocument document) {
    document_ = std::move(document);
    documentDidChange();
}

// Replaces the list without registering undo and without telling observers; a caller that wants
// either has to do it.
void SheetCanvas::setImages(std::vector<PlacedImage> images) {
    document_.images = std::move(images);
    documentDidChange();
}

// Has to follow a change to document_.images, be it content, order or frames. It brings the known
// ids, the preview cache and the selection back in line with the list; a second call on an
// unchanged list does no more than ask for a redraw again.
void SheetCanvas::documentDidChange() {
    // The selection was pruned against the ids of the last change, and every later selection keeps only ids on
    // the sheet: while the images are the same ones (a drag changes only frames), it needs no pruning.
    const bool sameImages =
        std::equal(document_.images.begin(), document_.images.end(), knownIDs_.begin(), knownIDs_.end(),
                   [](const PlacedImage& image, const UUID& id) { return image.id == id; });
    // The ids were compared position by position, so a mere reorder, [A, B] to [B, A], also comes
    // through here and refreshes the stored order.
    if (!sameImages) {
        knownIDs_.clear();
        for (const PlacedImage& image : document_.images) knownIDs_.push_back(image.id);
        sortedKnownIDs_ = knownIDs_;
        std::sort(sortedKnownIDs_.begin(), sortedKnownIDs_.end());
    }
    // The cache and the sorted ids are in the same order: one walk over both.
    auto known = sortedKnownIDs_.begin();
    // known moves forward only, so the walk costs no more than the two lengths together. With
    // cached B and D and ids A, B, C: known passes A and stops at B, which stays; for D it runs
    // off the end and D is erased.
    for (auto entry = editedPreviewCache.begin(); entry != editedPreviewCache.end();) {
        while (known != sortedKnownIDs_.end() && *known < entry->first) ++known;
        if (known == sortedKnownIDs_.end() || *known != entry->first) {
            entry = editedPreviewCache.erase(entry);
        } else {
            ++entry;
        }
    }
    if (!sameImages) pruneSelection(ImageIDSet(knownIDs_.begin(), knownIDs_.end()));
    // applyDragMove sets the flag while it calls this method, because it asks for a smaller
    // rectangle itself and a full redraw would make that pointless.
    if (!isCoalescingRedraw) setNeedsDisplay();
}

// Empties the caches whatever images they belong to, whereas documentDidChange drops just the
// previews of images that are gone.
void SheetCanvas::invalidatePreviewCaches() {
    editedPreviewCache.clear();
    graySamplers.clear();
    rgbSamplers.clear();
    setNeedsDisplay();
}

void SheetCanvas::setPrintConditionsLabel(std::optional<std::string> label) {
    if (label == printConditionsLabel_) return;
    printConditionsLabel_ = std::move(label);
    setNeedsDisplay();
}

void SheetCanvas::setEyedropperEnabled(bool enabled) {
    if (enabled == eyedropperEnabled_) return;
    eyedropperEnabled_ = enabled;
    // Turning the eyedropper off also releases both sampler caches; the edited previews are left
    // alone.
    if (!enabled) {
        graySamplers.clear();
        rgbSamplers.clear();
    }
    if (host_) host_->eyedropperTrackingChanged(enabled);
}

// ---- selection ----

void SheetCanvas::setSelection(const ImageIDSet& ids, const std::optional<UUID>& anchor) {
    // Ids that are not on the sheet fall out here. The walk follows the list from bottom to top,
    // so lastKept ends as the topmost image that was kept.
    ImageIDSet kept;
    std::optional<UUID> lastKept;
    for (const PlacedImage& image : document_.images) {
        if (ids.contains(image.id)) {
            kept.insert(image.id);
            lastKept = image.id;
        }
    }
    // The requested anchor counts only if it is itself selected. On a sheet [A, B, C] with ids {A,
    // C} and anchor B, the anchor becomes C; an empty selection has none.
    const std::optional<UUID> newAnchor = anchor && kept.contains(*anchor) ? anchor : lastKept;
    // An unchanged selection neither redraws nor notifies, so an observer that answers by setting
    // the same selection again does not start a loop.
    if (kept == selectedIDs_ && newAnchor == anchorID_) return;
    selectedIDs_ = std::move(kept);
    anchorID_ = newAnchor;
    setNeedsDisplay();
    notify(SheetChange::selection);
}

void SheetCanvas::selectImage(const std::optional<UUID>& id) {
    if (id) {
        setSelection({*id}, id);
    } else {
        setSelection({}, std::nullopt);
    }
}

void SheetCanvas::toggleSelection(const UUID& id) {
    ImageIDSet ids = selectedIDs_;
    std::optional<UUID> anchor = anchorID_;
    if (ids.erase(id)) {
        // A cleared anchor is not the final state: setSelection gives the role to the topmost
        // image that is still selected.
        if (anchor == id) anchor.reset();
    } else {
        ids.insert(id);
        anchor = id;
    }
    setSelection(ids, anchor);
}

// The range runs over positions in the list, not places on the paper, with both ends included and
// in either direction: anchor 4 and target 1 select 1 to 4. What was selected outside it is
// dropped. The anchor stays, so the next extension measures from the same image.
void SheetCanvas::extendSelection(const UUID& id) {
    const std::optional<std::size_t> anchorIndex = anchorID_ ? indexOf(*anchorID_) : std::nullopt;
    const std::optional<std::size_t> index = indexOf(id);
    // Without an anchor this becomes a plain selection of id. If id itself is not on the sheet,
    // setSelection keeps nothing and the selection is cleared.
    if (!anchorIndex || !index) {
        selectImage(id);
        return;
    }
    ImageIDSet range;
    for (std::size_t i = std::min(*anchorIndex, *index); i <= std::max(*anchorIndex, *index); ++i)
        range.insert(document_.images[i].id);
    setSelection(range, anchorID_);
}

void SheetCanvas::selectAllImages() {
    ImageIDSet all;
    for (const PlacedImage& image : document_.images) all.insert(image.id);
    const std::optional<UUID> last =
        document_.images.empty() ? std::nullopt : std::optional<UUID>(document_.images.back().id);
    setSelection(all, last);
}

// Redraws on a change but sends no selection notice, unlike setSelection. The order counts: the
// anchor is judged against the selection after it has been narrowed.
void SheetCanvas::pruneSelection(const ImageIDSet& ids) {
    ImageIDSet narrowed;
    for (const UUID& id : selectedIDs_)
        if (ids.contains(id)) narrowed.insert(id);
    if (narrowed != selectedIDs_) {
        selectedIDs_ = std::move(narrowed);
        setNeedsDisplay();
    }
    // An anchor that is still selected stays. Otherwise the topmost selected image takes over, or
    // none if nothing is left.
    if (anchorID_ && selectedIDs_.contains(*anchorID_)) return;
    const std::optional<UUID> anchor = topmostImage(selectedIDs_);
    // Only a real change redraws, so a drag's coalesced redraw is not undone by an unchanged empty anchor.
    if (anchor == anchorID_) return;
    anchorID_ = anchor;
    setNeedsDisplay();
}

std::vector<PlacedImage> SheetCanvas::selectedImages() const {
    std::vector<PlacedImage> selected;
    for (const PlacedImage& image : document_.images)
        if (selectedIDs_.contains(image.id)) selected.push_back(image);
    return selected;
}

// The indices hold until the list is reordered or loses images, so they should be used at once and
// not be stored.
std::vector<std::size_t> SheetCanvas::selectedIndices() const {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < document_.images.size(); ++i)
        if (selectedIDs_.contains(document_.images[i].id)) indices.push_back(i);
    return indices;
}

// Later images in the list lie on top, hence the search from the back. Gives nothing when none of
// the ids is on the sheet.
std::optional<UUID> SheetCanvas::topmostImage(const ImageIDSet& ids) const {
    for (auto it = document_.images.rbegin(); it != document_.images.rend(); ++it)
        if (ids.contains(it->id)) return it->id;
    return std::nullopt;
}

std::optional<std::size_t> SheetCanvas::indexOf(const UUID& id) const {
    for (std::size_t i = 0; i < document_.images.size(); ++i)
        if (document_.images[i].id == id) return i;
    return std::nullopt;
}

// ---- undo ----

SheetCanvas::UndoSnapshot SheetCanvas::snapshot(const std::string& name) const {
    // Copies the entire list, selection and anchor, so that restoring needs no knowledge of what
    // the edit did.
    return {name, document_.images, selectedIDs_, anchorID_};
}

void SheetCanvas::performUndoableChange(const std::string& name, const std::function<void()>& change) {
    // The state is copied before the change and registered after it, because registerUndoSnapshot
    // compares the old list with the one now on the sheet.
    UndoSnapshot before = snapshot(name);
    if (change) change();
    registerUndoSnapshot(std::move(before));
}

// For callers that kept the old anchor but not the old selection: undoing brings back the list
// with the anchor as the one selected image, or with nothing selected if there was none.
void SheetCanvas::registerImagesUndo(const std::string& name, const std::vector<PlacedImage>& oldImages,
                                     const std::optional<UUID>& oldAnchor) {
    ImageIDSet selection;
    if (oldAnchor) selection.insert(*oldAnchor);
    registerUndoSnapshot({name, oldImages, std::move(selection), oldAnchor});
}

void SheetCanvas::registerUndoSnapshot(UndoSnapshot snapshot) {
    platform::UndoManager* manager = undoManager();
    // The edit must be complete by now, since the current list is compared with the old one. A
    // change that touched nothing but the selection, or that ended where it began, makes no undo
    // step.
    if (!manager || document_.images == snapshot.images) return;
    // Copied out first, because the capture below moves the snapshot away while the name is needed
    // once more after that.
    const std::string name = snapshot.actionName;
    manager->registerUndo(this, [this, snapshot = std::move(snapshot)] { restoreSnapshot(snapshot); });
    manager->setActionName(name);
}

void SheetCanvas::restoreSnapshot(const UndoSnapshot& restored) {
    if (platform::UndoManager* manager = undoManager()) {
        // The present state is captured before the lines below overwrite it, under the same action
        // name. The step can thus be reversed by another call of this method, which swaps the two
        // states back.
        manager->registerUndo(this, [this, current = snapshot(restored.actionName)] { restoreSnapshot(current); });
        manager->setActionName(restored.actionName);
    }
    document_.images = restored.images;
    documentDidChange();
    // setSelection keeps only ids on the restored sheet and re-derives an anchor that is not among them.
    setSelection(restored.selectedIDs, restored.anchorID);
    setNeedsDisplay();
    notify(SheetChange::imageList);
}

// Takes the finished list instead of a function that makes the change. An order equal to the
// present one registers nothing, and observers are not told from here.
void SheetCanvas::performUndoableReorder(const std::string& name, std::vector<PlacedImage> images) {
    UndoSnapshot before = snapshot(name);
    document_.images = std::move(images);
    documentDidChange();
    registerUndoSnapshot(std::move(before));
}

// ---- zoom and mapping ----

double SheetCanvas::currentScale() const {
    switch (zoomMode) {
        case SheetZoomMode::fit: {
            const PageSize paper = document_.layout.paperSize;
            // Written as !(x > 0) so that NaN is caught too, for which x <= 0 would be false. A
            // paper without size would otherwise lead to a division by zero.
            if (!(paper.width > 0) || !(paper.height > 0)) return 1;
            const PageSize bounds = host_ ? host_->boundsSize() : PageSize{};
            // The inset is kept free on both sides. With a slack of 40, a view of 840 × 640 and a
            // paper of 400 × 600, the ratios are 800 / 400 = 2 and 600 / 600 = 1; the smaller one
            // wins, so the whole paper shows. A view smaller than the slack counts as 1 wide,
            // which keeps the scale positive.
            const double slack = 2 * contentInset;
            return std::min(std::max(1.0, bounds.width - slack) / paper.width,
                            std::max(1.0, bounds.height - slack) / paper.height);
        }
        case SheetZoomMode::printSize:
            return printSizeScale();
        case SheetZoomMode::actualPixels: {
            // A view unit spans as many device pixels as the backing factor says, so the scale is
            // divided by it: at a factor of 2 it is half of renderPixelsPerPoint. Factors below 1
            // count as 1, and with no factor to be had nothing is divided.
            const std::optional<double> backing = host_ ? host_->windowBackingScaleFactor() : std::nullopt;
            if (!backing) return renderPixelsPerPoint;
            return renderPixelsPerPoint / std::max(1.0, *backing);
        }
    }
    return 1;
}

double SheetCanvas::printSizeScale() const {
    const std::optional<SheetCanvasHost::Screen> screen = host_ ? host_->screen() : std::nullopt;
    // A screen that is unknown or reports no usable physical width gives a scale of 1 instead of a
    // division by zero or NaN.
    if (!screen || !screen->physicalWidthMillimetres) return 1;
    const double physicalWidth = *screen->physicalWidthMillimetres;
    if (!(physicalWidth > 0) || !std::isfinite(physicalWidth) || !(screen->frameWidth > 0)) return 1;
    // View units per inch of screen, divided by the 72 points of an inch. A screen 1920 units and
    // 508 mm wide measures 20 inches, so 96 units per inch and a scale of 96 / 72 ≈ 1.33.
    return screen->frameWidth / (physicalWidth / 25.4) / 72.0;
}

SheetCanvas::Transform SheetCanvas::sheetTransform() const {
    const PageSize paper = document_.layout.paperSize;
    const PageSize bounds = host_ ? host_->boundsSize() : PageSize{};
    if (!(paper.width > 0) || !(paper.height > 0) || !(bounds.width > 0) || !(bounds.height > 0)) return {};
    const double s = currentScale();
    // Centres the paper in the view. If the paper is larger, the offset turns negative, −50 for a
    // paper of 600 in a view of 500, and the left part would lie outside the view where scrolling
    // cannot reach it; the lines below therefore pin it to the inset.
    double tx = (bounds.width - paper.width * s) / 2;
    double ty = (bounds.height - paper.height * s) / 2;
    if (tx <= contentInset) tx = contentInset;
    if (ty <= contentInset) ty = contentInset;
    return {tx, ty, s};
}

void SheetCanvas::updateFrameForZoom() {
    const std::optional<PageSize> clip = host_ ? host_->clipViewSize() : std::nullopt;
    // There is a clip size only if there is a host, so from here on host_ is used without another
    // test. Without one there is nothing to size against and a redraw is enough.
    if (!clip) {
        setNeedsDisplay();
        return;
    }
    if (zoomMode == SheetZoomMode::fit) {
        // To fit, the view is exactly as large as the visible part, so nothing scrolls. The
        // comparison spares a resize to the same size.
        if (host_->boundsSize() != *clip) host_->setFrameSize(*clip);
        setNeedsDisplay();
        return;
    }
    // The scale of the mode as the view would have it, whatever its size is now.
    const double scale = zoomMode == SheetZoomMode::printSize ? printSizeScale() : currentScale();
    const PageSize paper = document_.layout.paperSize;
    const double slack = 2 * contentInset;
    // At least the visible size, so that sheetTransform can centre a small paper, and otherwise
    // the scaled paper with its inset on both sides. A 600 point wide paper at scale 2 with a
    // slack of 40 makes the view 1240 wide when the visible width is 800.
    host_->setFrameSize({std::max(clip->width, paper.width * scale + slack),
                         std::max(clip->height, paper.height * scale + slack)});
    setNeedsDisplay();
}

PageRect SheetCanvas::redrawRect(const PlacedImage& image) const {
    return redrawRect(image, currentScale(), sheetTransform());
}

// Estimates generously, in view units, what can be painted for an image. Too large costs some
// drawing; too small would leave traces behind when the image is dragged. Scale and transform are
// passed in so that a loop over many images works them out once.
PageRect SheetCanvas::redrawRect(const PlacedImage& image, double s, const Transform& transform) const {
    const PageRect frame = transform.apply(normalized(image.frame));
    const MarginInsets& m = image.margins;
    const double top = finiteOrZero(m.top), left = finiteOrZero(m.left);
    const double bottom = finiteOrZero(m.bottom), right = finiteOrZero(m.right);
    // Margins are in sheet points and therefore scaled. The sheet's y grows upward, so the bottom
    // margin moves minY down.
    const PageRect withMargins(frame.minX() - s * left, frame.minY() - s * bottom, frame.width() + s * (left + right),
                               frame.height() + s * (top + bottom));
    // Negative margins would put this rectangle inside the frame; the union makes sure that the
    // frame itself is covered in any case.
    const PageRect united = unionRect(frame, withMargins);

    const SheetLayout& layout = document_.layout;
    // The amounts are added up rather than the largest taken, so that items lying outside one
    // another stay covered. A border of 0.1 inch at scale 2 adds 72 × 0.1 × 2 = 14.4 view units.
    double grow = layout.borderInches > 0 ? 72 * layout.borderInches * s : 0;
    grow += image.markStyle == TrimMarkStyle::crosshair ? 11 * s : 4 * s;
    if (layout.showProfileLabels || image.chartCaption) grow += 4 * std::max(5.0, 7 * s);
    if (layout.showRegistrationMarks) grow += 27 * s;
    // This part is not multiplied by s and stays the same at every zoom.
    grow += 9 + 12;
    return PageRect(united.minX() - grow, united.minY() - grow, united.width() + 2 * grow, united.height() + 2 * grow);
}

// ---- drags ----

std::map<SheetCanvas::Corner, PageRect> SheetCanvas::handleRects(const PageRect& viewRect) {
    // The squares are centred on the corners, so half of a handle's width and height reaches
    // beyond the rectangle. As y grows upward, minY belongs to the bottom corners.
    const double half = handleSize / 2;
    const auto square = [half](double x, double y) { return PageRect(x - half, y - half, handleSize, handleSize); };
    return {
        {Corner::bottomLeft, square(viewRect.minX(), viewRect.minY())},
        {Corner::bottomRight, square(viewRect.maxX(), viewRect.minY())},
        {Corner::topLeft, square(viewRect.minX(), viewRect.maxY())},
        {Corner::topRight, square(viewRect.maxX(), viewRect.maxY())},
    };
}

void SheetCanvas::drawMarqueeRect(const PageRect& viewRect, CanvasPainter& painter) {
    const PageRect r = normalized(viewRect);
    // A line of width 1 lies half on each side of its path. Moved in by a half, the outline of a
    // rectangle from 10 to 20 runs from 10.5 to 19.5 and covers 10 to 11 and 19 to 20: whole
    // units, and inside the rectangle.
    const PageRect inset(r.minX() + 0.5, r.minY() + 0.5, r.width() - 1, r.height() - 1);
    const CanvasColor accent = painter.accentColor();
    painter.fillRect(inset, accent.withAlpha(0.15));
    painter.strokeRect(inset, accent.withAlpha(0.9), 1);
}

// dx and dy are the whole way since the start of the drag, not the step since the last call.
// Frames are computed from dragOriginalFrames, so rounding cannot add up and repeating a call
// changes nothing. Images without a recorded frame are returned as they are.
std::vector<PlacedImage> SheetCanvas::offsetOriginalFrames(const std::vector<PlacedImage>& images, double dx,
                                                           double dy) const {
    std::vector<PlacedImage> moved = images;
    for (PlacedImage& image : moved) {
        const auto original = dragOriginalFrames.find(image.id);
        if (original == dragOriginalFrames.end()) continue;
        image.frame = original->second;
        image.frame.origin.x += dx;
        image.frame.origin.y += dy;
    }
    return moved;
}

void SheetCanvas::applyDragMove(const ImageIDSet& ids, double dx, double dy) {
    // One pass: each listed image's redraw rectangle before and after its move (scale and offsets do not
    // change with the frames); the list is moved in place, as offsetOriginalFrames would give it.
    const double scale = currentScale();
    const Transform transform = sheetTransform();
    Bounds dirty;
    for (PlacedImage& image : document_.images) {
        // ids decides what is redrawn and dragOriginalFrames decides what moves. An image that
        // moves without being in ids would not be part of the redrawn area.
        const bool listed = ids.contains(image.id);
        if (listed) dirty.add(redrawRect(image, scale, transform));
        if (const auto original = dragOriginalFrames.find(image.id); original != dragOriginalFrames.end()) {
            image.frame = original->second;
            image.frame.origin.x += dx;
            image.frame.origin.y += dy;
        }
        if (listed) dirty.add(redrawRect(image, scale, transform));
    }
    // Set just round this call, so that documentDidChange leaves out its full redraw; the
    // rectangle gathered above takes its place.
    isCoalescingRedraw = true;
    documentDidChange();
    isCoalescingRedraw = false;
    // If no listed image is on the sheet there is no rectangle to name, and the whole view is
    // redrawn.
    if (const std::optional<PageRect> rect = dirty.rect()) {
        setNeedsDisplayInRect(*rect);
    } else {
        setNeedsDisplay();
    }
}

void SheetCanvas::finishDrag() {
    // Called last on every path through this method, because the code before it still reads
    // dragMode, dragUndoImages and pendingCollapseID.
    const auto reset = [this] {
        dragUndoImages.reset();
        dragOriginalFrames.clear();
        pendingCollapseID.reset();
        dragMode = DragMode::none();
    };
    switch (dragMode.kind) {
        case DragMode::Kind::none:
            reset();
            return;
        // A marquee has its own state to clear and leaves the images alone, so there is no undo
        // step and no notice about the list.
        case DragMode::Kind::marquee:
            marqueeRectSheet.reset();
            marqueeBaseSelection.clear();
            marqueeBaseAnchor.reset();
            reset();
            setNeedsDisplay();
            return;
        case DragMode::Kind::move:
        case DragMode::Kind::resize:
            break;
    }
    notify(SheetChange::imageList);
    if (dragUndoImages) {
        // A press and release without movement leaves the list equal to the one from the start.
        // Then a pending collapse reduces the selection to that one image; after a real move or
        // resize the selection stays and the old list becomes an undo step.
        const bool unchanged = document_.images == *dragUndoImages;
        if (pendingCollapseID && unchanged) selectImage(pendingCollapseID);
        std::string name = "Resize Image";
        if (dragMode.kind == DragMode::Kind::move) name = selectedIDs_.size() >= 2 ? "Move Images" : "Move Image";
        if (!unchanged) registerUndoSnapshot({name, *dragUndoImages, selectedIDs_, anchorID_});
    }
    reset();
}

// ---- commands ----

void SheetCanvas::addImages(const std::vector<std::filesystem::path>& requested, bool noteRecent) {
    // Only what a sheet can name (an absolute path without a zero byte) is placed.
    std::vector<std::filesystem::path> urls;
    for (const auto& url : requested) {
        try {
            // The temporary is built for its check alone: the constructor throws for a path it
            // cannot hold. Such a path is left out and the others go on.
            FileURL{url};
            urls.push_back(url);
        } catch (const FileURLError&) {
        }
    }
    if (urls.empty()) return;
    // Taken before the loop, so that one undo step takes back the whole batch.
    const std::vector<PlacedImage> oldImages = document_.images;
    const std::optional<UUID> oldAnchor = anchorID_;
    const bool sheetWasEmpty = document_.images.empty();

    ImageIDSet added;
    for (std::size_t index = 0; index < urls.size(); ++index) {
        SourceImageCache::PixelSize pixelSize;
        std::optional<SourceImageCache::PixelSize> resolution;
        // The cache is asked first, since an entry there needs no file access; otherwise the
        // header has to do. Either way the image gets a frame before it is decoded.
        if (const auto entry = cache->peek(urls[index])) {
            pixelSize = entry->pixelSize;
            resolution = entry->sourceDPI;
        } else if (const auto header = SourceImageCache::headerInfo(urls[index])) {
            pixelSize = header->pixelSize;
            resolution = header->sourceDPI;
        }
        PlacedImage image{.id = UUID::random(), .sourceURL = FileURL(urls[index])};
        image.frame = initialFrame(pixelSize, resolution, index);
        image.margins = document_.layout.defaultMargins;
        image.markStyle = document_.layout.defaultMarkStyle;
        added.insert(image.id);
        document_.images.push_back(std::move(image));
        documentDidChange();
    }
    std::optional<std::string> note;
    // Here the images are packed at their true size. When fitting to the page they keep the
    // cascade from initialFrame until decoding has finished.
    if (NewImagePlacementPreference::mode() != NewImagePlacementMode::fitToPage) note = placeAddedImages(added);
    setNeedsDisplay();
    notify(SheetChange::imageList);
    sendNote(note);
    // Registered before decoding starts. The layout that follows decoding registers no step of its
    // own, because undoing this one removes the added images in any case.
    registerImagesUndo(urls.size() == 1 ? "Add Image" : "Add Images", oldImages, oldAnchor);

    std::weak_ptr<SheetCanvas*> weak = alive_;
    // Counted before preload is called, so that a completion that runs at once finds its own batch
    // in the count; batchDecoded takes it off again.
    ++batchesDecoding_;
    cache->preload(urls, [weak, added, noteRecent, urls, sheetWasEmpty](const SourceImageCache::EntryMap& entries,
                                                                        const SourceImageCache::RefusalMap& refusals) {
        {
            const std::shared_ptr<SheetCanvas*> canvas = weak.lock();
            if (!canvas || !*canvas) return;
            (*canvas)->batchDecoded(entries, added, noteRecent, urls, sheetWasEmpty);
        }
        // Looked up again: an alert of the completion may have let the window close.
        if (const std::shared_ptr<SheetCanvas*> canvas = weak.lock(); canvas && *canvas)
            (*canvas)->reportRefusedImages(urls, entries, refusals);
    });
}

void SheetCanvas::reportRefusedImages(const std::vector<std::filesystem::path>& urls,
                                      const SourceImageCache::EntryMap& entries,
                                      const SourceImageCache::RefusalMap& refusals) {
    std::vector<RefusedImage> refused;
    for (const auto& url : urls) {
        // Decoded files are skipped, and a path that was requested twice is reported once, at its
        // first place in the order of urls.
        if (entries.contains(url) || std::ranges::any_of(refused, [&](const auto& r) { return r.file == url; })) continue;
        const auto reason = refusals.find(url);
        // A file that was neither decoded nor refused for a stated reason is reported as
        // unreadable.
        refused.push_back({url, reason != refusals.end() ? reason->second : SourceImageCache::Refusal::unreadable});
    }
    if (!refused.empty())
        notifyObservers([&](SheetCanvasObserver& observer) { observer.sheetDidRefuseImages(*this, refused); });
}

// Wraps a change to the selected images in one undo step. The count is taken before the change,
// since deleting empties the selection and the name would then be wrong. False means that nothing
// was selected and the change did not run, so callers skip their notices.
bool SheetCanvas::runSelectionCommand(const std::string& singular, const std::string& plural,
                                      const std::function<void()>& change) {
    const std::size_t count = selectedIDs_.size();
    if (count == 0) return false;
    UndoSnapshot before = snapshot(count == 1 ? singular : plural);
    change();
    registerUndoSnapshot(std::move(before));
    return true;
}

void SheetCanvas::deleteSelection() {
    // A copy, because removeImages takes the ids by reference and selectedIDs_ itself shrinks when
    // the images go.
    const ImageIDSet doomed = selectedIDs_;
    if (!runSelectionCommand("Delete Image", "Delete Images", [&] {
            removeImages(doomed);
            setSelection({}, std::nullopt);
        }))
        return;
    notify(SheetChange::imageList);
}

void SheetCanvas::duplicateSelection() {
    if (!runSelectionCommand("Duplicate Image", "Duplicate Images", [this] { duplicateImages(selectedImages()); }))
        return;
    notify(SheetChange::imageList);
}

void SheetCanvas::rotateSelection() {
    if (!runSelectionCommand("Rotate Image", "Rotate Images", [this] { rotateImages(selectedIndices()); })) return;
    setNeedsDisplay();
    notify(SheetChange::imageList);
}

void SheetCanvas::centerSelection(bool horizontally, bool vertically) {
    if (!runSelectionCommand("Center Image", "Center Images",
                             [&] { centerImages(selectedIndices(), horizontally, vertically); }))
        return;
    setNeedsDisplay();
    notify(SheetChange::frames);
}

// Works in two ways. When fitting to the page, the renderer chooses new frame sizes from the pixel
// sizes; otherwise the images keep the size of their frames and are packed by placeImages. Without
// registerUndo the old list is not copied, for callers that already have an undo step.
void SheetCanvas::autoArrange(bool registerUndo, double gutter) {
    const std::vector<PlacedImage> oldImages = registerUndo ? document_.images : std::vector<PlacedImage>{};
    const SheetLayout& layout = document_.layout;
    std::optional<std::string> note;
    if (NewImagePlacementPreference::mode() == NewImagePlacementMode::fitToPage) {
        std::vector<PageSize> sizes;
        std::vector<MarginInsets> insets;
        for (const PlacedImage& image : document_.images) {
            // An image that is not in the cache still adds an entry, since sizes, insets and the
            // resulting frames are matched to the images by position.
            PageSize size;
            if (const auto entry = cache->peek(image.sourceURL.path())) {
                size = {entry->pixelSize.width, entry->pixelSize.height};
                // The cache knows the size before rotation: 3000 × 2000 with one quarter turn is
                // laid out as 2000 × 3000.
                if (isOdd(image.rotationQuarterTurns)) std::swap(size.width, size.height);
            }
            sizes.push_back(size);
            insets.push_back(layout.reservedInsets(image, minimumReservedInset()));
        }
        const std::vector<PageRect> frames =
            SheetRenderer::autoArrangeFrames(sizes, insets, layout.imageableBounds, gutter);
        const std::size_t count = std::min(frames.size(), document_.images.size());
        for (std::size_t i = 0; i < count; ++i) document_.images[i].frame = frames[i];
        if (count > 0) documentDidChange();
    } else {
        std::vector<std::size_t> all(document_.images.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        note = placeImages(all, layout.imageableBounds, gutter);
    }
    setNeedsDisplay();
    notify(SheetChange::imageList);
    sendNote(note);
    if (registerUndo) registerUndoSnapshot({"Auto-Arrange", oldImages, selectedIDs_, anchorID_});
}

void SheetCanvas::applyPlacementSizeToAll() {
    if (NewImagePlacementPreference::mode() == NewImagePlacementMode::fitToPage || document_.images.empty()) return;
    const std::vector<PlacedImage> oldImages = document_.images;
    // Has to come before placeImages, which takes the sizes to pack from the frames.
    resizeAllToPlacementSize();
    std::vector<std::size_t> all(document_.images.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    const std::optional<std::string> note = placeImages(all, document_.layout.imageableBounds, placementGutter);
    setNeedsDisplay();
    notify(SheetChange::imageList);
    sendNote(note);
    registerUndoSnapshot({"Apply Placement Size", oldImages, selectedIDs_, anchorID_});
}

// ---- placement ----

double SheetCanvas::minimumReservedInset() const {
    const double border = document_.layout.borderInches;
    // Inches to points: 0.25 inch gives 18. A border that is zero, negative or NaN reserves
    // nothing.
    return border > 0 ? 72 * border : 0;
}

// Moves a frame without resizing it until at least minTileSide of it lies on the paper in both
// directions, so that it can still be reached. If minTileSide were 20, a frame 100 wide could have
// an x from −80 to the paper width minus 20.
PageRect SheetCanvas::keptOnPaper(const PageRect& frame, PageSize paper) {
    PageRect kept = normalized(frame);
    double& x = kept.origin.x;
    double& y = kept.origin.y;
    if (x < minTileSide - kept.size.width) x = minTileSide - kept.size.width;
    if (x > paper.width - minTileSide) x = paper.width - minTileSide;
    if (y < minTileSide - kept.size.height) y = minTileSide - kept.size.height;
    if (y > paper.height - minTileSide) y = paper.height - minTileSide;
    return kept;
}

PageRect SheetCanvas::initialFrame(SourceImageCache::PixelSize pixelSize,
                                   const std::optional<SourceImageCache::PixelSize>& resolution,
                                   std::size_t index) const {
    const PageRect& area = document_.layout.imageableBounds;
    std::optional<PageSize> dpi;
    if (resolution) dpi = PageSize{resolution->width, resolution->height};
    PageSize size;
    if (const auto placed = NewImagePlacementPreference::placedSize(pixelSize.width, pixelSize.height, dpi)) {
        size = {std::max(minTileSide, placed->width), std::max(minTileSide, placed->height)};
    } else {
        // Without a size from the placement preference, the image is fitted into a square of 45 %
        // of the area's shorter side. An area of 500 × 700 gives a side of 225, and 3000 × 2000
        // pixels become 225 × 150. An unknown pixel size takes the whole square.
        const double side = std::max(minTileSide, 0.45 * std::min(area.width(), area.height()));
        const PageRect square(0, 0, side, side);
        size = pixelSize.width > 0 && pixelSize.height > 0
                   ? SheetRenderer::aspectFitRect({pixelSize.width, pixelSize.height}, square).size
                   : square.size;
    }
    // Images of one batch are cascaded from the top left, each a step further right and down; maxY
    // is the top edge.
    const double offset = static_cast<double>(index) * cascadeStep;
    const PageRect frame(area.minX() + offset, area.maxY() - size.height - offset, size.width, size.height);
    return keptOnPaper(frame, document_.layout.paperSize);
}

std::optional<std::string> SheetCanvas::overflowNote(std::size_t oversized, std::size_t misfits) {
    std::vector<std::string> parts;
    if (oversized == 1) parts.emplace_back("1 image is larger than the printable area at its size — left at that size, top left");
    if (oversized > 1)
        parts.push_back(std::to_string(oversized) +
                        " images are larger than the printable area at their size — left at that size, top left");
    if (misfits == 1) parts.emplace_back("1 image did not fit at its size — stacked at the top left");
    if (misfits > 1)
        parts.push_back(std::to_string(misfits) + " images did not fit at their size — stacked at the top left");
    if (parts.empty()) return std::nullopt;
    return platform::joined(parts, " · ");
}

// Packs the requested images into region at the size of their frames. Those that find no place are
// stacked at the top left of the printable area rather than of region, which may have no height.
// The list can be in another order afterwards.
std::optional<std::string> SheetCanvas::placeImages(const std::vector<std::size_t>& requested, const PageRect& region,
                                                    double gutter) {
    std::vector<std::size_t> indices;
    // Filtered before anything is gathered, so that position i means the same image in indices,
    // sizes, insets and the frames that come back.
    for (std::size_t index : requested)
        if (index < document_.images.size()) indices.push_back(index);
    if (indices.empty()) return std::nullopt;
    const SheetLayout& layout = document_.layout;
    std::vector<PageSize> sizes;
    std::vector<MarginInsets> insets;
    for (std::size_t index : indices) {
        const PlacedImage& image = document_.images[index];
        sizes.push_back({image.frame.width(), image.frame.height()});
        insets.push_back(layout.reservedInsets(image, minimumReservedInset()));
    }
    const SheetRenderer::NaturalPlacement placement =
        SheetRenderer::placeAtNaturalSize(sizes, insets, region, gutter);

    const PageRect& area = layout.imageableBounds;
    ImageIDSet stacked;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        PlacedImage& image = document_.images[indices[i]];
        if (i < placement.frames.size() && placement.frames[i]) {
            image.frame = *placement.frames[i];
            continue;
        }
        // Counts the images stacked so far: the first lies right in the corner, the second one
        // cascadeStep away from it.
        const double offset = static_cast<double>(stacked.size()) * cascadeStep;
        const double width = image.frame.width(), height = image.frame.height();
        image.frame = keptOnPaper(PageRect(area.minX() + offset, area.maxY() - height - offset, width, height),
                                  layout.paperSize);
        stacked.insert(image.id);
    }
    // From here on the indices no longer fit the list. With B and D stacked, [A, B, C, D] becomes
    // [A, C, B, D].
    if (!stacked.empty()) {
        // The stacked images go on top, in their order.
        std::stable_partition(document_.images.begin(), document_.images.end(),
                              [&stacked](const PlacedImage& image) { return !stacked.contains(image.id); });
    }
    documentDidChange();
    const std::size_t oversized = placement.oversized.size();
    // The stacked images include the oversized ones: 3 stacked with 1 oversized leave 2 misfits.
    // The comparison keeps the unsigned subtraction from wrapping round.
    const std::size_t misfits = stacked.size() > oversized ? stacked.size() - oversized : 0;
    return overflowNote(oversized, misfits);
}

std::optional<std::string> SheetCanvas::placeAddedImages(const ImageIDSet& ids) {
    std::vector<std::size_t> indices;
    std::optional<double> lowest;
    const SheetLayout& layout = document_.layout;
    for (std::size_t i = 0; i < document_.images.size(); ++i) {
        const PlacedImage& image = document_.images[i];
        if (ids.contains(image.id)) {
            indices.push_back(i);
            continue;
        }
        const double reservedBottom = layout.reservedInsets(image, minimumReservedInset()).bottom;
        // The lower edge includes the space reserved for margins and border; a negative reserve
        // counts as none, so the edge never lies above the frame's own.
        const double lowerEdge = image.frame.minY() - (reservedBottom > 0 ? reservedBottom : 0);
        lowest = lowest ? std::min(*lowest, lowerEdge) : lowerEdge;
    }
    if (indices.empty()) return std::nullopt;
    PageRect region = layout.imageableBounds;
    // The new images go into the strip below everything already placed. With the area starting at
    // y 20, the lowest edge at 300 and a gutter of 12, it is 300 − 12 − 20 = 268 high; with no
    // room left the height is 0, not negative. On an otherwise empty sheet the whole area is used.
    if (lowest) {
        const PageRect& area = layout.imageableBounds;
        region = PageRect(area.minX(), area.minY(), area.width(),
                          std::max(0.0, *lowest - placementGutter - area.minY()));
    }
    return placeImages(indices, region, placementGutter);
}

void SheetCanvas::resizeAllToPlacementSize() {
    if (NewImagePlacementPreference::mode() == NewImagePlacementMode::fitToPage) return;
    bool changed = false;
    for (PlacedImage& image : document_.images) {
        const auto entry = cache->peek(image.sourceURL.path());
        // Images that are not in the cache or have no usable pixel size keep their present frame.
        if (!entry || !(entry->pixelSize.width > 0) || !(entry->pixelSize.height > 0)) continue;
        std::optional<PageSize> dpi;
        if (entry->sourceDPI) dpi = PageSize{entry->sourceDPI->width, entry->sourceDPI->height};
        auto size = NewImagePlacementPreference::placedSize(entry->pixelSize.width, entry->pixelSize.height, dpi);
        if (!size) continue;
        if (isOdd(image.rotationQuarterTurns)) std::swap(size->width, size->height);
        const PageRect old = normalized(image.frame);
        // The minX, minY corner stays, which is the lower left one, so the images may overlap
        // until placeImages has run.
        image.frame = PageRect(old.origin, {std::max(minTileSide, size->width), std::max(minTileSide, size->height)});
        changed = true;
    }
    if (changed) documentDidChange();
}

void SheetCanvas::rotateImages(const std::vector<std::size_t>& indices) {
    bool changed = false;
    for (std::size_t index : indices) {
        if (index >= document_.images.size()) continue;
        PlacedImage& image = document_.images[index];
        // Adding 4 brings negative counts into 0 to 3 as well: from −3, −2 % 4 is −2, and (−2 + 4)
        // % 4 gives 2.
        image.rotationQuarterTurns = ((image.rotationQuarterTurns + 1) % 4 + 4) % 4;
        const PageRect old = normalized(image.frame);
        const double midX = old.origin.x + old.size.width / 2, midY = old.origin.y + old.size.height / 2;
        // Turns the frame about its centre. A 300 × 200 frame at (0, 0) has its centre at (150,
        // 100) and becomes 200 × 300 at (50, −50), which can lie off the paper; the next line
        // brings it back.
        const PageRect turned(midX - old.size.height / 2, midY - old.size.width / 2, old.size.height, old.size.width);
        image.frame = keptOnPaper(turned, document_.layout.paperSize);
        changed = true;
    }
    if (changed) documentDidChange();
}

// Images are centred one by one and not as a group, so several of them end up on top of one
// another. A direction that was not asked for keeps its coordinate.
void SheetCanvas::centerImages(const std::vector<std::size_t>& indices, bool horizontally, bool vertically) {
    const PageRect& area = document_.layout.imageableBounds;
    const double midX = area.minX() + area.width() / 2, midY = area.minY() + area.height() / 2;
    bool changed = false;
    for (std::size_t index : indices) {
        if (index >= document_.images.size()) continue;
        PlacedImage& image = document_.images[index];
        PageRect frame = normalized(image.frame);
        if (horizontally) frame.origin.x = midX - frame.size.width / 2;
        if (vertically) frame.origin.y = midY - frame.size.height / 2;
        image.frame = frame;
        changed = true;
    }
    if (changed) documentDidChange();
}

void SheetCanvas::duplicateImages(const std::vector<PlacedImage>& images) {
    if (images.empty()) return;
    ImageIDSet copies;
    std::optional<UUID> last;
    for (const PlacedImage& image : images) {
        // The copy needs its own id, because selection and previews tell images apart by id alone;
        // with the old one, original and copy would be selected together.
        PlacedImage copy = image.withNewID();
        // Shifted right and down, so that the copy does not hide its original.
        copy.frame.origin.x += placementGutter;
        copy.frame.origin.y -= placementGutter;
        copies.insert(copy.id);
        last = copy.id;
        document_.images.push_back(std::move(copy));
    }
    documentDidChange();
    setSelection(copies, last);
}

void SheetCanvas::batchDecoded(const SourceImageCache::EntryMap& entries, const ImageIDSet& addedIDs, bool noteRecent,
                               const std::vector<std::filesystem::path>& urls, bool sheetWasEmpty) {
    if (batchesDecoding_ > 0) --batchesDecoding_;
    // A batch that is alone is laid out at once. With two in flight, the first to finish finds a
    // count of 1 and is held; the second finds 0 but a held batch, joins it, and both are laid out
    // and selected as one.
    if (!heldBatch_ && batchesDecoding_ == 0) {
        finishAddingImages(entries, addedIDs, noteRecent, urls, sheetWasEmpty);
        return;
    }
    // The first held batch tells whether the sheet was empty before the images opened together.
    if (!heldBatch_) {
        heldBatch_ = HeldBatch{};
        heldBatch_->sheetWasEmpty = sheetWasEmpty;
    }
    HeldBatch& held = *heldBatch_;
    for (const auto& [url, entry] : entries) held.entries.insert_or_assign(url, entry);
    held.addedIDs.insert(addedIDs.begin(), addedIDs.end());
    held.urls.insert(held.urls.end(), urls.begin(), urls.end());
    // Each batch says whether its own files become recent documents.
    if (noteRecent)
        for (const auto& url : urls)
            if (entries.contains(url)) base::RecentDocuments::note(url);
    if (batchesDecoding_ > 0) return;
    // Moved out and reset before finishing, since observers are told there and may add images,
    // which would begin a new held batch. held refers into heldBatch_ and must not be used after
    // the reset.
    const HeldBatch all = std::move(held);
    heldBatch_.reset();
    finishAddingImages(all.entries, all.addedIDs, false, all.urls, all.sheetWasEmpty);
}

void SheetCanvas::finishAddingImages(const SourceImageCache::EntryMap& entries, const ImageIDSet& addedIDs,
                                     bool noteRecent, const std::vector<std::filesystem::path>& urls,
                                     bool sheetWasEmpty) {
    // Comes first, so that files that failed to decode take up no space in the layout below.
    removeUndecodedImages(addedIDs, entries);
    if (noteRecent) {
        for (const auto& url : urls)
            if (entries.contains(url)) base::RecentDocuments::note(url);
    }

    struct Header {
        SourceImageCache::PixelSize size{0, 0};
        std::optional<SourceImageCache::PixelSize> dpi;
    };
    const auto headerOf = [&entries](const PlacedImage& image) {
        Header header;
        if (const auto entry = entries.find(image.sourceURL.path()); entry != entries.end())
            header = {entry->second.pixelSize, entry->second.sourceDPI};
        return header;
    };
    std::optional<std::string> note;
    if (NewImagePlacementPreference::mode() != NewImagePlacementMode::fitToPage) {
        bool changed = false;
        for (PlacedImage& image : document_.images) {
            if (!addedIDs.contains(image.id)) continue;
            const auto [size, dpi] = headerOf(image);
            // What matters here is the size; placeAddedImages sets the position right after, so
            // the cascade index can be 0 for all.
            image.frame = initialFrame(size, dpi, 0);
            changed = true;
        }
        if (changed) documentDidChange();
        note = placeAddedImages(addedIDs);
        setNeedsDisplay();
    } else if (sheetWasEmpty) {
        // No undo step, as addImages has already registered one for the whole batch.
        autoArrange(false, placementGutter);
    } else {
        std::size_t number = 0;
        for (PlacedImage& image : document_.images) {
            if (!addedIDs.contains(image.id)) continue;
            const auto [size, dpi] = headerOf(image);
            // number counts just the images that are left, so files that failed to decode leave no
            // gap in the cascade.
            image.frame = initialFrame(size, dpi, number++);
        }
        if (number > 0) documentDidChange();
        setNeedsDisplay();
    }
    notify(SheetChange::imageList);
    // If none of the added images is left, topmostImage gives nothing and the selection is
    // cleared.
    selectImage(topmostImage(addedIDs));

    std::vector<std::filesystem::path> decoded;
    for (const auto& url : urls)
        if (entries.contains(url)) decoded.push_back(url);
    // False means that an observer let the canvas go; sendNote would then run on a destroyed
    // object.
    if (!decoded.empty() &&
        !notifyObservers([&](SheetCanvasObserver& observer) { observer.sheetDidFinishAddingImages(*this, decoded); }))
        return;
    // Last: the selection and the window's own updates rewrite the status line, which would drop the note.
    sendNote(note);
}

// ---- image-list edits ----

void SheetCanvas::removeImages(const ImageIDSet& ids) {
    const std::size_t removed =
        std::erase_if(document_.images, [&ids](const PlacedImage& image) { return ids.contains(image.id); });
    if (removed > 0) documentDidChange();
}

// Limited to ids, so that images of another batch that is still decoding stay on the sheet.
void SheetCanvas::removeUndecodedImages(const ImageIDSet& ids, const SourceImageCache::EntryMap& entries) {
    const std::size_t removed = std::erase_if(document_.images, [&](const PlacedImage& image) {
        return ids.contains(image.id) && !entries.contains(image.sourceURL.path());
    });
    if (removed > 0) documentDidChange();
}

const std::set<std::string>& SheetCanvas::imageFileExtensions() {
    static const std::set<std::string> extensions{"jpg", "jpeg", "tif", "tiff", "png", "gif", "bmp", "psd"};
    return extensions;
}

std::vector<std::filesystem::path> SheetCanvas::droppedImageURLs(const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> accepted;
    for (const auto& file : files) {
        std::string extension = file.extension().string();
        // The extension comes with its dot, so a name without one gives an empty string and a name
        // ending in a dot gives a lone dot; both are skipped. ".JPG" is cut and lowered to "jpg"
        // before the lookup. The content of the file is not looked at.
        if (extension.size() < 2) continue;
        if (imageFileExtensions().contains(platform::lowercased(extension.substr(1)))) accepted.push_back(file);
    }
    return accepted;
}

// ---- notifications and redraws ----

void SheetCanvas::addObserver(SheetCanvasObserver& observer) {
    // Observers are held as plain pointers and told apart by address: adding one twice has no
    // effect, and one must be removed before it is destroyed.
    if (std::ranges::find(observers_, &observer) == observers_.end()) observers_.push_back(&observer);
}

void SheetCanvas::removeObserver(SheetCanvasObserver& observer) {
    std::erase(observers_, &observer);
}

// False means that the canvas was destroyed during the round, after which the caller must not
// touch a member.
bool SheetCanvas::notifyObservers(const std::function<void(SheetCanvasObserver&)>& tell) {
    // An observer may remove itself or another, add one, or close the window (and with it this canvas).
    const std::vector<SheetCanvasObserver*> told = observers_;
    const std::weak_ptr<SheetCanvas*> alive = alive_;
    for (SheetCanvasObserver* observer : told) {
        // The round runs over a copy, so an observer removed meanwhile may no longer exist and is
        // skipped. One added meanwhile is told from the next round on.
        if (std::ranges::find(observers_, observer) == observers_.end()) continue;
        tell(*observer);
        // Checked after every call and before the loop reads observers_ again, which is gone
        // together with the canvas.
        const std::shared_ptr<SheetCanvas*> live = alive.lock();
        if (!live || !*live) return false;
    }
    return true;
}

void SheetCanvas::notify(SheetChanges changes) {
    notifyObservers([&](SheetCanvasObserver& observer) { observer.sheetDidChange(*this, changes); });
}

void SheetCanvas::pageDidChange() {
    notify(SheetChange::page);
}

void SheetCanvas::sendNote(const std::optional<std::string>& note) {
    if (note) notifyObservers([&](SheetCanvasObserver& observer) { observer.sheetDidNote(*this, *note); });
}

void SheetCanvas::setNeedsDisplay() {
    if (host_) host_->setNeedsDisplay();
}

// Expects view coordinates; a rectangle of the sheet has to go through Transform::apply first, as
// redrawRect does.
void SheetCanvas::setNeedsDisplayInRect(const PageRect& viewRect) {
    if (host_) host_->setNeedsDisplayInRect(viewRect);
}

}  // namespace sheet
