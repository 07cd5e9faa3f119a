// Handing opened files from a second launch to the running instance, with two listeners in one process under
// distinct names; the sending side runs on its own thread while this one serves the event loop.
#include "app/shell/instance_forwarding.h"
#include "app/base/forwarded_files_message.h"
#include "shell_test_support.h"

#include <QDialog>
#include <QLocalSocket>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using shell::InstanceForwarding;

namespace {

using Received = std::vector<std::vector<fs::path>>;

// Sends from another thread and serves this thread's event loop until the answer is in.
bool forward(const QString& name, const std::vector<fs::path>& files) {
    auto answer = std::async(std::launch::async, [&] {
        return InstanceForwarding::forwardToRunningInstance(name, files, std::chrono::seconds(5));
    });
    (void)QTest::qWaitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
    return answer.get();
}

struct Instance {
    Instance(const fs::path& folder, const std::string& name)
        : forwarding(QString::fromStdString((folder / name).string()),
                     [this](const std::vector<fs::path>& files) { received.push_back(files); }) {}
    Received received;
    InstanceForwarding forwarding;
};

TEST(InstanceForwarding, FilesReachTheInstanceListeningOnTheirName) {
    shell_test::ShellHome home;
    const fs::path folder = home.home().home();
    Instance first(folder, "first.sock");
    Instance second(folder, "second.sock");
    ASSERT_TRUE(first.forwarding.listen());
    ASSERT_TRUE(second.forwarding.listen());

    const fs::path wedge = folder / "wedge.ti3";
    const fs::path photo = folder / "photo.jpg";
    const fs::path empty = folder / "empty.ti3";
    const fs::path fifo = folder / "fifo.ti3";
    testing_support::writeText(wedge, "CTI3\n");
    testing_support::writeText(photo, "jpeg");
    testing_support::writeText(empty, "");
    fs::create_directories(folder / "folder.ti3");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // A folder, a FIFO (never opened: reading it would wait for a writer), a missing file and a relative path
    // are left out; a 0-byte file is a file, and its window says what is wrong with it.
    EXPECT_TRUE(forward(first.forwarding.serverName(),
                        {wedge, "relative.ti3", folder / "folder.ti3", fifo, empty, folder / "missing.ti3", photo}));
    EXPECT_TRUE(forward(second.forwarding.serverName(), {}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.received.size() == 3 && !second.received.empty(); }, 5000));
    QCoreApplication::processEvents();

    // One file at a time, in the order given, each once.
    EXPECT_EQ(first.received, (Received{{wedge}, {empty}, {photo}}));
    EXPECT_EQ(second.received, (Received{{}}));
    EXPECT_TRUE(shell_test::contains(
        home.logged("app"), "Opened-file forwarding: ignored 4 path(s) that are not absolute paths of existing files"));
}

// Opening a file may show an alert. The file is opened from the event loop, after the hand-over's socket has had
// its receipt and its slot has returned; while the alert is up, files handed over meanwhile only wait, and they
// open one after another once the user has answered: none lost, none opened twice. A panel the user has open
// holds them the same way.
TEST(InstanceForwarding, FilesOpenOneAtATimeOnceTheUserHasAnswered) {
    shell_test::ShellHome home;
    const fs::path folder = home.home().home();
    std::vector<fs::path> files;
    for (const char* name : {"damaged.ti3", "second.ti3", "third.ti3", "fourth.ti3", "fifth.ti3"}) {
        files.push_back(folder / name);
        testing_support::writeText(files.back(), "CTI3\n");
    }
    std::vector<fs::path> opened;
    std::size_t openedWhileAlertWasUp = 0;
    std::size_t waitingWhileAlertWasUp = 0;
    bool handedOverDuringAlert = false;
    QString name = QString::fromStdString((folder / "app.sock").string());
    InstanceForwarding forwarding(name, [&](const std::vector<fs::path>& handed) {
        ASSERT_EQ(handed.size(), 1u);
        opened.push_back(handed.front());
        if (handed.front() != files[0]) return;
        // The first file is refused with an alert; while the user reads it, two more files come.
        QMessageBox alert(QMessageBox::Warning, "Failed to Load Measurement Data", "damaged.ti3, line 11");
        QTimer::singleShot(0, &alert, [&] {
            handedOverDuringAlert = forward(name, {files[2], files[3]});
            QCoreApplication::processEvents();
            openedWhileAlertWasUp = opened.size();
            waitingWhileAlertWasUp = forwarding.waitingCount();
            alert.accept();
        });
        alert.exec();
    });
    ASSERT_TRUE(forwarding.listen());

    EXPECT_TRUE(forward(name, {files[0], files[1]}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.size() >= 4; }, 10000));
    EXPECT_TRUE(handedOverDuringAlert);
    EXPECT_EQ(openedWhileAlertWasUp, 1u);
    EXPECT_EQ(waitingWhileAlertWasUp, 3u);
    EXPECT_EQ(opened, (std::vector<fs::path>{files[0], files[1], files[2], files[3]}));

    // A panel the user has open (not one of ours): the file waits until it closes.
    QDialog panel;
    panel.setWindowTitle("Open");
    panel.setModal(true);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_TRUE(forward(name, {files[4]}));
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
    EXPECT_EQ(opened.size(), 4u);
    EXPECT_EQ(forwarding.waitingCount(), 1u);
    panel.reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.size() == 5; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.back(), files[4]);
    EXPECT_EQ(opened.size(), 5u);
}

