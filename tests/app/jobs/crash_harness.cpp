/*
 * Runs a queue driver in a forked child, kills it part way, and compares the store file with a
 * model of what the child had acknowledged. The driver writes a START line before each step and an
 * ACK line after it, and the parent collects these through a pipe until the child is gone.
 * Verification replays the lines into the model, allows two outcomes for a step left open, then
 * reopens the store and sweeps it. The words in the lines tie both sides together: the driver
 * writes them and the replay matches them as text. The model handed back is the starting point for
 * a further run on the same file.
 */
#include "tests/app/jobs/crash_harness.h"

#include "app/jobs/pellor_store.h"
#include "app/jobs/print_job_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace documents;
using namespace jobs;

namespace crashharness {

// These words travel through the pipe and are compared as text in applyStep and verifyAfterKill,
// so a changed word must change there too. The driver writes "place" by hand inside its insert
// step.
const char* stepName(Step step) {
    switch (step) {
        case Step::configure:
            return "configure";
        case Step::insert:
            return "insert";
        case Step::place:
            return "place";
        case Step::claim:
            return "claim";
        case Step::done:
            return "done";
        case Step::failed:
            return "failed";
        case Step::requeue:
            return "requeue";
        case Step::front:
            return "front";
        case Step::draft:
            return "draft";
    }
    return "?";
}

namespace {

// ----- the child -----

int killAt = 0;
// Counts over all connections the child opens. The parent installs no trace, so each child starts
// from 0.
int statementsSeen = 0;
int statementLogFD = -1;

// SQLite calls this as a statement starts to run. SIGKILL cannot be caught, so no rollback or
// destructor runs and the file stays as it was at that moment. With killAt at 5, four statements
// have started and the fifth never does its work; it is not logged either, since the kill comes
// first.
int traceStatement(unsigned, void*, void*, void* sql) {
    ++statementsSeen;
    if (killAt > 0 && statementsSeen == killAt) raise(SIGKILL);
    if (statementLogFD >= 0) {
        std::string text = sql ? static_cast<const char*>(sql) : "";
        // A line break inside the text would split one record into two for the parent, so just the
        // first line is sent.
        if (const auto newline = text.find('\n'); newline != std::string::npos) text.resize(newline);
        say(statementLogFD, "SQL " + text);
    }
    return 0;
}

// Has the shape of an SQLite extension entry point, which SQLite calls for each new connection.
// Any result other than SQLITE_OK would make the opening of that connection fail.
int installTrace(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceStatement, nullptr);
    return SQLITE_OK;
}

// The fixed order by id makes the choice depend on the generator and the stored rows alone, so a
// seed can be replayed. With no matching row nothing is drawn from the generator.
std::optional<std::int64_t> pick(PellorDatabase& database, const std::string& where, std::mt19937& random) {
    const auto rows = database.query("SELECT id FROM jobs WHERE " + where + " ORDER BY id");
    if (rows.empty()) return std::nullopt;
    return rows[std::uniform_int_distribution<std::size_t>(0, rows.size() - 1)(random)].integer("id");
}

// The count of four is also written into the image check in verifyAfterKill; change both together.
std::vector<PrintJobImage> fourImages(int serial) {
    std::vector<PrintJobImage> images(4);
    for (int i = 0; i < 4; ++i) {
        images[static_cast<std::size_t>(i)].filePath =
            "/photos/job" + std::to_string(serial) + "-" + std::to_string(i) + ".tif";
        images[static_cast<std::size_t>(i)].w = 100;
        images[static_cast<std::size_t>(i)].h = 150;
        images[static_cast<std::size_t>(i)].thumbnail = SQLBlob(2048, static_cast<std::uint8_t>(i));
    }
    return images;
}

// One step with its target; false when the step has no target now (nothing is written then).
bool runStep(Step step, PrintJobStore& jobs, std::mt19937& random, int fd, int serial) {
    // START must be written before the store is touched and ACK after the call has returned. A
    // kill in between then leaves exactly one open step, which is what the verification allows
    // for.
    PellorDatabase& database = jobs.database();
    const auto announce = [&](const char* phase, std::int64_t id) {
        say(fd, std::string(phase) + " " + stepName(step) + " " + std::to_string(id));
    };
    std::optional<std::int64_t> target;
    switch (step) {
        case Step::configure:
        case Step::place:
            return false;
        case Step::insert: {
            // The id is not known yet, so 0 is sent; the verification finds the new job by
            // comparing the file with the model.
            announce("START", 0);
            PrintJobRecord record;
            record.createdAt = currentJobTime();
            record.sourceApp = "crash";
            record.jobName = "job " + std::to_string(serial);
            record.status = "queued";
            // Every third job gets one of two names, so jobs come to share clients: serials 3 and
            // 9 both give "Client 1", serial 6 gives "Client 0".
            record.clientName = serial % 3 == 0 ? "Client " + std::to_string(serial % 2) : "";
            const auto id = *jobs.insert(record, fourImages(serial)).id;
            announce("ACK", id);
            // Placing is a step of its own, so a kill between the two calls leaves an acknowledged
            // job that is queued without a key.
            say(fd, std::string("START place ") + std::to_string(id));
            jobs.addToQueue(id, false);
            say(fd, std::string("ACK place ") + std::to_string(id));
            return true;
        }
        case Step::claim: {
            announce("START", 0);
            const auto claimed = jobs.claimNextJob();
            // An acknowledged 0 means that there was nothing to claim; the replay expects the same
            // 0 from an empty queue.
            announce("ACK", claimed ? *claimed->id : 0);
            return true;
        }
        case Step::done:
        case Step::failed:
        case Step::requeue:
            target = pick(database, "status = 'printing'", random);
            break;
        case Step::front:
            target = pick(database, "status = 'queued'", random);
            break;
        case Step::draft:
            // The same two states are the ones applyStep accepts for a draft; the conditions must
            // stay in step.
            target = pick(database, "status IN ('queued', 'failed')", random);
            break;
    }
    if (!target) return false;
    announce("START", *target);
    switch (step) {
        case Step::done:
            jobs.markDone(*target);
            break;
        case Step::failed:
            jobs.markFailed(*target, "failed at step " + std::to_string(serial));
            break;
        case Step::requeue:
            jobs.requeue(*target);
            break;
        case Step::front:
            jobs.addToQueue(*target, true);
            break;
        case Step::draft:
            jobs.moveToDraft(*target);
            break;
        default:
            break;
    }
    announce("ACK", *target);
    return true;
}

// Configuring is announced like any other step, so kills can fall inside the creation or migration
// of the schema. A plan's script replaces the random choice. The serial number rises even for
// steps that find no target, which keeps job names distinct within a run.
void driveQueue(const DriverPlan& plan, int fd) {
    PellorStore store;
    say(fd, "START configure 0");
    store.configure("crash", plan.store);
    say(fd, "ACK configure 0");
    PrintJobStore jobs(store.requireDatabase());
    std::mt19937 random(plan.seed);
    // Insert and claim are listed twice, so each is drawn with a chance of 2 in 9 and the others
    // with 1 in 9.
    const Step choices[] = {Step::insert, Step::insert,  Step::claim, Step::claim, Step::done,
                            Step::failed, Step::requeue, Step::front, Step::draft};
    int serial = 0;
    if (!plan.script.empty()) {
        for (Step step : plan.script) runStep(step, jobs, random, fd, ++serial);
    } else {
        for (int i = 0; i < plan.maximumSteps; ++i) {
            const Step step = choices[std::uniform_int_distribution<std::size_t>(0, std::size(choices) - 1)(random)];
            runStep(step, jobs, random, fd, ++serial);
        }
    }
}

}  // namespace

