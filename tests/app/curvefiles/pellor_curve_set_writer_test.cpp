/*
 * Checks the writer that turns ink curves, their channel headers and a manifest into an XML curve
 * set. A header gives a channel code, the code gives a slot name, and the curve's 256 values
 * become clamped whole numbers in that slot, while the manifest fills the elements around them.
 * The first tests look at the text from xml(), mostly with a fixed time so that the output is
 * repeatable. The CurveSetFolder tests call write() on a temporary folder and read the file back
 * with pugixml and xmllint. Refused input arrives as a WriterError and must leave the folder as it
 * was.
 */
#include "app/curvefiles/pellor_curve_set_writer.h"

#include "platform/files.h"
#include "platform/tool_runner.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <regex>
#include <sstream>

namespace {

namespace writer = curvefiles::PellorCurveSetWriter;
using writer::Manifest;
using writer::WriterError;
using Curves = std::vector<std::vector<double>>;

// 2026-03-05T14:07:09Z
const auto fixedTime = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + std::chrono::hours{14} +
                       std::chrono::minutes{7} + std::chrono::seconds{9};

// A value of zero or less makes a channel without ink, which the writer leaves out; a positive one
// gives 256 equal points.
std::vector<double> flat(double value) {
    return std::vector<double>(256, value);
}

// Starts at 0 and ends exactly on top, because the last index is 255: ramp(1000) ends with 1000.
// That lets tests predict the last value written.
std::vector<double> ramp(double top) {
    std::vector<double> curve(256);
    for (std::size_t i = 0; i < curve.size(); ++i) curve[i] = top * static_cast<double>(i) / 255.0;
    return curve;
}

// Splits without the line feeds. The line feed at the end of a document adds no empty last entry,
// so index 0 is the XML declaration and index 1 the root element.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) out.push_back(line);
    return out;
}

// Passes the fixed time in place of the clock, so the created attribute can be compared as a
// literal.
std::string xmlAt(const Curves& curves, const std::vector<std::string>& headers, const Manifest& manifest,
                  const std::map<std::string, double>& darkness = {}) {
    return writer::xml(curves, headers, manifest, darkness, fixedTime);
}

// The error the call throws; fails the test when it throws none.
template <typename Call>
std::optional<WriterError> thrownBy(Call call) {
    try {
        call();
    } catch (const WriterError& error) {
        // Other exception types are not caught here and fail the test through the framework.
        return error;
    }
    // This failure does not end the test, so callers assert that the result holds an error before
    // they read it.
    ADD_FAILURE() << "no WriterError thrown";
    return std::nullopt;
}

// The value lines of the n-th sequence in the document, split into numbers.
std::vector<std::string> sequenceValues(const std::string& document, std::size_t n = 0) {
    pugi::xml_document parsed;
    EXPECT_TRUE(parsed.load_string(document.c_str()));
    auto slots = parsed.select_nodes("/pellorCurveSet/input/slot/curve/sequence");
    // Counts the slots written, not the channels given, since skipped channels have no slot. An n
    // past the end gives an empty list, which the callers' check for 256 values catches.
    if (n >= slots.size()) return {};
    std::istringstream stream(slots[n].node().child_value());
    // Reading by white space ignores how the values are broken into rows. They stay strings so
    // that the exact spelling is compared: "0" must not be "-0" or "0.0".
    std::vector<std::string> values;
    for (std::string value; stream >> value;) values.push_back(value);
    return values;
}

TEST(PellorCurveSetWriter, NameRule) {
    const std::string forty(40, 'a');
    // The list deduces its type from string literals, so the 40-letter name joins it through
    // c_str(). Forty characters is the longest name allowed; the next list adds one letter to it
    // and is refused.
    for (const std::string name : {"Set_1", "A", "a-b_C9", forty.c_str()}) {
        EXPECT_TRUE(writer::isValidName(name)) << name;
    }
    // Letters means ASCII letters: an accented one is refused at the start of a name and at its
    // end alike.
    for (const std::string& name : std::vector<std::string>{"1Set", "", forty + "b", "a b", "Caf\u00E9", "_a", "-a",
                                                             "a&b", "a.b", "a/b", "\u00E9t\u00E9"}) {
        EXPECT_FALSE(writer::isValidName(name)) << name;
    }
}

