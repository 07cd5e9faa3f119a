// Saving .quad files and installing them through QuadToneRIP's installer. The installer is a small script
// (tests/fixtures/app/curvefiles/fake-quadinstall) placed under temporary roots and run by the real tool
// runner; each test scripts its output.
#include "app/curvefiles/quad_data_file.h"

#include "app/curvefiles/curve_files_workspace.h"
#include "curvefiles_test_support.h"
#include "support/test_support.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/notification_center.h"
#include "platform/prompter.h"
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

using curvefiles::QuadDataFile;
using curvefiles::QuadToneRIPLocations;
using Outcome = QuadDataFile::CurveInstallOutcome;
namespace fs = std::filesystem;
using testing_support::readText;
using testing_support::writeText;

namespace {

// Written out here instead of being taken from QuadDataFile, so that a changed wording fails the
// tests. The alert that install raises for a bad name says "contain only" where this text says
// "only contain"; InstallRefusals therefore spells out its own copy.
const std::string ruleText =
    "Curve names must be fewer than 40 characters, start with a letter, and only contain letters, numbers, "
    "underscores or dashes.";

// Notes the requests in call order and answers true, as if the desktop had obeyed. Nothing is
// opened on the machine that runs the tests, and a test can check which page, folder or file would
// have been shown.
class RecordingWorkspace : public curvefiles::Workspace {
public:
    bool openURL(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    bool openFolder(const fs::path& folder) override {
        folders.push_back(folder);
        return true;
    }
    bool revealFile(const fs::path& file) override {
        revealed.push_back(file);
        return true;
    }

    std::vector<std::string> urls;
    std::vector<fs::path> folders;
    std::vector<fs::path> revealed;
};

// Temporary system folders with the fake installer, a scripted prompter, a recording workspace and an
// observer of the install notification.
class QuadToneRIPSandbox : public ::testing::Test {
protected:
    // Starts from the current roots and replaces just the three that the installer code needs, so
    // the other roots keep their values. The PPD folder is created at once, but the driver folder
    // is not: until a test calls installDriver, QuadToneRIP counts as not installed.
    void SetUp() override {
        platform::RootPaths roots = platform::Roots::current();
        roots.libraryPrinters = root() / "Library/Printers";
        roots.cupsPPDFolder = root() / "ppd";
        roots.quadToneRIPInstaller = binFolder() / "quadinstall";
        platform::Roots::set(roots);
        platform::createDirectories(root() / "ppd");
        observer_ = platform::NotificationCenter::defaultCenter().addObserver(
            QuadDataFile::didInstallQuadCurveNotification, [this](const platform::Notification& notification) {
                // The pointer form of any_cast gives null for another type instead of throwing. A
                // notification whose object is not a std::string then shows up as a readable
                // mismatch in posted rather than as an exception inside the callback.
                const auto* name = std::any_cast<std::string>(&notification.object);
                posted.push_back(name ? *name : "<not a string>");
            });
    }

    // The system folders lie below the isolated home, so they belong to one test and a real driver
    // on the machine is not touched.
    fs::path root() const { return home_.home() / "system"; }
    fs::path driverFolder() const { return root() / "Library/Printers/QTR"; }
    fs::path binFolder() const { return driverFolder() / "bin"; }
    // The last component of this path is the printer's name. That is how install and the save
    // panel learn which printer a curve is for: .../quadtone/QuadP800 stands for the queue
    // QuadP800.
    fs::path curveFolder(const std::string& printer) const { return driverFolder() / "quadtone" / printer; }

    // Installs QuadToneRIP: the driver folder, the fake installer and the printer's curve folder.
    void installDriver(const std::string& printer = "QuadP800") {
        // The bin folder must exist before the script is copied into it. Call this once per test:
        // fs::copy_file throws when the target is already there.
        platform::createDirectories(binFolder());
        platform::createDirectories(curveFolder(printer));
        fs::copy_file(testing_support::fixture("app/curvefiles/fake-quadinstall"), binFolder() / "quadinstall");
        ::chmod((binFolder() / "quadinstall").c_str(), 0755);
    }
    // May be called again between runs of one test to change what the next run prints.
    void installerPrints(const std::string& output) { writeText(binFolder() / "output.txt", output); }
    // Replaces the installer by a shell script with this body.
    void installerScript(const std::string& body) {
        // The replacement takes the place of the recording script, so installerArguments has
        // nothing new to read unless the body itself writes argv.txt.
        writeText(binFolder() / "quadinstall", "#!/bin/sh\n" + body);
        ::chmod((binFolder() / "quadinstall").c_str(), 0755);
    }
    // The installer's arguments; none when it did not run.
    std::optional<std::vector<std::string>> installerArguments() const {
        // The file stays after a run and holds the latest one, so "none" is proof that the
        // installer did not run only as long as no earlier step of the same test ran it.
        const fs::path file = binFolder() / "argv.txt";
        if (!fs::exists(file)) return std::nullopt;
        auto lines = QuadDataFile::quadLines(readText(file));
        lines.pop_back();  // the final line feed
        // The arguments begin on the second line. A file of one leading line, then "P800" and a
        // line feed, splits into three items; the empty last one is popped and the first skipped,
        // which leaves {"P800"}.
        return std::vector<std::string>(lines.begin() + 1, lines.end());
    }

    std::vector<platform::AlertRequest> alerts() const { return prompter.alerts(); }

