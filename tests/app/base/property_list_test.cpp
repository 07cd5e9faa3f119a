// The property-list reader over the Lightroom preference fixtures (written by Python's plistlib, see
// tests/fixtures/app/shell/lightroom/make_preferences.py) and over damaged input.
#include "app/base/property_list.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using base::PropertyListValue;
namespace PropertyList = base::PropertyList;

namespace {

std::string fixtureBytes(const std::string& name) {
    return testing_support::readText(testing_support::fixture("app/shell/lightroom/" + name));
}

// An item that is not a string becomes "?" instead of being dropped, so a wrong kind shows up at
// its own position and the number of items stays comparable.
std::vector<std::string> strings(const PropertyListValue& array) {
    std::vector<std::string> out;
    for (const auto& item : array.array)
        out.push_back(item.kind == PropertyListValue::Kind::string ? item.string : "?");
    return out;
}

// Both forms of a fixture read as the same tree.
class PropertyListForms : public ::testing::TestWithParam<const char*> {};

TEST_P(PropertyListForms, ReadsTheLightroomPreferences) {
    // GetParam() picks downloads.xml.plist or downloads.binary.plist. Both go through the same
    // parse(), which is given nothing but the bytes and so has to tell the two forms apart itself.
    const auto root = PropertyList::parse(fixtureBytes(std::string("downloads.") + GetParam() + ".plist"));
    ASSERT_TRUE(root);
    ASSERT_EQ(root->kind, PropertyListValue::Kind::dictionary);
    std::vector<std::string> keys;
    for (const auto& [key, value] : root->dictionary) keys.push_back(key);
    // Binary dictionaries of plistlib keep the insertion order too.
    EXPECT_EQ(keys, (std::vector<std::string>{"AgSdkPluginLoader_installedPluginPaths",
                                              "AgSdkPluginLoader_disabledPluginPaths", "recentLibraries20",
                                              "windowCount", "showSplash"}));
    const auto* installed = root->find("AgSdkPluginLoader_installedPluginPaths");
    ASSERT_TRUE(installed);
    ASSERT_EQ(installed->kind, PropertyListValue::Kind::array);
    EXPECT_EQ(strings(*installed),
              (std::vector<std::string>{
                  "/Users/zoe/Library/Application Support/Adobe/Lightroom/Modules/PellorLightroom.lrplugin",
                  "/Applications/Other.lrplugin", "/Users/zoe/Downloads/PellorLightroom.lrplugin"}));
    // An entry that is neither text nor a container stays in the tree as Kind::other. A caller can
    // therefore tell a key with such a value from a missing key, for which find() returns nullptr.
    EXPECT_EQ(root->find("windowCount")->kind, PropertyListValue::Kind::other);
    EXPECT_EQ(root->find("showSplash")->kind, PropertyListValue::Kind::other);
    EXPECT_EQ(root->find("missing"), nullptr);
}

TEST_P(PropertyListForms, DecodesTextOutsideASCII) {
    // plistlib stores this string as UTF-16 in the binary form.
    const auto root = PropertyList::parse(fixtureBytes(std::string("add-dir-string.") + GetParam() + ".plist"));
    ASSERT_TRUE(root);
    const auto* value = root->find("AgPluginManager_addPluginDir");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->kind, PropertyListValue::Kind::string);
    EXPECT_EQ(value->string, "/Users/zoë/Plug-ins/PellorLightroom.lrplugin");
}

// Every TEST_P above runs once per value: a test name ending in /0 is the XML form, /1 the binary
// one.
INSTANTIATE_TEST_SUITE_P(XMLAndBinary, PropertyListForms, ::testing::Values("xml", "binary"));