// A code needs the whole word "curve" after it, in either case: "# K" and "# K Curves" give none.
// The number signs are optional, tabs count as blanks, and text after the word is ignored. The
// code keeps its own case, so "# lc Curve" gives "lc", which is not turned into the known "LC".
TEST(PellorCurveSetWriter, ChannelCodeFromHeader) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"# LLK Curve", "LLK"},    {"K curve", "K"},          {"# K", std::nullopt},
        {"Not Used", std::nullopt}, {"#\t MK \t CURVE", "MK"},  {"## LK Curve extra", "LK"},
        {"# K Curves", std::nullopt}, {"", std::nullopt},       {"#", std::nullopt},
        {"# lc Curve", "lc"},       {"  # C   Curve  ", "C"},   {"# Not Used", std::nullopt},
    };
    for (const auto& [header, code] : cases) EXPECT_EQ(writer::quadChannelCode(header), code) << header;
}

// The count goes by steps and not by the number of headers. CMYK gives 4, a fifth header LC
// already gives 6, LC with LK gives 7, LLK or GL gives 8, and V, OR or GR gives 10. Where several
// apply, the highest wins: LLK with V gives 10.
TEST(PellorCurveSetWriter, RawChannelCount) {
    const std::vector<std::string> cmyk = {"# K Curve", "# C Curve", "# M Curve", "# Y Curve"};
    auto with = [&](std::initializer_list<std::string> more) {
        auto headers = cmyk;
        headers.insert(headers.end(), more);
        return headers;
    };
    EXPECT_EQ(writer::rawChannels(cmyk), 4);
    EXPECT_EQ(writer::rawChannels(with({"# LC Curve"})), 6);
    EXPECT_EQ(writer::rawChannels(with({"# LC Curve", "# LK Curve"})), 7);
    EXPECT_EQ(writer::rawChannels(with({"# LLK Curve"})), 8);
    EXPECT_EQ(writer::rawChannels(with({"# GL Curve"})), 8);
    EXPECT_EQ(writer::rawChannels(with({"# LLK Curve", "# V Curve"})), 10);
    EXPECT_EQ(writer::rawChannels(with({"# OR Curve"})), 10);
    EXPECT_EQ(writer::rawChannels(with({"# GR Curve"})), 10);
    // A header without a code counts as itself.
    EXPECT_EQ(writer::rawChannels(with({"V"})), 10);
    // Four is the floor, for unused channels and for no headers at all.
    EXPECT_EQ(writer::rawChannels({"", "Not Used"}), 4);
    EXPECT_EQ(writer::rawChannels({}), 4);
}

TEST(PellorCurveSetWriter, SlotTableIsTheSharedInkTable) {
    const auto& slots = writer::slotNameByChannel();
    EXPECT_EQ(slots.size(), 17u);
    EXPECT_EQ(slots.at("K"), "Black");
    // Two codes may share a slot name, so the table can't be turned round from slot to code.
    EXPECT_EQ(slots.at("PK"), "Black");
    EXPECT_EQ(slots.at("MK"), "MatteBlack");
    EXPECT_EQ(slots.at("LLK"), "LightLightBlack");
    EXPECT_EQ(slots.at("GL"), "Gloss");
    // Lookup is case-sensitive, which is why a "# k Curve" header is refused further down.
    EXPECT_EQ(slots.count("k"), 0u);
}

// Manifest fields left unset leave no attribute behind, printer and meta close themselves for lack
// of children, and a channel without a darkness entry gets a plain "1". The literal text fixes
// indentation and attribute order as well, which a parsed comparison would miss.
TEST(PellorCurveSetWriter, MinimalDocumentLineByLine) {
    const std::string document = xmlAt({flat(1000)}, {"# K Curve"}, Manifest("Set_1", "epson-x", 4));
    std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<pellorCurveSet version=\"1\" name=\"Set_1\">\n"
        " <printer driver=\"epson-x\" rawChannels=\"4\"/>\n"
        " <calibration calibrated=\"false\"/>\n"
        " <meta sourceFormat=\"qtr-quad\" generator=\"Velmora\" created=\"2026-03-05T14:07:09Z\"/>\n"
        " <input name=\"Gray\">\n"
        "  <slot name=\"Black\" darkness=\"1\">\n"
        "   <curve wrap=\"nowrap\" type=\"linear\" gamma=\"0\">\n"
        "    <sequence count=\"256\" lower-bound=\"0\" upper-bound=\"65535\">\n";
    // The 256 values stand in 16 rows of 16, without indentation or a trailing blank.
    for (int row = 0; row < 16; ++row) {
        expected += "1000 1000 1000 1000 1000 1000 1000 1000 1000 1000 1000 1000 1000 1000 1000 1000\n";
    }
    expected +=
        "    </sequence>\n"
        "   </curve>\n"
        "  </slot>\n"
        " </input>\n"
        "</pellorCurveSet>\n";
    EXPECT_EQ(document, expected);
}

