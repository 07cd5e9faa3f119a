// Files handed over by a second start of the real PellorDN to this running application (the real delegate, the
// desktop wiring, the real windows and real alerts): a refused or questioned file behaves as on every other road.
// Its alert answers the mouse, the keyboard and a screen reader, the window keeps what it held, and the next file
// handed over opens. Several files, or a hand-over while an alert is up, open one after another once the user has
// answered. The second start sends its files and ends at once, before the alert is answered.
#include "../linearization_window/linearization_window_support.h"
#include "app/linearization_window/linearization_window.h"
#include "app/print_layout_window/sheet_layout_view_controller.h"
#include "app/shell/app_delegate.h"
#include "app/shell/application.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/instance_forwarding.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/view_controllers.h"
#include "app/startup/desktop_wiring.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/qt_prompter.h"
#include "started_application.h"
#include "support/accessible_tree.h"
#include "support/modal_dialogs.h"
#include "support/printed_charts.h"
#include "support/quiet_launch.h"
#include "support/test_support.h"
#include "support/top_level_windows.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

using namespace linearization;
using namespace linearization_window;

namespace fs = std::filesystem;

namespace {

// Sanitizer builds start slowly, more so on a busy machine.
constexpr int secondStartMs = 90000;

enum class How { mouse, key, screenReader };

struct Answer {
    std::string title;   // of the alert expected
    QString button;      // the button the user takes
    How how = How::mouse;
};

// Takes `answer.button` of a message box as the user would.
void take(QMessageBox* box, const Answer& answer) {
    QPushButton* chosen = nullptr;
    for (QAbstractButton* button : box->buttons())
        if (button->text() == answer.button) chosen = qobject_cast<QPushButton*>(button);
    ASSERT_NE(chosen, nullptr) << answer.button.toStdString();
    switch (answer.how) {
        case How::mouse:
            QTest::mouseClick(chosen, Qt::LeftButton);
            break;
        case How::key:
            if (box->defaultButton() == chosen) {
                QTest::keyClick(box, Qt::Key_Return);
            } else if (box->escapeButton() == chosen) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                chosen->setFocus();
                QTest::keyClick(chosen, Qt::Key_Space);
            }
            break;
        case How::screenReader:
            QAccessible::queryAccessibleInterface(chosen)->actionInterface()->doAction(
                QAccessibleActionInterface::pressAction());
            break;
    }
}

