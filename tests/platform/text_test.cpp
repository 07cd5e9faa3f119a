/*
 * Checks the text functions: grapheme clusters, white space, splitting, case mapping,
 * normalization, UTF-8 repair and conversion, and locale-aware comparison. Most tests walk a table
 * of inputs and expected results with EXPECT checks, so one failing row is reported and the rows
 * after it still run. Non-ASCII text is mostly written with escapes, because precomposed and
 * decomposed spellings look the same on screen yet must stay distinct here. The comparison
 * functions take their locale from the environment, so their tests share a fixture that holds the
 * changed variables.
 */
#include "platform/text.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace platform;

TEST(Graphemes, CountUserPerceivedCharacters) {
    const struct {
        const char* text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"\u00E9", 1},                                      // precomposed é
        {"e\u0301", 1},                                     // e + combining acute
        {"\U0001F44D\U0001F3FD", 1},                        // thumbs up + skin tone
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},  // ZWJ family
        {"\U0001F1E9\U0001F1EA", 1},                        // flag: two regional indicators
        {"\r\n", 1},
        {"U\u0308ni\u0308code \U0001F44D\U0001F3FD", 9},
        {"\u1100\u1161\u11A8", 1},  // Hangul jamo forming one syllable
    };
    for (const auto& c : cases) EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
}

TEST(Graphemes, SplitIntoClustersKeepingEveryByte) {
    // Seven code points give four pieces: the acute accent stays with "e", the skin tone with the
    // thumb, and CR LF is one cluster.
    EXPECT_EQ(graphemeClusters("ae\u0301\U0001F44D\U0001F3FD\r\n"),
              (std::vector<std::string>{"a", "e\u0301", "\U0001F44D\U0001F3FD", "\r\n"}));
    EXPECT_TRUE(graphemeClusters("").empty());

    // The literal is broken after \xFF because a hex escape takes in every hex digit that follows,
    // and "b" is one. \xE2\x82 is the start of a three-byte sequence that the end of the string
    // cuts off.
    const std::string broken =
        "a\xFF"
        "b\xE2\x82";
    const auto clusters = graphemeClusters(broken);
    std::string joined;
    for (const auto& c : clusters) joined += c;
    EXPECT_EQ(joined, broken) << "invalid bytes are neither lost nor replaced";
    // Counting and splitting must agree on invalid input too, so a caller may use the count as the
    // number of pieces.
    EXPECT_EQ(graphemeCount(broken), clusters.size());
}

// The first flag covers the tab and the space separators; the second adds the line breaks U+000A
// to U+000D, U+0085, U+2028 and U+2029. 0x110000 lies one past the last code point and must simply
// give false.
TEST(Whitespace, ClassifiesSpacesAndLineBreaks) {
    const struct {
        char32_t c;
        bool white;
        bool whiteOrNewline;
    } cases[] = {
        // U+00A0 (no-break space) and U+202F are Zs; U+200B and U+FEFF are format characters.
        {U' ', true, true},    {U'\t', true, true},      {0x00A0, true, true},   {0x2003, true, true},
        {0x3000, true, true},  {0x202F, true, true},     {U'\n', false, true},   {U'\r', false, true},
        {0x0B, false, true},   {0x0C, false, true},      {0x85, false, true},    {0x2028, false, true},
        {0x2029, false, true}, {0x200B, false, false},   {0xFEFF, false, false}, {U'a', false, false},
        {0x1F, false, false},  {0x110000, false, false},
    };
    for (const auto& c : cases) {
        // The cast makes the message show the code point as a hex number; from C++20 on, a
        // char32_t cannot be written to a narrow stream directly.
        EXPECT_EQ(isWhitespace(c.c), c.white) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(isWhitespaceOrNewline(c.c), c.whiteOrNewline) << std::hex << static_cast<unsigned>(c.c);
    }
}

