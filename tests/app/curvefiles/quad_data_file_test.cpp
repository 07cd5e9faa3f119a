// .quad reading, writing and ink-order resolution.
#include "app/curvefiles/quad_data_file.h"

#include "shared/documents/chrome_profile.h"
#include "support/test_support.h"

#include "platform/prompter.h"
#include "platform/serial_queue.h"
#include "platform/system_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace documents;

using curvefiles::QuadDataFile;
using Problem = QuadDataFile::WriteProblem;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Rounding down keeps the values whole, so they come back equal after a trip through text: with a
// scale of 40.4, entry 1 is 40 and entry 2 is 80.
QuadDataFile::Curve ramp(double scale) {
    QuadDataFile::Curve curve(256);
    for (std::size_t i = 0; i < curve.size(); ++i) curve[i] = std::floor(static_cast<double>(i) * scale);
    return curve;
}

QuadDataFile::Curve flat(double value, std::size_t count = 256) {
    return QuadDataFile::Curve(count, value);
}

// The lines of a .quad file: header, notes, then one "# ink Curve" channel per ink with values i * (c + 1).
std::vector<std::string> quadFile(const std::string& header, const std::vector<std::string>& notes,
                                  const std::vector<std::string>& inks) {
    std::vector<std::string> lines{header};
    lines.insert(lines.end(), notes.begin(), notes.end());
    for (std::size_t c = 0; c < inks.size(); ++c) {
        lines.push_back("# " + inks[c] + " Curve");
        // The factor c + 1 makes the channels tell themselves apart: the last value is 255 in the
        // first channel and 1020 in the fourth.
        for (std::size_t i = 0; i < 256; ++i) lines.push_back(std::to_string(i * (c + 1)));
    }
    return lines;
}

// The lines go into rawQuadData as well as into parse, because parse tests the header on the
// member and not on its argument.
QuadDataFile read(const std::vector<std::string>& lines) {
    QuadDataFile file;
    file.rawQuadData = lines;
    file.parse(file.rawQuadData);
    return file;
}

const std::vector<std::string> kcmy{"K", "C", "M", "Y"};
// Must list the same inks in the same order as kcmy; tests pair the two when they build a file.
const std::string kcmyHeader = "## QuadToneRIP K,C,M,Y";

}  // namespace

// ---------------------------------------------------------------------------------------------------- reading

TEST(QuadDataFileReading, ReadsHeaderNotesAndChannels) {
    const QuadDataFile file = read(quadFile(kcmyHeader, {"# made for tests"}, kcmy));
    EXPECT_EQ(file.numInks, 4);
    EXPECT_EQ(file.printerInfo, kcmyHeader);
    EXPECT_EQ(file.quadNotes, "made for tests");
    // The list keeps the header lines as they stood in the file; channelName is what cuts them
    // down to bare ink names.
    EXPECT_EQ(file.inkList, (std::vector<std::string>{"# K Curve", "# C Curve", "# M Curve", "# Y Curve"}));
    ASSERT_TRUE(file.inputQuadCurveArray);
    ASSERT_EQ(file.inputQuadCurveArray->size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
        ASSERT_EQ((*file.inputQuadCurveArray)[c].size(), 256u);
        EXPECT_EQ((*file.inputQuadCurveArray)[c][255], 255.0 * static_cast<double>(c + 1));
    }
    // After reading, the output curves start out equal to the input curves.
    EXPECT_EQ(file.outputQuadCurveArray, file.inputQuadCurveArray);
}

TEST(QuadDataFileReading, EveryKnownOrderIsReadAndNothingElse) {
    for (const auto& order : QuadDataFile::knownInkOrders()) {
        std::string header = "## QuadToneRIP ";
        for (std::size_t i = 0; i < order.size(); ++i) header += (i ? "," : "") + order[i];
        // Channel headers past the first may say anything: they are taken by position.
        std::vector<std::string> inks(order.size(), "whatever");
        auto lines = quadFile(header, {}, inks);
        lines[1] = order[0] == "K" ? "# K Curve" : "# MK Curve";
        const QuadDataFile file = read(lines);
        EXPECT_EQ(file.numInks, static_cast<int>(order.size())) << header;
        ASSERT_TRUE(file.inputQuadCurveArray) << header;
        EXPECT_EQ(file.inputQuadCurveArray->size(), order.size());
    }

    const std::vector<std::string> refused{
        kcmyHeader + " ",           // one more blank at the end
        "## QuadToneRIP K,C,M",     // no such order
        "## QuadToneRIP k,c,m,y",   // case counts
        "## QuadToneRIP  K,C,M,Y",  // two blanks
        "## QuadToneRIP K,M,C,Y",   // order counts
        "## QuadToneRIPK,C,M,Y",    // no blank
        "",
    };
    // A refused header leaves a new file as it was, with zero inks and empty texts, although the
    // channels below the header are well formed.
    for (const std::string& header : refused) {
        const QuadDataFile file = read(quadFile(header, {"# n"}, kcmy));
        EXPECT_FALSE(file.inputQuadCurveArray) << header;
        EXPECT_FALSE(file.outputQuadCurveArray) << header;
        EXPECT_EQ(file.numInks, 0) << header;
        EXPECT_TRUE(file.inkList.empty()) << header;
        EXPECT_EQ(file.printerInfo, "") << header;
        EXPECT_EQ(file.quadNotes, "") << header;
    }
}

