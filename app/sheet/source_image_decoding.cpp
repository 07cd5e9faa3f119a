/*
 * Turns an image file into the facts of its header and a stream of 8- or 16-bit rows in stored
 * order. `readFacts` looks at the first bytes, picks the reader for the format and fills in
 * `FileFacts`; `openRows` takes those facts, opens the file again and returns a `RowStream` that
 * pushes rows into the caller's sink until the sink, a cancelled render or bad data stops it. TIFF
 * strips and tiles, plain PNG and JPEG are decoded as rows are asked for, while the remaining
 * layouts are decoded whole and then walked row by row. A reader has to be opened, then prepared
 * or started, before its rows are read. Failure is a null, empty or false result, with the reason
 * in the optional `Refusal`. The one piece of process-wide state is the observer of opens, which
 * has its own lock.
 */
#include "app/sheet/source_image_decoding.h"

#include "app/sheet/psd_reader.h"
#include "platform/imaging/exif.h"
#include "platform/imaging/file_io.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/jpeg_reader.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/png_reading.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/imaging/tiff_common.h"
#include "platform/imaging/tiff_damage.h"
#include "platform/files.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <mutex>

namespace sheet {

namespace sourceimage {

namespace {

using imaging::detail::InputBytes;

// Rows streamed between two polls of the render's cancellation token: a decode stops within a few rows.
constexpr int kRowsPerPoll = 16;

// The row test comes first, so the token is looked at on rows 0, 16, 32 and so on; row 0 counts,
// so a render already cancelled decodes nothing.
bool cancelledAt(int y) { return y % kRowsPerPoll == 0 && imaging::RenderCancellation::currentIsCancelled(); }

// Callers also set a reason ahead of steps that fail without giving one, and a later call
// overwrites it. After a success `why` may therefore still hold such a preset reason; it means
// something only when the result is a failure.
void refuse(Refusal* why, Refusal reason) {
    if (why) *why = reason;
}

// The file opened for reading, refused before any byte is read when it is not a regular file or is larger than
// an image file may be: a sparse file or a disk image named .psd never reaches a reader.
std::unique_ptr<InputBytes> openCapped(const std::filesystem::path& path, Refusal* why = nullptr) {
    auto input = InputBytes::openFile(path);
    if (!input) {
        refuse(why, Refusal::unreadable);
        return nullptr;
    }
    if (input->size() > platform::maximumImageBytes) {
        refuse(why, Refusal::tooLarge);
        return nullptr;
    }
    // Kept on the heap because the decoders below hold a pointer or reference to the input, which
    // has to stay valid for as long as its owner lives.
    return std::make_unique<InputBytes>(std::move(*input));
}

// The refusal an imaging-layer error stands for.
Refusal refusalOf(const imaging::ImagingError& error) {
    // Running out of memory is reported like an oversized picture, and a colour conversion that
    // fails like a colour model that is not supported. Codes not listed count as damage.
    switch (error.code) {
        case imaging::ImagingErrorCode::tooLarge:
        case imaging::ImagingErrorCode::outOfMemory: return Refusal::tooManyPixels;
        case imaging::ImagingErrorCode::unsupportedFormat:
        case imaging::ImagingErrorCode::colorManagement: return Refusal::unsupportedColorModel;
        case imaging::ImagingErrorCode::fileError: return Refusal::unreadable;
        default: return Refusal::damaged;
    }
}

constexpr std::uint64_t maximumPixels = imaging::defaultMaximumPixels;

// Longest side a picture may have: every decoder keeps a few rows' worth of buffers, so a header claiming a row
// of two billion pixels must not size them. 300,000 pixels is a metre at 7,600 ppi, or 25 m at 300 ppi.
constexpr std::uint64_t maximumSide = 300'000;

// The sides are tested before the product, which is then at most 9 × 10^10 and cannot overflow 64
// bits. Passing this test also means that both sides fit an int, which the casts in the row
// streams rely on.
bool pixelCountAllowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= maximumSide && height <= maximumSide && width * height <= maximumPixels;
}

// An ICC header names its colour space in the four bytes at offset 16, padded with spaces ("RGB
// "), so 20 bytes are the least that can be tested. A shorter or missing profile describes nothing
// and gives false.
bool profileDescribes(const std::vector<std::uint8_t>& icc, const char (&space)[5]) {
    return icc.size() >= 20 && std::memcmp(icc.data() + 16, space, 4) == 0;
}

// A Little CMS transform from CMYK (8 or 16 bits, `extra` trailing samples skipped) to 16-bit sRGB.
std::shared_ptr<imaging::IccTransform> cmykTransform(const std::vector<std::uint8_t>& icc, int bits, int extra,
                                                     bool inverted) {
    // The header test spares creating a Little CMS context for files without a CMYK profile; the
    // colour space is asked again once the profile is parsed.
    if (!profileDescribes(icc, "CMYK")) return nullptr;
    auto context = imaging::LcmsContext::create();
    if (!context) return nullptr;
    auto input = imaging::IccProfile::fromBytes(context, icc);
    auto output = imaging::IccProfile::sRGB(context);
    if (!input || !output || input->colorSpace() != cmsSigCmykData) return nullptr;
    // Describes one stored pixel. With 16 bits and one extra sample, Little CMS steps 4 × 2 + 2 =
    // 10 bytes a pixel and ignores the last two. The flavor bit says that ink values are stored
    // inverted.
    const cmsUInt32Number type = COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(bits / 8) |
                                 EXTRA_SH(static_cast<cmsUInt32Number>(extra)) | FLAVOR_SH(inverted ? 1 : 0);
    // The output is 16-bit RGB whatever the input depth, so streams that use this transform report
    // three colour channels of 16 bits.
    auto transform = imaging::IccTransform::create(*input, type, *output, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    if (!transform) return nullptr;
    return std::make_shared<imaging::IccTransform>(std::move(*transform));
}

// ---------------------------------------------------------------- TIFF

struct TiffLayout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, sampleFormat = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE, orientation = 1;
    // Samples that carry colour, without the extra ones; a palette image has one, its index.
    int colorChannels = 1;
    bool cmyk = false;
    // True when the first extra sample is opacity. Extra samples of another kind are left out of
    // the streamed rows.
    bool alpha = false;
    // The colour samples are already multiplied by alpha.
    bool associated = false;
    std::vector<std::uint8_t> icc;
    std::optional<imaging::Resolution> resolution;
};

TiffLayout readTiffLayout(TIFF* tif) {
    const imaging::detail::TiffTags tags = imaging::detail::readTiffTags(tif);
    TiffLayout l;
    l.width = tags.width;
    l.height = tags.height;
    l.bits = tags.bitsPerSample;
    l.samples = tags.samplesPerPixel;
    l.sampleFormat = tags.sampleFormat;
    l.planar = tags.planar;
    l.compression = tags.compression;
    // Values outside the eight defined orientations are read as 1, upright.
    l.orientation = tags.orientation < 1 || tags.orientation > 8 ? 1 : tags.orientation;
    l.photometric = tags.photometric;
    switch (l.photometric) {
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_YCBCR:
        case PHOTOMETRIC_PALETTE: l.colorChannels = l.photometric == PHOTOMETRIC_PALETTE ? 1 : 3; break;
        case PHOTOMETRIC_SEPARATED: l.colorChannels = 4; l.cmyk = true; break;
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB: l.colorChannels = 3; break;
        default: l.colorChannels = 1; break;
    }
    // Palette files are left out because their colour comes from the table, not from the stored
    // samples. Where the file describes its extra samples, only the first decides about alpha: an
    // RGB file with five samples whose first extra one is unspecified has none.
    if (l.samples > l.colorChannels && l.photometric != PHOTOMETRIC_PALETTE) {
        if (tags.firstExtraSample) {
            l.alpha = *tags.firstExtraSample == EXTRASAMPLE_ASSOCALPHA || *tags.firstExtraSample == EXTRASAMPLE_UNASSALPHA;
            l.associated = *tags.firstExtraSample == EXTRASAMPLE_ASSOCALPHA;
        } else if (l.photometric == PHOTOMETRIC_RGB && l.samples == 4) {
            // Four RGB samples with no description of the fourth: it is taken as alpha, with the
            // colours already multiplied by it.
            l.alpha = l.associated = true;
        }
    }
    l.icc = tags.icc;
    l.resolution = tags.resolution;
    return l;
}

// Layouts read here strip by strip: 8/16-bit unsigned, contiguous samples, gray, RGB or CMYK.
bool streamable(const TiffLayout& l) {
    // An undefined sample format is read as unsigned integers.
    const bool unsignedSamples = l.sampleFormat == SAMPLEFORMAT_UINT || l.sampleFormat == SAMPLEFORMAT_VOID;
    // YCbCr qualifies only when it is 8-bit JPEG data, since the JPEG codec can then deliver RGB
    // (`prepare` asks it to). Palette and Lab files fall through to the whole-file reader.
    const bool model = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE ||
                       l.photometric == PHOTOMETRIC_RGB || l.cmyk ||
                       (l.photometric == PHOTOMETRIC_YCBCR && l.compression == COMPRESSION_JPEG && l.bits == 8);
    // With a single sample, separate planes and contiguous samples are the same layout, so the
    // planar setting matters only from two samples up.
    return unsignedSamples && (l.bits == 8 || l.bits == 16) && model && l.samples >= l.colorChannels &&
           (l.planar == PLANARCONFIG_CONTIG || l.samples == 1);
}

// These strings also steer decoding: `openRows` compares them with "CMYK" and "Lab" to tell
// whether the file needs a profile. Palette, YCbCr and unlisted photometric values count as RGB.
std::string tiffColorModel(const TiffLayout& l) {
    switch (l.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE: return "Gray";
        case PHOTOMETRIC_SEPARATED: return "CMYK";
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB: return "Lab";
        default: return "RGB";
    }
}

// An opened TIFF with the converter from its stored samples to streamed rows.
class TiffSource {
    // The largest strip, tile or row of tiles read at once: a file's header alone never sizes more.
    static constexpr std::uint64_t bufferLimit = platform::maximumImageBytes;

public:
    bool open(const std::filesystem::path& path, Refusal* why = nullptr) {
        input_ = openCapped(path, why);
        if (!input_) return false;
        // The failures that follow carry no reason of their own, so damage is set beforehand;
        // `openCapped` has already reported its own refusals.
        refuse(why, Refusal::damaged);
        // No single buffer libtiff allocates (a strip, a table of strip offsets) may be larger than an image file
        // may be: a header's counts alone never size a larger one.
        tif_ = std::make_unique<imaging::detail::TiffFile>(imaging::detail::openTiffForReading(
            *input_, path.string(), messages_, static_cast<tmsize_t>(platform::maximumImageBytes)));
        if (!*tif_) return false;
        layout_ = readTiffLayout(tif_->get());
        return true;
    }

