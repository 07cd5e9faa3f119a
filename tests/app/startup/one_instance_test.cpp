// One PellorDN per user, whatever the timing: real second starts of the program meet this process as the running
// copy (the real listener, the real delegate, windows and lock), while it is busy, starting, quitting or has lost
// its listener, or meet a copy that never answers. Each file ends up opened once, counted from the print layout
// windows' sheets, and no second program runs beside the first.
#include "app/print_layout_window/sheet_layout_view_controller.h"
#include "app/shell/app_delegate.h"
#include "app/shell/instance_forwarding.h"
#include "app/shell/menu_additions.h"
#include "app/shell/view_controllers.h"
#include "app/base/forwarded_files_message.h"
#include "app/base/vlm_log.h"
#include "app/startup/desktop_wiring.h"
#include "platform/imaging/image_files.h"
#include "shared/documents/app_support_paths.h"
#include "platform/qt/qt_prompter.h"
#include "started_application.h"
#include "support/quiet_launch.h"
#include "support/test_support.h"

#include <QDBusConnection>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using shell::InstanceClaim;
using shell::InstanceForwarding;

namespace {

// Sanitizer builds start slowly, more so on a busy machine.
constexpr int startMs = 90000;
// The hand-over limit the second starts get here: long enough for a copy held 6 s, short enough that a copy that
// never answers is given up on soon.
constexpr int handOverLimitMs = 20000;

// A desktop notification service on a private session bus: what a second start tells the user arrives here.
class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList bodies;

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
                const QVariantMap&, int) {
        bodies << summary + QStringLiteral(": ") + body;
        return static_cast<uint>(bodies.size());
    }
};

class OneInstance;

struct Case {
    const char* name;
    void (*run)(OneInstance&);
};

class OneInstance : public ::testing::TestWithParam<Case> {
public:
    OneInstance() : delegate(testing_support::quietLaunchServices()) {
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        env.set("XDG_RUNTIME_DIR", runtime.string());
        env.set("PELLOR_HAND_OVER_LIMIT_MS", std::to_string(handOverLimitMs));
        startup_test::startApplication(wiring, delegate, main);
        serverName = InstanceForwarding::defaultServerName();
        // As the program does: the lock first, then the listener.
        claim = InstanceClaim::tryClaim(serverName);
        EXPECT_TRUE(claim && claim->held());
        forwarding = std::make_unique<InstanceForwarding>(serverName, [this](const std::vector<fs::path>& files) {
            if (files.empty())
                delegate.bringMainWindowForward();
            else
                delegate.openFiles(files);
        });
    }
    ~OneInstance() override {
        for (auto& program : starts) {
            if (program->state() == QProcess::NotRunning) continue;
            ::kill(static_cast<pid_t>(program->processId()), SIGKILL);
            program->waitForFinished(10000);
        }
        forwarding.reset();
        startup_test::endApplication(wiring, main);
    }

    // A picture the print layout places: each opening adds it to a sheet once more.
    fs::path picture(const std::string& name) {
        const fs::path path = home.home() / name;
        auto image = imaging::Image::create(40, 30, imaging::PixelFormat::gray8(), imaging::ColorTag::sRGB());
        for (int y = 0; y < 30; ++y) std::fill_n(image->rowAs<std::uint8_t>(y), 40, std::uint8_t(200));
        EXPECT_TRUE(imaging::writePNG(path, *image));
        return path;
    }

