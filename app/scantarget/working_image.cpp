/*
 * Turns a scan of whichever pixel format and colour space into one newly allocated 16-bit RGBA
 * sRGB image. Colour is written with straight alpha first, either by a plain format conversion or
 * through a colour conversion in bands. Premultiplying, if asked for, is a last pass in place over
 * the same buffer.
 */
#include "app/scantarget/working_image.h"

#include "platform/imaging/band_rendering.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"

#include <lcms2.h>

#include <cstdint>

using namespace scan;

namespace scantarget {

using imaging::Image;
using imaging::PixelFormat;

imaging::ImagingResult<Image> renderRGBA16(const ScanImage& image, imaging::AlphaMode alpha) {
    const auto& pixels = image.pixels();
    if (!pixels) return imaging::makeError(imaging::ImagingErrorCode::invalidArgument, "the image has no pixels");
    auto target =
        Image::create(pixels->width(), pixels->height(), PixelFormat::rgba16(alpha), imaging::ColorTag::sRGB());
    if (!target) return target;
    // Rendered straight into the buffer, then premultiplied where a pixel is not opaque: an opaque scan (the
    // usual case) is the same either way and costs no second pass over its colour.
    const imaging::MutableImageView all = target->mutableView();
    // A second view of the same memory, labelled straight so that the conversions do not
    // premultiply.
    const imaging::MutableImageView straight(all.data(), all.width(), all.height(), all.rowBytes(),
                                             PixelFormat::rgba16());
    const auto space = image.colorSpace();
    if (!space || ScanColorSpaces::isSRGB(*space)) {
        // Untagged pixels and sRGB pixels are taken as they are.
        if (const auto* stored = dynamic_cast<const Image*>(pixels.get())) {
            // Pixels already held in memory are converted in one call; other sources are rendered
            // band by band.
            imaging::convertPixels(stored->view(), straight);
        } else {
            const auto status = imaging::renderInBands(*pixels, [&straight](int y0, const imaging::ImageView& band) {
                // Each band counts its rows from 0, so y0 places it in the target.
                imaging::convertPixels(band, straight.subview({0, y0, band.width(), band.height()}));
                return imaging::success();
            });
            if (!status) return status.error();
        }
    } else {
        const auto status =
            imaging::renderConvertedInBands(*pixels, imaging::ColorTag::sRGB(), straight, INTENT_PERCEPTUAL,
                                            imaging::bandRowsForByteLimit(pixels->width() * 16ull));
        if (!status) return status.error();
    }
    if (alpha == imaging::AlphaMode::premultiplied && pixels->format().hasAlpha()) {
        imaging::parallelForRows(all.height(), imaging::rowsPerTask(all.rowBytes()), [&all](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                auto* p = all.rowAs<std::uint16_t>(y);
                for (int x = 0; x < all.width(); ++x, p += 4) {
                    const std::uint32_t a = p[3];
                    if (a == 65535) continue;
                    // Adding 32767 rounds to nearest: colour 1 at alpha 32768 gives 65535 / 65535
                    // = 1, where plain division would give 0. The largest sum, 65535 * 65535 +
                    // 32767, still fits in 32 unsigned bits.
                    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint16_t>((p[c] * a + 32767) / 65535);
                }
            }
        });
    }
    return target;
}

}  // namespace scantarget
