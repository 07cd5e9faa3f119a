// What the image windows decide without a display: the soft-proof ramps, the modes and the save button, the
// preview reduction of real images, curve files read from disk (with the direction question scripted and the
// answer stored in a temporary settings home), the linearization window's notifications, and saved soft proofs
// checked with libtiff and libjpeg.
#include "app/library/image_window_logic.h"

#include "app/base/correction_domain.h"
#include "image_test_images.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/icc.h"
#include "platform/prompter.h"
#include "shared/documents/process_file.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <jpeglib.h>

using namespace base;
using namespace documents;
using namespace sheet;

namespace {

namespace fs = std::filesystem;
using namespace library;
using ::testing::ElementsAre;
using ::testing::Pointwise;

// Compares one pair from Pointwise, the actual colour first and the expected one second. The
// tolerance of 1e-9 on each component absorbs rounding in the ramp arithmetic and nothing larger.
MATCHER(LabEq, "") {
    const CIELab& a = std::get<0>(arg);
    const CIELab& b = std::get<1>(arg);
    return std::abs(a.L - b.L) < 1e-9 && std::abs(a.a - b.a) < 1e-9 && std::abs(a.b - b.b) < 1e-9;
}

// Derives a* and b* from the lightness, so an entry can still be recognised after a ramp function
// has changed its L or its place: 95 gives a* 9.5 and b* -4.75. The order of the arguments is
// kept.
std::vector<CIELab> grays(std::initializer_list<double> lightness) {
    std::vector<CIELab> ramp;
    for (double L : lightness) ramp.emplace_back(L, L / 10, -L / 20);
    return ramp;
}

// ---- ramps ----

TEST(FinalSoftProofRamp, TakesMeasuredColourAtTheSameRelativePositionLightestFirst) {
    // Measured, in a shuffled order: lightest first it is 90, 70, 50, 30, 10 with a* = L.
    const std::vector<CIELab> measured{{50, 50, 5}, {90, 90, 9}, {10, 10, 1}, {70, 70, 7}, {30, 30, 3}};
    // The target sorted lightest first is 95, 60, 20, at relative positions 0, 0.5 and 1. On five
    // measured entries these are indices 0, 2 and 4, which are 90, 50 and 10. L comes from the
    // target, a* and b* from the measurement.
    EXPECT_THAT(finalSoftProofRamp({{20, 0, 0}, {95, 0, 0}, {60, 0, 0}}, measured),
                Pointwise(LabEq(), std::vector<CIELab>{{95, 90, 9}, {60, 50, 5}, {20, 10, 1}}))
        << "indices 0, 2 and 4";
    // A single target entry has no relative position of its own and takes the lightest measured
    // colour.
    EXPECT_THAT(finalSoftProofRamp({{40, 0, 0}}, measured), Pointwise(LabEq(), std::vector<CIELab>{{40, 90, 9}}));
    // With one measured entry, all target entries share its a* and b*.
    EXPECT_THAT(finalSoftProofRamp({{90, 0, 0}, {10, 0, 0}}, {{50, 3, 4}}),
                Pointwise(LabEq(), std::vector<CIELab>{{90, 3, 4}, {10, 3, 4}}));
    EXPECT_TRUE(finalSoftProofRamp({}, measured).empty());
    const std::vector<CIELab> target{{10, 1, 1}, {90, 2, 2}};
    // Without measurements the target comes back unsorted too: 10 stays ahead of 90.
    EXPECT_THAT(finalSoftProofRamp(target, {}), Pointwise(LabEq(), target)) << "the target as it stands";
}

// Both calls hold the same colours in opposite orders. Pairing by list position instead of by
// lightness would give 85 the colour of the dark entry in one of them.
TEST(FinalSoftProofRamp, DoesNotDependOnTheOrderOfEitherRamp) {
    const std::vector<CIELab> a = finalSoftProofRamp({{20, 0, 0}, {85, 0, 0}}, {{90, 4, 5}, {10, 1, 2}});
    const std::vector<CIELab> b = finalSoftProofRamp({{85, 0, 0}, {20, 0, 0}}, {{10, 1, 2}, {90, 4, 5}});
    EXPECT_THAT(a, Pointwise(LabEq(), b));
    EXPECT_THAT(a, Pointwise(LabEq(), std::vector<CIELab>{{85, 4, 5}, {20, 1, 2}}));
}

// Lightness is rescaled by (L - min) / (max - min) * 100, so 57.5 between 20 and 95 becomes 37.5 /
// 75 * 100 = 50. The result is lightest first for all three input orders.
TEST(StretchedRamp, SpreadsLightnessOverTheFullRangeWhateverTheOrder) {
    for (const auto& ramp : {grays({20, 57.5, 95}), grays({95, 20, 57.5}), grays({57.5, 95, 20})}) {
        const std::vector<CIELab> stretched = stretchedRamp(ramp);
        ASSERT_EQ(stretched.size(), 3u);
        EXPECT_DOUBLE_EQ(stretched[0].L, 100);
        EXPECT_DOUBLE_EQ(stretched[1].L, 50);
        EXPECT_DOUBLE_EQ(stretched[2].L, 0);
        EXPECT_DOUBLE_EQ(stretched[0].a, 9.5) << "a* and b* stay with their entries";
        EXPECT_DOUBLE_EQ(stretched[2].b, -1);
    }
    // Equal lightnesses would make the divisor max - min zero, so such a ramp is passed through.
    EXPECT_THAT(stretchedRamp(grays({50, 50})), Pointwise(LabEq(), grays({50, 50}))) << "no range: unchanged";
}

// ---- modes ----

TEST(PreviewModes, DmaxBoxAndRampsFollowTheMode) {
    const std::vector<CIELab> measured = grays({95, 20, 60});
    const std::vector<CIELab> predicted = grays({30, 96});
    struct Case {
        int segment;
        bool simulate;
        bool dmaxBox;
        std::vector<double> lightness;
    };
    // Segments -1 and 4 lie outside the control's range and behave like segment 0, with no ramp
    // and no Dmax box. In modes 1 and 2 simulate decides between the ramp's own lightness and the
    // stretched one: the measured 60 becomes (60 - 20) / 75 * 100 = 53.33 when it is off. Mode 1
    // returns the predicted ramp lightest first, while mode 2 with simulate on keeps the measured
    // order 95, 20, 60. Mode 3 ignores the switch.
    for (const Case& c : {Case{0, false, false, {}}, Case{-1, false, false, {}}, Case{4, true, false, {}},
                          Case{1, false, true, {100, 0}}, Case{1, true, true, {96, 30}},
                          Case{2, false, true, {100, 53.333333333333336, 0}}, Case{2, true, true, {95, 20, 60}},
                          Case{3, false, false, {96, 30}}, Case{3, true, false, {96, 30}}}) {
        const int mode = PreviewModes::mode(c.segment);
        EXPECT_EQ(PreviewModes::showsDmaxBox(mode), c.dmaxBox) << c.segment;
        std::vector<double> lightness;
        for (const CIELab& lab : PreviewModes::softProofRamp(mode, measured, predicted, c.simulate))
            lightness.push_back(lab.L);
        EXPECT_THAT(lightness, Pointwise(::testing::DoubleNear(1e-9), c.lightness)) << c.segment << " " << c.simulate;
    }
    for (int segment = 0; segment < 4; ++segment)
        EXPECT_TRUE(PreviewModes::softProofRamp(segment, {}, {}, false).empty()) << "no ramps: the original";
    // Mode 1 normally uses the predicted ramp; when that is empty it falls back to the measured
    // one, recognised here by its three entries.
    EXPECT_EQ(PreviewModes::softProofRamp(1, measured, {}, true).size(), 3u) << "the measured ramp stands in";
}

TEST(NegativeModes, SaveButtonCurveLabelAndRamps) {
    const std::vector<CIELab> measured = grays({95, 20});
    struct Case {
        int mode;
        bool image;
        bool ramps;
        std::string title;
        bool enabled;
    };
    // Saving is possible in modes 2 and 4 alone. A negative (2) needs just the image, while a soft
    // proof (4) needs an image and a ramp. Modes 0, 1 and 3 stay disabled even when both are
    // present, though they still carry a title.
    for (const Case& c : {Case{0, true, true, "Save Negative", false}, Case{1, true, true, "Save Negative", false},
                          Case{2, true, false, "Save Negative", true}, Case{2, false, true, "Save Negative", false},
                          Case{3, true, true, "Save Soft Proof", false}, Case{4, true, true, "Save Soft Proof", true},
                          Case{4, true, false, "Save Soft Proof", false}, Case{4, false, true, "Save Soft Proof", false}}) {
        // The last argument stays empty throughout, so the measured ramp by itself is enough to
        // enable saving a soft proof.
        const auto button = NegativeModes::saveButton(c.mode, c.image, c.ramps ? measured : std::vector<CIELab>{}, {});
        EXPECT_EQ(button.title, c.title) << c.mode;
        EXPECT_EQ(button.enabled, c.enabled) << c.mode << " image " << c.image << " ramps " << c.ramps;
    }
    // Values outside 0 to 4 fall back to mode 2, the negative, and not to the first mode.
    EXPECT_EQ(NegativeModes::mode(-1), 2);
    EXPECT_EQ(NegativeModes::mode(5), 2);
    EXPECT_EQ(NegativeModes::mode(4), 4);
    // The two ramps differ in length, so the size tells which one was used: mode 3 returns the two
    // measured entries. Mode 4 keeps the single entry at L 50 and gives it the colour of the
    // lightest measured one, 95, hence 9.5 and -4.75.
    EXPECT_EQ(NegativeModes::softProofRamp(3, measured, grays({50})).size(), 2u);
    EXPECT_THAT(NegativeModes::softProofRamp(4, measured, grays({50})), Pointwise(LabEq(), std::vector<CIELab>{{50, 9.5, -4.75}}));
    EXPECT_TRUE(NegativeModes::softProofRamp(2, measured, measured).empty());

    const std::vector<double> curve{0, 50, 100};
    // The label names the curve only when both a name and a non-empty curve exist; an empty vector
    // counts as no curve.
    EXPECT_EQ(NegativeModes::curveLabel("Linearization curve", curve), "Curve: Linearization curve");
    EXPECT_EQ(NegativeModes::curveLabel("Linearization curve", std::nullopt), "Curve: none (straight negative)");
    EXPECT_EQ(NegativeModes::curveLabel("Linearization curve", std::vector<double>{}), "Curve: none (straight negative)");
    EXPECT_EQ(NegativeModes::curveLabel(std::nullopt, curve), "Curve: none (straight negative)");

    EXPECT_EQ(NegativeModes::negativeFormat(0), NegativeFileFormat::tiff16);
    EXPECT_EQ(NegativeModes::negativeFormat(1), NegativeFileFormat::tiff8);
    EXPECT_EQ(NegativeModes::negativeFormat(2), NegativeFileFormat::png8);
    EXPECT_THAT(NegativeModes::negativeExtensions(2), ElementsAre("png"));
    EXPECT_THAT(NegativeModes::imageExtensions(1), ElementsAre("jpg", "jpeg"));
    // The hyphen belongs to the image name: an empty or absent name leaves the suffix alone,
    // without a leading hyphen.
    EXPECT_EQ(proposedSaveName("wedge", "VLM negative"), "wedge-VLM negative");
    EXPECT_EQ(proposedSaveName(std::string(), "VLM soft proof"), "VLM soft proof");
    EXPECT_EQ(proposedSaveName(std::nullopt, "VLM preview"), "VLM preview");
}

// ---- images ----

TEST(PreviewReduction, LongestSideAtMost1600) {
    struct Case {
        int w, h, pw, ph;
    };
    // The scale is 1600 divided by the longer side, whichever that is: 900 x 3000 gives 900 * 1600
    // / 3000 = 480. Images within the limit are not enlarged, and 1601 x 1 must keep a height of
    // 1, since a side of 0 would be no image.
    for (const Case& c : {Case{4000, 3000, 1600, 1200}, Case{1600, 900, 1600, 900}, Case{900, 3000, 480, 1600},
                          Case{1601, 1, 1600, 1}, Case{20, 10, 20, 10}}) {
        EXPECT_EQ(previewSize(c.w, c.h), std::make_pair(c.pw, c.ph)) << c.w << "x" << c.h;
    }
    const auto large = image_test::shared(image_test::rgb16Ramp(2400, 1800));
    const auto reduced = downscaledForPreview(large);
    EXPECT_EQ(reduced->width(), 1600);
    EXPECT_EQ(reduced->height(), 1200);
    EXPECT_EQ(reduced->format(), large->format());
    const auto small = image_test::shared(image_test::rgb16Ramp(1600, 900));
    // Compares the pointers: an image that already fits is returned without a copy.
    EXPECT_EQ(downscaledForPreview(small), small) << "the image itself";
}

TEST(WorkingSpace, GrayAndOtherSpacesBecomeSRGBColourSRGBStaysAsItIs) {
    const auto colour = image_test::shared(image_test::rgb16Ramp(4, 2));
    // Pointer equality again: an sRGB image passes through unconverted.
    EXPECT_EQ(inWorkingSpace(colour), colour);
    auto gray = imaging::Image::create(3, 1, imaging::PixelFormat::gray8(), imaging::ColorTag::grayGamma22());
    ASSERT_TRUE(gray);
    gray->row(0)[0] = 0, gray->row(0)[1] = 128, gray->row(0)[2] = 255;
    const auto converted = inWorkingSpace(image_test::shared(std::move(*gray)));
    EXPECT_EQ(converted->format(), imaging::PixelFormat::rgb8());
    EXPECT_EQ(converted->colorTag().kind(), imaging::ColorTag::Kind::sRGB);
    const std::uint8_t* row = converted->row(0);
    // Black and white must map exactly. For the middle gray (bytes 3 to 5) only equal channels are
    // required, because gamma 2.2 and the sRGB curve differ between the end points.
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[7], 255);
    EXPECT_EQ(row[3], row[4]);
    EXPECT_EQ(row[4], row[5]);
}

