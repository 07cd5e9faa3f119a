/*
 * Checks how a profile is read from JSON, written back, and built from curves. Reading does more
 * than copy keys: it fills first-generation fields such as quadCurves, inkList and softProofLab
 * from the second-generation inputs and linearization, unless the document already stores them.
 * Writing leaves out absent fields, and reading the result again has to give an equal profile. The
 * builders grayscaleV2 and cmykV2 take named arguments and a clock, so the tests can fix the
 * creation time. Most cases go through decode and encode, and use ramp and zeros as curves that
 * are easy to tell apart.
 */
#include "shared/documents/chrome_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace documents;

namespace {

using platform::Json;
using Kind = PellorChromeProfile::Kind;
using Codes = std::vector<std::string>;

PellorChromeProfile decode(std::string_view text) {
    return PellorChromeProfile::fromJson(platform::parseJson(text));
}
// Takes a document built as a Json value, which makes it easy to change single keys of a shared
// document before reading it.
PellorChromeProfile decodeJson(const Json& json) {
    return PellorChromeProfile::fromJson(json);
}

// The style matters to the test that compares whole text; the others parse the result again.
// Numbers that JSON cannot hold make this throw.
std::string encode(const PellorChromeProfile& profile) {
    return platform::encodeJson(profile.toJson(), {.style = platform::JsonStyle::applePretty});
}

// Runs from 0 to exactly top: ramp(60000) holds 12000 at position 51, since 60000 * 51 / 255 =
// 12000. The same arguments give the same doubles, so curves can be compared with ==. A length of
// 1 would divide zero by zero, so use at least 2.
std::vector<double> ramp(double top, std::size_t length = 256) {
    std::vector<double> curve(length);
    for (std::size_t i = 0; i < length; ++i) curve[i] = top * static_cast<double>(i) / static_cast<double>(length - 1);
    return curve;
}

// Stands for an ink without a curve in a derived set, and for a curve that puts no ink down in the
// builder tests.
const std::vector<double> zeros(256, 0.0);

std::set<std::string> keysOf(const Json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

// A document with only the second-generation block, as the RIP's own tools write it.
Json secondGenerationGray() {
    // Leaves out profileName, kind, quadCurves, inkList and the Lab lists at the top level, so
    // whatever a decoded profile holds there was derived. K is described by a plain text and LK by
    // an object, to cover both forms of a channel.
    Json json = {
        {"format", "PellorChromeProfile"},
        {"name", "Warm_Gray"},
        {"mode", "grayscale"},
        {"inputs", {{"Gray", {{"K", ramp(60000)}, {"LK", ramp(30000)}, {"LLK", ramp(12000)}}}}},
        {"channels", {{"K", "black"}, {"LK", {{"ink", "black"}, {"density", 0.5}}}}},
        {"linearization",
         {{"iteration", 2},
          {"correction", {0, 40, 100}},
          {"correctionType", "positive"},
          {"measured", {{{"L", 95}, {"a", 0}, {"b", 1}}, {{"L", 18}, {"a", 0}, {"b", 0}}}},
          {"target", {{{"L", 96}, {"a", 0}, {"b", 0}}, {{"L", 17}, {"a", 0}, {"b", 0}}}}}},
    };
    return json;
}

// ---------------------------------------------------------------- decoding

TEST(ChromeProfileDecode, EmptyObjectCompletesToACorrectionProfile) {
    const auto profile = decode("{}");
    EXPECT_EQ(profile, PellorChromeProfile{});
    EXPECT_EQ(profile.version, 1);
    EXPECT_EQ(profile.profileName, "");
    EXPECT_EQ(profile.kind, Kind::correction);
    EXPECT_TRUE(profile.softProofLab.empty());
    // softProofLab is a plain list and not an optional, so it is written even when empty, while
    // absent optionals such as notes leave no key. The text also fixes the sorted keys, the space
    // before the colon and the blank line inside an empty array.
    EXPECT_EQ(encode(profile),
              "{\n"
              "  \"kind\" : \"correction\",\n"
              "  \"profileName\" : \"\",\n"
              "  \"softProofLab\" : [\n"
              "\n"
              "  ],\n"
              "  \"version\" : 1\n"
              "}");
}

// The fallback works in one direction: profileName is taken from name when it is missing or null,
// but a document with just profileName leaves name unset.
TEST(ChromeProfileDecode, ProfileNameFallsBackToName) {
    const struct {
        const char* document;
        std::string profileName;
        std::optional<std::string> name;
    } cases[] = {
        {R"({"name": "Second"})", "Second", "Second"},
        {R"({"name": "Second", "profileName": "First"})", "First", "Second"},
        {R"({"profileName": "First"})", "First", std::nullopt},
        {R"({"profileName": null, "name": null})", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto profile = decode(c.document);
        EXPECT_EQ(profile.profileName, c.profileName) << c.document;
        EXPECT_EQ(profile.name, c.name) << c.document;
    }
}

TEST(ChromeProfileDecode, SecondGenerationGrayscaleGetsFirstGenerationFields) {
    const auto profile = decodeJson(secondGenerationGray());
    EXPECT_EQ(profile.kind, Kind::quad);
    EXPECT_EQ(profile.profileName, "Warm_Gray");
    // LLK occurs in the document, so the eight-ink order is used. The inks without a curve are
    // listed as well.
    EXPECT_EQ(profile.inkList, (Codes{"# K Curve", "# C Curve", "# M Curve", "# Y Curve", "# LC Curve", "# LM Curve",
                                      "# LK Curve", "# LLK Curve"}));
    // The curves follow inkList position by position. C, M, Y, LC and LM get zeros, because
    // leaving them out would move LK from position 6 to position 1.
    EXPECT_EQ(profile.quadCurves, (std::vector<std::vector<double>>{ramp(60000), zeros, zeros, zeros, zeros, zeros,
                                                                    ramp(30000), ramp(12000)}));
    // The soft proof comes from the target values of the linearization, and measuredLab from its
    // measured values; the numbers differ, so swapping the two would show.
    EXPECT_EQ(profile.softProofLab, (std::vector<CIELab>{CIELab(96, 0, 0), CIELab(17, 0, 0)}));
    EXPECT_EQ(profile.measuredLab, (std::vector<CIELab>{CIELab(95, 0, 1), CIELab(18, 0, 0)}));
    EXPECT_EQ(profile.correctionCurve, (std::vector<double>{0, 40, 100}));
    EXPECT_EQ(profile.correctionCurveType, "positive");
    EXPECT_EQ(profile.channels.value().at("K"), (PCPChannel{.ink = "black"}));
    EXPECT_EQ(profile.channels.value().at("LK"), (PCPChannel{.ink = "black", .density = 0.5}));

    // Writing it again adds the completed first-generation keys.
    const Json written = Json::parse(encode(profile));
    EXPECT_EQ(keysOf(written),
              (std::set<std::string>{"channels", "correctionCurve", "correctionCurveType", "format", "inkList",
                                     "inputs", "kind", "linearization", "measuredLab", "mode", "name", "profileName",
                                     "quadCurves", "softProofLab", "version"}));
    EXPECT_EQ(written["channels"]["K"], (Json{{"ink", "black"}}));
    // The derived fields are now stored in the document and are taken from there. The equality
    // shows that completing a profile a second time changes nothing.
    EXPECT_EQ(decodeJson(written), profile);
}

TEST(ChromeProfileDecode, DeviceInksChooseTheCodeOfSlotNameKeys) {
    // "Black" names a slot, and both MK and PK are in the ink list. The curve goes to PK at
    // position 6 and not to MK at position 0. The document has no mode, which counts as grayscale
    // here.
    Json json = {{"inputs", {{"Gray", {{"Black", ramp(100)}}}}},
                 {"device", {{"inks", {"MK", "C", "M", "Y", "R", "B", "PK", "GL"}}}}};
    const auto profile = decodeJson(json);
    ASSERT_TRUE(profile.inkList);
    EXPECT_EQ(profile.inkList->at(6), "# PK Curve");
    EXPECT_EQ(profile.quadCurves.value().at(6), ramp(100));
}

TEST(ChromeProfileDecode, QuadCurvesAreDerivedOnlyForGrayscale) {
    const struct {
        Json mode;  // null: no "mode" key
        bool derived;
    } cases[] = {{"grayscale", true}, {nullptr, true}, {"cmyk", false}, {"Grayscale", false}};
    for (const auto& c : cases) {
        // The stored inkList shows whether a derivation took place: it is replaced when the curves
        // are derived and stays "kept" when they are not.
        Json json = {{"inputs", {{"Gray", {{"K", ramp(100)}}}}}, {"inkList", {"kept"}}};
        if (!c.mode.is_null()) json["mode"] = c.mode;
        const auto profile = decodeJson(json);
        // The kind is quad in all four cases, because it depends on the inputs being present and
        // not on curves being derived from them.
        EXPECT_EQ(profile.kind, Kind::quad) << c.mode.dump();
        EXPECT_EQ(profile.quadCurves.has_value(), c.derived) << c.mode.dump();
        EXPECT_EQ(profile.inkList == Codes{"kept"}, !c.derived) << c.mode.dump();
    }
}

TEST(ChromeProfileDecode, NoLayoutKeepsTheDecodedInkList) {
    // B and OR are in no ink order together.
    const auto profile =
        decodeJson(Json{{"inputs", {{"Gray", {{"B", ramp(1)}, {"OR", ramp(1)}}}}}, {"inkList", {"x"}}});
    // inkList is replaced only together with quadCurves. Without a layout both stay as they were
    // read, so the list is not changed to name curves that do not exist.
    EXPECT_FALSE(profile.quadCurves);
    EXPECT_EQ(profile.inkList, Codes{"x"});
}

// A kind in the document decides first. Without one, or with null, the presence of quadCurves or
// inputs makes the profile a quad, even when they are empty and no curves follow from them. What
// remains is a correction, as with null for both keys.
TEST(ChromeProfileDecode, KindFollowsTheDocumentAsRead) {
    const struct {
        const char* document;
        Kind kind;
        bool quadCurves;
    } cases[] = {
        {R"({"inputs": {}})", Kind::quad, false},
        {R"({"inputs": {"Black": {}}})", Kind::quad, false},
        {R"({"quadCurves": []})", Kind::quad, true},
        {R"({"quadCurves": null, "inputs": null})", Kind::correction, false},
        {R"({"kind": null, "inputs": {}})", Kind::quad, false},
        {R"({"kind": "correction", "inputs": {}})", Kind::correction, false},
        {R"({"kind": "quad"})", Kind::quad, false},
        {R"({"correctionCurve": [0, 1]})", Kind::correction, false},
    };
    // quadCurves is checked next to the kind because the two are independent: an empty array is a
    // present list of no curves, while a quad made from empty inputs has no list.
    for (const auto& c : cases) {
        const auto profile = decode(c.document);
        EXPECT_EQ(profile.kind, c.kind) << c.document;
        EXPECT_EQ(profile.quadCurves.has_value(), c.quadCurves) << c.document;
    }
}

TEST(ChromeProfileDecode, StoredQuadCurvesWinOverInputs) {
    Json json = secondGenerationGray();
    // The inner lists start with numbers, so the braces build arrays and not objects. Two curves
    // of two values with one marker would not fit together as a layout, but reading keeps stored
    // curves as they are and does not check their lengths.
    json["quadCurves"] = {{1, 2}, {3, 4}};
    json["inkList"] = {"# K Curve"};
    const auto profile = decodeJson(json);
    EXPECT_EQ(profile.quadCurves, (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
    EXPECT_EQ(profile.inkList, Codes{"# K Curve"});
}

TEST(ChromeProfileDecode, StoredFirstGenerationFieldsWinOverTheLinearization) {
    Json json = secondGenerationGray();
    // An empty array counts as stored, so the target of the linearization must not fill it in.
    // With null or no key it would.
    json["softProofLab"] = Json::array();
    json["measuredLab"] = {{{"L", 50}, {"a", 0}, {"b", 0}}};
    json["correctionCurve"] = {1, 2};
    json["correctionCurveType"] = "negative";
    const auto profile = decodeJson(json);
    EXPECT_TRUE(profile.softProofLab.empty());
    // CIELab with one argument sets L and leaves a and b at zero.
    EXPECT_EQ(profile.measuredLab, std::vector<CIELab>{CIELab(50)});
    EXPECT_EQ(profile.correctionCurve, (std::vector<double>{1, 2}));
    EXPECT_EQ(profile.correctionCurveType, "negative");
}

// A linearization may hold just some of its fields. The missing ones leave their first-generation
// counterparts empty or absent, and the block itself is kept.
TEST(ChromeProfileDecode, LinearizationWithoutTargetLeavesSoftProofEmpty) {
    const auto profile = decode(R"({"linearization": {"iteration": 1}})");
    EXPECT_TRUE(profile.softProofLab.empty());
    EXPECT_FALSE(profile.correctionCurve);
    EXPECT_FALSE(profile.measuredLab);
    EXPECT_EQ(profile.linearization, PCPLinearization{.iteration = 1});
}

TEST(ChromeProfileDecode, NullCountsAsAbsentEverywhere) {
    const auto profile = decode(R"({"version": null, "kind": null, "softProofLab": null, "device": {"driver": null},
                                   "print": {"passes": null}, "channels": {"K": {"ink": "black", "density": null}}})");
    EXPECT_EQ(profile.version, 1);
    EXPECT_EQ(profile.kind, Kind::correction);
    // A block whose one key is null is still a present block with no fields set, which is
    // different from a profile without a device.
    EXPECT_EQ(profile.device, PCPDevice{});
    EXPECT_EQ(profile.print, PCPPrint{});
    EXPECT_EQ(profile.channels.value().at("K"), PCPChannel{.ink = "black"});
}

TEST(ChromeProfileDecode, ChannelIsATextOrAnObjectWithInk) {
    const auto profile =
        decode(R"({"channels": {"K": "black", "LK": {"ink": "black", "density": 1}, "C": {"ink": "cyan"}}})");
    // Both forms end up as the same type. The density 1 is an integer in the document and is read
    // as 1.0; a channel given as text has no density.
    EXPECT_EQ(profile.channels,
              (PCPChannels{{"K", {.ink = "black"}}, {"LK", {.ink = "black", .density = 1.0}}, {"C", {.ink = "cyan"}}}));
}

// One bad value anywhere refuses the document, however deep it lies, instead of dropping the
// field. Null is accepted for optional fields but not for an element of a list, a curve, a channel
// or the required ink. Whole-number fields refuse fractions, as with version 7.5, and the kind has
// to match in case.
TEST(ChromeProfileDecode, WrongTypesFailTheWholeDocument) {
    const char* const documents[] = {
        R"([])",
        R"("profile")",
        R"({"version": "2"})",
        R"({"version": 7.5})",
        R"({"profileName": 3})",
        R"({"kind": "Quad"})",
        R"({"kind": "curves"})",
        R"({"kind": 1})",
        R"({"quadCurves": [[0, "1"]]})",
        R"({"quadCurves": [0, 1]})",
        R"({"inkList": "K"})",
        R"({"inkList": [null]})",
        R"({"softProofLab": {}})",
        R"({"softProofLab": [{"L": 50, "a": 0}]})",
        R"({"measuredLab": [{"L": 50, "a": 0, "b": true}]})",
        R"({"device": []})",
        R"({"device": {"channels": 1.5}})",
        R"({"device": {"inks": ["K", 1]}})",
        R"({"print": {"bits": "16"}})",
        R"({"inputs": []})",
        R"({"inputs": {"Gray": []}})",
        R"({"inputs": {"Gray": {"K": [0, "x"]}}})",
        R"({"inputs": {"Gray": {"K": null}}})",
        R"({"channels": {"K": 1}})",
        R"({"channels": {"K": {"density": 1}}})",
        R"({"channels": {"K": {"ink": null}}})",
        R"({"channels": {"K": {"ink": "black", "density": "1"}}})",
        R"({"channels": {"K": null}})",
        R"({"channels": {"K": ["black"]}})",
        R"({"linearization": {"iteration": "2"}})",
        R"({"linearization": {"target": [{"L": 1, "b": 0}]}})",
        R"({"generator": false})",
    };
    for (const char* document : documents) {
        EXPECT_THROW(decode(std::string_view(document)), platform::JsonError) << document;
    }
}

// Reading and writing a document therefore loses keys that this code does not know, at the top
// level as well as inside device, print, linearization and channels.
TEST(ChromeProfileDecode, UnknownKeysAreIgnoredAndDroppedOnWrite) {
    const auto profile = decode(R"({"future": 1, "device": {"future": 2, "driver": "d"}, "print": {"future": 3},
                                   "linearization": {"future": 4}, "channels": {"K": {"ink": "black", "future": 5}}})");
    const std::string written = encode(profile);
    EXPECT_EQ(written.find("future"), std::string::npos);
    EXPECT_EQ(profile.device, PCPDevice{.driver = "d"});
}

// ---------------------------------------------------------------- encoding

PellorChromeProfile everyField() {
    // Sets the optional fields so that the round trip can notice one that is not read or not
    // written; a new field belongs here too. Designated initializers have to follow the order of
    // declaration in the struct, so put it at the matching place.
    return PellorChromeProfile{
        .version = 2,
        .profileName = "Every_Field",
        .curveName = "curve",
        .createdISO8601 = "2024-03-01T09:15:00Z",
        .printer = "P900",
        .paper = "Baryta",
        .notes = "two\nlines",
        .kind = Kind::quad,
        .quadCurves = std::vector<std::vector<double>>{ramp(100), ramp(50)},
        .inkList = Codes{"# K Curve", "# LK Curve"},
        .correctionCurve = std::vector<double>{0, 0.25, 1},
        .correctionCurveType = "negative",
        .softProofLab = {CIELab(97, 0, 1), CIELab(10)},
        .measuredLab = std::vector<CIELab>{CIELab(96, 0.5, 2)},
        .format = "PellorChromeProfile",
        .name = "Every_Field",
        .mode = "grayscale",
        .device = PCPDevice{.driver = "pellorrip", .channels = 8, .inks = Codes{"K", "C"}},
        .print = PCPPrint{.resolution = "1440x720",
                          .bits = 16,
                          .inkType = 2,
                          .dropSizes = "variable",
                          .dither = "ordered",
                          .direction = "uni",
                          .passes = 4},
        .inputs = PCPInputs{{"Gray", {{"K", ramp(100)}, {"LK", ramp(50)}}}},
        .channels = PCPChannels{{"K", {.ink = "black", .density = 1.0}}, {"LK", {.ink = "black"}}},
        .linearization = PCPLinearization{.iteration = 3,
                                          .correction = std::vector<double>{0, 1},
                                          .correctionType = "negative",
                                          .measured = std::vector<CIELab>{CIELab(5)},
                                          .target = std::vector<CIELab>{CIELab(6)}},
        .generator = "Velmora-Pro",
    };
}

TEST(ChromeProfileEncode, EveryFieldSurvivesARoundTrip) {
    const auto profile = everyField();
    // The comparison is exact, although values such as 100 / 255 have no short decimal form. The
    // writer has to put out enough digits for the same double to be read back.
    EXPECT_EQ(decode(encode(profile)), profile);
    // Nested blocks are written with only their present fields; a channel always as an object.
    const Json written = Json::parse(encode(profile));
    // A channel with just an ink could be written as plain text, but the object form is used for
    // it too.
    EXPECT_EQ(written["channels"]["LK"], (Json{{"ink", "black"}}));
    EXPECT_EQ(keysOf(written["print"]).size(), 7u);
}

TEST(ChromeProfileEncode, AbsentNestedFieldsAreLeftOut) {
    PellorChromeProfile profile;
    profile.device = PCPDevice{.inks = Codes{"K"}};
    profile.print = PCPPrint{};
    profile.linearization = PCPLinearization{.correctionType = "positive"};
    const Json written = Json::parse(encode(profile));
    EXPECT_EQ(written["device"], (Json{{"inks", {"K"}}}));
    // A block that is present but has no fields is written as an empty object, so it is still
    // present when the document is read again.
    EXPECT_EQ(written["print"], Json::object());
    EXPECT_EQ(written["linearization"], (Json{{"correctionType", "positive"}}));
}

TEST(ChromeProfileEncode, NonFiniteNumbersProduceNoDocument) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Five copies of one valid profile, each broken in a different place: a stored curve, an input
    // curve, a channel density, a Lab value and the correction. JSON has no form for NaN or
    // infinity, so writing has to throw and not put something else in their place.
    std::vector<PellorChromeProfile> profiles(5, everyField());
    profiles[0].quadCurves->at(1)[3] = nan;
    profiles[1].inputs->at("Gray").at("K")[0] = std::numeric_limits<double>::infinity();
    profiles[2].channels->at("K").density = nan;
    profiles[3].softProofLab[0].a = nan;
    profiles[4].linearization->correction = std::vector<double>{-std::numeric_limits<double>::infinity()};
    for (const auto& profile : profiles) EXPECT_THROW((void)encode(profile), platform::JsonError);
}

TEST(ChromeProfileKind, TextsAreExact) {
    EXPECT_EQ(PellorChromeProfile::kindFromText("quad"), Kind::quad);
    EXPECT_EQ(PellorChromeProfile::kindFromText("correction"), Kind::correction);
    // An unknown text gives no kind and does not throw here. Decoding turns the same case into an
    // error, as "Quad" does among the documents with wrong types.
    EXPECT_EQ(PellorChromeProfile::kindFromText("Quad"), std::nullopt);
    EXPECT_EQ(PellorChromeProfile::text(Kind::quad), "quad");
    EXPECT_EQ(PellorChromeProfile::text(Kind::correction), "correction");
}

// ---------------------------------------------------------------- builders

const auto fixedClock = [] {
    // The 999 milliseconds tell cutting off from rounding: the expected text ends in 09:15:00Z,
    // and rounding would give 09:15:01Z.
    return std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} + std::chrono::hours{9} + std::chrono::minutes{15} +
           std::chrono::milliseconds{999};
};

TEST(ChromeProfileBuilders, CreationTimeIsUTCWithWholeSeconds) {
    EXPECT_EQ(iso8601Text(fixedClock()), "2024-03-01T09:15:00Z");
    // A default time_point is the start of the system clock, which is 1970-01-01 in UTC. A local
    // time zone applied by mistake would show in this line.
    EXPECT_EQ(iso8601Text(std::chrono::system_clock::time_point{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(iso8601Text(std::chrono::sys_days{std::chrono::year{1999} / 12 / 31} + std::chrono::hours{23} +
                          std::chrono::minutes{59} + std::chrono::seconds{59}),
              "1999-12-31T23:59:59Z");
}

TEST(ChromeProfileBuilders, GrayscaleFromAQuadCurveSet) {
    // The second curve is all zero. It is left out of the inputs, which hold just K, LK and LLK,
    // but stays in quadCurves and inkList, where positions count.
    const std::vector<std::vector<double>> quad = {ramp(60000), zeros, ramp(20000), ramp(10000)};
    const Codes markers = {"# K Curve", "# C Curve", "# LK Curve", "# LLK Curve"};
    const auto profile =
        PellorChromeProfile::grayscaleV2({.name = "My Profile.quad",
                                          .quad = quad,
                                          .inkMarkers = markers,
                                          .driver = "pellorrip",
                                          .channels = 8,
                                          .resolution = "2880",
                                          .softProofLab = {CIELab(97), CIELab(12)},
                                          .measuredLab = std::vector<CIELab>{CIELab(96), CIELab(14)},
                                          .correction = std::vector<double>{0, 50, 100},
                                          .correctionType = "negative",
                                          .iteration = 2,
                                          .channelRoles = PCPChannels{{"K", {.ink = "black", .density = 1.0}}},
                                          .notes = "warm tone"},
                                         fixedClock);

    EXPECT_EQ(profile.version, 2);
    // The name is cleaned before use: the ".quad" ending goes and the space becomes an underscore.
    // profileName and name both get the result.
    EXPECT_EQ(profile.profileName, "My_Profile");
    EXPECT_EQ(profile.name, "My_Profile");
    EXPECT_EQ(profile.createdISO8601, "2024-03-01T09:15:00Z");
    EXPECT_FALSE(profile.curveName);
    EXPECT_FALSE(profile.printer);
    EXPECT_FALSE(profile.paper);
    EXPECT_EQ(profile.notes, "warm tone");
    EXPECT_EQ(profile.kind, Kind::quad);
    EXPECT_EQ(profile.format, "PellorChromeProfile");
    EXPECT_EQ(profile.mode, "grayscale");
    EXPECT_EQ(profile.generator, "Velmora-Pro");
    // No inks were passed, so the device has just the driver and the channel count.
    EXPECT_EQ(profile.device, (PCPDevice{.driver = "pellorrip", .channels = 8}));
    EXPECT_EQ(profile.print, PCPPrint{.resolution = "2880"});
    EXPECT_EQ(profile.inputs, (PCPInputs{{"Gray", {{"K", ramp(60000)}, {"LK", ramp(20000)}, {"LLK", ramp(10000)}}}}));
    EXPECT_EQ(profile.quadCurves, quad);
    EXPECT_EQ(profile.inkList, markers);
    EXPECT_EQ(profile.correctionCurve, (std::vector<double>{0, 50, 100}));
    EXPECT_EQ(profile.correctionCurveType, "negative");
    EXPECT_EQ(profile.softProofLab, (std::vector<CIELab>{CIELab(97), CIELab(12)}));
    EXPECT_EQ(profile.measuredLab, (std::vector<CIELab>{CIELab(96), CIELab(14)}));
    EXPECT_EQ(profile.channels, (PCPChannels{{"K", {.ink = "black", .density = 1.0}}}));
    // The linearization repeats the correction and the measurements that are also stored at the
    // top level, and its target is the soft proof list. This is the reverse of what decoding does,
    // so both generations of reader find their values.
    EXPECT_EQ(profile.linearization, (PCPLinearization{.iteration = 2,
                                                       .correction = std::vector<double>{0, 50, 100},
                                                       .correctionType = "negative",
                                                       .measured = std::vector<CIELab>{CIELab(96), CIELab(14)},
                                                       .target = std::vector<CIELab>{CIELab(97), CIELab(12)}}));
    // What the builder makes reads back as it was.
    EXPECT_EQ(decode(encode(profile)), profile);
}

// A curve enters the Gray input when its marker has a code and at least one value is above zero.
// NaN fails that comparison, so a curve of NaN is left out like a negative one. Curves and markers
// are paired up to the shorter list, and when a code occurs twice the later curve wins, as ramp(2)
// does for K.
TEST(ChromeProfileBuilders, GrayscaleKeepsOnlyCurvesThatPutInkDown) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::vector<std::vector<double>> quad;
        Codes markers;
        PCPInput gray;
    } cases[] = {
        {"no codes", {ramp(1), ramp(2)}, {"#", "# Curve"}, {}},
        {"all zero", {zeros, zeros}, {"K", "LK"}, {}},
        {"not numbers", {std::vector<double>(256, nan)}, {"K"}, {}},
        {"negative", {std::vector<double>(256, -1.0)}, {"K"}, {}},
        {"more markers", {ramp(1)}, {"K", "LK"}, {{"K", ramp(1)}}},
        {"more curves", {ramp(1), ramp(2)}, {"K"}, {{"K", ramp(1)}}},
        {"same code twice", {ramp(1), ramp(2)}, {"# K Curve", "K"}, {{"K", ramp(2)}}},
        {"one positive value", {{0, 0, 1}}, {"MK"}, {{"MK", {0, 0, 1}}}},
    };
    for (const auto& c : cases) {
        const auto profile = PellorChromeProfile::grayscaleV2({.name = "n", .quad = c.quad, .inkMarkers = c.markers});
        EXPECT_EQ(profile.inputs, (PCPInputs{{"Gray", c.gray}})) << c.what;
        ASSERT_TRUE(profile.quadCurves) << c.what;
        // An ordinary comparison would fail for the NaN case, since NaN is not equal to itself.
        // Curves that were left out of the inputs must still be found here.
        EXPECT_TRUE(std::equal(profile.quadCurves->begin(), profile.quadCurves->end(), c.quad.begin(), c.quad.end(),
                               [](const auto& a, const auto& b) {  // NaN-tolerant: the curves are passed on unchanged
                                   return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](double x, double y) {
                                       return x == y || (std::isnan(x) && std::isnan(y));
                                   });
                               }))
            << c.what;
        EXPECT_EQ(profile.inkList, c.markers) << c.what;
    }
}

