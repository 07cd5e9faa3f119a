/*
 * Checks that tone curves survive the trip between percentages, point lists and the 16-bit words
 * of an acv file. The reader tests feed fixture files or raw byte strings to the path constructor
 * and to decode, then compare the points per channel and the alert shown on failure. The writer
 * tests build an object from a correction curve or a Lab ramp, set nChannels where the record
 * layout matters, and call acvBytes or fileBytes, which for a correction also fill
 * compCurvePoints. The saving tests queue a save panel answer before calling save, because the
 * scripted prompter stands in for the user.
 */
#include "app/curvefiles/photoshop_curve.h"

#include "app/color/color_values.h"

#include "platform/files.h"
#include "platform/prompter.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace color;
using namespace curvefiles;
using namespace documents;

namespace {

namespace fs = std::filesystem;
using Points = PhotoshopCurve_UInt16::Points;
using Words = std::vector<std::uint16_t>;

// Points are written output first, then input, which is also the word order in the file. A channel
// for which nothing was read holds this same two-point line.
const Points identity = {{0, 0}, {255, 255}};
// The identity line as a file record: the point count 2, then output and input for each point. A
// record of n points takes 1 + 2n words, here 5.
const Words identityRecord = {2, 0, 0, 255, 255};

fs::path acvFixture(const std::string& name) {
    return testing_support::fixture("app/curvefiles/acv/" + name);
}

// Copies the text byte for byte into unsigned values, because loadedCurve is compared as bytes and
// a plain char above 0x7F may be negative.
std::vector<std::uint8_t> fixtureBytes(const std::string& name) {
    const std::string text = testing_support::readText(acvFixture(name));
    return {text.begin(), text.end()};
}

// A correction curve holds one percentage per 8-bit level, so entry i is i / 255 of 100 %. Entry
// 51 is 20 %, which is level 51 again, so in the DN form the expected output equals the input.
std::vector<double> straightLine() {
    std::vector<double> curve;
    for (int i = 0; i < 256; ++i) curve.push_back(i / 255.0 * 100);
    return curve;
}

class AcvReaderTest : public ::testing::Test {
protected:
    platform::ScriptedPrompter prompter_;
    // Must be declared after prompter_: members are built in order and destroyed in reverse, so
    // the scope only ever refers to a live prompter.
    platform::ScopedPrompter scoped_{prompter_};

    // The count is asserted first so that alerts()[0] is not read from an empty list. A failing
    // ASSERT leaves this helper only, not the test that called it.
    void expectInvalidAlert() {
        ASSERT_EQ(prompter_.alerts().size(), 1u);
        EXPECT_EQ(prompter_.alerts()[0].title, "Can't process curve");
        EXPECT_EQ(prompter_.alerts()[0].message, "not a valid acv file");
        EXPECT_EQ(prompter_.alerts()[0].style, platform::AlertStyle::informational);
    }

