/*
 * Checks the print-job archive from both ends: the JSON text form with its dates, Base64 and error
 * reports, and the path from a job store to an archive and back. Store tests run on a real
 * database in a temporary folder, fill it through PrintJobStore, export or import, and then
 * compare what searches and row counts show. Text tests call the static functions of
 * PrintJobArchive without a database. Most store tests depend on job order, favourites first and
 * then newest first, so the creation times and favourite flags in the sample data decide which
 * index an assertion reads.
 */
#include "app/jobs/print_job_archive.h"
#include "platform/files.h"
#include "platform/tool_runner.h"
#include "tests/app/jobs/job_test_support.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <sstream>
#include <regex>

using namespace documents;
using namespace jobs;

using jobtests::openStore;
using jobtests::sampleImages;
using jobtests::sampleRecord;
using testing::HasSubstr;

namespace {

using ArchivedJob = PrintJobArchive::ArchivedJob;
using ArchivedImage = PrintJobArchive::ArchivedImage;

// Taking a string_view keeps the full length, so tool output with a zero byte in the middle is
// compared whole.
SQLBlob bytes(std::string_view text) { return SQLBlob(text.begin(), text.end()); }

// Builds the smallest job the import tests need: one image, no client and no favourite or label.
// Fields left unset stay absent, which is what lets a test see the defaults the import fills in.
ArchivedJob archivedJob(JobTime createdAt, std::optional<std::string> name) {
    ArchivedJob job;
    job.createdAt = createdAt;
    job.sourceApp = "PellorDN";
    job.jobName = std::move(name);
    job.status = "done";
    ArchivedImage image;
    image.filePath = "/photos/a.tif";
    image.w = 288;
    image.h = 432;
    image.markStyle = "none";
    job.images.push_back(image);
    return job;
}

// Leaves formatVersion at its default, which the import accepts; the version test overrides it
// afterwards.
PrintJobArchive archiveOf(std::vector<ArchivedJob> jobs) {
    PrintJobArchive archive;
    archive.exportedAt = 1700000000;
    archive.exportedBy = "test";
    archive.jobs = std::move(jobs);
    return archive;
}

// Member order matters here. The folder must exist before the database opens in it, and jobs binds
// to the reference taken from open. Destruction runs in reverse, so the store and database are
// gone before the folder is.
class PrintJobArchiveTest : public testing::Test {
protected:
    platform::TemporaryDirectory folder{"pellor-archive"};
    jobtests::OpenStore open = openStore(folder.path() / "Pellor.sqlite");
    PellorDatabase& database = open.database();
    PrintJobStore jobs{database};

    // COUNT(*) yields one row even for an empty table, so the result can be dereferenced. The
    // table name is pasted into the SQL and must therefore be a literal from the tests.
    std::int64_t count(const std::string& table) { return *database.scalarInteger("SELECT COUNT(*) FROM " + table); }

    // A history with every kind of field: a client with details, one by name only, none; thumbnails, tickets,
    // placements; favourite and label.
    void fillHistory() {
        // The creation times are picked for ordering: this favourite is about 51 seconds older
        // than the second job, so it comes first by its flag and not by its date.
        auto first = sampleRecord("done");
        first.createdAt = 1709658249.25;
        first.clientName = "Eva";
        first.notes = "first proof";
        first.qtrCurve = "Warm";
        first.intent = "perceptual";
        first.isFavorite = true;
        first.colorLabel = 2;
        auto images = sampleImages(2);
        // The zero byte in the middle would expose any step that treats the blob as C text. In
        // Base64 these six bytes are "/9gAEP/Z", which also brings in the slash character.
        images[0].thumbnail = SQLBlob{0xFF, 0xD8, 0x00, 0x10, 0xFF, 0xD9};
        images[1].scale.reset();
        images[1].contentHash.reset();
        // The id is needed because the client's details are saved in a second step. The insert
        // stores just the name "Eva"; setClient then replaces it with the full record, whose
        // display name becomes "Eva Lind".
        const auto a = *jobs.insert(first, images).id;
        ClientRecord eva;
        eva.firstName = "Eva";
        eva.lastName = "Lind";
        eva.email = "eva@example.com";
        eva.phone = "+46 8 123";
        eva.address = "Harbour Road 1\nVisby";
        jobs.setClient(eva, a);

        auto second = sampleRecord("queued");
        // The fraction .001 has no exact binary form, so equality after a round trip holds only if
        // the parser arrives at the same double as this literal.
        second.createdAt = 1709658300.001;
        second.jobName.reset();
        second.vendorBlob.reset();
        second.sheetThumbnail.reset();
        second.profile.reset();
        jobs.insert(second, sampleImages(1));

        auto third = sampleRecord("failed");
        // The oldest of the three, and not a favourite, so it ends up last in an export. It has a
        // client known by name alone and no images, which covers the empty image list.
        third.createdAt = 1600000000.999;
        third.clientName = "Nordic Prints";
        third.jobName = "Dunes";
        jobs.insert(third, {});
    }
};

}  // namespace

// ----- the text form -----

