/*
 * Drives the print-queue worker from claiming a job to waiting for the printer, and checks what it
 * stores, shows, asks and sends. Most tests use a fixture with a fresh store, scripted alerts and
 * fakes for spooling, listing, sleeping and holding off idle sleep; they start the worker, pump
 * the main queue on the test's thread until the state is no longer running, then read what the
 * fakes recorded. Others send real pages to a print server, or kill a child process in the middle
 * of a job and inspect the store and the server. Jobs go into the store before the worker starts,
 * because a worker that finds the queue empty goes idle, and the delegate has to be told which
 * worker it observes.
 */
#include "app/jobs/print_queue_worker.h"

#include "app/jobs/file_hasher.h"
#include "app/jobs/pellor_store.h"
#include "app/jobs/print_job_capture.h"
#include "app/jobs/print_queue_lock.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/printing/print_submission.h"
#include "platform/prompter.h"
#include "platform/serial_queue.h"
#include "platform/tool_runner.h"
#include "support/icc_test_profiles.h"
#include "support/print_server_required.h"
#include "tests/app/jobs/crash_harness.h"
#include "tests/app/jobs/job_test_support.h"
#include "tests/support/print_jobs.h"
#include "tests/support/test_support.h"

#include <cups/cups.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace documents;
using namespace jobs;
using namespace sheet;

namespace {

using State = PrintQueueWorker::State;
using namespace std::chrono_literals;

// ----- fakes -----

class FakeSpooler : public SheetSpooler {
public:
    // Takes the mutex because the worker sends on a thread of its own. The request is recorded
    // before the refusal is given back, so a refused send counts as a request too. The refusal is
    // plain text and turns into a SpoolFailure without a detail, which the worker records as the
    // driver refusing the job.
    std::optional<SpoolFailure> spool(const SheetSpoolRequest& request) override {
        std::lock_guard guard(mutex);
        Sent sent{request.ticket, request.title, request.pixelColorMode, request.sheet ? request.sheet->width() : 0};
        requests.push_back(sent);
        return refusal;
    }
    // Keeps copies of what the tests compare. Of the sheet it takes just the width, with 0 for a
    // request that has no sheet, so no picture has to be kept alive.
    struct Sent {
        printing::PrintTicket ticket;
        std::string title;
        PixelColorMode mode;
        int width;
    };
    std::mutex mutex;
    std::vector<Sent> requests;
    // Empty accepts a send; a text makes the sends from then on fail.
    std::optional<std::string> refusal;
};

// Answers from a script of listings, then with `rest` for ever.
class FakeLister : public PrinterJobLister {
public:
    // Each look uses up one scripted listing, so a script reads in the order the worker looks:
    // first the listing before the send, then those after it. Looks answered from rest are counted
    // as well.
    std::set<std::string> printerJobIDs() override {
        std::lock_guard guard(mutex);
        ++calls;
        if (script.empty()) return rest;
        auto next = script.front();
        script.pop_front();
        return next;
    }
    std::mutex mutex;
    std::deque<std::set<std::string>> script;
    std::set<std::string> rest;
    int calls = 0;
};

class FakeInhibitor : public IdleSleepInhibitor {
public:
    // The token's lifetime is the measure: making one raises active and destroying it lowers it,
    // so active is 1 exactly while a single activity is held. The token refers back to its
    // inhibitor, which must outlive it.
    struct Token : IdleSleepActivity {
        explicit Token(FakeInhibitor& owner) : owner(owner) { ++owner.active; }
        ~Token() override { --owner.active; }
        FakeInhibitor& owner;
    };
    std::unique_ptr<IdleSleepActivity> begin(const std::string& reason) override {
        reasons.push_back(reason);
        return std::make_unique<Token>(*this);
    }
    int active = 0;
    // One entry for each activity begun. Nothing removes entries, so the size tells how often the
    // worker held off sleep.
    std::vector<std::string> reasons;
};

class FakeColorMatching : public ColorMatchingPolicy {
public:
    // Marks the ticket besides recording the call, so a test can see in the spooled ticket that
    // the adjusted copy is the one that was sent.
    void applyColorMatchingMode(printing::PrintTicket& ticket, bool applicationManaged,
                                bool monochrome) const override {
        calls.push_back({applicationManaged, monochrome});
        ticket.printSettings["AP_ColorMatchingMode"] = applicationManaged ? "application" : "vendor";
    }
    // mutable, because the policy's method is const and the fake still has to record its calls.
    mutable std::vector<std::pair<bool, bool>> calls;
};

class FakeDelegate : public PrintQueueWorkerDelegate {
public:
    // Holds the worker weakly and ignores calls until observed is set. Each state is recorded
    // before onChange runs, so a hook that changes the worker acts on a state already noted. The
    // sleep activity has to be held exactly while the state is running; the &= makes a single
    // mismatch stick for the rest of the test.
    void printQueueWorkerStateDidChange() override {
        auto worker = observed.lock();
        if (!worker) return;
        notifications.push_back(worker->state());
        if (inhibitor) inhibitorHeldWhileRunning &= (worker->state().isRunning() == (inhibitor->active == 1));
        if (onChange) onChange(*worker);
    }
    bool hasWindow() const override { return window; }
    void bringWindowForward() override { ++broughtForward; }

    std::weak_ptr<PrintQueueWorker> observed;
    std::vector<State> notifications;
    bool window = true;
    int broughtForward = 0;
    FakeInhibitor* inhibitor = nullptr;
    bool inhibitorHeldWhileRunning = true;
    // Lets a test step in at a chosen state, from inside the worker's own notification, for
    // example to ask for a pause while a page renders.
    std::function<void(PrintQueueWorker&)> onChange;

    std::vector<std::string> texts() const {
        std::vector<std::string> all;
        for (const auto& state : notifications) all.push_back(state.text());
        return all;
    }
};

// ----- building jobs -----

void writeGrayTiff(const std::filesystem::path& path, int side, std::uint8_t value) {
    auto image = imaging::Image::create(side, side, imaging::PixelFormat::gray8(), imaging::ColorTag::grayGamma22());
    ASSERT_TRUE(image);
    // The rows differ a little, so the picture is not flat: from value 90 they run from 90 to 96
    // and start again. The cast wraps a sum above 255 round to 0.
    for (int y = 0; y < side; ++y) std::fill_n(image->row(y), side, static_cast<std::uint8_t>(value + y % 7));
    ASSERT_TRUE(imaging::writeTIFF(path, *image).ok());
}

printing::PrintTicket smallTicket(const std::string& queue = "pellor-test") {
    printing::PrintTicket ticket;
    ticket.printer = {queue, "Pellor Test Printer", "Pellor Test Printer"};
    ticket.paper = {"", "Custom", 72, 72, {0, 0, 72, 72}};
    ticket.margins = {9, 9, 9, 9};
    ticket.scaling = 0.5;
    ticket.printSettings["ColorModel"] = "Gray";
    return ticket;
}

SQLBlob blobOf(const std::string& text) {
    return SQLBlob(text.begin(), text.end());
}

// What a test wants queued, with defaults that make a printable job. Callers name the fields they
// change, and C++ wants such names in the order of declaration: profile before ticket, ticket
// before files. Giving std::nullopt stores the job without that value.
struct JobSpec {
    std::optional<std::string> name = "portrait";
    std::optional<std::string> paper = "Custom (72x72 pt)";
    std::optional<std::string> media = "Matte";
    std::optional<std::string> quality = "High";
    std::optional<std::string> profile{};
    std::optional<SQLBlob> ticket = blobOf(smallTicket().encoded());
    std::vector<std::filesystem::path> files;
    // When false the images are stored without a hash, so pre-flight has nothing to compare their
    // contents with.
    bool recordHashes = true;
    std::optional<SQLBlob> sheetSettings{};
};

class PrintQueueWorkerTest : public ::testing::Test {
public:
    // Every case gets a store and fakes of its own (table-driven tests run several in one test).
    void SetUp() override {
        // The stores of one test share a folder, so each call takes a new name: the first is
        // Pellor1.sqlite, the second Pellor2.sqlite. No job or trigger of one case can then reach
        // the next.
        storePath = folder.path() / ("Pellor" + std::to_string(++storeCount) + ".sqlite");
        store = jobtests::openStore(storePath);
        storeOpen = true;
        services = std::make_shared<jobtests::FakeTicketServices>();
        // The colour choices reported for the ticket's queue. With ColorModel set to Gray a job
        // counts as monochrome, with RGB it does not.
        services->colorModes["pellor-test"] = PPDColorModes{"Gray", "RGB", std::nullopt, false, {"Gray", "RGB"}};
        colorMatching = std::make_shared<FakeColorMatching>();
        spooler = std::make_shared<FakeSpooler>();
        lister = std::make_shared<FakeLister>();
        inhibitor = std::make_shared<FakeInhibitor>();
        delegate = std::make_shared<FakeDelegate>();
        failRender = false;
        sleeps.clear();
        output.str("");
    }
    // Drops the worker while the store, the fakes and the output stream its environment points at
    // still exist. The table-driven tests call it by hand before SetUp, and the test framework
    // calls it once more at the end, so it has to stand repeated calls.
    void TearDown() override { worker.reset(); }

    // Writes a 48 by 48 picture; calling it again with the same name overwrites the file.
    std::filesystem::path source(const std::string& name, std::uint8_t value = 90) {
        const auto path = folder.path() / name;
        writeGrayTiff(path, 48, value);
        return path;
    }

    std::int64_t queueJob(const JobSpec& spec) {
        PrintJobRecord record;
        record.createdAt = 1700000000;
        record.sourceApp = "PellorDN";
        record.jobName = spec.name;
        record.status = "draft";
        record.paperSize = spec.paper;
        record.mediaName = spec.media;
        record.quality = spec.quality;
        record.profile = spec.profile;
        record.vendorBlob = spec.ticket;
        record.sheetSettings = spec.sheetSettings;
        std::vector<PrintJobImage> images;
        // Pictures of 27 points stand side by side, 30 points apart: the first covers 6 to 33 and
        // the second 36 to 63 of the 72-point page. A third would start at 66 and run over the
        // edge.
        double x = 6;
        for (const auto& file : spec.files) {
            PrintJobImage image;
            image.filePath = file.string();
            // The hash is taken here, from the file as it stands. A test that wants a changed
            // source has to change it after queueing.
            if (spec.recordHashes) image.contentHash = FileHasher::sha256Hex(file);
            image.x = x;
            image.y = 6;
            image.w = 27;
            image.h = 27;
            x += 30;
            images.push_back(image);
        }
        auto jobs = store.jobs();
        const auto inserted = jobs.insert(record, images);
        jobs.addToQueue(*inserted.id, false);
        return *inserted.id;
    }

    // The callbacks capture this fixture and a pointer to the present store's database, so a
    // worker made from the result must be gone before the next SetUp replaces that store.
    PrintQueueWorker::Environment environment() {
        PrintQueueWorker::Environment env;
        PellorDatabase* database = &store.database();
        // The pointer is fixed when the environment is made, but storeOpen is read at each call,
        // so a test can take the store away from a worker and give it back.
        env.database = [this, database]() { return storeOpen ? database : nullptr; };
        env.ticketServices = services;
        env.colorMatching = colorMatching;
        env.spooler = spooler;
        env.lister = lister;
        env.inhibitor = inhibitor;
        // Counts the calls and can fail on request; otherwise this is the real renderer, so page
        // sizes and unreadable pictures come out as they would for a user.
        env.render = [this](const SheetDocument& document, int bits, const std::optional<std::string>& label) {
            ++renders;
            if (failRender) return std::optional<imaging::Image>();
            return renderQueuedSheet(document, bits, label);
        };
        // Notes the interval and returns at once, so waiting for the printer takes no time here.
        // The mutex allows calls from a thread other than the test's.
        env.sleep = [this](std::chrono::milliseconds interval) {
            std::lock_guard guard(sleepMutex);
            sleeps.push_back(interval);
        };
        env.memoryFootprint = [] { return std::optional<std::uint64_t>(432328704); };  // 412.3 MiB
        env.output = &output;
        return env;
    }

    // The delegate learns its worker and inhibitor even when it is not attached, so a test can
    // attach it later and have it work from the next state change.
    std::shared_ptr<PrintQueueWorker> makeWorker(bool withDelegate = true) {
        worker = PrintQueueWorker::make(environment());
        delegate->observed = worker;
        delegate->inhibitor = inhibitor.get();
        if (withDelegate) worker->delegate = delegate;
        return worker;
    }

