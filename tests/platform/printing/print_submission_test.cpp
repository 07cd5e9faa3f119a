// Sending pages to the print server when the server or the connection misbehaves: a server that stalls and
// resumes, a connection cut before or after the last byte, a server that never answers, a sender killed while
// building or sending, and a temporary folder that is full or read-only. Run against the private print server
// (and, for the stalled server, one of this test's own, so that stopping it holds up no other test).
#include "platform/files.h"
#include "platform/imaging/image.h"
#include "platform/printing/pdf_page.h"
#include "platform/printing/print_server.h"
#include "platform/printing/print_submission.h"
#include "platform/tool_runner.h"
#include "printing_test_support.h"
#include "support/print_jobs.h"
#include "support/test_support.h"

#include <cups/cups.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

using ::testing::HasSubstr;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A gray page of noise: it does not compress, so its PDF is as large as its pixels.
imaging::Image noiseImage(int width, int height) {
    auto created = imaging::Image::create(width, height, imaging::PixelFormat::gray16());
    EXPECT_TRUE(created.ok());
    imaging::Image image = std::move(created).value();
    std::mt19937 generator(7);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.row(y);
        for (int x = 0; x < width * 2; ++x) row[x] = static_cast<std::uint8_t>(generator());
    }
    return image;
}

printing::PrintTicket ticketFor(const std::string& queue) {
    printing::PrintTicket ticket;
    ticket.printer = {queue, "Submit Test", "Pellor Test Printer"};
    ticket.paper = {"A4", "A4", 595, 842, {18, 36, 559, 770}};
    return ticket;
}

// A queue of the shared private server of this test process alone, so that parallel test programs never see
// each other's jobs.
class OwnQueue {
public:
    OwnQueue() : name_("pellor-submit-" + std::to_string(::getpid())) {
        const fs::path dir = std::getenv("PELLOR_CUPS_DIR");
        output_ = dir / "output" / (name_ + ".out");
        const auto added = platform::runTool({"lpadmin", "-p", name_, "-E", "-v", "file://" + output_.string(), "-P",
                                              (dir / "ppd/pellor-test.ppd").string(), "-D", "Submit Test"});
        EXPECT_TRUE(added.succeeded()) << added.standardError;
    }
    ~OwnQueue() {
        (void)platform::runTool({"lpadmin", "-x", name_});
        fs::remove(output_);
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    fs::path output_;
};

// The ids of the queue's jobs (finished ones too) whose title is `title`.
std::vector<int> jobsTitled(const std::string& queue, const std::string& title) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<int> ids;
    for (int i = 0; i < count; ++i)
        if (jobs[i].title && title == jobs[i].title) ids.push_back(jobs[i].id);
    cupsFreeJobs(count, jobs);
    return ids;
}

// Points libcups of this thread at `server` for the scope.
class ServerScope {
public:
    explicit ServerScope(const std::string& server) { cupsSetServer(server.c_str()); }
    ~ServerScope() { cupsSetServer(nullptr); }
};

std::string loopback(int port) { return "127.0.0.1:" + std::to_string(port); }

int sharedServerPort() {
    const std::string server = std::getenv("CUPS_SERVER");
    return std::stoi(server.substr(server.rfind(':') + 1));
}

// The page folders of one process.
std::vector<fs::path> pageFoldersOf(pid_t pid) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(printing::pageFoldersRoot(), error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with(std::to_string(pid) + "-")) found.push_back(it->path());
    return found;
}

// A private temporary folder for the page folders, as TMPDIR.
class TemporaryRoot {
public:
    TemporaryRoot() : dir_("pellor-submit-tmp"), env_("TMPDIR", dir_.path().string()) {}
    const fs::path& path() const { return dir_.path(); }

private:
    platform::TemporaryDirectory dir_;
    testing_support::ScopedEnv env_;
};

// A page that renders nothing until the process is killed.
class StallingSource : public imaging::BandSource {
public:
    int width() const override { return 64; }
    int height() const override { return 64; }
    imaging::PixelFormat format() const override { return imaging::PixelFormat::gray8(); }
    imaging::ColorTag colorTag() const override { return imaging::ColorTag::device(); }
    imaging::ImagingStatus renderRows(int, int, const imaging::MutableImageView&) const override {
        for (;;) ::pause();
    }
};

}  // namespace

TEST(SendPdfJob, AConnectionCutAfterTheLastByteFindsTheJobByItsToken) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    TemporaryRoot root;
    OwnQueue queue;
    const imaging::Image image = noiseImage(300, 200);
    const std::string title = "cut after " + std::to_string(::getpid());

    printing_test::TcpProxy proxy(sharedServerPort(), printing_test::TcpProxy::Mode::closeAfterLastByte);
    printing::SubmitResult result;
    {
        ServerScope scope(loopback(proxy.port()));
        result = printing::submitPage(ticketFor(queue.name()), title, image, {0, 0, 300, 200}, false);
    }
    EXPECT_TRUE(proxy.firstDone());
    ASSERT_TRUE(result.ok()) << result.error;
    cupsSetServer(nullptr);
    EXPECT_EQ(jobsTitled(queue.name(), title), std::vector<int>{result.jobId});
    EXPECT_TRUE(pageFoldersOf(::getpid()).empty());
}

