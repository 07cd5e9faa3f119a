/*
 * Pins down how JSON text is parsed, decoded into C++ types and encoded again, mostly by comparing
 * whole strings, error messages included. Text goes through parseJson into a Json value, the
 * json:: helpers then read typed values out of it, and encodeJson turns a value back into text.
 * Several tests close the loop by parsing what was just encoded. Failures are expected as
 * JsonError, and errorOf turns the exception into text so a table can list it beside the input.
 * The tests share no mutable state, so they can run in any order.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>

namespace {

using platform::encodeJson;
using platform::Json;
using platform::JsonEncodeOptions;
using platform::JsonError;
using platform::JsonStyle;
using platform::parseJson;
namespace json = platform::json;

// The message of the JsonError that f throws, or "no error".
template <class F>
std::string errorOf(F&& f) {
    try {
        // An exception of another type is not caught here: it leaves the helper and fails the
        // test, so a library error that slips through unconverted is noticed.
        f();
    } catch (const JsonError& e) {
        // The text is copied into the returned string before the exception object, which owns it,
        // is destroyed.
        return e.what();
    }
    return "no error";
}

TEST(ParseJson, ReadsValidDocuments) {
    const Json doc = parseJson(R"({"a": [1, -2, 2.5, 7.0, true, null, "x\u00e9\/"], "b": {}})");
    EXPECT_EQ(doc["a"][0].type(), Json::value_t::number_unsigned);
    EXPECT_EQ(doc["a"][1].get<long long>(), -2);
    EXPECT_EQ(doc["a"][3].type(), Json::value_t::number_float) << "7.0 stays a double";
    EXPECT_EQ(doc["a"][6].get<std::string>(), "x\u00E9/");
    EXPECT_TRUE(doc["b"].is_object());
}

TEST(ParseJson, RejectsMalformedTextWithAJsonError) {
    // Covers near-JSON that lenient parsers let through, such as trailing commas, single quotes,
    // comments and NaN, as well as 1e400, which overflows a double. The strings near the end hold
    // a raw tab, the byte FF, which cannot occur in UTF-8, and ED A0 80, the encoded surrogate
    // U+D800.
    for (const std::string text :
         {"", " ", "{", "[1,]", "{'a':1}", "{\"a\" 1}", "nan", "NaN", "Infinity", "1e400", "[1] x", "/* note */ 1",
          "\"tab\there\"", "\"\xFF\"", "\"\xED\xA0\x80\"", "01", "{\"a\":1,}"}) {
        const std::string message = errorOf([&] { parseJson(text); });
        EXPECT_NE(message, "no error") << text;
        // The JSON library starts its own messages with this prefix; finding it would mean its
        // wording reached the caller unchanged.
        EXPECT_EQ(message.find("[json.exception"), std::string::npos) << message;
    }
    // The comma before the closing bracket is the error, and it sits after the newline, so the
    // message has to count lines rather than report the first one.
    EXPECT_NE(errorOf([] { parseJson("[1,\n2,]"); }).find("line 2"), std::string::npos) << "the place is named";
}

TEST(ParseJson, LimitsNestingDepth) {
    // nested(2) gives "[[]]", so the argument is exactly the number of levels.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(encodeJson(parseJson(nested(512))), nested(512));
    EXPECT_EQ(errorOf([&] { parseJson(nested(513)); }), "too many nested arrays or objects (more than 512 levels)");
    // This text is unclosed as well as far too deep, so either fault may be reported; what counts
    // is that a million levels end in a JsonError and not in an exhausted stack.
    EXPECT_NE(errorOf([&] { parseJson(std::string(1000000, '{')); }), "no error");
    // The real depth is one. The 600 brackets sit in a string, followed by an escaped quote and a
    // brace; a depth count that took \" for the end of the string would go wrong from there on.
    const std::string inText = "[\"" + std::string(600, '[') + "\\\"{\"]";
    EXPECT_EQ(parseJson(inText)[0], std::string(600, '[') + "\"{") << "brackets inside strings do not count";
}

