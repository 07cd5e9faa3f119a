// The preflight command in-process and as the built program: the summary and its counts, the presets folder
// found or not (a dangling link is not found), a ledger that cannot be opened in either mode, and the program
// path reported exactly as started.
#include "helper/cli/commands.h"
#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/ledger_location.h"
#include "ledger_command_support.h"
#include "platform/files.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace cli;
using namespace ledger;

namespace {

namespace fs = std::filesystem;
using ledger_commands::Outcome;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Fixture that runs the preflight command in-process against a private home, a temporary working
// folder and a ledger path inside that folder. The helpers capture both output streams and the
// exit status, and the tests either compare the whole text or decode the key=value form that
// --plugin prints. Neither the presets folder nor the ledger exists when a test starts, so a test
// that needs the folder found has to create it first.
class PreflightCommand : public testing::Test {
protected:
    // argv as the process got it, the program path first.
    Outcome runWithArgv(const std::vector<std::string>& argv) {
        // String streams stand in for the process's two outputs, so a test can tell what went to
        // standard output from what went to standard error.
        std::ostringstream out;
        std::ostringstream err;
        cli::CommandContext context(argv, out, err);
        // Home, working folder and clock are replaced before runProgram starts. The presets folder
        // and the default ledger are looked up below this home, so a run with the real one would
        // depend on the machine.
        context.home = home.home();
        context.cwd = work.path();
        context.clock = [] { return ledger_commands::fixedMoment(); };
        const int status = cli::runProgram(context);
        return {out.str(), err.str(), status};
    }

    Outcome run(std::vector<std::string> arguments) {
        // The list is taken by value because the program name is put in front of it. That name is
        // what later comes back as helperPath=pellor-lr.
        arguments.insert(arguments.begin(), "pellor-lr");
        return runWithArgv(arguments);
    }

    // Works out the path without creating anything, which is why the NOT FOUND cases can still
    // print it.
    fs::path presetsFolder() const { return AdobeCameraRaw::userPresetsFolder(home.home()); }

    // Takes the text before the first '=' of each line, in printed order, so "status=error" gives
    // "status". A line without '=' is kept whole, because find then returns npos, and so would
    // show up as an unexpected key.
    static std::vector<std::string> keysOf(const std::string& report) {
        std::vector<std::string> keys;
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);) keys.push_back(line.substr(0, line.find('=')));
        return keys;
    }

    testing_support::IsolatedHome home;
    platform::TemporaryDirectory work{"preflight"};
    // Has to stay below work: members are initialized in declaration order and this one calls
    // work.path().
    fs::path ledgerPath = work.path() / "ledger.sqlite";
};

TEST_F(PreflightCommand, FreshMachineWithThePresetsFolder) {
    fs::create_directories(presetsFolder());
    const Outcome prose = run({"preflight", "--ledger", ledgerPath.string()});
    EXPECT_EQ(prose.status, 0);
    EXPECT_EQ(prose.err, "");
    EXPECT_EQ(prose.out,
              "pellor-lr 0.1\n"
              "  ledger         " +
                  ledgerPath.string() +
                  "\n"
                  "  preset folder  " +
                  presetsFolder().string() +
                  " (found)\n"
                  "\n"
                  "Helper 0.1 is working. 0 conditions on record. Lightroom's preset folder was found.\n");
    // The first preflight creates the ledger.
    EXPECT_TRUE(fs::exists(ledgerPath));

    // Runs on the ledger the prose run has just created, so this also covers reopening an existing
    // one. The two stray words must change neither the status nor the report.
    const Outcome plugin = run({"preflight", "--plugin", "--ledger", ledgerPath.string(), "stray", "words"});
    EXPECT_EQ(plugin.status, 0);
    // Comparing the whole text fixes the order of the keys as well as their values, which decoding
    // the report would not show.
    EXPECT_EQ(plugin.out,
              "status=ok\n"
              "report=Helper 0.1 is working. 0 conditions on record. Lightroom's preset folder was found.\n"
              "helperVersion=0.1\n"
              "helperPath=pellor-lr\n"
              "ledgerPath=" +
                  ledgerPath.string() +
                  "\n"
                  "presetFolderExists=true\n"
                  "presetFolderPath=" +
                  presetsFolder().string() + "\n");
}