TEST(SendPdfJob, AConnectionCutBeforeTheLastByteLeavesNoJob) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    TemporaryRoot root;
    OwnQueue queue;
    const imaging::Image image = noiseImage(300, 200);
    const std::string title = "cut before " + std::to_string(::getpid());

    printing_test::TcpProxy proxy(sharedServerPort(), printing_test::TcpProxy::Mode::closeBeforeLastByte);
    printing::SubmitResult result;
    {
        ServerScope scope(loopback(proxy.port()));
        result = printing::submitPage(ticketFor(queue.name()), title, image, {0, 0, 300, 200}, false);
    }
    EXPECT_FALSE(result.ok());
    EXPECT_GT(proxy.relayed(), 100000u);
    // Either the send itself broke, or the server closed without an answer and the queue was asked.
    EXPECT_THAT(result.error, ::testing::AnyOf(HasSubstr("no job was queued"), HasSubstr("holds no job for this page")));
    EXPECT_THAT(result.error, ::testing::Not(HasSubstr("Success")));
    EXPECT_EQ(result.failure, printing::SubmitFailure::cutOff);
    cupsSetServer(nullptr);
    std::this_thread::sleep_for(300ms);  // the server has had every byte it will get
    EXPECT_TRUE(jobsTitled(queue.name(), title).empty());
}

TEST(SendPdfJob, AServerThatAcceptsButNeverAnswersFailsWithinTheLimit) {
    testing_support::IsolatedHome home;
    TemporaryRoot root;
    printing_test::LoopbackResponder silent("");
    ServerScope scope(loopback(silent.port()));
    printing::SubmitLimits limits;
    limits.answer = 1500ms;
    limits.lookup = 1000ms;
    printing::setSubmitLimits(limits);
    const imaging::Image image = noiseImage(100, 100);
    const auto result = printing::submitPage(ticketFor("pellor-test"), "silent", image, {0, 0, 100, 100}, false);
    printing::setSubmitLimits({});
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, "The print server did not answer within 1.5 s; the page may still print.");
    EXPECT_EQ(result.failure, printing::SubmitFailure::unanswered);
    // The whole page reached the server before the wait began.
    EXPECT_THAT(silent.received(), HasSubstr("%%EOF"));
}

TEST(SendPdfJob, AServerThatIsDownIsNamedAtOnce) {
    testing_support::IsolatedHome home;
    TemporaryRoot root;
    const int port = printing_test::unusedPort();
    ServerScope scope(loopback(port));
    const imaging::Image image = noiseImage(10, 10);
    const auto result = printing::submitPage(ticketFor("pellor-test"), "down", image, {0, 0, 10, 10}, false);
    EXPECT_FALSE(result.ok());
    EXPECT_THAT(result.error, HasSubstr("The print server " + loopback(port) + " cannot be reached: "));
    EXPECT_EQ(result.failure, printing::SubmitFailure::unreachable);
    EXPECT_THAT(result.detail, ::testing::StartsWith(loopback(port) + ": "));
    EXPECT_TRUE(pageFoldersOf(::getpid()).empty());
}

TEST(SendPdfJob, AStoppedServerThatResumesGivesItsOneJob) {
    REQUIRE_PRINT_SERVER();
    // A server of this test's own: stopping the shared one would hold up every other test using it.
    testing_support::IsolatedHome home;
    TemporaryRoot root;
    print_jobs::PrivateServer server;
    ASSERT_TRUE(server.running());
    const pid_t cupsd = server.pid();

    const imaging::Image image = noiseImage(300, 200);
    ServerScope scope(server.address());
    printing::SubmitLimits limits;
    limits.answer = 30s;
    printing::setSubmitLimits(limits);
    ASSERT_EQ(::kill(cupsd, SIGSTOP), 0);
    std::thread resume([cupsd] {
        std::this_thread::sleep_for(7s);
        ::kill(cupsd, SIGCONT);
    });
    const auto result = printing::submitPage(ticketFor("pellor-test"), "stalled", image, {0, 0, 300, 200}, false);
    resume.join();
    printing::setSubmitLimits({});
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(jobsTitled("pellor-test", "stalled"), std::vector<int>{result.jobId});
}