    // The order of these members matters. home_ comes first because root() lies inside it, and
    // prompter and workspace come before the scoped objects built from them. observer_ is declared
    // after posted and so is destroyed before it, which means its callback never has a dead vector
    // to write to.
    testing_support::IsolatedHome home_;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    RecordingWorkspace workspace;
    curvefiles::ScopedWorkspace scopedWorkspace{workspace};
    std::vector<std::string> posted;

private:
    platform::ObserverToken observer_;
};

// The smallest object that install accepts: a first line naming the inks and one channel heading
// per ink. Without the headings install gives up silently, as InstallRefusals shows.
QuadDataFile kcmyCurveFile() {
    QuadDataFile file;
    file.printerInfo = "## QuadToneRIP K,C,M,Y";
    file.inkList = QuadDataFile::channelHeaders({"K", "C", "M", "Y"});
    file.quadNotes = "made here";
    return file;
}

// One curve for each of the four inks of kcmyCurveFile. The counts have to agree, since a set with
// a single curve is refused with "Curve Is Missing Channels".
const QuadDataFile::Curves kcmyCurves(4, QuadDataFile::Curve(256, 1000.0));

}  // namespace

// ---------------------------------------------------------------------------------------------------- names, PPDs

TEST(QuadInstallerNames, CurveNameRule) {
    // The pair of 39 and 40 letters pins the length limit. Letters means ASCII letters: an
    // accented one fails both inside a name and at its start. A digit or a dash is fine later in
    // the name but not as its first character.
    const std::vector<std::pair<std::string, bool>> cases{
        {"a-1_b", true},
        {std::string(39, 'a'), true},
        {std::string(40, 'a'), false},
        {"1curve", false},
        {"my curve", false},
        {"my.curve", false},
        {"caf\u00e9", false},
        {"\u00e9t\u00e9", false},
        {"", false},
        {"-x", false},
        {"Z", true},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(QuadDataFile::isValidCurveName(name), valid) << name;
}

TEST(QuadInstallerNames, AnyNameIsMadeToPassTheRule) {
    // Shows the three repairs. A character outside the rule becomes an underscore, counted in
    // bytes, so the two UTF-8 bytes of the accented letter give "caf__". A name that does not
    // start with a letter gets "Curve_" in front, which also covers the empty name. A name that is
    // too long is cut to 39 characters.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"PtPd-K-", "PtPd-K-"},
        {"PtPd K.quad-", "PtPd_K_quad-"},
        {"1curve", "Curve_1curve"},
        {"-x", "Curve_-x"},
        {"", "Curve_"},
        {"caf\u00e9", "caf__"},
        {std::string(45, 'a'), std::string(39, 'a')},
    };
    for (const auto& [name, made] : cases) {
        EXPECT_EQ(QuadDataFile::validCurveName(name), made) << name;
        // Feeds the repaired name back to the checker, so the two functions cannot drift apart if
        // the rule changes.
        EXPECT_TRUE(QuadDataFile::isValidCurveName(QuadDataFile::validCurveName(name))) << name;
    }
}

TEST(QuadInstallerNames, ModelIsThePrinterWithoutQuad) {
    // "Quad" is taken out wherever it stands, not just at the front, and case counts: "AQuadBQuad"
    // gives "AB" while "quadP800" stays as it is. It follows that "Quad" and "QuadQuad" leave an
    // empty model, which installCurves has to refuse.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"QuadP800", "P800"}, {"P800", "P800"}, {"QuadQuadX", "X"}, {"AQuadBQuad", "AB"}, {"quadP800", "quadP800"},
    };
    for (const auto& [printer, model] : cases) EXPECT_EQ(QuadDataFile::modelForPrinter(printer), model) << printer;
}

