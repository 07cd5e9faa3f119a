/*
 * Builds and compares test images, and writes TIFF, PNG and JPEG files and ICC profiles directly
 * through libtiff, libpng, libjpeg and Little CMS. makeImage fills an image from a function,
 * patternImage gives it a repeatable pattern, and sampleAt lets the comparisons read any sample
 * type as a double. The file writers take a plain description and pass its bytes on with little
 * change, so the caller decides the exact layout of the samples. The profile builders each
 * assemble a Little CMS profile and end in save, which turns it into bytes and closes it.
 */
#include "imaging_test_support.h"

#include <array>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace imaging_test {

using imaging::ChannelLayout;
using imaging::Image;
using imaging::PixelFormat;
using imaging::SampleType;

// Calls f for each sample and stores the result by a plain cast, with no scaling, rounding or
// clamping. f must therefore return values in the range of the sample type, and a fraction is cut
// off for integer formats: 12.9 is stored as 12.
Image makeImage(int width, int height, PixelFormat format, const std::function<double(int, int, int)>& f) {
    auto created = Image::create(width, height, format);
    if (!created) {
        ADD_FAILURE() << created.error().message;
        // ASSERT macros need a void function, so the failure is recorded and the caller goes on
        // with an empty image.
        return Image();
    }
    Image image = std::move(*created);
    const int channels = format.channels();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const double v = f(x, y, c);
                // Counts samples, not bytes, because rowAs is already typed: in an RGB image
                // channel 1 of pixel 2 is 2 * 3 + 1 = 7.
                const std::size_t i = static_cast<std::size_t>(x) * channels + c;
                switch (format.sampleType) {
                    case SampleType::u8: image.rowAs<std::uint8_t>(y)[i] = static_cast<std::uint8_t>(v); break;
                    case SampleType::u16: image.rowAs<std::uint16_t>(y)[i] = static_cast<std::uint16_t>(v); break;
                    case SampleType::f32: image.rowAs<float>(y)[i] = static_cast<float>(v); break;
                }
            }
        }
    }
    return image;
}

// The values depend only on position, channel and format, so a second call with the same arguments
// gives the expected image for a comparison. For x = 1 and the rest 0, 37 * 0.618... = 22.867,
// whose fraction 0.867 becomes floor(0.867 * 255) = 221 in 8 bits.
Image patternImage(int width, int height, PixelFormat format) {
    const double maximum = imaging::sampleMaximum(format.sampleType);
    return makeImage(width, height, format, [&](int x, int y, int c) {
        const double t = std::fmod((x * 37 + y * 101 + c * 53) * 0.61803398875, 1.0);
        // Float samples stay as fractions from 0 up to but not including 1.
        if (format.sampleType == SampleType::f32) return t;
        // Colour uses the lower half of the range and alpha the upper half. In 8 bits that is 0 to
        // 127 for colour and 127 to 254 for alpha, so the rule holds whatever the two fractions
        // are.
        if (format.isPremultiplied() && c < 3) return std::floor(t * maximum * 0.5);  // colour ≤ alpha
        if (format.isPremultiplied() && c == 3) return std::floor(maximum * 0.5 + t * maximum * 0.5);
        return std::floor(t * maximum);
    });
}

// Returns the stored number in its own units, so full white is 255 in an 8-bit image and 65535 in
// a 16-bit one.
double sampleAt(const imaging::ImageView& image, int x, int y, int c) {
    const std::size_t i = static_cast<std::size_t>(x) * image.format().channels() + c;
    switch (image.format().sampleType) {
        case SampleType::u8: return image.rowAs<std::uint8_t>(y)[i];
        case SampleType::u16: return image.rowAs<std::uint16_t>(y)[i];
        case SampleType::f32: return image.rowAs<float>(y)[i];
    }
    // Reached only if sampleType is none of the three values above.
    return 0;
}

// Returns an empty string for a match, otherwise the first mismatch in row order. Only size,
// channel count and sample values count; sample type, colour tag and resolution are not compared.
std::string difference(const imaging::ImageView& a, const imaging::ImageView& b, double tolerance) {
    std::ostringstream out;
    if (a.width() != b.width() || a.height() != b.height()) {
        out << "size " << a.width() << "x" << a.height() << " vs " << b.width() << "x" << b.height();
        return out.str();
    }
    if (a.format().channels() != b.format().channels()) return "channel counts differ";
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            for (int c = 0; c < a.format().channels(); ++c) {
                const double va = sampleAt(a, x, y, c), vb = sampleAt(b, x, y, c);
                // Written as a negated <= so that a NaN on either side is reported; a plain >
                // would be false for NaN and let it pass.
                if (!(std::abs(va - vb) <= tolerance)) {
                    out << "at (" << x << ", " << y << ") channel " << c << ": " << va << " vs " << vb;
                    return out.str();
                }
            }
        }
    }
    return {};
}

