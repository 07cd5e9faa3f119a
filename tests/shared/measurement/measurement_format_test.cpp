/*
 * Covers the path from a file's text to its lightness values: splitLines breaks the text, format
 * names the format from the first line that is not blank, and read returns readings per patch and
 * per step. Failures arrive as a ReadError whose kind separates an empty file, an unrecognized one
 * and one whose reader refused it. The last two tests cover the Regex class and the patterns the
 * formats are recognized by. Error sentences are compared word for word, so a change of wording
 * has to be made here as well.
 */
#include "shared/measurement/measurement_format.h"

#include "measurement_test_support.h"
#include "platform/system_log.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace measurement;

namespace {

using namespace measurement_testing;
using MeasurementReader::ReadError;

// The closing part of the message for an unrecognized file, compared in full, so a new format in
// that list needs a change here.
const std::string supported =
    "Supported: CGATS, Argyll .ti3, the scanned-target tool's text export, the QuadToneRIP stepwedge tool, "
    "SpyderPrint, and Velmora's Lab export.";

// Returns the kind of error that format throws and, if asked, its message. When nothing is thrown
// the failure is recorded first, so a test that expects the empty kind cannot pass on the value
// returned at the end.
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

// Blank lines are skipped, and a line holding only a no-break space counts as blank. After that a
// single line decides: CTI3 followed by CGATS.17 is TI3. Trailing spaces do no harm, because the
// patterns look at the start of the line.
TEST(MeasurementFormat, FirstNonBlankLineDecides) {
    const struct {
        std::vector<std::string> lines;
        std::string format;
    } cases[] = {
        {{"CGATS.17"}, "CGATS"},
        {{"LGOROWLENGTH\t6"}, "CGATS"},
        {{"CTI3   "}, "TI3"},
        {{"GRAY\tLab_L\tA\tB"}, "dataTool"},
        {{"Velmora Measurement Data File"}, "VLMCIELab"},
        {{"Patch\tL*"}, "StepWedgeTool File"},
        {{"BEGIN_DATA_FORMAT"}, "SpyderPrintCGATS"},
        {{"", " \t ", "\u00A0", "CGATS.17"}, "CGATS"},
        {{"CTI3", "CGATS.17"}, "TI3"},
    };
    for (const auto& c : cases) EXPECT_EQ(MeasurementReader::format(c.lines).name, c.format) << c.lines.back();
}

// Trimming serves only to find blank lines. The patterns are anchored at the start of the line as
// written, so a leading space or carriage return is enough to miss CGATS.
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
    // Lines of nothing but white space count as an empty file, not as an unrecognized one.
    EXPECT_EQ(errorOf({"", " ", "\t\t"}), ReadError::Kind::empty);

    // The quoted first line is the one that was judged, so the blank line before it does not
    // appear in the message.
    EXPECT_EQ(errorOf({"", "IT8.7/2"}, &text), ReadError::Kind::unrecognized);
    EXPECT_EQ(text, "this file is not a measurement format this reads. Its first line is \"IT8.7/2\". " + supported);
}

