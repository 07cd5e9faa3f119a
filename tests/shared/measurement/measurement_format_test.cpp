#include "shared/measurement/measurement_format.h"

#include "measurement_test_support.h"
#include "platform/system_log.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace measurement_testing;
using MeasurementReader::Format;
using MeasurementReader::ReadError;

const std::string supported =
    "Supported: CGATS, Argyll .ti3, the scanned-target tool's text export, the QuadToneRIP stepwedge tool, "
    "SpyderPrint, and Velmora's Lab export.";

ReadError::Kind errorOf(const std::vector<std::string>& lines, std::string* text = nullptr) {
    try {
        MeasurementReader::format(lines);
    } catch (const ReadError& error) {
        if (text) *text = error.what();
        return error.kind();
    }
    ADD_FAILURE() << "no error";
    return ReadError::Kind::empty;
}

TEST(MeasurementFormat, FirstNonBlankLineDecides) {
    const struct {
        std::vector<std::string> lines;
        Format format;
    } cases[] = {
        {{"CGATS.17"}, Format::cgats},
        {{"LGOROWLENGTH\t6"}, Format::cgats},
        {{"CTI3   "}, Format::argyllTI3},
        {{"GRAY\tLab_L\tA\tB"}, Format::dataTool},
        {{"Velmora Measurement Data File"}, Format::velmoraLab},
        {{"Patch\tL*"}, Format::stepWedgeTool},
        {{"BEGIN_DATA_FORMAT"}, Format::spyderPrint},
        {{"", " \t ", "\u00A0", "CGATS.17"}, Format::cgats},
        {{"CTI3", "CGATS.17"}, Format::argyllTI3},
    };
    for (const auto& c : cases) EXPECT_EQ(MeasurementReader::format(c.lines), c.format) << c.lines.back();
}

TEST(MeasurementFormat, PatternsSeeTheLineUntrimmedAndCaseSensitive) {
    for (const std::vector<std::string>& lines : {std::vector<std::string>{"  CGATS.17"}, {"cgats.17"}, {"\rCGATS"}}) {
        std::string text;
        EXPECT_EQ(errorOf(lines, &text), ReadError::Kind::unrecognized) << lines.front();
    }
}

TEST(MeasurementFormat, ErrorTexts) {
    std::string text;
    EXPECT_EQ(errorOf({}, &text), ReadError::Kind::empty);
    EXPECT_EQ(text, "the measurement file is empty");
    EXPECT_EQ(errorOf({"", " ", "\t\t"}), ReadError::Kind::empty);

    EXPECT_EQ(errorOf({"", "IT8.7/2"}, &text), ReadError::Kind::unrecognized);
    EXPECT_EQ(text, "this file is not a measurement format this reads. Its first line is \"IT8.7/2\". " + supported);
}

TEST(MeasurementFormat, UnrecognizedCarriesTheFirstSixtyCharacters) {
    const std::string hundred(100, 'x');
    try {
        MeasurementReader::format({hundred});
        FAIL();
    } catch (const ReadError& error) {
        EXPECT_EQ(error.firstLine(), std::string(60, 'x'));
    }
    // Characters are what the user sees: 61 accented letters made of two code points each keep 60.
    std::string accented;
    for (int k = 0; k < 61; ++k) accented += "e\u0301";
    try {
        MeasurementReader::format({" " + accented});
        FAIL();
    } catch (const ReadError& error) {
        EXPECT_EQ(platform::graphemeCount(error.firstLine()), 60u);
        EXPECT_TRUE(error.firstLine().starts_with(" e\u0301")) << "the carried line is not trimmed";
    }
    // A megabyte line without a break is cut just the same.
    try {
        MeasurementReader::format({std::string(1 << 20, 'y')});
        FAIL();
    } catch (const ReadError& error) {
        EXPECT_EQ(error.firstLine(), std::string(60, 'y'));
    }
}

