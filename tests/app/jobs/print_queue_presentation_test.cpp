// What the print-queue window shows and allows, without a display: cell texts and the positional column rule,
// the status line and button states for every worker state, the remove question, thumbnail decoding, and the
// window's store operations against a real store, including a store that refuses them.
#include "app/jobs/print_queue_presentation.h"

#include "app/jobs/print_queue_lock.h"
#include "tests/app/jobs/job_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace documents;
using namespace jobs;

namespace {

namespace P = PrintQueuePresentation;
using Column = P::Column;
using State = PrintQueueWorker::State;

// Builds a record in memory, never stored, with id 7 and the texts a row shows filled in, so a
// case overrides just what it checks. Passing std::nullopt as the name gives a nameless job, which
// is how the "Job 7" text is reached; the id here and that text must change together.
PrintJobRecord job(std::string status, std::optional<std::string> name = "portrait",
                   std::optional<std::string> reason = std::nullopt) {
    PrintJobRecord record;
    record.id = 7;
    record.status = std::move(status);
    record.jobName = std::move(name);
    record.failedReason = std::move(reason);
    record.clientName = "Ada Moss";
    record.mediaName = "Matte";
    record.quality = "High";
    record.paperSize = "US Letter (612x792 pt)";
    return record;
}

TEST(PrintQueuePresentation, CellTexts) {
    // A record without its optional texts. The two copies below each put one back, so the media
    // cell is checked with both parts, with either one and with neither; the separating dot may
    // appear only when both are there.
    PrintJobRecord bare = job("queued", std::nullopt);
    bare.clientName.reset();
    bare.mediaName.reset();
    bare.quality.reset();
    bare.paperSize.reset();
    PrintJobRecord qualityOnly = bare;
    qualityOnly.quality = "High";
    PrintJobRecord mediaOnly = bare;
    mediaOnly.mediaName = "Matte";

    struct Case {
        Column column;
        PrintJobRecord record;
        std::size_t row;
        std::string text;
    };
    // The row matters to the position column, which counts from one: row 11 gives "12". A failed
    // job without a stored reason reads "unknown", and a status without wording of its own, such
    // as done, is shown as it is stored.
    const Case cases[] = {
        {Column::status, job("queued"), 0, "Queued"},
        {Column::status, job("printing"), 0, "Printing\u2026"},
        {Column::status, job("failed", "portrait", "missing source file: a.tif"), 0,
         "Failed \u2014 missing source file: a.tif"},
        {Column::status, job("failed"), 0, "Failed \u2014 unknown"},
        {Column::status, job("done"), 0, "done"},
        {Column::pos, job("queued"), 0, "1"},
        {Column::pos, job("queued"), 11, "12"},
        {Column::job, job("queued"), 0, "portrait"},
        {Column::job, bare, 0, "Job 7"},
        {Column::client, job("queued"), 0, "Ada Moss"},
        {Column::client, bare, 0, ""},
        {Column::media, job("queued"), 0, "Matte \u00b7 High"},
        {Column::media, qualityOnly, 0, "High"},
        {Column::media, mediaOnly, 0, "Matte"},
        {Column::media, bare, 0, ""},
        {Column::paper, job("queued"), 0, "US Letter (612x792 pt)"},
        {Column::paper, bare, 0, ""},
        {Column::thumbnail, job("queued"), 0, ""},
        {Column::blank, job("queued"), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(P::identifier(c.column) + " of " + c.record.status);
        EXPECT_EQ(P::cellText(c.column, c.record, c.row), c.text);
    }
    EXPECT_TRUE(P::showsFailure(job("failed")));
    EXPECT_FALSE(P::showsFailure(job("printing")));
}

TEST(PrintQueuePresentation, KnownIdentifiersNameTheirColumnOthersGoByPosition) {
    struct Case {
        std::string identifier;
        std::optional<std::size_t> index;
        Column column;
    };
    // A known identifier wins over its index: "thumbnail" at 4 stays the thumbnail, although
    // position 4 alone means paper. Other names, among them the empty one and "Status" with a
    // capital, go by position: 0 is pos, 1 job, 2 client, 3 media, 4 paper, 5 status, while 6 and
    // 9 are blank. Without an index the answer is pos.
    const Case cases[] = {
        {"status", 0, Column::status},       {"thumbnail", 4, Column::thumbnail}, {"pos", 6, Column::pos},
        {"AutomaticTableColumn", 0, Column::pos}, {"", 1, Column::job},            {"x", 2, Column::client},
        {"x", 3, Column::media},             {"x", 4, Column::paper},             {"x", 5, Column::status},
        {"x", 6, Column::blank},             {"Status", 9, Column::blank},        {"x", std::nullopt, Column::pos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.identifier + "\" at " + (c.index ? std::to_string(*c.index) : "none"));
        EXPECT_EQ(P::columnFor(c.identifier, c.index), c.column);
    }
}

TEST(PrintQueuePresentation, StatusLineAndButtonsFollowTheWorkerAndTheSelection) {
    const PrintJobRecord queued = job("queued"), printing = job("printing"),
                         failed = job("failed", "portrait", "render failed"), done = job("done");
    struct Case {
        const char* what;
        State state;
        std::int64_t queuedCount;
        const PrintJobRecord* selected;
        P::Controls expected;
    };
    // The flags in order: the start or pause button works while the queue runs or has something
    // queued; the second is set for a selected queued job, the third for a selected failed job,
    // the last for a selected queued, failed or done job but not for a printing one. A pause text
    // about a failed job is kept while the list still holds that failure; after a retry or a
    // removal the waiting count or "Queue idle." takes its place.
    const Case cases[] = {
        {"three waiting", State::idle(), 3, nullptr, {"3 job(s) waiting.", "Start Queue", true, false, false, false}},
        {"only a failed job, selected", State::idle(), 0, &failed,
         {"\"portrait\" failed: render failed", "Start Queue", false, false, true, true}},
        {"running with nothing queued", State::running("Rendering \u2014 portrait"), 0, &printing,
         {"Rendering \u2014 portrait", "Pause", true, false, false, false}},
        {"paused with work left", State::paused("Paused"), 2, &queued,
         {"Paused", "Start Queue", true, true, false, true}},
        {"paused for a job still failed", State::paused("\"portrait\" failed: render failed"), 0, nullptr,
         {"\"portrait\" failed: render failed", "Start Queue", false, false, false, false}},
        {"paused for a failure since retried", State::paused("\"portrait\" failed: render failed"), 1, &queued,
         {"1 job(s) waiting.", "Start Queue", true, true, false, true}},
        {"paused for a failure since removed", State::paused("\"gone\" failed: render failed"), 0, nullptr,
         {"Queue idle.", "Start Queue", false, false, false, false}},
        {"a job in another status", State::idle(), 1, &done, {"1 job(s) waiting.", "Start Queue", true, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What the queue lists: the failed job only where the case still has it failed.
        std::vector<PrintJobRecord> listed{queued};
        // The failed job is listed for two reasons: the words "still failed" in the case's label,
        // or being the selected job. Rewording that label would take the job off the list and with
        // it the ground for the text the case expects.
        if (std::string(c.what).find("still failed") != std::string::npos || c.selected == &failed)
            listed.push_back(failed);
        EXPECT_EQ(P::controls(c.state, c.queuedCount, c.selected, listed), c.expected);
    }
}

TEST(PrintQueuePresentation, TheRemoveQuestionNamesTheJobOrThisJob) {
    const auto named = P::removeQuestion(job("queued", "portrait + 2 more"));
    EXPECT_EQ(named.title, "Remove \"portrait + 2 more\" from the queue?");
    EXPECT_EQ(named.message,
              "The job leaves the queue without printing and stays in the job history as a saved (unprinted) job.");
    EXPECT_EQ(named.buttons, (std::vector<std::string>{"Remove from Queue", "Cancel"}));
    // The index and the button list have to agree: reordering the buttons without changing
    // removeButton would make another button count as the confirmation.
    EXPECT_EQ(named.buttons[P::removeButton], "Remove from Queue");
    EXPECT_EQ(P::removeQuestion(job("failed", std::nullopt)).title, "Remove \"this job\" from the queue?");
}

TEST(PrintQueuePresentation, ThumbnailsDecodeWithinTheCapAndNothingElseDoes) {
    const auto decoded = P::decodeSheetThumbnail(jobtests::jpegThumbnail(64, 40));
    ASSERT_TRUE(decoded);
    // Width and height differ, so a decoder that swapped the two would be noticed.
    EXPECT_EQ(decoded->width(), 64);
    EXPECT_EQ(decoded->height(), 40);

    // A fixed seed gives the same 4096 bytes on each run, so a refusal here can be repeated.
    std::mt19937 random(5);
    SQLBlob noise(4096);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    SQLBlob truncatedJPEG = jobtests::jpegThumbnail(64, 40);
    // Whole-number division keeps the first third of the bytes: the data starts as a JPEG and
    // breaks off.
    truncatedJPEG.resize(truncatedJPEG.size() / 3);
    const std::pair<const char*, SQLBlob> refused[] = {
        {"empty", {}},
        {"random bytes", noise},
        {"a header claiming 50,000 x 50,000", jobtests::jpegClaimingSize(50000, 50000)},
        {"a cut-off JPEG", truncatedJPEG},
    };
    // The claimed 50,000 by 50,000 pixels come to 2.5 billion, some 2.5 GB at a single byte each,
    // so the size has to be judged from the header and not after decoding.
    for (const auto& [what, bytes] : refused) EXPECT_FALSE(P::decodeSheetThumbnail(bytes)) << what;
}

TEST(PrintQueuePresentation, RowsAreFoundByJobID) {
    // The ids set below, 3, 9 and 4, are in no order, so the row has to come from a search: id 4
    // is at index 2. An id that is not listed and no id at all both give no row.
    std::vector<PrintJobRecord> jobs{job("queued"), job("failed"), job("queued")};
    jobs[0].id = 3;
    jobs[1].id = 9;
    jobs[2].id = 4;
    EXPECT_EQ(P::rowOfJob(jobs, 4), 2u);
    EXPECT_EQ(P::rowOfJob(jobs, 5), std::nullopt);
    EXPECT_EQ(P::rowOfJob(jobs, std::nullopt), std::nullopt);
}

// ----- the window's store operations -----

class PrintQueueOperationsTest : public testing::Test {
protected:
    // Declared in the order they depend on each other: the store lies in the folder, the reference
    // points into the store, and jobs works on that database. They are destroyed in reverse, so
    // the folder goes last.
    platform::TemporaryDirectory folder{"queue-window"};
    jobtests::OpenStore open = jobtests::openStore(folder.path() / "Pellor.sqlite");
    PellorDatabase& database = open.database();
    PrintJobStore jobs{database};

    // Inserts a draft and queues it through the store, then forces other statuses by SQL. Those
    // statements touch just the status and the reason, so a failed or printing job keeps the queue
    // place it was given, which the listings below rely on.
    std::int64_t add(const std::string& status, const std::string& name) {
        auto record = jobtests::sampleRecord("draft");
        record.jobName = name;
        const auto id = *jobs.insert(record, {}).id;
        jobs.addToQueue(id, false);
        if (status != "queued") database.run("UPDATE jobs SET status = ? WHERE id = ?", {SQLValue(status), SQLValue(id)});
        if (status == "failed")
            database.run("UPDATE jobs SET failed_reason = 'render failed' WHERE id = ?", {SQLValue(id)});
        return id;
    }
    // Gives name and status in queue order, so one comparison checks both the order and the
    // outcome. The name is dereferenced unchecked, which holds because add names each job.
    std::vector<std::string> listing() {
        std::vector<std::string> names;
        for (const auto& record : P::readQueue(&database)) names.push_back(*record.jobName + " " + record.status);
        return names;
    }
    // Reads the job afresh on each call, so the operations below are handed its present status and
    // not that of an earlier copy.
    PrintJobRecord record(std::int64_t id) { return *jobs.job(id); }
};

TEST_F(PrintQueueOperationsTest, MoveRetryAndRemoveActOnlyOnJobsInTheirState) {
    const auto a = add("queued", "a"), b = add("queued", "b"), c = add("failed", "c"), d = add("printing", "d");
    EXPECT_EQ(P::readQueuedCount(&database), 2);

    P::moveToFront(&database, record(b));
    P::moveToFront(&database, record(c));  // failed: stays where it is
    EXPECT_EQ(listing(), (std::vector<std::string>{"b queued", "a queued", "c failed", "d printing"}));

    P::retry(&database, record(a));  // queued: not a retry
    // A retried job loses its reason and goes to the end: c, third until now, comes after d.
    P::retry(&database, record(c));
    EXPECT_EQ(listing(), (std::vector<std::string>{"b queued", "a queued", "d printing", "c queued"}));
    EXPECT_EQ(record(c).failedReason, std::nullopt);

    P::removeFromQueue(&database, d);  // printing: stays
    P::removeFromQueue(&database, a);
    EXPECT_EQ(listing(), (std::vector<std::string>{"b queued", "d printing", "c queued"}));
    // Removing does not delete the record. It becomes a draft without a queue place, which is what
    // the remove question promises.
    EXPECT_EQ(record(a).status, "draft");
    EXPECT_EQ(record(a).queueOrder, std::nullopt);
}

// The operations meet a store that cannot serve them, and the listing must stay as it was. An
// exception leaving any of these calls would fail the test, so the calls need no checks of their
// own.
TEST_F(PrintQueueOperationsTest, ANoStoreOrARefusingStoreIsNeverReported) {
    const auto a = add("queued", "a"), b = add("queued", "b"), c = add("failed", "c");
    // No store: nothing listed, nothing counted, nothing thrown.
    EXPECT_TRUE(P::readQueue(nullptr).empty());
    EXPECT_EQ(P::readQueuedCount(nullptr), 0);
    P::moveToFront(nullptr, record(b));
    P::retry(nullptr, record(c));
    P::removeFromQueue(nullptr, a);

    // A store that takes no writes (a read-only file) and one another writer holds past the time-out.
    database.execute("PRAGMA query_only = ON");
    P::moveToFront(&database, record(b));
    P::retry(&database, record(c));
    P::removeFromQueue(&database, a);
    // Writes must be possible again before the next part, or the store would go on refusing by
    // itself and the other writer's lock would prove nothing.
    database.execute("PRAGMA query_only = OFF");

    // A blocked statement gives up after about 20 ms, which keeps the refused writes short.
    database.execute("PRAGMA busy_timeout = 20");
    PellorDatabase other((folder.path() / "Pellor.sqlite").string());
    // BEGIN IMMEDIATE takes SQLite's write lock at once. A plain BEGIN would take it at the first
    // write, and this connection never writes.
    other.execute("BEGIN IMMEDIATE");
    P::moveToFront(&database, record(b));
    P::retry(&database, record(c));
    P::removeFromQueue(&database, a);
    other.execute("ROLLBACK");
    EXPECT_EQ(listing(), (std::vector<std::string>{"a queued", "b queued", "c failed"}));

    // A store whose queue cannot be read lists nothing.
    database.execute("ALTER TABLE jobs RENAME TO jobs_elsewhere");
    // The connection is still good but the query fails, which is a different path from having no
    // store. It comes last because nothing after it could use the table.
    EXPECT_TRUE(P::readQueue(&database).empty());
    EXPECT_EQ(P::readQueuedCount(&database), 0);
}

// A job marked printing may really be printing under another holder of the lock, so the sweep has
// to own the lock before it fails anything. Its result says whether it ran.
TEST_F(PrintQueueOperationsTest, TheLaunchSweepFailsPrintingJobsOnlyForTheHolderOfTheQueueLock) {
    const auto printing = add("printing", "p");
    EXPECT_FALSE(P::failInterruptedJobs(nullptr));
    {
        // Another holder (another copy of the application) owns the queue: its printing job is left alone.
        auto other = PrintQueueLock::tryAcquire(database.path());
        // The lock lives as long as this object. The end of the block releases it, which lets the
        // sweep below take it.
        ASSERT_TRUE(other);
        EXPECT_FALSE(P::failInterruptedJobs(&database));
        EXPECT_EQ(record(printing).status, "printing");
    }
    EXPECT_TRUE(P::failInterruptedJobs(&database));
    EXPECT_EQ(record(printing).status, "failed");
    EXPECT_EQ(record(printing).failedReason, PrintJobStore::interruptedReason);
    EXPECT_EQ(P::statusText(record(printing)),
              "Failed \u2014 interrupted \u2014 the app quit while this job was printing");
}

}  // namespace
