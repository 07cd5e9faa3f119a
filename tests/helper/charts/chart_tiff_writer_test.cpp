/*
 * Checks the TIFF files that TIFFWriter::rgb builds in memory, first byte by byte and then through
 * independent readers. The layout tests take a file apart with u16, u32 and directory, which
 * expect little-endian numbers and a directory at offset 8, so the expected offsets can be worked
 * out by hand. The limit tests pin which sizes, resolutions and profile lengths are refused. The
 * fixture at the end saves files into a temporary folder, where LibTIFF, Little CMS and the
 * tiffinfo tool must agree with what was written.
 */
#include "helper/charts/chart_tiff_writer.h"

#include "helper/charts/tiff_test_reader.h"
#include "platform/files.h"
#include "platform/tool_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace charts;

namespace {

// Reads four bytes, lowest first, by shifting in the highest byte first: 20 BF 02 00 gives
// 0x0002BF20 = 180000. The cast to unsigned char keeps bytes from 0x80 up from being
// sign-extended, and at() throws on a file that is too short instead of reading past its end.
std::uint32_t u32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}

std::uint16_t u16(const std::string& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                                      (static_cast<unsigned char>(bytes.at(offset + 1)) << 8));
}

// One 12-byte directory entry as stored. The value field holds the value itself when it fits in
// four bytes; otherwise it holds the file offset of the data, as for the three bits-per-sample
// numbers and the two resolutions.
struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

// Reads the entry count at offset 8 and then the 12-byte entries from offset 10. A 2-byte value
// can be read as 32 bits here because the unused upper half of its field is 0.
std::vector<Entry> directory(const std::string& file) {
    std::vector<Entry> entries;
    const std::uint16_t count = u16(file, 8);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 10 + 12 * i;
        entries.push_back({u16(file, at), u16(file, at + 2), u32(file, at + 4), u32(file, at + 8)});
    }
    return entries;
}

// Bytes 3, 10, 17 and so on, modulo 256. Since 7 is odd, no value repeats within 256 bytes, so
// shifted, swapped or missing pixels show up in a comparison.
std::vector<std::uint8_t> ramp(std::size_t bytes) {
    std::vector<std::uint8_t> pixels(bytes);
    for (std::size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return pixels;
}

// The offsets add up from the layout: 8 header bytes, a 2-byte count and 13 entries of 12 bytes
// end at 166. Four bytes for the next directory lead to 170, three 2-byte sample depths to 176,
// and two 8-byte resolutions to 192, where the three pixel bytes start. That makes 195 bytes.
TEST(TIFFWriterLayout, OnePixelWithoutAProfile) {
    const std::vector<std::uint8_t> pixel = {10, 20, 30};
    const std::string file = TIFFWriter::rgb(pixel, 1, 1, 180);
    ASSERT_EQ(file.size(), 195u);
    // The length is given because the fourth byte is NUL, which would otherwise end the string
    // early.
    EXPECT_EQ(file.substr(0, 4), std::string("II\x2A\x00", 4));
    EXPECT_EQ(u32(file, 4), 8u);
    EXPECT_EQ(file.substr(192), "\x0A\x14\x1E");

    const std::vector<Entry> expected = {
        {256, 4, 1, 1},   {257, 4, 1, 1}, {258, 3, 3, 170}, {259, 3, 1, 1}, {262, 3, 1, 2},
        {273, 4, 1, 192}, {277, 3, 1, 3}, {278, 4, 1, 1},   {279, 4, 1, 3}, {282, 5, 1, 176},
        {283, 5, 1, 184}, {284, 3, 1, 1}, {296, 3, 1, 2},
    };
    const auto entries = directory(file);
    // Stops the test on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].tag, expected[i].tag) << i;
        EXPECT_EQ(entries[i].type, expected[i].type) << i;
        EXPECT_EQ(entries[i].count, expected[i].count) << i;
        EXPECT_EQ(entries[i].value, expected[i].value) << i;
    }
    EXPECT_EQ(u32(file, 166), 0u) << "no next directory";
    EXPECT_EQ(u16(file, 170), 8);
    EXPECT_EQ(u16(file, 172), 8);
    EXPECT_EQ(u16(file, 174), 8);
    EXPECT_EQ(u32(file, 176), 180000u);
    EXPECT_EQ(u32(file, 180), 1000u);
    EXPECT_EQ(u32(file, 184), 180000u);
    EXPECT_EQ(u32(file, 188), 1000u);
    // A 2-byte value fills the first half of its field; the second half is 0.
    EXPECT_EQ(u16(file, 10 + 12 * 3 + 10), 0);
}

