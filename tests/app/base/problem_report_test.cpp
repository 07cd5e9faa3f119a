// The problem report: the package it builds (checked as a real zip with unzip), the e-mail handed to a stub
// xdg-email on PATH, and the fallbacks.
#include "app/base/problem_report.h"
#include "app/base/crash_report.h"
#include "app/base/email_composer.h"
#include "app/base/process_facts.h"
#include "app/shell/desktop_test_support.h"
#include "platform/prompter.h"
#include "platform/settings.h"
#include "platform/tool_runner.h"
#include "app/shell/shell_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace base;

namespace fs = std::filesystem;
using desktop_test::writeFile;
using desktop_test::writeScript;
using testing_support::readText;

namespace {

// Derived from the fixture's clock, 09:26:53 UTC on 14 March 2025, with the milliseconds dropped.
// Times of 53.400 and 53.900 therefore give the same name.
const char* const kStaging = "Velmora-Diagnostics-2025-03-14_09-26-53";

// Treats NUL as a terminator, not a separator: "a\0b\0" gives {"a", "b"} with no empty part at the
// end, while an empty argument in the middle is kept as an empty string.
std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\0', start);
        // Without a further NUL, end is npos and the length becomes huge; substr cuts it to what
        // is left, so an unterminated last part is still returned.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// unzip, found before the tests narrow PATH down to their stubs.
const std::string& unzipTool() {
    // The static is filled on the first call and kept. That call has to come before PATH is
    // narrowed, otherwise the search would look only in the stub folder and fall back to the fixed
    // path.
    static const std::string tool = platform::findInPath("unzip").value_or("/usr/bin/unzip").string();
    return tool;
}

// Runs unzip with the arguments; fails the test when it does not succeed.
std::string unzip(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{unzipTool()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto result = platform::runTool(argv);
    // A function that returns a value cannot use ASSERT, so a failed run is recorded and the
    // caller goes on with whatever output there was.
    EXPECT_TRUE(result.succeeded()) << result.error << result.standardError << result.standardOutput;
    return result.standardOutput;
}

// The entry names `unzip -Z1` lists.
std::vector<std::string> zipEntries(const fs::path& zip) {
    // This listing mode prints bare names, one per line, and includes the entry for the folder
    // itself.
    return shell_test::splitLines(unzip({"-Z1", zip.string()}));
}

// A prompter and a file manager that note, in one list, what the user sees in which order.
class EventPrompter : public platform::ScriptedPrompter {
public:
    // Holds a reference to the caller's list, which must outlive the prompter.
    explicit EventPrompter(std::vector<std::string>& events) : events_(events) {}
    platform::AlertResponse alert(const platform::AlertRequest& request) override {
        // Noted before the scripted answer is given, so the entry takes its place after anything
        // the workspace has already recorded.
        events_.push_back("alert " + request.title);
        return ScriptedPrompter::alert(request);
    }

private:
    std::vector<std::string>& events_;
};

// Gives each test its own temporary folder, stub folder, model file and argument record, all below
// one test home. Tests get a reporter wired to these through reporter() and then look at files,
// events and log lines. The order of the members matters: events is built before the prompter that
// refers to it, and the prompter before the scope that installs it, so destruction runs safely in
// reverse.
class ProblemReport : public ::testing::Test {
protected:
    // The zone is set to UTC so that the times printed in reports and folder names match the UTC
    // instants the tests pass in.
    ProblemReport() : timeZone_("UTC"), prompter(events), scopedPrompter_(prompter) {
        // The workspace writes to the same list as the prompter, which lets a test compare the
        // order of "reveal" and "alert" entries directly.
        workspace.events = &events;
        fs::create_directories(tmp());
        writeFile(modelFile(), "Precision 5570\n");
        // PATH holds only the stub folder, so a mail program installed on this machine is never started.
        unzipTool();
        env_.set("PATH", stubs().string());
        fs::create_directories(stubs());
    }

    fs::path tmp() const { return shell.home().home() / "tmp"; }
    fs::path stubs() const { return shell.home().home() / "stubs"; }
    fs::path modelFile() const { return shell.home().home() / "product_name"; }
    fs::path recorded() const { return shell.home().home() / "xdg-email.argv"; }
    fs::path staging() const { return tmp() / kStaging; }
    fs::path zip() const { return tmp() / (std::string(kStaging) + ".zip"); }

    // An xdg-email on PATH that records its arguments (NUL-separated) and exits with `status`.
    void installMailStub(int status = 0) const {
        // Each argument is followed by a NUL because the mail body contains newlines, which could
        // not mark where an argument ends. The redirection truncates the file, so it holds the
        // latest run only. The script gets by with shell builtins, since PATH offers no other
        // commands.
        writeScript(stubs() / "xdg-email", "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + recorded().string() +
                                               "'\nexit " + std::to_string(status) + "\n");
    }

    // Each call makes a fresh reporter over the same folders. The time is fixed by value, so every
    // use of the clock within one report agrees; pass another instant to imitate a later report.
    SupportReporter reporter(DateStamps::Date now = shell_test::utc(2025, 3, 14, 9, 26, 53, 400)) {
        SupportReporter::Environment environment;
        environment.temporaryFolder = [this] { return tmp(); };
        environment.now = [now] { return now; };
        environment.hardwareModelFile = modelFile();
        environment.workspace = &workspace;
        return SupportReporter(environment);
    }

    // Crash reports named after their age in minutes, with that modification time.
    void makeCrashReport(const std::string& name, int minutesOld) const {
        const auto file = shell.crashReportsFolder() / name;
        writeFile(file, "crash " + name + "\n");
        // Has to follow the write, which would otherwise set the time back to now. Explicit ages
        // also keep files made in quick succession from tying when sorted by date.
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutesOld));
    }

