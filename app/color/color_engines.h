// A printer's RGB ICC profile put to work through Little CMS: the colour engine converts a sheet for
// colour-managed printing (rendered in ROMM RGB, converted strip by strip to the printer's device values), the
// soft-proof engine shows on screen how an sRGB preview will print, and the Lab probe answers the eyedropper.
// Each engine owns its Little CMS context, so its alarm colour and errors stay its own. Every failure gives no
// engine, image or value; nothing here throws or logs.
#pragma once

#include "shared/documents/cielab.h"

#include "platform/imaging/icc.h"
#include "platform/imaging/image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace color {

// The profile in `data`, opened in `context`; nothing when Little CMS does not take the bytes as a profile.
std::optional<imaging::IccProfile> openLittleCMSProfile(const std::shared_ptr<imaging::LcmsContext>& context,
                                                        std::span<const std::uint8_t> data);
// ROMM RGB: white xyY (0.34567, 0.3585), primaries R (0.7347, 0.2653), G (0.1596, 0.8404), B (0.0366, 0.0001),
// one gamma-1.8 curve for all three channels.
std::optional<imaging::IccProfile> makeROMMRGBProfile(const std::shared_ptr<imaging::LcmsContext>& context);

// The gamut-alarm colour of soft proofs: full red and blue, no green (magenta).
inline constexpr std::array<std::uint16_t, 16> gamutAlarmCodes{0xFFFF, 0, 0xFFFF};

class PellorColorEngine {
public:
    // Overlays (marks, labels) drawn into the finished 16-bit bitmap, in printer device values.
    using DrawFunction = std::function<void(const imaging::MutableImageView& bitmap)>;

    // A ROMM RGB → printer transform (RGBA 16-bit on both sides, alpha copied, high-resolution precalculation,
    // black-point compensation when asked); nothing unless the profile opens and describes RGB.
    static std::unique_ptr<PellorColorEngine> make(std::span<const std::uint8_t> profileData, std::uint8_t intent,
                                                   bool blackPointCompensation);

    // The image converted to the printer's device values: rendered into ROMM RGB RGBA16 strip by strip (each
    // strip from the image's colour tag, sRGB by default, through Little CMS) and each strip converted in place
    // right away. The current render's cancellation token is polled before every strip. 16 bits per component
    // gives the 16-bit bitmap; any other value an 8-bit copy ((s + 128) ÷ 257), or the 16-bit bitmap when the
    // copy cannot be allocated. The result is tagged with the printer profile; alpha is straight.
    static std::optional<imaging::Image> renderManagedRGB(const imaging::BandSource& image, int bitsPerComponent,
                                                          std::span<const std::uint8_t> profileData, std::uint8_t intent,
                                                          bool blackPointCompensation, const DrawFunction& draw = {});

    // Rows per strip for an image `width` pixels wide: max(64, 64 MiB ÷ (8 × width)).
    static int stripHeight(int width);

    const imaging::IccProfile& destinationProfile() const { return destinationProfile_; }
    const imaging::IccTransform& transform() const { return transform_; }
    const std::vector<std::uint8_t>& destinationProfileData() const { return destinationProfileData_; }

private:
    PellorColorEngine(imaging::IccProfile profile, imaging::IccTransform transform, std::vector<std::uint8_t> data)
        : destinationProfile_(std::move(profile)), transform_(std::move(transform)),
          destinationProfileData_(std::move(data)) {}
    imaging::IccProfile destinationProfile_;
    imaging::IccTransform transform_;
    std::vector<std::uint8_t> destinationProfileData_;
};

class PellorSoftProofEngine {
public:
    // sRGB → printer → sRGB (RGBA 8-bit, alpha copied, soft-proofing; black-point compensation when asked; with
    // the gamut check, out-of-gamut pixels in the alarm colour); nothing unless the printer profile is RGB.
    static std::unique_ptr<PellorSoftProofEngine> make(std::span<const std::uint8_t> profileData, std::string cacheKey,
                                                       std::uint8_t intent, bool blackPointCompensation, bool gamutCheck);

    // The image rendered as sRGB RGBA 8-bit and proofed; nothing for an empty image or a failed allocation.
    // An 8-bit RGB or RGBA picture in memory is proofed straight from its rows, band by band (converted to sRGB
    // first when it is in another space, with a transform kept for the next picture of that space): the same
    // pixels as rendering it into sRGB RGBA first, without the extra pass. Not for use by two threads at once.
    std::optional<imaging::Image> apply(const imaging::BandSource& image);

    const std::string& cacheKey() const { return cacheKey_; }

private:
    PellorSoftProofEngine(std::string cacheKey, imaging::IccProfile srgb, imaging::IccProfile printer,
                          imaging::IccTransform transform, std::uint8_t intent, std::uint32_t flags)
        : cacheKey_(std::move(cacheKey)), srgb_(std::move(srgb)), printer_(std::move(printer)),
          transform_(std::move(transform)), intent_(intent), flags_(flags) {}
    // The proofing transform from 8-bit RGB without alpha, made on first use.
    const imaging::IccTransform* rgbTransform();
    // The transform from 8-bit pixels of `format` tagged `tag` to sRGB RGBA 8-bit, kept for the last space.
    const imaging::IccTransform* sourceTransform(const imaging::ColorTag& tag, imaging::PixelFormat format);

    std::string cacheKey_;
    imaging::IccProfile srgb_;
    imaging::IccProfile printer_;
    imaging::IccTransform transform_;  // RGBA 8-bit → RGBA 8-bit, alpha copied
    std::optional<imaging::IccTransform> rgbTransform_;
    bool rgbTransformFailed_ = false;
    struct SourceTransform {
        imaging::ColorTag tag;
        imaging::PixelFormat format;
        std::optional<imaging::IccTransform> transform;  // nothing when Little CMS could not make it
    };
    std::optional<SourceTransform> sourceTransform_;
    std::uint8_t intent_;
    std::uint32_t flags_;
};

class PellorLabProbe {
public:
    // Always an sRGB → Lab transform; with an RGB printer profile also sRGB → printer and printer → Lab.
    static std::unique_ptr<PellorLabProbe> make(std::optional<std::span<const std::uint8_t>> profileData,
                                                std::string cacheKey, std::uint8_t intent, bool blackPointCompensation);

    // The L*a*b* (D50) of an sRGB pixel of 0 … 255 components.
    documents::CIELab lab(int red, int green, int blue) const;
    // The same pixel as it will print; nothing without the printer transforms.
    std::optional<documents::CIELab> printedLab(int red, int green, int blue) const;

    const std::string& cacheKey() const { return cacheKey_; }
    bool hasPrinterTransforms() const { return srgbToPrinter_ && printerToLab_; }

private:
    PellorLabProbe() = default;
    std::string cacheKey_;
    std::optional<imaging::IccTransform> srgbToLab_;
    std::optional<imaging::IccTransform> srgbToPrinter_;
    std::optional<imaging::IccTransform> printerToLab_;
};

}  // namespace color