TEST(QuadDataFileReading, TheHeaderIsTestedOnRawQuadData) {
    // Callers split the file into rawQuadData and pass the same lines; the header test looks at rawQuadData.
    QuadDataFile file;
    // The lines are good, but rawQuadData is still empty, so the header test finds no header and
    // nothing is read.
    file.parse(quadFile(kcmyHeader, {}, kcmy));
    EXPECT_FALSE(file.inputQuadCurveArray);
}

TEST(QuadDataFileReading, NotesEndAtTheFirstChannelHeader) {
    struct Case {
        const char* name;
        std::vector<std::string> notes;
        std::optional<std::string> expected;
    };
    // Removing "# " is a plain text replacement over the whole note, which is why the inner one in
    // the first note of the second row goes too. "#tight" has no blank after its hash and is left
    // alone. Recognised channel headers are a fixed set of spellings: "# C Curve" or "# k Curve"
    // does not end the notes.
    const std::vector<Case> cases{
        {"no notes: empty, not absent", {}, ""},
        {"two notes, inner hash-blank removed too", {"# first # inner", "# second"}, "first inner\nsecond"},
        {"a note without hash stays", {"plain", "#tight"}, "plain\n#tight"},
        {"other channel headers are notes", {"# C Curve", "# k Curve", "LK Curve"}, "C Curve\nk Curve\nLK Curve"},
    };
    for (const Case& c : cases) {
        const QuadDataFile file = read(quadFile(kcmyHeader, c.notes, kcmy));
        EXPECT_EQ(file.quadNotes, c.expected) << c.name;
        EXPECT_TRUE(file.inputQuadCurveArray) << c.name;
    }

    // Each of the eight first-channel header lines ends the notes.
    for (const std::string first :
         {"# K Curve", "K Curve", "MK Curve", "# K curve", "# K CURVE", "# MK Curve", "# MK curve", "# MK CURVE"}) {
        auto lines = quadFile(kcmyHeader, {"# note"}, kcmy);
        lines[2] = first;
        const QuadDataFile file = read(lines);
        EXPECT_EQ(file.quadNotes, "note") << first;
        ASSERT_FALSE(file.inkList.empty()) << first;
        EXPECT_EQ(file.inkList.front(), first);
    }
}

TEST(QuadDataFileReading, AtMost251NoteLines) {
    const std::vector<std::string> notes251(251, "# n");
    const QuadDataFile file = read(quadFile(kcmyHeader, notes251, kcmy));
    ASSERT_TRUE(file.inputQuadCurveArray);
    // Notes are joined by line feeds with none at the end, so 251 notes hold 250 of them.
    EXPECT_EQ(std::count(file.quadNotes->begin(), file.quadNotes->end(), '\n'), 250);

    // The 252nd line is taken as the first channel's header; its value line is then "# K Curve", not a number.
    const std::vector<std::string> notes252(252, "# n");
    const QuadDataFile longer = read(quadFile(kcmyHeader, notes252, kcmy));
    EXPECT_FALSE(longer.inputQuadCurveArray);
}