TEST(SendPdfJob, ASenderKilledWhileSendingLeavesNoJobAndItsFolderGoesAtTheNextStart) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    TemporaryRoot root;
    OwnQueue queue;
    // Larger than the socket buffers hold, so the sender is still writing when it is killed.
    const imaging::Image image = noiseImage(2000, 2000);
    const std::string title = "killed sending " + std::to_string(::getpid());
    printing_test::TcpProxy proxy(sharedServerPort(), printing_test::TcpProxy::Mode::hold, 60000);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cupsSetServer(loopback(proxy.port()).c_str());
        (void)printing::submitPage(ticketFor(queue.name()), title, image, {0, 0, 500, 500}, false);
        ::_exit(0);
    }
    for (int i = 0; i < 200 && proxy.relayed() < 60000; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(proxy.relayed(), 60000u);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    proxy.release();  // the server sees the connection end mid-request
    for (int i = 0; i < 100 && !proxy.firstDone(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(proxy.firstDone());

    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(jobsTitled(queue.name(), title).empty());
    EXPECT_EQ(pageFoldersOf(child).size(), 1u);
    EXPECT_EQ(printing::removeAbandonedPageFolders(), 1u);
    EXPECT_TRUE(pageFoldersOf(child).empty());
}

TEST(PageFolders, OnlyFoldersOfProcessesThatAreGoneAreRemoved) {
    testing_support::IsolatedHome home;
    TemporaryRoot root;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(60);  // never outlive the test
        (void)printing::submitPage(ticketFor("pellor-test"), "never built", StallingSource(), {0, 0, 64, 64}, false);
        ::_exit(0);
    }
    // Killed mid-build: the page file is open in its folder.
    bool building = false;
    for (int i = 0; i < 200 && !building; ++i) {
        const auto folders = pageFoldersOf(child);
        building = folders.size() == 1 && fs::exists(folders[0] / "page.pdf");
        if (!building) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(building);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // A folder in use, one with a name of another shape, and one of a process id whose start time differs
    // (the id was reused by a later process).
    printing::PageFolder mine;
    fs::create_directory(printing::pageFoldersRoot() / "notes");
    const fs::path reused = printing::pageFoldersRoot() / (std::to_string(::getpid()) + "-1-abcdef");
    fs::create_directory(reused);

    EXPECT_EQ(printing::removeAbandonedPageFolders(), 2u);
    EXPECT_TRUE(pageFoldersOf(child).empty());
    EXPECT_FALSE(fs::exists(reused));
    EXPECT_TRUE(fs::is_directory(mine.path()));
    EXPECT_TRUE(fs::is_directory(printing::pageFoldersRoot() / "notes"));
}

TEST(PageFolders, ARootMadeBySomeoneElseOrOpenToOthersIsRefused) {
    testing_support::IsolatedHome home;
    TemporaryRoot root;
    fs::create_directory(printing::pageFoldersRoot());
    fs::permissions(printing::pageFoldersRoot(), fs::perms::all);
    try {
        printing::PageFolder folder;
        ADD_FAILURE() << "a folder open to everyone was used";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(std::string(error.what()), "create folder failed for " + printing::pageFoldersRoot().string() +
                                                 ": it is not a private folder of this user");
    }
    const imaging::Image image = noiseImage(10, 10);
    const auto result = printing::submitPage(ticketFor("pellor-test"), "open root", image, {0, 0, 10, 10}, false);
    EXPECT_THAT(result.error, HasSubstr("No folder to build the page in: create folder failed for " +
                                        printing::pageFoldersRoot().string()));
}

// A full and a read-only temporary folder: real file systems mounted in a private mount namespace of a child.
TEST(PageFolders, AFullOrReadOnlyTemporaryFolderOpensNoJobAndIsNamed) {
    platform::TemporaryDirectory dir("pellor-submit-mounts");
    const fs::path full = dir.path() / "full";
    const fs::path readOnly = dir.path() / "read-only";
    fs::create_directories(full);
    fs::create_directories(readOnly);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int downPort = printing_test::unusedPort();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        auto say = [&](const std::string& text) { (void)platform::writeAll(pipeFds[1], text + "\n"); };
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0 ||
            ::mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
            say("skip");
            ::_exit(0);
        }
        // No server listens here: a page that got as far as sending would say so.
        cupsSetServer(loopback(downPort).c_str());
        const imaging::Image image = noiseImage(400, 300);  // 240 kB of samples, more than the 64 kB disk
        for (const fs::path& folder : {full, readOnly}) {
            ::setenv("TMPDIR", folder.c_str(), 1);
            say(printing::submitPage(ticketFor("pellor-test"), "t", image, {0, 0, 400, 300}, false).error);
            std::error_code error;
            say(fs::exists(printing::pageFoldersRoot(), error) && !fs::is_empty(printing::pageFoldersRoot(), error)
                    ? "left"
                    : "clean");
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    if (said == "skip\n") GTEST_SKIP() << "no private mount namespace here";
    const std::string fullRoot = (full / "pellor-pages-").string() + std::to_string(::geteuid());
    const std::string readOnlyRoot = (readOnly / "pellor-pages-").string() + std::to_string(::geteuid());
    EXPECT_THAT(said, HasSubstr("The page cannot be written in " + fullRoot + "/"));
    EXPECT_THAT(said, HasSubstr(": No space left on device\nclean\n"));
    EXPECT_THAT(said, HasSubstr("No folder to build the page in: create folder failed for " + readOnlyRoot +
                                ": Read-only file system\nclean\n"));
    EXPECT_THAT(said, ::testing::Not(HasSubstr("cannot be reached")));
}
