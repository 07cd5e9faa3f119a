/*
 * Builds Little CMS transforms around a printer's RGB profile and runs images or single colours
 * through them. Each factory creates a fresh context, opens its profiles there and gives null as
 * soon as a step it cannot do without fails, so an engine that exists has its main transform
 * ready. Bitmaps are first brought into a working space, ROMM RGB for printing and sRGB for
 * proofing, and then converted by the engine's own transform, mostly in place. The soft-proof
 * engine also keeps two lazily made transforms between calls, so applying it changes its state.
 * The probe runs similar conversions on doubles, one pixel at a time.
 */
#include "app/color/color_engines.h"

#include "platform/imaging/band_rendering.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/render_cancellation.h"

#include <algorithm>
#include <climits>

using namespace documents;

namespace color {

using imaging::ColorTag;
using imaging::IccProfile;
using imaging::IccTransform;
using imaging::Image;
using imaging::LcmsContext;
using imaging::PixelFormat;

namespace {

// The printer profile opened in `context` when it describes RGB.
std::optional<IccProfile> openRGBPrinterProfile(const std::shared_ptr<LcmsContext>& context,
                                                std::span<const std::uint8_t> data) {
    auto profile = openLittleCMSProfile(context, data);
    // The transforms built from this profile describe its side with three colour channels, so a
    // CMYK or grey profile would not fit their pixel layout.
    if (!profile || profile->colorSpace() != cmsSigRgbData) return std::nullopt;
    return profile;
}

}  // namespace

std::optional<IccProfile> openLittleCMSProfile(const std::shared_ptr<LcmsContext>& context,
                                               std::span<const std::uint8_t> data) {
    auto profile = IccProfile::fromBytes(context, data);
    if (!profile) return std::nullopt;
    // The profile sits inside the local wrapper, so it has to be moved out explicitly; a plain
    // return of the dereferenced value would ask for a copy.
    return std::move(*profile);
}

std::optional<IccProfile> makeROMMRGBProfile(const std::shared_ptr<LcmsContext>& context) {
    auto profile = IccProfile::rommRGB(context);
    if (!profile) return std::nullopt;
    return std::move(*profile);
}

// ---- Colour engine

std::unique_ptr<PellorColorEngine> PellorColorEngine::make(std::span<const std::uint8_t> profileData,
                                                           std::uint8_t intent, bool blackPointCompensation) {
    auto context = LcmsContext::create();
    if (!context) return nullptr;
    auto printer = openRGBPrinterProfile(context, profileData);
    if (!printer) return nullptr;
    auto romm = makeROMMRGBProfile(context);
    if (!romm) return nullptr;
    // Little CMS leaves extra channels alone unless told to copy them, hence the alpha flag. The
    // high-resolution flag asks for a finer precalculated grid, which costs time here, once, and
    // not per pixel.
    cmsUInt32Number flags = cmsFLAGS_COPY_ALPHA | cmsFLAGS_HIGHRESPRECALC;
    if (blackPointCompensation) flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    // Both sides use the same 8-byte pixel, which is what lets renderManagedRGB convert a strip
    // onto itself.
    auto transform = IccTransform::create(*romm, TYPE_RGBA_16, *printer, TYPE_RGBA_16, intent, flags);
    if (!transform) return nullptr;
    // The profile bytes are copied because the span belongs to the caller, while the engine needs
    // them later to tag its output.
    return std::unique_ptr<PellorColorEngine>(new PellorColorEngine(
        std::move(*printer), std::move(*transform), std::vector<std::uint8_t>(profileData.begin(), profileData.end())));
}

int PellorColorEngine::stripHeight(int width) {
    // RGBA with 16 bits per component takes 8 bytes a pixel. At 4096 pixels a row is 32768 bytes,
    // so 64 MiB holds 2048 rows; beyond 131072 pixels the floor of 64 rows takes over and a strip
    // exceeds the limit. A width of zero or less counts as 1, which keeps the row size above zero.
    const std::size_t rowBytes = std::size_t{8} * static_cast<std::size_t>(std::max(width, 1));
    return imaging::bandRowsForByteLimit(rowBytes, imaging::defaultBandBytes, 64);
}

std::optional<Image> PellorColorEngine::renderManagedRGB(const imaging::BandSource& image, int bitsPerComponent,
                                                         std::span<const std::uint8_t> profileData,
                                                         std::uint8_t intent, bool blackPointCompensation,
                                                         const DrawFunction& draw) {
    // The engine is built anew for each call and lives until the return, so the transform
    // reference used by the strip callback stays valid throughout.
    const auto engine = make(profileData, intent, blackPointCompensation);
    if (!engine) return std::nullopt;
    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0) return std::nullopt;
    // The printer tag is set from the start, although each strip holds ROMM RGB values until the
    // callback has converted it.
    const ColorTag printerTag = ColorTag::icc(engine->destinationProfileData_);
    auto created = Image::create(width, height, PixelFormat::rgba16(), printerTag);
    if (!created) return std::nullopt;
    Image bitmap = std::move(*created);
    bitmap.setResolution(image.resolution());
    const std::size_t rowBytes = bitmap.rowBytes();
    const IccTransform& transform = engine->transform_;
    // The intent given here only governs the step into ROMM RGB; the caller's intent is already
    // built into the engine's transform.
    const auto rendered = imaging::renderConvertedInBands(
        image, ColorTag::rommRGB(), bitmap.mutableView(), INTENT_RELATIVE_COLORIMETRIC, stripHeight(width),
        [&](int, const imaging::MutableImageView& strip) {
            // Source and destination are the same memory, and the stride is that of the whole
            // bitmap because the strip is a window into it.
            transform.transformRows(strip.data(), strip.data(), static_cast<std::uint32_t>(width),
                                    static_cast<std::uint32_t>(strip.height()), rowBytes, rowBytes);
            return imaging::success();
        });
    if (!rendered) return std::nullopt;
    // Overlays go in after the conversion, so their device values are not converted again, and
    // before the depth reduction, so they appear in the 8-bit result too.
    if (draw) draw(bitmap.mutableView());
    if (bitsPerComponent == 16) return bitmap;

