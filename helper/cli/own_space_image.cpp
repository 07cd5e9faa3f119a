/*
 * Decodes a TIFF, PNG or JPEG held in memory into 8- or 16-bit samples without applying its ICC
 * profile, and reports that profile's description. The leading bytes choose the decoder; each one
 * reads the header, sizes the output with prepareBuffer, decodes through its library and hands
 * pixels to BufferFiller, which composites them over black. There is no result when the header
 * cannot be read. Otherwise the dimensions are filled in, and the drawing state tells whether the
 * pixels are there, could not be read or are in a space that is not drawn.
 */
#include "helper/cli/own_space_image.h"

#include "platform/imaging/png_reading.h"
#include "platform/imaging/tiff_damage.h"

#include <jpeglib.h>
// jerror.h needs jpeglib.h first.
#include <jerror.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

namespace cli {

// libpng and libjpeg report errors by longjmp. The functions that call them and set the jump point hold no
// object with a destructor: everything they touch lives in a state object owned by their caller, so a jump
// never skips a destructor.

namespace {

using Drawing = OwnSpaceImage::Drawing;

// a * b, or none when the product does not fit.
std::optional<std::uint64_t> product(std::uint64_t a, std::uint64_t b) {
    std::uint64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
    return result;
}

// Multiplies from left to right and gives up at the first product that does not fit. {4000, 4, 2}
// gives 32000; an empty list gives 1.
std::optional<std::uint64_t> product(std::initializer_list<std::uint64_t> factors) {
    std::uint64_t result = 1;
    for (const std::uint64_t factor : factors) {
        const auto next = product(result, factor);
        if (!next) return std::nullopt;
        result = *next;
    }
    return result;
}

// The big-endian four-byte signature at `offset` of an ICC header (0 when the data is too short).
std::uint32_t headerSignature(std::string_view icc, std::size_t offset) {
    if (icc.size() < offset + 4) return 0;
    std::uint32_t value = 0;
    // The first byte ends up highest, so the letters G, R, A, Y become 0x47524159, the form in
    // which the library's signature constants are written.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(icc[offset + i]);
    return value;
}

// The description of an embedded ICC profile, when the profile describes the image's kind of space.
std::optional<std::string> profileDescription(std::string_view icc, int components) {
    // The library takes a 32-bit length, so a longer profile is turned away before the cast below
    // could shorten its size.
    if (icc.empty() || icc.size() > std::numeric_limits<cmsUInt32Number>::max()) return std::nullopt;
    // Each call works in a context of its own and shares no library state with other calls. The
    // profile belongs to the context, so it is closed first and the context deleted after it.
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    if (!context) return std::nullopt;
    std::optional<std::string> description;
    if (cmsHPROFILE profile = cmsOpenProfileFromMemTHR(context, icc.data(), static_cast<cmsUInt32Number>(icc.size()))) {
        // The colour-space signature is read from the header as a plain number: a profile may carry one that
        // Little CMS has no enumerator for, and such a value must not pass through the enumeration type.
        const std::uint32_t space = headerSignature(icc, 16);
        // A gray image needs a gray profile, and any other component count is compared with RGB. A
        // CMYK image with four components therefore gets no name from its CMYK profile.
        const bool matches = components == 1 ? space == static_cast<std::uint32_t>(cmsSigGrayData)
                                             : space == static_cast<std::uint32_t>(cmsSigRgbData);
        // The call without a buffer returns the length needed, including the closing zero. The
        // second call fills the text, and the resize then cuts it at the first zero.
        const cmsUInt32Number length =
            matches ? cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", nullptr, 0) : 0;
        if (length > 0) {
            std::string text(length, '\0');
            cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text.data(), length);
            text.resize(std::strlen(text.c_str()));
            if (!text.empty()) description = std::move(text);
        }
        cmsCloseProfile(profile);
    }
    cmsDeleteContext(context);
    return description;
}

// Writes composited pixels into the buffer.
class BufferFiller {
public:
    // The filler keeps a reference and reads the layout at each put, so the buffer must be sized
    // before the first pixel and outlive the filler.
    BufferFiller(SampleBuffer& buffer, int components) : buffer_(buffer), components_(components) {}