    // Starts (when asked) and pumps the main queue until the worker stops running.
    void runUntilHalted(bool start = true) {
        if (start) worker->start();
        // Nothing else runs the main queue in a test program, so the worker moves on only while
        // this loop pumps it. The minute is there for a worker that hangs; a normal run leaves the
        // loop as soon as the state changes.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (worker->state().isRunning() && std::chrono::steady_clock::now() < deadline) {
            // Sleeps for a moment when the pump had nothing to run, rather than spinning.
            if (platform::MainQueue::pump() == 0) std::this_thread::sleep_for(1ms);
        }
        // A failed ASSERT leaves this function but not the test that called it, so the test's own
        // checks still run and report the state.
        ASSERT_FALSE(worker->state().isRunning()) << "still " << worker->state().text();
        // Runs what is left on the main queue after the last state change, so that it cannot spill
        // into a second run in the same test.
        platform::MainQueue::pump();
    }

    // Dereferences without a check, so the id must be one that was stored.
    PrintJobRecord job(std::int64_t id) { return *store.jobs().job(id); }

    // First in the list and therefore destroyed last, after the store inside it. The worker at the
    // end of the list goes first, before anything it refers to.
    platform::TemporaryDirectory folder{"queue-worker"};
    testing_support::IsolatedHome home;
    int storeCount = 0;
    std::filesystem::path storePath;
    jobtests::OpenStore store;
    bool storeOpen = true;
    std::shared_ptr<jobtests::FakeTicketServices> services = std::make_shared<jobtests::FakeTicketServices>();
    std::shared_ptr<FakeColorMatching> colorMatching = std::make_shared<FakeColorMatching>();
    std::shared_ptr<FakeSpooler> spooler = std::make_shared<FakeSpooler>();
    std::shared_ptr<FakeLister> lister = std::make_shared<FakeLister>();
    std::shared_ptr<FakeInhibitor> inhibitor = std::make_shared<FakeInhibitor>();
    std::shared_ptr<FakeDelegate> delegate = std::make_shared<FakeDelegate>();
    platform::ScriptedPrompter prompter;
    // Answers the worker's alerts from the pushed responses, whose first value is the index of a
    // button: 0 prints, 1 pauses. An alert for which nothing was pushed counts as confirmed, and
    // several tests here lean on that.
    platform::ScopedPrompter scopedPrompter{prompter};
    std::atomic<int> renders{0};
    bool failRender = false;
    std::mutex sleepMutex;
    std::vector<std::chrono::milliseconds> sleeps;
    std::ostringstream output;
    std::shared_ptr<PrintQueueWorker> worker;
};

// ----- derived values -----

TEST(PrintQueueWorkerText, DisplayNameMediaKeyAndCheckpointText) {
    PrintJobRecord job;
    job.id = 7;
    EXPECT_EQ(PrintQueueWorker::displayName(job), "Job 7");
    // Paper, media and quality joined by bars, with a question mark for each that is not recorded.
    // Two jobs that both lack a value therefore count as the same media in that part.
    EXPECT_EQ(PrintQueueWorker::mediaKey(job), "?|?|?");
    EXPECT_EQ(PrintQueueWorker::checkpointText(job),
              "\"Job 7\" prints on: unrecorded paper\n\nLoad that paper and confirm to continue the queue.");

    job.jobName = "portrait + 2 more";
    job.paperSize = "A4 (595x842 pt)";
    job.quality = "High";
    EXPECT_EQ(PrintQueueWorker::displayName(job), "portrait + 2 more");
    EXPECT_EQ(PrintQueueWorker::mediaKey(job), "A4 (595x842 pt)|?|High");
    // Unlike the key, the question leaves out what is not recorded: without a media name it goes
    // from the paper straight to the quality.
    EXPECT_EQ(PrintQueueWorker::checkpointText(job),
              "\"portrait + 2 more\" prints on: A4 (595x842 pt) · High\n\n"
              "Load that paper and confirm to continue the queue.");
    job.mediaName = "Matte";
    EXPECT_EQ(PrintQueueWorker::checkpointText(job),
              "\"portrait + 2 more\" prints on: A4 (595x842 pt) · media Matte · High\n\n"
              "Load that paper and confirm to continue the queue.");
}

// Text is compared character by character, and 1 comes before 9, so Q-12 precedes Q-9. A path that
// ends in a slash still gives its last named part, and a lone slash gives itself.
TEST(PrintQueueWorkerText, IdentifiersSortAsTextAndFileNamesAreTheLastComponent) {
    EXPECT_EQ(PrintQueueWorker::joinedIDs({"Q-9", "Q-12"}), "Q-12, Q-9");
    EXPECT_EQ(PrintQueueWorker::joinedIDs({}), "");
    const std::pair<std::string, std::string> cases[] = {
        {"/photos/a.tif", "a.tif"}, {"/photos/dir/", "dir"}, {"a.tif", "a.tif"}, {"/", "/"}, {"", ""}};
    for (const auto& [path, name] : cases) EXPECT_EQ(PrintQueueWorker::lastPathComponent(path), name) << path;
}

// lpstat names a job as queue and number with a hyphen between, so a first word without one is no
// job: that keeps the word "lpstat:" of an error message out. Leading blanks, empty lines and a
// last line without a line end are all accepted.
TEST(PrintQueueWorkerText, JobListingKeepsFirstWordsWithAHyphen) {
    const std::pair<std::string, std::set<std::string>> cases[] = {
        {"", {}},
        {"pellor-test-12          root   1024   Wed Dec 16 08:22:23 2026\n"
         "\n"
         "Photo_R3000-7 alice 99 Wed\n",
         {"pellor-test-12", "Photo_R3000-7"}},
        {"  leading-1 spaces\nnohyphen 2\nlast-3", {"leading-1", "last-3"}},
        {"lpstat: No destinations added.\n", {}},
    };
    for (const auto& [text, ids] : cases) EXPECT_EQ(parseJobListing(text), ids) << text;
}

// ----- the media checkpoint -----

TEST_F(PrintQueueWorkerTest, FirstJobAsksSameMediaDoesNotAndANewQualityAsksAgain) {
    const auto a = source("a.tif");
    const auto first = queueJob({.files = {a}});
    // Same paper, media and quality as the first job, so the answer given for that one covers it.
    // The third changes the quality and with it the key: three jobs, two questions.
    const auto second = queueJob({.name = "second", .files = {a}});
    const auto third = queueJob({.name = "third", .quality = "Draft", .files = {a}});
    makeWorker();
    runUntilHalted();

    EXPECT_EQ(worker->state(), State::idle());
    const auto alerts = prompter.alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "Media checkpoint");
    EXPECT_EQ(alerts[0].message,
              "\"portrait\" prints on: Custom (72x72 pt) · media Matte · High\n\n"
              "Load that paper and confirm to continue the queue.");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Paper Loaded — Print", "Pause Queue"}));
    EXPECT_NE(alerts[1].message.find("\"third\""), std::string::npos);
    EXPECT_EQ(delegate->broughtForward, 2);
    for (const auto id : {first, second, third}) EXPECT_EQ(job(id).status, "done") << id;
    // The key last confirmed is still known after the queue has run out.
    EXPECT_EQ(worker->confirmedMediaKey(), "Custom (72x72 pt)|Matte|Draft");

    const auto texts = delegate->texts();
    // The steps up to the first send come in a fixed order. Later texts belong to the jobs that
    // follow, so the comparison stops after five.
    const std::vector<std::string> expectedStart = {"Starting the queue", "Waiting for media confirmation — portrait",
                                                    "Pre-flight — portrait", "Rendering — portrait",
                                                    "Spooling — portrait"};
    // Has to be an ASSERT: with fewer than five texts the slice below would run past the end of
    // the vector.
    ASSERT_GE(texts.size(), expectedStart.size());
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 5), expectedStart);
    EXPECT_TRUE(delegate->inhibitorHeldWhileRunning);
    EXPECT_EQ(inhibitor->active, 0);
    // One activity covers all three jobs; the worker does not let go and begin again between them.
    EXPECT_EQ(inhibitor->reasons, std::vector<std::string>{"PellorPrint batch queue is printing"});
}

// The job was claimed, and so marked printing, before the question came up. Declining has to undo
// that claim: back to queued with the queue place it had, still ahead of the second job.
TEST_F(PrintQueueWorkerTest, DecliningRequeuesTheJobAtItsPlaceAndTheNextStartAsksAgain) {
    const auto a = source("a.tif");
    const auto first = queueJob({.files = {a}});
    const auto second = queueJob({.name = "second", .files = {a}});
    const auto orderBefore = job(first).queueOrder;
    makeWorker();
    prompter.pushAlertResponse({1, false});
    runUntilHalted();

    EXPECT_EQ(worker->state(), State::paused("Paused at media change"));
    EXPECT_EQ(job(first).status, "queued");
    EXPECT_EQ(job(first).queueOrder, orderBefore);
    EXPECT_EQ(store.jobs().queueContents().front().id, first);
    EXPECT_EQ(job(second).status, "queued");
    EXPECT_EQ(inhibitor->active, 0);
    EXPECT_TRUE(spooler->requests.empty());

    prompter.pushAlertResponse({0, false});
    runUntilHalted();
    // Declining did not record the media as confirmed, so the same question comes a second time.
    EXPECT_EQ(prompter.alerts().size(), 2u);
    EXPECT_EQ(prompter.alerts()[1].message, prompter.alerts()[0].message);
    EXPECT_EQ(job(first).status, "done");
    EXPECT_EQ(job(second).status, "done");
}

// Having no delegate and having one without a window end in different texts: the first asks for
// the Print Queue window to be opened, the second reads like an ordinary pause at a media change.
// Both give the claimed job back and show no alert.
TEST_F(PrintQueueWorkerTest, WithoutADelegateOrAWindowTheJobGoesBackWithoutAnAlert) {
    const auto id = queueJob({.files = {source("a.tif")}});
    makeWorker(false);
    runUntilHalted();
    EXPECT_EQ(worker->state(), State::paused("Media confirmation needed — open the Print Queue window"));
    EXPECT_EQ(job(id).status, "queued");
    EXPECT_TRUE(prompter.alerts().empty());

    // The same worker goes on, so a delegate may be attached after a worker was made and has
    // paused.
    worker->delegate = delegate;
    delegate->window = false;
    runUntilHalted();
    EXPECT_EQ(worker->state(), State::paused("Paused at media change"));
    EXPECT_EQ(delegate->texts().back(), "Paused at media change");
    EXPECT_EQ(job(id).status, "queued");
    EXPECT_TRUE(prompter.alerts().empty());
    EXPECT_EQ(delegate->broughtForward, 0);
}

// ----- preflight -----

