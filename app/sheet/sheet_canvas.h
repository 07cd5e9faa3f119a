// The sheet canvas of the print layout window, without its toolkit: the sheet being edited, the selection and
// its anchor, the undoable edits of the image list, the zoom and the map from sheet points to view points, the
// drag state, the editing commands and the placement of added images. The window's widget owns one canvas, is
// its host (size, screen, redraws, undo manager, focus) and passes pointer, key and drop events to it.
//
// Coordinates: sheet points (1/72 inch) with the origin at the paper's lower-left corner, y upward; view points
// likewise with the origin at the view's lower-left corner (the widget flips y once, at its edge). The map
// between them is a translation and a uniform scale (sheetTransform).
//
// Every change of the document is followed by documentDidChange(), which prunes the preview cache and the
// selection to the images still there and asks for a full redraw unless isCoalescingRedraw is set. Every edit
// of the image list registers one named undo step (when the host has an undo manager) whose handler restores
// the image list, selection and anchor from before the edit, and registers the reverse in turn (redo). The
// observers hear of each change (image list, selection, frames, page) as a set of flags, and of status notes
// and the outcome of an add.
//
// Main thread only. Decoding runs on the cache's queue; its completions come back on the main queue and are
// dropped when the canvas has gone.
#pragma once

#include "app/sheet/refused_images.h"
#include "app/sheet/canvas_modes.h"
#include "app/sheet/canvas_painter.h"
#include "app/sheet/image_edits.h"
#include "app/sheet/page_geometry.h"
#include "app/sheet/sheet_document.h"
#include "app/sheet/source_image_cache.h"
#include "app/sheet/tile_profile.h"
#include "app/sheet/uuid.h"

#include "platform/imaging/image.h"
#include "platform/key_press.h"
#include "platform/undo_manager.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

namespace color {
class DigitalNegativeRenderer;
class HMGradientMapFilter;
class PellorLabProbe;
class PellorSoftProofEngine;
}  // namespace color

namespace sheet {

using ImageIDSet = std::unordered_set<UUID>;

class GraySampler;
class RGBSampler;
class SheetCanvas;

// One kind of change a canvas reports to its observers.
enum class SheetChange : std::uint8_t {
    // The image list was edited as one step: images added, removed, duplicated, turned, arranged or reordered
    // by an undo, or moved or resized by a drag that ended. The list is shown again.
    imageList = 1 << 0,
    // The selected images or the anchor.
    selection = 1 << 1,
    // Only the frames of the selected images: during a move or resize drag, and after a nudge or a centring.
    frames = 1 << 2,
    // The window applied its print settings to the sheet: paper, printable area and orientation.
    page = 1 << 3,
};

// The changes of one notification.
class SheetChanges {
public:
    constexpr SheetChanges() = default;
    constexpr SheetChanges(SheetChange change) : bits_(static_cast<std::uint8_t>(change)) {}
    constexpr bool contains(SheetChange change) const { return (bits_ & static_cast<std::uint8_t>(change)) != 0; }
    // Whether any change of `other` is among these.
    constexpr bool intersects(SheetChanges other) const { return (bits_ & other.bits_) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr SheetChanges operator|(SheetChanges other) const {
        SheetChanges both;
        both.bits_ = static_cast<std::uint8_t>(bits_ | other.bits_);
        return both;
    }
    constexpr bool operator==(const SheetChanges&) const = default;

private:
    std::uint8_t bits_ = 0;
};

constexpr SheetChanges operator|(SheetChange a, SheetChange b) {
    return SheetChanges(a) | b;
}

// What hears of a canvas's changes (the print layout window's image list, inspector and the window itself).
// Observers are told in the order they were added.
class SheetCanvasObserver {
public:
    virtual ~SheetCanvasObserver() = default;
    virtual void sheetDidChange(SheetCanvas& canvas, SheetChanges changes) = 0;
    // A remark for the status line, such as what did not fit on the page.
    virtual void sheetDidNote(SheetCanvas& /*canvas*/, const std::string& /*note*/) {}
    // After the images of an add have been decoded and placed: the files that decoded, in the order they were
    // added (never empty).
    virtual void sheetDidFinishAddingImages(SheetCanvas& /*canvas*/,
                                            const std::vector<std::filesystem::path>& /*urls*/) {}
    // After that: the files of the add that gave no picture, each once, in the order they were added, with the
    // reason (never empty).
    virtual void sheetDidRefuseImages(SheetCanvas& /*canvas*/, const std::vector<RefusedImage>& /*refused*/) {}
};

// What the canvas needs of the view that shows it. Sizes are in view points.
class SheetCanvasHost {
public:
    struct Screen {
        double frameWidth = 0;                         // points
        std::optional<double> physicalWidthMillimetres;  // as the display reports it; none when unknown
    };