class HandOver : public ::testing::Test {
protected:
    HandOver() : delegate(testing_support::quietLaunchServices()) {
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        env.set("XDG_RUNTIME_DIR", runtime.string());
        startup_test::startApplication(wiring, delegate, main);
        // As the application does: the running copy holds the lock and listens under the name a second start
        // looks for.
        claim = shell::InstanceClaim::tryClaim(shell::InstanceForwarding::defaultServerName());
        EXPECT_TRUE(claim && claim->held());
        forwarding = std::make_unique<shell::InstanceForwarding>(
            shell::InstanceForwarding::defaultServerName(), [this](const std::vector<fs::path>& files) {
                if (files.empty())
                    delegate.bringMainWindowForward();
                else
                    delegate.openFiles(files);
            });
        EXPECT_TRUE(forwarding->listen());
    }
    ~HandOver() override {
        forwarding.reset();
        startup_test::endApplication(wiring, main);
    }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path file = home.home() / name;
        testing_support::writeText(file, bytes);
        return file;
    }
    fs::path fixture(const std::string& name, const std::string& from) {
        return write(name, testing_support::readText(testing_support::fixture(from)));
    }

    // Starts PellorDN again with the files; it hands them over and ends.
    void secondStart(const std::vector<fs::path>& files) {
        auto program = startup_test::startAgain(files, home.home());
        ASSERT_TRUE(program->waitForStarted(10000));
        starts.push_back(std::move(program));
    }
    bool secondStartsEnded() const {
        for (const auto& program : starts)
            if (program->state() != QProcess::NotRunning) return false;
        return true;
    }
    void expectSecondStartsEndedWell() {
        for (const auto& program : starts) {
            EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program->exitCode(), 0) << "the running copy took the files";
        }
    }

    // Answers the alerts in turn, as they come; `seen` has the title of each alert answered.
    void answer(std::vector<Answer> answers) { pending.insert(pending.end(), answers.begin(), answers.end()); }
    void answerShown(QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            if (onPanel) onPanel(modal);
            return;
        }
        seen.push_back(box->text().toStdString());
        ASSERT_FALSE(pending.empty()) << "an alert no one expected: " << seen.back();
        const Answer next = pending.front();
        pending.erase(pending.begin());
        EXPECT_EQ(seen.back(), next.title);
        const std::function<void()> hook = onAlert;  // it may replace itself
        hook();
        take(box, next);
    }

    v3LinearizationViewController* linearization() const {
        for (QWidget* window : shell::ShellWindows::applicationWindows())
            if (auto* c = dynamic_cast<v3LinearizationViewController*>(shell::ShellWindows::contentViewController(window)))
                return c;
        return nullptr;
    }
    QString measurementName() const {
        auto* c = linearization();
        return c ? c->form().measurementFileNameTextField->text() : QString();
    }
    int readingRows() const {
        auto* c = linearization();
        const QAbstractItemModel* table = c ? c->form().originalMeasurementsTableView->model() : nullptr;
        return table ? table->rowCount() : -1;
    }
    void settle() {
        for (int round = 0; round < 4; ++round) {
            if (auto* c = linearization())
                if (SingleChannelLinearizationModel* model = c->model()) model->waitUntilIdle();
            QApplication::processEvents();
        }
    }
    // Serves the event loop (alerts included) until `done`, within the second start's time.
    bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, secondStartMs); }

    // The good wedge the window holds before each case.
    void holdWedge() {
        const fs::path wedge = fixture("wedge.ti3", "app/linearization/argyll/gray_wedge.ti3");
        secondStart({wedge});
        ASSERT_TRUE(until([&] { return secondStartsEnded() && measurementName() == "wedge.ti3"; }));
        settle();
        ASSERT_GT(readingRows(), 0);
    }

    testing_support::IsolatedHome home;
    const fs::path runtime = home.home() / "run";
    testing_support::ScopedEnv env;
    qt::QtPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    startup::DesktopWiring wiring;
    shell::AppDelegate delegate;
    std::unique_ptr<QMainWindow> main;
    std::optional<shell::InstanceClaim> claim;
    std::unique_ptr<shell::InstanceForwarding> forwarding;
    std::vector<std::unique_ptr<QProcess>> starts;
    std::vector<std::string> seen;
    std::vector<Answer> pending;
    std::function<void()> onAlert = [] {};
    std::function<void(QWidget*)> onPanel;
    testing_support::WhenModalShown answering{[this](QWidget* modal) { answerShown(modal); }};
};

constexpr const char* refusedTitle = "Failed to Load Measurement Data";

// The case that hung: a damaged measurement handed over while the window holds a wedge. Its alert closes by the
// mouse, the keyboard and a screen reader alike; the wedge stays; the next file handed over opens.
TEST_F(HandOver, ARefusedMeasurementsAlertClosesAndTheNextFileOpens) {
    holdWedge();
    if (HasFatalFailure()) return;
    const int rows = readingRows();
    const fs::path damaged = fixture("damaged.ti3", "measurement_corpus/lstar_letter_o.ti3");
    for (How how : {How::mouse, How::key, How::screenReader}) {
        SCOPED_TRACE(static_cast<int>(how));
        seen.clear();
        answer({{refusedTitle, "OK", how}});
        secondStart({damaged});
        ASSERT_TRUE(until([&] { return secondStartsEnded() && seen.size() == 1 && !QApplication::activeModalWidget(); }));
        settle();
        EXPECT_EQ(measurementName(), "wedge.ti3");
        EXPECT_EQ(readingRows(), rows);
    }
    const fs::path next = fixture("next.ti3", "app/linearization/argyll/gray_wedge.ti3");
    secondStart({next});
    ASSERT_TRUE(until([&] { return secondStartsEnded() && measurementName() == "next.ti3"; }));
    expectSecondStartsEndedWell();
    EXPECT_EQ(seen.size(), 1u);
}

