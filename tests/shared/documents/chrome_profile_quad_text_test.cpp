/*
 * Turns profiles into the text a QuadToneRIP curve file holds and checks that text line by line. A
 * profile can supply its curves in two ways: stored quadCurves paired with inkList, or the "Gray"
 * entry of its inputs laid out in an ink order. The cases cover both ways, the switch from one to
 * the other, and the profiles that give no text. The expected layout is a header naming the inks,
 * comment lines, then a heading and 256 values for each ink, which is where the index arithmetic
 * with 257 comes from.
 */
#include "shared/documents/chrome_profile.h"
#include "shared/documents/chrome_profile_library.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace documents;

namespace {

using Codes = std::vector<std::string>;
using Curves = std::vector<std::vector<double>>;

// The offset lets a curve start below zero. scaled(58.625, -100) begins -100, -41.375, 17.25, so
// its first two values have to be clamped when written.
std::vector<double> scaled(double step, double offset = 0) {
    std::vector<double> curve(256);
    for (std::size_t i = 0; i < curve.size(); ++i) curve[i] = static_cast<double>(i) * step + offset;
    return curve;
}

// The profile of the golden file: a version-2 grayscale profile whose curves are only its "Gray" input.
PellorChromeProfile warmGray() {
    PellorChromeProfile profile;
    profile.version = 2;
    profile.profileName = "Warm_Gray";
    profile.name = "Warm_Gray";
    profile.notes = "";
    profile.kind = PellorChromeProfile::Kind::quad;
    profile.mode = "grayscale";
    // The steps have fractions on purpose: 235.5 lands on a half at each odd position (235.5,
    // 706.5 and so on), so the golden file also checks rounding.
    profile.inputs = PCPInputs{{"Gray", {{"K", scaled(235.5)}, {"LK", scaled(117.25)}, {"LLK", scaled(58.625, -100)}}}};
    return profile;
}

// getline drops the line break and gives no extra entry after a final one, so the size equals the
// number of breaks in a text that ends with one. A carriage return would stay in the line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A profile whose stored quad curves hold one value each position, to read back single values.
std::string textOfValue(double value) {
    PellorChromeProfile profile;
    profile.profileName = "v";
    profile.quadCurves = Curves{std::vector<double>(256, value)};
    profile.inkList = Codes{"K"};
    const auto text = profile.quadToneRIPText();
    // Index 3 is the first curve value: the header, the name comment and "# K Curve" come before
    // it. A missing text gives "(none)", which fails the comparison instead of throwing.
    return text ? lines(*text).at(3) : "(none)";
}

TEST(QuadToneRIPText, MatchesTheGoldenFileByteForByte) {
    const std::string golden = testing_support::readText(testing_support::fixture("shared/documents/warm_gray.quad"));
    const auto text = warmGray().quadToneRIPText();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, golden);

    // The same profile read from a second-generation document gives the same text.
    const auto loaded =
        PellorChromeProfileLibrary::load(testing_support::fixture("shared/documents/warm_gray_second_generation.pcp"));
    ASSERT_TRUE(loaded);
    // The optional is compared with the string directly, so a profile without text fails here as
    // well.
    EXPECT_EQ(loaded->quadToneRIPText(), golden);
}

