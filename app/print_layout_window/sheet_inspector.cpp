/*
 * Turns placed images, their decoded pixel facts and the sheet into what the inspector shows, and
 * turns an edited field back into a frame. Both directions work on the picture fitted inside its
 * frame, so a value shown by inspectorColumns and one typed for proposedFrame refer to the same
 * rectangle. Lengths are in points with y growing upward, and `unit` converts them to the
 * displayed length. The functions keep no state between calls and hand back new values; applying
 * them to the sheet is left to the caller.
 */
#include "app/print_layout_window/sheet_inspector.h"

#include "app/sheet/sheet_renderer.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <set>

using namespace sheet;

namespace print_layout_window::SheetInspector {

namespace {

// Compares with the first value and not pairwise, so 1.0000, 1.0004 and 0.9996 count as the same
// although the last two are 0.0008 apart. front() is read only inside the predicate, so an empty
// list gives true without touching it; both callers return before that.
bool allSame(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(),
                       [&](double v) { return std::abs(v - values.front()) <= sameValueTolerance; });
}

// Testing against 0 instead of 1 also covers negative turns, since -1 % 2 is -1 in C++.
bool turnedSideways(const PlacedImage& image) {
    return image.rotationQuarterTurns % 2 != 0;
}

}  // namespace

double unitPoints(SheetUnits units) {
    return units == SheetUnits::metric ? centimetrePoints : inchPoints;
}

FieldText valuesText(const std::vector<double>& values, int decimals) {
    if (values.empty()) return {};
    // Mixed values go into the placeholder and the text stays empty, so fieldNumber finds no
    // number in a field left untouched.
    if (!allSame(values)) return {"", multipleValuesPlaceholder};
    return {platform::formatFixed(values.front(), decimals), ""};
}

FieldText inspectorValuesText(const std::vector<double>& values) {
    if (values.empty()) return {};
    if (!allSame(values)) return {"", multipleValuesPlaceholder};
    // Three significant digits, not three decimals: 0.125 stays 0.125 while 12.345 becomes 12.3.
    return {platform::formatGeneral(values.front(), 3), ""};
}

std::optional<double> fieldNumber(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    const std::optional<double> value = platform::parseDouble(text);
    // The finite check keeps infinity and NaN out of the frame arithmetic, should the parser
    // accept such words.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<PixelFacts> pixelFacts(const std::optional<SourceImageCache::Entry>& entry) {
    if (!entry) return std::nullopt;
    return PixelFacts{entry->pixelSize, entry->sourceDPI};
}

std::optional<SourceImageCache::PixelSize> orientedPixelSize(const PlacedImage& image,
                                                             const std::optional<PixelFacts>& facts) {
    if (!facts) return std::nullopt;
    SourceImageCache::PixelSize size = facts->pixelSize;
    // With one quarter turn, a file of 6000 by 4000 pixels counts as 4000 by 6000; with two it
    // stays as it is.
    if (turnedSideways(image)) std::swap(size.width, size.height);
    return size;
}

double sourcePPI(const PlacedImage& image, const std::optional<PixelFacts>& facts) {
    if (!facts || !facts->sourceDPI) return assumedSourcePPI;
    // On a sideways image the printed width runs along the file's height: a file of 300 by 600 dpi
    // gives 600 after one quarter turn.
    const double ppi = turnedSideways(image) ? facts->sourceDPI->height : facts->sourceDPI->width;
    return ppi > 0 ? ppi : assumedSourcePPI;
}

PageRect contentRect(const PlacedImage& image, const std::optional<PixelFacts>& facts) {
    const std::optional<SourceImageCache::PixelSize> pixels = orientedPixelSize(image, facts);
    // Unknown pixels or a side of zero have no aspect to fit, so the frame itself stands for the
    // picture.
    if (!pixels || pixels->width <= 0 || pixels->height <= 0) return image.frame;
    return SheetRenderer::aspectFitRect(PageSize{pixels->width, pixels->height}, image.frame);
}