TEST(QuadInstallerPpd, InkListLine) {
    using Inks = std::optional<std::vector<std::string>>;
    // The value is either the name of a known ink set or a comma list. Lists of four and ten inks
    // pass, lists of three and eleven do not. The space after "*%Inks" may be missing and blanks
    // around the value are dropped, but the marker must open its line, and set names are
    // case-sensitive. U+0085 and U+2028 end a line just as a line feed does.
    const std::vector<std::pair<std::string, Inks>> cases{
        {"*PPD-Adobe: \"4.3\"\n*%Inks PhotoCMYK7\n", Inks({"K", "C", "M", "Y", "LC", "LM", "LK"})},
        {"*%Inks PhotoCMYK8", Inks({"MK", "C", "M", "Y", "R", "B", "PK", "GL"})},
        {"*%Inks \tPhotoCMYK \t", Inks({"K", "C", "M", "Y", "LC", "LM"})},
        {"*%InksCMYK", Inks({"K", "C", "M", "Y"})},
        {"*%Inks K,C,M,Y,LC,LM,LK,LLK,V,MK\r\n", Inks({"K", "C", "M", "Y", "LC", "LM", "LK", "LLK", "V", "MK"})},
        {"x\u0085*%Inks K,C,M,Y\u2028y", Inks({"K", "C", "M", "Y"})},
        {"*%Inks K,C,M", std::nullopt},
        {"*%Inks K,C,M,Y,LC,LM,LK,LLK,V,MK,OR", std::nullopt},
        {"*%Inks K,C,M,Y,Light Cyan", std::nullopt},
        {"*%Inks K,C,,Y", std::nullopt},
        {"*%Inks photocmyk7", std::nullopt},
        {"*%Inks K,C,M\n*%Inks K,C,M,Y", std::nullopt},  // only the first line counts
        {" *%Inks K,C,M,Y", std::nullopt},
        {"*PPD-Adobe: \"4.3\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(QuadDataFile::ppdInkList(text), expected) << text;
}

TEST_F(QuadToneRIPSandbox, PpdInksOfAPrintQueue) {
    fs::copy_file(testing_support::fixture("app/curvefiles/quad-p800.ppd"), root() / "ppd/QuadP800.ppd");
    // The queue name plus ".ppd" is the file name looked for in the PPD folder, and PhotoCMYK7 in
    // the file expands to these seven inks.
    EXPECT_EQ(QuadDataFile::ppdInks("QuadP800"), (std::vector<std::string>{"K", "C", "M", "Y", "LC", "LM", "LK"}));
    EXPECT_EQ(QuadDataFile::ppdInks("QuadMissing"), std::nullopt);

    // A directory in place of the PPD cannot be read.
    platform::createDirectories(root() / "ppd/Folder.ppd");
    EXPECT_EQ(QuadDataFile::ppdInks("Folder"), std::nullopt);

    // The printer name never leaves the PPD folder.
    writeText(root() / "x.ppd", "*%Inks CMYK\n");
    // Both files exist and hold a usable ink line, placed where "../x" and "a/b" would lead from
    // the PPD folder. An empty result therefore means the name itself was refused, not that a file
    // was missing.
    writeText(root() / "ppd/a/b.ppd", "*%Inks CMYK\n");
    for (const std::string printer : {"../x", "a/b", "", ".", ".."}) {
        EXPECT_EQ(QuadDataFile::ppdInks(printer), std::nullopt) << printer;
    }
}

namespace {

// Runs `body` in a forked child that has dropped to the unprivileged `nobody` user (all ids, no extra groups)
// and gives its exit status: 0 when body returned true, 1 when it returned false, 2 when the ids could not be
// dropped. The child ends with _exit, so nothing of the parent's state is torn down twice.
int runAsNobody(const std::function<bool()>& body) {
    // Where the system has no such account, the customary number 65534 is used for both ids.
    const struct passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    // Output still in the buffers would be copied into the child, which could then write it a
    // second time.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // The order is essential: groups first, then the group id, then the user id, because a
        // process that has given up root may no longer change its groups. Real, effective and
        // saved ids are set together so that none is left to climb back with. The geteuid check
        // catches the case where the calls succeed but the process is still root.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0 ||
            ::geteuid() == 0)
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended; only then is it repeated.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal is reported as 128 plus the signal number, as shells do. A
    // segmentation fault, signal 11, gives 139 and cannot be taken for one of the three agreed
    // results.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// The scheduler keeps each queue's PPD 0640 root:lp; the ink list must reach a user who cannot open that
// file, through the print server. Root reads the file itself.
TEST(QuadInstallerPpdServer, InkListReachesRootAndAUserWhoCannotOpenThePpd) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    // A null server makes CUPS go back to its default, so a server chosen earlier in this process
    // does not decide where the queue is created.
    cupsSetServer(nullptr);
    // The PPD root points at the scheduler's own folder. The file that the scheduler writes for
    // the new queue is then the same one that ppdInks looks for.
    curvefiles_test::TemporaryRoots roots(std::filesystem::path(std::getenv("PELLOR_CUPS_DIR")) / "ppd");
    platform::TemporaryDirectory source("quad-ppd");
    std::string ppd = readText(testing_support::fixture("app/curvefiles/quadtone.ppd"));
    // Lines starting with "*%" are comments in a PPD, so the ink line adds nothing the scheduler
    // has to understand. The fixture must contain "*cupsVersion": if find came back empty-handed,
    // insert would throw std::out_of_range.
    ppd.insert(ppd.find("*cupsVersion"), "*%Inks PhotoCMYK7\n");
    writeText(source.path() / "quad.ppd", ppd);
    curvefiles_test::ServerQueue queue("QuadInks", source.path() / "quad.ppd", "Quad inks");
    const std::string name = queue.name();
    const std::vector<std::string> inks{"K", "C", "M", "Y", "LC", "LM", "LK"};
    const fs::path installed = roots.ppd(name + ".ppd");
    // The rest of the test depends on this file, so a scheduler that keeps its PPDs elsewhere
    // stops the test here with a plain message instead of failing further on.
    ASSERT_TRUE(fs::exists(installed)) << "the scheduler keeps the queue's PPD in its folder";

    // This process: the file when it can open it, the server otherwise.
    EXPECT_EQ(QuadDataFile::ppdInks(name), inks);

    if (::geteuid() != 0) {
        GTEST_SKIP() << "reading as another user needs root to drop the ids (this run is uid " << ::geteuid()
                     << "); the read above took this user's route";
    }
    // A child with dropped ids cannot open the scheduler's file, yet gets the list from the server.
    const int status = runAsNobody([&] {
        // Opening the file directly proves the premise first. If it worked, a correct ink list
        // would say nothing about the server route, so the child reports failure.
        const int fd = ::open(installed.c_str(), O_RDONLY);
        if (fd >= 0) {
            ::close(fd);
            return false;  // the file was readable: the server route was not exercised
        }
        // The child begins with a copy of the parent's CUPS state, so the choice of server is
        // reset here as well.
        cupsSetServer(nullptr);
        return QuadDataFile::ppdInks(name) == inks;
    });
    if (status == 2) GTEST_SKIP() << "could not drop to the nobody user with setresuid/setresgid";
    // Read by the parent, which is still root, just to show the file's mode and owner should the
    // check below fail; the mask keeps the permission bits and drops the file type.
    struct stat info {};
    ASSERT_EQ(::stat(installed.c_str(), &info), 0);
    EXPECT_EQ(status, 0) << "the unprivileged child did not get the ink list (PPD mode " << std::oct
                         << (info.st_mode & 07777) << std::dec << ", uid " << info.st_uid << ")";
}

TEST(QuadInstallerPpdServer, NoServerAndNoReadablePpdGiveNoInkList) {
    testing_support::IsolatedHome home;
    curvefiles_test::TemporaryRoots roots;
    // Points CUPS at a loopback port where no print server is expected, so the lookup fails at
    // once and does not reach a real scheduler on the machine.
    testing_support::ScopedEnv server("CUPS_SERVER", "127.0.0.1:1");
    // Drops a server remembered from an earlier test, so the variable set above takes effect.
    cupsSetServer(nullptr);
    EXPECT_EQ(QuadDataFile::ppdInks("QuadP800"), std::nullopt) << "no file, no server";
    // A gzip-compressed PPD is refused, not decompressed or read as text.
    writeText(roots.ppd("QuadGz.ppd"), std::string("\x1f\x8b\x08\x00", 4) + "*%Inks CMYK\n");
    // The four header bytes above are given with an explicit length because the last of them is
    // NUL, where a plain C string would end.
    EXPECT_EQ(QuadDataFile::ppdInks("QuadGz"), std::nullopt);
    // Resets the server once more, so that the dead address is not carried over into the tests
    // that follow.
    cupsSetServer(nullptr);
}

// ---------------------------------------------------------------------------------------------------- output

TEST(QuadInstallerOutput, ReportAndOutcomes) {
    // One output with every ending a listed curve can have here. A curve line is four spaces,
    // "Curve " and the name, and a complaint belongs to the curve line directly above it: Mine has
    // none, Other has the ink mismatch, 9bad the illegal name and Locked the failed copy.
    const std::string output =
        "QuadToneRIP installer\n"
        "    Curve Mine\n"
        "    Curve Other\n"
        "Inks mismatch: curve has LLK, printer has 7 inks\n"
        "    Curve 9bad\n"
        "Illegal curve name 9bad\n"
        "    Curve Locked\n"
        "Couldn't copy Locked\n"
        "done";
    const auto report = QuadDataFile::installerReport(QuadDataFile::quadLines(output));
    // The message is put together from two lines: the name comes from the curve line above, the
    // details from the text after "Inks mismatch: ". It ends with a line feed here, whereas the
    // reason that installOutcome gives for the same curve does not.
    EXPECT_EQ(report.mismatchMessages,
              std::vector<std::string>{"Inks mismatch in Other\ncurve has LLK, printer has 7 inks\n"});
    // An ink mismatch takes a curve off this list; the other complaints do not. 9bad and Locked
    // therefore count as confirmed here although installOutcome reports them as skipped, so a
    // caller who wants the fate of one curve must not rely on this list alone.
    EXPECT_EQ(report.confirmedNames, (std::vector<std::string>{"Mine", "9bad", "Locked"}));

    struct Case {
        std::string name;
        std::string output;
        Outcome expected;
    };
    // "Could not find valid inks" outranks the curve lines: it stops the whole run, so Mine is not
    // installed even though its line follows without a complaint. The reason is trimmed of the
    // blanks around it.
    const std::vector<Case> cases{
        {"Mine", output, Outcome::installed()},
        {"Other", output, Outcome::skipped("Inks mismatch in Other\ncurve has LLK, printer has 7 inks")},
        {"9bad", output, Outcome::skipped("Illegal curve name 9bad")},
        {"Locked", output, Outcome::skipped("Couldn't copy Locked")},
        {"Absent", output, Outcome::notListed()},
        {"Mine", "  Could not find valid inks in Broken.quad  \n    Curve Mine\n",
         Outcome::stopped("Could not find valid inks in Broken.quad")},
        // The curve's own line must be exact; a line merely holding it is another name.
        {"Mine", "x    Curve Mine\n", Outcome::notListed()},
        {"Mine", "    Curve Mine \n", Outcome::notListed()},
        // A complaint on the line after the last curve line, and output without a final line feed.
        {"Mine", "    Curve Mine\nIllegal", Outcome::skipped("Illegal")},
        {"Mine", "", Outcome::notListed()},
    };
    for (const Case& c : cases) EXPECT_EQ(QuadDataFile::installOutcome(c.name, c.output), c.expected) << c.name;
}

// ---------------------------------------------------------------------------------------------------- installCurves

TEST_F(QuadToneRIPSandbox, WithoutTheDriverTheDownloadPageIsOffered) {
    EXPECT_FALSE(QuadDataFile::isQuadToneRIPInstalled());
    // Queues the answer for the next alert: button 1, counted from 0 in {"OK", "Cancel"}.
    prompter.pushAlertResponse({1, false});  // Cancel
    EXPECT_FALSE(QuadDataFile::installCurves("QuadP800", std::string("Mine")));
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].title, "QuadToneRIP has not been installed");
    // Linux has no QuadToneRIP build: the text says where the driver was looked for and what can be done.
    EXPECT_EQ(alerts()[0].message,
              "QuadToneRIP has no Linux build. PellorDN looks for its driver in " + driverFolder().string() +
                  ", with the installer at " + (binFolder() / "quadinstall").string() +
                  ", and found none. Copy the curve file to a computer where QuadToneRIP runs and install it "
                  "there.\n\nClick OK to open the QuadToneRIP download page.");
    EXPECT_EQ(alerts()[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(alerts()[0].style, platform::AlertStyle::warning);
    EXPECT_TRUE(workspace.urls.empty());

    // "OK" opens the page the settings name.
    platform::Settings::standard().set(QuadToneRIPLocations::downloadPageKey, "https://example.test/qtr");
    // No answer is queued for this second alert. The prompter then takes the first button, OK, and
    // that is why a page is opened this time.
    EXPECT_FALSE(QuadDataFile::installCurves("QuadP800", std::nullopt));
    EXPECT_EQ(workspace.urls, std::vector<std::string>{"https://example.test/qtr"});
    EXPECT_FALSE(installerArguments());
    EXPECT_TRUE(posted.empty());

    // Without the setting the built-in address is used again. It is written out in the next line
    // so that a change to the default is noticed.
    platform::Settings::standard().remove(QuadToneRIPLocations::downloadPageKey);
    EXPECT_EQ(QuadToneRIPLocations::current().downloadPage, "https://www.quadtonerip.com/html/QTRdownload.html");
}

TEST_F(QuadToneRIPSandbox, InstallerRefusals) {
    installDriver();
    // Permission: the profiles folder of the model is opened.
    installerPrints("cp: /Library/Printers/QTR/quadtone/QuadP800: Operation not permitted\n");
    // The installer does start here, as its recorded argument shows, and the refusal is recognised
    // from the text it prints. The name of the curve plays no part in the alert, since nothing was
    // installed.
    EXPECT_FALSE(QuadDataFile::installCurves("QuadP800", std::string("Mine")));
    EXPECT_EQ(installerArguments(), std::vector<std::string>{"P800"});
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].title, "Please install curves manually");
    EXPECT_EQ(alerts()[0].message,
              "QuadToneRIP's installer was not permitted to write the curve folder " +
                  curveFolder("QuadP800").string() +
                  ", so nothing was installed. Copy the curve files from the /Applications/QuadToneRIP/Profiles/P800 "
                  "folder into it yourself, or run " +
                  (binFolder() / "quadinstall").string() + " P800 as a user who may write there.");
    EXPECT_EQ(alerts()[0].buttons, std::vector<std::string>{"OK"});
    // This folder does not lie under the temporary roots; the recording workspace merely notes it.
    // Its last part is the model, P800, and not the queue name QuadP800.
    EXPECT_EQ(workspace.folders, std::vector<fs::path>{"/Applications/QuadToneRIP/Profiles/P800"});

    // No PPD for the model.
    installerPrints("ALERT! **** Printer Description File (PPD) not found for P800\n");
    EXPECT_FALSE(QuadDataFile::installCurves("QuadP800", std::string("Mine")));
    ASSERT_EQ(alerts().size(), 2u);
    EXPECT_EQ(alerts()[1].title, "Printer Description File (PPD) has not been found for QuadP800");
    EXPECT_EQ(alerts()[1].message,
              "QuadToneRIP's installer at " + (binFolder() / "quadinstall").string() +
                  " found no Printer Description File (PPD) for the P800 in " + (root() / "ppd").string() +
                  ", so nothing was installed. Add the printer's QuadToneRIP queue first.\n\nClick OK to open the "
                  "QuadToneRIP download page.");
    EXPECT_EQ(alerts()[1].buttons, (std::vector<std::string>{"OK", "Cancel"}));
    // The unanswered alert counts as OK and opens the download page. No setting is stored in this
    // test, so it is the default one.
    EXPECT_EQ(workspace.urls, std::vector<std::string>{QuadToneRIPLocations::defaultDownloadPage});
}

