/*
 * Turns 8-bit RGB rows into a JPEG in memory with libjpeg, and builds on that to save a rendered
 * image as a file. The file path renders the source into one sRGB image, packs it to three bytes
 * per pixel, encodes the whole picture and then creates the output file. An encoding failure
 * therefore ends the work before any output exists. Errors inside libjpeg come back by longjmp to
 * the encoding frame and leave it as a plain false.
 */
#include "platform/imaging/jpeg_writer.h"

#include "platform/imaging/band_rendering.h"
#include "platform/imaging/file_io.h"
#include "platform/imaging/icc.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <jpeglib.h>

namespace imaging {

namespace {

// `base` must stay the first member: libjpeg hands back a pointer to it, which is cast to the
// whole struct to reach `jump`.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so this jumps to the setjmp in encode(), which
// then sees 1.
void jumpOnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Replaces the default handler, which would print warnings to stderr.
void silence(j_common_ptr, int) {}

// Everything libjpeg may jump out of lives in this frame, which holds only trivially destructible locals.
bool encode(const std::uint8_t* rgb, int width, int height, int quality, const std::optional<Resolution>& resolution,
            unsigned char** buffer, unsigned long* size) {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    // The error manager goes in before jpeg_create_compress, since that call can already fail and
    // report through it.
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpOnError;
    errors.base.emit_message = silence;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Reads in_color_space, so that is set first. It also resets quality and density, so both are
    // set after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (resolution) {
        // Rounds and clamps to what the 16-bit field holds: 299.7 gives 300, 0.2 gives 1, and NaN
        // or infinity gives 72.
        const auto density = [](double ppi) {
            return static_cast<UINT16>(std::isfinite(ppi) ? std::clamp(std::lround(ppi), 1L, 65535L) : 72L);
        };
        info.density_unit = 1;  // dots per inch
        info.X_density = density(resolution->x);
        info.Y_density = density(resolution->y);
    }
    jpeg_start_compress(&info, TRUE);
    // Being size_t, the stride keeps row offsets from wrapping: 65500 × 65500 × 3 is about 12.9
    // billion, beyond 32 bits.
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    // jpeg_write_scanlines advances next_scanline, which ends the loop. The cast is needed because
    // JSAMPROW is not const; the rows are only read.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row[1] = {const_cast<std::uint8_t*>(rgb + info.next_scanline * stride)};
        jpeg_write_scanlines(&info, row, 1);
    }
    // Flushes the last data and stores the final buffer and size through the caller's pointers, so
    // it must precede the destroy.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// write() may take fewer bytes than asked, so the loop goes on from where it stopped; an
// interrupted call is simply repeated.
ImagingStatus writeAll(int fd, const std::uint8_t* bytes, std::size_t size, const std::filesystem::path& path) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return detail::writeError(ImagingErrorCode::fileError, path, std::strerror(errno));
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return std::monostate{};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodeJPEG(const std::uint8_t* rgb, int width, int height, int quality,
                                                    std::optional<Resolution> resolution) {
    if (!rgb || width <= 0 || height <= 0 || width > 65500 || height > 65500) return std::nullopt;
    // Starting from null makes jpeg_mem_dest allocate the buffer itself and grow it as needed.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = encode(rgb, width, height, std::clamp(quality, 0, 100), resolution, &buffer, &size);
    std::optional<std::vector<std::uint8_t>> result;
    if (ok && buffer && size > 0) result.emplace(buffer, buffer + size);
    std::free(buffer);
    return result;
}

ImagingStatus writeJPEG(const std::filesystem::path& path, const BandSource& source, int quality) {
    const int width = source.width(), height = source.height();
    // Tested here as well as in encodeJPEG, so a hopeless size fails before anything is rendered
    // and with a precise message.
    if (width <= 0 || height <= 0 || width > 65500 || height > 65500)
        return detail::writeError(ImagingErrorCode::invalidArgument, path, "the image is too large or empty for JPEG");
    const bool alpha = source.format().hasAlpha();
    auto converted = Image::create(width, height, alpha ? PixelFormat::rgba8() : PixelFormat::rgb8());
    if (!converted) return converted.error();
    const int bandRows = bandRowsForByteLimit(converted->rowBytes() * 2);
    if (auto status = renderConvertedInBands(source, ColorTag::sRGB(), converted->mutableView(), INTENT_PERCEPTUAL,
                                             bandRows);
        !status)
        return status.error();

    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = converted->row(y);
        std::uint8_t* out = &rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3];
        if (!alpha) {
            std::memcpy(out, in, static_cast<std::size_t>(width) * 3);
            continue;
        }
        // Straight alpha over opaque white.
        for (int x = 0; x < width; ++x) {
            // Adding 127 rounds the division: sample 100 at alpha 128 gives (12800 + 32385 + 127)
            // / 255 = 177. Alpha 0 gives 255, and alpha 255 gives the sample unchanged.
            const unsigned a = in[x * 4 + 3];
            for (int c = 0; c < 3; ++c)
                out[x * 3 + c] = static_cast<std::uint8_t>((in[x * 4 + c] * a + 255u * (255u - a) + 127u) / 255u);
        }
    }
    // The pixels are all in `rgb` by now, so the rendered image is let go before the encoder needs
    // memory.
    converted = Image{};
    const auto bytes = encodeJPEG(rgb.data(), width, height, quality, source.resolution());
    if (!bytes) return detail::writeError(ImagingErrorCode::unsupportedFormat, path, "the JPEG encoder failed");

    auto file = detail::AtomicOutputFile::create(path);
    if (!file) return file.error();
    if (auto status = writeAll(file->fd(), bytes->data(), bytes->size(), path); !status) return status.error();
    return file->commit();
}

}  // namespace imaging
