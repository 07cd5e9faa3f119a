/*
 * Compares the hasher's SHA-256 digests with those of the sha256sum tool and checks when its memo
 * answers without reading the file. A memo entry is found by the path's text and holds the size,
 * the modification time in nanoseconds and the digest. The memo and the counter of streamed
 * digests are shared by all tests in the process, so the tests take a count first and check the
 * difference. Each test works in its own temporary folder, which gives it paths of its own.
 */
#include "app/jobs/file_hasher.h"

#include "platform/files.h"
#include "platform/tool_runner.h"
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace jobs;

namespace {

// The SHA-256 of zero bytes.
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Rewrites an existing file in place. The stream closes on return, so the bytes are written out
// before a test hashes the file.
void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sets the modification time to exactly `seconds` + `nanoseconds`.
void setModified(const std::filesystem::path& path, time_t seconds, long nanoseconds) {
    // The first entry is the access time, the second the modification time; both get the same
    // value.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The "--" keeps a path from being read as an option. The tool prints the digest as 64 hex digits
// and then the file name, which is cut off.
std::string referenceDigest(const std::filesystem::path& path) {
    const auto tool = platform::runTool({"sha256sum", "--", path.string()});
    EXPECT_TRUE(tool.succeeded()) << tool.error << tool.standardError;
    return tool.standardOutput.substr(0, 64);
}

class FileHasherTest : public ::testing::Test {
protected:
    platform::TemporaryDirectory folder{"hasher"};
};

TEST_F(FileHasherTest, DigestsAgreeWithSha256sumAcrossBlockAndBufferBoundaries) {
    // Sizes around the 64-byte block, the 56-byte padding limit and the 1 MiB read buffer.
    const std::size_t sizes[] = {
        0, 1, 55, 56, 63, 64, 65, 1000, (1u << 20) - 1, 1u << 20, (1u << 20) + 1, 3 * (1u << 20) + 17};
    // With 55 bytes, the padding byte and the 8-byte length just fill one 64-byte block; with 56
    // they need a second. The last size is three full read buffers and 17 bytes more.
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // The bytes vary with their position, so a block that is lost, repeated or out of order
        // changes the digest.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 11);
        const auto path = folder.path() / ("data" + std::to_string(size));
        writeBytes(path, bytes);
        const auto expected = referenceDigest(path);
        EXPECT_EQ(FileHasher::streamingSHA256Hex(path), expected);
        EXPECT_EQ(FileHasher::sha256Hex(path), expected);
    }
}

TEST_F(FileHasherTest, EmptyFileIsMemoisedAndAnUnchangedFileIsReadOnce) {
    const auto path = folder.path() / "empty.tif";
    writeBytes(path, "");
    const auto readsBefore = FileHasher::streamedDigestCount();
    EXPECT_EQ(FileHasher::sha256Hex(path), kEmptyDigest);
    EXPECT_EQ(FileHasher::sha256Hex(path), kEmptyDigest);
    // Two calls, one read: the second answer came from the memo, even for a file of size 0.
    EXPECT_EQ(FileHasher::streamedDigestCount(), readsBefore + 1);
    const auto entry = FileHasher::memo().entry(path.string());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->size, 0);
    EXPECT_EQ(entry->digest, kEmptyDigest);
}