std::unique_ptr<platform::TemporaryDirectory> scratchFolder() {
    if (std::filesystem::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0) {
        const char* old = std::getenv("TMPDIR");
        // Copied, because the setenv call below may invalidate the pointer that getenv returned.
        // TMPDIR is changed just while the folder is created, then put back or removed if it was
        // not set before.
        const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TMPDIR", "/dev/shm", 1);
        auto folder = std::make_unique<platform::TemporaryDirectory>("pellor-crash");
        if (saved)
            setenv("TMPDIR", saved->c_str(), 1);
        else
            unsetenv("TMPDIR");
        return folder;
    }
    return std::make_unique<platform::TemporaryDirectory>("pellor-crash");
}

// An empty value counts as not set, like "0".
bool fullCrashRuns() {
    const char* value = std::getenv("PELLOR_CRASH_FULL");
    return value && *value && std::string(value) != "0";
}

// An empty value gives the fixed seed; text that does not start with a number is read as 0.
std::uint32_t crashSeed(std::uint32_t fixed) {
    const char* value = std::getenv("PELLOR_CRASH_SEED");
    if (!value || !*value) return fixed;
    return static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
}

// The full run takes precedence over the variable. A value of "0" or one that is not a number is
// raised to 1, so a test never passes by running no rounds.
int crashRounds(const char* variable, int quick, int full) {
    if (fullCrashRuns()) return full;
    const char* value = std::getenv(variable);
    if (!value || !*value) return quick;
    return std::max(1, std::atoi(value));
}