    // A failed read must leave no half-filled object: the nine channels stay on the identity line
    // and the words, type and exportCurve stay empty. loadedCurve is left to the caller, because a
    // malformed file keeps its bytes while an absent one has none.
    static void expectDefaults(const PhotoshopCurve_UInt16& curve) {
        for (const Points* points : {&curve.compCurvePoints, &curve.rCurvePoints, &curve.gCurvePoints,
                                     &curve.bCurvePoints, &curve.cmykCompCurvePoints, &curve.cCurvePoints,
                                     &curve.mCurvePoints, &curve.yCurvePoints, &curve.kCurvePoints}) {
            EXPECT_EQ(*points, identity);
        }
        EXPECT_TRUE(curve.acvData.empty());
        EXPECT_FALSE(curve.type);
        EXPECT_FALSE(curve.exportCurve);
    }
};

TEST_F(AcvReaderTest, TwoRecordsGiveTheCompositeCurve) {
    const PhotoshopCurve_UInt16 curve(acvFixture("composite_two_records.acv"));
    EXPECT_TRUE(prompter_.alerts().empty());
    EXPECT_EQ(curve.compCurvePoints, (Points{{0, 0}, {128, 64}, {255, 255}}));
    EXPECT_EQ(curve.nChannels, 2);
    // The words are kept from the start of the file: version 4, record count 2, point count 3,
    // then the pairs (0, 0), (0x80, 0x40) = (128, 64) and (0xFF, 0xFF) = (255, 255).
    EXPECT_EQ(curve.acvData, (Words{4, 2, 3, 0, 0, 0x80, 0x40, 0xFF, 0xFF}));
    EXPECT_EQ(curve.loadedCurve, fixtureBytes("composite_two_records.acv"));
    EXPECT_EQ(curve.rCurvePoints, identity);
}

// The record count decides which fields are filled: 5 goes to the composite, red, green and blue
// curves, 6 to the CMYK ones. The composite of the other set must stay on the identity line, which
// catches records landing in the wrong set.
TEST_F(AcvReaderTest, RGBAndCMYKFilesFillTheirChannels) {
    const PhotoshopCurve_UInt16 rgb(acvFixture("rgb_five_records.acv"));
    EXPECT_EQ(rgb.nChannels, 5);
    EXPECT_EQ(rgb.compCurvePoints, (Points{{0, 0}, {120, 128}, {255, 255}}));
    EXPECT_EQ(rgb.rCurvePoints, (Points{{0, 10}, {255, 245}}));
    EXPECT_EQ(rgb.gCurvePoints, (Points{{20, 0}, {255, 255}}));
    EXPECT_EQ(rgb.bCurvePoints, (Points{{0, 0}, {60, 64}, {255, 255}}));
    EXPECT_EQ(rgb.cmykCompCurvePoints, identity);

    const PhotoshopCurve_UInt16 cmyk(acvFixture("cmyk_six_records.acv"));
    EXPECT_EQ(cmyk.nChannels, 6);
    EXPECT_EQ(cmyk.compCurvePoints, identity);
    EXPECT_EQ(cmyk.cCurvePoints, (Points{{0, 5}, {255, 255}}));
    EXPECT_EQ(cmyk.mCurvePoints, (Points{{0, 0}, {250, 255}}));
    EXPECT_EQ(cmyk.yCurvePoints, (Points{{0, 0}, {100, 128}, {255, 255}}));
    EXPECT_EQ(cmyk.kCurvePoints, (Points{{10, 0}, {255, 255}}));
    EXPECT_TRUE(prompter_.alerts().empty());
}

// The 19 bytes make nine words. 0x7F 0x02 counts as 2 records, 0x01 0x03 as 3 points and 0x11 0x80
// as level 128. Two records are announced but only one follows, and that is enough: for a count of
// 2 the composite record is the one that is needed.
TEST_F(AcvReaderTest, OnlyTheLowByteOfEachWordCounts) {
    // High bytes set everywhere past the first: the reader keeps low bytes only (an odd last byte is dropped).
    const std::string bytes = {0,    4,          0x7F, 2,    0x01, 3,          0, 0,          0, 0,
                               0x11, char(0x80), 0x22, 0x40, 0,    char(0xFF), 0, char(0xFF), 9};
    const auto curve = PhotoshopCurve_UInt16::decode(bytes);
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->acvData.size(), 9u);
    EXPECT_EQ(curve->compCurvePoints, (Points{{0, 0}, {128, 64}, {255, 255}}));
}

// A count with no known channel layout is not an error: the object reports the count, keeps its
// identity curves and shows no alert.
TEST_F(AcvReaderTest, OtherRecordCountsReadNothingSilently) {
    // Three points need six words after the point count, and only five are here. decode still
    // succeeds, which shows that with a count of 3 the records are not looked at.
    std::string bytes = {0, 4, 0, 3, 0, 3, 0, 0, 0, char(0x80), 0, 0x40, 0, char(0xFF), 0, char(0xFF)};
    const PhotoshopCurve_UInt16 many(acvFixture("count_255_ten_bytes.acv"));
    EXPECT_EQ(many.nChannels, 255);
    EXPECT_EQ(many.compCurvePoints, identity);
    const auto three = PhotoshopCurve_UInt16::decode(bytes);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->nChannels, 3);
    EXPECT_EQ(three->compCurvePoints, identity);
    EXPECT_TRUE(prompter_.alerts().empty());
}

