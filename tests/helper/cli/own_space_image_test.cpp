/*
 * Checks decodeOwnSpaceImage by making small TIFF, PNG and JPEG files with known samples, decoding
 * their bytes and comparing the result with expected values. There are three kinds of outcome: no
 * image at all, an image that reports its size and depth but is not drawn, or a drawn one with
 * samples in its buffer. The buffer of a refused image is expected to be empty, so the tests
 * assert the drawing state before they index samples. A colour pixel takes four samples in the
 * buffer, the last a zero padding, and a gray pixel takes one.
 */
#include "helper/cli/own_space_image.h"

#include "platform/files.h"
#include "probe_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace cli;

namespace {

using Drawing = OwnSpaceImage::Drawing;
using probe_test::TIFFSpec;

// A little-endian 8-bit gray TIFF that declares width x height pixels in one strip of a single byte.
std::string grayTIFFHeader(std::uint32_t width, std::uint32_t height) {
    // The length is passed because the signature ends in a zero byte, at which a constructor given
    // only the pointer would stop.
    std::string bytes("II*\0", 4);
    auto put16 = [&](std::uint16_t v) { bytes.push_back(char(v & 0xFF)), bytes.push_back(char(v >> 8)); };
    auto put32 = [&](std::uint32_t v) {
        for (int b = 0; b < 4; ++b) bytes.push_back(char((v >> (8 * b)) & 0xFF));
    };
    // The directory follows at once, at offset 8, right behind the signature and this offset
    // itself.
    put32(8);
    // The tags ascend, as TIFF requires. The height appears twice, for the image and for the rows
    // of its strip, so that one strip covers the whole image however large it claims to be.
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> entries = {
        {256, width}, {257, height}, {258, 8}, {259, 1}, {262, 1}, {273, 8}, {277, 1}, {278, height}, {279, 1},
    };
    put16(static_cast<std::uint16_t>(entries.size()));
    for (const auto& [tag, value] : entries) {
        put16(tag);
        // TIFF entries state the type of their value: 3 is a 16-bit number and 4 a 32-bit one.
        const bool shortValue = tag == 258 || tag == 259 || tag == 262 || tag == 277;
        put16(shortValue ? 3 : 4);
        put32(1);
        // The value field is four bytes wide whatever the type, so a 16-bit value goes first and
        // two zero bytes fill the rest. Every entry thus stays 12 bytes long.
        if (shortValue) {
            put16(static_cast<std::uint16_t>(value));
            put16(0);
        } else {
            put32(value);
        }
    }
    // A zero offset says that no further directory follows. The file is then 8 + 2 + 9 * 12 + 4 =
    // 122 bytes long, whatever width and height it declares.
    put32(0);
    return bytes;
}

class OwnSpaceImageTest : public testing::Test {
protected:
    // The decoder gets only the file's bytes and the limit, so the name and extension of the path
    // have no influence on the result.
    std::optional<OwnSpaceImage> decode(const std::filesystem::path& path,
                                        std::uint64_t maximum = defaultMaximumSampleBufferBytes) {
        return decodeOwnSpaceImage(platform::readFile(path), maximum);
    }

    std::optional<OwnSpaceImage> decodeTIFF(const TIFFSpec& spec) {
        // All cases share one file name, so each writes its file and decodes it before the next
        // case takes the name over.
        const auto path = folder.path() / "image.tif";
        probe_test::writeTIFF(path, spec);
        return decode(path);
    }

    // Every sample of row 0, padding included.
    static std::vector<std::uint32_t> firstRow(const OwnSpaceImage& image) {
        std::vector<std::uint32_t> samples;
        const SampleBuffer& buffer = image.buffer;
        // Row 0 starts at byte 0 of the buffer. The count is in samples, not pixels: a colour
        // image 3 pixels wide yields 12 values, every fourth of them padding.
        for (std::size_t i = 0; i < static_cast<std::size_t>(image.width) * buffer.samplesPerPixel; ++i) {
            const std::size_t at = i * buffer.bytesPerSample();
            // 16-bit samples lie in the buffer low byte first, whatever the byte order of the
            // file: bytes 2 and 1 make 2 + 256 * 1 = 258.
            samples.push_back(buffer.bitsPerSample == 16 ? buffer.bytes[at] + 256u * buffer.bytes[at + 1]
                                                         : buffer.bytes[at]);
        }
        return samples;
    }

