/*
 * Checks the text of the .cube files built from a correction curve or from a Lab ramp, and the
 * saving of that text. A curve in percent is divided by 100, clamped to 0 … 1 and written as three
 * equal columns, while a Lab ramp becomes sRGB rows in reverse order. The layout tests count
 * lines, so they depend on the five header lines before the data, or six with a domain marker. The
 * saving tests queue the panel's answer in a scripted prompter first, call save(), and then read
 * back the file, the requests and the alerts.
 */
#include "app/color/color_values.h"
#include "app/color/digital_negative_renderer.h"
#include "app/color/photoshop_cube_lut.h"

#include "platform/files.h"
#include "platform/prompter.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace base;
using namespace color;
using namespace documents;

namespace {

// std::getline drops the newline and yields no extra empty line after a final one, so the size is
// exactly header lines plus data rows.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Evenly spaced percentages from 0 to 100 inclusive; ramp(4) gives 0, 33.3…, 66.6…, 100. The count
// must be at least 2, as the step divides by count - 1.
std::vector<double> ramp(int count) {
    std::vector<double> curve;
    for (int i = 0; i < count; ++i) curve.push_back(100.0 * i / (count - 1));
    return curve;
}

TEST(CubeNumber, ShortestRoundTripTextWithOneFractionalDigitForWholeValues) {
    EXPECT_EQ(PhotoshopCubeLUT::cubeNumber(0), "0.0");
    // Negative zero has to lose its sign, or a black entry could read "-0.0".
    EXPECT_EQ(PhotoshopCubeLUT::cubeNumber(-0.0), "0.0");
    EXPECT_EQ(PhotoshopCubeLUT::cubeNumber(1), "1.0");
    EXPECT_EQ(PhotoshopCubeLUT::cubeNumber(0.5), "0.5");
    EXPECT_EQ(PhotoshopCubeLUT::cubeNumber(65.0 / 255.0), "0.2549019607843137");
    // Shortest text may use an exponent: 0.00001 and 0.000025 do, while 0.0001 stays decimal.
    EXPECT_EQ(PhotoshopCubeLUT::cubeNumber(0.00001), "1e-05");
    EXPECT_EQ(PhotoshopCubeLUT::cubeNumber(0.000025), "2.5e-05");
    EXPECT_EQ(PhotoshopCubeLUT::cubeNumber(0.0001), "0.0001");
    EXPECT_EQ(PhotoshopCubeLUT::cubeNumber(std::nan("")), "0.0");
}

TEST(PhotoshopCubeLUT, CorrectionLUTLayout) {
    const PhotoshopCubeLUT lut({0, 50, 100}, std::nullopt, std::nullopt);
    ASSERT_TRUE(lut.outputCube);
    EXPECT_EQ(*lut.outputCube,
              "#Color Lookup Table\n"
              "TITLE \"Velmora Color Lookup Table for 3-step Linearity Correction\"\n"
              "LUT_1D_SIZE 3\n"
              "DOMAIN_MIN 0.0 0.0 0.0\n"
              "DOMAIN_MAX 1.0 1.0 1.0\n"
              "0.0 0.0 0.0\n"
              "0.5 0.5 0.5\n"
              "1.0 1.0 1.0\n");
}

TEST(PhotoshopCubeLUT, ResolutionResamplesOnlyWhenSmallerThanTheCurve) {
    std::vector<double> curve;
    for (int i = 0; i < 256; ++i) curve.push_back(std::pow(i / 255.0, 2.2) * 100);
    const PhotoshopCubeLUT lut(curve, 33, std::nullopt);
    const auto text = lines(*lut.outputCube);
    ASSERT_EQ(text.size(), 5u + 33);
    EXPECT_EQ(text[1], "TITLE \"Velmora Color Lookup Table for 33-step Linearity Correction\"");
    EXPECT_EQ(text[2], "LUT_1D_SIZE 33");
    for (int i = 0; i < 33; ++i) {
        // The 33 samples spread over the 255 intervals of the curve, both ends included. Sample 1
        // falls at 7.96875, so it lies between entries 7 and 8 with weight 0.96875 on entry 8.
        const double p = i * 255.0 / 32;
        const int j = static_cast<int>(std::floor(p));
        // The last sample lands exactly on 255, and without the limit the upper neighbour would be
        // entry 256, past the end.
        const int k = std::min(j + 1, 255);
        const double x = (curve[j] + (curve[k] - curve[j]) * (p - j)) / 100;
        // The comparison is on full-precision text, so a rearranged interpolation formula that
        // differs in the last bit could already fail.
        const std::string number = PhotoshopCubeLUT::cubeNumber(x);
        EXPECT_EQ(text[5 + i], number + " " + number + " " + number) << i;
    }
    EXPECT_EQ(text[5], "0.0 0.0 0.0");
    EXPECT_EQ(text.back(), "1.0 1.0 1.0");

    // A resolution above the curve's length, a resolution of 1 and no resolution at all leave the
    // 256 entries as they are.
    for (std::optional<int> resolution : {std::optional<int>(300), std::optional<int>(1), std::optional<int>()}) {
        EXPECT_EQ(lines(*PhotoshopCubeLUT(curve, resolution, std::nullopt).outputCube).size(), 5u + 256);
    }
}

TEST(PhotoshopCubeLUT, ValuesAreClampedAndTheDomainMarkerComesSecond) {
    // The inputs are percentages, so 0.001 becomes 0.00001 and prints as 1e-05, while -5 and 120
    // are clamped to 0 and 1. The NaN still takes up a row and counts in the title's 5 steps. The
    // marker line pushes the data down by one, so the first row is text[6].
    const PhotoshopCubeLUT lut({-5, 50, 120, 0.001, std::nan("")}, std::nullopt, CorrectionDomain::negative);
    const auto text = lines(*lut.outputCube);
    EXPECT_EQ(text[1], "# VLM-DOMAIN: negative");
    EXPECT_EQ(text[2], "TITLE \"Velmora Color Lookup Table for 5-step Linearity Correction\"");
    EXPECT_EQ(text[6], "0.0 0.0 0.0");
    EXPECT_EQ(text[7], "0.5 0.5 0.5");
    EXPECT_EQ(text[8], "1.0 1.0 1.0");
    EXPECT_EQ(text[9], "1e-05 1e-05 1e-05");
    EXPECT_EQ(text[10], "0.0 0.0 0.0");  // a curve entry that is no number
    EXPECT_EQ(lut.outputCube->back(), '\n');
    EXPECT_EQ(CorrectionDomainMarker::domain(*lut.outputCube), CorrectionDomain::negative);
}

TEST(PhotoshopCubeLUT, EmptyInputGivesNoText) {
    // An empty optional, not an empty string, marks that there is nothing to write; asking for a
    // resolution does not change that.
    EXPECT_FALSE(PhotoshopCubeLUT(std::vector<double>{}, 33, std::nullopt).outputCube);
    EXPECT_FALSE(PhotoshopCubeLUT(std::vector<CIELab>{}).outputCube);
}

TEST(PhotoshopCubeLUT, SoftProofLUTKeepsTheFixedTitleAndStartsWithTheLastEntry) {
    std::vector<CIELab> ramp;
    // The ramp runs from light to dark, ending at L 0, a 10, b -20. A LUT starts at black, so that
    // last entry must be the first data row.
    for (int i = 0; i <= 100; ++i) ramp.emplace_back(100 - i, i * 0.1, -i * 0.2);
    const PhotoshopCubeLUT lut(ramp);
    const auto text = lines(*lut.outputCube);
    ASSERT_EQ(text.size(), 5u + 101);
    // The title says 256 steps whatever the ramp's length; the size line carries the real count of
    // 101.
    EXPECT_EQ(text[1], "TITLE \"Velmora Color Lookup Table for 256-step Soft Proof\"");
    EXPECT_EQ(text[2], "LUT_1D_SIZE 101");
    const CIEXYZ last = CIEXYZ::fromLab(0, 10, -20);
    const RGBTriple rgb = srgbFromXYZ(last.x, last.y, last.z);
    EXPECT_EQ(text[5], PhotoshopCubeLUT::cubeNumber(rgb.r) + " " + PhotoshopCubeLUT::cubeNumber(rgb.g) + " " +
                           PhotoshopCubeLUT::cubeNumber(rgb.b));
    // White comes last, within the conversion's rounding of 1.
    std::istringstream white(text.back());
    double r, g, b;
    white >> r >> g >> b;
    EXPECT_NEAR(r, 1, 0.001);
}

TEST(PhotoshopCubeLUT, TheReaderTakesOurFilesBack) {
    const auto curve = ramp(256);
    const PhotoshopCubeLUT lut(curve, std::nullopt, CorrectionDomain::positive);
    const auto parsed = parseCubeLUTCurve(*lut.outputCube);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 256u);
    // The writer divides by 100 and the reader returns percent again, so the tolerance leaves room
    // for rounding in the last digits.
    for (std::size_t i = 0; i < 256; ++i) EXPECT_NEAR((*parsed)[i], curve[i], 1e-12);
}

