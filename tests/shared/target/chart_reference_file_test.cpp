/*
 * Checks how chart reference text in the CGATS style becomes a map from patch name to device
 * value, and how that map is then judged. Most of the reading tests build a small text with
 * referenceText, hand it to the ChartReferenceFile constructor as a view and compare the resulting
 * fields; errorOf and errorOfText turn an expected throw into a value whose kind and wording can
 * be compared. The load tests go through real bytes on disk, which adds decoding and system errors
 * to the same parsing. The last groups start from the built-in calibration target or from
 * hand-made maps, and cover recognition of that target, coverage of measured samples and the
 * percent-scale guess.
 */
#include "shared/target/chart_reference_file.h"

#include "shared/target/built_in_calibration_target.h"

#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace documents;
using namespace measurement;
using namespace target;

namespace {

using DeviceByName = ChartReferenceFile::DeviceByName;
using Kind = ChartReferenceFileError::Kind;

// Charts installed on the machine rather than kept with the tests, so the test that reads them has
// to cope with their absence.
const std::filesystem::path argyllReferences = "/usr/share/color/argyll/ref";

// A reference's text: a header, the format block with the given field names and the data block with the rows.
std::string referenceText(const std::string& fields, const std::vector<std::string>& rows,
                          const std::string& header = "CGATS.17\n", bool endData = true) {
    // The header is joined on as it stands, so a caller's header must end with its own line break
    // or BEGIN_DATA_FORMAT would not start a line.
    std::string text = header + "BEGIN_DATA_FORMAT\n" + fields + "\nEND_DATA_FORMAT\nBEGIN_DATA\n";
    for (const std::string& row : rows) text += row + "\n";
    // Without the end marker the text still closes with the last row's line break. Callers can
    // also place an END_DATA of their own among the rows.
    return endData ? text + "END_DATA\n" : text;
}

// Runs the action and returns a copy of the error it throws, so that a test can check several of
// its properties. An exception of another type is not caught here and fails the test through
// GoogleTest.
ChartReferenceFileError errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ChartReferenceFileError& error) {
        return error;
    }
    // ADD_FAILURE is used because the fatal macros return void and cannot stand in a function with
    // a result. The test is already marked failed here, so the error returned below only lets the
    // caller carry on, even where the caller expects that very kind.
    ADD_FAILURE() << "no ChartReferenceFileError was thrown";
    return ChartReferenceFileError::noPatches();
}

// Builds the object only for its constructor's throw; the result is dropped at once.
ChartReferenceFileError errorOfText(const std::string& text) {
    return errorOf([&] { ChartReferenceFile{std::string_view(text)}; });
}

// ---------------------------------------------------------------------------------------------------------------
// Reading

TEST(ChartReferenceFile, ReadsNamesAndDeviceValues) {
    // The view points into a temporary string that is gone after this declaration, so the object
    // must hold copies of what the checks below read. The rows mix spaces and tabs as separators
    // on purpose.
    const ChartReferenceFile reference(std::string_view(referenceText(
        "SAMPLE_ID SAMPLE_NAME RGB_R RGB_G RGB_B", {"1 A1 255 255 255", "2\t\"A2\"\t128\t128\t128", "3 A3 0 0 0"},
        "CGATS.17\nDESCRIPTOR \"Gray ramp\" \"more\"\n")));
    // A2 was written in quotes and is stored without them.
    EXPECT_EQ(reference.deviceByName, (DeviceByName{{"A1", 255}, {"A2", 128}, {"A3", 0}}));
    EXPECT_EQ(reference.deviceColumn, "RGB_R");
    // Only the first quoted part of the descriptor line is taken; "more" is left out.
    EXPECT_EQ(reference.descriptor, "Gray ramp");
    EXPECT_FALSE(reference.isCalibrationTarget);
    EXPECT_EQ(reference.patchCount(), 3);
    EXPECT_EQ(reference.distinctDeviceValues(), 3);
    // The largest value is 255, which is above the limit of 100 for a percent scale.
    EXPECT_FALSE(reference.looksLikePercentScale());
}