    // Colour values and alpha normalised to 0...1; premultiplied colour is already composited over black.
    void put(std::size_t row, std::size_t column, const double* colour, double alpha, bool premultiplied) {
        const double maximum = buffer_.bitsPerSample == 16 ? 65535.0 : 255.0;
        // A pixel takes samplesPerPixel times the bytes of a sample: in 16-bit RGB that is 4 * 2 =
        // 8, so column 3 starts 24 bytes into its row. The fourth RGB sample is not written and
        // keeps the zero from prepareBuffer.
        std::uint8_t* pixel = buffer_.bytes.data() + row * buffer_.bytesPerRow +
                              column * static_cast<std::size_t>(buffer_.samplesPerPixel * buffer_.bytesPerSample());
        for (int k = 0; k < components_; ++k) {
            double value = colour[k];
            if (!(value > 0)) value = 0;  // NaN too
            if (value > 1) value = 1;
            // Straight colour is scaled by its alpha, which is the same as laying it over black:
            // 0.8 at alpha 0.5 gives 0.4, stored as 102 in 8 bits. Premultiplied colour has had
            // this done, and a second multiplication would darken it.
            if (!premultiplied) value *= alpha;
            const auto level = static_cast<std::uint32_t>(std::lround(value * maximum));
            if (buffer_.bitsPerSample == 16) {
                // Low byte first on every machine, the order in which firstSample puts the two
                // bytes together again.
                pixel[2 * k] = static_cast<std::uint8_t>(level & 0xFF);
                pixel[2 * k + 1] = static_cast<std::uint8_t>(level >> 8);
            } else {
                pixel[k] = static_cast<std::uint8_t>(level);
            }
        }
    }

private:
    SampleBuffer& buffer_;
    int components_;
};

// Sizes the buffer for the image, or says why it cannot be held.
bool prepareBuffer(OwnSpaceImage& image, std::uint64_t maximumBytes) {
    SampleBuffer& buffer = image.buffer;
    // RGB gets four samples per pixel although three are filled; gray gets one. Depths below 16 go
    // into 8 bits and the rest into 16, so a 12-bit TIFF ends up with 8-bit samples and a 32-bit
    // one with 16-bit samples.
    buffer.samplesPerPixel = image.components == 1 ? 1 : 4;
    buffer.bitsPerSample = image.bitsPerComponent < 16 ? 8 : 16;
    const auto rowBytes =
        product({static_cast<std::uint64_t>(image.width), static_cast<std::uint64_t>(buffer.samplesPerPixel),
                 static_cast<std::uint64_t>(buffer.bytesPerSample())});
    const auto total = rowBytes ? product(*rowBytes, static_cast<std::uint64_t>(image.height)) : std::nullopt;
    // The size is checked before anything is allocated. A 4000 by 3000 RGB image at 16 bits needs
    // 4000 * 4 * 2 = 32000 bytes a row and 96000000 in all; an overflowing product counts as too
    // large.
    if (!total || *total > maximumBytes || *total > std::numeric_limits<std::size_t>::max()) return false;
    try {
        buffer.bytes.assign(static_cast<std::size_t>(*total), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    buffer.bytesPerRow = static_cast<std::size_t>(*rowBytes);
    return true;
}

// Drops a partly filled buffer so that no caller can take it for a picture. The dimensions,
// component count and profile name stay.
void fail(OwnSpaceImage& image) {
    image.drawing = Drawing::unreadablePixels;
    image.buffer = SampleBuffer{};
}

// MARK: - TIFF

struct MemoryFile {
    // Points into the caller's bytes without copying them, so they must stay in place for as long
    // as the TIFF is open.
    const char* data;
    std::uint64_t size;
    // A seek may leave this beyond size; reads from there return nothing.
    std::uint64_t position = 0;
};

tmsize_t tiffRead(thandle_t handle, void* destination, tmsize_t count) {
    auto* file = static_cast<MemoryFile*>(handle);
    // The position is compared first because size - position would wrap around to a huge number
    // after a seek past the end. Near the end the read is shortened, and the library sees the
    // short count.
    if (count <= 0 || file->position >= file->size) return 0;
    const std::uint64_t available = file->size - file->position;
    const std::uint64_t taken = std::min<std::uint64_t>(available, static_cast<std::uint64_t>(count));
    std::memcpy(destination, file->data + file->position, static_cast<std::size_t>(taken));
    file->position += taken;
    return static_cast<tmsize_t>(taken);
}

tmsize_t tiffWrite(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    // Offsets arrive unsigned; a negative relative seek is a wrapped-around value.
    const auto delta = static_cast<std::int64_t>(offset);
    std::int64_t target = 0;
    if (whence == SEEK_SET) {
        target = delta;
    } else {
        // The sum is made in signed numbers so that a backward seek works: an offset of 2^64 - 8
        // is read as -8, and from position 100 it leads to 92. Overflow and a target before the
        // start return -1 and leave the position alone.
        const auto base = static_cast<std::int64_t>(whence == SEEK_END ? file->size : file->position);
        if (__builtin_add_overflow(base, delta, &target)) return static_cast<toff_t>(-1);
    }
    if (target < 0) return static_cast<toff_t>(-1);
    file->position = static_cast<std::uint64_t>(target);
    return file->position;
}

// Nothing to close: the bytes belong to the caller.
int tiffClose(thandle_t) {
    return 0;
}

toff_t tiffSize(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->size;
}

// Zero tells the library that no mapping is available, so it fetches its data through tiffRead.
int tiffMap(thandle_t, void**, toff_t*) {
    return 0;
}

void tiffUnmap(thandle_t, void*, toff_t) {}

int tiffSilent(TIFF*, void*, const char*, const char*, va_list) {
    return 1;  // handled: nothing reaches standard error
}

// Notes a warning that the data of a strip ended early (see tiff_damage.h) in the handle's flag.
int tiffNoteDataEndedEarly(TIFF*, void* flag, const char*, const char* format, va_list arguments) {
    char text[512];
    // The test works on the finished text, so the arguments are put in first. A message beyond 511
    // characters is cut, not overrun.
    std::vsnprintf(text, sizeof text, format, arguments);
    if (imaging::tiffWarningSaysDataEndedEarly(text)) *static_cast<bool*>(flag) = true;
    return 1;
}

// Keeps the open TIFF together with the memory file and the flag that libtiff reaches by address,
// which is why it cannot be copied. A failed open leaves a null handle, so get() must be checked
// before use.
class TIFFHandle {
public:
    TIFFHandle(std::string_view bytes, std::uint64_t maximumAllocation) : file_{bytes.data(), bytes.size()} {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options) return;
        TIFFOpenOptionsSetErrorHandlerExtR(options, tiffSilent, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, tiffNoteDataEndedEarly, &dataEndedEarly_);
        // Limits each single allocation inside the library, not their sum. The minimum keeps the
        // value within the signed type that the option takes.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(std::min<std::uint64_t>(
                                                         maximumAllocation, std::numeric_limits<tmsize_t>::max())));
        // The "m" turns memory mapping off. The options are needed only during the open, so they
        // are freed right after it whether it worked or not.
        tiff_ = TIFFClientOpenExt("image", "rm", &file_, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                                  tiffUnmap, options);
        TIFFOpenOptionsFree(options);
    }
    ~TIFFHandle() {
        if (tiff_) TIFFClose(tiff_);
    }
    TIFFHandle(const TIFFHandle&) = delete;
    TIFFHandle& operator=(const TIFFHandle&) = delete;
    TIFF* get() const { return tiff_; }
    // Whether a strip or tile decoded so far ran out of data and was filled by libtiff.
    bool dataEndedEarly() const { return dataEndedEarly_; }