    // GoogleTest builds a new fixture for each test, so files are shared between the cases of one
    // test but not between tests.
    platform::TemporaryDirectory folder;
};

// Full scale in the file must become full scale in the buffer. Depths up to 12 bits land in 8-bit
// samples, and 16 bits or more in 16-bit ones, while bitsPerComponent keeps the depth of the file.
TEST_F(OwnSpaceImageTest, GrayTIFFOfEveryDepthScalesToTheBuffersDepth) {
    struct Case {
        std::uint16_t bits;
        std::uint16_t format;
        std::vector<std::uint32_t> levels;
        int bufferBits;
        std::vector<std::uint32_t> expected;
    };
    // Small depths are stretched, not shifted: 2 of 3 becomes 2 * 255 / 3 = 170, and 8 of 15
    // becomes 136. Larger ones shrink: 2048 of 4095 becomes 128. Floating-point 0.5 gives 32767.5,
    // rounded up to 32768, and the negative value is clamped to 0.
    const std::vector<Case> cases = {
        {1, SAMPLEFORMAT_UINT, {0, 1, 1, 0}, 8, {0, 255, 255, 0}},
        {2, SAMPLEFORMAT_UINT, {0, 3, 2, 1}, 8, {0, 255, 170, 85}},
        {4, SAMPLEFORMAT_UINT, {0, 15, 8, 1}, 8, {0, 255, 136, 17}},
        {8, SAMPLEFORMAT_UINT, {0, 255, 128, 1}, 8, {0, 255, 128, 1}},
        {12, SAMPLEFORMAT_UINT, {0, 4095, 2048, 16}, 8, {0, 255, 128, 1}},
        {16, SAMPLEFORMAT_UINT, {0, 65535, 32768, 1}, 16, {0, 65535, 32768, 1}},
        {24, SAMPLEFORMAT_UINT, {0, 16777215, 8388608, 256}, 16, {0, 65535, 32768, 1}},
        {32, SAMPLEFORMAT_UINT, {0, 4294967295u, 2147483648u, 65537}, 16, {0, 65535, 32768, 1}},
        {32,
         SAMPLEFORMAT_IEEEFP,
         {probe_test::floatBits(0), probe_test::floatBits(1), probe_test::floatBits(0.5f),
          probe_test::floatBits(-0.25f)},
         16,
         {0, 65535, 32768, 0}},
    };
    // The expected samples are the same for both byte orders, so the order of the file must not
    // show in the buffer.
    for (const bool bigEndian : {false, true}) {
        for (const auto& c : cases) {
            TIFFSpec spec;
            spec.width = static_cast<std::uint32_t>(c.levels.size());
            spec.height = 3;
            spec.bitsPerSample = c.bits;
            spec.sampleFormat = c.format;
            spec.bigEndian = bigEndian;
            spec.sample = [&](std::uint32_t x, std::uint32_t, std::uint16_t) { return c.levels[x]; };
            const auto image = decodeTIFF(spec);
            const std::string title = std::to_string(c.bits) + (bigEndian ? " bits, big-endian" : " bits");
            ASSERT_TRUE(image.has_value()) << title;
            // This has to stop the test, since firstRow indexes the buffer without checking its
            // size.
            ASSERT_EQ(image->drawing, Drawing::drawn) << title;
            EXPECT_EQ(image->components, 1) << title;
            EXPECT_EQ(image->bitsPerComponent, c.bits) << title;
            EXPECT_EQ(image->buffer.samplesPerPixel, 1) << title;
            EXPECT_EQ(image->buffer.bitsPerSample, c.bufferBits) << title;
            // Rows are packed with no filling at the end: four 16-bit gray samples take 4 * 2 = 8
            // bytes.
            EXPECT_EQ(image->buffer.bytesPerRow, c.levels.size() * (c.bufferBits / 8)) << title;
            EXPECT_EQ(firstRow(*image), c.expected) << title;
            EXPECT_EQ(image->colourSpaceName, std::nullopt) << title;
        }
    }
}

// The layout and compression of the file must not matter: strips, tiles, separate planes and
// compressed data all have to give the same interleaved pixels.
TEST_F(OwnSpaceImageTest, RGBTIFFFillsThreeSamplesAndAPadding) {
    struct Case {
        std::string title;
        TIFFSpec spec;
    };
    // Takes the spec by value and overwrites only size, depth and pixels, so the layout or
    // compression set by the caller survives.
    auto rgb = [](TIFFSpec spec) {
        // Neither side is a multiple of the tile size 16, so the last column and the last row of
        // tiles reach past the image. The largest red value, 1000 * 39 = 39000, still fits 16
        // bits.
        spec.width = 40;
        spec.height = 20;
        spec.samplesPerPixel = 3;
        spec.photometric = PHOTOMETRIC_RGB;
        spec.bitsPerSample = 16;
        // Red counts columns, green rows, blue is fixed.
        spec.sample = [](std::uint32_t x, std::uint32_t y, std::uint16_t s) {
            return s == 0 ? 1000u * x : (s == 1 ? 1000u * y : 7u);
        };
        return spec;
    };
    TIFFSpec planes;
    planes.separatePlanes = true;
    TIFFSpec tiles;
    tiles.tileSize = 16;
    TIFFSpec tiledPlanes;
    tiledPlanes.tileSize = 16;
    tiledPlanes.separatePlanes = true;
    TIFFSpec lzw;
    lzw.compression = COMPRESSION_LZW;
    // The predictor stores differences between neighbouring pixels. If it were not undone, red
    // would read 1000 in every column after the first instead of 1000 * x.
    lzw.predictor = PREDICTOR_HORIZONTAL;
    TIFFSpec deflate;
    deflate.compression = COMPRESSION_ADOBE_DEFLATE;
    deflate.bigEndian = true;
    const std::vector<Case> cases = {
        {"strips", rgb({})},
        {"separate planes", rgb(planes)},
        {"tiles", rgb(tiles)},
        {"tiled planes", rgb(tiledPlanes)},
        {"LZW with predictor", rgb(lzw)},
        {"deflate, big-endian", rgb(deflate)},
    };
    for (const auto& c : cases) {
        const auto image = decodeTIFF(c.spec);
        ASSERT_TRUE(image.has_value()) << c.title;
        ASSERT_EQ(image->drawing, Drawing::drawn) << c.title;
        EXPECT_EQ(image->components, 3) << c.title;
        EXPECT_EQ(image->buffer.samplesPerPixel, 4) << c.title;
        EXPECT_EQ(image->buffer.bytesPerRow, 40u * 4 * 2) << c.title;
        for (std::size_t y = 0; y < 20; ++y) {
            for (std::size_t x = 0; x < 40; ++x) {
                ASSERT_EQ(image->buffer.firstSample(y, x), 1000u * x) << c.title << " " << x << "," << y;
                // A pixel takes 4 samples of 2 bytes, with green at byte 2, blue at 4 and the
                // padding at 6. For x = 1 and y = 2 the pixel starts at 2 * 320 + 8 = 648, and
                // green, at 650, must be 2000.
                const std::size_t at = y * image->buffer.bytesPerRow + x * 8;
                ASSERT_EQ(image->buffer.bytes[at + 2] + 256u * image->buffer.bytes[at + 3], 1000u * y) << c.title;
                ASSERT_EQ(image->buffer.bytes[at + 4] + 256u * image->buffer.bytes[at + 5], 7u) << c.title;
                ASSERT_EQ(image->buffer.bytes[at + 6] + 256u * image->buffer.bytes[at + 7], 0u) << c.title;
            }
        }
    }
}

// Compositing over black leaves colour times alpha, and the alpha itself does not reach the
// buffer: a colour pixel has 0 in its fourth sample, and a gray one has no further sample.
TEST_F(OwnSpaceImageTest, AlphaIsCompositedOverBlack) {
    struct Case {
        std::string title;
        std::uint16_t photometric;
        std::uint16_t bits;
        std::vector<std::uint16_t> extra;
        std::vector<std::uint32_t> pixel;  // colour samples, then the extra sample
        std::vector<std::uint32_t> expected;
    };
    // Unassociated colour is multiplied here, 200 * 128 / 255 = 100.4 giving 100. Associated
    // colour already holds the product and must stay as it is. An unspecified extra sample is not
    // alpha, so its 0 must not blacken the pixel. In the last case 0 means white and is inverted
    // to 255.
    const std::vector<Case> cases = {
        {"unassociated", PHOTOMETRIC_RGB, 8, {EXTRASAMPLE_UNASSALPHA}, {200, 100, 50, 128}, {100, 50, 25, 0}},
        {"associated", PHOTOMETRIC_RGB, 8, {EXTRASAMPLE_ASSOCALPHA}, {100, 50, 25, 128}, {100, 50, 25, 0}},
        {"unspecified extra", PHOTOMETRIC_RGB, 8, {EXTRASAMPLE_UNSPECIFIED}, {200, 100, 50, 0}, {200, 100, 50, 0}},
        {"gray, 16-bit", PHOTOMETRIC_MINISBLACK, 16, {EXTRASAMPLE_UNASSALPHA}, {65535, 32768}, {32768}},
        {"transparent", PHOTOMETRIC_MINISBLACK, 8, {EXTRASAMPLE_UNASSALPHA}, {255, 0}, {0}},
        {"white is zero", PHOTOMETRIC_MINISWHITE, 8, {}, {0}, {255}},
    };
    for (const auto& c : cases) {
        TIFFSpec spec;
        spec.photometric = c.photometric;
        spec.bitsPerSample = c.bits;
        // The count includes the extra sample, which TIFF counts among the samples of a pixel.
        spec.samplesPerPixel = static_cast<std::uint16_t>(c.pixel.size());
        spec.extraSamples = c.extra;
        spec.sample = [&](std::uint32_t, std::uint32_t, std::uint16_t s) { return c.pixel[s]; };
        const auto image = decodeTIFF(spec);
        ASSERT_TRUE(image.has_value()) << c.title;
        ASSERT_EQ(image->drawing, Drawing::drawn) << c.title;
        // The expected values describe a single pixel, so this comparison relies on the default
        // width of TIFFSpec being 1.
        EXPECT_EQ(firstRow(*image), c.expected) << c.title;
    }
}

// A space that cannot be drawn in is not a failure to decode: the image still comes back with its
// size, components and depth, only without pixels. The sample format counts too, as signed and
// 64-bit floating-point samples are refused in spaces that are drawn otherwise.
TEST_F(OwnSpaceImageTest, RefusesSpacesItCannotDrawIn) {
    struct Case {
        std::string title;
        std::uint16_t photometric;
        std::uint16_t samples;
        std::uint16_t bits;
        std::uint16_t format;
        int components;
    };
    const std::vector<Case> cases = {
        {"CMYK", PHOTOMETRIC_SEPARATED, 4, 8, SAMPLEFORMAT_UINT, 4},
        {"CMYK, 16-bit", PHOTOMETRIC_SEPARATED, 4, 16, SAMPLEFORMAT_UINT, 4},
        {"palette", PHOTOMETRIC_PALETTE, 1, 8, SAMPLEFORMAT_UINT, 1},
        {"Lab", PHOTOMETRIC_CIELAB, 3, 8, SAMPLEFORMAT_UINT, 3},
        {"signed gray", PHOTOMETRIC_MINISBLACK, 1, 16, SAMPLEFORMAT_INT, 1},
        {"double RGB", PHOTOMETRIC_RGB, 3, 64, SAMPLEFORMAT_IEEEFP, 3},
    };
    for (const auto& c : cases) {
        TIFFSpec spec;
        spec.width = 8;
        spec.photometric = c.photometric;
        spec.samplesPerPixel = c.samples;
        spec.bitsPerSample = c.bits;
        spec.sampleFormat = c.format;
        const auto image = decodeTIFF(spec);
        ASSERT_TRUE(image.has_value()) << c.title;
        EXPECT_EQ(image->drawing, Drawing::undrawableSpace) << c.title;
        EXPECT_EQ(image->components, c.components) << c.title;
        EXPECT_EQ(image->bitsPerComponent, c.bits) << c.title;
        EXPECT_EQ(image->width, 8) << c.title;
        EXPECT_TRUE(image->buffer.bytes.empty()) << c.title;
    }
}

TEST_F(OwnSpaceImageTest, NamesTheSpaceAfterAMatchingEmbeddedProfile) {
    struct Case {
        std::uint16_t photometric;
        std::uint16_t samples;
        // Selects the kind of space the profile describes, independently of the photometric of the
        // image, so that the two can be made to disagree.
        bool grayProfile;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases = {
        {PHOTOMETRIC_MINISBLACK, 1, true, "Gray Gamma 2.2 test"},
        {PHOTOMETRIC_RGB, 3, false, "Display test"},
        // A profile of another kind of space describes nothing this image holds.
        {PHOTOMETRIC_MINISBLACK, 1, false, std::nullopt},
        {PHOTOMETRIC_RGB, 3, true, std::nullopt},
    };
    for (const auto& c : cases) {
        TIFFSpec spec;
        spec.photometric = c.photometric;
        spec.samplesPerPixel = c.samples;
        spec.iccProfile = probe_test::iccProfile(c.grayProfile, c.grayProfile ? "Gray Gamma 2.2 test" : "Display test");
        const auto image = decodeTIFF(spec);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->colourSpaceName, c.name);
    }
    // A profile whose colour-space signature no enumerator names (FF FF FF FF at offset 16) describes nothing
    // either; the signature is compared as a number.
    {
        TIFFSpec spec;
        std::string profile = probe_test::iccProfile(true, "Unknown space");
        // The replacement below covers bytes 16 to 19, so the profile must have at least 20.
        ASSERT_GE(profile.size(), 20u);
        // Four bytes replace four, so the length of the profile and the place of everything behind
        // them stay the same.
        profile.replace(16, 4, "\xFF\xFF\xFF\xFF");
        spec.iccProfile = profile;
        const auto image = decodeTIFF(spec);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->colourSpaceName, std::nullopt);
    }
    probe_test::PNGSpec png;
    png.iccProfile = probe_test::iccProfile(true, "Gray from PNG");
    probe_test::writePNG(folder.path() / "gray.png", png);
    EXPECT_EQ(decode(folder.path() / "gray.png")->colourSpaceName, "Gray from PNG");
}