// Markup characters sit in an attribute, in slotOrder and in notes, so escaping is checked in both
// attributes and element content. Double quotes are escaped in the attribute, while the apostrophe
// in inkSetLabel stays as it is.
TEST(PellorCurveSetWriter, EveryManifestFieldInItsPlace) {
    Manifest manifest("Pt-Pd", "drv \"x\" & y", 8);
    manifest.inkset = "K8";
    manifest.slotOrder = std::vector<std::string>{"Black", "Light<Black>"};
    manifest.resolution = "1440x720";
    manifest.mediaType = "Matte";
    manifest.inputSlot = "Sheet";
    manifest.dither = "EvenTone";
    manifest.direction = "Uni";
    manifest.blackPosition = "1";
    manifest.calibrated = true;
    manifest.inkSetLabel = "Piezo's K";
    manifest.source = "Pt.quad";
    manifest.sourceFormat = "other";
    manifest.generator = "Gen";
    manifest.notes = "<a & b>";
    const auto got = lines(xmlAt({ramp(65535)}, {"# K Curve"}, manifest));
    // Stops before the indexed checks below could read past the end of a document that is too
    // short.
    ASSERT_GE(got.size(), 12u);
    EXPECT_EQ(got[1], "<pellorCurveSet version=\"1\" name=\"Pt-Pd\">");
    EXPECT_EQ(got[2], " <printer driver=\"drv &quot;x&quot; &amp; y\" inkset=\"K8\" rawChannels=\"8\">");
    // The slot order is one text with blanks between the names, and its presence makes printer an
    // element with an end tag.
    EXPECT_EQ(got[3], "  <slotOrder>Black Light&lt;Black&gt;</slotOrder>");
    EXPECT_EQ(got[4], " </printer>");
    // Calibration attributes keep the document's order, not the manifest's.
    EXPECT_EQ(got[5],
              " <calibration resolution=\"1440x720\" blackPosition=\"1\" mediaType=\"Matte\" inputSlot=\"Sheet\" "
              "dither=\"EvenTone\" direction=\"Uni\" calibrated=\"true\"/>");
    EXPECT_EQ(got[6],
              " <meta inkSetLabel=\"Piezo's K\" source=\"Pt.quad\" sourceFormat=\"other\" generator=\"Gen\" "
              "created=\"2026-03-05T14:07:09Z\">");
    EXPECT_EQ(got[7], "  <notes>&lt;a &amp; b&gt;</notes>");
    EXPECT_EQ(got[8], " </meta>");
    EXPECT_EQ(got[9], " <input name=\"Gray\">");
}

// An empty list or an empty note counts like one that was never set. Both elements therefore stay
// on one line, which puts meta at index 4, right after the calibration line at index 3.
TEST(PellorCurveSetWriter, EmptySlotOrderAndNotesCloseTheirElements) {
    Manifest manifest("A", "d", 4);
    manifest.slotOrder = std::vector<std::string>{};
    manifest.notes = "";
    const auto got = lines(xmlAt({ramp(100)}, {"# K Curve"}, manifest));
    EXPECT_EQ(got[2], " <printer driver=\"d\" rawChannels=\"4\"/>");
    EXPECT_EQ(got[4], " <meta sourceFormat=\"qtr-quad\" generator=\"Velmora\" created=\"2026-03-05T14:07:09Z\"/>");
}

