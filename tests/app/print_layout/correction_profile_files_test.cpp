// Correction-profile files applied in the print layout window: the four file kinds, the two questions, the
// remembered curve direction, strict decoding and the file-open entry of the window.
#include "app/print_layout/correction_profile_files.h"

#include "app/curvefiles/profile_window_fakes.h"
#include "support/test_support.h"

#include "shared/documents/app_support_paths.h"

#include "platform/files.h"
#include "platform/prompter.h"
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace base;
using namespace curvefiles;
using namespace documents;
using namespace sheet;

namespace fs = std::filesystem;
namespace files = print_layout::CorrectionProfileFiles;
using curvefiles_test::ProfileController;
using print_layout::SheetLayoutFileOpening;
using print_layout::SheetLayoutVLMDomain;
using testing_support::writeText;

namespace {

// Applies profile files to a sheet through a fake window controller and checks what reaches the
// sheet. A file enters through the window's file opening, the panel for choosing a file or the
// apply function itself, and ends as an image's profile, the sheet's default or an installed quad
// profile. Questions go to the scripted prompter, whose answers must be queued beforehand, while
// refusals land in the controller's own list of alerts, so the two can be told apart. The last
// group of checks also decodes ink component texts directly.
fs::path profileFixture(const std::string& name) {
    return testing_support::fixture("app/curvefiles/profiles/" + name);
}

// Shared setup: an isolated home folder, a scripted prompter and a fake controller with its sheet.
// Members are built in the order they are declared and destroyed in reverse, so the home folder
// and the prompter are in place before the controller and outlast it.
class CorrectionProfileFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The domain comes from the controller and is held as a plain pointer that the fixture
        // does not delete. The assertion stops a test early, since most of them dereference it.
        domain = controller.vlmDomain();
        ASSERT_NE(domain, nullptr);
    }
    SheetDocument& sheet() { return controller.view.sheet; }
    // A copy of a fixture in the test's own folder (paths are remembered per file).
    fs::path copyOf(const std::string& name) {
        // The copy keeps the fixture's file name, because profile names and the wording of the
        // direction question are taken from it.
        const fs::path target = home.home() / name;
        fs::copy_file(profileFixture(name), target, fs::copy_options::overwrite_existing);
        return target;
    }
    // Holds the alerts alone; file panels are recorded too but show up in the prompter's full list
    // of requests.
    std::vector<platform::AlertRequest> questions() const { return prompter.alerts(); }

    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    // Takes the prompter by reference, so it must be declared after it and be gone before it.
    platform::ScopedPrompter scopedPrompter{prompter};
    curvefiles_test::ScopedDomainFactory factory;
    ProfileController controller;
    SheetLayoutFileOpening opening{controller};
    SheetLayoutVLMDomain* domain = nullptr;
};

}  // namespace

// ------------------------------------------------------------------------------------------------ file opening

TEST_F(CorrectionProfileFilesTest, AcceptsImagesAndTheFourProfileKindsAndAddsImagesInAnyLetterCase) {
    // Eight image extensions and four profile extensions. Being a set comparison, it fails on an
    // extra entry as well as on a missing one.
    EXPECT_EQ(SheetLayoutFileOpening::handledFileExtensions(),
              (std::set<std::string>{"jpg", "jpeg", "tif", "tiff", "png", "gif", "bmp", "psd", "pcp", "vlmc", "cube",
                                     "pdx"}));
    // Compares addresses, not contents: the window must hand out the one shared set and not a
    // copy.
    EXPECT_EQ(&opening.acceptedFileExtensions(), &SheetLayoutFileOpening::handledFileExtensions());

    // A canvas that stores what it is given. The flag starts as true, so the false expected later
    // can only come from a call.
    struct RecordingCanvas : base::SheetView {
        void addImages(const std::vector<fs::path>& urls, bool noteRecent) override {
            added.insert(added.end(), urls.begin(), urls.end());
            noted = noteRecent;
        }
        std::vector<fs::path> added;
        bool noted = true;
    };
    // The smallest window the file opening can work with: it supplies a canvas and no profile
    // domain, which the .cube case below relies on.
    struct ShellWindow : base::SheetLayoutShellInterface {
        bool openExternalFile(const fs::path&) override { return false; }
        base::SheetView* sheetView() override { return &canvas; }
        RecordingCanvas canvas;
    } shellWindow;
    SheetLayoutFileOpening shellOpening(shellWindow);

    // The path names no real file; only the extension decides here, and its capitals must not
    // matter. The canvas has to receive the path with its spelling unchanged.
    EXPECT_TRUE(shellOpening.openExternalFile("/scans/Print.TIF"));
    EXPECT_EQ(shellWindow.canvas.added, std::vector<fs::path>{"/scans/Print.TIF"});
    EXPECT_FALSE(shellWindow.canvas.noted) << "the file-open router notes the file itself";

    // A profile file in a window without a domain is taken and changes nothing.
    EXPECT_TRUE(shellOpening.openExternalFile(profileFixture("plain.cube")));
    EXPECT_TRUE(prompter.requests().empty());
}