TEST(JsonDecode, IntegersMustBeWholeNumbers) {
    // The limits come in pairs around the edge of each type: 9223372036854775807 fits a long long
    // while 18446744073709551615 fits just an unsigned one, and 2147483647 fits an int while
    // 2147483648 does not.
    const Json doc = parseJson(R"({"i": 7, "f": 7.0, "neg": -3, "half": 7.5, "text": "7", "flag": true, "nil": null,
        "huge": 1e30, "max": 9223372036854775807, "over": 18446744073709551615, "min": -9223372036854775808,
        "intMax": 2147483647, "intOver": 2147483648, "intMin": -2147483648})");
    const struct {
        const char* key;
        // An empty optional means the read must throw. Note that 7.0 counts as whole and reads as
        // 7, while the string "7" is refused rather than converted.
        std::optional<long long> expected;
    } cases[] = {
        {"i", 7},
        {"f", 7},
        {"neg", -3},
        {"half", std::nullopt},
        {"text", std::nullopt},
        {"flag", std::nullopt},
        {"huge", std::nullopt},
        {"over", std::nullopt},
        {"max", std::numeric_limits<long long>::max()},
        {"min", std::numeric_limits<long long>::min()},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(json::get<long long>(doc, c.key), *c.expected) << c.key;
        } else {
            EXPECT_THROW(json::get<long long>(doc, c.key), JsonError) << c.key;
        }
    }
    EXPECT_EQ(json::get<int>(doc, "intMax"), 2147483647);
    EXPECT_EQ(json::get<int>(doc, "intMin"), -2147483648LL);
    // The range is spelled out when the number is whole but too large for the requested type; the
    // 7.5 case below gets the shorter message, since no range would help there.
    EXPECT_EQ(errorOf([&] { json::get<int>(doc, "intOver"); }),
              "key \"intOver\": expected an integer from -2147483648 to 2147483647, found 2147483648");

    const Json window = parseJson(R"({"avgWindowSize": 7.5})");
    EXPECT_EQ(errorOf([&] { json::get<int>(window, "avgWindowSize"); }),
              "key \"avgWindowSize\": expected an integer, found 7.5");
    EXPECT_EQ(errorOf([&] { json::get<long long>(doc, "text"); }), "key \"text\": expected an integer, found \"7\"");
}

TEST(JsonDecode, OtherTypesAreStrict) {
    const Json doc = parseJson(R"({"i": 7, "d": -2.5, "small": 1e-05, "t": true, "one": 1, "s": "x",
        "strNum": "1.5", "arr": [1], "obj": {"k": 1}})");
    // Widening goes one way: an integer is accepted as a double, but a bool or a numeric string is
    // not.
    EXPECT_EQ(json::get<double>(doc, "i"), 7.0) << "a double field accepts integers";
    EXPECT_EQ(json::get<double>(doc, "d"), -2.5);
    EXPECT_EQ(json::get<double>(doc, "small"), 1e-05);
    EXPECT_TRUE(json::get<bool>(doc, "t"));
    EXPECT_EQ(json::get<std::string>(doc, "s"), "x");
    // Comparing addresses shows that asObject and asArray hand back the element inside doc and not
    // a copy, so the result is valid no longer than doc is.
    EXPECT_EQ(&json::asObject(doc["obj"], "obj"), &doc["obj"]);
    EXPECT_EQ(&json::asArray(doc["arr"], "arr"), &doc["arr"]);

    // Each row asks for a different type, so the calls are wrapped in std::function to fit one
    // table. Scalars are quoted in the message by value, arrays and objects by kind alone.
    const struct {
        std::function<void()> decode;
        const char* message;
    } failures[] = {
        {[&] { json::get<bool>(doc, "one"); }, "key \"one\": expected true or false, found 1"},
        {[&] { json::get<bool>(doc, "s"); }, "key \"s\": expected true or false, found \"x\""},
        {[&] { json::get<double>(doc, "strNum"); }, "key \"strNum\": expected a number, found \"1.5\""},
        {[&] { json::get<double>(doc, "t"); }, "key \"t\": expected a number, found true"},
        {[&] { json::get<std::string>(doc, "i"); }, "key \"i\": expected a string, found 7"},
        {[&] { json::get<std::string>(doc, "arr"); }, "key \"arr\": expected a string, found an array"},
        {[&] { json::asArray(doc["obj"], "obj"); }, "key \"obj\": expected an array, found an object"},
        {[&] { json::asObject(doc["arr"], "arr"); }, "key \"arr\": expected an object, found an array"},
    };
    for (const auto& f : failures) EXPECT_EQ(errorOf(f.decode), f.message);

    // The nested braces form a pair that starts with a string, so the library builds an object
    // with the key "s". Its 60 characters are cut to 40, and the dots stand outside the closing
    // quote.
    const Json longText = {{"s", std::string(60, 'a')}};
    EXPECT_EQ(errorOf([&] { json::get<int>(longText, "s"); }),
              "key \"s\": expected an integer, found \"" + std::string(40, 'a') + "\"...");
}