    // Both bitmaps exist at once here: 5000 × 7000 pixels take 280 MB at 16 bits and another 140
    // MB at 8 bits. As a failed allocation returns the 16-bit one, callers must read the format
    // from the image they get.
    auto eight = Image::create(width, height, PixelFormat::rgba8(), printerTag);
    if (!eight) return bitmap;
    eight->setResolution(bitmap.resolution());
    imaging::convertPixels(bitmap.view(), eight->mutableView());
    return std::move(*eight);
}

// ---- Soft proof

std::unique_ptr<PellorSoftProofEngine> PellorSoftProofEngine::make(std::span<const std::uint8_t> profileData,
                                                                   std::string cacheKey, std::uint8_t intent,
                                                                   bool blackPointCompensation, bool gamutCheck) {
    auto context = LcmsContext::create();
    if (!context) return nullptr;
    auto printer = openRGBPrinterProfile(context, profileData);
    if (!printer) return nullptr;
    auto srgb = IccProfile::sRGB(context);
    if (!srgb) return nullptr;
    // Without the soft-proofing flag Little CMS would disregard the printer profile and build a
    // plain sRGB to sRGB transform.
    cmsUInt32Number flags = cmsFLAGS_COPY_ALPHA | cmsFLAGS_SOFTPROOFING;
    if (blackPointCompensation) flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    if (gamutCheck) {
        // In this engine's context only: other engines and the rest of the process keep their alarm colour.
        context->setAlarmCodes(gamutAlarmCodes);
        flags |= cmsFLAGS_GAMUTCHECK;
    }
    // The caller's intent applies on the way into the printer's space. The way back is relative
    // colorimetric, so paper white is shown as screen white.
    auto transform = IccTransform::createProofing(*srgb, TYPE_RGBA_8, *srgb, TYPE_RGBA_8, *printer, intent,
                                                  INTENT_RELATIVE_COLORIMETRIC, flags);
    if (!transform) return nullptr;
    // The profiles, intent and flags are kept because rgbTransform builds a second transform from
    // them later, and it must match this one.
    return std::unique_ptr<PellorSoftProofEngine>(new PellorSoftProofEngine(
        std::move(cacheKey), std::move(*srgb), std::move(*printer), std::move(*transform), intent, flags));
}