// The same scaling and compositing rules as for TIFF apply to PNG, and alpha is not counted in
// components: gray with alpha has 1 and RGBA has 3.
TEST_F(OwnSpaceImageTest, ReadsPNG) {
    struct Case {
        std::string title;
        probe_test::PNGSpec spec;
        int components;
        int bufferBits;
        std::vector<std::uint32_t> expected;  // row 0, every sample
    };
    auto png = [](int colourType, int bitDepth, std::function<std::uint32_t(std::uint32_t, std::uint32_t, int)> sample,
                  bool interlaced = false) {
        probe_test::PNGSpec spec;
        // This size also exercises interlacing: the second Adam7 pass starts at column 4 and so is
        // empty at width 3, and nine rows reach into a second block of eight.
        spec.width = 3;
        spec.height = 9;
        spec.colourType = colourType;
        spec.bitDepth = bitDepth;
        spec.sample = std::move(sample);
        spec.interlaced = interlaced;
        return spec;
    };
    // The first channel gets the level and the others half of it, rounded down, so 65535 gives
    // 32767. The levels are captured by value because the returned function outlives the
    // parameter.
    auto byColumn = [](std::vector<std::uint32_t> levels) {
        return [levels](std::uint32_t x, std::uint32_t, int c) { return c == 0 ? levels[x] : levels[x] / 2; };
    };
    probe_test::PNGSpec keyed = png(PNG_COLOR_TYPE_GRAY, 8, byColumn({10, 20, 30}));
    // Pixels of exactly this gray are fully transparent, so over black the 20 becomes 0 while 10
    // and 30 stay.
    keyed.transparentGray = 20;
    // The 16-bit level 258 has the different bytes 1 and 2, so swapping them would show as 513.
    // With alpha 0, 255, 0 across the row, gray 200 gives 0, 200, 0.
    const std::vector<Case> cases = {
        {"gray 1-bit", png(PNG_COLOR_TYPE_GRAY, 1, byColumn({0, 1, 1})), 1, 8, {0, 255, 255}},
        {"gray 4-bit", png(PNG_COLOR_TYPE_GRAY, 4, byColumn({0, 15, 8})), 1, 8, {0, 255, 136}},
        {"gray 8-bit", png(PNG_COLOR_TYPE_GRAY, 8, byColumn({0, 255, 128})), 1, 8, {0, 255, 128}},
        {"gray 16-bit", png(PNG_COLOR_TYPE_GRAY, 16, byColumn({0, 65535, 258})), 1, 16, {0, 65535, 258}},
        {"gray interlaced", png(PNG_COLOR_TYPE_GRAY, 8, byColumn({5, 6, 7}), true), 1, 8, {5, 6, 7}},
        {"gray with a colour key", keyed, 1, 8, {10, 0, 30}},
        {"gray and alpha",
         png(PNG_COLOR_TYPE_GRAY_ALPHA, 8,
             [](std::uint32_t x, std::uint32_t, int c) { return c == 0 ? 200u : 255u * (x % 2); }),
         1,
         8,
         {0, 200, 0}},
        {"RGB 16-bit",
         png(PNG_COLOR_TYPE_RGB, 16, byColumn({0, 65535, 1000})),
         3,
         16,
         {0, 0, 0, 0, 65535, 32767, 32767, 0, 1000, 500, 500, 0}},
        {"RGBA",
         png(PNG_COLOR_TYPE_RGB_ALPHA, 8, [](std::uint32_t, std::uint32_t, int c) { return c == 3 ? 128u : 200u; }),
         3,
         8,
         {100, 100, 100, 0, 100, 100, 100, 0, 100, 100, 100, 0}},
    };
    for (const auto& c : cases) {
        const auto path = folder.path() / "image.png";
        probe_test::writePNG(path, c.spec);
        const auto image = decode(path);
        ASSERT_TRUE(image.has_value()) << c.title;
        ASSERT_EQ(image->drawing, Drawing::drawn) << c.title;
        EXPECT_EQ(image->components, c.components) << c.title;
        // This is the depth of the file, not of the buffer: a 1-bit PNG reports 1 although its
        // samples are stored in 8 bits.
        EXPECT_EQ(image->bitsPerComponent, c.spec.bitDepth) << c.title;
        EXPECT_EQ(image->buffer.bitsPerSample, c.bufferBits) << c.title;
        EXPECT_EQ(firstRow(*image), c.expected) << c.title;
    }

    // A palette image holds one index per pixel, hence one component, and is refused like the
    // palette TIFF.
    const auto palette = folder.path() / "palette.png";
    probe_test::writePNG(palette, png(PNG_COLOR_TYPE_PALETTE, 8, byColumn({1, 2, 3})));
    const auto refused = decode(palette);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->drawing, Drawing::undrawableSpace);
    EXPECT_EQ(refused->components, 1);
    EXPECT_EQ(refused->bitsPerComponent, 8);
}

