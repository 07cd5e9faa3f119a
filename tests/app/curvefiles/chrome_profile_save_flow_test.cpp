// The chrome-profile save flow for the RIP with queues read from keyword PPDs in a temporary PPD folder, the
// RIP's stand-in tools, a real library folder and the scripted prompter behind the save panel.
#include "app/curvefiles/chrome_profile_save_flow.h"

#include "profile_window_fakes.h"
#include "support/test_support.h"

#include "shared/documents/app_support_paths.h"
#include "shared/documents/chrome_profile_library.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <deque>

using namespace documents;

namespace fs = std::filesystem;
namespace saver = curvefiles::PellorRIPProfileSaver;
using curvefiles::PellorRIPSaveOptions;
using curvefiles::PellorRIPSaveTarget;
using testing_support::readText;
using testing_support::writeText;

namespace {

// Each panel first lets the test act on the accessory as the user would, then answers from the prompter.
class ScriptedSavePanel : public curvefiles::PellorRIPSavePanel {
public:
    using Step = std::function<void(PellorRIPSaveOptions&)>;
    explicit ScriptedSavePanel(platform::ScriptedPrompter& prompter) : prompter_(prompter) {}
    // Pushes to two queues at once: the path goes to the prompter and the step stays here. A panel
    // without a step still stores an empty one, or later steps would run for the wrong panel.
    void push(std::optional<fs::path> answer, Step step = {}) {
        prompter_.pushSavePanelResult(std::move(answer));
        steps_.push_back(std::move(step));
    }
    // The step runs before the prompter answers, so its changes to the accessory are in place when
    // the saver reads the result. A panel beyond the pushed steps goes straight to the prompter.
    std::optional<fs::path> run(const platform::SavePanelRequest& request, PellorRIPSaveOptions& accessory) override {
        accessories.push_back(&accessory);
        if (!steps_.empty()) {
            // An empty step has to be tested for, because calling an empty std::function throws.
            if (steps_.front()) steps_.front()(accessory);
            steps_.pop_front();
        }
        return prompter_.savePanel(request);
    }
    // Kept to compare addresses, which shows whether several panels shared one accessory. The
    // accessory belongs to the save call, so don't read through these pointers after it returns.
    std::vector<const PellorRIPSaveOptions*> accessories;

private:
    platform::ScriptedPrompter& prompter_;
    std::deque<Step> steps_;
};

// Acts on the popup as a user would, by title and not by index. Without a match it fails the test
// and leaves the selection as it was.
void selectItemStartingWith(PellorRIPSaveOptions& options, const std::string& prefix) {
    const auto& items = options.popupItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].separator && items[i].title.rfind(prefix, 0) == 0) {
            options.selectItem(static_cast<int>(i));
            return;
        }
    }
    ADD_FAILURE() << "no item starting with " << prefix;
}

class SaveFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from the current roots and replaces just those the flow touches, so the remaining
        // paths keep their values. The folders and tools set here all lie in the isolated home.
        platform::RootPaths roots = platform::Roots::current();
        roots.cupsPPDFolder = home.home() / "ppd";
        roots.libraryPrinters = home.home() / "Library/Printers";
        roots.ripCurveLintTool = bin() / "pellor-curves";
        roots.ripQueueInstallTool = bin() / "pellor-queue";
        platform::Roots::set(roots);
        platform::createDirectories(bin());
        platform::createDirectories(roots.cupsPPDFolder);
        fs::copy_file(testing_support::fixture("app/curvefiles/rip-studio.ppd"), roots.cupsPPDFolder / "Studio.ppd");
        // The second queue is made from the same PPD text by swapping two keywords, so the queues
        // differ in name and inks alone. With K as its only ink, MonoRIP lacks the LK that the
        // test profile uses.
        std::string mono = readText(testing_support::fixture("app/curvefiles/rip-studio.ppd"));
        // The lengths 30 and 25 are the exact lengths of the texts searched for, so they must
        // change along with them. If the fixture no longer holds such a text, find returns npos
        // and replace throws, which fails the setup instead of testing a wrong PPD.
        mono.replace(mono.find("*PellorInkCodes: \"K, LK,,LLK \""), 30, "*PellorInkCodes: \"K\"");
        mono.replace(mono.find("*PellorQueue: \"StudioRIP\""), 25, "*PellorQueue: \"MonoRIP\"");
        writeText(roots.cupsPPDFolder / "Mono.ppd", mono);
        // The queues depend on the curves root being there: one test below removes it and then
        // finds no queue among the targets.
        platform::createDirectories(curvefiles::PellorRIPQueue::defaultCurvesRoot() / "StudioRIP");
        platform::createDirectories(curvefiles::PellorRIPQueue::defaultCurvesRoot() / "MonoRIP");
        // Both tools succeed unless a test writes its own version over them. In the second one $3
        // is the profile's path, after the subcommand and the queue name.
        writeTool("pellor-curves", "exit 0");
        writeTool("pellor-queue", "echo \"installed $3\"\nexit 0");
        saveFolder = home.home() / "Saved";
        platform::createDirectories(saveFolder);
    }
    // The roots are shared by the whole process, so leaving them set would point later tests at a
    // home that has been removed.
    void TearDown() override { platform::Roots::reset(); }

    fs::path bin() const { return home.home() / "bin"; }
    // Writes a shell script that first stores its arguments, one per line, in a file next to
    // itself and then runs the body. Storing them first keeps the record even when the body exits
    // with an error. Each run overwrites the record, so the latest call is what a test sees. The
    // execute bit set at the end is needed to start the script at all.
    void writeTool(const std::string& name, const std::string& body) {
        const fs::path path = bin() / name;
        writeText(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
    }
    // A missing record means the tool was never started, which the returned marker keeps distinct
    // from a call with other arguments.
    std::string toolArguments(const std::string& name) const {
        const fs::path path = bin() / (name + ".args");
        return fs::exists(path) ? readText(path) : "<not run>";
    }
    static bool toolsInstalledSystemWide() {
        return fs::exists("/usr/local/bin/pellor-queue") || fs::exists("/usr/local/bin/pellor-curves");
    }

    // A two-ink profile with K and LK, which StudioRIP can print and MonoRIP can't. It names
    // escp2-4900 with 10 channels, a device that neither queue has, so a test can tell whether
    // saving replaced or removed it.
    static PellorChromeProfile grayProfile() {
        GrayscaleV2Arguments arguments;
        arguments.name = "Draft";
        arguments.quad = {std::vector<double>(256, 2000), std::vector<double>(256, 900)};
        arguments.inkMarkers = {"# K Curve", "# LK Curve"};
        arguments.softProofLab = {CIELab(95, 0, 0), CIELab(5, 0, 0)};
        arguments.driver = "escp2-4900";
        arguments.channels = 10;
        return PellorChromeProfile::grayscaleV2(arguments);
    }
    saver::Request request(bool copyToLibrary = true) const {
        saver::Request r;
        r.profile = grayProfile();
        // The spaces are deliberate: the name isn't a valid profile name, so the first panel has
        // to propose a cleaned one.
        r.suggestedName = "Warm Platinum v2.pcp";
        // Taken from the profile itself, so the ink codes that decide which queues fit can't
        // disagree with the curves being saved.
        r.inkCodes = saver::inkCodes(r.profile);
        r.copyToLibrary = copyToLibrary;
        r.directoryURL = saveFolder;
        return r;
    }
    // Picks the save panels out of everything the prompter was asked, in the order shown. Alerts
    // land in the same record and are passed over.
    std::vector<platform::SavePanelRequest> panels() const {
        std::vector<platform::SavePanelRequest> out;
        for (const auto& r : prompter.requests())
            if (const auto* panel = std::get_if<platform::SavePanelRequest>(&r)) out.push_back(*panel);
        return out;
    }

    // The order of these members matters. Those below that refer to others come after them, so
    // they are destroyed first: the scoped prompter and the panel go before the prompter, and the
    // isolated home goes last.
    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    ScriptedSavePanel panel{prompter};
    curvefiles::ScopedPellorRIPSavePanel scopedPanel{panel};
    curvefiles_test::RecordingRecentDocuments recent;
    fs::path saveFolder;
};

}  // namespace