class SavedImages : public ::testing::Test {
protected:
    // GoogleTest constructs the fixture anew for each test, so files of one test do not reach the
    // other.
    platform::TemporaryDirectory dir{"saved-images"};
};

TEST_F(SavedImages, TiffAndJpegAre8BitSRGBAndJpegIsQuality90) {
    const imaging::Image ramp = image_test::rgb16Ramp(40, 30);
    const fs::path tiff = dir.path() / "proof.tif";
    // The last argument selects the format: false writes TIFF, true JPEG. The source has 16 bits
    // per component, so the 8 bits read back below show that a conversion took place.
    ASSERT_TRUE(writeImage(ramp, tiff, false));
    TIFF* tif = TIFFOpen(tiff.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // TIFFGetField is variadic and writes through the pointers unchecked, so these types must
    // match the tags: 16 bits for samples and bit depth, 32 bits for the width.
    std::uint16_t samples = 0, bits = 0;
    std::uint32_t width = 0;
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFClose(tif);
    EXPECT_EQ(samples, 3);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(width, 40u);

    const fs::path jpeg = dir.path() / "proof.jpg";
    ASSERT_TRUE(writeImage(ramp, jpeg, true));
    // The same pixels in 8 bits through the one encoder at quality 90 give the same bytes.
    auto rgb8 = imaging::Image::create(40, 30, imaging::PixelFormat::rgb8());
    ASSERT_TRUE(imaging::renderConvertedInBands(ramp, imaging::ColorTag::sRGB(), rgb8->mutableView(), INTENT_PERCEPTUAL, 30));
    std::vector<std::uint8_t> packed;
    // Copies just the pixel bytes of each row, 40 * 3 = 120, so that any padding at the end of a
    // row stays out of the encoder's input.
    for (int y = 0; y < 30; ++y) packed.insert(packed.end(), rgb8->row(y), rgb8->row(y) + 120);
    const auto expected = imaging::encodeJPEG(packed.data(), 40, 30, 90);
    ASSERT_TRUE(expected);
    const std::string written = testing_support::readText(jpeg);
    EXPECT_EQ(written, std::string(expected->begin(), expected->end()));
    // libjpeg reads it as 3-component 8-bit.
    std::FILE* file = std::fopen(jpeg.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // libjpeg reports problems through this error manager, so it has to be set before
    // jpeg_create_decompress is called.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    // Reading the header is enough for the component count and width; no pixels are decoded.
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(info.num_components, 3);
    EXPECT_EQ(info.image_width, 40u);
    jpeg_destroy_decompress(&info);
    // jpeg_stdio_src does not take ownership of the file, so destroying the decoder leaves it
    // open.
    std::fclose(file);
}

TEST_F(SavedImages, AFailedWriteSaysWhyAndKeepsTheOldFile) {
    testing_support::writeText(dir.path() / "old.jpg", "old");
    // A file where a folder should be fails for every user, the superuser included.
    testing_support::writeText(dir.path() / "not-a-folder", "");
    const imaging::Image ramp = image_test::rgb16Ramp(8, 8);
    for (const bool jpeg : {false, true}) {
        const fs::path target = dir.path() / "not-a-folder" / (jpeg ? "proof.jpg" : "proof.tif");
        const auto status = writeImage(ramp, target, jpeg);
        ASSERT_FALSE(status);
        // The message must contain the name of the target file, for both formats.
        EXPECT_NE(status.error().message.find(target.filename().string()), std::string::npos) << status.error().message;
    }
    // JPEG stores its dimensions in 16 bits, at most 65535, so a width of 70000 can be held as an
    // image but not encoded. The old file's content is checked afterwards because a failed write
    // must not truncate it.
    const auto huge = imaging::Image::create(70000, 1, imaging::PixelFormat::rgb8());
    ASSERT_TRUE(huge);
    EXPECT_FALSE(writeImage(*huge, dir.path() / "old.jpg", true)) << "too wide for JPEG";
    EXPECT_EQ(testing_support::readText(dir.path() / "old.jpg"), "old");
}

// ---- notifications ----

TEST(LinearizationNotifications, OnlyNonEmptyValuesOfTheRightTypeCount) {
    // The payload travels as std::any, so a wrong type or an empty value has to be recognised at
    // run time and gives no curve.
    EXPECT_EQ(curveFromNotification(std::vector<double>{0, 100}), (std::vector<double>{0, 100}));
    EXPECT_FALSE(curveFromNotification(std::vector<double>{}));
    EXPECT_FALSE(curveFromNotification(std::string("curve")));
    EXPECT_FALSE(curveFromNotification(std::any{}));

    // These two ramps carry over from call to call. The rejected payloads leave them at 90 and 80,
    // the next call replaces only the original with 70, and the last only the corrected one with
    // 60. One non-empty ramp is enough for a true result.
    std::vector<CIELab> original = grays({90}), corrected = grays({80});
    EXPECT_FALSE(applyRampNotification(std::vector<std::vector<CIELab>>{}, original, corrected));
    EXPECT_FALSE(applyRampNotification(grays({10}), original, corrected)) << "one ramp is not a list of ramps";
    EXPECT_TRUE(applyRampNotification(std::vector<std::vector<CIELab>>{grays({70}), {}}, original, corrected));
    EXPECT_THAT(original, Pointwise(LabEq(), grays({70})));
    EXPECT_THAT(corrected, Pointwise(LabEq(), grays({80}))) << "an empty second ramp keeps the corrected ramp";
    EXPECT_TRUE(applyRampNotification(std::vector<std::vector<CIELab>>{{}, grays({60})}, original, corrected));
    EXPECT_THAT(original, Pointwise(LabEq(), grays({70})));
    EXPECT_THAT(corrected, Pointwise(LabEq(), grays({60})));
}

// ---- curve files ----

class CurveFiles : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path path = home.home() / name;
        testing_support::writeText(path, text);
        return path;
    }
    // The marker goes in front of the title as a comment line of its own; an empty marker gives a
    // file that does not state its direction. The middle value 0.3 reads as 30 in the imported
    // curve.
    static std::string cube(const std::string& marker) {
        return marker + "TITLE \"curve\"\nLUT_1D_SIZE 3\n0.0 0.0 0.0\n0.3 0.3 0.3\n1.0 1.0 1.0\n";
    }

    // The order of these members matters: scoped refers to prompter, so it is declared after it
    // and destroyed before it.
    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};
};