TEST(JsonDecode, RequiredAndOptionalKeys) {
    const Json doc = parseJson(R"({"present": 3, "nil": null, "list": [1, 2.5], "bad": [1, "x"]})");
    EXPECT_EQ(json::required(doc, "present"), 3);
    // An absent key and a key holding null are both refused by required, but with different
    // messages, so a reader can tell which one occurred.
    EXPECT_EQ(errorOf([&] { json::required(doc, "absent"); }), "key \"absent\": missing");
    EXPECT_EQ(errorOf([&] { json::required(doc, "nil"); }), "key \"nil\": expected a value, found null");
    EXPECT_EQ(errorOf([&] { json::required(Json::array(), "k"); }),
              "key \"k\": expected an object to hold it, found an array");

    // The result is a pointer, null for an absent key and for a null value alike; otherwise it
    // points into doc, as the address comparison below shows.
    EXPECT_EQ(json::optional(doc, "absent"), nullptr);
    EXPECT_EQ(json::optional(doc, "nil"), nullptr);
    EXPECT_EQ(json::optional(doc, "present"), &doc["present"]);
    // Optional refers to the key, not to its holder: looking a key up in something that is not an
    // object is still an error.
    EXPECT_THROW(json::optional(Json(5), "k"), JsonError);

    EXPECT_EQ(json::getOptional<int>(doc, "present"), 3);
    EXPECT_EQ(json::getOptional<int>(doc, "absent"), std::nullopt);
    EXPECT_EQ(json::getOptional<int>(doc, "nil"), std::nullopt);
    // A value of the wrong type is not treated as absent, so a mistyped setting cannot silently
    // fall back to a default.
    EXPECT_THROW(json::getOptional<bool>(doc, "present"), JsonError) << "present but of the wrong type";

    EXPECT_EQ(json::getArray<double>(doc, "list"), (std::vector<double>{1.0, 2.5}));
    // The message names the array's key without an index, unlike json::integers, which adds the
    // position of the element.
    EXPECT_EQ(errorOf([&] { json::getArray<int>(doc, "list"); }), "key \"list\": expected an integer, found 2.5");
    EXPECT_EQ(errorOf([&] { json::getArray<int>(doc, "present"); }), "key \"present\": expected an array, found 3");
    EXPECT_THROW(json::getArray<int>(doc, "absent"), JsonError);
    EXPECT_EQ(json::getOptionalArray<int>(doc, "absent"), std::nullopt);
    EXPECT_EQ(json::getOptionalArray<int>(doc, "nil"), std::nullopt);
    // One bad element rejects the whole array, even though the 1 before it converts.
    EXPECT_THROW(json::getOptionalArray<int>(doc, "bad"), JsonError);
}