// A launch that connects and sends half a message holds nothing up: a burst of fifty hand-overs goes through
// meanwhile, each file opened once and in order, and the half-told launch is hung up on after the limit.
TEST(InstanceForwarding, AHalfToldMessageHoldsNothingUpAndABurstArrivesWhole) {
    shell_test::ShellHome home;
    const fs::path folder = home.home().home();
    Instance running(folder, "app.sock");
    running.forwarding.setSilenceLimit(std::chrono::milliseconds(300));
    ASSERT_TRUE(running.forwarding.listen());
    std::vector<fs::path> files;
    for (int i = 0; i < 50; ++i) {
        files.push_back(folder / ("wedge-" + std::to_string(i) + ".ti3"));
        testing_support::writeText(files.back(), "CTI3\n");
    }

    const QString name = running.forwarding.serverName();
    auto halfTold = std::async(std::launch::async, [&] {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (!socket.waitForConnected(5000)) return false;
        const std::string message = base::ForwardedFilesMessage::encode({files.front()});
        socket.write(message.data(), static_cast<qint64>(message.size() / 2));
        socket.waitForBytesWritten(5000);
        return socket.waitForDisconnected(10000) && socket.bytesAvailable() == 0;
    });
    auto burst = std::async(std::launch::async, [&] {
        int taken = 0;
        for (const fs::path& file : files)
            taken += InstanceForwarding::forwardToRunningInstance(name, {file}, std::chrono::seconds(5)) ? 1 : 0;
        return taken;
    });
    const auto ready = [](auto& future) { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready(halfTold) && ready(burst) && running.received.size() >= 50; },
                                30000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(halfTold.get());
    EXPECT_EQ(burst.get(), 50);
    Received expected;
    for (const fs::path& file : files) expected.push_back({file});
    EXPECT_EQ(running.received, expected);
    EXPECT_TRUE(shell_test::contains(
        home.logged("app"), "Opened-file forwarding: a launch that sent no complete message in time was hung up on"));
}

// Quitting: files that came and were not opened yet are dropped (and named in the log as a count), and a later
// launch finds no one listening, so it opens its files itself.
TEST(InstanceForwarding, AfterStoppingNothingIsTakenOrOpened) {
    shell_test::ShellHome home;
    const fs::path folder = home.home().home();
    const fs::path file = folder / "wedge.ti3";
    testing_support::writeText(file, "CTI3\n");
    Instance running(folder, "app.sock");
    ASSERT_TRUE(running.forwarding.listen());
    QDialog panel;  // holds the file back
    panel.setModal(true);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_TRUE(forward(running.forwarding.serverName(), {file}));
    EXPECT_EQ(running.forwarding.waitingCount(), 1u);
    running.forwarding.stop();
    EXPECT_FALSE(running.forwarding.isListening());
    panel.reject();
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
    EXPECT_TRUE(running.received.empty());
    EXPECT_FALSE(InstanceForwarding::forwardToRunningInstance(running.forwarding.serverName(), {file},
                                                              std::chrono::milliseconds(500)));
    EXPECT_TRUE(shell_test::contains(home.logged("app"),
                                     "Opened-file forwarding: quitting before 1 handed-over file(s) were opened"));
}

TEST(InstanceForwarding, WithoutARunningInstanceNothingIsForwarded) {
    shell_test::ShellHome home;
    EXPECT_FALSE(InstanceForwarding::forwardToRunningInstance(
        QString::fromStdString((home.home().home() / "nobody.sock").string()), {}, std::chrono::milliseconds(500)));
}

TEST(InstanceForwarding, ALiveInstanceKeepsItsNameAndAStaleSocketIsReplaced) {
    shell_test::ShellHome home;
    const fs::path folder = home.home().home();
    Instance running(folder, "app.sock");
    ASSERT_TRUE(running.forwarding.listen());
    Instance intruder(folder, "app.sock");
    EXPECT_FALSE(intruder.forwarding.listen());
    EXPECT_TRUE(forward(running.forwarding.serverName(), {}));

    // A socket file left by an instance that ended: bound, never listened on, closed.
    const fs::path stale = folder / "stale.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, stale.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(stale));
    Instance restarted(folder, "stale.sock");
    EXPECT_TRUE(restarted.forwarding.listen());
    const fs::path file = folder / "a.txt";
    testing_support::writeText(file, "x");
    EXPECT_TRUE(forward(restarted.forwarding.serverName(), {file}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !restarted.received.empty(); }, 5000));
    EXPECT_EQ(restarted.received, (Received{{file}}));
}

