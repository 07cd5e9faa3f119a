// Shared by the tests of the curve-probe commands (probe, read-ramp, identify) and the image decoding under
// them: in-process runs with their own home and working folder, and image files written with the image
// libraries themselves (libtiff, libpng, libjpeg) and profiles made with Little CMS, so the decoder is
// checked against files it did not write.
#pragma once

#include "helper/cli/commands.h"
#include "platform/files.h"
#include "support/test_support.h"

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace probe_test {

// The order of the members matters: runCommand fills them by position, and since `out` and `err`
// have the same type, swapping them would still compile.
struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

// Puts a program name in front of the arguments, as a real argv has, and catches both streams in
// memory. Home and working folder are set on the context before runProgram, so the test process
// keeps its own current directory.
inline Outcome runCommand(const std::vector<std::string>& arguments, const std::filesystem::path& home,
                          const std::filesystem::path& cwd) {
    std::vector<std::string> argv = {"pellor-lr"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::ostringstream out;
    std::ostringstream err;
    cli::CommandContext context(argv, out, err);
    context.home = home;
    context.cwd = cwd;
    const int status = cli::runProgram(context);
    return {out.str(), err.str(), status};
}

// A final newline does not give an extra empty line, but an empty line in between is kept:
// "a\n\nb\n" gives three entries and an empty text gives none.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// MARK: - ICC profiles

// An ICC profile of the given kind whose description is `description`.
inline std::string iccProfile(bool gray, const std::string& description) {
    cmsHPROFILE profile = nullptr;
    if (gray) {
        // Little CMS stores its own copy of the curve in the profile, so the curve is freed here
        // and not together with the profile.
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
        profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
        cmsFreeToneCurve(curve);
    } else {
        profile = cmsCreate_sRGBProfile();
    }
    // Replaces the description that comes with the built-in profile. cmsWriteTag stores a copy, so
    // the text can be freed before the profile is saved.
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description.c_str());
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    // With a null buffer the call only reports the size needed; the second call then fills a
    // string of just that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// MARK: - TIFF

struct TIFFSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    // Counts the extra channels too: RGB with alpha is 4 here, with one entry in `extraSamples`.
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t bitsPerSample = 8;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::vector<std::uint16_t> extraSamples;
    // When set, each channel is stored as an image of its own, and `sample` gets the plane number
    // as its `s`.
    bool separatePlanes = false;
    std::optional<std::uint32_t> tileSize;  // square tiles of this size (a multiple of 16)
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    std::optional<std::string> iccProfile;
    // Sets the byte order of the file only; the sample values are given the same way in both
    // cases.
    bool bigEndian = false;
    // Sample s of the pixel at (x, y): an unsigned level, or the bits of a float for float samples.
    std::function<std::uint32_t(std::uint32_t x, std::uint32_t y, std::uint16_t s)> sample =
        [](std::uint32_t, std::uint32_t, std::uint16_t) { return 0u; };
};

// Copies the bits instead of converting the number, so 1.0f gives 0x3F800000. A cast would give 1.
inline std::uint32_t floatBits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Packs samples of `bits` bits as the library takes them: whole bytes in the machine's order for 8, 16, 24
// and 32 bits (the library swaps them for the file), most significant bit first otherwise.
inline std::vector<std::uint8_t> packSamples(const std::vector<std::uint32_t>& samples, unsigned bits) {
    std::vector<std::uint8_t> bytes;
    if (bits == 8 || bits == 16 || bits == 24 || bits == 32) {
        // Every sample takes whole bytes here, so the size needs no rounding: five 24-bit samples
        // take 15 bytes.
        bytes.resize(samples.size() * bits / 8);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (bits == 8) bytes[i] = static_cast<std::uint8_t>(samples[i]);
            if (bits == 16) {
                const auto v = static_cast<std::uint16_t>(samples[i]);
                std::memcpy(&bytes[2 * i], &v, 2);
            }
            if (bits == 24) {
                // The machine's order, which is little-endian on every machine this builds for.
                for (int b = 0; b < 3; ++b) bytes[3 * i + b] = static_cast<std::uint8_t>(samples[i] >> (8 * b));
            }
            if (bits == 32) std::memcpy(&bytes[4 * i], &samples[i], 4);
        }
        return bytes;
    }
    // Rounds up to whole bytes: five 4-bit samples are 20 bits and take 3 bytes, the last four
    // bits being padding. The bytes must start at zero because the loop only sets bits. The
    // padding comes at the end of the call, so callers pack one row at a time to make each row
    // start on a byte.
    bytes.assign((samples.size() * bits + 7) / 8, 0);
    std::uint64_t bit = 0;
    for (const std::uint32_t sample : samples) {
        // `bit` runs on across samples: its upper part picks the byte, its low three bits the
        // place counted from the top. Two 12-bit samples 0xABC and 0xDEF become AB CD EF.
        for (int b = static_cast<int>(bits) - 1; b >= 0; --b, ++bit) {
            if ((std::uint64_t{sample} >> b) & 1u) bytes[bit >> 3] |= static_cast<std::uint8_t>(0x80u >> (bit & 7));
        }
    }
    return bytes;
}

