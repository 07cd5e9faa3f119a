/*
 * Maps a view's drawings onto the paper and cuts crops that copy no pixels when they are made. A
 * drawImage call passes its rectangle through PagePlacement, which scales it and flips it from
 * y-up to y-down, and then hands the image to the PDF page writer. A crop of an image held in
 * memory exposes its rows in place, while a crop of any other source renders rows on request. Both
 * kinds share ownership of what they cut from.
 */
#include "platform/printing/page_canvas.h"

#include <algorithm>
#include <cstring>

namespace printing {

namespace {

class CroppedImage final : public imaging::BandSource {
public:
    CroppedImage(imaging::BandSourceRef source, const imaging::PixelRect& rect)
        : source_(std::move(source)), rect_(rect) {}

    int width() const override { return rect_.width; }
    int height() const override { return rect_.height; }
    imaging::PixelFormat format() const override { return source_->format(); }
    imaging::ColorTag colorTag() const override { return source_->colorTag(); }
    std::optional<imaging::Resolution> resolution() const override { return source_->resolution(); }

    imaging::ImagingStatus renderRows(int y0, int rowCount,
                                      const imaging::MutableImageView& destination) const override {
        if (auto status = checkRenderArguments(y0, rowCount, destination); !status) return status;
        // Whole rows go straight into the destination; narrower crops through a band of full rows.
        if (rect_.x == 0 && rect_.width == source_->width())
            return source_->renderRows(rect_.y + y0, rowCount, destination);
        auto rows = imaging::Image::create(source_->width(), rowCount, source_->format(), source_->colorTag());
        if (!rows) return rows.error();
        // Row y0 of the crop is row rect_.y + y0 of the source. For a crop at x 10, y 20 that is
        // 30 wide, asking for 8 rows from y0 = 5 renders source rows 25 to 32 in full, then copies
        // columns 10 to 39.
        if (auto status = source_->renderRows(rect_.y + y0, rowCount, rows->mutableView()); !status) return status;
        imaging::copyPixels(rows->view().subview({rect_.x, 0, rect_.width, rowCount}), destination);
        return imaging::success();
    }

private:
    imaging::BandSourceRef source_;
    imaging::PixelRect rect_;
};

// A crop of a stored image: its rows are the image's own.
class StoredCrop final : public StoredRows {
public:
    // view_ is built from image_, not from the moved-from parameter, so image_ must stay declared
    // before view_. Holding the image also keeps the pixels under view_ alive.
    StoredCrop(std::shared_ptr<const imaging::Image> image, const imaging::PixelRect& rect)
        : image_(std::move(image)), view_(image_->view().subview(rect)) {}

    int width() const override { return view_.width(); }
    int height() const override { return view_.height(); }
    imaging::PixelFormat format() const override { return image_->format(); }
    imaging::ColorTag colorTag() const override { return image_->colorTag(); }
    std::optional<imaging::Resolution> resolution() const override { return image_->resolution(); }
    imaging::ImageView storedView() const override { return view_; }

    imaging::ImagingStatus renderRows(int y0, int rowCount,
                                      const imaging::MutableImageView& destination) const override {
        if (auto status = checkRenderArguments(y0, rowCount, destination); !status) return status;
        imaging::copyPixels(view_.subview({0, y0, view_.width(), rowCount}), destination);
        return imaging::success();
    }

private:
    std::shared_ptr<const imaging::Image> image_;
    imaging::ImageView view_;
};

}  // namespace

// With a view page of 100 × 200 at the origin and a paper rectangle of 50 × 100 at (10, 20), both
// scales are 0.5. The view rectangle x 10, y 150, 20 × 30 then lands at x 15, y 20 + (200 − 180) ×
// 0.5 = 30, sized 10 × 15. An empty view page gives scale 0 rather than a division by zero.
PointRect PagePlacement::toPaper(const PointRect& r) const {
    const double sx = viewRect.width > 0 ? paperRect.width / viewRect.width : 0;
    const double sy = viewRect.height > 0 ? paperRect.height / viewRect.height : 0;
    const double top = viewRect.y + viewRect.height;  // the view's top edge (y up)
    return PointRect{paperRect.x + (r.x - viewRect.x) * sx, paperRect.y + (top - (r.y + r.height)) * sy, r.width * sx,
                     r.height * sy};
}

void PdfPageCanvas::drawImage(const imaging::BandSourceRef& image, const PointRect& rect) {
    if (error_) return;
    if (!image) {
        error_ = "There is no image to draw.";
        return;
    }
    error_ = writer_.addImage(*image, placement_.toPaper(rect), interpolationQuality() == InterpolationQuality::high);
    if (!error_) ++drawn_;
}

imaging::BandSourceRef croppedImage(const imaging::BandSourceRef& image, const imaging::PixelRect& rect) {
    if (!image || rect.empty()) return nullptr;
    const imaging::PixelRect whole{0, 0, image->width(), image->height()};
    if (!whole.contains(rect)) return nullptr;
    // The whole image needs no wrapper, so the caller gets the same source back.
    if (rect == whole) return image;
    if (auto stored = std::dynamic_pointer_cast<const imaging::Image>(image))
        return std::make_shared<StoredCrop>(std::move(stored), rect);
    return std::make_shared<CroppedImage>(image, rect);
}

}  // namespace printing
