/*
 * Places pixel sources on a plane with y pointing up, decides whether their colours are already
 * sRGB, and averages or renders them as sRGB. An image carries its pixels and extent; averaging
 * and rendering first ask for its colour space, where an empty answer means the numbers are taken
 * as they stand. Pixels in another space go through an lcms transform, either row by row in
 * ColorSpaceConversion or in bands when a whole image is rendered. Verdicts on profiles are cached
 * under a mutex, and the sample tables are built on first use and then only read.
 */
#include "shared/target/scan/scan_image.h"

#include "platform/imaging/band_rendering.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/pixel_conversion.h"

#include <lcms2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace scan {

using imaging::BandSourceRef;
using imaging::ColorTag;
using imaging::Image;
using imaging::ImagingErrorCode;
using imaging::PixelFormat;
using imaging::SampleType;

// MARK: - ScanImage

ScanImageRef ScanImage::make(BandSourceRef pixels, ScanPoint origin) {
    // One plane unit per pixel, with the origin at the corner of smallest x and y. The extent is
    // taken before the pixels are moved into the image, since the pointer is empty afterwards.
    const ScanRect extent = pixels ? ScanRect(origin.x, origin.y, pixels->width(), pixels->height())
                                   : ScanRect(origin.x, origin.y, 0, 0);
    return ScanImageRef(new ScanImage(std::move(pixels), extent));
}

ScanImageRef ScanImage::make(Image image, ScanPoint origin) {
    return make(std::make_shared<const Image>(std::move(image)), origin);
}

// An infinite extent without pixels: areaAverage returns nothing for such an image, and
// storedPixels and renderSRGB8 return an error.
ScanImageRef ScanImage::unbounded() { return ScanImageRef(new ScanImage(nullptr, ScanRect::infinite())); }

std::optional<ColorTag> ScanImage::colorSpace() const {
    if (!pixels_) return std::nullopt;
    ColorTag tag = pixels_->colorTag();
    // Device pixels have no defined colour, so they are reported like sRGB ones, as having no
    // space to convert from. Callers cannot tell the two apart, nor either from an image without
    // pixels.
    switch (tag.kind()) {
        case ColorTag::Kind::sRGB:
        case ColorTag::Kind::device: return std::nullopt;
        default: return tag;
    }
}

// MARK: - Colour spaces

