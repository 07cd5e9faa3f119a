// PNG in and out through libpng. libpng reports errors by longjmp; every setjmp sits in a small function whose
// frame holds only trivially destructible locals, so no C++ destructor is ever skipped.
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/exif.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files_internal.h"
#include "platform/imaging/png_reading.h"
#include "platform/imaging/recipe.h"
#include "platform/imaging/render_cancellation.h"

#include <png.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace imaging::detail {

namespace {

// What the libpng callbacks share with the code that calls them. It serves as both error pointer
// and I/O pointer, so it must stay in place for as long as the libpng structures do.
struct PngState {
    InputBytes* input = nullptr;
    png_infop info = nullptr;   // of a reader, once made
    bool rowsComplete = false;  // a reader stopped the decoder after the last row (see png_reading.h)
    int fd = -1;
    char error[256] = "";
};

void onError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    // The first message is kept, so a later error cannot hide the cause.
    if (state && state->error[0] == '\0') std::snprintf(state->error, sizeof state->error, "%s", message ? message : "");
    // libpng does not allow its error handler to return; this jumps to the setjmp of the step that
    // is running.
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    // Once the rows are complete, no more input is needed. Raising an error is the way out of the
    // decoder from inside this callback, and rowsComplete lets readRows tell it from a real
    // failure.
    if (state->info && pngRowsComplete(png, state->info)) {
        state->rowsComplete = true;
        png_error(png, "every row is read");
    }
    if (state->input->read(data, length) != static_cast<long long>(length)) png_error(png, "the file ends early");
}

void writeBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    std::size_t done = 0;
    while (done < length) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
        // interrupted by a signal (EINTR) is repeated.
        const ssize_t written = ::write(state->fd, data + done, length - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            png_error(png, std::strerror(errno));
        }
        done += static_cast<std::size_t>(written);
    }
}

void flushBytes(png_structp) {}

// ---- Steps that may longjmp

bool readHeader(png_structp png, png_infop info) {
    // Each step arms its own setjmp, because the jump buffer is valid only while the function that
    // called setjmp is still running. The second return, after an error, gives false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    return true;
}

// Sets up libpng so that its rows arrive as 8- or 16-bit gray, RGB or RGBA, the layouts readPNG
// accepts. The transformations have to be chosen before the first row is read.
bool prepareRows(png_structp png, png_infop info, int* passes) {
    if (setjmp(png_jmpbuf(png))) return false;
    const png_byte colorType = png_get_color_type(png, info);
    const png_byte depth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    // Low depths are scaled as well as unpacked: a 1-bit sample of 1 becomes 255, and a 4-bit 5
    // becomes 85.
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparency) png_set_tRNS_to_alpha(png);
    // PixelFormat has no gray with alpha, so such images are widened to four channels.
    if ((colorType == PNG_COLOR_TYPE_GRAY && transparency) || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // PNG stores 16-bit samples big-endian, while images here hold them in native order.
    if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    *passes = png_set_interlace_handling(png);
    // Recomputes the info structure for the transformed rows; readPNG takes channels and depth
    // from it afterwards. The interlace call must come before it.
    png_read_update_info(png, info);
    return true;
}

// Reads every row; polls the render's cancellation token every few rows (then `cancelled` is set). The
// decoder stopped after the last row has read them all.
bool readRows(png_structp png, png_bytepp rows, png_uint_32 height, int passes, bool& cancelled) {
    // A jump lands here both for damaged data and for the deliberate stop in readBytes;
    // rowsComplete decides which it was.
    if (setjmp(png_jmpbuf(png))) return static_cast<const PngState*>(png_get_io_ptr(png))->rowsComplete;
    // An interlaced image takes 7 passes over the same row buffers, each filling in more pixels,
    // so the rows must keep their content between passes.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (y % 16 == 0 && RenderCancellation::currentIsCancelled()) {
                cancelled = true;
                return false;
            }
            png_read_row(png, rows[y], nullptr);
        }
    }
    return true;
}

bool writeHeader(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_info(png, info);
    // libpng takes row transformations after the header is written; without the swap,
    // little-endian samples would go out with their bytes reversed.
    if (png_get_bit_depth(png, info) == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    return true;
}

// Called once per band: libpng keeps its place in the image between calls, so bands must arrive
// from top to bottom.
bool writeRows(png_structp png, png_bytepp rows, png_uint_32 count) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_rows(png, rows, count);
    return true;
}