    const TiffLayout& layout() const { return layout_; }
    TIFF* tif() const { return tif_->get(); }

    // Prepares conversion; false when the layout is not streamable or needs a profile it lacks.
    bool prepare() {
        // Nothing may be read before this has returned true: `read` divides bits by 8, casts the
        // width to int and writes into `converted_`, all of which depend on these checks.
        if (!streamable(layout_) || !pixelCountAllowed(layout_.width, layout_.height)) return false;
        // Thousands of samples a pixel would size every strip and row from the header alone; the imaging layer's
        // reader refuses them, as it does a file whose strips are not all stored.
        if (static_cast<std::uint64_t>(TIFFScanlineSize64(tif())) >
                std::uint64_t{layout_.width} * imaging::detail::maximumStoredPixelBytes ||
            !imaging::detail::everyStripIsStored(tif()) || !imaging::tiffStripsCanHoldTheirRows(tif())) {
            return false;
        }
        // The codec then upsamples and converts, so rows arrive as interleaved RGB. It is set
        // before `read` asks for strip and scanline sizes, because for subsampled YCbCr libtiff
        // computes them from this mode.
        if (layout_.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        if (layout_.cmyk) {
            // `streamable` has made sure that there are at least four samples, so the count of
            // extras is not negative: a file with five passes 1, and that sample is skipped.
            transform_ = cmykTransform(layout_.icc, layout_.bits, layout_.samples - 4, false);
            if (!transform_) return false;
            // `rowProfile_` stays empty here, since the rows leave the transform as sRGB and the
            // file's CMYK profile no longer describes them.
            out_ = RowLayout{3, false, false, 16};
        } else {
            const int color = layout_.colorChannels;
            out_ = RowLayout{color, layout_.alpha, layout_.associated, layout_.bits};
            // A profile goes along with the rows only when its colour space fits their channels;
            // an RGB file carrying a gray or CMYK profile is streamed without one.
            if (color == 1 && profileDescribes(layout_.icc, "GRAY")) rowProfile_ = layout_.icc;
            if (color == 3 && profileDescribes(layout_.icc, "RGB ")) rowProfile_ = layout_.icc;
        }
        // Room for one output row, reused for each row that `emit` has to convert. A row handed to
        // the sink from here is overwritten by the next.
        converted_.resize(out_.rowBytes(static_cast<int>(layout_.width)));
        return true;
    }

    const RowLayout& rowLayout() const { return out_; }
    const std::vector<std::uint8_t>& rowProfile() const { return rowProfile_; }

    // The stored rows one strip (or one row of tiles) holds: the least a read decodes.
    std::uint32_t blockRows() const {
        std::uint32_t rows = layout_.height;
        if (TIFFIsTiled(tif())) {
            TIFFGetField(tif(), TIFFTAG_TILELENGTH, &rows);
        } else {
            TIFFGetFieldDefaulted(tif(), TIFFTAG_ROWSPERSTRIP, &rows);
        }
        // A file without a rows-per-strip tag gets libtiff's default of 2^32 − 1, which becomes
        // the image height: 5000 rows stored as one strip give 5000. The inner maximum keeps the
        // upper bound at 1 or more, as `std::clamp` requires.
        return std::clamp<std::uint32_t>(rows, 1, std::max<std::uint32_t>(layout_.height, 1));
    }

    // The bytes a read holds while it decodes one strip (or one tile and its row of tiles).
    std::uint64_t blockBytes() const {
        if (!TIFFIsTiled(tif())) return static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFStripSize(tif()), 0));
        // Counts the joined row of tiles as well as the single tile being decoded. For 8-bit RGB
        // 10,000 pixels wide with 256 × 256 tiles that is 256 × 30,000 + 196,608 = 7,876,608
        // bytes.
        const std::uint64_t band = std::uint64_t{blockRows()} * TIFFScanlineSize64(tif());
        return band + static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFTileSize(tif()), 0));
    }

    // Reads the stored rows [y0, y0 + count) and hands each to the sink.
    bool read(std::uint32_t y0, std::uint32_t count, const RowSink& sink) {
        // Added in 64 bits, so a large count cannot wrap round before it is cut to the image
        // height. A range that begins below the last row delivers no rows and is not an error.
        const std::uint32_t end = std::min<std::uint64_t>(std::uint64_t{y0} + count, layout_.height);
        if (TIFFIsTiled(tif())) return readTiles(y0, end, sink);
        const std::uint32_t rowsPerStrip = blockRows();
        const tmsize_t scanline = TIFFScanlineSize(tif());
        const tmsize_t stripSize = TIFFStripSize(tif());
        // Libtiff gives zero for a size it cannot work out, and the size has to be known to lie
        // within the limit before the buffer is reserved.
        if (scanline <= 0 || stripSize <= 0 || static_cast<std::uint64_t>(stripSize) > bufferLimit) return false;
        reserveBuffer(static_cast<std::size_t>(stripSize));
        // Starts at the strip holding `y0`, as a strip can only be decoded from its beginning.
        // With 64 rows a strip, rows 100 to 149 are read from the strips at 64 and 128, and the
        // rows outside the range are decoded but not emitted.
        for (std::uint32_t strip0 = y0 / rowsPerStrip * rowsPerStrip; strip0 < end; strip0 += rowsPerStrip) {
            if (imaging::RenderCancellation::currentIsCancelled()) return false;
            // The last strip may be shorter: with 64 rows a strip and a height of 150, the one at
            // 128 holds 22 rows. Asking for exactly those bytes lets a smaller result be
            // recognised as missing data.
            const std::uint32_t rows = std::min(rowsPerStrip, layout_.height - strip0);
            const tmsize_t wanted = static_cast<tmsize_t>(rows) * scanline;
            // A strip whose data ended early (a cut fax strip is filled and called a success) is damaged too.
            if (TIFFReadEncodedStrip(tif(), TIFFComputeStrip(tif(), strip0, 0), buffer_.get(), wanted) < wanted ||
                !messages_.whole()) {
                return false;
            }
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint32_t y = strip0 + r;
                if (y < y0 || y >= end) continue;
                if (!emit(y, buffer_.get() + static_cast<std::size_t>(r) * static_cast<std::size_t>(scanline), sink)) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    bool readTiles(std::uint32_t y0, std::uint32_t end, const RowSink& sink) {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tif(), TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif(), TIFFTAG_TILELENGTH, &tileHeight);
        const tmsize_t tileSize = TIFFTileSize(tif());
        const tmsize_t tileRow = TIFFTileRowSize(tif());
        if (tileWidth == 0 || tileHeight == 0 || tileSize <= 0 || tileRow <= 0) return false;
        if (static_cast<std::uint64_t>(tileSize) > bufferLimit) return false;
        // Whole bytes a pixel, extra samples included; `streamable` has limited the depth to 8 or
        // 16 bits.
        const std::size_t pixelBytes = static_cast<std::size_t>(layout_.samples) * (layout_.bits / 8);
        const std::size_t rowBytes = static_cast<std::size_t>(layout_.width) * pixelBytes;
        // One row of tiles at a time: tileHeight full-width stored rows.
        if (std::uint64_t{tileHeight} * rowBytes > bufferLimit) return false;
        // Left uninitialised, as the strip buffer is: every row is written whole before it is handed on.
        const auto band = std::make_unique_for_overwrite<std::uint8_t[]>(rowBytes * tileHeight);
        reserveBuffer(static_cast<std::size_t>(tileSize));
        for (std::uint32_t top = y0 / tileHeight * tileHeight; top < end; top += tileHeight) {
            if (imaging::RenderCancellation::currentIsCancelled()) return false;
            const std::uint32_t rows = std::min(tileHeight, layout_.height - top);
            // Tiles are decoded from left to right and their rows joined in `band`, because a sink
            // takes full-width rows and one tile covers only part of each.
            for (std::uint32_t x = 0; x < layout_.width; x += tileWidth) {
                if (TIFFReadEncodedTile(tif(), TIFFComputeTile(tif(), x, top, 0, 0), buffer_.get(), tileSize) < 0 ||
                    !messages_.whole()) {
                    return false;
                }
                // Tiles at the right edge are stored at full size with padding. With a width of
                // 1000 and tiles of 256, the one at x = 768 gives 232 columns; the rest of its row
                // is skipped.
                const std::size_t columns = std::min(tileWidth, layout_.width - x);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    std::memcpy(band.get() + r * rowBytes + x * pixelBytes,
                                buffer_.get() + static_cast<std::size_t>(r) * static_cast<std::size_t>(tileRow),
                                columns * pixelBytes);
                }
            }
            // Emitted only after the last tile of the row has been copied, when the rows of the
            // band are complete across the width.
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint32_t y = top + r;
                if (y < y0 || y >= end) continue;
                if (!emit(y, band.get() + r * rowBytes, sink)) return false;
            }
        }
        return true;
    }

    // The decode buffer, grown to `size` bytes and left uninitialised: a strip's size comes from the header, and
    // memory is only touched as far as the file's data decodes.
    void reserveBuffer(std::size_t size) {
        if (bufferSize_ >= size) return;
        // The old buffer is freed first, so that the two are not held together. Its contents are
        // lost, which does no harm, since both readers reserve before they decode.
        buffer_.reset();
        buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        bufferSize_ = size;
    }

    // Hands one stored row to the sink in the layout `rowLayout` promises, by one of three ways:
    // through the CMYK transform, straight from the decode buffer, or through a copy that drops
    // samples or inverts gray. The sink's false travels back up and ends the read.
    bool emit(std::uint32_t y, const std::uint8_t* stored, const RowSink& sink) {
        const int width = static_cast<int>(layout_.width);
        if (transform_) {
            transform_->transformPixels(stored, converted_.data(), static_cast<std::uint32_t>(width));
            return sink(static_cast<int>(y), converted_.data());
        }
        const int in = layout_.samples, out = out_.samples();
        const bool invert = layout_.photometric == PHOTOMETRIC_MINISWHITE;
        // The stored row already has the promised layout, so the sink gets a pointer into the
        // decode buffer. That pointer is good only during the call, as the next strip or band
        // overwrites the memory.
        if (in == out && !invert) return sink(static_cast<int>(y), stored);
        auto copy = [&](auto sample) {
            using T = decltype(sample);
            const T* from = reinterpret_cast<const T*>(stored);
            T* to = reinterpret_cast<T*>(converted_.data());
            // `~T{0}` is computed as an int and gives −1; the cast brings it back to 255 or 65535.
            const T maximum = static_cast<T>(~T{0});
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < out; ++c) {
                    const T v = from[static_cast<std::size_t>(x) * in + c];
                    // In files where zero means white, 8-bit gray 10 becomes 245, while an alpha
                    // sample is copied unchanged. The loop runs over the output samples only, so
                    // of five stored RGB samples without alpha the last two are left behind.
                    to[static_cast<std::size_t>(x) * out + c] = invert && c < out_.colorChannels ? maximum - v : v;
                }
            }
        };
        if (layout_.bits == 16) {
            copy(std::uint16_t{});
        } else {
            copy(std::uint8_t{});
        }
        return sink(static_cast<int>(y), converted_.data());
    }

    // Members are destroyed in reverse order, so `tif_` closes before the input it reads from and
    // the messages it was opened with. Keep both declared ahead of it.
    std::unique_ptr<InputBytes> input_;
    imaging::detail::TiffMessages messages_;
    std::unique_ptr<imaging::detail::TiffFile> tif_;
    TiffLayout layout_;
    RowLayout out_;
    std::vector<std::uint8_t> rowProfile_;
    std::shared_ptr<imaging::IccTransform> transform_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t bufferSize_ = 0;
    std::vector<std::uint8_t> converted_;
};

