/*
 * Turns mouse, wheel and key input on a displayed scan into sample areas, has the sampler measure
 * them and posts the resulting colors as notifications. Drags are kept in view coordinates and
 * converted to image pixels on release, using the scale from updateScalar and the offsets from
 * updateDisplayPlacement, which must be current by then. The sample mode decides what a release
 * does: measure one rectangle, or split it into a grid and measure each cell. The eyedropper works
 * without a drag and reads a small square under the pointer. Drawing only reads the state that the
 * input methods leave behind.
 */
#include "app/scantarget/sample_area_view.h"

#include "platform/notification_center.h"
#include "platform/notification_names.h"
#include "platform/numbers.h"
#include "platform/prompter.h"

#include <algorithm>
#include <cmath>

using namespace scan;

namespace scantarget {

namespace names = platform::notification_names;

namespace {

// The limits apply to every change made through setZoom. With a step of 1.2, zooming in from 1
// gives 1.2, then 1.44, and stops at 10 on the thirteenth step.
constexpr double minimumZoom = 0.1;
constexpr double maximumZoom = 10;
constexpr double zoomStep = 1.2;

// Independent of the drag's direction: from (50, 40) to (20, 10) gives 30 by 30.
ScanSize absoluteDifference(ScanPoint end, ScanPoint start) {
    return {std::abs(end.x - start.x), std::abs(end.y - start.y)};
}

bool isSpaceBar(const platform::KeyPress& key) {
    return key.firstScalar() == U' ';
}

bool isEscape(const platform::KeyPress& key) {
    return key.firstScalar() == platform::KeyCode::escape;
}

// An all-zero actualImageFrame means that no frame was supplied, and the view then fits and
// centres the image itself.
bool isZero(const ScanRect& rect) {
    return rect.x == 0 && rect.y == 0 && rect.width == 0 && rect.height == 0;
}

void refuseGrid() {
    platform::AlertRequest request;
    request.title = "Can not get color values";
    request.message = "Please set the number of rows and columns in the scanned target before continueing";
    request.style = platform::AlertStyle::warning;
    platform::Prompter::current().alert(request);
}

}  // namespace

SampleAreaView::SampleAreaView() = default;

void SampleAreaView::redraw() {
    if (needsDisplay) needsDisplay();
}

// ---- placement ----

void SampleAreaView::updateScalar() {
    if (isZero(actualImageFrame)) {
        // Without an image there is nothing to fit; the last scale stays rather than an infinite one.
        if (!(sampleImageSize.width > 0) || !(sampleImageSize.height > 0)) return;
        // The smaller ratio makes the whole image fit: 4000 by 2000 pixels in an area of 800 by
        // 600 gives 0.2 and 0.3, so the scale is 0.2.
        scalar = std::min(displayAreaSize.width / sampleImageSize.width,
                          displayAreaSize.height / sampleImageSize.height);
    } else {
        if (!(sampleImageSize.width > 0)) return;
        // With a supplied frame the width alone sets the scale; the height is taken to follow the
        // same ratio.
        scalar = actualImageFrame.width / sampleImageSize.width;
    }
}

// Uses scalar, so updateScalar has to run first. For 4000 by 2000 pixels at 0.2 in an area of 800
// by 600, the image is 800 by 400 and starts at (0, 100).
void SampleAreaView::updateDisplayPlacement() {
    if (isZero(actualImageFrame)) {
        scaledDisplayImageWidth = sampleImageSize.width * scalar;
        scaledDisplayImageHeight = sampleImageSize.height * scalar;
        displayHorizontalStart = (displayAreaSize.width - scaledDisplayImageWidth) / 2;
        displayVericalStart = (displayAreaSize.height - scaledDisplayImageHeight) / 2;
    } else {
        displayHorizontalStart = actualImageFrame.minX();
        displayVericalStart = actualImageFrame.minY();
        scaledDisplayImageWidth = actualImageFrame.width;
        scaledDisplayImageHeight = actualImageFrame.height;
    }
}

// The inverse of viewPoint; zoomLevel and panOffset do not enter into either. With scale 0.2 and
// start (0, 100), the view point (400, 300) becomes the image point (2000, 1000). The scale must
// not be zero.
ScanPoint SampleAreaView::imagePoint(ScanPoint view) const {
    return {(view.x - displayHorizontalStart) / scalar, (view.y - displayVericalStart) / scalar};
}

ScanPoint SampleAreaView::viewPoint(ScanPoint image) const {
    return {image.x * scalar + displayHorizontalStart, image.y * scalar + displayVericalStart};
}

// ---- mouse ----

void SampleAreaView::mouseDown(ScanPoint location, platform::KeyModifiers modifiers) {
    // The order of the checks sets the priority: corner picking comes before everything, then the
    // eyedropper, then panning with Option, and only then a rectangle.
    if (isInDeSkewMode) {
        platform::NotificationCenter::defaultCenter().post(names::perspectiveCornerClicked, {},
                                                           {{"point", imagePoint(location)}});
        return;
    }
    if (sampleMode == SampleMode::eyedropper) {
        eyedropperRead(location, true);
        return;
    }
    if (modifiers.contains(platform::KeyModifier::option)) {
        isPanning = true;
        lastPanLocation = location;
        return;
    }
    isDragging = true;
    isRepositioning = false;
    if (sampleMode == SampleMode::deSkew) return;
    // Only the start is set here. The end keeps its old value until the first drag event or the
    // release.
    firstClick = location;
    displaySampleStart = location;
    originalStartPoint = location;
}

// A drag does one of three things: pans, moves the unfinished rectangle while the space bar is
// held, or stretches the rectangle to the pointer.
void SampleAreaView::mouseDragged(ScanPoint location) {
    if (isPanning) {
        panOffset.x += location.x - lastPanLocation.x;
        panOffset.y += location.y - lastPanLocation.y;
        lastPanLocation = location;
    } else if (isSpacebarPressed && isDragging) {
        // The first event of a move only records the pointer. Without it the rectangle would jump
        // by the distance to an older pan location.
        if (!isRepositioning) {
            isRepositioning = true;
            lastPanLocation = location;
        }
        const double dx = location.x - lastPanLocation.x, dy = location.y - lastPanLocation.y;
        // All four points shift together, so the size stays the same and stretching can go on from
        // the moved corner once the space bar is released. A rectangle from (10, 10) to (30, 30)
        // moved by 5 to the right starts at (15, 10) and is still 20 by 20.
        for (ScanPoint* point : {&displaySampleStart, &displaySampleEnd, &firstClick, &secondClick}) {
            point->x += dx;
            point->y += dy;
        }
        lastPanLocation = location;
        updateDisplaySampleOrigin();
        displaySampleSize = absoluteDifference(displaySampleEnd, displaySampleStart);
    } else {
        // Ends the move, so the next press of the space bar records a fresh pointer position.
        isRepositioning = false;
        if (sampleMode == SampleMode::eyedropper || sampleMode == SampleMode::deSkew) return;
        displaySampleEnd = location;
        secondClick = location;
        updateDisplaySampleOrigin();
        displaySampleSize = absoluteDifference(displaySampleEnd, displaySampleStart);
    }
    redraw();
}

// The order matters: the placement and the view rectangle must be up to date before
// updateSampleOrigin and updateSampleSize convert them to image pixels for the sampler.
void SampleAreaView::finishRectangle(ScanPoint location) {
    displaySampleEnd = location;
    secondClick = location;
    updateDisplayPlacement();
    updateDisplaySampleOrigin();
    displaySampleSize = absoluteDifference(displaySampleEnd, displaySampleStart);
    updateSampleOrigin();
    updateSampleSize();
    redraw();
}

void SampleAreaView::mouseUp(ScanPoint location) {
    if (isPanning) {
        // Releasing a pan leaves the rectangle and the last measurement as they were.
        isPanning = false;
        return;
    }
    // A drag cancelled with Escape ends here: its release measures nothing.
    const bool wasDragging = isDragging;
    isDragging = false;
    isRepositioning = false;
    if (!wasDragging) return;
    switch (sampleMode) {
        case SampleMode::manual:
        case SampleMode::calibration:
            // A click without a drag also gets here, with start and end equal; its size is zero,
            // so the check below ends it without a sample.
            finishRectangle(location);
            // Nothing is posted for a rectangle that covers no pixels or when there is no image to read: a
            // sample would be the sampler's old colour (black at first), never measured here.
            if (!sampler.ciSampleImage() || !(sampleSize.width > 0) || !(sampleSize.height > 0)) return;
            sampler.updateSample();
            postColorSample(names::patchSampleUpdated);
            return;
        case SampleMode::automatic:
            finishRectangle(location);
            confirmGridSampling();
            return;
        case SampleMode::eyedropper:
        case SampleMode::deSkew:
            return;
    }
}

void SampleAreaView::mouseMoved(ScanPoint location) {
    if (sampleMode == SampleMode::eyedropper) eyedropperRead(location, false);
}

// ---- keys ----

void SampleAreaView::setZoom(double zoom) {
    zoomLevel = std::clamp(zoom, minimumZoom, maximumZoom);
}

// Returns true when the key was used, false to let it go elsewhere.
bool SampleAreaView::keyDown(const platform::KeyPress& key) {
    if (isSpaceBar(key)) {
        isSpacebarPressed = true;
        return true;
    }
    if (isEscape(key)) {
        // Escape ends a running drag first and reaches the mode's own notification only when there
        // is no drag. Just the view rectangle is cleared; the image-pixel area of the last
        // measurement stays.
        if (isDragging) {
            isDragging = false;
            isRepositioning = false;
            displaySampleStart = {};
            displaySampleEnd = {};
            displaySampleOrigin = {};
            displaySampleSize = {};
            redraw();
            return true;
        }
        if (sampleMode == SampleMode::deSkew) {
            platform::NotificationCenter::defaultCenter().post(names::deSkewEscapePressed);
            return true;
        }
        if (sampleMode == SampleMode::calibration) {
            platform::NotificationCenter::defaultCenter().post(names::calibrationEscapePressed);
            return true;
        }
        return false;
    }
    if (!key.modifiers.contains(platform::KeyModifier::command)) return false;
    const std::string& c = key.charactersIgnoringModifiers;
    if (c == "=" || c == "+") {
        setZoom(zoomLevel * zoomStep);
    } else if (c == "-" || c == "_") {
        setZoom(zoomLevel / zoomStep);
    } else if (c == "0" || c == "9") {
        zoomLevel = 1;
        panOffset = {};
    } else if (c == "1") {
        zoomToActualSize();
        // Returns at once because zoomToActualSize has already redrawn.
        return true;
    } else {
        return false;
    }
    redraw();
    return true;
}

bool SampleAreaView::keyUp(const platform::KeyPress& key) {
    if (!isSpaceBar(key)) return false;
    isSpacebarPressed = false;
    return true;
}

void SampleAreaView::zoomToActualSize() {
    // Picks the zoom at which the scaled image is as wide as the display area. An image 1000
    // pixels wide at scale 0.3 in an area 800 wide gives 800 / 300, about 2.67.
    if (sampleImageSize.width > 0 && displayAreaSize.width > 0)
        setZoom(displayAreaSize.width / (sampleImageSize.width * scalar));
    panOffset = {};
    redraw();
}

void SampleAreaView::scrollWheel(double deltaX, double deltaY, ScanPoint location, bool command) {
    if (!command) {
        panOffset.x += deltaX;
        panOffset.y += deltaY;
    } else {
        const double old = zoomLevel;
        // A deltaY of 10 multiplies the zoom by 1.1. Below -100 the factor turns negative, and the
        // clamp in setZoom brings the result to 0.1.
        setZoom(zoomLevel * (1 + 0.01 * deltaY));
        // Taken from the clamped zoom: at a limit the ratio is 1 and the pan does not drift.
        const double r = zoomLevel / old;
        // Keeps the point under the pointer in place. With the pointer at 100, pan 0 and ratio 1.1
        // the new pan is -10, and content that was at 100 lands at -10 + 110 = 100 again.
        panOffset.x = location.x - r * (location.x - panOffset.x);
        panOffset.y = location.y - r * (location.y - panOffset.y);
    }
    redraw();
}

// ---- selection ----

void SampleAreaView::clearSelection() {
    // Does not redraw, so callers do that themselves. The sampler is not told either and keeps its
    // last origin and size.
    displaySampleSize = {};
    displaySampleStart = {};
    sampleSize = {};
    sampleOrigin = {};
    autoSelectedAreaSize = {};
}

void SampleAreaView::removeAllSubviews() {
    if (subviews_.empty()) return;
    subviews_.clear();
    redraw();
}

void SampleAreaView::updateSampleOrigin() {
    sampleOrigin = imagePoint(displaySampleOrigin);
    sampler.setSampleOrigin(sampleOrigin);
}

void SampleAreaView::updateSampleSize() {
    // A size needs only the scale, not the placement offsets: 100 by 50 in the view at 0.2 is 500
    // by 250 image pixels.
    sampleSize = {displaySampleSize.width / scalar, displaySampleSize.height / scalar};
    sampler.setSampleSize(sampleSize);
}

void SampleAreaView::updateDisplaySampleOrigin() {
    // The smaller coordinate of each axis, so a drag in any direction gives the same origin.
    displaySampleOrigin = {std::min(firstClick.x, secondClick.x), std::min(firstClick.y, secondClick.y)};
}

// ---- the grid ----

void SampleAreaView::confirmGridSampling() {
    // The marks of an earlier grid go first, so they are gone even if this run is refused or
    // cancelled.
    removeAllSubviews();
    const auto refuse = [this] {
        refuseGrid();
        clearSelection();
        redraw();
    };
    if (totalSamples < 1 || nVSamples < 1 || nHSamples < 1) {
        refuse();
        return;
    }
    // Without an image there is nothing to measure; the rectangle stays.
    if (!sampler.ciSampleImage()) return;
    // Cells under one pixel would average slivers of neighbouring patches, or nothing at all.
    if (!(sampleSize.width / static_cast<double>(nHSamples) >= 1) ||
        !(sampleSize.height / static_cast<double>(nVSamples) >= 1)) {
        // A rectangle 20 pixels wide over 24 columns has cells of 0.83 pixels and ends here. The
        // negated comparisons also turn away sizes that are not numbers.
        refuse();
        return;
    }
    platform::AlertRequest request;
    request.message = "Getting measurements for " + platform::formatInteger(totalSamples) + " steps";
    request.buttons = {"OK", "Cancel"};
    request.style = platform::AlertStyle::informational;
    if (platform::Prompter::current().alert(request).buttonIndex != 0) return;
    // Must come before sampleGrid, which reads the cell size and the offsets set here.
    computeAutoSampleSize();
    sampleGrid();
}

void SampleAreaView::computeAutoSampleSize() {
    // Guards the divisions below; the previous cell size stays in that case.
    if (nHSamples <= 0 || nVSamples <= 0) return;
    autoSampleSize = {sampleSize.width / static_cast<double>(nHSamples),
                      sampleSize.height / static_cast<double>(nVSamples)};
    hOffset = autoSampleSize.width;
    vOffset = autoSampleSize.height;
}

void SampleAreaView::sampleGrid() {
    const double w = autoSampleSize.width, h = autoSampleSize.height;
    const std::int64_t rows = nVSamples, columns = nHSamples;
    const ScanPoint origin = sampleOrigin;
    removeAllSubviews();
    autoSelectedAreaSize = sampleSize;
    // Each patch is averaged over the central half of its cell in each direction.
    sampler.setSampleSize({w / 2, h / 2});
    for (std::int64_t r = 0; r < rows; ++r) {
        // Row 0 has the largest y and later rows count down. With origin (100, 200), 4 rows and
        // cells of 20 by 20, row 0 starts at 200 + 5 + 60 = 265 and the last row at 205.
        const double y = origin.y + h / 4 + static_cast<double>(rows - 1 - r) * vOffset;
        for (std::int64_t c = 0; c < columns; ++c) {
            // The quarter cell centres the half-size patch. In the same grid column 1 starts at
            // 100 + 5 + 20 = 125 and is 10 wide, leaving 5 free on each side.
            const double x = origin.x + w / 4 + static_cast<double>(c) * hOffset;
            sampler.setSampleOrigin({x, y});
            if (sampler.ciSampleImage()) {
                sampler.setSampleRect(ScanRect(x, y, w / 2, h / 2));
                sampler.updateColorInformation({x, y, w / 2, h / 2});
            }
            // The mark is stored in view coordinates, worked out with the scale and placement of
            // this moment.
            subviews_.push_back({{x * scalar + displayHorizontalStart, y * scalar + displayVericalStart},
                                 {w / 2 * scalar, h / 2 * scalar}});
            // One notification for each patch, column by column within a row, under the same name
            // as a single rectangle's sample.
            postColorSample(names::patchSampleUpdated);
        }
    }
    redraw();
}

// ---- the eyedropper ----

void SampleAreaView::eyedropperRead(ScanPoint location, bool commit) {
    const ScanPoint pointer = imagePoint(location);
    // The square is 3 by 3 image pixels centred on the pointer: a pointer at 100.5 covers 99 to
    // 102.
    const ScanPoint q{pointer.x - 1.5, pointer.y - 1.5};
    // The whole square must lie inside the image. Closer than 1.5 pixels to an edge nothing is
    // read or posted, for a click as for a hover.
    if (!(q.x >= 0) || !(q.y >= 0) || !(q.x + 3 <= sampleImageSize.width) || !(q.y + 3 <= sampleImageSize.height))
        return;
    // Sets the sampler only; the view's own sampleOrigin and sampleSize still describe the last
    // rectangle.
    sampler.setSampleOrigin(q);
    sampler.setSampleSize({3, 3});
    sampler.updateSample();
    postColorSample(commit ? names::eyedropperSampleTaken : names::eyedropperLiveReadout);
}

void SampleAreaView::postColorSample(const char* name) {
    platform::NotificationCenter::defaultCenter().post(name, {}, {{"colorInfo", sampler.colorSample()}});
}

// ---- drawing ----

void SampleAreaView::draw(CanvasPainter& painter) const {
    // Later calls paint over earlier ones, so the patch marks end up on top.
    drawSampleRectangle(painter);
    if (perspectiveOverlayPoints && !perspectiveOverlayPoints->empty())
        drawPerspectiveOverlay(painter, *perspectiveOverlayPoints);
    for (const SampledView& patch : subviews_)
        painter.strokeRect(ScanRect(patch.origin, patch.size), CanvasColor::greenColor(), 1);
}

void SampleAreaView::drawSampleRectangle(CanvasPainter& painter) const {
    if (!(displaySampleSize.width > 0) || !(displaySampleSize.height > 0)) return;
    const CanvasColor stroke =
        sampleMode == SampleMode::calibration ? CanvasColor::cyanColor() : CanvasColor::redColor();
    painter.strokeRect(ScanRect(displaySampleOrigin, displaySampleSize), stroke, 0.5);
}

void SampleAreaView::drawPerspectiveOverlay(CanvasPainter& painter, const std::vector<ScanPoint>& points) const {
    static constexpr const char* labels[] = {"TL", "TR", "BR", "BL"};
    // The line gets thinner as the zoom grows: 2 at zoom 1, 0.5 at zoom 4.
    const double lineWidth = 2 / zoomLevel;
    const CanvasColor green = CanvasColor::greenColor();
    const CanvasColor fill{0, 1, 0, 0.5};
    // At most four points are drawn, as there are four labels; the points must come in the order
    // of the labels.
    const std::size_t count = std::min<std::size_t>(points.size(), 4);
    std::vector<ScanPoint> inView;
    for (std::size_t i = 0; i < count; ++i) {
        // The points are in image pixels, the same coordinates that mouseDown posts for a picked
        // corner.
        const ScanPoint v = viewPoint(points[i]);
        inView.push_back(v);
        painter.fillAndStrokeEllipse(ScanRect(v.x - 8, v.y - 8, 16, 16), fill, green, lineWidth);
        painter.drawText(labels[i], ScanRect(v.x + 12, v.y - 8, 30, 20), green, 14);
    }
    // Two or three points give an open line; the outline closes only when all four are there.
    if (inView.size() >= 2) painter.strokePath(inView, inView.size() == 4, green, lineWidth);
}

}  // namespace scantarget