TEST(QuadDataFileReading, ValueLines) {
    auto lines = quadFile(kcmyHeader, {}, kcmy);
    const std::size_t k = 2;  // first value line of K
    lines[k + 1] = "12.5";
    lines[k + 2] = "1,5";
    lines[k + 3] = " 7";
    lines[k + 4] = "7 ";
    lines[k + 5] = "abc";
    lines[k + 6] = "-3";
    lines[k + 7] = "70000";
    const QuadDataFile file = read(lines);
    ASSERT_TRUE(file.inputQuadCurveArray);
    const auto& K = (*file.inputQuadCurveArray)[0];
    // The first entry and the 8 come from untouched lines. Text that is not a number as a whole,
    // be it through a comma, a blank at either end or letters, reads as 0 without failing the
    // file. Reading does not clamp either: -3 and 70000 are kept, and fitting them to the file's
    // range is left to quadText.
    EXPECT_EQ((std::vector<double>(K.begin(), K.begin() + 9)),
              (std::vector<double>{0, 12.5, 0, 0, 0, 0, -3, 70000, 8}));

    // The first value of a channel must be a number.
    for (const std::string bad : {"x", " 0", "", "0,0"}) {
        auto broken = quadFile(kcmyHeader, {}, kcmy);
        broken[2 + 257] = bad;  // C's first value
        const QuadDataFile refused = read(broken);
        EXPECT_FALSE(refused.inputQuadCurveArray) << "'" << bad << "'";
        EXPECT_TRUE(refused.inkList.empty());
    }
}

TEST(QuadDataFileReading, TruncatedFilesAreRejectedWhole) {
    const auto full = quadFile(kcmyHeader, {"# note"}, kcmy);
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    // The full file has a header, a note and four channels of 257 lines. The last row keeps 3 +
    // 771 = 774 lines: header, note, three complete channels, and the header of the fourth with no
    // value after it.
    const std::vector<Case> cases{
        {"empty", {}},
        {"header only", {kcmyHeader}},
        {"notes to the end", {kcmyHeader, "# a", "# b"}},
        {"last channel one value short", std::vector<std::string>(full.begin(), full.end() - 1)},
        {"channel header without values", std::vector<std::string>(full.begin(), full.begin() + 3 + 257 * 3)},
    };
    for (const Case& c : cases) {
        QuadDataFile file;
        // The fields start with values that parse would not produce from these lines, so the
        // checks can tell fields left alone from fields reset to their defaults. A file cut short
        // must change nothing, not even the parts that were read before the end was reached.
        file.numInks = 9;
        file.inkList = {"kept"};
        file.printerInfo = "kept";
        file.quadNotes = std::nullopt;
        file.rawQuadData = c.lines;
        file.parse(file.rawQuadData);
        EXPECT_FALSE(file.inputQuadCurveArray) << c.name;
        EXPECT_FALSE(file.outputQuadCurveArray) << c.name;
        EXPECT_EQ(file.numInks, 9) << c.name;
        EXPECT_EQ(file.inkList, std::vector<std::string>{"kept"}) << c.name;
        EXPECT_EQ(file.printerInfo, "kept") << c.name;
        EXPECT_EQ(file.quadNotes, std::nullopt) << c.name;
    }
}

TEST(QuadDataFileReading, CarriageReturnsAreDroppedBeforeSplitting) {
    std::string lf;
    for (const auto& line : quadFile(kcmyHeader, {"# note"}, kcmy)) lf += line + "\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    QuadDataFile a;
    a.parseText(lf);
    QuadDataFile b;
    b.parseText(crlf);
    ASSERT_TRUE(a.inputQuadCurveArray);
    // Equal curves show that no value line kept its \r; a value followed by another character
    // would have read as 0, or failed the file at the start of a channel.
    EXPECT_EQ(a.inputQuadCurveArray, b.inputQuadCurveArray);
    EXPECT_EQ(a.quadNotes, b.quadNotes);
    EXPECT_EQ(a.inkList, b.inkList);

    // Old Mac line ends alone separate nothing: the whole file is one line, a header no order matches.
    std::string cr;
    for (char c : lf) cr += c == '\n' ? '\r' : c;
    EXPECT_EQ(QuadDataFile::quadLines(cr).size(), 1u);
}