TEST(PellorRIPProfileSaverInkCodes, DistinctCodesInFirstSeenOrder) {
    PellorChromeProfile profile;
    profile.inputs = PCPInputs{{"Gray", {{"K", {1}}, {"LK", {1}}}}, {"Black", {{"LK", {2}}, {"MK", {2}}}}};
    profile.mode = "grayscale";
    // Black's LK and MK come before Gray's K although Gray is written first, so "first seen"
    // follows the order in which the inputs are held. Gray's LK is dropped because Black already
    // supplied it.
    EXPECT_EQ(saver::inkCodes(profile), (std::vector<std::string>{"LK", "MK", "K"}));
    EXPECT_TRUE(saver::inkCodes(PellorChromeProfile{}).empty());
}

TEST_F(SaveFlowTest, InvalidNamesAreRefusedWithASuggestionTheNextPanelProposes) {
    if (toolsInstalledSystemWide()) GTEST_SKIP() << "the RIP's tools are installed in /usr/local/bin";
    // One character over the limit of 40, so the suggestion has to be the same name with a single
    // letter cut off.
    const std::string longName(41, 'a');
    panel.push(saveFolder / "Caf\u00e9 Noir.pcp");
    panel.push(saveFolder / (longName + ".pcp"));
    panel.push(saveFolder / "Cafe_Noir");  // the panel adds the extension
    const auto outcome = saver::save(request());
    ASSERT_TRUE(outcome);

    const auto shown = panels();
    ASSERT_EQ(shown.size(), 3u);
    // The request's own name is cleaned before the first panel opens, each space becoming an
    // underscore. No alert is shown for that, since the user hasn't chosen anything yet.
    EXPECT_EQ(shown[0].suggestedName, "Warm_Platinum_v2.pcp");
    EXPECT_EQ(shown[0].allowedExtensions, std::vector<std::string>{"pcp"});
    EXPECT_EQ(shown[0].directory, saveFolder);
    EXPECT_EQ(shown[0].message, saver::panelMessage);
    // After a refusal the panel proposes the repaired form of what the user typed, not the
    // request's original suggestion.
    EXPECT_EQ(shown[1].suggestedName, PellorChromeProfile::sanitizedName("Caf\u00e9 Noir") + ".pcp");
    EXPECT_EQ(shown[2].suggestedName, std::string(40, 'a') + ".pcp");
    EXPECT_EQ(panel.accessories.size(), 3u);
    EXPECT_EQ(panel.accessories[0], panel.accessories[2]) << "one accessory for every panel";

    const auto alerts = prompter.alerts();
    // A lower bound, because the third name is accepted and the steps after the write may show
    // alerts of their own. The first two are the refusals, in panel order.
    ASSERT_GE(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "Invalid Profile Name");
    EXPECT_EQ(alerts[0].style, platform::AlertStyle::critical);
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(alerts[0].message,
              "\u201cCaf\u00e9 Noir\u201d is not a PellorRIP profile name. Names start with a letter, then letters, "
              "digits, underscores or dashes, at most 40 characters, no accents or spaces.\n\nSuggested: " +
                  PellorChromeProfile::sanitizedName("Caf\u00e9 Noir"));
    const std::string suggestion = "\n\nSuggested: " + std::string(40, 'a');
    // Guards the subtraction in the next check: a shorter message would wrap the unsigned
    // difference around and make substr throw.
    ASSERT_GT(alerts[1].message.size(), suggestion.size());
    EXPECT_EQ(alerts[1].message.substr(alerts[1].message.size() - suggestion.size()), suggestion);

    EXPECT_EQ(outcome->url, saveFolder / "Cafe_Noir.pcp");
    const auto saved = PellorChromeProfileLibrary::load(outcome->url);
    ASSERT_TRUE(saved);
    // The profile was called "Draft". Both names inside the file now follow the chosen file name
    // without its extension.
    EXPECT_EQ(saved->name, "Cafe_Noir");
    EXPECT_EQ(saved->profileName, "Cafe_Noir");
}