TEST_F(CorrectionProfileFilesTest, OpeningAProfileFileAppliesItToTheAnchorImage) {
    // The opened file names no image, so the target must come from the view's anchor, which is set
    // before the file is opened.
    const UUID anchor = controller.addImage();
    controller.view.anchor = anchor;
    prompter.pushAlertResponse({0});  // "This Image"

    EXPECT_TRUE(opening.openExternalFile(profileFixture("Positive Curve.pcp")));

    ASSERT_EQ(controller.assignments.size(), 1u);
    // Each recorded assignment pairs the profile with the image it was meant for.
    const auto& [profile, target] = controller.assignments.front();
    EXPECT_EQ(target, anchor);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->name, "Positive Curve");
    EXPECT_EQ(profile->curve, (std::vector<double>{0, 20, 45, 70, 100}));
    EXPECT_EQ(profile->processKind, ProcessKind::positive) << "\"Positive\" in capitals counts";
    ASSERT_TRUE(profile->ramps);
    EXPECT_EQ(profile->ramps->measured, (std::vector<CIELab>{CIELab(94, 1, 3), CIELab(12, 0.5, 1)}));
    EXPECT_EQ(profile->ramps->target, (std::vector<CIELab>{CIELab(95, 0, 2), CIELab(10, 0, 0)}));
    // A .pcp file handled this way leaves these three unset. A .cube file, further down, does fill
    // in the direction and the source.
    EXPECT_FALSE(profile->curveDomain);
    EXPECT_FALSE(profile->sourceURL);
    EXPECT_FALSE(profile->calibrationContext);

    const auto asked = questions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Apply Correction Profile");
    EXPECT_EQ(asked[0].message,
              "Apply \u201cPositive Curve\u201d to this image only, or as the sheet-wide default? Images with their own "
              "profiles keep them \u2014 the soft proof and print follow each image's profile.");
    // The order of the buttons gives the answers their numbers: 0 for this image, 1 for the whole
    // sheet, 2 for Cancel. The queued answers in the other tests depend on it.
    EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"This Image", "Whole Sheet", "Cancel"}));
}

// -------------------------------------------------------------------------------------------- chrome profiles