TEST(QuadDataFileReading, ChannelNameAndInkOrder) {
    // Hashes and blanks are stripped from the ends and then a closing "Curve" in any case. When
    // that leaves no name, the text is answered unchanged, so "# Curve" stays "# Curve" and
    // callers must not take every answer for an ink name.
    const std::vector<std::pair<std::string, std::string>> names{
        {"# K Curve", "K"},
        {"# LLK curve", "LLK"},
        {"\t# LC CURVE  ", "LC"},
        {"K", "K"},
        {"# Curve", "# Curve"},
        {"#", "#"},
        {"Curve", "Curve"},
        {"## Light Black Curve ##", "Light Black"},
        {"", ""},
    };
    for (const auto& [header, expected] : names) EXPECT_EQ(QuadDataFile::channelName(header), expected) << header;

    using Inks = std::optional<std::vector<std::string>>;
    // This reading is looser than the header test in parse: any number of blanks, or none, may
    // stand before the list, text after it is ignored, and the order need not be a known one.
    // Empty entries are kept, so "K,,C," gives four names, two of them empty. Both hashes are
    // required.
    const std::vector<std::pair<std::string, Inks>> orders{
        {"## QuadToneRIP K,C,M,Y", Inks({"K", "C", "M", "Y"})},
        {"## QuadToneRIP    K,C,M,Y more text", Inks({"K", "C", "M", "Y"})},
        {"## QuadToneRIP\tMK,C", Inks({"MK", "C"})},
        {"## QuadToneRIPK,C", Inks({"K", "C"})},
        {"## QuadToneRIP K,,C,", Inks({"K", "", "C", ""})},
        {"## QuadToneRIP ", std::nullopt},
        {"## QuadToneRIP", std::nullopt},
        {"# QuadToneRIP K,C,M,Y", std::nullopt},
    };
    for (const auto& [line, expected] : orders) EXPECT_EQ(QuadDataFile::inkOrder(line), expected) << line;
}

TEST(QuadDataFileReading, ReadsTheQuadTextOfAChromeProfile) {
    PellorChromeProfile profile;
    profile.profileName = "Platinum";
    profile.mode = "grayscale";
    // Two inks are given but the text lists seven. Those without a curve, such as C at index 1,
    // are written as zeros, and LK lands at index 6 by its place in the header.
    profile.inputs = PCPInputs{{"Gray", PCPInput{{"K", ramp(100.0)}, {"LK", ramp(40.4)}}}};
    const auto text = profile.quadToneRIPText();
    ASSERT_TRUE(text);

    QuadDataFile file;
    file.parseText(*text);
    ASSERT_TRUE(file.inputQuadCurveArray);
    EXPECT_EQ(file.printerInfo, "## QuadToneRIP K,C,M,Y,LC,LM,LK");
    EXPECT_EQ(file.quadNotes, "PellorChrome Profile Platinum");
    EXPECT_EQ((*file.inputQuadCurveArray)[0], ramp(100.0));
    EXPECT_EQ((*file.inputQuadCurveArray)[6], ramp(40.4));
    EXPECT_EQ((*file.inputQuadCurveArray)[1], flat(0));
}

// ---------------------------------------------------------------------------------------------------- writing

namespace {

// Builds a file that has a header, channel headers and notes but no curves, as quadText takes the
// curves as its argument. An empty ink list leaves no channel headers, which is the case
// noInkChannels reports.
QuadDataFile writable(const std::vector<std::string>& inks, std::optional<std::string> notes = "n") {
    QuadDataFile file;
    std::string header = "## QuadToneRIP ";
    for (std::size_t i = 0; i < inks.size(); ++i) header += (i ? "," : "") + inks[i];
    file.printerInfo = header;
    file.inkList = QuadDataFile::channelHeaders(inks);
    file.quadNotes = std::move(notes);
    return file;
}

// A refusal is turned into readable text instead of an exception, so a failed comparison prints
// the reason.
std::string textOf(const QuadDataFile::TextResult& result) {
    const auto* written = std::get_if<QuadDataFile::WrittenText>(&result);
    return written ? written->text : "<problem: " + std::get<Problem>(result).message() + ">";
}

std::optional<Problem> problemOf(const QuadDataFile::TextResult& result) {
    if (const auto* problem = std::get_if<Problem>(&result)) return *problem;
    return std::nullopt;
}

}  // namespace

