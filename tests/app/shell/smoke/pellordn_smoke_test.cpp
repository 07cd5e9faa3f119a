// The real PellorDN, started offscreen in a temporary home with a measurement file on its command line: it
// logs its launch line and routes the file once launching has finished; a second launch hands its file to the
// running one and ends with 0. The program is stopped by its process id.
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

TEST(PellorDNSmoke, StartsRoutesTheFileAndTakesASecondLaunchsFile) {
    testing_support::IsolatedHome home;
    const fs::path runtime = home.home() / "run";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    testing_support::ScopedEnv env("XDG_RUNTIME_DIR", runtime.string());
    env.set("QT_QPA_PLATFORM", "offscreen");
    const fs::path logs = *AppSupportPaths::logsDirectory();

    testing_support::writeText(home.home() / "wedge.ti3", "CTI3\n");
    testing_support::writeText(home.home() / "second.TI3", "CTI3\n");

    QProcess program;
    program.setProgram(QStringLiteral(PELLOR_APP_EXECUTABLE));
    program.setArguments({QStringLiteral("wedge.ti3")});  // relative to the working folder
    program.setWorkingDirectory(QString::fromStdString(home.home().string()));
    program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));

    // No linearization window exists in this build, so the file reaches the destination and is not taken.
    EXPECT_TRUE(waitForLine(logs, "| app | App launching v", program)) << breadcrumbs(logs);
    EXPECT_TRUE(waitForLine(logs, "| app | Opened file wedge.ti3: Linearization did not take it", program))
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
    EXPECT_TRUE(waitForLine(logs, "| app | Opened file second.TI3: Linearization did not take it", program))
        << breadcrumbs(logs);
    // The second launch did not start up on its own: one launch line only.
    const std::string text = breadcrumbs(logs);
    EXPECT_EQ(text.find("App launching v"), text.rfind("App launching v"));

    ASSERT_EQ(program.state(), QProcess::Running);
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    EXPECT_TRUE(program.waitForFinished(20000));
}

}  // namespace
