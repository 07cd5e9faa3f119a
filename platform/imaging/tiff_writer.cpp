// TIFF writing. Strips are independent of one another, so Deflate strips are compressed on the imaging
// threads (predictor first, then libdeflate into the zlib stream TIFF's Deflate compression stores) and written
// in order as raw strips, each as soon as the strips before it are: the file is the same whatever the thread
// count. LZW strips go through libtiff's own encoder one after another; uncompressed strips are written
// straight from the band.
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/imaging/scratch.h"
#include "platform/imaging/tiff_common.h"

#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace imaging {

namespace {

// Written data handed to the disk in pieces of this size while the rest is still being encoded.
constexpr std::size_t writebackBytes = std::size_t{8} << 20;
// Rows of a lazy source rendered at a time; stored images are written from their own rows.
constexpr std::size_t writerBandBytes = std::size_t{16} << 20;
// Default strip sizes: large uncompressed strips keep the write calls few; compressed strips stay small enough
// that a band holds many of them for the threads to share.
constexpr std::size_t plainStripBytes = std::size_t{1} << 20;
constexpr std::size_t compressedStripBytes = std::size_t{256} << 10;
// Encoded Deflate strips waiting for their turn to be written, at most.
constexpr std::size_t deflateRingBytes = std::size_t{32} << 20;
// The level libtiff gives libdeflate when none is set: one above zlib's default, which it matches in size.
constexpr int deflateLevel = 7;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The calling thread's compressor, made on first use and kept for the thread's life.
libdeflate_compressor* threadCompressor() {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(deflateLevel));
    return compressor.get();
}

// TIFF's horizontal predictor on one row, written beside the source: each sample becomes its difference from
// the same sample of the pixel before it (modulo the sample size). Reading the untouched source row lets the
// loop run forward, copy and difference in one pass.
template <typename Sample>
void horizontalDifference(const Sample* in, Sample* out, std::size_t samples, int samplesPerPixel) {
    const auto stride = std::min(static_cast<std::size_t>(samplesPerPixel), samples);
    for (std::size_t i = 0; i < stride; ++i) out[i] = in[i];
    for (std::size_t i = stride; i < samples; ++i) out[i] = static_cast<Sample>(in[i] - in[i - stride]);
}

// TIFF's floating-point predictor on one row of 32-bit samples: the bytes of all samples regrouped by
// significance (most significant first), then each byte differenced with the byte `samplesPerPixel` before.
void floatingPointDifference(std::uint8_t* row, std::size_t bytes, int samplesPerPixel, std::vector<std::uint8_t>& copy) {
    const std::size_t count = bytes / 4;
    copy.assign(row, row + bytes);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            // Byte b of a little-endian sample is significance 3 − b; big-endian machines store it as byte b.
            const std::size_t plane = std::endian::native == std::endian::little ? 3 - b : b;
            row[plane * count + i] = copy[i * 4 + b];
        }
    }
    const auto stride = static_cast<std::size_t>(samplesPerPixel);
    for (std::size_t i = bytes; i-- > stride;) row[i] = static_cast<std::uint8_t>(row[i] - row[i - stride]);
}

// One strip's rows packed and encoded (predictor, then Deflate) into `out`, which holds `capacity` bytes.
// Returns the encoded size, 0 when the compressor failed.
std::size_t encodeStrip(const ImageView& rows, PixelFormat format, bool predictor, std::vector<std::uint8_t>& packed,
                        std::vector<std::uint8_t>& scratch, std::uint8_t* out, std::size_t capacity) {
    const std::size_t rowBytes = rows.packedRowBytes();
    packed.resize(rowBytes * static_cast<std::size_t>(rows.height()));
    const int samplesPerPixel = format.channels();
    const std::size_t samples = static_cast<std::size_t>(rows.width()) * static_cast<std::size_t>(samplesPerPixel);
    for (int r = 0; r < rows.height(); ++r) {
        std::uint8_t* row = packed.data() + rowBytes * static_cast<std::size_t>(r);
        const std::uint8_t* source = rows.row(r);
        if (!predictor) {
            std::memcpy(row, source, rowBytes);
            continue;
        }
        switch (format.sampleType) {
            case SampleType::u8: horizontalDifference(source, row, samples, samplesPerPixel); break;
            case SampleType::u16:
                horizontalDifference(reinterpret_cast<const std::uint16_t*>(source), reinterpret_cast<std::uint16_t*>(row),
                                     samples, samplesPerPixel);
                break;
            case SampleType::f32:
                std::memcpy(row, source, rowBytes);
                floatingPointDifference(row, rowBytes, samplesPerPixel, scratch);
                break;
        }
    }
    libdeflate_compressor* compressor = threadCompressor();
    if (!compressor) return 0;
    return libdeflate_zlib_compress(compressor, packed.data(), packed.size(), out, capacity);
}