TEST_F(CorrectionProfileFilesTest, WholeSheetOnARIPPositiveSheetSwitchesToNegativesFirst) {
    sheet().layout.outputMode = SheetOutputMode::qtrPositive;
    // Gives the sheet a default profile of its own, so the test can show that the new one replaces
    // it and does not just fill an empty place.
    domain->installQuadSheetProfile();
    ASSERT_TRUE(sheet().defaultProfile);
    // Set against the expected result: the file carries no type and must turn this to negative.
    sheet().defaultProcessKind = ProcessKind::positive;
    prompter.pushAlertResponse({1});  // "Whole Sheet"

    // An image is passed along although the answer is the whole sheet; the empty list of
    // assignments at the end shows that it was left alone.
    files::applyCorrectionProfile(*domain, profileFixture("Untyped.pcp"), controller.addImage());

    EXPECT_EQ(sheet().layout.outputMode, SheetOutputMode::negativeFilm);
    ASSERT_TRUE(sheet().defaultProfile);
    EXPECT_EQ(sheet().defaultProfile->name, "Untyped");
    EXPECT_EQ(sheet().defaultProfile->curve, (std::vector<double>{0, 30, 60, 100}));
    EXPECT_EQ(sheet().defaultProfile->processKind, ProcessKind::negative) << "no type counts as negative";
    // The ramps are present although their measured side is empty, so code that uses them has to
    // check the list and not only the pointer.
    ASSERT_TRUE(sheet().defaultProfile->ramps);
    EXPECT_TRUE(sheet().defaultProfile->ramps->measured.empty());
    EXPECT_EQ(sheet().defaultProcessKind, ProcessKind::negative);
    EXPECT_TRUE(controller.assignments.empty());
    // At least one refresh is asked for, not an exact number, since the change of mode and the new
    // default may each cause one.
    EXPECT_GE(controller.count("reloadImageTable"), 1);
    EXPECT_GE(controller.count("updateStatusLine"), 1);
}

TEST_F(CorrectionProfileFilesTest, ThisImageWithoutAnImageSetsTheDefaultAndCancelChangesNothing) {
    // Cancel comes first, while the sheet is still untouched, so the zero changes below are its
    // doing alone.
    prompter.pushAlertResponse({2});  // "Cancel"
    opening.applyCorrectionProfileFile(profileFixture("Positive Curve.pcp"), std::nullopt);
    EXPECT_FALSE(sheet().defaultProfile);
    EXPECT_EQ(controller.view.didChangeCount, 0);

    prompter.pushAlertResponse({0});  // "This Image", but there is no image (the profile library's way)
    opening.applyCorrectionProfileFile(profileFixture("Positive Curve.pcp"), std::nullopt);
    ASSERT_TRUE(sheet().defaultProfile);
    EXPECT_EQ(sheet().defaultProfile->name, "Positive Curve");
    EXPECT_EQ(sheet().defaultProcessKind, ProcessKind::positive);
    // The count was still 0 after Cancel, so both changes belong to this one application.
    EXPECT_EQ(controller.view.didChangeCount, 2);
    EXPECT_TRUE(controller.assignments.empty());
}

