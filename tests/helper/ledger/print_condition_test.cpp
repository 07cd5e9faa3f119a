// Condition codes are printed on paper and typed back by people, and they key every ledger row: the encoding,
// the forgiving normalisation and the identity they rest on must never drift.
#include "helper/ledger/print_condition.h"

#include "platform/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ledger;

namespace {

using Field = PrintCondition::Field;
using Source = PrintCondition::FieldSource;

// Builds a field with the parts a test does not care about filled in. An empty label is replaced
// by "Label", so this helper cannot make a field with an empty one. The label is tested for
// emptiness before it is moved from.
Field field(std::string key, std::string value, Source source = Source::userDeclared, std::string label = "") {
    return Field{std::move(key), label.empty() ? "Label" : std::move(label), std::move(value), source};
}

// Forty bits are ten hex digits and make eight groups of five bits, one character each. The digits
// 0123456789 split into the groups 0, 4, 17, 20, 10, 25, 28 and 9. The alphabet is 0 to 9 and then
// the letters without I, L, O and U, so these give 0, 4, H, M, A, S, W and 9.
TEST(ConditionCode, EncodesTheFirstFortyBitsOfADigest) {
    struct Case {
        std::string digits;
        std::string code;
    };
    // Digits after the tenth have no influence, as the two long entries with different tails show.
    // Shorter input yields only complete groups: "abc" gives the byte ab, whose top five bits are
    // 21, which is N.
    const std::vector<Case> cases = {
        {"0123456789", "04HMASW9"},
        {"ffffffffff", "ZZZZZZZZ"},
        {"FFFFFFFFFF", "ZZZZZZZZ"},
        {"ff", "Z"},   // 8 bits: one 5-bit group, 3 bits dropped
        {"abc", "N"},  // the lone c is ignored
        {"", ""},
        {"0g12345678", ""},   // stops at the first pair that is not a byte
        {"01g2345678", "0"},  // one byte read, then a bad pair
        {"0123456789abcdef", "04HMASW9"},
        {"ABCDEF0123", "NF6YY093"},
        {"abcdef0123", "NF6YY093"},
        {"0c2dd9bed0ffffffffffffffffffffffffffffffffffffffffffffffffffffff", "1GPXKFPG"},
        {"0c2dd9bed0000000000000000000000000000000000000000000000000000000", "1GPXKFPG"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConditionCode::encode(c.digits), c.code) << c.digits;
}

TEST(ConditionCode, MakesCodesFromCanonicalFieldsInOrder) {
    const PrintCondition versionOnly("any", {field("processVersion", "11.0", Source::machineRead)});
    // The hashed text is made of key=value strings. The first ten digits of the resulting identity
    // are the ones the table above encodes as 1GPXKFPG, which ties the two steps together.
    EXPECT_EQ(versionOnly.canonicalFields(), (std::vector<std::string>{"processVersion=11.0"}));
    EXPECT_TRUE(versionOnly.identity().starts_with("0c2dd9bed0")) << versionOnly.identity();
    EXPECT_EQ(versionOnly.identity().size(), 64u);
    EXPECT_EQ(versionOnly.code(), "1GPXKFPG");

    struct Case {
        std::vector<std::string> fields;
        std::string code;
    };
    // The second entry only swaps two fields and the third only adds a space, and both change the
    // code. Fields must therefore reach make in a fixed order and with their values unaltered.
    const std::vector<Case> cases = {
        {{"processVersion=11.0", "printer=Studio 1", "process=platinum"}, "MVXGHWNE"},
        {{"printer=Studio 1", "processVersion=11.0", "process=platinum"}, "QW8D8BW3"},
        {{"processVersion=11.0", "printer= Studio 1", "process=platinum"}, "W4CXPE2N"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConditionCode::make(c.fields), c.code) << testing::PrintToString(c.fields);
}

TEST(ConditionCode, NormalizesWhatPeopleType) {
    struct Case {
        std::string typed;
        std::string normalized;
    };
    const std::vector<Case> cases = {
        {"mvxg-hwne", "MVXGHWNE"},
        {"MVXGHWNE", "MVXGHWNE"},
        {"mvxg_hwne.", "MVXGHWNE"},
        {" ab cd ef gh ", "ABCDEFGH"},
        {"oOiIlL", "001111"},
        {"uU!?*", ""},
        {"straße", "STRASSE"},  // full upper-casing: one character becomes two
        {"ı", "1"},             // dotless i upper-cases to I
        {"A\u0301BC", "BC"},    // an accented letter is one character, and not a code character
        {"Ａ1", "1"},           // full-width letters are not the alphabet's
        {"ab\r\ncd", "ABCD"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ConditionCode::normalize(c.typed), c.normalized) << c.typed;
    // Every encoded code normalises to itself.
    EXPECT_EQ(ConditionCode::normalize(ConditionCode::encode("0123456789")), "04HMASW9");
}

TEST(ConditionCode, MatchesTypedAgainstPrintedCodes) {
    EXPECT_TRUE(ConditionCode::matches("mvxg-hwne.", "MVXGHWNE"));
    // Both sides are normalized, so the printed text may be in lower case or carry separators too.
    EXPECT_TRUE(ConditionCode::matches("MVXGHWNE", "mvxghwne"));
    EXPECT_FALSE(ConditionCode::matches("MVXGHWNF", "MVXGHWNE"));
    // An empty printed code matches nothing, not even empty input. That refusal looks at the
    // printed text as given, so "--" gets past it and then equals the empty typed text.
    EXPECT_FALSE(ConditionCode::matches("", ""));
    EXPECT_FALSE(ConditionCode::matches("MVXGHWNE", ""));
    EXPECT_FALSE(ConditionCode::matches("", "MVXGHWNE"));
    EXPECT_TRUE(ConditionCode::matches("", "--"));  // a printed text that normalises to nothing

    const PrintCondition condition("x", {field("processVersion", "11.0", Source::machineRead)});
    EXPECT_TRUE(condition.matchesPrintedCode("1gpx-kfpg"));
    EXPECT_TRUE(condition.matchesPrintedCode("igpxkfpg"));  // I read as 1
    // The lengths must agree: the first seven characters of a code are not enough.
    EXPECT_FALSE(condition.matchesPrintedCode("1GPXKFP"));
}

TEST(PrintCondition, NameTakesNoPartInIdentityOrCode) {
    const std::vector<Field> fields = {field("printer", "Studio 1"), field("process", "platinum")};
    const PrintCondition first("First", fields);
    const PrintCondition second("Second", fields);
    EXPECT_EQ(first.identity(), second.identity());
    EXPECT_EQ(first.code(), second.code());
    // Equality does compare the name, so two conditions can share a code and still differ. Use the
    // identity, not ==, to ask whether the settings are the same.
    EXPECT_NE(first, second);
    // Labels and sources do not count either.
    const PrintCondition relabelled(
        "First", {field("printer", "Studio 1", Source::machineRead, "Other"), field("process", "platinum")});
    EXPECT_EQ(relabelled.code(), first.code());
}

TEST(PrintCondition, FooterLeavesOutAnEmptyNote) {
    const PrintCondition condition("Platinum on Arches", {field("processVersion", "11.0", Source::machineRead),
                                                          field("printer", "Studio 1"), field("process", "platinum")});
    EXPECT_EQ(condition.footer(3, "2026-08-12"),
              "condition MVXGHWNE  -  curve v3  -  2026-08-12  -  Platinum on Arches");
    // A note that is present but empty is treated like no note; otherwise two separators would
    // stand next to each other.
    EXPECT_EQ(condition.footer(3, "2026-08-12", std::string()),
              "condition MVXGHWNE  -  curve v3  -  2026-08-12  -  Platinum on Arches");
    // The note goes between the date and the name, which stays last.
    EXPECT_EQ(condition.footer(12, "2026-08-12", std::string("verify")),
              "condition MVXGHWNE  -  curve v12  -  2026-08-12  -  verify  -  Platinum on Arches");
    EXPECT_EQ(PrintCondition::footerSeparator, "  -  ");
}

TEST(PrintCondition, VerifiabilitySummaryCoversEveryMix) {
    struct Case {
        std::int64_t machine;
        std::int64_t hand;
        std::string text;
    };
    // The wording depends on which count is zero: both, the hand count, the machine count or
    // neither. In the mixed case 2 and 5 give the total of 7. There is no singular form, so a
    // single setting still reads "All 1 settings".
    const std::vector<Case> cases = {
        {0, 0, "This condition records nothing yet."},
        {1, 0, "All 1 settings in this condition were read by the software."},
        {4, 0, "All 4 settings in this condition were read by the software."},
        {0, 3,
         "All 3 settings in this condition were entered by hand. The code will catch a change you tell it about; it "
         "cannot catch one you forget."},
        {2, 5,
         "2 of 7 settings were read by the software; the other 5 were entered by hand. A change to one of those is "
         "only caught if it gets recorded."},
    };
    for (const auto& c : cases) {
        const PrintCondition::Verifiability counts{c.machine, c.hand};
        EXPECT_EQ(counts.total(), c.machine + c.hand);
        EXPECT_EQ(counts.summary(), c.text);
    }
    // The counts come from the source of each field alone: one machineRead and two userDeclared
    // give 1 and 2.
    const PrintCondition condition("x", {field("a", "1", Source::machineRead), field("b", "2"), field("c", "3")});
    EXPECT_EQ(condition.verifiability(), (PrintCondition::Verifiability{1, 2}));
}

TEST(PrintCondition, JsonFormRoundTripsAndRefusesBadFields) {
    const PrintCondition condition("Platinum / Arches", {field("paper", "Baryta", Source::userDeclared, "Paper"),
                                                         field("processVersion", "11.0", Source::machineRead)});
    // Equality covers name, keys, labels, values and sources, so one comparison shows that none of
    // them is lost on the way through JSON.
    EXPECT_EQ(conditionFromJson(toJson(condition)), condition);
    EXPECT_EQ(fieldsFromJson(toJson(condition.fields())), condition.fields());

    // Each text is valid JSON, so parsing succeeds and the error has to come from the conversion
    // to fields. A missing or unknown source is refused, not replaced by a default, since the
    // source decides how a setting is counted.
    const std::vector<std::string> bad = {
        R"([{"key":"paper","label":"Paper","value":"Baryta"}])",                        // no source
        R"([{"key":"paper","label":"Paper","value":"Baryta","source":"guessed"}])",     // unknown source
        R"([{"key":"paper","label":"Paper","value":7,"source":"userDeclared"}])",       // value not text
        R"([{"key":"paper","label":null,"value":"Baryta","source":"userDeclared"}])",   // null label
        R"({"key":"paper","label":"Paper","value":"Baryta","source":"userDeclared"})",  // not an array
        R"([["paper","Paper","Baryta","userDeclared"]])",                               // not objects
    };
    for (const auto& text : bad) EXPECT_THROW(fieldsFromJson(platform::parseJson(text)), platform::JsonError) << text;
    // The empty field list is no obstacle here; what is lacking is the name.
    EXPECT_THROW(conditionFromJson(platform::parseJson(R"({"fields":[]})")), platform::JsonError);
    EXPECT_EQ(fieldSourceFromRawValue("machineRead"), Source::machineRead);
    // The raw value is case-sensitive, and an unknown one gives an empty result here, while
    // reading it as part of a field throws.
    EXPECT_EQ(fieldSourceFromRawValue("MachineRead"), std::nullopt);
}

}  // namespace
