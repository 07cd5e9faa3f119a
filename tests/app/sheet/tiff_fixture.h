// TIFF files written with exactly the tags a test asks for (resolution in one direction only, CMYK, associated
// alpha, orientation), through libtiff itself rather than the project's writer.
#pragma once

#include <tiffio.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tiff_fixture {

struct Spec {
    int width = 1;
    int height = 1;
    int samples = 3;  // per pixel
    int bits = 8;     // 8 or 16
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::optional<std::uint16_t> extraSample;  // EXTRASAMPLE_ASSOCALPHA / _UNASSALPHA for the last sample
    std::optional<float> xResolution, yResolution;
    std::uint16_t resolutionUnit = RESUNIT_INCH;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::vector<std::uint8_t> icc;
    std::vector<std::uint8_t> data;  // rows of samples, native byte order
};

inline void write(const std::filesystem::path& path, const Spec& spec) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(spec.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(spec.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(spec.samples));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(spec.bits));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, spec.orientation);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(spec.height));
    if (spec.extraSample) {
        const std::uint16_t extra[1] = {*spec.extraSample};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (spec.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (spec.xResolution || spec.yResolution) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, spec.resolutionUnit);
    if (spec.xResolution) TIFFSetField(tif, TIFFTAG_XRESOLUTION, *spec.xResolution);
    if (spec.yResolution) TIFFSetField(tif, TIFFTAG_YRESOLUTION, *spec.yResolution);
    if (!spec.icc.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(spec.icc.size()), spec.icc.data());
    const tmsize_t bytes = static_cast<tmsize_t>(spec.data.size());
    EXPECT_EQ(TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(spec.data.data()), bytes), bytes);
    TIFFClose(tif);
}

// 8-bit RGB samples whose pixel (x, y) is `colour(x, y)`.
template <class Colour>
std::vector<std::uint8_t> rgb8(int width, int height, Colour colour) {
    std::vector<std::uint8_t> data;
    data.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::array<std::uint8_t, 3> c = colour(x, y);
            data.insert(data.end(), c.begin(), c.end());
        }
    return data;
}

}  // namespace tiff_fixture
