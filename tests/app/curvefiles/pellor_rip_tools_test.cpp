// The RIP's tools through stand-in scripts under temporary roots: locating and running them, their messages,
// linting, installing, the plain-copy fallback and the two installation flows.
#include "app/curvefiles/pellor_rip_tools.h"

#include "support/test_support.h"

#include "shared/documents/chrome_profile_library.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompter.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace documents;

namespace fs = std::filesystem;
namespace tools = curvefiles::PellorRIPTools;
using curvefiles::PellorRIPQueue;
using testing_support::readText;
using testing_support::writeText;

namespace {

// Gives each test its own home folder with a bin folder for scripts, roots that point at it, and a
// queue whose curves lie in the same home. No tool and no queue folder exist at the start; tests
// that need one create it, and several rely on its absence.
class RIPToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Change a copy of the current roots, so that the ones not named here keep their values.
        // The two tool paths are set before any script exists, which is how a test gets the state
        // with the tools missing.
        platform::RootPaths roots = platform::Roots::current();
        roots.libraryPrinters = home.home() / "Library/Printers";
        roots.ripCurveLintTool = bin() / "pellor-curves";
        roots.ripQueueInstallTool = bin() / "pellor-queue";
        platform::Roots::set(roots);
        platform::createDirectories(bin());
        queue.name = "StudioRIP";
        queue.driver = "escp2-p800";
        queue.channels = 8;
        queue.inkCodes = {"K", "LK", "LLK"};
        queue.curvesRoot = (home.home() / "Curves").string();
    }

    fs::path bin() const { return home.home() / "bin"; }
    // The path is curvesRoot plus the queue's name, spelled out. It has to follow any change to
    // either value in SetUp.
    fs::path queueFolder() const { return home.home() / "Curves/StudioRIP"; }
    // A stand-in tool: records its arguments (one per line) beside itself, then runs `body`.
    void writeTool(const std::string& name, const std::string& body) {
        const fs::path path = bin() / name;
        // "$@" in quotes keeps an argument with spaces on one line, and $0 is the script's own
        // path, so the record for pellor-queue is pellor-queue.args. Each run overwrites the
        // record, so it shows the last call only.
        writeText(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
    }
    // The record outlives the script: writing a new tool or removing it leaves the old .args file
    // in place. Remove that file first when a test has to show that a tool did not run.
    std::string toolArguments(const std::string& name) const {
        const fs::path path = bin() / (name + ".args");
        return fs::exists(path) ? readText(path) : "<not run>";
    }
    // /usr/local/bin is searched as well and does not move with the roots. On a machine with the
    // tools there, a test cannot bring about the state in which they are missing.
    static bool toolsInstalledSystemWide() {
        return fs::exists("/usr/local/bin/pellor-queue") || fs::exists("/usr/local/bin/pellor-curves");
    }

    // A grayscale profile the queue's head accepts.
    static PellorChromeProfile grayProfile(const std::string& name) {
        GrayscaleV2Arguments arguments;
        arguments.name = name;
        // Two curves of 256 entries, in the order of the two markers below: K at 2000 and LK at
        // 900. The queue also has LLK, so the profile uses fewer inks than the head offers and is
        // still accepted.
        arguments.quad = {std::vector<double>(256, 2000), std::vector<double>(256, 900)};
        arguments.inkMarkers = {"# K Curve", "# LK Curve"};
        arguments.softProofLab = {CIELab(95, 0, 0), CIELab(5, 0, 0)};
        return PellorChromeProfile::grayscaleV2(arguments);
    }

    // Members are built in this order and destroyed in reverse. scopedPrompter refers to prompter,
    // so prompter must stay declared before it.
    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    PellorRIPQueue queue;
};

}  // namespace

