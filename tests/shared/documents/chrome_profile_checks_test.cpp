/*
 * Checks how a printing profile gets a name the RIP takes, how its curves are presented as named
 * inputs, and which messages it earns when it does not fit a printer. Two builders supply sound
 * grayscale and cmyk profiles, and most problem cases spoil one of them in a chosen spot. Those
 * cases sit in a table that a single test runs, comparing the whole message list, so wording,
 * order and the absence of further messages are all fixed. What the caller knows about the printer
 * is passed as optionals, and a missing value turns off the checks that depend on it.
 */
#include "shared/documents/chrome_profile.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace documents;

namespace {

using Codes = std::vector<std::string>;
using Messages = std::vector<std::string>;

// Gives 256 evenly spaced points from 0 up to exactly top, since the last index is 255. For
// example ramp(1) holds 0.2 at index 51. Different tops make curves distinguishable in
// comparisons.
std::vector<double> ramp(double top) {
    std::vector<double> curve(256);
    for (std::size_t i = 0; i < curve.size(); ++i) curve[i] = top * static_cast<double>(i) / 255.0;
    return curve;
}

// Has MK and PK but no plain K, and neither LK nor LLK, so all three inks of the gray profile are
// missing from it.
const Codes epsonHead = {"MK", "C", "M", "Y", "R", "B", "PK", "GL"};
// Holds K, LK and LLK, so the gray profile fits, but no GL, which the channel records case relies
// on.
const Codes eightInkGrayHead = {"K", "C", "M", "Y", "LC", "LM", "LK", "LLK"};

// The grayscale profile made from a .quad set with inks K, LK and LLK.
PellorChromeProfile grayKLKLLK() {
    // Curves and markers are matched by position, so both lists must keep the same order: 60000
    // goes with K, 30000 with LK and 10000 with LLK. The result has a single input named Gray.
    return PellorChromeProfile::grayscaleV2({.name = "Gray",
                                             .quad = {ramp(60000), ramp(30000), ramp(10000)},
                                             .inkMarkers = {"# K Curve", "# LK Curve", "# LLK Curve"}});
}

// Builds a cmyk profile that passes the checks: all four inputs are there, and every slot they
// use, including the second cyan slot LC, has a record in channels. Tests that remove or add an
// entry depend on this starting point being complete.
PellorChromeProfile cmykProfile() {
    PellorChromeProfile profile;
    profile.kind = PellorChromeProfile::Kind::quad;
    profile.mode = "cmyk";
    profile.inputs = PCPInputs{{"Black", {{"K", ramp(1)}}},
                               {"Cyan", {{"C", ramp(1)}, {"LC", ramp(1)}}},
                               {"Magenta", {{"M", ramp(1)}}},
                               {"Yellow", {{"Y", ramp(1)}}}};
    profile.channels = PCPChannels{{"K", {.ink = "black", .density = 1.0}},
                                   {"C", {.ink = "cyan"}},
                                   {"LC", {.ink = "cyan"}},
                                   {"M", {.ink = "magenta"}},
                                   {"Y", {.ink = "yellow"}}};
    return profile;
}

// ---------------------------------------------------------------- names

TEST(SanitizedName, MakesANameTheRIPAccepts) {
    // Longer than the 40-character limit, to force a cut. With "9" in front, the added P counts
    // towards the limit too: P, 9 and 38 letters make 40.
    const std::string sixty(60, 'a');
    // An ending of up to four characters after the last dot is dropped before other characters are
    // replaced, so "a.b.c" becomes "a.b" and then "a_b", while the six letters in "name.backup"
    // stay. If the result does not start with a letter, P is put in front and nothing is removed:
    // "3D print" gives "P3D_print". The emoji with its skin tone is eight bytes but one character,
    // so it yields one underscore.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"My Profile.quad", "My_Profile"},
        {"3D print", "P3D_print"},
        {"", "P"},
        {"   ", "P"},
        {"\t\xC2\xA0 ", "P"},  // tab and a no-break space are white space
        {"name.backup", "name_backup"},
        {"name.tif", "name"},
        {"name.", "name"},
        {"a.b.c", "a_b"},
        {".hidden", "P_hidden"},  // a leading dot is no extension
        {"..", "P_"},
        {"_under", "P_under"},
        {"-dash", "P-dash"},
        {"ok-Name_2", "ok-Name_2"},
        {sixty, std::string(40, 'a')},
        {"9" + sixty, "P9" + std::string(38, 'a')},
        {"  padded  ", "padded"},
        {"line\nbreak", "line_break"},
        {"crlf\r\nend", "crlf_end"},   // CR LF is one character
        {" trailing\n", "trailing_"},  // a line break is not trimmed
        {"\xC3\x9Cn\xC3\xAF"
         "code \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
         "P_n_code__"},  // precomposed
        {"U\xCC\x88"
         "ni\xCC\x88"
         "code \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
         "P_n_code__"},                          // decomposed
        {"photo.e\xCC\x81t\xC3\xA9s", "photo"},  // four characters after the dot, seven bytes
        {"photo.jpeg2", "photo_jpeg2"},          // five characters after the dot
    };
    // Besides the exact text, each result must pass the validity check, which ties the two
    // functions to the same rules.
    for (const auto& c : cases) {
        const std::string name = PellorChromeProfile::sanitizedName(c.in);
        EXPECT_EQ(name, c.out) << "input: " << c.in;
        EXPECT_TRUE(PellorChromeProfile::isValidPellorRIPName(name)) << name;
    }
}

