/*
 * Holds the pixel memory behind images and the ways to look at it, copy it and relabel it.
 * Image::create computes a padded row size, takes zeroed memory from huge pages or the heap, and
 * stores with the pointer what its deleter needs to release it the right way. Views are cut from
 * that memory without owning it, and renderRows copies a range of rows into a caller's view after
 * checking the request. The wrappers at the end change a source's colour tag or resolution while
 * passing its pixels through.
 */
#include "platform/imaging/image.h"

#include "platform/imaging/large_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace imaging {

// The rectangle is clipped to the view: asking a 100 × 50 view for {90, 40, 20, 20} gives the 10 ×
// 10 pixels at (90, 40), and no overlap gives an empty view. The parent's row stride is kept, so
// rows of a narrower view are not adjacent in memory.
ImageView ImageView::subview(const PixelRect& rect) const {
    const PixelRect area = PixelRect{0, 0, width_, height_}.intersected(rect);
    if (area.empty() || !data_) return {};
    return ImageView(row(area.y) + static_cast<std::size_t>(area.x) * static_cast<std::size_t>(format_.bytesPerPixel()),
                     area.width, area.height, rowBytes_, format_);
}

// Clips like the read-only version; writes through the result land in the parent's pixels.
MutableImageView MutableImageView::subview(const PixelRect& rect) const {
    const PixelRect area = PixelRect{0, 0, width_, height_}.intersected(rect);
    if (area.empty() || !data_) return {};
    return MutableImageView(
        row(area.y) + static_cast<std::size_t>(area.x) * static_cast<std::size_t>(format_.bytesPerPixel()),
        area.width, area.height, rowBytes_, format_);
}

ImagingStatus BandSource::checkRenderArguments(int y0, int rowCount, const MutableImageView& destination) const {
    // Subtracting on the right avoids an overflow of y0 + rowCount. With 100 rows, 10 rows from y0
    // = 90 pass and from 91 are refused.
    if (rowCount <= 0 || y0 < 0 || y0 > height() - rowCount) {
        return makeError(ImagingErrorCode::invalidArgument, "rows outside the image");
    }
    // Width and format must match exactly, but the destination may have more rows than requested.
    if (destination.empty() || destination.width() != width() || destination.height() < rowCount ||
        !(destination.format() == format())) {
        return makeError(ImagingErrorCode::invalidArgument,
                         "destination does not match the source (" + describe(format()) + ")");
    }
    return success();
}

// The source is left as an empty image: no pixels, zero size, no resolution.
Image::Image(Image&& other) noexcept
    : pixels_(std::move(other.pixels_)), width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)), rowBytes_(std::exchange(other.rowBytes_, 0)), format_(other.format_),
      colorTag_(std::move(other.colorTag_)), resolution_(std::exchange(other.resolution_, std::nullopt)) {}

Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        // Moving the pointer also moves its deleter, after the old buffer has been released with
        // the old one. The two must travel together, since the deleter knows how the memory was
        // obtained.
        pixels_ = std::move(other.pixels_);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        rowBytes_ = std::exchange(other.rowBytes_, 0);
        format_ = other.format_;
        colorTag_ = std::move(other.colorTag_);
        resolution_ = std::exchange(other.resolution_, std::nullopt);
    }
    return *this;
}

std::optional<std::size_t> Image::rowBytesFor(int width, PixelFormat format) {
    if (width <= 0) return std::nullopt;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(format.bytesPerPixel()),
                               &bytes)) {
        return std::nullopt;
    }
    // Rounds up to a multiple of 4: five 3-byte pixels take 15 bytes and get a 16-byte row, while
    // 16 stays 16.
    bytes = (bytes + 3) & ~std::uint64_t{3};
    return static_cast<std::size_t>(bytes);
}