TEST(PellorRIPToolsMessages, CleanMessageDropsToolPrefixesPathsAndEmptyLines) {
    struct Case {
        const char* name;
        std::string output;
        std::string expected;
    };
    // The prefixes are tried once each, the queue tool's first, and then a path is cut that starts
    // with / and runs to the first ".pcp: ". So "pellor-curves: /tmp/x/Warm.pcp: channel K too
    // short" loses its prefix, then its path, and only the reason is left.
    const std::vector<Case> cases{
        {"queue tool prefix", "pellor-queue: no such queue", "no such queue"},
        {"curve tool prefix", "pellor-curves: bad curve", "bad curve"},
        {"both prefixes, queue first", "pellor-queue: pellor-curves: both", "both"},
        {"prefix only once", "pellor-queue: pellor-queue: twice", "pellor-queue: twice"},
        {"file path before .pcp", "pellor-curves: /tmp/x/Warm.pcp: channel K too short", "channel K too short"},
        {"first .pcp marker only", "/a/b.pcp: c.pcp: d", "c.pcp: d"},
        {"path without .pcp stays", "/a/b.quad: kept", "/a/b.quad: kept"},
        {"relative path stays", "x/Warm.pcp: kept", "x/Warm.pcp: kept"},
        {"empty lines vanish", "\none\n\n\ntwo\n", "one\ntwo"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tools::cleanMessage(c.output), c.expected) << c.name;
}

TEST(PellorRIPToolsMessages, PresetOptionsMatchTheResolutionByDriverName) {
    PellorRIPQueue queue;
    queue.resolutions = {{"720dpi", "720 DPI", "1440x720uni"}, {"1440dpi", "1440 DPI", "2880x1440sw"}};
    EXPECT_EQ(tools::presetOptions(queue, "Warm", true, std::nullopt),
              (std::vector<std::string>{"PellorCurveSet=Warm", "ColorModel=PellorGray16"}));
    // The last argument is the driver's name for a resolution, while the option needs the PPD's
    // choice. 2880x1440sw is found in the second entry and gives Resolution=1440dpi.
    EXPECT_EQ(tools::presetOptions(queue, "Warm", false, "2880x1440sw"),
              (std::vector<std::string>{"PellorCurveSet=Warm", "ColorModel=PellorGray8", "Resolution=1440dpi"}));
    // A driver resolution that the queue does not list adds no Resolution option, and the other
    // options are still given.
    EXPECT_EQ(tools::presetOptions(queue, "Warm", false, "5760x1440"),
              (std::vector<std::string>{"PellorCurveSet=Warm", "ColorModel=PellorGray8"}));
}

TEST_F(RIPToolsTest, FindsAndRunsTheToolsWithoutAShell) {
    if (toolsInstalledSystemWide()) GTEST_SKIP() << "the RIP's tools are installed in /usr/local/bin";
    // The roots name a path for the tool, but no file is there yet. run() answers the same state
    // with an empty optional, not with a failed status.
    EXPECT_FALSE(tools::toolPath("pellor-queue"));
    EXPECT_FALSE(tools::run("pellor-queue", {"x"}));
    // A name with folders in it is refused even though it leads back into bin, and so is an empty
    // one.
    EXPECT_FALSE(tools::toolPath("../bin/pellor-queue"));
    EXPECT_FALSE(tools::toolPath(""));

    writeText(bin() / "pellor-queue", "#!/bin/sh\necho never\n");  // not executable
    EXPECT_FALSE(tools::toolPath("pellor-queue"));

    writeTool("pellor-queue", "echo '  out line'\necho 'err line' >&2\nexit 4");
    EXPECT_EQ(tools::toolPath("pellor-queue"), bin() / "pellor-queue");
    // A shell would split the first argument, expand $HOME, run the part after the semicolon and
    // replace the star with file names.
    const auto run = tools::run("pellor-queue", {"a b", "$HOME;rm -rf /", "*"});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, 4);
    // Both streams end up in one text, trimmed at its ends: the two spaces before "out line" and
    // the last line break are gone.
    EXPECT_EQ(run->output, "out line\nerr line");
    EXPECT_EQ(toolArguments("pellor-queue"), "a b\n$HOME;rm -rf /\n*\n") << "arguments reach the tool unchanged";

    // The RIP's own bundle folder under the roots is found as well.
    platform::RootPaths roots = platform::Roots::current();
    // With the configured path empty, the script still in bin is no longer found, so the next hit
    // can only come from the bundle folder.
    roots.ripQueueInstallTool.clear();
    platform::Roots::set(roots);
    EXPECT_FALSE(tools::toolPath("pellor-queue"));
    const fs::path bundled = roots.libraryPrinters / "PellorRIP/PellorRIP.bundle/Contents/MacOS/pellor-queue";
    platform::createDirectories(bundled.parent_path());
    // copy_file carries the permission bits along on POSIX systems, and without the execute bit
    // the copy would not count as a tool.
    fs::copy_file(bin() / "pellor-queue", bundled);
    EXPECT_EQ(tools::toolPath("pellor-queue"), bundled);
}

