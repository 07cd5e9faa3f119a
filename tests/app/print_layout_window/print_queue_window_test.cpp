// The print-queue window driven offscreen with real clicks over a real store: the status line and the start
// button, the button states per selection, move to front, retry and remove, the cells, the selection across
// reloads, the window's one instance, frame and menu item, and a worker run from the window whose renders
// wait at a gate. Bad input: a store that is not open or refuses writes, thumbnails that do not decode, a
// scene that makes nothing, remove without a window, an unknown column.
#include "app/jobs/pellor_store.h"
#include "app/jobs/print_queue_lock.h"
#include "app/print_layout_window/print_queue_view_controller.h"
#include "app/print_layout_window/print_queue_window_launcher.h"
#include "app/shell/app_delegate.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/view_controllers.h"
#include "app/startup/desktop_wiring.h"
#include "platform/prompter.h"
#include "support/top_level_windows.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/window_frame_autosave.h"
#include "platform/serial_queue.h"
#include "platform/settings.h"
#include "tests/app/jobs/job_test_support.h"
#include "tests/app/print_layout_window/print_queue_window_support.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <random>

using namespace documents;
using namespace jobs;
using namespace sheet;

namespace {

using print_layout_window::PrintQueueViewController;
using print_layout_window::PrintQueueWindowLauncher;
using queuewindow::JobSpec;
using State = PrintQueueWorker::State;

class RecordingSpooler : public SheetSpooler {
public:
    std::optional<SpoolFailure> spool(const SheetSpoolRequest& request) override {
        std::lock_guard guard(mutex);
        titles.push_back(request.title);
        return std::nullopt;
    }
    std::vector<std::string> sent() const {
        std::lock_guard guard(mutex);
        return titles;
    }
    mutable std::mutex mutex;
    std::vector<std::string> titles;
};

class EmptyLister : public PrinterJobLister {
public:
    std::set<std::string> printerJobIDs() override { return {}; }
};

// The application's launch as the program runs it: the menu bar from the one builder, then the delegate's steps.
std::unique_ptr<shell::AppDelegate> launchApplication(QMenuBar& bar, shell::AppDelegate::LaunchServices launch) {
    auto delegate = std::make_unique<shell::AppDelegate>(std::move(launch));
    shell::buildMainMenu(&bar, *delegate);
    delegate->setMainMenu(&bar);
    delegate->finishLaunching();
    return delegate;
}

class PrintQueueWindowTest : public testing::Test {
protected:
    void SetUp() override { PrintQueueWindowLauncher::registerScene(); }
    void TearDown() override {
        gate->open();  // a render still waiting would hold the worker's queue
        queuewindow::deletePrintQueueWindows();
        shell::Storyboards::reset();
    }

    PrintQueueWorker::Environment environment() {
        PrintQueueWorker::Environment env;
        PellorDatabase* db = &database;
        env.database = [this, db] { return storeOpen ? db : nullptr; };
        env.ticketServices = std::make_shared<jobtests::FakeTicketServices>();
        env.spooler = spooler;
        env.lister = std::make_shared<EmptyLister>();
        env.inhibitor = inhibitor;
        env.render = [gate = gate](const SheetDocument&, int, const std::optional<std::string>&) {
            gate->wait();
            auto page = imaging::Image::create(8, 8, imaging::PixelFormat::gray8());
            return page ? std::optional<imaging::Image>(std::move(page.value())) : std::nullopt;
        };
        env.sleep = [](std::chrono::milliseconds) {};
        env.memoryFootprint = [] { return std::optional<std::uint64_t>(); };
        env.output = &output;
        return env;
    }

    std::int64_t add(JobSpec spec) { return queuewindow::addJob(database, spec); }
    PrintJobRecord stored(std::int64_t id) { return *PrintJobStore(database).job(id); }