bool writeEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

// Describes the image before the header is written. A null or empty profile and a zero resolution
// leave out their chunk, and the parameters are plain values so that a longjmp skips no
// destructor.
bool setTags(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height, int depth, int colorType,
             const std::uint8_t* icc, png_uint_32 iccLength, bool sRGB, png_uint_32 xPerMeter, png_uint_32 yPerMeter,
             int level) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, height, depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_compression_level(png, level);
    if (sRGB) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (icc && iccLength > 0) png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, icc, iccLength);
    if (xPerMeter > 0 && yPerMeter > 0) png_set_pHYs(png, info, xPerMeter, yPerMeter, PNG_RESOLUTION_METER);
    return true;
}

// ---- Owners

// The library's structure and its info structure, which the reading and the writing wrappers create and destroy.
class PngStructs {
public:
    // A copy would make two owners destroy the same libpng structures.
    PngStructs(const PngStructs&) = delete;
    PngStructs& operator=(const PngStructs&) = delete;
    bool ok() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

protected:
    PngStructs() = default;
    // Protected and not virtual: the derived wrappers do the destroying, each with the libpng call
    // that fits how its structure was created.
    ~PngStructs() = default;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

class ReadStruct : public PngStructs {
public:
    explicit ReadStruct(PngState& state) {
        // The memory pointer is the address of state.input, which pngLimitedMalloc reads back;
        // input is therefore set before the reader is built, as libpng already allocates here.
        png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state, onError, onWarning, &state.input,
                                        pngLimitedMalloc, pngLimitedFree);
        if (png_) info_ = png_create_info_struct(png_);
        if (png_ && info_) {
            state.info = info_;
            png_set_read_fn(png_, &state, readBytes);
            skipPngText(png_);
            // Raises libpng's own limit on width and height; readPNG leaves the decision on size
            // to checkPixelCount.
            png_set_user_limits(png_, 0x7FFFFFFF, 0x7FFFFFFF);
        }
    }
    // libpng accepts a null structure here, so a half-built reader is released too.
    ~ReadStruct() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
};

class WriteStruct : public PngStructs {
public:
    explicit WriteStruct(PngState& state) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
        if (png_) info_ = png_create_info_struct(png_);
        if (png_ && info_) {
            png_set_write_fn(png_, &state, writeBytes, flushBytes);
            // A profile libpng finds odd is still written, as it was read.
            png_set_benign_errors(png_, 1);
        }
    }
    ~WriteStruct() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
};

std::string reason(const PngState& state, const char* fallback) {
    return state.error[0] ? std::string(state.error) : std::string(fallback);
}

struct Header {
    png_uint_32 width = 0, height = 0;
    int depth = 8, colorType = 0;
    std::vector<std::uint8_t> icc;
    bool sRGB = false;
    std::optional<Resolution> resolution;
    int orientation = 1;
};

Header readTags(png_structp png, png_infop info) {
    Header header;
    png_get_IHDR(png, info, &header.width, &header.height, &header.depth, &header.colorType, nullptr, nullptr, nullptr);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length > 0) {
        // libpng owns the profile memory, so the bytes are copied out of the info structure.
        header.icc.assign(profile, profile + length);
    }
    int intent = 0;
    header.sRGB = png_get_sRGB(png, info, &intent) != 0;
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER && x > 0 && y > 0) {
        // Pixels per metre to pixels per inch: 2835 gives about 72.01. With an unknown unit the
        // chunk states only an aspect ratio, so no resolution is set.
        header.resolution = Resolution{x * 0.0254, y * 0.0254};
    }
    png_uint_32 exifLength = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exifLength, &exif) && exif && exifLength > 0) {
        if (const auto orientation = parseExif({exif, exifLength}).orientation) header.orientation = *orientation;
    }
    return header;
}

// Reads the header through a new reader: none, or why the file cannot be read.
std::optional<ImagingError> startReading(const ReadStruct& reader, const PngState& state, const std::string& name) {
    if (!reader.ok()) return readError(ImagingErrorCode::outOfMemory, name, "libpng could not start");
    if (!readHeader(reader.png(), reader.info())) {
        return readError(ImagingErrorCode::corruptData, name, reason(state, "the PNG header is damaged"));
    }
    return std::nullopt;
}

}  // namespace