TEST_F(AcvReaderTest, BadFilesShowTheAlertAndKeepTheDefaults) {
    for (const char* name : {"first_byte_01.acv", "three_bytes.acv", "record_past_end.acv"}) {
        // A fresh prompter for each file, so that the expected single alert belongs to this file
        // and does not add up over the loop.
        platform::ScriptedPrompter prompter;
        platform::ScopedPrompter scoped(prompter);
        const PhotoshopCurve_UInt16 curve(acvFixture(name));
        ASSERT_EQ(prompter.alerts().size(), 1u) << name;
        EXPECT_EQ(prompter.alerts()[0].title, "Can't process curve");
        // The raw bytes are kept even though they could not be read as a curve.
        EXPECT_EQ(curve.loadedCurve, fixtureBytes(name)) << name;
        expectDefaults(curve);
    }
    // The lengths are given explicitly because the bytes are zeros: a string built from a plain
    // char pointer would end at the first one. Lengths 0, 1 and 3 are all shorter than the
    // four-byte header.
    for (std::string bytes : {std::string(), std::string(1, '\0'), std::string(3, '\0')}) {
        EXPECT_FALSE(PhotoshopCurve_UInt16::decode(bytes)) << bytes.size() << " bytes";
    }
    // Exactly the header: two records announced and none there.
    EXPECT_FALSE(PhotoshopCurve_UInt16::decode(std::string{0, 4, 0, 2}));
    // A point count whose points stop one byte short.
    EXPECT_FALSE(PhotoshopCurve_UInt16::decode(std::string{0, 4, 0, 2, 0, 1, 0, 0, 0}));
}

// Nothing was loaded, so loadedCurve is unset here, unlike after a malformed file, but the alert
// is the same one.
TEST_F(AcvReaderTest, AMissingFileShowsTheAlert) {
    platform::TemporaryDirectory dir;
    const PhotoshopCurve_UInt16 curve(dir.path() / "absent.acv");
    expectInvalidAlert();
    EXPECT_FALSE(curve.loadedCurve);
    expectDefaults(curve);
}

// ---------- writers ----------

TEST(AcvCorrectionWriter, StraightLineGivesTheGoldenRGBFile) {
    PhotoshopCurve_UInt16 writer(acvType::correction, false, straightLine());
    EXPECT_EQ(writer.nChannels, 5);
    const Words words = writer.acvBytes();
    Words expected = {4, 5, 16, 0, 0};
    // The curve is sampled at inputs 19, 37 … 253, every 18 levels, which gives 14 points. With
    // the fixed ends (0, 0) and (255, 255) that makes the 16 announced in the third word.
    for (int k = 19; k <= 253; k += 18) expected.insert(expected.end(), {std::uint16_t(k), std::uint16_t(k)});
    expected.insert(expected.end(), {255, 255});
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), identityRecord.begin(), identityRecord.end());
    EXPECT_EQ(words, expected);
    EXPECT_EQ(writer.compCurvePoints.size(), 16u);
    // Called after acvBytes on the same object, so this also shows that building the words twice
    // does not change or extend the result.
    EXPECT_EQ(writer.fileBytes(), fixtureBytes("straight_line_correction.acv"));
}

// A sampled point is kept only if its output moves more than two levels from the last one. For a
// flat 50 %, 127.5 truncates to 127 at input 19, which is kept against 0; the later samples repeat
// 127 and drop out, and the end point is added regardless.
TEST(AcvCorrectionWriter, PointsAreThinnedByMoreThanTwoLevels) {
    const std::vector<double> flat(256, 50.0);
    EXPECT_EQ(PhotoshopCurve_UInt16::correctionPointsDN(flat), (Points{{0, 0}, {127, 19}, {255, 255}}));

    // A step: dark until input 100, then full. Only the jump and its first neighbour survive the thinning.
    std::vector<double> step(256, 0.0);
    // The samples at 19 … 91 give level 0 and drop out against the start point. Input 109 is the
    // first sample past the jump, so it carries the 255.
    for (std::size_t i = 100; i < 256; ++i) step[i] = 100;
    EXPECT_EQ(PhotoshopCurve_UInt16::correctionPointsDN(step), (Points{{0, 0}, {255, 109}, {255, 255}}));

    // Values outside 0 … 100 are pinned to the file's levels rather than wrapping.
    std::vector<double> wild(256, 130.0);
    wild[19] = -20;
    const Points pinned = PhotoshopCurve_UInt16::correctionPointsDN(wild);
    for (const auto& point : pinned) EXPECT_LE(point.output, 255);
    // The −20 at input 19 is pinned to 0 and thinned away against (0, 0), so the first point kept
    // is the next sample, input 37, with 130 % pinned to 255.
    EXPECT_EQ(pinned[1], (PhotoshopCurve_UInt16::Point{255, 37}));
}