TEST_F(QuadToneRIPSandbox, OutcomeOfTheNamedCurve) {
    installDriver();
    // 700 + 1 + 13 = 714 characters. The alert quotes the last 600, which start at offset 114: 586
    // times "x", the line feed and "end of output".
    const std::string longOutput = std::string(700, 'x') + "\nend of output";
    // The field installed is the expected return value of installCurves, and model is the single
    // argument that the installer should have received for this printer.
    struct Case {
        const char* name;
        std::string printer;
        std::string output;
        bool installed;
        platform::AlertStyle style;
        std::string title;
        std::string message;
        std::string model;
    };
    // The curve asked for is always Mine, and the other curves in the output must not change its
    // result: Old was refused, yet Mine still counts as installed and Old is just mentioned. The
    // advice under a reason depends on its kind, so a mismatch explains the inks, an illegal name
    // quotes the rule, and a failed copy stands alone.
    const std::vector<Case> cases{
        {"installed", "QuadP800", "Installing\n    Curve Mine\n", true, platform::AlertStyle::informational,
         "Installed \u201cMine\u201d for QuadP800.", "It is now in the QuadToneRIP curve list for this printer.",
         "P800"},
        {"installed, another curve refused", "QuadP800",
         "    Curve Old\nIllegal curve name Old\n    Curve Mine\n    Curve Fine\n", true,
         platform::AlertStyle::informational, "Installed \u201cMine\u201d for QuadP800.",
         "It is now in the QuadToneRIP curve list for this printer.\n\nQuadToneRIP skipped these other curves in the "
         "folder:\nOld",
         "P800"},
        {"inks mismatch", "P800", "    Curve Mine\nInks mismatch: 8 inks for a 7-ink printer\n", false,
         platform::AlertStyle::warning, "QuadToneRIP did not install \u201cMine\u201d for P800.",
         "Inks mismatch in Mine\n8 inks for a 7-ink printer\n\nThe curve's inks don't match this printer's, so it "
         "can't print with them. Save the curve into the Quad folder of the printer it was made for.",
         "P800"},
        {"illegal name", "QuadQuadX", "    Curve Mine\nIllegal curve name: Mine\n", false,
         platform::AlertStyle::warning, "QuadToneRIP did not install \u201cMine\u201d for QuadQuadX.",
         "Illegal curve name: Mine\n\n" + ruleText, "X"},
        {"couldn't", "QuadP800", "    Curve Mine\nCouldn't copy Mine\n", false, platform::AlertStyle::warning,
         "QuadToneRIP did not install \u201cMine\u201d for QuadP800.", "Couldn't copy Mine", "P800"},
        {"stopped", "QuadP800", "    Curve Mine\n  Could not find valid inks in Bad.quad\n", false,
         platform::AlertStyle::warning, "QuadToneRIP did not install any curves for QuadP800.", "", "P800"},
        {"not listed, short output", "QuadP800", "nothing here\n", false, platform::AlertStyle::warning,
         "QuadToneRIP did not install \u201cMine\u201d for QuadP800.",
         "The installer did not list the curve. Its output ends with:\nnothing here\n", "P800"},
        {"not listed, long output", "QuadP800", longOutput, false, platform::AlertStyle::warning,
         "QuadToneRIP did not install \u201cMine\u201d for QuadP800.",
         "The installer did not list the curve. Its output ends with:\n" + longOutput.substr(longOutput.size() - 600),
         "P800"},
    };
    for (const Case& c : cases) {
        // installDriver made the folder for QuadP800 only, while the cases also use P800 and
        // QuadQuadX.
        platform::createDirectories(curveFolder(c.printer));
        installerPrints(c.output);
        // The prompter keeps the alerts of earlier cases, so the count is compared with the one
        // before the call. One run must add exactly one alert.
        const std::size_t before = alerts().size();
        EXPECT_EQ(QuadDataFile::installCurves(c.printer, std::string("Mine")), c.installed) << c.name;
        EXPECT_EQ(installerArguments(), std::vector<std::string>{c.model}) << c.name;
        ASSERT_EQ(alerts().size(), before + 1) << c.name;
        // alerts() returns a copy. It is kept in a variable because a reference to the last
        // element of a temporary would dangle at the end of the statement.
        const auto all = alerts();
        const platform::AlertRequest& alert = all.back();
        EXPECT_EQ(alert.style, c.style) << c.name;
        EXPECT_EQ(alert.title, c.title) << c.name;
        EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"}) << c.name;
        // The name is turned into a std::string because comparing two char pointers with == would
        // compare addresses. The message of this case names the printer's folder under the
        // temporary root, so it is put together here and its entry in the table is left empty.
        if (std::string(c.name) == "stopped") {
            EXPECT_EQ(alert.message, "Could not find valid inks in Bad.quad\n\nA .quad file in " +
                                         (driverFolder() / "quadtone/QuadP800").string() +
                                         " has a first line QuadToneRIP can't read. Move that file out of the folder, "
                                         "then save again.");
        } else {
            EXPECT_EQ(alert.message, c.message) << c.name;
        }
    }
    EXPECT_TRUE(posted.empty());  // installCurves reports; the saving operations post
}

