/*
 * Routes image bytes, from a path or from memory, to the TIFF, PNG or JPEG reader chosen by the
 * first eight bytes, and holds the checks and finishing steps those readers share. Paths first
 * pass through openImageInput, which applies the file size limit; bytes in memory go straight on.
 * openInput then hands the input back together with its format, and a switch picks the reader.
 * Failures travel as results carrying the path or the caller's name, so each stage returns early
 * with the error it was given.
 */
#include "platform/imaging/image_files.h"
#include "platform/files.h"

#include "platform/imaging/geometry.h"
#include "platform/imaging/image_files_internal.h"

#include <algorithm>
#include <array>

namespace imaging {

namespace detail {

ImagingStatus checkPixelCount(std::uint64_t width, std::uint64_t height, const ImageReadOptions& options,
                              const std::string& name) {
    if (width == 0 || height == 0) return readError(ImagingErrorCode::corruptData, name, "the image has no pixels");
    // Both sides are bounded first, so the product stays below 2^62 and cannot wrap in 64 bits,
    // and later casts of the sizes to int lose nothing. With the default cap, 70000 × 70000 passes
    // the side test but is refused, as its 4.9 billion pixels exceed 4 billion.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || width * height > options.maximumPixels) {
        return readError(ImagingErrorCode::tooLarge, name,
                         "the image is " + std::to_string(width) + " × " + std::to_string(height) +
                             " pixels, more than the " + std::to_string(options.maximumPixels) + " pixels allowed");
    }
    return success();
}

ColorTag colorTagForFile(std::vector<std::uint8_t> icc, ChannelLayout layout) {
    const bool gray = layout == ChannelLayout::gray;
    // An ICC header names the colour space of its data in bytes 16 to 19, so 20 bytes are the
    // least that can be tested; an empty vector fails here too. A profile for another space, such
    // as CMYK on pixels already turned to RGB, is dropped for the default tag, since its numbers
    // would not describe these pixels.
    if (icc.size() >= 20) {
        static constexpr char grayData[4] = {'G', 'R', 'A', 'Y'};
        static constexpr char rgbData[4] = {'R', 'G', 'B', ' '};
        const char* wanted = gray ? grayData : rgbData;
        if (std::equal(wanted, wanted + 4, icc.begin() + 16)) return ColorTag::icc(std::move(icc));
    }
    return gray ? ColorTag::grayGamma22() : ColorTag::sRGB();
}

ImagingResult<Image> finishImage(Image image, int orientation, const ImageReadOptions& options) {
    // Orientation 1 is already upright, and a value outside 1 … 8 is treated the same way, so a
    // nonsensical tag leaves the picture as stored instead of failing the read.
    if (!options.applyOrientation || orientation <= 1 || orientation > 8) return image;
    return oriented(std::move(image), orientation);
}

namespace {

// Takes the input by value and returns it, so the caller owns it for as long as a format reader
// works on it by reference.
ImagingResult<std::pair<InputBytes, ImageFileFormat>> openInput(InputBytes input, const std::string& name) {
    std::array<std::uint8_t, 8> head{};
    const long long got = input.readAt(0, head.data(), head.size());
    if (got < 0) return readError(ImagingErrorCode::fileError, name, "the file could not be read");
    // Only the bytes really read are examined, so the zero filling of `head` never counts as file
    // content. An empty file gives an empty span and ends as unsupportedFormat, not as fileError.
    const auto format = detectImageFileFormat(std::span<const std::uint8_t>(head.data(), static_cast<std::size_t>(got)));
    if (!format) {
        return readError(ImagingErrorCode::unsupportedFormat, name, "the file is not a TIFF, PNG or JPEG image");
    }
    return std::make_pair(std::move(input), *format);
}

ImagingResult<ImageFileInfo> probe(InputBytes source, const std::string& name) {
    auto opened = openInput(std::move(source), name);
    if (!opened) return opened.error();
    // These names refer into `opened`, which must therefore stay alive until the reader has
    // returned.
    auto& [input, format] = *opened;
    switch (format) {
        case ImageFileFormat::tiff: return probeTIFF(input, name);
        case ImageFileFormat::png: return probePNG(input, name);
        case ImageFileFormat::jpeg: return probeJPEG(input, name);
    }
    return readError(ImagingErrorCode::unsupportedFormat, name, "unknown format");
}

ImagingResult<Image> read(InputBytes source, const std::string& name, const ImageReadOptions& options) {
    auto opened = openInput(std::move(source), name);
    if (!opened) return opened.error();
    auto& [input, format] = *opened;
    switch (format) {
        case ImageFileFormat::tiff: return readTIFF(input, name, options);
        case ImageFileFormat::png: return readPNG(input, name, options);
        case ImageFileFormat::jpeg: return readJPEG(input, name, options);
    }
    return readError(ImagingErrorCode::unsupportedFormat, name, "unknown format");
}

}  // namespace
}  // namespace detail