TEST(ChartReferenceFile, PrefersSampleNameAndRgbButTakesSampleLocAndGray) {
    const ChartReferenceFile loc(std::string_view(referenceText("SAMPLE_LOC GRAY", {"A1 10", "A2 20"})));
    EXPECT_EQ(loc.deviceColumn, "GRAY");
    EXPECT_EQ(loc.deviceByName, (DeviceByName{{"A1", 10}, {"A2", 20}}));

    // The less preferred columns come first in the field list, so taking the first usable column
    // would give L1 and L2 with values 1 and 3. The preference must go by name, not by position.
    const ChartReferenceFile both(
        std::string_view(referenceText("SAMPLE_LOC GRAY SAMPLE_NAME RGB_R", {"L1 1 N1 2", "L2 3 N2 4"})));
    EXPECT_EQ(both.deviceColumn, "RGB_R");
    EXPECT_EQ(both.deviceByName, (DeviceByName{{"N1", 2}, {"N2", 4}}));
}

TEST(ChartReferenceFile, SkipsRowsItCannotUse) {
    // An unusable row is dropped without an error, and reading goes on with the next one. Good
    // rows stand after bad ones so that a parser that stops early would be noticed.
    const ChartReferenceFile reference(
        std::string_view(referenceText("SAMPLE_NAME RGB_R",
                                       {
                                           "A1 \"50\"",                 // a quoted value is not a number
                                           "A2 fifty",                  //
                                           "A3",                        // too few tokens
                                           "\"\" 10",                   // no name once the quotes are gone
                                           "   ",                       // blank
                                           "A4 1e300",                  // beyond the 64-bit range
                                           "A5 -1e19",                  //
                                           "A6 nan",                    // not finite
                                           "A7 inf",                    //
                                           "A8 12,5",                   // a decimal comma is not a number here
                                           "B1 42",                     // the one good row
                                           "B2 9223372036854775807.0",  // rounds to 2^63: out of range
                                           "B3 -9223372036854775808",   // exactly −2^63 fits
                                       })));
    // The limits are not symmetric in floating point: −2^63 is a power of two and exact, while
    // 2^63 − 1 has no double of its own and becomes 2^63, one past the largest 64-bit integer.
    EXPECT_EQ(reference.deviceByName, (DeviceByName{{"B1", 42}, {"B3", INT64_MIN}}));
}

TEST(ChartReferenceFile, RoundsHalvesAwayFromZeroAndKeepsTheLastRowOfAName) {
    const ChartReferenceFile reference(std::string_view(
        referenceText("SAMPLE_NAME RGB_R", {"up 127.5", "down -2.5", "plain 2.49", "A1 10", "A1 20", "e 1.5e2"})));
    // The negative half tells the rounding rules apart: 127.5 gives 128 under half-to-even as
    // well, but −2.5 would give −2 there and gives −3 here. The value 1.5e2 shows that exponents
    // are read, and A1 keeps 20 from its second row.
    EXPECT_EQ(reference.deviceByName, (DeviceByName{{"up", 128}, {"down", -3}, {"plain", 2}, {"A1", 20}, {"e", 150}}));
}

TEST(ChartReferenceFile, DataBlockWithoutEndRunsToTheEndOfTheText) {
    const ChartReferenceFile reference(
        std::string_view(referenceText("SAMPLE_NAME RGB_R", {"A1 1", "A2 2"}, "CGATS.17\n", false)));
    EXPECT_EQ(reference.patchCount(), 2);

    // The end marker is passed as a row here, with endData off, so that a valid row can follow it.
    // A2 must not be read.
    const ChartReferenceFile stopped(
        std::string_view(referenceText("SAMPLE_NAME RGB_R", {"A1 1", "  END_DATA", "A2 2"}, "CGATS.17\n", false)));
    EXPECT_EQ(stopped.deviceByName, (DeviceByName{{"A1", 1}})) << "an indented END_DATA ends the block";
}

