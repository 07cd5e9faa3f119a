// Reads a TIFF back through libtiff, the independent reader the chart files are checked with. Header-only,
// so the command tests can use it too (include it as "helper/charts/tiff_test_reader.h").
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tiff_test {

struct ReadImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t compression = 0;
    std::uint16_t photometric = 0;
    std::uint16_t planarConfiguration = 0;
    std::uint16_t resolutionUnit = 0;
    std::uint32_t rowsPerStrip = 0;
    std::uint32_t strips = 0;
    float xResolution = 0;
    float yResolution = 0;
    std::optional<std::string> iccProfile;
    std::vector<std::uint8_t> pixels;  // R G B per pixel, row by row

    // The red sample of pixel (x, y); the chart is grey, so green and blue are checked separately.
    const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
        return &pixels.at((static_cast<std::size_t>(y) * width + x) * 3);
    }
};

inline ReadImage readTIFF(const std::filesystem::path& path) {
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) throw std::runtime_error("libtiff cannot open " + path.string());
    struct Closer {
        TIFF* t;
        ~Closer() { TIFFClose(t); }
    } closer{tiff};
    ReadImage image;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &image.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &image.samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &image.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &image.compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &image.photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &image.planarConfiguration);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &image.resolutionUnit);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &image.rowsPerStrip);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &image.xResolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &image.yResolution);
    image.strips = TIFFNumberOfStrips(tiff);
    std::uint32_t profileLength = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileLength, &profile) == 1) {
        image.iccProfile = std::string(static_cast<const char*>(profile), profileLength);
    }
    const tmsize_t rowBytes = TIFFScanlineSize(tiff);
    image.pixels.resize(static_cast<std::size_t>(rowBytes) * image.height);
    for (std::uint32_t row = 0; row < image.height; ++row) {
        if (TIFFReadScanline(tiff, image.pixels.data() + static_cast<std::size_t>(rowBytes) * row, row) < 0) {
            throw std::runtime_error("libtiff cannot read row " + std::to_string(row) + " of " + path.string());
        }
    }
    return image;
}

}  // namespace tiff_test