// Readers that word their own messages share these conversions: each refusal is told apart.
TEST(JsonDecode, ConversionsNameTheirRefusal) {
    using json::Refusal;
    struct Case {
        const char* text;
        // Empty in these three columns means that the conversion succeeds.
        std::optional<Refusal> asInteger;
        std::optional<Refusal> asNumber;
        std::optional<Refusal> asBoolean;
    };
    // The integer column separates two reasons: 2.5 is not whole, while 1e30 is whole but too
    // large. 9223372036854775808 is one above the largest long long, and its negative is exactly
    // the smallest, which is accepted.
    const Case cases[] = {
        {"7", std::nullopt, std::nullopt, Refusal::wrongType},
        {"7.0", std::nullopt, std::nullopt, Refusal::wrongType},
        {"2.5", Refusal::notWhole, std::nullopt, Refusal::wrongType},
        {"1e30", Refusal::outOfRange, std::nullopt, Refusal::wrongType},
        {"9223372036854775808", Refusal::outOfRange, std::nullopt, Refusal::wrongType},
        {"-9223372036854775808", std::nullopt, std::nullopt, Refusal::wrongType},
        {"\"1\"", Refusal::wrongType, Refusal::wrongType, Refusal::wrongType},
        {"null", Refusal::wrongType, Refusal::wrongType, Refusal::wrongType},
        {"true", Refusal::wrongType, Refusal::wrongType, std::nullopt},
        {"[1]", Refusal::wrongType, Refusal::wrongType, Refusal::wrongType},
    };
    for (const Case& c : cases) {
        const Json value = parseJson(c.text);
        // These conversions report a refusal in their result instead of throwing, which lets the
        // caller choose the wording.
        EXPECT_EQ(json::toInteger(value).refusal, c.asInteger) << c.text;
        EXPECT_EQ(json::toNumber(value).refusal, c.asNumber) << c.text;
        EXPECT_EQ(json::toBoolean(value).refusal, c.asBoolean) << c.text;
    }
    EXPECT_EQ(json::toInteger(parseJson("-9223372036854775808")).value, std::numeric_limits<long long>::min());
    EXPECT_EQ(json::toInteger(parseJson("7.0")).value, 7);
    // An infinity can only be handed over in a value; it comes back with its refusal so a reader can choose.
    const auto infinite = json::toNumber(Json(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(infinite.refusal, Refusal::notFinite);
    EXPECT_EQ(infinite.value, std::numeric_limits<double>::infinity());
    // As an integer, infinity is refused as not whole; notFinite is what toNumber reports for it.
    EXPECT_EQ(json::toInteger(Json(std::numeric_limits<double>::infinity())).refusal, Refusal::notWhole);
}

TEST(JsonDecode, KeyPathsNameWhereAValueSits) {
    // An empty parent path adds no leading dot, so top-level keys need no special case. Elements
    // are appended in brackets, and the two helpers can be nested in either order.
    EXPECT_EQ(json::keyPath("", "patches"), "patches");
    EXPECT_EQ(json::keyPath(json::elementPath("patches", 3), "sample_rect_norm"), "patches[3].sample_rect_norm");
    EXPECT_EQ(json::elementPath(json::keyPath("edits", "toneCurve"), 1), "edits.toneCurve[1]");

    const Json doc = parseJson(R"({"geometry": {"nil": null, "cells": [[1, 2], [3, "4"]], "names": ["a", 2]}})");
    const Json& geometry = doc["geometry"];
    // The second argument is the path of the holder itself. It serves the message, while the
    // lookup uses just the last argument.
    EXPECT_EQ(errorOf([&] { json::required(geometry, "geometry", "pitch"); }), "key \"geometry.pitch\": missing");
    EXPECT_EQ(errorOf([&] { json::required(geometry, "geometry", "nil"); }),
              "key \"geometry.nil\": expected a value, found null");
    // The caller passes the path of the array and the helper appends the index, so the "4" at
    // position 1 of cells[1] is reported as geometry.cells[1][1].
    EXPECT_EQ(json::integers(geometry["cells"][0], "geometry.cells[0]"), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(errorOf([&] { json::integers(geometry["cells"][1], "geometry.cells[1]"); }),
              "key \"geometry.cells[1][1]\": expected an integer, found \"4\"");
    EXPECT_EQ(errorOf([&] { json::strings(geometry["names"], "geometry.names"); }),
              "key \"geometry.names[1]\": expected a string, found 2");
    EXPECT_EQ(errorOf([&] { json::numbers(geometry, "geometry"); }),
              "key \"geometry\": expected an array, found an object");
    // The text is valid JSON, so it is the top-level type that is refused, and with no key to name
    // the message speaks of the document.
    EXPECT_EQ(errorOf([] { json::parseObjectDocument("[1]"); }), "the document is not a JSON object");
}

TEST(JsonDecode, DescribesAFoundValueInAFewWords) {
    // Strings are cut after 40 bytes, on a character boundary.
    const std::string fortyOneBytes = "\u00e9" + std::string(39, 'a');
    // é takes two bytes in UTF-8. The first string has 2 + 39 = 41 bytes and is cut after é and 38
    // letters, exactly 40. In the second, é fills bytes 40 and 41, so a cut at 40 would split it
    // and the text ends after 39 letters.
    const std::string cutInsideACharacter = std::string(39, 'a') + "\u00e9z";
    // A string of exactly 40 bytes is shown whole, without dots. A whole double such as 2.0
    // appears as 2, and slashes stay unescaped.
    const struct {
        Json value;
        std::string expected;
    } cases[] = {
        {nullptr, "null"},
        {true, "true"},
        {-7, "-7"},
        {Json(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
        {2.0, "2"},
        {2.5, "2.5"},
        {"say \"hi\"/\n", "\"say \\\"hi\\\"/\\n\""},
        {std::string(40, 'a'), "\"" + std::string(40, 'a') + "\""},
        {fortyOneBytes, "\"\u00e9" + std::string(38, 'a') + "\"..."},
        {cutInsideACharacter, "\"" + std::string(39, 'a') + "\"..."},
        {Json::array({1, 2}), "an array"},
        {Json::object(), "an object"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::describe(c.value), c.expected) << c.value.dump();
}

// One document with every kind of value, nested, including empty containers at two depths.
Json sampleDocument() {
    // The keys go in unsorted and one string holds a slash, so the expected texts also show the
    // key order and the slash escaping. Changing a value here means updating the three literals in
    // WritesEachStyleExactly.
    Json doc = Json::object();
    doc["name"] = "a/b";
    doc["list"] = Json::array({1, 2.5, true, nullptr, "x"});
    doc["empty"] = Json::array();
    doc["none"] = Json::object();
    // A list of pairs that each start with a string becomes an object. The inner containers are
    // built by name, because bare braces would leave their kind to the library's guess.
    doc["nested"] = {{"x", 1.0}, {"deep", Json::array({Json::array(), Json::object()})}};
    return doc;
}

TEST(EncodeJson, WritesEachStyleExactly) {
    const Json doc = sampleDocument();
    EXPECT_EQ(encodeJson(doc),
              R"({"empty":[],"list":[1,2.5,true,null,"x"],"name":"a/b","nested":{"deep":[[],{}],"x":1},"none":{}})");

    // Two spaces per level and no space before the colon; empty containers stay on one line at
    // both depths.
    EXPECT_EQ(encodeJson(doc, {.style = JsonStyle::pretty}),
              "{\n"
              "  \"empty\": [],\n"
              "  \"list\": [\n"
              "    1,\n"
              "    2.5,\n"
              "    true,\n"
              "    null,\n"
              "    \"x\"\n"
              "  ],\n"
              "  \"name\": \"a/b\",\n"
              "  \"nested\": {\n"
              "    \"deep\": [\n"
              "      [],\n"
              "      {}\n"
              "    ],\n"
              "    \"x\": 1\n"
              "  },\n"
              "  \"none\": {}\n"
              "}");

    // This style differs in three ways: a space before the colon, escaped slashes without asking
    // for them, and empty containers spread over three lines with a blank one in the middle.
    EXPECT_EQ(encodeJson(doc, {.style = JsonStyle::applePretty}),
              "{\n"
              "  \"empty\" : [\n"
              "\n"
              "  ],\n"
              "  \"list\" : [\n"
              "    1,\n"
              "    2.5,\n"
              "    true,\n"
              "    null,\n"
              "    \"x\"\n"
              "  ],\n"
              "  \"name\" : \"a\\/b\",\n"
              "  \"nested\" : {\n"
              "    \"deep\" : [\n"
              "      [\n"
              "\n"
              "      ],\n"
              "      {\n"
              "\n"
              "      }\n"
              "    ],\n"
              "    \"x\" : 1\n"
              "  },\n"
              "  \"none\" : {\n"
              "\n"
              "  }\n"
              "}");

    EXPECT_EQ(encodeJson(Json::array(), {.style = JsonStyle::applePretty}), "[\n\n]");
    EXPECT_EQ(encodeJson(Json::object(), {.style = JsonStyle::applePretty}), "{\n\n}");
    EXPECT_EQ(encodeJson(Json::array(), {.style = JsonStyle::pretty}), "[]");
    EXPECT_EQ(encodeJson(Json::object()), "{}");
    EXPECT_EQ(encodeJson(Json(3), {.style = JsonStyle::applePretty}), "3");
    // Slash escaping can also be switched on by itself, here with the default compact style.
    EXPECT_EQ(encodeJson(Json("/"), {.escapeSlashes = true}), "\"\\/\"");

    // The nested 1.0 is written as 1 and comes back as an integer; the comparison still holds
    // because the library compares numbers by value across its number types.
    for (const auto style : {JsonStyle::compact, JsonStyle::pretty, JsonStyle::applePretty})
        EXPECT_EQ(parseJson(encodeJson(doc, {.style = style})), doc) << "reads back";
}

TEST(EncodeJson, SortsKeysByBytes) {
    // Upper case sorts before lower case (B is 42 hex, a is 61), a prefix before the longer key,
    // and é last because its first byte is C3. No locale is involved.
    const Json doc = {{"b", 1}, {"a", 2}, {"B", 3}, {"\u00E9", 4}, {"aa", 5}};
    EXPECT_EQ(encodeJson(doc), "{\"B\":3,\"a\":2,\"aa\":5,\"b\":1,\"\u00E9\":4}");
}

TEST(EncodeJson, WritesNumbersInTheirShortestForm) {
    // Plain digits are kept at 0.0001 and 9007199254740992, while 1e-05 and 1e16 use an exponent.
    // Negative zero keeps its sign, and 0.1 + 0.2 needs 17 digits to read back as the same double.
    // The 64-bit integer limits keep all their digits, which a detour through double would lose.
    const struct {
        Json value;
        const char* text;
    } cases[] = {
        {1.0, "1"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456.789, "123456.789"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {1.5e-07, "1.5e-07"},
        {9007199254740992.0, "9007199254740992"},
        {1e16, "1e+16"},
        {1e22, "1e+22"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-7, "-7"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeJson(c.value), c.text);

    // The fixed seed gives the same sequence on each run, so a failing value can be reproduced.
    std::mt19937_64 random(7);
    for (int i = 0; i < 5000; ++i) {
        // Taking 64 random bits as a double spreads the values over the whole exponent range,
        // which drawing from an interval would not.
        const double value = std::bit_cast<double>(random());
        // Bit patterns that form NaN or an infinity are skipped, since the encoder refuses them.
        if (!std::isfinite(value)) continue;
        const Json back = parseJson(encodeJson(Json::array({value})));
        // The comparison is exact, without tolerance. A whole value written without a point may
        // come back as an integer, which asDouble accepts too.
        EXPECT_EQ(json::asDouble(back[0], "value"), value) << encodeJson(value);
    }
}

TEST(EncodeJson, EscapesStrings) {
    const std::string text = "q\" b\\ s/ \b\f\n\r\t \x01\x1F\x7F \u00E9\U0001F44D \u2028";
    EXPECT_EQ(encodeJson(text), "\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0001\\u001f\x7F \u00E9\U0001F44D \u2028\"");
    EXPECT_EQ(encodeJson(text, {.escapeSlashes = true}),
              "\"q\\\" b\\\\ s\\/ \\b\\f\\n\\r\\t \\u0001\\u001f\x7F \u00E9\U0001F44D \u2028\"");
    // The length is given because a string built from the pointer alone would stop at the zero
    // byte.
    EXPECT_EQ(encodeJson(std::string("a\0b", 3)), "\"a\\u0000b\"");
    EXPECT_EQ(parseJson(encodeJson(text)), text);
    // Keys are escaped by the same rules as values.
    EXPECT_EQ(encodeJson(Json{{"k/\n", "v"}}, {.style = JsonStyle::applePretty}), "{\n  \"k\\/\\n\" : \"v\"\n}");
}

TEST(EncodeJson, RefusesWhatJsonCannotHold) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The bad numbers are buried in containers so that the path in the message is tested: it joins
    // keys with dots, puts indexes in brackets and starts with [0] when the root is an array. At
    // the root itself there is no key part.
    Json nested = Json::object();
    nested["curve"]["points"] = Json::array({0.5, nan});
    Json inArray = Json::array({Json::object({{"gamma", -inf}})});

    // In the row with the bad key, the broken byte C3 appears in the message as EF BF BD, the
    // UTF-8 replacement character, so the error text itself stays valid UTF-8.
    const struct {
        Json value;
        const char* message;
    } cases[] = {
        {nan, "cannot encode nan in JSON"},
        {inf, "cannot encode inf in JSON"},
        {nested, "key \"curve.points[1]\": cannot encode nan in JSON"},
        {inArray, "key \"[0].gamma\": cannot encode -inf in JSON"},
        {Json{{"name", "a\xFF"}}, "key \"name\": cannot encode a string that is not valid UTF-8"},
        {Json{{"bad\xC3", 1}}, "key \"bad\xEF\xBF\xBD\": cannot encode a string that is not valid UTF-8"},
        {Json::binary({1, 2}), "cannot encode binary data in JSON"},
    };
    for (const auto& c : cases) {
        // Each style must refuse with the same message, so the choice of layout cannot let a bad
        // value through.
        for (const auto style : {JsonStyle::compact, JsonStyle::pretty, JsonStyle::applePretty})
            EXPECT_EQ(errorOf([&] { encodeJson(c.value, {.style = style}); }), c.message);
    }
}

}  // namespace
