// Handing opened files from a second launch to the running instance, with two listeners in one process under
// distinct names; the sending side runs on its own thread while this one serves the event loop.
#include "app/shell/instance_forwarding.h"
#include "shell_test_support.h"

#include <QLocalSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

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
    testing_support::writeText(wedge, "CTI3\n");
    testing_support::writeText(photo, "jpeg");
    fs::create_directories(folder / "folder.ti3");

    EXPECT_TRUE(forward(first.forwarding.serverName(),
                        {wedge, "relative.ti3", folder / "folder.ti3", folder / "missing.ti3", photo}));
    EXPECT_TRUE(forward(second.forwarding.serverName(), {}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !first.received.empty() && !second.received.empty(); }, 5000));

    EXPECT_EQ(first.received, (Received{{wedge, photo}}));
    EXPECT_EQ(second.received, (Received{{}}));
    EXPECT_TRUE(shell_test::contains(
        home.logged("app"), "Opened-file forwarding: ignored 3 path(s) that are not absolute paths of existing files"));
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