TEST_F(CurveFiles, CubeDirectionFromItsMarkerOrTheUserOncePerFile) {
    // A curve for the positive is turned into one for the negative by reversing it and subtracting
    // from 100: 0, 30, 100 becomes 100 - 100, 100 - 30, 100 - 0, which is 0, 70, 100. A negative
    // curve is used as read.
    const std::vector<double> asRead{0, 30, 100}, flipped{0, 70, 100};
    struct Case {
        std::string marker;
        std::vector<double> curve;
    };
    // The second marker shows that case is ignored in both the key and the value. Both cases write
    // to the same path, so the direction must come from the file's current content.
    for (const Case& c : {Case{"# VLM-DOMAIN: negative\n", asRead}, Case{"# vlm-domain: POSITIVE\n", flipped}}) {
        const ImportedCurve imported = importCurveFile(write("marked.cube", cube(c.marker)));
        EXPECT_EQ(imported.curve, c.curve) << c.marker;
        EXPECT_EQ(imported.name, "marked");
        EXPECT_FALSE(imported.ramps);
    }
    EXPECT_TRUE(prompter.alerts().empty()) << "a marked file asks nothing";

    const fs::path unmarked = write("unmarked.cube", cube(""));
    // The response is the index of the button, counted from 0. Just one is queued for two imports,
    // so the second has to find its answer in the stored domains.
    prompter.pushAlertResponse({1});  // "Applied to the Positive"
    EXPECT_EQ(importCurveFile(unmarked).curve, flipped);
    EXPECT_EQ(importCurveFile(unmarked).curve, flipped) << "asked once, then remembered";
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "Which way was this curve built?");
    EXPECT_THAT(prompter.alerts()[0].buttons, ElementsAre("Applied to the Negative", "Applied to the Positive"));
    EXPECT_NE(prompter.alerts()[0].message.find("\u201cunmarked.cube\u201d does not say"), std::string::npos);
    // Answers are stored under the standardized path, so a lookup must put the file's path through
    // the same function.
    EXPECT_EQ(CorrectionDomainMemory::storedDomains().at(CorrectionDomainMemory::standardizedPath(unmarked)), "positive");

    const fs::path other = write("other.cube", cube(""));
    // Dismissing the question also counts as an answer: negative is stored for this file, not
    // merely used once.
    prompter.pushAlertResponse({-1});  // dismissed: negative
    EXPECT_EQ(importCurveFile(other).curve, asRead);
    EXPECT_EQ(CorrectionDomainMemory::storedDomains().at(CorrectionDomainMemory::standardizedPath(other)), "negative");
}