    // Opens the window as the print layout window does, and waits until it is on screen.
    PrintQueueViewController* open() {
        PrintQueueViewController* controller = PrintQueueWindowLauncher::showPrintQueue();
        EXPECT_NE(controller, nullptr);
        if (controller) EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->view()->window()));
        return controller;
    }

    void clickRow(PrintQueueViewController& controller, int row) {
        QTableView* table = controller.queueTableView();
        const QRect cell = table->visualRect(table->model()->index(row, 2));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }
    static void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    std::vector<std::string> listed(const PrintQueueViewController& controller) {
        std::vector<std::string> rows;
        const auto& model = controller.tableModel();
        for (int row = 0; row < model.rowCount(); ++row)
            rows.push_back(model.index(row, 2).data().toString().toStdString() + " | " +
                           model.index(row, 6).data().toString().toStdString());
        return rows;
    }
    static std::string status(const PrintQueueViewController& controller) {
        return controller.statusLabel()->text().toStdString();
    }
    // (move to front, retry, remove) enabled.
    static std::array<bool, 3> jobButtons(const PrintQueueViewController& controller) {
        return {controller.moveToFrontButton()->isEnabled(), controller.retryButton()->isEnabled(),
                controller.removeButton()->isEnabled()};
    }

    testing_support::IsolatedHome home;
    platform::TemporaryDirectory folder{"queue-window"};
    jobtests::OpenStore store = jobtests::openStore(folder.path() / "Pellor.sqlite");
    PellorDatabase& database = store.database();
    bool storeOpen = true;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    std::shared_ptr<queuewindow::RenderGate> gate = std::make_shared<queuewindow::RenderGate>();
    std::shared_ptr<RecordingSpooler> spooler = std::make_shared<RecordingSpooler>();
    std::shared_ptr<queuewindow::CountingInhibitor> inhibitor = std::make_shared<queuewindow::CountingInhibitor>();
    std::ostringstream output;
    std::shared_ptr<PrintQueueWorker> worker = PrintQueueWorker::make(environment());
    print_layout_window::ScopedPrintQueueWindowServices services{
        {[this]() { return storeOpen ? &database : nullptr; }, [this] { return worker; }}};
};

// ----- status line and start button -----

TEST_F(PrintQueueWindowTest, TheStartButtonWaitsForQueuedJobsAndARetryEnablesIt) {
    for (const char* name : {"a", "b", "c"}) add({.name = name});
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    EXPECT_EQ(status(*controller), "3 job(s) waiting.");
    EXPECT_EQ(controller->startPauseButton()->text(), "Start Queue");
    EXPECT_TRUE(controller->startPauseButton()->isEnabled());

    // None queued and one failed: idle, and nothing to start until the failed job is retried.
    for (const auto& job : controller->jobs()) PrintJobStore(database).moveToDraft(*job.id);
    const auto failed = add({.name = "d", .status = "failed", .reason = "render failed"});
    controller->reload();
    EXPECT_EQ(status(*controller), "Queue idle.");
    EXPECT_FALSE(controller->startPauseButton()->isEnabled());
    click(controller->startPauseButton());
    EXPECT_EQ(worker->state(), State::idle());

    clickRow(*controller, 0);
    click(controller->retryButton());
    EXPECT_EQ(status(*controller), "1 job(s) waiting.");
    EXPECT_TRUE(controller->startPauseButton()->isEnabled());
    EXPECT_EQ(stored(failed).status, "queued");
    EXPECT_EQ(worker->state(), State::idle());  // a retry does not start the queue
    EXPECT_TRUE(spooler->sent().empty());
}

TEST_F(PrintQueueWindowTest, WhileRunningPauseStaysEnabledAndTheTextWaitsForTheWorker) {
    const auto id = add({.name = "portrait"});
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    // Another window is in front; the media checkpoint brings the queue's window back.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    prompter.pushAlertResponse({0});  // "Paper Loaded — Print"

    click(controller->startPauseButton());
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "Media checkpoint");
    EXPECT_EQ(prompter.alerts()[0].buttons, (std::vector<std::string>{"Paper Loaded \u2014 Print", "Pause Queue"}));
    EXPECT_TRUE(QTest::qWaitForWindowActive(controller->view()->window()));

    // The job is claimed: nothing is queued, yet the running queue can be paused.
    QTRY_COMPARE(status(*controller), std::string("Rendering \u2014 portrait"));
    EXPECT_EQ(controller->startPauseButton()->text(), "Pause");
    EXPECT_TRUE(controller->startPauseButton()->isEnabled());
    EXPECT_EQ(listed(*controller), (std::vector<std::string>{"portrait | Printing\u2026"}));
    clickRow(*controller, 0);
    EXPECT_EQ(jobButtons(*controller), (std::array<bool, 3>{false, false, false}));

    // Pressing Pause only asks: the text and the title stay until the worker reports its pause.
    click(controller->startPauseButton());
    EXPECT_TRUE(worker->pauseRequested);
    EXPECT_EQ(status(*controller), "Rendering \u2014 portrait");
    EXPECT_EQ(controller->startPauseButton()->text(), "Pause");

    gate->open();
    QTRY_COMPARE(status(*controller), std::string("Paused"));
    EXPECT_EQ(controller->startPauseButton()->text(), "Start Queue");
    EXPECT_FALSE(controller->startPauseButton()->isEnabled());
    EXPECT_EQ(stored(id).status, "done");
    EXPECT_TRUE(controller->jobs().empty());
    EXPECT_EQ(spooler->sent(), std::vector<std::string>{"portrait"});
}