    virtual ~SheetCanvasHost() = default;
    // The view's bounds (and frame) size.
    virtual PageSize boundsSize() const = 0;
    // The backing scale factor of the view's window; none when the view is in no window.
    virtual std::optional<double> windowBackingScaleFactor() const = 0;
    // The screen of the view's window, else the main screen; none without either.
    virtual std::optional<Screen> screen() const = 0;
    // The size of the enclosing scroll view's visible area; none when the view is not in a scroll view.
    virtual std::optional<PageSize> clipViewSize() const = 0;
    virtual void setFrameSize(PageSize size) = 0;
    // Redraw the whole view, or one rectangle of it (view points).
    virtual void setNeedsDisplay() = 0;
    virtual void setNeedsDisplayInRect(const PageRect& viewRect) = 0;
    // The undo manager of the view's window; none outside a window.
    virtual platform::UndoManager* undoManager() = 0;
    // The window's keyboard focus is the canvas or its allied view (the image table).
    virtual bool isKeyFocus() const = 0;
    // The eyedropper was switched: pointer tracking and the cursor follow it, and its readout goes when it is off.
    virtual void eyedropperTrackingChanged(bool enabled) = 0;
};

class SheetCanvas {
public:
    // Smallest offset of the page from the view's left and bottom edges.
    static constexpr double contentInset = 24;
    static constexpr double rulerThickness = 20;
    // Side of a resize handle, in view points.
    static constexpr double handleSize = 9;
    // Smallest side of a placed image, and how much of each side stays on the paper.
    static constexpr double minTileSide = 24;
    static constexpr double cascadeStep = 24;
    // Space between images flowed onto the page.
    static constexpr double placementGutter = 12;
    // The final render: 720 pixels per inch, 10 per point.
    static constexpr double renderPixelsPerPoint = 10;
    static constexpr double previewDimension = 1600;

    enum class MarqueeMode { replace, add, toggle };
    enum class Corner { bottomLeft, bottomRight, topLeft, topRight };

    struct DragMode {
        enum class Kind { resize, none, move, marquee };
        Kind kind = Kind::none;
        Corner corner = Corner::bottomLeft;  // resize only

        static DragMode resize(Corner corner) { return {Kind::resize, corner}; }
        static DragMode none() { return {}; }
        static DragMode move() { return {Kind::move, Corner::bottomLeft}; }
        static DragMode marquee() { return {Kind::marquee, Corner::bottomLeft}; }
        bool operator==(const DragMode& other) const {
            return kind == other.kind && (kind != Kind::resize || corner == other.corner);
        }
    };

    // A rendered tile preview and the inputs it was made from.
    struct PreviewCacheEntry {
        ImageEdits edits;
        SheetPreviewMode mode = SheetPreviewMode::original;
        std::optional<TileProfile> profile;
        std::int64_t rotation = 0;
        ProcessKind kind = ProcessKind::negative;
        std::optional<std::string> colorKey;
        std::shared_ptr<const imaging::Image> image;
    };