TEST_F(QuadToneRIPSandbox, AllCurvesOfAFolder) {
    installDriver();
    struct Case {
        const char* name;
        std::string output;
        bool installed;
        std::string title;
        std::string message;
    };
    // The message has one entry per listed curve, and one bad curve is enough to make the result
    // false. The installer has no complaint about 9x in the second case; that name is turned down
    // by the curve name rule itself. When no curve line is found, the end of the output is shown
    // instead.
    const std::vector<Case> cases{
        {"all installed", "    Curve One\n    Curve Two\n", true,
         "Successfully installed the following curves for QuadP800.", "One\nTwo\n"},
        {"one refused, one mismatched, one with a bad name",
         "    Curve One\nIllegal curve name One\n    Curve Two\nInks mismatch: wrong\n    Curve 9x\n", false,
         "Did not install following curves for QuadP800.",
         "One: Illegal curve name One\nTwo: Inks mismatch in Two\nwrong\n9x: " + ruleText + "\n"},
        {"nothing listed", "QuadToneRIP: nothing to do\n", false, "Did not install following curves for QuadP800.",
         "The installer did not list any curve. Its output ends with:\nQuadToneRIP: nothing to do\n"},
    };
    for (const Case& c : cases) {
        installerPrints(c.output);
        const std::size_t before = alerts().size();
        // No curve name means that the whole folder is judged.
        EXPECT_EQ(QuadDataFile::installCurves("QuadP800", std::nullopt), c.installed) << c.name;
        ASSERT_EQ(alerts().size(), before + 1) << c.name;
        EXPECT_EQ(alerts().back().title, c.title) << c.name;
        EXPECT_EQ(alerts().back().message, c.message) << c.name;
        EXPECT_EQ(alerts().back().style,
                  c.installed ? platform::AlertStyle::informational : platform::AlertStyle::warning);
    }
}

TEST_F(QuadToneRIPSandbox, UnsafePrinterNamesRunNothingAndSaySo) {
    installDriver();
    // The script would confirm Mine, so a false result below can only come from the check of the
    // printer's name.
    installerPrints("    Curve Mine\n");
    // The names fail for different reasons: a path separator, an empty name, a name that leaves no
    // model once "Quad" is removed, and "Quad..", whose model would be "..". The last one is built
    // with an explicit length of 3, since its NUL would otherwise end the string after "a".
    const std::vector<std::string> printers{"../x", "a/b", "", "Quad", "QuadQuad", "Quad..", std::string("a\0b", 3)};
    for (const std::string& printer : printers) {
        const std::size_t before = alerts().size();
        EXPECT_FALSE(QuadDataFile::installCurves(printer, std::string("Mine"))) << printer;
        // Every failure ends in exactly one alert, never a silent false.
        ASSERT_EQ(alerts().size(), before + 1) << printer;
        EXPECT_EQ(alerts().back().title, "Could not install curves for " + printer + ".");
        EXPECT_EQ(alerts().back().style, platform::AlertStyle::warning);
    }
    // The check comes after the whole loop: not one of the names got as far as starting the
    // installer.
    EXPECT_FALSE(installerArguments());

    // A queue named only "Quad" names no model: the alert says what a QuadToneRIP queue name looks like.
    EXPECT_FALSE(QuadDataFile::installCurves("Quad", std::nullopt));
    EXPECT_EQ(alerts().back().message,
              "QuadToneRIP's installer needs the printer model, and the print queue \u201cQuad\u201d names none. "
              "QuadToneRIP print queues are named \u201cQuad\u201d followed by the model, for example Quad3880.");
    // The first alert belongs to "../x". Its text speaks of a folder name, while the one for
    // "Quad" explains how queue names are formed.
    EXPECT_EQ(alerts()[0].message, "\u201c../x\u201d is not the name of a QuadToneRIP printer folder.");
}

// The installer writes curve lines on standard output and complaints on standard error; both reach one pipe in
// the order written, so a complaint stays under the curve it is about.
TEST_F(QuadToneRIPSandbox, BothStreamsAreReadInTheOrderTheInstallerWrote) {
    installDriver();
    // The complaint about OldCurve goes to the other stream between two curve lines. Were the
    // streams read one after the other, it would end up below MyCurve and the wrong curve would be
    // refused.
    installerScript(
        "echo '    Curve OldCurve'\n"
        "echo 'Inks mismatch: curve has K,C,M,Y,LC,LM, printer has K,C,M,Y' >&2\n"
        "echo '    Curve MyCurve'\n");
    EXPECT_EQ(QuadDataFile::runInstaller("P800"),
              "    Curve OldCurve\nInks mismatch: curve has K,C,M,Y,LC,LM, printer has K,C,M,Y\n    Curve MyCurve\n");

    // Runs the script afresh. OldCurve's mismatch shows up only as a remark, because the question
    // was about MyCurve.
    EXPECT_TRUE(QuadDataFile::installCurves("QuadP800", std::string("MyCurve")));
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].title, "Installed \u201cMyCurve\u201d for QuadP800.");
    EXPECT_EQ(alerts()[0].message,
              "It is now in the QuadToneRIP curve list for this printer.\n\nQuadToneRIP skipped these other curves in "
              "the folder:\nOldCurve");

    // The refused curve itself is told why.
    EXPECT_FALSE(QuadDataFile::installCurves("QuadP800", std::string("OldCurve")));
    EXPECT_EQ(alerts().back().title, "QuadToneRIP did not install \u201cOldCurve\u201d for QuadP800.");
    // Just the beginning is compared; the advice that follows is checked word for word in
    // OutcomeOfTheNamedCurve.
    EXPECT_TRUE(alerts().back().message.starts_with(
        "Inks mismatch in OldCurve\ncurve has K,C,M,Y,LC,LM, printer has K,C,M,Y\n\nThe curve's inks don't match"))
        << alerts().back().message;
}