// Expects a source whose `prepare` has succeeded. The path is kept so that further handles on the
// same file can be opened when ranges are read side by side.
class TiffRows final : public RowStream {
public:
    TiffRows(std::filesystem::path path, std::unique_ptr<TiffSource> source)
        : path_(std::move(path)), source_(std::move(source)) {
        width_ = static_cast<int>(source_->layout().width);
        height_ = static_cast<int>(source_->layout().height);
        layout_ = source_->rowLayout();
        rowProfile_ = source_->rowProfile();
    }
    // Reads from row 0 on each call, so unlike the PNG and JPEG streams it can be run again.
    bool run(const RowSink& sink) override { return source_->read(0, source_->layout().height, sink); }

    // Each range reads through a handle of its own (the one already open serves the range at the top), so the
    // strips are read and decoded on several threads at once.
    bool runRanges(int alignment, const RangeSinks& sinkFor) override {
        const int step = std::max(1, alignment);
        // Work is divided in units of `step` rows, so that each range starts at a multiple of the
        // alignment; the last unit may be short. A height of 1001 with an alignment of 8 makes 126
        // units.
        const int units = (height_ + step - 1) / step;
        // Ranges of at least ~256 rows and at least a strip: opening a handle and re-reading the strip cut by a
        // range's edge stay small. An image stored as one strip is read once, not once per thread.
        const int blockUnits = static_cast<int>((std::uint64_t{source_->blockRows()} + step - 1) / step);
        // Each range holds a strip's decode buffer: no more ranges at once than keep those within the budget.
        const int minUnits =
            std::max({1, 256 / step, blockUnits, imaging::unitsPerTaskWithinBudget(units, source_->blockBytes())});
        // With 1001 rows, an alignment of 8 and strips of 100 rows, the candidates are 256 / 8 =
        // 32 units and 13 units for a strip. If the memory budget asks for no more than that, a
        // range has at least 32 units, and 126 units are enough to split; below 64 the whole image
        // goes through a single sink.
        if (imaging::imagingThreadCount() <= 1 || units < 2 * minUnits) return run(sinkFor(0, height_));
        std::atomic<bool> failed{false};
        // `sinkFor` is called inside the task, so it may run on several threads at once, and each
        // range gets a sink of its own. The rows come in order within a range, but not from one
        // range to another.
        imaging::parallelForRanges(units, minUnits, 2, [&](int first, int last) {
            // Once a range has failed, those not yet started return without opening the file.
            if (failed.load()) return;
            const int begin = first * step;
            // The last unit can reach past the image, as with 126 × 8 = 1008 for a height of 1001,
            // so the end is cut to the height. The product is taken in 64 bits to keep it from
            // overflowing an int.
            const int end = static_cast<int>(std::min<long long>(height_, static_cast<long long>(last) * step));
            TiffSource own;
            TiffSource* source = source_.get();
            // Only one range begins at row 0, so the shared handle is used by a single task;
            // libtiff handles keep a current position and cannot be read by two threads together.
            if (begin != 0) {
                // The file may have changed since it was opened: the rows must keep the layout already reported.
                if (!own.open(path_) || !own.prepare() || own.layout().width != source_->layout().width ||
                    own.layout().height != source_->layout().height || !(own.rowLayout() == layout_)) {
                    failed = true;
                    return;
                }
                source = &own;
            }
            if (!source->read(static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin),
                              sinkFor(begin, end))) {
                failed = true;
            }
        });
        // On false, some sinks may already have received their whole range and others nothing.
        return !failed.load();
    }

