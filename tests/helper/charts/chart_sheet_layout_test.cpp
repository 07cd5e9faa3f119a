/*
 * Checks how patch numbers, grid positions and printed labels map to each other, and how a sheet
 * layout is read from a .txf file. A layout combines row and column counts with a fill order and
 * converts one-based ordinals to one-based positions and back. Reading starts at the Prism block:
 * unreadable counts and a set scramble flag are refused, while unreadable sizes fall back to
 * defaults. Patch labels are covered separately, since they join a letter run and a number whose
 * roles swap between the two naming schemes. Values near the 64-bit limit recur throughout, as the
 * arithmetic must not wrap.
 */
#include "helper/charts/chart_sheet_layout.h"

#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

using namespace charts;

namespace {

using FillOrder = ChartSheetLayout::FillOrder;
using TXFError = ChartSheetLayout::TXFError;

std::filesystem::path txf(const std::string& name) {
    return testing_support::fixture("helper/charts/sheet_layout/" + name);
}

// Wraps attributes in a bare Prism element with no root around it, which the reader accepts.
// Whatever is passed last is followed directly by the closing slash.
std::string prism(const std::string& attributes) {
    return "<xrp:Prism " + attributes + "/>";
}

TEST(ChartSheetLayoutTest, OrdinalsAndPositionsInBothOrders) {
    const ChartSheetLayout across(4, 6, FillOrder::acrossRows);
    const ChartSheetLayout down(4, 6, FillOrder::downColumns);
    EXPECT_EQ(across.cellCount(), 24);
    EXPECT_EQ(across.position(1), (GridPosition{1, 1}));
    EXPECT_EQ(down.position(1), (GridPosition{1, 1}));
    // Ordinal 5 has zero-based index 4. Across rows of 6 that is row 1, column 5; down columns of
    // 4 it is one full column and no remainder, so row 1, column 2.
    EXPECT_EQ(across.position(5), (GridPosition{1, 5}));
    EXPECT_EQ(down.position(5), (GridPosition{1, 2}));
    EXPECT_EQ(across.position(24), (GridPosition{4, 6}));
    EXPECT_EQ(down.position(24), (GridPosition{4, 6}));
    for (const std::int64_t outside : {std::int64_t{0}, std::int64_t{25}, std::int64_t{-1}}) {
        EXPECT_EQ(across.position(outside), std::nullopt);
        EXPECT_EQ(down.position(outside), std::nullopt);
    }
    // Each position lies one step past a different edge of the 4 by 6 grid, so a bounds check
    // missing on one side shows up.
    for (const GridPosition outside :
         {GridPosition{0, 1}, GridPosition{5, 1}, GridPosition{1, 0}, GridPosition{1, 7}}) {
        EXPECT_EQ(across.ordinal(outside), std::nullopt);
        EXPECT_EQ(down.ordinal(outside), std::nullopt);
    }
    // The two mappings are inverse over the whole grid and visit every cell once.
    for (const ChartSheetLayout& layout : {across, down}) {
        std::unordered_set<GridPosition> seen;
        for (std::int64_t n = 1; n <= 24; ++n) {
            const std::optional<GridPosition> position = layout.position(n);
            // Fatal when empty, because the position is dereferenced next.
            ASSERT_TRUE(position);
            EXPECT_EQ(layout.ordinal(*position), n);
            seen.insert(*position);
        }
        EXPECT_EQ(seen.size(), 24u);
    }
}

TEST(ChartSheetLayoutTest, EmptyAndHugeGridsNeverDivideByZeroOrOverflow) {
    // A zero on either side makes the cell count zero, so even ordinal 1 is out of range and
    // yields no position.
    EXPECT_EQ(ChartSheetLayout(0, 6, FillOrder::acrossRows).position(1), std::nullopt);
    EXPECT_EQ(ChartSheetLayout(4, 0, FillOrder::downColumns).position(1), std::nullopt);
    // Two negative counts multiply to a positive cell count; no patch may land at a negative row or column.
    for (const FillOrder order : {FillOrder::acrossRows, FillOrder::downColumns})
        for (const std::int64_t n : {1, 5, 6}) EXPECT_EQ(ChartSheetLayout(-2, -3, order).position(n), std::nullopt);
    // 2^40 * 2^40 is 2^80, so the cell count is held at the largest signed 64-bit value instead of
    // wrapping. That last ordinal still has a position: row 8388608, column 2^40 - 1.
    const std::int64_t big = std::int64_t{1} << 40;
    const ChartSheetLayout huge(big, big, FillOrder::acrossRows);
    EXPECT_EQ(huge.cellCount(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(huge.position(std::numeric_limits<std::int64_t>::max()),
              (GridPosition{(std::numeric_limits<std::int64_t>::max() - 1) / big + 1,
                            (std::numeric_limits<std::int64_t>::max() - 1) % big + 1}));
    EXPECT_EQ(huge.ordinal(GridPosition{big, big}), std::nullopt);  // beyond 64 bits
}

// The names are matched exactly, case included, and an unknown or empty name gives no value
// instead of a default order.
TEST(ChartSheetLayoutTest, FillOrderRawValues) {
    EXPECT_EQ(ChartSheetLayout::rawValue(FillOrder::downColumns), "downColumns");
    EXPECT_EQ(ChartSheetLayout::fillOrderNamed("acrossRows"), FillOrder::acrossRows);
    EXPECT_EQ(ChartSheetLayout::fillOrderNamed("downColumns"), FillOrder::downColumns);
    EXPECT_EQ(ChartSheetLayout::fillOrderNamed("AcrossRows"), std::nullopt);
    EXPECT_EQ(ChartSheetLayout::fillOrderNamed(""), std::nullopt);
}

TEST(ChartSheetLayoutTest, ReadsAnI1ProfilerFile) {
    // Rows differ from columns and widths from heights in the expected values, so swapping two
    // attributes cannot go unnoticed.
    const ChartSheetLayout layout = ChartSheetLayout::fromTXFContentsOf(txf("chart_18x24.txf"));
    // The NumberPatchRows on the root element stands before the Prism block and is not seen.
    EXPECT_EQ(layout.rows, 24);
    EXPECT_EQ(layout.columns, 18);
    EXPECT_EQ(layout.fillOrder, FillOrder::downColumns);
    EXPECT_EQ(layout.patchWidthMM, 6.5);
    EXPECT_EQ(layout.patchHeightMM, 7.25);
    EXPECT_EQ(layout.pageWidthMM, 297.0);
    EXPECT_EQ(layout.pageHeightMM, 210.0);
    EXPECT_FALSE(layout.scrambled);
}

// The message is compared as well as the kind, which is why the exception is caught by hand; the
// failure call after each read runs only when nothing was thrown.
TEST(ChartSheetLayoutTest, FileRefusals) {
    struct Case {
        const char* file;
        TXFError::Kind kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no_prism.txf", TXFError::Kind::noPrismBlock,
         "no X-Rite Prism block — this .txf does not carry the printed layout"},
        {"scrambled.txf", TXFError::Kind::scrambled,
         "ScramblePatches is True: i1Profiler shuffled placement and the mapping is private to it, so no layout can "
         "be recovered"},
        {"no_rows.txf", TXFError::Kind::missing,
         "the Prism block has no NumberPatchRows, so the printed layout is incomplete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            ChartSheetLayout::fromTXFContentsOf(txf(c.file));
            ADD_FAILURE() << "read";
        } catch (const TXFError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
    // Undecodable text has its own exception type, separate from the layout refusals, and its
    // message carries the path. A file that does not exist raises the platform's file error
    // instead.
    try {
        ChartSheetLayout::fromTXFContentsOf(txf("not_utf8.txf"));
        ADD_FAILURE() << "read";
    } catch (const ChartSheetLayout::ReadError& error) {
        EXPECT_EQ(std::string(error.what()), "could not read " + txf("not_utf8.txf").string() + ": not UTF-8 text");
    }
    EXPECT_THROW(ChartSheetLayout::fromTXFContentsOf(txf("absent.txf")), platform::FileError);
}

TEST(ChartSheetLayoutTest, TextDefaultsAndAttributePlacement) {
    const ChartSheetLayout plain =
        ChartSheetLayout::fromTXFText(prism("NumberPatchColumns=\"6.9\" NumberPatchRows=\"4\""));
    EXPECT_EQ(plain.columns, 6);  // the fraction is dropped
    EXPECT_EQ(plain.rows, 4);
    EXPECT_EQ(plain.patchWidthMM, 10.0);
    EXPECT_EQ(plain.patchHeightMM, 10.0);
    EXPECT_EQ(plain.pageWidthMM, 279.4);
    EXPECT_EQ(plain.pageHeightMM, 215.9);

    // Sizes that do not read take their defaults without failing.
    const ChartSheetLayout bad = ChartSheetLayout::fromTXFText(
        prism("NumberPatchColumns=\"2\" NumberPatchRows=\"3\" PatchSizeWidthValue=\"wide\" PageWidth=\" 300\" "
              "PageHeight=\"1e999\" PatchSizeHeightValue=\"12"));
    // Four ways not to read: a word, a leading blank that is not trimmed, a number beyond a
    // double, and a value with no closing quote. Unlike the two counts, none of them makes the
    // file unusable.
    EXPECT_EQ(bad.patchWidthMM, 10.0);
    EXPECT_EQ(bad.pageWidthMM, 279.4);
    EXPECT_EQ(bad.pageHeightMM, 215.9);
    EXPECT_EQ(bad.patchHeightMM, 10.0);  // no closing quote

    // Attributes before the block are not seen, also for the scramble flag.
    const ChartSheetLayout after =
        ChartSheetLayout::fromTXFText("<root ScramblePatches=\"true\" NumberPatchColumns=\"99\"/>" +
                                      prism("NumberPatchColumns=\"5\" NumberPatchRows=\"-3\""));
    // The root's 99 columns and its scramble flag are both ignored, since only what follows the
    // start of the Prism block counts.
    EXPECT_EQ(after.columns, 5);
    EXPECT_EQ(after.rows, -3);  // taken as it is
    // Both counts are present, but only ahead of the block, so the layout is still incomplete.
    EXPECT_THROW(ChartSheetLayout::fromTXFText("<root NumberPatchColumns=\"5\" NumberPatchRows=\"3\"/><xrp:Prism/>"),
                 TXFError);
}

TEST(ChartSheetLayoutTest, ScrambleFlagValues) {
    // The flag is compared without regard to case, and a match refuses the whole file.
    for (const std::string value : {"TRUE", "true", "True", "tRUE"}) {
        SCOPED_TRACE(value);
        EXPECT_THROW(ChartSheetLayout::fromTXFText(
                         prism("ScramblePatches=\"" + value + "\" NumberPatchColumns=\"5\" NumberPatchRows=\"3\"")),
                     TXFError);
    }
    // Only a complete quoted value equal to true counts: another word, a blank inside the quotes,
    // a missing closing quote or no quotes at all leave the sheet unscrambled.
    for (const std::string attributes :
         {"ScramblePatches=\"False\"", "ScramblePatches=\"true ", "ScramblePatches=\" true\"",
          "ScramblePatches=\"yes\"", "ScramblePatches=true"}) {
        SCOPED_TRACE(attributes);
        // The flag goes last so that an unterminated value finds no later quote to end at.
        const ChartSheetLayout layout =
            ChartSheetLayout::fromTXFText(prism("NumberPatchColumns=\"5\" NumberPatchRows=\"3\" " + attributes));
        EXPECT_FALSE(layout.scrambled);
    }
}

TEST(ChartSheetLayoutTest, CountsThatDoNotReadAreMissing) {
    // An empty missing field means the text must be read, and only then is readColumns compared;
    // otherwise it names the attribute to be reported.
    struct Case {
        std::string columns, rows;
        std::optional<std::string> missing;
        std::int64_t readColumns = 0;
    };
    const std::vector<Case> cases = {
        {"nan", "3", "NumberPatchColumns"},
        {"inf", "3", "NumberPatchColumns"},
        {"-inf", "3", "NumberPatchColumns"},
        {"1e300", "3", "NumberPatchColumns"},
        {"1e999", "3", "NumberPatchColumns"},                // beyond a double
        {"9223372036854775808", "1", "NumberPatchColumns"},  // 2^63
        {" 5", "3", "NumberPatchColumns"},
        {"5 ", "3", "NumberPatchColumns"},
        {"", "3", "NumberPatchColumns"},
        {"-3", "3", std::nullopt, -3},
        {"0x10", "3", std::nullopt, 16},  // a hexadecimal floating-point form
        {"1e1", "3", std::nullopt, 10},
        {"5", "x", "NumberPatchRows"},
        // Each fits 64 bits, the cell count does not.
        {"4294967296", "4294967296", "NumberPatchRows"},
    };
    // Counts are read as floating point and then converted, so exponents and hexadecimal forms
    // work, while values that are not finite or reach 2^63 are refused. In the last case 2^32 *
    // 2^32 = 2^64 overflows the cell count, and the rows are named as the cause.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns + " x " + c.rows);
        const std::string text = prism("NumberPatchColumns=\"" + c.columns + "\" NumberPatchRows=\"" + c.rows + "\"");
        if (c.missing) {
            try {
                ChartSheetLayout::fromTXFText(text);
                ADD_FAILURE() << "read";
            } catch (const TXFError& error) {
                EXPECT_EQ(error.kind(), TXFError::Kind::missing);
                EXPECT_EQ(error.attribute(), *c.missing);
            }
        } else {
            EXPECT_EQ(ChartSheetLayout::fromTXFText(text).columns, c.readColumns);
        }
    }
    // Lacking both, the columns are named; a value without its closing quote is missing.
    try {
        ChartSheetLayout::fromTXFText(prism(""));
        ADD_FAILURE();
    } catch (const TXFError& error) {
        EXPECT_EQ(error.attribute(), "NumberPatchColumns");
    }
    // The rows are valid here, so the refusal comes from the unterminated column count alone; the
    // 18 is not used even though its digits are complete.
    EXPECT_THROW(ChartSheetLayout::fromTXFText("<xrp:Prism NumberPatchRows=\"3\" NumberPatchColumns=\"18"), TXFError);
}

TEST(PatchNamingTest, Letters) {
    struct Case {
        std::int64_t value;
        std::string letters;
    };
    // The letters count without a zero digit, so Z is followed by AA. A letter run is worth 26
    // times what came before plus 1 to 26: AAA is 676 + 26 + 1 = 703.
    for (const Case& c :
         std::vector<Case>{{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}}) {
        EXPECT_EQ(PatchNaming::letters(c.value), c.letters);
        EXPECT_EQ(PatchNaming::letterValue(c.letters), c.value);
    }
    // Nothing below 1 has letters. The empty result does not convert back either, because an empty
    // run has no value.
    EXPECT_EQ(PatchNaming::letters(0), "");
    EXPECT_EQ(PatchNaming::letters(-4), "");
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // The largest signed 64-bit value survives the round trip, so a 14-letter run must not be
    // refused on its length alone.
    EXPECT_EQ(PatchNaming::letterValue(PatchNaming::letters(max)), max);
    EXPECT_EQ(PatchNaming::letters(max).size(), 14u);
    EXPECT_EQ(PatchNaming::letterValue(""), std::nullopt);
    EXPECT_EQ(PatchNaming::letterValue("a"), std::nullopt);
    EXPECT_EQ(PatchNaming::letterValue("A1"), std::nullopt);
    // 13 letters always fit 64 bits; 14 may not, and a run past the range gives nothing.
    // 26 + 26^2 + ... + 26^13 = 26 · (26^13 − 1) / 25.
    EXPECT_EQ(PatchNaming::letterValue("ZZZZZZZZZZZZZ"), 2580398988131886038);
    // One more Z multiplies the 13-letter value by 26 and adds 26, which is far above the signed
    // 64-bit limit of about 9.2e18.
    EXPECT_EQ(PatchNaming::letterValue("ZZZZZZZZZZZZZZ"), std::nullopt);
    EXPECT_EQ(PatchNaming::letterValue(std::string(40, 'A')), std::nullopt);
}

TEST(PatchNamingTest, LabelsAndPositions) {
    const PatchNaming i1 = PatchNaming::i1Profiler;
    const PatchNaming argyll = PatchNaming::argyll;
    // For row 3, column 12 the first scheme puts the row in letters and the second the column, L
    // being the twelfth letter.
    EXPECT_EQ(i1.label({3, 12}), "C12");
    EXPECT_EQ(argyll.label({3, 12}), "L3");
    EXPECT_EQ(i1.label({28, 1}), "AB1");
    // Lower case is accepted in a label although letterValue refuses it, and a single plus sign
    // before the number is accepted too.
    EXPECT_EQ(i1.position("c12"), (GridPosition{3, 12}));
    EXPECT_EQ(i1.position("C+12"), (GridPosition{3, 12}));
    EXPECT_EQ(argyll.position("L3"), (GridPosition{3, 12}));
    EXPECT_EQ(argyll.position("ab7"), (GridPosition{7, 28}));
    // Both schemes must refuse the same labels: a missing part, a zero or signed-negative number,
    // blanks, trailing characters, and a number or letter run beyond 64 bits.
    for (const std::string& label :
         std::vector<std::string>{"C0", "C", "12", "C1x", "C-3", "", "C 12", "C12 ", "C+-1", "+12",
                                  "C99999999999999999999", std::string(14, 'Z') + "1"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(i1.position(label), std::nullopt);
        EXPECT_EQ(argyll.position(label), std::nullopt);
    }
    EXPECT_NE(i1, argyll);
    // Three insertions leave two entries, so the hash has to agree with equality for the repeated
    // value.
    EXPECT_EQ(std::unordered_set<PatchNaming>({i1, argyll, PatchNaming::i1Profiler}).size(), 2u);
}

}  // namespace