TEST(MeasurementFormat, BinaryGarbageIsUnrecognizedWithValidText) {
    const char bytes[] = "\x89PNG\r\n\x1a\n\x00\xff\xfe\x80 abc";
    const std::string garbage(bytes, sizeof bytes - 1);
    std::string text;
    EXPECT_EQ(errorOf(linesOf(garbage), &text), ReadError::Kind::unrecognized);
    EXPECT_TRUE(platform::isValidUTF8(text));
    EXPECT_NE(text.find("\"\xEF\xBF\xBDPNG\""), std::string::npos) << text;
}

TEST(MeasurementFormat, RawValuesRoundTrip) {
    for (const Format format : {Format::cgats, Format::argyllTI3, Format::dataTool, Format::velmoraLab,
                                Format::spyderPrint, Format::stepWedgeTool})
        EXPECT_EQ(MeasurementReader::formatFromRawValue(MeasurementReader::rawValue(format)), format);
    EXPECT_EQ(MeasurementReader::rawValue(Format::stepWedgeTool), "QuadToneRIP stepwedge tool");
    EXPECT_EQ(MeasurementReader::rawValue(Format::dataTool), "scanned-target tool text");
    EXPECT_FALSE(MeasurementReader::formatFromRawValue("cgats"));
    EXPECT_FALSE(MeasurementReader::formatFromRawValue(""));
}

TEST(MeasurementFormat, ReadGivesPerPatchAndPerStepLightness) {
    const auto readings = MeasurementReader::read(fixtureLines("cgats_rgb_lab.txt"));
    EXPECT_EQ(readings.format, Format::cgats);
    EXPECT_EQ(readings.perPatch.size(), 15u);
    EXPECT_EQ(readings.perPatch.front(), 95.0);
    EXPECT_EQ(readings.perStep, (std::vector<double>{95.5, 72.0, 50.25, 28.0, 9.5}));
}

TEST(MeasurementFormat, EveryFormatIsRead) {
    const struct {
        const char* fixture;
        Format format;
        std::size_t patches, steps;
    } cases[] = {
        {"cgats17_density.txt", Format::cgats, 22, 11},      {"lgorowlength_two_passes.txt", Format::cgats, 42, 21},
        {"argyll/rgbw.ti3", Format::argyllTI3, 23, 21},      {"spyderprint.txt", Format::spyderPrint, 5, 5},
        {"stepwedge_tool.txt", Format::stepWedgeTool, 5, 5}, {"velmora_lab.txt", Format::velmoraLab, 4, 4},
    };
    for (const auto& c : cases) {
        StdoutCapture quiet;  // the Argyll reader prints its readings
        const auto readings = MeasurementReader::read(fixtureLines(c.fixture));
        EXPECT_EQ(readings.format, c.format) << c.fixture;
        EXPECT_EQ(readings.perPatch.size(), c.patches) << c.fixture;
        EXPECT_EQ(readings.perStep.size(), c.steps) << c.fixture;
    }
}

TEST(MeasurementFormat, PerStepFallsBackToTheReadings) {
    // A device column without one readable value: nothing is averaged, so the steps are the readings themselves.
    const auto readings = MeasurementReader::read(linesOf(
        "CGATS.17\nBEGIN_DATA_FORMAT\nRGB_R\tLAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t2\nBEGIN_DATA\n"
        "x\t90\t0\t0\ny\t10\t0\t0\nEND_DATA\n"));
    EXPECT_EQ(readings.perStep, (std::vector<double>{90, 10}));
    EXPECT_EQ(readings.perPatch, (std::vector<double>{90, 10}));
}

TEST(MeasurementFormat, WindowsLineEndsReadLikeUnixOnes) {
    const std::string crlf =
        testing_support::readText(testing_support::fixture("shared/measurement/cgats_rgb_lab_crlf.txt"));
    ASSERT_NE(crlf.find("\r\n"), std::string::npos) << "the fixture must keep its CR LF line ends";
    const auto windows = MeasurementReader::read(linesOf(crlf));
    const auto unix = MeasurementReader::read(fixtureLines("cgats_rgb_lab.txt"));
    EXPECT_EQ(windows.perPatch, unix.perPatch);
    EXPECT_EQ(windows.perStep, unix.perStep);
}

