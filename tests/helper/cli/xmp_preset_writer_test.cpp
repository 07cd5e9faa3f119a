/*
 * Checks the preset writer first in memory and then on disk. The text tests compare what xmp()
 * returns with pinned lines and counts, followed by tests of the file name rule, the order of the
 * error checks and what goes into the UUID. The fixture tests at the end call write() in a
 * temporary folder and have exiv2 and xmllint parse the result, so both tools must be installed.
 * Small helpers build the presets and split or count the text; paperA is the common starting
 * point, and its pinned UUID ties its name, group, process version and curves together.
 */
#include "helper/cli/xmp_preset_writer.h"

#include "platform/files.h"
#include "platform/tool_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace cli;
using namespace ledger;

namespace {

using Kind = DevelopPreset::Kind;

PointCurve curve(std::vector<ControlPoint> points) {
    return PointCurve(std::move(points), AdobeCameraRaw::curveGrid);
}

// Spreads the points evenly from 0, 0 to 255, 255 with integer division: 16 points step by 17, and
// 20 points start 0, 13, 26, 40. At least two points are needed, since pointCount - 1 is the
// divisor, and more than 256 would repeat an input.
PointCurve risingCurve(int pointCount) {
    std::vector<ControlPoint> points;
    for (int i = 0; i < pointCount; ++i) points.push_back({i * 255 / (pointCount - 1), i * 255 / (pointCount - 1)});
    return curve(points);
}

// The expected document and its UUID are pinned for exactly this preset. Changing the name or the
// curve here changes the hash and breaks those tests.
DevelopPreset paperA() {
    DevelopPreset preset(Kind::correction, "Paper A");
    preset.toneCurve = curve({{0, 0}, {128, 141}, {255, 255}});
    return preset;
}

// The newline at the end of the text does not produce an extra empty line, because getline finds
// nothing after it.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The attribute lines: three spaces of indent, then "crs:Name=".
std::vector<std::string> attributeLines(const std::string& text) {
    std::vector<std::string> attributes;
    for (const std::string& line : linesOf(text)) {
        // A search backwards from position 0 can match just at the start, which makes it a prefix
        // test. Element lines have "<" before crs: and the namespace line is indented by four
        // spaces, so neither is taken. The last attribute is included together with the ">" that
        // closes the tag.
        if (line.rfind("   crs:", 0) == 0 && line.find("=\"") != std::string::npos) attributes.push_back(line);
    }
    return attributes;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". The piece must not be empty, or every position would count.
std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

TEST(XMPPresetWriterText, CorrectionPresetWithAMasterCurve) {
    const std::string text = XMPPresetWriter::xmp(paperA());
    // The whole document is compared, so order, indentation and line ends are all part of the
    // expectation. This preset has no summary, which gives the self-closed item in
    // crs:Description, and the three channels without a curve are written as straight lines.
    const std::string expected =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"PellorLightroom\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
        "   crs:PresetType=\"Normal\"\n"
        "   crs:Cluster=\"\"\n"
        "   crs:UUID=\"E2DCBA7C69FEDD6A6671FEC62CEA9B17\"\n"
        "   crs:SupportsAmount=\"False\"\n"
        "   crs:SupportsColor=\"True\"\n"
        "   crs:SupportsMonochrome=\"True\"\n"
        "   crs:SupportsHighDynamicRange=\"True\"\n"
        "   crs:SupportsNormalDynamicRange=\"True\"\n"
        "   crs:SupportsSceneReferred=\"True\"\n"
        "   crs:SupportsOutputReferred=\"True\"\n"
        "   crs:CameraModelRestriction=\"\"\n"
        "   crs:Copyright=\"\"\n"
        "   crs:ContactInfo=\"\"\n"
        "   crs:ProcessVersion=\"11.0\"\n"
        "   crs:ToneCurveName2012=\"Custom\"\n"
        "   crs:HasSettings=\"True\">\n"
        "   <crs:Name>\n"
        "    <rdf:Alt>\n"
        "     <rdf:li xml:lang=\"x-default\">Paper A</rdf:li>\n"
        "    </rdf:Alt>\n"
        "   </crs:Name>\n"
        "   <crs:ShortName>\n"
        "    <rdf:Alt>\n"
        "     <rdf:li xml:lang=\"x-default\">Paper A</rdf:li>\n"
        "    </rdf:Alt>\n"
        "   </crs:ShortName>\n"
        "   <crs:SortName>\n"
        "    <rdf:Alt>\n"
        "     <rdf:li xml:lang=\"x-default\">Paper A</rdf:li>\n"
        "    </rdf:Alt>\n"
        "   </crs:SortName>\n"
        "   <crs:Group>\n"
        "    <rdf:Alt>\n"
        "     <rdf:li xml:lang=\"x-default\">PellorDN</rdf:li>\n"
        "    </rdf:Alt>\n"
        "   </crs:Group>\n"
        "   <crs:Description>\n"
        "    <rdf:Alt>\n"
        "     <rdf:li xml:lang=\"x-default\"/>\n"
        "    </rdf:Alt>\n"
        "   </crs:Description>\n"
        "   <crs:ToneCurvePV2012>\n"
        "    <rdf:Seq>\n"
        "     <rdf:li>0, 0</rdf:li>\n"
        "     <rdf:li>128, 141</rdf:li>\n"
        "     <rdf:li>255, 255</rdf:li>\n"
        "    </rdf:Seq>\n"
        "   </crs:ToneCurvePV2012>\n"
        "   <crs:ToneCurvePV2012Red>\n"
        "    <rdf:Seq>\n"
        "     <rdf:li>0, 0</rdf:li>\n"
        "     <rdf:li>255, 255</rdf:li>\n"
        "    </rdf:Seq>\n"
        "   </crs:ToneCurvePV2012Red>\n"
        "   <crs:ToneCurvePV2012Green>\n"
        "    <rdf:Seq>\n"
        "     <rdf:li>0, 0</rdf:li>\n"
        "     <rdf:li>255, 255</rdf:li>\n"
        "    </rdf:Seq>\n"
        "   </crs:ToneCurvePV2012Green>\n"
        "   <crs:ToneCurvePV2012Blue>\n"
        "    <rdf:Seq>\n"
        "     <rdf:li>0, 0</rdf:li>\n"
        "     <rdf:li>255, 255</rdf:li>\n"
        "    </rdf:Seq>\n"
        "   </crs:ToneCurvePV2012Blue>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(attributeLines(text).size(), 16u);
    // The UUID computed on its own has to match the one embedded in the text above.
    EXPECT_EQ(XMPPresetWriter::uuid(paperA()), "E2DCBA7C69FEDD6A6671FEC62CEA9B17");
}

TEST(XMPPresetWriterText, AttributeLinesByKind) {
    // The switch adds a line to a correction preset, 16 to 17, but leaves the counts of the other
    // two kinds at 55 and 57, because there just its value changes.
    const struct {
        Kind kind;
        bool grayscale;
        std::size_t attributes;
        const char* grayscaleValue;  // nullptr: not written
    } cases[] = {
        {Kind::chartIdentity, false, 55, "False"},
        {Kind::rawCapture, false, 57, "False"},
        {Kind::correction, false, 16, nullptr},
        {Kind::correction, true, 17, "True"},
        // The pinned lists already name the switch: it is turned on where it stands, never written twice.
        {Kind::chartIdentity, true, 55, "True"},
        {Kind::rawCapture, true, 57, "True"},
    };
    for (const auto& c : cases) {
        DevelopPreset preset(c.kind, "Kind test");
        preset.convertToGrayscale = c.grayscale;
        const std::string text = XMPPresetWriter::xmp(preset);
        const auto attributes = attributeLines(text);
        EXPECT_EQ(attributes.size(), c.attributes) << static_cast<int>(c.kind) << c.grayscale;
        // Counting the occurrences, and not merely searching, catches a switch that is written a
        // second time.
        const std::size_t switches = occurrences(text, "crs:ConvertToGrayscale=");
        EXPECT_EQ(switches, c.grayscaleValue ? 1u : 0u);
        if (c.grayscaleValue) {
            EXPECT_NE(text.find(std::string("crs:ConvertToGrayscale=\"") + c.grayscaleValue + "\""), std::string::npos);
        }
        // These two close the attribute list for every kind, so a switch added to a correction
        // preset has to go in before them. HasSettings must be last here because the expected line
        // carries the closing ">".
        EXPECT_EQ(attributes.back(), "   crs:HasSettings=\"True\">");
        EXPECT_EQ(attributes[attributes.size() - 2], "   crs:ToneCurveName2012=\"Linear\"");
        // The match needs crs: directly before Version, so crs:ProcessVersion does not trigger it.
        EXPECT_EQ(text.find("crs:Version="), std::string::npos);
        EXPECT_EQ(text.find("crs:Look"), std::string::npos);
    }
}

TEST(XMPPresetWriterText, CurveNameAndIdentitySequences) {
    DevelopPreset noCurves(Kind::correction, "Flat");
    const std::string text = XMPPresetWriter::xmp(noCurves);
    EXPECT_NE(text.find("crs:ToneCurveName2012=\"Linear\""), std::string::npos);
    // One for each of the four sequences: master, red, green and blue all fall back to the same
    // two end points.
    EXPECT_EQ(occurrences(text, "<rdf:li>0, 0</rdf:li>"), 4u);
    EXPECT_EQ(occurrences(text, "<rdf:li>255, 255</rdf:li>"), 4u);

    DevelopPreset redOnly(Kind::correction, "Red");
    // The master is the same straight line a preset without curves gets, and red bends by a single
    // step, 128 to 129. The name is still Custom, so it does not follow from the shape of the
    // master alone.
    redOnly.toneCurve = PointCurve::identity();
    redOnly.redCurve = curve({{0, 0}, {128, 129}, {255, 255}});
    EXPECT_NE(XMPPresetWriter::xmp(redOnly).find("crs:ToneCurveName2012=\"Custom\""), std::string::npos);
}

TEST(XMPPresetWriterText, EscapesValuesAndKeepsTheNameAsGiven) {
    DevelopPreset preset(Kind::correction, " A ");
    preset.summary = "Tom's \"best\" <curve> & more";
    preset.group = "";
    const std::string text = XMPPresetWriter::xmp(preset);
    // The spaces around the name stay in the XML, whereas safeFileName trims them.
    EXPECT_NE(text.find("<rdf:li xml:lang=\"x-default\"> A </rdf:li>"), std::string::npos);
    EXPECT_NE(text.find(">Tom&apos;s &quot;best&quot; &lt;curve&gt; &amp; more</rdf:li>"), std::string::npos);
    EXPECT_NE(text.find("   <crs:Group>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\"/>\n"), std::string::npos);

    // Characters that XML forbids are dropped, but a byte that is not valid UTF-8 turns into the
    // replacement character. The literals are split because a hex escape takes in every hex digit
    // that follows, so "\x01b" would be one character. The text with a NUL is built with an
    // explicit length, as it would otherwise end at the NUL.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Fix: 50/50 <test>", "Fix: 50/50 &lt;test&gt;"},
        {"a\tb\nc\rd", "a\tb\nc\rd"},    // allowed in XML
        {std::string("a\0b", 3), "ab"},  // NUL is not
        {"a\x01"
         "b\x1F"
         "c\x7F",
         "abc\x7F"},  // DEL is an allowed XML character
        {"\xEF\xBF\xBE"
         "x",
         "x"},  // U+FFFE
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xFF", "bad\xEF\xBF\xBD"},  // not UTF-8: the replacement character
    };
    for (const auto& c : cases) EXPECT_EQ(XMPPresetWriter::escape(c.in), c.out) << c.in;
}

TEST(XMPPresetWriterNames, SafeFileName) {
    // Each unsuitable character becomes one hyphen, so different names can share a file name:
    // "a/b" and "a:b" both give "a-b". Spaces at the ends are trimmed, and if nothing is left the
    // stem is "preset". Bytes of non-ASCII letters pass through unchanged.
    const struct {
        std::string name;
        std::string stem;
    } cases[] = {
        {"Fix: 50/50 <test>", "Fix- 50-50 -test-"},
        {"a\\b?c%d*e|f\"g", "a-b-c-d-e-f-g"},
        {" A ", "A"},
        {"   ", "preset"},
        {"", "preset"},
        {"\n\t", "--"},                   // control characters become hyphens before trimming
        {std::string("x\0y", 3), "x-y"},  // a NUL would cut the path short
        {"x\x01y\x7Fz", "x-y-z"},
        {"Tom & 'Jerry'", "Tom & 'Jerry'"},
        {"..", ".."},  // no separator left: stays inside the folder as "...xmp"
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
    };
    for (const auto& c : cases) EXPECT_EQ(XMPPresetWriter::safeFileName(c.name), c.stem) << c.name;
}

TEST(XMPPresetWriterErrors, Texts) {
    // The wording is compared in full, so any edit to a message has to be made here too. The
    // second factory takes the count, the limit and the curve name, in that order.
    EXPECT_STREQ(XMPPresetWriter::WriteError::emptyName().what(),
                 "a preset needs a name — an unnamed preset installs and then cannot be found in the panel");
    EXPECT_STREQ(XMPPresetWriter::WriteError::tooManyControlPoints(17, 16, "master").what(),
                 "the master curve has 17 control points, more than the 16 this preset format holds. Lightroom does "
                 "not truncate an oversized curve — it silently ignores it and keeps whatever curve was applied "
                 "before, which is worse.");
}

TEST(XMPPresetWriterErrors, PreconditionsInOrder) {
    // Spaces, tabs and newlines alone count as no name, the same as an empty string.
    for (const char* name : {"", "   ", " \n\t "}) {
        DevelopPreset preset(Kind::correction, name);
        preset.toneCurve = risingCurve(20);  // the name is tested first
        try {
            XMPPresetWriter::xmp(preset);
            FAIL() << name;
        } catch (const XMPPresetWriter::WriteError& error) {
            EXPECT_EQ(error.kind(), XMPPresetWriter::WriteError::Kind::emptyName);
        }
    }

    DevelopPreset sixteen(Kind::correction, "Sixteen");
    // Sixteen points are still accepted; the limit is inclusive, and 17 is the first count
    // refused.
    sixteen.toneCurve = risingCurve(16);
    EXPECT_NO_THROW(XMPPresetWriter::xmp(sixteen));

    DevelopPreset tooMany(Kind::correction, "Too many");
    // Both curves are too long, and the error names the master with its 20 points, so the master
    // is checked before red. Once it is reset below, the same preset fails on red with 17.
    tooMany.toneCurve = risingCurve(20);
    tooMany.redCurve = risingCurve(17);
    try {
        XMPPresetWriter::xmp(tooMany);
        FAIL();
    } catch (const XMPPresetWriter::WriteError& error) {
        EXPECT_EQ(error.kind(), XMPPresetWriter::WriteError::Kind::tooManyControlPoints);
        EXPECT_EQ(error.count(), 20);
        EXPECT_EQ(error.limit(), 16);
        EXPECT_EQ(error.curve(), "master");
    }
    tooMany.toneCurve.reset();
    try {
        XMPPresetWriter::xmp(tooMany);
        FAIL();
    } catch (const XMPPresetWriter::WriteError& error) {
        EXPECT_EQ(error.curve(), "red");
        EXPECT_EQ(error.count(), 17);
    }
    // With true as the second argument the oversized curve is written in full instead of being
    // refused. Red gives 17 items and the other three curves 2 each, 23 together. The language
    // items do not count, since their tag continues with xml:lang before the bracket.
    const std::string past = XMPPresetWriter::xmp(tooMany, true);
    EXPECT_EQ(occurrences(past, "<rdf:li>"), 17u + 2 + 2 + 2);
}

TEST(XMPPresetWriterUUID, DependsOnNameGroupVersionAndCurvesOnly) {
    const DevelopPreset base = paperA();
    const std::string id = XMPPresetWriter::uuid(base);
    EXPECT_EQ(id.size(), 32u);

    // Summary, kind and grayscale all change the written document, yet the UUID stays. Two presets
    // that differ just in these therefore carry the same identity.
    DevelopPreset summaryChanged = base;
    summaryChanged.summary = "another summary";
    summaryChanged.kind = Kind::chartIdentity;
    summaryChanged.convertToGrayscale = true;
    EXPECT_EQ(XMPPresetWriter::uuid(summaryChanged), id);

    DevelopPreset renamed = base;
    renamed.name = "Paper B";
    DevelopPreset regrouped = base;
    regrouped.group = "Other";
    DevelopPreset reversioned = base;
    reversioned.processVersion = "15.4";
    // An unset blue curve and an explicit identity are written with the same two points, but they
    // hash differently. The UUID follows the preset's fields, not the finished text.
    DevelopPreset bluer = base;
    bluer.blueCurve = PointCurve::identity();
    for (const DevelopPreset* other : {&renamed, &regrouped, &reversioned, &bluer}) {
        EXPECT_NE(XMPPresetWriter::uuid(*other), id) << other->name;
    }

    // The name is hashed as given, not as its file name.
    DevelopPreset unsafe = base;
    unsafe.name = "Paper/A";
    DevelopPreset safe = base;
    safe.name = "Paper-A";
    // Both names give the file name "Paper-A", so hashing the file name would make these two
    // equal.
    EXPECT_NE(XMPPresetWriter::uuid(unsafe), XMPPresetWriter::uuid(safe));
}

class XMPPresetWriterFiles : public ::testing::Test {
protected:
    // GoogleTest creates a new fixture object for each test, so every test starts with an empty
    // folder.
    platform::TemporaryDirectory folder{"xmp-writer"};