TEST(QuadToneRIPText, LayoutOfAGrayKLKLLKProfile) {
    const std::string text = warmGray().quadToneRIPText().value();
    const auto all = lines(text);
    // Two opening lines plus 8 blocks of one heading and 256 values: 2 + 8 * 257 = 2058.
    ASSERT_EQ(all.size(), 2058u);
    EXPECT_EQ(all[0], "## QuadToneRIP K,C,M,Y,LC,LM,LK,LLK");
    EXPECT_EQ(all[1], "# PellorChrome Profile Warm_Gray");
    const Codes codes = {"K", "C", "M", "Y", "LC", "LM", "LK", "LLK"};
    for (std::size_t block = 0; block < codes.size(); ++block) {
        EXPECT_EQ(all[2 + block * 257], "# " + codes[block] + " Curve");
    }
    // Blocks 1 to 5 are C, M, Y, LC and LM, for which the profile has no curve. They are still
    // written, as zeros, so that LK and LLK keep their places.
    for (const std::size_t zeroBlock : {1u, 2u, 3u, 4u, 5u}) {
        // The extra one steps over the heading: block 1 has its heading at 259 and its values from
        // 260 to 515.
        const auto begin = all.begin() + static_cast<std::ptrdiff_t>(3 + zeroBlock * 257);
        EXPECT_TRUE(std::all_of(begin, begin + 256, [](const std::string& line) { return line == "0"; })) << zeroBlock;
    }
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n"));
    EXPECT_FALSE(text.ends_with("\n\n"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2058);
}

TEST(QuadToneRIPText, ValuesAreRoundedHalfUpAndClamped) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.49, "0"},
        {0.5, "1"},
        {1.4999, "1"},
        {2.5, "3"},
        {65534.5, "65535"},
        {65535, "65535"},
        {65535.4, "65535"},
        {-3, "0"},
        {-0.0, "0"},
        {70000, "65535"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {std::numeric_limits<double>::infinity(), "65535"},
        {-std::numeric_limits<double>::infinity(), "0"},
        {0.49999999999999994, "0"},  // the largest double below one half
    };
    for (const auto& c : cases) EXPECT_EQ(textOfValue(c.value), c.text) << c.value;
}

TEST(QuadToneRIPText, StoredQuadCurvesAreWrittenInTheirOwnOrder) {
    PellorChromeProfile profile;
    profile.profileName = "stored";
    profile.quadCurves = Curves{scaled(1), std::vector<double>(256, 0.0), scaled(2)};
    // Markers lose their leading "#" and trailing "Curve" to give the codes in the header. The
    // headings are then built from the codes again, which is why the bare "#" comes back as "#
    // Curve" with two spaces.
    profile.inkList = Codes{"# LK Curve", "# Not Used Curve", "#"};
    profile.inputs = PCPInputs{{"Gray", {{"K", scaled(9)}}}};  // not consulted
    profile.mode = "cmyk";                                     // not consulted either
    const auto all = lines(profile.quadToneRIPText().value());
    ASSERT_EQ(all.size(), 2u + 3 * 257);
    EXPECT_EQ(all[0], "## QuadToneRIP LK,Not Used,");  // a marker without a code leaves an empty entry
    EXPECT_EQ(all[2], "# LK Curve");
    EXPECT_EQ(all[3 + 255], "255");
    EXPECT_EQ(all[2 + 257], "# Not Used Curve");
    EXPECT_EQ(all[2 + 2 * 257], "#  Curve");
    // This is index 772, the last of the 773 lines, and holds 255 * 2.
    EXPECT_EQ(all[3 + 2 * 257 + 255], "510");
}

TEST(QuadToneRIPText, MismatchedStoredCurvesFallBackToTheGrayInput) {
    PellorChromeProfile profile = warmGray();
    // Eight curves against seven markers cannot be paired, so the stored set is passed over as a
    // whole.
    profile.quadCurves = Curves(8, scaled(1));
    profile.inkList = Codes(7, "K");
    EXPECT_EQ(profile.quadToneRIPText(), warmGray().quadToneRIPText());
    // Two empty lists do match in length, yet they count as no stored curves and the Gray input is
    // used again.
    profile.quadCurves = Curves{};
    profile.inkList = Codes{};
    EXPECT_EQ(profile.quadToneRIPText(), warmGray().quadToneRIPText());
}