// ----- buttons, selection and the queue actions -----

TEST_F(PrintQueueWindowTest, EachSelectionEnablesOnlyTheActionsItsJobAllows) {
    add({.name = "queued"});
    add({.name = "printing", .status = "printing"});
    add({.name = "failed", .status = "failed", .reason = "render failed"});
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    EXPECT_EQ(jobButtons(*controller), (std::array<bool, 3>{false, false, false}));  // no selection
    const std::array<bool, 3> expected[] = {{true, false, true}, {false, false, false}, {false, true, true}};
    for (int row = 0; row < 3; ++row) {
        clickRow(*controller, row);
        EXPECT_EQ(jobButtons(*controller), expected[row]) << "row " << row;
    }
    // The keyboard moves the selection as well.
    controller->queueTableView()->setFocus();
    QTest::keyClick(controller->queueTableView(), Qt::Key_Up);
    EXPECT_EQ(controller->selectedJob()->jobName, "printing");
    EXPECT_EQ(jobButtons(*controller), (std::array<bool, 3>{false, false, false}));
}

TEST_F(PrintQueueWindowTest, MoveToFrontListsTheJobFirstAndKeepsItSelected) {
    add({.name = "a"});
    const auto b = add({.name = "b"});
    add({.name = "c"});
    const auto failed = add({.name = "f", .status = "failed"});
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    // The button is found by its action and shows the symbol, or the arrow where the theme has none.
    QAbstractButton* front = controller->moveToFrontButton();
    ASSERT_TRUE(front);
    EXPECT_TRUE(!front->icon().isNull() || front->text() == "\u2191");
    EXPECT_EQ(qt::boundAction(front)->selector, "moveToFront:");

    clickRow(*controller, 1);
    click(front);
    EXPECT_EQ(listed(*controller), (std::vector<std::string>{"b | Queued", "a | Queued", "c | Queued",
                                                             "f | Failed \u2014 unknown"}));
    ASSERT_TRUE(controller->selectedJob());
    EXPECT_EQ(controller->selectedJob()->id, b);
    EXPECT_EQ(controller->queueTableView()->selectionModel()->selectedRows().size(), 1);

    // A failed job: the button is off and the action does nothing.
    clickRow(*controller, 3);
    EXPECT_FALSE(front->isEnabled());
    controller->moveToFront();
    EXPECT_EQ(controller->jobs().back().id, failed);
}

TEST_F(PrintQueueWindowTest, RetryQueuesAFailedJobLastWithoutItsReason) {
    const auto failed = add({.name = "f", .status = "failed", .reason = "missing source file: a.tif"});
    add({.name = "a"});
    add({.name = "b"});
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    clickRow(*controller, 0);
    click(controller->retryButton());
    EXPECT_EQ(listed(*controller),
              (std::vector<std::string>{"a | Queued", "b | Queued", "f | Queued"}));
    EXPECT_EQ(stored(failed).failedReason, std::nullopt);
    EXPECT_EQ(controller->selectedJob()->id, failed);  // selected in its new row
    EXPECT_EQ(worker->state(), State::idle());
    EXPECT_EQ(inhibitor->begun, 0);
}

TEST_F(PrintQueueWindowTest, RemoveAsksAndTakesTheJobOutOnlyOnRemove) {
    const auto job = add({.name = "portrait + 2 more"});
    const auto unnamed = add({.name = std::nullopt, .status = "failed"});
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    EXPECT_EQ(listed(*controller)[1], "Job " + std::to_string(unnamed) + " | Failed \u2014 unknown");

    clickRow(*controller, 0);
    prompter.pushAlertResponse({1});  // Cancel
    click(controller->removeButton());
    ASSERT_EQ(prompter.alerts().size(), 1u);
    const auto question = prompter.alerts()[0];
    EXPECT_EQ(question.title, "Remove \"portrait + 2 more\" from the queue?");
    EXPECT_EQ(question.message,
              "The job leaves the queue without printing and stays in the job history as a saved (unprinted) job.");
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"Remove from Queue", "Cancel"}));
    EXPECT_EQ(controller->jobs().size(), 2u);
    EXPECT_EQ(stored(job).status, "queued");

    prompter.pushAlertResponse({0});  // Remove from Queue
    click(controller->removeButton());
    EXPECT_EQ(listed(*controller), std::vector<std::string>{"Job " + std::to_string(unnamed) + " | Failed \u2014 unknown"});
    EXPECT_EQ(stored(job).status, "draft");

    clickRow(*controller, 0);
    prompter.pushAlertResponse({1});
    click(controller->removeButton());
    EXPECT_EQ(prompter.alerts().back().title, "Remove \"this job\" from the queue?");
}