    // What an undo step restores.
    struct UndoSnapshot {
        std::string actionName;
        std::vector<PlacedImage> images;
        ImageIDSet selectedIDs;
        std::optional<UUID> anchorID;
    };

    // Sheet points to view points: (x, y) → (tx + scale·x, ty + scale·y).
    struct Transform {
        double tx = 0;
        double ty = 0;
        double scale = 1;

        PagePoint apply(PagePoint p) const { return {tx + scale * p.x, ty + scale * p.y}; }
        PageRect apply(const PageRect& r) const;
        PagePoint invert(PagePoint p) const { return {(p.x - tx) / scale, (p.y - ty) / scale}; }
        PageRect invert(const PageRect& r) const;
        bool operator==(const Transform&) const = default;
    };

    explicit SheetCanvas(std::shared_ptr<SourceImageCache> cache = nullptr);
    ~SheetCanvas();
    SheetCanvas(const SheetCanvas&) = delete;
    SheetCanvas& operator=(const SheetCanvas&) = delete;

    // The view; none leaves the canvas without a window (no redraws, no undo, no size).
    void setHost(SheetCanvasHost* host) { host_ = host; }
    SheetCanvasHost* host() const { return host_; }

    // ---- observers ----
    // Adds the observer after the others (once: adding it again changes nothing). Not owned: an observer
    // removes itself before it goes.
    void addObserver(SheetCanvasObserver& observer);
    void removeObserver(SheetCanvasObserver& observer);
    // In the order they are told.
    const std::vector<SheetCanvasObserver*>& observers() const { return observers_; }
    // The window applied its print settings to the sheet's page: the observers hear SheetChange::page.
    void pageDidChange();

    // Decoded sources, keyed by file; the window sets its own, shared with its renderer.
    std::shared_ptr<SourceImageCache> cache;
    std::map<UUID, PreviewCacheEntry> editedPreviewCache;
    // While set, documentDidChange() leaves the redraw to the caller (drags redraw only what they changed).
    bool isCoalescingRedraw = false;

    // Settings the window sets.
    SheetPreviewMode previewMode = SheetPreviewMode::original;
    bool softProofGamutCheck = false;
    SheetZoomMode zoomMode = SheetZoomMode::fit;
    SheetUnits units = SheetUnits::imperial;
    bool showRulerGuides = false;
    bool snapToGrid = true;
    bool showClippingWarning = true;

    // ---- the document ----
    const SheetDocument& document() const { return document_; }
    // For changes in place; each is followed by documentDidChange().
    SheetDocument& document() { return document_; }
    void setDocument(SheetDocument document);
    void setImages(std::vector<PlacedImage> images);
    void documentDidChange();
    // Empties the preview caches and the eyedropper's samplers, and redraws.
    void invalidatePreviewCaches();

    const std::optional<std::string>& printConditionsLabel() const { return printConditionsLabel_; }
    // Redraws only when the text changes (none and none are equal; none and "" are not).
    void setPrintConditionsLabel(std::optional<std::string> label);
    bool eyedropperEnabled() const { return eyedropperEnabled_; }
    // Turning it off empties the samplers; either way the host is told (tracking, cursor, badge).
    void setEyedropperEnabled(bool enabled);

    // ---- selection ----
    const ImageIDSet& selectedIDs() const { return selectedIDs_; }
    const std::optional<UUID>& anchorID() const { return anchorID_; }
    // Keeps the ids of images on the sheet; the anchor is the given one when kept, else the last selected image
    // in document order. Nothing happens (no redraw, no notification) when that is the current selection.
    void setSelection(const ImageIDSet& ids, const std::optional<UUID>& anchor);
    void selectImage(const std::optional<UUID>& id);
    void toggleSelection(const UUID& id);   // Command-click
    void extendSelection(const UUID& id);   // Shift-click: the range from the anchor
    void selectAllImages();
    // Narrows the selection to `ids` (no notification).
    void pruneSelection(const ImageIDSet& ids);
    std::vector<PlacedImage> selectedImages() const;
    std::vector<std::size_t> selectedIndices() const;
    // The last image in document order whose id is in the set.
    std::optional<UUID> topmostImage(const ImageIDSet& ids) const;
    bool isKeyFocus() const { return host_ && host_->isKeyFocus(); }