TEST_F(PrintQueueWorkerTest, PreflightFailuresMarkTheJobFailedAndPauseWithTheFirstReason) {
    // build runs after the SetUp of its own case, so it can switch the fakes without touching the
    // next case. reason is the exact text stored with the job, and the paused state repeats it
    // after the job's name.
    struct Case {
        std::string label;
        std::function<JobSpec(PrintQueueWorkerTest&)> build;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"missing before changed",
         [](PrintQueueWorkerTest& t) {
             const auto a = t.source("a.tif"), b = t.source("b.tif");
             JobSpec spec{.files = {a, b}};
             std::filesystem::remove(a);
             return spec;
         },
         "missing source file: a.tif"},
        {"one changed byte",
         [](PrintQueueWorkerTest& t) {
             const auto a = t.source("a.tif"), b = t.source("b.tif");
             // The files are only made here. The loop below changes the second one after the job
             // is queued, and finds this case by its label.
             JobSpec spec{.files = {a, b}};
             return spec;
         },
         "source file changed since it was queued: b.tif"},
        {"a folder in place of a source",
         [](PrintQueueWorkerTest& t) {
             // A path that exists but is a folder is reported as missing. No hash is recorded, as
             // a folder has no contents to digest.
             const auto dir = t.folder.path() / "scans";
             std::filesystem::create_directory(dir);
             return JobSpec{.files = {dir}, .recordHashes = false};
         },
         "missing source file: scans"},
        {"undecodable ticket",
         [](PrintQueueWorkerTest& t) {
             return JobSpec{.ticket = blobOf("{\"format\":\"x\"}"), .files = {t.source("a.tif")}};
         },
         "no readable driver ticket"},
        {"no ticket",
         [](PrintQueueWorkerTest& t) { return JobSpec{.ticket = std::nullopt, .files = {t.source("a.tif")}}; },
         "no readable driver ticket"},
        {"drift",
         [](PrintQueueWorkerTest& t) {
             // Several differences become a single reason: the lines are joined with a blank after
             // "settings drift".
             t.services->driftLines = {"Paper was \"A4\", the ticket now reads \"Letter\".",
                                       "Quality was \"High\", the ticket now reads not set."};
             return JobSpec{.files = {t.source("a.tif")}};
         },
         "settings drift — Paper was \"A4\", the ticket now reads \"Letter\". Quality was \"High\", the ticket now "
         "reads not set."},
        {"profile gone",
         [](PrintQueueWorkerTest& t) {
             // This file was never made. The reason carries the last part of its path and the
             // system's own words for the error.
             return JobSpec{.profile = (t.folder.path() / "gone.icc").string(), .files = {t.source("a.tif")}};
         },
         "gone.icc: the profile cannot be read (No such file or directory)"},
        {"render",
         [](PrintQueueWorkerTest& t) {
             t.failRender = true;
             return JobSpec{.files = {t.source("a.tif")}};
         },
         "render failed"},
        {"unreadable picture renders nothing",
         [](PrintQueueWorkerTest& t) {
             // The file exists and its hash agrees, so pre-flight lets it through. The renderer
             // then gives no page, which reads the same as any other failed render.
             const auto a = t.folder.path() / "not-an-image.tif";
             testing_support::writeText(a, "not a TIFF");
             return JobSpec{.files = {a}};
         },
         "render failed"},
        {"spool",
         [](PrintQueueWorkerTest& t) {
             // This text does not reach the job: a failure without a detail of its own is recorded
             // as the driver refusing the job.
             t.spooler->refusal = "server down";
             return JobSpec{.files = {t.source("a.tif")}};
         },
         "the driver refused the job (spool failed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The framework calls these once for a test, so the loop repeats them for each case.
        // TearDown comes first, because the old worker still points at the store that SetUp
        // replaces.
        TearDown();
        SetUp();
        const JobSpec spec = c.build(*this);
        const auto id = queueJob(spec);
        const auto next = queueJob({.name = "next", .files = {source("n.tif")}});
        if (c.label == "one changed byte") {
            // Same size, one byte different, and a later modification time, as an editor leaves it.
            auto bytes = platform::readFile(spec.files[1]);
            // Flips the lowest bit of the last byte. The file keeps its length, so the size alone
            // could not give the change away.
            bytes[bytes.size() - 1] ^= 0x01;
            testing_support::writeText(spec.files[1], bytes);
            // Both writes can fall into the same tick of the file system's clock; five seconds
            // more make sure that the times differ as well.
            std::filesystem::last_write_time(spec.files[1],
                                             std::filesystem::last_write_time(spec.files[1]) + std::chrono::seconds(5));
        }
        const std::string reason = c.reason;
        makeWorker();
        prompter.pushAlertResponse({0, false});
        runUntilHalted();
        EXPECT_EQ(worker->state(), State::paused("\"portrait\" failed: " + reason));
        EXPECT_EQ(job(id).status, "failed");
        EXPECT_EQ(job(id).failedReason, reason);
        EXPECT_EQ(job(next).status, "queued");  // a failure stops the whole queue
        EXPECT_EQ(inhibitor->active, 0);
        // The spool case alone gets as far as sending. The other failures have to be found before
        // anything goes to the printer.
        const bool spooled = c.label == "spool";
        EXPECT_EQ(spooler->requests.size(), spooled ? 1u : 0u);
    }
}

TEST_F(PrintQueueWorkerTest, AnImageWithoutARecordedHashIsNeverHashed) {
    const auto a = source("unhashed.tif");
    const auto id = queueJob({.files = {a}, .recordHashes = false});
    // Different bytes, but nothing was recorded to compare with.
    writeGrayTiff(a, 48, 200);
    // Read after queueing and before the worker is made, so an equal count at the end means that
    // the run digested no file.
    const auto reads = FileHasher::streamedDigestCount();
    makeWorker();
    runUntilHalted();
    EXPECT_EQ(job(id).status, "done");
    EXPECT_EQ(FileHasher::streamedDigestCount(), reads);
    EXPECT_FALSE(FileHasher::memo().entry(a.string()));
}

// ----- spooling and waiting -----

TEST_F(PrintQueueWorkerTest, SpoolingSendsTheAdjustedTicketThenMarksDoneAndWaitsForItsOwnJobs) {
    auto ticket = smallTicket();
    ticket.printSettings["ColorModel"] = "Gray";
    // Without a name the title, the messages and the output all use "Job" and the id.
    const auto id = queueJob({.name = std::nullopt, .ticket = blobOf(ticket.encoded()), .files = {source("a.tif")}});
    // Before: a job of another program; after: ours and one more that arrived between the listings.
    lister->script = {{"other-1"}, {"other-1", "pellor-test-5", "pellor-test-6"}, {"other-1", "pellor-test-5"}};
    // Four looks in all: one before the send, then both new jobs, then pellor-test-5 alone, then
    // neither. The worker waits for what is new since the first look, so other-1 does not hold it
    // up although it never leaves the list. Two of the looks still show a new job and each is
    // followed by a sleep, which gives the two sleeps expected below.
    lister->rest = {"other-1"};
    makeWorker();
    runUntilHalted();

    const std::string name = "Job " + std::to_string(id);
    EXPECT_EQ(worker->state(), State::idle());
    ASSERT_EQ(spooler->requests.size(), 1u);
    const auto& sent = spooler->requests[0];
    EXPECT_EQ(sent.title, name);
    EXPECT_EQ(sent.width, 720);  // 1 inch at 720 pixels per inch
    // The stored ticket had margins of 9 and a scaling of 0.5. The sheet already fills the paper,
    // so keeping them would inset and shrink the printed page.
    EXPECT_EQ(sent.ticket.margins, (printing::TicketMargins{0, 0, 0, 0}));
    EXPECT_EQ(sent.ticket.scaling, 1.0);
    EXPECT_TRUE(sent.ticket.centeredHorizontally && sent.ticket.centeredVertically);
    EXPECT_EQ(sent.ticket.horizontalPagination, printing::Pagination::clip);
    EXPECT_EQ(sent.ticket.verticalPagination, printing::Pagination::clip);
    EXPECT_EQ(sent.ticket.printSettings.at("AP_ColorMatchingMode"), "vendor");
    // Gray sheet, the PPD's black-and-white choice selected: printer-managed and monochrome.
    EXPECT_EQ(colorMatching->calls, (std::vector<std::pair<bool, bool>>{{false, true}}));

    EXPECT_EQ(job(id).status, "done");
    EXPECT_EQ(output.str(), "[PrintQueue] job " + std::to_string(id) + " delivered — memory footprint 412.3 MB\n");
    const auto texts = delegate->texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Waiting for the printer — pellor-test-5, pellor-test-6"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Waiting for the printer — pellor-test-5"), 1);
    EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{3000ms, 3000ms}));
    EXPECT_EQ(lister->calls, 4);
}

// A job whose stored page record cannot be used fails with the reason and sends nothing: printing a guess at the
// sheet would waste the paper and report a wrong page as done. A job stored before the record existed prints as
// it always did; a positive whose settings name a colour profile file that is gone fails with the file's name and
// why, as Print… does; a negative, which is not converted through that profile, prints.
TEST_F(PrintQueueWorkerTest, UnusableSheetSettingsFailTheJobAndSendNothing) {
    SheetDocument sheet;
    sheet.layout.paperSize = {72, 72};
    sheet.layout.outputMode = SheetOutputMode::qtrPositive;
    sheet.layout.pixelColorMode = PixelColorMode::appManagedRGB;
    sheet.layout.colorProfilePath = (folder.path() / "gone.icc").string();
    // Made by the capture code itself, so the usable records in this test have the format that
    // jobs are really stored with.
    const auto settings = PrintJobCapture::sheetSettingsRecord(sheet);
    ASSERT_TRUE(settings);
    SheetDocument negative = sheet;
    negative.layout.outputMode = SheetOutputMode::negativeFilm;
    const auto negativeSettings = PrintJobCapture::sheetSettingsRecord(negative);
    ASSERT_TRUE(negativeSettings);
    const auto plain = queueJob({.files = {source("a.tif")}});
    // The first 20 bytes of a good record: it begins properly and breaks off, which is no valid
    // JSON.
    const auto cut = queueJob({.files = {source("b.tif")}, .sheetSettings = SQLBlob(settings->begin(), settings->begin() + 20)});
    // Well-formed JSON, but of version 2. The reason has to say that it is too new, not that it
    // cannot be read.
    const auto newer = queueJob({.files = {source("c.tif")}, .sheetSettings = blobOf(R"({"version":2,"sheet":{}})")});
    const auto gone = queueJob({.profile = sheet.layout.colorProfilePath, .files = {source("d.tif")},
                                .sheetSettings = settings});
    const auto negativeJob = queueJob({.files = {source("e.tif")}, .sheetSettings = negativeSettings});
    makeWorker();
    prompter.pushAlertResponse({0, false});
    runUntilHalted();
    EXPECT_EQ(job(plain).status, "done");
    // The run printed the first job and stopped at the cut record, so the jobs behind it have not
    // been looked at yet.
    EXPECT_EQ(spooler->requests.size(), 1u) << "only the job without a record is sent";
    EXPECT_EQ(job(cut).status, "failed");
    EXPECT_THAT(job(cut).failedReason.value_or(""),
                testing::StartsWith("the stored page settings could not be read (not valid JSON"));
    EXPECT_THAT(job(cut).failedReason.value_or(""), testing::EndsWith("); open the sheet and queue it again"));
    EXPECT_EQ(worker->state(), State::paused("\"portrait\" failed: " + *job(cut).failedReason));

    // Each failure pauses the queue, as every other failure does; starting again reaches the next job.
    runUntilHalted();
    EXPECT_EQ(job(newer).status, "failed");
    EXPECT_EQ(job(newer).failedReason,
              "the stored page settings were written by a newer version of the program; open the sheet and queue it "
              "again");
    runUntilHalted();
    EXPECT_EQ(job(gone).status, "failed");
    EXPECT_EQ(job(gone).failedReason, "gone.icc: the profile cannot be read (No such file or directory)");
    EXPECT_EQ(spooler->requests.size(), 1u);
    // The negative names the same absent profile as the job before it, yet it is rendered and
    // sent.
    runUntilHalted();
    EXPECT_EQ(job(negativeJob).status, "done");
    EXPECT_EQ(spooler->requests.size(), 2u);
    // No job of this test may leave that note in the output, including the one stored without
    // settings.
    EXPECT_THAT(output.str(), testing::Not(testing::HasSubstr("printing it as an unmirrored positive")));
}

TEST_F(PrintQueueWorkerTest, ApplicationManagedColourForAppManagedAndUnmanagedSheets) {
    const auto profile = folder.path() / "printer.icc";
    // Not a real profile. That is enough here, because the render callback below never opens it
    // and the job passes pre-flight as it is.
    testing_support::writeText(profile, "profile bytes");
    struct Case {
        std::optional<std::string> profile;
        PixelColorMode mode;
        bool applicationManaged;
    };
    // The stored profile text decides the colour mode: one fixed wording gives printer-managed
    // output, the other unmanaged, and a path gives app-managed. For the last two the application
    // keeps control of colour, and the driver is left to manage it in the first.
    const Case cases[] = {{"Printer Managed", PixelColorMode::printerManagedRGB, false},
                          {profile.string(), PixelColorMode::appManagedRGB, true},
                          {"No Color Management", PixelColorMode::unmanagedDeviceRGB, true}};
    auto ticket = smallTicket();
    // With RGB selected the second value of each recorded call is false; the fixture's usual gray
    // ticket would make it true.
    ticket.printSettings["ColorModel"] = "RGB";
    // The spool decision is what is checked here; the picture itself does not matter.
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        queueJob({.profile = c.profile, .ticket = blobOf(ticket.encoded()), .files = {source("a.tif")}});
        // Built by hand instead of through makeWorker, because render has to be replaced before
        // the environment is handed to the worker.
        auto env = environment();
        env.render = [](const SheetDocument&, int, const std::optional<std::string>&) {
            return std::optional<imaging::Image>(*imaging::Image::create(8, 8, imaging::PixelFormat::rgb8()));
        };
        worker = PrintQueueWorker::make(env);
        worker->delegate = delegate;
        delegate->observed = worker;
        runUntilHalted();
        ASSERT_EQ(spooler->requests.size(), 1u);
        EXPECT_EQ(spooler->requests[0].mode, c.mode);
        EXPECT_EQ(colorMatching->calls, (std::vector<std::pair<bool, bool>>{{c.applicationManaged, false}}));
    }
}