TEST_F(RIPToolsTest, OutputThatIsNotUTF8ReadsAsEmptyAndAFailedStartGivesItsReason) {
    writeTool("pellor-queue", "printf 'installed \\377\\n'\nexit 0");
    const auto garbled = tools::run("pellor-queue", {});
    ASSERT_TRUE(garbled);
    EXPECT_EQ(garbled->status, 0);
    // The byte 377 octal, FF, never occurs in UTF-8. The whole text is then dropped, not just that
    // byte, while the exit status is kept.
    EXPECT_EQ(garbled->output, "");

    // An interpreter that does not exist: the program cannot be started.
    writeText(bin() / "pellor-queue", "#!/nonexistent/interpreter\n");
    const auto failed = tools::run("pellor-queue", {});
    ASSERT_TRUE(failed);
    // A tool that was found but could not be started still gives a result: status -1 and the
    // reason as output. The empty optional is kept for a tool that was not found, which callers
    // treat differently.
    EXPECT_EQ(failed->status, -1);
    EXPECT_NE(failed->output.find("cannot start"), std::string::npos) << failed->output;

    const auto install = tools::installCurves(home.home() / "x.pcp", queue);
    ASSERT_TRUE(install);
    EXPECT_FALSE(install->installed);
    EXPECT_NE(install->message.find("cannot start"), std::string::npos);
}

TEST_F(RIPToolsTest, LintAcceptsOnStatusZeroAndRefusesWithTheCleanedOutput) {
    if (toolsInstalledSystemWide()) GTEST_SKIP() << "the RIP's tools are installed in /usr/local/bin";
    // This check has to come before the first writeTool, while pellor-curves does not exist yet.
    EXPECT_EQ(tools::lint("/p/Warm.pcp", "escp2-p800"), tools::LintResult::toolsMissing());

    writeTool("pellor-curves", "echo 'pellor-curves: /p/Warm.pcp: input Gray has no curves'\nexit 2");
    // The tool's line passes through the same cleaning as above, so its prefix and the path up to
    // .pcp are gone.
    EXPECT_EQ(tools::lint("/p/Warm.pcp", "escp2-p800"), tools::LintResult::refused("input Gray has no curves"));
    EXPECT_EQ(toolArguments("pellor-curves"), "lint\n/p/Warm.pcp\n--driver\nescp2-p800\n");

    writeTool("pellor-curves", "echo fine\nexit 0");
    // With status 0 the output is ignored, so "fine" appears nowhere. Without a driver the
    // --driver option is left out along with its value.
    EXPECT_EQ(tools::lint("/p/Warm.pcp", std::nullopt), tools::LintResult::passed());
    EXPECT_EQ(toolArguments("pellor-curves"), "lint\n/p/Warm.pcp\n");
}

