// Helpers of the imaging tests: small images with known pixels, exact comparisons, and files written with
// the libraries directly (palette, 1-bit, CMYK, planar TIFFs; palette, low-depth and interlaced PNGs; JPEGs)
// so the readers meet layouts our own writers never produce.
#pragma once

#include "platform/imaging/image.h"

#include <cstdint>
#include <filesystem>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace imaging_test {

// An image whose sample at (x, y, channel c) is f(x, y, c) (in the format's own units: 0 … 255, 0 … 65535 or
// float); the helper fails the test when the image cannot be made.
imaging::Image makeImage(int width, int height, imaging::PixelFormat format,
                         const std::function<double(int x, int y, int c)>& f);
// Distinct, position-dependent samples in every channel.
imaging::Image patternImage(int width, int height, imaging::PixelFormat format);

double sampleAt(const imaging::ImageView& image, int x, int y, int c);

// Empty when equal; otherwise a description of the first difference.
std::string difference(const imaging::ImageView& a, const imaging::ImageView& b, double tolerance = 0);

// Largest |a − b| over all samples (images of equal size and channels).
double maximumDifference(const imaging::ImageView& a, const imaging::ImageView& b);

// ---- Files written with the libraries themselves

struct RawTiff {
    std::uint32_t width = 4;
    std::uint32_t height = 3;
    std::uint16_t bitsPerSample = 8;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t photometric = 1;  // PHOTOMETRIC_MINISBLACK
    std::uint16_t planar = 1;       // contiguous
    std::uint16_t sampleFormat = 1; // unsigned integer
    std::uint16_t orientation = 1;
    std::vector<std::uint16_t> extraSamples;
    std::vector<std::uint16_t> colormap;  // red, then green, then blue entries
    std::vector<std::uint8_t> icc;
    bool tiled = false;
    // Bytes of each row (contiguous) or each plane row after row (separate planes: plane 0's rows first).
    std::vector<std::uint8_t> data;
};
void writeRawTiff(const std::filesystem::path& path, const RawTiff& tiff);

struct RawPng {
    std::uint32_t width = 4;
    std::uint32_t height = 3;
    int bitDepth = 8;
    int colorType = 0;  // PNG_COLOR_TYPE_GRAY
    bool interlaced = false;
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::vector<std::uint8_t> transparency;  // tRNS: alpha per palette entry
    std::vector<std::uint8_t> icc;
    std::vector<std::uint8_t> exif;
    std::vector<std::uint8_t> rows;  // packed rows as PNG stores them (16-bit big-endian)
};
void writeRawPng(const std::filesystem::path& path, const RawPng& png);

struct RawJpeg {
    int width = 8;
    int height = 8;
    int components = 3;  // 1 gray, 3 RGB, 4 CMYK
    int quality = 100;
    int densityUnit = 0;  // JFIF: 1 dpi, 2 dpcm
    int xDensity = 1, yDensity = 1;
    bool progressive = false;
    std::vector<std::uint8_t> icc;
    std::vector<std::uint8_t> pixels;  // interleaved rows
};
void writeRawJpeg(const std::filesystem::path& path, const RawJpeg& jpeg);

// An lcms-made profile's bytes.
std::vector<std::uint8_t> grayProfileBytes(double gamma);
std::vector<std::uint8_t> rgbProfileBytes(double gamma, bool printerClass);
// A CMYK output profile Little CMS can convert with (a Lab-identity style table made by lcms).
std::vector<std::uint8_t> cmykProfileBytes();

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);

}  // namespace imaging_test