TEST(ChartReferenceFile, EveryKindOfLineBreakEndsALine) {
    // The list holds character pointers. Making the loop variable a std::string turns the first +
    // below into string concatenation.
    for (const std::string newline : {"\n", "\r\n", "\r", "\u2028", "\u2029", "\u0085", "\v", "\f"}) {
        // The tested break is the only one in the text. If it were not recognised, everything
        // would be one line and no block marker would stand on a line of its own.
        std::string text = "CGATS.17" + newline + "DESCRIPTOR \"d\"" + newline + "BEGIN_DATA_FORMAT" + newline +
                           "SAMPLE_NAME RGB_R" + newline + "END_DATA_FORMAT" + newline + "BEGIN_DATA" + newline +
                           "A1 1" + newline + "A2 2" + newline + "END_DATA" + newline;
        // Braces are needed: with parentheses this line would declare a function that takes a
        // string_view parameter named text.
        const ChartReferenceFile reference{std::string_view(text)};
        EXPECT_EQ(reference.deviceByName, (DeviceByName{{"A1", 1}, {"A2", 2}}))
            << "break " << testing::PrintToString(newline);
        EXPECT_EQ(reference.descriptor, "d");
    }
}

TEST(ChartReferenceFile, FindsTheBlocksByTheirTrimmedLines) {
    // Trimming a marker line also removes the ideographic space U+3000, although the tokenizer
    // does not split at that character.
    const ChartReferenceFile reference(std::string_view(
        "CGATS.17\n \t BEGIN_DATA_FORMAT\nSAMPLE_NAME\tRGB_R\nEND_DATA_FORMAT\n\u3000BEGIN_DATA\nA1 1\n\t END_DATA\n"));
    EXPECT_EQ(reference.deviceByName, (DeviceByName{{"A1", 1}}));
}

TEST(ChartReferenceFile, TakesTheDescriptorFromTheFirstDescriptorLineOnly) {
    // An expected nullopt means that no descriptor was found, which differs from an empty
    // descriptor.
    struct Case {
        std::string header;
        std::optional<std::string> expected;
    };
    // The first line that starts with DESCRIPTOR settles the matter: if it has no quotes, a later
    // quoted one is not consulted. A missing closing quote lets the text run to the end of the
    // line, and a pair of empty quotes gives an empty string.
    const Case cases[] = {
        {"DESCRIPTOR \"Argyll chart\"\n", "Argyll chart"},
        {"DESCRIPTOR no quotes\nDESCRIPTOR \"later\"\n", std::nullopt},
        {"DESCRIPTOR \"open ended\n", "open ended"},
        {"DESCRIPTOR \"\"\n", ""},
        {" DESCRIPTOR \"indented\"\n", std::nullopt},  // the descriptor line is not trimmed
        {"ORIGINATOR \"x\"\n", std::nullopt},
    };
    for (const Case& c : cases) {
        const ChartReferenceFile reference(
            std::string_view(referenceText("SAMPLE_NAME RGB_R", {"A1 1"}, "CGATS.17\n" + c.header)));
        EXPECT_EQ(reference.descriptor, c.expected) << c.header;
    }
}