private:
    std::filesystem::path path_;
    std::unique_ptr<TiffSource> source_;
};

// ---------------------------------------------------------------- rows of a decoded image

class ImageRows final : public RowStream {
public:
    ImageRows(imaging::Image image, std::vector<std::uint8_t> profile) : image_(std::move(image)) {
        width_ = image_.width();
        height_ = image_.height();
        const auto format = image_.format();
        // Samples other than u8 are reported as 16 bits, so a float image has to pass through
        // `withIntegerSamples` before it gets here.
        layout_ = RowLayout{format.layout == imaging::ChannelLayout::gray ? 1 : 3, format.hasAlpha(),
                            format.isPremultiplied(), format.sampleType == imaging::SampleType::u8 ? 8 : 16};
        rowProfile_ = std::move(profile);
    }
    // The whole image is held, so rows are passed on without a copy and the stream can be run more
    // than once.
    bool run(const RowSink& sink) override {
        for (int y = 0; y < height_; ++y) {
            if (cancelledAt(y) || !sink(y, image_.row(y))) return false;
        }
        return true;
    }

private:
    imaging::Image image_;
};

// Integer samples for the row streams: float images become 16-bit.
std::optional<imaging::Image> withIntegerSamples(imaging::Image image) {
    const auto format = image.format();
    if (format.sampleType != imaging::SampleType::f32) return image;
    // Only the sample type changes: channel layout, alpha mode and colour tag are carried over, so
    // the profile still describes the converted pixels.
    auto converted = imaging::convertedImage(
        image.view(), imaging::PixelFormat(format.layout, imaging::SampleType::u16, format.alpha), image.colorTag());
    if (!converted) return std::nullopt;
    return std::move(*converted);
}