TEST_F(RIPToolsTest, InstallCurvesJudgesByTheOutputAndTheStatus) {
    struct Case {
        const char* name;
        std::string body;
        curvefiles::PellorRIPTools::InstallResult expected;
    };
    // The first flag needs "installed " with its space in the output, and the second needs the
    // first and status 0. Exit 1 after "installed Warm.pcp" is therefore still an installation,
    // whereas exit 0 after "unknown queue" is none.
    const std::vector<Case> cases{
        {"installed and refreshed",
         "echo 'pellor-queue: installed Warm.pcp'\nexit 0",
         {true, true, "installed Warm.pcp"}},
        {"installed, popup not refreshed",
         "echo 'installed Warm.pcp'\necho 'needs admin' >&2\nexit 1",
         {true, false, "installed Warm.pcp\nneeds admin"}},
        {"not installed", "echo 'pellor-queue: unknown queue'\nexit 0", {false, false, "unknown queue"}},
        {"the word without its space", "echo 'notinstalled'\nexit 0", {false, false, "notinstalled"}},
        // Both streams in one pipe: the message keeps the order the tool wrote its lines in.
        {"streams interleaved",
         "echo 'pellor-queue: checking Warm.pcp' >&2\necho 'installed Warm.pcp'\n"
         "echo 'pellor-queue: popup refresh needs admin' >&2\necho 'done'\nexit 1",
         {true, false, "checking Warm.pcp\ninstalled Warm.pcp\npopup refresh needs admin\ndone"}},
    };
    for (const auto& c : cases) {
        writeTool("pellor-queue", c.body);
        EXPECT_EQ(tools::installCurves("/p/Warm.pcp", queue), c.expected) << c.name;
    }
    // The record comes from the last case. The profile path need not exist, because these scripts
    // only print.
    EXPECT_EQ(toolArguments("pellor-queue"), "install-curves\nStudioRIP\n/p/Warm.pcp\n");
}

TEST_F(RIPToolsTest, CopyReplacesOnlyARegularFileInAnExistingQueueFolder) {
    const fs::path source = home.home() / "Warm.pcp";
    writeText(source, "new profile");
    const fs::path destination = queueFolder() / "Warm.pcp";

    // The queue folder does not exist yet. The copy fails with a message and must not create it.
    const auto missing = tools::copyIntoQueueFolder(source, queue);
    EXPECT_EQ(missing.kind, tools::CopyResult::Case::failed);
    EXPECT_FALSE(missing.message.empty());
    EXPECT_FALSE(fs::exists(queueFolder())) << "the queue folder is not created";

    platform::createDirectories(queueFolder());
    writeText(destination, "old profile");
    EXPECT_EQ(tools::copyIntoQueueFolder(source, queue), tools::CopyResult::copied());
    EXPECT_EQ(readText(destination), "new profile");

    // A symbolic link is never followed or replaced.
    const fs::path elsewhere = home.home() / "elsewhere.txt";
    writeText(elsewhere, "keep me");
    // create_symlink fails when something already has the name, so the plain file goes first.
    fs::remove(destination);
    fs::create_symlink(elsewhere, destination);
    const auto link = tools::copyIntoQueueFolder(source, queue);
    EXPECT_EQ(link.kind, tools::CopyResult::Case::failed);
    EXPECT_NE(link.message.find("not a plain file"), std::string::npos) << link.message;
    EXPECT_TRUE(fs::is_symlink(destination));
    EXPECT_EQ(readText(elsewhere), "keep me");

    // Nor is a folder removed.
    fs::remove(destination);
    platform::createDirectories(destination / "inside");
    EXPECT_EQ(tools::copyIntoQueueFolder(source, queue).kind, tools::CopyResult::Case::failed);
    EXPECT_TRUE(fs::is_directory(destination / "inside"));

    // Only the file's last component counts; a queue name that is not one component is refused.
    fs::remove_all(destination);
    EXPECT_EQ(tools::copyIntoQueueFolder(source, queue), tools::CopyResult::copied());
    PellorRIPQueue escaping = queue;
    // Joined to the curves root, this name would lead from Curves back up to the folder "outside"
    // in the home, which the last line shows was not created.
    escaping.name = "../outside";
    EXPECT_EQ(tools::copyIntoQueueFolder(source, escaping).kind, tools::CopyResult::Case::failed);
    EXPECT_FALSE(fs::exists(home.home() / "outside"));
}