TEST_F(PrintQueueWindowTest, TheSelectedJobStaysSelectedWhenItsRowChanges) {
    add({.name = "a"});
    const auto b = add({.name = "b"});
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    clickRow(*controller, 1);
    // Another job goes to the front outside the window; the worker's next report reloads the list.
    const auto c = add({.name = "c"});
    PrintJobStore(database).addToQueue(c, true);
    controller->printQueueWorkerStateDidChange();
    EXPECT_EQ(listed(*controller)[0], "c | Queued");
    ASSERT_TRUE(controller->selectedJob());
    EXPECT_EQ(controller->selectedJob()->id, b);
    EXPECT_TRUE(controller->queueTableView()->selectionModel()->isRowSelected(2, QModelIndex()));
    // A job that left the list leaves no selection behind.
    PrintJobStore(database).moveToDraft(b);
    controller->reload();
    EXPECT_FALSE(controller->selectedJob());
    EXPECT_EQ(jobButtons(*controller), (std::array<bool, 3>{false, false, false}));
}

// ----- cells -----

TEST_F(PrintQueueWindowTest, CellsShowTheirColumnAndAFailureInRed) {
    add({.name = "a", .client = "Ada Moss", .thumbnail = jobtests::jpegThumbnail(320, 200)});
    add({.name = "b", .status = "failed", .media = std::nullopt});
    add({.name = "c", .status = "failed", .reason = "render failed", .quality = std::nullopt, .paper = std::nullopt});
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    const auto& model = controller->tableModel();
    const auto cell = [&](int row, int column, int role = Qt::DisplayRole) { return model.index(row, column).data(role); };
    const std::vector<std::string> expected[] = {
        {"1", "a", "Ada Moss", "Matte \u00b7 High", "Custom (72x72 pt)", "Queued"},
        {"2", "b", "", "High", "Custom (72x72 pt)", "Failed \u2014 unknown"},
        {"3", "c", "", "Matte", "", "Failed \u2014 render failed"},
    };
    for (int row = 0; row < 3; ++row)
        for (int column = 1; column <= 6; ++column)
            EXPECT_EQ(cell(row, column).toString().toStdString(), expected[row][static_cast<std::size_t>(column - 1)])
                << row << ", " << column;

    EXPECT_FALSE(cell(0, 6, Qt::ForegroundRole).isValid());
    EXPECT_EQ(cell(1, 6, Qt::ForegroundRole).value<QColor>(), QColor(255, 59, 48));
    EXPECT_EQ(cell(1, 6, Qt::ToolTipRole).toString(), "Failed \u2014 unknown");  // no reason: the cell's text
    EXPECT_EQ(cell(2, 6, Qt::ToolTipRole).toString(), "render failed");
    EXPECT_EQ(cell(0, 5, Qt::ToolTipRole).toString(), "Custom (72x72 pt)");  // a cut cell is whole in its tip
    EXPECT_FALSE(cell(2, 5, Qt::ToolTipRole).isValid());                  // nothing to show
    EXPECT_EQ(cell(0, 2, Qt::FontRole).value<QFont>().pixelSize(), 11);
    EXPECT_EQ(controller->queueTableView()->textElideMode(), Qt::ElideRight);

    // Sheets are scaled down into the cell, keeping their proportions; the selected one fills the side view.
    const QPixmap thumb = cell(0, 0, Qt::DecorationRole).value<QPixmap>();
    EXPECT_EQ(thumb.size(), QSize(56, 35));
    EXPECT_FALSE(cell(1, 0, Qt::DecorationRole).isValid());
    clickRow(*controller, 0);
    const QSize side = controller->sheetThumbnailView()->contentsRect().size();
    EXPECT_EQ(controller->sheetThumbnailView()->pixmap().size(), QSize(320, 200).scaled(side, Qt::KeepAspectRatio));
    clickRow(*controller, 1);
    EXPECT_TRUE(controller->sheetThumbnailView()->pixmap().isNull());

    // Columns are known by the identifier in their header.
    EXPECT_EQ(model.headerData(6, Qt::Horizontal, print_layout_window::PrintQueueTableModel::identifierRole).toString(),
              "status");
}