TEST(Whitespace, TrimsOnlyTheEnds) {
    const struct {
        std::string text;
        std::string trimmed;
        std::string trimmedWithNewlines;
    } cases[] = {
        {"", "", ""},
        {"abc", "abc", "abc"},
        {" \t\u00A0a b\u3000 ", "a b", "a b"},
        {"\nabc\n", "\nabc\n", "abc"},
        {" \r\n abc \u2028", "\r\n abc \u2028", "abc"},
        {"\u0085x\u2029", "\u0085x\u2029", "x"},
        {" \t\n ", "\n", ""},
        {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
        {" \xFF ", "\xFF", "\xFF"},                           // invalid bytes are kept as they are
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimWhitespace(c.text), c.trimmed) << c.text;
        EXPECT_EQ(trimWhitespaceAndNewlines(c.text), c.trimmedWithNewlines) << c.text;
    }
}

TEST(Whitespace, SpacesAndTabsOnly) {
    // Narrower than trimWhitespace: the no-break space stays here, though the table above has it
    // trimmed there.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {" \t ", ""}, {"\t a b \t", "a b"}, {"\u00A0a\u00A0", "\u00A0a\u00A0"}, {" \r\n", "\r\n"},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(trimSpacesAndTabs(text), trimmed) << text;
}

TEST(Split, DropsEmptyPiecesAtEitherEndAndBetween) {
    using Pieces = std::vector<std::string>;
    // Runs of separators count as one: " a  b " cuts into "", "a", "", "b", "" and the two pieces
    // with text remain. Input made up of separators alone gives an empty list, not a list with one
    // empty string.
    const struct {
        std::string_view text;
        char separator;
        Pieces expected;
    } cases[] = {
        {"K,LK,C", ',', {"K", "LK", "C"}},
        {",,K,,LK,", ',', {"K", "LK"}},
        {"", ',', {}},
        {",,,", ',', {}},
        {"one", ' ', {"one"}},
        {" a  b ", ' ', {"a", "b"}},
        {"line\n\nnext\n", '\n', {"line", "next"}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::splitDroppingEmpty(c.text, c.separator), c.expected) << c.text;
}

TEST(CaseMapping, UsesFullUnicodeRulesInTheRootLocale) {
    // One letter may become two: the six letters of "straße" give seven, so a mapping from
    // character to single character cannot pass.
    EXPECT_EQ(uppercased("stra\u00DFe"), "STRASSE");
    EXPECT_EQ(uppercased("cr\u00E8me br\u00FBl\u00E9e"), "CR\u00C8ME BR\u00DBL\u00C9E");
    EXPECT_EQ(uppercased("istanbul"), "ISTANBUL") << "no Turkish dotted capital I in the root locale";
    EXPECT_EQ(uppercased("\U0001F44D 1.5"), "\U0001F44D 1.5");
    EXPECT_EQ(lowercased("\u00C0B"), "\u00E0b");
    // The same capital sigma maps to two different small letters here, so the mapping has to look
    // at the neighbouring letters.
    EXPECT_EQ(lowercased("\u03A3\u0391\u03A3"), "\u03C3\u03B1\u03C2") << "final sigma at the end of a word";
    EXPECT_EQ(lowercased(""), "");
}

TEST(Normalization, FoldsAccentsAndConvertsForms) {
    // U+FE0F is itself a nonspacing mark, so folding by dropping every such mark would break the
    // heart row. The composed and the decomposed spelling of "Unicode" must fold to the same text.
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"\u00DCn\u00EFcode \U0001F44D\U0001F3FD", "Unicode \U0001F44D\U0001F3FD"},
        {"U\u0308ni\u0308code", "Unicode"},
        {"Cr\u00E8me br\u00FBl\u00E9e", "Creme brulee"},
        {"\u00C5ngstr\u00F6m", "Angstrom"},
        {"\u2764\uFE0F", "\u2764\uFE0F"},              // the emoji variation selector stays
        {"\u00F8", "\u00F8"},                          // ø has no decomposition: not an accent to fold
        {"\uD55C\uAD6D\uC5B4", "\uD55C\uAD6D\uC5B4"},  // Hangul decomposes into jamo and comes back whole
    };
    for (const auto& c : cases) EXPECT_EQ(foldAccents(c.text), c.folded) << c.text;

    EXPECT_EQ(toNFC("e\u0301"), "\u00E9");
    EXPECT_EQ(toNFD("\u00E9"), "e\u0301");
    // Text that is already composed comes back unchanged.
    EXPECT_EQ(toNFC("\u00E9"), "\u00E9");
    // A single Hangul syllable decomposes into three jamo: leading consonant, vowel and trailing
    // consonant.
    EXPECT_EQ(toNFD("\uD55C"), "\u1112\u1161\u11AB");
}

