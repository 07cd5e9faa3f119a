// withQuietStandardOutput redirects descriptor 1 of the whole process, so it is tested in a forked child whose
// standard output is a pipe: the test runner's own standard output is never touched.
#include "helper/cli/front_end.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

// One marker each through write(1, ...), which is unbuffered, and through printf and std::cout, which share
// C stdout's buffer. What is buffered reaches the descriptor only when something flushes it.
void mark(const std::string& tag) {
    const std::string written = tag + "-write\n";
    if (::write(STDOUT_FILENO, written.data(), written.size()) < 0) ::_exit(3);
    std::printf("%s-printf\n", tag.c_str());
    std::cout << tag << "-cout\n";
}

// Runs in the child; its exit status tells the parent whether the body's results came back.
[[noreturn]] void childBody() {
    mark("before");
    const int value = cli::withQuietStandardOutput([] {
        mark("inside");
        return 42;
    });
    mark("after");

    bool passedOn = false;
    try {
        cli::withQuietStandardOutput([]() -> int {
            mark("inside-throwing");
            throw std::runtime_error("unreadable");
        });
    } catch (const std::runtime_error&) {
        passedOn = true;
    }
    mark("after-throw");

    cli::withQuietStandardOutput([] { mark("inside-void"); });
    mark("end");
    std::cout.flush();
    std::fflush(stdout);
    ::_exit(value == 42 && passedOn ? 0 : 4);
}

TEST(WithQuietStandardOutput, DropsWhatTheBodyWritesAndKeepsTheRestInOrder) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::dup2(pipeEnds[1], STDOUT_FILENO) < 0) ::_exit(2);
        ::close(pipeEnds[1]);
        childBody();
    }
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0) {
            if (errno == EINTR) continue;
            break;
        }
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the body's value or exception did not come back";

    // The buffered markers before each body are flushed before the redirection, so they come out before the
    // next unbuffered write; the body's buffered markers are flushed into the null device before restoring.
    EXPECT_EQ(output,
              "before-write\nbefore-printf\nbefore-cout\n"
              "after-write\nafter-printf\nafter-cout\n"
              "after-throw-write\nafter-throw-printf\nafter-throw-cout\n"
              "end-write\nend-printf\nend-cout\n");
}

}  // namespace