    std::vector<std::string> loggedMessages() { return shell.logged("app"); }

    shell_test::ShellHome shell;
    shell_test::ScopedTimeZone timeZone_;
    testing_support::ScopedEnv env_;
    std::vector<std::string> events;
    desktop_test::RecordingWorkspace workspace;
    EventPrompter prompter;

private:
    platform::ScopedPrompter scopedPrompter_;
};

TEST_F(ProblemReport, SystemInformationNamesThisMachine) {
    // The kernel line is the one part that differs between machines, so it is taken from
    // ProcessFacts; the time and model come from the fixture.
    EXPECT_EQ(reporter().systemInfoText(),
              "Velmora Diagnostic Report\n"
              "Generated: 2025-03-14 09:26:53\n"
              "Variant:   PellorDN\n"
              "App:       1.0.0 (1)\n"
              "Linux:     " +
                  ProcessFacts::kernelVersionString() +
                  "\n"
                  "Hardware:  Precision 5570\n");
    EXPECT_EQ(reporter().folderTimestamp(), "2025-03-14_09-26-53");
}

TEST_F(ProblemReport, AMissingShortVersionReadsUnknown) {
    auto info = platform::BundleInfo::application();
    // Only the short version is cleared in the copy. The build number stays, which is why the
    // texts read "unknown (1)" while the subject, which carries no build number, ends in
    // "unknown".
    info.shortVersion.reset();
    desktop_test::ScopedBundleInfo bundle(info);
    EXPECT_THAT(reporter().systemInfoText(), ::testing::HasSubstr("\nApp:       unknown (1)\n"));
    EXPECT_EQ(SupportReporter::emailSubject(), "Velmora Problem Report (PellorDN unknown)");
    EXPECT_THAT(SupportReporter::emailBody(), ::testing::EndsWith("\n\n— Velmora PellorDN unknown (1)\n"));
}

TEST_F(ProblemReport, ReadsTheMachineModel) {
    // The model ends at the first newline or NUL, and an empty result or an absent file reads
    // "unknown". The explicit length 10 keeps the NUL and "junk" in the string, which a plain
    // literal would lose. The lone byte E9 is not valid UTF-8 and turns into the replacement
    // character, EF BF BD.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"Precision 5570\n", "Precision 5570"},
        {std::string("Board\0junk", 10), "Board"},
        {"\n", "unknown"},
        {"", "unknown"},
        {"Caf\xE9\n", "Caf\xEF\xBF\xBD"},
        {std::nullopt, "unknown"},
    };
    for (const auto& [text, expected] : cases) {
        // Clears the file left by the fixture or the previous case, so that the nullopt case
        // really finds none.
        fs::remove(modelFile());
        if (text) writeFile(modelFile(), *text);
        EXPECT_EQ(reporter().hardwareModel(), expected);
    }
}