TEST_F(RIPToolsTest, ProfileSaverInstallsThroughAPrivateTemporaryFolder) {
    // The stand-in keeps a copy of the file it was given and names the folder it lay in.
    writeTool("pellor-queue",
              "cp \"$3\" \"$0.received\"\ndirname \"$3\" > \"$0.folder\"\n"
              "echo \"pellor-queue: installed $(basename \"$3\") into $2\"\nexit 1");
    PellorChromeProfile profile = grayProfile("ignored");
    const auto report = curvefiles::PellorRIPProfileSaver::install(profile, "Warm Tone.quad", queue);
    // Warm Tone.quad loses its extension, its space becomes an underscore and .pcp is added. The
    // path is where the tool is expected to have put the file: this script copies nothing there.
    EXPECT_EQ(report.installedFile, queueFolder() / "Warm_Tone.pcp");
    EXPECT_EQ(report.message,
              "installed into StudioRIP; the Profile popup refreshes within about 30 seconds (an admin user "
              "refreshes it at once)");

    // dirname ends its output with a line break, which must go before the text is used as a path.
    const fs::path folder = platform::trimWhitespaceAndNewlines(readText(bin() / "pellor-queue.folder"));
    // rfind with position 0 looks at the start only, so 0 means that the folder name begins with
    // this prefix and the process id.
    EXPECT_EQ(folder.filename().string().rfind("PellorRIP-install-" + std::to_string(::getpid()) + "-", 0), 0u)
        << folder;
    EXPECT_FALSE(fs::exists(folder)) << "the temporary folder is removed afterwards";

    // Read the copy the script made, because the temporary file is gone by the time install()
    // returns.
    const auto received = PellorChromeProfileLibrary::load(bin() / "pellor-queue.received");
    ASSERT_TRUE(received);
    EXPECT_EQ(received->profileName, "Warm_Tone");
    EXPECT_EQ(received->name, "Warm_Tone");
    ASSERT_TRUE(received->device);
    // The driver, channels and inks come from the queue. All three inks are listed although the
    // profile has curves for only two.
    EXPECT_EQ(received->device->driver, "escp2-p800");
    EXPECT_EQ(received->device->channels, 8);
    EXPECT_EQ(received->device->inks, queue.inkCodes);
    EXPECT_EQ(profile.profileName, "ignored") << "the caller's profile is not changed";
}

TEST_F(RIPToolsTest, ProfileSaverReportsRefusalsProblemsAndTheCopyFallback) {
    // The tool refuses: its cleaned message, no file.
    writeTool("pellor-queue", "echo \"pellor-queue: $3: channel LK is empty\"\nexit 3");
    auto report = curvefiles::PellorRIPProfileSaver::install(grayProfile("Warm"), "Warm", queue);
    EXPECT_EQ(report, (curvefiles::PellorRIPProfileSaver::InstallReport{"channel LK is empty", std::nullopt}));

    // A profile made for another head: the problems, and the tool is not run.
    fs::remove(bin() / "pellor-queue.args");
    PellorChromeProfile foreign = grayProfile("Warm");
    foreign.setDevice(std::string("escp2-r3000"), 9, std::nullopt);
    report = curvefiles::PellorRIPProfileSaver::install(foreign, "Warm", queue);
    EXPECT_FALSE(report.installedFile);
    EXPECT_NE(report.message.find("made for escp2-r3000, this queue is escp2-p800"), std::string::npos)
        << report.message;
    EXPECT_EQ(toolArguments("pellor-queue"), "<not run>");

    // A return and not a skip: the checks above have already counted, and only the rest needs the
    // tools to be missing.
    if (toolsInstalledSystemWide()) return;
    fs::remove(bin() / "pellor-queue");
    report = curvefiles::PellorRIPProfileSaver::install(grayProfile("Warm"), "Warm", queue);
    EXPECT_FALSE(report.installedFile) << "tools missing and no queue folder: the copy fails";
    EXPECT_FALSE(report.message.empty());

    platform::createDirectories(queueFolder());
    report = curvefiles::PellorRIPProfileSaver::install(grayProfile("Warm"), "Warm", queue);
    EXPECT_EQ(report.installedFile, queueFolder() / "Warm.pcp");
    // The copy fallback has its own wording and leaves out the remark about an admin user.
    EXPECT_EQ(report.message, "copied into StudioRIP; the Profile popup refreshes within about 30 seconds");
    EXPECT_TRUE(PellorChromeProfileLibrary::load(queueFolder() / "Warm.pcp"));
}

