/*
 * Checks how a measurement file is picked, loaded, decoded into lines and named by format, and how
 * the user is told when that fails. Loading returns either a file or a refusal and shows nothing
 * itself; showRefusal is the separate step that raises the alert. The tests write files to a
 * temporary directory, queue the user's answers in a scripted prompter before the call, and then
 * inspect the recorded alerts, requests and recent documents. The last two tests cover the
 * question asked when a chart seems meant for another screen.
 */
#include "app/linearization/measurement_file.h"

#include "measurement_intake_fakes.h"
#include "platform/files.h"
#include "platform/prompter.h"
#include "platform/system_log.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace linearization;

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Spelled out in full, so that any change to the wording fails here. The same text must appear in
// the refusal and in the alert made from it.
const std::string loadFailedText =
    "Please check the measurement data format and load data again.\n\nIf this problem continues, choose Help "
    "\u25B8 Report a Problem\u2026 to send the measurement file and a diagnostic report.";

// Each test gets its own directory, prompter and list of recent documents. The loader is not
// handed the recent list; it reaches it through the current RecentDocuments, which is why one test
// can take it away.
class MeasurementFileTest : public testing::Test {
protected:
    // Returns the path, so a test can write a file and load it in a single expression.
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto path = dir.path() / name;
        testing_support::writeText(path, bytes);
        return path;
    }

    platform::TemporaryDirectory dir;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};
    FakeRecentDocuments recent;
    platform::SystemLogCapture log;
};

TEST_F(MeasurementFileTest, ConstructionRuleFollowsTheExtension) {
    struct Case {
        const char* name;
        bool csv;
        const char* firstLine;
    };
    // The text is the same in each case, so only the name can account for a difference. Extensions
    // are compared without regard to case, and a name without one is treated as plain text.
    for (const Case& c :
         {Case{"scan.CSV", true, "GRAY, 1"}, Case{"wedge.TI3", false, "GRAY, 1"}, Case{"t.Cmxf", false, "GRAY, 1"},
          Case{"list.txt", false, "GRAY, 1"}, Case{"noextension", false, "GRAY, 1"}}) {
        SCOPED_TRACE(c.name);
        // The constructor takes the text directly, so nothing has to exist at this path.
        const MeasurementFile file(dir.path() / c.name, "GRAY, 1\nx");
        EXPECT_EQ(file.isCSV, c.csv);
        EXPECT_EQ(file.filename, c.name);
        ASSERT_TRUE(file.measurementData);
        EXPECT_EQ(file.measurementData->front(), c.firstLine);
    }
}

TEST_F(MeasurementFileTest, LoadsDecodesAndNotesTheFileAsRecent) {
    const auto path = write("own.txt", "Velmora Measurement Data File\nStep\tLab_L\tLab_A\tLab_B\n1\t95\t0\t0\n");
    const auto loaded = MeasurementFile::load(path);
    ASSERT_TRUE(loaded.file);
    EXPECT_FALSE(loaded.refusal);
    // The newline at the end of the text leaves an empty last line, so three lines of content give
    // four entries. Readers have to cope with that.
    EXPECT_THAT(*loaded.file->measurementData,
                ElementsAre("Velmora Measurement Data File", "Step\tLab_L\tLab_A\tLab_B", "1\t95\t0\t0", ""));
    EXPECT_EQ(loaded.file->formatName(), "VLMCIELab");
    EXPECT_THAT(recent.noted, ElementsAre(path));
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(MeasurementFileTest, LoadWithoutRecentDocumentsStillReturnsTheFile) {
    // With no current list to note the file in, loading must skip that step and still succeed.
    base::RecentDocuments::setCurrent(nullptr);
    EXPECT_TRUE(MeasurementFile::load(write("a.txt", "Density\n0.1")).file);
}

TEST_F(MeasurementFileTest, UnreadableOrUndecodableFilesAreRefusedWithTheLoadFailureText) {
    // Three ways to fail: a path that does not exist, a directory, and a UTF-8 byte order mark
    // followed by 0xB0, a continuation byte that cannot start a character.
    const std::vector<std::filesystem::path> paths = {dir.path() / "missing.txt", dir.path(),
                                                      write("badbom.txt", "\xEF\xBB\xBF\xB0")};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const auto loaded = MeasurementFile::load(path);
        EXPECT_EQ(loaded.file, nullptr);
        ASSERT_TRUE(loaded.refusal);
        EXPECT_EQ(loaded.refusal->text, loadFailedText);
        // The pointer difference is the index of the pass, which works because path refers to the
        // element inside the vector. Before pass 2, for example, exactly two alerts have been
        // shown, both by showRefusal, so load added none.
        EXPECT_EQ(prompter.alerts().size(), static_cast<std::size_t>(&path - paths.data())) << "loading shows nothing";
        MeasurementFile::showRefusal(*loaded.refusal);
    }
    const auto alerts = prompter.alerts();
    ASSERT_EQ(alerts.size(), paths.size());
    for (const auto& alert : alerts) {
        EXPECT_EQ(alert.title, "Failed to Load Measurement Data");
        EXPECT_EQ(alert.message, loadFailedText);
        EXPECT_THAT(alert.buttons, ElementsAre("OK"));
        EXPECT_EQ(alert.style, platform::AlertStyle::warning);
    }
    // Only files that were loaded enter the recent list; a failed one would offer the user a dead
    // entry.
    EXPECT_TRUE(recent.noted.empty());
}