// The page in hand is not dropped: it is sent once, and the worker then stops at its next look at
// the printer instead of waiting. The pause text names the jobs that are still listed, in text
// order, so 12 comes before 9.
TEST_F(PrintQueueWorkerTest, APauseDuringRenderingWaitsForTheSpoolThenNamesTheJobsStillListed) {
    const auto a = source("a.tif");
    queueJob({.files = {a}});
    const auto second = queueJob({.name = "second", .files = {a}});
    // Asks for a pause whenever a job starts to render, so the second run below ends in a pause
    // too. Starting clears the request, which is why it has to be made anew each time.
    delegate->onChange = [](PrintQueueWorker& w) {
        if (w.state().text().rfind("Rendering", 0) == 0) w.pauseRequested = true;
    };
    lister->script = {{}, {"pellor-test-9", "pellor-test-12"}};
    lister->rest = {"pellor-test-9", "pellor-test-12"};
    makeWorker();
    runUntilHalted();
    EXPECT_EQ(worker->state(), State::paused("Paused — pellor-test-12, pellor-test-9 still with the printer"));
    EXPECT_EQ(spooler->requests.size(), 1u);
    EXPECT_EQ(job(second).status, "queued");

    // The next start no longer watches those jobs; with nothing new listed a pause request reads "Paused".
    lister->script.clear();
    lister->rest.clear();
    runUntilHalted();
    EXPECT_EQ(worker->state(), State::paused("Paused"));
    EXPECT_EQ(job(second).status, "done");
    // Neither run slept: a pending pause ends the wait before the first interval.
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(PrintQueueWorkerTest, StartWhileRunningChangesNothingAndStartWhilePausedKeepsTheConfirmedKey) {
    const auto a = source("a.tif");
    queueJob({.files = {a}});
    queueJob({.name = "second", .files = {a}});
    int startsWhileRunning = 0;
    bool tried = false;
    delegate->onChange = [&](PrintQueueWorker& w) {
        // A job shows its spooling text twice, before the send and again after it is marked done,
        // so the flag keeps this to one try. start is called here from inside a notification, with
        // the worker running, and has to leave the state exactly as it was.
        if (!tried && w.state().text().rfind("Spooling", 0) == 0) {
            tried = true;
            const auto before = w.state();
            w.start();
            startsWhileRunning += w.state() == before;
            w.pauseRequested = true;
        }
    };
    makeWorker();
    runUntilHalted();
    EXPECT_EQ(worker->state(), State::paused("Paused"));
    EXPECT_EQ(startsWhileRunning, 1);
    EXPECT_TRUE(worker->confirmedMediaKey());
    // From here on nothing asks for a pause. start must have cleared the earlier request, or the
    // second job would not be printed to the end.
    delegate->onChange = nullptr;
    runUntilHalted();
    EXPECT_FALSE(worker->pauseRequested);
    EXPECT_EQ(prompter.alerts().size(), 1u);  // the same media: no second checkpoint
    EXPECT_EQ(worker->state(), State::idle());
    // Two starts, two activities: the pause let go of the first one.
    EXPECT_EQ(inhibitor->reasons.size(), 2u);
}

// ----- store trouble -----

TEST_F(PrintQueueWorkerTest, StoreTroubleIsShownAndAMarkDoneErrorIsPrinted) {
    // Without a store the worker must say so, and not take the lack of jobs for an empty queue and
    // report itself idle.
    storeOpen = false;
    makeWorker();
    runUntilHalted();
    EXPECT_EQ(worker->state(), State::paused("The shared store is unavailable"));
    EXPECT_EQ(inhibitor->active, 0);

    storeOpen = true;
    const auto id = queueJob({.files = {source("a.tif")}});
    // The trigger refuses just the change to printing, so the claim itself fails. The job has to
    // stay queued, and the database's own message appears in the pause text.
    jobtests::sqliteTool(storePath,
                         "CREATE TRIGGER refuse_claim BEFORE UPDATE OF status ON jobs "
                         "WHEN NEW.status = 'printing' BEGIN SELECT RAISE(ABORT, 'claim refused'); END;");
    runUntilHalted();
    EXPECT_EQ(worker->state().text().rfind("Queue read failed: SQLite step failed (claim refused)", 0), 0u)
        << worker->state().text();
    EXPECT_EQ(job(id).status, "queued");

    // Now the claim works and the change to done is refused, after the page has gone out. The job
    // stays marked printing, the error is printed, and the delivery line still follows.
    jobtests::sqliteTool(storePath,
                         "DROP TRIGGER refuse_claim; CREATE TRIGGER refuse_done BEFORE UPDATE OF status "
                         "ON jobs WHEN NEW.status = 'done' BEGIN SELECT RAISE(ABORT, 'done refused'); END;");
    runUntilHalted();
    EXPECT_EQ(job(id).status, "printing");
    const std::string prefix =
        "[PrintQueue] markDone failed for job " + std::to_string(id) + ": SQLite step failed (done refused)";
    EXPECT_EQ(output.str().rfind(prefix, 0), 0u) << output.str();
    EXPECT_NE(output.str().find("[PrintQueue] job " + std::to_string(id) + " delivered"), std::string::npos);
}

// ----- one queue per store -----

TEST_F(PrintQueueWorkerTest, AnotherHolderOfTheQueueLockKeepsTheQueueStopped) {
    const auto id = queueJob({.files = {source("a.tif")}});
    // Taken by the test for the same store file. A second attempt is turned away even though both
    // sides are in one process.
    auto other = PrintQueueLock::tryAcquire(storePath);
    ASSERT_TRUE(other);
    makeWorker();
    runUntilHalted();
    EXPECT_EQ(worker->state(), State::paused("The print queue is running in another copy of this app"));
    EXPECT_EQ(job(id).status, "queued");
    // Asks about the lock the worker takes for the whole process, which is kept apart from the
    // object held by the test.
    EXPECT_FALSE(PrintQueueLock::heldByProcess(storePath));

    other.reset();
    runUntilHalted();
    EXPECT_EQ(job(id).status, "done");
    // The process keeps its lock after the queue has run out, so a further attempt fails even from
    // the same process.
    EXPECT_TRUE(PrintQueueLock::heldByProcess(storePath));
    EXPECT_FALSE(PrintQueueLock::tryAcquire(storePath));
}

TEST_F(PrintQueueWorkerTest, TwoProcessesOnOneStoreOnlyOneRunsTheQueue) {
    const auto id = queueJob({.files = {source("a.tif")}});
    // The child sends one byte once it has tried for the lock. Reading that byte before the worker
    // is made settles the order, so no delay has to be guessed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        const char answer = PrintQueueLock::acquireForProcess(storePath) ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        // The child must never return from here: it would go on as a second copy of the test
        // program and run the rest of the tests. It sleeps until the parent kills it.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    // The parent has closed its own writing end, so a child that died without answering gives an
    // end of file here and not an endless wait.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(answer, 'y');

    makeWorker();
    runUntilHalted();
    EXPECT_EQ(worker->state(), State::paused("The print queue is running in another copy of this app"));
    EXPECT_EQ(job(id).status, "queued");

    // The kernel drops the lock when its holder dies, however it dies.
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // waitpid has returned, so the child and its lock are gone before this second start.
    runUntilHalted();
    EXPECT_EQ(job(id).status, "done");
}

// ----- a killed queue leaves nothing half-sent -----

std::string runCups(const std::vector<std::string>& argv) {
    // EXPECT reports a failing tool with its error output and lets the caller go on with whatever
    // was printed.
    const auto result = platform::runTool(argv);
    EXPECT_TRUE(result.succeeded()) << argv[0] << ": " << result.standardError << result.error;
    return result.standardOutput;
}

// Rounds of the crash test in a default run: each costs up to two seconds in the sanitizer build on a busy
// machine, so CI runs a handful; PELLOR_QUEUE_CRASH_ROUNDS raises it.
constexpr int kDefaultCrashRounds = 6;

// A queue of this test process on the private server (the pass-through PPD, a device file of its own). Tests in
// other processes print to the same server at the same time, so these tests hold, cancel and count only the
// jobs of their own queue.
class OwnQueue {
public:
    // The process id in the name keeps test processes apart on the one server. PELLOR_CUPS_DIR has
    // to be set, as a path cannot be built from a null pointer, so the tests check for the server
    // before they make a queue. The -E after the queue's name enables it and lets it accept jobs.
    OwnQueue() : name_("pellor-queue-" + std::to_string(::getpid())) {
        const std::filesystem::path dir = std::getenv("PELLOR_CUPS_DIR");
        output_ = dir / "output" / (name_ + ".out");
        runCups({"lpadmin", "-p", name_, "-E", "-v", "file://" + output_.string(), "-P",
                 (dir / "ppd" / "pellor-test.ppd").string(), "-D", "Queue Worker Test"});
    }
    // The results are ignored because a test may have deleted the queue already. Jobs are
    // cancelled before the queue goes, and the device file is removed last, when nothing prints to
    // it any more.
    ~OwnQueue() {
        (void)platform::runTool({"cancel", "-a", name_});
        (void)platform::runTool({"lpadmin", "-x", name_});
        std::filesystem::remove(output_);
    }
    OwnQueue(const OwnQueue&) = delete;
    OwnQueue& operator=(const OwnQueue&) = delete;

    const std::string& name() const { return name_; }
    // The identifiers of this queue's jobs in a listing ("<queue>-<number>").
    std::set<std::string> jobsIn(const std::set<std::string>& listed) const {
        std::set<std::string> ours;
        // The hyphen belongs to the comparison: pellor-queue-12 must not claim pellor-queue-123-4,
        // which begins with the same characters. The length check asks for something after that
        // hyphen.
        for (const auto& id : listed)
            if (id.size() > name_.size() + 1 && id.compare(0, name_.size() + 1, name_ + "-") == 0) ours.insert(id);
        return ours;
    }
    std::set<std::string> listedJobs() const { return jobsIn(LpstatJobLister("lpstat").printerJobIDs()); }
    // The document the device received, once complete (empty after about ten seconds without one); the device
    // file is emptied for the next page.
    std::string takePrintedDocument() const {
        std::string printed;
        // A PDF ends with this mark, so a file that holds it has arrived whole. Each turn reads
        // the file from its beginning, because the last look may have caught it half written.
        for (int attempt = 0; attempt < 100 && printed.find("%%EOF") == std::string::npos; ++attempt) {
            if (std::filesystem::exists(output_)) printed = testing_support::readText(output_);
            if (printed.find("%%EOF") == std::string::npos) std::this_thread::sleep_for(100ms);
        }
        std::filesystem::remove(output_);
        return printed;
    }

private:
    std::string name_;
    std::filesystem::path output_;
};

// What pdfinfo says of the spooled document of a job ("<queue>-<number>"); empty when there is none.
std::string spooledDocumentInfo(const std::string& jobID) {
    // CUPS keeps the first document of a job in its spool folder under the letter d, the job
    // number padded to five digits and -001: job 42 is d00042-001. The number is taken after the
    // last hyphen because the queue's name has hyphens of its own.
    const int number = std::atoi(jobID.substr(jobID.rfind('-') + 1).c_str());
    char document[32];
    std::snprintf(document, sizeof document, "d%05d-001", number);
    const auto file = std::filesystem::path(std::getenv("PELLOR_CUPS_DIR")) / "spool" / document;
    const auto result = platform::runTool({"pdfinfo", file.string()});
    if (!result.succeeded()) return {};
    std::string info = result.standardOutput;
    // Shrinks each run of blanks to one, so the callers can search for "Pages: 1" whatever width
    // pdfinfo gives its columns.
    info.erase(std::unique(info.begin(), info.end(), [](char a, char b) { return a == ' ' && b == ' '; }), info.end());
    return info;
}

// A picture that does not compress to nothing, so sending the page takes a while.
void writeNoiseTiff(const std::filesystem::path& path, int side, std::uint32_t seed) {
    auto image = imaging::Image::create(side, side, imaging::PixelFormat::gray8(), imaging::ColorTag::grayGamma22());
    ASSERT_TRUE(image);
    // The seed and the size settle the picture, so the same call writes the same pixels again.
    std::mt19937 random(seed);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) image->row(y)[x] = static_cast<std::uint8_t>(random());
    ASSERT_TRUE(imaging::writeTIFF(path, *image).ok());
}

