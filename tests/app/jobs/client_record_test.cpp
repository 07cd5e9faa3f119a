/*
 * Checks how a client's details turn into a shown name and a blank test, then how those details
 * are saved for a job. The first two tests work on plain records in memory. The rest run against a
 * SQLite store in a temporary folder: they insert a job, save a client through it, and read the
 * result back both through the job store and with direct SQL. The direct queries tell an updated
 * row from a second one and show whether a failed save left anything behind.
 */
#include "app/jobs/client_record.h"
#include "app/jobs/print_job_store.h"
#include "platform/files.h"
#include "tests/app/jobs/job_test_support.h"

#include <gtest/gtest.h>

using namespace documents;
using namespace jobs;

using jobtests::openStore;
using jobtests::sampleImages;
using jobtests::sampleRecord;

namespace {

// Details left out stay absent rather than becoming empty text, a difference the tests below rely
// on. Fields without a parameter here, such as phone or address, are set on the record by the test
// itself.
ClientRecord client(std::string name, std::optional<std::string> first = {}, std::optional<std::string> last = {},
                    std::optional<std::string> business = {}, std::optional<std::string> email = {}) {
    ClientRecord record;
    record.name = std::move(name);
    record.firstName = std::move(first);
    record.lastName = std::move(last);
    record.business = std::move(business);
    record.email = std::move(email);
    return record;
}

}  // namespace

