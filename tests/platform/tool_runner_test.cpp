/*
 * Runs real programs through runTool and checks what comes back: how the program ended, what it
 * wrote to its two streams, and what it was given of arguments, environment, working directory and
 * open descriptors. Time-outs are tested with programs that would run far longer, and elapsed time
 * is bounded so that a late end shows as a failure. Temporary directories hold the files the
 * programs touch. The tests need the usual Unix tools, and some read /proc.
 */
#include "platform/tool_runner.h"

#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using platform::runTool;
using platform::ToolOptions;
using platform::ToolResult;
using testing_support::ScopedEnv;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ToolRunner, ArgumentsReachTheProgramLiterallyWithoutAShell) {
    platform::TemporaryDirectory dir("pellor-tool-test");
    const fs::path marker = dir.path() / "pwned";
    const fs::path victim = dir.path() / "x";
    fs::create_directory(victim);
    // Several of these would leave a trace if a shell read them: the first would delete the victim
    // folder and others would create the marker file. Both are checked after the loop.
    const std::vector<std::string> arguments{
        "; rm -rf " + victim.string(),
        "$(touch " + marker.string() + ")",
        "`touch " + marker.string() + "`",
        "a | touch " + marker.string(),
        "two words",
        "quote \" and ' apostrophe",
        "line\nbreak",
        "*",
        "~",
        "Ünïcode “curve” ✓",
        "",
    };
    for (const std::string& argument : arguments) {
        // The brackets make lost or added white space at the ends of the argument visible in the
        // comparison.
        const ToolResult result = runTool({"/usr/bin/printf", "[%s]", argument});
        ASSERT_TRUE(result.started) << result.error;
        EXPECT_TRUE(result.succeeded()) << result.standardError;
        EXPECT_EQ(result.standardOutput, "[" + argument + "]");
    }
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::is_directory(victim));
}

TEST(ToolRunner, CapturesExitStatusOutputAndErrorSeparately) {
    // A program that ran and returned 3 counts as started but not as succeeded, so callers have to
    // tell these two apart.
    const ToolResult result = runTool({"sh", "-c", "echo out; echo err >&2; exit 3"});
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.signal, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.standardOutput, "out\n");
    EXPECT_EQ(result.standardError, "err\n");
    EXPECT_FALSE(result.succeeded());

    // $$ is the shell's own process ID, and SIGUSR1 ends a process by default, so the result has
    // to carry a signal.
    const ToolResult killed = runTool({"sh", "-c", "kill -USR1 $$"});
    EXPECT_EQ(killed.signal, SIGUSR1);
    EXPECT_FALSE(killed.succeeded());
}

TEST(ToolRunner, MergedStreamsKeepTheOrderTheToolWroteIn) {
    ToolOptions options;
    options.mergeStandardError = true;
    // The order can be checked because the writes alternate between the streams; output collected
    // through two separate pipes would not show which write came first.
    const ToolResult result = runTool({"sh", "-c", "echo one; echo two >&2; printf three; echo ' four' >&2"}, options);
    ASSERT_TRUE(result.succeeded()) << result.error;
    EXPECT_EQ(result.standardOutput, "one\ntwo\nthree four\n");
    EXPECT_EQ(result.standardError, "");

    // Many alternating writes, more than a pipe holds: every line arrives once, in order.
    const ToolResult many = runTool(
        {"sh", "-c", "i=0; while [ $i -lt 3000 ]; do echo \"out $i\"; echo \"err $i\" >&2; i=$((i+1)); done"},
        options);
    ASSERT_TRUE(many.succeeded()) << many.error;
    std::string expected;
    for (int i = 0; i < 3000; ++i) expected += "out " + std::to_string(i) + "\nerr " + std::to_string(i) + "\n";
    EXPECT_EQ(many.standardOutput, expected);
}

