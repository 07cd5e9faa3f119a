// Pixel buffers. `Image` owns its pixels and is move-only (pages reach hundreds of megabytes, so copies are
// explicit: `clone()`); `ImageView` and `MutableImageView` show a rectangle of some buffer's rows without
// copying. Every image can serve as a `BandSource`, the interface through which lazy images (recipes) and
// stored images alike are rendered a band of rows at a time.
#pragma once

#include "platform/imaging/imaging_result.h"
#include "platform/imaging/pixel_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace imaging {

// Read-only rows of pixels; the owner of the pixels must outlive the view.
class ImageView {
public:
    ImageView() = default;
    ImageView(const void* data, int width, int height, std::size_t rowBytes, PixelFormat format)
        : data_(static_cast<const std::uint8_t*>(data)), width_(width), height_(height), rowBytes_(rowBytes),
          format_(format) {}

    const std::uint8_t* data() const { return data_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t rowBytes() const { return rowBytes_; }
    PixelFormat format() const { return format_; }
    bool empty() const { return width_ <= 0 || height_ <= 0 || !data_; }
    // Bytes of pixel data in one row, without padding.
    std::size_t packedRowBytes() const {
        return static_cast<std::size_t>(width_) * static_cast<std::size_t>(format_.bytesPerPixel());
    }

    const std::uint8_t* row(int y) const { return data_ + static_cast<std::size_t>(y) * rowBytes_; }
    template <typename Sample>
    const Sample* rowAs(int y) const {
        return reinterpret_cast<const Sample*>(row(y));
    }

    // The part of the view inside `rect` (clipped to the view; empty when they do not meet).
    ImageView subview(const PixelRect& rect) const;

private:
    const std::uint8_t* data_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::size_t rowBytes_ = 0;
    PixelFormat format_{};
};

// Writable rows of pixels; the owner of the pixels must outlive the view.
class MutableImageView {
public:
    MutableImageView() = default;
    MutableImageView(void* data, int width, int height, std::size_t rowBytes, PixelFormat format)
        : data_(static_cast<std::uint8_t*>(data)), width_(width), height_(height), rowBytes_(rowBytes),
          format_(format) {}

    std::uint8_t* data() const { return data_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t rowBytes() const { return rowBytes_; }
    PixelFormat format() const { return format_; }
    bool empty() const { return width_ <= 0 || height_ <= 0 || !data_; }
    std::size_t packedRowBytes() const {
        return static_cast<std::size_t>(width_) * static_cast<std::size_t>(format_.bytesPerPixel());
    }

    std::uint8_t* row(int y) const { return data_ + static_cast<std::size_t>(y) * rowBytes_; }
    template <typename Sample>
    Sample* rowAs(int y) const {
        return reinterpret_cast<Sample*>(row(y));
    }

    MutableImageView subview(const PixelRect& rect) const;
    operator ImageView() const { return ImageView(data_, width_, height_, rowBytes_, format_); }

private:
    std::uint8_t* data_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::size_t rowBytes_ = 0;
    PixelFormat format_{};
};

// Anything that can produce rows of pixels on request: a stored image, or a recipe computed from one.
// Sources are immutable once made and may be rendered from several threads at once; they are shared as
// `std::shared_ptr<const BandSource>`, and "the same image" means the same pointer.
class BandSource {
public:
    virtual ~BandSource() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual PixelFormat format() const = 0;
    virtual ColorTag colorTag() const = 0;
    virtual std::optional<Resolution> resolution() const { return std::nullopt; }

    // Writes rows y0 ..< y0 + rowCount into `destination`, which must be width() × rowCount pixels of format().
    virtual ImagingStatus renderRows(int y0, int rowCount, const MutableImageView& destination) const = 0;

protected:
    // The common argument check of renderRows.
    ImagingStatus checkRenderArguments(int y0, int rowCount, const MutableImageView& destination) const;
};

// How lazy and stored images are passed around.
using BandSourceRef = std::shared_ptr<const BandSource>;

// Assigns a profile: the same numbers, rendered by `source`, now meaning what `tag` says (values made for a
// device handed on as they stand, say). Never a conversion: values taken into another encoding get the new tag
// from the stage that converts them (Recipe's output tag), so a tag that lies about converted values cannot
// arise; this is the one way to change what unchanged values mean.
BandSourceRef retagged(BandSourceRef source, ColorTag tag);
// The same pixels with another resolution (none: no resolution), for a render whose pixels stand for a
// different size than its input's.
BandSourceRef withResolution(BandSourceRef source, std::optional<Resolution> resolution);

// An owned, zero-initialised pixel buffer. Rows are padded to a multiple of 4 bytes.
class Image final : public BandSource {
public:
    // More bytes than this are refused before allocating, whatever the machine: no page comes near it.
    static constexpr std::uint64_t maximumBytes = std::uint64_t{1} << 40;

    Image() = default;  // empty (0 × 0)
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() override = default;

    // A zero-filled image. Fails for sizes that are not positive, sizes whose byte count overflows or exceeds
    // maximumBytes (tooLarge), and allocations the system refuses (outOfMemory).
    static ImagingResult<Image> create(int width, int height, PixelFormat format, ColorTag tag = {});
    // The row length create() uses, or nothing when it would overflow.
    static std::optional<std::size_t> rowBytesFor(int width, PixelFormat format);

    // A deep copy, which may fail to allocate.
    ImagingResult<Image> clone() const;

    int width() const override { return width_; }
    int height() const override { return height_; }
    PixelFormat format() const override { return format_; }
    ColorTag colorTag() const override { return colorTag_; }
    std::optional<Resolution> resolution() const override { return resolution_; }
    std::size_t rowBytes() const { return rowBytes_; }
    bool empty() const { return !pixels_; }

    void setColorTag(ColorTag tag) { colorTag_ = std::move(tag); }
    void setResolution(std::optional<Resolution> resolution) { resolution_ = resolution; }

    ImageView view() const { return ImageView(pixels_.get(), width_, height_, rowBytes_, format_); }
    MutableImageView mutableView() { return MutableImageView(pixels_.get(), width_, height_, rowBytes_, format_); }
    const std::uint8_t* row(int y) const { return pixels_.get() + static_cast<std::size_t>(y) * rowBytes_; }
    std::uint8_t* row(int y) { return pixels_.get() + static_cast<std::size_t>(y) * rowBytes_; }
    template <typename Sample>
    const Sample* rowAs(int y) const {
        return reinterpret_cast<const Sample*>(row(y));
    }
    template <typename Sample>
    Sample* rowAs(int y) {
        return reinterpret_cast<Sample*>(row(y));
    }

    ImagingStatus renderRows(int y0, int rowCount, const MutableImageView& destination) const override;

    // Buffers of at least this many bytes are mapped on their own, aligned to 2 MiB and marked for
    // transparent huge pages: the first touch of a fresh page then costs one fault per 2 MiB, not per 4 KiB.
    static constexpr std::size_t hugePageThreshold = std::size_t{4} << 20;

private:
    // Frees the pixels: munmap for mapped buffers (mappedBytes > 0), free otherwise.
    struct PixelDeleter {
        std::size_t mappedBytes;  // value-initialised (0) by unique_ptr
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, PixelDeleter> pixels_;
    int width_ = 0;
    int height_ = 0;
    std::size_t rowBytes_ = 0;
    PixelFormat format_{};
    ColorTag colorTag_{};
    std::optional<Resolution> resolution_;
};

// Copies the overlapping rows of two views of the same format and size.
void copyPixels(const ImageView& source, const MutableImageView& destination);

}  // namespace imaging
