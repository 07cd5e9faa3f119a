/*
 * Pins down how PrintJobStore writes and reads job records and how it moves jobs through the
 * states draft, queued, printing, failed and done. The first half inserts records and compares
 * them with what comes back, including NULL handling, client matching and rollback. The second
 * half drives the queue: addToQueue() hands out an order key, claimNextJob() takes the lowest
 * queued one, and the job then ends through markDone() or markFailed(), or goes back with
 * requeue(). Some tests write columns by SQL to reach states that the store's own calls would not
 * produce directly.
 */
#include "app/jobs/print_job_store.h"
#include "tests/app/jobs/job_test_support.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace documents;
using namespace jobs;

using jobtests::openStore;
using jobtests::sampleImages;
using jobtests::sampleRecord;
using testing::ElementsAre;

namespace {

class PrintJobStoreTest : public testing::Test {
protected:
    platform::TemporaryDirectory folder{"pellor-jobs"};
    jobtests::OpenStore open = openStore(folder.path() / "Pellor.sqlite");
    PellorDatabase& database = open.database();
    PrintJobStore jobs{database};

    // A job inserted with status "queued" has no order key yet; it gets one from addToQueue().
    // Tests that need a numbered place must therefore make both calls.
    std::int64_t insert(const std::string& status = "queued", const std::string& name = "") {
        auto record = sampleRecord(status);
        if (!name.empty()) record.jobName = name;
        return *jobs.insert(record, sampleImages(1)).id;
    }
    // Follows the order of queueContents(), which also lists failed jobs, so its length can exceed
    // queuedCount().
    std::vector<std::int64_t> queueIDs() {
        std::vector<std::int64_t> ids;
        for (const auto& job : jobs.queueContents()) ids.push_back(*job.id);
        return ids;
    }
    // Empty for a job without a key. The job itself must exist, because the result of job() is
    // dereferenced unchecked.
    std::optional<std::int64_t> key(std::int64_t id) { return jobs.job(id)->queueOrder; }
    std::string status(std::int64_t id) { return jobs.job(id)->status; }
};

}  // namespace

// ----- records -----

TEST_F(PrintJobStoreTest, InsertedJobReadsBackFieldForField) {
    auto record = sampleRecord("done");
    record.notes = "two-bath developer";
    record.qtrCurve = "Warm";
    record.intent = "perceptual";
    record.queueOrder = 7;
    record.blobVerifiedAt = 1700000001.5;
    record.isFavorite = true;
    record.colorLabel = 4;
    // This and the two fields after it are not taken from the record: the reason is dropped, the
    // count of 99 gives way to the two real images, and the e-mail is not written to the client.
    record.failedReason = "ignored on insert";
    record.imageCount = 99;
    record.clientEmail = "ignored@example.com";
    const auto inserted = jobs.insert(record, sampleImages(2));
    ASSERT_TRUE(inserted.id);

    auto expected = record;
    expected.id = inserted.id;
    expected.failedReason = std::nullopt;
    expected.imageCount = 2;
    expected.clientEmail = std::nullopt;
    EXPECT_EQ(jobs.job(*inserted.id), expected);

    const auto images = jobs.images(*inserted.id);
    ASSERT_EQ(images.size(), 2u);
    for (std::size_t i = 0; i < images.size(); ++i) {
        auto wanted = sampleImages(2)[i];
        wanted.id = images[i].id;
        wanted.jobID = inserted.id;
        EXPECT_EQ(images[i], wanted);
    }
    // Images get rising ids in the order they were passed, which is also the order images()
    // returns.
    EXPECT_LT(*images[0].id, *images[1].id);
}

