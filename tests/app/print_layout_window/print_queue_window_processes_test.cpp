// The print-queue window with the real worker on the private print server, and across processes: a queue
// killed while printing leaves its job "printing", and the next launch's steps list it as failed, unless
// another running copy holds the queue.
//
// The children are this test program started again with one disabled case run on purpose
// (PELLOR_QUEUE_WINDOW_CHILD names its role), so each has a Qt application and process-wide store of its own.
#include "app/jobs/file_hasher.h"
#include "app/jobs/pellor_store.h"
#include "app/jobs/print_queue_lock.h"
#include "app/print_layout_window/print_queue_view_controller.h"
#include "app/print_layout_window/print_queue_window_launcher.h"
#include "app/shell/app_delegate.h"
#include "app/shell/menu_lookup.h"
#include "app/startup/desktop_wiring.h"
#include "platform/imaging/image_files.h"
#include "platform/prompter.h"
#include "platform/tool_runner.h"
#include "support/print_server_required.h"
#include "tests/app/jobs/job_test_support.h"
#include "tests/app/print_layout_window/print_queue_window_support.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <thread>

using namespace documents;
using namespace jobs;
using namespace sheet;

namespace {

using print_layout_window::PrintQueueViewController;
using print_layout_window::PrintQueueWindowLauncher;
using queuewindow::JobSpec;
using namespace std::chrono_literals;

constexpr const char* childRoleVariable = "PELLOR_QUEUE_WINDOW_CHILD";

void runCups(const std::vector<std::string>& argv) {
    const auto result = platform::runTool(argv);
    EXPECT_TRUE(result.succeeded()) << argv[0] << ": " << result.standardError << result.error;
}

// A queue of this process on the private server (the pass-through PPD, a file device of its own); other test
// programs print to the same server at the same time.
class OwnQueue {
public:
    OwnQueue() : name_("pellor-window-" + std::to_string(::getpid())) {
        const std::filesystem::path dir = std::getenv("PELLOR_CUPS_DIR");
        output_ = dir / "output" / (name_ + ".out");
        runCups({"lpadmin", "-p", name_, "-E", "-v", "file://" + output_.string(), "-P",
                 (dir / "ppd" / "pellor-test.ppd").string(), "-D", "Queue Window Test"});
    }
    ~OwnQueue() {
        (void)platform::runTool({"cancel", "-a", name_});
        (void)platform::runTool({"lpadmin", "-x", name_});
        std::filesystem::remove(output_);
    }
    OwnQueue(const OwnQueue&) = delete;
    OwnQueue& operator=(const OwnQueue&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::filesystem::path output_;
};

// lpstat's listing, kept to one queue's jobs; counts its looks.
class OwnQueueLister : public PrinterJobLister {
public:
    explicit OwnQueueLister(std::string queue) : prefix_(std::move(queue) + "-") {}
    std::set<std::string> printerJobIDs() override {
        ++looks;
        std::set<std::string> ours;
        for (const auto& id : lpstat_.printerJobIDs())
            if (id.rfind(prefix_, 0) == 0) ours.insert(id);
        return ours;
    }
    std::atomic<int> looks{0};

private:
    std::string prefix_;
    LpstatJobLister lpstat_{"lpstat"};
};

void writeGrayTiff(const std::filesystem::path& path) {
    auto image = imaging::Image::create(60, 60, imaging::PixelFormat::gray8(), imaging::ColorTag::grayGamma22());
    ASSERT_TRUE(image);
    for (int y = 0; y < 60; ++y) std::fill_n(image->row(y), 60, static_cast<std::uint8_t>(40 + y));
    ASSERT_TRUE(imaging::writeTIFF(path, *image).ok());
}

// The worker as the application runs it (real renders, the CUPS spooler, lpstat), with the tests' ticket
// services and inhibitor.
PrintQueueWorker::Environment serverEnvironment(PellorDatabase& database, std::shared_ptr<OwnQueueLister> lister) {
    auto env = PrintQueueWorker::Environment::standard();
    env.database = [&database] { return &database; };
    env.ticketServices = std::make_shared<jobtests::FakeTicketServices>();
    env.lister = std::move(lister);
    env.inhibitor = std::make_shared<queuewindow::CountingInhibitor>();
    env.pollInterval = 50ms;
    static std::ostringstream discard;
    env.output = &discard;
    return env;
}

class PrintQueueWindowServer : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRINT_SERVER();
        queue = std::make_unique<OwnQueue>();
        writeGrayTiff(folder.path() / "a.tif");
        lister = std::make_shared<OwnQueueLister>(queue->name());
        worker = PrintQueueWorker::make(serverEnvironment(database, lister));
        services = std::make_unique<print_layout_window::ScopedPrintQueueWindowServices>(
            print_layout_window::PrintQueueWindowServices{[this] { return &database; }, [this] { return worker; }});
        PrintQueueWindowLauncher::registerScene();
    }
    void TearDown() override {
        queuewindow::deletePrintQueueWindows();
        shell::Storyboards::reset();
        services.reset();
        worker.reset();
    }
    std::int64_t add(const std::string& name) {
        return queuewindow::addJob(database, {.name = name,
                                              .paper = std::nullopt,
                                              .queue = queue->name(),
                                              .files = {(folder.path() / "a.tif").string()}});
    }
    static std::string status(const PrintQueueViewController& controller) {
        return controller.statusLabel()->text().toStdString();
    }