TEST(ChartReferenceFile, ErrorsSayWhatIsMissing) {
    struct Case {
        std::string text;
        Kind kind;
        const char* description;
    };
    // The cases also fix the order of the checks. The blank field line offers neither column, yet
    // the name column is reported, so that check comes before the one for the device column. A
    // BEGIN_DATA_FORMAT with nothing after it counts as no block, SAMPLE_ID does not serve as a
    // patch name, and a missing data block gives the same error as one whose rows are all
    // unusable.
    const Case cases[] = {
        {"CGATS.17\nBEGIN_DATA\nA1 1\nEND_DATA\n", Kind::noDataFormat,
         "This does not look like a chart reference file \u2014 it has no BEGIN_DATA_FORMAT block."},
        {"CGATS.17\nBEGIN_DATA_FORMAT", Kind::noDataFormat,
         "This does not look like a chart reference file \u2014 it has no BEGIN_DATA_FORMAT block."},
        {"", Kind::noDataFormat,
         "This does not look like a chart reference file \u2014 it has no BEGIN_DATA_FORMAT block."},
        {referenceText("SAMPLE_ID RGB_R LAB_L", {"1 2 3"}), Kind::noPatchNameColumn,
         "This reference has no patch-name column (SAMPLE_NAME or SAMPLE_LOC), so its values cannot be matched to "
         "the measured patches."},
        {"BEGIN_DATA_FORMAT\n \t \nEND_DATA_FORMAT\n", Kind::noPatchNameColumn,
         "This reference has no patch-name column (SAMPLE_NAME or SAMPLE_LOC), so its values cannot be matched to "
         "the measured patches."},
        {referenceText("SAMPLE_ID SAMPLE_LOC CMYK_C CMYK_M CMYK_Y CMYK_K", {"1 A1 0 0 0 0"}), Kind::noDeviceColumn,
         "This reference has no device-value column (RGB_R or GRAY), so it says nothing about what was printed."},
        {"BEGIN_DATA_FORMAT\nSAMPLE_NAME RGB_R\nEND_DATA_FORMAT\n", Kind::noPatches,
         "This reference contains no patches."},
        {referenceText("SAMPLE_NAME RGB_R", {"", "  ", "\t"}), Kind::noPatches, "This reference contains no patches."},
        {referenceText("SAMPLE_NAME RGB_R", {"A1 x", "A2"}), Kind::noPatches, "This reference contains no patches."},
    };
    for (const Case& c : cases) {
        const auto error = errorOfText(c.text);
        EXPECT_EQ(error.kind(), c.kind) << c.text;
        EXPECT_EQ(error.description(), c.description) << c.text;
        // Both sides are C strings, so the comparison must be by content; EXPECT_EQ would compare
        // the pointers.
        EXPECT_STREQ(error.what(), c.description);
    }
}

TEST(ChartReferenceFile, TokenizesAtSpacesAndTabsOutsideQuotes) {
    struct Case {
        std::string line;
        std::vector<std::string> tokens;
    };
    // Tokens keep their quotes, which is how a later step can tell the value "50" in quotes from a
    // number. A quote may open in the middle of a token: x"y z"w stays whole because its space
    // lies inside the quotes. An unclosed quote takes in the rest of the line.
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"a  b\tc ", {"a", "b", "c"}},
        {"1 \"A 1\"\t2", {"1", "\"A 1\"", "2"}},
        {"x\"y z\"w v", {"x\"y z\"w", "v"}},
        {"\"open ended here", {"\"open ended here"}},
        {"a\u00a0b c", {"a\u00a0b", "c"}},  // a no-break space stays in the token
        {"a\u3000b", {"a\u3000b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ChartReferenceFile::tokenize(c.line), c.tokens) << c.line;
}

// ---------------------------------------------------------------------------------------------------------------
// Files

class ChartReferenceFileLoad : public testing::Test {
protected:
    // Returns the full path so that the call can be passed straight to load.
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto path = folder_.path() / name;
        platform::writeFileAtomically(path, bytes);
        return path;
    }
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    platform::TemporaryDirectory folder_{"chart-reference"};
};

TEST_F(ChartReferenceFileLoad, ReadsLatin1WhenTheBytesAreNotUtf8) {
    // The literal after \xC4 is split because a hex escape takes in all hex digits that follow,
    // and the 1 of the patch name would become part of it. In UTF-8 the byte C4 must be followed
    // by a continuation byte, so C4 and then 1 makes the whole text invalid.
    const std::string latin1 = referenceText("SAMPLE_NAME RGB_R",
                                             {"\xC4"
                                              "1 5",
                                              "B\xE9"
                                              " 6"},
                                             "CGATS.17\nDESCRIPTOR \"Gr\xFC"
                                             "n\"\n");
    const auto reference = ChartReferenceFile::load(write("latin1.txt", latin1));
    EXPECT_EQ(reference.deviceByName, (DeviceByName{{"\u00c41", 5}, {"B\u00e9", 6}}));
    EXPECT_EQ(reference.descriptor, "Gr\u00fcn");

    // The same name, now as valid UTF-8, must come through unchanged. Decoding it as Latin-1 would
    // turn the two bytes of Ä into two characters.
    const std::string utf8 = referenceText("SAMPLE_NAME RGB_R", {"\u00c41 5"});
    EXPECT_EQ(ChartReferenceFile::load(write("utf8.txt", utf8)).deviceByName, (DeviceByName{{"\u00c41", 5}}));
}