TEST(AcvCorrectionWriter, CorrectionsOutsideTheRangeAreClampedToTheFileLevels) {
    // A level is 0 … 255 in the file: −5 % becomes 0 (not its magnitude, 12) and 120 % becomes 255 (not 306), in
    // both point forms; the thinning then compares the clamped levels.
    using P = PhotoshopCurve_UInt16::Point;
    const struct {
        double correction;
        Points dn;
        Points positive;
    } cases[] = {
        {-5, Points{{0, 0}, {255, 255}}, Points{{0, 0}, {255, 255}}},
        {120, Points{{0, 0}, P{255, 19}, {255, 255}}, Points{{0, 0}, P{19, 255}, {255, 255}}},
    };
    for (const auto& c : cases) {
        const std::vector<double> curve(256, c.correction);
        EXPECT_EQ(PhotoshopCurve_UInt16::correctionPointsDN(curve), c.dn) << c.correction;
        EXPECT_EQ(PhotoshopCurve_UInt16::correctionPointsPositive(curve), c.positive) << c.correction;
        // What the writer puts in the file reads back as the same points.
        PhotoshopCurve_UInt16 writer(acvType::correction, true, curve);
        // Two records select the grayscale layout, where isDN is respected; true makes the file
        // hold the DN points that are compared below.
        writer.nChannels = 2;
        const auto bytes = writer.fileBytes();
        // The view does not own its data and the bytes have no terminating zero, so the length is
        // passed along and bytes has to outlive the call.
        const auto read = PhotoshopCurve_UInt16::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                                         bytes.size()));
        ASSERT_TRUE(read) << c.correction;
        EXPECT_EQ(read->compCurvePoints, c.dn) << c.correction;
    }
}

// For k = 19 the exact input is 236, but entry 236 turned into a percentage and back falls just
// below it and truncates to 235. For k = 145 and 253 the results are exactly 110 and 2.
TEST(AcvCorrectionWriter, PositiveFormReversesAndExchanges) {
    // The reversed straight line falls: output = k, input = (255 − k) as the doubles truncate it.
    const Points points = PhotoshopCurve_UInt16::correctionPointsPositive(straightLine());
    ASSERT_EQ(points.size(), 16u);
    EXPECT_EQ(points.front(), (PhotoshopCurve_UInt16::Point{0, 0}));
    EXPECT_EQ(points[1], (PhotoshopCurve_UInt16::Point{19, 235}));
    EXPECT_EQ(points[8], (PhotoshopCurve_UInt16::Point{145, 110}));
    EXPECT_EQ(points[14], (PhotoshopCurve_UInt16::Point{253, 2}));
    EXPECT_EQ(points.back(), (PhotoshopCurve_UInt16::Point{255, 255}));
}

// With two records the file is the header, the correction in the form isDN asks for, and one
// identity record.
TEST(AcvCorrectionWriter, GrayscaleFilesChooseTheFormByIsDN) {
    const auto curve = straightLine();
    for (bool dn : {true, false}) {
        PhotoshopCurve_UInt16 writer(acvType::correction, dn, curve);
        writer.nChannels = 2;
        const Points points = dn ? PhotoshopCurve_UInt16::correctionPointsDN(curve)
                                 : PhotoshopCurve_UInt16::correctionPointsPositive(curve);
        Words expected = {4, 2, static_cast<std::uint16_t>(points.size())};
        for (const auto& point : points) expected.insert(expected.end(), {point.output, point.input});
        expected.insert(expected.end(), identityRecord.begin(), identityRecord.end());
        EXPECT_EQ(writer.acvBytes(), expected) << dn;
        EXPECT_EQ(writer.compCurvePoints, points);
    }
    // The RGB file takes the DN form whatever isDN says.
    PhotoshopCurve_UInt16 rgb(acvType::correction, false, curve);
    // compCurvePoints is set as a side effect of building the words, so the call has to come
    // before the comparison.
    rgb.acvBytes();
    EXPECT_EQ(rgb.compCurvePoints, PhotoshopCurve_UInt16::correctionPointsDN(curve));
}