    testing_support::IsolatedHome home;
    platform::TemporaryDirectory folder{"queue-window-server"};
    jobtests::OpenStore store = jobtests::openStore(folder.path() / "Pellor.sqlite");
    PellorDatabase& database = store.database();
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    std::unique_ptr<OwnQueue> queue;
    std::shared_ptr<OwnQueueLister> lister;
    std::shared_ptr<PrintQueueWorker> worker;
    std::unique_ptr<print_layout_window::ScopedPrintQueueWindowServices> services;
};

TEST_F(PrintQueueWindowServer, AJobStartedFromTheWindowPrintsAndLeavesTheList) {
    const auto id = add("portrait");
    PrintQueueViewController* controller = PrintQueueWindowLauncher::showPrintQueue();
    ASSERT_TRUE(controller);
    EXPECT_EQ(status(*controller), "1 job(s) waiting.");
    prompter.pushAlertResponse({0});
    QTest::mouseClick(controller->startPauseButton(), Qt::LeftButton);
    EXPECT_EQ(prompter.alerts().size(), 1u);
    QTRY_VERIFY_WITH_TIMEOUT(status(*controller) == "Queue idle.", 60000);
    EXPECT_TRUE(controller->jobs().empty());
    EXPECT_EQ(controller->startPauseButton()->text(), "Start Queue");
    EXPECT_EQ(PrintJobStore(database).job(id)->status, "done");
}

TEST_F(PrintQueueWindowServer, AHeldPrinterKeepsTheWaitInTheStatusUntilThePauseTakesEffect) {
    runCups({"cupsdisable", queue->name()});
    add("portrait");
    PrintQueueViewController* controller = PrintQueueWindowLauncher::showPrintQueue();
    ASSERT_TRUE(controller);
    prompter.pushAlertResponse({0});
    QTest::mouseClick(controller->startPauseButton(), Qt::LeftButton);
    const std::string waiting = "Waiting for the printer \u2014 " + queue->name() + "-";
    QTRY_VERIFY_WITH_TIMEOUT(status(*controller).rfind(waiting, 0) == 0, 60000);
    const std::string shown = status(*controller);
    // Several looks later the server still holds the job and the status still says so.
    const int looks = lister->looks;
    QTRY_VERIFY_WITH_TIMEOUT(lister->looks >= looks + 4, 30000);
    EXPECT_EQ(status(*controller), shown);
    EXPECT_EQ(controller->startPauseButton()->text(), "Pause");

    QTest::mouseClick(controller->startPauseButton(), Qt::LeftButton);
    EXPECT_EQ(status(*controller), shown);
    const std::string ids = shown.substr(std::string("Waiting for the printer \u2014 ").size());
    QTRY_COMPARE_WITH_TIMEOUT(status(*controller), "Paused \u2014 " + ids + " still with the printer", 30000);
    EXPECT_EQ(controller->startPauseButton()->text(), "Start Queue");
    runCups({"cancel", "-a", queue->name()});
}

