// The real PellorDN, started offscreen in a temporary home with a measurement file on its command line: it
// logs its launch line and routes the file to the linearization window once launching has finished; a second
// launch hands its file to the running one and ends with 0. The program is stopped by its process id.
#include "shared/documents/app_support_paths.h"
#include "support/test_support.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

using namespace documents;

namespace fs = std::filesystem;

namespace {

// Sanitizer builds start slowly.
constexpr int launchTimeoutMs = 90000;

std::string breadcrumbs(const fs::path& logs) {
    std::error_code error;
    if (!fs::exists(logs / "breadcrumbs.log", error)) return {};
    return testing_support::readText(logs / "breadcrumbs.log");
}

bool waitForLine(const fs::path& logs, const std::string& text, QProcess& program) {
    return QTest::qWaitFor(
               [&] {
                   return breadcrumbs(logs).find(text) != std::string::npos || program.state() == QProcess::NotRunning;
               },
               launchTimeoutMs) &&
           breadcrumbs(logs).find(text) != std::string::npos;
}

// A temporary home with its own runtime folder, where the program is started offscreen.
class PellorDNSmoke : public ::testing::Test {
protected:
    PellorDNSmoke() {
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        env.set("XDG_RUNTIME_DIR", runtime.string());
        env.set("QT_QPA_PLATFORM", "offscreen");
        logs = *AppSupportPaths::logsDirectory();
    }
    // Starts PellorDN in the home with the arguments.
    void start(QProcess& program, const QStringList& arguments) {
        program.setProgram(QStringLiteral(PELLOR_APP_EXECUTABLE));
        program.setArguments(arguments);
        program.setWorkingDirectory(QString::fromStdString(home.home().string()));
        program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start();
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    testing_support::IsolatedHome home;
    const fs::path runtime = home.home() / "run";
    testing_support::ScopedEnv env;
    fs::path logs;
};

TEST_F(PellorDNSmoke, StartsRoutesTheFileAndTakesASecondLaunchsFile) {
    // Real 21-step gray wedges as Argyll writes them; they load without an alert, which offscreen nobody could
    // answer.
    const std::string wedge =
        testing_support::readText(testing_support::fixture("app/linearization/argyll/gray_wedge.ti3"));
    testing_support::writeText(home.home() / "wedge.ti3", wedge);
    testing_support::writeText(home.home() / "second.TI3", wedge);

    QProcess program;
    start(program, {QStringLiteral("wedge.ti3")});  // relative to the working folder
    if (HasFatalFailure()) return;

    // The file reaches the linearization window, which loads it.
    EXPECT_TRUE(waitForLine(logs, "| app | App launching v", program)) << breadcrumbs(logs);
    EXPECT_TRUE(waitForLine(logs, "| app | Opened file wedge.ti3: Linearization took it", program))
        << breadcrumbs(logs);

    QProcess second;
    second.setProgram(QStringLiteral(PELLOR_APP_EXECUTABLE));
    second.setArguments({QString::fromStdString((home.home() / "second.TI3").string())});
    second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start();
    ASSERT_TRUE(second.waitForFinished(launchTimeoutMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The linearization window the first file opened is the key window now, and the router asks it first.
    EXPECT_TRUE(waitForLine(logs, "| app | Opened file second.TI3: the key window took it", program))
        << breadcrumbs(logs);
    // The second launch did not start up on its own: one launch line only.
    const std::string text = breadcrumbs(logs);
    EXPECT_EQ(text.find("App launching v"), text.rfind("App launching v"));
    const std::size_t taken = text.find("Opened file second.TI3");
    const std::size_t active = text.rfind("| ui | window active: ", taken);
    ASSERT_NE(active, std::string::npos);
    const std::string linearizationActive = "| ui | window active: 'Linearization' (v3LinearizationViewController)";
    EXPECT_EQ(text.compare(active, linearizationActive.size(), linearizationActive), 0) << text.substr(active, 80);

    ASSERT_EQ(program.state(), QProcess::Running);
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    EXPECT_TRUE(program.waitForFinished(20000));
}

// Files on the command line that are no regular files: a device that never ends and a FIFO named like a
// measurement, which nothing writes to. Both are named with the reason at once; the good file beside them still
// loads, so nothing waited on them.
TEST_F(PellorDNSmoke, SpecialFilesOnTheCommandLineAreRefusedAtOnce) {
    const fs::path fifo = home.home() / "pipe.ti3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testing_support::writeText(
        home.home() / "wedge.ti3",
        testing_support::readText(testing_support::fixture("app/linearization/argyll/gray_wedge.ti3")));

    QProcess program;
    start(program, {QStringLiteral("/dev/zero"), QStringLiteral("pipe.ti3"), QStringLiteral("wedge.ti3")});
    if (HasFatalFailure()) return;

    EXPECT_TRUE(waitForLine(logs, "| app | Opened file wedge.ti3: Linearization took it", program))
        << breadcrumbs(logs);
    const std::string text = breadcrumbs(logs);
    EXPECT_NE(text.find("Opened file refused: /dev/zero (it is a character device, not a file)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("/pipe.ti3 (it is a pipe (FIFO), not a file)"), std::string::npos) << text;

    ASSERT_EQ(program.state(), QProcess::Running);
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    EXPECT_TRUE(program.waitForFinished(20000));
}

}  // namespace