// Tries the three sources of the installed name in turn. Each round adds one more key to the same
// file, and the stronger key must win over the weaker.
TEST_F(CorrectionProfileFilesTest, QuadProfilesInstallUnderCurveNameElseNameElseTheFileName) {
    struct Case {
        const char* fileName;
        const char* extraKeys;
        const char* expected;
    } cases[] = {
        {"Warm Tone.pcp", "", "Warm_Tone"},
        {"Warm Tone.pcp", R"("name" : "Neutral",)", "Neutral"},
        {"Warm Tone.pcp", R"("curveName" : "Cool", "name" : "Neutral",)", "Cool"},
    };
    const std::string body = testing_support::readText(profileFixture("Warm Tone.pcp"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const fs::path file = home.home() / c.fileName;
        // The extra keys go in right after the opening brace and bring their own trailing comma,
        // so the text stays valid JSON. With no extra keys the file equals the fixture.
        writeText(file, "{" + std::string(c.extraKeys) + body.substr(body.find('{') + 1));
        // Reset each round, because the round before left the sheet in the positive mode and the
        // check below would pass without a switch.
        sheet().layout.outputMode = SheetOutputMode::negativeFilm;

        files::applyCorrectionProfile(*domain, file, controller.addImage());

        EXPECT_EQ(sheet().layout.outputMode, SheetOutputMode::qtrPositive);
        // The space in "Warm Tone" turns into an underscore when the name comes from the file:
        // "Warm_Tone".
        EXPECT_EQ(domain->qtrProfileName, c.expected);
        EXPECT_EQ(domain->latestPredictorTarget, (std::vector<CIELab>{CIELab(95, 1, 4), CIELab(9, 0, 1)}));
        EXPECT_TRUE(controller.assignments.empty()) << "a quad profile always applies to the whole sheet";
    }
    for (const auto& asked : questions()) EXPECT_NE(asked.title, "Apply Correction Profile");
}

TEST_F(CorrectionProfileFilesTest, InkComponentsInstallWithTheirFullLabRowsAsTarget) {
    files::applyCorrectionProfile(*domain, profileFixture("Selenium.vlmc"), std::nullopt);
    EXPECT_EQ(sheet().layout.outputMode, SheetOutputMode::qtrPositive);
    EXPECT_EQ(domain->qtrProfileName, "Selenium");
    EXPECT_EQ(domain->latestPredictorTarget, (std::vector<CIELab>{CIELab(96, 0.5, 2), CIELab(8, 0.1, 0.3)}));

    // Applied straight after a file that did set a target, so the empty target below also shows
    // that the two older rows were cleared.
    files::applyCorrectionProfile(*domain, profileFixture("Short Rows.vlmc"), std::nullopt);
    EXPECT_EQ(domain->qtrProfileName, "Short_Rows");
    EXPECT_TRUE(domain->latestPredictorTarget.empty()) << "rows of two values are skipped";
}

// ------------------------------------------------------------------------------------------------- curve files

TEST_F(CorrectionProfileFilesTest, ProcessFilesGiveTheirCurveAndRampsAndNeedAnImage) {
    // A process file brings both ramps and its curve and goes straight to the image, with no
    // question about the whole sheet.
    const UUID image = controller.addImage();
    files::applyCorrectionProfile(*domain, profileFixture("Platinum.pdx"), image);
    ASSERT_EQ(controller.assignments.size(), 1u);
    const auto& profile = controller.assignments[0].first;
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->name, "Platinum");
    EXPECT_EQ(profile->curve, (std::vector<double>{0, 18, 41, 73, 100}));
    EXPECT_EQ(profile->processKind, ProcessKind::negative);
    ASSERT_TRUE(profile->ramps);
    EXPECT_EQ(profile->ramps->measured, (std::vector<CIELab>{CIELab(94.5, 0, 1), CIELab(11, 0, 0)}));
    EXPECT_EQ(profile->ramps->target, (std::vector<CIELab>{CIELab(96, 0, 0), CIELab(9, 0, 0)}));
    // Beyond the recorded call, the image on the sheet must hold the same profile.
    EXPECT_EQ(sheet().images[0].profile, profile);

    // Without an image the controller is asked with none, which changes nothing.
    files::applyCorrectionProfile(*domain, profileFixture("Platinum.pdx"), std::nullopt);
    ASSERT_EQ(controller.assignments.size(), 2u);
    // The call is recorded with an empty target; the unset default after it shows that a process
    // file does not fall back to the whole sheet as a .pcp file does.
    EXPECT_FALSE(controller.assignments[1].second);
    EXPECT_FALSE(sheet().defaultProfile);
    EXPECT_TRUE(questions().empty());
}

TEST_F(CorrectionProfileFilesTest, AMarkedCurveFileAppliesWithoutAQuestion) {
    const UUID image = controller.addImage();
    const fs::path file = copyOf("marked.cube");
    files::applyCorrectionProfile(*domain, file, image);
    EXPECT_TRUE(questions().empty());
    ASSERT_EQ(controller.assignments.size(), 1u);
    const auto& profile = controller.assignments[0].first;
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->name, "marked");
    // Direction and process are two separate facts: the marker says the curve was built for the
    // positive, while the process still counts as negative.
    EXPECT_EQ(profile->curveDomain, CorrectionDomain::positive);
    EXPECT_EQ(profile->processKind, ProcessKind::negative);
    EXPECT_EQ(profile->sourceURL, FileURL(file));
    EXPECT_FALSE(profile->ramps);
    // Asserted because the next line reads index 1.
    ASSERT_EQ(profile->curve.size(), 4u);
    // The curve is held on a scale of 0 to 100. This comparison allows for the last bits of
    // rounding, where plain equality might fail.
    EXPECT_DOUBLE_EQ(profile->curve[1], 30);
}