// The worker as the application runs it, with real renders, the CUPS spooler and the real lpstat; the ticket
// services and colour matching are the tests' fakes.
// The real lpstat, keeping only the jobs of one queue: other tests' jobs come and go on the same server.
class OwnQueueLister : public PrinterJobLister {
public:
    explicit OwnQueueLister(const OwnQueue& queue) : queue_(queue) {}
    std::set<std::string> printerJobIDs() override { return queue_.jobsIn(lpstat_.printerJobIDs()); }

private:
    // A reference, so the queue has to outlive any worker that lists through this object.
    const OwnQueue& queue_;
    LpstatJobLister lpstat_{"lpstat"};
};

// Starts from the application's own environment and swaps what a test must control; rendering and
// spooling stay as they are. The database is captured by pointer and the queue by reference, so
// both have to live longer than the worker. Without a queue the lister reports the jobs of the
// whole server.
PrintQueueWorker::Environment realEnvironment(PellorDatabase* database, const OwnQueue* queue = nullptr) {
    auto env = PrintQueueWorker::Environment::standard();
    env.database = [database] { return database; };
    auto services = std::make_shared<jobtests::FakeTicketServices>();
    env.ticketServices = services;
    env.colorMatching = std::make_shared<FakeColorMatching>();
    if (queue) {
        env.lister = std::make_shared<OwnQueueLister>(*queue);
    } else {
        env.lister = std::make_shared<LpstatJobLister>("lpstat");
    }
    env.inhibitor = std::make_shared<FakeInhibitor>();
    // The fixture's tests show waits of three seconds between looks; 50 ms let a released job be
    // noticed soon.
    env.pollInterval = 50ms;
    // static, because the environment keeps a pointer to the stream after this function has
    // returned.
    static std::ostringstream discard;
    env.output = &discard;
    return env;
}

