#include "platform/imaging/band_rendering.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/tiff_common.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

namespace {
// Written data handed to the disk in pieces of this size while the rest is still being encoded.
constexpr std::size_t writebackBytes = std::size_t{8} << 20;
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

    const int rowsPerStrip = std::clamp(options.rowsPerStrip.value_or(static_cast<int>(std::max<std::size_t>(1, 65536 / rowBytes))),
                                        1, height);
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

    // Strips are written straight from the band when its rows are packed and libtiff only copies them
    // (no compression); otherwise through a scratch strip, so a codec never touches the source's pixels.
    std::vector<std::uint8_t> scratch;
    std::size_t unsynced = 0;
    const int bandRows = std::max(rowsPerStrip, bandRowsForByteLimit(rowBytes) / rowsPerStrip * rowsPerStrip);
    auto status = renderInBands(
        source,
        [&](int y0, const ImageView& band) -> ImagingStatus {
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
                unsynced += bytes;
                if (unsynced >= writebackBytes) {
                    file->startWriteback();
                    unsynced = 0;
                }
            }
            return success();
        },
        bandRows);
    if (!status) return status;
    if (!TIFFFlush(t)) return failed("could not finish the file");
    tif.close();
    if (!messages.firstError.empty()) return failed("");
    return file->commit();
}

}  // namespace imaging