TEST(PellorCurveSetWriter, SkipsUnusedAndInklessChannels) {
    // An unused header is dealt with before its curve is looked at: the second curve has three
    // points and still raises no wrong-count error. The last two channels have valid codes but
    // hold nothing above zero, so Black alone remains.
    const Manifest manifest("A", "d", 4);
    // "Not Used", "# Not Used" and an empty header skip their curve, whatever it holds.
    const Curves curves = {ramp(1000), std::vector<double>(3, 5.0), ramp(2000), ramp(3000), flat(0), flat(-4)};
    const std::vector<std::string> headers = {"# K Curve", "Not Used", "# Not Used", "  ", "# C Curve", "# M Curve"};
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(xmlAt(curves, headers, manifest).c_str()));
    std::vector<std::string> slots;
    for (const auto& slot : parsed.select_nodes("/pellorCurveSet/input/slot")) {
        slots.push_back(slot.node().attribute("name").value());
    }
    EXPECT_THAT(slots, testing::ElementsAre("Black"));

    // Four channels, one without ink: three slots.
    const auto three = xmlAt({ramp(10), flat(0), ramp(30), ramp(40)},
                             {"# K Curve", "# C Curve", "# M Curve", "# Y Curve"}, manifest);
    ASSERT_TRUE(parsed.load_string(three.c_str()));
    EXPECT_EQ(parsed.select_nodes("/pellorCurveSet/input/slot").size(), 3u);
    // XPath counts from 1. With Cyan left out, the slots are Black, Magenta and Yellow, so the
    // second is Magenta.
    EXPECT_EQ(parsed.select_node("/pellorCurveSet/input/slot[2]").node().attribute("name").value(),
              std::string("Magenta"));
}