TEST(SanitizedName, AccentsCountOnePerCharacterInEitherNormalizationForm) {
    // The same text in two encodings: here Ü is one code point, below it is U followed by a
    // combining mark. Both must give one underscore per visible character. The literals are split
    // before "code" because a hex escape would otherwise take in the letter c as another digit.
    const std::string precomposed =
        "\xC3\x9Cn\xC3\xAF"
        "code \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    const std::string decomposed =
        "U\xCC\x88n"
        "i\xCC\x88"
        "code \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    EXPECT_EQ(PellorChromeProfile::sanitizedName(precomposed), "P_n_code__");
    EXPECT_EQ(PellorChromeProfile::sanitizedName(decomposed), "P_n_code__");
}

TEST(IsValidPellorRIPName, FollowsTheRIPNameRules) {
    // Length is tested on both sides of the limit, 40 and 41. The last entry passes an explicit
    // length of 3, because a plain literal would end at the zero byte and become the valid name
    // "a".
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"A", true},
        {"abc-DEF_123", true},
        {std::string(40, 'x'), true},
        {std::string(41, 'x'), false},
        {"", false},
        {"1abc", false},
        {"-abc", false},
        {"_abc", false},
        {"a b", false},
        {"a.b", false},
        {"\xC3\x9C"
         "ber",
         false},
        {"a\xC3\xBC", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(PellorChromeProfile::isValidPellorRIPName(c.name), c.valid) << c.name;
}

TEST(ChromeProfileRename, SetsBothNamesSanitized) {
    PellorChromeProfile profile;
    // The ending .pcp is dropped and the space replaced, so rename applies the same cleaning as
    // sanitizedName before storing the result in both fields.
    profile.rename("Warm tone.pcp");
    EXPECT_EQ(profile.profileName, "Warm_tone");
    EXPECT_EQ(profile.name, "Warm_tone");
}

TEST(ChromeProfileSetPrintResolution, KeepsTheBlockOnlyWhileItHoldsSomething) {
    PellorChromeProfile profile;
    // Clearing a resolution that was never set must not create an empty print block.
    profile.setPrintResolution(std::nullopt);
    EXPECT_FALSE(profile.print);
    profile.setPrintResolution("1440");
    EXPECT_EQ(profile.print, PCPPrint{.resolution = "1440"});
    profile.setPrintResolution("2880");
    EXPECT_EQ(profile.print, PCPPrint{.resolution = "2880"});
    profile.setPrintResolution(std::nullopt);
    EXPECT_FALSE(profile.print);

    // With passes still set, clearing the resolution empties only that field. Above, the
    // resolution was the sole content, so the whole block went away.
    profile.print = PCPPrint{.resolution = "1440", .passes = 4};
    profile.setPrintResolution(std::nullopt);
    EXPECT_EQ(profile.print, PCPPrint{.passes = 4});
}

// The order is part of the contract, since the message about an unknown ink role lists the roles
// in this same sequence.
TEST(PellorRIPRoles, TheTenRolesInOrder) {
    EXPECT_EQ(PellorChromeProfile::pellorRIPRoles(),
              (Codes{"black", "cyan", "magenta", "yellow", "red", "blue", "orange", "green", "violet", "gloss"}));
}

// ---------------------------------------------------------------- the RIP's view of the inputs

TEST(PellorRIPInputs, StoredInputsComeBackAsTheyAre) {
    PellorChromeProfile profile = cmykProfile();
    EXPECT_EQ(profile.pellorRIPInputs(), profile.inputs);
    // An inputs block that exists but is empty comes back as an empty block, not as nothing.
    // Callers can tell the two apart.
    profile.inputs = PCPInputs{};
    EXPECT_EQ(profile.pellorRIPInputs(), PCPInputs{});
}