TEST_F(QuadToneRIPSandbox, InterleavedInvalidUTF8IsRepairedInPlace) {
    installDriver();
    // The doubled backslashes reach the shell as single ones, and its printf turns the octal
    // numbers into raw bytes. One bad pair goes to standard error and one lone byte to standard
    // output, so both streams carry invalid text.
    installerScript(
        "echo '    Curve Mine'\n"
        "printf 'Inks mismatch: \\377\\376 odd\\n' >&2\n"
        "printf '    Curve Caf\\303\\n'\n"
        "echo '    Curve Good'\n");
    // The two stray bytes become one replacement character each. \303 opens a two-byte sequence
    // that never ends; it is replaced as well, but the line feed after it survives. Otherwise
    // "Curve Good" would be glued to the line before and no longer count as a curve line.
    EXPECT_EQ(QuadDataFile::runInstaller("P800"),
              "    Curve Mine\nInks mismatch: \xEF\xBF\xBD\xEF\xBF\xBD odd\n    Curve Caf\xEF\xBF\xBD\n    Curve Good\n");
    EXPECT_FALSE(QuadDataFile::installCurves("QuadP800", std::string("Mine")));
    EXPECT_TRUE(alerts().back().message.starts_with("Inks mismatch in Mine\n\xEF\xBF\xBD\xEF\xBF\xBD odd"))
        << alerts().back().message;
    EXPECT_TRUE(QuadDataFile::installCurves("QuadP800", std::string("Good")));
}

TEST_F(QuadToneRIPSandbox, AnInstallerStoppedMidLineKeepsOnlyItsWholeLines) {
    installDriver();
    // The second curve line is cut off when the time runs out: "Oth" is no curve the installer confirmed.
    installerScript("printf '    Curve Mine\\n    Curve Oth'\nexec sleep 30\n");
    // Half a second is enough for the printf and far less than the 30 seconds of sleep. The script
    // uses exec, so the sleep takes the place of the shell and is itself the process that gets
    // stopped.
    platform::Settings::standard().set(QuadToneRIPLocations::installerTimeoutKey, 0.5);
    // Text after the last line feed is dropped when the time ran out. An installer that ends by
    // itself is treated differently: an unfinished last line still counts in ReportAndOutcomes,
    // where installOutcome gets the text directly.
    EXPECT_EQ(QuadDataFile::runInstaller("P800"), "    Curve Mine\n");
    EXPECT_TRUE(QuadDataFile::installCurves("QuadP800", std::nullopt));
    EXPECT_EQ(alerts().back().title, "Successfully installed the following curves for QuadP800.");
    EXPECT_EQ(alerts().back().message, "Mine\n");

    // Stopped before the first line ended: nothing is listed, and the alert says so.
    installerScript("printf '    Curve Mi'\nexec sleep 30\n");
    // There is no line feed at all, so nothing is left. "Mi" must not be taken for a curve, nor
    // for the start of "Mine".
    EXPECT_EQ(QuadDataFile::runInstaller("P800"), "");
    EXPECT_FALSE(QuadDataFile::installCurves("QuadP800", std::string("Mine")));
    EXPECT_EQ(alerts().back().title, "QuadToneRIP did not install \u201cMine\u201d for QuadP800.");
}

TEST_F(QuadToneRIPSandbox, InstallerOutputIsTakenAsItComes) {
    installDriver();
    // Standard error counts too; invalid UTF-8 is replaced, never fatal.
    installerPrints("    Curve Mine\n");
    // The fake installer sends this file to standard error, after the text of output.txt.
    writeText(binFolder() / "stderr.txt", "warning: \xff\xfe odd bytes\n");
    const std::string output = QuadDataFile::runInstaller("P800");
    EXPECT_EQ(output, "    Curve Mine\nwarning: \xEF\xBF\xBD\xEF\xBF\xBD odd bytes\n");
    // A line that is neither a curve line nor a known complaint does no harm, even directly below
    // the curve.
    EXPECT_TRUE(QuadDataFile::installCurves("QuadP800", std::string("Mine")));

    // A missing tool: the reason is the output, so the alert shows it.
    fs::remove(binFolder() / "quadinstall");
    // The driver folder is still there, so the call gets as far as trying to start the tool and
    // does not offer the download page.
    EXPECT_FALSE(QuadDataFile::installCurves("QuadP800", std::string("Mine")));
    // The comparison ends at the path because the system's own reason may follow it.
    EXPECT_TRUE(alerts().back().message.starts_with(
        "The installer did not list the curve. Its output ends with:\nCould not start " +
        (binFolder() / "quadinstall").string()))
        << alerts().back().message;
}

TEST_F(QuadToneRIPSandbox, AHangingInstallerIsStoppedAndItsOutputSoFarDecides) {
    installDriver();
    installerPrints("    Curve Mine\n");
    // The mere presence of this file makes the fake installer hang after printing; it needs no
    // content.
    writeText(binFolder() / "sleep", "");
    platform::Settings::standard().set(QuadToneRIPLocations::installerTimeoutKey, 0.5);
    const auto start = std::chrono::steady_clock::now();
    // The curve line was complete before the stop, so it counts as confirmed and the result is
    // true despite the timeout.
    EXPECT_TRUE(QuadDataFile::installCurves("QuadP800", std::string("Mine")));
    // The limit is far above the half second allowed, so that a slow machine does not fail the
    // test, yet it still shows that the call came back.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(alerts().back().title, "Installed \u201cMine\u201d for QuadP800.");
}

// ---------------------------------------------------------------------------------------------------- install