// A business name wins unless it is blank after trimming: the second case has "   " there, so "
// Eva " and "Lind" are trimmed and joined to "Eva Lind". A missing or blank half adds no stray
// space.
TEST(ClientRecordTest, DisplayNamePrefersBusinessThenPersonThenName) {
    struct Case {
        ClientRecord record;
        std::string expected;
    };
    const std::vector<Case> cases{
        {client("stored", "Eva", "Lind", "  Nordic Prints\t"), "Nordic Prints"},
        {client("stored", " Eva ", "Lind", "   "), "Eva Lind"},
        {client("stored", "Eva", std::nullopt), "Eva"},
        {client("stored", std::nullopt, " Lind"), "Lind"},
        {client("stored", "\u2003Eva", "Lind\u00a0"), "Eva Lind"},  // Unicode space separators are trimmed
        {client(" stored ", "  ", ""), " stored "},                  // the stored name is taken unchanged
        {client(""), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.record.displayName(), c.expected) << c.expected;
}

// One non-blank name, email or address is enough to make the record count as filled. White space
// includes the ideographic space U+3000.
TEST(ClientRecordTest, BlankOnlyWhenEveryDetailIsWhiteSpace) {
    EXPECT_TRUE(client("").isBlank());
    EXPECT_TRUE(client(" \t", " ", "\u3000", "", " ").isBlank());
    EXPECT_FALSE(client("", std::nullopt, std::nullopt, std::nullopt, "eva@example.com").isBlank());
    EXPECT_FALSE(client("Eva").isBlank());
    ClientRecord onlyAddress;
    onlyAddress.address = "Harbour Road 1";
    EXPECT_FALSE(onlyAddress.isBlank());
    ClientRecord contactAndNotes;
    contactAndNotes.contact = "phone first";
    contactAndNotes.notes = "regular";
    EXPECT_TRUE(contactAndNotes.isBlank()) << "contact and notes do not count";
}

namespace {

// The order of the members matters: the database reference comes from the open store, whose file
// lies in the folder. Destruction runs in reverse, so the folder goes last.
class ClientStoreTest : public testing::Test {
protected:
    platform::TemporaryDirectory folder{"pellor-clients"};
    jobtests::OpenStore open = openStore(folder.path() / "Pellor.sqlite");
    PellorDatabase& database = open.database();
    PrintJobStore jobs{database};

    // Returns the id of a new job with one image; without a name the job has no client.
    std::int64_t insert(std::optional<std::string> clientName = std::nullopt) {
        auto record = sampleRecord();
        record.clientName = std::move(clientName);
        return *jobs.insert(record, sampleImages(1)).id;
    }
    std::int64_t clients() { return *database.scalarInteger("SELECT COUNT(*) FROM clients"); }
};

}  // namespace

TEST_F(ClientStoreTest, SavingTwiceForOneJobUpdatesTheOneRow) {
    const auto job = insert();
    EXPECT_EQ(jobs.client(job), std::nullopt);
    // The given name is replaced on saving: the business is blank, so first and last name make
    // "Eva Lind".
    ClientRecord record = client("ignored", "Eva", "Lind", "  ", "eva@example.com");
    record.phone = "";
    record.contact = "not written";
    jobs.setClient(record, job);
    ASSERT_EQ(clients(), 1);
    auto stored = *jobs.client(job);
    EXPECT_EQ(stored.name, "Eva Lind");
    EXPECT_EQ(stored.firstName, "Eva");
    EXPECT_EQ(stored.business, "  ") << "blank but not empty: stored as it is";
    // Empty text comes back as absent, unlike the two spaces in the business field.
    EXPECT_EQ(stored.phone, std::nullopt);
    EXPECT_EQ(stored.contact, std::nullopt);
    EXPECT_EQ(jobs.job(job)->clientName, "Eva Lind");
    EXPECT_EQ(jobs.job(job)->clientEmail, "eva@example.com");

    jobs.setClient(client("", std::nullopt, std::nullopt, "Nordic Prints"), job);
    EXPECT_EQ(clients(), 1);
    stored = *jobs.client(job);
    // The job still links to the row that was read, so the second save changed that row in place.
    EXPECT_EQ(stored.id, database.scalarInteger("SELECT client_id FROM jobs WHERE id = ?", {job}));
    EXPECT_EQ(stored.name, "Nordic Prints");
    EXPECT_EQ(stored.firstName, std::nullopt) << "absent fields overwrite with NULL";
    EXPECT_EQ(stored.email, std::nullopt);
}

// A record without any detail still gets a row, under the fallback name "Client".
TEST_F(ClientStoreTest, NothingAtAllIsStoredAsClient) {
    const auto job = insert();
    jobs.setClient(ClientRecord{}, job);
    EXPECT_EQ(jobs.client(job)->name, "Client");
}

// "Eva" and "EVA" match without regard to case, so both jobs link to one row and a save through
// the first shows in the second.
TEST_F(ClientStoreTest, EveryJobSharingTheClientSeesTheChange) {
    const auto first = insert("Eva");
    const auto second = insert("EVA");
    ASSERT_EQ(clients(), 1);
    jobs.setClient(client("", "Eva", "Lindqvist", std::nullopt, "eva@example.com"), first);
    EXPECT_EQ(jobs.job(second)->clientName, "Eva Lindqvist");
    EXPECT_EQ(jobs.client(second)->email, "eva@example.com");
}

TEST_F(ClientStoreTest, DeletedClientRowReadsAsNoClient) {
    const auto job = insert("Eva");
    database.run("DELETE FROM clients");
    EXPECT_EQ(jobs.client(job), std::nullopt);
    EXPECT_EQ(jobs.client(job + 10), std::nullopt);
    // Saving for a job that does not exist leaves a client nobody links to and reports nothing.
    jobs.setClient(client("Orphan"), job + 10);
    // The deleted row is gone, so the single row counted here is the orphan.
    EXPECT_EQ(clients(), 1);
    EXPECT_EQ(database.scalarInteger("SELECT COUNT(*) FROM jobs WHERE client_id IS NOT NULL"), 0);
}

TEST_F(ClientStoreTest, FailedSaveLeavesNoClientRow) {
    const auto job = insert();
    // Created after the job is inserted, so the trigger refuses just the update that links the
    // client to it.
    database.execute(
        "CREATE TRIGGER refuse_link BEFORE UPDATE OF client_id ON jobs BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(jobs.setClient(client("Eva"), job), PellorDatabaseError);
    EXPECT_EQ(clients(), 0) << "the insert rolled back with the link";
}