    // exiv2's XMP toolkit parses the file; its -px listing, one "key type count value" line per property.
    std::string exivListing(const std::filesystem::path& file) {
        const auto result = platform::runTool({"exiv2", "-px", file.string()});
        EXPECT_TRUE(result.succeeded()) << result.standardError;
        // A zero exit status is not enough: a warning from exiv2 about the file fails the test as
        // well.
        EXPECT_EQ(result.standardError, "") << file;
        return result.standardOutput;
    }
};

TEST_F(XMPPresetWriterFiles, WritesTheFileUnderItsSafeNameAndExiv2ReadsIt) {
    const auto file = XMPPresetWriter::write(paperA(), folder.path());
    EXPECT_EQ(file, folder.path() / "Paper A.xmp");
    // The file holds exactly the text that xmp() returns, so the text tests above also hold for
    // files.
    EXPECT_EQ(testing_support::readText(file), XMPPresetWriter::xmp(paperA()));

    const std::string listing = exivListing(file);
    EXPECT_NE(listing.find("Xmp.crs.UUID"), std::string::npos) << listing;
    EXPECT_NE(listing.find("E2DCBA7C69FEDD6A6671FEC62CEA9B17"), std::string::npos);
    EXPECT_NE(listing.find("Xmp.crs.ToneCurveName2012"), std::string::npos);
    // The space at the end of each key matters: without it, the master's key would also match the
    // Red, Green and Blue lines, and a missing master sequence would go unnoticed.
    for (const char* sequence : {"Xmp.crs.ToneCurvePV2012 ", "Xmp.crs.ToneCurvePV2012Red ",
                                 "Xmp.crs.ToneCurvePV2012Green ", "Xmp.crs.ToneCurvePV2012Blue "}) {
        EXPECT_NE(listing.find(sequence), std::string::npos) << sequence << "\n" << listing;
    }
    // exiv2 lists a sequence as its items joined by commas, so the three points appear as six
    // numbers in a row, in curve order.
    EXPECT_NE(listing.find("0, 0, 128, 141, 255, 255"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Xmp.crs.Name"), std::string::npos);
    EXPECT_NE(listing.find("Paper A"), std::string::npos);
}

TEST_F(XMPPresetWriterFiles, NamesFromOutsideStayWellFormed) {
    // Each name goes into both the file name and the XML, and again into the summary. They bring
    // path separators, a NUL, a control character, markup characters and UTF-8 letters. The NUL
    // needs the explicit length to be part of the string.
    for (const std::string& name : {std::string("Fix: 50/50 <test>"), std::string("a\0b", 3),
                                    std::string("Ctrl\x01"
                                                "A"),
                                    std::string("Salt & \"pepper\" 'mill'"),
                                    std::string("Gr\xC3\xBC\xC3\x9F"
                                                "e")}) {
        DevelopPreset preset(Kind::chartIdentity, name);
        // A falling curve from 0, 255 to 255, 0 is valid too; the outputs need not rise.
        preset.toneCurve = curve({{0, 255}, {255, 0}});
        preset.summary = name;
        preset.convertToGrayscale = true;
        const auto file = XMPPresetWriter::write(preset, folder.path());
        // A slash kept from "50/50" would point into a subfolder, so the parent folder is checked
        // as well as the name.
        EXPECT_EQ(file.parent_path(), folder.path()) << name;
        EXPECT_EQ(file.filename(), XMPPresetWriter::safeFileName(name) + ".xmp");
        const std::string listing = exivListing(file);
        EXPECT_NE(listing.find("Xmp.crs.UUID"), std::string::npos) << name << "\n" << listing;
        EXPECT_NE(listing.find(XMPPresetWriter::uuid(preset)), std::string::npos) << name;
        EXPECT_NE(listing.find("Xmp.crs.ConvertToGrayscale"), std::string::npos);
        // A second parser, independent of exiv2, checks that the document is well formed; --noout
        // suppresses the copy xmllint would otherwise print.
        const auto xmllint = platform::runTool({"xmllint", "--noout", file.string()});
        EXPECT_TRUE(xmllint.succeeded()) << name << ": " << xmllint.standardError;
    }
    // All files of the loop share one folder, and these expect the stems spelled out,
    // independently of safeFileName: the NUL and the control character have each become a hyphen.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "Fix- 50-50 -test-.xmp"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "a-b.xmp"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "Ctrl-A.xmp"));
}

TEST_F(XMPPresetWriterFiles, AFailedWriteLeavesTheOldFileAndAnErrorWritesNothing) {
    const auto file = XMPPresetWriter::write(paperA(), folder.path());
    const std::string before = testing_support::readText(file);

    DevelopPreset oversized = paperA();
    // The name is unchanged, so this write aims at the file that already exists. The curve, one
    // point over the limit, must be refused before that file is touched.
    oversized.toneCurve = risingCurve(17);
    EXPECT_THROW(XMPPresetWriter::write(oversized, folder.path()), XMPPresetWriter::WriteError);
    EXPECT_EQ(testing_support::readText(file), before);

    // A missing target folder is an error from the platform layer and is not created on the way.
    EXPECT_THROW(XMPPresetWriter::write(paperA(), folder.path() / "missing"), platform::FileError);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));

    // The same preset twice: the same bytes in the same file.
    XMPPresetWriter::write(paperA(), folder.path());
    EXPECT_EQ(testing_support::readText(file), before);
    // Exactly one entry in the folder: neither the refused write nor the repeated one leaves a
    // partial or temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              1);
}

}  // namespace