// The order matters because one input can break several rules. A missing ink list is reported
// whatever the curves are, and a short channel is reported before ink that would be lost.
TEST(QuadDataFileWriting, RefusalsInTheirOrder) {
    const QuadDataFile four = writable(kcmy);
    const QuadDataFile none = writable({});
    struct Case {
        const char* name;
        const QuadDataFile* file;
        QuadDataFile::Curves channels;
        std::optional<Problem> expected;
    };
    // Extra channels are refused only when they hold ink after truncation to whole numbers, so 0.6
    // passes and 1.0 does not. In the last row inkWouldBeDropped(7, 4, 2) means seven curves
    // given, four in the header, and two of the three extra ones with ink, because flat(0) does
    // not count.
    const std::vector<Case> cases{
        {"no header lines, whatever the curves", &none, {ramp(1)}, Problem::noInkChannels()},
        {"no header lines, no curves", &none, {}, Problem::noInkChannels()},
        {"three channels for four", &four, {ramp(1), ramp(1), ramp(1)}, Problem::missingCurves(4, 3)},
        {"second channel short", &four, {ramp(1), flat(1, 255), ramp(1), ramp(1)}, Problem::shortCurve("C", 255)},
        {"short wins over dropped ink",
         &four,
         {ramp(1), flat(1, 2), ramp(1), ramp(1), ramp(1)},
         Problem::shortCurve("C", 2)},
        {"257 values are fine", &four, {flat(1, 257), ramp(1), ramp(1), ramp(1)}, std::nullopt},
        {"empty fifth channel is dropped", &four, {ramp(1), ramp(1), ramp(1), ramp(1), flat(0)}, std::nullopt},
        {"0.6 truncates to no ink", &four, {ramp(1), ramp(1), ramp(1), ramp(1), flat(0.6)}, std::nullopt},
        {"ink in the fifth channel",
         &four,
         {ramp(1), ramp(1), ramp(1), ramp(1), flat(1.0)},
         Problem::inkWouldBeDropped(5, 4, 1)},
        {"ink in two extra channels",
         &four,
         {ramp(1), ramp(1), ramp(1), ramp(1), flat(1.0), flat(0), flat(9)},
         Problem::inkWouldBeDropped(7, 4, 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(problemOf(c.file->quadText(c.channels)), c.expected) << c.name;

    // Extra channels and extra values never reach the text.
    const auto text = textOf(four.quadText({flat(1, 257), ramp(1), ramp(1), ramp(1), flat(0)}));
    // Two lines for header and note, then 257 for each of the four inks. The 257th value of the
    // first curve and the empty fifth curve would both raise this count.
    EXPECT_EQ(QuadDataFile::quadLines(text).size(), 2u + 4u * 257u);
}

TEST(QuadDataFileWriting, ProblemTexts) {
    struct Case {
        Problem problem;
        const char* title;
        const char* message;
        const char* suggestion;
    };
    // The two rows for lost ink differ in more than numbers: one channel takes the singular and
    // two the plural, and 12000 must appear without a thousands separator.
    const std::vector<Case> cases{
        {Problem::missingCurves(4, 3), "Curve Is Missing Channels",
         "The file header lists 4 ink channels but the curve has only 3.",
         "Rebuild the curve for this printer, then save again."},
        {Problem::shortCurve("LLK", 255), "Curve Is Incomplete", "The LLK channel has 255 values; a .quad needs 256.",
         "Rebuild the curve for this printer, then save again."},
        {Problem::inkWouldBeDropped(5, 4, 1), "Ink Channels Would Be Lost",
         "This curve has 5 ink channels but the file header lists 4; 1 channel with ink would be dropped.",
         "Choose a 5-channel printer setup, or empty the extra channels, then save again."},
        {Problem::inkWouldBeDropped(12000, 4, 2), "Ink Channels Would Be Lost",
         "This curve has 12000 ink channels but the file header lists 4; 2 channels with ink would be dropped.",
         "Choose a 12000-channel printer setup, or empty the extra channels, then save again."},
        {Problem::unknownInkList({"K", "Light Black"}), "Unknown Ink Channels",
         "The ink channels K, Light Black are not the inks of any QuadToneRIP printer.",
         "Check the ink list of the profile the curve came from, then save again."},
        {Problem::inkNotOnPrinter({"MK"}, {"K", "C", "M", "Y"}), "Inks Not on This Printer",
         "This curve has ink in MK, which this QuadToneRIP printer does not have (its inks are K, C, M, Y).",
         "Select the Quad printer this curve was made for, then try again."},
        {Problem::noInkChannels(), "No Ink Channels", "The curve lists no ink channels, so there is nothing to write.",
         "Load a curve for this printer, then save again."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.problem.title(), c.title);
        EXPECT_EQ(c.problem.message(), c.message);
        EXPECT_EQ(c.problem.recoverySuggestion(), c.suggestion);
    }
}

TEST(QuadDataFileWriting, ValuesAreClampedAndTheCapsCounted) {
    // K carries the odd values at its start and zeros after them; the other inks stay at zero, so
    // the count of caps comes from K alone.
    QuadDataFile::Curve K = flat(0);
    const std::vector<double> odd{-3, 0.9, 65534.99, 65535, 65535.5, 65536, infinity, notANumber, -infinity};
    std::copy(odd.begin(), odd.end(), K.begin());
    const QuadDataFile file = writable({"K", "C", "M", "Y"});

    platform::SystemLogCapture capture;
    const auto result = file.quadText({K, flat(0), flat(0), flat(0)});
    const auto* written = std::get_if<QuadDataFile::WrittenText>(&result);
    ASSERT_TRUE(written);
    // The three are 65536, infinity and the value that is not a number. 65535.5 is not among them,
    // as it truncates to 65535 and fits, and negative values become 0 without being counted.
    EXPECT_EQ(written->cappedCount, 3u);
    const auto lines = QuadDataFile::quadLines(written->text);
    EXPECT_EQ((std::vector<std::string>(lines.begin() + 3, lines.begin() + 12)),
              (std::vector<std::string>{"0", "0", "65534", "65535", "65535", "65535", "65535", "0", "0"}));
    // The text ends with its last value and no line feed, which the round trip further down
    // depends on.
    EXPECT_NE(written->text.back(), '\n');
    EXPECT_EQ(lines.back(), "0");
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"[QuadDataFile] capped 3 curve value(s) that do not fit a .quad (not a "
                                       "number, or 65536 and above) to 0 or 65535"});

    // Nothing capped, nothing logged.
    capture.clear();
    (void)file.quadText({ramp(1), ramp(1), ramp(1), ramp(1)});
    // The capture had to be cleared first, as it still held the message of the earlier write.
    // These ramps end at 255, far below the cap.
    EXPECT_TRUE(capture.messages().empty());

    // hasInk uses the same conversion.
    EXPECT_FALSE(QuadDataFile::hasInk({0.99, -5, notANumber, -infinity}));
    // Infinity is capped to 65535 and so counts as ink, whereas a value that is not a number
    // becomes 0 and does not.
    EXPECT_TRUE(QuadDataFile::hasInk({0, infinity}));
    EXPECT_TRUE(QuadDataFile::hasInk({1.0}));
}

TEST(QuadDataFileWriting, NoteLines) {
    const QuadDataFile::Curves channels{ramp(1), ramp(1), ramp(1), ramp(1)};
    struct Case {
        std::optional<std::string> notes;
        std::vector<std::string> lines;
    };
    // Absent and empty notes are written differently: without notes an empty line is still
    // written, and an empty note gives "# ". Either way one line stands between the header and the
    // first channel.
    const std::vector<Case> cases{
        {std::nullopt, {""}},
        {"", {"# "}},
        {"one", {"# one"}},
        {"one\ntwo", {"# one", "# two"}},
    };
    for (const Case& c : cases) {
        const auto lines = QuadDataFile::quadLines(textOf(writable(kcmy, c.notes).quadText(channels)));
        // Guards the index below: the file header, the note lines and at least the first channel's
        // header must be there.
        ASSERT_GE(lines.size(), 1 + c.lines.size() + 1);
        EXPECT_EQ(lines[0], kcmyHeader);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + c.lines.size()), c.lines);
        EXPECT_EQ(lines[1 + c.lines.size()], "# K Curve");
    }
}

