/*
 * Copies an image into an 8-bit bitmap, gray or premultiplied RGBA, so that single pixels can be
 * read by position. Each `make` checks whether the image's colour tag can be read directly; if
 * not, rows first pass through an ICC transform to sRGB. `fill` then pulls the image band by band
 * and stores the converted rows in the layout that the valueAtUnit methods rely on. Failures come
 * back as a null sampler, and positions outside the image as an empty optional.
 */
#include "app/sheet/image_samplers.h"

#include "app/sheet/gray_conversion.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

namespace sheet {

namespace {

using imaging::ChannelLayout;
using imaging::ColorTag;
using imaging::PixelFormat;
using imaging::SampleType;

// A copy of more than this is refused: no displayed image comes near it.
constexpr std::uint64_t kMaximumBytes = std::uint64_t{4} << 30;

// Fills `bitmap` (bytesPerPixel per pixel) from the image, band by band; `convert` turns one source row into
// one bitmap row.
using RowConverter = std::function<bool(const std::uint8_t* row, std::uint8_t* out, int width)>;

// Returns false for an empty or oversized image, a failed allocation, a rendering error or a row
// that `convert` refuses. The bitmap may then be partly filled, so callers must drop it.
bool fill(SamplerBitmap& bitmap, const imaging::BandSource& image, int bytesPerPixel, const RowConverter& convert) {
    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0) return false;
    // Rounds each row up to a multiple of 16 bytes: 5 pixels of 4 bytes take 20 and occupy 32.
    // Readers must therefore step by bytesPerRow, not by the width.
    const std::uint64_t rowBytes =
        (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bytesPerPixel) + 15) & ~std::uint64_t{15};
    if (rowBytes * static_cast<std::uint64_t>(height) > kMaximumBytes) return false;
    try {
        bitmap.data.assign(static_cast<std::size_t>(rowBytes * static_cast<std::uint64_t>(height)), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bytesPerRow = static_cast<std::size_t>(rowBytes);
    // Once a row fails, this flag stops further conversion, while the callback still reports
    // success to the renderer. That is why the return value needs both the status and the flag.
    bool converted = true;
    const imaging::ImagingStatus status = imaging::renderInBands(image, [&](int y0, const imaging::ImageView& band) {
        for (int y = 0; y < band.height() && converted; ++y)
            converted =
                convert(band.row(y), bitmap.data.data() + static_cast<std::size_t>(y0 + y) * bitmap.bytesPerRow, width);
        return imaging::success();
    });
    return status.ok() && converted;
}

// Whether the image's numbers already mean what the sampler's conversion reads them as: sRGB for colour, gray
// γ2.2 for gray; device values count as either.
bool readsNatively(const imaging::BandSource& image) {
    const ColorTag::Kind kind = image.colorTag().kind();
    if (kind == ColorTag::Kind::device) return true;
    return image.format().layout == ChannelLayout::gray ? kind == ColorTag::Kind::grayGamma22
                                                        : kind == ColorTag::Kind::sRGB;
}

// A transform of the image's pixels to sRGB in `to` (alpha carried along), or nothing.
std::shared_ptr<imaging::IccTransform> toSRGB(const imaging::BandSource& image, PixelFormat to) {
    // Failure to create the context, a profile or the transform gives null, which makes the
    // calling `make` give up as well.
    auto context = imaging::LcmsContext::create();
    if (!context) return nullptr;
    auto input = imaging::IccProfile::forTag(context, image.colorTag(), image.format().layout);
    auto output = imaging::IccProfile::sRGB(context);
    if (!input || !output) return nullptr;
    // Little CMS leaves extra channels out of a transform unless this flag is set, so the alpha in
    // the output would otherwise not be written.
    const cmsUInt32Number flags = image.format().hasAlpha() ? cmsFLAGS_COPY_ALPHA : 0;
    auto transform = imaging::IccTransform::create(*input, imaging::lcmsPixelType(image.format()), *output,
                                                   imaging::lcmsPixelType(to), INTENT_PERCEPTUAL, flags);
    if (!transform) return nullptr;
    return std::make_shared<imaging::IccTransform>(std::move(*transform));
}

std::uint8_t premultiplied(std::uint8_t value, std::uint8_t alpha) {
    // Divides by 255 with rounding to nearest: 200 at alpha 128 is 25600, plus 127, divided by
    // 255, giving 100. Alpha 255 returns the value unchanged.
    return static_cast<std::uint8_t>((static_cast<unsigned>(value) * alpha + 127u) / 255u);
}

std::uint8_t floatTo8(float v) {
    // Infinity becomes 0 as well as NaN, rather than being clamped to white.
    if (!std::isfinite(v)) return 0;
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// One sRGB (or device) colour row to premultiplied RGBA bytes.
void colourRowToRGBA(const std::uint8_t* row, PixelFormat format, int width, std::uint8_t* out) {
    const int channels = format.channels();
    const bool alpha = format.hasAlpha();
    const bool alreadyPremultiplied = format.isPremultiplied();
    for (int x = 0; x < width; ++x, out += 4) {
        // Alpha starts at 255, so a format without an alpha channel comes out opaque. The array
        // has room for four channels at most.
        std::uint8_t v[4] = {0, 0, 0, 255};
        for (int c = 0; c < channels; ++c) {
            const std::size_t i =
                static_cast<std::size_t>(x) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
            switch (format.sampleType) {
                case SampleType::u8:
                    v[c] = row[i];
                    break;
                case SampleType::u16:
                    v[c] = imaging::narrow16To8(reinterpret_cast<const std::uint16_t*>(row)[i]);
                    break;
                case SampleType::f32:
                    v[c] = floatTo8(reinterpret_cast<const float*>(row)[i]);
                    break;
            }
        }
        // Runs after the channel loop because alpha is the last channel read; by then all four
        // values are reduced to 8 bits.
        if (alpha && !alreadyPremultiplied)
            for (int c = 0; c < 3; ++c) v[c] = premultiplied(v[c], v[3]);
        std::memcpy(out, v, 4);
    }
}

}  // namespace

std::optional<std::pair<int, int>> SamplerBitmap::pixelAtUnit(double x, double y) const {
    // The negated test also rejects NaN, which would fail every single comparison.
    if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return std::nullopt;
    // x = 1 would give the column just past the last, so it is pulled back to width - 1.
    const int column = static_cast<int>(std::min<double>(width - 1, std::floor(width * x)));
    // y runs upwards while rows are stored from the top. With a height of 100, y = 1 is row 0, y =
    // 0.25 is row 75, and y = 0 would be row 100 and is held at 99.
    const int row = static_cast<int>(std::min<double>(height - 1, std::floor(height * (1 - y))));
    return std::pair{column, row};
}

std::shared_ptr<const GraySampler> GraySampler::make(const imaging::BandSource& image) {
    auto sampler = std::make_shared<GraySampler>();
    const PixelFormat format = image.format();
    bool ok = false;
    if (readsNatively(image)) {
        ok = fill(*sampler, image, 1, [format](const std::uint8_t* row, std::uint8_t* out, int width) {
            graytone::rowToGray(row, format, width, 8, out);
            return true;
        });
    } else {
        // Other spaces become sRGB first, then gray by the same exact conversion.
        const PixelFormat srgb = format.hasAlpha() ? PixelFormat::rgba16() : PixelFormat::rgb16();
        const auto transform = toSRGB(image, srgb);
        if (!transform) return nullptr;
        // Reused for every row, so it is allocated once at most. The converter may hold it by
        // reference because `fill` finishes within this call.
        std::vector<std::uint8_t> scratch;
        ok = fill(*sampler, image, 1, [&](const std::uint8_t* row, std::uint8_t* out, int width) {
            scratch.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(srgb.bytesPerPixel()));
            transform->transformPixels(row, scratch.data(), static_cast<std::uint32_t>(width));
            graytone::rowToGray(scratch.data(), srgb, width, 8, out);
            return true;
        });
    }
    if (!ok) return nullptr;
    return sampler;
}

std::optional<double> GraySampler::valueAtUnit(double x, double y) const {
    const auto pixel = pixelAtUnit(x, y);
    if (!pixel) return std::nullopt;
    // One byte per pixel, so the column is added unscaled.
    const std::size_t offset =
        static_cast<std::size_t>(pixel->second) * bytesPerRow + static_cast<std::size_t>(pixel->first);
    if (offset >= data.size()) return std::nullopt;
    return data[offset] / 255.0;
}

std::shared_ptr<const RGBSampler> RGBSampler::make(const imaging::BandSource& image) {
    auto sampler = std::make_shared<RGBSampler>();
    const PixelFormat format = image.format();
    bool ok = false;
    // Gray images take the transform even when readsNatively accepts them: colourRowToRGBA would
    // put their one channel into red and leave green and blue at 0.
    if (readsNatively(image) && format.layout != ChannelLayout::gray) {
        ok = fill(*sampler, image, 4, [format](const std::uint8_t* row, std::uint8_t* out, int width) {
            colourRowToRGBA(row, format, width, out);
            return true;
        });
    } else {
        // Keeps the source's alpha kind in the intermediate format, so that colourRowToRGBA knows
        // whether it still has to premultiply.
        const PixelFormat srgb = format.hasAlpha() ? PixelFormat::rgba8(format.alpha) : PixelFormat::rgb8();
        const auto transform = toSRGB(image, srgb);
        if (!transform) return nullptr;
        std::vector<std::uint8_t> scratch;
        ok = fill(*sampler, image, 4, [&](const std::uint8_t* row, std::uint8_t* out, int width) {
            scratch.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(srgb.bytesPerPixel()));
            transform->transformPixels(row, scratch.data(), static_cast<std::uint32_t>(width));
            colourRowToRGBA(scratch.data(), srgb, width, out);
            return true;
        });
    }
    if (!ok) return nullptr;
    return sampler;
}

// The components are the stored premultiplied ones, so a translucent pixel reads as if drawn over
// black; its alpha isn't returned.
std::optional<RGBSampler::RGB> RGBSampler::valueAtUnit(double x, double y) const {
    const auto pixel = pixelAtUnit(x, y);
    if (!pixel) return std::nullopt;
    const std::size_t offset =
        static_cast<std::size_t>(pixel->second) * bytesPerRow + 4 * static_cast<std::size_t>(pixel->first);
    // Checks the last byte that is read, the blue one at offset + 2.
    if (offset + 2 >= data.size()) return std::nullopt;
    return RGB{data[offset], data[offset + 1], data[offset + 2]};
}

}  // namespace sheet