// Deflate strips encoded on the imaging threads and written in file order by whichever thread finds the next
// one ready, through a ring of encoded strips: a thread waits only when the strip it is about to encode would
// take the place of one not yet written. Strips must be handed in increasing order, each to one thread at a
// time, as the imaging loops hand out their ranges; then the strip to be written next is always being encoded
// or ready, and the writing never stalls the encoding of the strips after it.
class OrderedStripWriter {
public:
    // Writes one encoded strip; a size of 0 means the compressor failed.
    using Write = std::function<ImagingStatus(tstrip_t strip, const std::uint8_t* bytes, std::size_t size)>;

    OrderedStripWriter(std::size_t slots, std::size_t capacity, Write write)
        : slots_(slots), capacity_(capacity), block_(slots * capacity), sizes_(slots, 0), ready_(slots, 0),
          write_(std::move(write)) {}

    // Encodes strip `strip` of the file from `rows`, then writes every strip that is ready in order.
    void encode(tstrip_t strip, const ImageView& rows, PixelFormat format, bool predictor) {
        const std::size_t slot = strip % slots_;
        {
            std::unique_lock lock(mutex_);
            slotFree_.wait(lock, [&] { return !status_ || strip < next_ + slots_; });
            if (!status_) return;
        }
        if (RenderCancellation::currentIsCancelled()) {
            fail(RenderCancellation::cancelledError());
            return;
        }
        // Each thread keeps its packing buffers from strip to strip and from file to file.
        thread_local std::vector<std::uint8_t> packed, floats;
        const std::size_t size =
            encodeStrip(rows, format, predictor, packed, floats, block_.data() + capacity_ * slot, capacity_);
        std::unique_lock lock(mutex_);
        sizes_[slot] = size;
        ready_[slot] = 1;
        if (writing_) return;  // the thread writing now finds this strip ready when its turn comes
        writing_ = true;
        while (status_ && ready_[next_ % slots_]) {
            const tstrip_t current = next_;
            const std::size_t at = current % slots_;
            lock.unlock();
            ImagingStatus written = write_(current, block_.data() + capacity_ * at, sizes_[at]);
            lock.lock();
            if (!written) {
                if (status_) status_ = std::move(written);
                break;
            }
            ready_[at] = 0;
            ++next_;
            slotFree_.notify_all();
        }
        writing_ = false;
        if (!status_) slotFree_.notify_all();
    }

    ImagingStatus status() const {
        std::lock_guard lock(mutex_);
        return status_;
    }

private:
    void fail(ImagingError error) {
        std::lock_guard lock(mutex_);
        if (status_) status_ = std::move(error);
        slotFree_.notify_all();
    }

    const std::size_t slots_;
    const std::size_t capacity_;
    ScratchBuffer block_;
    mutable std::mutex mutex_;
    std::condition_variable slotFree_;
    std::vector<std::size_t> sizes_;
    std::vector<char> ready_;
    tstrip_t next_ = 0;  // the strip to write next
    bool writing_ = false;
    ImagingStatus status_ = success();
    Write write_;
};

}  // namespace

