/*
 * Wraps Little CMS contexts, profiles and transforms in owning types and uses them to convert
 * pixels from one colour tag to another. A context is made first; profiles are built in it from
 * bytes, from constants or from a tag, and a transform joins profiles that share it. Profiles and
 * transforms each hold a shared pointer to their context, so it outlives their handles. Errors
 * travel back as results, with the last text logged in the context appended. At the end, the band
 * renderer ties this together: it picks a copy, a format change or a colour transform and runs it
 * over a source in strips.
 */
#include "platform/imaging/icc.h"

#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/render_cancellation.h"

#include <algorithm>
#include <utility>

namespace imaging {

namespace {

// Joins the caller's text and the context's logged text as "what: detail". A null context or an
// empty log leaves the caller's text alone, so this can be called on any failure path.
ImagingError lcmsError(const std::shared_ptr<LcmsContext>& context, const std::string& what) {
    std::string message = what;
    if (context) {
        const std::string detail = context->lastError();
        if (!detail.empty()) message += ": " + detail;
    }
    return makeError(ImagingErrorCode::colorManagement, message);
}

// A tone curve owned for the duration of a profile build.
struct ToneCurve {
    cmsToneCurve* curve = nullptr;
    // Little CMS stores its own copy of a curve when a profile is written, so freeing the curve
    // after the profile is built leaves the profile intact. It also covers the early returns
    // between building the curve and building the profile.
    ~ToneCurve() {
        if (curve) cmsFreeToneCurve(curve);
    }
};

// The parametric sRGB curve (IEC 61966-2-1).
cmsToneCurve* sRGBToneCurve(cmsContext context) {
    // Order is gamma, a, b, c, d for Little CMS curve type 4: Y = (aX + b)^gamma from X = d
    // upwards, and Y = cX below. At X = 0.5 this gives (0.555 / 1.055)^2.4, about 0.214; at the
    // joint X = 0.04045 both branches give about 0.00313, so the curve has no step.
    const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(context, 4, parameters);
}

// Decides whether the colour transform can be skipped. Gray against colour is a mismatch whatever
// the tags say, which sends that change of layout through a transform. Otherwise `device` is
// replaced by the space it stands for before comparing: untagged RGB equals sRGB, and untagged
// gray equals gray γ2.2.
bool sameSpace(const ColorTag& a, const ColorTag& b, ChannelLayout sourceLayout, ChannelLayout targetLayout) {
    const bool sourceGray = sourceLayout == ChannelLayout::gray;
    const bool targetGray = targetLayout == ChannelLayout::gray;
    if (sourceGray != targetGray) return false;
    auto normal = [](const ColorTag& tag, bool gray) {
        if (tag.kind() == ColorTag::Kind::device) return gray ? ColorTag::grayGamma22() : ColorTag::sRGB();
        return tag;
    };
    return normal(a, sourceGray) == normal(b, targetGray);
}

}  // namespace

// ---- LcmsContext

std::shared_ptr<LcmsContext> LcmsContext::create() {
    // The constructor is private, so std::make_shared could not reach it; a plain `new` inside the
    // member function can.
    std::shared_ptr<LcmsContext> context(new LcmsContext());
    // The raw pointer becomes the context's user data, which is how logError finds its object
    // again. It stays valid because the object lives on the heap and can be neither copied nor
    // moved.
    context->context_ = cmsCreateContext(nullptr, context.get());
    if (!context->context_) return nullptr;
    cmsSetLogErrorHandlerTHR(context->context_, &LcmsContext::logError);
    return context;
}

LcmsContext::~LcmsContext() {
    // A context whose creation failed is destroyed with a null handle, hence the test.
    if (context_) cmsDeleteContext(context_);
}

// Little CMS calls this with the context that failed, and the user data leads back to the owning
// object. Each message replaces the one before, so only the latest can be read. The mutex is
// needed because transforms running on several threads may log into one context.
void LcmsContext::logError(cmsContext context, cmsUInt32Number, const char* text) {
    auto* self = static_cast<LcmsContext*>(cmsGetContextUserData(context));
    if (!self) return;
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->lastError_ = text ? text : "";
}

std::string LcmsContext::lastError() const {
    // The string is copied while the lock is held, so a message logged at the same moment cannot
    // change it under the reader.
    std::lock_guard<std::mutex> guard(mutex_);
    return lastError_;
}

void LcmsContext::setAlarmCodes(const std::array<std::uint16_t, cmsMAXCHANNELS>& codes) {
    cmsUInt16Number values[cmsMAXCHANNELS];
    std::copy(codes.begin(), codes.end(), values);
    cmsSetAlarmCodesTHR(context_, values);
}

// ---- IccProfile

IccProfile::IccProfile(std::shared_ptr<LcmsContext> context, cmsHPROFILE profile)
    : context_(std::move(context)), profile_(profile) {}

// Emptying the other handle leaves one owner, so the profile is closed once. The moved-from
// profile also has a null context, which IccTransform::create refuses.
IccProfile::IccProfile(IccProfile&& other) noexcept
    : context_(std::move(other.context_)), profile_(std::exchange(other.profile_, nullptr)) {}

IccProfile& IccProfile::operator=(IccProfile&& other) noexcept {
    if (this != &other) {
        // The old profile must be closed before context_ is replaced: that assignment may drop the
        // last reference to the old context and delete it, and the profile was made in it.
        if (profile_) cmsCloseProfile(profile_);
        profile_ = std::exchange(other.profile_, nullptr);
        context_ = std::move(other.context_);
    }
    return *this;
}

IccProfile::~IccProfile() {
    // The destructor body runs before the members are destroyed, so the context is still alive
    // when the profile is closed.
    if (profile_) cmsCloseProfile(profile_);
}

// Shared last step of the factories: a null handle becomes an error carrying the logged reason,
// any other handle gets an owner. The context is moved only on success, after the error path has
// had its chance to read the log.
ImagingResult<IccProfile> IccProfile::adopt(std::shared_ptr<LcmsContext> context, cmsHPROFILE profile, const char* what) {
    if (!profile) return lcmsError(context, what);
    return IccProfile(std::move(context), profile);
}

ImagingResult<IccProfile> IccProfile::fromBytes(std::shared_ptr<LcmsContext> context,
                                                std::span<const std::uint8_t> bytes) {
    if (!context) return makeError(ImagingErrorCode::colorManagement, "no Little CMS context");
    // The upper bound keeps the cast to cmsUInt32Number below from cutting the size short; 131
    // bytes are refused and 132 are passed on to Little CMS, which makes the real decision.
    if (bytes.size() < 132 || bytes.size() > 0xFFFFFFFFu) {
        return makeError(ImagingErrorCode::colorManagement, "the data is not an ICC profile");
    }
    // Little CMS copies a memory block it opens for reading, so the caller's bytes need not
    // outlive this call.
    cmsHPROFILE profile =
        cmsOpenProfileFromMemTHR(context->handle(), bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    return adopt(std::move(context), profile, "the data is not an ICC profile");
}

ImagingResult<IccProfile> IccProfile::sRGB(std::shared_ptr<LcmsContext> context) {
    if (!context) return makeError(ImagingErrorCode::colorManagement, "no Little CMS context");
    cmsHPROFILE profile = cmsCreate_sRGBProfileTHR(context->handle());
    return adopt(std::move(context), profile, "could not make the sRGB profile");
}

ImagingResult<IccProfile> IccProfile::linearSRGB(std::shared_ptr<LcmsContext> context) {
    if (!context) return makeError(ImagingErrorCode::colorManagement, "no Little CMS context");
    // White and primaries are xyY triples with Y = 1. The white given here is the D65 point of
    // sRGB; Little CMS adapts the primaries to D50 while it builds the profile.
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    ToneCurve linear{cmsBuildGamma(context->handle(), 1.0)};
    if (!linear.curve) return lcmsError(context, "could not make a tone curve");
    // One curve serves all three channels. The three entries are the same pointer, and ToneCurve
    // frees it once.
    cmsToneCurve* curves[3] = {linear.curve, linear.curve, linear.curve};
    cmsHPROFILE profile = cmsCreateRGBProfileTHR(context->handle(), &white, &primaries, curves);
    return adopt(std::move(context), profile, "could not make the linear sRGB profile");
}

ImagingResult<IccProfile> IccProfile::grayGamma22(std::shared_ptr<LcmsContext> context) {
    if (!context) return makeError(ImagingErrorCode::colorManagement, "no Little CMS context");
    ToneCurve gamma{cmsBuildGamma(context->handle(), 2.2)};
    if (!gamma.curve) return lcmsError(context, "could not make a tone curve");
    cmsHPROFILE profile = cmsCreateGrayProfileTHR(context->handle(), cmsD50_xyY(), gamma.curve);
    return adopt(std::move(context), profile, "could not make the gray profile");
}

ImagingResult<IccProfile> IccProfile::rommRGB(std::shared_ptr<LcmsContext> context) {
    if (!context) return makeError(ImagingErrorCode::colorManagement, "no Little CMS context");
    const cmsCIExyY white = {0.34567, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    ToneCurve gamma{cmsBuildGamma(context->handle(), 1.8)};
    if (!gamma.curve) return lcmsError(context, "could not make a tone curve");
    // As in linearSRGB, the three channels share one curve with one owner.
    cmsToneCurve* curves[3] = {gamma.curve, gamma.curve, gamma.curve};
    cmsHPROFILE profile = cmsCreateRGBProfileTHR(context->handle(), &white, &primaries, curves);
    return adopt(std::move(context), profile, "could not make the ROMM RGB profile");
}

ImagingResult<IccProfile> IccProfile::lab(std::shared_ptr<LcmsContext> context) {
    if (!context) return makeError(ImagingErrorCode::colorManagement, "no Little CMS context");
    cmsHPROFILE profile = cmsCreateLab4ProfileTHR(context->handle(), nullptr);
    return adopt(std::move(context), profile, "could not make the Lab profile");
}

// Three routes: an ICC tag is opened and checked against the layout, a built-in tag on colour
// pixels picks an RGB factory, and a built-in tag on gray pixels builds a gray profile around a
// tone curve.
ImagingResult<IccProfile> IccProfile::forTag(std::shared_ptr<LcmsContext> context, const ColorTag& tag,
                                             ChannelLayout layout) {
    if (!context) return makeError(ImagingErrorCode::colorManagement, "no Little CMS context");
    const bool gray = layout == ChannelLayout::gray;
    if (tag.kind() == ColorTag::Kind::icc) {
        auto profile = fromBytes(context, tag.iccBytes());
        if (!profile) return profile;
        const cmsColorSpaceSignature wanted = gray ? cmsSigGrayData : cmsSigRgbData;
        // The profile must describe the same kind of channels as the pixel format handed to the
        // transform. A CMYK profile, for example, fails for both layouts, and an RGB profile fails
        // for gray pixels.
        if (profile->colorSpace() != wanted) {
            return makeError(ImagingErrorCode::colorManagement,
                             std::string("the embedded profile does not describe ") + (gray ? "gray" : "RGB") + " pixels");
        }
        return profile;
    }
    if (!gray) {
        switch (tag.kind()) {
            case ColorTag::Kind::linearSRGB: return linearSRGB(std::move(context));
            case ColorTag::Kind::rommRGB: return rommRGB(std::move(context));
            case ColorTag::Kind::grayGamma22:
                return makeError(ImagingErrorCode::colorManagement, "RGB pixels cannot be tagged gray γ2.2");
            // Takes sRGB and `device`; ICC tags have already returned above.
            default: return sRGB(std::move(context));
        }
    }
    ToneCurve curve;
    // For gray pixels only the tone curve of the tagged space matters, since a gray profile has no
    // primaries: ROMM RGB leaves gamma 1.8, linear sRGB gamma 1. The default branch covers gray
    // γ2.2 and `device`.
    switch (tag.kind()) {
        case ColorTag::Kind::sRGB: curve.curve = sRGBToneCurve(context->handle()); break;
        case ColorTag::Kind::linearSRGB: curve.curve = cmsBuildGamma(context->handle(), 1.0); break;
        case ColorTag::Kind::rommRGB: curve.curve = cmsBuildGamma(context->handle(), 1.8); break;
        default: curve.curve = cmsBuildGamma(context->handle(), 2.2); break;
    }
    if (!curve.curve) return lcmsError(context, "could not make a tone curve");
    cmsHPROFILE profile = cmsCreateGrayProfileTHR(context->handle(), cmsD50_xyY(), curve.curve);
    return adopt(std::move(context), profile, "could not make the gray profile");
}

cmsColorSpaceSignature IccProfile::colorSpace() const { return cmsGetColorSpace(profile_); }

cmsProfileClassSignature IccProfile::deviceClass() const { return cmsGetDeviceClass(profile_); }

ImagingResult<std::vector<std::uint8_t>> IccProfile::bytes() const {
    cmsUInt32Number size = 0;
    // The first call, with a null buffer, only reports the size needed; the second one writes. The
    // final resize follows the size reported by the write.
    if (!cmsSaveProfileToMem(profile_, nullptr, &size) || size == 0) return lcmsError(context_, "could not save the profile");
    std::vector<std::uint8_t> data(size);
    if (!cmsSaveProfileToMem(profile_, data.data(), &size)) return lcmsError(context_, "could not save the profile");
    data.resize(size);
    return data;
}

// ---- IccTransform

IccTransform::IccTransform(std::shared_ptr<LcmsContext> context, cmsHTRANSFORM transform, cmsUInt32Number flags)
    : context_(std::move(context)), transform_(transform), flags_(flags) {}

// The moved-from transform keeps its flags but has a null handle, so its destructor does nothing.
IccTransform::IccTransform(IccTransform&& other) noexcept
    : context_(std::move(other.context_)), transform_(std::exchange(other.transform_, nullptr)), flags_(other.flags_) {}

IccTransform& IccTransform::operator=(IccTransform&& other) noexcept {
    if (this != &other) {
        // Same order as for profiles: the transform goes before the context it was made in can go.
        if (transform_) cmsDeleteTransform(transform_);
        transform_ = std::exchange(other.transform_, nullptr);
        flags_ = other.flags_;
        context_ = std::move(other.context_);
    }
    return *this;
}

IccTransform::~IccTransform() {
    if (transform_) cmsDeleteTransform(transform_);
}

ImagingResult<IccTransform> IccTransform::create(const IccProfile& input, cmsUInt32Number inputFormat,
                                                 const IccProfile& output, cmsUInt32Number outputFormat,
                                                 cmsUInt32Number intent, cmsUInt32Number flags) {
    // Contexts are compared by pointer, so two separately created contexts do not match even if
    // set up alike. The null test catches profiles that have been moved from, whose contexts would
    // otherwise compare equal.
    if (input.context() != output.context() || !input.context()) {
        return makeError(ImagingErrorCode::colorManagement, "profiles of different contexts");
    }
    cmsHTRANSFORM transform = cmsCreateTransformTHR(input.context()->handle(), input.handle(), inputFormat,
                                                    output.handle(), outputFormat, intent, flags);
    if (!transform) return lcmsError(input.context(), "Little CMS could not make the transform");
    // The new object shares the context but keeps no reference to the profiles: Little CMS needs
    // them only while the transform is built. The flags are kept because runsInParallel reads
    // them.
    return IccTransform(input.context(), transform, flags);
}

ImagingResult<IccTransform> IccTransform::createProofing(const IccProfile& input, cmsUInt32Number inputFormat,
                                                         const IccProfile& output, cmsUInt32Number outputFormat,
                                                         const IccProfile& proofing, cmsUInt32Number intent,
                                                         cmsUInt32Number proofingIntent, cmsUInt32Number flags) {
    // Two comparisons against `input` cover all three profiles, and one null test is then enough
    // for the shared context.
    if (input.context() != output.context() || input.context() != proofing.context() || !input.context()) {
        return makeError(ImagingErrorCode::colorManagement, "profiles of different contexts");
    }
    cmsHTRANSFORM transform =
        cmsCreateProofingTransformTHR(input.context()->handle(), input.handle(), inputFormat, output.handle(),
                                      outputFormat, proofing.handle(), intent, proofingIntent, flags);
    if (!transform) return lcmsError(input.context(), "Little CMS could not make the proofing transform");
    return IccTransform(input.context(), transform, flags);
}

// Row sizes are strides in bytes and may include padding; `width` counts pixels. The pixel formats
// were fixed when the transform was made, so the buffers must match those.
void IccTransform::transformRows(const void* in, void* out, std::uint32_t width, std::uint32_t rows,
                                 std::size_t inRowBytes, std::size_t outRowBytes) const {
    if (width == 0 || rows == 0) return;
    const auto* source = static_cast<const std::uint8_t*>(in);
    auto* target = static_cast<std::uint8_t*>(out);
    auto convert = [&](int begin, int end) {
        // Offsets are taken from the first row, so tasks with separate row ranges write separate
        // memory: with 400-byte rows, a task for rows 3 to 5 starts at byte 1200 and converts 3
        // lines. The multiplication is done in size_t because a large image can exceed the range
        // of int. The two closing zeros are plane strides, which interleaved pixels do not use.
        cmsDoTransformLineStride(transform_, source + static_cast<std::size_t>(begin) * inRowBytes,
                                 target + static_cast<std::size_t>(begin) * outRowBytes, width,
                                 static_cast<cmsUInt32Number>(end - begin), static_cast<cmsUInt32Number>(inRowBytes),
                                 static_cast<cmsUInt32Number>(outRowBytes), 0, 0);
    };
    if (runsInParallel()) {
        // The larger of the two row sizes decides how rows are grouped into tasks, so a change
        // from 8-bit to float is measured by its float side.
        parallelForRows(static_cast<int>(rows), rowsPerTask(std::max(inRowBytes, outRowBytes), 64 * 1024), convert);
    } else {
        convert(0, static_cast<int>(rows));
    }
}

void IccTransform::transformPixels(const void* in, void* out, std::uint32_t count) const {
    // Runs on the calling thread as one unbroken run of pixels, with no row stride.
    if (count > 0) cmsDoTransform(transform_, in, out, count);
}

// ---- Formats and helpers

cmsUInt32Number lcmsPixelType(PixelFormat format) {
    // Only the RGBA cases look at this; gray and RGB have no alpha to multiply by.
    const bool premultiplied = format.isPremultiplied();
    switch (format.sampleType) {
        case SampleType::u8:
            switch (format.layout) {
                case ChannelLayout::gray: return TYPE_GRAY_8;
                case ChannelLayout::rgb: return TYPE_RGB_8;
                case ChannelLayout::rgba: return premultiplied ? TYPE_RGBA_8_PREMUL : TYPE_RGBA_8;
            }
            break;
        case SampleType::u16:
            switch (format.layout) {
                case ChannelLayout::gray: return TYPE_GRAY_16;
                case ChannelLayout::rgb: return TYPE_RGB_16;
                case ChannelLayout::rgba: return premultiplied ? TYPE_RGBA_16_PREMUL : TYPE_RGBA_16;
            }
            break;
        case SampleType::f32:
            switch (format.layout) {
                case ChannelLayout::gray: return TYPE_GRAY_FLT;
                case ChannelLayout::rgb: return TYPE_RGB_FLT;
                case ChannelLayout::rgba: return premultiplied ? TYPE_RGBA_FLT_PREMUL : TYPE_RGBA_FLT;
            }
            break;
    }
    // Reached only when the sample type or the layout matched none of the cases above.
    return TYPE_RGBA_8;
}

// An ICC tag's bytes are returned as they are, without comparing them to `layout`; built-in tags
// go through forTag and so depend on it. The empty vector for `device` is a success, and callers
// must tell it apart from an error.
ImagingResult<std::vector<std::uint8_t>> profileBytesForTag(const ColorTag& tag, ChannelLayout layout) {
    if (tag.kind() == ColorTag::Kind::icc) return tag.iccBytes();
    if (tag.kind() == ColorTag::Kind::device) return std::vector<std::uint8_t>();
    auto context = LcmsContext::create();
    if (!context) return makeError(ImagingErrorCode::colorManagement, "no Little CMS context");
    auto profile = IccProfile::forTag(context, tag, layout);
    if (!profile) return profile.error();
    auto bytes = profile->bytes();
    // Little CMS stamps a made profile with the time it was made. A built-in space is the same profile whenever
    // it is made, so it carries one fixed date (2024-01-01 00:00:00), and a file written twice from the same
    // pixels is the same bytes. The profile ID stays unset (zero), so nothing else depends on the date.
    constexpr std::size_t dateStart = 24, idStart = 84, idEnd = 100;
    // The size test comes before the iterators are formed, and a failed result passes through
    // untouched. The date is replaced only while the ID is all zero, because a set ID is a
    // checksum that covers the date.
    if (bytes && bytes->size() >= idEnd &&
        std::all_of(bytes->begin() + idStart, bytes->begin() + idEnd, [](std::uint8_t b) { return b == 0; })) {
        // Six big-endian 16-bit numbers: year, month, day, hour, minute, second. 0x07e8 is 7 × 256
        // + 232 = 2024. The copy fills bytes 24 to 35.
        constexpr std::uint8_t fixedDate[12] = {0x07, 0xe8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
        std::copy(std::begin(fixedDate), std::end(fixedDate), bytes->begin() + dateStart);
    }
    return bytes;
}

// Compares bytes, not colours: an sRGB profile written by other software differs in its tags and
// gives false, even if it describes the same space.
bool isBuiltInSRGBProfile(std::span<const std::uint8_t> bytes) {
    // Built on the first call and kept for the life of the process; the language makes this
    // initialisation safe across threads. If the build fails the vector stays empty, and the size
    // test below answers false.
    static const std::vector<std::uint8_t> builtIn = [] {
        auto made = profileBytesForTag(ColorTag::sRGB(), ChannelLayout::rgb);
        return made ? std::move(*made) : std::vector<std::uint8_t>();
    }();
    // The header's creation date (bytes 24 … 35) and profile ID (84 … 99) differ between copies of one profile.
    constexpr std::size_t dateStart = 24, dateEnd = 36, idStart = 84, idEnd = 100;
    // Equal lengths of at least 100 bytes keep all the ranges compared below inside both buffers.
    if (builtIn.size() < idEnd || bytes.size() != builtIn.size()) return false;
    const auto same = [&](std::size_t from, std::size_t to) {
        return std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to),
                          builtIn.begin() + static_cast<std::ptrdiff_t>(from));
    };
    // The ranges are half-open: 0 to 23, 36 to 83, and 100 to the end are compared, which leaves
    // out just the date and the ID.
    return same(0, dateStart) && same(dateEnd, idStart) && same(idEnd, builtIn.size());
}

ImagingStatus renderConvertedInBands(const BandSource& source, const ColorTag& destinationTag,
                                     const MutableImageView& target, cmsUInt32Number intent, int bandRows,
                                     const BandFinisher& afterBand) {
    if (target.empty() || target.width() != source.width() || target.height() != source.height()) {
        return makeError(ImagingErrorCode::invalidArgument, "the target does not match the source");
    }
    const PixelFormat from = source.format();
    const PixelFormat to = target.format();
    // This and the format comparison choose one of three paths. Same colour and same format is a
    // plain band render, same colour with another format goes through convertPixels, and different
    // colours need the transform, which changes the format in the same pass.
    const bool convertColor = !sameSpace(source.colorTag(), destinationTag, from.layout, to.layout);
    if (!convertColor && from == to) return renderInBands(source, target, bandRows, afterBand);

    // Left empty when only the format differs; the loop below tests it to pick its path.
    std::optional<IccTransform> transform;
    if (convertColor) {
        auto context = LcmsContext::create();
        if (!context) return makeError(ImagingErrorCode::colorManagement, "no Little CMS context");
        auto input = IccProfile::forTag(context, source.colorTag(), from.layout);
        if (!input) return input.error();
        auto output = IccProfile::forTag(context, destinationTag, to.layout);
        if (!output) return output.error();
        cmsUInt32Number flags = cmsFLAGS_NOCACHE;
        // Little CMS leaves the alpha channel of its output unwritten unless told to copy it. The
        // flag is set only when both sides have alpha; a source without alpha is handled after the
        // transform.
        if (from.hasAlpha() && to.hasAlpha()) flags |= cmsFLAGS_COPY_ALPHA;
        auto made = IccTransform::create(*input, lcmsPixelType(from), *output, lcmsPixelType(to), intent, flags);
        if (!made) return made.error();
        // The profiles end with this block. The transform stays usable because it holds the
        // context itself.
        transform.emplace(std::move(*made));
    }

    // An Image already has its pixels in memory, so its bands can be read in place. Other sources
    // must render each band into a buffer first.
    const auto* image = dynamic_cast<const Image*>(&source);
    // A band height of zero or less becomes 1, which keeps the loop advancing; one beyond the
    // image becomes the full height, so the scratch image is no larger than the source.
    const int rows = std::clamp(bandRows, 1, source.height());
    Image scratch;
    if (!image) {
        auto band = Image::create(source.width(), rows, from, source.colorTag());
        if (!band) return band.error();
        scratch = std::move(*band);
    }
    for (int y = 0; y < source.height(); y += rows) {
        // Bands finished before a cancellation or an error stay written in the target, so after a
        // failed status its content is partial.
        if (RenderCancellation::currentIsCancelled()) {
            return makeError(ImagingErrorCode::cancelled, "the render was cancelled");
        }
        // The last band may be shorter: 100 rows in bands of 32 give 32, 32, 32 and 4.
        const int n = std::min(rows, source.height() - y);
        ImageView input;
        if (image) {
            input = image->view().subview({0, y, source.width(), n});
        } else {
            // The same scratch rows are reused for each band, starting at row 0 whatever y is.
            // Cutting the view to n rows keeps leftovers of the previous band out of a short last
            // one.
            const MutableImageView band = scratch.mutableView().subview({0, 0, source.width(), n});
            if (auto status = source.renderRows(y, n, band); !status) return status;
            input = band;
        }
        const MutableImageView output = target.subview({0, y, source.width(), n});
        if (transform) {
            transform->transformRows(input.data(), output.data(), static_cast<std::uint32_t>(source.width()),
                                     static_cast<std::uint32_t>(n), input.rowBytes(), output.rowBytes());
            // With no source alpha to copy, the transform has not written the fourth channel, so
            // it is set to full scale here. The index counts samples, not bytes: pixel 2 has its
            // alpha at sample 2 × 4 + 3 = 11, which for 16 bits is bytes 22 and 23.
            if (to.hasAlpha() && !from.hasAlpha()) {
                for (int row = 0; row < n; ++row) {
                    std::uint8_t* p = output.row(row);
                    for (int x = 0; x < source.width(); ++x) {
                        switch (to.sampleType) {
                            case SampleType::u8: p[x * 4 + 3] = 255; break;
                            case SampleType::u16: reinterpret_cast<std::uint16_t*>(p)[x * 4 + 3] = 65535; break;
                            case SampleType::f32: reinterpret_cast<float*>(p)[x * 4 + 3] = 1.0f; break;
                        }
                    }
                }
            }
        } else {
            convertPixels(input, output);
        }
        // The callback gets the band's first row in the whole image and a view of just that band,
        // after alpha has been filled in. An error from it ends the render.
        if (afterBand) {
            if (auto status = afterBand(y, output); !status) return status;
        }
    }
    return success();
}

}  // namespace imaging