// Reads just the header: rows are not decoded and prepareRows is not run, so depth and channels
// are those stored in the file (a 4-bit palette image reports 4 and 1).
ImagingResult<ImageFileInfo> probePNG(InputBytes& input, const std::string& name) {
    PngState state;
    state.input = &input;
    input.seek(0);
    ReadStruct reader(state);
    if (auto refused = startReading(reader, state, name)) return *refused;
    const Header header = readTags(reader.png(), reader.info());
    ImageFileInfo info;
    info.format = ImageFileFormat::png;
    info.orientation = header.orientation;
    // Orientations 5 to 8 turn the picture on its side: 4000 × 3000 stored with orientation 6 is
    // reported as 3000 × 4000.
    const bool swap = header.orientation >= 5;
    info.width = static_cast<int>(swap ? header.height : header.width);
    info.height = static_cast<int>(swap ? header.width : header.height);
    info.bitsPerSample = header.depth;
    info.samplesPerPixel = png_get_channels(reader.png(), reader.info());
    info.hasAlpha = (header.colorType & PNG_COLOR_MASK_ALPHA) != 0 ||
                    png_get_valid(reader.png(), reader.info(), PNG_INFO_tRNS) != 0;
    info.hasIccProfile = !header.icc.empty();
    // Palette is tested first because its colour type also contains the colour bit.
    info.colorModel = header.colorType == PNG_COLOR_TYPE_PALETTE ? "palette"
                      : (header.colorType & PNG_COLOR_MASK_COLOR) ? "rgb"
                                                                   : "gray";
    info.resolution = header.resolution;
    return info;
}

ImagingResult<Image> readPNG(InputBytes& input, const std::string& name, const ImageReadOptions& options) {
    PngState state;
    state.input = &input;
    input.seek(0);
    ReadStruct reader(state);
    if (auto refused = startReading(reader, state, name)) return *refused;
    Header header = readTags(reader.png(), reader.info());
    // Checked on the header alone, before memory for the pixels is allocated.
    if (auto status = checkPixelCount(header.width, header.height, options, name); !status) return status.error();
    int passes = 1;
    if (!prepareRows(reader.png(), reader.info(), &passes)) {
        return readError(ImagingErrorCode::corruptData, name, reason(state, "the PNG data is damaged"));
    }
    const int channels = png_get_channels(reader.png(), reader.info());
    const int depth = png_get_bit_depth(reader.png(), reader.info());
    const SampleType type = depth == 16 ? SampleType::u16 : SampleType::u8;
    const ChannelLayout layout = channels == 1 ? ChannelLayout::gray : channels == 3 ? ChannelLayout::rgb : ChannelLayout::rgba;
    if ((channels != 1 && channels != 3 && channels != 4) || (depth != 8 && depth != 16)) {
        return readError(ImagingErrorCode::unsupportedFormat, name, "unexpected PNG pixel layout");
    }
    // An embedded profile wins over the sRGB chunk; with neither, colorTagForFile gets an empty
    // profile and the layout.
    ColorTag tag = header.sRGB && header.icc.empty() ? ColorTag::sRGB() : colorTagForFile(std::move(header.icc), layout);
    auto image = Image::create(static_cast<int>(header.width), static_cast<int>(header.height),
                               PixelFormat(layout, type), tag);
    if (!image) return readError(image.error().code, name, image.error().message);
    std::vector<png_bytep> rows(header.height);
    // libpng decodes straight into the image's rows. Width and height are those stored in the
    // file; the orientation is passed to finishImage at the end.
    for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = image->row(static_cast<int>(y));
    bool cancelled = false;
    if (!readRows(reader.png(), rows.data(), header.height, passes, cancelled)) {
        if (cancelled) return RenderCancellation::cancelledError();
        return readError(ImagingErrorCode::corruptData, name, reason(state, "the PNG data is damaged"));
    }
    image->setResolution(header.resolution);
    return finishImage(std::move(*image), header.orientation, options);
}

}  // namespace imaging::detail