TEST(QuadDataFileWriting, AReadFileWritesBackUnchanged) {
    std::string original;
    const auto lines = quadFile("## QuadToneRIP K,C,M,Y,LC,LM,LK,LLK", {"# first", "# second"},
                                {"K", "C", "M", "Y", "LC", "LM", "LK", "LLK"});
    // Line feeds go between the lines and not after the last, to match what quadText writes.
    for (std::size_t i = 0; i < lines.size(); ++i) original += (i ? "\n" : "") + lines[i];

    QuadDataFile file;
    file.parseText(original);
    ASSERT_TRUE(file.outputQuadCurveArray);
    // Works as a byte comparison because the values are whole numbers in range and both notes
    // start with "# ", the prefix that reading strips and writing puts back.
    EXPECT_EQ(textOf(file.quadText(*file.outputQuadCurveArray)), original);
}

// ---------------------------------------------------------------------------------------------------- resolving

namespace {

const std::vector<std::string> tenInks{"K", "C", "M", "Y", "LC", "LM", "LK", "LLK", "OR", "GR"};
const std::vector<std::string> eightInks{"K", "C", "M", "Y", "LC", "LM", "LK", "LLK"};

// Channel c of n carries ink when `inked` holds its name; the channel's values identify it (c + 1).
QuadDataFile::Curves curvesFor(const std::vector<std::string>& inks, const std::vector<std::string>& inked) {
    // Each inked channel is filled with its own number, so a channel that lands under the wrong
    // ink is noticed: with tenInks, C is all 2 and OR all 9. Channels without ink are all 0 and
    // look alike.
    QuadDataFile::Curves curves;
    for (std::size_t c = 0; c < inks.size(); ++c) {
        const bool ink = std::find(inked.begin(), inked.end(), inks[c]) != inked.end();
        curves.push_back(flat(ink ? static_cast<double>(c + 1) : 0));
    }
    return curves;
}

}  // namespace