TEST(InstanceForwarding, AMessageThatIsNotOursIsRefused) {
    shell_test::ShellHome home;
    Instance running(home.home().home(), "app.sock");
    ASSERT_TRUE(running.forwarding.listen());
    auto sent = std::async(std::launch::async, [&] {
        QLocalSocket socket;
        socket.connectToServer(running.forwarding.serverName());
        if (!socket.waitForConnected(5000)) return false;
        socket.write(QByteArray("GET / HTTP/1.0\r\n\r\n", 18));
        socket.waitForBytesWritten(5000);
        // The instance hangs up without a receipt.
        socket.waitForDisconnected(5000);
        return socket.bytesAvailable() == 0;
    });
    (void)QTest::qWaitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
    EXPECT_TRUE(sent.get());
    EXPECT_TRUE(running.received.empty());
}

// What a launch decides, against an instance that takes its files, one whose event loop is held past the limit,
// one that refuses while quitting, a lock held by an instance still starting, and nobody at all.
TEST(InstanceForwarding, ALaunchHandsOverWaitsOrRunsAsTheOneInstance) {
    using Outcome = InstanceForwarding::LaunchDecision::Outcome;
    shell_test::ShellHome home;
    const fs::path folder = home.home().home();
    const fs::path file = folder / "wedge.ti3";
    testing_support::writeText(file, "CTI3\n");
    struct Case {
        const char* what;
        bool listening;
        bool quitting;
        bool locked;
        int heldMs;  // the instance's event loop is blocked this long
        Outcome outcome;
        std::size_t opened;
    };
    const Case cases[] = {
        {"an instance busy for less than the limit", true, false, true, 600, Outcome::handedOver, 1},
        {"an instance busy for longer than the limit", true, false, true, 1800, Outcome::unanswered, 0},
        {"an instance that is quitting", true, true, true, 0, Outcome::unanswered, 0},
        {"an instance still starting", false, false, true, 0, Outcome::unanswered, 0},
        {"nobody", false, false, false, 0, Outcome::run, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance running(folder, "app.sock");
        std::optional<shell::InstanceClaim> claim;
        if (c.locked) claim = shell::InstanceClaim::tryClaim(running.forwarding.serverName());
        if (c.listening) ASSERT_TRUE(running.forwarding.listen());
        if (c.quitting) running.forwarding.stop();
        auto decision = std::async(std::launch::async, [&] {
            return InstanceForwarding::handOverOrClaim(running.forwarding.serverName(), {file},
                                                       std::chrono::milliseconds(1200));
        });
        // This thread serves the instance's event loop; held, it serves nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(c.heldMs));
        (void)QTest::qWaitFor([&] { return decision.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              10000);
        const auto decided = decision.get();
        EXPECT_EQ(decided.outcome, c.outcome);
        EXPECT_EQ(decided.claim.held(), c.outcome == Outcome::run);
        // A file whose launch gave up is not opened when the instance answers later either.
        for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
        QTest::qWait(100);
        EXPECT_EQ(running.received.size(), c.opened);
        // While a launch runs as the instance, no other may.
        if (decided.claim.held()) {
            EXPECT_FALSE(shell::InstanceClaim::tryClaim(running.forwarding.serverName()));
        }
    }
    EXPECT_EQ(shell::InstanceClaim::lockPath(QString::fromStdString((folder / "app.sock").string())),
              folder / "app.sock.lock");
}

TEST(InstanceForwarding, LaunchArgumentsBecomeAbsoluteFiles) {
    const auto files = InstanceForwarding::fileArguments(
        {"wedge.ti3", "-style", "../charts/a.tif", "/abs/b.csv", "", "--", "-dash.txt"}, "/home/me/work");
    EXPECT_EQ(files, (std::vector<fs::path>{"/home/me/work/wedge.ti3", "/home/me/charts/a.tif", "/abs/b.csv",
                                            "/home/me/work/-dash.txt"}));
}

TEST(InstanceForwarding, TheNameBelongsToTheUserAndLivesInTheRuntimeFolder) {
    shell_test::ShellHome home;
    const fs::path runtime = home.home().home() / "run";
    fs::create_directories(runtime);
    {
        testing_support::ScopedEnv env("XDG_RUNTIME_DIR", runtime.string());
        EXPECT_EQ(InstanceForwarding::defaultServerName().toStdString(),
                  (runtime / ("com.Rurizozovi.DerovevAzevud." + std::to_string(::getuid()))).string());
    }
    testing_support::ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(InstanceForwarding::defaultServerName().toStdString(),
              "com.Rurizozovi.DerovevAzevud." + std::to_string(::getuid()));
}

}  // namespace