std::unique_ptr<RowStream> rowsOfImage(imaging::Image image) {
    auto integer = withIntegerSamples(std::move(image));
    if (!integer) return nullptr;
    std::vector<std::uint8_t> profile;
    // Only an embedded ICC profile is passed on; for images tagged in another way the stream's
    // profile stays empty.
    if (integer->colorTag().kind() == imaging::ColorTag::Kind::icc) profile = integer->colorTag().iccBytes();
    return std::make_unique<ImageRows>(std::move(*integer), std::move(profile));
}

// The imaging layer's whole-file reader, rows in stored order.
// `needsProfile`: a CMYK or Lab file, which the reader cannot convert without a profile.
std::unique_ptr<RowStream> rowsThroughImagingReader(const std::filesystem::path& path, bool needsProfile,
                                                    Refusal* why) {
    imaging::ImageReadOptions options;
    // A row stream delivers stored rows, and the orientation is reported apart in `FileFacts`.
    // Turning the image here could swap its sides against the stored width and height given there.
    options.applyOrientation = false;
    auto image = imaging::readImageFile(path, options);
    if (!image) {
        // For a CMYK or Lab file the reason is the colour model, whatever error the reader gave.
        refuse(why, needsProfile ? Refusal::unsupportedColorModel : refusalOf(image.error()));
        return nullptr;
    }
    // Set for the one step left that can fail, the conversion to integer samples, which gives no
    // reason itself.
    refuse(why, Refusal::damaged);
    return rowsOfImage(std::move(*image));
}

// ---------------------------------------------------------------- PNG

struct PngState {
    InputBytes* input = nullptr;
    // Null until `open` has created the info struct; `pngRead` tests it before asking about
    // finished rows.
    png_infop info = nullptr;
    bool rowsComplete = false;  // the decoder was stopped after the last row (see png_reading.h)
};

// Libpng requires its error handler not to return. The jump lands in whichever helper below called
// `setjmp` last, so a libpng call that can fail while decoding belongs inside such a helper.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Replaces libpng's default handler, which prints warnings to the error stream.
void pngWarning(png_structp, png_const_charp) {}
void pngRead(png_structp png, png_bytep data, std::size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    // After the last row libpng may go on to read what follows the picture. That request is turned
    // into an error, which `pngReadRow` reports as success, so data behind the last row cannot
    // spoil a complete picture.
    if (state->info && imaging::pngRowsComplete(png, state->info)) {
        state->rowsComplete = true;
        png_error(png, "every row is read");
    }
    // A short read and a read error both end in the jump; `png_error` does not return.
    if (state->input->read(data, length) != static_cast<long long>(length)) png_error(png, "the file ends early");
}

// This and the two helpers below keep their `setjmp` in a function without C++ objects that need
// destroying, because a `longjmp` past destructors is undefined behaviour.
bool pngReadInfo(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    return true;
}

// Sets the transforms that bring the colour types down to gray or RGB, with or without alpha, in 8
// or 16 bits. It has to run after `pngReadInfo` and before the first row, and only once.
bool pngPrepare(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    const png_byte colorType = png_get_color_type(png, info);
    const png_byte depth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // A transparent colour or palette entry becomes a real alpha channel: gray grows to two
    // channels and a palette image to four.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // PNG stores 16-bit samples with the high byte first, while the rows are read as native
    // integers.
    if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    // Has to come after the transforms: it makes libpng work out the new channel count and row
    // size, which `PngRows` then relies on.
    png_read_update_info(png, info);
    return true;
}

// The decoder stopped after the last row has put that row in `row`.
bool pngReadRow(png_structp png, png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return static_cast<const PngState*>(png_get_io_ptr(png))->rowsComplete;
    png_read_row(png, row, nullptr);
    return true;
}

class PngReader {
public:
    bool open(const std::filesystem::path& path, Refusal* why = nullptr) {
        input_ = openCapped(path, why);
        if (!input_) return false;
        refuse(why, Refusal::damaged);
        state_.input = input_.get();
        png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state_, pngError, pngWarning, &state_.input,
                                        imaging::pngLimitedMalloc, imaging::pngLimitedFree);
        if (png_) info_ = png_create_info_struct(png_);
        if (!png_ || !info_) return false;
        // Set before the first read, so that `pngRead` can tell when the rows are complete.
        state_.info = info_;
        png_set_read_fn(png_, &state_, pngRead);
        imaging::skipPngText(png_);
        // Raises libpng's own limit on the sides to the largest the format allows, so a huge
        // picture still gives its facts and is then refused by `openRows` for its pixel count, not
        // here as damaged.
        png_set_user_limits(png_, 0x7FFFFFFF, 0x7FFFFFFF);
        return pngReadInfo(png_, info_);
    }
    // Also covers an `open` that failed half way, as libpng accepts a null struct. It runs before
    // the members go, so the input outlives the decoder.
    ~PngReader() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

    // Has to be called before `pngPrepare` to describe the file as stored, because
    // `png_read_update_info` rewrites the colour type and depth in the info struct.
    FileFacts facts() const {
        FileFacts f;
        f.kind = FileKind::png;
        png_uint_32 width = 0, height = 0;
        int depth = 8, colorType = 0;
        png_get_IHDR(png_, info_, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
        f.storedWidth = static_cast<int>(std::min<png_uint_32>(width, 0x7FFFFFFF));
        f.storedHeight = static_cast<int>(std::min<png_uint_32>(height, 0x7FFFFFFF));
        // Depths of 1, 2 and 4 bits are reported as 8, which is what `pngPrepare` expands them to.
        f.bits = depth == 16 ? 16 : 8;
        // The colour bit is set for palette images too, so they count as RGB.
        f.colorModel = (colorType & PNG_COLOR_MASK_COLOR) ? "RGB" : "Gray";
        f.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png_, info_, PNG_INFO_tRNS);
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png_, info_, &name, &compression, &profile, &length) && profile && length > 0) {
            // Copied, because the profile returned belongs to libpng and goes with the info
            // struct.
            f.icc.assign(profile, profile + length);
        }
        png_uint_32 x = 0, y = 0;
        int unit = 0;
        if (png_get_pHYs(png_, info_, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) {
            // Pixels per metre to pixels per inch: 11,811 × 0.0254 = 299.9994. A pHYs chunk
            // without a unit gives only the pixel's shape and is passed over.
            f.resolution = imaging::Resolution{x * 0.0254, y * 0.0254};
        }
        png_uint_32 exifLength = 0;
        png_bytep exif = nullptr;
        if (png_get_eXIf_1(png_, info_, &exifLength, &exif) && exif && exifLength > 0) {
            f.orientation = imaging::detail::parseExif({exif, exifLength}).orientation.value_or(1);
        }
        return f;
    }