TEST_F(ProblemReport, PackagesLogsContextAndTheThreeNewestCrashReports) {
    // A line still on the logger's queue reaches the package too.
    VLMLog::shared().log(VLMLogLevel::info, VLMLogCategory::app, "the line before the report");
    writeFile(shell.logsFolder() / "breadcrumbs.1.log", "older lines\n");
    writeFile(shell.appFolder() / "diagnostic-context.txt", "Measurement file: wedge.txt\n");
    // Of the five matching files, those aged 10, 20 and 30 minutes are packed and those aged 40
    // and 50 are left out. The three made after them are newer still, so a looser match on the
    // extension would push the expected ones out of the package.
    makeCrashReport("crash-50.txt", 50);
    makeCrashReport("crash-40.txt", 40);
    makeCrashReport("crash-30.txt", 30);
    makeCrashReport("crash-20.txt", 20);
    makeCrashReport("crash-10.txt", 10);
    makeCrashReport("crash-01.TXT", 1);  // not ours: extension in capitals
    makeCrashReport("crash-02.log", 2);
    makeCrashReport("crash-03.txt.gz", 3);

    const auto made = reporter().buildReportPackage();
    ASSERT_EQ(made, zip());
    // The staging folder stays after zipping, and the checks below compare the archive with it.
    EXPECT_TRUE(fs::is_directory(staging()));

    EXPECT_THAT(unzip({"-t", zip().string()}), ::testing::HasSubstr("No errors detected"));
    const auto entries = zipEntries(zip());
    ASSERT_FALSE(entries.empty());
    // The folder has an entry of its own ahead of its files, so unpacking yields one folder
    // instead of loose files.
    EXPECT_EQ(entries.front(), std::string(kStaging) + "/");
    const std::string top = std::string(kStaging) + "/";
    EXPECT_THAT(entries,
                ::testing::UnorderedElementsAre(top, top + "system-info.txt", top + "breadcrumbs.log",
                                                top + "breadcrumbs.1.log", top + "diagnostic-context.txt",
                                                top + "crash-10.txt", top + "crash-20.txt", top + "crash-30.txt"));
    // The archive holds the staged files as they are.
    EXPECT_EQ(unzip({"-p", zip().string(), top + "system-info.txt"}), readText(staging() / "system-info.txt"));
    EXPECT_EQ(unzip({"-p", zip().string(), top + "crash-10.txt"}), "crash crash-10.txt\n");
    EXPECT_EQ(unzip({"-p", zip().string(), top + "breadcrumbs.1.log"}), "older lines\n");
    EXPECT_THAT(unzip({"-p", zip().string(), top + "breadcrumbs.log"}),
                ::testing::HasSubstr(" | INFO | app | the line before the report\n"));
    // Nothing else is left in the temporary folder.
    std::set<fs::path> leftovers(fs::directory_iterator(tmp()), fs::directory_iterator{});
    EXPECT_EQ(leftovers, (std::set<fs::path>{staging(), zip()}));
}

TEST_F(ProblemReport, WithNothingToGatherTheZipHoldsOnlySystemInformation) {
    // A logger without a folder, so the Logs folder stays empty.
    VLMLog quiet(std::nullopt);
    // Declared after the quiet logger, so the shared logger is switched back before that object is
    // destroyed.
    VLMLog::ScopedShared scoped(quiet);
    // Clears out anything the home's own logger has already written; from here on the shared
    // logger has no folder to write to.
    fs::remove_all(shell.logsFolder());
    fs::create_directories(shell.logsFolder());
    ASSERT_TRUE(reporter().buildReportPackage());
    EXPECT_EQ(zipEntries(zip()),
              (std::vector<std::string>{std::string(kStaging) + "/", std::string(kStaging) + "/system-info.txt"}));
}

TEST_F(ProblemReport, TwoReportsInOneSecondShareTheStagingFolder) {
    makeCrashReport("crash-10.txt", 10);
    ASSERT_TRUE(reporter().buildReportPackage());

    // Both sources change between the two reports, which separates the two rules: system-info.txt
    // is written anew each time, whereas a crash report already staged is kept.
    writeFile(modelFile(), "Other Model\n");
    writeFile(shell.crashReportsFolder() / "crash-10.txt", "rewritten\n");
    // Half a second later but still within second 53, so the folder name and the zip name are the
    // same as before.
    ASSERT_TRUE(reporter(shell_test::utc(2025, 3, 14, 9, 26, 53, 900)).buildReportPackage());

    const std::string top = std::string(kStaging) + "/";
    EXPECT_THAT(readText(staging() / "system-info.txt"), ::testing::HasSubstr("Hardware:  Other Model\n"));
    EXPECT_EQ(readText(staging() / "crash-10.txt"), "crash crash-10.txt\n") << "a staged copy is not replaced";
    // The second zip replaces the first instead of being refused or given another name.
    EXPECT_THAT(unzip({"-p", zip().string(), top + "system-info.txt"}), ::testing::HasSubstr("Other Model"));
}