TEST_F(FileHasherTest, NewBytesWithTheSameStampKeepTheOldDigestAndATouchReadsAgain) {
    const auto path = folder.path() / "print.tif";
    writeBytes(path, "first version");
    setModified(path, 1'700'000'000, 123'456'789);
    const auto original = FileHasher::sha256Hex(path);
    ASSERT_TRUE(original);

    // Same size, same nanosecond time: the memo is trusted (the documented trade).
    writeBytes(path, "other version");
    // Writing moved the modification time, so it is set back. Both texts are 13 bytes long, which
    // leaves nothing in the stamp to tell them apart.
    setModified(path, 1'700'000'000, 123'456'789);
    const auto readsBefore = FileHasher::streamedDigestCount();
    EXPECT_EQ(FileHasher::sha256Hex(path), original);
    EXPECT_EQ(FileHasher::streamedDigestCount(), readsBefore);

    // One nanosecond later: the file is read again and the entry takes the new stamp.
    setModified(path, 1'700'000'000, 123'456'790);
    const auto changed = FileHasher::sha256Hex(path);
    EXPECT_EQ(FileHasher::streamedDigestCount(), readsBefore + 1);
    EXPECT_EQ(changed, referenceDigest(path));
    EXPECT_NE(changed, original);
    const auto entry = FileHasher::memo().entry(path.string());
    ASSERT_TRUE(entry);
    // Seconds and nanoseconds are held as one number, here 1700000000123456790.
    EXPECT_EQ(entry->modified, 1'700'000'000LL * 1'000'000'000 + 123'456'790);
    EXPECT_EQ(entry->digest, *changed);

    // A touch with the same bytes reads again and gives the same digest.
    setModified(path, 1'700'000'100, 0);
    EXPECT_EQ(FileHasher::sha256Hex(path), changed);
    EXPECT_EQ(FileHasher::streamedDigestCount(), readsBefore + 2);
}

TEST_F(FileHasherTest, WhatCannotBeReadGivesNoneAndLeavesTheMemoAlone) {
    const auto fifo = folder.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe that has no writer blocks, and /dev/zero never reaches an end, so a hasher
    // that simply read on would hang here.
    const std::filesystem::path unreadable[] = {folder.path() / "missing.tif", folder.path(), fifo, "/dev/zero"};
    for (const auto& path : unreadable) {
        SCOPED_TRACE(path.string());
        const auto entries = FileHasher::memo().count();
        EXPECT_EQ(FileHasher::sha256Hex(path), std::nullopt);  // a pipe or device must not keep us waiting
        // Failures are not remembered, so a file that appears later under the same path can still
        // be hashed.
        EXPECT_EQ(FileHasher::memo().count(), entries);
        EXPECT_FALSE(FileHasher::memo().entry(path.string()));
    }
}

TEST_F(FileHasherTest, PathTextsAreTheKeysSoALinkGetsItsOwnEntryAndFollowsItsTarget) {
    const auto target = folder.path() / "source.tif";
    const auto link = folder.path() / "link.tif";
    writeBytes(target, "pixels");
    std::filesystem::create_symlink(target, link);

    const auto entries = FileHasher::memo().count();
    EXPECT_EQ(FileHasher::sha256Hex(target), referenceDigest(target));
    EXPECT_EQ(FileHasher::sha256Hex(target.string()), referenceDigest(target));  // same text, same entry
    EXPECT_EQ(FileHasher::sha256Hex(link), referenceDigest(target));
    // Three calls add two entries: one for the target's path, given once as a path and once as a
    // string, and one for the link's.
    EXPECT_EQ(FileHasher::memo().count(), entries + 2);

    // The link's stamp is its target's: new bytes behind the link are noticed.
    writeBytes(target, "other pixels, longer");
    // The size grows from 6 to 20 bytes, so the change shows even if both writes fall on the same
    // modification time.
    EXPECT_EQ(FileHasher::sha256Hex(link), referenceDigest(target));
}

// Four threads ask for a 3 MiB file that is not in the memo yet, so their reads can overlap. The
// test demands equal digests and a correct entry, not a single read.
TEST_F(FileHasherTest, ThreadsMissingOnOnePathAgree) {
    const auto path = folder.path() / "shared.tif";
    writeBytes(path, std::string(3 << 20, 'x'));
    const auto expected = referenceDigest(path);
    std::vector<std::optional<std::string>> results(4);
    std::vector<std::thread> threads;
    // Each thread writes to its own element, and the vector is not resized after this, so the
    // references stay valid. The results are read after all threads have joined.
    for (auto& result : results) threads.emplace_back([&result, &path] { result = FileHasher::sha256Hex(path); });
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
    EXPECT_EQ(FileHasher::memo().entry(path.string())->digest, expected);
}

}  // namespace