TEST(ToolRunner, LargeOutputOnBothStreamsDoesNotStall) {
    // The tool fills standard output, then standard error, then standard output again. A reader
    // that drained the first stream to its end before touching the second would deadlock: the tool
    // would block on a full error pipe while the reader waited for more output. The sums are
    // 1000000 + 300000 = 1300000 and 700000.
    const ToolResult result =
        runTool({"sh", "-c", "head -c 1000000 /dev/zero; head -c 700000 /dev/zero >&2; head -c 300000 /dev/zero"});
    ASSERT_TRUE(result.succeeded()) << result.error;
    EXPECT_EQ(result.standardOutput.size(), 1300000u);
    EXPECT_EQ(result.standardError.size(), 700000u);
}

TEST(ToolRunner, StandardInputIsEmpty) {
    ToolOptions options;
    // cat ends when its input ends, so an inherited open input could keep it waiting. The time-out
    // turns such a hang into a failed test.
    options.timeout = 20s;
    const ToolResult result = runTool({"cat"}, options);
    EXPECT_TRUE(result.succeeded()) << result.error;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.standardOutput, "");
}

TEST(ToolRunner, TimeOutEndsTheProgram) {
    ToolOptions options;
    options.timeout = 200ms;
    // The steady clock is not affected when the system time is set during the test.
    const auto start = std::chrono::steady_clock::now();
    const ToolResult result = runTool({"sleep", "30"}, options);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    // sleep does not handle SIGTERM, so the gentler signal is enough here; the next test covers a
    // program that ignores it.
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_FALSE(result.succeeded());
    // The bound leaves a loaded machine ample room over 200 ms yet stays far below the 30 seconds
    // the program asks for.
    EXPECT_LT(elapsed, 10s);
}

TEST(ToolRunner, SlowProgramIgnoringTerminateIsKilled) {
    ToolOptions options;
    // Long enough for the shell to install its trap even on a loaded machine; SIGTERM before that would end it.
    options.timeout = 2000ms;
    const auto start = std::chrono::steady_clock::now();
    // An ignored signal stays ignored across exec, so the sleep started by the shell ignores
    // SIGTERM as well. The "ready" line shows that the trap was in place, and that output written
    // before the kill is kept.
    const ToolResult result = runTool({"sh", "-c", "trap '' TERM; echo ready; sleep 30"}, options);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(result.standardOutput, "ready\n");
    EXPECT_LT(elapsed, 15s);
}

// True while `pid` runs (a zombie waiting for its parent counts as ended).
bool isRunning(pid_t pid) {
    std::string stat;
    try {
        stat = platform::readFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (const platform::FileError&) {
        // Without a stat file there is no such process any more.
        return false;
    }
    // The program name stands in parentheses and may itself contain spaces or ")", so the search
    // starts from the end. The state letter comes two characters later: in "123 (sleep) S" that is
    // the "S".
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(ToolRunner, ProgramsStartedByTheToolDoNotHoldItOpenForever) {
    // The tool exits at once, but a program it left behind keeps the output pipe open: at the time-out that
    // program is ended with the tool's process group, and the tool's own exit status stands.
    platform::TemporaryDirectory dir("pellor-tool-test");
    ToolOptions options;
    options.timeout = 300ms;
    options.workingDirectory = dir.path();
    // $! is the process ID of the background sleep. The relative name "pid" puts the file into the
    // working directory set above.
    const ToolResult result = runTool({"sh", "-c", "sleep 30 & echo $! > pid; echo started"}, options);
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.standardOutput, "started\n");

    const pid_t leftBehind = std::stoi(testing_support::readText(dir.path() / "pid"));
    // The process may take a moment to disappear after the signal, so its end is polled for up to
    // 5 seconds instead of being expected at once.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (isRunning(leftBehind) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(isRunning(leftBehind));
}

TEST(ToolRunner, MissingProgramIsNotStarted) {
    // One name is a full path and the other has to be looked up in PATH; both failures must name
    // the program and give the system's reason.
    for (const std::string& program : {std::string("/nonexistent/pellor-tool"), std::string("pellor-no-such-tool")}) {
        const ToolResult result = runTool({program, "arg"});
        EXPECT_FALSE(result.started) << program;
        EXPECT_FALSE(result.succeeded());
        EXPECT_NE(result.error.find(program), std::string::npos) << result.error;
        EXPECT_NE(result.error.find("No such file or directory"), std::string::npos) << result.error;
    }
    // An empty argument list has no program to run and must be reported the same way.
    EXPECT_FALSE(runTool({}).started);
}

TEST(ToolRunner, EnvironmentOverridesAndWorkingDirectory) {
    platform::TemporaryDirectory dir("pellor-tool-test");
    ScopedEnv env;
    env.set("PELLOR_TOOL_KEEP", "kept");
    env.set("PELLOR_TOOL_DROP", "dropped");
    ToolOptions options;
    // nullopt removes a variable from the tool's environment, which is not the same as setting it
    // to an empty value.
    options.environment = {{"PELLOR_TOOL_SET", "new value"}, {"PELLOR_TOOL_DROP", std::nullopt}};
    options.workingDirectory = dir.path();
    // ${NAME-unset} prints "unset" just when the variable does not exist, so an empty value would
    // show as a difference. pwd -P resolves symbolic links, which is why the expected path is made
    // canonical too.
    const ToolResult result =
        runTool({"sh", "-c", "echo \"$PELLOR_TOOL_KEEP|$PELLOR_TOOL_SET|${PELLOR_TOOL_DROP-unset}\"; pwd -P"}, options);
    ASSERT_TRUE(result.succeeded()) << result.error << result.standardError;
    EXPECT_EQ(result.standardOutput, "kept|new value|unset\n" + fs::canonical(dir.path()).string() + "\n");

    options.workingDirectory = dir.path() / "missing";
    const ToolResult missing = runTool({"pwd"}, options);
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error.find("missing"), std::string::npos) << missing.error;
}

