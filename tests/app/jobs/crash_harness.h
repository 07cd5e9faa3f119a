// A harness that kills a writer of the store at chosen moments and checks what the file holds afterwards.
//
// The writer is a forked child of the test process running a driver over a store file: it inserts jobs of four
// images and places them in the queue, claims them, marks them done or failed, hands them back, moves them to
// the front and back to draft. Before each step it writes "START op id" and after its commit "ACK op id" to a
// pipe, one write() per line. The parent kills it with SIGKILL after a seeded number of steps and a seeded
// delay, or the child kills itself just before its Nth SQL statement (a statement trace installed on every
// connection it opens), which reaches every point inside every transaction and every migration.
//
// The parent keeps a model of the queue built from the acknowledged steps. After each kill the file must pass
// SQLite's integrity and foreign-key checks, every acknowledged state must hold, and the one step that started
// without an acknowledgement must have left its job in the state before it or after it.
#pragma once

#include "platform/files.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace crashharness {

// The steps of the driver; "place" follows each "insert" and puts the job at the back of the queue.
enum class Step { configure, insert, place, claim, done, failed, requeue, front, draft };
const char* stepName(Step step);

struct DriverPlan {
    std::filesystem::path store;
    std::uint32_t seed = 1;                    // chooses steps and targets when `script` is empty
    std::vector<Step> script{};                // fixed steps (configure runs first in every plan)
    int maximumSteps = 60;                     // random plans stop after this many
    std::optional<int> killBeforeStatement{};  // 1-based; the child dies before running that statement
    bool logStatements = false;                // report every statement's first line (ChildRun::statements)
};

struct ChildRun {
    std::vector<std::string> lines;       // what the child wrote, in order
    bool killed = false;                  // ended by SIGKILL (not by finishing its plan)
    int statementCount = 0;               // reported by a child that finished ("COUNT n")
    std::vector<std::string> statements;  // with logStatements: the first line of each statement, in order
};

// A scratch folder on a memory file system where there is one (/dev/shm): the store syncs at every commit,
// thousands of times per test.
std::unique_ptr<platform::TemporaryDirectory> scratchFolder();

// Whether PELLOR_CRASH_FULL is set (to anything but "0"): the crash tests then run every kill point and every
// seeded round; by default they run a smaller, fixed selection that keeps CI fast.
bool fullCrashRuns();

// The seed of a crash test's random moments: PELLOR_CRASH_SEED when it is set (CI draws a new one each run and
// prints it), else `fixed`. A failure names the seed, so that the failing moment can be replayed.
std::uint32_t crashSeed(std::uint32_t fixed);

// How many seeded rounds a crash test runs: `full` with PELLOR_CRASH_FULL, else the count in the environment
// variable `variable` when it is set (CI sets one that fits its time), else `quick`.
int crashRounds(const char* variable, int quick, int full);

// Writes one line to the parent in a single write(); a child that cannot write ends at once.
void say(int fd, const std::string& line);

// Runs `body` in a forked child that reports through `fd`. With `killBeforeStatement` the child kills itself
// with SIGKILL just before its Nth SQL statement (counted over every connection it opens); with
// `killAfterStarts` the parent kills it after that many START lines and `delayMicroseconds`. A body that
// finishes has its statement count reported ("COUNT n"); one that throws fails the run.
ChildRun runInChild(const std::function<void(int fd)>& body, std::optional<int> killBeforeStatement,
                    std::optional<int> killAfterStarts = std::nullopt, int delayMicroseconds = 0,
                    bool logStatements = false);

// Runs the driver in a child. With `killAfterStarts`, the parent waits for that many START lines, then for
// `delayMicroseconds`, and kills the child.
ChildRun runChild(const DriverPlan& plan, std::optional<int> killAfterStarts = std::nullopt, int delayMicroseconds = 0);

struct JobState {
    std::string status;
    std::optional<std::int64_t> key;
    std::optional<std::string> reason;
    bool verified = false;  // blob_verified_at set
    friend bool operator==(const JobState&, const JobState&) = default;
};
using QueueModel = std::map<std::int64_t, JobState>;

// The jobs of a store file as the model sees them (read with a connection of its own).
QueueModel readModel(const std::filesystem::path& store);

// Checks a killed store against the model plus the child's lines, then reopens it through the store (which
// must come up at version 9) and sweeps interrupted jobs. Returns the failures found (empty when all hold) and
// replaces `model` with the file's state after the sweep.
std::vector<std::string> verifyAfterKill(const std::filesystem::path& store, QueueModel& model,
                                         const std::vector<std::string>& lines);

}  // namespace crashharness