// ----- across processes -----

// A process that prints from the store and stops for good while sending, to be killed there.
class StuckSpooler : public SheetSpooler {
public:
    std::optional<SpoolFailure> spool(const SheetSpoolRequest&) override {
        std::cout << "SPOOLING" << std::endl;
        for (;;) std::this_thread::sleep_for(1s);
    }
};

class NoJobsListed : public PrinterJobLister {
public:
    std::set<std::string> printerJobIDs() override { return {}; }
};

class CheckpointDelegate : public PrintQueueWorkerDelegate {
public:
    void printQueueWorkerStateDidChange() override {}
    bool hasWindow() const override { return true; }
    void bringWindowForward() override {}
};

struct Child {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    bool waitForLine(const QByteArray& line, int timeoutMs = 120000) {
        return QTest::qWaitFor(
                   [&] {
                       process->waitForReadyRead(10);
                       output += process->readAllStandardOutput();
                       return output.contains(line) || process->state() == QProcess::NotRunning;
                   },
                   timeoutMs) &&
               output.contains(line);
    }
    QByteArray output;
};

Child startChild(const std::string& role) {
    Child child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(childRoleVariable, QString::fromStdString(role));
    child.process->setProcessEnvironment(environment);
    child.process->setProcessChannelMode(QProcess::SeparateChannels);
    child.process->setReadChannel(QProcess::StandardOutput);
    child.process->start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=PrintQueueWindowChild.DISABLED_Role", "--gtest_brief=1"});
    EXPECT_TRUE(child.process->waitForStarted(10000));
    return child;
}

// What a relaunch lists: runs the launch steps of the application, opens the window from its menu item and
// returns the rows it shows; with `start`, then starts the queue from the window and adds the status it stops at.
QByteArray relaunchListing(bool start = false) {
    Child child = startChild(start ? "relaunch-start" : "relaunch");
    EXPECT_TRUE(child.process->waitForFinished(120000));
    child.output += child.process->readAllStandardOutput();
    EXPECT_EQ(child.process->exitCode(), 0) << child.process->readAllStandardError().toStdString();
    return child.output;
}

TEST(PrintQueueWindowCrash, AJobCutOffWhilePrintingIsListedAsFailedAtTheNextLaunch) {
    testing_support::IsolatedHome home;
    platform::TemporaryDirectory folder("queue-window-crash");
    const auto storeFile = PellorStore::defaultStoreURL();
    std::int64_t id = 0, waiting = 0;
    {
        auto store = jobtests::openStore(storeFile);
        id = queuewindow::addJob(store.database(), {.name = "portrait"});
        waiting = queuewindow::addJob(store.database(), {.name = "next"});
    }

    // A copy of the application claims the first job and is killed while sending it.
    Child printer = startChild("print");
    ASSERT_TRUE(printer.waitForLine("SPOOLING")) << printer.output.toStdString();
    ::kill(static_cast<pid_t>(printer.process->processId()), SIGKILL);
    ASSERT_TRUE(printer.process->waitForFinished(30000));
    {
        auto store = jobtests::openStore(storeFile);
        EXPECT_EQ(store.jobs().job(id)->status, "printing");
    }

    // While another copy holds the queue, a launch leaves its printing job alone.
    Child holder = startChild("hold-lock");
    ASSERT_TRUE(holder.waitForLine("HELD")) << holder.output.toStdString();
    const QByteArray held = relaunchListing();
    EXPECT_TRUE(held.contains("ROW portrait | Printing\u2026")) << held.toStdString();
    holder.process->closeWriteChannel();
    ASSERT_TRUE(holder.process->waitForFinished(30000));

    // The next launch owns the queue: the cut-off job failed, the next one still waits.
    const QByteArray listing = relaunchListing(true);
    EXPECT_TRUE(
        listing.contains("ROW portrait | Failed \u2014 interrupted \u2014 the app quit while this job was printing"))
        << listing.toStdString();
    EXPECT_TRUE(listing.contains("ROW next | Queued")) << listing.toStdString();
    auto store = jobtests::openStore(storeFile);
    EXPECT_EQ(store.jobs().job(id)->failedReason, PrintJobStore::interruptedReason);
    // Started from that window, the launch's worker checks the job's ticket with the print layout's ticket
    // operations: the job recorded "Matte" (the test PPD's "Matte Paper" where the print server has the
    // printer) and its ticket names no media type, so it stops as drifted.
    EXPECT_TRUE(listing.contains("STATUS \"next\" failed: settings drift \u2014 Media type was \"Matte"))
        << listing.toStdString();
    EXPECT_EQ(store.jobs().job(waiting)->status, "failed");
}