TEST(PellorCurveSetWriter, RefusedInputs) {
    const Manifest good("A", "d", 4);
    const std::vector<std::string> cmyk = {"# K Curve", "# C Curve", "# M Curve", "# Y Curve"};
    // One row holds the full arguments of a call and the error it must raise, with kind and text
    // checked separately, since one kind can cover several causes.
    struct Case {
        std::string label;
        Curves curves;
        std::vector<std::string> headers;
        Manifest manifest;
        std::map<std::string, double> darkness;
        WriterError::Case kind;
        std::string description;
    };
    std::vector<double> withNaN = ramp(100);
    withNaN[7] = std::numeric_limits<double>::quiet_NaN();
    // The curve with no points shows that the length is checked before the search for ink;
    // otherwise it would be skipped as inkless and end in "no curves to write". Unequal numbers of
    // curves and headers also count as noCurves, as does a set in which no channel has ink. A
    // header without a code is reported by its trimmed text.
    const std::vector<Case> cases = {
        {"bad name", {ramp(1)}, {"# K Curve"}, Manifest("1Set", "d", 4), {}, WriterError::Case::invalidName,
         "invalid curve set name \"1Set\" (letter first, then letters, digits, - or _, max 40)"},
        {"unknown code", {ramp(1)}, {"# Q Curve"}, good, {}, WriterError::Case::unknownChannel,
         "unknown quad channel \"Q\""},
        {"unknown header", {ramp(1)}, {" Gloss Optimizer "}, good, {}, WriterError::Case::unknownChannel,
         "unknown quad channel \"Gloss Optimizer\""},
        {"lower-case code", {ramp(1)}, {"# k Curve"}, good, {}, WriterError::Case::unknownChannel,
         "unknown quad channel \"k\""},
        {"short curve", {std::vector<double>(255, 1.0)}, {"# K Curve"}, good, {},
         WriterError::Case::wrongPointCount, "channel K has 255 values, expected 256"},
        {"short empty curve", {{}}, {"# K Curve"}, good, {}, WriterError::Case::wrongPointCount,
         "channel K has 0 values, expected 256"},
        {"no curves", {}, {}, good, {}, WriterError::Case::noCurves, "no curves to write"},
        {"more headers than curves", {ramp(1)}, cmyk, good, {}, WriterError::Case::noCurves, "no curves to write"},
        {"more curves than headers", {ramp(1), ramp(2)}, {"# K Curve"}, good, {}, WriterError::Case::noCurves,
         "no curves to write"},
        {"all without ink", {flat(0), flat(0), flat(-1), flat(0)}, cmyk, good, {}, WriterError::Case::noCurves,
         "no curves to write"},
        {"not a number", {ramp(1), withNaN}, {"# K Curve", "# C Curve"}, good, {},
         WriterError::Case::notANumber, "channel C has a value that is not a number"},
        {"darkness not a number", {ramp(1)}, {"# K Curve"}, good, {{"K", std::nan("")}},
         WriterError::Case::notANumber, "channel K has a value that is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto error = thrownBy([&] { (void)xmlAt(c.curves, c.headers, c.manifest, c.darkness); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(std::string(error->what()), c.description);
    }
    // Besides the message, the error carries its parts for callers to read: the channel as subject
    // and the number of points found as count.
    const auto shortCurve = thrownBy([&] { (void)xmlAt({std::vector<double>(255, 1.0)}, {"# K Curve"}, good); });
    ASSERT_TRUE(shortCurve);
    EXPECT_EQ(shortCurve->subject(), "K");
    EXPECT_EQ(shortCurve->count(), 255u);
}

// Halves go up rather than to the even neighbour: 12.5 gives 13 and 0.5 gives 1. Values outside 0
// to 65535 are clamped, infinities included, unlike a NaN, which is refused. A small negative such
// as -0.4 is written as "0" without a sign.
TEST(PellorCurveSetWriter, ValuesClampedAndRoundedHalfAwayFromZero) {
    std::vector<double> curve = ramp(1000);
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, std::string>> cases = {
        {65535.7, "65535"}, {-3, "0"}, {12.5, "13"}, {12.49, "12"}, {0.5, "1"},
        {70000, "65535"},   {inf, "65535"}, {-inf, "0"}, {65534.5, "65535"}, {-0.4, "0"},
    };
    // Replaces the first ten points of the ramp. The rest stay as they were, so the last value
    // still reads 1000.
    for (std::size_t i = 0; i < cases.size(); ++i) curve[i] = cases[i].first;
    const auto values = sequenceValues(xmlAt({curve}, {"# K Curve"}, Manifest("A", "d", 4)));
    ASSERT_EQ(values.size(), 256u);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(values[i], cases[i].second) << cases[i].first;
    EXPECT_EQ(values[255], "1000");
}

TEST(PellorCurveSetWriter, DarknessPerChannel) {
    // Darkness is looked up by channel code, not by slot name: K takes its own 1.7, clamped to
    // "1.000", and the "Black" entry changes nothing. A given value is written with three
    // decimals, so 0.85 becomes "0.850" and -0.2 becomes "0.000". Y has no entry and gets "1".
    const std::map<std::string, double> darkness = {{"K", 1.7}, {"C", 0.85}, {"M", -0.2}, {"Black", 0.5}};
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed
                    .load_string(xmlAt({ramp(1), ramp(1), ramp(1), ramp(1)},
                                       {"# K Curve", "# C Curve", "# M Curve", "# Y Curve"},
                                       Manifest("A", "d", 4), darkness)
                                     .c_str()));
    std::vector<std::string> got;
    for (const auto& slot : parsed.select_nodes("/pellorCurveSet/input/slot")) {
        got.push_back(slot.node().attribute("darkness").value());
    }
    EXPECT_THAT(got, testing::ElementsAre("1.000", "0.850", "0.000", "1"));
}

TEST(PellorCurveSetWriter, CreatedIsTheCurrentTimeInUTC) {
    EXPECT_EQ(writer::internetDateTime(fixedTime), "2026-03-05T14:07:09Z");
    // A local zone several hours off UTC, so a writer using local time would miss both readings
    // around the call.
    testing_support::ScopedEnv zone("TZ", "America/New_York");
    const auto before = writer::internetDateTime(std::chrono::system_clock::now());
    // Called without a time, so the writer takes the current one. The second may change during the
    // call, hence the comparison with a reading from before and one from after.
    const auto document = writer::xml({ramp(1)}, {"# K Curve"}, Manifest("A", "d", 4), {});
    const auto after = writer::internetDateTime(std::chrono::system_clock::now());
    std::smatch match;
    ASSERT_TRUE(std::regex_search(document, match, std::regex("created=\"([0-9T:Z-]+)\"")));
    EXPECT_TRUE(match[1] == before || match[1] == after) << match[1];
}