    // ---- undo ----
    platform::UndoManager* undoManager() const { return host_ ? host_->undoManager() : nullptr; }
    // Runs `change` (which edits the document through the canvas) and registers one step under `name` when the
    // image list changed. Neither redraws nor notifies.
    void performUndoableChange(const std::string& name, const std::function<void()>& change);
    // Registers a step back to `oldImages` with the old anchor alone selected, when the list differs from them.
    void registerImagesUndo(const std::string& name, const std::vector<PlacedImage>& oldImages,
                            const std::optional<UUID>& oldAnchor);
    // Registers a step back to the snapshot when the image list differs from the snapshot's.
    void registerUndoSnapshot(UndoSnapshot snapshot);
    void restoreSnapshot(const UndoSnapshot& snapshot);
    // Replaces the image list by the same images in a new order, as one step (none when the order is the same).
    void performUndoableReorder(const std::string& name, std::vector<PlacedImage> images);

    // ---- zoom and mapping ----
    double currentScale() const;
    double printSizeScale() const;
    Transform sheetTransform() const;
    void updateFrameForZoom();
    // The view rectangle covering everything drawn for the image (picture, margins, border, marks, label).
    PageRect redrawRect(const PlacedImage& image) const;

    // ---- drags ----
    DragMode dragMode;
    std::optional<PagePoint> dragStartSheet;
    std::optional<PageRect> dragOriginalFrame;
    MarqueeMode marqueeMode = MarqueeMode::replace;
    std::optional<PageRect> marqueeRectSheet;
    ImageIDSet marqueeBaseSelection;
    std::optional<UUID> marqueeBaseAnchor;
    std::optional<std::vector<PlacedImage>> dragUndoImages;
    std::unordered_map<UUID, PageRect> dragOriginalFrames;
    std::optional<UUID> pendingCollapseID;

    // The 9 × 9 handle squares centred on the corners of a view rectangle.
    static std::map<Corner, PageRect> handleRects(const PageRect& viewRect);
    // The marquee (view points): a translucent accent fill and a 1-point accent outline, inset half a point.
    static void drawMarqueeRect(const PageRect& viewRect, CanvasPainter& painter);
    // `images` with every image of dragOriginalFrames at its drag-start frame moved by (dx, dy).
    std::vector<PlacedImage> offsetOriginalFrames(const std::vector<PlacedImage>& images, double dx, double dy) const;
    // One movement of a move drag, (dx, dy) from the drag's start; redraws the old and new places only.
    void applyDragMove(const ImageIDSet& ids, double dx, double dy);
    // The pointer went up: ends a marquee, or turns a move or resize into one undo step; resets the drag.
    void finishDrag();

    // ---- pointer editing (view points, y upward; Command is the toggle key, Shift the extend key) ----
    // The snapping grid: 1/8 inch in imperial units, 2.5 mm in metric units.
    static double gridStep(SheetUnits units);
    // The value on the nearest grid line of the current units (halves away from zero).
    double snappedToGrid(double value) const;
    // The index of the topmost image (last in document order) whose frame contains the sheet point.
    std::optional<std::size_t> hitTest(PagePoint sheetPoint) const;
    // A press of the primary button: a handle of a single selection starts a resize, a tile selects and starts
    // a move, the paper starts a marquee.
    void mouseDown(PagePoint viewPoint, platform::KeyModifiers modifiers);
    // The pointer moved with the button held; every event recomputes from the press (nothing without one).
    void mouseDragged(PagePoint viewPoint);
    // The button went up: the drag ends (finishDrag).
    void mouseUp() { finishDrag(); }
    // Selects by the marquee mode: the tiles whose frames meet the rectangle (sheet points).
    void updateMarqueeSelection(const PageRect& sheetRect);
    // The displacement allowed for the frames so each keeps 24 points of its width and height on the paper.
    PagePoint clampedMoveDelta(const std::unordered_map<UUID, PageRect>& frames, double dx, double dy) const;
    // `images` with the tile at `index` resized from dragOriginalFrame by dragging `corner` by (dx, dy): snapped,
    // at least 24 points a side, then fitted to `aspect` (when given) against the fixed corner.
    std::vector<PlacedImage> applyResize(std::vector<PlacedImage> images, std::size_t index, Corner corner,
                                         const std::optional<PageSize>& aspect, double dx, double dy) const;

