/*
 * Puts the preset reader through its stages, from one curve item up to whole files and folders.
 * Most tests build a small document with presetText and sequence, pass it through parsed, and
 * compare the maps of the resulting ParsedPreset, which are keyed by the prefixed XML name, such
 * as crs:Name. The first test instead writes a file with XMPPresetWriter and reads it back, so a
 * layout change on one side shows up on the other. The file tests work in their own temporary
 * directory, so no test depends on what another left behind.
 */
#include "helper/cli/xmp_preset_reader.h"

#include "helper/cli/xmp_preset_writer.h"
#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace cli;
using namespace ledger;

namespace {

using Point = ParsedPreset::Point;
using testing_support::writeText;

// A preset text with the writer's layout around the given description attributes and body.
std::string presetText(const std::string& attributes, const std::string& body) {
    // The attributes land inside the open tag, which is closed right after them, so an empty
    // string still gives well-formed XML. The body is inserted as it stands and has to bring its
    // own final newline and escaping.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n" +
           attributes + ">\n" + body + "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n";
}

// Items are not escaped, so a case can pass text that is no point at all. An empty list gives a
// curve element with an empty rdf:Seq, which is different from a missing element.
std::string sequence(const std::string& element, const std::vector<std::string>& items) {
    std::string text = "   <" + element + ">\n    <rdf:Seq>\n";
    for (const auto& item : items) text += "     <rdf:li>" + item + "</rdf:li>\n";
    return text + "    </rdf:Seq>\n   </" + element + ">\n";
}

// A function that returns a value cannot use ASSERT_TRUE, so a failed parse is recorded and an
// empty preset handed back. The caller then fails on its own expectations instead of dereferencing
// an empty optional.
ParsedPreset parsed(const std::string& text) {
    const auto result = XMPPresetReader::parse(text);
    EXPECT_TRUE(result.has_value()) << text;
    return result.value_or(ParsedPreset{});
}

PointCurve curve(std::vector<ControlPoint> points) {
    return PointCurve(std::move(points), AdobeCameraRaw::curveGrid);
}

TEST(XMPPresetReader, ReadsBackWhatTheWriterWrote) {
    platform::TemporaryDirectory folder;
    const PointCurve master = curve({{0, 0}, {64, 80}, {128, 141}, {200, 215}, {255, 255}});
    struct Case {
        DevelopPreset::Kind kind;
        std::string summary;
        std::string group;
        // Depends on the preset kind. It counts the crs: attributes of the description; rdf:about
        // and the namespace declaration are not among them.
        std::size_t attributes;
    };
    const std::vector<Case> cases = {
        {DevelopPreset::Kind::correction, "Paper A, first pass", "PellorDN", 16},
        {DevelopPreset::Kind::chartIdentity, "", "", 55},
        {DevelopPreset::Kind::rawCapture, "capture", "Capture", 57},
    };
    for (const auto& c : cases) {
        // The name needs both treatments the writer gives: entity escaping in the XML and replaced
        // characters in the file name. The curves go in as master, red, green and blue, with red
        // and blue left unset.
        const DevelopPreset preset(c.kind, "Fix: 50/50 <test> & more", c.group, master, std::nullopt,
                                   curve({{0, 10}, {255, 245}}), std::nullopt, "11.0",
                                   c.summary.empty() ? std::nullopt : std::optional<std::string>(c.summary));
        const auto file = XMPPresetWriter::write(preset, folder.path());
        // The path comes from write, because the file name differs from the preset name here:
        // colon, slash and angle brackets do not survive in it.
        const ParsedPreset read = XMPPresetReader::read(file);

        EXPECT_EQ(read.attributes.size(), c.attributes) << file;
        EXPECT_EQ(read.processVersion(), "11.0");
        EXPECT_EQ(read.toneCurveName(), "Custom");
        EXPECT_EQ(read.attributes.at("crs:UUID"), XMPPresetWriter::uuid(preset));
        // Entities come back decoded; an empty summary or group (a self-closed item) reads as an empty text.
        const std::map<std::string, std::string> texts = {
            {"crs:Name", preset.name}, {"crs:ShortName", preset.name}, {"crs:SortName", preset.name},
            {"crs:Group", c.group},    {"crs:Description", c.summary},
        };
        EXPECT_EQ(read.textFields, texts);
        EXPECT_EQ(read.name(), preset.name);
        EXPECT_EQ(read.group(), c.group);

        // Four curves come back although two were given, since the writer fills an unset channel
        // with the straight line from 0, 0 to 255, 255. That is why red is expected below with
        // those two points.
        EXPECT_EQ(read.curves.size(), 4u);
        EXPECT_EQ(read.masterPointCurve(), master);
        EXPECT_EQ(read.curves.at("crs:ToneCurvePV2012Green"), (std::vector<Point>{{0, 10}, {255, 245}}));
        EXPECT_EQ(read.curves.at("crs:ToneCurvePV2012Red"), (std::vector<Point>{{0, 0}, {255, 255}}));
    }
}

// The cases fix the splitting rule: empty pieces between commas are dropped, so "1,,2" is 1 and 2,
// but a piece of blanks counts and is no number, so "1, , 2" fails. Spaces and tabs around a
// number are ignored, a newline is not, and exactly two numbers must remain.
TEST(XMPPresetReader, ParsesPointsOfTwoNumbers) {
    struct Case {
        std::string text;
        std::optional<Point> point;
    };
    // Infinity counts as a number at this level and is turned down later, when a master curve is
    // built. A NaN could not be compared here, because it is unequal even to itself.
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"128 , 141", Point{128, 141}}, {"0, 0", Point{0, 0}},     {"255,255", Point{255, 255}},
        {"1,,2", Point{1, 2}},          {",1,2,", Point{1, 2}},    {"\t12.5\t,\t-3e1 ", Point{12.5, -30}},
        {"inf, 3", Point{infinity, 3}}, {"1, 2, 3", std::nullopt}, {"1; 2", std::nullopt},
        {"a, b", std::nullopt},         {"1, ", std::nullopt},     {"1, , 2", std::nullopt},
        {"1,\n2", std::nullopt},        {"", std::nullopt},        {"12", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(XMPPresetReader::parsePoint(c.text), c.point) << c.text;
}

TEST(XMPPresetReader, MasterPointCurveRoundsAndRefusesWhatIsNoCurve) {
    struct Case {
        std::vector<std::string> items;
        // No value means that masterPointCurve has to refuse the items as a whole.
        std::optional<std::vector<ControlPoint>> expected;
    };
    // Rounding comes before the range check: 255.49 becomes 255 and is accepted, while -0.6
    // becomes -1 and is refused. An item that reads as a number but cannot be a grid point (inf,
    // nan, 1e300, 256) rejects the entire curve, unlike an unreadable item. Two points with the
    // same input, 128 here, and fewer than two points are refused as well.
    const std::vector<Case> cases = {
        // Halves go away from zero; unreadable items are skipped.
        {{"0, 0", "127.5, 140.5", "a, b", "254.4,255.49"}, std::vector<ControlPoint>{{0, 0}, {128, 141}, {254, 255}}},
        {{"0, 0", "inf, 3", "255, 255"}, std::nullopt},
        {{"0, 0", "128, nan", "255, 255"}, std::nullopt},
        {{"0, 0", "1e300, 3"}, std::nullopt},
        {{"0, 0", "256, 255"}, std::nullopt},
        {{"0, 0", "-0.6, 3"}, std::nullopt},
        {{"0, 0", "128, 128", "128, 200"}, std::nullopt},
        {{"0, 0"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        const ParsedPreset preset =
            parsed(presetText("   crs:HasSettings=\"True\"", sequence("crs:ToneCurvePV2012", c.items)));
        const auto pointCurve = preset.masterPointCurve();
        // This must stop the test on a mismatch, because the optional is dereferenced right after
        // it.
        ASSERT_EQ(pointCurve.has_value(), c.expected.has_value()) << testing::PrintToString(c.items);
        if (c.expected) {
            EXPECT_EQ(pointCurve->points(), *c.expected);
        }
    }
    // On another grid the same points may fall outside it.
    const ParsedPreset preset = parsed(presetText("", sequence("crs:ToneCurvePV2012", {"0, 0", "200, 200"})));
    // The default grid reaches far enough for 200, the 101 by 101 grid does not, so the same
    // parsed points give a curve once and nothing the other time.
    EXPECT_TRUE(preset.masterPointCurve().has_value());
    EXPECT_FALSE(preset.masterPointCurve(PointCurveGrid(101, 101)).has_value());
}

// The element names without PV2012 are kept in the curves map under their own keys, but the master
// lookups do not fall back to them.
TEST(XMPPresetReader, LegacyCurvesAreCollectedButAreNoMasterCurve) {
    const ParsedPreset preset = parsed(presetText(
        "", sequence("crs:ToneCurve", {"0, 0", "255, 255"}) + sequence("crs:ToneCurveRed", {"0, 5", "255, 250"})));
    EXPECT_EQ(preset.curves.at("crs:ToneCurve"), (std::vector<Point>{{0, 0}, {255, 255}}));
    EXPECT_EQ(preset.curves.at("crs:ToneCurveRed"), (std::vector<Point>{{0, 5}, {255, 250}}));
    EXPECT_FALSE(preset.masterCurve().has_value());
    EXPECT_FALSE(preset.masterPointCurve().has_value());
}

TEST(XMPPresetReader, OnlyTheOutermostDescriptionCounts) {
    // The inner description repeats things the reader looks for outside: a name, a group, a curve
    // and a crs: attribute. If any of it leaked, the maps below would hold extra entries or the
    // wrong name.
    const std::string nested =
        "   <crs:Look>\n"
        "    <rdf:Description crs:Name=\"Look\" crs:Amount=\"1\">\n" +
        sequence("crs:ToneCurvePV2012Blue", {"0, 0", "255, 200"}) +
        "     <crs:Group><rdf:Alt><rdf:li xml:lang=\"x-default\">inner</rdf:li></rdf:Alt></crs:Group>\n"
        "    </rdf:Description>\n"
        "   </crs:Look>\n";
    // The outer curve and name come after the nested block on purpose of the check: the reader has
    // to be back at the outer level once the inner rdf:Description closes, or it would miss them.
    const ParsedPreset preset = parsed(
        presetText("   crs:Exposure2012=\"+0.50\"\n   other:Thing=\"x\"",
                   nested + sequence("crs:ToneCurvePV2012", {"0, 0", "255, 255"}) +
                       "   <crs:Name><rdf:Alt><rdf:li xml:lang=\"x-default\">outer</rdf:li></rdf:Alt></crs:Name>\n"));
    // Attributes with another prefix, such as other:Thing and rdf:about, are left out of the map.
    EXPECT_EQ(preset.attributes, (std::map<std::string, std::string>{{"crs:Exposure2012", "+0.50"}}));
    EXPECT_EQ(preset.curves.size(), 1u);
    EXPECT_TRUE(preset.curves.contains("crs:ToneCurvePV2012"));
    EXPECT_EQ(preset.textFields, (std::map<std::string, std::string>{{"crs:Name", "outer"}}));
}

TEST(XMPPresetReader, TakesTheDefaultLanguageTextTrimmed) {
    const ParsedPreset preset =
        parsed(presetText("",
                          "   <crs:Name><rdf:Alt>\n"
                          "     <rdf:li xml:lang=\"de-DE\">Deutsch</rdf:li>\n"
                          "     <rdf:li xml:lang=\"x-default\">\n   First  </rdf:li>\n"
                          "     <rdf:li xml:lang=\"x-default\"><![CDATA[<Second> & ]]>&amp; more</rdf:li>\n"
                          "   </rdf:Alt></crs:Name>\n"
                          "   <crs:ShortName><rdf:Alt><rdf:li>no language</rdf:li></rdf:Alt></crs:ShortName>\n"
                          "   <crs:Description><rdf:Alt><rdf:li xml:lang=\"x-default\"/></rdf:Alt></crs:Description>\n"
                          "   <rdf:li xml:lang=\"x-default\">outside any text element</rdf:li>\n"));
    // Of two x-default items the later one wins, and its CDATA section and the decoded entity join
    // into one text. An item without a language gives no entry, so crs:ShortName is absent, while
    // the self-closed crs:Description is present and empty.
    EXPECT_EQ(preset.textFields,
              (std::map<std::string, std::string>{{"crs:Name", "<Second> & & more"}, {"crs:Description", ""}}));
    // A field that does not occur gives no value, which callers can tell from an empty text.
    EXPECT_FALSE(preset.group().has_value());
}

TEST(XMPPresetReader, ParseGivesNothingOnlyForXMLThatDoesNotParse) {
    for (const std::string text :
         {"", "   ", "<a>", "<a></b>", "<?xml version=\"1.0\"?>", "<!-- only -->", "<x:xmpmeta><rdf:RDF>"}) {
        EXPECT_FALSE(XMPPresetReader::parse(text).has_value()) << text;
    }
    // Well-formed XML without any settings is a success with an empty preset. Parse does not judge
    // the content; read does, and throws for such a file.
    EXPECT_EQ(XMPPresetReader::parse("<a/>"), ParsedPreset{});
    // An entity declared by the file is never expanded; nothing outside the bytes is read.
    const auto withDoctype = XMPPresetReader::parse(
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<rdf:Description crs:A=\"&e;\"/>");
    ASSERT_TRUE(withDoctype.has_value());
    // On Unix that file has an entry for root, so finding the word would mean its contents had
    // been pulled in. The at call also requires the attribute itself to have been kept.
    EXPECT_EQ(withDoctype->attributes.at("crs:A").find("root"), std::string::npos);
}

TEST(XMPPresetReader, ReadErrorsNameTheFile) {
    platform::TemporaryDirectory folder;
    const std::string full = presetText("   crs:ProcessVersion=\"11.0\"", "");
    struct Case {
        std::string name;
        std::optional<std::string> contents;  // none: no file
        std::string message;
    };
    // The messages carry the bare file name, while error.file() below gives the full path. Cutting
    // the text in half leaves tags open, so it fails as XML; texts.xmp parses, but names without
    // an attribute or a curve do not make a preset.
    const std::vector<Case> cases = {
        {"truncated.xmp", full.substr(0, full.size() / 2),
         "truncated.xmp is not a develop preset: the XML did not parse"},
        {"empty.xmp", "", "empty.xmp is not a develop preset: the XML did not parse"},
        {"plain.xmp", "<root><child a=\"1\"/></root>",
         "plain.xmp is not a develop preset: no camera-raw settings found in it"},
        {"texts.xmp",
         presetText("", "   <crs:Name><rdf:Alt><rdf:li xml:lang=\"x-default\">N</rdf:li></rdf:Alt></crs:Name>\n"),
         "texts.xmp is not a develop preset: no camera-raw settings found in it"},
        {"missing.xmp", std::nullopt, "could not read missing.xmp: No such file or directory"},
    };
    for (const auto& c : cases) {
        const auto path = folder.path() / c.name;
        if (c.contents) writeText(path, *c.contents);
        try {
            XMPPresetReader::read(path);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.name << " was read";
        } catch (const XMPPresetReader::ReadError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
            EXPECT_EQ(error.file(), path);
            // An empty file could be opened, so it counts as not a preset; unreadable is expected
            // just for the file that does not exist.
            EXPECT_EQ(error.kind(), c.contents ? XMPPresetReader::ReadError::Kind::notAPreset
                                               : XMPPresetReader::ReadError::Kind::unreadable);
        }
    }
    // One attribute or one curve is enough.
    writeText(folder.path() / "curve.xmp", presetText("", sequence("crs:ToneCurveBlue", {"0, 0", "255, 255"})));
    // A legacy curve is enough for read to accept the file, even though it gives no master curve.
    EXPECT_NO_THROW(XMPPresetReader::read(folder.path() / "curve.xmp"));
    writeText(folder.path() / "attribute.xmp", full);
    EXPECT_EQ(XMPPresetReader::read(folder.path() / "attribute.xmp").processVersion(), "11.0");
}

TEST(XMPPresetReader, ListsVisiblePresetFilesInPathOrder) {
    platform::TemporaryDirectory folder;
    const auto& root = folder.path();
    // The names cover the filter: the extension matches in any letter case, a leading dot hides a
    // file or a whole folder, g.xmp.txt counts by its last extension, and plain "xmp" has none.
    // The content "x" is no preset, so the listing goes by name and not by what a file holds.
    for (const char* name : {"B.XMP", "a.xmp", "sub/c.xmp", "sub/deeper/e.Xmp", ".hidden.xmp", "d.txt", ".hidden/f.xmp",
                             "sub/g.xmp.txt", "xmp"}) {
        writeText(root / name, "x");
    }
    std::filesystem::create_directories(root / "elsewhere");
    writeText(root / "elsewhere/linked.xmp", "x");
    // The listing descends into real subfolders but not through a linked one; otherwise linked.xmp
    // would turn up under sub/link too.
    std::filesystem::create_directory_symlink(root / "elsewhere", root / "sub/link");

    const auto files = XMPPresetReader::presetFiles(root / "sub");
    EXPECT_EQ(files, (std::vector<std::filesystem::path>{root / "sub/c.xmp", root / "sub/deeper/e.Xmp"}));
    // B.XMP comes before a.xmp because paths compare by character value, where capitals precede
    // small letters.
    EXPECT_EQ(XMPPresetReader::presetFiles(root),
              (std::vector<std::filesystem::path>{root / "B.XMP", root / "a.xmp", root / "elsewhere/linked.xmp",
                                                  root / "sub/c.xmp", root / "sub/deeper/e.Xmp"}));
    // A missing folder, or a path that is a file, gives an empty list and no exception.
    EXPECT_TRUE(XMPPresetReader::presetFiles(root / "nowhere").empty());
    EXPECT_TRUE(XMPPresetReader::presetFiles(root / "a.xmp").empty());
}

}  // namespace