TEST(PellorRIPInputs, FirstGenerationQuadCurvesBecomeAGrayInput) {
    PellorChromeProfile profile;
    profile.kind = PellorChromeProfile::Kind::quad;
    // Five curves pair by position with the five markers below. The all-zero C curve is left out,
    // the bare "#" names no ink so ramp(2) is left out, and the second K replaces the first, which
    // leaves K with ramp(4) and LK with ramp(3).
    profile.quadCurves =
        std::vector<std::vector<double>>{ramp(1), std::vector<double>(256, 0.0), ramp(2), ramp(3), ramp(4)};
    profile.inkList = Codes{"# K Curve", "# C Curve", "#", "# LK Curve", "K"};
    EXPECT_EQ(profile.pellorRIPInputs(), (PCPInputs{{"Gray", {{"K", ramp(4)}, {"LK", ramp(3)}}}}));

    // Five curves against four markers cannot be paired, so there is no result at all instead of a
    // partial one.
    PellorChromeProfile mismatched = profile;
    mismatched.inkList->pop_back();
    EXPECT_FALSE(mismatched.pellorRIPInputs());

    // The same curves in a correction profile are not treated as ink curves.
    PellorChromeProfile correction = profile;
    correction.kind = PellorChromeProfile::Kind::correction;
    EXPECT_FALSE(correction.pellorRIPInputs());

    // The counts agree here, both being zero, yet no curves still means no inputs.
    PellorChromeProfile empty = profile;
    empty.quadCurves->clear();
    empty.inkList->clear();
    EXPECT_FALSE(empty.pellorRIPInputs());

    // Curves that exist but are all zero differ from having none: the Gray input is there, with no
    // inks in it.
    PellorChromeProfile allZero = profile;
    allZero.quadCurves = std::vector<std::vector<double>>{std::vector<double>(256, 0.0)};
    allZero.inkList = Codes{"K"};
    EXPECT_EQ(allZero.pellorRIPInputs(), (PCPInputs{{"Gray", {}}}));
}

// ---------------------------------------------------------------- problems

struct ProblemCase {
    // Printed when the case fails, to identify the row.
    const char* what;
    PellorChromeProfile profile;
    // Nothing means the head is unknown and ink checks against it are skipped. An empty list means
    // a known head with no inks, and then every ink fails.
    std::optional<Codes> headCodes;
    // The queue's driver. It is compared with the driver stored in the profile, and only when both
    // are known.
    std::optional<std::string> driver;
    // The printer's channel count. When absent, the count is not compared and messages show "?" in
    // its place.
    std::optional<std::int64_t> channels;
    // The full list in the order the checks run. Empty means the profile is accepted.
    Messages expected;
};