// The children's side; run only when started by the tests above.
TEST(PrintQueueWindowChild, DISABLED_Role) {
    const char* role = std::getenv(childRoleVariable);
    if (!role) GTEST_SKIP() << "started only as a child";
    const std::string name = role;

    if (name == "hold-lock") {
        auto lock = PrintQueueLock::tryAcquire(PellorStore::defaultStoreURL());
        ASSERT_TRUE(lock);
        std::cout << "HELD" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return;
    }

    if (name == "print") {
        PellorStore::shared().configure("PellorDN");
        auto env = PrintQueueWorker::Environment::standard();
        env.ticketServices = std::make_shared<jobtests::FakeTicketServices>();
        env.spooler = std::make_shared<StuckSpooler>();
        env.lister = std::make_shared<NoJobsListed>();
        env.render = [](const SheetDocument&, int, const std::optional<std::string>&) {
            auto page = imaging::Image::create(8, 8, imaging::PixelFormat::gray8());
            return std::optional<imaging::Image>(std::move(page.value()));
        };
        env.inhibitor = std::make_shared<queuewindow::CountingInhibitor>();
        PrintQueueWorker::configureShared(std::move(env));
        platform::ScriptedPrompter prompter;  // "Paper Loaded — Print"
        platform::ScopedPrompter scoped(prompter);
        auto delegate = std::make_shared<CheckpointDelegate>();
        auto worker = PrintQueueWorker::shared();
        worker->delegate = delegate;
        worker->start();
        QTest::qWait(120000);  // killed while sending long before
        ADD_FAILURE() << "not killed";
        return;
    }

    ASSERT_TRUE(name == "relaunch" || name == "relaunch-start") << name;
    // The application's launch: the menu bar from the one builder, then the delegate's steps with the
    // wiring's store, worker and print-queue install.
    QMenuBar bar;
    shell::AppDelegate::LaunchServices launch;
    launch.configureStore = startup::configureStore;
    launch.configurePrintQueueWorker = startup::configurePrintQueueWorker;
    launch.installPrintQueue = startup::installPrintQueue;
    shell::AppDelegate delegate(launch);
    shell::buildMainMenu(&bar, delegate);
    delegate.setMainMenu(&bar);
    delegate.finishLaunching();

    QAction* item = shell::ShellMenus::itemTitled(shell::ShellMenus::topLevelMenu(&bar, "Window"), "Print Queue\u2026");
    ASSERT_TRUE(item);
    item->trigger();
    const auto windows = queuewindow::printQueueWindows();
    ASSERT_EQ(windows.size(), 1u);
    PrintQueueViewController* controller = queuewindow::controllerOf(windows.front());
    const auto& model = controller->tableModel();
    for (int row = 0; row < model.rowCount(); ++row)
        std::cout << "ROW " << model.index(row, 2).data().toString().toStdString() << " | "
                  << model.index(row, 6).data().toString().toStdString() << std::endl;
    if (name == "relaunch-start") {
        QTest::mouseClick(controller->startPauseButton(), Qt::LeftButton);  // the checkpoint takes "Paper Loaded"
        EXPECT_TRUE(QTest::qWaitFor([] { return !PrintQueueWorker::shared()->state().isRunning(); }, 60000));
        std::cout << "STATUS " << controller->statusLabel()->text().toStdString() << std::endl;
    }
    queuewindow::deletePrintQueueWindows();
}

}  // namespace