TEST_F(PrintQueueWindowTest, AnUnknownColumnIdentifierGoesByItsPosition) {
    add({.name = "a", .client = "Ada Moss"});
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    auto& model = controller->tableModel();
    model.setColumnIdentifiers({"AutomaticTableColumnIdentifier.0", "job", "mystery", "status", "paper", "media",
                                "mystery", "another"});
    EXPECT_EQ(model.index(0, 0).data().toString(), "1");         // index 0 picks pos
    EXPECT_EQ(model.index(0, 2).data().toString(), "Ada Moss");  // index 2 picks client
    EXPECT_EQ(model.index(0, 6).data().toString(), "");          // index 6 and later are blank
    EXPECT_EQ(model.index(0, 7).data().toString(), "");
    EXPECT_EQ(model.index(0, 3).data().toString(), "Queued");  // known identifiers keep their content
    controller->reload();
    EXPECT_EQ(model.index(0, 1).data().toString(), "a");
}

// ----- the window -----

TEST_F(PrintQueueWindowTest, OpeningTwiceShowsOneWindowReloadedWithItsFrameKept) {
    add({.name = "a"});
    PrintQueueViewController* first = open();
    ASSERT_TRUE(first);
    QWidget* window = first->view()->window();
    EXPECT_EQ(window->windowTitle(), "Print Queue");
    EXPECT_EQ(window->size(), testing_support::sizeOnScreen(*window, QSize(880, 420)));

    add({.name = "b"});
    PrintQueueViewController* second = open();
    EXPECT_EQ(second, first);
    EXPECT_EQ(queuewindow::printQueueWindows().size(), 1u);
    EXPECT_EQ(first->jobs().size(), 2u);

    // The frame is kept under the autosave name and comes back with the next window.
    window->resize(700, 380);
    window->move(40, 60);
    window->close();
    QTRY_VERIFY(queuewindow::printQueueWindows().empty());
    const auto saved = platform::Settings::standard().value(qt::windowFrameKey("PellorPrintQueueWindow"));
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["width"], 700);
    PrintQueueViewController* reopened = open();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->view()->window()->size(), QSize(700, 380));
    EXPECT_EQ(reopened->view()->window()->pos(), QPoint(40, 60));
}

// A store last saved by a newer version of the program is used as far as this one knows it, and the user is told
// so in a window, once per launch and only once the event loop runs (never from inside the launch itself).
TEST_F(PrintQueueWindowTest, AStoreFromANewerVersionIsToldOnceInAWindow) {
    const auto newer = folder.path() / "newer.sqlite";
    { jobtests::openStore(newer); }
    jobtests::sqliteTool(newer, "PRAGMA user_version = 12;");
    {
        const auto opened = jobtests::openStore(newer);
        ASSERT_TRUE(PellorStore::schemaIsNewer());
        QMenuBar bar;
        PrintQueueWindowLauncher launcher;
        launcher.install(&bar);
        EXPECT_TRUE(prompter.alerts().empty()) << "an alert from inside the launch";
        launcher.install(&bar);
        for (int i = 0; i < 20 && prompter.alerts().empty(); ++i) {
            QApplication::processEvents();
            platform::MainQueue::pump();
        }
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        ASSERT_EQ(prompter.alerts().size(), 1u);
        EXPECT_EQ(prompter.alerts()[0].title, "The print-job store is from a newer version");
        EXPECT_EQ(prompter.alerts()[0].message,
                  "The job history and print queue were last saved by a newer version of the program (store version "
                  "12; this version knows up to 10). Jobs are shown and printed with what this version knows; "
                  "whatever the newer version added is not used. Update the program to use it.");
        EXPECT_EQ(prompter.alerts()[0].style, platform::AlertStyle::warning);
    }
    // An ordinary store says nothing.
    { jobtests::openStore(folder.path() / "ordinary.sqlite"); }
    ASSERT_FALSE(PellorStore::schemaIsNewer());
    QMenuBar bar;
    PrintQueueWindowLauncher launcher;
    launcher.install(&bar);
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        platform::MainQueue::pump();
    }
    EXPECT_EQ(prompter.alerts().size(), 1u);
}