// The extra entry moves everything after the directory by 12 bytes, so the sample depths sit at
// 182 and the profile starts at 204. The pixels follow without padding: a 1-byte profile puts them
// at the odd offset 205. An empty profile still gets its entry, with a count of 0, unlike a
// profile that is not passed.
TEST(TIFFWriterLayout, ProfileComesBeforeThePixelsAndItsEntryLast) {
    for (const std::size_t profileBytes : {std::size_t{0}, std::size_t{1}, std::size_t{131}}) {
        const std::string profile(profileBytes, '\xA5');
        const auto pixels = ramp(2 * 3 * 3);
        const std::string file = TIFFWriter::rgb(pixels, 2, 3, 300, profile);
        const auto entries = directory(file);
        ASSERT_EQ(entries.size(), 14u) << profileBytes;
        EXPECT_EQ(entries.back().tag, 34675);
        EXPECT_EQ(entries.back().type, 7);
        EXPECT_EQ(entries.back().count, profileBytes);
        EXPECT_EQ(entries.back().value, 204u);
        EXPECT_EQ(entries[2].value, 182u) << "bits per sample";
        EXPECT_EQ(entries[5].value, 204u + profileBytes) << "strip offset";
        EXPECT_EQ(entries[9].value, 188u);
        EXPECT_EQ(entries[10].value, 196u);
        EXPECT_EQ(u32(file, 178), 0u);
        EXPECT_EQ(file.substr(204, profileBytes), profile);
        EXPECT_EQ(file.substr(204 + profileBytes), std::string(pixels.begin(), pixels.end()));
        EXPECT_EQ(file.size(), 204 + profileBytes + pixels.size());
    }
}

// 299.9996 dpi becomes 299999.6 and rounds up to 300000, while 0.0005 becomes 0.5 and rounds up to
// 1. The last case is the largest numerator 32 bits can hold.
TEST(TIFFWriterLayout, ResolutionIsTheThousandfoldRoundedOverAThousand) {
    const struct {
        double dpi;
        std::uint32_t numerator;
    } cases[] = {
        {180, 180000},
        {299.9996, 300000},
        {299.9, 299900},
        {0, 0},
        {0.0004, 0},
        {0.0005, 1},
        {-0.0004, 0},  // rounds to zero: still a whole number from 0 up
        {4294967.295, 4294967295u},
    };
    const std::vector<std::uint8_t> pixel = {0, 0, 0};
    for (const auto& c : cases) {
        const std::string file = TIFFWriter::rgb(pixel, 1, 1, c.dpi);
        EXPECT_EQ(u32(file, 176), c.numerator) << c.dpi;
        EXPECT_EQ(u32(file, 184), c.numerator) << c.dpi;
        EXPECT_EQ(u32(file, 188), 1000u) << c.dpi;
    }
}

TEST(TIFFWriterLayout, EqualInputsGiveIdenticalBytes) {
    const auto pixels = ramp(5 * 4 * 3);
    EXPECT_EQ(TIFFWriter::rgb(pixels, 5, 4, 180, std::string("icc")),
              TIFFWriter::rgb(pixels, 5, 4, 180, std::string("icc")));
}

