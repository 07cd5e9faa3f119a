// Little CMS behind owning types. Every profile and transform lives in a context of its own (never the global
// one), so error messages, alarm codes and plug-ins of one engine never leak into another. A transform made
// with cmsFLAGS_NOCACHE may be shared by threads, and then converts rows in parallel; any other transform is
// used by one thread at a time.
#pragma once

#include "platform/imaging/band_rendering.h"
#include "platform/imaging/image.h"

#include <lcms2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace imaging {

// One cmsContext with its own error log.
class LcmsContext {
public:
    // Nothing when Little CMS cannot make a context.
    static std::shared_ptr<LcmsContext> create();
    ~LcmsContext();
    LcmsContext(const LcmsContext&) = delete;
    LcmsContext& operator=(const LcmsContext&) = delete;

    cmsContext handle() const { return context_; }
    // The last message Little CMS logged in this context ("" when none).
    std::string lastError() const;
    // The gamut-alarm colour of transforms made afterwards in this context (cmsSetAlarmCodesTHR).
    void setAlarmCodes(const std::array<std::uint16_t, cmsMAXCHANNELS>& codes);

private:
    LcmsContext() = default;
    static void logError(cmsContext context, cmsUInt32Number code, const char* text);
    cmsContext context_ = nullptr;
    mutable std::mutex mutex_;
    std::string lastError_;
};

class IccProfile {
public:
    IccProfile(IccProfile&& other) noexcept;
    IccProfile& operator=(IccProfile&& other) noexcept;
    IccProfile(const IccProfile&) = delete;
    IccProfile& operator=(const IccProfile&) = delete;
    ~IccProfile();

    // Opens profile bytes; fails (colorManagement) for bytes Little CMS does not take as a profile.
    static ImagingResult<IccProfile> fromBytes(std::shared_ptr<LcmsContext> context, std::span<const std::uint8_t> bytes);
    // Built-in spaces, all with a D50-adapted white: sRGB (Little CMS's own), linear sRGB (sRGB primaries,
    // gamma 1), gray γ2.2 (D50 white, gamma 2.2), ROMM RGB (white xyY 0.34567, 0.3585; primaries R 0.7347,
    // 0.2653, G 0.1596, 0.8404, B 0.0366, 0.0001; one gamma-1.8 curve for all three) and CIE Lab (D50).
    static ImagingResult<IccProfile> sRGB(std::shared_ptr<LcmsContext> context);
    static ImagingResult<IccProfile> linearSRGB(std::shared_ptr<LcmsContext> context);
    static ImagingResult<IccProfile> grayGamma22(std::shared_ptr<LcmsContext> context);
    static ImagingResult<IccProfile> rommRGB(std::shared_ptr<LcmsContext> context);
    static ImagingResult<IccProfile> lab(std::shared_ptr<LcmsContext> context);
    // The profile a tag stands for, for pixels of `layout`: gray pixels tagged with an RGB space get a gray
    // profile with that space's tone curve; `device` counts as sRGB (gray γ2.2 for gray pixels). An ICC tag
    // whose profile does not describe gray or RGB pixels as `layout` needs is refused.
    static ImagingResult<IccProfile> forTag(std::shared_ptr<LcmsContext> context, const ColorTag& tag,
                                            ChannelLayout layout);

    cmsHPROFILE handle() const { return profile_; }
    const std::shared_ptr<LcmsContext>& context() const { return context_; }
    cmsColorSpaceSignature colorSpace() const;
    cmsProfileClassSignature deviceClass() const;
    // The profile serialised (cmsSaveProfileToMem).
    ImagingResult<std::vector<std::uint8_t>> bytes() const;

private:
    IccProfile(std::shared_ptr<LcmsContext> context, cmsHPROFILE profile);
    static ImagingResult<IccProfile> adopt(std::shared_ptr<LcmsContext> context, cmsHPROFILE profile, const char* what);
    std::shared_ptr<LcmsContext> context_;
    cmsHPROFILE profile_ = nullptr;
};

class IccTransform {
public:
    IccTransform(IccTransform&& other) noexcept;
    IccTransform& operator=(IccTransform&& other) noexcept;
    IccTransform(const IccTransform&) = delete;
    IccTransform& operator=(const IccTransform&) = delete;
    ~IccTransform();

    // cmsCreateTransformTHR in the profiles' context (both must share one).
    static ImagingResult<IccTransform> create(const IccProfile& input, cmsUInt32Number inputFormat,
                                              const IccProfile& output, cmsUInt32Number outputFormat,
                                              cmsUInt32Number intent, cmsUInt32Number flags);
    // cmsCreateProofingTransformTHR in the profiles' context.
    static ImagingResult<IccTransform> createProofing(const IccProfile& input, cmsUInt32Number inputFormat,
                                                      const IccProfile& output, cmsUInt32Number outputFormat,
                                                      const IccProfile& proofing, cmsUInt32Number intent,
                                                      cmsUInt32Number proofingIntent, cmsUInt32Number flags);

    // Converts `rows` rows of `width` pixels (cmsDoTransformLineStride); in place when in == out and the
    // formats have the same size. Rows are split across threads only for cmsFLAGS_NOCACHE transforms.
    void transformRows(const void* in, void* out, std::uint32_t width, std::uint32_t rows, std::size_t inRowBytes,
                       std::size_t outRowBytes) const;
    void transformPixels(const void* in, void* out, std::uint32_t count) const;

    cmsHTRANSFORM handle() const { return transform_; }
    bool runsInParallel() const { return (flags_ & cmsFLAGS_NOCACHE) != 0; }

private:
    IccTransform(std::shared_ptr<LcmsContext> context, cmsHTRANSFORM transform, cmsUInt32Number flags);
    std::shared_ptr<LcmsContext> context_;
    cmsHTRANSFORM transform_ = nullptr;
    cmsUInt32Number flags_ = 0;
};

// The Little CMS pixel type of a format (TYPE_RGBA_16, TYPE_GRAY_8, …; premultiplied formats included).
cmsUInt32Number lcmsPixelType(PixelFormat format);

// The serialised profile of a built-in tag, for embedding in files (nothing for `device`; the bytes for `icc`).
ImagingResult<std::vector<std::uint8_t>> profileBytesForTag(const ColorTag& tag, ChannelLayout layout);

// Whether `bytes` are the built-in sRGB profile as profileBytesForTag writes it into files, whatever the
// creation date in their header: pixels tagged with it are plain sRGB, and converting them to sRGB changes none.
bool isBuiltInSRGBProfile(std::span<const std::uint8_t> bytes);

// Renders `source` band by band into `target` (its own format; size of the source), converting each band from
// the source's colour tag to `destination` with `intent` (cmsFLAGS_NOCACHE, so bands convert in parallel).
// Sources already in the destination space (same tag and profile bytes, or both sRGB) and the target's format
// are copied unconverted. When the target has alpha and the source none, alpha is opaque. `afterBand` runs on
// each finished band; the current cancellation token is polled before each band.
ImagingStatus renderConvertedInBands(const BandSource& source, const ColorTag& destinationTag,
                                     const MutableImageView& target, cmsUInt32Number intent, int bandRows,
                                     const BandFinisher& afterBand = {});

}  // namespace imaging
