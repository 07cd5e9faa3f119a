// Turning an image (a composed sheet, a single tile, a digital negative) into a finished bitmap or file: a gray
// γ2.2 bitmap for negatives and gray positives, an sRGB bitmap with alpha for RGB prints, 8 or 16 bits per
// component. The image is rendered in horizontal bands so a 720 ppi page never needs a second whole-page copy,
// the caller's overlay is drawn into the finished bitmap, and the render stops at the next band boundary once
// the rendering thread's `RenderCancellation` is cancelled.
//
// Every failure (a size that does not fit, memory, a colour transform, a source error, cancellation) gives
// nothing; nothing is logged here and nothing partial is returned.
#pragma once

#include "platform/imaging/image.h"
#include "platform/imaging/render_cancellation.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace sheet {

// The render's cancellation token, published on the rendering thread (see imaging::RenderCancellation::Scope).
using RenderCancellation = imaging::RenderCancellation;

// The file formats of `NegativeExporter::write`, in the order of the digital-negative window's format menu.
enum class NegativeFileFormat : int { tiff16 = 0, tiff8 = 1, png8 = 2 };

// 16 for tiff16, 8 for the others.
int bitsPerComponent(NegativeFileFormat format);
// "public.tiff" or "public.png".
std::string_view fileType(NegativeFileFormat format);

// A source whose rows are another's, telling `progress` after each band it renders how far the furthest band
// rendered so far reaches (0…1): a save's progress. Bands may be rendered on several threads; the fraction never
// goes back. `owner`, when given, keeps `rows` alive.
class ProgressReportingRows final : public imaging::BandSource {
public:
    ProgressReportingRows(const imaging::BandSource& rows, std::function<void(double fraction)> progress,
                          imaging::BandSourceRef owner = {});

    int width() const override { return rows_.width(); }
    int height() const override { return rows_.height(); }
    imaging::PixelFormat format() const override { return rows_.format(); }
    imaging::ColorTag colorTag() const override { return rows_.colorTag(); }
    std::optional<imaging::Resolution> resolution() const override { return rows_.resolution(); }
    imaging::ImagingStatus renderRows(int y0, int rowCount, const imaging::MutableImageView& destination) const override;

private:
    imaging::BandSourceRef owner_;
    const imaging::BandSource& rows_;
    std::function<void(double fraction)> progress_;
    mutable std::atomic<int> furthest_{0};
};

// The rectangle of an image to render, in the image's pixel coordinates (origin top-left). Pixels of the
// rectangle outside the image are transparent.
struct ImageExtent {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

class NegativeExporter {
public:
    // Draws into the finished bitmap before it is given out (marks, labels).
    using Overlay = std::function<void(imaging::Image& bitmap)>;
    // Receives the fraction rendered so far (0 … 1) after every band.
    using Progress = std::function<void(double fraction)>;

    // The extent made integral (outward to whole pixels); nothing when it is not finite, does not fit an int or
    // is empty.
    static std::optional<imaging::PixelRect> integralExtent(const ImageExtent& extent);

    // Rows of one 64 MiB band for an image `width` pixels wide rendered as RGBA of `bits` per component (8 bytes
    // a pixel for 16 bits, 4 for 8): 67,108,864 ÷ max(1, bytes × width), 0 when one row is larger.
    static int bandRowLimit(int width, int bits);
    // Band heights actually used: at least 256 rows (and at most the image) for gray, at least 64 for RGB.
    static int grayBandRows(int width, int height, int bits);
    static int rgbBandRows(int width, int bits);

    // A premultiplied sRGB RGBA bitmap of `bits` (8 or 16) per component.
    std::optional<imaging::Image> renderRGBImage(const imaging::BandSource& image, int bits,
                                                 const Overlay& overlay = {}) const;
    std::optional<imaging::Image> renderRGBImage(const imaging::BandSource& image, const ImageExtent& extent, int bits,
                                                 const Overlay& overlay = {}) const;

    // A gray γ2.2 bitmap of `bits` (8 or 16) per component, without alpha.
    std::optional<imaging::Image> renderGrayImage(const imaging::BandSource& image, int bits,
                                                  const Progress& progress = {}, const Overlay& overlay = {}) const;
    std::optional<imaging::Image> renderGrayImage(const imaging::BandSource& image, const ImageExtent& extent, int bits,
                                                  const Progress& progress = {}, const Overlay& overlay = {}) const;

    // Writes the gray rows renderGrayImage would make, at the format's bits (one sample per pixel, MinIsBlack for
    // TIFF, no resolution), atomically: a failed or cancelled write leaves an older file in place and no partial
    // file. The rows go to the file band by band as they are rendered, so the whole negative is never held in
    // memory; the render's cancellation token is polled before every band. True when the file was written.
    bool write(const imaging::BandSource& image, const std::filesystem::path& path, NegativeFileFormat format) const;
    // The same, with the reason of a failure (a damaged source names the file and the strip, a cancelled
    // render says so), telling `progress` the fraction of rows written so far after every band.
    imaging::ImagingStatus writeFile(const imaging::BandSource& image, const std::filesystem::path& path,
                                     NegativeFileFormat format, const Progress& progress = {}) const;
};

}  // namespace sheet