// Takes its bounds from a alone, so b must be at least as large and have at least as many
// channels.
double maximumDifference(const imaging::ImageView& a, const imaging::ImageView& b) {
    double worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            for (int c = 0; c < a.format().channels(); ++c) {
                worst = std::max(worst, std::abs(sampleAt(a, x, y, c) - sampleAt(b, x, y, c)));
            }
        }
    }
    return worst;
}

// ---- TIFF

void writeRawTiff(const std::filesystem::path& path, const RawTiff& t) {
    // The tags go in before any pixel data, because libtiff works out strip and tile sizes from
    // them. t.data holds rows padded to whole bytes, and for separate planes one full plane after
    // another.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.planar);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, t.sampleFormat);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, t.orientation);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    if (!t.extraSamples.empty()) {
        // TIFFSetField takes variable arguments and cannot convert them, so the count is cast to
        // the exact type that libtiff reads.
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(t.extraSamples.size()), t.extraSamples.data());
    }
    if (!t.colormap.empty()) {
        // The colormap is all red entries, then all green, then all blue. An 8-bit palette has 768
        // values, so n = 256 and the three pointers start at 0, 256 and 512.
        const std::size_t n = t.colormap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, t.colormap.data(), t.colormap.data() + n, t.colormap.data() + 2 * n);
    }
    if (!t.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(t.icc.size()), t.icc.data());
    const bool separate = t.planar == PLANARCONFIG_SEPARATE;
    const int planes = separate ? t.samplesPerPixel : 1;
    // Bits are rounded up to whole bytes per row: 5 pixels of three 1-bit samples are 15 bits, and
    // (15 + 7) / 8 = 2 bytes.
    const std::size_t rowBytes = separate ? (static_cast<std::size_t>(t.width) * t.bitsPerSample + 7) / 8
                                          : (static_cast<std::size_t>(t.width) * t.bitsPerSample * t.samplesPerPixel + 7) / 8;
    if (t.tiled) {
        // TIFF tile sides must be multiples of 16, so this is the smallest tile; small images
        // still get several tiles.
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
        const tmsize_t tileSize = TIFFTileSize(tif);
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileSize));
        const std::size_t tileRow = static_cast<std::size_t>(TIFFTileRowSize(tif));
        const std::size_t bitsPerPixel = static_cast<std::size_t>(t.bitsPerSample) * (separate ? 1 : t.samplesPerPixel);
        for (int p = 0; p < planes; ++p) {
            for (std::uint32_t y = 0; y < t.height; y += 16) {
                for (std::uint32_t x = 0; x < t.width; x += 16) {
                    // Clears what the previous tile left behind, so the parts of an edge tile
                    // outside the image are zero.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (std::uint32_t r = 0; r < 16 && y + r < t.height; ++r) {
                        const std::uint32_t count = std::min<std::uint32_t>(16, t.width - x);
                        // Skips whole planes, then rows, then columns. In a separate 8-bit image
                        // 20 wide and 10 high, plane 1, row 2, column 16 starts at (10 + 2) * 20 +
                        // 16 = 256. x is a multiple of 16, so the column offset is a whole number
                        // of bytes.
                        const std::size_t from = (p * t.height + y + r) * rowBytes + x * bitsPerPixel / 8;
                        std::memcpy(tile.data() + r * tileRow, t.data.data() + from, count * bitsPerPixel / 8);
                    }
                    ASSERT_GE(TIFFWriteTile(tif, tile.data(), x, y, 0, static_cast<tsample_t>(p)), 0);
                }
            }
        }
    } else {
        // Two rows per strip make an image of 5 rows span three strips, the last one short.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2u);
        for (int p = 0; p < planes; ++p) {
            for (std::uint32_t y = 0; y < t.height; ++y) {
                // TIFFWriteScanline takes a non-const buffer, so it gets a copy of the row and
                // t.data stays as it is.
                std::vector<std::uint8_t> row(t.data.begin() + (p * t.height + y) * rowBytes,
                                              t.data.begin() + (p * t.height + y + 1) * rowBytes);
                ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, static_cast<tsample_t>(p)), 1);
            }
        }
    }
    // Closing flushes the last strip and writes the directory, so the file cannot be read before
    // this.
    TIFFClose(tif);
}

// ---- PNG