private:
    MemoryFile file_;
    bool dataEndedEarly_ = false;  // libtiff holds its address: declared before the handle is opened
    TIFF* tiff_ = nullptr;
};

// The starting values are the ones the TIFF format gives to absent tags. Once readTIFFLayout marks
// the image as drawn, components is 1 or 3, no larger than samplesPerPixel, and alphaIndex, if
// set, equals components.
struct TIFFLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitsPerSample = 1;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    bool separatePlanes = false;
    bool whiteIsZero = false;
    int components = 1;
    std::optional<int> alphaIndex;
    bool alphaAssociated = false;
};

// One sample as 0...1. `index` counts samples along the row.
double tiffSample(const std::uint8_t* row, std::size_t index, const TIFFLayout& layout) {
    const unsigned bits = layout.bitsPerSample;
    // Floating samples are passed on as stored, so they may be negative, above 1 or not a number;
    // the callers and BufferFiller deal with that.
    if (layout.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        float value = 0;
        std::memcpy(&value, row + 4 * index, 4);
        return value;
    }
    std::uint32_t value = 0;
    switch (bits) {
        case 8:
            value = row[index];
            break;
        case 16: {
            std::uint16_t v = 0;
            // The library has already swapped 16-bit samples into the machine's order, so the
            // bytes are copied as they are. The 32-bit case below relies on the same.
            std::memcpy(&v, row + 2 * index, 2);
            value = v;
            break;
        }
        case 24: {
            // The library hands 24-bit samples over in the machine's byte order.
            const std::uint8_t* p = row + 3 * index;
            value = std::endian::native == std::endian::little
                        ? (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16)
                        : (std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]});
            break;
        }
        case 32:
            std::memcpy(&value, row + 4 * index, 4);
            break;
        default: {
            // Packed samples run from the most significant bit of each byte.
            const std::uint64_t start = static_cast<std::uint64_t>(index) * bits;
            for (unsigned b = 0; b < bits; ++b) {
                const std::uint64_t bit = start + b;
                value = (value << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
            }
        }
    }
    // The shift is done in 64 bits because shifting a 32-bit one by 32 is undefined. The largest
    // value is 1 for 1-bit, 4095 for 12-bit and 4294967295 for 32-bit samples.
    const double maximum = static_cast<double>((std::uint64_t{1} << bits) - 1);
    return value / maximum;
}