// JPEG is lossy, so the pictures are flat and one sample, at row 8 and column 20, is compared
// within a small tolerance.
TEST_F(OwnSpaceImageTest, ReadsJPEG) {
    const auto gray = folder.path() / "gray.jpg";
    probe_test::writeJPEG(gray, 32, 16, 1, [](std::uint32_t, std::uint32_t, int) { return std::uint8_t{100}; });
    auto image = decode(gray);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->drawing, Drawing::drawn);
    EXPECT_EQ(image->components, 1);
    EXPECT_EQ(image->bitsPerComponent, 8);
    EXPECT_NEAR(image->buffer.firstSample(8, 20), 100.0, 1.0);

    const auto colour = folder.path() / "colour.jpg";
    // Only the first channel is 180, so finding 180 in the first sample also shows that the
    // channel order is kept.
    probe_test::writeJPEG(colour, 32, 16, 3, [](std::uint32_t, std::uint32_t, int c) {
        return static_cast<std::uint8_t>(c == 0 ? 180 : 60);
    });
    image = decode(colour);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->drawing, Drawing::drawn);
    EXPECT_EQ(image->components, 3);
    EXPECT_EQ(image->buffer.samplesPerPixel, 4);
    EXPECT_NEAR(image->buffer.firstSample(8, 20), 180.0, 2.0);

    // Four components are refused before any pixel matters, so the value written here is
    // arbitrary.
    const auto cmyk = folder.path() / "cmyk.jpg";
    probe_test::writeJPEG(cmyk, 32, 16, 4, [](std::uint32_t, std::uint32_t, int) { return std::uint8_t{9}; });
    image = decode(cmyk);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->drawing, Drawing::undrawableSpace);
    EXPECT_EQ(image->components, 4);
    EXPECT_EQ(image->bitsPerComponent, 8);
}