namespace imaging {

png_voidp pngLimitedMalloc(png_structp png, png_alloc_size_t size) {
    const auto* input = static_cast<detail::InputBytes* const*>(png_get_mem_ptr(png));
    // Bounds each allocation, not their sum: a 1 MiB file may ask for up to 65 MiB at once. Beyond
    // that libpng gets null, as if memory had run out.
    const std::uint64_t limit = (input && *input ? (*input)->size() : 0) + (std::uint64_t{64} << 20);
    if (size > limit) return nullptr;
    return std::malloc(size);
}

void pngLimitedFree(png_structp, png_voidp pointer) {
    std::free(pointer);
}

ImagingStatus writePNG(const std::filesystem::path& path, const BandSource& source, const PngWriteOptions& options) {
    using detail::writeError;
    const PixelFormat from = source.format();
    if (source.width() <= 0 || source.height() <= 0) {
        return writeError(ImagingErrorCode::invalidArgument, path, "the image is empty");
    }
    // PNG holds integers of at most 16 bits and straight alpha, so floats are written as 16-bit
    // and premultiplied colour is divided out.
    const PixelFormat to(from.layout, from.sampleType == SampleType::u8 ? SampleType::u8 : SampleType::u16,
                         AlphaMode::straight);
    // The source itself when it is written as it stands; a converting recipe (not owning the source) otherwise.
    const std::shared_ptr<const BandSource> borrowed(std::shared_ptr<const BandSource>(), &source);
    const std::shared_ptr<const BandSource> pixels = Recipe::make(borrowed, {}, false, to);

    std::vector<std::uint8_t> profile;
    bool sRGB = false;
    if (options.embedProfile) {
        const ColorTag tag = source.colorTag();
        // sRGB colour is marked by the short sRGB chunk; gray and the other tags ask
        // profileBytesForTag instead, so at most one of the two is written.
        if (tag.kind() == ColorTag::Kind::sRGB && from.layout != ChannelLayout::gray) {
            sRGB = true;
        } else {
            auto bytes = profileBytesForTag(tag, from.layout);
            if (!bytes) return writeError(bytes.error().code, path, bytes.error().message);
            profile = std::move(*bytes);
        }
    }
    png_uint_32 xPerMeter = 0, yPerMeter = 0;
    if (const auto resolution = source.resolution(); resolution && resolution->x > 0 && resolution->y > 0) {
        // Pixels per inch to pixels per metre, the unit of pHYs: 300 gives 11811.
        xPerMeter = static_cast<png_uint_32>(std::lround(resolution->x / 0.0254));
        yPerMeter = static_cast<png_uint_32>(std::lround(resolution->y / 0.0254));
    }

    // The new content reaches path only at commit, so the early returns below leave an existing
    // file as it was.
    auto file = detail::AtomicOutputFile::create(path);
    if (!file) return file.error();
    detail::PngState state;
    state.fd = file->fd();
    detail::WriteStruct writer(state);
    if (!writer.ok()) return writeError(ImagingErrorCode::outOfMemory, path, "libpng could not start");
    auto failed = [&] { return writeError(ImagingErrorCode::fileError, path, detail::reason(state, "libpng failed")); };
    const int colorType = from.layout == ChannelLayout::gray ? PNG_COLOR_TYPE_GRAY
                          : from.layout == ChannelLayout::rgb ? PNG_COLOR_TYPE_RGB
                                                              : PNG_COLOR_TYPE_RGB_ALPHA;
    if (!detail::setTags(writer.png(), writer.info(), static_cast<png_uint_32>(source.width()),
                         static_cast<png_uint_32>(source.height()), to.sampleType == SampleType::u8 ? 8 : 16, colorType,
                         profile.empty() ? nullptr : profile.data(), static_cast<png_uint_32>(profile.size()), sRGB,
                         xPerMeter, yPerMeter, std::clamp(options.compressionLevel, 0, 9)) ||
        !detail::writeHeader(writer.png(), writer.info())) {
        return failed();
    }
    std::vector<png_bytep> rows;
    auto status = renderInBands(*pixels, [&](int, const ImageView& band) -> ImagingStatus {
        rows.resize(static_cast<std::size_t>(band.height()));
        // png_write_rows takes non-const pointers, but libpng copies each row before transforming
        // it, so the band stays as it is.
        for (int y = 0; y < band.height(); ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(band.row(y));
        if (!detail::writeRows(writer.png(), rows.data(), static_cast<png_uint_32>(band.height()))) return failed();
        file->startWriteback();
        return success();
    });
    if (!status) return status;
    if (!detail::writeEnd(writer.png(), writer.info())) return failed();
    // A render cancelled during its last band leaves the old file too.
    if (auto cancelled = RenderCancellation::check(); !cancelled) return cancelled;
    return file->commit();
}

}  // namespace imaging