// Asks once, drops the settings held in memory, then asks for the same file again under another
// spelling of its path, and last for a second file.
TEST_F(CorrectionProfileFilesTest, AnUnmarkedCurveFileAsksOncePerPathAndTheAnswerOutlivesTheSettingsStore) {
    const UUID image = controller.addImage();
    const fs::path file = copyOf("plain.cube");
    // Answer 1 is the positive. The negative would be a poor test, since a dismissed question
    // gives that too.
    prompter.pushAlertResponse({1});  // "Applied to the Positive"
    files::applyCorrectionProfile(*domain, file, image);

    auto asked = questions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Which way was this curve built?");
    EXPECT_EQ(asked[0].message,
              "\u201cplain.cube\u201d does not say which image it was made for, and applying it the wrong way round "
              "reverses the correction.\n\nChoose Negative if it came from the calibration screen. Choose Positive if "
              "it is a curve you have been applying to your image in Photoshop before inverting it.");
    EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Applied to the Negative", "Applied to the Positive"}));
    ASSERT_EQ(controller.assignments.size(), 1u);
    EXPECT_EQ(controller.assignments[0].first->curveDomain, CorrectionDomain::positive);

    // The settings store is read afresh from its file: the answer was written there.
    platform::Settings::resetStandard();
    // The extra "." makes the path differ as text but not in meaning, so the remembered answer is
    // found only if paths are standardized before the lookup.
    files::applyCorrectionProfile(*domain, home.home() / "." / "plain.cube", image);
    EXPECT_EQ(questions().size(), 1u) << "the same path is not asked again";
    ASSERT_EQ(controller.assignments.size(), 2u);
    EXPECT_EQ(controller.assignments[1].first->curveDomain, CorrectionDomain::positive);

    // Another file is asked about; a dismissed question counts as the negative.
    const fs::path other = home.home() / "other.cube";
    // Same contents under another name: the memory goes by path, so this copy must be asked about.
    fs::copy_file(file, other);
    prompter.pushAlertResponse({-1});
    EXPECT_EQ(files::resolveCurveDirection(other, std::nullopt), CorrectionDomain::negative);
    // The answer assumed for a dismissed question is stored as well, so this file now has an entry
    // of its own.
    EXPECT_EQ(CorrectionDomainMemory::domain(other), CorrectionDomain::negative);
    // The memory says negative at this point, and the positive marker given as the second argument
    // must still win.
    EXPECT_EQ(files::resolveCurveDirection(other, CorrectionDomain::positive), CorrectionDomain::positive)
        << "a marker beats the memory";
}

TEST_F(CorrectionProfileFilesTest, AStoredTextThatIsNoDirectionCountsAsNoEntry) {
    const fs::path file = copyOf("plain.cube");
    platform::Json stored = platform::Json::object();
    // The key has to be the standardized path, the form used for the lookup; under any other
    // spelling the entry would not be found and the test would pass for the wrong reason.
    stored[CorrectionDomainMemory::standardizedPath(file)] = "sideways";
    platform::Settings::standard().set(CorrectionDomainMemory::settingsKey, stored);
    prompter.pushAlertResponse({0});
    EXPECT_EQ(files::resolveCurveDirection(file, std::nullopt), CorrectionDomain::negative);
    // The question proves that the stored text was ignored: a usable entry would have answered
    // without it.
    EXPECT_EQ(questions().size(), 1u);
}

// ---------------------------------------------------------------------------------------------- unreadable files