TEST_F(OwnSpaceImageTest, DamagedAndOversizedFilesAreNotRead) {
    // Real files, cut short.
    TIFFSpec tiffSpec;
    tiffSpec.width = 64;
    tiffSpec.height = 64;
    // The mask keeps the pattern within 8 bits.
    tiffSpec.sample = [](std::uint32_t x, std::uint32_t y, std::uint16_t) { return (x * y) & 0xFF; };
    probe_test::writeTIFF(folder.path() / "whole.tif", tiffSpec);
    probe_test::PNGSpec pngSpec;
    pngSpec.width = 64;
    pngSpec.height = 64;
    pngSpec.sample = [](std::uint32_t x, std::uint32_t y, int) { return (x * 7 + y * 3) & 0xFF; };
    probe_test::writePNG(folder.path() / "whole.png", pngSpec);
    probe_test::writeJPEG(folder.path() / "whole.jpg", 64, 64, 3,
                          [](std::uint32_t x, std::uint32_t y, int c) { return std::uint8_t((x * y + c) & 0xFF); });
    for (const char* name : {"whole.tif", "whole.png", "whole.jpg"}) {
        const std::string bytes = platform::readFile(folder.path() / name);
        // The uncut file has to decode first, or the cut ones below could fail for another reason.
        ASSERT_TRUE(decodeOwnSpaceImage(bytes).has_value()) << name;
        // Four bytes are only half a PNG signature. Forty get past the PNG header, which ends at
        // byte 33, and half the file cuts into what follows.
        for (const std::size_t length : {std::size_t{4}, std::size_t{40}, bytes.size() / 2}) {
            const auto image = decodeOwnSpaceImage(std::string_view(bytes).substr(0, length));
            // Either refusal will do, depending on whether the size could still be read. What must
            // not happen is that a partly read picture counts as drawn.
            EXPECT_TRUE(!image || image->drawing != Drawing::drawn) << name << " cut to " << length;
        }
    }

    // The last three are bare signatures: a recognised format without a size behind it must give
    // no image at all.
    for (const std::string& bytes : {std::string(), std::string("not an image"), std::string("II*\0", 4),
                                     std::string("\x89PNG\r\n\x1a\n"), std::string("\xFF\xD8\xFF")}) {
        EXPECT_FALSE(decodeOwnSpaceImage(bytes).has_value());
    }

    // Headers that declare far more pixels than the file holds: beyond what memory could take, and within it.
    for (const std::uint32_t side : {100000u, 3000u}) {
        // At one byte per pixel the 122-byte file claims 10,000,000,000 bytes of samples for the
        // first side and 9,000,000 for the second. The size is still reported, but no buffer may
        // be left behind.
        const auto image = decodeOwnSpaceImage(grayTIFFHeader(side, side));
        ASSERT_TRUE(image.has_value()) << side;
        EXPECT_EQ(image->width, side);
        EXPECT_EQ(image->drawing, Drawing::unreadablePixels) << side;
        EXPECT_TRUE(image->buffer.bytes.empty());
    }

    // A fine image is refused when its buffer would pass the limit.
    auto image = decode(folder.path() / "whole.tif", 64 * 64 - 1);
    // The buffer of this 8-bit gray image needs 64 * 64 = 4096 bytes, so a limit of 4095 is one
    // byte short.
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->drawing, Drawing::unreadablePixels);
    // The limit is inclusive: a buffer of exactly 4096 bytes is allowed.
    image = decode(folder.path() / "whole.tif", 64 * 64);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->drawing, Drawing::drawn);
}

}  // namespace