// The TIFF's own colour space: how many components it has and whether a buffer can be made for it.
bool readTIFFLayout(TIFF* tiff, TIFFLayout& layout, OwnSpaceImage& image) {
    // False from this function means the file yields no image at all. A picture that is merely in
    // an unsupported space returns true below, so that its size and depth can still be reported.
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height) || layout.width == 0 || layout.height == 0)
        return false;
    std::uint16_t photometric = 0;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    layout.separatePlanes = planar == PLANARCONFIG_SEPARATE;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    // Keeps the subtraction for the remaining colour spaces from going below zero when the tag
    // claims more extra samples than a pixel has.
    if (extraCount > layout.samplesPerPixel) extraCount = layout.samplesPerPixel;
    if (layout.samplesPerPixel == 0) return false;

    // The component count is set for undrawable spaces as well, since it is reported and used to
    // match the profile. CMYK with one extra sample gives 5 - 1 = 4; a palette image counts as
    // one.
    bool drawable = false;
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
            layout.components = 1;
            drawable = true;
            layout.whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
            break;
        case PHOTOMETRIC_RGB:
            layout.components = 3;
            drawable = true;
            break;
        case PHOTOMETRIC_PALETTE:
            layout.components = 1;
            break;
        case PHOTOMETRIC_YCBCR:
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB:
            layout.components = 3;
            break;
        default:  // CMYK and everything else: the colour samples are those that are not extra
            layout.components = std::max(1, layout.samplesPerPixel - extraCount);
            break;
    }
    image.width = layout.width;
    image.height = layout.height;
    image.components = layout.components;
    image.bitsPerComponent = layout.bitsPerSample;

    // Samples of undefined type are treated as unsigned integers. Signed integers, and floating
    // samples of a size other than 32 bits, fail both tests and make the image undrawable.
    const bool integer = (layout.sampleFormat == SAMPLEFORMAT_UINT || layout.sampleFormat == SAMPLEFORMAT_VOID) &&
                         layout.bitsPerSample >= 1 && layout.bitsPerSample <= 32;
    const bool floating = layout.sampleFormat == SAMPLEFORMAT_IEEEFP && layout.bitsPerSample == 32;
    if (!drawable || !(integer || floating)) {
        image.drawing = Drawing::undrawableSpace;
        return true;
    }
    if (layout.samplesPerPixel < layout.components) return false;
    if (floating) layout.sampleFormat = SAMPLEFORMAT_IEEEFP;
    if (integer) layout.sampleFormat = SAMPLEFORMAT_UINT;
    // Only the first extra sample is considered, and only if it is marked as alpha; it follows the
    // colour samples directly, at index 3 for RGB. An extra sample of another kind is ignored and
    // the pixel counts as opaque.
    if (layout.samplesPerPixel > layout.components && extraCount > 0 && extraTypes &&
        (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA)) {
        layout.alphaIndex = layout.components;
        layout.alphaAssociated = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    image.drawing = Drawing::drawn;
    return true;
}

// A rectangle of the image that the file stores as one piece per plane: a strip or a tile.
struct TIFFRegion {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;   // as stored (a tile may reach past the image)
    std::uint32_t height = 0;  // as stored
};