TEST_F(PrintJobStoreTest, EmptyOptionalTextsAreStoredAsNull) {
    auto record = sampleRecord();
    record.jobName = "";
    record.notes = "";
    record.sourceApp = "";
    auto images = sampleImages(1);
    images[0].contentHash = "";
    images[0].markStyle = "";
    const auto id = *jobs.insert(record, images).id;
    // Optional texts turn from empty into NULL, while source_app, like mark_style below, keeps the
    // empty string. SQL is used because the two forms could look alike once read.
    EXPECT_EQ(database.scalarInteger("SELECT COUNT(*) FROM jobs WHERE job_name IS NULL AND notes IS NULL AND "
                                     "source_app = '' AND id = ?",
                                     {id}),
              1);
    EXPECT_EQ(database.scalarInteger("SELECT COUNT(*) FROM job_images WHERE content_hash IS NULL AND mark_style = ''"),
              1);
    const auto read = jobs.job(id);
    EXPECT_EQ(read->jobName, std::nullopt);
    EXPECT_EQ(read->notes, std::nullopt);
}

TEST_F(PrintJobStoreTest, ClientNamesMatchIgnoringAsciiCaseOnly) {
    struct Case {
        std::string existing, incoming;
        bool sameClient;
    };
    // Only A to Z is folded: "EVA" finds "Eva", but "éva" does not find "ÉVA". A trailing space
    // counts as part of the name, so "Eva " becomes a second client.
    const Case cases[] = {{"Eva", "EVA", true}, {"Eva", "eva", true}, {"ÉVA", "éva", false}, {"Eva", "Eva ", false}};
    for (const Case& c : cases) {
        // Each case must start without clients for the count of 1 or 2 to hold. Jobs are removed
        // first because they refer to clients.
        database.run("DELETE FROM jobs");
        database.run("DELETE FROM clients");
        auto first = sampleRecord();
        first.clientName = c.existing;
        const auto a = jobs.insert(first, {});
        auto second = sampleRecord();
        second.clientName = c.incoming;
        const auto b = jobs.insert(second, {});
        EXPECT_EQ(database.scalarInteger("SELECT COUNT(*) FROM clients"), c.sameClient ? 1 : 2)
            << c.existing << " / " << c.incoming;
        // When a client is shared, the spelling of the first insert stays: after "Eva" and then
        // "EVA", both jobs show "Eva".
        EXPECT_EQ(jobs.job(*b.id)->clientName, c.sameClient ? c.existing : c.incoming);
    }
}

TEST_F(PrintJobStoreTest, EmptyClientNameLinksNoClientButSpacesDo) {
    auto record = sampleRecord();
    record.clientName = "";
    const auto none = jobs.insert(record, {});
    EXPECT_EQ(jobs.job(*none.id)->clientName, std::nullopt);
    // Names are not trimmed, so two spaces make a client of their own. The single client row
    // counted below is this one, since the empty name created none.
    record.clientName = "  ";
    const auto spaces = jobs.insert(record, {});
    EXPECT_EQ(jobs.job(*spaces.id)->clientName, "  ");
    EXPECT_EQ(database.scalarInteger("SELECT COUNT(*) FROM clients"), 1);
}