inline void writeTIFF(const std::filesystem::path& path, const TIFFSpec& spec) {
    // In libtiff's mode string the second letter is the byte order, "b" for big-endian and "l" for
    // little-endian; it does not mean binary as it does for fopen.
    TIFF* tiff = TIFFOpen(path.c_str(), spec.bigEndian ? "wb" : "wl");
    if (!tiff) throw std::runtime_error("cannot create " + path.string());
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spec.samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, spec.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, spec.sampleFormat);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, spec.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, spec.compression);
    // Has to come after the compression tag, because libtiff knows the predictor only once a codec
    // that supports it has been chosen.
    if (spec.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, spec.predictor);
    if (spec.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    if (spec.photometric == PHOTOMETRIC_PALETTE) {
        // TIFF wants 2^bits entries for each colour, 256 for 8-bit samples. One array of zeros
        // serves all three, so every index shows as black.
        std::vector<std::uint16_t> map(std::size_t{1} << spec.bitsPerSample, 0);
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (!spec.extraSamples.empty())
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(spec.extraSamples.size()),
                     spec.extraSamples.data());
    if (spec.iccProfile)
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(spec.iccProfile->size()),
                     spec.iccProfile->data());

    // Separate planes mean many planes of one sample each; otherwise there is one plane with all
    // samples side by side. The loops below serve both layouts.
    const std::uint16_t planes = spec.separatePlanes ? spec.samplesPerPixel : 1;
    const std::uint16_t samplesInPlane = spec.separatePlanes ? 1 : spec.samplesPerPixel;
    auto packRow = [&](std::uint32_t y, std::uint32_t x0, std::uint32_t columns, std::uint16_t plane) {
        std::vector<std::uint32_t> samples;
        for (std::uint32_t x = x0; x < x0 + columns; ++x) {
            for (std::uint16_t s = 0; s < samplesInPlane; ++s) {
                // Tiles reach past the right and bottom edges of the image. Those places are
                // filled with zero, and `sample` is never called with a coordinate outside the
                // image.
                const bool inside = x < spec.width && y < spec.height;
                samples.push_back(inside ? spec.sample(x, y, spec.separatePlanes ? plane : s) : 0);
            }
        }
        return packSamples(samples, spec.bitsPerSample);
    };
    if (spec.tileSize) {
        const std::uint32_t size = *spec.tileSize;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, size);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, size);
        for (std::uint16_t plane = 0; plane < planes; ++plane) {
            for (std::uint32_t ty = 0; ty < spec.height; ty += size) {
                // Each tile is written at full size. With a width of 20 and tiles of 16 there are
                // two across, at 0 and 16, and the second holds 4 real columns and 12 of padding.
                for (std::uint32_t tx = 0; tx < spec.width; tx += size) {
                    std::vector<std::uint8_t> tile;
                    for (std::uint32_t r = 0; r < size; ++r) {
                        const auto row = packRow(ty + r, tx, size, plane);
                        tile.insert(tile.end(), row.begin(), row.end());
                    }
                    TIFFWriteTile(tiff, tile.data(), tx, ty, 0, plane);
                }
            }
        }
    } else {
        // Aims at strips of about 8192 pixels: a width of 100 gives 81 rows, and a width above
        // 8192 still gives one. The inner max avoids a division by zero.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::max<std::uint32_t>(1, 8192 / std::max(1u, spec.width)));
        // Planes are on the outside so that the rows of each strip are written in sequence, which
        // libtiff needs for compressed data.
        for (std::uint16_t plane = 0; plane < planes; ++plane) {
            for (std::uint32_t y = 0; y < spec.height; ++y) {
                // Packed anew for each call and not const, since libtiff may swap the bytes in the
                // caller's buffer.
                auto row = packRow(y, 0, spec.width, plane);
                TIFFWriteScanline(tiff, row.data(), y, plane);
            }
        }
    }
    // Closing also writes the directory with the tags; until then the file cannot be read as a
    // TIFF.
    TIFFClose(tiff);
}