TEST(MeasurementFormat, SplitLinesBreaksAtEveryLineBreak) {
    EXPECT_EQ(MeasurementReader::splitLines(""), (std::vector<std::string>{""}));
    EXPECT_EQ(MeasurementReader::splitLines("a\r\nb\rc\nd\n"), (std::vector<std::string>{"a", "b", "c", "d", ""}));
    EXPECT_EQ(MeasurementReader::splitLines("a\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(MeasurementReader::splitLines("a\u2028b\u0085c\fd\ve"),
              (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(MeasurementFormat, AnEmptyReadingIsNoError) {
    StdoutCapture quiet;
    const auto readings = MeasurementReader::read(fixtureLines("argyll/rgbw_xyz.ti3"));
    EXPECT_EQ(readings.format, Format::argyllTI3);
    EXPECT_TRUE(readings.perPatch.empty());
    EXPECT_TRUE(readings.perStep.empty());
}

TEST(MeasurementFormat, AHugeDeclaredCountReadsTheRowsThatExist) {
    const auto readings = MeasurementReader::read(linesOf(
        "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID\tLAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t999999999\n"
        "BEGIN_DATA\n1\t90\t0\t0\n2\t50\t0\t0\n3\t10\t0\t0\nEND_DATA\n"));
    EXPECT_EQ(readings.perPatch, (std::vector<double>{90, 50, 10}));
}

TEST(MeasurementFormat, ShippedColorCheckerReferenceIsUnrecognized) {
    const std::filesystem::path file = "/usr/share/color/argyll/ref/ColorChecker.cie";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not installed";
    std::string text;
    EXPECT_EQ(errorOf(linesOf(testing_support::readText(file)), &text), ReadError::Kind::unrecognized);
    EXPECT_NE(text.find("Its first line is \"IT8.7/2\"."), std::string::npos) << text;
}

TEST(Regex, PatternTable) {
    using namespace MeasurementPatterns;
    const struct {
        const Regex& regex;
        const char* text;
        bool matches;
    } cases[] = {
        {SpyderPrint(), "1\tfoo", true},
        {SpyderPrint(), "x 52.3 y", true},
        {SpyderPrint(), "ab 52,1", true},
        {SpyderPrint(), "x 5.3", false},
        {colorMunki(), "Name\tL", true},
        {colorMunki(), " Name", false},
        {linearizeData(), "QTR-Linearize-Data", true},
        {QTRCreateICC(), "QTR-Create-ICC x", true},
        {miscDataWithLstarHeader(), "L*\ta*", true},
        {miscDataWithLstarHeader(), "Lab", false},
        {densityFile(), "DENSITY list", true},
        {densityFile(), "density", true},
        {densityFile(), " Density", false},
        {dataTool(), "GRAY", true},
        {dataTool(), "Gray", false},
        {VLMCIELab(), "Velmora", true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.regex.matches(c.text), c.matches) << c.regex.pattern() << " / " << c.text;
    EXPECT_EQ(&cgats(), &cgats()) << "compiled once";
    EXPECT_EQ(densityFile().pattern(), "^Density");
}

TEST(Regex, EqualityAndABrokenPattern) {
    EXPECT_EQ(Regex("^CGATS"), Regex("^CGATS"));
    EXPECT_FALSE(Regex("^CGATS") == Regex(std::string("^CGATS"), std::regex_constants::icase));

    platform::SystemLogCapture log;
    const Regex broken(std::string("(["), std::regex_constants::ECMAScript);
    EXPECT_EQ(broken.pattern(), ".*");
    EXPECT_TRUE(broken.matches("anything"));
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Failed to parse ([ as a regular expression"),
              messages.end());
}

}  // namespace