// Each row takes its own copy of the profile, so a block can push several rows from one local
// variable. In a row, {} stands for an unknown value in the three optional fields and for no
// messages at the end, whereas Codes{} is a known but empty head.
std::vector<ProblemCase> problemCases() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<ProblemCase> cases;

    cases.push_back({"K, LK, LLK on an eight-ink gray head", grayKLKLLK(), eightInkGrayHead, {}, {}, {}});
    cases.push_back({"K, LK, LLK with no head known", grayKLKLLK(), {}, {}, {}, {}});
    cases.push_back({"K, LK, LLK on a head without them",
                     grayKLKLLK(),
                     epsonHead,
                     {},
                     {},
                     {R"(input Gray: ink "K" is not on the printer (MK,C,M,Y,R,B,PK,GL))",
                      R"(input Gray: ink "LK" is not on the printer (MK,C,M,Y,R,B,PK,GL))",
                      R"(input Gray: ink "LLK" is not on the printer (MK,C,M,Y,R,B,PK,GL))"}});
    {
        auto profile = grayKLKLLK();
        profile.setDevice("pellorrip-p900", std::nullopt, std::nullopt);
        // No driver is given, so there is nothing to disagree with. The stored driver only
        // replaces the words "the printer" in the messages.
        cases.push_back({"the device's driver names the queue",
                         profile,
                         Codes{"K"},
                         {},
                         {},
                         {R"(input Gray: ink "LK" is not on pellorrip-p900 (K))",
                          R"(input Gray: ink "LLK" is not on pellorrip-p900 (K))"}});
        // The head has all three inks, which leaves the driver mismatch as the only message.
        cases.push_back({"a given driver names the queue and differs from the device",
                         profile,
                         Codes{"K", "LK", "LLK"},
                         "pellorrip-p700",
                         {},
                         {"made for pellorrip-p900, this queue is pellorrip-p700"}});
    }
    {
        auto profile = grayKLKLLK();
        // Modes are matched exactly, so the capital letter is enough to refuse it. The invalid
        // name and the head without these inks would add messages if checking went on, which shows
        // that it stops here.
        profile.mode = "Grayscale";
        profile.name = "bad name";
        cases.push_back({"an unknown mode is the only message",
                         profile,
                         epsonHead,
                         {},
                         {},
                         {R"(mode "Grayscale" is not supported (grayscale or cmyk))"}});
    }
    {
        auto profile = grayKLKLLK();
        // Both names break the rules, but only this one produces a message.
        profile.name = "3 bad";
        profile.profileName = "also bad";
        cases.push_back({"only name is checked",
                         profile,
                         {},
                         {},
                         {},
                         {R"(name "3 bad" is not valid (letter first, then letters, digits, - or _, max 40))"}});
    }
    {
        auto profile = grayKLKLLK();
        // Asks for 10 channels and for ink V. The three rows below vary what is known of the
        // printer: count and codes give both messages, codes alone only the ink message, and the
        // count alone only the channel message.
        profile.setDevice(std::nullopt, 10, Codes{"K", "LK", "V"});
        cases.push_back({"device channel count and inks",
                         profile,
                         Codes{"K", "LK", "LLK"},
                         {},
                         8,
                         {"no 10-channel head for the printer",
                          R"(device.inks names "V", which the printer (8 channels) does not have)"}});
        cases.push_back({"device inks against a head of unknown channel count",
                         profile,
                         Codes{"K", "LK", "LLK"},
                         {},
                         {},
                         {R"(device.inks names "V", which the printer (? channels) does not have)"}});
        cases.push_back({"device inks are not checked without head codes",
                         profile,
                         {},
                         {},
                         8,
                         {"no 10-channel head for the printer"}});
    }
    {
        // A default profile has neither inputs nor curves to derive them from. The name and driver
        // messages come first, so missing inputs do not hide them.
        PellorChromeProfile profile;
        profile.name = "bad name";
        profile.setDevice("a", std::nullopt, std::nullopt);
        cases.push_back({"a correction profile ends with the missing inputs",
                         profile,
                         {},
                         "b",
                         {},
                         {R"(name "bad name" is not valid (letter first, then letters, digits, - or _, max 40))",
                          "made for a, this queue is b", "inputs is missing or empty"}});
    }
    {
        PellorChromeProfile profile;
        profile.inputs = PCPInputs{};
        // "nothing" is not a valid role, yet no message mentions it, because checking ends at the
        // empty inputs.
        profile.channels = PCPChannels{{"K", {.ink = "nothing"}}};
        cases.push_back({"empty inputs stop the checks", profile, {}, {}, {}, {"inputs is missing or empty"}});
    }
    {
        PellorChromeProfile profile;
        // As an ink key, "Black" means K, so Gray gets K twice. As an input name, Black is simply
        // foreign to a grayscale profile. Foreign inputs are reported before the inks inside Gray
        // are looked at.
        profile.inputs = PCPInputs{{"Gray", {{"K", ramp(1)}, {"Black", ramp(1)}}}, {"Black", {}}, {"Extra", {}}};
        cases.push_back(
            {"inputs that do not belong, and a key given twice",
             profile,
             {},
             {},
             {},
             {R"(input "Black" does not belong to a grayscale profile)",
              R"(input "Extra" does not belong to a grayscale profile)", R"(input Gray: ink "K" given twice)"}});
    }
    {
        PellorChromeProfile profile;
        // Length and values are checked separately, so the single NaN in LLK earns two messages.
        // LK has bad values at positions 3 and 7, but only the first is reported.
        profile.inputs =
            PCPInputs{{"Gray", {{"K", {1.0}}, {"LK", {0, 1, 2, nan, 4, 5, 6, inf}}, {"LLK", {nan}}, {"MK", {}}}}};
        cases.push_back(
            {"curve lengths and values",
             profile,
             {},
             {},
             {},
             {"inputs.Gray.K: needs an array of at least 2 numbers", "inputs.Gray.LK: value 3 is not a number",
              "inputs.Gray.LLK: needs an array of at least 2 numbers", "inputs.Gray.LLK: value 0 is not a number",
              "inputs.Gray.MK: needs an array of at least 2 numbers"}});
    }
    {
        auto profile = grayKLKLLK();
        // Role names are matched exactly, so the ink "Black" is refused, while the keys Black and
        // LightBlack are read as K and LK and clash with those entries. Densities 1.0 and 0.0
        // pass; 1.0001, -0.01 and NaN do not. GL has a valid role but no slot on this head.
        profile.channels = PCPChannels{{"K", {.ink = "Black"}},
                                       {"LK", {.ink = "black", .density = 1.0}},
                                       {"LLK", {.ink = "black", .density = 1.0001}},
                                       {"Black", {.ink = "black", .density = -0.01}},
                                       {"LightBlack", {.ink = "black", .density = nan}},
                                       {"GL", {.ink = "gloss", .density = 0.0}}};
        cases.push_back(
            {"channel records",
             profile,
             eightInkGrayHead,
             {},
             {},
             // Keys in code-point order: Black, GL, K, LK, LLK, LightBlack; "Black" takes the code K first.
             {R"(channels.Black: density must be between 0 and 1)",
              R"(channels: "GL" is not a slot of the printer (K,C,M,Y,LC,LM,LK,LLK))",
              R"(channels: slot K given twice)",
              R"(channels.K: ink role "Black" is not one of black, cyan, magenta, yellow, red, blue, orange, green, violet, gloss)",
              R"(channels.LLK: density must be between 0 and 1)", R"(channels: slot LightBlack given twice)",
              R"(channels.LightBlack: density must be between 0 and 1)"}});
    }
    {
        auto profile = grayKLKLLK();
        // One channel record is enough to show that the empty head is applied to the channels
        // block as well as to the inputs.
        profile.channels = PCPChannels{{"K", {.ink = "black"}}};
        cases.push_back(
            {"an empty head list fails every channel",
             profile,
             Codes{},
             {},
             {},
             {R"(input Gray: ink "K" is not on the printer ())", R"(input Gray: ink "LK" is not on the printer ())",
              R"(input Gray: ink "LLK" is not on the printer ())",
              R"(channels: "K" is not a slot of the printer ())"}});
    }
    cases.push_back({"a complete cmyk profile", cmykProfile(), Codes{"K", "C", "M", "Y", "LC", "LM"}, {}, {}, {}});
    {
        // Three faults give three messages in a fixed order: the foreign input, the missing one,
        // then the absent channels block. Without that block, the slots used by each input are not
        // checked one by one.
        auto profile = cmykProfile();
        profile.channels.reset();
        profile.inputs->erase("Magenta");
        profile.inputs->emplace("Gray", PCPInput{});
        cases.push_back({"cmyk without channels block",
                         profile,
                         {},
                         {},
                         {},
                         {R"(input "Gray" does not belong to a cmyk profile)", "a cmyk profile needs the Magenta input",
                          "a cmyk profile needs a channels block naming the black and color slots"}});
    }
    {
        // Takes away a record that Cyan needs and adds the undescribed slot DY to Yellow. No head
        // is given, so both are measured against the channels block alone.
        auto profile = cmykProfile();
        profile.channels->erase("LC");
        profile.inputs->at("Black").emplace("Black", ramp(1));  // "Black" is K, which the channels describe
        profile.inputs->at("Yellow").emplace("DY", ramp(1));
        cases.push_back({"cmyk inputs using slots the channels lack",
                         profile,
                         {},
                         {},
                         {},
                         {R"(input Black: ink "K" given twice)",
                          "input Cyan uses slot LC, which the channels block does not describe",
                          "input Yellow uses slot DY, which the channels block does not describe"}});
    }
    return cases;
}