// In these cases the writer stops after the version and the count and leaves compCurvePoints
// untouched, so no partial record reaches the file.
TEST(AcvCorrectionWriter, WithoutUsableInputOnlyTheHeaderIsWritten) {
    auto withNaN = straightLine();
    // Index 37 is one of the sampled inputs, so the NaN is certain to be met.
    withNaN[37] = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::uint16_t channels;
        std::optional<bool> isDN;
        std::optional<std::vector<double>> curve;
    } cases[] = {
        {"no curve", 5, false, std::nullopt},
        {"253 entries", 5, false, std::vector<double>(253, 50.0)},
        {"four entries", 5, true, std::vector<double>{0, 10, 40, 100}},
        {"a NaN", 5, true, withNaN},
        {"grayscale without isDN", 2, std::nullopt, straightLine()},
        {"CMYK", 6, true, straightLine()},
        {"other count", 3, true, straightLine()},
    };
    for (const auto& c : cases) {
        PhotoshopCurve_UInt16 writer(acvType::correction, c.isDN, c.curve);
        writer.nChannels = c.channels;
        EXPECT_EQ(writer.acvBytes(), (Words{4, c.channels})) << c.name;
        EXPECT_EQ(writer.compCurvePoints, identity) << c.name;
    }
    // The last sampled input is 253, so 254 entries are just enough where 253 are not. The result
    // is 2 + 7 + 20 = 29 words.
    EXPECT_EQ(PhotoshopCurve_UInt16(acvType::correction, false, std::vector<double>(254, 50.0)).acvBytes().size(),
              2u + (1 + 2 * 3) + 4 * 5);  // (0, 0), (127, 19), (255, 255), then four identity records
}

TEST(AcvSoftProofWriter, EmptyRampGivesTheHeaderOnly) {
    EXPECT_EQ(PhotoshopCurve_UInt16(acvType::softproof, std::vector<CIELab>{}).acvBytes(), (Words{4, 5}));
    EXPECT_EQ(PhotoshopCurve_UInt16(acvType::softproof, std::nullopt).acvBytes(), (Words{4, 5}));
}

// The file is the header, an identity composite, one record of 11 points each for red, green and
// blue, and a closing identity record: 2 + 5 + 3 · 23 + 5 = 81 words.
TEST(AcvSoftProofWriter, ElevenLevelsPerChannelFromTheResampledRamp) {
    std::vector<CIELab> ramp;  // light to dark, as measured
    for (int i = 0; i < 21; ++i) ramp.emplace_back(95 - 4.4 * i, 2 - 0.1 * i, 6 - 0.5 * i);
    PhotoshopCurve_UInt16 writer(acvType::softproof, ramp);
    const Words words = writer.acvBytes();
    ASSERT_EQ(words.size(), 2u + 5 + 3 * (1 + 22) + 5);
    EXPECT_EQ(Words(words.begin(), words.begin() + 7), (Words{4, 5, 2, 0, 0, 255, 255}));
    EXPECT_EQ(Words(words.end() - 5, words.end()), identityRecord);

    const std::vector<CIELab> resampled = splineResampledLab(ramp, 101);
    // Ten equal steps of 25.5 truncated to whole levels, so 25.5 becomes 25 and 76.5 becomes 76.
    const std::uint16_t levels[] = {0, 25, 51, 76, 102, 127, 153, 178, 204, 229, 255};
    for (int channel = 0; channel < 3; ++channel) {
        // The colour records start after the 2 header words and the 5 composite words, 23 words
        // apart: red at 7, green at 30, blue at 53.
        const std::size_t record = 7 + static_cast<std::size_t>(channel) * 23;
        EXPECT_EQ(words[record], 11);
        for (int j = 0; j <= 10; ++j) {
            // Level 0 takes the ramp's last (darkest) colour, level 255 its first.
            const CIELab& lab = resampled[static_cast<std::size_t>(100 - 10 * j)];
            const CIEXYZ xyz = CIEXYZ::fromLab(lab.L, lab.a, lab.b);
            const RGBTriple rgb = srgb255FromXYZ(xyz.x, xyz.y, xyz.z);
            const double value = channel == 0 ? rgb.r : channel == 1 ? rgb.g : rgb.b;
            const std::size_t at = record + 1 + 2 * static_cast<std::size_t>(j);
            // The output is the colour channel cut to a whole number, not rounded, and it stands
            // before the input level.
            EXPECT_EQ(words[at], static_cast<std::uint16_t>(value)) << channel << " " << j;
            EXPECT_EQ(words[at + 1], levels[j]);
        }
    }
    // The paper is warm: red above blue at the top of the curve.
    EXPECT_GT(words[7 + 1 + 20], words[7 + 46 + 1 + 20]);
}

