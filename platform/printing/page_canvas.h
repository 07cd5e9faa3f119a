// What a print view draws into. A view draws its page in its own coordinates (points, y up); the canvas
// knows where that page sits on the paper. The PDF canvas turns every drawn image into one image of the
// printed page at the image's own depth; a toolkit canvas (platform/qt) draws previews.
#pragma once

#include "platform/imaging/image.h"
#include "platform/printing/pdf_page.h"
#include "platform/printing/print_ticket.h"

#include <optional>
#include <string>

namespace printing {

// How an image is resampled when it is drawn at another size: not at all (each page pixel takes the nearest
// image pixel) or smoothly.
enum class InterpolationQuality { none, high };

class PageCanvas {
public:
    virtual ~PageCanvas() = default;

    // Draws `image` into `rect` (the view's coordinates, points, y up): its first row along the top edge.
    virtual void drawImage(const imaging::BandSourceRef& image, const PointRect& rect) = 0;

    void setInterpolationQuality(InterpolationQuality quality) { quality_ = quality; }
    InterpolationQuality interpolationQuality() const { return quality_; }

private:
    InterpolationQuality quality_ = InterpolationQuality::high;
};

// Where a view's page lands on the paper: the page rectangle of the view (its coordinates, y up) drawn into a
// rectangle of the paper as seen (points, origin top-left, y down). Both have the same aspect when the page is
// scaled evenly.
struct PagePlacement {
    PointRect viewRect;
    PointRect paperRect;

    // A rectangle of the view as seen on the paper (origin top-left).
    PointRect toPaper(const PointRect& viewRect) const;
};

// Draws into a PDF page as it is written: each drawImage becomes one image of the page, /Interpolate set when
// the canvas's quality is high. The first failure is kept and later drawings are dropped.
class PdfPageCanvas : public PageCanvas {
public:
    PdfPageCanvas(PdfPageWriter& writer, PagePlacement placement) : writer_(writer), placement_(placement) {}

    void drawImage(const imaging::BandSourceRef& image, const PointRect& rect) override;
    const std::optional<std::string>& error() const { return error_; }
    int imagesDrawn() const { return drawn_; }

private:
    PdfPageWriter& writer_;
    PagePlacement placement_;
    std::optional<std::string> error_;
    int drawn_ = 0;
};

// Rows of a stored image shown in place, as a crop of an imaging::Image is: the PDF writer reads them without
// rendering them into a band first.
class StoredRows : public imaging::BandSource {
public:
    virtual imaging::ImageView storedView() const = 0;
};

// The part of `image` inside `rect` (pixels, origin top-left) as an image of its own that renders from the
// original on demand (no pixels are copied until it is drawn). Nothing for a missing image or a rectangle that
// is empty or not wholly inside the image. A crop of a stored image is StoredRows.
imaging::BandSourceRef croppedImage(const imaging::BandSourceRef& image, const imaging::PixelRect& rect);

}  // namespace printing