    // ---- keys and the actions the canvas answers ----
    // The canvas's one key path (its own keys and those the image table hands over), with a selection:
    // nudging (arrows: 0.5 point, 5 with Shift, whatever else is held; one undo step per press, a held key
    // counts once), Escape and the delete keys without Control, Option or Command, and Command-R (with or
    // without Shift) rotates. True when consumed.
    bool keyDown(const platform::KeyPress& key);
    // Command-R rotates the selection, Command-A selects every tile, while the canvas (or its allied view) has
    // the keyboard focus and Command alone is held. True when consumed.
    bool performKeyEquivalent(const platform::KeyPress& key);
    // Clears the selection when there is an anchor.
    void cancelOperation();
    // The canvas's own actions: "delete:", "selectAll:", "cancelOperation:".
    static bool respondsToAction(std::string_view selector);
    // "delete:" needs a selection; the others are always enabled.
    bool validateAction(std::string_view selector) const;
    void performAction(std::string_view selector);

    // ---- context menus ----
    // An item's title and action; a separator has neither.
    struct MenuItem {
        std::string title;
        std::string selector;
        bool isSeparator() const { return title.empty(); }
        bool operator==(const MenuItem&) const = default;
    };
    enum class ContextMenu { image, page };
    static const std::vector<MenuItem>& imageContextMenuItems();
    static const std::vector<MenuItem>& backgroundContextMenuItems();
    // A right-click at the view point: an unselected tile becomes the selection alone (a selected one keeps
    // the selection) and gets the image menu; the paper clears the selection and gets the page menu.
    ContextMenu menuForEvent(PagePoint viewPoint);

    // ---- commands ----
    // Places the files on the sheet as one step ("Add Image", "Add Images"), then decodes them; the completion
    // sizes and flows them, drops the files that did not decode and selects the last one. With `noteRecent`
    // each decoded file becomes a recent document.
    void addImages(const std::vector<std::filesystem::path>& urls, bool noteRecent);
    void deleteSelection();
    void duplicateSelection();
    void rotateSelection();
    void centerSelection(bool horizontally, bool vertically);
    void autoArrange(bool registerUndo, double gutter);
    void applyPlacementSizeToAll();