TEST_F(ChartReferenceFileLoad, NamesTheReasonAFileCannotBeRead) {
    // message() carries the system's reason alone, while description() puts the sentence for the
    // user in front of it.
    const auto missing = errorOf([&] { ChartReferenceFile::load(folder() / "absent.ti2"); });
    EXPECT_EQ(missing.kind(), Kind::unreadable);
    EXPECT_EQ(missing.message(), "No such file or directory");
    EXPECT_EQ(missing.description(), "This file could not be read: No such file or directory");

    // On Linux a directory can be opened for reading and fails only when it is read, so the reason
    // has to survive from that later step too.
    const auto directory = errorOf([&] { ChartReferenceFile::load(folder()); });
    EXPECT_EQ(directory.kind(), Kind::unreadable);
    EXPECT_EQ(directory.description(), "This file could not be read: Is a directory");
}

TEST_F(ChartReferenceFileLoad, BinaryGarbageHasNoDataFormat) {
    std::string garbage;
    // 7919 is odd, so the products run through all 256 byte values before they repeat, and 4096
    // bytes hold that sequence 16 times. The data is the same on every run. Its second byte is
    // 252, which never occurs in UTF-8.
    for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 256));
    EXPECT_EQ(errorOf([&] { ChartReferenceFile::load(write("garbage.bin", garbage)); }).kind(), Kind::noDataFormat);
    EXPECT_EQ(errorOfText(garbage).kind(), Kind::noDataFormat) << "text handed in directly is repaired, not refused";
}

TEST(ChartReferenceFileArgyll, ThePrinttargChartOfTheArgyllFixtures) {
    // printtarg -i i1 -p A4 rgbw (see argyll_reader_test.cpp for the whole recipe). printtarg places the patches
    // at random on each run, so this copy's locations are those of one run; fakeread keeps no locations in rgbw.ti3.
    const auto reference = ChartReferenceFile::load(testing_support::fixture("shared/measurement/argyll/rgbw.ti2"));
    // The 42 patches share 21 device values, so names and values are counted separately.
    EXPECT_EQ(reference.patchCount(), 42);
    EXPECT_EQ(reference.distinctDeviceValues(), 21);
    // This name and the next are tied to the random layout of the stored copy; a newly generated
    // chart may hold other values there.
    EXPECT_EQ(reference.deviceByName.at("A7"), 100);
    EXPECT_EQ(reference.deviceByName.at("B12"), 0);
    EXPECT_TRUE(reference.looksLikePercentScale()) << "largest value 100";
    EXPECT_EQ(reference.deviceColumn, "RGB_R");
    EXPECT_EQ(reference.descriptor, "Argyll Calibration Target chart information 2");
    EXPECT_FALSE(reference.isCalibrationTarget);
}

TEST(ChartReferenceFileArgyll, ArgyllsOwnReferenceCharts) {
    // One file stands for the whole set: if it exists, the other two charts read below are
    // expected beside it. GTEST_SKIP returns from the test, so nothing after it runs.
    if (!std::filesystem::exists(argyllReferences / "ColorChecker.ti2")) GTEST_SKIP() << "Argyll's charts are absent";
    const auto checker = ChartReferenceFile::load(argyllReferences / "ColorChecker.ti2");
    EXPECT_EQ(checker.deviceColumn, "RGB_R");
    EXPECT_EQ(checker.patchCount(), 24);
    EXPECT_EQ(checker.descriptor, "Argyll Calibration Target chart information 2");

    // This kind also shows that a patch-name column was found, since that check comes first.
    const auto cmyk = errorOf([] { ChartReferenceFile::load(argyllReferences / "ECI2002.ti2"); });
    EXPECT_EQ(cmyk.kind(), Kind::noDeviceColumn);
    EXPECT_EQ(cmyk.description(),
              "This reference has no device-value column (RGB_R or GRAY), so it says nothing about what was printed.");

    const auto idsOnly = errorOf([] { ChartReferenceFile::load(argyllReferences / "ColorChecker.cie"); });
    EXPECT_EQ(idsOnly.kind(), Kind::noPatchNameColumn);
}

// ---------------------------------------------------------------------------------------------------------------
// The built-in calibration target

