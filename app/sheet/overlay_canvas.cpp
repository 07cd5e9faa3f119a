/*
 * Composites black into a bitmap pixel by pixel. fillRects() turns page rectangles into bitmap
 * rows and drawMask() turns a text mask; both end in ink(), which checks the bounds, picks the
 * sample type and hands the pixel to inkPixel(). Only fillRects() flips y: drawMask() and ink()
 * take columns and rows counted from the top-left. Ink accumulates between calls, so strokes that
 * must not darken where they cross belong in one fillRects() call.
 */
#include "app/sheet/overlay_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sheet {

namespace {

using imaging::ChannelLayout;
using imaging::PixelFormat;
using imaging::SampleType;

// A rectangle in bitmap pixels, rows from the top.
struct BitmapRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    // The area shared with the unit square at (px, py): a shape from x 1.5 to 2.5 over a full row
    // gives pixels 1 and 2 half coverage each. Edges that merely touch give 0.
    double coverage(long long px, long long py) const {
        const double w = std::min(x1, static_cast<double>(px + 1)) - std::max(x0, static_cast<double>(px));
        if (!(w > 0)) return 0;
        const double h = std::min(y1, static_cast<double>(py + 1)) - std::max(y0, static_cast<double>(py));
        if (!(h > 0)) return 0;
        return std::min(1.0, w * h);
    }
};

template <typename Sample>
double readSample(const std::uint8_t* p, int index) {
    Sample v;
    // memcpy lets the sample sit at any byte address, aligned for its type or not.
    std::memcpy(&v, p + index * sizeof(Sample), sizeof(Sample));
    if constexpr (std::is_same_v<Sample, float>) {
        return v;
    } else {
        return static_cast<double>(v) / static_cast<double>(std::numeric_limits<Sample>::max());
    }
}

template <typename Sample>
void writeSample(std::uint8_t* p, int index, double value) {
    Sample v;
    if constexpr (std::is_same_v<Sample, float>) {
        v = static_cast<float>(value);
    } else {
        // Integer samples are clamped and rounded to the nearest step (0.5 becomes 128 in 8 bits);
        // floats are stored unclamped, so values above 1 survive.
        const double clamped = std::clamp(value, 0.0, 1.0);
        v = static_cast<Sample>(std::lround(clamped * static_cast<double>(std::numeric_limits<Sample>::max())));
    }
    std::memcpy(p + index * sizeof(Sample), &v, sizeof(Sample));
}

template <typename Sample>
void inkPixel(std::uint8_t* p, const PixelFormat& format, double c) {
    const double keep = 1 - c;
    const int colours = format.layout == ChannelLayout::gray ? 1 : 3;
    if (!format.hasAlpha()) {
        for (int i = 0; i < colours; ++i) writeSample<Sample>(p, i, readSample<Sample>(p, i) * keep);
        return;
    }
    // Source-over of opaque black with coverage c: alpha grows towards 1, colour is scaled down.
    const double a = readSample<Sample>(p, 3);
    const double outAlpha = a * keep + c;
    if (format.isPremultiplied()) {
        for (int i = 0; i < colours; ++i) writeSample<Sample>(p, i, readSample<Sample>(p, i) * keep);
    } else {
        // Colour that is not premultiplied has to be divided by the new alpha: a = 0.5 and c = 0.5
        // give outAlpha 0.75 and a scale of 1/3.
        const double scale = outAlpha > 0 ? a * keep / outAlpha : 0;
        for (int i = 0; i < colours; ++i) writeSample<Sample>(p, i, readSample<Sample>(p, i) * scale);
    }
    writeSample<Sample>(p, 3, outAlpha);
}

}  // namespace