ImagingStatus writeTIFF(const std::filesystem::path& path, const BandSource& source, const TiffWriteOptions& options) {
    using detail::writeError;
    const PixelFormat format = source.format();
    const int width = source.width();
    const int height = source.height();
    if (width <= 0 || height <= 0) return writeError(ImagingErrorCode::invalidArgument, path, "the image is empty");
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(format.bytesPerPixel());

    std::vector<std::uint8_t> profile;
    if (options.embedProfile) {
        auto bytes = profileBytesForTag(source.colorTag(), format.layout);
        if (!bytes) return writeError(bytes.error().code, path, bytes.error().message);
        profile = std::move(*bytes);
    }

    auto file = detail::AtomicOutputFile::create(path);
    if (!file) return file.error();
    // Classic TIFF addresses 4 GiB; leave room for the directory and profile.
    const bool big = static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(height) + profile.size() >
                     0xF0000000ull;
    detail::TiffMessages messages;
    detail::TiffFile tif = detail::openTiffForWriting(file->fd(), path.string(), big ? "w8" : "w", messages);
    if (!tif) return writeError(ImagingErrorCode::fileError, path, messages.firstError);
    auto failed = [&](const char* fallback) {
        return writeError(ImagingErrorCode::fileError, path, messages.firstError.empty() ? fallback : messages.firstError);
    };

    const std::size_t stripBytes = options.compression == TiffCompression::none ? plainStripBytes : compressedStripBytes;
    const int rowsPerStrip = std::clamp(
        options.rowsPerStrip.value_or(static_cast<int>(std::clamp<std::size_t>(stripBytes / rowBytes, 1, INT_MAX))), 1,
        height);
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(format.bytesPerSample() * 8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(format.channels()));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format.sampleType == SampleType::f32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, format.layout == ChannelLayout::gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rowsPerStrip));
    if (format.hasAlpha()) {
        const std::uint16_t extra[1] = {format.isPremultiplied() ? std::uint16_t(EXTRASAMPLE_ASSOCALPHA)
                                                                 : std::uint16_t(EXTRASAMPLE_UNASSALPHA)};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    switch (options.compression) {
        case TiffCompression::none: TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE); break;
        case TiffCompression::lzw: TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW); break;
        case TiffCompression::deflate: TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE); break;
    }
    if (options.compression != TiffCompression::none && options.predictor) {
        TIFFSetField(t, TIFFTAG_PREDICTOR,
                     format.sampleType == SampleType::f32 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    }
    if (const auto resolution = source.resolution()) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(resolution->x));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(resolution->y));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    if (!profile.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());

    // Uncompressed strips are written straight from the band when its rows are packed; otherwise, and for
    // LZW, through a scratch strip, so a codec never touches the source's pixels. Deflate strips are encoded
    // on the imaging threads and written in order.
    std::vector<std::uint8_t> scratch;
    std::size_t unsynced = 0;
    auto written = [&](std::size_t bytes) {
        unsynced += bytes;
        if (unsynced >= writebackBytes) {
            file->startWriteback();
            unsynced = 0;
        }
    };
    const bool predictor = options.compression != TiffCompression::none && options.predictor;
    std::optional<OrderedStripWriter> deflateWriter;
    if (options.compression == TiffCompression::deflate) {
        libdeflate_compressor* compressor = threadCompressor();
        if (!compressor) return failed("could not compress the image data");
        const std::size_t capacity =
            libdeflate_zlib_compress_bound(compressor, rowBytes * static_cast<std::size_t>(rowsPerStrip));
        const auto threads = static_cast<std::size_t>(imagingThreadCount());
        const std::size_t slots = std::clamp<std::size_t>(deflateRingBytes / capacity, 2, 4 * threads + 4);
        deflateWriter.emplace(slots, capacity, [&](tstrip_t strip, const std::uint8_t* bytes, std::size_t size) -> ImagingStatus {
            if (size == 0) return failed("could not compress the image data");
            if (TIFFWriteRawStrip(t, strip, const_cast<std::uint8_t*>(bytes), static_cast<tmsize_t>(size)) < 0) {
                return failed("could not write the image data");
            }
            written(size);
            return success();
        });
    }
    // A stored image is one band: its strips flow to the file without a pause between bands.
    const int bandRows = dynamic_cast<const Image*>(&source) && deflateWriter
                             ? height
                             : std::max(rowsPerStrip, bandRowsForByteLimit(rowBytes, writerBandBytes) / rowsPerStrip * rowsPerStrip);
    auto status = renderInBands(
        source,
        [&](int y0, const ImageView& band) -> ImagingStatus {
            const int strips = (band.height() + rowsPerStrip - 1) / rowsPerStrip;
            const tstrip_t firstStrip = static_cast<tstrip_t>(y0 / rowsPerStrip);
            if (deflateWriter) {
                // Every strip is a range of its own, handed out in order; the band is written when the loop ends.
                parallelForRanges(strips, 1, strips, [&](int begin, int end) {
                    for (int s = begin; s < end; ++s) {
                        const int row = s * rowsPerStrip;
                        const ImageView rows = band.subview({0, row, width, std::min(rowsPerStrip, band.height() - row)});
                        deflateWriter->encode(firstStrip + static_cast<tstrip_t>(s), rows, format, predictor);
                    }
                });
                return deflateWriter->status();
            }
            for (int row = 0; row < band.height(); row += rowsPerStrip) {
                const int rows = std::min(rowsPerStrip, band.height() - row);
                const std::size_t bytes = rowBytes * static_cast<std::size_t>(rows);
                void* data;
                if (options.compression == TiffCompression::none && band.rowBytes() == rowBytes) {
                    data = const_cast<std::uint8_t*>(band.row(row));
                } else {
                    scratch.resize(bytes);
                    for (int r = 0; r < rows; ++r) {
                        std::memcpy(scratch.data() + rowBytes * static_cast<std::size_t>(r), band.row(row + r), rowBytes);
                    }
                    data = scratch.data();
                }
                const tstrip_t strip = static_cast<tstrip_t>((y0 + row) / rowsPerStrip);
                if (TIFFWriteEncodedStrip(t, strip, data, static_cast<tmsize_t>(bytes)) < 0) {
                    return failed("could not write the image data");
                }
                written(bytes);
            }
            return success();
        },
        bandRows);
    if (!status) return status;
    if (!TIFFFlush(t)) return failed("could not finish the file");
    tif.close();
    if (!messages.firstError.empty()) return failed("");
    // A render cancelled during its last band leaves the old file too.
    if (auto cancelled = RenderCancellation::check(); !cancelled) return cancelled;
    return file->commit();
}

}  // namespace imaging