TEST(ChromeProfileBuilders, GrayscaleLinearizationNeedsMeasurementsOrACorrection) {
    // A correction type and an iteration say nothing without a correction or measurements, so they
    // do not create the block by themselves.
    const auto without = PellorChromeProfile::grayscaleV2({.name = "n", .correctionType = "negative", .iteration = 3});
    EXPECT_FALSE(without.linearization);
    EXPECT_FALSE(without.device);
    EXPECT_FALSE(without.print);

    // An empty list of measurements counts as given and creates the block. The target is then the
    // soft proof list, which is empty here but present.
    const auto measuredOnly = PellorChromeProfile::grayscaleV2({.name = "n", .measuredLab = std::vector<CIELab>{}});
    EXPECT_EQ(measuredOnly.linearization,
              (PCPLinearization{.measured = std::vector<CIELab>{}, .target = std::vector<CIELab>{}}));
}

TEST(ChromeProfileBuilders, DeviceHoldsWhatWasGiven) {
    const auto onlyInks = PellorChromeProfile::grayscaleV2({.name = "n", .inks = Codes{"K", "LK"}});
    EXPECT_EQ(onlyInks.device, (PCPDevice{.inks = Codes{"K", "LK"}}));

    PellorChromeProfile profile = onlyInks;
    // setDevice replaces the whole block and does not merge: the inks from before are gone once
    // the channel count is set.
    profile.setDevice(std::nullopt, 4, std::nullopt);
    EXPECT_EQ(profile.device, PCPDevice{.channels = 4});
    // With nothing given the block is removed, so no empty device is written to the document.
    profile.setDevice(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(profile.device);
}

// The ramps have different tops, so a curve that ends up under the wrong input or ink makes the
// comparison fail.
PCPInputs cmykInputs() {
    return {{"Black", {{"K", ramp(1)}}},
            {"Cyan", {{"C", ramp(2)}}},
            {"Magenta", {{"M", ramp(3)}}},
            {"Yellow", {{"Y", ramp(4)}}}};
}

// Describes exactly the four inks used by cmykInputs. The test with an extra ink depends on GL
// being missing from it.
PCPChannels cmykChannels() {
    return {{"K", {.ink = "black", .density = 1.0}},
            {"C", {.ink = "cyan"}},
            {"M", {.ink = "magenta"}},
            {"Y", {.ink = "yellow"}}};
}

TEST(ChromeProfileBuilders, CmykFromInputs) {
    const auto profile = PellorChromeProfile::cmykV2(CmykV2Arguments{.name = "4 colour",
                                                                     .inputs = cmykInputs(),
                                                                     .channels = cmykChannels(),
                                                                     .channelCount = 4,
                                                                     .softProofLab = {CIELab(90)},
                                                                     .generator = "tests"},
                                                     fixedClock);
    ASSERT_TRUE(profile);
    // A name that starts with a digit gets a "P" in front, and the space becomes an underscore: "4
    // colour" turns into "P4_colour".
    EXPECT_EQ(profile->profileName, "P4_colour");
    EXPECT_EQ(profile->mode, "cmyk");
    EXPECT_EQ(profile->kind, Kind::quad);
    EXPECT_EQ(profile->inputs, cmykInputs());
    EXPECT_EQ(profile->channels, cmykChannels());
    EXPECT_EQ(profile->device, (PCPDevice{.channels = 4}));
    EXPECT_EQ(profile->softProofLab, std::vector<CIELab>{CIELab(90)});
    EXPECT_EQ(profile->generator, "tests");
    // The fields that belong to a single grayscale curve set stay absent. The soft proof list that
    // was passed in does not create a linearization either.
    EXPECT_FALSE(profile->quadCurves);
    EXPECT_FALSE(profile->inkList);
    EXPECT_FALSE(profile->correctionCurve);
    EXPECT_FALSE(profile->correctionCurveType);
    EXPECT_FALSE(profile->measuredLab);
    EXPECT_FALSE(profile->linearization);
}

// Two conditions have to hold: the four inputs Black, Cyan, Magenta and Yellow are present, and
// the inks used in the inputs have an entry in channels. If one fails, the result is an empty
// optional and no exception.
TEST(ChromeProfileBuilders, CmykFromInputsChecksInputsAndChannels) {
    PCPInputs threeInputs = cmykInputs();
    threeInputs.erase("Yellow");
    EXPECT_FALSE(PellorChromeProfile::cmykV2(CmykV2Arguments{.inputs = threeInputs, .channels = cmykChannels()}));

    PCPInputs emptyYellow = threeInputs;
    // The key alone is enough. An input without curves is accepted, and the Y channel that nothing
    // uses now does no harm.
    emptyYellow["Yellow"] = {};
    EXPECT_TRUE(PellorChromeProfile::cmykV2(CmykV2Arguments{.inputs = emptyYellow, .channels = cmykChannels()}));

    PCPInputs extra = cmykInputs();
    extra["Gloss"] = {{"GL", ramp(1)}};
    // The fifth input is not the reason for the refusal, since the same inputs pass once GL has a
    // channel.
    EXPECT_FALSE(PellorChromeProfile::cmykV2(CmykV2Arguments{.inputs = extra, .channels = cmykChannels()}));
    PCPChannels withGloss = cmykChannels();
    withGloss["GL"] = {.ink = "gloss"};
    EXPECT_TRUE(PellorChromeProfile::cmykV2(CmykV2Arguments{.inputs = extra, .channels = withGloss}));
}

TEST(ChromeProfileBuilders, CmykFromComponents) {
    // Each role takes just the inks that suit it, so K is dropped from cyan and "Not Used" from
    // magenta. The LLK curve of black is all zero and is dropped as well.
    const std::vector<PCPComponentCurves> components = {
        {.role = "black",
         .inkMarkers = {"# K Curve", "# LK Curve", "# LLK Curve"},
         .curves = {ramp(9), ramp(5), zeros}},
        {.role = "cyan", .inkMarkers = {"C", "LC", "K"}, .curves = {ramp(1), ramp(2), ramp(3)}},
        {.role = "magenta", .inkMarkers = {"M", "R", "Not Used"}, .curves = {ramp(4), ramp(5), ramp(6)}},
        {.role = "yellow", .inkMarkers = {"Y", "R"}, .curves = {ramp(7), ramp(8)}},
        {.role = "cyan", .inkMarkers = {"GR"}, .curves = {ramp(1)}},  // only the first cyan component counts
    };
    const auto profile =
        PellorChromeProfile::cmykV2(CmykV2ComponentArguments{.name = "cmyk", .components = components});
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->inputs, (PCPInputs{{"Black", {{"K", ramp(9)}, {"LK", ramp(5)}}},
                                          {"Cyan", {{"C", ramp(1)}, {"LC", ramp(2)}}},
                                          {"Magenta", {{"M", ramp(4)}, {"R", ramp(5)}}},
                                          {"Yellow", {{"Y", ramp(7)}, {"R", ramp(8)}}}}));
    // R is used by magenta and by yellow, but a code has a single channel entry, which stays with
    // magenta, the earlier of the two. Densities are given to the black inks alone: LK gets 0.5,
    // while LC has none even though blackDensity knows a value for it.
    EXPECT_EQ(profile->channels, (PCPChannels{{"K", {.ink = "black", .density = 1.0}},
                                              {"LK", {.ink = "black", .density = 0.5}},
                                              {"C", {.ink = "cyan"}},
                                              {"LC", {.ink = "cyan"}},
                                              {"M", {.ink = "magenta"}},
                                              {"R", {.ink = "magenta"}},
                                              {"Y", {.ink = "yellow"}}}));
    EXPECT_EQ(profile->mode, "cmyk");
}