TEST_F(PrintQueueWindowTest, TheWindowMenuItemIsAddedOnceAndOpensTheQueueWithThreeRows) {
    add({.name = "portrait", .client = "Ada Moss", .thumbnail = jobtests::jpegThumbnail(320, 240, 40)});
    add({.name = "two tones", .media = "Platinum Rag", .thumbnail = jobtests::jpegThumbnail(240, 320, 200)});
    add({.name = "landscape + 2 more",
         .status = "failed",
         .reason = "missing source file: dune.tif",
         .thumbnail = jobtests::jpegThumbnail(400, 250, 120)});

    // The application's menu bar, built by the one builder; launching installs the queue's item.
    QMenuBar bar;
    shell::AppDelegate::LaunchServices launch;
    launch.installPrintQueue = startup::installPrintQueue;
    const auto delegate = launchApplication(bar, launch);
    startup::installPrintQueue(&bar);  // a second install adds nothing

    QMenu* windowMenu = shell::ShellMenus::topLevelMenu(&bar, "Window");
    ASSERT_TRUE(windowMenu);
    int items = 0;
    for (QAction* action : windowMenu->actions()) items += action->text() == "Print Queue\u2026";
    EXPECT_EQ(items, 1);
    QAction* item = windowMenu->actions().back();
    EXPECT_EQ(item->text(), "Print Queue\u2026");
    EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+Shift+U"));
    EXPECT_EQ(qt::boundAction(item)->selector, "openPrintQueue:");

    item->trigger();
    const auto windows = queuewindow::printQueueWindows();
    ASSERT_EQ(windows.size(), 1u);
    QWidget* window = windows.front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    PrintQueueViewController* controller = queuewindow::controllerOf(window);
    clickRow(*controller, 0);
    EXPECT_EQ(window->size(), testing_support::sizeOnScreen(*window, QSize(880, 420)));
    testing_support::keepScreenshot(*window, "print-queue-window");
    shell::FileOpenDestination::resetRegistered();
}

TEST_F(PrintQueueWindowTest, EveryWindowsWindowMenuHasTheItemOnceAndOpeningOneFailsNoJob) {
    const auto interrupted = add({.name = "left printing", .status = "printing"});

    // The launch as the program runs it: the sweep and the main menu's item once, the item alone for the menu
    // bars of the windows opened later.
    QMenuBar mainBar;
    shell::AppDelegate::LaunchServices launch;
    launch.installPrintQueue = startup::installPrintQueue;
    launch.installPrintQueueMenuItem = startup::installPrintQueueMenuItem;
    const auto delegate = launchApplication(mainBar, launch);
    EXPECT_EQ(stored(interrupted).status, "failed");
    shell::ControllerWindow::setMenuBarBuilder([&delegate](QMenuBar* bar) { delegate->buildWindowMenuBar(bar); });

    // A job printing now (as the worker would have it) while windows open.
    const auto printing = add({.name = "on the printer", .status = "printing"});
    const auto itemsIn = [](const QMenuBar* bar) {
        std::vector<QAction*> found;
        if (QMenu* menu = shell::ShellMenus::topLevelMenu(bar, "Window"))
            for (QAction* action : menu->actions())
                if (action->text() == "Print Queue\u2026") found.push_back(action);
        return found;
    };
    ASSERT_EQ(itemsIn(&mainBar).size(), 1u);

    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    auto* queueWindow = dynamic_cast<shell::ControllerWindow*>(controller->view()->window());
    ASSERT_TRUE(queueWindow);
    QMenuBar otherBar;  // the menu bar any other window gets from the builder
    delegate->buildWindowMenuBar(&otherBar);
    for (const QMenuBar* bar : {static_cast<const QMenuBar*>(queueWindow->menuBar()),
                                static_cast<const QMenuBar*>(&otherBar)}) {
        const std::vector<QAction*> items = itemsIn(bar);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items.front()->shortcut(), QKeySequence("Ctrl+Shift+U"));
        EXPECT_EQ(qt::boundAction(items.front())->selector, "openPrintQueue:");
    }
    EXPECT_EQ(stored(printing).status, "printing");

    // The other window's item brings the one queue window forward.
    itemsIn(&otherBar).front()->trigger();
    EXPECT_EQ(queuewindow::printQueueWindows().size(), 1u);
    EXPECT_EQ(stored(printing).status, "printing");
    shell::ControllerWindow::setMenuBarBuilder({});
    shell::FileOpenDestination::resetRegistered();
}

// ----- bad input -----

TEST_F(PrintQueueWindowTest, AStoreThatIsNotOpenShowsAnIdleEmptyQueue) {
    add({.name = "a"});
    storeOpen = false;
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->jobs().empty());
    EXPECT_EQ(status(*controller), "Queue idle.");
    EXPECT_FALSE(controller->startPauseButton()->isEnabled());
    // Started anyway (by the worker's own rule), the worker says why it stops.
    worker->start();
    EXPECT_EQ(status(*controller), "The shared store is unavailable");
}