bool drawTIFF(const TIFFHandle& handle, const TIFFLayout& layout, OwnSpaceImage& image, std::uint64_t maximumBytes) {
    TIFF* tiff = handle.get();
    if (!imaging::tiffStripsCanHoldTheirRows(tiff)) return false;
    if (!prepareBuffer(image, maximumBytes)) return false;
    const bool tiled = TIFFIsTiled(tiff) != 0;
    // A strip is handled as a region as wide as the image, so the loops below serve strips and
    // tiles alike.
    std::uint32_t regionWidth = layout.width;
    std::uint32_t regionHeight = 0;
    if (tiled) {
        if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &regionWidth) ||
            !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &regionHeight) || regionWidth == 0 || regionHeight == 0)
            return false;
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &regionHeight);
        // An absent rows-per-strip tag reads as a huge number meaning one strip for the whole
        // image. Cut to the image height, it keeps the piece size below in proportion.
        if (regionHeight == 0 || regionHeight > layout.height) regionHeight = layout.height;
    }
    const std::uint64_t samplesInPlane = layout.separatePlanes ? 1 : layout.samplesPerPixel;
    const std::uint64_t stride = tiled ? TIFFTileRowSize64(tiff) : TIFFScanlineSize64(tiff);
    const auto neededBits = product({regionWidth, samplesInPlane, layout.bitsPerSample});
    // Makes sure that a stored row holds every sample the loops will fetch. Ten RGB pixels at 12
    // bits need 360 bits, so the stride must be at least 45 bytes.
    if (!neededBits || stride < (*neededBits + 7) / 8) return false;
    const auto pieceBytes = product(stride, regionHeight);
    if (!pieceBytes || *pieceBytes > maximumBytes ||
        *pieceBytes > static_cast<std::uint64_t>(std::numeric_limits<tmsize_t>::max()))
        return false;

    // The planes the colour and alpha samples come from.
    std::vector<int> sampleIndices;
    // Colour positions come first and alpha last, and sampleAt takes an index into this list. With
    // separate planes the list also says which planes to read, so other extra planes are skipped.
    for (int k = 0; k < layout.components; ++k) sampleIndices.push_back(k);
    if (layout.alphaIndex) sampleIndices.push_back(*layout.alphaIndex);
    const std::size_t planeCount = layout.separatePlanes ? sampleIndices.size() : 1;
    std::vector<std::vector<std::uint8_t>> planes(planeCount);
    try {
        for (auto& plane : planes) plane.resize(static_cast<std::size_t>(*pieceBytes));
    } catch (const std::bad_alloc&) {
        return false;
    }

    BufferFiller filler(image.buffer, layout.components);
    double colour[3] = {0, 0, 0};
    // The step is cut to what is left, which ends the loop exactly at the height and keeps the
    // 32-bit counter from wrapping. A height of 1000 in strips of 256 goes 0, 256, 512, 768, then
    // adds 232.
    for (std::uint32_t y = 0; y < layout.height; y += std::min(regionHeight, layout.height - y)) {
        for (std::uint32_t x = 0; x < layout.width; x += std::min(regionWidth, layout.width - x)) {
            const std::uint32_t rows = std::min(regionHeight, layout.height - y);
            // Tiles may reach past the right edge: with 256-pixel tiles on an image 300 wide, the
            // second tile supplies only 44 columns.
            const std::uint32_t columns = std::min(regionWidth, layout.width - x);
            // Every row of the piece that the image uses must have arrived.
            const std::uint64_t needed = stride * (tiled ? regionHeight : rows);
            for (std::size_t p = 0; p < planeCount; ++p) {
                const auto sample = static_cast<std::uint16_t>(layout.separatePlanes ? sampleIndices[p] : 0);
                tmsize_t got = -1;
                if (tiled) {
                    const std::uint32_t tile = TIFFComputeTile(tiff, x, y, 0, sample);
                    if (tile >= TIFFNumberOfTiles(tiff)) return false;
                    got = TIFFReadEncodedTile(tiff, tile, planes[p].data(), static_cast<tmsize_t>(*pieceBytes));
                } else {
                    const std::uint32_t strip = TIFFComputeStrip(tiff, y, sample);
                    if (strip >= TIFFNumberOfStrips(tiff)) return false;
                    got = TIFFReadEncodedStrip(tiff, strip, planes[p].data(), static_cast<tmsize_t>(*pieceBytes));
                }
                // The early-end flag is needed besides the count because the library can fill up
                // missing data and still report a full piece.
                if (got < 0 || static_cast<std::uint64_t>(got) < needed || handle.dataEndedEarly()) return false;
            }
            for (std::uint32_t r = 0; r < rows; ++r) {
                for (std::uint32_t c = 0; c < columns; ++c) {
                    // In interleaved RGBA, column 2 and entry 1 lead to sample 2 * 4 + 1 = 9 of
                    // the row. With separate planes the entry picks the plane and the column alone
                    // is the index.
                    auto sampleAt = [&](std::size_t which) {
                        const std::size_t plane = layout.separatePlanes ? which : 0;
                        const std::size_t index = layout.separatePlanes
                                                      ? c
                                                      : static_cast<std::size_t>(c) * layout.samplesPerPixel +
                                                            static_cast<std::size_t>(sampleIndices[which]);
                        return tiffSample(planes[plane].data() + static_cast<std::size_t>(r) * stride, index, layout);
                    };
                    for (int k = 0; k < layout.components; ++k) {
                        colour[k] = sampleAt(static_cast<std::size_t>(k));
                        // Here a stored 0 is white, so it becomes 1.0 and the largest value
                        // becomes 0, the same direction as the other images.
                        if (layout.whiteIsZero) colour[k] = 1.0 - std::clamp(colour[k], 0.0, 1.0);
                    }
                    double alpha = 1;
                    if (layout.alphaIndex) alpha = std::clamp(sampleAt(sampleIndices.size() - 1), 0.0, 1.0);
                    // The clamp lets a NaN through, so it is replaced here; the pixel then counts
                    // as fully transparent.
                    if (std::isnan(alpha)) alpha = 0;
                    filler.put(y + r, x + c, colour, alpha, layout.alphaAssociated);
                }
            }
        }
    }
    return true;
}

std::optional<OwnSpaceImage> decodeTIFF(std::string_view bytes, std::uint64_t maximumBytes) {
    TIFFHandle handle(bytes, maximumBytes);
    if (!handle.get()) return std::nullopt;
    OwnSpaceImage image;
    TIFFLayout layout;
    if (!readTIFFLayout(handle.get(), layout, image)) return std::nullopt;
    // The profile bytes belong to the open TIFF, so the description is taken while the handle is
    // still alive. An undrawable image gets its profile looked up too.
    std::uint32_t profileLength = 0;
    void* profile = nullptr;
    if (TIFFGetField(handle.get(), TIFFTAG_ICCPROFILE, &profileLength, &profile) && profile)
        image.colourSpaceName =
            profileDescription(std::string_view(static_cast<const char*>(profile), profileLength), image.components);
    if (image.drawing == Drawing::drawn && !drawTIFF(handle, layout, image, maximumBytes)) fail(image);
    return image;
}

// MARK: - PNG

struct PNGState {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    bool rowsComplete = false;  // the decoder was stopped after the last row (see png_reading.h)
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    // Holds the file's depth after the header step and the decoded depth after the transforms. The
    // image's reported depth is copied between the two, so 4-bit gray is reported as 4 although it
    // is decoded as 8.
    int bitDepth = 0;
    int colourType = 0;
    bool hasTransparency = false;
    // Points into memory that libpng owns; it goes away with the read struct and is not freed
    // separately.
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    std::size_t rowBytes = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;

