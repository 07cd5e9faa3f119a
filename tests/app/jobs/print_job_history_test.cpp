/*
 * Exercises the history side of PrintJobStore against a real SQLite file in a temporary directory:
 * search, edits, deletion, duplication and filling in thumbnails. A new fixture is built for each
 * test, so the tests share no rows. They put jobs in through the store, act on them, then read
 * back either through the store or with plain SQL when the stored form itself matters. The
 * duplication test also sets up a small queue first, because the copy's place depends on the keys
 * already given out.
 */
#include "app/jobs/print_job_store.h"
#include "platform/files.h"
#include "tests/app/jobs/job_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace documents;
using namespace jobs;

using jobtests::openStore;
using jobtests::sampleImages;
using jobtests::sampleRecord;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

class PrintJobHistoryTest : public testing::Test {
protected:
    platform::TemporaryDirectory folder{"pellor-history"};
    // Declaration order matters here: the store opens inside `folder`, `database` refers into
    // `open`, and `jobs` works on `database`. Destruction runs in reverse, so the store handle
    // goes away before the directory object.
    jobtests::OpenStore open = openStore(folder.path() / "Pellor.sqlite");
    PellorDatabase& database = open.database();
    PrintJobStore jobs{database};

    // Callers that pass no images get one sample image, so a job made this way has exactly one row
    // in job_images.
    std::int64_t insert(PrintJobRecord record, std::vector<PrintJobImage> images = sampleImages(1)) {
        return *jobs.insert(record, images).id;
    }
    std::vector<std::int64_t> ids(const std::vector<PrintJobRecord>& records) {
        std::vector<std::int64_t> result;
        for (const auto& record : records) result.push_back(*record.id);
        return result;
    }
    // The table name is pasted into the SQL because a placeholder cannot stand for an identifier,
    // so pass only literal names. COUNT(*) yields one row even for an empty table, which is why
    // the result can be dereferenced.
    std::int64_t count(const std::string& table) {
        return *database.scalarInteger("SELECT COUNT(*) FROM " + table);
    }
};

}  // namespace

// Jobs in a fixed creation order with the fields the search looks at; the expected ids of a search are listed in
// the order the search returns them: favourites first, then newest first.
TEST_F(PrintJobHistoryTest, SearchMatchesAnyFieldOrImagePath) {
    // Paper and media are the same for all five jobs, so a search for either must return the
    // complete list and shows the full sort order. What tells the jobs apart is left to the
    // arguments.
    auto make = [&](double createdAt, std::optional<std::string> name, std::optional<std::string> notes,
                    std::optional<std::string> client, std::string path, bool favorite = false) {
        auto record = sampleRecord();
        record.createdAt = createdAt;
        record.jobName = std::move(name);
        record.notes = std::move(notes);
        record.clientName = std::move(client);
        record.paperSize = "Letter (612x792 pt)";
        record.mediaName = "Matte";
        record.isFavorite = favorite;
        auto images = sampleImages(1);
        images[0].filePath = std::move(path);
        return insert(record, images);
    };
    const auto j1 = make(100, "Harbour", std::nullopt, "Eva", "/photos/harbour.tif");
    const auto j2 = make(200, "Portrait", "for the blacksmithing guild", std::nullopt, "/photos/p.tif");
    const auto j3 = make(300, "Market", std::nullopt, "Jo", "/scans/smithfield/market.tif", true);
    const auto j4 = make(400, "Smith wedding", std::nullopt, std::nullopt, "/photos/w.tif");
    const auto j5 = make(500, "Dunes", "50% gray test", "ÉVA", "/photos/dunes.tif");
    // These saves change names that were given at insertion: j1 is then found by "anna" and no
    // longer depends on "Eva", and j5 is found by its business name and e-mail.
    ClientRecord smith;
    smith.firstName = "Anna";
    smith.lastName = "SMITH";
    jobs.setClient(smith, j1);
    ClientRecord studio;
    studio.business = "North Light Studio";
    studio.email = "desk@northlight.example";
    jobs.setClient(studio, j5);

    struct Case {
        std::optional<std::string> text;
        std::vector<std::int64_t> expected;
    };
    // In the full list j3 leads although it was created at 300, because it is the favourite; the
    // rest follow by creation time: 500, 400, 200, 100. The pattern "5%y" finds j5 through its
    // notes, running from the 5 of "50% gray" to the y.
    const std::vector<Case> cases{
        {std::nullopt, {j3, j5, j4, j2, j1}},
        {"", {j3, j5, j4, j2, j1}},
        {" \t\u3000\u00a0", {j3, j5, j4, j2, j1}},  // Unicode space separators only
        {"smith", {j3, j4, j2, j1}},                // image path, name, notes inside a word, last name in capitals
        {" smith", {j1}},  // only after a space: the client now named "Anna SMITH", not "Smith wedding"
        {" wedding", {j4}},
        {"50%", {j5}},                              // the percent sign stays a wildcard ...
        {"5%y", {j5}},                              // ... also inside the text
        {"Mark_t", {j3}},                           // and "_" matches one character
        {"northlight", {j5}},                       // e-mail
        {"north light", {j5}},                      // business
        {"anna", {j1}},                             // first name
        {"letter", {j3, j5, j4, j2, j1}},           // paper
        {"MATTE", {j3, j5, j4, j2, j1}},            // media, ASCII letters case-blind
        {"éva", {}},                                // non-ASCII letters are compared as they are
        {"ÉVA", {}},                                // the client was renamed by the business save
        {"/scans/", {j3}},
        {"nothing like it", {}},
    };
    for (const Case& c : cases) {
        // A failure prints the search text, with "(none)" keeping an absent text apart from an
        // empty one.
        EXPECT_THAT(ids(jobs.searchJobs(c.text)), ElementsAreArray(c.expected)) << "\"" << c.text.value_or("(none)")
                                                                                << "\"";
    }
}