TEST(TIFFWriterLayout, PixelsFilledInPlaceGiveTheSameFile) {
    const auto pixels = ramp(4 * 3 * 3);
    const std::string copied = TIFFWriter::rgb(pixels, 4, 3, 240, std::string("profile"));
    std::size_t offered = 0;
    // This overload hands out the pixel area of the file itself, so the span must be exactly 4 x 3
    // x 3 = 36 bytes long.
    const std::string filled = TIFFWriter::rgb(4, 3, 240, std::string("profile"), [&](std::span<std::uint8_t> out) {
        offered = out.size();
        std::copy(pixels.begin(), pixels.end(), out.begin());
    });
    EXPECT_EQ(offered, pixels.size());
    EXPECT_EQ(filled, copied);
    bool called = false;
    EXPECT_THROW(TIFFWriter::rgb(1, 1, -5, std::nullopt, [&](std::span<std::uint8_t>) { called = true; }),
                 TIFFWriter::LimitError);
    EXPECT_FALSE(called) << "refused before any pixel is asked for";
}

// The writer refuses what a TIFF cannot carry instead of building a file whose directory lies.
TEST(TIFFWriterLimits, RefusesInputsThatDoNotFit) {
    const std::vector<std::uint8_t> pixel = {1, 2, 3};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 4294967.2956 dpi is the closest miss: times a thousand it rounds to 4294967296, one more
    // than 32 bits can hold. resolutionNumerator must refuse the same values by returning nothing.
    for (const double dpi : {nan, inf, -inf, -1.0, 1e10, 4294967.2956}) {
        EXPECT_THROW(TIFFWriter::rgb(pixel, 1, 1, dpi), TIFFWriter::LimitError) << dpi;
        EXPECT_FALSE(TIFFWriter::resolutionNumerator(dpi)) << dpi;
    }
    EXPECT_THROW(TIFFWriter::rgb(pixel, 2, 1, 180), TIFFWriter::LimitError) << "too few pixel bytes";
    EXPECT_THROW(TIFFWriter::rgb(ramp(4), 1, 1, 180), TIFFWriter::LimitError) << "too many pixel bytes";
    // The product of -1 x -1 x 3 is 3, which matches the pixel bytes, so the signs have to be
    // checked separately.
    EXPECT_THROW(TIFFWriter::rgb(pixel, -1, -1, 180), TIFFWriter::LimitError);
    // 2^32 x 1 x 3 bytes wraps to a small number in 32 bits; the check must not.
    EXPECT_THROW(TIFFWriter::rgb(pixel, std::int64_t{1} << 32, 1, 180), TIFFWriter::LimitError);
    try {
        TIFFWriter::rgb(pixel, 1, 1, nan);
        FAIL();
    } catch (const TIFFWriter::LimitError& error) {
        EXPECT_STREQ(error.what(), "a resolution of nan dpi cannot be written into a TIFF file");
    }
}

TEST(TIFFWriterLimits, FitsIsExactAtTheBoundary) {
    const std::int64_t max = std::numeric_limits<std::uint32_t>::max();
    EXPECT_TRUE(TIFFWriter::fitsTIFF(0, 0));
    EXPECT_TRUE(TIFFWriter::fitsTIFF(max / 3, 1));  // 4294967295 bytes exactly
    EXPECT_FALSE(TIFFWriter::fitsTIFF(max / 3 + 1, 1));
    EXPECT_TRUE(TIFFWriter::fitsTIFF(37837, 37837));  // 4294898307 bytes
    EXPECT_FALSE(TIFFWriter::fitsTIFF(37838, 37838));
    // The product is 0 here, but a side of 2^32 does not fit its own 32-bit field.
    EXPECT_FALSE(TIFFWriter::fitsTIFF(max + 1, 0));
    EXPECT_FALSE(TIFFWriter::fitsTIFF(0, max + 1));
    // Multiplying these sides overflows even 64 bits, so the check must come to its answer without
    // relying on that product.
    EXPECT_FALSE(
        TIFFWriter::fitsTIFF(std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()));
    // The third argument is the profile length. With max - 204 the pixels start at 204 + max - 204
    // = max, the last offset 32 bits can hold; one byte more does not fit. The limit is on the
    // offset, as the three pixel bytes already end beyond it.
    EXPECT_TRUE(TIFFWriter::fitsTIFF(1, 1, max - 204));
    EXPECT_FALSE(TIFFWriter::fitsTIFF(1, 1, max - 203));
}