    // How often the file was opened here: the sheets of the print layout windows hold it that often.
    int openings(const fs::path& file) const {
        int count = 0;
        for (QWidget* window : shell::ShellWindows::applicationWindows())
            if (auto* sheet = dynamic_cast<print_layout_window::SheetLayoutViewController*>(
                    shell::ShellWindows::contentViewController(window)))
                for (const auto& image : sheet->sheetView()->document().images)
                    if (image.sourceURL.path() == file) ++count;
        return count;
    }
    // Opened here once, and still once after a moment in which a late second opening would show.
    void expectOpenedOnce(const fs::path& file) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return openings(file) > 0; }, startMs)) << file;
        QTest::qWait(1000);
        EXPECT_EQ(openings(file), 1) << file;
    }

    // Starts PellorDN again with the files, as the desktop does.
    QProcess* secondStart(const std::vector<fs::path>& files,
                          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        auto program = startup_test::startAgain(files, home.home(), environment);
        EXPECT_TRUE(program->waitForStarted(10000));
        starts.push_back(std::move(program));
        return starts.back().get();
    }
    bool ended(QProcess* program) const { return program->state() == QProcess::NotRunning; }
    bool waitEnded(QProcess* program) { return QTest::qWaitFor([&] { return ended(program); }, startMs); }
    void expectHandedOver(QProcess* program) {
        ASSERT_TRUE(waitEnded(program)) << "a second program runs";
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
    }
    // A program that took the instance's place: it stays, and takes what is handed to it.
    void expectRunsAsTheOneProgram(QProcess* program) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return ended(program) || InstanceForwarding::handOver(serverName, {}, std::chrono::seconds(5)) ==
                                             InstanceForwarding::HandOver::taken;
            },
            startMs));
        EXPECT_FALSE(ended(program));
    }
    // This process stops being the running copy: it no longer listens nor holds the lock.
    void leave() {
        forwarding->stop();
        claim.reset();
    }
    // Blocks this process's event loop, as a long piece of work on the main thread does: from the moment a
    // launch connects, for `hold`.
    void holdEventLoopOnceConnected(std::chrono::milliseconds hold) {
        const int listening = static_cast<int>(forwarding->findChild<QLocalServer*>()->socketDescriptor());
        QMetaObject::invokeMethod(
            forwarding.get(),
            [listening, hold] {
                pollfd waiting{listening, POLLIN, 0};
                EXPECT_EQ(::poll(&waiting, 1, startMs), 1);
                std::this_thread::sleep_for(hold);
            },
            Qt::QueuedConnection);
    }
    // Runs the event loop as the program does (QTest::qWaitFor sleeps between rounds, which serves a burst of
    // connections slower than the program would) until `done`.
    static bool serveUntil(const std::function<bool()>& done, int limitMs) {
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done()) loop.quit();
        });
        check.start(20);
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        loop.exec();
        return done();
    }
    // Everything this copy logged so far.
    std::string logged() { return logger.breadcrumbText(false, 1u << 24); }

    testing_support::IsolatedHome home;
    const fs::path runtime = home.home() / "run";
    testing_support::ScopedEnv env;
    base::VLMLog logger{documents::AppSupportPaths::logsDirectory()};
    base::VLMLog::ScopedShared scopedLogger{logger};
    qt::QtPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    startup::DesktopWiring wiring;
    shell::AppDelegate delegate;
    std::unique_ptr<QMainWindow> main;
    QString serverName;
    std::optional<InstanceClaim> claim;
    std::unique_ptr<InstanceForwarding> forwarding;
    std::vector<std::unique_ptr<QProcess>> starts;
};

// Writes a whole message from another thread; `hangUp` then closes at once, else the connection is held until
// `release` is set.
std::future<void> rawLaunch(const QString& name, const fs::path& file, bool hangUp, std::shared_future<void> release) {
    return std::async(std::launch::async, [name, file, hangUp, release] {
        QLocalSocket socket;
        socket.connectToServer(name);
        ASSERT_TRUE(socket.waitForConnected(5000));
        const std::string message = base::ForwardedFilesMessage::encode({file});
        socket.write(message.data(), static_cast<qint64>(message.size()));
        ASSERT_TRUE(socket.waitForBytesWritten(5000));
        if (!hangUp) release.wait();
        socket.abort();
    });
}