    // ---- placement ----
    // Where an image of the batch goes first: its placement size (or a share of the printable area), at the
    // printable area's top left, cascading 24 points right and down per index, kept on the paper.
    PageRect initialFrame(SourceImageCache::PixelSize pixelSize,
                          const std::optional<SourceImageCache::PixelSize>& resolution, std::size_t index) const;
    // Flows the images into the free band below the others; the overflow note, if any.
    std::optional<std::string> placeAddedImages(const ImageIDSet& ids);
    // Flows the listed images at their size into `region`; what does not fit is stacked at the top left and
    // moved to the top of the drawing order. The overflow note, if any.
    std::optional<std::string> placeImages(const std::vector<std::size_t>& indices, const PageRect& region,
                                           double gutter);
    void resizeAllToPlacementSize();
    void rotateImages(const std::vector<std::size_t>& indices);
    void centerImages(const std::vector<std::size_t>& indices, bool horizontally, bool vertically);
    void duplicateImages(const std::vector<PlacedImage>& images);
    void finishAddingImages(const SourceImageCache::EntryMap& entries, const ImageIDSet& addedIDs, bool noteRecent,
                            const std::vector<std::filesystem::path>& urls, bool sheetWasEmpty);
    // A batch of addImages finished decoding. While other batches still decode, it is held; the last one to
    // finish completes them all together (finishAddingImages once, over every held batch in the order they
    // were added), so images opened together are flowed together and never over one another.
    void batchDecoded(const SourceImageCache::EntryMap& entries, const ImageIDSet& addedIDs, bool noteRecent,
                      const std::vector<std::filesystem::path>& urls, bool sheetWasEmpty);
    // Tells the observers of the files of an add that have no entry, each once, with the reason (unreadable
    // when none was given).
    void reportRefusedImages(const std::vector<std::filesystem::path>& urls, const SourceImageCache::EntryMap& entries,
                             const SourceImageCache::RefusalMap& refusals);
    // At least 24 points of the frame's width and height stay on a paper of `paper`.
    static PageRect keptOnPaper(const PageRect& frame, PageSize paper);
    // The overflow note for `oversized` images larger than the printable area and `misfits` that did not fit.
    static std::optional<std::string> overflowNote(std::size_t oversized, std::size_t misfits);

    // ---- image-list edits ----
    void removeImages(const ImageIDSet& ids);
    void removeUndecodedImages(const ImageIDSet& ids, const SourceImageCache::EntryMap& entries);
    // "jpg", "jpeg", "tif", "tiff", "png", "gif", "bmp", "psd": the files a sheet takes as images.
    static const std::set<std::string>& imageFileExtensions();
    // The image files of a drop, in order: the paths whose extension (any case) is jpg, jpeg, tif, tiff, png,
    // gif, bmp or psd.
    static std::vector<std::filesystem::path> droppedImageURLs(const std::vector<std::filesystem::path>& files);

    // ---- drawing ----
    // Paints what lies in `dirty` (view points): the background, the page and its shadow, the printable area, the
    // grid, every image with its marks, labels and decoration, the registration marks, the marquee and the
    // rulers along the edges of `visible`, the part of the view on screen. Fills the preview caches as needed.
    void draw(const PageRect& dirty, const PageRect& visible, CanvasPainter& painter);
    // The grid on the paper and the rulers along the edges of `visible` (drawn by draw when showRulerGuides is on).
    void drawGrid(CanvasPainter& painter) const;
    void drawRulers(const PageRect& visible, CanvasPainter& painter) const;
    // The fitted picture of an image in view points (its pixel size, turned, fitted into the frame).
    static PageRect contentRect(const PlacedImage& image, const SourceImageCache::Entry& entry,
                                const Transform& transform);

    // ---- previews ----
    // The picture drawn for the image in the current preview mode: the source preview itself when nothing
    // changes it, else a rendered picture kept per image until one of the inputs it was made from changes.
    std::shared_ptr<const imaging::Image> previewImage(const PlacedImage& image, const SourceImageCache::Entry& entry);
    // "<profile path>|<intent>|<black-point compensation>|<gamut check>", only for the final soft proof of a
    // positive print converted by the application to a printer profile.
    std::optional<std::string> softProofKey() const;
    // The picture proofed through the printer profile; none when no proofing transform can be made for the key.
    std::optional<imaging::Image> softProofImage(const imaging::BandSourceRef& picture);
    // Preview pictures rendered by every canvas of the process (tests).
    static std::uint64_t previewRenderCount();