TEST_F(QuadToneRIPSandbox, InstallWritesTheCurveAndPostsItsName) {
    installDriver();
    installerPrints("    Curve Platinum_v2\n");
    QuadDataFile file = kcmyCurveFile();
    // The last part of the folder gives the printer, and from it the model for the installer. The
    // path comes back only when the file was written and the installer confirmed the curve.
    const auto installed = file.install(kcmyCurves, "Platinum_v2", curveFolder("QuadP800"));
    ASSERT_TRUE(installed);
    EXPECT_EQ(*installed, curveFolder("QuadP800") / "Platinum_v2.quad");
    // quadText gives either the written text or a problem. std::get throws if it holds the
    // problem, so this line also shows that the curves could be written.
    EXPECT_EQ(readText(*installed), std::get<QuadDataFile::WrittenText>(file.quadText(kcmyCurves)).text);
    EXPECT_EQ(installerArguments(), std::vector<std::string>{"P800"});
    // The notification carries the curve's name without folder or extension.
    EXPECT_EQ(posted, std::vector<std::string>{"Platinum_v2"});

    // The written file reads back as the same curves.
    QuadDataFile back;
    // A second object is used, so the curves can only have come from the file and not from what
    // the first one holds.
    back.parseText(readText(*installed));
    EXPECT_EQ(back.inputQuadCurveArray, kcmyCurves);

    // A folder given with a trailing slash names the same printer.
    EXPECT_TRUE(file.install(kcmyCurves, "Platinum_v2", curveFolder("QuadP800").string() + "/"));
    // For a path that ends in a slash filename() is empty, so the printer's name cannot simply be
    // taken from there. The second notification shows that the whole run worked again.
    EXPECT_EQ(posted.size(), 2u);
}

TEST_F(QuadToneRIPSandbox, InstallRefusals) {
    installDriver();
    // This output matters for the last step only. The refusals before it have to happen without
    // the installer's answer.
    installerPrints("    Curve Mine\nInks mismatch: 4 inks for a 7-ink printer\n");
    const fs::path folder = curveFolder("QuadP800");

    // No channel header lines: nothing at all.
    QuadDataFile empty;
    EXPECT_FALSE(empty.install(kcmyCurves, "Mine", folder));
    EXPECT_TRUE(alerts().empty());

    QuadDataFile file = kcmyCurveFile();
    // One character over the limit, which is caught before a file is written; the last line of the
    // test looks for that file.
    EXPECT_FALSE(file.install(kcmyCurves, std::string(40, 'a'), folder));
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].title, "Invalid Curve Name");
    EXPECT_EQ(alerts()[0].message,
              "Curve names must be fewer than 40 characters, start with a letter, and contain only letters, numbers, "
              "underscores or dashes.");
    EXPECT_EQ(alerts()[0].style, platform::AlertStyle::critical);
    // The dots and the slash break the name rule, so a name cannot lead out of the printer's
    // folder.
    EXPECT_FALSE(file.install(kcmyCurves, "../Mine", folder));

    // A curve that cannot be written names its problem.
    EXPECT_FALSE(file.install({kcmyCurves[0]}, "Mine", folder));
    // The single curve passed in falls short of the four channel headings of the object, and the
    // title says so instead of reporting a general failure.
    EXPECT_EQ(alerts().back().title, "Curve Is Missing Channels");

    // Refused by the installer: no result, no notification, the written file stays.
    EXPECT_FALSE(file.install(kcmyCurves, "Mine", folder));
    EXPECT_TRUE(fs::exists(folder / "Mine.quad"));
    EXPECT_TRUE(alerts().back().message.starts_with("Inks mismatch in Mine\n4 inks for a 7-ink printer"));
    EXPECT_TRUE(posted.empty());
    // The name refused at the start of the test must not have left a file.
    EXPECT_FALSE(fs::exists(folder / "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.quad"));
}

TEST_F(QuadToneRIPSandbox, AFailedWriteKeepsTheOldCurve) {
    installDriver();
    installerPrints("    Curve Mine\n");
    const fs::path folder = curveFolder("QuadP800");
    QuadDataFile file = kcmyCurveFile();

    // A folder in the way of the file: the rename fails and nothing else changes.
    platform::createDirectories(folder / "Blocked.quad/inside");
    // "Blocked" itself is a valid name, so the call passes the name check and fails at the write.
    EXPECT_FALSE(file.install(kcmyCurves, "Blocked", folder));
    ASSERT_FALSE(alerts().empty());
    EXPECT_EQ(alerts().back().title, "Could Not Write Curve");
    // Only the end of the message is fixed; the system's reason stands before it.
    EXPECT_TRUE(alerts().back().message.ends_with(
        "\n\nIf this is a permissions error, ask the folder's owner (an administrator for a system folder) to let "
        "your user write into it, or save the curve manually into:\n" +
        folder.string()))
        << alerts().back().message;
    EXPECT_TRUE(fs::is_directory(folder / "Blocked.quad/inside"));
    // A failed write ends the operation. Running the installer all the same would report on curves
    // that do not include this one.
    EXPECT_FALSE(installerArguments());

    // A folder that cannot be written to (only meaningful when permissions apply to this user).
    if (::geteuid() != 0) {
        // Root is not bound by these permissions, so the step would fail for that user. The old
        // content serves to show that nothing was overwritten.
        writeText(folder / "Old.quad", "old curve");
        ::chmod(folder.c_str(), 0555);
        // Mode 0555 forbids new entries in the folder, but Old.quad itself could still be written
        // to. That the call fails shows that the text first goes to a new file and not straight
        // into the old one. The check does not end the test when it fails, so the mode is put back
        // in any case.
        EXPECT_FALSE(file.install(kcmyCurves, "Old", folder));
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(alerts().back().title, "Could Not Write Curve");
        EXPECT_EQ(readText(folder / "Old.quad"), "old curve");
    }
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The installer's own files are in the bin folder, so whatever else turns up here was left
        // by install.
        EXPECT_TRUE(entry.path().filename() == "Blocked.quad" || entry.path().filename() == "Old.quad") << entry.path();
    }
}

// ---------------------------------------------------------------------------------------------------- save panel