    PNGState() = default;
    PNGState(const PNGState&) = delete;
    PNGState& operator=(const PNGState&) = delete;
    ~PNGState() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// libpng does not allow an error handler to return. The jump goes to the setjmp of the step now
// running, so each step that calls the library sets its own: a jump into a function that has
// returned is undefined.
[[noreturn]] void pngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep destination, png_size_t length) {
    auto* state = static_cast<PNGState*>(png_get_io_ptr(png));
    // Once the last row is in, the rest of the file is not needed. Raising an error is the way out
    // of the library from inside a read, and rowsComplete tells readPNGPixels that this one means
    // success.
    if (imaging::pngRowsComplete(png, state->info)) {
        state->rowsComplete = true;
        png_error(png, "every row is read");
    }
    // The position never passes size, so the subtraction cannot wrap. A request for more than is
    // left ends the decoding and never returns a partial read.
    if (length > state->size - state->position) png_error(png, "truncated");
    std::memcpy(destination, state->data + state->position, length);
    state->position += length;
}

bool readPNGHeader(PNGState* state) {
    if (setjmp(png_jmpbuf(state->png))) return false;
    png_set_read_fn(state->png, state, pngRead);
    imaging::skipPngText(state->png);
    png_read_info(state->png, state->info);
    int interlace = 0;
    png_get_IHDR(state->png, state->info, &state->width, &state->height, &state->bitDepth, &state->colourType,
                 &interlace, nullptr, nullptr);
    state->hasTransparency = png_get_valid(state->png, state->info, PNG_INFO_tRNS) != 0;
    png_charp name = nullptr;
    int compression = 0;
    if (!png_get_iCCP(state->png, state->info, &name, &compression, &state->profile, &state->profileLength)) {
        state->profile = nullptr;
        state->profileLength = 0;
    }
    return true;
}

bool preparePNGTransforms(PNGState* state) {
    if (setjmp(png_jmpbuf(state->png))) return false;
    // Gray below 8 bits is widened by bit replication, which is the same as scaling to 0...255.
    if (state->bitDepth < 8) png_set_expand_gray_1_2_4_to_8(state->png);
    // A transparent colour key works like alpha: those pixels end up black.
    if (state->hasTransparency) png_set_tRNS_to_alpha(state->png);
    png_set_interlace_handling(state->png);
    png_read_update_info(state->png, state->info);
    // Read after the update, so these describe rows as they will be delivered: an RGB image with a
    // transparent colour key now has four channels instead of three.
    state->rowBytes = png_get_rowbytes(state->png, state->info);
    state->channels = png_get_channels(state->png, state->info);
    state->bitDepth = png_get_bit_depth(state->png, state->info);
    return true;
}

// The decoder stopped after the last row has filled every row.
bool readPNGPixels(PNGState* state) {
    if (setjmp(png_jmpbuf(state->png))) return state->rowsComplete;
    png_read_image(state->png, state->rows.data());
    return true;
}

std::optional<OwnSpaceImage> decodePNG(std::string_view bytes, std::uint64_t maximumBytes) {
    PNGState state;
    state.data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    state.size = bytes.size();
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!state.png) return std::nullopt;
    state.info = png_create_info_struct(state.png);
    if (!state.info || !readPNGHeader(&state)) return std::nullopt;

    OwnSpaceImage image;
    image.width = state.width;
    image.height = state.height;
    image.bitsPerComponent = state.bitDepth;
    const bool colour = (state.colourType & PNG_COLOR_MASK_COLOR) != 0;
    // The palette type carries the colour bit as well, so it is excluded by name and counted as
    // one component, an index.
    image.components = colour && state.colourType != PNG_COLOR_TYPE_PALETTE ? 3 : 1;
    if (state.profile)
        image.colourSpaceName = profileDescription(
            std::string_view(reinterpret_cast<const char*>(state.profile), state.profileLength), image.components);
    if (state.colourType == PNG_COLOR_TYPE_PALETTE) {
        image.drawing = Drawing::undrawableSpace;
        return image;
    }
    image.drawing = Drawing::drawn;
    // The buffer is sized from the file's own depth, so this runs before the transforms are looked
    // at. Both steps leave the image with its dimensions when they fail.
    if (!prepareBuffer(image, maximumBytes) || !preparePNGTransforms(&state)) {
        fail(image);
        return image;
    }
    const int bytesPerChannel = state.bitDepth == 16 ? 2 : 1;
    const auto minimumRow =
        product({state.width, static_cast<std::uint64_t>(state.channels), static_cast<std::uint64_t>(bytesPerChannel)});
    const auto total = product(state.rowBytes, state.height);
    // The bracket adds 1 when there is alpha, so gray gives 1 or 2 and RGB 3 or 4. Any other count
    // is refused, which also keeps the channel loop below within its four values.
    const int expectedChannels =
        image.components + ((state.colourType & PNG_COLOR_MASK_ALPHA) || state.hasTransparency);
    if (!minimumRow || state.rowBytes < *minimumRow || !total || *total > maximumBytes ||
        state.channels != expectedChannels) {
        fail(image);
        return image;
    }
    try {
        state.pixels.resize(static_cast<std::size_t>(*total));
        state.rows.resize(state.height);
    } catch (const std::bad_alloc&) {
        fail(image);
        return image;
    }
    // The pointers lead into pixels, which must not be resized from here on. The whole picture is
    // kept because an interlaced file fills its rows over several passes.
    for (png_uint_32 row = 0; row < state.height; ++row) state.rows[row] = state.pixels.data() + row * state.rowBytes;
    if (!readPNGPixels(&state)) {
        fail(image);
        return image;
    }

    BufferFiller filler(image.buffer, image.components);
    const bool hasAlpha = state.channels > image.components;
    const double maximum = state.bitDepth == 16 ? 65535.0 : 255.0;
    double values[4] = {0, 0, 0, 0};
    for (png_uint_32 row = 0; row < state.height; ++row) {
        const std::uint8_t* line = state.rows[row];
        for (png_uint_32 column = 0; column < state.width; ++column) {
            for (int channel = 0; channel < state.channels; ++channel) {
                const std::size_t at = (static_cast<std::size_t>(column) * state.channels + channel) * bytesPerChannel;
                // Sixteen-bit samples are stored most significant byte first.
                const unsigned level = bytesPerChannel == 2 ? (unsigned{line[at]} << 8 | line[at + 1]) : line[at];
                values[channel] = level / maximum;
            }
            // PNG stores straight colour, so the filler is told to multiply by alpha. Without an
            // alpha channel the pixel is passed as opaque.
            filler.put(row, column, values, hasAlpha ? values[image.components] : 1.0, false);
        }
    }
    return image;
}

