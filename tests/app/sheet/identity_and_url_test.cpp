/*
 * Checks the text forms of two value types: a 16-byte identity written as 36 characters, and a
 * file URL that stands for an absolute local path. Both go from value to text and back, and then
 * meet tables of texts that must be refused. A refused identity text comes back empty, while a
 * refused URL throws FileURLError from parse and comes back empty from tryParse. The URL tables
 * also pin the reason given in the error message.
 */
#include "app/sheet/file_url.h"
#include "app/sheet/uuid.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

using namespace sheet;

namespace {

// ---- identities

TEST(UUID, RandomIdentitiesAreVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const UUID id = UUID::random();
        const std::string text = id.uuidString();
        // The length is asserted first because fixed positions are read next: 8 digits, a hyphen,
        // 4 digits and a hyphen put the third group at 14 and the fourth at 19.
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4') << text;                                          // version
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;  // variant
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;        // upper case
        seen.insert(text);
    }
    // The set drops duplicates, so a single repeated identity would leave 199 entries.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(UUID, TextFormReadsInEitherCase) {
    const auto upper = UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const auto lower = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(upper);
    ASSERT_TRUE(lower);
    EXPECT_EQ(*upper, *lower);
    // Equal identities must hash alike, or a lookup in an unordered container would miss.
    EXPECT_EQ(std::hash<UUID>{}(*upper), std::hash<UUID>{}(*lower));
    EXPECT_EQ(lower->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The bytes follow the text from left to right: the first pair of digits, E6, is byte 0 and
    // the last pair, 5F, is byte 15.
    EXPECT_EQ(upper->bytes[0], 0xE6);
    EXPECT_EQ(upper->bytes[15], 0x5F);
    const UUID random = UUID::random();
    EXPECT_EQ(UUID::fromString(random.uuidString()), random);
}

TEST(UUID, OtherTextsAreNoIdentity) {
    // The texts with the missing hyphen and with the braces are still 36 characters long, so a
    // check of the length alone would let them through.
    for (const char* text : {
             "",
             "E621E1F8-C36C-495A-93FC-0C247A3E6E5",    // one digit short
             "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",  // one digit long
             "E621E1F8C36C-495A-93FC-0C247A3E6E5F0",   // hyphen missing
             "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",   // hyphen misplaced
             "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",   // not hexadecimal
             "{621E1F8-C36C-495A-93FC-0C247A3E6E5}",   // braces
             "E621E1F8 C36C 495A 93FC 0C247A3E6E5F",
         }) {
        EXPECT_FALSE(UUID::fromString(text)) << text;
    }
}

// ---- file URLs

TEST(FileURL, WritesThePathPercentEncoded) {
    struct Case {
        const char* path;
        const char* url;
    };
    // A literal percent sign has to become %25, or reading the URL back would take it for the
    // start of an escape. The letter é is two bytes in UTF-8, C3 and A9, and so takes two escapes.
    const Case cases[] = {
        {"/home/a/My Print.tif", "file:///home/a/My%20Print.tif"},
        {"/home/a/été.tif", "file:///home/a/%C3%A9t%C3%A9.tif"},
        {"/a/100%#?.tif", "file:///a/100%25%23%3F.tif"},
        {"/a/[b]\"c\"\\d", "file:///a/%5Bb%5D%22c%22%5Cd"},
        {"/a/b-c_d.e~f!$&'()*+,;=:@", "file:///a/b-c_d.e~f!$&'()*+,;=:@"},
        {"/", "file:///"},
    };
    for (const Case& c : cases) {
        const FileURL url{std::filesystem::path(c.path)};
        EXPECT_EQ(url.absoluteString(), c.url) << c.path;
        EXPECT_EQ(FileURL::parse(c.url), url) << c.url;
        EXPECT_EQ(FileURL::parse(c.url).pathString(), c.path) << c.url;
    }
}

TEST(FileURL, ReadsEveryLocalForm) {
    const FileURL expected{std::filesystem::path("/tmp/é x.tif")};
    // The scheme, the host and the escape digits are read in either case, and the host may be left
    // out, with or without its two slashes.
    for (const char* text :
         {"file:///tmp/%C3%A9%20x.tif", "file:///tmp/%c3%a9%20x.tif", "file://localhost/tmp/%C3%A9%20x.tif",
          "FILE://LocalHost/tmp/%C3%A9%20x.tif", "file:/tmp/%C3%A9%20x.tif"}) {
        EXPECT_EQ(FileURL::parse(text), expected) << text;
    }
    // Every byte survives: a path that is not UTF-8 still names its file.
    const FileURL latin1{std::filesystem::path("/tmp/caf\xE9.tif")};
    // The lone byte E9 takes one escape, since the encoding works on bytes and not on characters.
    EXPECT_EQ(latin1.absoluteString(), "file:///tmp/caf%E9.tif");
    EXPECT_EQ(FileURL::parse(latin1.absoluteString()), latin1);
}

TEST(FileURL, RefusesAnythingButALocalAbsolutePath) {
    struct Case {
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"http://x/y.tif", "its scheme is \"http\""},
        {"https://example.com/a.tif", "its scheme is \"https\""},
        {"/tmp/x.tif", "it has no scheme"},
        {"", "it has no scheme"},
        {"1file:///tmp/x", "it has no scheme"},
        {"file://server/share/x.tif", "host must be empty or \"localhost\""},
        {"file://user@localhost/x.tif", "host must be empty or \"localhost\""},
        {"file://localhost:80/x.tif", "host must be empty or \"localhost\""},
        {"file:relative/x.tif", "has no absolute path"},
        {"file://", "has no absolute path"},
        {"file://localhost", "has no absolute path"},
        {"file:///a b.tif", "cannot hold a space unencoded"},
        {"file:///a\xC3\xA9.tif", "unencoded"},
        {"file:///a%2", "must begin two hexadecimal digits"},
        {"file:///a%zz", "must begin two hexadecimal digits"},
        {"file:///a%00b", "zero byte"},
        {"file:///a.tif?x=1", "query or a fragment"},
        {"file:///a.tif#page=2", "query or a fragment"},
    };
    for (const Case& c : cases) {
        try {
            (void)FileURL::parse(c.text);
            // This records a failure without leaving the test, so tryParse and the remaining cases
            // still run.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const FileURLError& error) {
            EXPECT_NE(std::string(error.what()).find(c.why), std::string::npos) << c.text << ": " << error.what();
        }
        EXPECT_FALSE(FileURL::tryParse(c.text)) << c.text;
    }
}

TEST(FileURL, MadeOnlyFromAnAbsolutePath) {
    EXPECT_THROW(FileURL(std::filesystem::path("relative/x.tif")), FileURLError);
    EXPECT_THROW(FileURL(std::filesystem::path("")), FileURLError);
    // The length 4 is passed because a string made from the bare literal would end at the zero
    // byte and give the valid path "/a".
    EXPECT_THROW(FileURL(std::filesystem::path(std::string("/a\0b", 4))), FileURLError);
    EXPECT_EQ(FileURL(std::filesystem::path("/a/b.tif")).path(), std::filesystem::path("/a/b.tif"));
}

}  // namespace