TEST_F(QuadToneRIPSandbox, PanelSaveOutsideTheCurveFolders) {
    installDriver();
    installerPrints("    Curve Mine\n");
    const fs::path target = home_.home() / "Curves/Mine.quad";
    platform::createDirectories(target.parent_path());
    // The queued path is what the next panel returns, as if the user had chosen it.
    prompter.pushSavePanelResult(target);

    QuadDataFile file = kcmyCurveFile();
    // With this on, the folder decides whether an install follows. The target is not a printer's
    // folder below quadtone, so the file is saved and nothing else happens.
    file.autoInstall = true;
    std::vector<fs::path> saved;
    file.onQuadSaved = [&](const fs::path& url) { saved.push_back(url); };
    // The text given is written as it stands; the curves held by the object are not used for it.
    file.saveWithPanel("curve text");

    const auto requests = prompter.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& panel = std::get<platform::SavePanelRequest>(requests[0]);
    // The panel shows the rule its names must pass.
    EXPECT_EQ(panel.message, QuadDataFile::curveNameRuleText);
    // Used because no name was suggested in the call.
    EXPECT_EQ(panel.suggestedName, "curve_name");
    EXPECT_EQ(panel.allowedExtensions, std::vector<std::string>{"quad"});
    // The panel starts in the folder that holds the printer folders because autoInstall is on and
    // the driver is there. If either is missing, the start folder is left open.
    EXPECT_EQ(panel.directory, driverFolder() / "quadtone");

    EXPECT_EQ(readText(target), "curve text");
    // The installer was not needed, but the callback and the reveal come with a successful save,
    // not with an install.
    EXPECT_FALSE(installerArguments());
    EXPECT_EQ(saved, std::vector<fs::path>{target});
    EXPECT_EQ(workspace.revealed, std::vector<fs::path>{target});
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(QuadToneRIPSandbox, PanelSaveAndInstallWithoutTheDriverSaysNothingWasInstalled) {
    // No driver: the panel starts wherever it likes (here Documents), the file is written, and the user hears
    // that it was saved there and why nothing was installed.
    const fs::path target = home_.home() / "Documents/Mine.quad";
    platform::createDirectories(target.parent_path());
    prompter.pushSavePanelResult(target);
    QuadDataFile file = kcmyCurveFile();
    // Asking for an install is what makes the alert necessary: the user would otherwise believe
    // that the curve had reached the printer.
    file.autoInstall = true;
    file.saveWithPanel("curve text");

    EXPECT_EQ(readText(target), "curve text");
    EXPECT_FALSE(installerArguments());
    EXPECT_TRUE(posted.empty());
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].title, "\u201CMine\u201D was saved but not installed");
    EXPECT_EQ(alerts()[0].message, "The curve was saved to " + target.string() +
                                       ". Nothing was installed: QuadToneRIP has no Linux build, and PellorDN found "
                                       "no driver in " +
                                       driverFolder().string() +
                                       ". Copy the curve file to a computer where QuadToneRIP runs and install it "
                                       "there.");
    EXPECT_EQ(alerts()[0].style, platform::AlertStyle::warning);
    // The alert is about the install alone; the save worked, so the file is still shown.
    EXPECT_EQ(workspace.revealed, std::vector<fs::path>{target});

    // A plain save (no install asked) says nothing.
    prompter.pushSavePanelResult(target);
    QuadDataFile plain = kcmyCurveFile();
    plain.saveWithPanel("again");
    EXPECT_EQ(readText(target), "again");
    // Still the one alert from the first save. The target already existed this time and was
    // replaced without a question from the code.
    EXPECT_EQ(alerts().size(), 1u);
}

TEST_F(QuadToneRIPSandbox, PanelSaveIntoAPrinterFolderInstalls) {
    installDriver();
    installerPrints("    Curve Mine\n");
    const fs::path target = curveFolder("QuadP800") / "Mine.quad";
    // An existing file at the target shows that a save replaces its content.
    writeText(target, "previous curve");

    // autoInstall off: written and revealed, never installed; the panel starts wherever it likes.
    prompter.pushSavePanelResult(target);
    QuadDataFile manual = kcmyCurveFile();
    // The driver is present and the target is a printer's folder, so the switch alone keeps the
    // installer from running.
    manual.saveWithPanel("first", std::string("Suggested"));
    EXPECT_EQ(readText(target), "first");
    EXPECT_FALSE(installerArguments());
    EXPECT_EQ(std::get<platform::SavePanelRequest>(prompter.requests()[0]).suggestedName, "Suggested");
    EXPECT_EQ(std::get<platform::SavePanelRequest>(prompter.requests()[0]).directory, std::nullopt);

    // autoInstall on: installed for the folder's printer and announced.
    prompter.pushSavePanelResult(target);
    QuadDataFile automatic = kcmyCurveFile();
    automatic.autoInstall = true;
    automatic.saveWithPanel("second");
    EXPECT_EQ(readText(target), "second");
    // The model comes from the folder chosen in the panel; the object itself does not name a
    // printer.
    EXPECT_EQ(installerArguments(), std::vector<std::string>{"P800"});
    EXPECT_EQ(posted, std::vector<std::string>{"Mine"});
    EXPECT_EQ(alerts().back().title, "Installed \u201cMine\u201d for QuadP800.");
    // Two saves, two reveals of the same file, whether or not an install followed.
    EXPECT_EQ(workspace.revealed, (std::vector<fs::path>{target, target}));

    // A name typed without the extension gets it.
    prompter.pushSavePanelResult(curveFolder("QuadP800") / "Mine");
    automatic.saveWithPanel("third");
    // The text is found in Mine.quad, so the extension was added before writing, and the install
    // that followed posted a second time.
    EXPECT_EQ(readText(target), "third");
    EXPECT_EQ(posted.size(), 2u);
}

TEST_F(QuadToneRIPSandbox, PanelSaveRefusals) {
    installDriver();
    QuadDataFile file = kcmyCurveFile();
    file.autoInstall = true;
    // Tells whether the saved callback ran; it is reset further down, before the failing write.
    bool called = false;
    file.onQuadSaved = [&](const fs::path&) { called = true; };

    // Cancelled.
    file.saveWithPanel("text");
    // No panel result was queued, which the prompter treats as a cancel. Cancelling is a choice
    // and not an error, so there is no alert.
    EXPECT_TRUE(alerts().empty());

    // 40 characters: refused before anything is written; 39 pass.
    const fs::path folder = home_.home() / "out";
    platform::createDirectories(folder);
    prompter.pushSavePanelResult(folder / (std::string(40, 'a') + ".quad"));
    file.saveWithPanel("text");
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].title, "Error Saving Quad File");
    // The quoted name has lost its extension, so ".quad" does not count towards the limit. The
    // accepted name below has 44 characters with the extension but 39 without it.
    EXPECT_EQ(alerts()[0].message, "\u201C" + std::string(40, 'a') +
                                       "\u201D cannot be a curve name. Curve names must be fewer than 40 "
                                       "characters, start with a letter, and only contain letters, numbers, "
                                       "underscores or dashes.\n\nPress the Save button again and enter a valid "
                                       "file name.");
    EXPECT_EQ(alerts()[0].style, platform::AlertStyle::critical);
    EXPECT_TRUE(fs::is_empty(folder));
    prompter.pushSavePanelResult(folder / (std::string(39, 'a') + ".quad"));
    file.saveWithPanel("text");
    EXPECT_TRUE(fs::exists(folder / (std::string(39, 'a') + ".quad")));
    // The driver is installed and this folder belongs to no printer, so a save with autoInstall on
    // passes without a remark here. It is the missing driver that brings up the "saved but not
    // installed" alert.
    EXPECT_EQ(alerts().size(), 1u);

    // A write that fails: the alert carries the reason, the folder in the way is untouched.
    called = false;
    // The name passes the rule, so this save gets past the check and fails when a file has to take
    // the place of a folder that is not empty.
    platform::createDirectories(folder / "Busy.quad/inside");
    prompter.pushSavePanelResult(folder / "Busy.quad");
    file.saveWithPanel("text");
    ASSERT_EQ(alerts().size(), 2u);
    EXPECT_EQ(alerts()[1].title, "Error Saving Quad File");
    // The rest of the text depends on the system, so only the name of the file is looked for.
    EXPECT_NE(alerts()[1].message.find("Busy.quad"), std::string::npos) << alerts()[1].message;
    EXPECT_TRUE(fs::is_directory(folder / "Busy.quad/inside"));
    // The callback reports a finished save, so it must stay silent after a failed one.
    EXPECT_FALSE(called);
    EXPECT_FALSE(installerArguments());
}