// MARK: - PNG

struct PNGSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int colourType = PNG_COLOR_TYPE_GRAY;
    int bitDepth = 8;
    bool interlaced = false;
    std::optional<std::string> iccProfile;
    std::optional<std::uint16_t> transparentGray;  // a tRNS colour key for gray images
    // Channel c of the pixel at (x, y), as a level of the bit depth.
    std::function<std::uint32_t(std::uint32_t x, std::uint32_t y, int c)> sample = [](std::uint32_t, std::uint32_t,
                                                                                      int) { return 0u; };
};

inline void writePNG(const std::filesystem::path& path, const PNGSpec& spec) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot create " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256, png_color{0, 0, 0});
    if (spec.colourType == PNG_COLOR_TYPE_PALETTE) {
        // Entry i has red i and no green or blue, so a decoded pixel shows which index it came
        // from. Only the first 2^bitDepth entries are stored, 16 at 4 bits.
        for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = {static_cast<png_byte>(i), 0, 0};
        png_set_PLTE(png, info, palette.data(), 1 << spec.bitDepth);
    }
    if (spec.iccProfile)
        png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(spec.iccProfile->data()),
                     static_cast<png_uint_32>(spec.iccProfile->size()));
    png_color_16 key{};
    if (spec.transparentGray) {
        key.gray = *spec.transparentGray;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // libpng derives the count from the colour type, so `sample` is asked for one channel for gray
    // or palette, two for gray with alpha, three for RGB and four for RGBA.
    const int channels = png_get_channels(png, info);
    std::vector<std::vector<std::uint8_t>> rows;
    for (std::uint32_t y = 0; y < spec.height; ++y) {
        std::vector<std::uint32_t> samples;
        for (std::uint32_t x = 0; x < spec.width; ++x)
            for (int c = 0; c < channels; ++c) samples.push_back(spec.sample(x, y, c));
        std::vector<std::uint8_t> row;
        // PNG stores 16-bit samples with the high byte first, so 0x1234 must become 12 34.
        // packSamples would use the machine's order, which suits libtiff but not this call.
        if (spec.bitDepth == 16) {
            for (const auto sample : samples) {
                row.push_back(static_cast<std::uint8_t>(sample >> 8));
                row.push_back(static_cast<std::uint8_t>(sample & 0xFF));
            }
        } else {
            row = packSamples(samples, static_cast<unsigned>(spec.bitDepth));
        }
        rows.push_back(std::move(row));
    }
    std::vector<png_bytep> pointers;
    // The pointers are taken only when all rows are in place. png_write_image needs the whole
    // image at once because an interlaced file goes over the rows in seven passes.
    for (auto& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// MARK: - JPEG

// A baseline JPEG at quality 100: 1 (gray), 3 (RGB) or 4 (CMYK) components.
inline void writeJPEG(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int components,
                      const std::function<std::uint8_t(std::uint32_t x, std::uint32_t y, int c)>& sample) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot create " + path.string());
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The error handler must be in place before jpeg_create_compress, which can already report
    // errors through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : (components == 3 ? JCS_RGB : JCS_CMYK);
    // Chooses its settings from in_color_space, so that field must be set first; the quality comes
    // afterwards because this call would reset it.
    jpeg_set_defaults(&info);
    // Even at 100 the result is lossy, and RGB is by default stored as YCbCr with reduced colour
    // resolution. Decoded values therefore need a tolerance, above all at sharp colour edges.
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * components);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) row[static_cast<std::size_t>(x) * components + c] = sample(x, y, c);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

}  // namespace probe_test