TEST_F(PrintJobHistoryTest, SearchRecordsCarryClientAndImageCount) {
    auto record = sampleRecord();
    record.clientName = "Eva";
    const auto id = insert(record, sampleImages(3));
    const auto found = jobs.searchJobs("portrait");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, id);
    EXPECT_EQ(found[0].clientName, "Eva");
    // The count is taken over the job's image rows, here three.
    EXPECT_EQ(found[0].imageCount, 3);
}

TEST_F(PrintJobHistoryTest, RenameAnnotateFavouriteAndLabel) {
    const auto id = insert(sampleRecord());
    jobs.updateNameAndNotes(id, "Harbour at dawn", "second proof");
    EXPECT_EQ(jobs.job(id)->jobName, "Harbour at dawn");
    EXPECT_EQ(jobs.job(id)->notes, "second proof");
    jobs.updateNameAndNotes(id, "", std::nullopt);
    EXPECT_EQ(jobs.job(id)->jobName, std::nullopt);
    EXPECT_EQ(jobs.job(id)->notes, std::nullopt);
    // Asks the table directly, since reading through job() alone would not tell a stored empty
    // string from NULL. An empty name and an absent note both end up as NULL.
    EXPECT_EQ(database.scalarInteger("SELECT COUNT(*) FROM jobs WHERE job_name IS NULL AND notes IS NULL"), 1);

    jobs.setFavorite(true, id);
    jobs.setColorLabel(-7, id);
    EXPECT_TRUE(jobs.job(id)->isFavorite);
    EXPECT_EQ(jobs.job(id)->colorLabel, -7);
    EXPECT_EQ(database.scalarInteger("SELECT is_favorite FROM jobs WHERE id = ?", {id}), 1);
    jobs.setFavorite(false, id);
    EXPECT_EQ(database.scalarInteger("SELECT is_favorite FROM jobs WHERE id = ?", {id}), 0);

    // Edits of an id that does not exist change nothing and report nothing.
    jobs.updateNameAndNotes(id + 100, "x", "y");
    jobs.setFavorite(true, id + 100);
    jobs.deleteJob(id + 100);
    EXPECT_EQ(count("jobs"), 1);
}

TEST_F(PrintJobHistoryTest, DeletingAJobTakesItsImagesAndKeepsItsClient) {
    auto record = sampleRecord();
    record.clientName = "Eva Lindqvist";
    const auto id = insert(record, sampleImages(3));
    // Read before the deletion, because the link is held in the job row that is about to go.
    const auto clientID = *database.scalarInteger("SELECT client_id FROM jobs WHERE id = ?", {id});
    jobs.deleteJob(id);
    EXPECT_EQ(jobs.job(id), std::nullopt);
    EXPECT_EQ(count("job_images"), 0);
    EXPECT_EQ(count("clients"), 1);
    // The lookup ignores ASCII case, and it must still lead to the same client row, not to a new
    // one.
    EXPECT_EQ(jobs.clientID("eva lindqvist"), clientID);
}