// A file with no text at all is refused by name, with a reason that is true of it.
TEST_F(MeasurementFileTest, AnEmptyOrBlankFileIsRefusedByName) {
    const struct {
        const char* name;
        const char* text;
        const char* reason;
    } cases[] = {
        {"empty.txt", "", "empty.txt: the file is empty"},
        {"blank.ti3", " \r\n\t\n\n", "blank.ti3: the file holds only blank lines"},
    };
    for (const auto& c : cases) {
        // The blank case mixes spaces, a tab and both kinds of line ending, so a line counts as
        // blank by its content and not by its length.
        const auto loaded = MeasurementFile::load(write(c.name, c.text));
        EXPECT_EQ(loaded.file, nullptr);
        ASSERT_TRUE(loaded.refusal);
        // The refusal wraps the specific reason in the common text, so the expected value is built
        // with the same function.
        EXPECT_EQ(loaded.refusal->text, MeasurementFile::refusalText(c.reason));
    }
    EXPECT_TRUE(prompter.alerts().empty());
    EXPECT_TRUE(recent.noted.empty());
}

TEST_F(MeasurementFileTest, OpenPanelAsksForOneMeasurementFile) {
    const auto path = write("d.txt", "Density\n0.2\n");
    // The answer must be queued before the call, because the scripted panel takes it while
    // chooseAndLoad is running.
    prompter.pushOpenPanelResult({path});
    const auto file = MeasurementFile::chooseAndLoad().file;
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename, "d.txt");
    const auto requests = prompter.requests();
    ASSERT_EQ(requests.size(), 1u);
    // If the recorded request were of another kind, std::get would throw and fail the test.
    const auto& panel = std::get<platform::OpenPanelRequest>(requests.front());
    EXPECT_EQ(panel.title, "Choose a measurement file");
    EXPECT_THAT(panel.allowedExtensions, ElementsAre("txt", "csv", "ti3", "cmxf"));
    EXPECT_TRUE(panel.canChooseFiles);
    EXPECT_FALSE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.allowsMultipleSelection);
}