TEST_F(CorrectionProfileFilesTest, EveryUnreadableFileEndsInOneAlertAndChangesNothing) {
    // Builds one file for each way of being unreadable, from broken text to a folder with a
    // profile's extension, and expects the same alert title with a message that depends on the
    // file kind.
    const fs::path binaryCube = home.home() / "binary.cube";
    // The length is given because the text holds a zero byte, where a plain string would end: 14 +
    // 4 + 5 + 6 = 29 bytes.
    writeText(binaryCube, std::string("LUT_1D_SIZE 2\n\xff\xfe\x00\x01 0 0\n1 1 1\n", 29));
    const fs::path badJson = home.home() / "broken.pcp";
    writeText(badJson, "{\"kind\" : \"correction\", \"correctionCurve\" : [0, 1,");
    // Valid JSON with a usable curve, so the unknown kind is the one reason left to refuse it.
    const fs::path nullKind = home.home() / "odd kind.pcp";
    writeText(nullKind, R"({"kind" : "duotone", "correctionCurve" : [0, 100]})");
    // The first lab value is a number written as text; the decoder must not convert it.
    const fs::path textLab = home.home() / "text lab.vlmc";
    writeText(textLab, R"({"inkList" : ["# K Curve"], "quad" : [[0, 1, 2]], "lab" : [["96", 0, 0]]})");
    const fs::path fractionalVersion = home.home() / "fraction.pdx";
    std::string process = testing_support::readText(profileFixture("Platinum.pdx"));
    // Replaces exactly the 13 characters of "version" : 2, quotes included. If the fixture spelled
    // it otherwise, find would give npos and replace would throw, so the test cannot go on with an
    // unchanged file.
    process.replace(process.find("\"version\" : 2"), 13, "\"version\" : 2.5");
    writeText(fractionalVersion, process);
    const fs::path oversized = home.home() / "huge.cube";
    {
        // The inner block closes the stream, which writes its buffer out before the file is
        // resized.
        std::ofstream out(oversized);
        out << "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n";
    }
    // One byte over the limit. The text at the start is a well-formed curve, so the size must be
    // what gets the file refused.
    fs::resize_file(oversized, files::maximumFileSize + 1);  // sparse: nothing is really written
    const fs::path folder = home.home() / "folder.pcp";
    fs::create_directory(folder);

    // Three messages by extension: .pcp, .vlmc, and one for the curve files, which the .txt file
    // gets as well.
    const std::string chrome = "Could not read a PellorChrome profile from that file.";
    const std::string ink = "Could not read a quad curve from that .vlmc file.";
    const std::string curve = "Could not read a correction curve from that file.";
    struct Case {
        fs::path file;
        std::string text;
    } cases[] = {
        {profileFixture("Wrong Type.pcp"), chrome},
        {badJson, chrome},
        {nullKind, chrome},
        {folder, chrome},
        {home.home() / "missing.pcp", chrome},
        {profileFixture("No Quad.vlmc"), ink},
        {textLab, ink},
        {profileFixture("Empty Curve.pdx"), curve},
        {fractionalVersion, curve},
        {profileFixture("no size.txt"), curve},
        {binaryCube, curve},
        {oversized, curve},
    };
    const UUID image = controller.addImage();
    // Copied after the image was added, so the comparison at the end covers the image and its
    // profile too.
    const SheetDocument before = sheet();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        // Cleared each round, so the count of one belongs to the current file.
        controller.alerts.clear();
        files::applyCorrectionProfile(*domain, c.file, image);
        ASSERT_EQ(controller.alerts.size(), 1u);
        EXPECT_EQ(controller.alerts[0].first, "Can't read profile");
        EXPECT_EQ(controller.alerts[0].second, c.text);
    }
    EXPECT_EQ(sheet(), before);
    EXPECT_TRUE(controller.assignments.empty());
    EXPECT_TRUE(prompter.requests().empty()) << "no question is asked about an unreadable file";
}