TEST(QuadDataFileResolving, InkOrders) {
    using Inks = std::optional<std::vector<std::string>>;
    const std::vector<std::string> allButExtras{"K", "C", "M", "Y", "LC", "LM", "LK", "LLK"};
    std::vector<std::string> withOrange = allButExtras;
    withOrange.push_back("OR");
    struct Case {
        const char* name;
        std::vector<std::string> inks;  // channel names, in header order
        std::vector<std::string> inked;
        Inks printer;
        // Holds the order the curves should be written in, or the reason why there is none.
        std::variant<std::vector<std::string>, Problem> expected;  // order, or the problem
    };
    // Without a printer the inks are matched to a known order after empty ones may be dropped: ten
    // inks with OR and GR empty become eight, but ink in OR alone keeps all ten. With a usable
    // printer list, every inked channel must be on that printer, and an empty MK simply goes while
    // the missing K is added. A list that is no usable ink order, such as K,C,M or one with a
    // blank in a name, is treated as if no printer were given.
    const std::vector<Case> cases{
        {"ten inks, OR and GR empty", tenInks, allButExtras, std::nullopt, eightInks},
        {"ten inks, OR with ink", tenInks, withOrange, std::nullopt, tenInks},
        {"ten-ink printer, OR and GR empty", tenInks, allButExtras, tenInks, eightInks},
        {"ten-ink printer, OR with ink", tenInks, withOrange, tenInks, tenInks},
        {"eight-ink printer, OR and GR empty", tenInks, allButExtras, eightInks, eightInks},
        {"eight-ink printer, OR with ink", tenInks, withOrange, eightInks, Problem::inkNotOnPrinter({"OR"}, eightInks)},
        {"MK on a K printer", {"MK", "C", "M", "Y"}, {"MK", "C"}, kcmy, Problem::inkNotOnPrinter({"MK"}, kcmy)},
        {"empty MK on a K printer", {"MK", "C", "M", "Y"}, {"C", "Y"}, kcmy, kcmy},
        {"MK without printer",
         {"MK", "C", "M", "Y"},
         {"MK"},
         std::nullopt,
         Problem::unknownInkList({"MK", "C", "M", "Y"})},
        {"header order does not matter", {"Y", "K", "M", "C"}, {"K", "Y"}, std::nullopt, kcmy},
        {"unusable printer list is no list",
         {"MK", "C", "M", "Y"},
         {"MK"},
         Inks({"K", "C", "M"}),
         Problem::unknownInkList({"MK", "C", "M", "Y"})},
        {"printer list with a blank is no list", tenInks, withOrange, Inks({"K", "C", "M", "Y", "L C"}), tenInks},
        {"printer inks compared with case",
         kcmy,
         {"K"},
         Inks({"k", "C", "M", "Y"}),
         Problem::inkNotOnPrinter({"K"}, {"k", "C", "M", "Y"})},
        {"a printer with more inks takes its own order",
         kcmy,
         {"K", "C"},
         Inks({"K", "C", "M", "Y", "LC", "LM"}),
         std::vector<std::string>{"K", "C", "M", "Y", "LC", "LM"}},
    };
    for (const Case& c : cases) {
        const auto curves = curvesFor(c.inks, c.inked);
        const auto result = QuadDataFile::resolveInkOrder(QuadDataFile::channelHeaders(c.inks), curves, c.printer);
        if (const auto* problem = std::get_if<Problem>(&c.expected)) {
            const auto* got = std::get_if<Problem>(&result);
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(*got, *problem) << c.name;
            continue;
        }
        const auto* resolved = std::get_if<QuadDataFile::ResolvedInkOrder>(&result);
        // Taking the Problem out of a result that holds an order would throw, but the message is
        // evaluated only when the assertion has failed.
        ASSERT_TRUE(resolved) << c.name << ": " << std::get<Problem>(result).message();
        const auto& order = std::get<std::vector<std::string>>(c.expected);
        EXPECT_EQ(resolved->inkOrder, order) << c.name;
        ASSERT_EQ(resolved->channels.size(), order.size()) << c.name;
        // Every channel is the one of its ink (by name), or zeros for an ink the curve lacks.
        for (std::size_t i = 0; i < order.size(); ++i) {
            // In the row with an empty MK, the printer's K is not among the curve's inks, so zeros
            // are expected for it, while C is still looked up by name and must be all 2.
            const auto at = std::find(c.inks.begin(), c.inks.end(), order[i]);
            const auto expected = at == c.inks.end() ? flat(0) : curves[static_cast<std::size_t>(at - c.inks.begin())];
            EXPECT_EQ(resolved->channels[i], expected) << c.name << " " << order[i];
        }
    }
}