namespace ScanColorSpaces {

namespace {

// Owns one lcms profile. Copying is deleted because two owners would close the same handle twice.
struct ProfileHandle {
    cmsHPROFILE handle = nullptr;
    explicit ProfileHandle(cmsHPROFILE h) : handle(h) {}
    ~ProfileHandle() {
        if (handle) cmsCloseProfile(handle);
    }
    ProfileHandle(const ProfileHandle&) = delete;
    ProfileHandle& operator=(const ProfileHandle&) = delete;
};

ProfileHandle openProfile(cmsContext context, const std::vector<std::uint8_t>& bytes) {
    // Returned without a copy or move, as C++17 constructs the result in place; the deleted copy
    // constructor would forbid anything else. If the bytes are no profile the handle is null,
    // which callers check.
    return ProfileHandle(cmsOpenProfileFromMemTHR(context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

// Owns the lcms context that profiles are opened in. Declare it before any ProfileHandle that uses
// it: locals are destroyed in reverse order, so the profiles close while their context still
// exists.
struct LcmsContextHandle {
    cmsContext handle = cmsCreateContext(nullptr, nullptr);
    LcmsContextHandle() = default;
    ~LcmsContextHandle() {
        if (handle) cmsDeleteContext(handle);
    }
    LcmsContextHandle(const LcmsContextHandle&) = delete;
    LcmsContextHandle& operator=(const LcmsContextHandle&) = delete;
};

// Compares the red, green and blue primaries, allowing 0.001 in each of X, Y and Z for rounding in
// stored profiles. The tag data belongs to the profiles and must not be freed here.
bool sameColorants(cmsHPROFILE profile, cmsHPROFILE reference) {
    const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (cmsTagSignature tag : colorants) {
        const auto* p = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag));
        const auto* r = static_cast<const cmsCIEXYZ*>(cmsReadTag(reference, tag));
        if (!p || !r) return false;
        if (std::abs(p->X - r->X) > 1e-3 || std::abs(p->Y - r->Y) > 1e-3 || std::abs(p->Z - r->Z) > 1e-3) return false;
    }
    return true;
}

bool sameToneCurves(cmsHPROFILE profile, cmsHPROFILE reference) {
    const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (cmsTagSignature tag : curves) {
        const auto* p = static_cast<const cmsToneCurve*>(cmsReadTag(profile, tag));
        const auto* r = static_cast<const cmsToneCurve*>(cmsReadTag(reference, tag));
        if (!p || !r) return false;
        // Compares what the curves yield at 65 evenly spaced inputs, 0, 1/64 up to 1, not how they
        // are stored, so a sampled table can match a parametric curve. A difference above 0.002 at
        // one input is enough to reject.
        for (int i = 0; i <= 64; ++i) {
            const float x = static_cast<float>(i) / 64.0f;
            if (std::abs(cmsEvalToneCurveFloat(p, x) - cmsEvalToneCurveFloat(r, x)) > 2e-3f) return false;
        }
    }
    return true;
}

std::string description(const std::vector<std::uint8_t>& bytes) {
    LcmsContextHandle context;
    if (!context.handle) return {};
    ProfileHandle profile = openProfile(context.handle, bytes);
    if (!profile.handle) return {};
    // The first call, without a buffer, only asks for the size needed, terminator included; the
    // second fills the text.
    const cmsUInt32Number size = cmsGetProfileInfoASCII(profile.handle, cmsInfoDescription, "en", "US", nullptr, 0);
    if (size == 0) return {};
    std::string text(size, '\0');
    cmsGetProfileInfoASCII(profile.handle, cmsInfoDescription, "en", "US", text.data(), size);
    // Cuts the text at its first zero byte. The terminator would otherwise stay part of the string
    // and no alias would compare equal.
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string lowercase(std::string text) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be; hence the step through unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool compareWithSRGB(const std::vector<std::uint8_t>& bytes) {
    LcmsContextHandle context;
    if (!context.handle) return false;
    ProfileHandle profile = openProfile(context.handle, bytes);
    ProfileHandle reference(cmsCreate_sRGBProfileTHR(context.handle));
    if (!profile.handle || !reference.handle) return false;
    // The tests that follow read colorants and tone curves, which only a matrix-and-curves RGB
    // profile is sure to have. A profile built on lookup tables counts as not sRGB, whatever
    // colours it yields.
    if (cmsGetColorSpace(profile.handle) != cmsSigRgbData || !cmsIsMatrixShaper(profile.handle)) return false;
    return sameColorants(profile.handle, reference.handle) && sameToneCurves(profile.handle, reference.handle);
}

}  // namespace

// Settles the cheap cases first and opens a profile only for ICC bytes that are neither the
// working profile nor among the remembered answers. Tags of the other kinds, linear sRGB included,
// are not sRGB.
bool isSRGB(const ColorTag& colorSpace) {
    if (colorSpace.kind() == ColorTag::Kind::sRGB) return true;
    if (colorSpace.kind() != ColorTag::Kind::icc) return false;
    if (colorSpace == workingTag()) return true;
    // Every patch of a reading asks about the same profile: remember the last few answers.
    static std::mutex mutex;
    static std::vector<std::pair<std::vector<std::uint8_t>, bool>> answers;
    const auto& bytes = colorSpace.iccBytes();
    {
        // The lock covers the search alone, so a slow comparison does not hold up other threads.
        // Two threads may then compare the same profile and both store the answer; the entries
        // agree, and the duplicate merely takes a place.
        std::lock_guard lock(mutex);
        for (const auto& [known, answer] : answers) {
            if (known == bytes) return answer;
        }
    }
    const bool answer = compareWithSRGB(bytes);
    std::lock_guard lock(mutex);
    // At most eight answers are held. The one stored first leaves first, however recently it was
    // used.
    if (answers.size() >= 8) answers.erase(answers.begin());
    answers.emplace_back(bytes, answer);
    return answer;
}

std::string displayName(const ColorTag& colorSpace) {
    switch (colorSpace.kind()) {
        case ColorTag::Kind::sRGB: return "sRGB IEC61966-2.1";
        case ColorTag::Kind::linearSRGB: return "Linear sRGB";
        case ColorTag::Kind::grayGamma22: return "Generic Gray Gamma 2.2";
        case ColorTag::Kind::rommRGB: return "ROMM RGB";
        case ColorTag::Kind::device: return "Unknown color space";
        case ColorTag::Kind::icc: break;
    }
    // Reached for ICC tags only; the other kinds have returned their fixed names. An unreadable
    // profile and one without a description both yield an empty name.
    const std::string name = description(colorSpace.iccBytes());
    if (name.empty()) return "Unknown color space";
    struct Alias {
        const char* description;
        const char* shown;
    };
    // Keys must be in lower case, because they are compared with the lowercased name, and the
    // whole name has to match. A profile described as "sRGB built-in" is shown as "sRGB
    // IEC61966-2.1"; a name not listed is shown in its own spelling.
    static const Alias aliases[] = {
        {"srgb iec61966-2.1", "sRGB IEC61966-2.1"},  {"srgb iec61966-2-1", "sRGB IEC61966-2.1"},
        {"srgb built-in", "sRGB IEC61966-2.1"},      {"srgb", "sRGB IEC61966-2.1"},
        {"display p3", "Display P3"},                {"adobe rgb (1998)", "Adobe RGB (1998)"},
        {"linear srgb", "Linear sRGB"},              {"generic linear rgb profile", "Linear sRGB"},
        {"extended srgb", "Extended sRGB"},          {"generic gray gamma 2.2 profile", "Generic Gray Gamma 2.2"},
        {"generic gray gamma 2.2", "Generic Gray Gamma 2.2"}, {"extended gray", "Extended Gray"},
    };
    const std::string key = lowercase(name);
    for (const auto& alias : aliases) {
        if (key == alias.description) return alias.shown;
    }
    return name;
}

const ColorTag& workingTag() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. If no profile bytes can be had, the plain sRGB tag stands in.
    static const ColorTag tag = [] {
        auto bytes = imaging::profileBytesForTag(ColorTag::sRGB(), imaging::ChannelLayout::rgb);
        return bytes ? ColorTag::icc(std::move(*bytes)) : ColorTag::sRGB();
    }();
    return tag;
}

}  // namespace ScanColorSpaces

// MARK: - ColorSpaceConversion

struct ColorSpaceConversion::Engine {
    imaging::IccTransform transform;
    // The format of the source rows, which convert needs to find the alpha samples the transform
    // passes over.
    PixelFormat from;
};

ColorSpaceConversion::ColorSpaceConversion(BandSourceRef source, std::unique_ptr<Engine> engine)
    : source_(std::move(source)), engine_(std::move(engine)) {}

// Defined here because destroying the unique_ptr needs the complete Engine type.
ColorSpaceConversion::~ColorSpaceConversion() = default;

// Prepares the transform once, so that rows can be converted later on demand. Returns null when
// there is no source or when the context, a profile or the transform cannot be made; callers need
// a plan for that.
std::shared_ptr<const ColorSpaceConversion> ColorSpaceConversion::make(BandSourceRef source) {
    if (!source) return nullptr;
    auto context = imaging::LcmsContext::create();
    if (!context) return nullptr;
    const PixelFormat from = source->format();
    auto input = imaging::IccProfile::forTag(context, source->colorTag(), from.layout);
    auto output = imaging::IccProfile::sRGB(context);
    if (!input || !output) return nullptr;
    // Alpha is filled in separately, so the transform sees colour only.
    const PixelFormat colourOnly(from.layout == imaging::ChannelLayout::gray ? imaging::ChannelLayout::gray
                                                                             : imaging::ChannelLayout::rgb,
                                 from.sampleType);
    cmsUInt32Number inputType = imaging::lcmsPixelType(colourOnly);
    // One extra channel makes lcms step over the alpha sample in each pixel. Without it the
    // colour-only type would read three samples a pixel and drift out of step with the four
    // stored.
    if (from.hasAlpha()) inputType |= EXTRA_SH(1);
    auto transform = imaging::IccTransform::create(*input, inputType, *output, TYPE_RGBA_FLT, INTENT_PERCEPTUAL,
                                                   cmsFLAGS_NOCACHE);
    if (!transform) return nullptr;
    auto engine = std::unique_ptr<Engine>(new Engine{std::move(*transform), from});
    return std::shared_ptr<const ColorSpaceConversion>(new ColorSpaceConversion(std::move(source), std::move(engine)));
}

// Converts a run of count pixels, which may begin anywhere in a row. rgba must have room for 4 ×
// count floats. The transform fills the colours and the loop then writes every fourth value.
void ColorSpaceConversion::convert(const std::uint8_t* sourcePixels, float* rgba, int count) const {
    if (count <= 0) return;
    engine_->transform.transformPixels(sourcePixels, rgba, static_cast<std::uint32_t>(count));
    const PixelFormat from = engine_->from;
    for (int x = 0; x < count; ++x) {
        float alpha = 1.0f;
        if (from.hasAlpha()) {
            // A format with alpha is taken to have four samples a pixel with alpha last: pixel 2
            // has its alpha at index 11. Integer alpha is scaled to 0..1, float alpha is passed on
            // unchanged.
            const std::size_t i = static_cast<std::size_t>(x) * 4 + 3;
            switch (from.sampleType) {
                case SampleType::u8: alpha = sourcePixels[i] / 255.0f; break;
                case SampleType::u16: alpha = reinterpret_cast<const std::uint16_t*>(sourcePixels)[i] / 65535.0f; break;
                case SampleType::f32: alpha = reinterpret_cast<const float*>(sourcePixels)[i]; break;
            }
        }
        rgba[static_cast<std::size_t>(x) * 4 + 3] = alpha;
    }
}

imaging::ImagingStatus ColorSpaceConversion::renderRows(int y0, int rowCount,
                                                        const imaging::MutableImageView& destination) const {
    if (auto status = checkRenderArguments(y0, rowCount, destination); !status) return status;
    // Rows of a stored image are read in place. Any other source is first rendered into a band
    // holding just the requested rows.
    const auto* stored = dynamic_cast<const Image*>(source_.get());
    Image band;
    if (!stored) {
        auto made = Image::create(width(), rowCount, source_->format(), source_->colorTag());
        if (!made) return made.error();
        band = std::move(*made);
        if (auto status = source_->renderRows(y0, rowCount, band.mutableView()); !status) return status;
    }
    for (int row = 0; row < rowCount; ++row) {
        // A stored image is indexed by its own row number, the band from 0: with y0 = 40, row 2 is
        // row 42 of the image but row 2 of the band.
        const std::uint8_t* in = stored ? stored->row(y0 + row) : band.row(row);
        convert(in, destination.rowAs<float>(row), width());
    }
    return imaging::success();
}

// MARK: - Averages and renders

namespace ScanImaging {

// Negative values are decoded by magnitude and given their sign back, since pow of a negative base
// with this exponent would be NaN. So 0.5 becomes about 0.214 and -0.5 about -0.214; values above
// 1 are not clamped.
double decodeSRGB(double encoded) {
    const double magnitude = std::abs(encoded);
    const double linear = magnitude <= 0.04045 ? magnitude / 12.92 : std::pow((magnitude + 0.055) / 1.055, 2.4);
    return encoded < 0 ? -linear : linear;
}

// The inverse of decodeSRGB, with the same treatment of sign. The two branches meet near
// 0.0031308, which encodes to about 0.04045, the limit used for decoding.
double encodeSRGB(double linear) {
    const double magnitude = std::abs(linear);
    const double encoded =
        magnitude <= 0.0031308 ? magnitude * 12.92 : 1.055 * std::pow(magnitude, 1.0 / 2.4) - 0.055;
    return linear < 0 ? -encoded : encoded;
}

namespace {

// Decoding tables of integer samples, built once.
const std::vector<double>& decodeTable(SampleType type, bool linear) {
    // Tables 0 and 1 serve 8-bit samples and 2 and 3 serve 16-bit ones; the odd ones are decoded
    // to linear light, the even ones only scaled to 0..1. Code 128 gives about 0.502 in table 0
    // and 0.216 in table 1. call_once makes concurrent first callers wait until all four are
    // filled.
    static std::once_flag once;
    static std::vector<double> tables[4];
    std::call_once(once, [] {
        for (int t = 0; t < 2; ++t) {
            const int codes = t == 0 ? 256 : 65536;
            const double maximum = codes - 1;
            tables[t * 2].resize(static_cast<std::size_t>(codes));
            tables[t * 2 + 1].resize(static_cast<std::size_t>(codes));
            for (int i = 0; i < codes; ++i) {
                tables[t * 2][static_cast<std::size_t>(i)] = i / maximum;
                tables[t * 2 + 1][static_cast<std::size_t>(i)] = decodeSRGB(i / maximum);
            }
        }
    });
    // Every type but u8 selects the 16-bit pair, so float samples must not come here; areaAverage
    // sends them another way.
    return tables[(type == SampleType::u8 ? 0 : 2) + (linear ? 1 : 0)];
}

// Weight of pixel i along one axis: the length of [i, i + 1] inside [from, to].
double coverage(int i, double from, double to) {
    // For the span 2.25 to 4.5, pixel 2 weighs 0.75, pixel 3 weighs 1 and pixel 4 weighs 0.5. The
    // outer max turns the negative length of a pixel outside the span into 0.
    return std::max(0.0, std::min(to, i + 1.0) - std::max(from, static_cast<double>(i)));
}

// Running totals over the covered pixels. Colour is weighted by area and alpha, alpha by area
// alone, so the colour means come out premultiplied.
struct Sums {
    double colour[3] = {0, 0, 0};
    double alpha = 0;
};

// Adds one row of straight integer samples. row points at the first covered pixel, not at the
// start of the image row, and columnWeights is indexed from that pixel too.
template <typename Sample>
void accumulateIntegerRow(const Sample* row, int channels, bool hasAlpha, int count, const std::vector<double>& table,
                          const std::vector<double>& columnWeights, double rowWeight, double alphaScale, Sums& sums) {
    double r = 0, g = 0, b = 0, a = 0;
    for (int x = 0; x < count; ++x) {
        const Sample* p = row + static_cast<std::ptrdiff_t>(x) * channels;
        const double w = columnWeights[static_cast<std::size_t>(x)];
        // Alpha is scaled directly and not looked up, because the table may hold linear-light
        // values and alpha is not gamma encoded.
        const double alpha = hasAlpha ? p[channels - 1] * alphaScale : 1.0;
        const double wa = w * alpha;
        // One or two channels mean gray, without or with alpha; the gray value counts for all
        // three colours.
        if (channels <= 2) {
            const double v = table[p[0]] * wa;
            r += v;
            g += v;
            b += v;
        } else {
            r += table[p[0]] * wa;
            g += table[p[1]] * wa;
            b += table[p[2]] * wa;
        }
        a += wa;
    }
    // The row weight is the same for the whole row, so it is applied once to the row's totals.
    sums.colour[0] += r * rowWeight;
    sums.colour[1] += g * rowWeight;
    sums.colour[2] += b * rowWeight;
    sums.alpha += a * rowWeight;
}

void accumulateFloatRow(const float* rgba, int count, bool linear, bool clampSamples,
                        const std::vector<double>& columnWeights, double rowWeight, Sums& sums) {
    for (int x = 0; x < count; ++x) {
        const float* p = rgba + static_cast<std::ptrdiff_t>(x) * 4;
        const double w = columnWeights[static_cast<std::size_t>(x)] * rowWeight;
        auto prepare = [&](float v) {
            double d = v;
            // NaN needs its own case because clamp would let it through, and one such sample would
            // turn the whole sum into NaN. Without clampSamples, values outside 0..1 count in
            // full.
            if (clampSamples) d = std::isnan(d) ? 0.0 : std::clamp(d, 0.0, 1.0);
            return d;
        };
        const double alpha = prepare(p[3]);
        for (int c = 0; c < 3; ++c) {
            const double v = prepare(p[c]);
            sums.colour[c] += (linear ? decodeSRGB(v) : v) * alpha * w;
        }
        sums.alpha += alpha * w;
    }
}

}  // namespace

// Averages the image over a rectangle given in plane coordinates and returns red, green, blue and
// alpha. Each pixel counts by the part of it the rectangle covers, and parts of the rectangle
// beyond the image count as transparent black. An empty or non-overlapping rectangle gives four
// zeros; nothing is returned without pixels, for an infinite extent or rectangle, or when
// rendering fails.
std::optional<std::array<double, 4>> areaAverage(const ScanImage& image, const ScanRect& rect,
                                                 const ScanRenderContext& context, bool clampSamples) {
    const ScanRect extent = image.extent();
    if (!image.pixels() || !extent.isFinite() || !rect.isFinite()) return std::nullopt;
    // Pixels in another colour space are converted as they are rendered, like any render into sRGB.
    BandSourceRef pixels = image.pixels();
    if (const auto space = image.colorSpace();
        space && !dynamic_cast<const ColorSpaceConversion*>(pixels.get()) && !ScanColorSpaces::isSRGB(*space)) {
        // If no conversion can be made, the pixels are averaged in their own space. Pixels that
        // are already a ColorSpaceConversion are not wrapped a second time.
        if (auto conversion = ColorSpaceConversion::make(pixels)) pixels = std::move(conversion);
    }
    const ScanRect area = rect.standardized();
    if (area.isEmpty()) return std::array<double, 4>{0, 0, 0, 0};
    const int width = pixels->width(), height = pixels->height();
    // Continuous pixel coordinates: x from the left edge, y down from the top edge.
    const double x0 = std::max(0.0, area.minX() - extent.minX());
    const double x1 = std::min(static_cast<double>(width), area.maxX() - extent.minX());
    // The plane has y up and rows are counted from the top, so the upper edge of the area gives
    // the first row. In an image 100 high at origin 0, an area from y = 10 to 30 covers rows 70 to
    // 90.
    const double y0 = std::max(0.0, extent.maxY() - area.maxY());
    const double y1 = std::min(static_cast<double>(height), extent.maxY() - area.minY());
    // The area before clipping to the image. A rectangle lying half outside an opaque white image
    // therefore gets alpha 0.5.
    const double totalArea = area.width * area.height;
    if (!(x1 > x0) || !(y1 > y0)) return std::array<double, 4>{0, 0, 0, 0};
    // Rounded outwards to take in partly covered pixels: x0 = 2.25 and x1 = 4.5 give i0 = 2, i1 =
    // 5 and three columns. The clipping above keeps the indices inside the image.
    const int i0 = static_cast<int>(std::floor(x0)), i1 = static_cast<int>(std::ceil(x1));
    const int j0 = static_cast<int>(std::floor(y0)), j1 = static_cast<int>(std::ceil(y1));
    const int columns = i1 - i0;
    std::vector<double> columnWeights(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) columnWeights[static_cast<std::size_t>(i)] = coverage(i0 + i, x0, x1);

    const bool linear = context.workingSpace == ScanRenderContext::WorkingSpace::linearSRGB;
    const PixelFormat format = pixels->format();
    Sums sums;
    const auto* stored = dynamic_cast<const Image*>(pixels.get());
    const auto* conversion = dynamic_cast<const ColorSpaceConversion*>(pixels.get());
    // When a conversion wraps a stored image, its rows can be read directly and only the covered
    // columns converted, with no band in between.
    const Image* convertedStored = conversion ? dynamic_cast<const Image*>(conversion->source().get()) : nullptr;
    std::vector<float> rgba(static_cast<std::size_t>(columns) * 4);

    // Straight integer samples are summed through the decoding table without becoming floats. They
    // already lie in 0..1 after scaling, so clampSamples makes no difference here.
    if (stored && format.sampleType != SampleType::f32 && !format.isPremultiplied()) {
        const auto& table = decodeTable(format.sampleType, linear);
        const int channels = format.channels();
        const bool hasAlpha = format.hasAlpha();
        for (int j = j0; j < j1; ++j) {
            const double rowWeight = coverage(j, y0, y1);
            if (format.sampleType == SampleType::u8) {
                accumulateIntegerRow(stored->rowAs<std::uint8_t>(j) + static_cast<std::ptrdiff_t>(i0) * channels,
                                     channels, hasAlpha, columns, table, columnWeights, rowWeight, 1.0 / 255, sums);
            } else {
                accumulateIntegerRow(stored->rowAs<std::uint16_t>(j) + static_cast<std::ptrdiff_t>(i0) * channels,
                                     channels, hasAlpha, columns, table, columnWeights, rowWeight, 1.0 / 65535, sums);
            }
        }
    } else if (stored) {
        // Float or premultiplied pixels are loaded as RGBA floats, one row at a time, into the
        // same buffer.
        for (int j = j0; j < j1; ++j) {
            imaging::loadRowRGBA(stored->row(j) + static_cast<std::size_t>(i0) * format.bytesPerPixel(), format,
                                 columns, rgba.data());
            accumulateFloatRow(rgba.data(), columns, linear, clampSamples, columnWeights, coverage(j, y0, y1), sums);
        }
    } else if (convertedStored) {
        const PixelFormat from = convertedStored->format();
        for (int j = j0; j < j1; ++j) {
            conversion->convert(convertedStored->row(j) + static_cast<std::size_t>(i0) * from.bytesPerPixel(),
                                rgba.data(), columns);
            accumulateFloatRow(rgba.data(), columns, linear, clampSamples, columnWeights, coverage(j, y0, y1), sums);
        }
    } else {
        // The band is as wide as the source, since renderRows delivers full rows, but only as high
        // as the covered rows; source row j is therefore row j - j0 of the band.
        auto band = Image::create(width, j1 - j0, format, pixels->colorTag());
        if (!band) return std::nullopt;
        if (!pixels->renderRows(j0, j1 - j0, band->mutableView())) return std::nullopt;
        for (int j = j0; j < j1; ++j) {
            imaging::loadRowRGBA(band->row(j - j0) + static_cast<std::size_t>(i0) * format.bytesPerPixel(), format,
                                 columns, rgba.data());
            accumulateFloatRow(rgba.data(), columns, linear, clampSamples, columnWeights, coverage(j, y0, y1), sums);
        }
    }

    std::array<double, 4> mean{};
    for (int c = 0; c < 3; ++c) {
        const double value = sums.colour[c] / totalArea;
        // In linear light the mean is taken before encoding: an area half black and half white
        // gives 0.5 and encodes to about 0.735, where averaging the encoded values would give 0.5.
        // Alpha below is never encoded.
        mean[static_cast<std::size_t>(c)] = linear ? encodeSRGB(value) : value;
    }
    mean[3] = sums.alpha / totalArea;
    return mean;
}

imaging::ImagingResult<std::shared_ptr<const Image>> storedPixels(const ScanImage& image) {
    const auto& pixels = image.pixels();
    if (!pixels) return imaging::makeError(ImagingErrorCode::invalidArgument, "the image has no pixels");
    // Pixels that are already a stored image are shared, not copied; any other source is rendered
    // into a new image that the caller then co-owns.
    if (auto stored = std::dynamic_pointer_cast<const Image>(pixels)) return stored;
    auto rendered = imaging::renderImage(*pixels);
    if (!rendered) return rendered.error();
    return std::shared_ptr<const Image>(std::make_shared<const Image>(std::move(*rendered)));
}

namespace {

// Straight 8- and 16-bit pixels into RGBA8 sample by sample (the darkness map of every detection starts here).
template <typename Sample, typename Narrow>
void narrowRows(const Image& source, Image& target, int channels, Narrow narrow) {
    const int width = source.width();
    for (int y = 0; y < source.height(); ++y) {
        const Sample* in = source.rowAs<Sample>(y);
        std::uint8_t* out = target.row(y);
        if (channels == 1) {
            for (int x = 0; x < width; ++x) {
                const std::uint8_t v = narrow(in[x]);
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = v;
                out[4 * x + 3] = 255;
            }
        } else {
            for (int x = 0; x < width; ++x) {
                const Sample* p = in + static_cast<std::ptrdiff_t>(x) * channels;
                out[4 * x] = narrow(p[0]);
                out[4 * x + 1] = narrow(p[1]);
                out[4 * x + 2] = narrow(p[2]);
                out[4 * x + 3] = channels == 4 ? narrow(p[3]) : 255;
            }
        }
    }
}

bool narrowTo8(const Image& source, Image& target) {
    const PixelFormat format = source.format();
    // Returns false before touching the target, so that the caller can fall back on the general
    // conversion.
    if (format.sampleType == SampleType::f32 || format.isPremultiplied()) return false;
    if (format.sampleType == SampleType::u8) {
        narrowRows<std::uint8_t>(source, target, format.channels(), [](std::uint8_t v) { return v; });
        return true;
    }
    // One entry for each 16-bit value, filled the first time such an image arrives. A sample can
    // index it directly because no value lies beyond its 65536 entries.
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> t(65536);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = imaging::narrow16To8(static_cast<std::uint16_t>(i));
        return t;
    }();
    narrowRows<std::uint16_t>(source, target, format.channels(), [&](std::uint16_t v) { return table[v]; });
    return true;
}

}  // namespace

// Renders the whole image to 8-bit RGBA in sRGB. Pixels that count as sRGB only change their
// sample format, by the quickest way that fits; others go through a colour transform.
imaging::ImagingResult<Image> renderSRGB8(const ScanImage& image) {
    const auto& pixels = image.pixels();
    if (!pixels) return imaging::makeError(ImagingErrorCode::invalidArgument, "the image has no pixels");
    const auto space = image.colorSpace();
    auto target = Image::create(pixels->width(), pixels->height(), PixelFormat::rgba8(), ColorTag::sRGB());
    if (!target) return target;
    if (!space || ScanColorSpaces::isSRGB(*space)) {
        // Untagged pixels and sRGB pixels are taken as they are.
        const auto* stored = dynamic_cast<const Image*>(pixels.get());
        // The sample-by-sample path is tried first; float and premultiplied images are refused
        // there and go to convertPixels.
        if (stored && narrowTo8(*stored, *target)) return target;
        if (stored) {
            imaging::convertPixels(stored->view(), target->mutableView());
            return target;
        }
        // A source that is not stored has to be rendered in full before its samples can be
        // converted.
        auto rendered = imaging::renderImage(*pixels);
        if (!rendered) return rendered.error();
        imaging::convertPixels(rendered->view(), target->mutableView());
        return target;
    }
    // Pixels in another space are converted band by band straight into the target, with the same
    // perceptual intent as ColorSpaceConversion. The row size is computed at 16 bytes a pixel,
    // 64000 for a width of 4000, and the unsigned long long factor keeps wide images from
    // overflowing int.
    auto status = imaging::renderConvertedInBands(*pixels, ColorTag::sRGB(), target->mutableView(), INTENT_PERCEPTUAL,
                                                  imaging::bandRowsForByteLimit(pixels->width() * 16ull));
    if (!status) return status.error();
    return target;
}

}  // namespace ScanImaging

}  // namespace scan