// Each test gets a new, empty folder, so counting its entries also shows temporary files left
// behind. The four channels give three slots, since the M curve holds no ink, and the LK curve
// ends on a half to show rounding in the file.
class CurveSetFolder : public testing::Test {
protected:
    platform::TemporaryDirectory dir_{"curveset"};
    const Curves curves_ = {ramp(60000), ramp(20000), flat(0), ramp(9000.5)};
    const std::vector<std::string> headers_ = {"# K Curve", "# C Curve", "# M Curve", "# LK Curve"};
};

TEST_F(CurveSetFolder, WritesNameDotPellorcurvesThatXmllintAccepts) {
    // The count comes from the headers alone: LK raises it to 7, although the M channel is left
    // out of the file.
    Manifest manifest("Pt_Pd-2", "driver", writer::rawChannels(headers_));
    // Quotes, markup characters and a double hyphen in one note. The double hyphen would be
    // illegal inside an XML comment but is plain text in an element.
    manifest.notes = "Paper: \"Arches\" <cold press> & more -- no comment";
    manifest.slotOrder = std::vector<std::string>{"Black", "Cyan"};
    const auto url = writer::write(curves_, headers_, manifest, {{"C", 0.5}}, dir_.path());
    EXPECT_EQ(url, dir_.path() / "Pt_Pd-2.pellorcurves");
    const std::string text = testing_support::readText(url);
    EXPECT_EQ(text.back(), '\n');

    const auto lint = platform::runTool({"xmllint", "--noout", url.string()});
    // A machine without xmllint fails the test here instead of passing it unchecked.
    ASSERT_TRUE(lint.started) << "xmllint is part of the build machine's tools: " << lint.error;
    EXPECT_TRUE(lint.succeeded()) << lint.standardError;

    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_file(url.c_str()));
    const auto root = parsed.child("pellorCurveSet");
    EXPECT_STREQ(root.child("printer").attribute("rawChannels").value(), "7");
    EXPECT_STREQ(root.child("meta").child_value("notes"), manifest.notes->c_str());
    EXPECT_EQ(root.child("input").select_nodes("slot").size(), 3u);
    // Index 2 is the LK channel, because the inkless M channel before it has no slot. Its last
    // value, 9000.5, is written as 9001.
    const auto lightBlack = sequenceValues(text, 2);
    ASSERT_EQ(lightBlack.size(), 256u);
    EXPECT_EQ(lightBlack.back(), "9001");
}

// The old content is far longer than the new document, so writing over its start without cutting
// the rest would leave a tail of x characters.
TEST_F(CurveSetFolder, ReplacesAnOldFileWholly) {
    const Manifest manifest("Replace", "d", 4);
    testing_support::writeText(dir_.path() / "Replace.pellorcurves", std::string(100000, 'x'));
    (void)writer::write(curves_, headers_, manifest, {}, dir_.path());
    const auto text = testing_support::readText(dir_.path() / "Replace.pellorcurves");
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    // Looks for a run of eleven, since a single x also occurs in the XML declaration.
    EXPECT_EQ(text.find('x' + std::string(10, 'x')), std::string::npos);
}