// Images and facts are paired by index. The image pointers must not be null, and `unit` is a
// divisor, so it must not be zero.
InspectorColumns inspectorColumns(const std::vector<const PlacedImage*>& images,
                                  const std::vector<std::optional<PixelFacts>>& facts, double unit, PageSize paper) {
    InspectorColumns columns;
    const std::size_t n = images.size();
    for (auto* column : {&columns.width, &columns.height, &columns.left, &columns.right, &columns.top, &columns.bottom,
                         &columns.ppi, &columns.scale})
        column->reserve(n);
    bool everyImageResolved = true;
    for (std::size_t i = 0; i < n; ++i) {
        const PlacedImage& image = *images[i];
        // A facts list shorter than the images leaves the rest without facts. The conditional
        // makes a temporary optional, which the const reference keeps alive for this pass of the
        // loop.
        const std::optional<PixelFacts>& fact = i < facts.size() ? facts[i] : std::nullopt;
        const PageRect r = contentRect(image, fact);
        columns.width.push_back(r.width() / unit);
        columns.height.push_back(r.height() / unit);
        columns.left.push_back(r.minX() / unit);
        columns.right.push_back((paper.width - r.maxX()) / unit);
        // minY is already the distance from the paper's bottom edge; the distance from the top has
        // to be taken from the paper's height.
        columns.top.push_back((paper.height - r.maxY()) / unit);
        columns.bottom.push_back(r.minY() / unit);
        // After the first unresolved image, the remaining ones still get their six lengths but no
        // resolution.
        if (!everyImageResolved) continue;
        const std::optional<SourceImageCache::PixelSize> pixels = orientedPixelSize(image, fact);
        if (!pixels || pixels->width <= 0 || r.width() <= 0) {
            everyImageResolved = false;
            continue;
        }
        // 3600 pixels across 720 points are 3600 over 10 inches, so 360 ppi. If the file states
        // 300, the scale is 300 * 100 / 360, about 83.3 percent.
        const double ppi = pixels->width / (r.width() / inchPoints);
        columns.ppi.push_back(ppi);
        columns.scale.push_back(sourcePPI(image, fact) * 100 / ppi);
    }
    // Images before the unresolved one have already added values. Left in place, they would be
    // shown as if they spoke for the whole selection.
    if (!everyImageResolved) {
        columns.ppi.clear();
        columns.scale.clear();
    }
    return columns;
}

std::optional<ProposedFrame> proposedFrame(const PlacedImage& image, const std::optional<PixelFacts>& facts,
                                           GeometryField field, double value, double unit, PageSize paper) {
    const std::optional<SourceImageCache::PixelSize> pixels = orientedPixelSize(image, facts);
    const bool known = pixels && pixels->width > 0 && pixels->height > 0;
    // Edits start from the fitted picture, not the old frame, so the proposed frame drops empty
    // bands: 3:2 pixels in a 300 by 300 frame start as 300 by 200.
    const PageRect r =
        known ? SheetRenderer::aspectFitRect(PageSize{pixels->width, pixels->height}, image.frame) : image.frame;
    const double aspect = r.height() > 0 ? r.width() / r.height() : 1;
    const auto moved = [&](double x, double y) {
        return ProposedFrame{PageRect(x, y, r.width(), r.height()), "Move Image"};
    };
    double width = 0;
    switch (field) {
        case GeometryField::left:
            return moved(value * unit, r.minY());
        case GeometryField::right:
            return moved(paper.width - value * unit - r.width(), r.minY());
        case GeometryField::top:
            return moved(r.minX(), paper.height - value * unit - r.height());
        case GeometryField::bottom:
            return moved(r.minX(), value * unit);
        case GeometryField::width:
            width = std::max(minTileSidePoints, value * unit);
            break;
        case GeometryField::height:
            // The height is raised to the minimum first, then the width it leads to. With an
            // aspect of 0.5, a height of 30 gives a width of 15, raised to 24, and the height
            // below becomes 48.
            width = std::max(minTileSidePoints, std::max(minTileSidePoints, value * unit) * aspect);
            break;
        case GeometryField::scale: {
            if (!pixels || pixels->width <= 0 || value <= 0) return std::nullopt;
            // The inverse of the scale column: at 360 source ppi, 50 percent means 720 ppi, and
            // 3600 pixels become 360 points wide. The resolution is not taken below 1 ppi, which
            // bounds the width for huge percentages.
            const double effectivePPI = sourcePPI(image, facts) * 100 / value;
            width = effectivePPI > 1 ? pixels->width * inchPoints / effectivePPI : pixels->width * inchPoints;
            width = std::max(minTileSidePoints, width);
            break;
        }
        case GeometryField::ppi:
            if (!pixels || pixels->width <= 0 || value <= 0) return std::nullopt;
            width = std::max(minTileSidePoints, pixels->width * inchPoints / value);
            break;
    }
    // The floor on the aspect avoids a division by zero when the fitted rectangle has no width.
    const double height = width / std::max(aspect, 0.0001);
    // With y growing upward the top edge is maxY, so the new bottom is derived from it: a top at
    // 500 and a height of 200 put minY at 300.
    return ProposedFrame{PageRect(r.minX(), r.maxY() - height, width, height), "Resize Image"};
}

// The insets come in by value, so the caller's own are unchanged until it stores the result.
MarginInsets withMargin(MarginInsets insets, MarginSide side, double points) {
    switch (side) {
        case MarginSide::top:
            insets.top = points;
            break;
        case MarginSide::left:
            insets.left = points;
            break;
        case MarginSide::bottom:
            insets.bottom = points;
            break;
        case MarginSide::right:
            insets.right = points;
            break;
        case MarginSide::all:
            insets = MarginInsets{points, points, points, points};
            break;
    }
    return insets;
}