const Case cases[] = {
    {"BusyForSixSeconds",
     [](OneInstance& t) {
         ASSERT_TRUE(t.forwarding->listen());
         const fs::path file = t.picture("busy.png");
         // The second start connects and sends while this copy is held; it waits for the receipt.
         t.holdEventLoopOnceConnected(std::chrono::seconds(6));
         QProcess* start = t.secondStart({file});
         t.expectHandedOver(start);
         t.expectOpenedOnce(file);
     }},
    {"StillStartingWhenTheSecondStartComes",
     [](OneInstance& t) {
         // This copy has the lock but does not listen yet; the second start tries again until it does.
         const fs::path file = t.picture("early.png");
         QProcess* start = t.secondStart({file});
         QTest::qWait(3000);
         EXPECT_FALSE(t.ended(start));
         ASSERT_TRUE(t.forwarding->listen());
         t.expectHandedOver(start);
         t.expectOpenedOnce(file);
     }},
    {"TwoStartsInTheSameInstantWithNothingRunning",
     [](OneInstance& t) {
         t.leave();
         QProcess* first = t.secondStart({t.picture("first.png")});
         QProcess* second = t.secondStart({t.picture("second.png")});
         // One becomes the program and the other hands its file to it.
         ASSERT_TRUE(QTest::qWaitFor([&] { return t.ended(first) || t.ended(second); }, startMs));
         QProcess* handedOver = t.ended(first) ? first : second;
         QProcess* program = handedOver == first ? second : first;
         t.expectHandedOver(handedOver);
         t.expectRunsAsTheOneProgram(program);
     }},
    {"StartDuringQuit",
     [](OneInstance& t) {
         ASSERT_TRUE(t.forwarding->listen());
         // Quitting: the listener is closed at once; the windows take a moment to close before the process ends.
         t.forwarding->stop();
         const fs::path file = t.picture("quit.png");
         QProcess* start = t.secondStart({file});
         QTest::qWait(3000);
         // It waits: no program answers beside the one still quitting.
         EXPECT_FALSE(t.ended(start));
         EXPECT_EQ(InstanceForwarding::handOver(t.serverName, {}, std::chrono::seconds(2)),
                   InstanceForwarding::HandOver::nobody);
         t.claim.reset();
         // The old copy has gone: the start runs on its own with its file; nothing opened here.
         t.expectRunsAsTheOneProgram(start);
         EXPECT_EQ(t.openings(file), 0);
     }},
    {"ListenerClosedAtTheFileLimit",
     [](OneInstance& t) {
         // Idle connections are hung up on after a while; by then they have used up the files.
         t.forwarding->setSilenceLimit(std::chrono::seconds(4));
         ASSERT_TRUE(t.forwarding->listen());
         // 1,100 idle connections from another process: accepting fails at the usual limit, and Qt closes the
         // listener.
         const std::string socketPath = t.serverName.toStdString();
         const pid_t idle = ::fork();
         ASSERT_GE(idle, 0);
         if (idle == 0) {
             ::alarm(120);
             for (int i = 0; i < 1100; ++i) {
                 const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                 if (fd < 0) break;
                 sockaddr_un address{};
                 address.sun_family = AF_UNIX;
                 std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
                 if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::close(fd);
             }
             ::pause();
             ::_exit(0);
         }
         rlimit before{};
         ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
         rlimit limited = before;
         limited.rlim_cur = std::min<rlim_t>(1024, before.rlim_cur);
         ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
         const bool lost = t.serveUntil([&] { return !t.forwarding->isListening(); }, 30000);
         // Opened again once the idle connections have been hung up on.
         const bool back = t.serveUntil([&] { return t.forwarding->isListening(); }, 30000);
         ::kill(idle, SIGKILL);
         ::waitpid(idle, nullptr, 0);
         ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
         ASSERT_TRUE(lost);
         ASSERT_TRUE(back);
         // Said once files are to spare again (the line of the moment it closed may not be written at the limit).
         const std::string log = t.logged();
         const auto reopened = log.find("Opened-file forwarding: the listener closed by the system (");
         EXPECT_NE(reopened, std::string::npos);
         EXPECT_NE(log.find(") is listening again", reopened), std::string::npos);
         const fs::path later = t.picture("later.png");
         t.expectHandedOver(t.secondStart({later}));
         t.expectOpenedOnce(later);
     }},
    {"ALaunchThatHangsUpAtOnceIsNotOpened",
     [](OneInstance& t) {
         ASSERT_TRUE(t.forwarding->listen());
         const fs::path dropped = t.picture("dropped.png");
         // Its message waits on the socket while this copy is held; it has hung up before the receipt.
         t.holdEventLoopOnceConnected(std::chrono::milliseconds(500));
         rawLaunch(t.serverName, dropped, true, {}).get();
         QTest::qWait(2000);
         EXPECT_EQ(t.openings(dropped), 0);
         EXPECT_NE(t.logged().find("a launch hung up before its receipt"), std::string::npos);
         const fs::path next = t.picture("next.png");
         t.expectHandedOver(t.secondStart({next}));
         t.expectOpenedOnce(next);
         EXPECT_EQ(t.openings(dropped), 0);
     }},
    {"ALaunchThatHoldsItsConnection",
     [](OneInstance& t) {
         ASSERT_TRUE(t.forwarding->listen());
         const fs::path held = t.picture("held.png");
         std::promise<void> release;
         auto holder = rawLaunch(t.serverName, held, false, release.get_future().share());
         // It has its receipt and the file; while it holds on, the next start hands over as usual.
         t.expectOpenedOnce(held);
         const fs::path next = t.picture("next.png");
         t.expectHandedOver(t.secondStart({next}));
         t.expectOpenedOnce(next);
         release.set_value();
         holder.get();
         EXPECT_EQ(t.openings(held), 1);
     }},
    {"ARunningCopyThatNeverAnswers",
     [](OneInstance& t) {
         if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
         // A private session bus with a notification service for the second start to tell the user through.
         QProcess bus;
         bus.start(QStringLiteral("/usr/bin/dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
         ASSERT_TRUE(bus.waitForReadyRead(10000));
         const QString address = QString::fromUtf8(bus.readLine()).trimmed();
         Notifications notifications;
         {
             QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("notifications"));
             ASSERT_TRUE(connection.isConnected());
             ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                                   QDBusConnection::ExportAllSlots));
             ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
         }
         QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
         environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
         environment.insert(QStringLiteral("PELLOR_HAND_OVER_LIMIT_MS"), QStringLiteral("3000"));

         t.leave();
         QProcess* running = t.secondStart({});
         t.expectRunsAsTheOneProgram(running);
         ::kill(static_cast<pid_t>(running->processId()), SIGSTOP);
         const fs::path file = t.picture("unanswered.png");
         QProcess* start = t.secondStart({file}, environment);
         ASSERT_TRUE(t.waitEnded(start));
         EXPECT_EQ(start->exitCode(), 1);
         EXPECT_TRUE(QTest::qWaitFor([&] { return !notifications.bodies.isEmpty(); }, 10000));
         ASSERT_EQ(notifications.bodies.size(), 1);
         EXPECT_TRUE(notifications.bodies.front().contains(QStringLiteral("\u201Cunanswered.png\u201D")))
             << notifications.bodies.front().toStdString();
         EXPECT_FALSE(t.ended(running));
         ::kill(static_cast<pid_t>(running->processId()), SIGKILL);
         QDBusConnection::disconnectFromBus(QStringLiteral("notifications"));
         bus.kill();
         bus.waitForFinished(5000);
     }},
};

TEST_P(OneInstance, EachFileOpensOnceInOneProgram) {
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(Cases, OneInstance, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

#include "one_instance_test.moc"