TEST_F(ProblemReport, OpensAnEmailWithTheZipAttached) {
    installMailStub();
    reporter().sendReport();

    const auto argv = splitNul(readText(recorded()));
    // The script's own name is not part of the record. Options come first and the recipient last,
    // as a plain argument without a flag.
    EXPECT_EQ(argv, (std::vector<std::string>{
                        "--subject", "Velmora Problem Report (PellorDN 1.0.0)", "--body",
                        "Please describe what you were doing when the problem happened.\n\nA diagnostic report is "
                        "attached (recent activity log, the data being worked on, and any crash report). It "
                        "contains file paths but no personal information beyond that.\n\n— Velmora PellorDN 1.0.0 "
                        "(1)\n",
                        "--attach", zip().string(), "support@velmora.example"}));
    EXPECT_TRUE(events.empty()) << "no alert, nothing revealed";
    const auto logged = loggedMessages();
    EXPECT_TRUE(shell_test::contains(logged, "SupportReporter: building problem report"));
    EXPECT_TRUE(shell_test::contains(logged, "SupportReporter: opened compose-email with attachment"));
    // The report's own first line reached the packaged log.
    EXPECT_THAT(readText(staging() / "breadcrumbs.log"), ::testing::HasSubstr("building problem report"));
}

TEST_F(ProblemReport, TheSupportAddressIsASetting) {
    installMailStub();
    platform::Settings::standard().set(SupportReporter::supportAddressKey, "help@example.org");
    reporter().sendReport();
    // The address is the final argument, so back() picks it out without depending on the texts
    // before it.
    EXPECT_EQ(splitNul(readText(recorded())).back(), "help@example.org");
}

TEST_F(ProblemReport, WithoutAMailProgramTheZipIsRevealedThenExplained) {
    // A program that exits with 3 must lead to the same fallback as having no program at all, so
    // both rounds share one set of expectations.
    for (const std::optional<int> stubStatus : {std::optional<int>(), std::optional<int>(3)}) {
        SCOPED_TRACE(stubStatus ? "xdg-email fails" : "no xdg-email on PATH");
        fs::remove(stubs() / "xdg-email");
        if (stubStatus) installMailStub(*stubStatus);
        // Events gather across rounds and are cleared here; the prompter's alerts are not, so the
        // code below takes the last one.
        events.clear();
        reporter().sendReport();
        // Revealing comes first because the wording of the alert depends on whether it worked.
        EXPECT_EQ(events, (std::vector<std::string>{"reveal " + zip().string(), "alert Email Not Available"}));
        const auto alert = prompter.alerts().back();
        EXPECT_EQ(alert.message,
                  "No email program could take the report, so it couldn't be attached automatically.\n\nThe "
                  "report has been shown in the file manager. Please email it to:\nsupport@velmora.example");
        EXPECT_TRUE(alert.buttons.empty()) << "one OK button";
        EXPECT_FALSE(alert.accessoryText);
    }
    // Checked after both rounds: starting the script is not enough for the success line, since an
    // exit status of 3 must not produce it.
    EXPECT_FALSE(shell_test::contains(loggedMessages(), "SupportReporter: opened compose-email with attachment"));
}

TEST_F(ProblemReport, AReportNoFileManagerShowedIsNeverSaidToBeRevealed) {
    // The reveal is still attempted, and so still appears in events, but it reports failure. The
    // alert then changes its sentence and carries the full path as accessory text, so the user can
    // find the zip by hand.
    workspace.answers = false;
    reporter().sendReport();
    EXPECT_EQ(events, (std::vector<std::string>{"reveal " + zip().string(), "alert Email Not Available"}));
    const auto alert = prompter.alerts().back();
    EXPECT_EQ(alert.message,
              "No email program could take the report, so it couldn't be attached automatically.\n\nThe report "
              "could not be shown in the file manager; its full path is in the details. Please email it to:\n"
              "support@velmora.example");
    EXPECT_EQ(alert.accessoryText, zip().string());
}

