/*
 * Checks consoleLine at its two outlets: the standard output descriptor, redirected into a file
 * for the test, and the ConsoleCapture objects alive at the time of the call. The file is compared
 * byte for byte, so a missing flush, a lost newline or a mixed line shows up.
 */
#include "platform/console.h"

#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Points standard output at a file for its lifetime, so a test reads exactly what reached the descriptor.
class StdoutToFile {
public:
    explicit StdoutToFile(const std::filesystem::path& path) {
        // Text buffered earlier goes to the old destination first, or it would end up in the file.
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~StdoutToFile() {
        // Flushing must come before the descriptor is restored, so that what is still buffered
        // reaches the file.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StdoutToFile(const StdoutToFile&) = delete;
    StdoutToFile& operator=(const StdoutToFile&) = delete;

private:
    int saved_ = -1;
};

TEST(ConsoleLine, ReachesStandardOutputAtOnceAndEveryLiveCapture) {
    const platform::TemporaryDirectory dir;
    const auto file = dir.path() / "stdout.txt";
    platform::ConsoleCapture outer;
    {
        StdoutToFile redirect(file);
        platform::consoleLine("[DND Overlay] draggingExited");
        // Flushed by the call itself: the descriptor already holds the line while stdout is still redirected.
        EXPECT_EQ(testing_support::readText(file), "[DND Overlay] draggingExited\n");
        platform::ConsoleCapture inner;
        platform::consoleLine("100% done %s");  // text, not a format
        platform::consoleLine("");
        // The inner capture began after the first line, so it holds just the later two; clearing
        // it leaves the outer one's three lines alone.
        EXPECT_EQ(inner.lines(), (std::vector<std::string>{"100% done %s", ""}));
        inner.clear();
        EXPECT_TRUE(inner.lines().empty());
    }
    EXPECT_EQ(testing_support::readText(file), "[DND Overlay] draggingExited\n100% done %s\n\n");
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"[DND Overlay] draggingExited", "100% done %s", ""}));
}

TEST(ConsoleLine, LinesFromManyThreadsNeverInterleave) {
    const platform::TemporaryDirectory dir;
    const auto file = dir.path() / "stdout.txt";
    const std::string line(300, 'x');
    {
        StdoutToFile redirect(file);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i) platform::consoleLine(line);
            });
        }
        for (auto& thread : threads) thread.join();
    }
    std::string expected;
    // 4 threads times 50 lines make 200. The lines are identical, so thread order cannot matter,
    // while a line cut into by another would put a newline in the wrong place.
    for (int i = 0; i < 200; ++i) expected += line + "\n";
    EXPECT_EQ(testing_support::readText(file), expected);
}

}  // namespace