TEST(UTF8, RepairsEachInvalidSequence) {
    const std::string fffd = "\xEF\xBF\xBD";
    // A cut-off sequence that began correctly gets one replacement: E2 82 before "a" gives one.
    // Bytes that cannot go together are replaced singly: A0 may not follow ED, so ED A0 80 gives
    // three, and 90 may not follow F4, so that row gives four.
    const struct {
        // These are std::string because the last row holds a NUL byte inside the text; its
        // explicit length of 3 keeps the constructor from stopping there.
        std::string bytes;
        std::string repaired;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"\u00E9\U0001F44D", "\u00E9\U0001F44D"},
        {fffd, fffd},
        {"\xFF", fffd},
        {"a\x80z", "a" + fffd + "z"},
        {"\xC3", fffd},  // truncated two-byte sequence
        {"\xE2\x82"
         "a",
         fffd + "a"},                                     // truncated three-byte sequence: one replacement
        {"\xED\xA0\x80", fffd + fffd + fffd},             // an encoded surrogate
        {"\xC0\xAF", fffd + fffd},                        // an overlong "/"
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repairUTF8(c.bytes), c.repaired) << c.bytes;
        // Validity follows from the row itself: text is valid exactly when the repair leaves it
        // alone. The row with a genuine U+FFFD shows that this character is not taken for damage.
        EXPECT_EQ(isValidUTF8(c.bytes), c.bytes == c.repaired) << c.bytes;
    }
}

TEST(UTF8, ConvertsToAndFromCodePoints) {
    EXPECT_EQ(toUTF32("a\u00E9\U0001F44D"), U"a\u00E9\U0001F44D");
    EXPECT_EQ(toUTF8(U"a\u00E9\U0001F44D"), "a\u00E9\U0001F44D");
    EXPECT_EQ(toUTF32("a\xFF"
                      "b"),
              U"a\uFFFD"
              U"b");
    // A lone surrogate and a value past U+10FFFF have no UTF-8 form, so both become U+FFFD and the
    // "a" before them survives.
    EXPECT_EQ(toUTF8(std::u32string{U'a', 0xD800, 0x110000}), "a\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(toUTF8(toUTF32("")), "");
}

// Comparison depends on process-wide variables, so the fixture owns the object that changes them;
// GoogleTest builds a new fixture for each test.
class LocalizedCompare : public ::testing::Test {
protected:
    // A null argument unsets the variable, while an empty string sets it to an empty value. The
    // locale table below needs both.
    void useLocale(const char* lang, const char* collate = nullptr, const char* all = nullptr) {
        env_.set("LANG", lang ? std::optional<std::string>(lang) : std::nullopt);
        env_.set("LC_COLLATE", collate ? std::optional<std::string>(collate) : std::nullopt);
        env_.set("LC_ALL", all ? std::optional<std::string>(all) : std::nullopt);
    }
    testing_support::ScopedEnv env_;
};

TEST_F(LocalizedCompare, IgnoresCaseAndBreaksTiesByBytes) {
    useLocale("en_US.UTF-8");
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"Apple", "banana", -1},
        {"apple", "Banana", -1},
        {"Zebra", "apple", 1},               // not byte order
        {"resume", "r\u00E9sum\u00E9", -1},  // accents count
        {"A", "a", -1},                      // equal but for case: the bytes decide
        {"a", "a", 0},
        {"", "a", -1},
        {"e\u0301", "\u00E9", -1},  // canonically equal: still ordered by bytes
        {"item 2", "item 10", 1},   // no numeric ordering
    };
    for (const auto& c : cases) {
        const int forward = localizedCompare(c.a, c.b);
        const int backward = localizedCompare(c.b, c.a);
        // The result may have any magnitude, so it is reduced to -1, 0 or 1 before the check. The
        // swapped call must give the opposite sign, which std::sort relies on for a consistent
        // order.
        EXPECT_EQ((forward > 0) - (forward < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ((backward > 0) - (backward < 0), -c.sign) << c.b << " vs " << c.a;
    }

    // The outcome does not depend on the sort being stable, since no two names compare equal:
    // bytes put "Apple" before "apple", and the accent puts "ápple" after both.
    std::vector<std::string> names = {"banana", "\u00E1pple", "Zebra", "apple", "Apple"};
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return localizedCompare(a, b) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"Apple", "apple", "\u00E1pple", "banana", "Zebra"}));
}