TEST_F(ProblemReport, AStagingFolderThatCannotBeMadeStopsTheReport) {
    installMailStub();
    struct Case {
        const char* what;
        // A function rather than a path, so each obstacle is set up only when its own case runs.
        std::function<fs::path()> makeTemporaryFolder;
    };
    const std::vector<Case> cases = {
        {"read-only temporary folder",
         [this] {
             // A read-only folder keeps root out too only on a read-only file system.
             if (::geteuid() == 0) return fs::path("/proc/self");
             const auto folder = shell.home().home() / "read-only";
             // The folder has to exist before its write permission is taken away; after that, no
             // staging folder can be created inside it.
             fs::create_directories(folder);
             ::chmod(folder.c_str(), 0555);
             return folder;
         }},
        {"a file in the way",
         [this] {
             // A path whose parent is a regular file cannot be created, so this case fails for
             // root as well.
             const auto file = shell.home().home() / "not-a-folder";
             writeFile(file, "x");
             return file;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        const fs::path folder = c.makeTemporaryFolder();
        // Built by hand because reporter() ties the temporary folder to the fixture's own. The
        // clock keeps its default, as nothing checked here contains a time.
        SupportReporter::Environment environment;
        environment.temporaryFolder = [folder] { return folder; };
        environment.workspace = &workspace;
        SupportReporter(environment).sendReport();
        // A single event shows that the failure stops the report before anything is revealed or a
        // second alert appears.
        EXPECT_EQ(events, std::vector<std::string>{"alert Could Not Build Report"});
        EXPECT_EQ(prompter.alerts().back().message,
                  "Something went wrong gathering the diagnostic files. Please try again, or email "
                  "support@velmora.example directly.");
        // A working mail stub is installed, so the absence of its record shows it was never
        // started.
        EXPECT_FALSE(fs::exists(recorded())) << "nothing is sent";
        const auto logged = loggedMessages();
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
            // Only the prefix is compared, because the rest of the line depends on which obstacle
            // was met.
            return line.starts_with("SupportReporter: could not create staging folder: ");
        }));
    }
}

TEST_F(ProblemReport, AZipThatCannotBeCopiedOutStopsTheReport) {
    installMailStub();
    // A folder with content where the zip should go cannot be replaced by a file.
    writeFile(zip() / "keep.txt", "x");
    reporter().sendReport();
    // The user sees the same alert as when staging fails; the log line checked below is what tells
    // the two causes apart.
    EXPECT_EQ(events, std::vector<std::string>{"alert Could Not Build Report"});
    const auto logged = loggedMessages();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
        return line.starts_with("SupportReporter: failed to copy zip out: ");
    }));
    // The folder in the way keeps its content: the failed copy does not clear the destination
    // first.
    EXPECT_EQ(readText(zip() / "keep.txt"), "x");
}

TEST_F(ProblemReport, ModificationDateOfAMissingFileIsTheDistantPast) {
    // The minimum date makes a missing file older than any real one, so it sorts last when the
    // newest files are wanted, and no error has to be handled.
    EXPECT_EQ(SupportReporter::modificationDate(tmp() / "missing"), DateStamps::Date::min());
    writeFile(tmp() / "file", "x");
    const auto now = std::chrono::system_clock::now();
    // The one-minute margin allows for the time between the calls and for converting between the
    // file clock and the system clock, while still catching a wrong epoch.
    EXPECT_LT(std::chrono::abs(SupportReporter::modificationDate(tmp() / "file") - now), std::chrono::minutes(1));
}

TEST(XdgEmailComposer, PassesEveryPartAsItsOwnArgument) {
    base::EmailDraft draft;
    draft.recipients = {"a@example.org"};
    // Quotes, a command substitution, a newline and a semicolon would all change meaning in a
    // shell command line. As separate arguments they must come through unchanged, and the
    // attachment path with a space must stay one argument.
    draft.subject = "$(touch /tmp/x) \"quoted\"";
    draft.body = "line one\nline two; rm -rf ~";
    draft.attachments = {"/tmp/with space/report.zip"};
    EXPECT_EQ(base::XdgEmailComposer("/stub/xdg-email").arguments(draft),
              (std::vector<std::string>{"/stub/xdg-email", "--subject", draft.subject, "--body", draft.body, "--attach",
                                        "/tmp/with space/report.zip", "a@example.org"}));
    // A program that cannot be started gives false, not an exception, so a caller can turn to
    // another way of delivering the report.
    EXPECT_FALSE(base::XdgEmailComposer("/no/such/xdg-email").compose(draft));
}

}  // namespace