TEST_F(RIPToolsTest, InstallAndReportShowsOneAlertPerOutcome) {
    const fs::path file = home.home() / "Saved Warm.pcp";
    // The content plays no part in these cases; the outcome turns on the tool and the queue
    // folder. The space in the file name stays, both in the alert and in the copied file, unlike
    // the name that install() builds.
    writeText(file, "{}");
    struct Case {
        const char* name;
        std::optional<std::string> tool;  // none: tools missing
        bool queueFolderExists;
        bool result;
        platform::AlertStyle style;
        std::string title;
        std::string message;  // a part of the informative text
    };
    const std::vector<Case> cases{
        {"installed and refreshed", "echo 'installed Saved Warm.pcp'\nexit 0", false, true,
         platform::AlertStyle::informational, "Installed into StudioRIP",
         "“Saved Warm” is in the print dialog's Profile popup for StudioRIP now."},
        {"installed, not refreshed", "echo 'installed x'\necho 'sudo needed' >&2\nexit 1", false, true,
         platform::AlertStyle::informational, "Installed into StudioRIP",
         "The profile is in the queue's folder and prints at once with -o PellorCurveSet=. Refreshing the Profile "
         "popup needs an admin user; the folder watcher refreshes it within about 30 seconds.\n\ninstalled "
         "x\nsudo needed"},
        {"refused without words", "exit 2", false, false, platform::AlertStyle::warning, "Not installed into StudioRIP",
         "pellor-queue reported a problem without a message."},
        {"tools missing, copied", std::nullopt, true, true, platform::AlertStyle::informational,
         "Copied into StudioRIP", "The PellorRIP tools were not found, so the file was copied into "},
        {"tools missing, no queue folder", std::nullopt, false, false, platform::AlertStyle::warning,
         "Could not copy into StudioRIP", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.tool && toolsInstalledSystemWide()) continue;
        // Start each case without the folder, so that a file copied in an earlier case cannot
        // satisfy the check at the end.
        fs::remove_all(queueFolder());
        if (c.queueFolderExists) platform::createDirectories(queueFolder());
        if (c.tool)
            writeTool("pellor-queue", *c.tool);
        else
            fs::remove(bin() / "pellor-queue");
        // A new prompter for each case takes the place of the fixture's, so the count below covers
        // this call's alerts alone. The ASSERT on that count also guards front(), which must not
        // be called on an empty list.
        platform::ScriptedPrompter alerts;
        platform::ScopedPrompter scoped(alerts);
        EXPECT_EQ(curvefiles::PellorRIPProfileSaver::installAndReport(file, queue), c.result);
        ASSERT_EQ(alerts.alerts().size(), 1u);
        const auto alert = alerts.alerts().front();
        EXPECT_EQ(alert.title, c.title);
        EXPECT_EQ(alert.style, c.style);
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"OK"}));
        // Only a part is compared, because the copied case goes on with a path from the temporary
        // home. An empty expected text is found at position 0 in any message, so the last case
        // checks just the title, style and button.
        EXPECT_NE(alert.message.find(c.message), std::string::npos) << alert.message;
        if (c.queueFolderExists) {
            EXPECT_TRUE(fs::exists(queueFolder() / "Saved Warm.pcp"));
        }
    }
}