TEST_F(CurveSetFolder, RefusedDocumentsWriteNothing) {
    testing_support::writeText(dir_.path() / "Old.pellorcurves", "old");
    std::vector<double> withNaN = ramp(1);
    withNaN[0] = std::nan("");
    // The name is valid and matches the file already there, so a writer that opened its target
    // before checking the values would destroy the old content.
    EXPECT_THROW(writer::write({withNaN}, {"# K Curve"}, Manifest("Old", "d", 4), {}, dir_.path()), WriterError);
    // A name with a path in it fails the name rule before it can lead out of the folder.
    EXPECT_THROW(writer::write(curves_, headers_, Manifest("../Old", "d", 4), {}, dir_.path()), WriterError);
    EXPECT_EQ(testing_support::readText(dir_.path() / "Old.pellorcurves"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

TEST_F(CurveSetFolder, UnwritableFolderThrowsCannotWriteWithThePath) {
    // The first folder does not exist, and the writer is expected to fail rather than create it.
    // The second exists, but the proc file system does not let files be created in it, whatever
    // the user's rights.
    const std::vector<std::filesystem::path> folders = {dir_.path() / "missing", "/proc/self"};
    for (const auto& folder : folders) {
        const auto error = thrownBy([&] { (void)writer::write(curves_, headers_, Manifest("Set", "d", 4), {}, folder); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), WriterError::Case::cannotWrite);
        // The message names the final file, not a temporary one.
        EXPECT_EQ(std::string(error->what()), "cannot write " + (folder / "Set.pellorcurves").string());
    }
    // A folder in the way of the file: the folder stays and no temporary file is left behind.
    std::filesystem::create_directories(dir_.path() / "Busy.pellorcurves" / "inside");
    EXPECT_THROW(writer::write(curves_, headers_, Manifest("Busy", "d", 4), {}, dir_.path()), WriterError);
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "Busy.pellorcurves" / "inside"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

}  // namespace

// ---- text fields an XML reader must accept ----

namespace {

// Every text field of the manifest, by the name the writer gives it in its errors, with a way to set it.
struct TextField {
    // Serves twice: as the name expected in an error's subject and as the element or attribute
    // that readBack() looks up.
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*set)(Manifest&, const std::string&);
};

// The manifest's name is not in this table because it has its own, stricter rule. For slotOrder
// the tested text becomes the second entry, after "Black", so it is also joined to a neighbour. A
// new text field of the manifest needs a row here and, unless it is a calibration attribute, a
// branch in readBack().
const TextField textFields[] = {
    {"driver", [](Manifest& m, const std::string& t) { m.driver = t; }},
    {"inkset", [](Manifest& m, const std::string& t) { m.inkset = t; }},
    {"slotOrder", [](Manifest& m, const std::string& t) { m.slotOrder = std::vector<std::string>{"Black", t}; }},
    {"resolution", [](Manifest& m, const std::string& t) { m.resolution = t; }},
    {"mediaType", [](Manifest& m, const std::string& t) { m.mediaType = t; }},
    {"inputSlot", [](Manifest& m, const std::string& t) { m.inputSlot = t; }},
    {"dither", [](Manifest& m, const std::string& t) { m.dither = t; }},
    {"direction", [](Manifest& m, const std::string& t) { m.direction = t; }},
    {"blackPosition", [](Manifest& m, const std::string& t) { m.blackPosition = t; }},
    {"inkSetLabel", [](Manifest& m, const std::string& t) { m.inkSetLabel = t; }},
    {"source", [](Manifest& m, const std::string& t) { m.source = t; }},
    {"sourceFormat", [](Manifest& m, const std::string& t) { m.sourceFormat = t; }},
    {"generator", [](Manifest& m, const std::string& t) { m.generator = t; }},
    {"notes", [](Manifest& m, const std::string& t) { m.notes = t; }},
};

// The field's text as a reader of the file sees it (attribute or element content).
std::string readBack(const pugi::xml_node& root, const std::string& field) {
    if (field == "driver" || field == "inkset") return root.child("printer").attribute(field.c_str()).value();
    if (field == "slotOrder") return root.child("printer").child_value("slotOrder");
    if (field == "notes") return root.child("meta").child_value("notes");
    if (field == "inkSetLabel" || field == "source" || field == "sourceFormat" || field == "generator")
        return root.child("meta").attribute(field.c_str()).value();
    // The remaining fields are calibration attributes. pugixml gives an empty string for a missing
    // attribute, so a field that was not written shows up as a mismatch rather than a crash.
    return root.child("calibration").attribute(field.c_str()).value();
}

// Without a schema, xmllint checks just that the file is well-formed, in a second parser
// independent of pugixml.
platform::ToolResult xmllint(const std::filesystem::path& file) {
    return platform::runTool({"xmllint", "--noout", file.string()});
}

}  // namespace

TEST_F(CurveSetFolder, ControlCharactersAreDroppedAndEveryReaderAcceptsTheFile) {
    // Controls XML 1.0 forbids vanish; tab, line feed and carriage return stay; quotes, markup characters and
    // accented letters survive the round trip.
    const std::string nonCharacters = "x\xEF\xBF\xBEy\xEF\xBF\xBFz";
    // The literal is split after \x0B because a hex escape would otherwise swallow the b that
    // follows. The "null" text contains a zero byte, so its length of 7 is given explicitly.
    // U+FFFE and U+FFFF are valid UTF-8 but not allowed in XML 1.0, so they are dropped like the
    // controls, while U+FFFD is allowed and stays.
    const struct {
        std::string written;
        std::string expected;  // as the file holds it, before a reader's white-space rules
    } cases[] = {
        {"a\x0B" "b", "ab"},
        {std::string("n\0u\x01l\x1F" "l", 7), "null"},
        {nonCharacters, "xyz"},
        {"\"Baryta\" & <Hahnemühle> — Ilford's café", "\"Baryta\" & <Hahnemühle> — Ilford's café"},
        {"tab\there", "tab\there"},
        {"\xEF\xBF\xBD\xF0\x9F\x93\xB7", "\xEF\xBF\xBD\xF0\x9F\x93\xB7"},  // U+FFFD and a character above U+FFFF stay
    };
    // Runs 14 fields with 6 texts, and the 84 documents replace one another under the same file
    // name.
    for (const TextField& field : textFields) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(field.name) + ": " + c.expected);
            Manifest manifest("Controls", "driver", 4);
            field.set(manifest, c.written);
            const auto url = writer::write(curves_, headers_, manifest, {}, dir_.path());
            const auto lint = xmllint(url);
            ASSERT_TRUE(lint.started) << "xmllint is part of the build machine's tools: " << lint.error;
            EXPECT_TRUE(lint.succeeded()) << lint.standardError;
            pugi::xml_document parsed;
            ASSERT_TRUE(parsed.load_file(url.c_str()));
            const std::string read = readBack(parsed.child("pellorCurveSet"), field.name);
            std::string expected = c.expected;
            // The two fields written as element content; the others are attributes, where a reader
            // treats white space differently.
            const bool content = field.name == std::string("slotOrder") || field.name == std::string("notes");
            // The setter put "Black" first, so "ab" reads back as "Black ab".
            if (field.name == std::string("slotOrder")) expected = "Black " + expected;
            // A reader turns a tab in an attribute value into a blank; element content keeps it.
            if (!content) std::replace(expected.begin(), expected.end(), '\t', ' ');
            EXPECT_EQ(read, expected);
        }
    }
}