void writeRawPng(const std::filesystem::path& path, const RawPng& p) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports errors by jumping back here, where setjmp then
    // returns nonzero. The first pass returns 0 and goes on.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        FAIL() << "libpng failed";
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, p.width, p.height, p.bitDepth, p.colorType,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    std::vector<png_color> palette;
    for (const auto& c : p.palette) palette.push_back({c[0], c[1], c[2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!p.transparency.empty()) {
        // The last argument is null because this form gives one alpha per palette entry; entries
        // beyond the end of the list are opaque.
        png_set_tRNS(png, info, p.transparency.data(), static_cast<int>(p.transparency.size()), nullptr);
    }
    if (!p.icc.empty()) {
        png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, p.icc.data(), static_cast<png_uint_32>(p.icc.size()));
    }
    if (!p.exif.empty()) {
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(p.exif.size()), const_cast<png_bytep>(p.exif.data()));
    }
    // Writes the header and the chunks set so far, so palette, transparency, profile and EXIF must
    // all be set before it.
    png_write_info(png, info);
    // Gives 7 passes for Adam7 and 1 otherwise. Every pass is fed all rows, and libpng picks the
    // pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    // The row size comes from the data, so height must not be 0 and rows must hold exactly height
    // packed rows. No byte swapping is set up, so 16-bit samples must already be big-endian.
    const std::size_t rowBytes = p.rows.size() / p.height;
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < p.height; ++y) {
            png_write_row(png, const_cast<png_bytep>(p.rows.data() + y * rowBytes));
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// ---- JPEG

void writeRawJpeg(const std::filesystem::path& path, const RawJpeg& j) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before jpeg_create_compress, which may already report
    // errors. The standard one ends the process on a fatal error, so there is no failure path
    // here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(j.width);
    info.image_height = static_cast<JDIMENSION>(j.height);
    info.input_components = j.components;
    info.in_color_space = j.components == 1 ? JCS_GRAYSCALE : j.components == 3 ? JCS_RGB : JCS_CMYK;
    // Picks its defaults from in_color_space, so that is set first; quality, progression and
    // density follow because this call would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, j.quality, TRUE);
    if (j.progressive) jpeg_simple_progression(&info);
    if (j.densityUnit != 0) {
        // Density is stored in the JFIF header, which libjpeg leaves out by default for CMYK, so
        // it is switched on explicitly.
        info.write_JFIF_header = TRUE;
        info.density_unit = static_cast<UINT8>(j.densityUnit);
        info.X_density = static_cast<UINT16>(j.xDensity);
        info.Y_density = static_cast<UINT16>(j.yDensity);
    }
    jpeg_start_compress(&info, TRUE);
    // The profile goes into marker segments, which are accepted only after jpeg_start_compress and
    // before the first scanline.
    if (!j.icc.empty()) jpeg_write_icc_profile(&info, j.icc.data(), static_cast<unsigned>(j.icc.size()));
    const std::size_t rowBytes = static_cast<std::size_t>(j.width) * j.components;
    // jpeg_write_scanlines advances next_scanline itself, so the loop needs no counter.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(j.pixels.data() + info.next_scanline * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

// ---- Profiles

namespace {

// Takes over the profile and closes it, so callers must not use it afterwards. The first call only
// asks for the size, the second fills the buffer.
std::vector<std::uint8_t> save(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A made-up but smooth ink model, called for each grid point of the table. No ink gives L 100 with
// a and b 0, full black gives L 0, and full cyan alone gives L 70, a -30, b -30.
cmsInt32Number cmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    cmsCIELab lab;
    lab.L = 100.0 * (1 - k) * (1 - 0.3 * c - 0.4 * m - 0.1 * y);
    lab.a = 60.0 * (m - 0.5 * c - 0.2 * y) * (1 - k);
    lab.b = 60.0 * (y - 0.5 * c - 0.3 * m) * (1 - k);
    cmsFloat2LabEncoded(out, &lab);
    // A zero return would stop the sampling early.
    return TRUE;
}

}  // namespace

std::vector<std::uint8_t> grayProfileBytes(double gamma) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    // The profile holds its own copy of the curve, so this one can be freed before saving.
    cmsFreeToneCurve(curve);
    return save(profile);
}

std::vector<std::uint8_t> rgbProfileBytes(double gamma, bool printerClass) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.68, 0.31, 1.0}, {0.22, 0.70, 1.0}, {0.14, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    // All three channels point to one curve, which is why it is freed only once.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    // Changes only the class in the header; the primaries and curves stay the same, so the two
    // variants describe the same colours.
    if (printerClass) cmsSetDeviceClass(profile, cmsSigOutputClass);
    return save(profile);
}

std::vector<std::uint8_t> cmykProfileBytes() {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // Set before the tags are written, because Little CMS chooses the stored form of the table by
    // the profile version.
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    // Nine grid points on each of four inks make 9 * 9 * 9 * 9 = 6561 nodes of three values. The
    // null table leaves them to be filled by the sampler on the next line.
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, cmykToLab, nullptr, 0);
    // The pipeline now owns the table, so freeing the pipeline below frees both, once the tag has
    // its own copy.
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
    // Only the direction from CMYK to Lab is written, so the profile can serve as a source but not
    // as a destination.
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsPipelineFree(pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    return save(profile);
}

// Reads through stream buffer iterators, which do not skip whitespace bytes. A file that cannot be
// opened gives an empty vector, not an error.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace imaging_test