// Each kind of file that asks or is refused, alone or with others, and a hand-over that comes while an alert is up.
TEST_F(HandOver, QuestionsRefusalsAndSeveralFilesOpenInTurn) {
    holdWedge();
    if (HasFatalFailure()) return;
    const int rows = readingRows();
    const fs::path damaged = fixture("damaged.ti3", "measurement_corpus/lstar_letter_o.ti3");
    const fs::path next = fixture("next.ti3", "app/linearization/argyll/gray_wedge.ti3");
    const fs::path separation =
        write("separation.txt", printed_charts::cgatsOfReadings(printed_charts::eightInkSeparation()));
    const fs::path notes = write("notes.png", "Exposure notes, not a picture.\n");
    const fs::path curve = fixture("warm_gray.quad", "shared/documents/warm_gray.quad");

    struct Case {
        const char* what;
        std::vector<fs::path> files;
        std::vector<Answer> answers;
        QString measurementAfter;  // the file the linearization window holds after
    };
    const Case cases[] = {
        {"a damaged measurement and a good one in one hand-over", {damaged, next}, {{refusedTitle, "OK", How::key}},
         "next.ti3"},
        {"a measurement that raises the different-screen question, cancelled",
         {separation},
         {{"Measurement File May Be for a Different Screen", "Cancel", How::screenReader}},
         "next.ti3"},
        {"an image the print layout refuses",
         {notes},
         {{"The image \u201Cnotes.png\u201D could not be added.", "OK", How::mouse}},
         "next.ti3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        starts.clear();
        answer(c.answers);
        secondStart(c.files);
        ASSERT_TRUE(until([&] {
            return secondStartsEnded() && seen.size() == c.answers.size() && !QApplication::activeModalWidget() &&
                   measurementName() == c.measurementAfter;
        }));
        settle();
        expectSecondStartsEndedWell();
        EXPECT_EQ(readingRows(), rows);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    // A curve file: it opens in the linearization window without a word.
    seen.clear();
    starts.clear();
    secondStart({curve});
    ASSERT_TRUE(until([&] {
        auto* c = linearization();
        return secondStartsEnded() && c && c->form().quadFileNameTextField->text().startsWith("warm_gray");
    })) << (linearization() ? linearization()->form().quadFileNameTextField->text().toStdString() : "no window");
    EXPECT_TRUE(seen.empty());

    // A hand-over while an alert is up: the second start ends at once, and its file waits for the answer.
    starts.clear();
    const fs::path again = fixture("again.ti3", "app/linearization/argyll/gray_wedge.ti3");
    bool heldDuringAlert = false;
    onAlert = [&] {
        onAlert = [] {};
        secondStart({again});
        heldDuringAlert = until([&] { return secondStartsEnded() && forwarding->waitingCount() == 1; }) &&
                          measurementName() == "next.ti3";
    };
    answer({{refusedTitle, "OK", How::screenReader}});
    secondStart({damaged});
    ASSERT_TRUE(until([&] { return secondStartsEnded() && seen.size() == 1 && measurementName() == "again.ti3"; }));
    EXPECT_TRUE(heldDuringAlert);
    expectSecondStartsEndedWell();
    EXPECT_EQ(seen, std::vector<std::string>{refusedTitle});
}

// A screen reader pressing File ▸ Open… hears back at once, while the panel it opens is up; the panel then
// answers as usual.
TEST_F(HandOver, AMenuItemThatOpensAPanelAnswersTheScreenReaderAtOnce) {
    QAccessibleInterface* item = accessible_tree::findNamed(QAccessible::queryAccessibleInterface(main.get()),
                                                            QStringLiteral("Open\u2026"));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->role(), QAccessible::MenuItem);
    bool panelShown = false;
    onPanel = [&](QWidget* panel) {
        panelShown = true;
        QTest::keyClick(panel, Qt::Key_Escape);
    };
    QElapsedTimer clock;
    clock.start();
    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    const qint64 replyMs = clock.elapsed();
    RecordProperty("replyMs", static_cast<int>(replyMs));
    EXPECT_LT(replyMs, 100);
    EXPECT_FALSE(panelShown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panelShown && !QApplication::activeModalWidget(); }, 10000));
}

}  // namespace
