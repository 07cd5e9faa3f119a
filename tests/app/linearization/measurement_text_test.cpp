/*
 * Pins down how the raw bytes of a measurement file become usable text: decoding or refusing them,
 * splitting the result into lines, naming the format from the first line, wording the message for
 * an unknown format and reading single numbers. Decoding and format naming are driven by tables of
 * cases, the rest by direct calls. An empty optional stands for a refusal throughout and is kept
 * apart from an empty string. The tests share no changing state, so they can run in any order.
 */
#include "app/linearization/measurement_text.h"
#include "platform/text_encodings.h"

#include "platform/text.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace linearization;
using namespace std::string_literals;

using testing::ElementsAre;

namespace {

// Taking unsigned values lets a case list bytes above 0x7F without a narrowing error. Building
// from a range keeps zero bytes, which a C string would cut off at.
std::string bytes(std::initializer_list<unsigned char> values) {
    return std::string(values.begin(), values.end());
}

// ------------------------------------------------------------------------------------------------------------
struct DecodeCase {
    // Becomes part of the test's name, so it must be unique in its table and hold letters, digits
    // or underscores.
    const char* name;
    std::string bytes;
    // Empty when decoding has to refuse the bytes; an empty string is a successful result.
    std::optional<std::string> text;
};

// Instantiated cases run under the prefix Rules/, which keeps them apart from the plain tests of
// the same suite name below.
class MeasurementTextDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(MeasurementTextDecode, DecodesOrRefuses) {
    EXPECT_EQ(MeasurementText::decode(GetParam().bytes), GetParam().text);
}

// The cases follow a chain of attempts: a byte-order mark settles the encoding, otherwise many
// zero bytes suggest UTF-16, then come UTF-8, Windows-1252 and Latin-1. For 00 D8 41 00 the
// little-endian guess meets the lone surrogate D800 and fails, D8 41 is not valid UTF-8, and
// Windows-1252 then gives NUL, Ø, A, NUL. For 61 81 B0 Windows-1252 has no 0x81, so Latin-1 takes
// the whole text. A mark alone yields empty text, while no bytes at all are refused.
INSTANTIATE_TEST_SUITE_P(
    Rules, MeasurementTextDecode,
    testing::Values(
        DecodeCase{"empty", "", std::nullopt}, DecodeCase{"utf8BomAlone", bytes({0xEF, 0xBB, 0xBF}), ""s},
        DecodeCase{"utf8Bom", bytes({0xEF, 0xBB, 0xBF, 'L', '*'}), "L*"s},
        DecodeCase{"utf8BomThenInvalid", bytes({0xEF, 0xBB, 0xBF, 'a', 0xB0}), std::nullopt},
        DecodeCase{"utf16LeNoBom", bytes({0x41, 0x00, 0x42, 0x00}), "AB"s},
        DecodeCase{"utf16BeNoBom", bytes({0x00, 0x41, 0x00, 0x42}), "AB"s},
        DecodeCase{"utf16LeBom", bytes({0xFF, 0xFE, 0x41, 0x00, 0xB0, 0x00}), "A\u00B0"s},
        DecodeCase{"utf16BeBom", bytes({0xFE, 0xFF, 0x00, 0x41, 0x20, 0xAC}), "A\u20AC"s},
        DecodeCase{"utf16LeSurrogatePair", bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\U0001F600"s},
        // After a byte-order mark the result is final: no 8-bit fallback.
        DecodeCase{"utf16OddLengthAfterBom", bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), std::nullopt},
        DecodeCase{"utf16LoneHighSurrogateAfterBom", bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x41, 0x00}), std::nullopt},
        DecodeCase{"utf16LoneLowSurrogateAfterBom", bytes({0xFE, 0xFF, 0xDE, 0x00}), std::nullopt},
        // Zero bytes say UTF-16, but an odd length fails it; the guess falls through to UTF-8 (NUL is valid).
        DecodeCase{"oddZeroHeavyFallsThrough", bytes({0x41, 0x00, 0x42, 0x00, 0x43}), "A\0B\0C"s},
        DecodeCase{"loneSurrogateGuessFallsThrough", bytes({0x00, 0xD8, 0x41, 0x00}), "\0\u00D8A\0"s},
        DecodeCase{"degreeSignWindows1252", bytes({'2', '0', 0xB0}), "20\u00B0"s},
        DecodeCase{"euroSignWindows1252", bytes({0x80, '5'}), "\u20AC5"s},
        DecodeCase{"undefinedIn1252IsLatin1", bytes({'a', 0x81, 0xB0}), "a\u0081\u00B0"s},
        DecodeCase{"plainUtf8", "caf\u00E9"s, "caf\u00E9"s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeasurementTextDecode, ZeroByteTestNeedsFourBytesAndAFifthZero) {
    // One zero in three bytes is more than a fifth, so it is the length under four that rules this
    // out.
    EXPECT_FALSE(MeasurementText::looksLikeUTF16(bytes({0x41, 0x00, 0x42})));
    EXPECT_TRUE(MeasurementText::looksLikeUTF16(bytes({0x41, 0x00, 0x42, 0x43, 0x44})));         // 1 of 5
    EXPECT_FALSE(MeasurementText::looksLikeUTF16(bytes({0x41, 0x00, 0x42, 0x43, 0x44, 0x45})));  // 1 of 6
}

TEST(MeasurementTextDecode, RealUTF16FilesReadLikeTheirUTF8Original) {
    const auto original = MeasurementText::decode(
        testing_support::readText(testing_support::fixture("app/linearization/encodings/density_utf8.txt")));
    // Without this check two failed decodings would compare equal below and the test would pass on
    // nothing.
    ASSERT_TRUE(original);
    for (const char* name :
         {"density_utf16le.txt", "density_utf16be.txt", "density_utf16le_bom.txt", "density_utf16be_bom.txt"}) {
        SCOPED_TRACE(name);
        const auto text = MeasurementText::decode(
            testing_support::readText(testing_support::fixture(std::string("app/linearization/encodings/") + name)));
        EXPECT_EQ(text, original);
    }
}

TEST(TextEncoding, Windows1252RefusesItsFiveUndefinedBytes) {
    // The leading x is valid, so one undefined byte must refuse the whole string instead of being
    // dropped or replaced.
    for (const unsigned char undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(platform::TextEncoding::fromWindows1252(bytes({'x', undefined})), std::nullopt) << int(undefined);
    // Bytes 0x80 to 0x9F are where Windows-1252 differs from Latin-1: here they give curly quotes,
    // an en dash and Ÿ.
    EXPECT_EQ(platform::TextEncoding::fromWindows1252(bytes({0x93, 'q', 0x94, 0x96, 0x9F})),
              "\u201Cq\u201D\u2013\u0178");
    // Latin-1 maps a byte to the code point of the same value, so 0x81 is accepted here and can
    // serve as the last resort.
    EXPECT_EQ(platform::TextEncoding::fromLatin1(bytes({0x81, 0xFF})), "\u0081\u00FF");
}

TEST(TextEncoding, StrictUTF8RefusesOverlongAndSurrogateForms) {
    // C0 AF spells the slash, 0x2F, in two bytes where one is enough.
    EXPECT_EQ(platform::TextEncoding::fromUTF8(bytes({0xC0, 0xAF})), std::nullopt);
    // ED A0 80 would be U+D800, a surrogate, which is no character of its own.
    EXPECT_EQ(platform::TextEncoding::fromUTF8(bytes({0xED, 0xA0, 0x80})), std::nullopt);
    EXPECT_EQ(platform::TextEncoding::fromUTF8("\u00B0"), "\u00B0");
}

// ------------------------------------------------------------------------------------------------------------
TEST(MeasurementTextLines, SplitsAtEveryLineBreakStyle) {
    // The flag removes spaces inside the line as well. CR LF counts as one break, otherwise an
    // empty line would appear between ab and c.
    EXPECT_THAT(MeasurementText::lines("a b\r\nc\rd", true), ElementsAre("ab", "c", "d"));
    EXPECT_THAT(MeasurementText::lines("a b\r\nc\rd", false), ElementsAre("a b", "c", "d"));
}

TEST(MeasurementTextLines, KeepsEmptyLinesAndTabs) {
    // A break at the end opens one more, empty line, so callers must expect a blank last entry.
    EXPECT_THAT(MeasurementText::lines("x\n", true), ElementsAre("x", ""));
    EXPECT_THAT(MeasurementText::lines("", true), ElementsAre(""));
    // Read as CR, CR LF, LF: three breaks and therefore four empty lines.
    EXPECT_THAT(MeasurementText::lines("\r\r\n\n", false), ElementsAre("", "", "", ""));
    // Tabs separate the fields, so they survive while the spaces around them go.
    EXPECT_THAT(MeasurementText::lines("1 \t 2", true), ElementsAre("1\t2"));
}

TEST(MeasurementTextLines, FromDataFailsWhenDecodingFails) {
    // Differs from lines(""), which gives one empty line: empty data already fails in decoding.
    EXPECT_EQ(MeasurementText::linesFromData("", true), std::nullopt);
    // Two zeros in four bytes are taken as UTF-16, little-endian, giving A and a line feed.
    EXPECT_THAT(*MeasurementText::linesFromData(bytes({'A', 0x00, '\n', 0x00}), false), ElementsAre("A", ""));
}

// ------------------------------------------------------------------------------------------------------------
struct FormatCase {
    const char* name;
    // Empty means that the file has no first line, which is a different case from a line without
    // characters.
    std::optional<std::string> firstLine;
    std::optional<std::string> fileName;
    std::optional<std::string> format;
};

class MeasurementTextFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(MeasurementTextFormat, NamesTheFormatOfTheFirstLine) {
    EXPECT_EQ(MeasurementText::formatName(GetParam().firstLine, GetParam().fileName), GetParam().format);
}

// Several rows fix which rule wins when more than one could match. A .cmxf file name, in either
// case, beats the line's content. "QTR-Linearize-Data 1.0" keeps its own format despite the number
// in it, whereas "Density 12.5" goes to SpyderPrint because of its number. The line is matched
// untrimmed, so a blank before CGATS leaves it unrecognised, and the .ti3 name does not help.
// Reordering the rules can change these results.
INSTANTIATE_TEST_SUITE_P(
    Table, MeasurementTextFormat,
    testing::Values(FormatCase{"cgats17", "CGATS.17", "a.txt", "CGATS"s},
                    FormatCase{"lgorow", "LGOROWLENGTH\t6", std::nullopt, "CGATS"s},
                    FormatCase{"spyderCgats", "BEGIN_DATA_FORMAT", std::nullopt, "SpyderPrintCGATS"s},
                    FormatCase{"ti3", "CTI3   ", std::nullopt, "TI3"s},
                    FormatCase{"dataTool", "GRAY\tLab_L\tA\tB", std::nullopt, "dataTool"s},
                    FormatCase{"colorMunki", "Name\tL\ta\tb", std::nullopt, "ColorMunki File"s},
                    FormatCase{"linearizeData", "QTR-Linearize-Data 1.0", std::nullopt, "QTR-Linearize-Data-out file"s},
                    FormatCase{"createIcc", "QTR-Create-ICC", std::nullopt, "QTR-Create-ICC File"s},
                    FormatCase{"spyderOne", "1", std::nullopt, "SpyderPrint File"s},
                    FormatCase{"spyderDigitsAnywhere", "x 95.3", std::nullopt, "SpyderPrint File"s},
                    FormatCase{"spyderComma", "95,3", std::nullopt, "SpyderPrint File"s},
                    FormatCase{"lStar", "L*\ta*\tb*", std::nullopt, "miscWithHeader"s},
                    FormatCase{"lWithoutStar", "Lab", std::nullopt, std::nullopt},
                    FormatCase{"stepWedge", "Patch\tDensity", std::nullopt, "StepWedgeTool File"s},
                    FormatCase{"velmora", "VelmoraMeasurementDataFile", std::nullopt, "VLMCIELab"s},
                    FormatCase{"densityLower", "density", std::nullopt, "Density File"s},
                    FormatCase{"densityUpper", "DENSITY readings", std::nullopt, "Density File"s},
                    FormatCase{"densityWithNumberIsSpyder", "Density 12.5", std::nullopt, "SpyderPrint File"s},
                    FormatCase{"blankBeforeCgats", " CGATS.17", "x.ti3", std::nullopt},
                    FormatCase{"cmxfByNameWhateverTheLine", "CGATS.17", "Target.CMXF", "CMXF"s},
                    FormatCase{"cmxfWithoutLine", std::nullopt, "t.cmxf", "CMXF"s},
                    FormatCase{"noLine", std::nullopt, "t.txt", std::nullopt},
                    FormatCase{"emptyLine", ""s, "t.txt", std::nullopt},
                    FormatCase{"cmxfOnlyAsSuffix", "Velmora", "cmxf.txt", "VLMCIELab"s}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares order as well as content, so adding, renaming or moving a format has to be matched
// here.
TEST(MeasurementTextFormat, KnownNamesAreTheThirteenInTableOrder) {
    EXPECT_THAT(MeasurementText::knownFormatNames(),
                ElementsAre("CMXF", "CGATS", "SpyderPrintCGATS", "TI3", "dataTool", "ColorMunki File",
                            "QTR-Linearize-Data-out file", "QTR-Create-ICC File", "SpyderPrint File", "miscWithHeader",
                            "StepWedgeTool File", "VLMCIELab", "Density File"));
}

// ------------------------------------------------------------------------------------------------------------
const std::string fixedText =
    ", which is not the start of any measurement format the app reads.\n\nFiles from i1Profiler, Argyll, "
    "SpyderPrint, ColorMunki, the Scanned Target Reader and the QTR tools are recognized by their own headers. A "
    "hand-typed list of densitometer readings must begin with the word Density on a line of its own, followed by "
    "one reading per line from lightest to darkest.\n\nIf this file came from measuring software, choose Help "
    "\u25B8 Report a Problem\u2026 and attach it.";

TEST(MeasurementTextMessage, FixedTextIsItsFourHundredFiftyOneCharacters) {
    // Counts characters as a reader sees them: ▸ and … are one each, though three bytes long in
    // UTF-8. An edit to the wording that changes its length must update the number too.
    EXPECT_EQ(platform::graphemeCount(fixedText), 451u);
}

TEST(MeasurementTextMessage, QuotesTheTrimmedLineUpToSixtyCharacters) {
    const std::string sixty(60, 'x');
    EXPECT_EQ(MeasurementText::unrecognizedFormatMessage(""),
              "The first line of the file is an empty line" + fixedText);
    // A line of nothing but blanks is trimmed first and so gets the same wording as an empty one.
    EXPECT_EQ(MeasurementText::unrecognizedFormatMessage(" \t\r\n"),
              "The first line of the file is an empty line" + fixedText);
    // 63 characters before trimming, 60 after, so the line is quoted whole.
    EXPECT_EQ(MeasurementText::unrecognizedFormatMessage("  " + sixty + "\t"),
              "The first line of the file is \u201C" + sixty + "\u201D" + fixedText);
    // The 61st character is dropped and an ellipsis put in its place, inside the closing quote.
    EXPECT_EQ(MeasurementText::unrecognizedFormatMessage(sixty + "y"),
              "The first line of the file is \u201C" + sixty + "\u2026\u201D" + fixedText);
}

TEST(MeasurementTextMessage, CountsCharactersNotBytes) {
    // 60 accented letters written as base letter plus combining accent: 120 code points, 60 characters.
    std::string accented;
    // Each pair takes three bytes, 180 in all, so a limit counted in bytes would cut this line at
    // its twentieth letter.
    for (int k = 0; k < 60; ++k) accented += "e\u0301";
    EXPECT_EQ(MeasurementText::unrecognizedFormatMessage(accented),
              "The first line of the file is \u201C" + accented + "\u201D" + fixedText);
    // The 61st character is a single code point here, which shows that both spellings of é count
    // as one.
    EXPECT_EQ(MeasurementText::unrecognizedFormatMessage(accented + "\u00E9"),
              "The first line of the file is \u201C" + accented + "\u2026\u201D" + fixedText);
}

// ------------------------------------------------------------------------------------------------------------
TEST(MeasurementTextReading, ReadsHandTypedNumbers) {
    EXPECT_EQ(MeasurementText::reading(" 0.35 "), 0.35);
    // A lone comma is read as the decimal sign, as many countries type it.
    EXPECT_EQ(MeasurementText::reading("0,35"), 0.35);
    // A comma together with a point is refused instead of guessed at as a thousands separator.
    EXPECT_EQ(MeasurementText::reading("1,234.5"), std::nullopt);
    EXPECT_EQ(MeasurementText::reading("1,2,3"), std::nullopt);
    EXPECT_EQ(MeasurementText::reading(""), std::nullopt);
    EXPECT_EQ(MeasurementText::reading("abc"), std::nullopt);
    // The whole trimmed text must be a number; a valid beginning is not enough.
    EXPECT_EQ(MeasurementText::reading("0.35x"), std::nullopt);
    EXPECT_EQ(MeasurementText::reading("-1e-1\n"), -0.1);
}

TEST(MeasurementTextReading, DensityHeaderIgnoresCaseAndSurroundingBlanks) {
    EXPECT_TRUE(MeasurementText::isDensityHeader("  DENSITY\r"));
    // The line has to begin with the word, and what follows it is ignored.
    EXPECT_TRUE(MeasurementText::isDensityHeader("Density (Status T)"));
    EXPECT_FALSE(MeasurementText::isDensityHeader("Dens"));
    // The word further along does not count, so a line that starts with a reading is not mistaken
    // for the header.
    EXPECT_FALSE(MeasurementText::isDensityHeader("0.5 density"));
}

}  // namespace
