/*
 * Checks the ICC profile writer byte by byte, from the bottom up: number encodings first, then
 * single tag elements, the 128-byte header, and last the assembled file. Expected bytes are
 * written out by hand or read back with the icc_test helpers, and multi-byte values are big-endian
 * throughout. The tag builders return blobs already padded to a multiple of four, which lets the
 * assembly tests expect them back to back with no gaps.
 */
#include "app/color/icc_profile_writer.h"

#include "icc_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace color;

namespace {

using namespace ICCProfileWriter;
using icc_test::u16;
using icc_test::u32;

// The writer appends to a buffer, so starting from an empty one leaves just the encoded number to
// compare.
Bytes s15(double value) {
    Bytes bytes;
    appendS15Fixed16(value, bytes);
    return bytes;
}

// The value is scaled by 65536 and stored as a signed 32-bit number: 0.9642 gives 63189.8, rounded
// to 63190, or 0xF6D6. Values beyond the range stop at its ends instead of wrapping, and NaN
// becomes zero.
TEST(ICCNumbers, S15Fixed16RoundsHalfAwayFromZeroAndClamps) {
    const struct {
        double value;
        Bytes expected;
    } cases[] = {
        {1.0, {0x00, 0x01, 0x00, 0x00}},          {0.9642, {0x00, 0x00, 0xF6, 0xD6}},
        {0.8249, {0x00, 0x00, 0xD3, 0x2D}},       {-1.0, {0xFF, 0xFF, 0x00, 0x00}},
        {0.5 / 65536, {0x00, 0x00, 0x00, 0x01}},   // a half rounds away from zero …
        {-0.5 / 65536, {0xFF, 0xFF, 0xFF, 0xFF}},  // … on both sides
        {0.49 / 65536, {0x00, 0x00, 0x00, 0x00}}, {40000.0, {0x7F, 0xFF, 0xFF, 0xFF}},
        {-40000.0, {0x80, 0x00, 0x00, 0x00}},     {std::nan(""), {0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) EXPECT_EQ(s15(c.value), c.expected) << c.value;
}

// L* is scaled by 652.8, so 50 gives 32640 (0x7F80). a* and b* are shifted by 128 and scaled by
// 256, so 0 gives 0x8000 and 127 gives 0xFF00. NaN encodes as 0x0000 in every channel, which for
// a* is the low end and not neutral.
TEST(ICCNumbers, Lab16EncodingClampsEachChannel) {
    const struct {
        double L, a, b;
        std::array<std::uint16_t, 3> expected;
    } cases[] = {
        {50, 0, 0, {0x7F80, 0x8000, 0x8000}},
        {100, 127, -128, {0xFF00, 0xFF00, 0x0000}},
        {100.5, 300, -300, {0xFF00, 0xFF00, 0x0000}},
        {-3, 0, 0, {0x0000, 0x8000, 0x8000}},
        {0.0007, 0, 0, {0x0000, 0x8000, 0x8000}},  // 0.457 rounds down
        {std::nan(""), std::nan(""), 0, {0x0000, 0x0000, 0x8000}},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeICCLab16(c.L, c.a, c.b), c.expected) << c.L << " " << c.a << " " << c.b;
}

TEST(ICCNumbers, LabToXYZUsesTheD50WhiteWithYOne) {
    const ICCXYZ white = labToICCXYZ(100, 0, 0);
    EXPECT_DOUBLE_EQ(white.x, 0.9642);
    EXPECT_DOUBLE_EQ(white.y, 1.0);
    EXPECT_DOUBLE_EQ(white.z, 0.8249);
    EXPECT_EQ(labToICCXYZ(130, 0, 0).y, 1.0);  // L* is clamped
    // For a neutral colour Y is ((L* + 16) / 116) cubed, here (66 / 116)³ ≈ 0.18419.
    EXPECT_NEAR(labToICCXYZ(50, 0, 0).y, 0.18419, 1e-5);
    EXPECT_NEAR(labToICCXYZ(0, 0, 0).y, 0.0, 1e-12);
    // a* and b* are not clamped: a strong a* moves X well past what 127 would.
    EXPECT_GT(labToICCXYZ(50, 200, 0).x, labToICCXYZ(50, 127, 0).x);
}

// The size is 12 bytes of signature, reserved field and count, then the text with its terminator,
// then 78 further bytes, rounded up to a multiple of four. Empty text gives 12 + 1 + 78 = 91,
// padded to 92. The count includes the terminator, hence 1 and 11.
TEST(ICCTags, DescriptionElementLayout) {
    const Bytes empty = makeDescTag("");
    ASSERT_EQ(empty.size(), 92u);
    EXPECT_EQ(icc_test::text(empty, 0, 4), "desc");
    EXPECT_EQ(u32(empty, 4), 0u);
    EXPECT_EQ(u32(empty, 8), 1u);
    for (std::size_t i = 12; i < empty.size(); ++i) EXPECT_EQ(empty[i], 0) << i;

    const Bytes ten = makeDescTag("0123456789");
    ASSERT_EQ(ten.size(), 104u);  // 101 bytes, padded
    EXPECT_EQ(u32(ten, 8), 11u);
    EXPECT_EQ(icc_test::text(ten, 12, 10), "0123456789");
    for (std::size_t i = 22; i < ten.size(); ++i) EXPECT_EQ(ten[i], 0) << i;

    // Text outside ASCII is never converted partly: the whole description becomes empty.
    EXPECT_EQ(makeDescTag("Café proof"), empty);
}

TEST(ICCTags, TextAndXYZElements) {
    const Bytes text = makeTextTag("abc");
    EXPECT_EQ(text, (Bytes{'t', 'e', 'x', 't', 0, 0, 0, 0, 'a', 'b', 'c', 0}));
    // Eight bytes of prefix, four letters and a terminator make 13, padded to 16; "abc" fills 12
    // exactly and gets no padding.
    EXPECT_EQ(makeTextTag("abcd").size(), 16u);
    EXPECT_EQ(makeTextTag("é"), (Bytes{'t', 'e', 'x', 't', 0, 0, 0, 0, 0, 0, 0, 0}));

    EXPECT_EQ(makeXYZTag(100, 0, 0), (Bytes{'X',  'Y',  'Z',  ' ',  0,    0,    0,    0,    0x00, 0x00,
                                            0xF6, 0xD6, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xD3, 0x2D}));
}

// The unpadded size is 52 + 2 × 1536 + 6g³ bytes, so g = 5 gives 3874. Odd grids end two bytes
// short of a multiple of four and need padding, while the even grid of 6 needs none.
TEST(ICCTags, Lut16FramingAndSizes) {
    const struct {
        int gridPoints;
        std::size_t unpadded, padded;
    } cases[] = {{33, 218746, 218748}, {17, 32602, 32604}, {5, 3874, 3876}, {6, 4420, 4420}};
    for (const auto& c : cases) {
        const auto g = static_cast<std::size_t>(c.gridPoints);
        std::vector<std::uint16_t> input(768), output(768), clut(3 * g * g * g);
        // The three tables get different patterns, so swapped or shifted tables would show up when
        // parsed back. For the larger grids i * 7 passes 65535 and wraps in the cast, which is
        // harmless here.
        for (std::size_t i = 0; i < 768; ++i) {
            input[i] = static_cast<std::uint16_t>(i);
            output[i] = static_cast<std::uint16_t>(60000 - i);
        }
        for (std::size_t i = 0; i < clut.size(); ++i) clut[i] = static_cast<std::uint16_t>(i * 7);
        const Bytes lut = makeLut16Tag(c.gridPoints, input, clut, output);
        EXPECT_EQ(lut16Size(c.gridPoints), c.unpadded);
        ASSERT_EQ(lut.size(), c.padded) << c.gridPoints;
        EXPECT_EQ(icc_test::text(lut, 0, 4), "mft2");
        EXPECT_EQ(u32(lut, 4), 0u);
        EXPECT_EQ(lut[8], 3);
        EXPECT_EQ(lut[9], 3);
        EXPECT_EQ(lut[10], c.gridPoints);
        EXPECT_EQ(lut[11], 0);
        // The nine matrix entries form the identity: indices 0, 4 and 8 are the diagonal, and
        // 0x10000 is 1.0 in this fixed-point format.
        for (int i = 0; i < 9; ++i) EXPECT_EQ(u32(lut, 12 + 4 * i), i % 4 == 0 ? 0x10000u : 0u) << i;
        EXPECT_EQ(u16(lut, 48), 256);
        EXPECT_EQ(u16(lut, 50), 256);
        const icc_test::Lut16 parsed = icc_test::parseLut16(lut);
        EXPECT_EQ(parsed.input, input);
        EXPECT_EQ(parsed.clut, clut);
        EXPECT_EQ(parsed.output, output);
        for (std::size_t i = c.unpadded; i < c.padded; ++i) EXPECT_EQ(lut[i], 0);
    }
}

TEST(ICCHeader, GoldenBytes) {
    // The date field is compared as fixed bytes too, so the header must not depend on the clock.
    Bytes expected = {0x12, 0x34, 0x56, 0x78, ' ',  ' ',  ' ', ' ', 0x02, 0x10, 0x00, 0x00, 'p',  'r',  't',
                      'r',  'R',  'G',  'B',  ' ',  'L',  'a', 'b', ' ',  0x07, 0xE9, 0x00, 0x01, 0x00, 0x01,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'a', 'c', 's',  'p',  'A',  'P',  'P',  'L'};
    expected.resize(64, 0);  // flags, manufacturer, model, attributes
    // From byte 64: the rendering intent, the D50 white as XYZ, and the creator signature at byte
    // 80.
    const Bytes tail = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF6, 0xD6, 0x00, 0x01,
                        0x00, 0x00, 0x00, 0x00, 0xD3, 0x2D, 'R',  'I',  'R',  'A'};
    expected.insert(expected.end(), tail.begin(), tail.end());
    expected.resize(128, 0);
    EXPECT_EQ(makeICCHeader(0x12345678, "prtr", "RGB ", "Lab ", 0, "RIRA"), expected);
    EXPECT_EQ(u32(makeICCHeader(1, "prtr", "RGB ", "Lab ", 3, "RIRA"), 64), 3u);
}

// The table ends at 128 + 4 + 5 × 12 = 192, and the eight zero bytes bring the first tag to 200.
TEST(ICCAssembly, FiveTagsStartAt200WithEightZeroBytesAfterTheTable) {
    std::vector<PendingTag> tags = {
        {"desc", makeDescTag("x")}, {"cprt", makeTextTag("c")}, {"wtpt", makeXYZTag(100, 0, 0)},
        {"A2B0", Bytes(12, 0xAA)},  {"B2A0", Bytes(8, 0xBB)},
    };
    const Bytes profile = assembleICCProfile(tags);
    EXPECT_EQ(u32(profile, 0), profile.size());
    EXPECT_EQ(profile.size() % 4, 0u);
    EXPECT_EQ(icc_test::text(profile, 36, 4), "acsp");
    const auto rows = icc_test::tagTable(profile);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].offset, 200u);
    for (std::size_t i = 192; i < 200; ++i) EXPECT_EQ(profile[i], 0) << i;
    std::uint32_t expectedOffset = 200;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].sig, tags[i].sig);
        EXPECT_EQ(rows[i].offset, expectedOffset);
        EXPECT_EQ(rows[i].size, tags[i].blob.size());
        EXPECT_EQ(icc_test::slice(profile, rows[i].offset, rows[i].size), tags[i].blob);
        // Offsets can simply be summed because every blob here is a multiple of four long: 200 +
        // 92 + 12 + 20 + 12 + 8 = 344 bytes in all.
        expectedOffset += rows[i].size;
    }
    EXPECT_EQ(profile.size(), expectedOffset);
}

TEST(ICCAssembly, LinkedRowsRepeatTheirTargetAndStoreNoData) {
    std::vector<PendingTag> tags = {{"desc", makeDescTag("")}, {"A2B0", Bytes(16, 0xA0)}, {"B2A0", Bytes(20, 0xB0)}};
    const Bytes unlinked = assembleICCProfile(tags);
    // Each link pairs a new signature with an index into tags, so 1 means A2B0 and 2 means B2A0.
    // Linked rows follow the real ones in the table, in the order given.
    const Bytes profile = assembleICCProfile(tags, {{"A2B1", 1}, {"B2A1", 2}, {"A2B2", 1}});
    const auto rows = icc_test::tagTable(profile);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].offset, 212u);  // 128 + 4 + 6 × 12 + 8
    EXPECT_EQ(rows[3].sig, "A2B1");
    EXPECT_EQ(rows[3].offset, rows[1].offset);
    EXPECT_EQ(rows[3].size, rows[1].size);
    EXPECT_EQ(rows[4].offset, rows[2].offset);
    EXPECT_EQ(rows[5].offset, rows[1].offset);
    // The three extra rows cost 36 bytes of table and nothing else.
    EXPECT_EQ(profile.size(), unlinked.size() + 36);
}

}  // namespace