// GoogleTest builds a new fixture for each test, so tests do not share a folder. Within one test,
// save reuses the same name and replaces the earlier image.
class TIFFWriterReadBack : public ::testing::Test {
protected:
    platform::TemporaryDirectory folder{"tiff-writer"};

    std::filesystem::path save(const std::string& bytes) {
        const auto path = folder.path() / "image.tif";
        platform::writeFileAtomically(path, bytes);
        return path;
    }
};

// The resolution is stored as 300000 / 1000, so LibTIFF reports 300 although 299.9996 was passed
// in. The ramp and a real profile must come back unchanged, with all five rows in a single strip.
TEST_F(TIFFWriterReadBack, LibtiffReadsTagsPixelsAndTheProfile) {
    const std::string profile = platform::readFile(testing_support::fixture("helper/charts/sRGB Profile.icc"));
    const std::int64_t width = 7, height = 5;
    const auto pixels = ramp(static_cast<std::size_t>(width * height * 3));
    const auto path = save(TIFFWriter::rgb(pixels, width, height, 299.9996, profile));

    const tiff_test::ReadImage image = tiff_test::readTIFF(path);
    EXPECT_EQ(image.width, 7u);
    EXPECT_EQ(image.height, 5u);
    EXPECT_EQ(image.samplesPerPixel, 3);
    EXPECT_EQ(image.bitsPerSample, 8);
    EXPECT_EQ(image.compression, COMPRESSION_NONE);
    EXPECT_EQ(image.photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(image.planarConfiguration, PLANARCONFIG_CONTIG);
    EXPECT_EQ(image.resolutionUnit, RESUNIT_INCH);
    EXPECT_EQ(image.rowsPerStrip, 5u);
    EXPECT_EQ(image.strips, 1u);
    EXPECT_FLOAT_EQ(image.xResolution, 300.0f);
    EXPECT_FLOAT_EQ(image.yResolution, 300.0f);
    ASSERT_TRUE(image.iccProfile);
    EXPECT_EQ(*image.iccProfile, profile);
    EXPECT_EQ(image.pixels, pixels);

    // Little CMS opens the profile as it comes out of the file.
    cmsHPROFILE opened =
        cmsOpenProfileFromMem(image.iccProfile->data(), static_cast<cmsUInt32Number>(image.iccProfile->size()));
    // The calls below need a valid handle, so a failed open ends the test here.
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(cmsGetColorSpace(opened), cmsSigRgbData);
    cmsCloseProfile(opened);
}

// The text "xyz" is no valid ICC profile, but the writer stores the bytes as given and tiffinfo
// only has to report that the tag is there.
TEST_F(TIFFWriterReadBack, TiffinfoAcceptsFilesWithAndWithoutAProfile) {
    const auto pixels = ramp(3 * 2 * 3);
    for (const std::optional<std::string>& profile :
         {std::optional<std::string>(), std::optional<std::string>("xyz")}) {
        const auto path = save(TIFFWriter::rgb(pixels, 3, 2, 180, profile));
        const auto info = platform::runTool({"tiffinfo", path.string()});
        ASSERT_TRUE(info.succeeded()) << info.standardError;
        EXPECT_NE(info.standardOutput.find("Image Width: 3 Image Length: 2"), std::string::npos) << info.standardOutput;
        EXPECT_NE(info.standardOutput.find("Resolution: 180, 180 pixels/inch"), std::string::npos)
            << info.standardOutput;
        EXPECT_NE(info.standardOutput.find("Photometric Interpretation: RGB color"), std::string::npos);
        // LibTIFF prints warnings to standard error without failing, so an empty stream is a
        // stricter check than the exit status above.
        EXPECT_EQ(info.standardError, "");
        EXPECT_EQ(info.standardOutput.find("ICC Profile") != std::string::npos, profile.has_value())
            << info.standardOutput;
    }
}

}  // namespace