const IccTransform* PellorSoftProofEngine::rgbTransform() {
    // A failure is remembered, so the attempt is made at most once per engine. Null sends apply to
    // its general path instead of failing the proof.
    if (!rgbTransform_ && !rgbTransformFailed_) {
        // The same pipeline as the RGBA transform (the colour channels and their depth decide it); without alpha
        // on the way in there is none to copy, so the result's alpha is set opaque after each band.
        auto made = IccTransform::createProofing(srgb_, TYPE_RGB_8, srgb_, TYPE_RGBA_8, printer_, intent_,
                                                 INTENT_RELATIVE_COLORIMETRIC, flags_ & ~cmsUInt32Number{cmsFLAGS_COPY_ALPHA});
        if (made) {
            rgbTransform_.emplace(std::move(*made));
        } else {
            rgbTransformFailed_ = true;
        }
    }
    return rgbTransform_ ? &*rgbTransform_ : nullptr;
}

const IccTransform* PellorSoftProofEngine::sourceTransform(const ColorTag& tag, PixelFormat format) {
    // This is a cache of one entry: pictures alternating between spaces A, B, A build three
    // transforms. The returned pointer is valid only until a call with another tag or format
    // replaces the entry.
    if (!sourceTransform_ || sourceTransform_->format != format || !(sourceTransform_->tag == tag)) {
        // As rendering into sRGB makes it (relative colorimetric, alpha copied when there is some); kept here so
        // that a picture of the same space does not pay for the transform again.
        sourceTransform_.emplace(SourceTransform{tag, format, std::nullopt});
        // The entry was stored before this attempt, so a failure is cached as well and the same
        // space is not tried again until another displaces it.
        if (auto input = IccProfile::forTag(srgb_.context(), tag, format.layout)) {
            auto made = IccTransform::create(*input, imaging::lcmsPixelType(format), srgb_, TYPE_RGBA_8,
                                             INTENT_RELATIVE_COLORIMETRIC,
                                             format.hasAlpha() ? cmsUInt32Number{cmsFLAGS_COPY_ALPHA} : 0);
            if (made) sourceTransform_->transform.emplace(std::move(*made));
        }
    }
    return sourceTransform_->transform ? &*sourceTransform_->transform : nullptr;
}

std::optional<Image> PellorSoftProofEngine::apply(const imaging::BandSource& image) {
    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0) return std::nullopt;
    auto buffer = Image::create(width, height, PixelFormat::rgba8(), ColorTag::sRGB());
    if (!buffer) return std::nullopt;

    // Decoded previews are 8-bit RGB in memory: proof them from their own rows, in bands small enough to stay in
    // cache between the steps. sRGB pixels go through the proofing transform at once; others are converted to
    // sRGB first, as rendering them would, and proofed in place.
    const auto* pixels = dynamic_cast<const Image*>(&image);
    const PixelFormat format = pixels ? pixels->format() : PixelFormat::rgba8();
    if (pixels && (format == PixelFormat::rgb8() || format == PixelFormat::rgba8())) {
        const ColorTag tag = pixels->colorTag();
        // Files this program writes carry its own sRGB profile: converting their pixels to sRGB is the identity.
        const bool srgb = tag.kind() == ColorTag::Kind::sRGB || tag.kind() == ColorTag::Kind::device ||
                          (tag.kind() == ColorTag::Kind::icc && imaging::isBuiltInSRGBProfile(tag.iccBytes()));
        // An sRGB picture needs one pass, chosen by whether it has alpha; any other space needs a
        // first pass into sRGB. Null from either helper falls through to the general path below.
        const IccTransform* first = !srgb ? sourceTransform(tag, format) : format.hasAlpha() ? &transform_ : rgbTransform();
        if (first) {
            const auto w = static_cast<std::uint32_t>(width);
            const std::size_t rowBytes = buffer->rowBytes();
            constexpr int bandRows = 32;
            // A height of 70 gives bands of 32, 32 and 6 rows. Cancellation is polled before each,
            // and the partly filled buffer is dropped.
            for (int y = 0; y < height; y += bandRows) {
                if (imaging::RenderCancellation::currentIsCancelled()) return std::nullopt;
                const int rows = std::min(bandRows, height - y);
                const auto n = static_cast<std::uint32_t>(rows);
                std::uint8_t* out = buffer->row(y);
                first->transformRows(pixels->row(y), out, w, n, pixels->rowBytes(), rowBytes);
                // Neither first pass writes alpha for a three-channel source, so the fourth byte
                // of each pixel is filled here, before a second pass copies it along.
                if (!format.hasAlpha()) {
                    for (int row = 0; row < rows; ++row) {
                        std::uint8_t* p = out + static_cast<std::size_t>(row) * rowBytes;
                        for (int x = 0; x < width; ++x) p[4 * x + 3] = 255;
                    }
                }
                // For sRGB pictures the first pass was already the proof, and running this one
                // would proof them twice.
                if (!srgb) transform_.transformRows(out, out, w, n, rowBytes, rowBytes);
            }
            return std::move(*buffer);
        }
    }
    // The general path renders the whole image as a single band of `height` rows and then proofs
    // the buffer in place.
    if (!imaging::renderConvertedInBands(image, ColorTag::sRGB(), buffer->mutableView(), INTENT_RELATIVE_COLORIMETRIC,
                                         height)) {
        return std::nullopt;
    }
    transform_.transformRows(buffer->row(0), buffer->row(0), static_cast<std::uint32_t>(width),
                             static_cast<std::uint32_t>(height), buffer->rowBytes(), buffer->rowBytes());
    return std::move(*buffer);
}