TEST_F(PreflightCommand, CountsConditions) {
    fs::create_directories(presetsFolder());
    const std::vector<std::string> names = {"First", "Second"};
    // The first pass expects the singular and the second the plural. The trailing space joins the
    // count to the sentence about the presets folder.
    const std::vector<std::string> expected = {"1 condition on record. ", "2 conditions on record. "};
    for (std::size_t index = 0; index < names.size(); ++index) {
        // Both passes write to the same ledger, so the count grows from 1 to 2. Name and printer
        // change together, which makes the second call a new condition.
        ASSERT_EQ(run({"condition", "--name", names[index], "--printer", names[index], "--ledger", ledgerPath.string()})
                      .status,
                  0);
        const Outcome outcome = run({"preflight", "--ledger", ledgerPath.string(), "--plugin"});
        EXPECT_EQ(PluginReport::decode(outcome.out).at(PluginReport::Key::report),
                  "Helper 0.1 is working. " + expected[index] + "Lightroom's preset folder was found.");
    }
}

TEST_F(PreflightCommand, MissingPresetsFolderIsStillOk) {
    // Kept in one string because prose and plug-in mode must give the same sentence, both for an
    // absent folder and for a dangling link.
    const std::string notFound =
        "Helper 0.1 is working. 0 conditions on record. Lightroom's preset folder was NOT "
        "found at " +
        presetsFolder().string() + " \u2014 presets cannot be installed until Camera Raw has been run at least once.";
    const Outcome prose = run({"preflight", "--ledger", ledgerPath.string()});
    EXPECT_EQ(prose.status, 0);
    EXPECT_EQ(prose.out,
              "pellor-lr 0.1\n"
              "  ledger         " +
                  ledgerPath.string() +
                  "\n"
                  "  preset folder  " +
                  presetsFolder().string() +
                  " (NOT FOUND)\n"
                  "\n" +
                  notFound + "\n");

    // A link to a folder counts; a link whose target is gone does not.
    fs::create_directories(presetsFolder().parent_path());
    fs::create_directories(work.path() / "elsewhere");
    // The link itself takes the place of the presets folder, so its parent is created beforehand
    // but the folder is not.
    fs::create_directory_symlink(work.path() / "elsewhere", presetsFolder());
    EXPECT_EQ(PluginReport::decode(run({"preflight", "--plugin", "--ledger", ledgerPath.string()}).out)
                  .at(PluginReport::Key::presetFolderExists),
              "true");
    // Removes the empty target and leaves the link, which now points at nothing.
    fs::remove(work.path() / "elsewhere");
    const PluginReport::Report dangling =
        PluginReport::decode(run({"preflight", "--plugin", "--ledger", ledgerPath.string()}).out);
    EXPECT_EQ(dangling.at(PluginReport::Key::presetFolderExists), "false");
    // A missing presets folder is reported but is not an error, so the status stays ok.
    EXPECT_EQ(dangling.at(PluginReport::Key::status), "ok");
    EXPECT_EQ(dangling.at(PluginReport::Key::report), notFound);
}