std::string_view formatName(ImageFileFormat format) {
    switch (format) {
        case ImageFileFormat::tiff: return "TIFF";
        case ImageFileFormat::png: return "PNG";
        case ImageFileFormat::jpeg: return "JPEG";
    }
    return "";
}

std::optional<ImageFileFormat> detectImageFileFormat(std::span<const std::uint8_t> b) {
    // TIFF states its byte order first, II for little-endian and MM for big-endian, and the 16-bit
    // number after it is stored in that order: 42 is 42, 0 after II but 0, 42 after MM. 43 marks
    // BigTIFF.
    if (b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                          (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)))) {
        return ImageFileFormat::tiff;
    }
    static constexpr std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() >= 8 && std::equal(png, png + 8, b.begin())) return ImageFileFormat::png;
    // The start-of-image marker followed by the 0xFF that opens the next marker; three bytes
    // decide, so this test asks for less input than the others.
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFileFormat::jpeg;
    return std::nullopt;
}

namespace {

// The file opened for an image reader, refused before any of it is read when it is larger than an image file may
// be (a disk image or a sparse file given an image's name).
ImagingResult<detail::InputBytes> openImageInput(const std::filesystem::path& path) {
    auto input = detail::InputBytes::openFile(path);
    // A failed open skips the size test and goes back unchanged, so the caller sees the reason the
    // open gave.
    if (input && input->size() > platform::maximumImageBytes) {
        return detail::readError(ImagingErrorCode::tooLarge, path.string(),
                                 "the file is larger than the 1 GB an image file may have");
    }
    return input;
}

}  // namespace

ImagingResult<ImageFileInfo> probeImageFile(const std::filesystem::path& path) {
    auto input = openImageInput(path);
    if (!input) return input.error();
    return detail::probe(std::move(*input), path.string());
}

ImagingResult<ImageFileInfo> probeImageData(std::span<const std::uint8_t> bytes, std::string_view name) {
    return detail::probe(detail::InputBytes::fromMemory(bytes), std::string(name));
}

ImagingResult<Image> readImageFile(const std::filesystem::path& path, const ImageReadOptions& options) {
    auto input = openImageInput(path);
    if (!input) return input.error();
    return detail::read(std::move(*input), path.string(), options);
}

ImagingResult<BandSourceRef> openImageFile(const std::filesystem::path& path, const ImageReadOptions& options) {
    auto input = openImageInput(path);
    if (!input) return input.error();
    auto opened = detail::openInput(std::move(*input), path.string());
    if (!opened) return opened.error();
    auto& [bytes, format] = *opened;
    // Passing false for lazyOnly lets openTIFFSource fall back to reading the whole file where
    // band reading does not suit it.
    if (format == ImageFileFormat::tiff) return detail::openTIFFSource(std::move(bytes), path.string(), options, false);
    // PNG and JPEG are decoded in full here, so their damage is reported on opening and not by a
    // later render. read() detects the format again, which is harmless because that looks at
    // offset 0 explicitly.
    auto image = detail::read(std::move(bytes), path.string(), options);
    if (!image) return image.error();
    return BandSourceRef(std::make_shared<const Image>(std::move(*image)));
}

ImagingResult<BandSourceRef> openLazyTIFF(const std::filesystem::path& path, const ImageReadOptions& options) {
    auto input = openImageInput(path);
    if (!input) return input.error();
    auto opened = detail::openInput(std::move(*input), path.string());
    if (!opened) return opened.error();
    auto& [bytes, format] = *opened;
    if (format != ImageFileFormat::tiff) {
        return detail::readError(ImagingErrorCode::unsupportedFormat, path.string(), "the file is not a TIFF");
    }
    // With lazyOnly true, a TIFF that would have to be read whole becomes an error, so a caller
    // never pays for a full decode by surprise.
    return detail::openTIFFSource(std::move(bytes), path.string(), options, true);
}

ImagingResult<Image> readImageData(std::span<const std::uint8_t> bytes, std::string_view name,
                                   const ImageReadOptions& options) {
    return detail::read(detail::InputBytes::fromMemory(bytes), std::string(name), options);
}

}  // namespace imaging