TEST_F(PrintJobHistoryTest, DuplicatingADoneJobQueuesAFreshCopyBehindTheQueue) {
    auto source = sampleRecord("done");
    source.clientName = "Eva";
    source.qtrCurve = "Warm";
    source.notes = "proof";
    source.isFavorite = true;
    source.colorLabel = 4;
    source.blobVerifiedAt = 1700000100.5;
    auto images = sampleImages(2);
    images[0].thumbnail = SQLBlob{1, 2, 3};
    images[1].thumbnail = SQLBlob{4, 5};
    const auto sourceID = insert(source, images);
    // Set by SQL because insert() does not store a failure reason; the copy must not inherit it.
    database.run("UPDATE jobs SET failed_reason = 'old' WHERE id = ?", {sourceID});
    const auto queued = insert(sampleRecord("queued"));
    jobs.addToQueue(queued, false);
    const auto printing = insert(sampleRecord("queued"));
    jobs.addToQueue(printing, false);
    // Claiming takes the lowest key, so the job held in `queued` goes to printing and the one held
    // in `printing` stays queued. The highest key is 2, so the copy gets 2 + 1 = 3.
    ASSERT_TRUE(jobs.claimNextJob());  // key 1 now printing, key 2 queued

    // currentJobTime() gives whole milliseconds, like the copy's creation time, so the comparison
    // below holds even when both fall in the same millisecond.
    const auto before = currentJobTime();
    const auto copyID = jobs.duplicateAndQueue(sourceID);
    ASSERT_TRUE(copyID);
    const auto copy = *jobs.job(*copyID);
    const auto original = *jobs.job(sourceID);
    EXPECT_EQ(copy.status, "queued");
    EXPECT_EQ(copy.queueOrder, 3);
    EXPECT_EQ(copy.failedReason, std::nullopt);
    EXPECT_GE(copy.createdAt, before);
    EXPECT_EQ(copy.createdAt, std::round(copy.createdAt * 1000) / 1000) << "whole milliseconds";
    EXPECT_EQ(original.status, "done");
    EXPECT_EQ(original.queueOrder, std::nullopt);

    // Every setting, the thumbnail and the client are the source's.
    PrintJobRecord expected = original;
    // Only these five fields may differ from the source. The favourite flag, colour label, notes
    // and blobVerifiedAt are carried over unchanged, even though the copy is a job still waiting
    // to print.
    expected.id = copy.id;
    expected.createdAt = copy.createdAt;
    expected.status = "queued";
    expected.queueOrder = 3;
    expected.failedReason = std::nullopt;
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(copy.imageCount, 2);

    const auto copied = jobs.images(*copyID);
    const auto sourceImages = jobs.images(sourceID);
    ASSERT_EQ(copied.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Image ids and the owning job are replaced before comparing. The two thumbnails differ,
        // so images copied in another order would fail.
        auto same = sourceImages[i];
        same.id = copied[i].id;
        same.jobID = *copyID;
        EXPECT_EQ(copied[i], same);
        EXPECT_NE(copied[i].id, sourceImages[i].id);
    }
}

TEST_F(PrintJobHistoryTest, DuplicatingAMissingJobQueuesNothing) {
    const auto queued = insert(sampleRecord("draft"));
    // The connection's last insert id now names `queued`: a copy of nothing must not hand it out.
    EXPECT_EQ(jobs.duplicateAndQueue(queued + 50), std::nullopt);
    EXPECT_EQ(count("jobs"), 1);
    EXPECT_EQ(jobs.job(queued)->status, "draft");
    EXPECT_EQ(jobs.job(queued)->queueOrder, std::nullopt);
    EXPECT_TRUE(jobs.queueContents().empty());
    // copyJob() is called here inside a transaction opened by the caller, and a missing source
    // gives no id there either.
    database.transaction([&] { EXPECT_EQ(jobs.copyJob(queued + 50), std::nullopt); });
}

TEST_F(PrintJobHistoryTest, ThumbnailBackfillListsAndFills) {
    auto without = sampleRecord();
    without.sheetThumbnail.reset();
    auto images = sampleImages(2);
    // Leaves three images of which two lack a thumbnail: the first of `a` and the only one of `b`.
    images[1].thumbnail = SQLBlob{9};
    const auto a = insert(without, images);
    const auto b = insert(sampleRecord(), sampleImages(1));

    const auto listed = jobs.jobsWithoutSheetThumbnail();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, a);
    EXPECT_EQ(listed[0].imageCount, 0) << "plain job rows";
    EXPECT_EQ(listed[0].clientName, std::nullopt);
    jobs.setSheetThumbnail(SQLBlob{0xFF, 0xD8}, a);
    EXPECT_TRUE(jobs.jobsWithoutSheetThumbnail().empty());
    EXPECT_EQ(jobs.job(a)->sheetThumbnail, (SQLBlob{0xFF, 0xD8}));

    auto missing = jobs.imagesWithoutThumbnail();
    ASSERT_EQ(missing.size(), 2u);
    // The test relies on no order from the listing. Sorting by id puts the image of `a` first, as
    // it was inserted earlier.
    std::sort(missing.begin(), missing.end(), [](const auto& l, const auto& r) { return *l.id < *r.id; });
    EXPECT_EQ(missing[0].jobID, a);
    EXPECT_EQ(missing[1].jobID, b);
    for (const auto& image : missing) jobs.setThumbnail(SQLBlob{7}, *image.id);
    EXPECT_TRUE(jobs.imagesWithoutThumbnail().empty());
    EXPECT_EQ(jobs.images(a)[1].thumbnail, SQLBlob{9}) << "untouched";
}
