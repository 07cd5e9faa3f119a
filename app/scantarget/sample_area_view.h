// The sampling canvas of the scanned-target reader: the transparent layer over the shown scan that turns mouse
// and key input into samples of the working image. It knows where the scan is drawn and converts between view
// points and image pixels (both with the origin at the lower left and y up); by its mode it averages a dragged
// rectangle (manual and calibration), measures a grid of patches inside a dragged rectangle (automatic), reads a
// 3 × 3-pixel average under the pointer (eyedropper) or reports corner clicks (de-skew). Every result leaves as a
// notification on the default centre; the canvas keeps no measurements.
//
// Plain C++: the Qt widget flips its events into these y-up view points, forwards them and paints what draw()
// describes. Main thread only.
#pragma once

#include "platform/key_press.h"
#include "shared/target/scan/patch_sampler.h"
#include "shared/target/scan/scan_rect.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scantarget {

// The outline of one measured grid patch: a record the canvas paints, not a widget of its own.
struct SampledView {
    scan::ScanPoint origin;  // view points
    scan::ScanSize size;
    bool operator==(const SampledView&) const = default;
};

// The area over which the pointer's movement is reported (the eyedropper's live readout).
struct TrackingArea {
    scan::ScanRect rect;
    bool operator==(const TrackingArea&) const = default;
};

struct CanvasColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const CanvasColor&) const = default;

    static CanvasColor clearColor() { return {0, 0, 0, 0}; }
    static CanvasColor redColor() { return {1, 0, 0, 1}; }
    static CanvasColor cyanColor() { return {0, 1, 1, 1}; }
    static CanvasColor greenColor() { return {0, 1, 0, 1}; }
};

// What the canvas draws, in its y-up view points. The widget implements it over QPainter; tests record it.
class CanvasPainter {
public:
    virtual ~CanvasPainter() = default;
    virtual void strokeRect(const scan::ScanRect& rect, CanvasColor stroke, double lineWidth) = 0;
    virtual void fillAndStrokeEllipse(const scan::ScanRect& bounds, CanvasColor fill, CanvasColor stroke,
                                      double lineWidth) = 0;
    virtual void drawText(std::string_view text, const scan::ScanRect& rect, CanvasColor color, double fontSize) = 0;
    virtual void strokePath(const std::vector<scan::ScanPoint>& points, bool closed, CanvasColor stroke,
                            double lineWidth) = 0;
};

class SampleAreaView {
public:
    SampleAreaView();
    SampleAreaView(const SampleAreaView&) = delete;
    SampleAreaView& operator=(const SampleAreaView&) = delete;

    // ---- fields ----
    scan::PatchSampler sampler;
    std::int64_t nVSamples = 0;
    std::int64_t nHSamples = 0;
    std::int64_t totalSamples = 0;
    scan::ScanSize sampleImageSize;
    scan::ScanPoint firstClick;
    scan::ScanPoint secondClick;
    scan::ScanPoint displaySampleOrigin;
    scan::ScanPoint displaySampleStart;
    scan::ScanPoint displaySampleEnd;
    scan::ScanSize displaySampleSize;
    scan::ScanSize displayAreaSize;
    double scaledDisplayImageHeight = 0;
    double scaledDisplayImageWidth = 0;
    double displayVericalStart = 0;
    double displayHorizontalStart = 0;
    double scalar = 1;
    scan::ScanSize sampleSize;
    scan::ScanPoint sampleOrigin;
    scan::ScanSize autoSelectedAreaSize;
    scan::ScanSize autoSampleSize;
    double hOffset = 0;
    double vOffset = 0;
    scan::SampleMode sampleMode = scan::SampleMode::eyedropper;
    std::optional<TrackingArea> eyedropperTrackingArea;
    std::optional<std::vector<scan::ScanPoint>> perspectiveOverlayPoints;
    bool isInDeSkewMode = false;
    scan::ScanRect actualImageFrame;
    // Kept by the zoom keys, the scroll wheel and Option-drags; the drawing and the mapping do not apply them.
    double zoomLevel = 1;
    scan::ScanPoint panOffset;
    scan::ScanPoint lastPanLocation;
    bool isPanning = false;
    bool isDragging = false;
    bool isRepositioning = false;
    scan::ScanPoint originalStartPoint;
    bool isSpacebarPressed = false;

    // Called for every redraw the canvas asks for (the whole bounds).
    std::function<void()> needsDisplay;

    // ---- placement (called by the window controller) ----
    // View points per image pixel: from the frame of the shown scan, or fitted into the area without one.
    void updateScalar();
    // Where the scan is drawn: the frame, or centred in the area without one.
    void updateDisplayPlacement();
    scan::ScanPoint imagePoint(scan::ScanPoint viewPoint) const;
    scan::ScanPoint viewPoint(scan::ScanPoint imagePoint) const;

    // ---- events, in view points ----
    void mouseDown(scan::ScanPoint location, platform::KeyModifiers modifiers = {});
    void mouseDragged(scan::ScanPoint location);
    void mouseUp(scan::ScanPoint location);
    void mouseMoved(scan::ScanPoint location);
    // False when the key is not the canvas's (it goes on to the parent).
    bool keyDown(const platform::KeyPress& key);
    bool keyUp(const platform::KeyPress& key);
    void scrollWheel(double deltaX, double deltaY, scan::ScanPoint location, bool command);
    bool acceptsFirstResponder() const { return true; }

    // ---- selection and outlines ----
    // displaySampleSize, displaySampleStart, sampleSize, sampleOrigin and autoSelectedAreaSize become zero.
    void clearSelection();
    const std::vector<SampledView>& subviews() const { return subviews_; }
    void removeAllSubviews();

    // ---- measuring ----
    void updateSampleOrigin();
    void updateSampleSize();
    void updateDisplaySampleOrigin();
    // Refuses a grid without a positive chart size or with cells under one image pixel ("Can not get color
    // values", the selection cleared); otherwise asks to go ahead and measures.
    void confirmGridSampling();
    void computeAutoSampleSize();
    void sampleGrid();
    // The 3 × 3 average centred on a view point; ignored when the square leaves the image.
    void eyedropperRead(scan::ScanPoint location, bool commit);
    void zoomToActualSize();

    // ---- drawing ----
    // The selection rectangle, the de-skew corners and the grid outlines, in that order.
    void draw(CanvasPainter& painter) const;
    void drawSampleRectangle(CanvasPainter& painter) const;
    void drawPerspectiveOverlay(CanvasPainter& painter, const std::vector<scan::ScanPoint>& points) const;

private:
    void redraw();
    void setZoom(double zoom);
    void postColorSample(const char* name);
    void finishRectangle(scan::ScanPoint location);

    std::vector<SampledView> subviews_;
};

}  // namespace scantarget
