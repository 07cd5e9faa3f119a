/*
 * Checks how ink names are turned into short codes and how gray curves are laid out for
 * QuadToneRIP. A curve's key may be a code or a slot name; inkCode reduces it to a code, letting
 * the print head's own codes decide where several share a slot name. The resulting set of codes
 * selects the first channel list that contains them all, and quadToneRIPLayout then writes one
 * marker and one curve per channel of that list, with zeros for channels that have no input.
 */
#include "shared/documents/ink_codes.h"
#include "shared/documents/chrome_profile.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace documents;

namespace {

using Codes = std::vector<std::string>;
using Gray = std::map<std::string, std::vector<double>>;

// A straight line from 0 at entry 0 to top at entry 255. Tests pass different tops so that a curve
// landing in the wrong channel is noticed.
std::vector<double> ramp(double top) {
    std::vector<double> curve(InkCodes::quadCurveLength);
    for (std::size_t i = 0; i < curve.size(); ++i) curve[i] = top * static_cast<double>(i) / 255.0;
    return curve;
}

const std::vector<double> zeros(InkCodes::quadCurveLength, 0.0);

TEST(SlotNames, TableHoldsTheSeventeenCodesCaseSensitively) {
    const auto& table = InkCodes::slotNameForCode();
    EXPECT_EQ(table.size(), 17u);
    // K and PK share one slot name, so turning "Black" back into a code is ambiguous; the InkCode
    // test below settles which one wins.
    EXPECT_EQ(table.at("K"), "Black");
    EXPECT_EQ(table.at("PK"), "Black");
    EXPECT_EQ(table.at("MK"), "MatteBlack");
    EXPECT_EQ(table.at("LLK"), "LightLightBlack");
    EXPECT_EQ(table.at("DY"), "DarkYellow");
    EXPECT_EQ(table.at("GL"), "Gloss");
    EXPECT_FALSE(table.contains("k"));
    // The profile type hands out the same table, not a copy built a second time.
    EXPECT_EQ(&PellorChromeProfile::slotNameForCode(), &table);
    // Compares addresses, so two equal but separately built tables would fail.
    EXPECT_EQ(&PellorChromeProfile::quadToneRIPChannelLists(), &InkCodes::quadToneRIPChannelLists());
}

TEST(InkAbbreviation, ReadsCodesOutOfChannelHeaders) {
    const struct {
        // Leading "#" signs and white space go, as does a closing "curve" in any case, even when
        // attached as in "Kcurve". What is left is returned unchanged, without checking that it is
        // a known code; nothing left gives no value.
        std::string marker;
        std::optional<std::string> code;
    } cases[] = {
        {"# K Curve", "K"},
        {"## LK curve", "LK"},
        {"LK", "LK"},
        {"  # #  LC CURVE\t", "LC"},
        {"\xC2\xA0LLK\xC2\xA0", "LLK"},  // no-break spaces are white space
        {"Kcurve", "K"},
        {"Not Used", "Not Used"},
        {"#", std::nullopt},
        {"# Curve", std::nullopt},
        {"curve", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"K\n", "K\n"},                          // a line break is not white space
        {"# k Curve", "k"},                      // case is kept
        {"#\xE2\x83\xA3 K", "#\xE2\x83\xA3 K"},  // a keycap "#" is not a "#"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InkCodes::inkAbbreviation(c.marker), c.code) << "marker: " << c.marker;
    }
}

TEST(InkCode, CodesStayAndSlotNamesPreferTheHead) {
    // This head has MK and PK but no K. "Black" therefore becomes PK: MK comes earlier, but its
    // slot name is MatteBlack.
    const Codes head = {"MK", "C", "M", "Y", "R", "B", "PK", "GL"};
    const struct {
        std::string key;
        // The first code in head order with the wanted slot name wins, so {"K", "PK"} and {"PK",
        // "K"} give different answers for "Black". Without a head "Black" means K, and a key that
        // matches nothing comes back as it is.
        std::optional<Codes> headCodes;
        std::string code;
    } cases[] = {
        {"Black", std::nullopt, "K"},
        {"Black", head, "PK"},
        {"Black", Codes{"K", "PK"}, "K"},
        {"Black", Codes{"PK", "K"}, "PK"},
        {"Black", Codes{}, "Black"},  // an empty head offers no code
        {"K", head, "K"},             // a code stays even when the head lacks it
        {"LightBlack", std::nullopt, "LK"},
        {"MatteBlack", std::nullopt, "MK"},
        {"black", std::nullopt, "black"},
        {"Purple", head, "Purple"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InkCodes::inkCode(c.key, c.headCodes), c.code) << "key: " << c.key;
    }
}

TEST(ChannelLists, EightOrdersInTheirFixedOrder) {
    // The order is part of the behaviour, since the first covering list is chosen. The first four
    // lists each extend the one before, the next two extend the fourth, and the last two differ
    // only in B against OR.
    const std::vector<Codes> expected = {
        {"K", "C", "M", "Y"},
        {"K", "C", "M", "Y", "LC", "LM"},
        {"K", "C", "M", "Y", "LC", "LM", "LK"},
        {"K", "C", "M", "Y", "LC", "LM", "LK", "LLK"},
        {"K", "C", "M", "Y", "LC", "LM", "LK", "LLK", "OR", "GR"},
        {"K", "C", "M", "Y", "LC", "LM", "LK", "LLK", "V", "MK"},
        {"MK", "C", "M", "Y", "R", "B", "PK", "GL"},
        {"MK", "C", "M", "Y", "R", "OR", "PK", "GL"},
    };
    EXPECT_EQ(InkCodes::quadToneRIPChannelLists(), expected);
}

TEST(QuadToneRIPLayout, PicksTheFirstOrderCoveringTheInput) {
    // Row numbers count from 1, as the orders are listed.
    const struct {
        Codes keys;
        std::optional<Codes> headCodes;
        // Empty when no single list holds all the codes: B and OR never occur together, and DY is
        // a known code that is in none of the lists. An empty input is covered by the first list.
        std::optional<std::size_t> row;
    } cases[] = {
        {{}, std::nullopt, 1},
        {{"K"}, std::nullopt, 1},
        {{"LC"}, std::nullopt, 2},
        {{"K", "LK"}, std::nullopt, 3},
        {{"K", "LK", "LLK"}, std::nullopt, 4},
        {{"OR"}, std::nullopt, 5},
        {{"V"}, std::nullopt, 6},
        {{"PK"}, std::nullopt, 7},
        {{"GL"}, std::nullopt, 7},
        {{"R", "OR"}, std::nullopt, 8},
        {{"B", "OR"}, std::nullopt, std::nullopt},
        {{"DY"}, std::nullopt, std::nullopt},
        {{"Purple"}, std::nullopt, std::nullopt},
        {{"Black", "LightBlack"}, std::nullopt, 3},
        {{"Black"}, Codes{"MK", "C", "M", "Y", "R", "B", "PK", "GL"}, 7},
    };
    for (const auto& c : cases) {
        Gray gray;
        for (const auto& key : c.keys) gray[key] = ramp(1000);
        const auto layout = InkCodes::quadToneRIPLayout(gray, c.headCodes);
        if (!c.row) {
            EXPECT_FALSE(layout) << "keys: " << testing::PrintToString(c.keys);
            continue;
        }
        ASSERT_TRUE(layout) << "keys: " << testing::PrintToString(c.keys);
        Codes markers;
        for (const auto& code : InkCodes::quadToneRIPChannelLists()[*c.row - 1])
            markers.push_back("# " + code + " Curve");
        EXPECT_EQ(layout->markers, markers) << "keys: " << testing::PrintToString(c.keys);
        std::set<std::string> codes;
        // firstCoveringChannelList works on codes, so slot names are translated first, with the
        // same head codes the layout was given.
        for (const auto& key : c.keys) codes.insert(InkCodes::inkCode(key, c.headCodes));
        // The answer is a position counted from 0, while the rows in the table count from 1.
        EXPECT_EQ(InkCodes::firstCoveringChannelList(codes), *c.row - 1);
    }
}

TEST(QuadToneRIPLayout, PlacesTheInputCurvesAndFillsTheRestWithZeros) {
    const auto k = ramp(60000), lk = ramp(30000), llk = ramp(15000);
    const auto layout = InkCodes::quadToneRIPLayout({{"K", k}, {"LK", lk}, {"LLK", llk}}, std::nullopt);
    ASSERT_TRUE(layout);
    // K, LK and LLK need the fourth list, where they sit at positions 0, 6 and 7; the five
    // channels between them get zeros.
    EXPECT_EQ(layout->curves, (std::vector<std::vector<double>>{k, zeros, zeros, zeros, zeros, zeros, lk, llk}));
}

TEST(QuadToneRIPLayout, SlotNameKeysGiveTheSameLayoutAsCodes) {
    const auto byCode = InkCodes::quadToneRIPLayout({{"K", ramp(1)}, {"LK", ramp(2)}}, std::nullopt);
    const auto bySlot = InkCodes::quadToneRIPLayout({{"Black", ramp(1)}, {"LightBlack", ramp(2)}}, std::nullopt);
    // Needed because two empty results would also compare equal below.
    ASSERT_TRUE(byCode);
    EXPECT_EQ(byCode, bySlot);
}

TEST(QuadToneRIPLayout, CollidingKeysKeepTheFirstInKeyOrder) {
    // "Black" sorts before "K"; both name K.
    const auto layout = InkCodes::quadToneRIPLayout({{"Black", ramp(100)}, {"K", ramp(200)}}, std::nullopt);
    ASSERT_TRUE(layout);
    // Position 0 is K in the chosen list. Gray is a std::map, so keys are visited in sorted order
    // and the curve under "Black" is met first.
    EXPECT_EQ(layout->curves[0], ramp(100));
}

TEST(QuadToneRIPLayout, CurvesOfAnyOtherLengthGiveNoLayout) {
    // Only the LK curve is wrong in each round; the valid K curve must not rescue the layout,
    // which is refused as a whole.
    for (const std::size_t length : {0u, 1u, 255u, 257u}) {
        EXPECT_FALSE(
            InkCodes::quadToneRIPLayout({{"K", ramp(1)}, {"LK", std::vector<double>(length, 1.0)}}, std::nullopt))
            << length << " values";
    }
}

}  // namespace