// A binary property list made of the given objects (each already encoded), with one-byte offsets and
// references; the top object is `top`.
std::string binaryList(const std::vector<std::string>& objects, std::uint8_t top = 0) {
    // The layout is header, objects, offset table, trailer. Offsets are cut to one byte, so header
    // and objects together may take at most 255 bytes before an offset wraps. The largest list in
    // these tests puts its table at 8 + 40 * 3 + 2 = 130.
    std::string bytes = "bplist00";
    std::vector<std::uint8_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(static_cast<std::uint8_t>(bytes.size()));
        bytes += object;
    }
    const auto tableOffset = static_cast<std::uint8_t>(bytes.size());
    for (auto offset : offsets) bytes += static_cast<char>(offset);
    // The trailer is 6 zero bytes, 2 widths and 3 eight-byte numbers, 32 bytes in all.
    // RefusesDamagedInput finds these fields by their distance from the end, so changing the order
    // here means changing its indexes too.
    bytes += std::string(6, '\0');
    bytes += '\x01';  // offset width
    bytes += '\x01';  // reference width
    // Appends eight bytes, the highest first: 41 becomes seven zero bytes and then 0x29.
    auto number = [&bytes](std::uint64_t value) {
        for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
    };
    number(objects.size());
    number(top);
    number(tableOffset);
    return bytes;
}

// References are indexes into the list: object 0 is a dictionary with object 1 as key and object 2
// as value, and object 2 is an array of objects 3 and 4. "\x52" and "ab" are separate literals
// because a and b are hex digits and would otherwise be read as part of the escape.
TEST(PropertyListBinary, ReadsHandMadeObjects) {
    // {"k": ["ab", 1]}
    const auto root =
        PropertyList::parseBinary(binaryList({std::string("\xD1\x01\x02", 3), "\x51k", std::string("\xA2\x03\x04", 3),
                                              "\x52"
                                              "ab",
                                              "\x10\x01"}));
    ASSERT_TRUE(root);
    const auto* value = root->find("k");
    ASSERT_TRUE(value);
    ASSERT_EQ(value->kind, PropertyListValue::Kind::array);
    ASSERT_EQ(value->array.size(), 2u);
    EXPECT_EQ(value->array[0].string, "ab");
    EXPECT_EQ(value->array[1].kind, PropertyListValue::Kind::other);
}

TEST(PropertyListBinary, RefusesDamagedInput) {
    const std::string good =
        binaryList({"\x52"
                    "ab"});
    // The undamaged list has to parse first, or a refusal below could not be put down to the
    // damage done to it.
    ASSERT_TRUE(PropertyList::parseBinary(good));

    struct Case {
        const char* what;
        std::string bytes;
    };
    // The good list has 44 bytes: the header at 0 to 7, the string at 8 to 10, its table entry at
    // 11 and the trailer from 12. Counted back from the size, 33 is the table entry, 26 the offset
    // width, 9 the low byte of the top index and 1 the low byte of the table offset.
    std::string wrongHeader = good;
    wrongHeader[7] = '1';
    std::string topOutside = good;
    // With one object in the list, 0 is the only valid index.
    topOutside[topOutside.size() - 9] = 5;
    std::string offsetIntoTrailer = good;
    // 44 - 5 = 39 is still inside the file but past the objects, so a check against the file size
    // alone would accept it.
    offsetIntoTrailer[offsetIntoTrailer.size() - 33] = static_cast<char>(offsetIntoTrailer.size() - 5);
    std::string tableOutside = good;
    tableOutside[tableOutside.size() - 1] = static_cast<char>(0xF0);
    std::string zeroWidth = good;
    zeroWidth[zeroWidth.size() - 26] = 0;
    // In the later cases the object itself is wrong: 0x5F 0x10 0x7F announces 127 characters where
    // two were given, and 0xAF 0x10 0x40 announces 64 references with 33 bytes left. The last two
    // refer to themselves and would recurse without end if simply followed. They are built with an
    // explicit length because conversion from a plain literal stops at the first zero byte.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"only the header", "bplist00"},
        {"truncated trailer", good.substr(0, good.size() - 1)},
        {"other version", wrongHeader},
        {"top object outside the table", topOutside},
        {"offset into the trailer", offsetIntoTrailer},
        {"offset table outside the file", tableOutside},
        {"zero offset width", zeroWidth},
        {"string longer than the file", binaryList({"\x5F\x10\x7F"
                                                    "ab"})},
        {"length with a non-integer marker", binaryList({"\x5F\x22"
                                                         "ab"})},
        {"non-ASCII byte in an ASCII string", binaryList({"\x52\xC3\xA9"})},
        {"array of more references than bytes", binaryList({"\xAF\x10\x40\x00"})},
        {"reference to a missing object", binaryList({std::string("\xA1\x07", 2)})},
        {"unknown marker", binaryList({"\x70"})},
        {"array that contains itself", binaryList({std::string("\xA1\x00", 2)})},
        {"dictionary that is its own key", binaryList({std::string("\xD1\x00\x00", 3)})},
    };
    for (const auto& c : cases) EXPECT_FALSE(PropertyList::parseBinary(c.bytes)) << c.what;
}