TEST(ArchiveDateTest, MillisecondTextInUTC) {
    // A quarter second is exact in binary, so this case tests the layout without any rounding.
    EXPECT_EQ(PrintJobArchive::formatDate(1709658249.25), "2024-03-05T17:04:09.250+0000");
    EXPECT_EQ(PrintJobArchive::formatDate(0), "1970-01-01T00:00:00.000+0000");
    // Times before 1970 must round down to the day before: -1 ms is 23:59:59.999 on 31 December
    // 1969. Division that truncates towards zero would give a negative time of day.
    EXPECT_EQ(PrintJobArchive::formatDate(-0.001), "1969-12-31T23:59:59.999+0000");
    EXPECT_EQ(PrintJobArchive::formatDate(951782400), "2000-02-29T00:00:00.000+0000");
    // To the nearest millisecond, not truncated.
    EXPECT_EQ(PrintJobArchive::formatDate(1709658249.2506), "2024-03-05T17:04:09.251+0000");
    // Rounding has to happen before the time is split into fields. Here .9996 s becomes 1000 ms
    // and carries, turning second 09 into 10; rounding the fraction alone would print a four-digit
    // millisecond part.
    EXPECT_EQ(PrintJobArchive::formatDate(1709658249.9996), "2024-03-05T17:04:10.000+0000");
    // The finite values fail on range: -1e12 seconds lies more than 31,000 years before 1970, so
    // before year 0000, and 1e300 would not fit any integer count of milliseconds.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                       -1e12}) {
        EXPECT_THROW(PrintJobArchive::formatDate(bad), PrintJobArchiveError) << bad;
    }

    EXPECT_EQ(PrintJobArchive::parseDate("2024-03-05T17:04:09.250+0000"), 1709658249.25);
    // The offset is subtracted to reach UTC: 18:34:09 at +0130 is 17:04:09. In the next line -0500
    // adds five hours to 12:04:09, giving the same instant.
    EXPECT_EQ(PrintJobArchive::parseDate("2024-03-05T18:34:09.250+0130"), 1709658249.25);
    EXPECT_EQ(PrintJobArchive::parseDate("2024-03-05T12:04:09.250-0500"), 1709658249.25);
    // The accepted form is a single fixed one. Among the refused texts are other valid ISO 8601
    // spellings, such as Z or an offset with a colon, as well as impossible dates, second 60, a
    // trailing space and a signed year.
    for (const char* bad :
         {"2024-03-05T17:04:09Z", "2024-03-05T17:04:09.250Z", "2024-03-05T17:04:09+0000", "2024-03-05 17:04:09.250+0000",
          "2024-03-05T17:04:09.25+0000", "2024-02-30T00:00:00.000+0000", "2023-02-29T00:00:00.000+0000",
          "2024-13-01T00:00:00.000+0000", "2024-03-05T24:00:00.000+0000", "2024-03-05T17:04:60.000+0000",
          "2024-03-05T17:04:09.250+00:00", "2024-03-05T17:04:09.250+0000 ", "+024-03-05T17:04:09.250+0000", ""}) {
        // A bad date gives an empty result and not an exception, which leaves it to the decoder to
        // report the error with the path of the key.
        EXPECT_EQ(PrintJobArchive::parseDate(bad), std::nullopt) << bad;
    }
}

