// Image files: TIFF, PNG and JPEG in, TIFF and PNG out, at full depth with their ICC profile, resolution and
// orientation. Readers recognise files by their first bytes (not by name), refuse more pixels than a cap
// before allocating anything, apply the file's orientation so rows come out as the picture is meant to be
// seen, and report every failure as an error naming the file; they never throw and never return part of an
// image. Writers render their source band by band into a temporary file beside the target and rename it over
// the target only when complete and not cancelled (the render's token is polled before every band and once
// more before the rename).
//
// What comes out of a reader: gray, RGB or RGBA (straight alpha, or premultiplied where the file says its
// alpha is associated) of 8 or 16 bits, or float for floating-point TIFFs. Palette images become RGB(A);
// MinIsWhite becomes MinIsBlack; gray with alpha becomes RGBA; CMYK and Lab TIFFs are converted to sRGB
// through their embedded profile (refused without one). The colour tag is the embedded profile, else sRGB for
// colour and gray γ2.2 for gray files.
#pragma once

#include "platform/imaging/image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace imaging {

enum class ImageFileFormat { tiff, png, jpeg };

// "TIFF", "PNG", "JPEG".
std::string_view formatName(ImageFileFormat format);
// The format the first bytes announce (8 bytes suffice), or nothing.
std::optional<ImageFileFormat> detectImageFileFormat(std::span<const std::uint8_t> firstBytes);

// 4 Gpx: more pixels than this are refused before anything is allocated.
inline constexpr std::uint64_t defaultMaximumPixels = 4'000'000'000;

struct ImageReadOptions {
    std::uint64_t maximumPixels = defaultMaximumPixels;
    bool applyOrientation = true;
};

// What the header of an image file says.
struct ImageFileInfo {
    ImageFileFormat format = ImageFileFormat::tiff;
    int width = 0;   // as seen, after the orientation
    int height = 0;
    int orientation = 1;  // 1 … 8 as stored in the file
    int bitsPerSample = 8;
    int samplesPerPixel = 1;  // as stored (a palette image has 1)
    bool hasAlpha = false;
    bool floatingPoint = false;
    bool hasIccProfile = false;
    std::string colorModel;  // "gray", "rgb", "palette", "cmyk", "lab", "ycbcr"
    std::optional<Resolution> resolution;
};

// Reads only as much of the file as the header needs.
ImagingResult<ImageFileInfo> probeImageFile(const std::filesystem::path& path);
ImagingResult<ImageFileInfo> probeImageData(std::span<const std::uint8_t> bytes, std::string_view name);

ImagingResult<Image> readImageFile(const std::filesystem::path& path, const ImageReadOptions& options = {});
// The file as a lazy image. A TIFF stored in strips or tiles is read when rendered: each band reads only the
// strips it needs, decoded on the imaging threads, so a band of a large file never needs the whole picture in
// memory; a damaged strip fails the render that needs it with an error naming the strip. Other files, TIFFs of
// a few huge compressed strips and TIFFs whose orientation turns the picture are read whole, once. The header
// is checked as by readImageFile.
ImagingResult<BandSourceRef> openImageFile(const std::filesystem::path& path, const ImageReadOptions& options = {});
// Only the lazy case: a TIFF that is read band by band, else an error (unsupportedFormat for files that would be
// read whole), and nothing is read.
ImagingResult<BandSourceRef> openLazyTIFF(const std::filesystem::path& path, const ImageReadOptions& options = {});
// The same for bytes in memory; `name` is used in error messages.
ImagingResult<Image> readImageData(std::span<const std::uint8_t> bytes, std::string_view name,
                                   const ImageReadOptions& options = {});

enum class TiffCompression { none, lzw, deflate };

struct TiffWriteOptions {
    TiffCompression compression = TiffCompression::none;
    // The horizontal predictor (floating-point predictor for float samples) with LZW and Deflate.
    bool predictor = true;
    // Embed the colour tag's profile (built-in spaces are written as Little CMS profiles; device has none).
    bool embedProfile = true;
    // Rows per strip; default: strips of about 1 MiB uncompressed and 256 KiB compressed.
    std::optional<int> rowsPerStrip;
};

// Writes every source format as it stands (premultiplied alpha as associated alpha, float as IEEE samples),
// with the source's resolution in pixels per inch. Files over 4 GiB are written as BigTIFF. Lazy sources are
// rendered in bands of about 16 MiB; Deflate strips are compressed on the imaging threads, and the file's
// bytes do not depend on the thread count.
ImagingStatus writeTIFF(const std::filesystem::path& path, const BandSource& source, const TiffWriteOptions& options = {});

struct PngWriteOptions {
    int compressionLevel = 6;  // zlib 0 … 9
    bool embedProfile = true;  // sRGB as an sRGB chunk, other spaces as iCCP
};

// 8-bit sources are written with 8 bits, others with 16 (float is rounded); premultiplied alpha is written
// straight, as PNG requires.
ImagingStatus writePNG(const std::filesystem::path& path, const BandSource& source, const PngWriteOptions& options = {});

}  // namespace imaging