TEST(MeasurementFormat, UnrecognizedCarriesTheFirstSixtyCharacters) {
    const std::string hundred(100, 'x');
    try {
        MeasurementReader::format({hundred});
        // Reached only if format did not throw; FAIL ends the test there.
        FAIL();
    } catch (const ReadError& error) {
        EXPECT_EQ(error.firstLine(), std::string(60, 'x'));
    }
    // Characters are what the user sees: 61 accented letters made of two code points each keep 60.
    std::string accented;
    // Each letter is an e and a combining accent, three bytes in UTF-8. Cutting at 60 bytes or 60
    // code points would keep far fewer letters than the user counts.
    for (int k = 0; k < 61; ++k) accented += "e\u0301";
    try {
        MeasurementReader::format({" " + accented});
        FAIL();
    } catch (const ReadError& error) {
        // The leading space is one of the 60 characters, so 59 accented letters follow it.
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
    // The bytes include a NUL, so the string is built with an explicit length; construction from
    // the pointer alone would stop there. The 1 taken off is the literal's own terminator.
    const char bytes[] = "\x89PNG\r\n\x1a\n\x00\xff\xfe\x80 abc";
    const std::string garbage(bytes, sizeof bytes - 1);
    std::string text;
    EXPECT_EQ(errorOf(linesOf(garbage), &text), ReadError::Kind::unrecognized);
    EXPECT_TRUE(platform::isValidUTF8(text));
    // The line break after PNG ends the first line. The byte 0x89 cannot stand alone in UTF-8, so
    // it is replaced by U+FFFD, whose encoding is EF BF BD, and the message stays valid text.
    EXPECT_NE(text.find("\"\xEF\xBF\xBDPNG\""), std::string::npos) << text;
}

TEST(MeasurementFormat, ReadGivesPerPatchAndPerStepLightness) {
    const auto readings = MeasurementReader::read(fixtureLines("cgats_rgb_lab.txt"));
    EXPECT_EQ(readings.format, "CGATS");
    EXPECT_EQ(readings.perPatch.size(), 15u);
    EXPECT_EQ(readings.perPatch.front(), 95.0);
    // Fifteen patches come down to five steps. The first step is 95.5 while the first patch is
    // 95.0, so the steps are averages and not readings picked from the list.
    EXPECT_EQ(readings.perStep, (std::vector<double>{95.5, 72.0, 50.25, 28.0, 9.5}));
}

TEST(MeasurementFormat, EveryFormatIsRead) {
    const struct {
        const char* fixture;
        std::string format;
        std::size_t patches, steps;
    } cases[] = {
        {"cgats17_density.txt", "CGATS", 22, 11},      {"lgorowlength_two_passes.txt", "CGATS", 42, 21},
        {"argyll/rgbw.ti3", "TI3", 23, 21},      {"spyderprint.txt", "SpyderPrintCGATS", 5, 5},
        {"stepwedge_tool.txt", "StepWedgeTool File", 5, 5}, {"velmora_lab.txt", "VLMCIELab", 4, 4},
    };
    for (const auto& c : cases) {
        // Captures standard output anew for each file, since reading must print nothing and a
        // failure should point to the file that caused it.
        StdoutCapture output;
        const auto readings = MeasurementReader::read(fixtureLines(c.fixture));
        EXPECT_EQ(readings.format, c.format) << c.fixture;
        EXPECT_EQ(readings.perPatch.size(), c.patches) << c.fixture;
        EXPECT_EQ(readings.perStep.size(), c.steps) << c.fixture;
        EXPECT_EQ(output.text(), "") << c.fixture;
    }
}

TEST(MeasurementFormat, PerStepFallsBackToTheReadings) {
    // A device column without one readable value: nothing is averaged, so the steps are the readings themselves.
    const auto readings = MeasurementReader::read(linesOf(
        "CGATS.17\nBEGIN_DATA_FORMAT\nRGB_R\tLAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t2\nBEGIN_DATA\n"
        "x\t90\t0\t0\ny\t10\t0\t0\nEND_DATA\n"));
    // The steps keep the order of the file and equal the patches, so a caller gets usable steps
    // even when no averaging was possible.
    EXPECT_EQ(readings.perStep, (std::vector<double>{90, 10}));
    EXPECT_EQ(readings.perPatch, (std::vector<double>{90, 10}));
}

TEST(MeasurementFormat, WindowsLineEndsReadLikeUnixOnes) {
    const std::string crlf =
        testing_support::readText(testing_support::fixture("shared/measurement/cgats_rgb_lab_crlf.txt"));
    // If the fixture lost its CR LF ends, for example through a checkout that converts them, the
    // comparison below would prove nothing. The test therefore stops here.
    ASSERT_NE(crlf.find("\r\n"), std::string::npos) << "the fixture must keep its CR LF line ends";
    const auto windows = MeasurementReader::read(linesOf(crlf));
    const auto unix = MeasurementReader::read(fixtureLines("cgats_rgb_lab.txt"));
    EXPECT_EQ(windows.perPatch, unix.perPatch);
    EXPECT_EQ(windows.perStep, unix.perStep);
}

TEST(MeasurementFormat, SplitLinesBreaksAtEveryLineBreak) {
    // Splitting keeps empty pieces: empty text is one empty line, and a break at the end leaves an
    // empty last line.
    EXPECT_EQ(MeasurementReader::splitLines(""), (std::vector<std::string>{""}));
    EXPECT_EQ(MeasurementReader::splitLines("a\r\nb\rc\nd\n"), (std::vector<std::string>{"a", "b", "c", "d", ""}));
    // CR LF counts as one break, so only one empty line stands between a and b; counting CR and LF
    // apart would give two.
    EXPECT_EQ(MeasurementReader::splitLines("a\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
    // The line separator U+2028, the next-line character U+0085, the form feed and the vertical
    // tab break lines as well.
    EXPECT_EQ(MeasurementReader::splitLines("a\u2028b\u0085c\fd\ve"),
              (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

// The reader's refusal comes back as the error, its line and reason kept.
ReadError refusalOf(const std::vector<std::string>& lines) {
    // The error is returned by value, so it outlives the handler. If the file is read after all,
    // the failure is recorded and an error of the empty kind is returned only to let the caller
    // continue.
    try {
        MeasurementReader::read(lines);
    } catch (const ReadError& error) {
        return error;
    }
    ADD_FAILURE() << "read";
    return ReadError::empty();
}

TEST(MeasurementFormat, AFileWithoutReadingsIsRefused) {
    const ReadError error = refusalOf(linesOf(
        "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID\tLAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t0\nBEGIN_DATA\n"
        "END_DATA\n"));
    EXPECT_EQ(error.kind(), ReadError::Kind::refused);
    EXPECT_EQ(error.refusal(), (ReadingRefusal{0, "the file holds no readings"}));
    EXPECT_STREQ(error.what(), "the file holds no readings");
}

// Spectral values alone do not count as readings. The line named is the one listing the fields,
// third in the file, and the fields are repeated so the user can see what the file does hold.
TEST(MeasurementFormat, AFileWithoutReadingFieldsIsRefusedListingItsFields) {
    const ReadError spectra = refusalOf(linesOf("CTI3\nBEGIN_DATA_FORMAT\nSAMPLE_ID SPEC_380 SPEC_390\nEND_DATA_FORMAT\n"
                                                "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 0.5 0.6\nEND_DATA\n"));
    EXPECT_STREQ(spectra.what(),
                 "line 3: the file has no L*a*b*, XYZ or density readings (its fields: SAMPLE_ID, SPEC_380, SPEC_390)");
}

TEST(MeasurementFormat, AHugeDeclaredCountRefusesTheFile) {
    const ReadError error = refusalOf(linesOf(
        "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID\tLAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t999999999\n"
        "BEGIN_DATA\n1\t90\t0\t0\n2\t50\t0\t0\n3\t10\t0\t0\nEND_DATA\n"));
    EXPECT_STREQ(error.what(),
                 "line 5: the file declares 999999999 readings but holds only 3; it may have been cut short");
}

TEST(MeasurementFormat, ShippedColorCheckerReferenceIsUnrecognized) {
    const std::filesystem::path file = "/usr/share/color/argyll/ref/ColorChecker.cie";
    // The reference file belongs to an installed package, so the test is skipped on machines
    // without it.
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not installed";
    std::string text;
    EXPECT_EQ(errorOf(linesOf(testing_support::readText(file)), &text), ReadError::Kind::unrecognized);
    EXPECT_NE(text.find("Its first line is \"IT8.7/2\"."), std::string::npos) << text;
}

// A pattern may match anywhere unless it is anchored: SpyderPrint finds 52.3 and 52,1 inside a
// line but not 5.3, while a leading space defeats colorMunki and densityFile. The star in L* is a
// literal character, which is why Lab does not match. densityFile ignores case and dataTool does
// not.
TEST(Regex, PatternTable) {
    using namespace MeasurementPatterns;
    const struct {
        // Refers to the pattern's own object instead of copying it, so the table depends on each
        // function returning a reference that stays valid.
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
    // Compares addresses, not contents: both calls must return the same object, so using a pattern
    // repeatedly does not compile it again.
    EXPECT_EQ(&cgats(), &cgats()) << "compiled once";
    EXPECT_EQ(densityFile().pattern(), "^Density");
}

TEST(Regex, EqualityAndABrokenPattern) {
    EXPECT_EQ(Regex("^CGATS"), Regex("^CGATS"));
    // The flags are part of equality: the same pattern text with icase is a different expression.
    EXPECT_FALSE(Regex("^CGATS") == Regex(std::string("^CGATS"), std::regex_constants::icase));

    // The capture has to exist before the broken pattern is built, or the message about it would
    // be missed.
    platform::SystemLogCapture log;
    // The bracket and the group are never closed, so this cannot compile. The object does not pass
    // the failure on: it takes ".*" as its pattern, which matches any line, and logs the original
    // text. A mistyped pattern therefore shows up in the log and as too many matches, not as an
    // exception.
    const Regex broken(std::string("(["), std::regex_constants::ECMAScript);
    EXPECT_EQ(broken.pattern(), ".*");
    EXPECT_TRUE(broken.matches("anything"));
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Failed to parse ([ as a regular expression"),
              messages.end());
}

}  // namespace