TEST(ChartReferenceFileCalibrationTarget, TheBuiltInTargetAsAReference) {
    const ChartReferenceFile builtIn = ChartReferenceFile::builtInCalibrationTarget();
    // 18 rows of 18 columns.
    EXPECT_EQ(builtIn.patchCount(), 324);
    EXPECT_EQ(builtIn.descriptor, "VLM-CalTarget-v1");
    EXPECT_EQ(builtIn.deviceColumn, "RGB_R");
    EXPECT_TRUE(builtIn.isCalibrationTarget);
    const auto& values = VLMCalTargetV1::deviceValuesRowMajor();
    for (int row = 0; row < 18; ++row)
        for (int col = 0; col < 18; ++col) {
            // Rows become the letters A to R and columns count from 1. Row 9, column 8 is J9, for
            // example, and its value stands at index 9 * 18 + 8 = 170.
            const std::string name = std::string(1, static_cast<char>('A' + row)) + std::to_string(col + 1);
            // Must be the fatal form, because at() below throws for a name that is not in the map.
            ASSERT_TRUE(builtIn.deviceByName.contains(name)) << name;
            EXPECT_EQ(builtIn.deviceByName.at(name), values[static_cast<std::size_t>(row * 18 + col)]) << name;
        }
}

TEST(ChartReferenceFileCalibrationTarget, AWrittenCopyIsRecognisedOnlyWhenExact) {
    const ChartReferenceFile builtIn = ChartReferenceFile::builtInCalibrationTarget();
    // Writes a map as reference text with the built-in target's descriptor and the same value in
    // all three colour columns. The ids follow the map's iteration order, not the layout on the
    // sheet.
    const auto cgats = [](const DeviceByName& map) {
        std::vector<std::string> rows;
        int id = 1;
        for (const auto& [name, value] : map)
            rows.push_back(std::to_string(id++) + "\t" + name + "\t" + std::to_string(value) + "\t" +
                           std::to_string(value) + "\t" + std::to_string(value));
        return referenceText("SAMPLE_ID\tSAMPLE_NAME\tRGB_R\tRGB_G\tRGB_B", rows,
                             "CGATS.17\nDESCRIPTOR \"VLM-CalTarget-v1\"\n");
    };
    const ChartReferenceFile readBack{std::string_view(cgats(builtIn.deviceByName))};
    EXPECT_TRUE(readBack.isCalibrationTarget);
    // Compares whole objects, so the text has to reproduce the descriptor and the RGB_R column as
    // well as the values.
    EXPECT_EQ(readBack, builtIn);

    DeviceByName changed = builtIn.deviceByName;
    changed["J9"] += 1;
    // One value is off by one while the descriptor still names the target, so the descriptor alone
    // is not enough for recognition.
    EXPECT_FALSE(ChartReferenceFile{std::string_view(cgats(changed))}.isCalibrationTarget);
    // S1 lies one row past R, the last row of the target. All 324 genuine patches are still there,
    // so a check that only looks for those would wrongly accept this map.
    DeviceByName extra = builtIn.deviceByName;
    extra["S1"] = 0;
    EXPECT_FALSE(ChartReferenceFile::matchesCalibrationTarget(extra));
    // The opposite case: each remaining value is right, but one patch is gone.
    DeviceByName fewer = builtIn.deviceByName;
    fewer.erase("R18");
    EXPECT_FALSE(ChartReferenceFile::matchesCalibrationTarget(fewer));
    EXPECT_TRUE(ChartReferenceFile::matchesCalibrationTarget(builtIn.deviceByName));
}

TEST(ChartReferenceFileCalibrationTarget, NamesCellsOfAnyReferenceUpToRowZ) {
    VLMCalibrationTargetReference reference;
    const auto patch = [](std::int64_t row, std::int64_t col, std::int64_t dv8) {
        VLMCalibrationPatch p;
        p.row = row;
        p.col = col;
        p.dv8 = dv8;
        return p;
    };
    // Row 25 and column 39 give Z40, so the naming is not bound to the 18 by 18 grid. Row 26 has
    // no letter left, and negative rows or columns name no cell; those patches are dropped. Cell
    // (0, 0) occurs twice and the later value, 6, replaces 1.
    reference.patches = {patch(0, 0, 1),  patch(25, 39, 2), patch(26, 0, 3), patch(-1, 0, 4),
                         patch(0, -1, 5), patch(0, 0, 6),   patch(2, 9, 7)};
    EXPECT_EQ(ChartReferenceFile::calibrationTargetDeviceByName(reference),
              (DeviceByName{{"A1", 6}, {"Z40", 2}, {"C10", 7}}));
}