// The calendar at its edges: the first and last writable instants, leap days of year 0, 1900 and 2100.
TEST(ArchiveDateTest, CalendarEdgesBothWays) {
    // Year 0 counts as a leap year because it divides by 400. Its 29 February lies 59 days after
    // the first entry: 59 * 86400 = 5097600, and -62167219200 + 5097600 = -62162121600.
    const std::pair<double, const char*> dates[] = {
        {-62167219200.0, "0000-01-01T00:00:00.000+0000"}, {-62162121600.0, "0000-02-29T00:00:00.000+0000"},
        {-62130499200.0, "0001-03-01T00:00:00.000+0000"}, {-2203891200.0, "1900-03-01T00:00:00.000+0000"},
        {4107456000.0, "2100-02-28T00:00:00.000+0000"},   {253402300799.999, "9999-12-31T23:59:59.999+0000"},
    };
    // Both directions are compared with exact equality, so parsing must return the very double
    // that was formatted, even at 253402300799.999 where few bits remain for the fraction.
    for (const auto& [time, text] : dates) {
        EXPECT_EQ(PrintJobArchive::formatDate(time), text);
        EXPECT_EQ(PrintJobArchive::parseDate(text), time) << text;
    }
    // 1900 and 2100 divide by 100 but not by 400, so they have no 29 February, while 2000 below
    // does. Month 00 and day 00 guard the lower bounds.
    for (const char* bad : {"1900-02-29T00:00:00.000+0000", "2100-02-29T00:00:00.000+0000",
                            "2023-04-31T00:00:00.000+0000", "2024-00-10T00:00:00.000+0000",
                            "2024-01-00T00:00:00.000+0000"}) {
        EXPECT_EQ(PrintJobArchive::parseDate(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(PrintJobArchive::parseDate("2000-02-29T00:00:00.000+0000"), 951782400.0);
    // One millisecond after the last writable instant would need a five-digit year. The next line
    // goes one millisecond below year 0000, which would need a sign.
    EXPECT_THROW(PrintJobArchive::formatDate(253402300800.0), PrintJobArchiveError);
    EXPECT_THROW(PrintJobArchive::formatDate(-62167219200.001), PrintJobArchiveError);
}

TEST_F(PrintJobArchiveTest, ExportWritesSortedPrettyJSONThatOtherToolsRead) {
    fillHistory();
    const auto archive = jobs.exportArchive(std::nullopt, "PellorDN 1.0");
    const std::string text = PrintJobArchive::encode(archive);

    // The export leaves the label names unset, and an unset field must not show up as a key at
    // all.
    EXPECT_EQ(text.find("colorLabelNames"), std::string::npos);
    // Pins the two-space indentation, on which the depth arithmetic of the key check below relies.
    EXPECT_THAT(text, HasSubstr("\n  \"formatVersion\": 1,\n"));
    EXPECT_EQ(text.find("null"), std::string::npos) << "absent fields are left out";

    // Keys in sorted order within every object, checked on the raw text: per indentation depth the keys since
    // the last opening brace at the depth above.
    std::map<std::size_t, std::string> lastKey;
    // Matches lines that begin with a key and captures its indentation and name. Lines holding
    // just a brace, a bracket or an array element fail to match and are passed over.
    const std::regex keyLine(R"RE(^( *)"([A-Za-z]+)": )RE");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A line ending in an opening brace starts a new object whose keys sit two spaces deeper.
        // The last key seen at that depth belongs to a sibling object, so it is forgotten: a brace
        // at indent 4 clears depth 6.
        if (!line.empty() && line.back() == '{') lastKey.erase(line.find_first_not_of(' ') + 2);
        std::smatch match;
        if (!std::regex_search(line, match, keyLine)) continue;
        const std::size_t depth = match[1].length();
        // A depth with no entry yields an empty string, which sorts before any key, so the first
        // key of an object passes. The strict comparison also refuses a key that appears twice.
        EXPECT_LT(lastKey[depth], match[2].str()) << line;
        lastKey[depth] = match[2].str();
        // For an object its keys lie at depth + 2. For an array its elements lie there and their
        // keys at depth + 4: "jobs" at depth 2 has its jobs' braces at 4 and their keys at 6.
        if (line.back() == '{' || line.back() == '[') lastKey.erase(depth + 2), lastKey.erase(depth + 4);
    }

    // Every date has the one form; every thumbnail decodes with the base64 tool to the stored bytes.
    const std::regex dateLine(R"RE("(createdAt|exportedAt)": "([^"]*)")RE");
    int dates = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), dateLine); it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(std::regex_match((*it)[2].str(), std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+0000$)")))
            << (*it)[2];
        ++dates;
    }
    // One exportedAt and three createdAt. Counting them shows that the form check above did run on
    // every date and not on an empty set of matches.
    EXPECT_EQ(dates, 4);
    // The first match is in the favourite's first image, since that job is exported first. The
    // opening quote and small t keep "sheetThumbnail" from matching.
    const std::regex thumbnailLine(R"RE("thumbnail": "([^"]*)")RE");
    std::smatch thumbnail;
    ASSERT_TRUE(std::regex_search(text, thumbnail, thumbnailLine));
    const auto encodedFile = folder.path() / "thumbnail.b64";
    testing_support::writeText(encodedFile, thumbnail[1].str());
    // An independent decoder is used so that an encoder and decoder with the same mistake can't
    // agree with each other. It also requires the slashes in the text to be unescaped, because a
    // backslash is not a Base64 character.
    const auto decoded = platform::runTool({"base64", "-d", encodedFile.string()});
    ASSERT_TRUE(decoded.succeeded()) << decoded.standardError;
    EXPECT_EQ(bytes(decoded.standardOutput), (SQLBlob{0xFF, 0xD8, 0x00, 0x10, 0xFF, 0xD9}));
    EXPECT_NE(text.find("\"createdAt\": \"2024-03-05T17:04:09.250+0000\""), std::string::npos);
}

TEST_F(PrintJobArchiveTest, ExportCarriesJobsClientsAndImagesInSearchOrder) {
    fillHistory();
    // A search text of spaces acts like no text, so all three jobs are expected.
    const auto archive = jobs.exportArchive("  ", "me");
    EXPECT_EQ(archive.formatVersion, 1);
    EXPECT_EQ(archive.exportedBy, "me");
    EXPECT_FALSE(archive.colorLabelNames);
    ASSERT_EQ(archive.jobs.size(), 3u);
    // Favourites first, then newest first.
    EXPECT_EQ(archive.jobs[0].createdAt, 1709658249.25);
    // This job is newer than the one before it, which shows that the favourite flag outranks the
    // date.
    EXPECT_EQ(archive.jobs[1].createdAt, 1709658300.001);
    EXPECT_EQ(archive.jobs[2].createdAt, 1600000000.999);

    // Index 0 is the job given full client details, and each detail the record left out, such as
    // the business, stays absent instead of becoming empty text.
    const ArchivedJob& eva = archive.jobs[0];
    EXPECT_EQ(eva.clientName, "Eva Lind") << "the display name";
    EXPECT_EQ(eva.clientFirstName, "Eva");
    EXPECT_EQ(eva.clientAddress, "Harbour Road 1\nVisby");
    EXPECT_EQ(eva.clientBusiness, std::nullopt);
    EXPECT_EQ(eva.isFavorite, true);
    EXPECT_EQ(eva.colorLabel, 2);
    EXPECT_EQ(eva.qtrCurve, "Warm");
    ASSERT_EQ(eva.images.size(), 2u);
    EXPECT_EQ(eva.images[0].filePath, "/photos/image0.tif");
    EXPECT_EQ(eva.images[0].scale, 72);
    EXPECT_EQ(eva.images[1].scale, std::nullopt);

    // A job without a client must leave all seven client fields absent. The favourite flag and
    // label are different: they are exported even at their defaults, false and 0.
    const ArchivedJob& anonymous = archive.jobs[1];
    for (const auto* field : {&anonymous.clientName, &anonymous.clientFirstName, &anonymous.clientLastName,
                              &anonymous.clientBusiness, &anonymous.clientEmail, &anonymous.clientPhone,
                              &anonymous.clientAddress}) {
        EXPECT_EQ(*field, std::nullopt);
    }
    EXPECT_EQ(anonymous.isFavorite, false) << "always written";
    EXPECT_EQ(anonymous.colorLabel, 0);
    const std::string text = PrintJobArchive::encode(archive);
    EXPECT_EQ(std::count(text.begin(), text.end() - 1, '\n') > 0, true);
    // The last clientName key in the text must be the Nordic Prints one, because that job is
    // exported last and the nameless job before it writes no such key.
    EXPECT_EQ(text.find("\"clientName\": \"Nordic Prints\""), text.rfind("\"clientName\""));
    EXPECT_EQ(archive.jobs[2].images.size(), 0u);

    // The stored name is "Dunes", so the match ignores letter case.
    EXPECT_EQ(jobs.exportArchive("dunes", "me").jobs.size(), 1u);
}

// Export reads the search's order separately from the jobs themselves; it must still list exactly the jobs of
// the search, in its order, also among jobs created at the same moment and with thumbnails too large for a row.
TEST_F(PrintJobArchiveTest, ExportListsTheSearchResultInItsOrderAlsoForEqualDates) {
    // Three combinations occur twice: 500 plain, 500 favourite and 300 plain. Neither the flag nor
    // the date separates those pairs, so export and search must break the tie the same way.
    const std::vector<std::pair<double, bool>> stamps{{500, false}, {100, true},  {500, true}, {300, false},
                                                      {500, false}, {100, false}, {500, true}, {300, false}};
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        auto record = sampleRecord();
        record.createdAt = stamps[i].first;
        record.isFavorite = stamps[i].second;
        record.jobName = "job " + std::to_string(i);
        record.clientName = i % 3 == 0 ? "Smith" : "Lind";
        // Both the length and the fill byte depend on i, so a thumbnail attached to the wrong job
        // can't pass. Job 3 has 20003 bytes of value 3.
        record.sheetThumbnail = SQLBlob(20'000 + i, static_cast<std::uint8_t>(i));
        auto images = sampleImages(2);
        // The path goes on the second image, so the search has to look beyond a job's first image
        // to find jobs 1 and 5.
        if (i % 4 == 1) images[1].filePath = "/photos/smith/" + std::to_string(i) + ".tif";
        jobs.insert(record, images);
    }
    const std::vector<std::optional<std::string>> texts{std::nullopt, "smith"};
    for (const std::optional<std::string>& text : texts) {
        std::vector<std::optional<std::string>> searched, exported;
        // The search result serves as the reference order; the export is then compared with it
        // name by name.
        for (const auto& job : jobs.searchJobs(text)) searched.push_back(job.jobName);
        const auto archive = jobs.exportArchive(text, "me");
        for (const auto& job : archive.jobs) {
            exported.push_back(job.jobName);
            // Recovers the loop index from the name: "job 3" without its first four characters is
            // "3".
            const std::size_t index = std::stoul(job.jobName->substr(4));
            EXPECT_EQ(job.sheetThumbnail, SQLBlob(20'000 + index, static_cast<std::uint8_t>(index)));
            // Both images are exported even if the search text matched just one of their paths.
            EXPECT_EQ(job.images.size(), 2u);
        }
        EXPECT_EQ(exported, searched) << (text ? *text : "no text");
        EXPECT_EQ(searched.size(), text ? 5u : stamps.size());  // clients of jobs 0, 3, 6; image paths of 1, 5
    }
}

TEST_F(PrintJobArchiveTest, ExportThenImportIntoAnotherStoreRecreatesTheHistory) {
    fillHistory();
    const auto archive = jobs.exportArchive(std::nullopt, "me");
    const auto file = folder.path() / "history.json";
    PrintJobArchive::write(archive, file);
    const auto read = PrintJobArchive::read(file);
    // The whole archive is compared, so exportedAt must also survive the millisecond text form
    // unchanged.
    EXPECT_EQ(read, archive);

    const auto other = openStore(folder.path() / "Other.sqlite");
    PrintJobStore otherJobs = other.jobs();
    // The pair is the number of jobs imported, then the number skipped as already present.
    EXPECT_EQ(otherJobs.importArchive(read), std::make_pair(3, 0));
    const auto again = otherJobs.exportArchive(std::nullopt, "me");
    ASSERT_EQ(again.jobs.size(), 3u);
    // Jobs alone are compared, since exportedAt belongs to the particular export and not to the
    // history.
    EXPECT_EQ(again.jobs, archive.jobs);
    // Queue places and failure reasons are not carried; the status text is.
    for (const auto& job : otherJobs.searchJobs(std::nullopt)) {
        EXPECT_EQ(job.queueOrder, std::nullopt);
        EXPECT_EQ(job.failedReason, std::nullopt);
    }
    // Two of the three jobs still count as queue contents although none has a queueOrder, so
    // membership does not rest on that field.
    EXPECT_EQ(otherJobs.queueContents().size(), 2u);
}

TEST_F(PrintJobArchiveTest, ImportIntoTheStoreItCameFromSkipsEveryJob) {
    fillHistory();
    // New jobs are stamped at whole milliseconds, so their archive dates name them exactly.
    auto fresh = sampleRecord();
    fresh.createdAt = currentJobTime();
    fresh.jobName = "fresh";
    jobs.insert(fresh, sampleImages(1));
    // Id 1 is the first job from fillHistory. With the three sample jobs, the fresh one and this
    // copy, the store holds the five jobs that the import must recognise.
    const auto copy = jobs.duplicateAndQueue(1);
    ASSERT_TRUE(copy);
    // Going through the text rounds every date to a millisecond, so the import compares what a
    // real file would contain and not the doubles in memory.
    const auto archive = PrintJobArchive::decode(PrintJobArchive::encode(jobs.exportArchive(std::nullopt, "me")));
    EXPECT_EQ(jobs.importArchive(archive), std::make_pair(0, 5));
    EXPECT_EQ(count("jobs"), 5);
    EXPECT_EQ(jobs.importArchive(archiveOf({})), std::make_pair(0, 0));
}

// A job counts as already stored when its source application, name and creation time agree, the
// time within a tolerance. Of the seven below, four are skipped and three imported.
TEST_F(PrintJobArchiveTest, DuplicateTestUsesHalfAMillisecondAndTreatsNoNameAsEmpty) {
    auto stored = sampleRecord();
    stored.createdAt = 1024.0;
    stored.jobName = "Harbour";
    jobs.insert(stored, {});
    // The same record is stored again without a name, to give the absent and empty archived names
    // at 2048 something to match.
    stored.createdAt = 2048.0;
    stored.jobName.reset();
    jobs.insert(stored, {});

    auto other = archivedJob(1024.0, "Harbour");
    other.sourceApp = "Other";
    const auto result = jobs.importArchive(archiveOf({
        archivedJob(1024.0004, "Harbour"),  // skipped
        archivedJob(1024.0005, "Harbour"),  // imported
        archivedJob(1023.9996, "Harbour"),  // skipped
        archivedJob(1024.0, "harbour"),     // the name compares exactly
        other,                              // another source application
        archivedJob(2048.0, std::nullopt),  // skipped: NULL stored name
        archivedJob(2048.0, ""),            // skipped
    }));
    EXPECT_EQ(result, std::make_pair(3, 4));
}

TEST_F(PrintJobArchiveTest, ImportedJobsTakeTheArchivedValuesAndDefaults) {
    // This job is older than the second and not a favourite, so it is found at stored[1] and the
    // second job at stored[0].
    auto job = archivedJob(1700000000.5, "");
    job.status = "queued";
    job.notes = "";
    // The import does not parse the placement, so bytes that aren't JSON must come back unchanged.
    job.images[0].placement = bytes("not json");
    auto second = archivedJob(1700000001.5, "With label");
    second.isFavorite = true;
    // A label outside the usual positive numbers is carried over as it is, with no clamping.
    second.colorLabel = -3;
    auto archive = archiveOf({job, second});
    // Label names in an archive must not disturb the import of its jobs.
    archive.colorLabelNames = std::map<std::string, std::string>{{"1", "Red"}};
    ASSERT_EQ(jobs.importArchive(archive), std::make_pair(2, 0));
    const auto stored = jobs.searchJobs(std::nullopt);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].jobName, std::nullopt) << "empty text is stored as NULL";
    EXPECT_EQ(stored[1].notes, std::nullopt);
    EXPECT_EQ(stored[1].status, "queued");
    EXPECT_EQ(stored[1].queueOrder, std::nullopt);
    EXPECT_FALSE(stored[1].isFavorite);
    EXPECT_EQ(stored[1].colorLabel, 0);
    EXPECT_EQ(stored[1].clientName, std::nullopt);
    EXPECT_TRUE(stored[0].isFavorite);
    EXPECT_EQ(stored[0].colorLabel, -3);
    EXPECT_EQ(jobs.images(*stored[1].id)[0].placement, bytes("not json")) << "kept; decoded only when printed";
    // Neither job has any client field, so no client row may appear.
    EXPECT_EQ(count("clients"), 0);
}

TEST_F(PrintJobArchiveTest, ImportedClients) {
    // A stored client that two jobs share, matched by a name in other letter case.
    auto shared = sampleRecord();
    shared.clientName = "eva lind";
    const auto first = *jobs.insert(shared, {}).id;
    // Moves the second job ten seconds on so that the two differ in time; they share one client
    // because the name is the same.
    shared.createdAt += 10;
    const auto second = *jobs.insert(shared, {}).id;
    ClientRecord details;
    details.firstName = "eva";
    details.lastName = "lind";
    // Present so that the import has something to clear: the matching archived job carries no
    // phone.
    details.phone = "old phone";
    jobs.setClient(details, first);

    // With no name, business or first and last name to build from, the client is stored under the
    // fallback name "Client".
    auto emailOnly = archivedJob(100, "email only");
    emailOnly.clientEmail = "someone@example.com";
    auto business = archivedJob(200, "business");
    // The display name is derived from the detail fields, so the business name wins and this one
    // is dropped.
    business.clientName = "Somebody Else";
    business.clientBusiness = "Nordic Prints";
    auto matching = archivedJob(300, "matching");
    matching.clientName = "EVA LIND";
    matching.clientFirstName = "Eva";
    matching.clientLastName = "Lind";
    matching.clientEmail = "eva@example.com";
    // Every client field here is blank. Such fields count as no details, so the tab must not be
    // stored as a phone number.
    auto blank = archivedJob(400, "blank");
    blank.clientName = " ";
    blank.clientPhone = "\t";
    ASSERT_EQ(jobs.importArchive(archiveOf({emailOnly, business, matching, blank})), std::make_pair(4, 0));

    // Looks a job up by its name, which differs for each of the four archived jobs. The result is
    // dereferenced, so the name must exist.
    const auto byName = [&](const std::string& name) {
        return *database.scalarInteger("SELECT id FROM jobs WHERE job_name = ?", {name});
    };
    const auto emailClient = *jobs.client(byName("email only"));
    EXPECT_EQ(emailClient.name, "Client");
    EXPECT_EQ(emailClient.email, "someone@example.com");
    EXPECT_EQ(jobs.client(byName("business"))->name, "Nordic Prints");

    // The case-blind match links the stored client and rewrites it for every job that shares it.
    const auto matched = *jobs.client(byName("matching"));
    // Equal ids prove that the stored row was reused and no second client was made for the other
    // spelling.
    EXPECT_EQ(matched.id, jobs.client(first)->id);
    // Both jobs stored before the import see the new details, since they point at the same row.
    // The archived record replaces the old one as a whole and is not merged into it.
    for (const auto id : {first, second}) {
        const auto client = *jobs.client(id);
        EXPECT_EQ(client.name, "Eva Lind");
        EXPECT_EQ(client.firstName, "Eva");
        EXPECT_EQ(client.email, "eva@example.com");
        EXPECT_EQ(client.phone, std::nullopt) << "an absent archived field becomes NULL";
    }
    // A blank client: the name " " still links by name at insert (a name of spaces is a name), but no details.
    const auto blankClient = jobs.client(byName("blank"));
    ASSERT_TRUE(blankClient);
    EXPECT_EQ(blankClient->name, " ");
    EXPECT_EQ(blankClient->phone, std::nullopt);
}

TEST_F(PrintJobArchiveTest, NewerFormatFailsBeforeWritingAndOlderValuesImport) {
    auto archive = archiveOf({archivedJob(100, "a")});
    // One above the version that exports write. The check has to come before the first insert,
    // which the count of 0 jobs below confirms.
    archive.formatVersion = 2;
    try {
        jobs.importArchive(archive);
        FAIL();
    } catch (const PellorDatabaseError& error) {
        EXPECT_EQ(error.kind(), PellorDatabaseError::Kind::migrationFailed);
        EXPECT_STREQ(error.what(),
                     "Migration to schema v2 failed: this archive was written by a newer version of the app");
    }
    EXPECT_EQ(count("jobs"), 0);
    archive.formatVersion = 0;
    EXPECT_EQ(jobs.importArchive(archive), std::make_pair(1, 0));
    // Versions are limited from above alone, so zero and negative numbers import like version 1.
    archive.formatVersion = -4;
    // Without a new time the job would match the one imported just before and be skipped, giving
    // (0, 1).
    archive.jobs[0].createdAt = 200;
    EXPECT_EQ(jobs.importArchive(archive), std::make_pair(1, 0));
}

TEST_F(PrintJobArchiveTest, StoreErrorStopsAtThatJobKeepingTheEarlierOnes) {
    database.execute(
        "CREATE TRIGGER refuse_image BEFORE INSERT ON job_images WHEN NEW.file_path = '/bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto bad = archivedJob(200, "bad");
    bad.clientName = "Eva";
    // The first image is accepted and the second refused, so the failure comes after rows for this
    // job have been written. That makes the counts below a test of the rollback.
    bad.images.push_back(bad.images[0]);
    bad.images[1].filePath = "/bad";
    EXPECT_THROW(jobs.importArchive(archiveOf({archivedJob(100, "good"), bad, archivedJob(300, "after")})),
                 PellorDatabaseError);
    // What remains is the "good" job with its one image. Each job is saved as a unit of its own,
    // and the import ends at the failing one, so "after" isn't stored.
    EXPECT_EQ(count("jobs"), 1);
    EXPECT_EQ(count("job_images"), 1);
    EXPECT_EQ(count("clients"), 0) << "the failed job's client went with it";

    // A failing client save takes its job with it: a re-import can then restore both.
    database.execute("DROP TRIGGER refuse_image");
    // Fires on an update of the phone and not on an insert, so the client's row can be created by
    // name and the failure strikes when its details are saved.
    database.execute("CREATE TRIGGER refuse_client BEFORE UPDATE OF phone ON clients "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto withClient = archivedJob(400, "client");
    withClient.clientName = "Jo";
    withClient.clientPhone = "123";
    EXPECT_THROW(jobs.importArchive(archiveOf({withClient})), PellorDatabaseError);
    // Still the one job from the first part: the job row inserted before its client's details
    // failed has been undone too.
    EXPECT_EQ(count("jobs"), 1);
    EXPECT_EQ(count("clients"), 0);
}

// ----- reading bad archives -----

TEST(ArchiveDecodeTest, BadDocumentsFailWholly) {
    const std::string goodJob =
        R"({"createdAt": "2024-03-05T17:04:09.250+0000", "sourceApp": "PellorDN", "status": "done", "images": []})";
    // The version is passed as raw JSON text, so a case can put a quoted string where a number
    // belongs.
    const auto document = [](const std::string& jobs, const std::string& version = "1") {
        return R"({"formatVersion": )" + version + R"(, "exportedAt": "2024-03-05T17:04:09.250+0000", )" +
               R"("exportedBy": "x", "jobs": [)" + jobs + "]}";
    };
    // Adds one field to a job that is otherwise valid, so a refusal can be put down to that field.
    const auto withField = [&](const std::string& field) {
        return document(R"({"createdAt": "2024-03-05T17:04:09.250+0000", "sourceApp": "PellorDN", "status": "done", )" +
                        field + R"(, "images": []})");
    };
    // The control case: if the plain template didn't decode, every refusal below would pass for
    // the wrong reason.
    ASSERT_NO_THROW(PrintJobArchive::decode(document(goodJob)));
    // For an optional key, null means the same as leaving the key out.
    const auto nulls = PrintJobArchive::decode(withField(R"("jobName": null, "colorLabel": null)"));
    EXPECT_EQ(nulls.jobs[0].jobName, std::nullopt);
    EXPECT_EQ(nulls.jobs[0].colorLabel, std::nullopt);
    // A number written as 3.0 has an integer value and is accepted, unlike 1.5 below. Unknown keys
    // are ignored.
    EXPECT_EQ(PrintJobArchive::decode(withField(R"("colorLabel": 3.0, "unknown": [1])")).jobs[0].colorLabel, 3);

    const std::string full = document(goodJob);
    // The texts are raw strings, so \n in the Base64 case is a JSON escape that decodes to a real
    // line break. "Zg=" lacks one padding character; the full form is "Zg==".
    const std::vector<std::pair<std::string, std::string>> bad{
        {"missing status",
         document(R"({"createdAt": "2024-03-05T17:04:09.250+0000", "sourceApp": "PellorDN", "images": []})")},
        {"colorLabel 1.5", withField(R"("colorLabel": 1.5)")},
        {"isFavorite 1", withField(R"("isFavorite": 1)")},
        {"date without milliseconds",
         document(R"({"createdAt": "2024-03-05T17:04:09+0000", "sourceApp": "a", "status": "done", "images": []})")},
        {"date with Z", document(R"({"createdAt": "2024-03-05T17:04:09.250Z", "sourceApp": "a", "status": "done",)"
                                 R"( "images": []})")},
        {"Base64 with a line break", withField(R"("sheetThumbnail": "Zm9v\nYmFy")")},
        {"Base64 with bad padding", withField(R"("vendorBlob": "Zg=")")},
        {"truncated", full.substr(0, full.size() / 2)},
        {"formatVersion as a string", document(goodJob, "\"1\"")},
        {"jobs not an array", R"({"formatVersion": 1, "exportedAt": "2024-03-05T17:04:09.250+0000", )"
                              R"("exportedBy": "x", "jobs": {}})"},
        {"image without markStyle",
         document(R"({"createdAt": "2024-03-05T17:04:09.250+0000", "sourceApp": "a", "status": "done", "images": )"
                  R"([{"filePath": "/a", "x": 0, "y": 0, "w": 1, "h": 1, "marginTop": 0, "marginRight": 0, )"
                  R"("marginBottom": 0, "marginLeft": 0}]})")},
        {"not an object", "[]"},
        {"empty", ""},
    };
    for (const auto& [what, text] : bad) {
        EXPECT_THROW(PrintJobArchive::decode(text), PrintJobArchiveError) << what;
    }
}

// Each bad value is refused with its kind and a text that names where it is.
TEST(ArchiveDecodeTest, BadValuesNameTheirPath) {
    // Unlike the template in the test above, this one leaves out status, so each case has to
    // supply it or be refused for its absence.
    const auto withField = [](const std::string& field) {
        return R"({"formatVersion": 1, "exportedAt": "2024-03-05T17:04:09.250+0000", "exportedBy": "x", "jobs": [)"
               R"({"createdAt": "2024-03-05T17:04:09.250+0000", "sourceApp": "PellorDN", )" +
               field + R"(, "images": [{"filePath": "/a", "x": 0, "y": 0, "w": 1, "h": 1, "marginTop": 0, )"
                       R"("marginRight": 0, "marginBottom": 0, "marginLeft": 0, "markStyle": "none"}]}]})";
    };
    struct Case {
        const char* name;
        std::string text;
        PrintJobArchiveError::Kind kind;
        const char* message;
    };
    using Kind = PrintJobArchiveError::Kind;
    // Some documents stop right after the bad value and lack later required keys. They work
    // because decoding reports the first fault it meets, going through formatVersion, exportedAt,
    // exportedBy, jobs and then colorLabelNames. Reordering those reads would change the expected
    // messages.
    const Case cases[] = {
        {"fraction for an integer", withField(R"("status": "done", "colorLabel": 2.5)"), Kind::typeMismatch,
         "key \"jobs[0].colorLabel\": expected an integer, found 2.5"},
        {"integer beyond 64 bits", withField(R"("status": "done", "colorLabel": 1e30)"), Kind::typeMismatch,
         "key \"jobs[0].colorLabel\": expected an integer from -9223372036854775808 to 9223372036854775807, found 1e+30"},
        {"integer as text", withField(R"("status": "done", "colorLabel": "1")"), Kind::typeMismatch, "key \"jobs[0].colorLabel\": expected an integer, found \"1\""},
        {"number as text", withField(R"("status": "done", "notes": 1)"), Kind::typeMismatch, "key \"jobs[0].notes\": expected a string, found 1"},
        {"boolean as a number", withField(R"("status": "done", "isFavorite": 1)"), Kind::typeMismatch, "key \"jobs[0].isFavorite\": expected true or false, found 1"},
        {"null required key", withField(R"("status": null)"), Kind::keyNotFound, "jobs[0].status: the key is missing"},
        {"missing required key", withField(R"("notes": "n")"), Kind::keyNotFound, "jobs[0].status: the key is missing"},
        {"bytes not Base64", withField(R"("status": "done", "sheetThumbnail": "Zm9v\nYmFy")"), Kind::dataCorrupted,
         "jobs[0].sheetThumbnail: not valid Base64"},
        {"day beyond the month", R"({"formatVersion": 1, "exportedAt": "2024-02-30T17:04:09.250+0000"})",
         Kind::dataCorrupted, "exportedAt: the date \"2024-02-30T17:04:09.250+0000\" is not of the form 2024-03-05T17:04:09.250+0000"},
        {"images not an array", R"({"formatVersion": 1, "exportedAt": "2024-03-05T17:04:09.250+0000", )"
                                R"("exportedBy": "x", "jobs": [{"createdAt": "2024-03-05T17:04:09.250+0000", )"
                                R"("sourceApp": "a", "status": "done", "images": 1}]})",
         Kind::typeMismatch, "jobs[0].images: expected an array"},
        {"job not an object", R"({"formatVersion": 1, "exportedAt": "2024-03-05T17:04:09.250+0000", )"
                              R"("exportedBy": "x", "jobs": [3]})",
         Kind::typeMismatch, "jobs[0]: expected an object"},
        {"not an object", "[]", Kind::typeMismatch, "the archive: expected an object"},
        {"version as a fraction", R"({"formatVersion": 1.5})", Kind::typeMismatch, "key \"formatVersion\": expected an integer, found 1.5"},
        {"label name as a number", R"({"formatVersion": 1, "exportedAt": "2024-03-05T17:04:09.250+0000", )"
                                   R"("exportedBy": "x", "jobs": [], "colorLabelNames": {"1": 2}})",
         Kind::typeMismatch, "key \"colorLabelNames.1\": expected a string, found 2"},
    };
    for (const Case& c : cases) {
        try {
            (void)PrintJobArchive::decode(c.text);
            // Records the failure and goes on, where FAIL would leave the test at the first case
            // that decodes.
            ADD_FAILURE() << c.name << ": read";
        } catch (const PrintJobArchiveError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.what();
            // The full text is compared, so any change of wording in the decoder's messages has to
            // be made here as well.
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
    }
}

// Complements the range test above by checking the error's kind and its text, including how nan
// and the signed infinities are printed.
TEST(ArchiveDateTest, NonFiniteTimesAreNotWritten) {
    const std::pair<double, const char*> cases[] = {
        {std::numeric_limits<double>::quiet_NaN(),
         "cannot write the date nan: it is not a time between the years 0000 and 9999"},
        {std::numeric_limits<double>::infinity(),
         "cannot write the date inf: it is not a time between the years 0000 and 9999"},
        {-std::numeric_limits<double>::infinity(),
         "cannot write the date -inf: it is not a time between the years 0000 and 9999"},
    };
    for (const auto& [time, message] : cases) {
        try {
            (void)PrintJobArchive::formatDate(time);
            ADD_FAILURE() << time;
        } catch (const PrintJobArchiveError& error) {
            EXPECT_EQ(error.kind(), PrintJobArchiveError::Kind::invalidValue);
            EXPECT_STREQ(error.what(), message) << time;
        }
    }
}

TEST_F(PrintJobArchiveTest, WritingReplacesTheFileWholeOrNotAtAll) {
    const auto file = folder.path() / "history.json";
    testing_support::writeText(file, "old");
    auto archive = archiveOf({archivedJob(100, "a")});
    // JSON has no way to write NaN, so encoding fails. The old contents must still be there
    // afterwards, which means the target can't be opened for writing before the new text is
    // complete.
    archive.jobs[0].images[0].x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(PrintJobArchive::write(archive, file), PrintJobArchiveError);
    EXPECT_EQ(testing_support::readText(file), "old");
    archive.jobs[0].images[0].x = 1.5;
    PrintJobArchive::write(archive, file);
    EXPECT_EQ(PrintJobArchive::read(file), archive);
    // The folder also holds the files of the fixture's open database, which are part of the four.
    // A temporary left by either write would be a fifth entry; a change in how the database keeps
    // its files would alter the number too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 4) << "no temporary left";
}