TEST_F(SaveFlowTest, AQueueTargetIsSavedLintedInstalledNotedAndKeptInTheLibrary) {
    if (toolsInstalledSystemWide()) GTEST_SKIP() << "the RIP's tools are installed in /usr/local/bin";
    // These checks run inside the panel, while the accessory is alive and before the answer is
    // read. The profile needs K and LK, so StudioRIP leads and MonoRIP is listed with the ink it
    // lacks.
    panel.push(saveFolder / "Warm.pcp", [](PellorRIPSaveOptions& options) {
        EXPECT_EQ(options.popupItems()[0].title, "StudioRIP  \u2014  Epson SureColor P800, 8 channels");
        EXPECT_EQ(options.popupItems()[1].title, "MonoRIP  \u2014  Epson SureColor P800 (lacks LK)");
        EXPECT_TRUE(options.installOn());
    });
    const auto outcome = saver::save(request());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->target.kind, PellorRIPSaveTarget::Case::queue);
    EXPECT_EQ(outcome->target.queue.name, "StudioRIP");
    // The queue's default resolution choice, by the driver's name for it.
    const auto& queue = outcome->target.queue;
    ASSERT_EQ(queue.defaultResolutionChoice, "720dpi");
    // The accessory works with the driver's name while the PPD default is a choice, so the
    // expected value is looked up through the queue's own list instead of being written out here.
    std::optional<std::string> defaultName;
    for (const auto& resolution : queue.resolutions)
        if (resolution.choice == "720dpi") defaultName = resolution.driverName;
    ASSERT_TRUE(defaultName);
    EXPECT_EQ(outcome->resolution, defaultName);
    EXPECT_TRUE(outcome->installed);

    const auto saved = PellorChromeProfileLibrary::load(outcome->url);
    // All three have to be present before the lines below read through them.
    ASSERT_TRUE(saved && saved->device && saved->print);
    EXPECT_EQ(saved->device->driver, "escp2-p800");
    // Driver, channel count and inks now come from the queue: the profile went in with escp2-4900
    // and 10 channels.
    EXPECT_EQ(saved->device->channels, 8);
    // The PPD writes these as "K, LK,,LLK ", so blanks are trimmed and the empty entry between the
    // two commas is dropped.
    EXPECT_EQ(saved->device->inks, (std::vector<std::string>{"K", "LK", "LLK"}));
    EXPECT_EQ(saved->print->resolution, defaultName);

    // Lint gets the driver of the chosen queue. One argument per line also shows that the path is
    // passed as a single argument.
    EXPECT_EQ(toolArguments("pellor-curves"), "lint\n" + outcome->url.string() + "\n--driver\nescp2-p800\n");
    EXPECT_EQ(toolArguments("pellor-queue"), "install-curves\nStudioRIP\n" + outcome->url.string() + "\n");
    EXPECT_EQ(recent.noted, std::vector<fs::path>{outcome->url});
    const fs::path copy = *AppSupportPaths::profilesDirectory() / "Warm.pcp";
    ASSERT_TRUE(fs::exists(copy));
    // Compares the entire loaded profile, so the library copy carries the target's device and
    // resolution and not those of the profile as requested.
    EXPECT_EQ(PellorChromeProfileLibrary::load(copy), saved);
}

TEST_F(SaveFlowTest, WithTheCheckboxOffAQueueTargetIsSavedAndLintedButNotInstalled) {
    if (toolsInstalledSystemWide()) GTEST_SKIP() << "the RIP's tools are installed in /usr/local/bin";
    panel.push(saveFolder / "Warm.pcp", [](PellorRIPSaveOptions& options) {
        options.setInstallOn(false);
        // The list's own first item, typed as text, has to count as no resolution and must not be
        // written to the file as if it were one.
        options.setResolutionText("Not recorded");
    });
    const auto outcome = saver::save(request(false));
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->installed);
    EXPECT_FALSE(outcome->resolution);
    EXPECT_EQ(toolArguments("pellor-queue"), "<not run>");
    // Linting doesn't depend on the checkbox. The file is checked against the driver even if
    // nothing is to be installed.
    EXPECT_NE(toolArguments("pellor-curves"), "<not run>");
    const auto saved = PellorChromeProfileLibrary::load(outcome->url);
    ASSERT_TRUE(saved);
    // Passes both when the print section is missing and when it exists without a resolution, since
    // either way none is recorded.
    EXPECT_FALSE(saved->print && saved->print->resolution) << "no resolution recorded";
    EXPECT_FALSE(fs::exists(*AppSupportPaths::profilesDirectory() / "Warm.pcp")) << "no library copy asked for";
}