void say(int fd, const std::string& line) {
    const std::string text = line + "\n";
    std::size_t written = 0;
    // write may take just part of the text, so the rest is sent in further calls. On failure the
    // child leaves with code 3, which runInChild reports as a failed driver.
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0) _exit(3);
        written += static_cast<std::size_t>(n);
    }
}

ChildRun runChild(const DriverPlan& plan, std::optional<int> killAfterStarts, int delayMicroseconds) {
    return runInChild([&](int fd) { driveQueue(plan, fd); }, plan.killBeforeStatement, killAfterStarts,
                      delayMicroseconds, plan.logStatements);
}

// The child runs the body and leaves through _exit; the parent reads lines until the pipe closes,
// then collects the exit status. A death by SIGKILL and a clean exit are both normal results,
// while any other ending throws with the child's lines in the message.
ChildRun runInChild(const std::function<void(int fd)>& body, std::optional<int> killBeforeStatement,
                    std::optional<int> killAfterStarts, int delayMicroseconds, bool logStatements) {
    int pipeFDs[2];
    if (pipe2(pipeFDs, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Output still held in stdio buffers would be copied into the child by fork and could then
    // appear twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        close(pipeFDs[0]);
        const int fd = pipeFDs[1];
        killAt = killBeforeStatement.value_or(0);
        if (logStatements) statementLogFD = fd;
        // Registered after the fork, so it affects the child alone. It must come before the body,
        // since connections already open would not be traced.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(installTrace));
        try {
            body(fd);
            // Written once the body has returned, so statements run while its objects are
            // destroyed are counted as well.
            say(fd, "COUNT " + std::to_string(statementsSeen));
        } catch (const std::exception& error) {
            say(fd, std::string("ERROR ") + error.what());
            _exit(2);
        }
        // Leaving with _exit skips the exit handlers and static destructors that belong to the
        // test process.
        _exit(0);
    }
    // The read below reports the end when no write end is open any more. If the parent kept its
    // own copy, the loop would wait forever after the child's death.
    close(pipeFDs[1]);

    ChildRun run;
    std::string pending;
    int starts = 0;
    bool sentKill = false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeFDs[0], buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t newline;
        // A read can end in the middle of a line; the rest stays in the buffer until its line
        // break arrives.
        while ((newline = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (line.starts_with("SQL ")) {
                run.statements.push_back(line.substr(4));
                continue;
            }
            run.lines.push_back(line);
            if (line.starts_with("START ")) ++starts;
            if (line.starts_with("COUNT ")) run.statementCount = std::stoi(line.substr(6));
            // The START of configure counts too: for a script with a single insert, 3 starts means
            // configure, insert and place. The child keeps running during the delay. Reading goes
            // on after the kill, so lines already in the pipe still reach the replay.
            if (killAfterStarts && !sentKill && starts >= *killAfterStarts) {
                if (delayMicroseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
                kill(child, SIGKILL);
                sentKill = true;
            }
        }
    }
    close(pipeFDs[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that finished before the signal reached it has a normal exit status and is not
    // counted as killed.
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!run.killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        std::string text;
        for (const auto& line : run.lines) text += line + "\n";
        throw std::runtime_error("the driver failed:\n" + text);
    }
    return run;
}

QueueModel readModel(const std::filesystem::path& store) {
    QueueModel model;
    PellorDatabase database(store.string());
    // A child killed before the schema was created leaves no jobs table, which reads as an empty
    // queue.
    if (!database.scalarInteger("SELECT COUNT(*) FROM sqlite_master WHERE name = 'jobs'").value_or(0)) return model;
    for (const SQLRow& row : database.query("SELECT * FROM jobs")) {
        const PrintJobRecord job(row);
        model[*job.id] = JobState{job.status, job.queueOrder, job.failedReason, job.blobVerifiedAt.has_value()};
    }
    return model;
}

namespace {

struct Pending {
    std::string step;
    std::int64_t id = 0;
};

// The queue operation's effect on the model, as the store's rules state it.
void applyStep(QueueModel& model, const std::string& step, std::int64_t id) {
    // Keys of queued and printing jobs both count, so a claimed job still holds its place. With
    // keys 3 and 5, "place" gives 6 and "front" gives 2; an empty queue gives 1 and 0. The moved
    // job's own key is included: a lone job with key 5 goes to 4.
    const auto queueKeys = [&]() {
        std::vector<std::int64_t> keys;
        for (const auto& [jobID, job] : model)
            if ((job.status == "queued" || job.status == "printing") && job.key) keys.push_back(*job.key);
        return keys;
    };
    if (step == "insert") {
        model[id] = JobState{"queued", std::nullopt, std::nullopt, false};
    } else if (step == "place" || step == "front") {
        const auto keys = queueKeys();
        std::int64_t key;
        if (step == "place")
            key = keys.empty() ? 1 : *std::max_element(keys.begin(), keys.end()) + 1;
        else
            key = keys.empty() ? 0 : *std::min_element(keys.begin(), keys.end()) - 1;
        if (model.count(id)) model[id] = JobState{"queued", key, std::nullopt, model[id].verified};
    } else if (step == "claim") {
        // Only the status changes and the key is kept, so a later requeue returns the job to its
        // old place.
        if (id != 0) model[id].status = "printing";
    } else if (step == "done") {
        model[id] = JobState{"done", std::nullopt, std::nullopt, true};
    } else if (step == "failed") {
        model[id].status = "failed";
        model[id].reason = "?";  // any text; compared for presence
    } else if (step == "requeue") {
        model[id].status = "queued";
    } else if (step == "draft") {
        if (model[id].status == "queued" || model[id].status == "failed") {
            model[id] = JobState{"draft", std::nullopt, std::nullopt, model[id].verified};
        }
    }
}

// The job the claim must take: the first queued job by COALESCE(key, id), then id.
std::int64_t expectedClaim(const QueueModel& model) {
    // Pairs compare by key first, then id. A job 7 with key 2 gives (2, 7) and a job 3 without a
    // key gives (3, 3), so job 7 is taken. The result 0 stands for an empty queue.
    std::optional<std::pair<std::int64_t, std::int64_t>> best;
    for (const auto& [id, job] : model) {
        if (job.status != "queued") continue;
        const std::pair<std::int64_t, std::int64_t> order{job.key.value_or(id), id};
        if (!best || order < *best) best = order;
    }
    return best ? best->second : 0;
}

// The reason is compared by presence alone, since the replayed lines do not carry its text.
bool sameState(const JobState& stored, const JobState& expected) {
    return stored.status == expected.status && stored.key == expected.key &&
           stored.reason.has_value() == expected.reason.has_value() && stored.verified == expected.verified;
}

std::string describe(const JobState& job) {
    std::ostringstream text;
    text << job.status << " key=" << (job.key ? std::to_string(*job.key) : "-")
         << " reason=" << job.reason.value_or("-") << (job.verified ? " verified" : "");
    return text.str();
}

}  // namespace

std::vector<std::string> verifyAfterKill(const std::filesystem::path& store, QueueModel& model,
                                         const std::vector<std::string>& lines) {
    std::vector<std::string> failures;
    const auto fail = [&](const std::string& text) { failures.push_back(text); };

    // Replay the acknowledged steps; remember the one left open.
    std::optional<Pending> pending;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string phase, step;
        std::int64_t id = 0;
        words >> phase >> step >> id;
        if (phase == "START") {
            pending = Pending{step, id};
        } else if (phase == "ACK") {
            // Must be checked before the step is applied, because afterwards the claimed job no
            // longer counts as queued.
            if (step == "claim" && id != expectedClaim(model)) {
                fail("claim took job " + std::to_string(id) + ", the queue order says " +
                     std::to_string(expectedClaim(model)));
            }
            applyStep(model, step, id);
            pending.reset();
        }
    }

    {
        PellorDatabase database(store.string());
        // SQLite answers a sound file with the single row "ok"; the foreign-key check returns one
        // row per violation, so there none is the good result.
        if (database.query("PRAGMA integrity_check").front().text("integrity_check") != "ok") fail("integrity_check");
        if (!database.query("PRAGMA foreign_key_check").empty()) fail("foreign_key_check");
    }
    // Read before the store is reopened, because the sweep further down changes the jobs left
    // printing.
    const QueueModel stored = readModel(store);

    // The open step's job may be in its before or after state; every other job exactly as acknowledged.
    QueueModel after = model;
    std::int64_t openJob = 0;
    if (pending) {
        // The START line of a claim carries 0, so the job it would have taken is worked out from
        // the model.
        openJob = pending->step == "claim" ? expectedClaim(model) : pending->id;
        if (pending->step == "insert") {
            // The new job's id is unknown: it is the one stored job the model does not know, if any.
            for (const auto& [id, job] : stored)
                if (!model.count(id)) openJob = id;
            // If no unknown job is stored, the insert did not reach the file and the state after
            // equals the state before.
            if (openJob) applyStep(after, "insert", openJob);
        } else {
            applyStep(after, pending->step, openJob);
        }
    }
    for (const auto& [id, job] : stored) {
        if (!model.count(id) && !(pending && pending->step == "insert" && id == openJob)) {
            fail("job " + std::to_string(id) + " exists but was never inserted");
            continue;
        }
        // Take an open "place 5" with 3 as the highest key: job 5 may be queued without a key or
        // queued with key 4, and anything else is a failure. Other jobs must match the state
        // before.
        const bool asBefore = model.count(id) && sameState(job, model.at(id));
        const bool asAfter = id == openJob && after.count(id) && sameState(job, after.at(id));
        if (!asBefore && !asAfter) {
            fail("job " + std::to_string(id) + " is " + describe(job) + ", expected " +
                 (model.count(id) ? describe(model.at(id)) : std::string("absent")) +
                 (id == openJob ? " or " + describe(after.at(id)) : std::string()));
        }
        if ((job.status == "done" || job.status == "draft") && (job.key || job.reason))
            fail("job " + std::to_string(id) + " is " + job.status + " with a key or reason");
        if (job.status == "failed" && !job.reason) fail("job " + std::to_string(id) + " failed without a reason");
    }
    // The loop above sees stored jobs alone, so acknowledged jobs lost from the file are found
    // here. This includes the open step's job, since no step deletes one.
    for (const auto& [id, job] : model) {
        if (!stored.count(id)) fail("acknowledged job " + std::to_string(id) + " is missing");
    }

    // Reopen as the application does: migrations resume, interrupted jobs fail, nothing stays printing.
    try {
        PellorStore reopened;
        reopened.configure("verify", store);
        PellorDatabase& database = reopened.requireDatabase();
        if (database.scalarInteger("PRAGMA user_version") != PellorStore::newestSchemaVersion)
            fail("the reopened store is not at the newest version");
        const auto partial =
            database.query("SELECT job_id, COUNT(*) AS n FROM job_images GROUP BY job_id HAVING n != 4");
        if (!partial.empty()) fail("a job has " + std::to_string(*partial.front().integer("n")) + " images");
        // Jobs without a single image do not appear in the grouped query above and need this one.
        const auto orphans =
            database.scalarInteger("SELECT COUNT(*) FROM jobs WHERE id NOT IN (SELECT job_id FROM job_images)");
        if (orphans != 0) fail("a job has no images");
        PrintJobStore(database).failInterruptedJobs();
        if (database.scalarInteger("SELECT COUNT(*) FROM jobs WHERE status = 'printing'") != 0)
            fail("a job is still printing after the sweep");
    } catch (const std::exception& error) {
        // Recorded as a failure instead of being passed on, so the findings gathered before are
        // still returned.
        fail(std::string("reopening failed: ") + error.what());
    }
    // The open step may have ended either way and the sweep has changed statuses, so a further run
    // has to be replayed from what the file now holds.
    model = readModel(store);
    return failures;
}

}  // namespace crashharness