TEST(PellorRIPProblems, ListsEverythingTheRIPWouldRefuse) {
    for (const auto& c : problemCases()) {
        EXPECT_EQ(c.profile.pellorRIPProblems(c.headCodes, c.driver, c.channels), c.expected) << c.what;
    }
}

TEST(PellorRIPProblems, DensityMustLieBetweenZeroAndOne) {
    // Both ends of the range are allowed and a density left out is fine, while infinity is refused
    // like any number above 1.
    const struct {
        std::optional<double> density;
        bool reported;
    } cases[] = {{std::nullopt, false},
                 {0.0, false},
                 {1.0, false},
                 {0.5, false},
                 {1.0001, true},
                 {-0.01, true},
                 {std::numeric_limits<double>::infinity(), true}};
    for (const auto& c : cases) {
        auto profile = grayKLKLLK();
        // The role is valid and no head, driver or count is given, so density is the only thing
        // that can be reported.
        profile.channels = PCPChannels{{"K", {.ink = "black", .density = c.density}}};
        const Messages expected = c.reported ? Messages{"channels.K: density must be between 0 and 1"} : Messages{};
        EXPECT_EQ(profile.pellorRIPProblems(std::nullopt, std::nullopt, std::nullopt), expected)
            << c.density.value_or(-1);
    }
}

}  // namespace