TEST_F(SaveFlowTest, NoPrinterRemovesTheDeviceAndLintsWithoutADriver) {
    if (toolsInstalledSystemWide()) GTEST_SKIP() << "the RIP's tools are installed in /usr/local/bin";
    fs::remove_all(curvefiles::PellorRIPQueue::defaultCurvesRoot());  // the RIP is not installed
    panel.push(saveFolder / "Plain.pcp", [](PellorRIPSaveOptions& options) {
        // Shows that removing the curves root took effect. If a queue were still offered, the rest
        // would not be testing a machine without the RIP.
        for (const auto& target : options.targets()) EXPECT_NE(target.kind, PellorRIPSaveTarget::Case::queue);
        selectItemStartingWith(options, "Not specified");
        options.setResolutionText("");
    });
    const auto outcome = saver::save(request());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->target, PellorRIPSaveTarget::unspecified());
    EXPECT_FALSE(outcome->installed);
    const auto saved = PellorChromeProfileLibrary::load(outcome->url);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->device) << "the profile named escp2-4900 before";
    EXPECT_FALSE(saved->print && saved->print->resolution);
    // With no target there is no driver to check against, so the --driver pair is left out
    // entirely instead of being passed empty.
    EXPECT_EQ(toolArguments("pellor-curves"), "lint\n" + outcome->url.string() + "\n");
}

TEST_F(SaveFlowTest, HeadProblemsAskBeforeWritingAndALintRefusalPreventsTheInstallation) {
    if (toolsInstalledSystemWide()) GTEST_SKIP() << "the RIP's tools are installed in /usr/local/bin";
    // MonoRIP is listed although it doesn't fit. Choosing it is what leads to the question before
    // writing.
    const auto chooseMono = [](PellorRIPSaveOptions& options) { selectItemStartingWith(options, "MonoRIP"); };

    panel.push(saveFolder / "Warm.pcp", chooseMono);
    // The number is an index into the alert's buttons, {"Save Anyway", "Cancel"}.
    prompter.pushAlertResponse({1});  // "Cancel"
    EXPECT_FALSE(saver::save(request()));
    // The question comes before the write, so cancelling leaves no file to clean up.
    EXPECT_FALSE(fs::exists(saveFolder / "Warm.pcp"));
    auto alerts = prompter.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "PellorRIP would refuse this profile");
    EXPECT_EQ(alerts[0].style, platform::AlertStyle::warning);
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Save Anyway", "Cancel"}));
    EXPECT_NE(alerts[0].message.find("LK"), std::string::npos) << alerts[0].message;

    // The refusal follows the form "tool: path: reason" with exit status 2. The path has to be
    // that of the saved file, because the alert is expected to drop both prefixes and show the
    // bare reason.
    writeTool("pellor-curves", "echo 'pellor-curves: " + (saveFolder / "Warm.pcp").string() +
                                   ": ink LK is not on escp2-p800'\nexit 2");
    panel.push(saveFolder / "Warm.pcp", chooseMono);
    prompter.pushAlertResponse({0});  // "Save Anyway"
    const auto outcome = saver::save(request());
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(fs::exists(saveFolder / "Warm.pcp"));
    EXPECT_FALSE(outcome->installed);
    EXPECT_EQ(toolArguments("pellor-queue"), "<not run>");
    alerts = prompter.alerts();
    // The prompter keeps alerts across both saves: the cancelled question, the same question
    // answered with "Save Anyway", and then the lint refusal at index 2.
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[2].title, "The PellorRIP driver refused the saved profile");
    EXPECT_EQ(alerts[2].message, "ink LK is not on escp2-p800\n\nThe file was saved but not installed.");
    EXPECT_TRUE(fs::exists(*AppSupportPaths::profilesDirectory() / "Warm.pcp")) << "kept in the library all the same";
}