// ---------------------------------------------------------------------------------------------------------------
// Coverage and scale

std::vector<LocatedLabSample> samplesNamed(const std::vector<std::string>& names) {
    std::vector<LocatedLabSample> samples;
    for (std::size_t i = 0; i < names.size(); ++i)
        samples.emplace_back(names[i], static_cast<std::int64_t>(i), CIELab(50, 0, 0));
    return samples;
}

TEST(ChartReferenceFileCoverage, CountsAndDescribesTheNamedPatches) {
    // Built from its parts without any parsing. The four names are what the cases below are
    // matched against.
    const ChartReferenceFile reference({{"A1", 1}, {"A2", 2}, {"A3", 3}, {"A4", 4}}, std::nullopt, "RGB_R", false);
    struct Case {
        std::vector<std::string> names;
        ChartReferenceFile::Coverage expected;
        bool complete;
        const char* summary;
    };
    // The expected pairs hold matched and unmatched samples. Samples are counted, not distinct
    // names: A1 to A4 measured twice give 8, and X and the empty name give 2. Names must match
    // exactly, so a1 and a name with a leading space do not count. A4 may go unmeasured and the
    // coverage is still complete, but with no samples at all it is not.
    const Case cases[] = {
        {{"A1", "A2", "A3", "A4", "A1", "A2", "A3", "A4", "X", ""},
         {8, 2},
         false,
         "8 of 10 measured patches are named in this reference; the other 2 would be discarded."},
        {{}, {0, 0}, false, "None of the 0 measured patches are named in this reference."},
        {{"X", "Y", "a1"}, {0, 3}, false, "None of the 3 measured patches are named in this reference."},
        {{"A1", "A3", "A3"}, {3, 0}, true, "All 3 measured patches are named in this reference."},
        {{"A1", " A2"},
         {1, 1},
         false,
         "1 of 2 measured patches are named in this reference; the other 1 would be "
         "discarded."},
    };
    for (const Case& c : cases) {
        const auto coverage = reference.coverage(samplesNamed(c.names));
        EXPECT_EQ(coverage, c.expected);
        EXPECT_EQ(coverage.isComplete(), c.complete);
        EXPECT_EQ(coverage.summary(), c.summary);
    }
}

TEST(ChartReferenceFileCoverage, PercentScaleNeedsValuesAndNoneAbove100) {
    const auto withValues = [](DeviceByName map) {
        return ChartReferenceFile(std::move(map), std::nullopt, "GRAY", false);
    };
    // With no values there is no largest one to judge by, so the answer is no.
    EXPECT_FALSE(withValues({}).looksLikePercentScale());
    EXPECT_FALSE(withValues({{"A1", 0}, {"A2", 101}}).looksLikePercentScale());
    // Only the upper limit counts: 100 itself still fits, and a negative value does not rule the
    // scale out.
    EXPECT_TRUE(withValues({{"A1", -5}, {"A2", 100}}).looksLikePercentScale());
    EXPECT_EQ(withValues({{"A1", 5}, {"A2", 5}, {"A3", 7}}).distinctDeviceValues(), 2);
    EXPECT_EQ(withValues({}).distinctDeviceValues(), 0);
}

TEST(ChartReferenceFileCoverage, OpenableTypesInOrder) {
    // Copied into a vector so that the comparison covers order and length and does not depend on
    // the container type of openableTypes. The entries are extensions without a leading dot.
    EXPECT_EQ(std::vector<std::string_view>(ChartReferenceFile::openableTypes.begin(),
                                            ChartReferenceFile::openableTypes.end()),
              (std::vector<std::string_view>{"txt", "ti1", "ti2", "cgats", "cie", "csv"}));
}

}  // namespace