// An index of -1, as from a control with nothing selected, also gives none.
TrimMarkStyle markStyleForIndex(int index) {
    if (index == 1) return TrimMarkStyle::crosshair;
    if (index == 2) return TrimMarkStyle::line;
    return TrimMarkStyle::none;
}

// Fills in what the document alone can tell. The domain fields, the embedded profile names and the
// raw image count keep their defaults until the caller sets them, and statusLine then leaves those
// parts out.
StatusFacts statusFacts(const SheetDocument& document) {
    StatusFacts facts;
    facts.imageCount = document.images.size();
    if (document.defaultProfile) facts.defaultProfileName = document.defaultProfile->name;
    // The set counts each context once and skips images without one: contexts A, A, B and none
    // give 2.
    std::set<std::string> contexts;
    for (const PlacedImage& image : document.images)
        if (std::optional<std::string> context = document.effectiveCalibrationContext(image))
            contexts.insert(std::move(*context));
    facts.calibrationContextCount = contexts.size();
    facts.ripCalibration = document.layout.ripCalibration;
    return facts;
}

std::string statusLine(const StatusFacts& facts) {
    std::string line = platform::formatInteger(static_cast<long long>(facts.imageCount)) + " image(s)";
    // A domain's own ending takes the place of the default profile; the two are not shown
    // together.
    if (!facts.domainSuffix.empty())
        line += facts.domainSuffix;
    else if (facts.defaultProfileName)
        line += " \u00b7 default profile: " + *facts.defaultProfileName;
    if (facts.calibrationContextCount > 1) line += " \u00b7 \u26a0\ufe0e tiles mix calibration contexts";
    // Embedded profiles are mentioned only during calibration. With a domain the mode's own text
    // is left out, but the profile warning still appears.
    if (facts.ripCalibration) {
        if (!facts.hasDomain) line += " \u00b7 Calibration Mode (RIP calibration, no curve)";
        if (!facts.embeddedProfileNames.empty()) {
            line += " \u00b7 \u26a0\ufe0e embedded profile on ";
            for (std::size_t i = 0; i < facts.embeddedProfileNames.size(); ++i)
                line += (i ? ", " : "") + facts.embeddedProfileNames[i];
        }
    }
    if (facts.rawBesideCharts > 0) line += " \u00b7 " + rawBesideChartsNote(facts.rawBesideCharts);
    return line;
}

// Worded for a count of at least 1, which statusLine checks before calling.
std::string rawBesideChartsNote(std::size_t count) {
    return "\u26a0\ufe0e with a test chart on it the whole sheet prints raw: " +
           (count == 1 ? std::string("the other image prints")
                       : "the other " + platform::formatInteger(static_cast<long long>(count)) + " images print") +
           " with no curve, no color management and no mirroring too";
}

std::string chartsLeftNote(const std::string& colorModeTitle) {
    return "No test chart is left on the sheet \u2014 Color Management set back to " + colorModeTitle;
}

std::string appendedNote(const std::string& line, const std::string& note) {
    return line.empty() ? note : line + " \u00b7 " + note;
}

std::vector<std::filesystem::path> uniqueSourceURLs(const std::vector<PlacedImage>& images) {
    std::vector<std::filesystem::path> urls;
    // insert reports whether the path was new, so the vector keeps the order of first appearance.
    // Paths compare by their text: two spellings of one file both stay.
    std::set<std::filesystem::path> seen;
    for (const PlacedImage& image : images)
        if (seen.insert(image.sourceURL.path()).second) urls.push_back(image.sourceURL.path());
    return urls;
}

std::optional<std::string> reloadMessage(const std::vector<std::string>& fileNames) {
    if (fileNames.empty()) return std::nullopt;
    if (fileNames.size() == 1) return "Reloaded changed image: " + fileNames.front();
    std::string line =
        "Reloaded " + platform::formatInteger(static_cast<long long>(fileNames.size())) + " changed images: ";
    for (std::size_t i = 0; i < fileNames.size(); ++i) line += (i ? ", " : "") + fileNames[i];
    return line;
}

SheetPreviewMode previewModeForSegment(int segmentCount, int selectedSegment, bool positiveOutput) {
    SheetPreviewMode mode = SheetPreviewMode::original;
    // In the longer control the segment number is cast straight to the enumeration, so segment
    // order and the values 0 to 3 must stay in step. The range check keeps -1 from being cast.
    if (segmentCount == 2)
        mode = selectedSegment == 1 ? SheetPreviewMode::finalSoftProof : SheetPreviewMode::original;
    else if (selectedSegment >= 0 && selectedSegment <= 3)
        mode = static_cast<SheetPreviewMode>(selectedSegment);
    if (positiveOutput && (mode == SheetPreviewMode::negative || mode == SheetPreviewMode::correctedNegative))
        mode = SheetPreviewMode::original;
    return mode;
}

}  // namespace print_layout_window::SheetInspector
