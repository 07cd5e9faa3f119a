// Two plug-in runs can hit one ledger at the same moment, on a machine where the file does not exist yet: both
// must open, migrate, record and store without spurious failures, and versions must never repeat.
#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/curve_ledger.h"
#include "ledger_test_support.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

using namespace ledger;

namespace {

constexpr int statesPerProcess = 200;

PrintCondition sharedCondition() {
    return PrintCondition("Shared", {{"process", "Process", "salt", PrintCondition::FieldSource::userDeclared}});
}

// The child's whole life: wait for the start signal, then open the ledger, record the shared condition and store
// its states. Reports the first failure's text on the error pipe; exits 0 on success.
[[noreturn]] void child(const std::string& path, int startFd, int errorFd, int which) {
    char go = 0;
    if (::read(startFd, &go, 1) != 1) ::_exit(3);
    try {
        CurveLedger ledger(path);
        const auto record = ledger.record(sharedCondition());
        for (int i = 0; i < statesPerProcess; ++i) {
            const double lift = 0.001 * (which * statesPerProcess + i);
            const SampledCorrectionCurve curve({lift, 0.5, 1.0});
            ledger.importCurve(curve, PointCurve::identity(AdobeCameraRaw::curveGrid), record.code, std::nullopt,
                               std::string(which == 0 ? "first" : "second"), ProcessOrientation::positive);
        }
    } catch (const std::exception& error) {
        const std::string text = error.what();
        (void)!::write(errorFd, text.data(), text.size());
        ::_exit(1);
    }
    ::_exit(0);
}

TEST(CurveLedgerConcurrency, TwoProcessesStoreFourHundredDistinctVersions) {
    platform::TemporaryDirectory folder("ledger-concurrency");
    const std::string path = (folder.path() / "new.sqlite").string();

    int start[2];
    int errors[2];
    ASSERT_EQ(::pipe(start), 0);
    ASSERT_EQ(::pipe(errors), 0);
    std::vector<pid_t> children;
    for (int which = 0; which < 2; ++which) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            ::close(errors[0]);
            child(path, start[0], errors[1], which);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(errors[1]);
    // Both children are waiting on the pipe: release them together.
    ASSERT_EQ(::write(start[1], "gg", 2), 2);
    ::close(start[1]);

    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    std::string failures;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(errors[0], buffer, sizeof buffer)) > 0) failures.append(buffer, static_cast<std::size_t>(got));
    ::close(errors[0]);
    EXPECT_EQ(failures, "");

    ledger_testing::RawSQLite raw(path);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM lightroom_conditions"), 1);
    std::set<long long> versions;
    for (const auto& row : raw.rows("SELECT version FROM lightroom_curve_states")) versions.insert(std::stoll(*row[0]));
    ASSERT_EQ(versions.size(), 2u * statesPerProcess);
    EXPECT_EQ(*versions.begin(), 1);
    EXPECT_EQ(*versions.rbegin(), 2 * statesPerProcess);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM lightroom_curve_states WHERE note = 'first'"), statesPerProcess);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM lightroom_curve_states WHERE note = 'second'"), statesPerProcess);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 4);
    EXPECT_EQ(ledger_testing::sqliteTool(path, "PRAGMA integrity_check; PRAGMA foreign_key_check;"), "ok\n");
}

}  // namespace
