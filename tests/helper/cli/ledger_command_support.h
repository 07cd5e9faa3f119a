// Running the ledger commands (condition, history) for tests: in-process with a fixed clock and a temporary
// home, and as the built program in a clean environment.
#pragma once

#include "helper/cli/commands.h"
#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

// The process environment, declared here because POSIX headers need not declare it. runBuilt()
// reads it to pick out the few variables that it passes on.
extern char** environ;

namespace ledger_commands {

// What one run left behind, in the same shape for both ways of running. A status of -1 means no
// exit code was obtained; a real one from a built program lies between 0 and 255, so the two
// cannot be confused.
struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

// 2026-08-12 10:00:00 UTC.
inline std::chrono::system_clock::time_point fixedMoment() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1786528800));
}

inline Outcome runInProcess(const std::vector<std::string>& arguments, const std::filesystem::path& home,
                            std::chrono::system_clock::time_point moment = fixedMoment()) {
    // The program name takes the first place, as in a real argv, so the caller passes only what
    // follows it.
    std::vector<std::string> argv = {"pellor-lr"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::ostringstream out;
    std::ostringstream err;
    cli::CommandContext context(argv, out, err);
    context.home = home;
    // The moment is captured by value, so the clock gives the same time however often it is asked.
    context.clock = [moment] { return moment; };
    const int status = cli::runProgram(context);
    return {out.str(), err.str(), status};
}

// The built pellor-lr, started without a shell with only HOME, XDG_DATA_HOME, TZ=UTC0 and PATH set.
inline Outcome runBuilt(const std::vector<std::string>& arguments, const std::filesystem::path& home,
                        const std::filesystem::path& workingFolder) {
    std::filesystem::path program = testing_support::binaryDir() / "bin/pellor-lr";
    // The path compiled in as PELLOR_LR_PROGRAM is used only when the binary directory holds no
    // such file.
    if (!std::filesystem::exists(program)) program = PELLOR_LR_PROGRAM;
    // The ASSERT macros return without a value and so cannot be used in a function that returns an
    // Outcome. A failed check here is recorded and the run goes on.
    EXPECT_TRUE(std::filesystem::exists(program)) << program;

    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers refer to the strings in argv, so argv must not grow or change from here until
    // the spawn. The null pointer marks the end of the list.
    std::vector<char*> argvPointers;
    for (auto& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);

    std::vector<std::string> environment = {
        "HOME=" + home.string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "TZ=UTC0",
        "PATH=/usr/bin:/bin",
    };
    // Sanitizer options are the one thing let through from the caller's environment, so an
    // instrumented build keeps its settings. They must be added before the pointers below are
    // taken, since push_back can move the strings.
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
    // Close-on-exec keeps the original pipe ends out of the child. The copies that dup2 makes as
    // descriptors 1 and 2 do not carry the flag and stay open there.
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is the null device, so a command that reads it gets end of file at once and
    // does not wait for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The folder changes before the program is executed, so a relative program path would be
    // looked up from workingFolder.
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, program.c_str(), &actions, nullptr, argvPointers.data(), environmentPointers.data());
    // The parent must also give up its write ends. While it held them, the reads below would never
    // see end of file, even after the child had exited.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    EXPECT_EQ(spawned, 0);

    Outcome outcome;
    // Both pipes are watched together. Reading one to its end first could hang: the child would
    // block on the other once that pipe was full, and never close the first.
    std::array<pollfd, 2> fds = {{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
    std::array<std::string*, 2> sinks = {&outcome.out, &outcome.err};
    int open = 2;
    // The wait is at most 30 seconds for each poll, not for the whole run, so output that keeps
    // arriving extends it.
    while (open > 0 && ::poll(fds.data(), fds.size(), 30000) > 0) {
        for (std::size_t index = 0; index < fds.size(); ++index) {
            // A closed stream has descriptor -1, which poll ignores. Any event leads to a read,
            // including a hang-up without data, because the read is what reports end of file.
            if (fds[index].fd < 0 || fds[index].revents == 0) continue;
            char buffer[4096];
            const ssize_t count = ::read(fds[index].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[index]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                ::close(fds[index].fd);
                fds[index].fd = -1;
                --open;
            }
        }
    }
    for (const auto& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    // Waiting also reaps the child. If the spawn failed or a signal ended the child, the status
    // stays -1.
    int waitStatus = 0;
    if (spawned == 0 && ::waitpid(child, &waitStatus, 0) == child && WIFEXITED(waitStatus))
        outcome.status = WEXITSTATUS(waitStatus);
    return outcome;
}

// Runs the built program and gives the UTC day it ran on (it is started with TZ=UTC0); a run that crossed
// midnight is repeated, so the day always matches what the program printed.
inline Outcome runBuiltOnOneDay(const std::vector<std::string>& arguments, const std::filesystem::path& home,
                                const std::filesystem::path& workingFolder, std::string& day) {
    // Puts this process in the child's time zone, so both sides change day at the same instant.
    testing_support::ScopedEnv zone("TZ", "UTC0");
    for (;;) {
        const std::string before = cli::today();
        // A repeated run uses the same home, so it finds whatever the earlier run wrote there.
        Outcome outcome = runBuilt(arguments, home, workingFolder);
        if (cli::today() == before) {
            day = before;
            return outcome;
        }
    }
}

// Every row of every table of a ledger file, read with SQLite itself: the schema, then each table's rows in row-id
// order, every value with its storage class and its exact bytes. Two dumps are equal only when no row, value
// or table differs, which is what "the command left the ledger as it was" means.
inline std::string everyRow(const std::filesystem::path& ledger) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(ledger.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed;
        // closing a null one does nothing.
        sqlite3_close(raw);
        ADD_FAILURE() << "cannot open " << ledger;
        return {};
    }
    // Runs one query and returns its values as tagged text, such as "integer 7" or "null". If the
    // statement cannot be prepared, the expectation fails, the loop is skipped and the result is
    // empty.
    const auto rowsOf = [raw](const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                std::string value;
                switch (sqlite3_column_type(statement, column)) {
                    case SQLITE_NULL: value = "null"; break;
                    case SQLITE_INTEGER: value = "integer " + std::to_string(sqlite3_column_int64(statement, column)); break;
                    case SQLITE_FLOAT: {
                        char text[40];
                        // Hexadecimal notation shows a double exactly, where rounded decimals
                        // could make two different values look equal. The longest finite value
                        // takes 29 characters, well within the buffer.
                        std::snprintf(text, sizeof text, "real %a", sqlite3_column_double(statement, column));
                        value = text;
                        break;
                    }
                    default: {
                        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
                        // The explicit length keeps zero bytes inside a value. SQLite returns a
                        // null pointer for an empty blob, which the empty literal replaces.
                        value = (sqlite3_column_type(statement, column) == SQLITE_TEXT ? "text " : "blob ") +
                                std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
                    }
                }
                row.push_back(std::move(value));
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return rows;
    };
    std::string dump;
    const auto schema = rowsOf("SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
    for (const auto& entry : schema) {
        for (const auto& value : entry) dump += value + "\x1f";
        dump += "\n";
    }
    for (const auto& entry : schema) {
        // Values carry their tags, so the type reads "text table" and a name such as "text runs"
        // loses its first five characters to give "runs". Indexes, views and triggers appear only
        // in the schema part.
        if (entry[0] != "text table") continue;
        const std::string table = entry[1].substr(5);
        dump += "table " + table + "\n";
        // Selecting the row id as well shows a row that was deleted and inserted again under
        // another id. It also means each table must have one: a WITHOUT ROWID table would fail the
        // prepare check.
        for (const auto& row : rowsOf("SELECT rowid, * FROM \"" + table + "\" ORDER BY rowid")) {
            for (const auto& value : row) dump += value + "\x1f";
            dump += "\n";
        }
    }
    sqlite3_close(raw);
    return dump;
}

// Joins expected output, ending every line with a newline, the last included: "a" and "b" give
// "a\nb\n", and an empty list gives an empty string.
inline std::string lines(const std::vector<std::string>& all) {
    std::string text;
    for (const auto& line : all) text += line + "\n";
    return text;
}

}  // namespace ledger_commands