// The four roles have to be present and written in lower case, while their order does not matter.
// A yellow component without markers or curves still counts as present.
TEST(ChromeProfileBuilders, CmykFromComponentsNeedsEveryRole) {
    const PCPComponentCurves black{.role = "black", .inkMarkers = {"K"}, .curves = {ramp(1)}};
    const PCPComponentCurves cyan{.role = "cyan", .inkMarkers = {"C"}, .curves = {ramp(1)}};
    const PCPComponentCurves magenta{.role = "magenta", .inkMarkers = {"M"}, .curves = {ramp(1)}};
    const PCPComponentCurves yellow{.role = "yellow", .inkMarkers = {"Y"}, .curves = {ramp(1)}};
    PCPComponentCurves capitalBlack = black;
    capitalBlack.role = "Black";
    const PCPComponentCurves emptyYellow{.role = "yellow"};

    const struct {
        const char* what;
        std::vector<PCPComponentCurves> components;
        bool built;
    } cases[] = {
        {"all four", {black, cyan, magenta, yellow}, true},
        {"any order", {yellow, magenta, cyan, black}, true},
        {"yellow without curves", {black, cyan, magenta, emptyYellow}, true},
        {"no components", {}, false},
        {"no black", {cyan, magenta, yellow}, false},
        {"capital Black", {capitalBlack, cyan, magenta, yellow}, false},
        {"no magenta", {black, cyan, yellow}, false},
    };
    for (const auto& c : cases) {
        const auto profile = PellorChromeProfile::cmykV2(CmykV2ComponentArguments{.components = c.components});
        EXPECT_EQ(profile.has_value(), c.built) << c.what;
        // c.what is a pointer to characters, so it is turned into a string to compare the text and
        // not the address.
        if (profile && std::string(c.what) == "yellow without curves") {
            // The role leaves an empty input behind, so the profile still has its four keys.
            EXPECT_EQ(profile->inputs->at("Yellow"), PCPInput{});
        }
    }
}

// Codes are matched in their exact case, so "k" has no density. A code without an entry, such as
// C, gives an empty optional and not zero, which lets the caller leave the density out of the
// channel.
TEST(ChromeProfileBuilders, BlackDensityBySlot) {
    const struct {
        const char* code;
        std::optional<double> density;
    } cases[] = {{"K", 1.0},   {"PK", 1.0}, {"MK", 1.0},  {"LK", 0.5},         {"LLK", 0.25},       {"LC", 0.16},
                 {"LM", 0.08}, {"OR", 0.3}, {"GR", 0.15}, {"k", std::nullopt}, {"C", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(PellorChromeProfile::blackDensity(c.code), c.density) << c.code;
}

}  // namespace
