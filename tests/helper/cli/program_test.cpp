// pellor-lr from its arguments to its output and status: in-process through runProgram, and as the built
// program in a clean environment.
#include "helper/cli/commands.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It is read below to pass the sanitizer options on
// to the child.
extern char** environ;

namespace {

// A status of -1 remains when the built program could not be started or did not exit normally, so
// it cannot be taken for a real exit code.
struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

// Sets no home or working folder on the context, so the cases passed here are ones that stop early
// or name their own ledger.
Outcome runInProcess(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"pellor-lr"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::ostringstream out;
    std::ostringstream err;
    cli::CommandContext context(argv, out, err);
    const int status = cli::runProgram(context);
    return {out.str(), err.str(), status};
}

const std::string usageLine = cli::usage() + "\n";

struct ProgramCase {
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
};

TEST(Program, AnswersUsageHelpAndMissingValues) {
    // Command words must match exactly: capitals, a leading space or an option in first place all
    // give the usage with status 2, while a request for help gives the same text with status 0. An
    // option without its value goes to the error stream with status 1, even when --plugin is
    // present.
    const std::vector<ProgramCase> cases = {
        {{}, usageLine, "", 2},
        {{"help"}, usageLine, "", 0},
        {{"-h"}, usageLine, "", 0},
        {{"--help"}, usageLine, "", 0},
        {{"help", "preset"}, usageLine, "", 0},
        {{"Preset"}, usageLine, "", 2},
        {{"bogus"}, usageLine, "", 2},
        {{"--plugin", "preflight"}, usageLine, "", 2},
        {{"HELP"}, usageLine, "", 2},
        {{""}, usageLine, "", 2},
        {{" preset"}, usageLine, "", 2},
        {{"preset", "a.pdx", "--out"}, "", "error: --out needs a value\n", 1},
        {{"preset", "--plugin", "a.pdx", "--out"}, "", "error: --out needs a value\n", 1},
        {{"proof", "a.pdx", "--plugin", "--name"}, "", "error: --name needs a value\n", 1},
        {{"measure", "export", "file.txt", "--plugin", "--points"}, "", "error: --points needs a value\n", 1},
        {{"verify", "--plugin", "1", "file.txt", "--ledger"}, "", "error: --ledger needs a value\n", 1},
        {{"chart", "ABCD1234", "--dpi"}, "", "error: --dpi needs a value\n", 1},
    };
    for (const auto& c : cases) {
        const Outcome outcome = runInProcess(c.arguments);
        const std::string title = testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.out, c.out) << title;
        EXPECT_EQ(outcome.err, c.err) << title;
        EXPECT_EQ(outcome.status, c.status) << title;
    }
}

TEST(Program, HasTheFourteenCommandWordsInOrder) {
    const std::vector<std::string> words = {"preset",    "probe",          "identify",        "chart",   "proof",
                                            "import",    "capture-preset", "negative-preset", "measure", "verify",
                                            "preflight", "read-ramp",      "condition",       "history"};
    // An ASSERT, because the loop below indexes the table by the length of `words`.
    ASSERT_EQ(cli::commandTable().size(), words.size());
    for (std::size_t index = 0; index < words.size(); ++index) {
        EXPECT_EQ(cli::commandTable()[index].word, words[index]);
    }
}

// The last three command words reach their own commands, each run where it refuses at once or only reads
// (no file named, no positional arguments, a ledger in a temporary home), so nothing else is written.
TEST(Program, VerifyPresetAndPreflightAreBuilt) {
    testing_support::IsolatedHome home;
    struct Answer {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int status;
    };
    // The verify cases show the same refusal in both forms. With --plugin it goes to standard
    // output as status= and error= lines and the status is 0; without it, it goes to the error
    // stream with status 1.
    const std::vector<Answer> answers = {
        {{"preset"}, "", "error: which .pdx file?\n", 1},
        {{"verify", "--plugin"},
         "status=error\nerror=which chart export, and which measurement file? Print a wedge first with `pellor-lr "
         "chart <code> --verify`.\n",
         "",
         0},
        {{"verify", "1"},
         "",
         "error: which chart export, and which measurement file? Print a wedge first with `pellor-lr chart <code> "
         "--verify`.\n",
         1},
    };
    for (const auto& answer : answers) {
        const Outcome outcome = runInProcess(answer.arguments);
        const std::string title = testing::PrintToString(answer.arguments);
        EXPECT_EQ(outcome.out, answer.out) << title;
        EXPECT_EQ(outcome.err, answer.err) << title;
        EXPECT_EQ(outcome.status, answer.status) << title;
    }
    // The ledger path lies in the temporary home and names a file that does not exist yet, hence
    // the 0 conditions. Only the start of the report is compared.
    const Outcome preflight = runInProcess({"preflight", "--plugin", "--ledger", (home.home() / "l.sqlite").string()});
    EXPECT_EQ(preflight.status, 0);
    EXPECT_TRUE(preflight.out.starts_with("status=ok\nreport=Helper 0.1 is working. 0 conditions on record. "))
        << preflight.out;
}