// ---- Lab probe

std::unique_ptr<PellorLabProbe> PellorLabProbe::make(std::optional<std::span<const std::uint8_t>> profileData,
                                                     std::string cacheKey, std::uint8_t intent,
                                                     bool blackPointCompensation) {
    auto context = LcmsContext::create();
    if (!context) return nullptr;
    std::unique_ptr<PellorLabProbe> probe(new PellorLabProbe());
    probe->cacheKey_ = std::move(cacheKey);
    auto srgb = IccProfile::sRGB(context);
    auto lab = IccProfile::lab(context);
    // Only these two profiles and the transform between them are required; a printer profile that
    // fails further down still yields a probe.
    if (!srgb || !lab) return nullptr;
    auto srgbToLab = IccTransform::create(*srgb, TYPE_RGB_DBL, *lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    if (!srgbToLab) return nullptr;
    probe->srgbToLab_.emplace(std::move(*srgbToLab));
    if (profileData) {
        if (auto printer = openRGBPrinterProfile(context, *profileData)) {
            auto toPrinter = IccTransform::create(*srgb, TYPE_RGB_DBL, *printer, TYPE_RGB_DBL, intent,
                                                  blackPointCompensation ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
            // The two printer transforms are stored independently, so one can be present without
            // the other; readers must check both.
            if (toPrinter) probe->srgbToPrinter_.emplace(std::move(*toPrinter));
            auto toLab = IccTransform::create(*printer, TYPE_RGB_DBL, *lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
            if (toLab) probe->printerToLab_.emplace(std::move(*toLab));
        }
    }
    return probe;
}

CIELab PellorLabProbe::lab(int red, int green, int blue) const {
    // Little CMS takes RGB doubles from 0 to 1, so 255 becomes 1.0; nothing is clamped here. The
    // transform needs no check, because make gives no probe without it.
    const double rgb[3] = {red / 255.0, green / 255.0, blue / 255.0};
    double out[3] = {0, 0, 0};
    srgbToLab_->transformPixels(rgb, out, 1);
    return CIELab(out[0], out[1], out[2]);
}

std::optional<CIELab> PellorLabProbe::printedLab(int red, int green, int blue) const {
    if (!srgbToPrinter_ || !printerToLab_) return std::nullopt;
    const double rgb[3] = {red / 255.0, green / 255.0, blue / 255.0};
    double device[3] = {0, 0, 0};
    double out[3] = {0, 0, 0};
    // The device values stay doubles between the two steps, so no rounding to 8 bits enters the
    // printed Lab.
    srgbToPrinter_->transformPixels(rgb, device, 1);
    printerToLab_->transformPixels(device, out, 1);
    return CIELab(out[0], out[1], out[2]);
}

}  // namespace color