TEST_F(PrintQueueWindowTest, StoreErrorsOnTheActionsLeaveTheStoresStateShown) {
    add({.name = "a"});
    add({.name = "b"});
    add({.name = "f", .status = "failed"});
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    const auto before = listed(*controller);

    // A read-only store, then one that another writer holds past the time-out.
    const auto attempt = [&] {
        clickRow(*controller, 1);
        click(controller->moveToFrontButton());
        clickRow(*controller, 2);
        click(controller->retryButton());
        clickRow(*controller, 0);
        prompter.pushAlertResponse({0});
        click(controller->removeButton());
        EXPECT_EQ(listed(*controller), before);
    };
    database.execute("PRAGMA query_only = ON");
    attempt();
    database.execute("PRAGMA query_only = OFF");
    database.execute("PRAGMA busy_timeout = 20");
    PellorDatabase other(database.path());
    other.execute("BEGIN IMMEDIATE");
    attempt();
    other.execute("ROLLBACK");

    // The window still works once the store does.
    clickRow(*controller, 1);
    click(controller->moveToFrontButton());
    EXPECT_EQ(listed(*controller)[0], "b | Queued");
}

TEST_F(PrintQueueWindowTest, ThumbnailsThatDoNotDecodeShowNoImage) {
    std::mt19937 random(11);
    SQLBlob noise(2048);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    add({.name = "noise", .thumbnail = noise});
    add({.name = "huge", .thumbnail = jobtests::jpegClaimingSize(50000, 50000)});
    add({.name = "fine", .thumbnail = jobtests::jpegThumbnail(40, 40)});
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    const auto& model = controller->tableModel();
    for (int row = 0; row < 2; ++row) {
        EXPECT_FALSE(model.index(row, 0).data(Qt::DecorationRole).isValid()) << row;
        clickRow(*controller, row);
        EXPECT_TRUE(controller->sheetThumbnailView()->pixmap().isNull()) << row;
    }
    // A small sheet is shown at its own size, never enlarged.
    EXPECT_EQ(model.index(2, 0).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(40, 40));
    EXPECT_EQ(model.decodedThumbnailCount(), 3);
}

TEST_F(PrintQueueWindowTest, OnlyTheThumbnailsOfVisibleRowsAreDecoded) {
    const SQLBlob jpeg = jobtests::jpegThumbnail(64, 48);
    for (int i = 0; i < 80; ++i) add({.name = "job " + std::to_string(i), .thumbnail = jpeg});
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    QTableView* table = controller->queueTableView();
    QTRY_VERIFY(controller->tableModel().decodedThumbnailCount() > 0);
    const int visibleRows = table->rowAt(table->viewport()->height() - 1) - table->rowAt(0) + 1;
    EXPECT_LE(controller->tableModel().decodedThumbnailCount(), visibleRows + 1);
    EXPECT_GT(visibleRows, 2);
    // Scrolling to the end decodes the rows that come into view, not the ones in between.
    const int decodedFirst = controller->tableModel().decodedThumbnailCount();
    table->scrollToBottom();
    QTRY_VERIFY(controller->tableModel().decodedThumbnailCount() > decodedFirst);
    EXPECT_LE(controller->tableModel().decodedThumbnailCount(), 2 * (visibleRows + 1));
}

TEST_F(PrintQueueWindowTest, ASceneThatMakesNothingOpensNoWindow) {
    shell::Storyboards::reset();
    EXPECT_EQ(PrintQueueWindowLauncher::showPrintQueue(), nullptr);
    shell::Storyboards::setInitialController("PrintQueueScene",
                                             [] { return std::make_unique<shell::ViewController>("x"); });
    shell::Storyboards::setController("PrintQueueScene", "PrintQueueViewController", [] { return nullptr; });
    EXPECT_EQ(PrintQueueWindowLauncher::showPrintQueue(), nullptr);
    EXPECT_TRUE(queuewindow::printQueueWindows().empty());
    // The identified controller serves when the initial one is something else.
    shell::Storyboards::setController("PrintQueueScene", "PrintQueueViewController",
                                      [] { return std::make_unique<PrintQueueViewController>(); });
    EXPECT_NE(PrintQueueWindowLauncher::showPrintQueue(), nullptr);
}

TEST_F(PrintQueueWindowTest, WithoutAWindowRemoveAsksNothingAndTheWorkerFindsNoWindow) {
    const auto id = add({.name = "a"});
    {
        PrintQueueViewController controller;
        controller.view();  // built, never put into a window
        EXPECT_EQ(controller.jobs().size(), 1u);
        controller.queueTableView()->selectRow(0);
        EXPECT_TRUE(controller.removeButton()->isEnabled());
        controller.removeJob();
        EXPECT_TRUE(prompter.alerts().empty());
        EXPECT_EQ(stored(id).status, "queued");

        // A media checkpoint needs a window: the job goes back and the queue pauses.
        worker->start();
        EXPECT_EQ(worker->state(), State::paused("Paused at media change"));
        EXPECT_EQ(stored(id).status, "queued");
    }
    // Once the controller is gone the worker has no delegate at all.
    worker->start();
    EXPECT_EQ(worker->state(), State::paused("Media confirmation needed \u2014 open the Print Queue window"));
    EXPECT_TRUE(prompter.alerts().empty());
}

}  // namespace