TEST_F(CurveSetFolder, NotesWithAVerticalTabAreWrittenWithoutIt) {
    Manifest manifest("Tabbed", "driver", 4);
    manifest.notes = "a\x0B" "b";
    const auto url = writer::write(curves_, headers_, manifest, {}, dir_.path());
    // Looks at the raw file, where no parser can hide a leftover: the tab vanishes without a blank
    // or a replacement character in its place.
    EXPECT_THAT(testing_support::readText(url), testing::HasSubstr("  <notes>ab</notes>\n"));
    EXPECT_TRUE(xmllint(url).succeeded());
}

TEST_F(CurveSetFolder, TextThatIsNotUTF8IsRefusedNamingTheFieldAndNothingIsWritten) {
    testing_support::writeText(dir_.path() / "Bytes.pellorcurves", "old");
    // Broken encoding is refused, unlike the forbidden but well-encoded characters above, which
    // are dropped. The five texts break UTF-8 in different ways, among them an overlong form and
    // an encoded surrogate, which a check of lead and continuation bytes alone would let through.
    const std::string invalid[] = {
        "stray \x80 continuation",
        "cut \xC3",
        "overlong \xC0\xAF",
        "surrogate \xED\xA0\x80",
        "latin-1 caf\xE9",
    };
    for (const TextField& field : textFields) {
        for (const std::string& text : invalid) {
            SCOPED_TRACE(std::string(field.name) + ": " + text);
            Manifest manifest("Bytes", "driver", 4);
            field.set(manifest, text);
            const auto error = thrownBy([&] { (void)writer::write(curves_, headers_, manifest, {}, dir_.path()); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), WriterError::Case::notUTF8);
            // The subject tells the user which field to correct, so it must match the table's name
            // for each of the 14 fields.
            EXPECT_EQ(error->subject(), field.name);
            EXPECT_EQ(std::string(error->what()), "the curve set's " + std::string(field.name) + " is not UTF-8 text");
        }
    }
    // Checked after 70 refused writes to this same name: the old text is intact, and the count
    // below shows no temporary file beside it.
    EXPECT_EQ(testing_support::readText(dir_.path() / "Bytes.pellorcurves"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}