TEST(QuadDataFileResolving, InvalidNamesAndCounts) {
    const QuadDataFile::Curves four{ramp(1), ramp(1), ramp(1), ramp(1)};
    using Inks = std::optional<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        QuadDataFile::Curves curves;
        Inks printer;
        Problem expected;
    };
    // Names are checked before the printer is considered, so giving kcmy does not rescue a bad
    // one. K and k count as a repetition because case is ignored between the curve's own names,
    // yet the problem quotes them as they were read, not in upper case. "# Curve" holds no ink
    // name and is reported whole, blank included.
    const std::vector<Case> cases{
        {"no headers", {}, four, std::nullopt, Problem::noInkChannels()},
        {"too few curves", {"# K Curve", "# C Curve"}, {ramp(1)}, std::nullopt, Problem::missingCurves(2, 1)},
        {"extra curve with ink", {"# K Curve"}, {ramp(1), ramp(1)}, std::nullopt, Problem::inkWouldBeDropped(2, 1, 1)},
        {"a blank inside a name",
         {"# K Curve", "# Light Black Curve", "# M Curve", "# Y Curve"},
         four,
         std::nullopt,
         Problem::unknownInkList({"K", "Light Black", "M", "Y"})},
        {"a blank inside a name, printer given",
         {"# K Curve", "# Light Black Curve", "# M Curve", "# Y Curve"},
         four,
         kcmy,
         Problem::unknownInkList({"K", "Light Black", "M", "Y"})},
        {"a repeated name",
         {"# K Curve", "# k curve", "# M Curve", "# Y Curve"},
         four,
         kcmy,
         Problem::unknownInkList({"K", "k", "M", "Y"})},
        {"an empty name",
         {"# K Curve", "# Curve", "# M Curve", "# Y Curve"},
         four,
         std::nullopt,
         Problem::unknownInkList({"K", "# Curve", "M", "Y"})},
    };
    for (const Case& c : cases) {
        const auto result = QuadDataFile::resolveInkOrder(c.headers, c.curves, c.printer);
        const auto* problem = std::get_if<Problem>(&result);
        ASSERT_TRUE(problem) << c.name;
        EXPECT_EQ(*problem, c.expected) << c.name;
    }

    // Names are read loosely (hashes anywhere, "curve" in any case, lower case) and written upper-case.
    const auto loose = QuadDataFile::resolveInkOrder({"k", "#c CURVE", "  m#  ", "# y curve"}, four, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<QuadDataFile::ResolvedInkOrder>(loose));
    // Unlike these headers, the inks of a printer list are compared with their case, as the row
    // with a lower-case k above shows.
    EXPECT_EQ(std::get<QuadDataFile::ResolvedInkOrder>(loose).inkOrder, kcmy);
}

TEST(QuadDataFileWriting, WriteProblemAlert) {
    platform::ScriptedPrompter prompter;
    // Declared after the prompter so that it is destroyed first and does not outlast the object it
    // refers to.
    platform::ScopedPrompter scoped(prompter);
    // Empties the main queue of work left by earlier tests; otherwise the count of exactly one at
    // the end could include foreign blocks.
    while (platform::MainQueue::pump() > 0) {
    }

    // Called on the main thread, the alert is there at once, without a pump in between.
    QuadDataFile::presentWriteProblem(Problem::missingCurves(4, 3));
    auto alerts = prompter.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Curve Is Missing Channels");
    // The sentence "Nothing was saved." is added between the problem's message and its suggestion;
    // message() itself does not contain it.
    EXPECT_EQ(alerts[0].message,
              "The file header lists 4 ink channels but the curve has only 3. Nothing was saved.\n\n"
              "Rebuild the curve for this printer, then save again.");
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(alerts[0].style, platform::AlertStyle::warning);

    // From another thread the alert waits for the main queue.
    std::thread worker([] { QuadDataFile::presentWriteProblem(Problem::noInkChannels()); });
    // Joining first means the worker has already made its call, so the unchanged count on the next
    // line shows an alert that is waiting in the queue, not a thread that is still running.
    worker.join();
    EXPECT_EQ(prompter.alerts().size(), 1u);
    // The result is the number of blocks run, so exactly one was queued by the worker.
    EXPECT_EQ(platform::MainQueue::pump(), 1u);
    alerts = prompter.alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].title, "No Ink Channels");
}