TEST_F(PrintJobStoreTest, FailureAtTheSecondOfThreeImagesLeavesTheStoreAsItWas) {
    auto record = sampleRecord();
    record.clientName = "New Client";
    jobs.insert(sampleRecord(), sampleImages(1));
    // A trigger makes the second image insert fail, as a full disk or a constraint would.
    database.execute(
        "CREATE TEMP TRIGGER fail_second BEFORE INSERT ON job_images "
        "WHEN (SELECT COUNT(*) FROM job_images) = 2 BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // One image exists already. The first new image sees a count of 1 and goes in, the second sees
    // 2 and is aborted, so by then the failing insert has written part of its rows.
    try {
        jobs.insert(record, sampleImages(3));
        FAIL();
    } catch (const PellorDatabaseError& error) {
        EXPECT_EQ(error.kind(), PellorDatabaseError::Kind::stepFailed);
        EXPECT_THAT(error.what(), testing::StartsWith("SQLite step failed (disk full) in: INSERT INTO job_images"));
    }
    // Only the earlier job and its image remain. The client count is zero because "New Client" has
    // to vanish together with the job that introduced it.
    EXPECT_EQ(database.scalarInteger("SELECT COUNT(*) FROM jobs"), 1);
    EXPECT_EQ(database.scalarInteger("SELECT COUNT(*) FROM job_images"), 1);
    EXPECT_EQ(database.scalarInteger("SELECT COUNT(*) FROM clients"), 0);
}

TEST_F(PrintJobStoreTest, RowsOfUnexpectedStorageClassesReadAsDefaults) {
    // Builds a row by hand to give columns the wrong storage class. An integer is accepted where a
    // real is wanted, so 12 reads as 12.0, but a real 2.0 is not taken as an integer key and reads
    // as absent. Text "7" is not parsed into an id, and a status of the wrong class falls back to
    // "done".
    SQLRow row;
    row.values = {{"id", SQLValue::text("7")},          {"created_at", SQLValue::integer(12)},
                  {"status", SQLValue::integer(1)},     {"queue_order", SQLValue::real(2.0)},
                  {"vendor_blob", SQLValue::text("x")}, {"is_favorite", SQLValue::integer(5)},
                  {"job_name", SQLValue::blob({'a'})}};
    const PrintJobRecord record(row);
    EXPECT_EQ(record.id, std::nullopt);
    EXPECT_EQ(record.createdAt, 12.0);
    EXPECT_EQ(record.status, "done");
    EXPECT_EQ(record.queueOrder, std::nullopt);
    EXPECT_EQ(record.vendorBlob, std::nullopt);
    // The flag is true for the stored value 5, not just for 1.
    EXPECT_TRUE(record.isFavorite);
    EXPECT_EQ(record.jobName, std::nullopt);

    SQLRow imageRow;
    // NULL falls back to the default of the field: 0 for a size, "none" for the mark style. An
    // integer is fine for a real coordinate.
    imageRow.values = {{"w", SQLValue::null()}, {"x", SQLValue::integer(3)}, {"mark_style", SQLValue::null()}};
    const PrintJobImage image(imageRow);
    EXPECT_EQ(image.w, 0);
    EXPECT_EQ(image.x, 3);
    EXPECT_EQ(image.markStyle, "none");
}

TEST_F(PrintJobStoreTest, PlainJobRowsHaveNoClientFieldsAndNoCount) {
    auto record = sampleRecord();
    record.clientName = "Eva";
    const auto id = *jobs.insert(record, sampleImages(2)).id;
    // Selecting jobs.* brings in neither the client nor the image count, so a record built from
    // such a row shows 0 images although two were inserted.
    const PrintJobRecord plain(database.query("SELECT jobs.* FROM jobs WHERE id = ?", {id}).front());
    EXPECT_EQ(plain.clientName, std::nullopt);
    EXPECT_EQ(plain.imageCount, 0);
    database.run("INSERT INTO job_images (job_id, file_path) VALUES (?, '/a.tif')", {id});
    EXPECT_EQ(jobs.images(id).back().markStyle, "none") << "the column default";
    EXPECT_EQ(jobs.job(12345), std::nullopt);
    EXPECT_TRUE(jobs.images(12345).empty());
}

TEST_F(PrintJobStoreTest, CreatedAtSurvivesAtWholeMilliseconds) {
    const JobTime now = currentJobTime();
    EXPECT_EQ(std::round(now * 1000) / 1000, now);
    auto record = sampleRecord();
    record.createdAt = now;
    // Exact equality is intended: a time already at whole milliseconds must come back without any
    // further rounding.
    EXPECT_EQ(jobs.job(*jobs.insert(record, {}).id)->createdAt, now);
}

// ----- queue states -----

TEST_F(PrintJobStoreTest, BackPlacementNumbersFromOneAndFrontGoesBelow) {
    const auto a = insert(), b = insert(), c = insert();
    for (auto id : {a, b, c}) jobs.addToQueue(id, false);
    EXPECT_EQ(key(a), 1);
    EXPECT_EQ(key(b), 2);
    EXPECT_EQ(key(c), 3);
    // Placing at the front takes the lowest key minus one, here 1 - 1 = 0. Job c gives up its key
    // 3, so the claims below run c, a, b.
    jobs.addToQueue(c, true);
    EXPECT_EQ(key(c), 0);
    EXPECT_EQ(jobs.claimNextJob()->id, c);
    EXPECT_EQ(jobs.claimNextJob()->id, a);
    EXPECT_EQ(jobs.claimNextJob()->id, b);
    EXPECT_EQ(jobs.claimNextJob(), std::nullopt);
    EXPECT_EQ(status(a), "printing");
    EXPECT_EQ(key(a), 1) << "claiming keeps the key";
}

// With no keys to go below, the front place is 0, whereas the back place in an empty queue is 1. A
// finished job can be queued again this way.
TEST_F(PrintJobStoreTest, EmptyQueueFrontPlacementGetsZero) {
    const auto a = insert("done");
    jobs.addToQueue(a, true);
    EXPECT_EQ(key(a), 0);
    EXPECT_EQ(status(a), "queued");
}

TEST_F(PrintJobStoreTest, KeylessJobsSortByTheirId) {
    const auto one = insert(), two = insert();  // ids 1 and 2, keyless
    const auto keyed = insert();
    // Set by SQL so that keys collide with the ids of keyless jobs, which addToQueue() would not
    // arrange on demand.
    database.run("UPDATE jobs SET queue_order = 2 WHERE id = ?", {keyed});
    const auto keyedOne = insert();
    database.run("UPDATE jobs SET queue_order = 1 WHERE id = ?", {keyedOne});
    const auto five = insert();  // id 5, keyless
    // The expected order depends on these exact ids, so the test stops here if numbering in the
    // new database does not start at 1.
    ASSERT_EQ(two, 2);
    ASSERT_EQ(five, 5);
    // Sort values: 1 → 1, 2 → 2, keyed → 2, keyedOne → 1, 5 → 5; ties go to the lower id.
    EXPECT_THAT(queueIDs(), ElementsAre(one, keyedOne, two, keyed, five));
}

TEST_F(PrintJobStoreTest, FrontPlacementBelowNegativeKeys) {
    const auto a = insert(), b = insert();
    jobs.addToQueue(a, false);
    database.run("UPDATE jobs SET queue_order = -5 WHERE id = ?", {a});
    jobs.addToQueue(b, true);
    // Keys have no lower bound at zero: the lowest is -5, so the front becomes -6.
    EXPECT_EQ(key(b), -6);
}

TEST_F(PrintJobStoreTest, RetryGoesBehindQueuedAndPrintingAndClearsTheReason) {
    const auto a = insert(), b = insert(), c = insert();
    for (auto id : {a, b, c}) jobs.addToQueue(id, false);
    jobs.claimNextJob();  // a printing
    jobs.markFailed(a, "paper jam");
    EXPECT_EQ(key(a), 1);
    EXPECT_EQ(jobs.job(a)->failedReason, "paper jam");
    jobs.claimNextJob();  // b printing, key 2; c queued, key 3
    // The highest key in use is 3, held by c, so the retried job gets 3 + 1 = 4 instead of
    // returning to its old place 1.
    jobs.addToQueue(a, false);
    EXPECT_EQ(key(a), 4);
    EXPECT_EQ(status(a), "queued");
    EXPECT_EQ(jobs.job(a)->failedReason, std::nullopt);
}

TEST_F(PrintJobStoreTest, FailedJobsStayListedButAreNeitherCountedNorClaimed) {
    const auto a = insert(), b = insert();
    jobs.addToQueue(a, false);
    jobs.addToQueue(b, false);
    jobs.claimNextJob();
    jobs.markFailed(a, "no paper");
    // Takes b although a has the lower key, because a failed job is passed over until it is queued
    // again.
    jobs.claimNextJob();
    jobs.markDone(b);
    EXPECT_EQ(jobs.queuedCount(), 0);
    EXPECT_EQ(jobs.claimNextJob(), std::nullopt);
    EXPECT_THAT(queueIDs(), ElementsAre(a));
    EXPECT_EQ(key(a), 1);
}

TEST_F(PrintJobStoreTest, DoneLeavesTheQueueWithAVerificationTime) {
    const auto a = insert();
    jobs.addToQueue(a, false);
    jobs.claimNextJob();
    // Plants an old reason on the printing job, so that the check below shows markDone() clearing
    // it.
    database.run("UPDATE jobs SET failed_reason = 'old' WHERE id = ?", {a});
    const JobTime before = currentJobTime();
    jobs.markDone(a);
    const auto job = jobs.job(a);
    EXPECT_EQ(job->status, "done");
    EXPECT_EQ(job->queueOrder, std::nullopt);
    EXPECT_EQ(job->failedReason, std::nullopt);
    ASSERT_TRUE(job->blobVerifiedAt);
    EXPECT_GE(*job->blobVerifiedAt, before);
    EXPECT_LE(*job->blobVerifiedAt, currentJobTime());
    EXPECT_TRUE(queueIDs().empty());
}

TEST_F(PrintJobStoreTest, MoveToDraftOnlyFromQueuedOrFailed) {
    struct Case {
        std::string status;
        std::string after;
    };
    for (const Case& c : {Case{"done", "done"}, Case{"printing", "printing"}, Case{"draft", "draft"},
                          Case{"queued", "draft"}, Case{"failed", "draft"}}) {
        const auto id = insert(c.status);
        // All five jobs start with the same key and reason, whatever their status, so a call that
        // has no effect can be told from one that clears both.
        database.run("UPDATE jobs SET queue_order = 4, failed_reason = 'why' WHERE id = ?", {id});
        jobs.moveToDraft(id);
        EXPECT_EQ(status(id), c.after) << c.status;
        // A job that was a draft already does not count as moved: its status matches the target,
        // yet key 4 and the reason "why" stay.
        const bool moved = c.after == "draft" && c.status != "draft";
        EXPECT_EQ(key(id), moved ? std::nullopt : std::optional<std::int64_t>(4)) << c.status;
        EXPECT_EQ(jobs.job(id)->failedReason, moved ? std::nullopt : std::optional<std::string>("why"));
    }
}

TEST_F(PrintJobStoreTest, RequeueKeepsKeyAndReason) {
    const auto a = insert();
    jobs.addToQueue(a, false);
    jobs.claimNextJob();
    database.run("UPDATE jobs SET failed_reason = 'kept' WHERE id = ?", {a});
    // Unlike addToQueue(), this gives no new key and clears nothing: the job returns to the place
    // it was claimed from.
    jobs.requeue(a);
    EXPECT_EQ(status(a), "queued");
    EXPECT_EQ(key(a), 1);
    EXPECT_EQ(jobs.job(a)->failedReason, "kept");
}

TEST_F(PrintJobStoreTest, InterruptedJobsFailAtTheirOldPlace) {
    const auto a = insert(), b = insert();
    jobs.addToQueue(a, false);
    jobs.addToQueue(b, false);
    jobs.claimNextJob();
    // Only the printing job is changed. It keeps its key, so it is still listed ahead of b, and it
    // is not put back in line by itself.
    jobs.failInterruptedJobs();
    EXPECT_EQ(status(a), "failed");
    EXPECT_EQ(jobs.job(a)->failedReason, "interrupted — the app quit while this job was printing");
    EXPECT_EQ(status(b), "queued");
    EXPECT_THAT(queueIDs(), ElementsAre(a, b));
}

TEST_F(PrintJobStoreTest, OperationsOnMissingJobsChangeNothing) {
    const auto a = insert();
    jobs.addToQueue(a, false);
    // Compares complete records, so a change to any compared field of the existing job would show,
    // not just a change of order.
    const auto before = jobs.queueContents();
    jobs.markDone(999);
    jobs.markFailed(999, "x");
    jobs.requeue(999);
    jobs.moveToDraft(999);
    jobs.addToQueue(999, true);
    EXPECT_EQ(jobs.queueContents(), before);
}

TEST_F(PrintJobStoreTest, ClosedDatabaseFailsEveryOperationWithTheWrapperText) {
    database.close();
    // The message carries the SQL of the failing call, so rewording the query in queuedCount()
    // means changing the text expected here as well.
    try {
        jobs.queuedCount();
        FAIL();
    } catch (const PellorDatabaseError& error) {
        EXPECT_STREQ(
            error.what(),
            "SQLite execute failed (database is closed) in: SELECT COUNT(*) FROM jobs WHERE status = 'queued'");
    }
    EXPECT_THROW(jobs.insert(sampleRecord(), {}), PellorDatabaseError);
}