TEST_F(CorrectionProfileFilesTest, AChromeProfileWithoutCorrectionCurveCannotBeUsed) {
    sheet().layout.outputMode = SheetOutputMode::qtrPositive;
    // If the file went through, this answer would make it the whole sheet's profile and switch the
    // sheet to negatives, as an earlier test shows. The unchanged mode below therefore means
    // something.
    prompter.pushAlertResponse({1});
    files::applyCorrectionProfile(*domain, profileFixture("No Curve.pcp"), controller.addImage());
    ASSERT_EQ(controller.alerts.size(), 1u);
    // The title says "use" and not "read": the file decodes well and is refused only for its
    // missing curve.
    EXPECT_EQ(controller.alerts[0],
              std::make_pair(std::string("Can't use profile"),
                             std::string("This PellorChrome profile has no correction curve.")));
    EXPECT_EQ(sheet().layout.outputMode, SheetOutputMode::qtrPositive) << "nothing changes";
}

TEST(CorrectionProfileDocuments, InkComponentsDecodeStrictly) {
    // What the decoder tolerates: a null ink counts as none, an unknown key is skipped, and whole
    // and fractional numbers may be mixed.
    const auto component = VLMInkComponent::decodeDocument(
        R"({"ink" : null, "inkList" : ["# K Curve"], "quad" : [[0, 1.5, 2]], "lab" : [[96, 0, 1]], "extra" : 1})");
    EXPECT_FALSE(component.ink);
    EXPECT_EQ(component.quad, (std::vector<std::vector<double>>{{0, 1.5, 2}}));

    // Each text breaks one rule: an array at the top, a missing or null required list, a string in
    // place of a list, a boolean as a number, a flat quad list, a number as notes, a number among
    // the ink names.
    const char* bad[] = {
        R"([])",
        R"({"quad" : [], "lab" : []})",
        R"({"inkList" : [], "quad" : [], "lab" : null})",
        R"({"inkList" : "K", "quad" : [], "lab" : []})",
        R"({"inkList" : [], "quad" : [[true]], "lab" : []})",
        R"({"inkList" : [], "quad" : [0, 1], "lab" : []})",
        R"({"inkList" : [], "quad" : [], "lab" : [], "notes" : 7})",
        R"({"inkList" : [1], "quad" : [], "lab" : []})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(VLMInkComponent::decodeDocument(text), platform::JsonError);
    }
}

// ----------------------------------------------------------------------------------------------- choosing files

TEST_F(CorrectionProfileFilesTest, ChoosingAFileSelectsTheImageStartsInTheLibraryAndNotesTheFile) {
    // Created before the first panel, so it sees every file noted as recent from here on.
    curvefiles_test::RecordingRecentDocuments recent;
    const UUID image = controller.addImage();
    const fs::path file = copyOf("marked.cube");

    // An empty result is a cancelled panel: nothing may be assigned or noted.
    prompter.pushOpenPanelResult({});
    files::chooseProfileFile(*domain, image);
    // The image is selected even though the panel was cancelled, so the selection does not depend
    // on a file being chosen.
    EXPECT_EQ(controller.view.selected, image);
    EXPECT_TRUE(controller.assignments.empty());
    EXPECT_TRUE(recent.noted.empty());

    prompter.pushOpenPanelResult({file});
    files::chooseProfileFile(*domain, image);
    EXPECT_EQ(recent.noted, std::vector<fs::path>{file});
    ASSERT_EQ(controller.assignments.size(), 1u);
    EXPECT_EQ(controller.assignments[0].second, image);

    const auto requests = prompter.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Takes the second panel, the one that was answered. std::get throws if the request is of
    // another kind, which fails the test.
    const auto& panel = std::get<platform::OpenPanelRequest>(requests[1]);
    EXPECT_EQ(panel.title, "Choose a profile (.pcp, .cube, .pdx, .vlmc)");
    EXPECT_EQ(panel.allowedExtensions, (std::vector<std::string>{"pcp", "cube", "pdx", "vlmc"}));
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_FALSE(panel.canChooseDirectories);
    // The panel opens in the profile library, although the chosen file lies in the test's own
    // folder.
    EXPECT_EQ(panel.directory, AppSupportPaths::profilesDirectory());
}