TEST_F(LocalizedCompare, StandardOrderComparesDigitRunsByValue) {
    // The digit runs compare as 9 < 10 < 100 whatever the case of the word before them. The two
    // names with 9 differ in case alone and need the tie-break.
    std::vector<std::string> names = {"printer 10", "Printer 9", "Printer 100", "printer 9"};
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return localizedStandardCompare(a, b) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"Printer 9", "printer 9", "printer 10", "Printer 100"}));
    // The plain order compares digits as text, so "10" comes before "9".
    EXPECT_LT(localizedCompare("Printer 10", "Printer 9"), 0);
}

TEST_F(LocalizedCompare, FollowsTheLocaleNamedByTheEnvironment) {
    // Swedish sorts "ö" after "z"; German and the root order sort it with "o".
    const struct {
        const char* lang;
        const char* collate;
        const char* all;
        int sign;
    } cases[] = {
        {"sv_SE.UTF-8", nullptr, nullptr, 1},
        {"de_DE.UTF-8", nullptr, nullptr, -1},
        {"sv_SE", nullptr, nullptr, 1},
        {"de_DE.UTF-8", "sv_SE.UTF-8", nullptr, 1},  // LC_COLLATE over LANG
        {"sv_SE.UTF-8", "de_DE.UTF-8", nullptr, -1},
        {"de_DE.UTF-8", "de_DE.UTF-8", "sv_SE.UTF-8", 1},  // LC_ALL over both
        {"sv_SE.UTF-8", nullptr, "C", -1},                 // "C" is the root order
        {"sv_SE.UTF-8", nullptr, "POSIX", -1},
        {"sv_SE.UTF-8", "", "", 1},  // empty values are skipped
        {nullptr, nullptr, nullptr, -1},
        {"xx_YY.UTF-8", nullptr, nullptr, -1},  // unknown locale: root order
    };
    for (const auto& c : cases) {
        // The locale changes from row to row within one process, so a locale remembered from the
        // first comparison would fail the second row.
        useLocale(c.lang, c.collate, c.all);
        // The sign is 1 when "ö" sorts after "z" and -1 when it sorts with "o".
        const int order = localizedCompare("\u00F6l", "zebra");
        EXPECT_EQ((order > 0) - (order < 0), c.sign)
            << "LANG=" << (c.lang ? c.lang : "-") << " LC_COLLATE=" << (c.collate ? c.collate : "-")
            << " LC_ALL=" << (c.all ? c.all : "-");
    }
}

}  // namespace