TEST(PropertyListBinary, StopsSharedReferencesFromExpandingWithoutBound) {
    // Forty arrays, each holding the next one twice: 2^40 values if every reference were followed.
    std::vector<std::string> objects;
    // Object i names object i + 1 twice, and object 40 is the string "x" that ends the chain.
    // Nothing contains itself, so a check for cycles would not catch this list; the refusal has to
    // come from another bound.
    for (int i = 0; i < 40; ++i) objects.push_back(std::string{'\xA2', char(i + 1), char(i + 1)});
    objects.push_back("\x51x");
    EXPECT_FALSE(PropertyList::parseBinary(binaryList(objects)));
}

TEST(PropertyListXML, RefusesWhatIsNoPropertyList) {
    // One bad entry refuses the whole text instead of giving a dictionary without that entry. The
    // bare dictionary is well formed and fails for lack of the plist element around it.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not XML", "PellorLightroom.lrplugin"},
        {"another root element", "<dict><key>a</key><string>b</string></dict>"},
        {"empty plist", "<plist version=\"1.0\"></plist>"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>"},
        {"value without key", "<plist><dict><string>b</string></dict></plist>"},
        {"unknown element", "<plist><dict><key>a</key><path>b</path></dict></plist>"},
        {"unclosed", "<plist><dict><key>a</key><string>b</string>"},
    };
    for (const auto& [what, text] : cases) EXPECT_FALSE(PropertyList::parseXML(text)) << what;
}

TEST(PropertyListXML, KeepsTheTextOfStrings) {
    const auto root = PropertyList::parseXML(
        "<plist><dict><key>a</key><string>x &amp; y<![CDATA[ <z>]]></string><key>b</key><string/>"
        "<key>c</key><string>  </string></dict></plist>");
    ASSERT_TRUE(root);
    // The decoded entity and the CDATA section join into one string, and the space that opens the
    // section is kept. An empty element gives an empty string, not a missing value, and text made
    // of blanks is not trimmed.
    EXPECT_EQ(root->find("a")->string, "x & y <z>");
    EXPECT_EQ(root->find("b")->string, "");
    EXPECT_EQ(root->find("c")->string, "  ");
}

PropertyListValue stringValue(std::string text) {
    PropertyListValue value;
    value.kind = PropertyListValue::Kind::string;
    value.string = std::move(text);
    return value;
}

PropertyListValue arrayOf(std::vector<PropertyListValue> items) {
    PropertyListValue value;
    value.kind = PropertyListValue::Kind::array;
    value.array = std::move(items);
    return value;
}

// A string on its own is printed as it is, while inside an array it is quoted and escaped unless
// it is a plain word; the empty string is quoted too. Characters outside ASCII are written as
// UTF-16 units: U+1F642 minus 0x10000 is 0xF642, which splits into d83d and de42. One nested array
// makes the whole result empty, not just its own item.
TEST(PropertyListDescription, PrintsStringsAndArraysOfStringsOnly) {
    const std::vector<std::pair<PropertyListValue, std::string>> cases = {
        {stringValue("/a b/c\"d"), "/a b/c\"d"},
        {arrayOf({}), "(\n)"},
        {arrayOf({stringValue("plain_Word1")}), "(\n    plain_Word1\n)"},
        {arrayOf({stringValue("/Users/zoe/x.lrplugin"), stringValue("")}),
         "(\n    \"/Users/zoe/x.lrplugin\",\n    \"\"\n)"},
        {arrayOf({stringValue("say \"hi\"\\\n")}), "(\n    \"say \\\"hi\\\"\\\\\\n\"\n)"},
        {arrayOf({stringValue("zoë 🙂")}), "(\n    \"zo\\U00eb \\Ud83d\\Ude42\"\n)"},
        {arrayOf({stringValue("a"), arrayOf({})}), ""},
        {PropertyListValue{}, ""},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(PropertyList::description(value), expected);
}

}  // namespace