private:
    std::unique_ptr<InputBytes> input_;
    PngState state_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

class PngRows final : public RowStream {
public:
    PngRows(std::unique_ptr<PngReader> reader, const FileFacts& facts) : reader_(std::move(reader)) {
        width_ = facts.storedWidth;
        height_ = facts.storedHeight;
        // The count after the transforms: 1 is gray, 2 gray with alpha, 3 RGB, 4 RGB with alpha.
        // This is why the reader must have been through `pngPrepare`. PNG alpha is not multiplied
        // into the colours, hence the false below.
        const png_byte channels = png_get_channels(reader_->png(), reader_->info());
        const bool gray = channels <= 2;
        layout_ = RowLayout{gray ? 1 : 3, channels == 2 || channels == 4, false, facts.bits};
        if (profileDescribes(facts.icc, gray ? "GRAY" : "RGB ")) rowProfile_ = facts.icc;
    }
    // Delivers the rows still to come, not the picture from the top: after `readNext(100, …)` it
    // starts at row 100, and at the end it delivers nothing and returns true.
    bool run(const RowSink& sink) override { return readNext(height_ - next_, sink); }
    bool readsInOrder() const override { return true; }
    bool readNext(int count, const RowSink& sink) override {
        // Asking for more rows than are left is refused before anything is decoded, so the
        // position stays as it was.
        if (count < 0 || count > height_ - next_) return false;
        row_.resize(layout_.rowBytes(width_));
        // `next_` moves on only after the sink has taken the row, while the decoder has already
        // passed it. After a false from the sink the two no longer agree, so the stream cannot be
        // resumed.
        for (const int end = next_ + count; next_ < end; ++next_) {
            const int y = next_;
            if (cancelledAt(y) || !pngReadRow(reader_->png(), row_.data()) || !sink(y, row_.data())) return false;
        }
        return true;
    }

private:
    std::unique_ptr<PngReader> reader_;
    std::vector<std::uint8_t> row_;
};

// ---------------------------------------------------------------- JPEG

// The shared decoder, opened on a file with its header read.
class JpegReader {
public:
    bool open(const std::filesystem::path& path, Refusal* why = nullptr) {
        input_ = openCapped(path, why);
        if (!input_) return false;
        refuse(why, Refusal::damaged);
        decoder_ = std::make_unique<imaging::JpegDecoder>(*input_);
        // Libjpeg carries on after damage in the header with a mere warning, so the corruption
        // flag is tested as well as the result.
        return decoder_->ok() && decoder_->readHeader() && !decoder_->sawCorruptData();
    }

    imaging::JpegDecoder& decoder() { return *decoder_; }
    jpeg_decompress_struct& info() { return decoder_->info(); }

    FileFacts facts() const {
        const auto& info = decoder_->info();
        FileFacts f;
        f.kind = FileKind::jpeg;
        f.storedWidth = static_cast<int>(info.image_width);
        f.storedHeight = static_cast<int>(info.image_height);
        f.bits = 8;
        f.icc = decoder_->icc();
        switch (info.jpeg_color_space) {
            case JCS_GRAYSCALE: f.colorModel = "Gray"; break;
            case JCS_CMYK:
            // Counted as CMYK because libjpeg converts YCCK to CMYK on output; `JpegRows::make`
            // asks for that.
            case JCS_YCCK: f.colorModel = "CMYK"; break;
            default: f.colorModel = "RGB"; break;
        }
        const imaging::detail::ExifFacts exif = decoder_->exif();
        f.orientation = exif.orientation.value_or(1);
        // Density unit 1 is dots per inch and 2 dots per centimetre. Unit 0 gives only an aspect
        // ratio, so the EXIF resolution is taken instead, as it is when there is no JFIF marker.
        f.resolution = info.saw_JFIF_marker && (info.density_unit == 1 || info.density_unit == 2)
                           ? decoder_->jfifResolution()
                           : exif.resolution;
        return f;
    }

private:
    std::unique_ptr<InputBytes> input_;  // declared first: the decoder reads it until it is gone
    std::unique_ptr<imaging::JpegDecoder> decoder_;
};

class JpegRows final : public RowStream {
public:
    // Chooses the scale, sets up the colour conversion and starts the decoder before building the
    // stream, so a stream that exists is ready for `readNext`. The size it reports is the scaled
    // one, which can be smaller than the stored size in `facts`.
    static std::unique_ptr<RowStream> make(std::unique_ptr<JpegReader> reader, const FileFacts& facts, int minWidth,
                                           int minHeight, Refusal* why) {
        auto& info = reader->info();
        unsigned int denominator = 1;
        // Lets libjpeg shrink while decoding, taking the strongest reduction that still covers the
        // minimum. For 6000 × 4000 and a minimum of 1600 × 1067, 1/8 gives 750 × 500 and 1/4 gives
        // 1500 × 1000, both too small, so 1/2 with 3000 × 2000 is used. A minimum of zero means
        // full size.
        for (unsigned int d : {8u, 4u, 2u}) {
            const std::uint64_t w = (info.image_width + d - 1) / d, h = (info.image_height + d - 1) / d;
            if (minWidth > 0 && minHeight > 0 && w >= static_cast<std::uint64_t>(minWidth) &&
                h >= static_cast<std::uint64_t>(minHeight)) {
                denominator = d;
                break;
            }
        }
        const bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
        const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
        std::shared_ptr<imaging::IccTransform> transform;
        if (cmyk) {
            // Adobe's writers store CMYK inverted.
            transform = cmykTransform(facts.icc, 8, 0, info.saw_Adobe_marker != 0);
            if (!transform) {
                refuse(why, Refusal::unsupportedColorModel);
                return nullptr;
            }
        }
        refuse(why, Refusal::damaged);
        // Libjpeg then delivers gray, CMYK or RGB, converting from YCbCr or YCCK itself. The
        // output size read below is settled by this call.
        if (!reader->decoder().start(gray ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB, denominator)) {
            if (reader->decoder().neededTooMuchMemory()) refuse(why, Refusal::tooManyPixels);
            return nullptr;
        }
        auto rows = std::unique_ptr<JpegRows>(new JpegRows());
        rows->width_ = static_cast<int>(info.output_width);
        rows->height_ = static_cast<int>(info.output_height);
        // CMYK rows leave the transform as 16-bit sRGB, so they carry no profile; the others keep
        // the file's 8 bits.
        rows->layout_ = cmyk ? RowLayout{3, false, false, 16} : RowLayout{gray ? 1 : 3, false, false, 8};
        if (!cmyk && profileDescribes(facts.icc, gray ? "GRAY" : "RGB ")) rows->rowProfile_ = facts.icc;
        rows->transform_ = std::move(transform);
        rows->reader_ = std::move(reader);
        return rows;
    }