// The scope is built from the prompter, so it must be declared after it; destruction in reverse
// order then ends the scope while the prompter still exists. save() takes no prompter argument,
// and the scope is what leads its panel and alerts to this one.
class CubeSaving : public ::testing::Test {
protected:
    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scope{prompter};
};

TEST_F(CubeSaving, WritesTheTextWhereTheUserChose) {
    const PhotoshopCubeLUT lut(ramp(4), std::nullopt, std::nullopt);
    const auto target = home.home() / "curve.cube";
    prompter.pushSavePanelResult(target);
    lut.save();
    EXPECT_EQ(testing_support::readText(target), *lut.outputCube);
    const auto requests = prompter.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& panel = std::get<platform::SavePanelRequest>(requests[0]);
    EXPECT_EQ(panel.allowedExtensions, std::vector<std::string>{"cube"});
    EXPECT_EQ(panel.suggestedName, "");
}

TEST_F(CubeSaving, CancelledOrEmptyDoesNothing) {
    // An empty LUT returns before any panel is shown, which is why no answer is queued for it.
    PhotoshopCubeLUT(std::vector<double>{}, std::nullopt, std::nullopt).save();
    EXPECT_TRUE(prompter.requests().empty());
    prompter.pushSavePanelResult(std::nullopt);
    PhotoshopCubeLUT(ramp(4), std::nullopt, std::nullopt).save();
    // The count covers both saves, so the single request is the cancelled one. Cancelling is no
    // error and raises no alert.
    EXPECT_EQ(prompter.requests().size(), 1u);
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(CubeSaving, AFailedWriteIsReportedAndKeepsTheOldFile) {
    const auto folder = home.home() / "locked";
    platform::createDirectories(folder);
    // Mode 0500 on the folder stops entries from being created or replaced in it, but does not
    // stop an existing writable file from being opened. The expected failure thus relies on save()
    // needing a new entry beside the old file.
    testing_support::writeText(folder / "curve.cube", "old");
    ::chmod(folder.c_str(), 0500);
    if (::access((folder / "probe").c_str(), F_OK) == 0 || ::geteuid() == 0) {
        ::chmod(folder.c_str(), 0700);
        // Root writes anywhere: point the panel at a path below a plain file instead.
        testing_support::writeText(home.home() / "file", "x");
        // A plain file cannot act as a directory, so this path fails whatever rights the user has.
        prompter.pushSavePanelResult(home.home() / "file" / "curve.cube");
    } else {
        prompter.pushSavePanelResult(folder / "curve.cube");
    }
    // The folder is unlocked right after the save and before the ASSERT below, which may leave the
    // test early and would otherwise leave the folder locked.
    PhotoshopCubeLUT(ramp(4), std::nullopt, std::nullopt).save();
    ::chmod(folder.c_str(), 0700);
    const auto alerts = prompter.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Could not save curve file!");
    EXPECT_FALSE(alerts[0].message.empty());
    EXPECT_EQ(alerts[0].style, platform::AlertStyle::warning);
    EXPECT_EQ(testing_support::readText(folder / "curve.cube"), "old");
}

}  // namespace