// MARK: - JPEG

struct JPEGErrorManager {
    jpeg_error_mgr manager;  // first, so the library's pointer to it is a pointer to this
    std::jmp_buf jump;
    bool dataEndedEarly = false;
};

[[noreturn]] void jpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JPEGErrorManager*>(info->err)->jump, 1);
}

void jpegOutputMessage(j_common_ptr) {}

// Warnings are not printed. The library goes on past the end of truncated data, padding the picture with
// gray: those numbers would be wrong, so a picture that ran out is not taken as read.
void jpegEmitMessage(j_common_ptr info, int level) {
    // Negative levels are warnings about damaged data; zero and above are trace messages, which
    // are dropped.
    if (level >= 0) return;
    auto* error = reinterpret_cast<JPEGErrorManager*>(info->err);
    ++error->manager.num_warnings;
    if (error->manager.msg_code == JWRN_JPEG_EOF || error->manager.msg_code == JWRN_HIT_MARKER)
        error->dataEndedEarly = true;
}

struct JPEGState {
    jpeg_decompress_struct info{};
    JPEGErrorManager error{};
    const std::uint8_t* data = nullptr;
    unsigned long size = 0;
    bool created = false;
    JOCTET* profile = nullptr;
    unsigned int profileLength = 0;
    J_COLOR_SPACE outputSpace = JCS_UNKNOWN;
    long maximumMemory = 0;
    std::vector<std::uint8_t> row;
    SampleBuffer* buffer = nullptr;
    int components = 0;

    JPEGState() = default;
    JPEGState(const JPEGState&) = delete;
    JPEGState& operator=(const JPEGState&) = delete;
    // The profile was allocated by the library with malloc and handed over, so it is freed here
    // and not by the decompressor.
    ~JPEGState() {
        if (profile) std::free(profile);
        if (created) jpeg_destroy_decompress(&info);
    }
};

bool readJPEGHeader(JPEGState* state) {
    if (setjmp(state->error.jump)) return false;
    // Set before the call so that an error jump out of the creation still leads to the destroy.
    // That works because info starts out zeroed.
    state->created = true;
    jpeg_create_decompress(&state->info);
    jpeg_mem_src(&state->info, state->data, state->size);
    // ICC data travels in APP2 markers, which the library discards unless told beforehand to keep
    // them. This has to precede the header read, or no profile would be found.
    jpeg_save_markers(&state->info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&state->info, TRUE);
    if (!jpeg_read_icc_profile(&state->info, &state->profile, &state->profileLength)) {
        state->profile = nullptr;
        state->profileLength = 0;
    }
    return true;
}

// Makes no library call, so an error jump cannot start while the filler is in use. The decoded
// samples are 8 bits wide, hence the division by 255, and JPEG has no alpha.
void putJPEGRow(JPEGState* state, std::size_t rowIndex) {
    BufferFiller filler(*state->buffer, state->components);
    double values[3] = {0, 0, 0};
    for (JDIMENSION column = 0; column < state->info.output_width; ++column) {
        for (int k = 0; k < state->components; ++k)
            values[k] = state->row[static_cast<std::size_t>(column) * state->components + k] / 255.0;
        filler.put(rowIndex, column, values, 1.0, false);
    }
}

