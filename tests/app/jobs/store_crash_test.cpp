#include "tests/app/jobs/crash_harness.h"

#include "app/jobs/pellor_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace crashharness;
using namespace jobs;

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "  " + line + "\n";
    return text;
}

const std::vector<Step> fixedScript{Step::insert, Step::insert, Step::insert, Step::claim, Step::done,
                                    Step::claim,  Step::failed, Step::front,  Step::claim, Step::requeue,
                                    Step::draft,  Step::insert, Step::claim};

// The kill points of a migration run: with PELLOR_CRASH_FULL every statement outside a migration's transaction,
// and inside each one its BEGIN, its first, middle and last schema statements, its version pragma and its
// COMMIT; by default each migration's middle statement and the last migration's COMMIT. (Every other statement of a
// migration body is a DDL statement like its neighbours; killing before each would add minutes, not cases.)
std::vector<int> migrationKillPoints(const std::vector<std::string>& statements) {
    std::vector<int> points;
    std::size_t i = 0;
    while (i < statements.size()) {
        if (statements[i] != "BEGIN IMMEDIATE") {
            if (fullCrashRuns()) points.push_back(static_cast<int>(i) + 1);
            ++i;
            continue;
        }
        std::size_t commit = i;
        while (commit < statements.size() && statements[commit] != "COMMIT") ++commit;
        const std::size_t first = i + 1, last = commit >= 2 ? commit - 2 : first;  // commit - 1: the pragma
        if (fullCrashRuns()) {
            for (std::size_t k : {i, first, (first + last) / 2, last, commit - 1, commit}) {
                if (k < statements.size()) points.push_back(static_cast<int>(k) + 1);
            }
        } else {
            // By default one point inside each body, and the last COMMIT: the migration must be undone whole.
            points.push_back(static_cast<int>((first + last) / 2) + 1);
            const bool lastMigration =
                std::find(statements.begin() + static_cast<std::ptrdiff_t>(std::min(commit, statements.size())),
                          statements.end(), "BEGIN IMMEDIATE") == statements.end();
            if (lastMigration && commit < statements.size()) points.push_back(static_cast<int>(commit) + 1);
        }
        i = commit + 1;
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

// The default kill points of the queue test, statement n being 1-based: every COMMIT (killed there, the
// transaction has written everything but its commit), a BEGIN that directly follows a COMMIT (the gap between a
// job's insert and its placement) and every write or job load outside a transaction. Left out are the other
// BEGINs and the driver's own choice of a target, where a kill finds the same state as at the step before.
bool defaultKillPoint(const std::vector<std::string>& statements, int n) {
    bool inside = false;
    for (int k = 1; k <= n && k <= static_cast<int>(statements.size()); ++k) {
        const std::string& sql = statements[static_cast<std::size_t>(k) - 1];
        const bool begin = sql == "BEGIN IMMEDIATE", commit = sql == "COMMIT";
        if (k == n) {
            if (commit) return true;
            if (begin) return k > 1 && statements[static_cast<std::size_t>(k) - 2] == "COMMIT";
            return !inside && !sql.starts_with("SELECT id FROM jobs WHERE");
        }
        if (begin) inside = true;
        if (commit) inside = false;
    }
    return false;
}

void expectConsistentAfterKill(const DriverPlan& plan) {
    const ChildRun run = runChild(plan);
    ASSERT_TRUE(run.killed) << "statement " << *plan.killBeforeStatement;
    QueueModel model;
    const auto failures = verifyAfterKill(plan.store, model, run.lines);
    ASSERT_TRUE(failures.empty()) << "killed before statement " << *plan.killBeforeStatement << ":\n"
                                  << joined(failures) << "child wrote:\n"
                                  << joined(run.lines);
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(plan.store.string() + suffix);
}

}  // namespace

// Killed inside every migration of a new file: the next configure resumes at the last committed version.
TEST(StoreCrashTest, KilledInsideEveryMigrationTheNextConfigureResumes) {
    const auto folder = scratchFolder();
    DriverPlan plan{.store = folder->path() / "count.sqlite", .script = {}, .maximumSteps = 0, .logStatements = true};
    const ChildRun full = runChild(plan);
    ASSERT_FALSE(full.killed);
    ASSERT_EQ(static_cast<int>(full.statements.size()), full.statementCount);
    ASSERT_EQ(std::count(full.statements.begin(), full.statements.end(), "BEGIN IMMEDIATE"), PellorStore::newestSchemaVersion);
    plan.logStatements = false;
    const auto points = migrationKillPoints(full.statements);
    for (int n : points) {
        plan.store = folder->path() / ("kill-" + std::to_string(n) + ".sqlite");
        plan.killBeforeStatement = n;
        expectConsistentAfterKill(plan);
        if (HasFatalFailure()) return;
    }
    const auto migrations = static_cast<std::size_t>(PellorStore::newestSchemaVersion);
    EXPECT_GE(points.size(), fullCrashRuns() ? migrations * 5 : migrations + 1);
}

// The statements of the queue's life on a migrated store are the kill points: inside every transaction, between
// a job's insert and its placement in the queue, and before every single-statement step (defaultKillPoint).
// With PELLOR_CRASH_FULL every statement is one.
TEST(StoreCrashTest, KilledBeforeEveryQueueStatementTheStoreStaysConsistent) {
    const auto folder = scratchFolder();
    const auto migrated = folder->path() / "migrated.sqlite";
    { PellorStore().configure("crash", migrated); }  // closing the last connection checkpoints the journal
    const auto copyOfMigrated = [&](const std::filesystem::path& target) {
        std::filesystem::copy_file(migrated, target, std::filesystem::copy_options::overwrite_existing);
        return target;
    };

    DriverPlan opening{.store = copyOfMigrated(folder->path() / "open.sqlite"), .script = {}, .maximumSteps = 0};
    const ChildRun opened = runChild(opening);
    DriverPlan plan{
        .store = copyOfMigrated(folder->path() / "count.sqlite"), .script = fixedScript, .logStatements = true};
    const ChildRun full = runChild(plan);
    plan.logStatements = false;
    ASSERT_FALSE(full.killed);
    ASSERT_EQ(static_cast<int>(full.statements.size()), full.statementCount);
    ASSERT_GT(full.statementCount - opened.statementCount, 60) << joined(full.lines);

    int points = 0;
    for (int n = opened.statementCount + 1; n <= full.statementCount; ++n) {
        if (!fullCrashRuns() && !defaultKillPoint(full.statements, n)) continue;
        ++points;
        plan.store = copyOfMigrated(folder->path() / ("kill-" + std::to_string(n) + ".sqlite"));
        plan.killBeforeStatement = n;
        expectConsistentAfterKill(plan);
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(points, 20);
}

// A long-lived store killed at seeded moments (200 with PELLOR_CRASH_FULL, else PELLOR_STORE_CRASH_ROUNDS or 25),
// restarted on the same file each time.
TEST(StoreCrashTest, KilledAtSeededMomentsEveryAcknowledgedStepHolds) {
    const auto folder = scratchFolder();
    const auto file = folder->path() / "Pellor.sqlite";
    const std::uint32_t seed = crashSeed(20240611);
    SCOPED_TRACE("PELLOR_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    QueueModel model;
    int killed = 0;
    const int rounds = crashRounds("PELLOR_STORE_CRASH_ROUNDS", 25, 200);
    for (int round = 0; round < rounds; ++round) {
        DriverPlan plan{.store = file,
                        .seed = static_cast<std::uint32_t>(random()),
                        .script = {},
                        .maximumSteps = 40,
                        .killBeforeStatement = {}};
        const int starts = std::uniform_int_distribution<int>(1, 12)(random);
        const int delay = std::uniform_int_distribution<int>(0, 4000)(random);
        const ChildRun run = runChild(plan, starts, delay);
        if (run.killed) ++killed;
        const auto failures = verifyAfterKill(file, model, run.lines);
        ASSERT_TRUE(failures.empty()) << "round " << round << " (" << starts << " starts, " << delay << " µs):\n"
                                      << joined(failures) << "child wrote:\n"
                                      << joined(run.lines);
    }
    EXPECT_GT(killed, rounds * 3 / 4) << "most rounds must end in a kill";
    EXPECT_FALSE(model.empty());
}