// The built program, started without a shell in a temporary home, data folder, working folder and a fixed zone.
class BuiltProgram : public testing::Test {
protected:
    // Starts the program with posix_spawn, collects both output streams through pipes until they
    // close, and then waits for the exit status.
    Outcome run(const std::vector<std::string>& arguments) {
        // Looks next to the test binaries first and falls back to the path fixed when the tests
        // were built.
        std::filesystem::path program = testing_support::binaryDir() / "bin/pellor-lr";
        if (!std::filesystem::exists(program)) program = PELLOR_LR_PROGRAM;
        EXPECT_TRUE(std::filesystem::exists(program)) << program;

        std::vector<std::string> argv = {program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // These point into the strings of `argv`, which must not change or go away before the
        // spawn. The list has to end with a null pointer.
        std::vector<char*> argvPointers;
        for (auto& argument : argv) argvPointers.push_back(argument.data());
        argvPointers.push_back(nullptr);

        // This is the child's whole environment, not an addition to the inherited one, so the
        // settings of the machine do not reach the program.
        std::vector<std::string> environment = {
            "HOME=" + home.path().string(),
            "XDG_DATA_HOME=" + (home.path() / "data").string(),
            "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
            "TZ=UTC0",
            "PATH=/usr/bin:/bin",
        };
        // Sanitizer builds pass their options on.
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable = *entry;
            if (variable.starts_with("ASAN_OPTIONS=") || variable.starts_with("UBSAN_OPTIONS=") ||
                variable.starts_with("LSAN_OPTIONS="))
                environment.push_back(variable);
        }
        std::vector<char*> environmentPointers;
        for (auto& variable : environment) environmentPointers.push_back(variable.data());
        environmentPointers.push_back(nullptr);

        int outPipe[2];
        int errPipe[2];
        // O_CLOEXEC keeps the original pipe ends out of the child. The copies made by adddup2 on 1
        // and 2 do not carry the flag and stay open there.
        EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Reading standard input gives an immediate end of file, so the child cannot wait for a
        // terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        // Changes the directory in the child only. The change comes before the program is started,
        // so a relative program path would be looked up from the new folder.
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.path().c_str());
        pid_t child = 0;
        const int spawned =
            ::posix_spawn(&child, program.c_str(), &actions, nullptr, argvPointers.data(), environmentPointers.data());
        // The write ends are closed right after this. If the parent kept them open, its reads
        // would never reach the end of file, even after the child had exited.
        posix_spawn_file_actions_destroy(&actions);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        EXPECT_EQ(spawned, 0);

        Outcome outcome;
        std::array<pollfd, 2> fds = {{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
        std::array<std::string*, 2> sinks = {&outcome.out, &outcome.err};
        int open = 2;
        // Both pipes are watched together, because a child that fills one while the parent waits
        // on the other would block for good. The loop ends when both are closed or when nothing
        // arrives for 30 seconds.
        while (open > 0 && ::poll(fds.data(), fds.size(), 30000) > 0) {
            for (std::size_t index = 0; index < fds.size(); ++index) {
                // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and
                // the read that follows then returns 0.
                if (fds[index].fd < 0 || fds[index].revents == 0) continue;
                char buffer[4096];
                const ssize_t count = ::read(fds[index].fd, buffer, sizeof buffer);
                if (count > 0) {
                    sinks[index]->append(buffer, static_cast<std::size_t>(count));
                } else if (count == 0 || errno != EINTR) {
                    ::close(fds[index].fd);
                    // poll skips negative descriptors, so the entry can stay in the array while
                    // the other pipe is still being read.
                    fds[index].fd = -1;
                    --open;
                }
            }
        }
        // Only has work to do when the loop ended early, since finished pipes are already closed
        // and marked -1.
        for (const auto& fd : fds)
            if (fd.fd >= 0) ::close(fd.fd);
        int waitStatus = 0;
        // WEXITSTATUS means something only after a normal exit; a child ended by a signal leaves
        // the status at -1.
        if (spawned == 0 && ::waitpid(child, &waitStatus, 0) == child && WIFEXITED(waitStatus))
            outcome.status = WEXITSTATUS(waitStatus);
        return outcome;
    }

    platform::TemporaryDirectory home{"pellor-lr-home"};
    platform::TemporaryDirectory workingFolder{"pellor-lr-cwd"};
};

TEST_F(BuiltProgram, AnswersAsTheInProcessRun) {
    // A selection of the in-process kinds of case: usage, help, an unknown word and a missing
    // value. It shows that the built program passes its arguments, streams and exit status through
    // unchanged.
    const std::vector<ProgramCase> cases = {
        {{}, usageLine, "", 2},
        {{"--help"}, usageLine, "", 0},
        {{"--plugin", "preflight"}, usageLine, "", 2},
        {{"Preset"}, usageLine, "", 2},
        {{"preset", "a.pdx", "--out"}, "", "error: --out needs a value\n", 1},
        {{"import", "--plugin", "a.pdx", "--points"}, "", "error: --points needs a value\n", 1},
    };
    for (const auto& c : cases) {
        const Outcome outcome = run(c.arguments);
        const std::string title = testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.out, c.out) << title;
        EXPECT_EQ(outcome.err, c.err) << title;
        EXPECT_EQ(outcome.status, c.status) << title;
    }
    // Nothing is created on the way.
    EXPECT_TRUE(std::filesystem::is_empty(workingFolder.path()));
}

}  // namespace