namespace detail {

constexpr std::size_t hugePageBytes = std::size_t{2} << 20;

// Gets a start address on a huge page boundary by mapping one huge page too many and returning the
// excess at both ends. For 5 MiB, length is 6 MiB and 8 MiB are mapped; if that begins 0.5 MiB
// past a boundary, 1.5 MiB are cut from the front and 0.5 MiB from the back.
std::uint8_t* mapHugePages(std::size_t bytes, std::size_t& mapped) {
    const std::size_t length = (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    // Catches sizes so large that the rounding or the extra page wraps around.
    if (length < bytes || length + hugePageBytes < length) return nullptr;
    void* raw = ::mmap(nullptr, length + hugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    auto* start = static_cast<std::uint8_t*>(raw);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    // The outer remainder turns a full huge page into 0 when the address is already aligned.
    const std::size_t head = (hugePageBytes - address % hugePageBytes) % hugePageBytes;
    if (head > 0) ::munmap(start, head);
    const std::size_t tail = hugePageBytes - head;
    if (tail > 0) ::munmap(start + head + length, tail);
    ::madvise(start + head, length, MADV_HUGEPAGE);  // advice only: without huge pages the memory still works
    // Set only on success, so after a failure the caller's zero still means "not mapped". It is
    // the trimmed length, which munmap needs later.
    mapped = length;
    return start + head;
}

void unmapPages(std::uint8_t* data, std::size_t mapped) { ::munmap(data, mapped); }

}  // namespace detail

void Image::PixelDeleter::operator()(std::uint8_t* p) const {
    // Zero marks memory from calloc, which must go to free; anything else is the length of a
    // mapping.
    if (mappedBytes > 0) {
        detail::unmapPages(p, mappedBytes);
    } else {
        std::free(p);
    }
}

ImagingResult<Image> Image::create(int width, int height, PixelFormat format, ColorTag tag) {
    if (width <= 0 || height <= 0) {
        return makeError(ImagingErrorCode::invalidArgument,
                         "image size " + std::to_string(width) + " × " + std::to_string(height) + " is not positive");
    }
    const auto rowBytes = rowBytesFor(width, format);
    std::uint64_t total = 0;
    // A missing row size stops the test before it is dereferenced, and the product is computed in
    // 64 bits before it is held against the limit.
    if (!rowBytes || __builtin_mul_overflow(static_cast<std::uint64_t>(*rowBytes), static_cast<std::uint64_t>(height),
                                            &total) ||
        total > maximumBytes) {
        return makeError(ImagingErrorCode::tooLarge, "image of " + std::to_string(width) + " × " +
                                                         std::to_string(height) + " pixels is too large");
    }
    // Fresh pages from the system are zeroed lazily, so a page costs nothing until written.
    std::size_t mapped = 0;
    std::uint8_t* pixels = total >= hugePageThreshold ? detail::mapHugePages(static_cast<std::size_t>(total), mapped) : nullptr;
    // Serves small images and also large ones whose mapping failed. Both routes give zeroed
    // memory, so a new image starts with all bytes 0.
    if (!pixels) pixels = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(total), 1));
    if (!pixels) {
        return makeError(ImagingErrorCode::outOfMemory,
                         "not enough memory for an image of " + std::to_string(width) + " × " + std::to_string(height) +
                             " pixels (" + std::to_string(total / (1024 * 1024)) + " MiB)");
    }
    Image image;
    image.pixels_ = std::unique_ptr<std::uint8_t, PixelDeleter>(pixels, PixelDeleter{mapped});
    image.width_ = width;
    image.height_ = height;
    image.rowBytes_ = *rowBytes;
    image.format_ = format;
    image.colorTag_ = std::move(tag);
    return image;
}

ImagingResult<Image> Image::clone() const {
    // Cloning an empty image succeeds with another empty one; create would refuse its zero size.
    if (empty()) return Image();
    auto copy = create(width_, height_, format_, colorTag_);
    if (!copy) return copy.error();
    // Width and format are the same, so create arrives at the same row size and one copy takes all
    // rows, padding included.
    std::memcpy(copy->pixels_.get(), pixels_.get(), rowBytes_ * static_cast<std::size_t>(height_));
    copy->resolution_ = resolution_;
    return copy;
}

ImagingStatus Image::renderRows(int y0, int rowCount, const MutableImageView& destination) const {
    // The check has to come first: subview would silently clip a bad range and fewer rows would be
    // copied without an error.
    if (auto check = checkRenderArguments(y0, rowCount, destination); !check) return check;
    copyPixels(view().subview({0, y0, width_, rowCount}), destination);
    return success();
}

// Copies raw bytes without comparing formats, limited to the smaller row count and the shorter
// packed row.
void copyPixels(const ImageView& source, const MutableImageView& destination) {
    if (source.empty() || destination.empty()) return;
    const int rows = std::min(source.height(), destination.height());
    const std::size_t bytes = std::min(source.packedRowBytes(), destination.packedRowBytes());
    // One block copy is possible only when both strides are equal and have no padding; a 15-byte
    // row in a 16-byte stride goes row by row, leaving the destination's padding alone.
    if (source.rowBytes() == destination.rowBytes() && bytes == source.rowBytes()) {
        std::memcpy(destination.data(), source.data(), bytes * static_cast<std::size_t>(rows));
        return;
    }
    for (int y = 0; y < rows; ++y) std::memcpy(destination.row(y), source.row(y), bytes);
}

namespace {

// The pixels of another source under other labels: a colour tag, a resolution.
class RelabelledSource final : public BandSource {
public:
    RelabelledSource(BandSourceRef source, ColorTag tag, std::optional<Resolution> resolution)
        : source_(std::move(source)), tag_(std::move(tag)), resolution_(resolution) {}
    int width() const override { return source_->width(); }
    int height() const override { return source_->height(); }
    PixelFormat format() const override { return source_->format(); }
    ColorTag colorTag() const override { return tag_; }
    std::optional<Resolution> resolution() const override { return resolution_; }
    ImagingStatus renderRows(int y0, int rowCount, const MutableImageView& destination) const override {
        // No colour is converted here; only the reported labels differ. Since the wrapper is not
        // an Image, renderConvertedInBands reads even a relabelled Image through its scratch band.
        return source_->renderRows(y0, rowCount, destination);
    }

private:
    BandSourceRef source_;
    ColorTag tag_;
    std::optional<Resolution> resolution_;
};

}  // namespace

BandSourceRef retagged(BandSourceRef source, ColorTag tag) {
    if (!source) return source;
    // Read before the source is moved into the wrapper, which leaves this pointer empty.
    const std::optional<Resolution> resolution = source->resolution();
    return std::make_shared<const RelabelledSource>(std::move(source), std::move(tag), resolution);
}

BandSourceRef withResolution(BandSourceRef source, std::optional<Resolution> resolution) {
    if (!source) return source;
    // The tag is fetched first for the same reason as the resolution in retagged.
    ColorTag tag = source->colorTag();
    return std::make_shared<const RelabelledSource>(std::move(source), std::move(tag), resolution);
}

}  // namespace imaging