void OverlayCanvas::ink(long long x, long long y, double coverage) {
    // Must come before the cast of y to int and the pointer arithmetic. The negated test drops NaN
    // coverage as well.
    if (x < 0 || y < 0 || x >= bitmap_.width() || y >= bitmap_.height() || !(coverage > 0)) return;
    coverage = std::min(coverage, 1.0);
    const PixelFormat format = bitmap_.format();
    std::uint8_t* p = bitmap_.row(static_cast<int>(y)) + static_cast<std::size_t>(x) * format.bytesPerPixel();
    switch (format.sampleType) {
        case SampleType::u8: inkPixel<std::uint8_t>(p, format, coverage); break;
        case SampleType::u16: inkPixel<std::uint16_t>(p, format, coverage); break;
        case SampleType::f32: inkPixel<float>(p, format, coverage); break;
    }
}

void OverlayCanvas::fillRects(const std::vector<PageRect>& rects) {
    // Needed for the flip: on a bitmap 100 high, a rectangle from y 10 to 15 lands on rows 85 to
    // 90.
    const double pageHeight = bitmap_.height();
    std::vector<BitmapRect> shapes;
    shapes.reserve(rects.size());
    for (const PageRect& r : rects) {
        const double values[4] = {r.origin.x, r.origin.y, r.size.width, r.size.height};
        if (!std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); })) continue;
        if (!(r.width() > 0) || !(r.height() > 0)) continue;
        // Clip to the bitmap so the pixel loops stay bounded whatever the geometry.
        BitmapRect b{std::max(r.minX(), 0.0), std::max(pageHeight - r.maxY(), 0.0),
                     std::min(r.maxX(), static_cast<double>(bitmap_.width())),
                     std::min(pageHeight - r.minY(), pageHeight)};
        // A rectangle wholly off the page leaves the clipping with crossed edges: 120 to 130 on a
        // bitmap 100 wide becomes 120 to 100.
        if (!(b.x1 > b.x0) || !(b.y1 > b.y0)) continue;
        shapes.push_back(b);
    }
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const BitmapRect& s = shapes[i];
        const auto px0 = static_cast<long long>(std::floor(s.x0));
        const auto px1 = static_cast<long long>(std::ceil(s.x1));
        const auto py0 = static_cast<long long>(std::floor(s.y0));
        const auto py1 = static_cast<long long>(std::ceil(s.y1));
        for (long long y = py0; y < py1; ++y) {
            for (long long x = px0; x < px1; ++x) {
                // A pixel an earlier shape touches was inked with it already.
                bool done = false;
                for (std::size_t j = 0; j < i && !done; ++j) done = shapes[j].coverage(x, y) > 0;
                if (done) continue;
                double c = s.coverage(x, y);
                // The first shape to touch a pixel inks it for all of them, so two strokes
                // covering half of it leave 0.5, not the 0.75 of inking twice.
                for (std::size_t k = i + 1; k < shapes.size(); ++k) c = std::max(c, shapes[k].coverage(x, y));
                ink(x, y, c);
            }
        }
    }
}

void OverlayCanvas::drawMask(const TextMask& mask, int quarterTurns, bool mirrored, long long left, long long top) {
    // The mask also folds negative turns into range: −1 becomes 3.
    const int q = quarterTurns & 3;
    const int w = mask.width;
    const int h = mask.height;
    const int boxWidth = (q & 1) ? h : w;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const std::uint8_t value = mask.at(i, j);
            if (value == 0) continue;
            int column = 0, row = 0;
            // With q = 1, a mask 4 wide and 2 high sends (0, 0) to column 1, row 0 and (3, 0) to
            // column 1, row 3: its top line runs down the right-hand side.
            switch (q) {
                case 0: column = i; row = j; break;
                case 1: column = h - 1 - j; row = i; break;
                case 2: column = w - 1 - i; row = h - 1 - j; break;
                default: column = j; row = w - 1 - i; break;
            }
            // Mirroring follows the turn, so it needs the turned width, which is h for odd q.
            if (mirrored) column = boxWidth - 1 - column;
            ink(left + column, top + row, value / 255.0);
        }
    }
}

}  // namespace sheet