TEST_F(SaveFlowTest, AFailedWriteShowsWhereTheFileShouldHaveGone) {
    // The folder "gone" is never created, and the save isn't expected to create it, so the write
    // itself fails.
    const fs::path missingFolder = home.home() / "gone" / "Warm.pcp";
    panel.push(missingFolder);
    EXPECT_FALSE(saver::save(request()));
    auto alerts = prompter.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Could Not Save Profile");
    EXPECT_EQ(alerts[0].message, "The file could not be written to " + missingFolder.string() + ".");
    EXPECT_EQ(alerts[0].style, platform::AlertStyle::critical);
    // Noting the file and copying it to the library depend on a successful write. Otherwise the
    // recent list would name a file that doesn't exist.
    EXPECT_TRUE(recent.noted.empty());
    EXPECT_FALSE(fs::exists(*AppSupportPaths::profilesDirectory() / "Warm.pcp"));
}

TEST_F(SaveFlowTest, AWriteRefusedByTheFolderLeavesAnEarlierFileWhole) {
    const fs::path earlier = saveFolder / "Warm.pcp";
    writeText(earlier, "earlier profile");
    panel.push(earlier);
    {
        // Files may not grow past 64 bytes while the profile is written (this stops the superuser as well).
        const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        // With SIGXFSZ ignored, a write past the limit returns an error that the saver can handle.
        // By default the signal would end the whole test process.
        rlimit small = previous;
        // Lowers the soft limit alone. The hard limit stays, so the old value can be restored
        // without privileges. Two curves of 256 points need far more than 64 bytes, so the write
        // can't finish.
        small.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto outcome = saver::save(request());
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::signal(SIGXFSZ, previousHandler);
        // Checked after the limit is lifted, since a failure report sent to a file would run into
        // the same limit.
        EXPECT_FALSE(outcome);
    }
    // The earlier content survives only if the new text doesn't go straight into the existing
    // file. The folder listing below then shows that nothing partial was left next to it.
    EXPECT_EQ(readText(earlier), "earlier profile");
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "Could Not Save Profile");
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(saveFolder)) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{earlier}) << "no temporary file is left behind";
}

TEST_F(SaveFlowTest, SavingIntoTheLibraryFolderWritesOnce) {
    const fs::path library = *AppSupportPaths::profilesDirectory();
    panel.push(library / "Warm.pcp");
    const auto outcome = saver::save(request());
    ASSERT_TRUE(outcome);
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(library)) entries.push_back(entry.path());
    // Listing the folder, and not just looking for the file, would also reveal a second copy under
    // another name.
    EXPECT_EQ(entries, std::vector<fs::path>{library / "Warm.pcp"});

    // The copy step itself: nothing for the library folder however it is spelled, a copy for any other.
    writeText(library / "Kept.pcp", "left alone");
    // The extra "." makes the two paths differ as text, so the step has to recognise the folder
    // itself. The file's plain text would be lost if a copy were written over it.
    saver::copyToLibraryIfRequested(grayProfile(), request(), library / "." / "Kept.pcp");
    EXPECT_EQ(readText(library / "Kept.pcp"), "left alone");
    // Same destination as the call below but with the copy not requested, so the request's flag
    // alone decides between the two outcomes.
    saver::copyToLibraryIfRequested(grayProfile(), request(false), saveFolder / "Other.pcp");
    EXPECT_FALSE(fs::exists(library / "Other.pcp"));
    const PellorChromeProfile profile = grayProfile();
    saver::copyToLibraryIfRequested(profile, request(), saveFolder / "Other.pcp");
    const auto copy = PellorChromeProfileLibrary::load(library / "Other.pcp");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->inputs, profile.inputs);
}

TEST_F(SaveFlowTest, ACancelledPanelEndsTheFlowWithNothing) {
    // An empty path is how the panel reports a cancel. The flow then ends without asking again,
    // unlike after an invalid name.
    panel.push(std::nullopt);
    EXPECT_FALSE(saver::save(request()));
    EXPECT_TRUE(prompter.alerts().empty());
    EXPECT_TRUE(recent.noted.empty());
}