    // ---- eyedropper ----
    // Pixel readers of the sources' decoded previews, per file: made on the first readout over each source, kept
    // until the preview caches are emptied or the eyedropper is turned off.
    std::map<std::filesystem::path, std::shared_ptr<const GraySampler>> graySamplers;
    std::map<std::filesystem::path, std::shared_ptr<const RGBSampler>> rgbSamplers;
    // The colour probe of RGB readouts, kept while its key (profile path, intent, compensation) stays the same.
    const color::PellorLabProbe* labProbe() const { return labProbe_.get(); }
    // What lies under a view point: "K: …" (and the predicted print Lab when the tile's profile has ramps) for
    // gray work, "RGB: …" with its Lab (and the printed Lab) for RGB prints. None off the pictures.
    std::optional<std::string> eyedropperReadout(PagePoint viewPoint);
    // "RGB: r, g, b", then the Lab and printed Lab lines the probe can give.
    std::string rgbReadout(int red, int green, int blue);
    // "<profile path or ->|<intent>|<black-point compensation>".
    std::string labProbeKey() const;

    // ---- redraws ----
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const PageRect& viewRect);

private:
    UndoSnapshot snapshot(const std::string& name) const;
    // Tells each observer in turn: one removed meanwhile is skipped, one added meanwhile hears the next
    // notification. False when a call let the canvas go (nothing of it may be touched then).
    bool notifyObservers(const std::function<void(SheetCanvasObserver&)>& tell);
    void notify(SheetChanges changes);
    void sendNote(const std::optional<std::string>& note);
    std::optional<std::size_t> indexOf(const UUID& id) const;
    double minimumReservedInset() const;
    PageRect redrawRect(const PlacedImage& image, double scale, const Transform& transform) const;
    // Selection commands: snapshot, change, register when the list changed.
    bool runSelectionCommand(const std::string& singular, const std::string& plural,
                             const std::function<void()>& change);

    SheetDocument document_;
    ImageIDSet selectedIDs_;
    std::optional<UUID> anchorID_;
    std::optional<std::string> printConditionsLabel_;
    bool eyedropperEnabled_ = false;
    SheetCanvasHost* host_ = nullptr;
    std::vector<SheetCanvasObserver*> observers_;
    // The image ids documentDidChange() last pruned against, in document order and sorted.
    std::vector<UUID> knownIDs_;
    std::vector<UUID> sortedKnownIDs_;
    void drawImage(const PlacedImage& image, const PageRect& dirty, const PageRect& page, const Transform& transform,
                   double scale, CanvasPainter& painter);
    void drawMarksAndLabels(const PlacedImage& image, const PageRect& content, const PageRect& page, double scale,
                            CanvasPainter& painter) const;
    void drawRegistrationMarks(const Transform& transform, double scale, CanvasPainter& painter) const;

    std::unique_ptr<color::DigitalNegativeRenderer> negativeRenderer_;
    std::unique_ptr<color::HMGradientMapFilter> proofFilter_;
    std::unique_ptr<color::PellorSoftProofEngine> softProofEngine_;
    std::optional<std::string> softProofFailedKey_;
    std::unique_ptr<color::PellorLabProbe> labProbe_;
    // What the probe was made for, compared at each readout without building its key.
    struct LabProbeInputs {
        std::optional<std::string> profilePath;
        PellorRenderingIntent intent;
        bool blackPointCompensation;
        bool operator==(const LabProbeInputs&) const = default;
    };
    std::optional<LabProbeInputs> labProbeInputs_;
    // RGB readouts of the probe by pixel value (0xRRGGBB): the same value gives the same text. Emptied when the
    // probe changes or the texts reach rgbReadoutTextLimit.
    std::unordered_map<std::uint32_t, std::string> rgbReadoutTexts_;
    static constexpr std::size_t rgbReadoutTextLimit = 4096;
    // Completions of decodes started by this canvas hold this weakly: gone with the canvas.
    std::shared_ptr<SheetCanvas*> alive_;
    // Batches of addImages still decoding, and the decoded ones held until the last of them is done.
    struct HeldBatch {
        SourceImageCache::EntryMap entries;
        ImageIDSet addedIDs;
        std::vector<std::filesystem::path> urls;
        bool sheetWasEmpty = false;
    };
    std::size_t batchesDecoding_ = 0;
    std::optional<HeldBatch> heldBatch_;
};

}  // namespace sheet