TEST_F(MeasurementFileTest, CancelledPanelGivesNothingAndSaysNothing) {
    // An empty list of paths stands for Cancel. The result then has neither a file nor a refusal,
    // so a caller cannot take a missing file for an error to be shown.
    prompter.pushOpenPanelResult({});
    const auto loaded = MeasurementFile::chooseAndLoad();
    EXPECT_EQ(loaded.file, nullptr);
    EXPECT_FALSE(loaded.refusal);
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(MeasurementFileTest, TheFirstNonBlankLineNamesTheFormat) {
    const auto file = MeasurementFile::load(write("blank.txt", "\nDensity\n0.1")).file;
    ASSERT_TRUE(file);
    EXPECT_EQ(file->formatName(), "Density File");
    // The blank line is passed over for naming the format and for quoting alike, so both speak of
    // the same line.
    EXPECT_EQ(file->firstLine(), "Density");
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST_F(MeasurementFileTest, UnrecognisedFirstLineIsQuotedInTheRefusal) {
    const auto loaded = MeasurementFile::load(write("x.ti3", "  hello world\n1\n"));
    EXPECT_FALSE(loaded.file);
    ASSERT_TRUE(loaded.refusal);
    // The line is quoted without its leading spaces.
    EXPECT_THAT(loaded.refusal->text, HasSubstr("is \u201Chello world\u201D, which"));

    // Building the file directly gets past the refusal in load, which shows that formatName has
    // its own fallback text for an unknown first line and, after the reset, for no lines at all.
    MeasurementFile file(dir.path() / "x.ti3", "  hello world\n1\n");
    EXPECT_EQ(file.formatName(), "Could not load file");
    file.measurementData.reset();
    EXPECT_EQ(file.formatName(), "Could not load file");
    EXPECT_TRUE(prompter.alerts().empty()) << "naming the format shows nothing";
}

TEST_F(MeasurementFileTest, CMXFIsNamedWithoutReadingItsLines) {
    // The content begins like a CGATS file, but the extension decides. The lines are not
    // consulted, so no header is logged either.
    const MeasurementFile file(dir.path() / "Target.CMXF", "CGATS.17\n");
    EXPECT_EQ(file.formatName(), "CMXF");
    for (const auto& message : log.messages()) EXPECT_THAT(message, testing::Not(HasSubstr("Measurement Data Header")));
}

TEST_F(MeasurementFileTest, DifferentScreenQuestionWithAScreen) {
    // Pairs the index of the pressed button with the expected choice. An index of -1, which
    // matches no button, must count as Cancel and never as consent to load.
    const std::vector<std::pair<int, ScreenMismatchChoice>> answers = {{0, ScreenMismatchChoice::openInScreen},
                                                                       {1, ScreenMismatchChoice::cancel},
                                                                       {2, ScreenMismatchChoice::loadAnyway},
                                                                       {-1, ScreenMismatchChoice::cancel}};
    for (const auto& [button, choice] : answers) {
        prompter.pushAlertResponse({button, false});
        EXPECT_EQ(MeasurementFile::confirmDifferentScreen("3 channels", "a chart", "Custom Curve Creation"), choice)
            << button;
    }
    const auto alert = prompter.alerts().front();
    EXPECT_EQ(alert.title, "Measurement File May Be for a Different Screen");
    EXPECT_EQ(alert.message,
              "This file looks like 3 channels, but this screen expects a chart.\n\nLoading it anyway will probably "
              "produce incorrect results or fail downstream.");
    // The order of the buttons gives the indexes their meaning: 0 opens the named screen, 1
    // cancels and 2 loads anyway.
    EXPECT_THAT(alert.buttons, ElementsAre("Open in Custom Curve Creation", "Cancel", "Load Anyway"));
    EXPECT_EQ(alert.style, platform::AlertStyle::warning);
}

TEST_F(MeasurementFileTest, DifferentScreenQuestionWithoutAScreen) {
    // Without a screen to open, the first button disappears and the others move up: 0 is now
    // Cancel and 1 is Load Anyway. Reading the index as in the three-button case would turn
    // consent into Cancel.
    for (const auto& [button, choice] :
         std::vector<std::pair<int, ScreenMismatchChoice>>{{0, ScreenMismatchChoice::cancel},
                                                           {1, ScreenMismatchChoice::loadAnyway},
                                                           {-1, ScreenMismatchChoice::cancel}}) {
        prompter.pushAlertResponse({button, false});
        EXPECT_EQ(MeasurementFile::confirmDifferentScreen("x", "y", std::nullopt), choice) << button;
    }
    EXPECT_THAT(prompter.alerts().front().buttons, ElementsAre("Cancel", "Load Anyway"));
}

}  // namespace