// Runs a worker on `environment` until the queue stops, as the application does, with the media checkpoint
// answered "Paper Loaded — Print". Gives back the worker's last state text.
std::string runQueueUntilItStops(const PrintQueueWorker::Environment& environment) {
    // Worker, delegate and prompter live for this one call. A new worker has no confirmed media,
    // so it asks at its first job, and the one pushed answer serves that question.
    auto worker = PrintQueueWorker::make(environment);
    auto delegate = std::make_shared<FakeDelegate>();
    delegate->observed = worker;
    worker->delegate = delegate;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    prompter.pushAlertResponse({0, false});
    worker->start();
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (worker->state().isRunning() && std::chrono::steady_clock::now() < deadline) {
        if (platform::MainQueue::pump() == 0) std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(worker->state().isRunning());
    return worker->state().text();
}

// Writes what the worker does as the crash harness's step lines: a claim starts when the queue starts or the
// previous job is done, and is acknowledged once the claimed job shows; a job's "done" starts when it spools
// and is acknowledged by the notification that follows markDone.
class StepLineDelegate : public PrintQueueWorkerDelegate {
public:
    StepLineDelegate(int fd, std::map<std::string, std::int64_t> ids) : fd_(fd), ids_(std::move(ids)) {}
    // For one job the lines run: START claim, ACK claim, START done, ACK done, START claim for the
    // next job, and WAIT if the printer still lists the page. The kill point of the crash test
    // counts these lines, so adding or dropping one here moves it.
    void printQueueWorkerStateDidChange() override {
        auto worker = observed.lock();
        if (!worker) return;
        const std::string text = worker->state().text();
        // Which job will be claimed is not known yet, so the line carries 0 in place of an id.
        if (text == "Starting the queue") return line("START claim 0");
        for (const auto& [name, id] : ids_) {
            if (text == "Waiting for media confirmation — " + name || text == "Pre-flight — " + name) {
                // A claimed job can show the media question and then pre-flight. The set lets the
                // first of the two write the line and keeps the second quiet.
                if (claimed_.insert(id).second) line("ACK claim " + std::to_string(id));
            } else if (text == "Spooling — " + name) {
                // insert succeeds the first time the job shows this text, before the send. The
                // second time the id is already there, which means that the job has been marked
                // done.
                if (spooling_.insert(id).second) {
                    line("START done " + std::to_string(id));
                } else {
                    line("ACK done " + std::to_string(id));
                    line("START claim 0");
                }
            }
        }
        if (text.rfind("Waiting for the printer", 0) == 0) line("WAIT");
    }
    bool hasWindow() const override { return true; }
    void bringWindowForward() override {}
    std::weak_ptr<PrintQueueWorker> observed;

private:
    void line(const std::string& text) {
        // The line goes out in a single write without a buffer, so what was reported before the
        // kill is already in the pipe. Writes this short are not mixed or split on a pipe.
        const std::string bytes = text + "\n";
        (void)!::write(fd_, bytes.data(), bytes.size());
    }
    int fd_;
    std::map<std::string, std::int64_t> ids_;
    std::set<std::int64_t> claimed_, spooling_;
};

// Runs the queue of `store` in a child and kills it after the `killAfterLine`-th line plus `delay`; returns
// the child's lines and whether it was killed.
crashharness::ChildRun runQueueChild(const std::filesystem::path& storeFile, const OwnQueue& queue,
                                     const std::map<std::string, std::int64_t>& ids, int killAfterLine,
                                     std::chrono::microseconds delay) {
    int lines[2];
    EXPECT_EQ(::pipe(lines), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(lines[0]);
        // The child's exit status: 1 if an exception ended it, 0 if the queue ran out, 2 for any
        // other end, whose state text is sent as a HALT line.
        int status = 1;
        // Nothing may escape this block, or the exception would travel up into the child's copy of
        // the test program. Leaving through _exit also skips the clean-up of objects that belong
        // to the parent.
        try {
            // Opened after the fork, because an SQLite connection must not be carried over into a
            // child process.
            PellorStore store;
            store.configure("PellorDN", storeFile);
            auto worker = PrintQueueWorker::make(realEnvironment(&store.requireDatabase(), &queue));
            auto delegate = std::make_shared<StepLineDelegate>(lines[1], ids);
            delegate->observed = worker;
            worker->delegate = delegate;
            worker->start();
            const auto deadline = std::chrono::steady_clock::now() + 120s;
            while (worker->state().isRunning() && std::chrono::steady_clock::now() < deadline) {
                if (platform::MainQueue::pump() == 0) std::this_thread::sleep_for(1ms);
            }
            status = worker->state() == State::idle() ? 0 : 2;
            if (status != 0) {
                const std::string text = "HALT " + worker->state().text() + "\n";
                (void)!::write(lines[1], text.data(), text.size());
            }
        } catch (...) {
        }
        ::_exit(status);
    }
    ::close(lines[1]);
    crashharness::ChildRun run;
    std::string pending;
    bool killScheduled = false;
    std::chrono::steady_clock::time_point killAt{};
    for (;;) {
        pollfd readable{lines[0], POLLIN, 0};
        // Once the kill is scheduled the wait is cut to 1 ms, so the signal goes out close to its
        // moment. Before that a longer wait costs nothing, as arriving data ends it.
        const int timeout = killScheduled ? 1 : 100;
        if (::poll(&readable, 1, timeout) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(lines[0], buffer, sizeof buffer);
            // 0 is the end of the pipe: the child has ended by itself and its writing end is
            // closed.
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
            // One read can bring several lines or a part of one; the part stays in pending until
            // its line end arrives. The delay counts from when the chosen line is read here, not
            // from when the child wrote it.
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                run.lines.push_back(pending.substr(0, end));
                if (!killScheduled && static_cast<int>(run.lines.size()) == killAfterLine) {
                    killScheduled = true;
                    killAt = std::chrono::steady_clock::now() + delay;
                }
            }
        }
        if (killScheduled && std::chrono::steady_clock::now() >= killAt) {
            ::kill(child, SIGKILL);
            run.killed = true;
            break;
        }
    }
    ::close(lines[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // waitpid has the last word: a child that finished just before the signal has exited normally
    // and is not counted as killed, although a kill was sent.
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return run;
}

TEST(PrintQueueCups, ARealPageWaitsWhileTheServerListsItAndGoesOnOnceItLeaves) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    platform::TemporaryDirectory folder("queue-cups");
    OwnQueue queue;
    runCups({"cupsdisable", queue.name()});  // jobs stay listed until released

    const auto source = folder.path() / "a.tif";
    writeNoiseTiff(source, 120, 7);
    auto store = jobtests::openStore(folder.path() / "Pellor.sqlite");
    // No name, paper, media or quality is recorded, so the title the server gets can only come
    // from the job's id.
    PrintJobRecord record;
    record.createdAt = 1700000000;
    record.sourceApp = "PellorDN";
    record.status = "draft";
    record.vendorBlob = blobOf(smallTicket(queue.name()).encoded());
    PrintJobImage image;
    image.filePath = source.string();
    image.contentHash = FileHasher::sha256Hex(source);
    image.x = image.y = 6;
    image.w = image.h = 60;
    const auto id = *store.jobs().insert(record, {image}).id;
    store.jobs().addToQueue(id, false);

    auto worker = PrintQueueWorker::make(realEnvironment(&store.database(), &queue));
    auto delegate = std::make_shared<FakeDelegate>();
    delegate->observed = worker;
    worker->delegate = delegate;
    worker->start();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Waits for the first text that names a printer job and not for the end of the queue: with the
    // printer disabled the worker would stay in that state.
    while (worker->state().text().rfind("Waiting for the printer — ", 0) != 0 && worker->state().isRunning() &&
           std::chrono::steady_clock::now() < deadline) {
        if (platform::MainQueue::pump() == 0) std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(worker->state().text().rfind("Waiting for the printer — " + queue.name() + "-", 0), 0u)
        << worker->state().text();
    // done is stored once the server has taken the page, while the worker is still waiting for the
    // printer.
    EXPECT_EQ(store.jobs().job(id)->status, "done");

    // Over IPP the job carries the display name; its document is one page of the ticket's paper.
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of all users and not just this one; the queue is the test's own, so
    // exactly one job may be there.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.name().c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    ASSERT_EQ(count, 1) << cupsLastErrorString();
    EXPECT_EQ(std::string(jobs[0].title), "Job " + std::to_string(id));
    // Copied out before cupsFreeJobs releases the array it is read from.
    const int cupsJob = jobs[0].id;
    cupsFreeJobs(count, jobs);
    const std::string cupsID = queue.name() + "-" + std::to_string(cupsJob);
    EXPECT_EQ(worker->state().text(), "Waiting for the printer — " + cupsID);
    const std::string info = spooledDocumentInfo(cupsID);
    EXPECT_NE(info.find("Pages: 1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size: 72 x 72 pts"), std::string::npos) << info;

    // Still waiting after several looks; released by cancelling, it goes on to the (empty) queue.
    for (int i = 0; i < 200; ++i) {
        // 200 turns of at least 1 ms cover about four looks at 50 ms each, so a worker that gave
        // up waiting too soon would have stopped by the check below.
        platform::MainQueue::pump();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(worker->state().isRunning());
    runCups({"cancel", "-a", queue.name()});
    while (worker->state().isRunning() && std::chrono::steady_clock::now() < deadline) {
        if (platform::MainQueue::pump() == 0) std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(worker->state(), State::idle());
}

TEST(PrintQueueCups, ADeletedQueueFailsTheJobAndLeavesNothingListed) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    platform::TemporaryDirectory folder("queue-cups");
    OwnQueue queue;
    const auto source = folder.path() / "a.tif";
    writeNoiseTiff(source, 32, 3);
    auto store = jobtests::openStore(folder.path() / "Pellor.sqlite");
    PrintJobRecord record;
    record.createdAt = 1700000000;
    record.sourceApp = "PellorDN";
    record.jobName = "portrait";
    record.status = "draft";
    record.vendorBlob = blobOf(smallTicket(queue.name()).encoded());
    PrintJobImage image;
    image.filePath = source.string();
    image.x = image.y = 6;
    image.w = image.h = 60;
    const auto id = *store.jobs().insert(record, {image}).id;
    store.jobs().addToQueue(id, false);
    // The queue object will ask for the same deletion again when it goes, and it ignores the error
    // that brings.
    runCups({"lpadmin", "-x", queue.name()});  // deleted after the job was queued

    auto worker = PrintQueueWorker::make(realEnvironment(&store.database(), &queue));
    auto delegate = std::make_shared<FakeDelegate>();
    delegate->observed = worker;
    worker->delegate = delegate;
    worker->start();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (worker->state().isRunning() && std::chrono::steady_clock::now() < deadline) {
        if (platform::MainQueue::pump() == 0) std::this_thread::sleep_for(1ms);
    }
    // The server's own words say why.
    const PrintJobRecord failed = *store.jobs().job(id);
    EXPECT_EQ(failed.status, "failed");
    EXPECT_EQ(failed.failedReason, "the print server refused the job: The printer or class does not exist.");
    EXPECT_EQ(worker->state(), State::paused("\"portrait\" failed: " + failed.failedReason.value_or("")));
    // The server made no job for it, not even a finished one (it keeps the history of every job).
    cups_job_t* jobs = nullptr;
    // A null name asks for the jobs of all queues, because the deleted one can no longer be asked
    // about. The loop then looks for its name among them.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i) EXPECT_NE(std::string(jobs[i].dest), queue.name()) << jobs[i].id;
    cupsFreeJobs(count, jobs);
}

// A round queues a job, lets a child run the queue, kills it, and then checks three things: that
// the store matches what the child reported, that the server lists nothing without its whole page,
// and that the next clean-up leaves no page folder. The store is inspected before the server's
// jobs are cancelled.
TEST(PrintQueueCrash, AKilledQueueLeavesAConsistentStoreAndNoHalfSentJob) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    OwnQueue queue;
    // Held: a job that reached the server stays listed with its document until the round cancels it, so the
    // check below sees every job the killed queue left, without waiting for any to print.
    runCups({"cupsdisable", queue.name()});
    platform::TemporaryDirectory folder("queue-crash");
    // The killed queues build their pages under this test's own temporary folder.
    std::filesystem::create_directory(folder.path() / "tmp");
    testing_support::ScopedEnv temporary("TMPDIR", (folder.path() / "tmp").string());
    std::vector<std::filesystem::path> sources;
    for (int i = 0; i < 4; ++i) {
        sources.push_back(folder.path() / ("source" + std::to_string(i) + ".tif"));
        writeNoiseTiff(sources.back(), 160, static_cast<std::uint32_t>(i + 1));
    }

    // Each round queues one job and kills the queue at a seeded line of its progress (claim, spool, done,
    // next claim, wait) plus a seeded delay of up to 150 ms, which reaches into rendering and sending. The
    // default number of rounds keeps the test fit for every CI run; PELLOR_QUEUE_CRASH_ROUNDS=100 (or more)
    // runs the long version.
    constexpr int jobsPerRound = 1;
    int rounds = kDefaultCrashRounds;
    // atoi gives 0 for text that is no number, so that and a negative value both end up as one
    // round.
    if (const char* text = std::getenv("PELLOR_QUEUE_CRASH_ROUNDS")) rounds = std::max(1, std::atoi(text));
    // The kill lines and delays are all drawn from this seed, so the trace puts it into any
    // failure message to let a run be repeated.
    const std::uint32_t seed = crashharness::crashSeed(20261216);
    SCOPED_TRACE("PELLOR_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    int killedRounds = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto storeFile = folder.path() / ("Pellor" + std::to_string(round) + ".sqlite");
        std::map<std::string, std::int64_t> ids;
        {
            // The block closes this connection before the child is forked and opens the same file.
            auto store = jobtests::openStore(storeFile);
            for (int j = 0; j < jobsPerRound; ++j) {
                PrintJobRecord record;
                record.createdAt = 1700000000;
                record.sourceApp = "PellorDN";
                record.jobName = "job-" + std::to_string(j);
                record.status = "draft";
                record.paperSize = "Custom (72x72 pt)";
                record.vendorBlob = blobOf(smallTicket(queue.name()).encoded());
                std::vector<PrintJobImage> images;
                for (int i = 0; i < 4; ++i) {
                    PrintJobImage image;
                    image.filePath = sources[static_cast<std::size_t>(i)].string();
                    image.contentHash = FileHasher::sha256Hex(sources[static_cast<std::size_t>(i)]);
                    // Four pictures in two rows of two: number 3 gets x = 6 + 32 = 38 and the same
                    // for y, so it ends at 66 on the 72-point page.
                    image.x = 6 + 32 * (i % 2);
                    image.y = 6 + 32 * (i / 2);
                    image.w = image.h = 28;
                    images.push_back(image);
                }
                auto jobs = store.jobs();
                const auto id = *jobs.insert(record, images).id;
                jobs.addToQueue(id, false);
                ids[*record.jobName] = id;
            }
        }
        // The state with the job queued and nothing claimed, taken as the starting point for
        // judging the child's lines.
        crashharness::QueueModel model = crashharness::readModel(storeFile);
        // From the first claim to the wait: four lines a job and the next claim.
        const int killAfterLine = std::uniform_int_distribution<int>(1, 4 * jobsPerRound + 1)(random);
        // With one job a round: a line from 1 to 5 and a delay from 0 to 0.15 s. Line and delay
        // are drawn once each per round in a fixed order, so adding another draw would give a
        // known seed different kill points.
        const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 150000)(random));
        const auto run = runQueueChild(storeFile, queue, ids, killAfterLine, delay);
        killedRounds += run.killed;
        // A HALT line means that the queue paused for a reason of its own, and then the round did
        // not test a kill at all.
        for (const auto& line : run.lines) EXPECT_EQ(line.rfind("HALT", 0), std::string::npos) << line;

        // The relaunch takes the lock and its sweep fails a claimed job as interrupted.
        std::optional<std::int64_t> claimedJob;
        // Looked up before the sweep, which turns printing into failed and so hides which job had
        // been claimed.
        for (const auto& [id, job] : crashharness::readModel(storeFile))
            if (job.status == "printing") claimedJob = id;
        {
            // Let go at the end of the block, so the check that follows finds the lock free.
            auto lock = PrintQueueLock::tryAcquire(storeFile);
            EXPECT_TRUE(lock) << "the killed queue's lock outlived it";
        }
        const auto failures = crashharness::verifyAfterKill(storeFile, model, run.lines);
        for (const auto& failure : failures) ADD_FAILURE() << failure;
        if (claimedJob) {
            // The model was read while this job was still queued, so failed here comes from the
            // check above, which brought the model up to date with the sweep.
            EXPECT_EQ(model.at(*claimedJob).status, "failed");
            auto store = jobtests::openStore(storeFile);
            EXPECT_EQ(store.jobs().job(*claimedJob)->failedReason, PrintJobStore::interruptedReason);
        }

        // Within 5 s the server lists no job of ours whose sending did not finish: each listed job holds its
        // whole page. A job made before its document arrived would be listed without one (or with a torn one).
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        std::map<std::string, std::string> halfSent;
        do {
            // Rebuilt at each look, so a job that completes or leaves the list in time is not held
            // against the queue.
            halfSent.clear();
            for (const auto& id : queue.listedJobs()) {
                const std::string info = spooledDocumentInfo(id);
                if (info.find("Pages: 1\n") == std::string::npos) halfSent[id] = info;
            }
            if (halfSent.empty()) break;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        for (const auto& [id, info] : halfSent) ADD_FAILURE() << id << " is listed without its whole page: " << info;
        // The printer is disabled, so its jobs would stay listed and be counted again in the next
        // round.
        runCups({"cancel", "-a", queue.name()});

        // The next start removes the page folder a killed queue left behind.
        printing::removeAbandonedPageFolders();
        std::error_code error;
        EXPECT_TRUE(!std::filesystem::exists(printing::pageFoldersRoot()) ||
                    std::filesystem::is_empty(printing::pageFoldersRoot(), error))
            << "a page folder outlived the next start";
        // Stops at the first bad round, whose number is in the trace, before later ones pile their
        // own failures on top.
        if (HasFailure()) break;
    }
    // More than half of the rounds must have ended in a real kill, at least 4 of the usual 6;
    // otherwise the test mostly watched queues that finished by themselves.
    EXPECT_GT(killedRounds, rounds / 2);
}

// ----- the production services -----

class ScriptFolder {
public:
    // Writes a small shell script to stand in for a system tool. permissions() replaces the mode
    // unless told otherwise, so the file ends up readable, writable and executable for its owner
    // alone.
    std::filesystem::path script(const std::string& name, const std::string& body) {
        const auto path = folder.path() / name;
        testing_support::writeText(path, "#!/bin/sh\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    platform::TemporaryDirectory folder{"queue-tools"};
};

TEST(PrintQueueServices, LpstatTroubleGivesAnEmptyListing) {
    ScriptFolder tools;
    const auto listing =
        tools.script("lpstat-ok", "[ \"$1\" = -o ] || exit 3\nprintf 'q-1 root 1 Wed\\nq-2 root 2 Wed\\n'\n");
    // The two octal escapes are bytes that never occur in UTF-8. The line's first word looks like
    // a job, but the listing as a whole is given up.
    const auto garbage = tools.script("lpstat-garbage", "printf 'q-1 \\377\\376 root\\n'\n");
    // exec puts sleep in the shell's place, so stopping the process stops the sleep and leaves no
    // child holding the output open.
    const auto hanging = tools.script("lpstat-hang", "exec sleep 30\n");
    EXPECT_EQ(LpstatJobLister(listing).printerJobIDs(), (std::set<std::string>{"q-1", "q-2"}));
    EXPECT_TRUE(LpstatJobLister(garbage).printerJobIDs().empty());
    EXPECT_TRUE(LpstatJobLister(tools.folder.path() / "missing").printerJobIDs().empty());
    const auto started = std::chrono::steady_clock::now();
    // The limit of 200 ms has to end the call. Ten seconds leave room for a slow machine and are
    // still well short of the script's 30.
    EXPECT_TRUE(LpstatJobLister(hanging, 200ms).printerJobIDs().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(PrintQueueServices, TheInhibitorHoldsItsToolUntilTheActivityEnds) {
    ScriptFolder tools;
    const auto record = tools.folder.path() / "args";
    const auto done = tools.folder.path() / "done";
    // Stands in for systemd-inhibit: records its arguments, runs the command (cat) and notes when it ended.
    const auto tool = tools.script(
        "inhibit", "printf '%s\\n' \"$@\" > '" + record.string() + "'\ncat\ntouch '" + done.string() + "'\n");
    SystemdIdleSleepInhibitor inhibitor(tool);
    auto activity = inhibitor.begin("PellorPrint batch queue is printing");
    // The shell creates the file before it writes it: wait for the last argument.
    const auto recorded = [&] {
        // cat is the last argument, so a file ending in it and a line end is complete. The length
        // is checked first because a shorter text would make the subtraction wrap round.
        const std::string text = std::filesystem::exists(record) ? testing_support::readText(record) : "";
        return text.size() >= 4 && text.compare(text.size() - 4, 4, "cat\n") == 0;
    };
    for (int i = 0; i < 500 && !recorded(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(testing_support::readText(record),
              "--what=idle\n--mode=block\n--who=PellorDN\n--why=PellorPrint batch queue is printing\ncat\n");
    EXPECT_FALSE(std::filesystem::exists(done));
    activity.reset();
    EXPECT_TRUE(std::filesystem::exists(done));

    // Without the tool nothing is held and nothing fails.
    SystemdIdleSleepInhibitor missing(tools.folder.path() / "no-such-tool");
    // A missing tool still gives an activity object, so the caller has no special case to handle.
    EXPECT_TRUE(missing.begin("x"));
}

TEST(PrintQueueServices, AnUnreachableServerOrAnUnsafeQueueIsRefused) {
    testing_support::IsolatedHome home;
    auto image = imaging::Image::create(16, 16, imaging::PixelFormat::gray8(), imaging::ColorTag::grayGamma22());
    ASSERT_TRUE(image);
    SheetSpoolRequest request{std::make_shared<const imaging::Image>(std::move(*image)), smallTicket(), "Job 1",
                              PixelColorMode::grayGamma22};
    CupsSheetSpooler spooler;
    // The discard port: nobody listens. libcups keeps the server it read first, so it is set directly.
    cupsSetServer("127.0.0.1:9");
    const auto unreachable = spooler.spool(request);
    // Null makes libcups work out its server anew. It stands before the checks, as a failing
    // ASSERT would leave the address set for the tests that follow in this process.
    cupsSetServer(nullptr);
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->kind, printing::SubmitFailure::unreachable);
    EXPECT_THAT(unreachable->detail, ::testing::StartsWith("127.0.0.1:9: "));
    // Apart from the name this is the same request as before. The kind notSent says that it was
    // turned down before anything went to a server.
    request.ticket.printer.queue = "../etc";
    const auto unsafe = spooler.spool(request);
    ASSERT_TRUE(unsafe);
    EXPECT_EQ(unsafe->kind, printing::SubmitFailure::notSent);
}

// ----- the print server failing under the queue -----

TEST(PrintQueueWorkerText, AFailedSendIsRecordedAsWhatHappened) {
    using printing::SubmitFailure;
    // The middle text of each failure is its message, which must not show up: the reason is built
    // from the kind and the detail. Two kinds also say what became of the page. After a cut-off no
    // job was queued, so queueing it again is harmless; without an answer the page may still
    // print, and a second try could print it twice.
    const std::pair<SpoolFailure, std::string> cases[] = {
        {{SubmitFailure::unreachable, "…", "127.0.0.1:9: Connection refused"},
         "print server unreachable: 127.0.0.1:9: Connection refused"},
        {{SubmitFailure::cutOff, "…", "Connection reset by peer"},
         "connection to the print server lost while sending: Connection reset by peer; no job was queued"},
        {{SubmitFailure::refused, "…", "Destination \"q\" is not accepting jobs."},
         "the print server refused the job: Destination \"q\" is not accepting jobs."},
        {{SubmitFailure::unanswered, "…", "waited 120 s"},
         "no answer from the print server after sending: waited 120 s; the page may still print"},
        // Nothing reached the server: the page could not be built.
        {SpoolFailure("No folder to build the page in: …"), "the driver refused the job (spool failed)"},
    };
    for (const auto& [failure, reason] : cases) EXPECT_EQ(PrintQueueWorker::spoolFailureReason(failure), reason);
}

// The job's sockets to `port` that hold bytes the server has not taken: the send is under way and stuck.
bool sendingStuckTo(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        // In this table an address ends in a colon and its port in hexadecimal, so port 631 would
        // read 0277. The fifth field holds the bytes waiting to go out, a colon and the bytes
        // waiting to be read, hexadecimal too. The table covers IPv4 alone, so the server must be
        // reached that way.
        fields >> slot >> local >> remote >> state >> queues;
        const auto colon = remote.find(':');
        const auto queueColon = queues.find(':');
        if (colon == std::string::npos || queueColon == std::string::npos) continue;
        if (std::stoi(remote.substr(colon + 1), nullptr, 16) != port) continue;
        if (std::stoul(queues.substr(0, queueColon), nullptr, 16) > 0) return true;
    }
    return false;
}

// The real spooler against a print server that goes away or refuses: the failed job records what happened, and
// the queue pauses with it.
class PrintQueueServerFaultTest : public PrintQueueWorkerTest {
public:
    // The worker with the real spooler; `page`, when given, is rendered instead of the job's sheet.
    void makeSendingWorker(std::function<std::optional<imaging::Image>()> page = {}) {
        PrintQueueWorker::Environment env = environment();
        printing::SubmitLimits limits;
        limits.connect = 5s;
        limits.answer = 60s;
        limits.lookup = 5s;
        // Takes the place of the fixture's fake, so the fake's list of requests stays empty in
        // these tests.
        env.spooler = std::make_shared<CupsSheetSpooler>(limits);
        // page is copied into the callback, which lives on in the worker after this function has
        // returned.
        if (page) env.render = [page](const SheetDocument&, int, const std::optional<std::string>&) { return page(); };
        worker = PrintQueueWorker::make(env);
        delegate->observed = worker;
        worker->delegate = delegate;
        prompter.pushAlertResponse({0, false});
    }

    // The job failed with a reason the queue shows too.
    std::string failedReason(std::int64_t id) {
        const PrintJobRecord record = job(id);
        EXPECT_EQ(record.status, "failed");
        const std::string reason = record.failedReason.value_or("");
        // Call it once the queue has halted. The text holds for jobs called portrait, which is
        // JobSpec's default name.
        EXPECT_EQ(worker->state(), State::paused("\"portrait\" failed: " + reason));
        return reason;
    }
};

TEST_F(PrintQueueServerFaultTest, AServerStoppedBeforeTheSendIsUnreachable) {
    REQUIRE_PRINT_SERVER();
    print_jobs::PrivateServer server;
    ASSERT_TRUE(server.running());
    // Started first and then stopped, so the address is one that a server really had and that now
    // has no listener.
    server.stop();
    // libcups reads the server on the worker's own thread, the first time it sends.
    testing_support::ScopedEnv address("CUPS_SERVER", server.address());
    const auto id = queueJob({.files = {source("a.tif")}});
    makeSendingWorker();
    runUntilHalted();
    EXPECT_THAT(failedReason(id), ::testing::StartsWith("print server unreachable: " + server.address() + ": "));
}

TEST_F(PrintQueueServerFaultTest, AServerKilledWhileTheSheetIsSentLosesTheConnection) {
    REQUIRE_PRINT_SERVER();
    print_jobs::PrivateServer server;
    ASSERT_TRUE(server.running());
    testing_support::ScopedEnv address("CUPS_SERVER", server.address());
    // A page larger than the sockets' buffers hold: with the server stopped the send stalls half-way.
    const auto page = [] {
        // 4000 by 2500 pixels of two bytes each make 20,000,000 bytes, about 19 MiB.
        auto image = imaging::Image::create(4000, 2500, imaging::PixelFormat::gray16(),
                                            imaging::ColorTag::grayGamma22());
        std::uint64_t noise = 0x9E3779B97F4A7C15u;  // does not compress, so the page stays large
        for (int y = 0; y < image->height(); ++y) {
            // Fills a row eight bytes at a time: 8000 bytes are exactly 1000 steps, so no part of
            // the row is left out.
            for (std::size_t x = 0; x + 8 <= image->view().packedRowBytes(); x += 8) {
                // Three shifts and exclusive-ors make each value from the one before. The start
                // must not be 0, because 0 would give 0 for ever and the page would compress to
                // almost nothing.
                noise ^= noise << 13;
                noise ^= noise >> 7;
                noise ^= noise << 17;
                std::memcpy(image->row(y) + x, &noise, 8);
            }
        }
        return std::optional<imaging::Image>(std::move(*image));
    };
    const auto id = queueJob({.files = {source("a.tif")}});
    makeSendingWorker(page);
    // A stopped process keeps its sockets: the kernel still accepts the connection and takes bytes
    // until the buffers are full, and the rest piles up on the sending side.
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    worker->start();
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!sendingStuckTo(server.port()) && worker->state().isRunning() &&
           std::chrono::steady_clock::now() < deadline) {
        if (platform::MainQueue::pump() == 0) std::this_thread::sleep_for(5ms);
    }
    // The kill has to fall in the middle of a send. If the server died before the connection was
    // made, the job would be recorded as unreachable instead.
    ASSERT_TRUE(sendingStuckTo(server.port())) << worker->state().text();
    ::kill(server.pid(), SIGKILL);
    // The worker is running already, so it is only pumped to its end and not started again.
    runUntilHalted(false);
    const std::string reason = failedReason(id);
    EXPECT_THAT(reason, ::testing::StartsWith("connection to the print server lost while sending: "));
    EXPECT_THAT(reason, ::testing::EndsWith("; no job was queued"));
}

TEST_F(PrintQueueServerFaultTest, AQueueThatRejectsJobsIsTheServersRefusalInItsWords) {
    REQUIRE_PRINT_SERVER();
    OwnQueue queue;
    // The queue still exists but turns new jobs away, which is another refusal than that for a
    // deleted queue. The check below looks for a part of the server's sentence and not all of it.
    runCups({"cupsreject", "-r", "out of paper", queue.name()});
    const auto id = queueJob({.ticket = blobOf(smallTicket(queue.name()).encoded()), .files = {source("a.tif")}});
    makeSendingWorker();
    runUntilHalted();
    const std::string reason = failedReason(id);
    EXPECT_THAT(reason, ::testing::StartsWith("the print server refused the job: "));
    EXPECT_THAT(reason, ::testing::HasSubstr("not accepting jobs"));
}

}  // namespace

// For every output mode, a queued sheet prints the page Print… sends for the same sheet: the sheet rendered as
// laid out, through the same print road, decoded from what the server's device received. A job stored without
// the sheet's settings (as before the store kept them) still prints as it always did: an unmirrored positive
// without labels or default correction, its difference printed for the record.
TEST(PrintQueueCups, AQueuedSheetPrintsThePageThatWasLaidOut) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    platform::TemporaryDirectory folder("queue-same-page");
    OwnQueue queue;
    const auto source = folder.path() / "portrait.tif";
    writeNoiseTiff(source, 200, 11);
    const auto printerProfile = folder.path() / "printer.icc";
    {
        const auto bytes = testing_support::rgbProfileBytes({{0.45, 0.36, 1}, {0.33, 0.45, 1}, {0.26, 0.25, 1}}, 1.8,
                                                            cmsSigOutputClass);
        testing_support::writeText(printerProfile, std::string(bytes.begin(), bytes.end()));
    }
    auto store = jobtests::openStore(folder.path() / "Pellor.sqlite");
    auto services = std::make_shared<jobtests::FakeTicketServices>();

    printing::PrintTicket ticket = smallTicket(queue.name());
    // Two inches square, the same size as each sheet's paper below. Ticket and sheet have to agree
    // for a page to be printed as laid out.
    ticket.paper = {"", "Custom", 144, 144, {0, 0, 144, 144}};

    struct Case {
        const char* name;
        SheetOutputMode mode;
        PixelColorMode color;
    };
    const Case cases[] = {
        {"negative film", SheetOutputMode::negativeFilm, PixelColorMode::grayGamma22},
        {"positive print", SheetOutputMode::positivePrint, PixelColorMode::grayGamma22},
        {"RIP positive", SheetOutputMode::qtrPositive, PixelColorMode::grayGamma22},
        {"printer-managed colour", SheetOutputMode::positivePrint, PixelColorMode::printerManagedRGB},
        {"app-managed colour", SheetOutputMode::positivePrint, PixelColorMode::appManagedRGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetDocument sheet;
        SheetLayout& layout = sheet.layout;
        layout.paperSize = {144, 144};
        layout.imageableBounds = {0, 0, 144, 144};
        layout.outputMode = c.mode;
        // Mirroring, labels, marks and a correction curve are all switched on, because a plain
        // sheet would look the same even if the queue lost its settings.
        layout.mirrorDefault = true;
        layout.mirrorPositive = true;
        layout.showProfileLabels = true;
        layout.showRegistrationMarks = true;
        // Gray sheets are rendered with 16 bits and colour sheets with 8; the reference page below
        // reads the same flag.
        layout.use16BitOutput = c.color == PixelColorMode::grayGamma22;
        layout.pixelColorMode = c.color;
        if (c.color == PixelColorMode::appManagedRGB) layout.colorProfilePath = printerProfile.string();
        TileProfile correction;
        correction.name = "Platinum 2025";
        correction.curve = {0, 30, 55, 80, 100};
        // The correction's kind follows the sheet: negative for film, positive for the others.
        correction.processKind = c.mode == SheetOutputMode::negativeFilm ? ProcessKind::negative : ProcessKind::positive;
        sheet.defaultProfile = correction;
        PlacedImage image{.id = UUID::random(), .sourceURL = FileURL(source)};
        image.frame = PageRect{20, 30, 90, 80};
        image.markStyle = TrimMarkStyle::crosshair;
        sheet.images = {image};

        // Print… of the sheet: rendered as laid out and sent as the print road sends a page.
        const std::optional<std::string> label = PrintJobCapture::colorManagementSummary(layout, ticket, *services);
        auto page = renderQueuedSheet(sheet, layout.use16BitOutput ? 16 : 8, label);
        ASSERT_TRUE(page);
        // Repeats by hand what the worker does to a stored ticket before sending. If the worker's
        // adjustments change, these have to change with them, or the two pages will differ for
        // that reason alone.
        printing::PrintTicket sent = ticket;
        sent.margins = printing::TicketMargins{0, 0, 0, 0};
        sent.scaling = 1.0;
        sent.centeredHorizontally = sent.centeredVertically = true;
        sent.horizontalPagination = sent.verticalPagination = printing::Pagination::clip;
        FakeColorMatching{}.applyColorMatchingMode(sent, c.color == PixelColorMode::appManagedRGB, false);
        const auto spooled = CupsSheetSpooler().spool(
            {std::make_shared<const imaging::Image>(std::move(*page)), sent, "reference", c.color});
        ASSERT_FALSE(spooled) << spooled->message;
        // Taking the document also clears the device file, so each page has to be fetched before
        // the next one is sent.
        const auto reference = print_jobs::printedBands(queue.takePrintedDocument(), folder.path(), "reference");
        ASSERT_FALSE(reference.empty());

        // The same sheet queued, and queued as a job stored without its sheet settings.
        CapturedJob captured =
            PrintJobCapture::capture(sheet, ticket, "PellorDN", "draft", {}, {}, *services);
        ASSERT_TRUE(captured.record.sheetSettings);
        // The captured job is used twice, and each pass changes a copy of its record, so dropping
        // the settings in the second pass leaves the original whole.
        for (bool withSettings : {true, false}) {
            PrintJobRecord record = captured.record;
            if (!withSettings) record.sheetSettings.reset();
            const auto id = *store.jobs().insert(record, captured.images).id;
            store.jobs().addToQueue(id, false);
            auto environment = realEnvironment(&store.database(), &queue);
            environment.ticketServices = services;
            const std::string lastState = runQueueUntilItStops(environment);
            ASSERT_EQ(store.jobs().job(id)->status, "done") << lastState;
            const std::string name = std::string("queued-") + (withSettings ? "with" : "without");
            const auto printed = print_jobs::printedBands(queue.takePrintedDocument(), folder.path(), name);
            const auto [differ, total] = print_jobs::differingPixels(reference, printed);
            // Only the pass with settings is judged, and it must not differ in a single pixel. The
            // other prints its count and cannot fail on it.
            if (withSettings) {
                EXPECT_EQ(differ, 0) << "of " << total;
            } else {
                std::cout << "[ stored without settings ] " << c.name << ": " << differ << " of " << total
                          << " pixels differ from Print…\n";
            }
            // Removes the files written under this name, which the next case uses again and must
            // not find left over.
            for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
                if (entry.path().filename().string().starts_with(name + "-")) std::filesystem::remove(entry.path());
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().starts_with("reference-")) std::filesystem::remove(entry.path());
    }
}

// A queued sheet prints through the profile it names and as it was laid out, or not at all. A printer profile
// replaced after queueing by a file that cannot serve an RGB printer, and a page record that cannot be read,
// each fail the job with the reason and nothing reaches the print server; a job stored before the record
// existed still prints.
TEST(PrintQueueCups, AProfileOrAPageRecordThatCannotBeUsedFailsTheJobAndSendsNothing) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    platform::TemporaryDirectory folder("queue-refused");
    OwnQueue queue;
    const auto source = folder.path() / "portrait.tif";
    writeNoiseTiff(source, 120, 5);
    auto store = jobtests::openStore(folder.path() / "Pellor.sqlite");
    auto services = std::make_shared<jobtests::FakeTicketServices>();
    printing::PrintTicket ticket = smallTicket(queue.name());
    ticket.paper = {"", "Custom", 144, 144, {0, 0, 144, 144}};

    const std::vector<std::uint8_t> rgb = testing_support::rgbProfileBytes(
        {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 2.2, cmsSigOutputClass);
    const auto bytesText = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    // An RGB printer profile by its header and nothing more: it gets past the checks of colour
    // space and device class and fails when a transform is to be built from it.
    const std::string header = bytesText(testing_support::placeholderOutputProfileBytes(cmsSigRgbData));

    // Each run queues one sheet, readies its files, runs the queue until it stops and gives back the job.
    const auto runJob = [&](const SheetDocument& sheet, const std::function<void(PrintJobRecord&)>& record,
                            const std::function<void()>& afterQueueing) {
        // The order matters: the sheet is captured and queued with its good files, record changes
        // what gets stored, and afterQueueing changes the files while the job waits. Replacing a
        // profile any earlier would test the capture and not the queue.
        CapturedJob captured = PrintJobCapture::capture(sheet, ticket, "PellorDN", "draft", {}, {}, *services);
        if (record) record(captured.record);
        const auto id = *store.jobs().insert(captured.record, captured.images).id;
        store.jobs().addToQueue(id, false);
        if (afterQueueing) afterQueueing();
        auto environment = realEnvironment(&store.database(), &queue);
        environment.ticketServices = services;
        runQueueUntilItStops(environment);
        return *store.jobs().job(id);
    };

    // The printer profile, chosen when it was whole and replaced while the job waits.
    struct ProfileCase {
        const char* name;
        std::function<void(const std::filesystem::path&)> replace;
        std::string reason;  // after the file's name and ": "
    };
    // Each replacement has to be caught for its own reason, with the file's name in front: the
    // removed one gives "gone.icc: the profile cannot be read (No such file or directory)".
    const std::vector<ProfileCase> profileCases = {
        {"gray.icc",
         [&](const std::filesystem::path& p) {
             testing_support::writeText(p, bytesText(testing_support::grayProfileBytes(2.2, cmsSigOutputClass)));
         },
         "not an RGB printer profile (color space GRAY, device class printer)"},
        {"cmyk.icc",
         [&](const std::filesystem::path& p) {
             testing_support::writeText(p, bytesText(testing_support::cmykPlaceholderProfileBytes()));
         },
         "not an RGB printer profile (color space CMYK, device class printer)"},
        {"cut.icc", [&](const std::filesystem::path& p) { testing_support::writeText(p, bytesText(rgb).substr(0, rgb.size() / 2)); },
         "the profile is cut short (" + std::to_string(rgb.size() / 2) + " of " + std::to_string(rgb.size()) +
             " bytes)"},
        {"notes.icc", [](const std::filesystem::path& p) { testing_support::writeText(p, "matte paper, 2026\n"); },
         "not an RGB printer profile (not an ICC profile)"},
        {"header-only.icc", [&](const std::filesystem::path& p) { testing_support::writeText(p, header); },
         "not an RGB printer profile (no color transform can be built from it)"},
        {"huge.icc",
         [&](const std::filesystem::path& p) {
             testing_support::writeText(p, bytesText(rgb));
             // 300 shifted by 20 bits is 300 MiB, above the limit named in the reason. The file
             // still begins with a whole profile, so the size is the one thing wrong with it.
             std::filesystem::resize_file(p, std::uintmax_t{300} << 20);  // sparse: nothing is written
         },
         "the profile is larger than 256 MB"},
        {"empty.icc", [](const std::filesystem::path& p) { testing_support::writeText(p, ""); },
         "not an RGB printer profile (not an ICC profile)"},
        {"gone.icc", [](const std::filesystem::path& p) { std::filesystem::remove(p); },
         "the profile cannot be read (No such file or directory)"},
        {"folder.icc",
         [](const std::filesystem::path& p) {
             std::filesystem::remove(p);
             std::filesystem::create_directory(p);
         },
         "the profile cannot be read (Is a directory)"},
    };
    for (const ProfileCase& c : profileCases) {
        SCOPED_TRACE(c.name);
        const auto profile = folder.path() / c.name;
        // Each case starts from a whole profile under its own name, so the sheet is captured with
        // one that can be used.
        testing_support::writeText(profile, bytesText(rgb));
        SheetDocument sheet;
        sheet.layout.paperSize = {144, 144};
        sheet.layout.imageableBounds = {0, 0, 144, 144};
        sheet.layout.outputMode = SheetOutputMode::positivePrint;
        sheet.layout.pixelColorMode = PixelColorMode::appManagedRGB;
        sheet.layout.colorProfilePath = profile.string();
        PlacedImage image{.id = UUID::random(), .sourceURL = FileURL(source)};
        image.frame = PageRect{20, 30, 90, 80};
        sheet.images = {image};
        const PrintJobRecord job = runJob(sheet, {}, [&] { c.replace(profile); });
        EXPECT_EQ(job.status, "failed");
        EXPECT_EQ(job.failedReason, std::string(c.name) + ": " + c.reason);
        EXPECT_TRUE(print_jobs::jobIds(queue.name()).empty()) << "a page reached the print server";
        // remove_all copes with each outcome: one case leaves a folder at this path, and another
        // has removed the file already.
        std::filesystem::remove_all(profile);
    }

    // A negative's page record: cut short, garbage, of a newer version; none at all prints as before.
    SheetDocument negative;
    negative.layout.paperSize = {144, 144};
    negative.layout.imageableBounds = {0, 0, 144, 144};
    negative.layout.outputMode = SheetOutputMode::negativeFilm;
    negative.layout.mirrorDefault = true;
    PlacedImage image{.id = UUID::random(), .sourceURL = FileURL(source)};
    image.frame = PageRect{20, 30, 90, 80};
    negative.images = {image};
    const std::string unreadable = "the stored page settings could not be read (";
    const struct {
        const char* name;
        std::function<void(PrintJobRecord&)> record;
        std::optional<std::string> reason;  // its start; none: printed
    } recordCases[] = {
        {"cut short", [](PrintJobRecord& r) { r.sheetSettings->resize(r.sheetSettings->size() / 2); },
         unreadable + "not valid JSON"},
        {"garbage", [](PrintJobRecord& r) { r.sheetSettings = blobOf("\x89PNG\r\n\x1a\n\xff\xfe"); },
         unreadable + "not valid JSON"},
        {"version 2", [](PrintJobRecord& r) { r.sheetSettings = blobOf(R"({"version":2,"sheet":{}})"); },
         "the stored page settings were written by a newer version of the program; open the sheet and queue it "
         "again"},
        {"none", [](PrintJobRecord& r) { r.sheetSettings.reset(); }, std::nullopt},
    };
    for (const auto& c : recordCases) {
        SCOPED_TRACE(c.name);
        const PrintJobRecord job = runJob(negative, c.record, {});
        // This case prints, so its job stays in the server's list for the queue. It has to be the
        // last in the table, because the others check that the list is empty.
        if (!c.reason) {
            EXPECT_EQ(job.status, "done");
            EXPECT_EQ(print_jobs::jobIds(queue.name()).size(), 1u);
            EXPECT_FALSE(queue.takePrintedDocument().empty());
            continue;
        }
        EXPECT_EQ(job.status, "failed");
        EXPECT_THAT(job.failedReason.value_or(""), testing::StartsWith(*c.reason));
        EXPECT_THAT(job.failedReason.value_or(""), testing::EndsWith("; open the sheet and queue it again"));
        EXPECT_TRUE(print_jobs::jobIds(queue.name()).empty()) << "a page reached the print server";
    }
}

// The queue works on the one store file: a job run from the store at its usual place leaves no other
// "Pellor.sqlite" in the home, the working folder or the program's own folder.
TEST(PrintQueueStoreFile, RunningTheQueueMakesNoSecondStoreFile) {
    testing_support::IsolatedHome home;
    platform::TemporaryDirectory folder("queue-one-store");
    PellorStore store;
    // No path is given here, so the store opens at its default place, which lies inside the
    // isolated home.
    store.configure("PellorDN");
    const auto source = folder.path() / "a.tif";
    writeGrayTiff(source, 48, 90);
    PrintJobRecord record;
    record.createdAt = 1700000000;
    record.sourceApp = "PellorDN";
    record.jobName = "portrait";
    record.status = "draft";
    record.vendorBlob = blobOf(smallTicket().encoded());
    PrintJobImage image;
    image.filePath = source.string();
    image.x = image.y = 6;
    image.w = image.h = 27;
    PrintJobStore jobs(store.requireDatabase());
    const auto id = *jobs.insert(record, {image}).id;
    jobs.addToQueue(id, false);

    // The application's own environment with the printer side replaced: the page is rendered for
    // real, but it goes to the fake spooler and no print server is needed.
    PrintQueueWorker::Environment environment = PrintQueueWorker::Environment::standard();
    environment.database = [&store] { return store.database(); };
    environment.ticketServices = std::make_shared<jobtests::FakeTicketServices>();
    environment.spooler = std::make_shared<FakeSpooler>();
    environment.lister = std::make_shared<FakeLister>();
    environment.inhibitor = std::make_shared<FakeInhibitor>();
    std::ostringstream output;
    environment.output = &output;
    const std::string lastState = runQueueUntilItStops(environment);
    ASSERT_EQ(jobs.job(id)->status, "done") << lastState;

    std::vector<std::filesystem::path> stores;
    // The home is searched to its full depth, the other two places at their top level only.
    // /proc/self/exe links to the running program, which gives the program's own folder. The
    // comparison at the end also fails if the store is not at its default path.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.home()))
        if (entry.path().filename() == "Pellor.sqlite") stores.push_back(entry.path());
    for (const auto& place :
         {std::filesystem::current_path(), std::filesystem::read_symlink("/proc/self/exe").parent_path()})
        if (std::filesystem::exists(place / "Pellor.sqlite")) stores.push_back(place / "Pellor.sqlite");
    EXPECT_EQ(stores, std::vector<std::filesystem::path>{PellorStore::defaultStoreURL()});
}