// Apart from the first case and the two with stored curves, the cases start from the working
// profile and spoil one thing, so the missing text can be traced to that change.
TEST(QuadToneRIPText, NoTextWithoutUsableGrayscaleCurves) {
    std::vector<std::pair<const char*, PellorChromeProfile>> cases;
    cases.emplace_back("correction only", PellorChromeProfile{.correctionCurve = std::vector<double>{0, 1}});
    {
        auto p = warmGray();
        p.mode = "cmyk";
        cases.emplace_back("cmyk", p);
    }
    {
        auto p = warmGray();
        p.mode = "Grayscale";
        cases.emplace_back("mode in another case", p);
    }
    {
        auto p = warmGray();
        p.inputs = PCPInputs{};
        cases.emplace_back("empty inputs", p);
    }
    {
        auto p = warmGray();
        p.inputs = PCPInputs{{"Gray", {}}};
        cases.emplace_back("empty Gray input", p);
    }
    {
        auto p = warmGray();
        p.inputs = PCPInputs{{"Black", {{"K", scaled(1)}}}};
        cases.emplace_back("no Gray input", p);
    }
    {
        auto p = warmGray();
        // No ink order contains both codes, so the curves cannot be laid out.
        p.inputs = PCPInputs{{"Gray", {{"B", scaled(1)}, {"OR", scaled(1)}}}};
        cases.emplace_back("B and OR", p);
    }
    {
        auto p = warmGray();
        p.inputs->at("Gray").at("LK").pop_back();
        cases.emplace_back("a 255-value input curve", p);
    }
    {
        PellorChromeProfile p;
        // One curve of the wrong length is enough to refuse the whole text, even though the K
        // curve is complete.
        p.quadCurves = Curves{scaled(1), std::vector<double>(255, 1.0)};
        p.inkList = Codes{"K", "LK"};
        cases.emplace_back("a 255-value stored curve", p);
    }
    {
        PellorChromeProfile p;
        p.quadCurves = Curves{std::vector<double>(257, 1.0)};
        p.inkList = Codes{"K"};
        cases.emplace_back("a 257-value stored curve", p);
    }
    for (const auto& [what, profile] : cases) EXPECT_FALSE(profile.quadToneRIPText()) << what;
}

TEST(QuadToneRIPText, DeviceInksChooseTheOrderForSlotNames) {
    PellorChromeProfile profile = warmGray();
    // "Black" is a slot name and not an ink code, so the order has to come from elsewhere: from
    // the device inks while they are set, and from the four-ink order K,C,M,Y after the reset.
    profile.inputs = PCPInputs{{"Gray", {{"Black", scaled(1)}}}};
    profile.setDevice(std::nullopt, std::nullopt, Codes{"MK", "C", "M", "Y", "R", "B", "PK", "GL"});
    EXPECT_EQ(lines(profile.quadToneRIPText().value()).at(0), "## QuadToneRIP MK,C,M,Y,R,B,PK,GL");
    profile.device.reset();
    EXPECT_EQ(lines(profile.quadToneRIPText().value()).at(0), "## QuadToneRIP K,C,M,Y");
}

// Notes take the place of the name comment, one comment per line, and a break at the end leaves an
// empty "# " line. A name with a break is split too, so its second half stays a comment.
TEST(QuadToneRIPText, NotesBecomeCommentLines) {
    const struct {
        std::optional<std::string> notes;
        std::optional<std::string> name;
        Codes comments;
    } cases[] = {
        {std::nullopt, "Warm_Gray", {"# PellorChrome Profile Warm_Gray"}},
        {"", "Warm_Gray", {"# PellorChrome Profile Warm_Gray"}},
        {"", std::nullopt, {"# PellorChrome Profile Shown Name"}},  // profileName when there is no name
        {"first\nsecond", "n", {"# first", "# second"}},
        {"ends with a break\n", "n", {"# ends with a break", "# "}},
        {"\n\nthird", "n", {"# ", "# ", "# third"}},
        {"windows\r\nbreaks\r\n", "n", {"# windows", "# breaks", "# "}},
        {"old\rmac", "n", {"# old", "# mac"}},
        {"", "two\nlines", {"# PellorChrome Profile two", "# lines"}},
    };
    for (const auto& c : cases) {
        PellorChromeProfile profile = warmGray();
        profile.notes = c.notes;
        profile.name = c.name;
        profile.profileName = "Shown Name";
        const std::string text = profile.quadToneRIPText().value();
        const auto all = lines(text);
        const Codes comments(all.begin() + 1, all.begin() + 1 + static_cast<std::ptrdiff_t>(c.comments.size()));
        EXPECT_EQ(comments, c.comments) << c.notes.value_or("(none)");
        // The first heading must follow directly, which shows that no further comment lines were
        // written. With three comments it sits at index 4.
        EXPECT_EQ(all.at(1 + c.comments.size()), "# K Curve") << c.notes.value_or("(none)");
        EXPECT_EQ(text.find('\r'), std::string::npos);
    }
}

}  // namespace