TEST_F(CurveFiles, UnreadableCubesGiveNoCurve) {
    // The first text contains a zero byte, so its length is given explicitly; otherwise the string
    // would end there. The others are an empty file, a table of size 0 and a text without numbers.
    for (const std::string& text : {std::string("\x89PNG\r\n\x1a\n\xff\xfe\x00\x01 LUT_1D_SIZE 3", 24), std::string(),
                                    std::string("LUT_1D_SIZE 0\n1 1 1\n"), std::string("no numbers here\n")}) {
        EXPECT_FALSE(importCurveFile(write("bad.cube", text)).curve) << text;
    }
    EXPECT_FALSE(importCurveFile(home.home() / "missing.cube").curve);
    // None of these files carries a marker, yet no question may appear: the direction is asked for
    // only once a curve has been read.
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(CurveFiles, ProcessFilesGiveTheirCurveAsStoredAndTheirRamps) {
    PDXProcessFile process;
    process.version = 2;
    // Unlike in a cube file, this type does not cause a flip: the curve below must come back as 0,
    // 20, 100 and not as 0, 80, 100.
    process.correctionCurveType = "positive";
    process.smoothedMeasurements = grays({95, 15});
    process.targetCIELab = grays({96, 12});
    process.correctionCurveArray = std::vector<double>{0, 20, 100};
    // The upper-case extension must be recognised as well. The first of the imported ramps is the
    // smoothed measurement, the second the target.
    ImportedCurve imported = importCurveFile(write("Pt.PDX", process.encodedDocument()));
    EXPECT_EQ(imported.curve, (std::vector<double>{0, 20, 100})) << "used as stored";
    ASSERT_TRUE(imported.ramps);
    EXPECT_THAT(imported.ramps->first, Pointwise(LabEq(), grays({95, 15})));
    EXPECT_THAT(imported.ramps->second, Pointwise(LabEq(), grays({96, 12})));

    process.correctionCurveArray.reset();
    imported = importCurveFile(write("nocurve.pdx", process.encodedDocument()));
    EXPECT_FALSE(imported.curve);
    ASSERT_TRUE(imported.ramps) << "the ramps read from it are kept";
    EXPECT_EQ(imported.ramps->first.size(), 2u);

    imported = importCurveFile(write("broken.pdx", "{\"version\": \"two\""));
    EXPECT_FALSE(imported.curve);
    ASSERT_TRUE(imported.ramps);
    // The ramps are present but empty here, whereas a cube file gives no ramps at all. A caller
    // can thus tell a failed process file from a format without ramps.
    EXPECT_TRUE(imported.ramps->first.empty() && imported.ramps->second.empty()) << "an unreadable file empties both";
}

}  // namespace
