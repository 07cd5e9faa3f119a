/*
 * Checks the JSON form of placed images, sheet layouts and sheet documents in both directions.
 * Writing tests load a fixture or build a value, turn it into text and read that text with
 * nlohmann's own parser, so a mistake shared by our writer and reader can't hide. Reading tests
 * compare fixtures with expected values, or damage a parsed fixture at one spot and expect a
 * SheetJSONError with a given reason, key path or message. Two tables drive parameterized suites:
 * one removes or nulls optional keys, the other holds bad input. The fixtures are shared by many
 * tests, so changing a value in one can break several.
 */
#include "app/sheet/sheet_document_json.h"

#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace sheet;

namespace {

using testing_support::fixture;
using testing_support::readText;
using Json = nlohmann::json;
using Reason = SheetJSONError::Reason;

// Lambdas in the tables below use this without capturing it, which works because it is a
// namespace-scope constant.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Names are relative to the app/sheet fixture folder. The file is read again on each call, so no
// test sees another test's changes.
std::string sheetFixture(const char* name) {
    return readText(fixture(std::string("app/sheet/") + name));
}

// Comparing the whole key set catches both a key that went missing and an extra one that should
// not be written. Order is lost in the set, so key order in the text is not tested. Pass an
// object: for an array, items() would yield the indices as keys.
std::set<std::string> keysOf(const Json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

// Goes through the reader under test, so a reading fault also shows up in the writing tests. Each
// call builds a new image that the caller may change freely. Tests dereference its profile, ramps
// and tone curve without checking, so the fixture has to keep them.
PlacedImage fullImage() {
    return placedImageFromJsonText(sheetFixture("placed_image_full.json"));
}

// Parses our text with nlohmann directly, independently of our reader.
Json independentlyParsed(const std::string& text) {
    // Throws on malformed text, which GoogleTest reports as a failure of the calling test.
    return Json::parse(text);
}

// "mark style in another case" -> "MarkStyleInAnotherCase", for readable test names.
std::string testName(std::string_view words) {
    std::string name;
    bool upper = true;
    for (const char c : words) {
        // The cast matters because passing a negative char to isalnum or toupper is undefined, and
        // plain char may be signed.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            // Only the first character of a word is raised; the rest keeps its case, so "UUID" and
            // "defaultMargins" stay readable inside a name.
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

// ---- writing

TEST(SheetJSONWriting, PlacedImageKeysAndKinds) {
    // The image comes from the full fixture, so the optional keys are present here; the next test
    // covers an image without them.
    const Json json = independentlyParsed(toJsonText(fullImage()));
    EXPECT_EQ(keysOf(json), (std::set<std::string>{"id", "sourceURL", "frame", "mirrorOverride", "rotationQuarterTurns",
                                                   "edits", "profile", "margins", "markStyle", "chartCaption"}));
    EXPECT_EQ(json["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");  // read lower case, written upper case
    // The path is written percent-encoded as UTF-8 bytes: a space becomes %20 and é becomes
    // %C3%A9.
    EXPECT_EQ(json["sourceURL"], "file:///home/a/Prints/My%20Print%20%C3%A9t%C3%A9.tif");
    // A rectangle is written as [[x, y], [width, height]]. nlohmann compares numbers by value, so
    // 36 here also equals a 36.0 in the output.
    EXPECT_EQ(json["frame"], Json::parse("[[36,36],[540,720]]"));
    EXPECT_EQ(json["mirrorOverride"], false);
    // Equality alone would accept 3.0, since 3 == 3.0 in nlohmann. The kind check is what pins the
    // value to being written without a fraction.
    EXPECT_TRUE(json["rotationQuarterTurns"].is_number_integer());
    EXPECT_EQ(json["rotationQuarterTurns"], 3);
    EXPECT_EQ(json["markStyle"], "crosshair");
    EXPECT_EQ(json["margins"], Json::parse(R"({"top":10,"left":12,"bottom":50,"right":12})"));

    const Json& edits = json["edits"];
    EXPECT_EQ(keysOf(edits),
              (std::set<std::string>{"brightness", "contrast", "highlights", "shadows", "levels", "toneCurve"}));
    // Curve points are written as [x, y] pairs, not as objects with named members.
    EXPECT_EQ(edits["toneCurve"], Json::parse("[[0,0],[0.5,0.45],[1,1]]"));
    EXPECT_EQ(keysOf(edits["levels"]),
              (std::set<std::string>{"inputBlack", "inputWhite", "gamma", "outputBlack", "outputWhite"}));

    const Json& profile = json["profile"];
    EXPECT_EQ(keysOf(profile), (std::set<std::string>{"curve", "name", "processKind", "ramps", "calibrationContext",
                                                      "curveDomain", "sourceURL"}));
    EXPECT_EQ(profile["curve"], Json::parse("[0,12.5,30,55.25,100]"));
    EXPECT_EQ(profile["processKind"], "negative");
    EXPECT_EQ(profile["curveDomain"], "negative");
    EXPECT_EQ(profile["sourceURL"], "file:///home/a/profiles/PtPd.pcp");
    EXPECT_EQ(keysOf(profile["ramps"]), (std::set<std::string>{"measured", "target"}));
    // Lab colours, unlike points, are objects with named members, and the capital L is part of the
    // key.
    EXPECT_EQ(profile["ramps"]["measured"][0], Json::parse(R"({"L":20,"a":1.5,"b":4})"));

    const Json& caption = json["chartCaption"];
    EXPECT_EQ(keysOf(caption), (std::set<std::string>{"title", "quadFileName", "page", "attribution"}));
    EXPECT_TRUE(caption["page"].is_number_integer());
}

// The minimal image shows which keys are left out when a value is absent: mirrorOverride, profile,
// chartCaption, and levels and toneCurve inside edits. Rotation, margins and mark style are
// written even when they hold their defaults, so a reader of the text need not know those
// defaults.
TEST(SheetJSONWriting, AlwaysWrittenKeysEvenAtTheirDefaults) {
    const Json json =
        independentlyParsed(toJsonText(placedImageFromJsonText(sheetFixture("placed_image_minimal.json"))));
    EXPECT_EQ(keysOf(json), (std::set<std::string>{"id", "sourceURL", "frame", "rotationQuarterTurns", "edits",
                                                   "margins", "markStyle"}));
    EXPECT_EQ(json["rotationQuarterTurns"], 0);
    EXPECT_EQ(json["margins"], Json::parse(R"({"top":0,"left":0,"bottom":0,"right":0})"));
    EXPECT_EQ(json["markStyle"], "none");
    EXPECT_EQ(keysOf(json["edits"]), (std::set<std::string>{"brightness", "contrast", "highlights", "shadows"}));
}

TEST(SheetJSONWriting, EmptyListsStayPresent) {
    PlacedImage image = fullImage();
    // An empty tone curve is not the same as no tone curve: the first is written as [], the second
    // leaves the key out. The round trip at the end of this test would fail if the two were
    // merged.
    image.edits.toneCurve = std::vector<PagePoint>{};
    image.profile->curve.clear();
    image.profile->ramps->measured.clear();
    const Json json = independentlyParsed(toJsonText(image));
    EXPECT_EQ(json["edits"]["toneCurve"], Json::array());
    EXPECT_EQ(json["profile"]["curve"], Json::array());
    EXPECT_EQ(json["profile"]["ramps"]["measured"], Json::array());
    EXPECT_EQ(placedImageFromJsonText(toJsonText(image)), image);
}

TEST(SheetJSONWriting, LayoutAndDocumentKeys) {
    // The keys expected for any layout. colorProfilePath is missing from the set on purpose,
    // because it is written only when the layout has a path.
    const std::set<std::string> alwaysWritten = {
        "paperSize",      "imageableBounds",        "orientation",           "renderMode",
        "outputMode",     "borderInches",           "showRegistrationMarks", "showProfileLabels",
        "mirrorDefault",  "defaultMargins",         "defaultMarkStyle",      "pixelColorMode",
        "colorIntent",    "blackPointCompensation", "use16BitOutput",        "advancedBlackAndWhite",
        "ripCalibration", "mirrorPositive"};
    const Json letter = independentlyParsed(toJsonText(SheetLayout::letterDefault()));
    EXPECT_EQ(keysOf(letter), alwaysWritten);
    EXPECT_EQ(letter["paperSize"], Json::parse("[612,792]"));
    EXPECT_EQ(letter["imageableBounds"], Json::parse("[[18,18],[576,756]]"));
    EXPECT_EQ(letter["outputMode"], "negativeFilm");
    EXPECT_EQ(letter["colorIntent"], "relativeColorimetric");

    SheetLayout withProfile;
    withProfile.colorProfilePath = "/usr/share/color/icc/Printer.icc";
    // Adding one key to the same set shows that setting the path changes nothing else about which
    // keys appear.
    std::set<std::string> withPath = alwaysWritten;
    withPath.insert("colorProfilePath");
    EXPECT_EQ(keysOf(independentlyParsed(toJsonText(withProfile))), withPath);

    // A default document still writes its empty image list, whereas defaultProfile appears only
    // once one is set.
    SheetDocument document;
    EXPECT_EQ(keysOf(independentlyParsed(toJsonText(document))),
              (std::set<std::string>{"layout", "images", "defaultProcessKind"}));
    document.defaultProfile = TileProfile{.name = "sheet"};
    document.images.push_back(fullImage());
    const Json written = independentlyParsed(toJsonText(document));
    EXPECT_EQ(keysOf(written), (std::set<std::string>{"layout", "images", "defaultProfile", "defaultProcessKind"}));
    EXPECT_EQ(written["images"].size(), 1u);
    EXPECT_EQ(written["defaultProcessKind"], "negative");
}

// JSON has no spelling for NaN or infinity, and nlohmann's own dump() would quietly turn them into
// null. The writer has to throw instead and name the offending value.
TEST(SheetJSONWriting, NonFiniteNumbersFailWithTheirPath) {
    struct Case {
        // Puts one non-finite number into an otherwise valid image, so there is only one path the
        // error can name.
        std::function<void(PlacedImage&)> spoil;
        const char* path;
    };
    // Paths follow the JSON shape, not the C++ members. size.height becomes frame[1][1] because
    // the size is the second pair and the height its second number, and the x of the third curve
    // point becomes edits.toneCurve[2][0].
    const Case cases[] = {
        {[](PlacedImage& i) { i.edits.brightness = kNaN; }, "edits.brightness"},
        {[](PlacedImage& i) { i.frame.size.height = std::numeric_limits<double>::infinity(); }, "frame[1][1]"},
        {[](PlacedImage& i) { (*i.edits.toneCurve)[2].x = kNaN; }, "edits.toneCurve[2][0]"},
        {[](PlacedImage& i) { i.profile->ramps->target[1].a = -std::numeric_limits<double>::infinity(); },
         "profile.ramps.target[1].a"},
        {[](PlacedImage& i) { i.margins.right = kNaN; }, "margins.right"},
    };
    for (const Case& c : cases) {
        // Each case needs its own image, or the NaN from an earlier case would still be there and
        // could be reported first.
        PlacedImage image = fullImage();
        c.spoil(image);
        try {
            (void)toJsonText(image);
            ADD_FAILURE() << c.path << ": written";
        } catch (const SheetJSONError& error) {
            EXPECT_EQ(error.reason(), Reason::notFinite) << error.what();
            EXPECT_EQ(error.keyPath(), c.path) << error.what();
        }
        // Writing to a JSON value must refuse the number too, not only writing to text.
        EXPECT_THROW((void)toJson(image), SheetJSONError) << c.path;
    }
    SheetDocument document;
    document.images.push_back(fullImage());
    document.images.push_back(fullImage());
    // Only the second image is spoiled, so the path has to carry the index of the right one,
    // images[1], in front of the path within the image.
    document.images[1].edits.brightness = kNaN;
    try {
        (void)toJsonText(document);
        ADD_FAILURE() << "written";
    } catch (const SheetJSONError& error) {
        EXPECT_EQ(error.keyPath(), "images[1].edits.brightness");
        EXPECT_STREQ(error.what(), "images[1].edits.brightness: cannot write nan");
    }
}

TEST(SheetJSONWriting, TextThatIsNotUTF8Fails) {
    PlacedImage image = fullImage();
    // The byte 0xFF can't occur in UTF-8. The space after it also ends the hex escape, which would
    // otherwise take in any hex digits that follow.
    image.profile->name = "bad \xFF name";
    try {
        (void)toJsonText(image);
        ADD_FAILURE() << "written";
    } catch (const SheetJSONError& error) {
        EXPECT_EQ(error.reason(), Reason::invalidText);
        EXPECT_EQ(error.keyPath(), "profile.name");
    }
}

// ---- round trips

TEST(SheetJSONRoundTrip, ValuesComeBackEqual) {
    const PlacedImage image = fullImage();
    EXPECT_EQ(placedImageFromJsonText(toJsonText(image)), image);
    EXPECT_EQ(placedImageFromJson(toJson(image)), image);

    const SheetDocument document = sheetDocumentFromJsonText(sheetFixture("sheet_document.json"));
    EXPECT_EQ(sheetDocumentFromJsonText(toJsonText(document)), document);

    // letterDefault has no colour profile path and the fixture's layout has one, so the optional
    // key is tried both absent and present.
    for (const SheetLayout& layout : {SheetLayout::letterDefault(), document.layout}) {
        EXPECT_EQ(sheetLayoutFromJsonText(toJsonText(layout)), layout);
    }

    // The frame mixes a negative number, 0.1, which has no exact binary form, and a very small and
    // a very large number. The comparison is exact, so the text must carry enough digits to give
    // back the same doubles.
    PlacedImage fresh = PlacedImage{.id = UUID::random(),
                                    .sourceURL = FileURL(std::filesystem::path("/home/a/My Print.tif")),
                                    .frame = PageRect(-1.5, 0.1, 1e-7, 3e9)};
    // The smallest 64-bit integer. It is computed because 9223372036854775808 doesn't fit a long
    // long before the minus sign is applied. That it comes back unchanged also shows that turns
    // are not reduced to 0 through 3 on the way.
    fresh.rotationQuarterTurns = -9223372036854775807LL - 1;
    EXPECT_EQ(placedImageFromJsonText(toJsonText(fresh)), fresh);
}

// ---- reading

TEST(SheetJSONReading, FullPlacedImage) {
    const PlacedImage image = fullImage();
    EXPECT_EQ(image.id.uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(image.sourceURL.pathString(), "/home/a/Prints/My Print été.tif");
    EXPECT_EQ(image.frame, PageRect(36, 36, 540, 720));
    // An empty optional doesn't equal false, so this passes only if the key was read as an
    // explicit false.
    EXPECT_EQ(image.mirrorOverride, false);
    EXPECT_EQ(image.rotationQuarterTurns, 3);
    EXPECT_EQ(image.edits.levels, (Levels{0.02, 0.98, 1.1, 0, 1}));
    EXPECT_EQ(image.edits.toneCurve, (std::vector<PagePoint>{{0, 0}, {0.5, 0.45}, {1, 1}}));
    // Stops the test here if the profile is absent, since the lines below dereference it.
    ASSERT_TRUE(image.profile);
    EXPECT_EQ(image.profile->name, "Pt/Pd on Arches");
    EXPECT_EQ(image.profile->curveDomain, CorrectionDomain::negative);
    EXPECT_EQ(image.profile->sourceURL, FileURL(std::filesystem::path("/home/a/profiles/PtPd.pcp")));
    EXPECT_EQ(image.profile->ramps->measured[0], CIELab(20, 1.5, 4));
    EXPECT_EQ(image.margins, (MarginInsets{10, 12, 50, 12}));
    EXPECT_EQ(image.markStyle, TrimMarkStyle::crosshair);
    EXPECT_EQ(
        image.chartCaption,
        (ChartCaption{
            .title = "Step wedge", .quadFileName = "PtPdBlend", .page = 2, .attribution = "Printed with Pellor"}));
}

TEST(SheetJSONReading, MinimalPlacedImageTakesDefaults) {
    const PlacedImage image = placedImageFromJsonText(sheetFixture("placed_image_minimal.json"));
    EXPECT_EQ(image.frame, PageRect(18, 18, 288, 360));
    // Tests that no override is set, not that an override is false; compare the full image above,
    // where it is set to false.
    EXPECT_FALSE(image.mirrorOverride);
    EXPECT_EQ(image.rotationQuarterTurns, 0);
    EXPECT_TRUE(image.edits.isNeutral());
    EXPECT_FALSE(image.edits.levels);
    EXPECT_FALSE(image.edits.toneCurve);
    EXPECT_FALSE(image.profile);
    EXPECT_EQ(image.margins, MarginInsets{});
    EXPECT_EQ(image.markStyle, TrimMarkStyle::none);
    EXPECT_FALSE(image.chartCaption);
}

// The layout values are chosen to differ from the reading defaults. blackPointCompensation and
// use16BitOutput default to true, for example, so finding them false proves that the keys were
// really read.
TEST(SheetJSONReading, SheetDocument) {
    const SheetDocument document = sheetDocumentFromJsonText(sheetFixture("sheet_document.json"));
    EXPECT_EQ(document.layout.paperSize, (PageSize{792, 612}));
    EXPECT_EQ(document.layout.orientation, PaperOrientation::landscape);
    EXPECT_EQ(document.layout.renderMode, SheetRenderMode::softProof);
    EXPECT_EQ(document.layout.outputMode, SheetOutputMode::positivePrint);
    EXPECT_EQ(document.layout.pixelColorMode, PixelColorMode::appManagedRGB);
    EXPECT_EQ(document.layout.colorProfilePath, "/home/a/.local/share/icc/P800 Baryta.icc");
    EXPECT_EQ(document.layout.colorIntent, PellorRenderingIntent::perceptual);
    EXPECT_FALSE(document.layout.blackPointCompensation);
    EXPECT_FALSE(document.layout.use16BitOutput);
    EXPECT_TRUE(document.layout.advancedBlackAndWhite);
    EXPECT_TRUE(document.layout.mirrorPositive);
    EXPECT_EQ(document.layout.defaultMarkStyle, TrimMarkStyle::line);
    // Must stop the test on a mismatch, because the next lines index the second image.
    ASSERT_EQ(document.images.size(), 2u);
    EXPECT_EQ(document.images[1].rotationQuarterTurns, 1);
    // Holds only if the tone curve is present and empty; an absent one would not equal an empty
    // vector.
    EXPECT_EQ(document.images[1].edits.toneCurve, std::vector<PagePoint>{});
    EXPECT_EQ(document.defaultProfile->processKind, ProcessKind::positive);
    EXPECT_TRUE(document.defaultProfile->curve.empty());
    EXPECT_EQ(document.defaultProcessKind, ProcessKind::positive);
}

// nlohmann stores 2.0 as a floating-point number, so the reader can't just ask for an integer
// kind. It accepts a value without a fraction, while 2.5 for the page is refused in the failure
// tables below.
TEST(SheetJSONReading, IntegersMayBeWrittenWithAZeroFraction) {
    Json json = Json::parse(sheetFixture("placed_image_full.json"));
    json["rotationQuarterTurns"] = 2.0;
    json["chartCaption"]["page"] = 7.0;
    const PlacedImage image = placedImageFromJson(json);
    EXPECT_EQ(image.rotationQuarterTurns, 2);
    EXPECT_EQ(image.chartCaption->page, 7);
}

// One table: each optional key, missing or null, reads as its default.
struct DefaultCase {
    const char* document;  // "layout" or "image"
    const char* key;       // a top-level key, or "edits.<key>"
    // Only the check that matches the document is filled in. The other stays an empty
    // std::function, and calling it would throw std::bad_function_call, so a new row must put its
    // lambda in the right slot.
    std::function<bool(const SheetLayout&)> layoutCheck;
    std::function<bool(const PlacedImage&)> imageCheck;
};

// GoogleTest finds this by overload lookup when it prints a parameter; without it, a failure would
// show the struct as raw bytes.
void PrintTo(const DefaultCase& c, std::ostream* out) {
    *out << c.document << " " << c.key;
}

// The bool picks how the key is taken away: true sets it to null, false erases it.
class SheetJSONReadingDefaults : public ::testing::TestWithParam<std::tuple<DefaultCase, bool>> {};

TEST_P(SheetJSONReadingDefaults, MissingAndNullReadAlike) {
    const auto& [c, asNull] = GetParam();
    // Converted to std::string so that the text is compared, not two pointers.
    const bool layout = std::string(c.document) == "layout";
    // Start from a document whose values all differ from the defaults.
    Json json = layout ? Json::parse(sheetFixture("sheet_document.json"))["layout"]
                       : Json::parse(sheetFixture("placed_image_full.json"));
    std::string key = c.key;
    // Points at the object that holds the key: the root, or the nested edits object. Working
    // through a pointer changes json in place, where a copy would leave it untouched.
    Json* holder = &json;
    if (key.starts_with("edits.")) {
        holder = &json["edits"];
        // Six is the length of "edits.", so "edits.levels" becomes "levels".
        key = key.substr(6);
    }
    // Guards against an empty test: if the fixture lost this key, erasing it would do nothing and
    // the default would be read anyway.
    ASSERT_TRUE(holder->contains(key)) << key;
    if (asNull) {
        (*holder)[key] = nullptr;
    } else {
        holder->erase(key);
    }
    if (layout) {
        EXPECT_TRUE(c.layoutCheck(sheetLayoutFromJson(json)));
    } else {
        EXPECT_TRUE(c.imageCheck(placedImageFromJson(json)));
    }
}

// Each check states the value the reader must fall back to, which is not always false or empty:
// blackPointCompensation and use16BitOutput fall back to true. The key must exist in the matching
// fixture with a value other than its default, or the row proves nothing.
const DefaultCase kDefaultCases[] = {
    {"layout", "outputMode", [](const SheetLayout& l) { return l.outputMode == SheetOutputMode::negativeFilm; }, {}},
    {"layout",
     "pixelColorMode",
     [](const SheetLayout& l) { return l.pixelColorMode == PixelColorMode::grayGamma22; },
     {}},
    {"layout",
     "colorIntent",
     [](const SheetLayout& l) { return l.colorIntent == PellorRenderingIntent::relativeColorimetric; },
     {}},
    {"layout", "blackPointCompensation", [](const SheetLayout& l) { return l.blackPointCompensation; }, {}},
    {"layout", "use16BitOutput", [](const SheetLayout& l) { return l.use16BitOutput; }, {}},
    {"layout", "defaultMargins", [](const SheetLayout& l) { return l.defaultMargins == MarginInsets{}; }, {}},
    {"layout", "defaultMarkStyle", [](const SheetLayout& l) { return l.defaultMarkStyle == TrimMarkStyle::none; }, {}},
    {"layout", "colorProfilePath", [](const SheetLayout& l) { return !l.colorProfilePath; }, {}},
    {"layout", "advancedBlackAndWhite", [](const SheetLayout& l) { return !l.advancedBlackAndWhite; }, {}},
    {"layout", "mirrorPositive", [](const SheetLayout& l) { return !l.mirrorPositive; }, {}},
    {"image", "mirrorOverride", {}, [](const PlacedImage& i) { return !i.mirrorOverride; }},
    {"image", "rotationQuarterTurns", {}, [](const PlacedImage& i) { return i.rotationQuarterTurns == 0; }},
    {"image", "profile", {}, [](const PlacedImage& i) { return !i.profile; }},
    {"image", "margins", {}, [](const PlacedImage& i) { return i.margins == MarginInsets{}; }},
    {"image", "markStyle", {}, [](const PlacedImage& i) { return i.markStyle == TrimMarkStyle::none; }},
    {"image", "chartCaption", {}, [](const PlacedImage& i) { return !i.chartCaption; }},
    {"image", "edits.levels", {}, [](const PlacedImage& i) { return !i.edits.levels; }},
    {"image", "edits.toneCurve", {}, [](const PlacedImage& i) { return !i.edits.toneCurve; }},
};

// The row for "edits.levels" gives "ImageEditsLevelsNull" and "ImageEditsLevelsMissing". The
// suffix keeps the two runs of one row apart, and the document name separates layout rows from
// image rows.
std::string defaultCaseName(const ::testing::TestParamInfo<std::tuple<DefaultCase, bool>>& info) {
    const DefaultCase& c = std::get<0>(info.param);
    return testName(std::string(c.document) + " " + c.key + (std::get<1>(info.param) ? " null" : " missing"));
}

// Combine pairs every row with both values of the bool, so the 18 rows make 36 tests.
INSTANTIATE_TEST_SUITE_P(Keys, SheetJSONReadingDefaults,
                         ::testing::Combine(::testing::ValuesIn(kDefaultCases), ::testing::Bool()), defaultCaseName);

TEST(SheetJSONReading, LayoutWithoutTheDefaultedKeys) {
    // The file carries none of the keys that have a reading default.
    const SheetLayout layout = sheetLayoutFromJsonText(sheetFixture("layout_reading_defaults.json"));
    EXPECT_EQ(layout, SheetLayout::letterDefault());
}

// ---- failures: key path and reason, and nothing comes back

struct FailureCase {
    // Becomes the test name through testName, so it has to stay unique after punctuation is
    // dropped.
    const char* name;
    // Also decides which reader is called, so it must be one of the two fixture names the test
    // body knows.
    const char* fixtureName;
    // Should break exactly one thing; with two faults, the reported path would depend on the order
    // in which the reader visits the keys.
    std::function<void(Json&)> spoil;
    Reason reason;
    const char* path;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class SheetJSONReadingFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SheetJSONReadingFailures, NameTheKeyAndReason) {
    const FailureCase& c = GetParam();
    Json json = Json::parse(sheetFixture(c.fixtureName));
    c.spoil(json);
    // Dumped back to text so that the text entry points are tested. This rules out NaN and
    // infinity as rows here, because dump() would turn them into null; they are handed over as
    // JSON values in later tests.
    const std::string text = json.dump();
    try {
        if (std::string(c.fixtureName) == "sheet_document.json") {
            (void)sheetDocumentFromJsonText(text);
        } else {
            (void)placedImageFromJsonText(text);
        }
        // Reached only if reading succeeded. Without it, a reader that accepted the bad input
        // would pass unnoticed.
        ADD_FAILURE() << "read without error";
    } catch (const SheetJSONError& error) {
        EXPECT_EQ(error.reason(), c.reason) << error.what();
        EXPECT_EQ(error.keyPath(), c.path) << error.what();
        // The message has to open with the key path and a colon, so the place can be found from
        // the message alone.
        EXPECT_TRUE(std::string(error.what()).starts_with(std::string(c.path) + ": ")) << error.what();
    }
}

const char* kImage = "placed_image_full.json";
const char* kDocument = "sheet_document.json";

// The rows fix several rules. Names of enum values are case-sensitive, numbers do not pass for
// booleans, and a required key set to null counts as missing, not as the wrong kind. A path stops
// at the value at fault: a rectangle of three numbers is reported at frame, a size of one number
// at frame[1], and a text inside a pair at frame[0][1]. The number 9223372036854775808 is one more
// than the largest signed 64-bit integer.
const FailureCase kFailureCases[] = {
    {"mark style in another case", kImage, [](Json& j) { j["markStyle"] = "Crosshair"; }, Reason::unknownCase,
     "markStyle"},
    {"id that is not a UUID", kImage, [](Json& j) { j["id"] = "not-a-uuid"; }, Reason::invalidUUID, "id"},
    {"id of the wrong kind", kImage, [](Json& j) { j["id"] = 42; }, Reason::wrongKind, "id"},
    {"web URL", kImage, [](Json& j) { j["sourceURL"] = "http://x/y.tif"; }, Reason::invalidURL, "sourceURL"},
    {"relative file URL", kImage, [](Json& j) { j["sourceURL"] = "file:y.tif"; }, Reason::invalidURL, "sourceURL"},
    {"profile's web URL", kImage, [](Json& j) { j["profile"]["sourceURL"] = "https://x/p.pcp"; }, Reason::invalidURL,
     "profile.sourceURL"},
    {"rectangle of three numbers", kImage, [](Json& j) { j["frame"] = Json::parse("[36,36,540]"); }, Reason::wrongKind,
     "frame"},
    {"rectangle size of one number", kImage, [](Json& j) { j["frame"] = Json::parse("[[36,36],[540]]"); },
     Reason::wrongKind, "frame[1]"},
    {"rectangle with text", kImage, [](Json& j) { j["frame"] = Json::parse(R"([[36,"36"],[540,720]])"); },
     Reason::wrongKind, "frame[0][1]"},
    {"page with a fraction", kImage, [](Json& j) { j["chartCaption"]["page"] = 2.5; }, Reason::wrongKind,
     "chartCaption.page"},
    {"quarter turns beyond 64 bits", kImage, [](Json& j) { j["rotationQuarterTurns"] = 1e30; }, Reason::wrongKind,
     "rotationQuarterTurns"},
    {"quarter turns of 2^63", kImage, [](Json& j) { j["rotationQuarterTurns"] = Json::parse("9223372036854775808"); },
     Reason::wrongKind, "rotationQuarterTurns"},
    {"tone-curve point of one number", kImage, [](Json& j) { j["edits"]["toneCurve"][1] = Json::parse("[0.5]"); },
     Reason::wrongKind, "edits.toneCurve[1]"},
    {"edits without contrast", kImage, [](Json& j) { j["edits"].erase("contrast"); }, Reason::missingKey,
     "edits.contrast"},
    {"edits with null brightness", kImage, [](Json& j) { j["edits"]["brightness"] = nullptr; }, Reason::missingKey,
     "edits.brightness"},
    {"levels without gamma", kImage, [](Json& j) { j["edits"]["levels"].erase("gamma"); }, Reason::missingKey,
     "edits.levels.gamma"},
    {"boolean written as a number", kImage, [](Json& j) { j["mirrorOverride"] = 1; }, Reason::wrongKind,
     "mirrorOverride"},
    {"Lab value as text", kImage, [](Json& j) { j["profile"]["ramps"]["measured"][1]["L"] = "95"; }, Reason::wrongKind,
     "profile.ramps.measured[1].L"},
    {"ramps without target", kImage, [](Json& j) { j["profile"]["ramps"].erase("target"); }, Reason::missingKey,
     "profile.ramps.target"},
    {"curve domain in another case", kImage, [](Json& j) { j["profile"]["curveDomain"] = "Negative"; },
     Reason::unknownCase, "profile.curveDomain"},
    {"profile without name", kImage, [](Json& j) { j["profile"].erase("name"); }, Reason::missingKey, "profile.name"},
    {"caption without attribution", kImage, [](Json& j) { j["chartCaption"].erase("attribution"); }, Reason::missingKey,
     "chartCaption.attribution"},
    {"margins without right", kImage, [](Json& j) { j["margins"].erase("right"); }, Reason::missingKey,
     "margins.right"},
    {"edits not an object", kImage, [](Json& j) { j["edits"] = Json::array(); }, Reason::wrongKind, "edits"},
    {"image without frame", kImage, [](Json& j) { j.erase("frame"); }, Reason::missingKey, "frame"},
    {"document without defaultProcessKind", kDocument, [](Json& j) { j.erase("defaultProcessKind"); },
     Reason::missingKey, "defaultProcessKind"},
    {"layout without mirrorDefault", kDocument, [](Json& j) { j["layout"].erase("mirrorDefault"); }, Reason::missingKey,
     "layout.mirrorDefault"},
    {"layout output mode in another case", kDocument, [](Json& j) { j["layout"]["outputMode"] = "NegativeFilm"; },
     Reason::unknownCase, "layout.outputMode"},
    {"layout paper size of three numbers", kDocument, [](Json& j) { j["layout"]["paperSize"].push_back(1); },
     Reason::wrongKind, "layout.paperSize"},
    {"bad image deep in a document", kDocument,
     [](Json& j) {
         // nlohmann reads this as the array [[1, "x"]]. It would build an object if each inner
         // pair began with a string, so writing {{"x", 1}} instead would give {"x": 1} and fail at
         // a different path.
         j["images"][1]["edits"]["toneCurve"] = {{1, "x"}};
     },
     Reason::wrongKind, "images[1].edits.toneCurve[0][1]"},
};

INSTANTIATE_TEST_SUITE_P(BadInput, SheetJSONReadingFailures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return testName(info.param.name); });

TEST(SheetJSONReading, MessagesReadWell) {
    Json json = Json::parse(sheetFixture(kImage));
    json["edits"]["toneCurve"][1] = Json::parse("[0.5]");
    // The inner catch checks the message and then rethrows, so EXPECT_THROW also fails the test if
    // nothing was thrown.
    EXPECT_THROW(
        {
            try {
                (void)placedImageFromJson(json);
            } catch (const SheetJSONError& error) {
                EXPECT_STREQ(error.what(), "edits.toneCurve[1]: expected two numbers [x, y], found an array of 1");
                throw;
            }
        },
        SheetJSONError);

    // Parsed afresh to remove the broken curve point, leaving the mark style as the only fault.
    json = Json::parse(sheetFixture(kImage));
    json["markStyle"] = "Crosshair";
    try {
        (void)placedImageFromJson(json);
    } catch (const SheetJSONError& error) {
        EXPECT_STREQ(error.what(), "markStyle: \"Crosshair\" is not a TrimMarkStyle (none, crosshair, line)");
    }
    // Made valid again so that the URL is the only thing left to complain about.
    json["markStyle"] = "none";
    json["sourceURL"] = "http://x/y.tif";
    try {
        (void)placedImageFromJson(json);
    } catch (const SheetJSONError& error) {
        EXPECT_STREQ(error.what(), "sourceURL: \"http://x/y.tif\" is not a file URL: its scheme is \"http\"");
    }
}

TEST(SheetJSONReading, NumbersTooLargeForADoubleAreRefused) {
    // Such a value would read as infinity and could never be written back. The text parser refuses it...
    std::string text = sheetFixture(kImage);
    // Depends on the exact spelling and spacing in the fixture. The assertion below stops the test
    // if that changes, since replace() at npos would throw.
    const std::string shadows = "\"shadows\": 0.5";
    ASSERT_NE(text.find(shadows), std::string::npos);
    // The largest double is about 1.8e308, so -1e400 can't be held. The edit is made in the text
    // because a parsed JSON value could not carry this number.
    text.replace(text.find(shadows), shadows.size(), "\"shadows\": -1e400");
    try {
        (void)placedImageFromJsonText(text);
        ADD_FAILURE() << "read";
    } catch (const SheetJSONError& error) {
        EXPECT_EQ(error.reason(), Reason::malformedText) << error.what();
    }
    // ...and the value reader refuses an infinity handed over in a JSON value.
    Json json = Json::parse(sheetFixture(kImage));
    // A JSON value can hold an infinity even though JSON text can't, so this goes straight to the
    // value reader. The reason is then wrongKind, because no text was parsed.
    json["edits"]["shadows"] = -std::numeric_limits<double>::infinity();
    try {
        (void)placedImageFromJson(json);
        ADD_FAILURE() << "read";
    } catch (const SheetJSONError& error) {
        EXPECT_EQ(error.reason(), Reason::wrongKind);
        EXPECT_STREQ(error.what(), "edits.shadows: expected a finite number, found a number too large for a double");
    }
}

// The whole message, word for word, for the values most often written wrongly.
TEST(SheetJSONReading, BadValuesReadWordForWord) {
    struct Case {
        const char* name;
        std::function<void(Json&)> spoil;
        Reason reason;
        const char* message;
    };
    // Values go to the reader without passing through text, which is how NaN can arrive; it gets
    // the same message as an infinity. Null and missing keys share the reason missingKey but
    // differ in wording. Long text is cut: the expected message keeps 40 bytes, which is 38
    // characters because é and è take two bytes each, and then adds three dots.
    const Case cases[] = {
        {"fraction for an integer", [](Json& j) { j["chartCaption"]["page"] = 2.5; }, Reason::wrongKind, "chartCaption.page: expected an integer, found 2.5"},
        {"integer beyond 64 bits", [](Json& j) { j["rotationQuarterTurns"] = 1e30; }, Reason::wrongKind, "rotationQuarterTurns: expected an integer within 64 bits, found 1e+30"},
        {"integer of 2^63", [](Json& j) { j["rotationQuarterTurns"] = Json::parse("9223372036854775808"); },
         Reason::wrongKind, "rotationQuarterTurns: expected an integer within 64 bits, found 9223372036854775808"},
        {"integer as text", [](Json& j) { j["rotationQuarterTurns"] = "1"; }, Reason::wrongKind, "rotationQuarterTurns: expected an integer, found \"1\""},
        {"number as text", [](Json& j) { j["edits"]["brightness"] = "1"; }, Reason::wrongKind, "edits.brightness: expected a number, found \"1\""},
        {"number as a boolean", [](Json& j) { j["edits"]["brightness"] = true; }, Reason::wrongKind, "edits.brightness: expected a number, found true"},
        {"boolean as a number", [](Json& j) { j["mirrorOverride"] = 1; }, Reason::wrongKind, "mirrorOverride: expected true or false, found 1"},
        {"boolean as text", [](Json& j) { j["mirrorOverride"] = "true"; }, Reason::wrongKind, "mirrorOverride: expected true or false, found \"true\""},
        {"long text for a number",
         [](Json& j) { j["edits"]["brightness"] = "\xC3\xA9tait une fois une tr\xC3\xA8s longue valeur de texte ici"; },
         Reason::wrongKind, "edits.brightness: expected a number, found \"\xC3\xA9tait une fois une tr\xC3\xA8s longue valeur ...\""},
        {"array for a number", [](Json& j) { j["edits"]["brightness"] = Json::array({1, 2}); }, Reason::wrongKind,
         "edits.brightness: expected a number, found an array of 2"},
        {"null required key", [](Json& j) { j["edits"]["brightness"] = nullptr; }, Reason::missingKey, "edits.brightness: required but null"},
        {"missing required key", [](Json& j) { j["edits"].erase("contrast"); }, Reason::missingKey, "edits.contrast: missing"},
        {"not-a-number handed over", [](Json& j) { j["edits"]["shadows"] = kNaN; }, Reason::wrongKind, "edits.shadows: expected a finite number, found a number too large for a double"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps earlier damage out of the message being compared.
        Json json = Json::parse(sheetFixture(kImage));
        c.spoil(json);
        try {
            (void)placedImageFromJson(json);
            ADD_FAILURE() << c.name << ": read";
        } catch (const SheetJSONError& error) {
            EXPECT_EQ(error.reason(), c.reason) << c.name << ": " << error.what();
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
    }
}

// Separates text that can't be parsed from text that parses but isn't an object. An empty string
// and a cut-off object are malformed, while [] and null are valid JSON of the wrong kind.
TEST(SheetJSONReading, TextThatIsNotAnObject) {
    struct Case {
        const char* text;
        Reason reason;
    };
    for (const Case& c : {Case{"", Reason::malformedText}, Case{"{\"id\":", Reason::malformedText},
                          Case{"[]", Reason::wrongKind}, Case{"null", Reason::wrongKind}}) {
        try {
            (void)placedImageFromJsonText(c.text);
            ADD_FAILURE() << c.text;
        } catch (const SheetJSONError& error) {
            EXPECT_EQ(error.reason(), c.reason) << c.text << ": " << error.what();
            // The fault lies in the text as a whole or in its root, so there is no key to name and
            // the path is empty.
            EXPECT_EQ(error.keyPath(), "") << c.text;
        }
    }
}

}  // namespace
