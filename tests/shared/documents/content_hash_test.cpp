/*
 * Checks SHA-256 digests of text, byte arrays and files, and the identity digest built from a list
 * of fields. Expected values come from fixed vectors and from the sha256sum tool, which is run
 * once over files written to a temporary folder. The same bytes are then hashed in memory and from
 * disk, so a difference points to either the hashing or the reading. The remaining tests cover
 * file errors and how fields are joined with the byte 0x1f before hashing.
 */
#include "shared/documents/content_hash.h"

#include "platform/files.h"
#include "platform/tool_runner.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

using namespace documents;

namespace {

using testing_support::writeText;

// The digest of zero bytes. An empty file, an empty field list and a single empty field all lead
// to it.
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Bytes that differ from block to block and use every byte value, zero and high bytes included.
std::string patternedBytes(std::size_t count) {
    std::string bytes(count, '\0');
    // Because 131 is odd, the product alone would run through all 256 values and then repeat.
    // Adding i / 251 shifts the pattern by one every 251 bytes: byte 1 is 131, byte 2 is 262 & 255
    // = 6, and byte 251 is 114 instead of 113.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

// Digests of the independent coreutils tool, one run for all files.
std::map<std::filesystem::path, std::string> sha256sumOf(const std::vector<std::filesystem::path>& files) {
    // The "--" ends the options, so a path that begins with a dash is still taken as a file.
    std::vector<std::string> argv{"sha256sum", "--binary", "--"};
    for (const auto& file : files) argv.push_back(file.string());
    const auto result = platform::runTool(argv);
    // A fatal ASSERT needs a function returning void, so this only records the failure; the caller
    // then meets missing entries.
    EXPECT_TRUE(result.succeeded()) << result.error << result.standardError;
    std::map<std::filesystem::path, std::string> digests;
    std::size_t start = 0;
    while (start < result.standardOutput.size()) {
        const std::size_t end = result.standardOutput.find('\n', start);
        const std::string line = result.standardOutput.substr(start, end - start);
        // 64 digits, a space and the asterisk of binary mode take columns 0 to 65, so the path
        // begins at 66. This holds for paths without backslashes or line breaks, which sha256sum
        // would escape.
        digests[line.substr(66)] = line.substr(0, 64);  // "<64 hex> *<path>"
        start = end + 1;
    }
    return digests;
}

TEST(ContentHashDigest, StandardVectors) {
    // The lengths matter: padding adds at least 9 bytes, so the 56-byte message spills into a
    // second 64-byte block, and a million bytes fill 15625 blocks exactly, leaving the padding a
    // block of its own.
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", kEmptyDigest},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContentHash::sha256(c.message), c.digest) << c.message.size() << " bytes";
        // The same bytes go through the byte-array overload, which must agree with the text one.
        const std::vector<std::uint8_t> bytes(c.message.begin(), c.message.end());
        EXPECT_EQ(ContentHash::sha256(bytes), c.digest) << c.message.size() << " bytes as a byte array";
    }
    EXPECT_EQ(ContentHash::sha256(std::vector<std::uint8_t>{}), kEmptyDigest);
    // A default string_view has a null data pointer as well as length zero, unlike the empty
    // string in the table.
    EXPECT_EQ(ContentHash::sha256(std::string_view()), kEmptyDigest);
}

// Every message length up to three blocks, so each padding case (one block, two blocks, length spilling into
// the next block) is met: 55, 56, 63, 64, 119 and 120 among them. Bytes as text, as a byte array and as a file.
TEST(ContentHashDigest, AgreesWithSha256sumAcrossPaddingBoundaries) {
    platform::TemporaryDirectory folder("content-hash");
    std::vector<std::filesystem::path> files;
    // Lengths are added in rising order from zero, so the index into files is also the message
    // length; the loop below relies on that.
    for (std::size_t length = 0; length <= 192; ++length) {
        files.push_back(folder.path() / ("message-" + std::to_string(length)));
        writeText(files.back(), patternedBytes(length));
    }
    const auto expected = sha256sumOf(files);
    // Stops here if the tool failed or a line was lost, before at() below would throw for a
    // missing path.
    ASSERT_EQ(expected.size(), files.size());
    for (std::size_t length = 0; length < files.size(); ++length) {
        const std::string message = patternedBytes(length);
        const std::string& digest = expected.at(files[length]);
        EXPECT_EQ(ContentHash::sha256(message), digest) << length << " bytes";
        EXPECT_EQ(ContentHash::sha256(std::vector<std::uint8_t>(message.begin(), message.end())), digest) << length;
        EXPECT_EQ(ContentHash::sha256ContentsOf(files[length]), digest) << length << " bytes from a file";
    }
}

// Files around the 1 MiB read size: empty, exactly one chunk, one byte more, several chunks and a ragged end.
TEST(ContentHashFile, AgreesWithSha256sumAroundTheChunkSize) {
    platform::TemporaryDirectory folder("content-hash");
    // The last size is 3145665 bytes: two full chunks and a partial third that ends one byte past
    // a 64-byte block boundary.
    const std::size_t sizes[] = {0, 1u << 20, (1u << 20) + 1, (3u << 20) - 63};
    std::vector<std::filesystem::path> files;
    for (const std::size_t size : sizes) {
        files.push_back(folder.path() / ("file-" + std::to_string(size)));
        writeText(files.back(), patternedBytes(size));
    }
    const auto expected = sha256sumOf(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(ContentHash::sha256ContentsOf(files[i]), expected.at(files[i])) << sizes[i] << " bytes";
        EXPECT_EQ(ContentHash::sha256(patternedBytes(sizes[i])), expected.at(files[i])) << sizes[i] << " in memory";
    }
    EXPECT_EQ(ContentHash::sha256ContentsOf(files[0]), kEmptyDigest);

    const auto zeros = folder.path() / "zeros";
    // One full chunk of zero bytes, checked against a fixed digest, so this case does not depend
    // on sha256sum.
    writeText(zeros, std::string(1u << 20, '\0'));
    EXPECT_EQ(ContentHash::sha256ContentsOf(zeros), "30e14955ebf1352266dc2ff8067e68104607e750abb9d3b36582b8af909fcb58");
}

TEST(ContentHashFile, OpenFailurePassesOnTheFileError) {
    platform::TemporaryDirectory folder("content-hash");
    const auto missing = folder.path() / "missing.ti3";
    // Caught by hand because the error's number, path and text are all checked. An exception of
    // another type escapes this handler and fails the test.
    try {
        ContentHash::sha256ContentsOf(missing);
        FAIL() << "no error for a missing file";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_EQ(error.path(), missing);
        EXPECT_THAT(error.what(), testing::HasSubstr(missing.string()));
    }
}

// A folder opens for reading; the read then fails. That must be an error, not the digest of nothing.
TEST(ContentHashFile, ReadFailureAfterOpeningThrows) {
    platform::TemporaryDirectory folder("content-hash");
    try {
        const std::string digest = ContentHash::sha256ContentsOf(folder.path());
        FAIL() << "a folder gave the digest " << digest;
    } catch (const platform::FileError& error) {
        // EISDIR comes from the read, since opening a folder read-only succeeds on Linux. The
        // error must carry that number and the folder's path.
        EXPECT_EQ(error.errorNumber(), EISDIR);
        EXPECT_EQ(error.path(), folder.path());
    }
}

TEST(ContentHashText, HashesTheStoredBytesExactly) {
    // Precomposed and decomposed é look the same and must not be folded together.
    EXPECT_NE(ContentHash::sha256("caf\xc3\xa9"), ContentHash::sha256("cafe\xcc\x81"));
    // A zero byte inside the text is part of the message, not its end.
    const std::string withZero("a\0b", 3);
    // withZero is built with an explicit length of 3; without it the string would end at the zero
    // byte and equal "a".
    EXPECT_NE(ContentHash::sha256(withZero), ContentHash::sha256("a"));
    EXPECT_EQ(ContentHash::sha256(withZero), ContentHash::sha256(std::vector<std::uint8_t>{'a', 0, 'b'}));
}

TEST(ContentHashIdentity, KnownIdentities) {
    EXPECT_EQ(ContentHash::identity({"a", "b"}), "f04cdced9736a69da6103f08a4daaf8c485dd481217d218a1b4993c8c3968e13");
    EXPECT_EQ(ContentHash::identity({"a", ""}), "69fc94c033d1f48cef62e24c0833e6baac18b6282855d12124d25f4c0bb75ac5");
    EXPECT_EQ(ContentHash::identity({}), kEmptyDigest);
    // A separator stands only between fields, so one empty field joins to nothing, just like no
    // fields at all.
    EXPECT_EQ(ContentHash::identity({""}), kEmptyDigest);
    // The literal is split because a hex escape takes in every hex digit that follows: "\x1fb"
    // would be read as one escape.
    EXPECT_EQ(ContentHash::identity({"a", "b"}), ContentHash::sha256("a\x1f"
                                                                     "b"));
}

TEST(ContentHashIdentity, FieldBoundariesAndOrderCount) {
    // {} and {""} are left out because they share a digest. The rest differ once joined: {"a", ""}
    // gives "a" and a separator, {"", "a"} a separator and "a", {"", ""} a lone separator.
    const std::vector<std::vector<std::string>> distinct{
        {"a", "b"}, {"ab"}, {"b", "a"}, {"a", ""}, {"a"}, {"", "a"}, {"", ""}, {"a", "b", ""},
    };
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        // Starting at i + 1 compares each pair once: 28 pairs for 8 lists.
        for (std::size_t j = i + 1; j < distinct.size(); ++j) {
            EXPECT_NE(ContentHash::identity(distinct[i]), ContentHash::identity(distinct[j])) << i << " vs " << j;
        }
    }
    EXPECT_EQ(ContentHash::canonicalString({}), "");
    // The empty last field still leaves its separator at the end, which is what tells these three
    // fields from the first two alone.
    EXPECT_EQ(ContentHash::canonicalString({"Printer", "Paper", ""}), "Printer\x1fPaper\x1f");
    // Not escaped: a field holding the separator reads as two fields.
    EXPECT_EQ(ContentHash::identity({"a\x1f"
                                     "b"}),
              ContentHash::identity({"a", "b"}));
}

TEST(ContentHashIdentity, ResultsAreLowercaseHex) {
    for (const std::string& digest : {ContentHash::sha256("abc"), ContentHash::identity({"Ü", "paper"}),
                                      ContentHash::sha256(patternedBytes(999))}) {
        // 32 digest bytes at two hex digits each; leading zeros must not be dropped.
        ASSERT_EQ(digest.size(), 64u);
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
    }
}

}  // namespace