// The status line follows the selected job: a failure the worker paused on reads as the job's state once the job
// is retried or removed, and a finished print leaves the idle line.
TEST_F(PrintQueueWindowTest, TheStatusLineFollowsTheJobAfterRetryRemoveAndAFinishedPrint) {
    const auto id = add({.name = "portrait", .files = {(folder.path() / "gone.tif").string()}});
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    gate->open();
    prompter.pushAlertResponse({0});  // "Paper Loaded — Print"
    click(controller->startPauseButton());
    const std::string failure = "\"portrait\" failed: missing source file: gone.tif";
    QTRY_COMPARE(status(*controller), failure);
    clickRow(*controller, 0);
    EXPECT_EQ(status(*controller), failure);

    click(controller->retryButton());
    EXPECT_EQ(stored(id).status, "queued");
    EXPECT_EQ(status(*controller), "1 job(s) waiting.");

    // Failed once more, then removed: nothing left to say about it.
    click(controller->startPauseButton());
    QTRY_COMPARE(status(*controller), failure);
    clickRow(*controller, 0);
    prompter.pushAlertResponse({0});  // "Remove from Queue"
    click(controller->removeButton());
    EXPECT_EQ(stored(id).status, "draft");
    EXPECT_EQ(status(*controller), "Queue idle.");

    // A job that prints leaves the list, and the line says the queue is idle.
    const auto printed = add({.name = "landscape"});
    controller->reload();
    clickRow(*controller, 0);
    EXPECT_EQ(status(*controller), "1 job(s) waiting.");
    click(controller->startPauseButton());
    QTRY_COMPARE(stored(printed).status, std::string("done"));
    QTRY_COMPARE(status(*controller), std::string("Queue idle."));
    EXPECT_TRUE(controller->jobs().empty());
}

// At the window's opening size every column shows its text whole, or cut with the whole text as the cell's tool
// tip; the thumbnail column holds the whole thumbnail; no text names a window this program does not have.
TEST_F(PrintQueueWindowTest, AtItsOpeningSizeEveryColumnShowsItsContentOrItsToolTip) {
    add({.name = "portrait", .client = "Ada Moss", .media = "Platinum Rag 300", .paper = "US Letter (612x792 pt)",
         .thumbnail = jobtests::jpegThumbnail(320, 200)});
    add({.name = "a sheet with a name much longer than any column could hold at the window's opening size",
         .status = "failed", .reason = "missing source file: dune.tif", .paper = "A4 (595x842 pt)"});
    PrintQueueViewController* controller = open();
    ASSERT_TRUE(controller);
    QWidget* window = controller->view()->window();
    EXPECT_EQ(window->size(), testing_support::sizeOnScreen(*window, QSize(880, 420)));
    QTableView* table = controller->queueTableView();
    const auto& model = controller->tableModel();
    EXPECT_GE(table->columnWidth(0), print_layout_window::PrintQueueTableModel::thumbnailWidth);
    // Every column is within the view: nothing hides beyond a sideways scroll.
    EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width());
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 1; column < model.columnCount(); ++column) {
            const QModelIndex index = model.index(row, column);
            const QString text = index.data().toString();
            if (text.isEmpty()) continue;
            const QFontMetrics metrics(index.data(Qt::FontRole).value<QFont>());
            // The cell's room: its column less the view's text margins on both sides.
            const int room = table->visualRect(index).width() - 8;
            if (metrics.horizontalAdvance(text) <= room) continue;
            const QString tip = index.data(Qt::ToolTipRole).toString();
            EXPECT_TRUE(tip == text || (column == 6 && text.endsWith(tip)))
                << "row " << row << ", column " << column << " cut without its whole text: " << text.toStdString();
        }
    }
    // The paper names of ordinary jobs fit whole.
    const QModelIndex paper = model.index(0, 5);
    EXPECT_LE(QFontMetrics(paper.data(Qt::FontRole).value<QFont>()).horizontalAdvance(paper.data().toString()),
              table->visualRect(paper).width() - 8);
    EXPECT_EQ(controller->removeButton()->toolTip().toStdString(),
              "Take the job out of the queue without printing it; it stays in the job history");
    testing_support::keepScreenshot(*window, "print-queue-columns");
}
