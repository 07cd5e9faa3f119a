// A scan or photograph as target reading sees it: pixels placed at an extent in image coordinates (origin
// lower-left, y up; a crop keeps its place), with the colour space they are in, plus the render settings and the
// few image operations every reading needs (conversion to sRGB as a lazy node, area averages, 8-bit renders).
#pragma once

#include "platform/imaging/image.h"
#include "shared/target/scan/scan_rect.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace scan {

class ScanImage;
// Images are shared and immutable; "the same image" means the same pointer.
using ScanImageRef = std::shared_ptr<const ScanImage>;

class ScanImage {
public:
    // The pixels with their lower-left corner at `origin`; the extent is the pixel size at that origin.
    static ScanImageRef make(imaging::BandSourceRef pixels, ScanPoint origin = {});
    static ScanImageRef make(imaging::Image image, ScanPoint origin = {});
    // An image without bounds and without pixels (a generator's output): its extent is infinite and nothing in
    // it can be measured.
    static ScanImageRef unbounded();

    ScanRect extent() const { return extent_; }
    // Null for an unbounded image.
    const imaging::BandSourceRef& pixels() const { return pixels_; }

    // The colour space the numbers are in, none when the image carries none. An embedded profile and the named
    // built-in spaces (linear sRGB, gray γ2.2, ROMM RGB) are colour spaces; the plain sRGB tag, which the file
    // readers give images without a profile, and device values are not.
    std::optional<imaging::ColorTag> colorSpace() const;

private:
    ScanImage(imaging::BandSourceRef pixels, ScanRect extent) : pixels_(std::move(pixels)), extent_(extent) {}
    imaging::BandSourceRef pixels_;
    ScanRect extent_;
};

// The settings of renders of scan images (averages and conversions); the stand-in for a render context.
struct ScanRenderContext {
    // Where averages are taken: in linear light (the sRGB curve decoded, the result encoded again), or on the
    // values as they are encoded.
    enum class WorkingSpace { linearSRGB, encoded };
    WorkingSpace workingSpace = WorkingSpace::linearSRGB;
    // The working precision of renders (kept for owners that inspect it; averages are computed in double).
    imaging::PixelFormat workingFormat = imaging::PixelFormat::rgbaF();

    bool operator==(const ScanRenderContext&) const = default;
};

namespace ScanColorSpaces {

// Whether a colour space is sRGB IEC61966-2.1: an RGB matrix-shaper profile whose colorants and tone curves
// match Little CMS's built-in sRGB (within the rounding of stored profiles). Other tags are not.
bool isSRGB(const imaging::ColorTag& colorSpace);
// The name shown for a colour space: the profile description mapped onto the usual names ("sRGB IEC61966-2.1",
// "Display P3", "Adobe RGB (1998)", "Linear sRGB", "Extended sRGB", "Generic Gray Gamma 2.2", "Extended Gray"),
// other descriptions unchanged, "Unknown color space" without one.
std::string displayName(const imaging::ColorTag& colorSpace);
// The tag of the working space (an sRGB profile), which isSRGB recognises.
const imaging::ColorTag& workingTag();

}  // namespace ScanColorSpaces

// A lazy conversion of an image into sRGB through Little CMS: rows are converted when rendered (to RGBA float,
// straight alpha; sources without alpha are opaque). Nothing is computed when the node is made.
class ColorSpaceConversion final : public imaging::BandSource {
public:
    // None when Little CMS refuses the source's profile.
    static std::shared_ptr<const ColorSpaceConversion> make(imaging::BandSourceRef source);
    ~ColorSpaceConversion() override;

    int width() const override { return source_->width(); }
    int height() const override { return source_->height(); }
    imaging::PixelFormat format() const override { return imaging::PixelFormat::rgbaF(); }
    imaging::ColorTag colorTag() const override { return ScanColorSpaces::workingTag(); }
    std::optional<imaging::Resolution> resolution() const override { return source_->resolution(); }
    imaging::ImagingStatus renderRows(int y0, int rowCount, const imaging::MutableImageView& destination) const override;

    const imaging::BandSourceRef& source() const { return source_; }
    // Converts `count` source pixels starting at `sourcePixels` (in the source's format) into RGBA floats.
    void convert(const std::uint8_t* sourcePixels, float* rgba, int count) const;

    struct Engine;

private:
    ColorSpaceConversion(imaging::BandSourceRef source, std::unique_ptr<Engine> engine);
    imaging::BandSourceRef source_;
    std::unique_ptr<Engine> engine_;
};

namespace ScanImaging {

// The mean colour of a rectangle of image coordinates as RGBA 0 … 1, the colour sRGB-encoded: pixels are
// weighted by how much of them the rectangle covers; outside the image is transparent black, so it counts
// towards the mean as nothing. A rectangle without area gives 0, 0, 0, 0. None when the image or the rectangle
// is not finite (nothing to average) or the pixels cannot be rendered.
// With `clampSamples` every sample is first clamped to 0 … 1 (NaN as 0), as an 8-bit render would.
std::optional<std::array<double, 4>> areaAverage(const ScanImage& image, const ScanRect& rect,
                                                 const ScanRenderContext& context, bool clampSamples = false);

// The image's pixels as a stored image (the pixels themselves when they are one, else rendered).
imaging::ImagingResult<std::shared_ptr<const imaging::Image>> storedPixels(const ScanImage& image);

// The whole image rendered into 8-bit straight RGBA in sRGB (its colour space converted; untagged pixels as
// they are).
imaging::ImagingResult<imaging::Image> renderSRGB8(const ScanImage& image);

// The sRGB curve and its inverse, odd-symmetric beyond 0 so out-of-range values survive.
double decodeSRGB(double encoded);
double encodeSRGB(double linear);

}  // namespace ScanImaging

}  // namespace scan