// A ramp of one entry has nothing to interpolate, so the red outputs, every second word from 8 on,
// must all be equal.
TEST(AcvSoftProofWriter, ASingleColourTintsEveryLevel) {
    PhotoshopCurve_UInt16 writer(acvType::softproof, std::vector<CIELab>{CIELab(50, 0, 0)});
    const Words words = writer.acvBytes();
    ASSERT_EQ(words.size(), 2u + 5 + 3 * 23 + 5);
    for (int j = 0; j < 11; ++j) EXPECT_EQ(words[8 + 2 * static_cast<std::size_t>(j)], words[8]);
}

TEST(AcvWriters, WhatWeWriteReadsBack) {
    PhotoshopCurve_UInt16 writer(acvType::correction, true, straightLine());
    const auto bytes = writer.fileBytes();
    const auto read = PhotoshopCurve_UInt16::decode(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->nChannels, 5);
    EXPECT_EQ(read->compCurvePoints, writer.compCurvePoints);
    EXPECT_EQ(read->rCurvePoints, identity);
}

// ---------- saving ----------

class AcvSaveTest : public ::testing::Test {
protected:
    platform::ScriptedPrompter prompter_;
    platform::ScopedPrompter scoped_{prompter_};
    platform::TemporaryDirectory dir_;
};

// The panel answer is queued before save, which asks for it. Comparing with the fixture byte for
// byte also fixes the byte order, high byte first.
TEST_F(AcvSaveTest, WritesBigEndianWordsWhereTheUserChose) {
    const fs::path target = dir_.path() / "curve.acv";
    prompter_.pushSavePanelResult(target);
    PhotoshopCurve_UInt16(acvType::correction, false, straightLine()).save();
    const auto requests = prompter_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& panel = std::get<platform::SavePanelRequest>(requests[0]);
    EXPECT_EQ(panel.allowedExtensions, std::vector<std::string>{"acv"});
    EXPECT_EQ(testing_support::readText(target), testing_support::readText(acvFixture("straight_line_correction.acv")));
}

TEST_F(AcvSaveTest, AFailedWriteIsToldAndTheOldContentStays) {
    // A directory takes the place of the target file, which makes the write fail. The file inside
    // shows afterwards that the directory was neither removed nor replaced.
    const fs::path occupied = dir_.path() / "curve.acv";
    platform::createDirectories(occupied);
    testing_support::writeText(occupied / "keep", "old");
    prompter_.pushSavePanelResult(occupied);
    PhotoshopCurve_UInt16(acvType::correction, false, straightLine()).save();
    ASSERT_EQ(prompter_.alerts().size(), 1u);
    EXPECT_EQ(prompter_.alerts()[0].title, "Could not save curve file!");
    EXPECT_NE(prompter_.alerts()[0].message.find("curve.acv"), std::string::npos) << prompter_.alerts()[0].message;
    EXPECT_EQ(prompter_.alerts()[0].style, platform::AlertStyle::warning);
    EXPECT_EQ(testing_support::readText(occupied / "keep"), "old");
}

// An empty panel result stands for the user cancelling; that is no failure, so no alert may
// follow.
TEST_F(AcvSaveTest, CancelWritesNothing) {
    prompter_.pushSavePanelResult(std::nullopt);
    PhotoshopCurve_UInt16(acvType::softproof, std::vector<CIELab>{CIELab(50)}).save();
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    EXPECT_TRUE(prompter_.alerts().empty());
}

}  // namespace