TEST(ToolRunner, OurDescriptorsDoNotLeakIntoTheTool) {
    platform::TemporaryDirectory dir("pellor-tool-test");
    const fs::path file = dir.path() / "open.txt";
    // Such a descriptor would normally survive exec, so the test fails unless runTool keeps it
    // from the program.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);  // deliberately without O_CLOEXEC
    ASSERT_GE(fd, 0);
    // $$ makes the shell look into its own descriptor table under the same number.
    const ToolResult result = runTool(
        {"sh", "-c", "if [ -e /proc/$$/fd/" + std::to_string(fd) + " ]; then echo leaked; else echo closed; fi"});
    ::close(fd);
    EXPECT_EQ(result.standardOutput, "closed\n");
}

TEST(ToolRunner, FindInPathNeedsAnExecutableFile) {
    platform::TemporaryDirectory dir("pellor-tool-test");
    const fs::path executable = dir.path() / "pellor-fake-tool";
    const fs::path plain = dir.path() / "pellor-plain-file";
    testing_support::writeText(executable, "#!/bin/sh\necho fake \"$@\"\n");
    testing_support::writeText(plain, "#!/bin/sh\n");
    // The other script gets no execute permission here, and that is the difference the lookup has
    // to notice.
    ASSERT_EQ(::chmod(executable.c_str(), 0755), 0);
    fs::create_directory(dir.path() / "pellor-folder");

    // The test folder comes first, and the system folders stay so that "sh" can still be found.
    ScopedEnv env("PATH", dir.path().string() + ":/usr/bin:/bin");
    EXPECT_EQ(platform::findInPath("pellor-fake-tool"), executable);
    EXPECT_EQ(platform::findInPath("pellor-plain-file"), std::nullopt);
    EXPECT_EQ(platform::findInPath("pellor-folder"), std::nullopt);
    EXPECT_EQ(platform::findInPath("pellor-absent"), std::nullopt);
    EXPECT_EQ(platform::findInPath(executable.string()), executable);
    ASSERT_TRUE(platform::findInPath("sh"));
    EXPECT_TRUE(platform::findInPath("sh")->is_absolute());

    // runTool must find a bare name through the same changed PATH.
    const ToolResult result = runTool({"pellor-fake-tool", "one"});
    EXPECT_EQ(result.standardOutput, "fake one\n");
}

}  // namespace