    bool run(const RowSink& sink) override { return readNext(height_ - next_, sink); }
    bool readsInOrder() const override { return true; }
    bool readNext(int count, const RowSink& sink) override {
        if (count < 0 || count > height_ - next_) return false;
        // Sized on the first read, once the output size is final. The second buffer is needed only
        // for CMYK: 4 bytes a pixel come in and 6 go out.
        if (scanline_.empty()) {
            const auto& info = reader_->info();
            scanline_.resize(static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components));
            converted_.resize(transform_ ? layout_.rowBytes(width_) : 0);
        }
        for (const int end = next_ + count; next_ < end; ++next_) {
            const int y = next_;
            if (cancelledAt(y)) return false;
            JSAMPROW row = scanline_.data();
            if (!reader_->decoder().readRows(&row, 1)) return false;
            // Libjpeg fills in missing or corrupt data with made-up pixels and a warning, so a
            // successful read is not enough: the flags are tested after each row, and the row is
            // withheld if either is set.
            if (reader_->decoder().reachedEnd() || reader_->decoder().sawCorruptData()) return false;
            if (transform_) {
                transform_->transformPixels(scanline_.data(), converted_.data(), static_cast<std::uint32_t>(width_));
                if (!sink(y, converted_.data())) return false;
            } else if (!sink(y, scanline_.data())) {
                return false;
            }
        }
        return true;
    }

private:
    JpegRows() = default;
    std::unique_ptr<JpegReader> reader_;
    std::shared_ptr<imaging::IccTransform> transform_;
    std::vector<std::uint8_t> scanline_, converted_;
};

// ---------------------------------------------------------------- layered documents

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path, Refusal* why) {
    auto input = openCapped(path, why);
    if (!input) return std::nullopt;
    refuse(why, Refusal::damaged);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(input->size()));
    // A short read refuses the file, since the rest of the buffer would be zeros that look like
    // data. The size is bounded by `openCapped` before the allocation.
    if (input->readAt(0, bytes.data(), bytes.size()) != static_cast<long long>(bytes.size())) return std::nullopt;
    return bytes;
}

std::optional<FileFacts> psdFacts(const InputBytes& input, Refusal* why) {
    // Starts as damaged, so that is the reason given unless the header reader reports something
    // else.
    PsdProblem problem = PsdProblem::damaged;
    const auto header = readPSDHeader(
        [&input](std::uint64_t offset, std::uint64_t count) -> std::optional<std::vector<std::uint8_t>> {
            // Written as a subtraction because `offset + count` could wrap round. In a file of
            // 1000 bytes, 200 bytes at offset 900 are refused, as only 100 are left, and that
            // happens before the buffer is allocated.
            if (offset > input.size() || count > input.size() - offset) return std::nullopt;
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
            if (input.readAt(offset, bytes.data(), bytes.size()) != static_cast<long long>(bytes.size())) {
                return std::nullopt;
            }
            return bytes;
        },
        &problem);
    if (!header) {
        refuse(why, problem == PsdProblem::unsupported ? Refusal::unsupportedColorModel : Refusal::damaged);
        return std::nullopt;
    }
    FileFacts f;
    f.kind = FileKind::psd;
    f.storedWidth = header->width;
    f.storedHeight = header->height;
    f.bits = header->depth;
    f.colorModel = header->gray ? "Gray" : "RGB";
    f.hasAlpha = header->hasAlpha;
    f.icc = header->icc;
    f.resolution = header->resolution;
    return f;
}

}  // namespace

// Works from the cheapest test to the dearest: kind of file, size, first bytes, then the header
// through the matching reader. Pixels are not decoded here.
std::optional<FileFacts> readFacts(const std::filesystem::path& path, Refusal* why) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        refuse(why, Refusal::unreadable);
        return std::nullopt;
    }
    auto input = openCapped(path, why);
    if (!input) return std::nullopt;
    if (input->size() == 0) {
        refuse(why, Refusal::empty);
        return std::nullopt;
    }
    std::uint8_t head[8] = {};
    const long long got = input->readAt(0, head, sizeof head);
    if (got <= 0) {
        refuse(why, got == 0 ? Refusal::empty : Refusal::unreadable);
        return std::nullopt;
    }
    // Covers only the bytes actually read, so a file of three bytes is not judged by the zeros
    // behind them.
    const std::span<const std::uint8_t> first(head, static_cast<std::size_t>(got));
    // Tested first, as layered documents have no case in the switch below. They go on with the
    // input already open, while the other readers open the file for themselves.
    if (looksLikePSD(first)) return psdFacts(*input, why);
    const auto format = imaging::detectImageFileFormat(first);
    if (!format) {
        refuse(why, Refusal::notAnImage);
        return std::nullopt;
    }
    input.reset();
    switch (*format) {
        case imaging::ImageFileFormat::tiff: {
            TiffSource source;
            if (!source.open(path, why)) return std::nullopt;
            const TiffLayout& l = source.layout();
            FileFacts f;
            f.kind = FileKind::tiff;
            // Cut to the largest int so that a huge unsigned width does not turn negative. The
            // result is still above `maximumSide`, so `openRows` refuses it for its pixels.
            f.storedWidth = static_cast<int>(std::min<std::uint32_t>(l.width, 0x7FFFFFFF));
            f.storedHeight = static_cast<int>(std::min<std::uint32_t>(l.height, 0x7FFFFFFF));
            f.orientation = l.orientation;
            f.resolution = l.resolution;
            f.icc = l.icc;
            f.colorModel = tiffColorModel(l);
            f.hasAlpha = l.alpha;
            // The depth of the rows, not of the file: 1- and 4-bit samples give 8, and 32-bit
            // samples give 16.
            f.bits = l.bits > 8 ? 16 : 8;
            return f;
        }
        case imaging::ImageFileFormat::png: {
            PngReader reader;
            if (!reader.open(path, why)) return std::nullopt;
            return reader.facts();
        }
        case imaging::ImageFileFormat::jpeg: {
            JpegReader reader;
            if (!reader.open(path, why)) return std::nullopt;
            return reader.facts();
        }
    }
    refuse(why, Refusal::notAnImage);
    return std::nullopt;
}