bool readJPEGPixels(JPEGState* state) {
    if (setjmp(state->error.jump)) return false;
    // Reading the header sets default output choices, so the wanted space is set after it, and
    // before decompression starts, when it takes effect.
    state->info.out_color_space = state->outputSpace;
    state->info.mem->max_memory_to_use = state->maximumMemory;
    jpeg_start_decompress(&state->info);
    // The row and the output buffer were sized from the header. A different output size or
    // component count would run past them, so it is refused before the first row.
    if (state->info.output_width != state->info.image_width || state->info.output_height != state->info.image_height ||
        state->info.output_components != state->components)
        return false;
    while (state->info.output_scanline < state->info.output_height) {
        // Saved before the read because the library advances its own counter while it delivers the
        // row.
        const JDIMENSION rowIndex = state->info.output_scanline;
        JSAMPROW line = state->row.data();
        if (jpeg_read_scanlines(&state->info, &line, 1) != 1) return false;
        putJPEGRow(state, rowIndex);
    }
    return true;
}

std::optional<OwnSpaceImage> decodeJPEG(std::string_view bytes, std::uint64_t maximumBytes) {
    JPEGState state;
    state.data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    state.size = static_cast<unsigned long>(bytes.size());
    // Fills in the standard handlers first, then three of them are replaced. The manager must be
    // attached before the decompressor is created, since creation itself can report an error.
    jpeg_std_error(&state.error.manager);
    state.error.manager.error_exit = jpegErrorExit;
    state.error.manager.output_message = jpegOutputMessage;
    state.error.manager.emit_message = jpegEmitMessage;
    state.info.err = &state.error.manager;
    if (!readJPEGHeader(&state)) return std::nullopt;

    OwnSpaceImage image;
    image.width = state.info.image_width;
    image.height = state.info.image_height;
    image.bitsPerComponent = state.info.data_precision;
    switch (state.info.jpeg_color_space) {
        case JCS_GRAYSCALE:
            image.components = 1;
            state.outputSpace = JCS_GRAYSCALE;
            break;
        case JCS_YCbCr:
        case JCS_RGB:
            image.components = 3;
            state.outputSpace = JCS_RGB;
            break;
        // The output space stays unknown here, and that is what marks the picture as undrawable
        // below. A four-component CMYK file reports 4.
        default:  // CMYK, YCCK and unknown spaces
            image.components = std::max(1, state.info.num_components);
            break;
    }
    if (state.profile)
        image.colourSpaceName = profileDescription(
            std::string_view(reinterpret_cast<const char*>(state.profile), state.profileLength), image.components);
    if (image.width == 0 || image.height == 0) return std::nullopt;
    if (state.outputSpace == JCS_UNKNOWN) {
        image.drawing = Drawing::undrawableSpace;
        return image;
    }
    image.drawing = Drawing::drawn;
    state.components = image.components;
    // The library takes its memory limit as a long, which is 32 bits on some platforms, so the
    // value is capped before the cast.
    state.maximumMemory = static_cast<long>(std::min<std::uint64_t>(maximumBytes, std::numeric_limits<long>::max()));
    if (!prepareBuffer(image, maximumBytes)) {
        fail(image);
        return image;
    }
    try {
        state.row.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.components));
    } catch (const std::bad_alloc&) {
        fail(image);
        return image;
    }
    state.buffer = &image.buffer;
    // Both tests are needed: with truncated data the library can deliver every row without an
    // error, and then only the flag shows that some of them were padding.
    if (!readJPEGPixels(&state) || state.error.dataEndedEarly) fail(image);
    return image;
}

}  // namespace

// Gives the gray value or the red one, as the first sample of the pixel. Bytes 0x34 and 0x12 give
// 52 + 256 * 18 = 4660. Nothing is checked here, so row and column must lie inside a filled
// buffer.
std::uint32_t SampleBuffer::firstSample(std::size_t row, std::size_t column) const {
    const std::size_t at = row * bytesPerRow + column * static_cast<std::size_t>(samplesPerPixel * bytesPerSample());
    if (bitsPerSample == 16) return std::uint32_t{bytes[at]} + 256u * bytes[at + 1];
    return bytes[at];
}

std::optional<OwnSpaceImage> decodeOwnSpaceImage(std::string_view fileBytes, std::uint64_t maximumBufferBytes) {
    auto startsWith = [&](std::string_view magic) { return fileBytes.starts_with(magic); };
    try {
        // The lengths are spelled out because the signatures contain a zero byte, at which a plain
        // literal would end. The four cover both byte orders of classic TIFF and BigTIFF.
        if (startsWith(std::string_view("II*\0", 4)) || startsWith(std::string_view("MM\0*", 4)) ||
            startsWith(std::string_view("II+\0", 4)) || startsWith(std::string_view("MM\0+", 4)))
            return decodeTIFF(fileBytes, maximumBufferBytes);
        if (startsWith("\x89PNG\r\n\x1a\n")) return decodePNG(fileBytes, maximumBufferBytes);
        if (startsWith("\xFF\xD8\xFF")) return decodeJPEG(fileBytes, maximumBufferBytes);
    } catch (const std::exception&) {
        // Whatever could not be held is no image we can read.
    }
    return std::nullopt;
}

}  // namespace cli