TEST_F(PreflightCommand, LedgerThatCannotBeOpened) {
    // Runs as root in CI, so a folder without permissions would not stop it: the parent is a regular file.
    platform::writeFileAtomically(work.path() / "file", "x");
    // A path below a regular file fails for any user, since the system refuses to treat the file
    // as a folder.
    const fs::path unopenable = work.path() / "file" / "ledger.sqlite";

    const Outcome plugin = run({"preflight", "--plugin", "--ledger", unopenable.string()});
    // In plug-in mode the failure travels inside the report as status=error, while the process
    // itself still exits with 0.
    EXPECT_EQ(plugin.status, 0);
    EXPECT_EQ(plugin.err, "");
    // The error key stands where a working run has report; the remaining keys are still printed in
    // their usual order.
    EXPECT_THAT(keysOf(plugin.out), ElementsAre("status", "error", "helperVersion", "helperPath", "ledgerPath",
                                                "presetFolderExists", "presetFolderPath"));
    const PluginReport::Report report = PluginReport::decode(plugin.out);
    EXPECT_EQ(report.at(PluginReport::Key::status), "error");
    EXPECT_THAT(report.at(PluginReport::Key::error),
                StartsWith("The curve ledger at " + unopenable.string() + " could not be opened: "));
    // Some reason must follow the prefix. Its wording is left open because only the length is
    // compared.
    EXPECT_GT(report.at(PluginReport::Key::error).size(),
              ("The curve ledger at " + unopenable.string() + " could not be opened: ").size());
    EXPECT_EQ(report.at(PluginReport::Key::ledgerPath), unopenable.string());

    const Outcome prose = run({"preflight", "--ledger", unopenable.string()});
    // Prose mode signals the same failure through exit status 1, yet the message goes to standard
    // output and standard error stays empty.
    EXPECT_EQ(prose.status, 1);
    EXPECT_EQ(prose.err, "");
    EXPECT_EQ(prose.out,
              "pellor-lr 0.1\n"
              "  ledger         " +
                  unopenable.string() +
                  "\n"
                  "  preset folder  " +
                  presetsFolder().string() +
                  " (NOT FOUND)\n"
                  "\n" +
                  report.at(PluginReport::Key::error) + "\n");

    // A ledger path given without its value ends before any report.
    for (const bool plugin : {false, true}) {
        std::vector<std::string> arguments = {"preflight"};
        if (plugin) arguments.push_back("--plugin");
        // Added last so that nothing follows it. With --plugin this gives "preflight --plugin
        // --ledger", and even then the refusal is plain text on standard error, not a key=value
        // report.
        arguments.push_back("--ledger");
        const Outcome missing = run(arguments);
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.out, "");
        EXPECT_EQ(missing.err, "error: --ledger needs a value\n");
    }
}

TEST_F(PreflightCommand, DefaultLedgerAndTheProgramPathAsStarted) {
    // No --ledger here, so the command has to derive the ledger path from the home. The relative
    // program path must come back without being resolved against the working folder.
    const Outcome relative = runWithArgv({"./bin/pellor-lr", "preflight", "--plugin"});
    const PluginReport::Report report = PluginReport::decode(relative.out);
    EXPECT_EQ(report.at(PluginReport::Key::helperPath), "./bin/pellor-lr");
    const fs::path defaultLedger = LedgerLocation::defaultLedgerPath(home.home());
    EXPECT_EQ(report.at(PluginReport::Key::ledgerPath), defaultLedger.string());
    EXPECT_EQ(report.at(PluginReport::Key::status), "ok");
    EXPECT_TRUE(fs::exists(defaultLedger));
}

TEST_F(PreflightCommand, ProcessWithoutArgumentsIsNamedPellorLr) {
    std::ostringstream out;
    std::ostringstream err;
    cli::CommandContext context({}, out, err);
    context.home = home.home();
    context.cwd = work.path();
    // An empty argv holds no words to take arguments from, so they are set by hand, without the
    // command name.
    context.arguments = {"--plugin", "--ledger", ledgerPath.string()};
    try {
        // Called directly instead of through runProgram, so the ExitRequest that ends plug-in mode
        // reaches this test and its status can be checked.
        cli::runPreflight(context);
        ADD_FAILURE() << "preflight returned instead of answering the plug-in";
    } catch (const cli::ExitRequest& exit) {
        EXPECT_EQ(exit.status(), 0);
    }
    EXPECT_EQ(PluginReport::decode(out.str()).at(PluginReport::Key::helperPath), "pellor-lr");
}

TEST_F(PreflightCommand, BuiltProgramReportsItsOwnPath) {
    fs::create_directories(presetsFolder());
    const Outcome outcome = ledger_commands::runBuilt({"preflight", "--plugin"}, home.home(), work.path());
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const PluginReport::Report report = PluginReport::decode(outcome.out);
    // The exact location depends on the build folder, so the test asks only for an absolute path
    // ending in pellor-lr.
    const fs::path helper = report.at(PluginReport::Key::helperPath);
    EXPECT_TRUE(helper.is_absolute()) << helper;
    EXPECT_EQ(helper.filename(), "pellor-lr");
    EXPECT_EQ(report.at(PluginReport::Key::status), "ok");
    // Spelled out instead of asking LedgerLocation, so a change to the default place fails here
    // even if the library agrees with itself.
    EXPECT_EQ(report.at(PluginReport::Key::ledgerPath),
              (home.home() / "data/Velmora/PellorLightroom-ledger.sqlite").string());
    EXPECT_EQ(report.at(PluginReport::Key::presetFolderExists), "true");
}

}  // namespace