namespace {

std::mutex observerLock;
OpenRowsObserver observer;  // guarded by observerLock

}  // namespace

// There is one observer for the whole process: a second object replaces the first one's function,
// and the destruction of either clears it.
ObservedOpens::ObservedOpens(OpenRowsObserver observing) {
    std::lock_guard guard(observerLock);
    observer = std::move(observing);
}

ObservedOpens::~ObservedOpens() {
    // Calls to the observer are made under this lock, so once the destructor returns none is still
    // running and what the function refers to may go.
    std::lock_guard guard(observerLock);
    observer = nullptr;
}

// Opens the file anew and hands back a stream at its first row. `facts` supply the kind, the size
// check and the need for a profile, while the layout of the rows comes from this opening. The
// minimum size affects JPEG files only; the other kinds come at full size.
std::unique_ptr<RowStream> openRows(const std::filesystem::path& path, const FileFacts& facts, int minimumWidth,
                                    int minimumHeight, Refusal* why) {
    {
        std::lock_guard guard(observerLock);
        // Called while the lock is held, even for files refused further down. An observer that
        // calls `openRows` itself would deadlock, as the mutex is not recursive.
        if (observer) observer(path, minimumWidth, minimumHeight);
    }
    if (!pixelCountAllowed(static_cast<std::uint64_t>(std::max(facts.storedWidth, 0)),
                           static_cast<std::uint64_t>(std::max(facts.storedHeight, 0)))) {
        // A side of zero or less means a broken header; with both sides positive it is the limits
        // that were exceeded.
        refuse(why, facts.storedWidth > 0 && facts.storedHeight > 0 ? Refusal::tooManyPixels : Refusal::damaged);
        return nullptr;
    }
    // CMYK and Lab are shown through the file's own profile; without one there is no telling their colours.
    const bool needsProfile = facts.colorModel == "CMYK" || facts.colorModel == "Lab";
    switch (facts.kind) {
        case FileKind::tiff: {
            auto source = std::make_unique<TiffSource>();
            if (!source->open(path, why)) return nullptr;
            if (source->prepare()) return std::make_unique<TiffRows>(path, std::move(source));
            // Closes the TIFF before the whole-file reader opens it. This way is taken for layouts
            // such as palette, Lab, float or separate planes, and for CMYK without a usable
            // profile.
            source.reset();
            // Repeats the size limit on the file as it is now; the handle is closed again at once.
            if (!openCapped(path, why)) return nullptr;
            return rowsThroughImagingReader(path, needsProfile, why);
        }
        case FileKind::png: {
            auto reader = std::make_unique<PngReader>();
            if (!reader->open(path, why)) return nullptr;
            // An interlaced picture is spread over seven passes, and its rows are complete only
            // after the last, so it cannot be streamed from top to bottom.
            if (png_get_interlace_type(reader->png(), reader->info()) != PNG_INTERLACE_NONE) {
                reader.reset();
                return rowsThroughImagingReader(path, false, why);
            }
            // Taken from this opening, so the row buffer fits the decoder even if the file changed
            // since `readFacts`, and before `pngPrepare` rewrites the header information.
            const FileFacts current = reader->facts();
            if (!pngPrepare(reader->png(), reader->info())) return nullptr;
            return std::make_unique<PngRows>(std::move(reader), current);
        }
        case FileKind::jpeg: {
            auto reader = std::make_unique<JpegReader>();
            if (!reader->open(path, why)) return nullptr;
            const FileFacts current = reader->facts();
            return JpegRows::make(std::move(reader), current, minimumWidth, minimumHeight, why);
        }
        case FileKind::psd: {
            auto bytes = readWholeFile(path, why);
            if (!bytes) return nullptr;
            auto psd = readPSD(*bytes, maximumPixels);
            // The reason is still the damage that `readWholeFile` set once the file was open.
            if (!psd) return nullptr;
            // Frees the file's bytes before the rows are made, so that they do not add to the
            // memory a conversion takes.
            bytes.reset();
            // A gray document with alpha is compared with an RGB profile here, so its gray profile
            // is not attached.
            const bool gray = psd->header.gray && !psd->header.hasAlpha;
            if (profileDescribes(psd->header.icc, gray ? "GRAY" : "RGB ")) {
                psd->image.setColorTag(imaging::ColorTag::icc(psd->header.icc));
            }
            return rowsOfImage(std::move(psd->image));
        }
    }
    return nullptr;
}

bool tiffStreamsBands(const std::filesystem::path& path) {
    TiffSource source;
    // Only with orientation 1 are the shown rows and columns the stored ones, so that a band can
    // be read straight from its strips. It is tested before `prepare`, which does more work.
    return source.open(path) && source.layout().orientation == 1 && source.prepare();
}

// Opens and prepares the file on each call and keeps nothing between calls, so bands can be read
// from several threads at the cost of reading the header again.
bool readTiffRows(const std::filesystem::path& path, int y0, int count, const RowSink& sink, RowLayout* layout) {
    if (y0 < 0 || count <= 0) return false;
    TiffSource source;
    if (!source.open(path) || !source.prepare()) return false;
    // Filled in before the first row is delivered, so the sink can rely on it.
    if (layout) *layout = source.rowLayout();
    return source.read(static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(count), sink);
}

std::optional<std::string> profileDescription(std::span<const std::uint8_t> icc) {
    if (icc.empty()) return std::nullopt;
    auto context = imaging::LcmsContext::create();
    if (!context) return std::nullopt;
    auto profile = imaging::IccProfile::fromBytes(context, icc);
    if (!profile) return std::nullopt;
    // The first call, without a buffer, asks for the length. It includes the terminating zero, so
    // a length of 1 is an empty description.
    const cmsUInt32Number length =
        cmsGetProfileInfoASCII(profile->handle(), cmsInfoDescription, "en", "US", nullptr, 0);
    if (length <= 1) return std::nullopt;
    std::string text(length, '\0');
    // Writes the terminator into the string too; the loop below strips it and further zeros, which
    // would otherwise count as part of the name.
    cmsGetProfileInfoASCII(profile->handle(), cmsInfoDescription, "en", "US", text.data(), length);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace sourceimage

}  // namespace sheet
