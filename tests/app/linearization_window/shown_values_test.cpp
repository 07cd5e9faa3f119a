// The linearization window tells only what is true, on the real window offscreen: the program's own wedges load
// without the different-screen question while an ink separation still gets it; a curve opened alone is no
// measurement (no density, every export refused before any panel); every correction control shows the value the
// model uses after a load, a refinement and Revert; and a typed value outside a control's range is refused with
// the range its slider has.
#include "app/linearization_window/linearization_window.h"

#include "linearization_window_support.h"

#include "app/linearization_rules/correction_control_rules.h"
#include "app/linearization_window/double_slider.h"
#include "app/linearization_rules/linearization_screen_rules.h"
#include "support/printed_charts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <variant>

using namespace documents;
using namespace linearization;
using namespace linearization_rules;
using namespace linearization_window;

namespace {

using namespace linearization_window_testing;
using printed_charts::cgatsOfReadings;
using printed_charts::named;
using printed_charts::warmPtPdRamp;

// Drives the real window through the support Screen: a test writes a measurement or curve file,
// loads it, lets the window settle, then types, clicks or picks a menu entry like a user. Each
// result is checked on two sides, the model's inputs and what the controls show, while the
// scripted prompter records every alert and panel that was asked for. An answer has to be queued
// before the step that asks, because the question is raised inside that step. Small helpers supply
// the shipped patch names, the typing and a sorted folder listing.
constexpr const char* differentScreenTitle = "Measurement File May Be for a Different Screen";

// Reads the patch names from the chart's own reference file, so the wedges under test carry the
// names the program ships: "21-Step Gray Wedge" leads to "21-Step Gray Wedge-reference.cgats".
std::vector<std::string> shippedNames(const std::string& chart) {
    return printed_charts::referenceNames(fs::path(PELLOR_TEST_CHARTS_DIR) / (chart + "-reference.cgats"));
}

// Types into a field and presses Return, as the user does; an empty text is typed by deleting the field's.
void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    // Selecting the old text first makes the typed characters replace it; otherwise typing 5 into
    // a field showing 3 would give a two-digit number.
    field->selectAll();
    // Typing an empty string sends no key at all, so the old text would stay; Backspace removes
    // the selection instead.
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
    // Return is what makes a line edit report its text as finished; the keys before it only edit.
    QTest::keyClick(field, Qt::Key_Return);
}

// Lists folders as well as files, by path and not by content. Directory iteration has no fixed
// order, so the sort is what lets two listings be compared with ==.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// ---- the chart-shape question ----

TEST(ChartShapeOnLoad, GrayWedgesLoadWithoutTheQuestionAndAnInkSeparationGetsIt) {
    // Loads seven files in seven fresh windows. Six are shapes of the program's own wedge and must
    // load silently; the separation must raise the question exactly once.
    const std::vector<std::string> names21 = shippedNames("21-Step Gray Wedge");
    const std::vector<std::string> names51 = shippedNames("51-Step Gray Wedge");
    // These sizes are asserted, not just expected: the erase at index 10 below needs at least
    // eleven names, and names and readings are paired one to one.
    ASSERT_EQ(names21.size(), 21u);
    ASSERT_EQ(names51.size(), 51u);
    const std::vector<CIELab> ramp21 = warmPtPdRamp(21);
    std::vector<std::string> gapNames = names21;
    std::vector<CIELab> gapRamp = ramp21;
    // The same index leaves both lists, so the remaining 20 names still sit beside their own
    // readings. Index 10 is the middle step, which keeps both ends of the ramp in place.
    gapNames.erase(gapNames.begin() + 10);
    gapRamp.erase(gapRamp.begin() + 10);
    // Names A1 to A21 put the whole wedge in a single row, a layout that differs from the shipped
    // reference names.
    std::vector<std::string> oneRow;
    for (int k = 1; k <= 21; ++k) oneRow.push_back("A" + std::to_string(k));

    struct Case {
        const char* what;
        std::string text;
        std::size_t steps;  // 0: the question is asked (and cancelled)
    };
    const std::vector<Case> cases{
        {"21-step wedge by patch name", cgatsOfReadings(named(names21, ramp21)), 21},
        {"51-step wedge by patch name", cgatsOfReadings(named(names51, warmPtPdRamp(51))), 51},
        {"21-step wedge by position", cgatsOfReadings(named(names21, ramp21), false), 21},
        {"51-step wedge by position", cgatsOfReadings(named(names51, warmPtPdRamp(51)), false), 51},
        {"21-step wedge with one patch missing", cgatsOfReadings(named(gapNames, gapRamp)), 20},
        {"21-step wedge in one row", cgatsOfReadings(named(oneRow, ramp21)), 21},
        {"8-ink separation", cgatsOfReadings(printed_charts::eightInkSeparation()), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case keeps the recorded titles and the model of one file from
        // counting for the next.
        Screen s;
        // Queued before the load because the question comes up during it. Button 0 is Cancel here.
        if (c.steps == 0) s.prompter.pushAlertResponse({0, false});  // Cancel
        s.load(s.write("chart.txt", c.text));
        s.settle();
        const std::vector<std::string> titles = s.prompter.titles();
        // An exact count, so a question asked twice for one file fails as well as one not asked.
        EXPECT_EQ(std::count(titles.begin(), titles.end(), differentScreenTitle), c.steps == 0 ? 1 : 0);
        if (c.steps == 0) {
            // Cancelled: nothing of the file was taken.
            const SingleChannelLinearizationModel* model = s.controller->model();
            // Three outcomes count as nothing taken: no model, a model without raw measurements,
            // or one whose list is empty. The order of the tests keeps a missing model from being
            // dereferenced.
            EXPECT_TRUE(!model || !model->inputs().rawMeasurements || model->inputs().rawMeasurements->empty());
            continue;
        }
        // Stricter than the count above: a wedge must load without any alert, whatever its title.
        EXPECT_TRUE(titles.empty());
        ASSERT_NE(s.controller->model(), nullptr);
        EXPECT_EQ(s.raw().size(), c.steps);
        // The darkest step of the print, Dmax 1.45.
        EXPECT_NEAR(s.dMax().toDouble(), 1.45, 0.01);
    }
}

// ---- a curve without a measurement ----

TEST(ExportsWithoutMeasurement, ACurveOpenedAloneIsRefusedByEveryExportBeforeAnyPanel) {
    // Opens two curve files without a measurement, one real and one with nothing but zeros, and
    // tries each export on both. The refusal must rest on the missing measurement, whatever the
    // curve holds.
    const fs::path warm = testing_support::fixture("shared/documents/warm_gray.quad");
    // A curve file whose channels are all empty.
    std::string empty = "## QuadToneRIP K,C,M,Y,LC,LM,LK,LLK\n";
    // The loop follows the ink order of the header line and gives each ink 256 values, so the file
    // is complete in form: 8 x 256 = 2048 zeros.
    for (const char* ink : {"K", "C", "M", "Y", "LC", "LM", "LK", "LLK"}) {
        empty += std::string("# ") + ink + " curve\n";
        for (int k = 0; k < 256; ++k) empty += "0\n";
    }
    for (const bool emptyChannels : {false, true}) {
        SCOPED_TRACE(emptyChannels ? "all channels empty" : "warm gray");
        Screen s(CorrectionTypePolicy{CorrectionTypePolicy::Kind::positiveOnly});
        v3LinearizationViewController& c = *s.controller;
        // Before a file is opened the density field shows an em dash. The same check after opening
        // proves that the curve alone did not turn it into a number.
        EXPECT_EQ(s.dMax(), QString::fromUtf8("\u2014"));
        ASSERT_TRUE(c.openExternalFile(emptyChannels ? s.write("Empty.quad", empty) : warm));
        s.settle();
        ASSERT_NE(c.model(), nullptr);
        EXPECT_TRUE(c.model()->isStandIn());
        EXPECT_EQ(s.raw().size(), 21u);  // the placeholder steps show, but they are no measurement
        EXPECT_EQ(s.dMax(), QString::fromUtf8("\u2014"));

        // Taken after the curve file was written and opened, so any difference at the end comes
        // from the exports.
        const std::vector<fs::path> before = filesIn(s.home.home());
        // Walks the window's own list of exports instead of a copy of it, so an entry added there
        // is tested here too.
        for (const auto& entry : v3LinearizationViewController::exportEntries()) {
            const int tag = LinearizationScreen::exportTag(entry.kind);
            SCOPED_TRACE(entry.title);
            // findData gives -1 for a tag the menu does not hold; the assertion stops there, since
            // index -1 would clear the selection and the click would test nothing.
            const int index = c.form().exportTypePopUpMenu->findData(tag);
            ASSERT_GE(index, 0);
            c.form().exportTypePopUpMenu->setCurrentIndex(index);
            // The prompter keeps its requests over the whole loop, so the check compares with the
            // count just before this click.
            const std::size_t asked = s.prompter.requests().size();
            QTest::mouseClick(c.form().saveButton, Qt::LeftButton);
            const auto requests = s.prompter.requests();
            // One alert, no panel: the folder, file and install panels are never reached.
            ASSERT_EQ(requests.size(), asked + 1);
            // The request is a variant and get_if gives null for another kind, so a panel in this
            // place fails the assertion below. The pointer leads into the local copy of the
            // requests, which has to outlive it.
            const auto* alert = std::get_if<platform::AlertRequest>(&requests.back());
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->title, c.nothingToExportTitle);
            EXPECT_EQ(alert->message, c.missingMeasurementText);
        }
        // Also catches an export that writes something without asking: the listing of the home
        // folder must be the same path for path.
        EXPECT_EQ(filesIn(s.home.home()), before);
        EXPECT_FALSE(c.userSelectedFolderURL);
    }
}

// With neither file loaded, the message depends on the kind of export: all four name the
// measurement, and those that need a curve file add a second paragraph about it.
TEST(ExportsWithoutMeasurement, NothingLoadedNamesBothTheMeasurementAndTheCurveFile) {
    Screen s(CorrectionTypePolicy{CorrectionTypePolicy::Kind::positiveOnly});
    v3LinearizationViewController& c = *s.controller;
    for (const auto kind : {LinearizationScreen::Export::quad, LinearizationScreen::Export::gutenprintCurves,
                            LinearizationScreen::Export::inkComponent, LinearizationScreen::Export::processFile}) {
        c.form().exportTypePopUpMenu->setCurrentIndex(
            c.form().exportTypePopUpMenu->findData(LinearizationScreen::exportTag(kind)));
        QTest::mouseClick(c.form().saveButton, Qt::LeftButton);
        // The expectation follows the entry's own flag: false gives the measurement text alone,
        // true gives that text, a blank line and the curve file text.
        const bool curveFile = v3LinearizationViewController::exportEntry(kind)->needsCurveFile;
        EXPECT_EQ(
            s.prompter.alerts().back().message,
            std::string(c.missingMeasurementText) + (curveFile ? "\n\n" + std::string(c.missingCurveFileText) : ""));
    }
    // Every request so far was an alert.
    for (const auto& request : s.prompter.requests())
        EXPECT_TRUE(std::holds_alternative<platform::AlertRequest>(request));
}

TEST(ExportPanels, TheCurvePanelIsTitledWithWhatItSavesAndProposesANameItsRulePasses) {
    Screen s(CorrectionTypePolicy{CorrectionTypePolicy::Kind::positiveOnly});
    v3LinearizationViewController& c = *s.controller;
    // The measurement comes first because without one the export is refused before any panel, and
    // the panel is what this test looks at.
    ASSERT_TRUE(s.loadWedge(21, 20, "Wedge21.ti3"));
    s.settle();
    // The copy gets a name with a space on purpose, so the proposed name has to differ from the
    // file's.
    const fs::path curve = s.home.home() / "PtPd K.quad";
    fs::copy_file(testing_support::fixture("shared/documents/warm_gray.quad"), curve);
    ASSERT_TRUE(c.openExternalFile(curve));
    s.settle();
    EXPECT_EQ(c.form().quadFileNameTextField->text(), QStringLiteral("PtPd K.quad"));

    c.form().exportTypePopUpMenu->setCurrentIndex(
        c.form().exportTypePopUpMenu->findData(LinearizationScreen::exportTag(LinearizationScreen::Export::quad)));
    QTest::mouseClick(c.form().saveButton, Qt::LeftButton);  // the panel is cancelled
    const auto requests = s.prompter.requests();
    ASSERT_FALSE(requests.empty());
    const auto* panel = std::get_if<platform::SavePanelRequest>(&requests.back());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->title, "Save QuadToneRIP Curve (.quad)");
    EXPECT_EQ(panel->message, curvefiles::QuadDataFile::curveNameRuleText);
    // "PtPd K.quad" loses its extension, the space becomes an underscore and a hyphen is added at
    // the end: "PtPd_K-". The line after it asks the rule itself whether that name passes.
    EXPECT_EQ(panel->suggestedName, "PtPd_K-");
    EXPECT_TRUE(curvefiles::QuadDataFile::isValidCurveName(panel->suggestedName));

    // The Gutenprint folder panel says what it asks for.
    c.form().exportTypePopUpMenu->setCurrentIndex(c.form().exportTypePopUpMenu->findData(
        LinearizationScreen::exportTag(LinearizationScreen::Export::gutenprintCurves)));
    QTest::mouseClick(c.form().saveButton, Qt::LeftButton);
    const auto afterSave = s.prompter.requests();
    ASSERT_GE(afterSave.size(), 2u);
    // Counted from the end: the last request is the alert about the missing folder, the one before
    // it the folder panel that got no folder. The size check above guards this step back.
    const auto* folder = std::get_if<platform::OpenPanelRequest>(&afterSave.rbegin()[1]);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->title, "Choose the Folder for the Gutenprint Curves");
    EXPECT_EQ(s.prompter.alerts().back().message, c.missingFolderText);
}

// ---- controls show the values in effect ----

// Every correction control against the model's inputs.
void expectControlsShowTheModel(const v3LinearizationViewController& c, const char* when) {
    // Names the moment in every failure below, since the same checks run after each load,
    // refinement and Revert.
    SCOPED_TRACE(when);
    const LinearizationInputs& inputs = c.model()->inputs();
    // Slider and field are compared with the model separately, so one of them left behind is
    // noticed. QString::number writes a whole value without decimals, 3 as "3", which is the text
    // the field must show.
    EXPECT_EQ(c.form().mainSmoothingSlider->doubleValue(), inputs.avgWindowSize);
    EXPECT_EQ(c.form().mainSmoothingTextField->text(), QString::number(inputs.avgWindowSize));
    EXPECT_LE(c.form().mainSmoothingSlider->doubleValue(), c.form().mainSmoothingSlider->maximumValue());
    EXPECT_EQ(c.form().splineSmoothingSlider->doubleValue(), inputs.desampleFactor);
    EXPECT_EQ(c.form().splineSmoothingTextField->text(), QString::number(inputs.desampleFactor));
    // The controller holds the spline factor in a member of its own, so it has to move together
    // with the model and both controls.
    EXPECT_EQ(c.rescalingFactor, inputs.desampleFactor);
    // The menu shows one entry for three model switches. Comparing all three at once also catches
    // an entry that has one switch right and another wrong.
    const auto switches =
        LinearizationScreen::curveTypeSwitches(c.form().curveTypeSelectionMenu->currentData().toInt());
    EXPECT_EQ(switches, (LinearizationScreen::CurveTypeSwitches{inputs.usePerceptualRendering, inputs.useSCTV,
                                                                inputs.useManualCurve}));
}

// Follows one window through two loads, a refinement and Revert. Each stage first sets values that
// differ from the defaults, so a control that was not brought up to date cannot match by chance.
TEST(ControlsInEffect, AfterALoadARefinementAndRevertTheControlsShowTheModelsValues) {
    Screen s(CorrectionTypePolicy{CorrectionTypePolicy::Kind::positiveOnly});
    v3LinearizationViewController& c = *s.controller;
    ASSERT_TRUE(
        s.load(s.write("first.txt", cgatsOfReadings(named(shippedNames("21-Step Gray Wedge"), warmPtPdRamp(21))))));
    s.settle();
    expectControlsShowTheModel(c, "first load");
    EXPECT_EQ(c.model()->inputs().avgWindowSize, 3);  // a new model's defaults, shown as they are

    typeInto(c.form().mainSmoothingTextField, QStringLiteral("5"));
    typeInto(c.form().splineSmoothingTextField, QStringLiteral("4"));
    // The Down key moves the menu to its next entry, as a user at the keyboard would; the checks
    // below expect this entry to switch perceptual rendering on.
    c.form().curveTypeSelectionMenu->setFocus();
    QTest::keyClick(c.form().curveTypeSelectionMenu, Qt::Key_Down);
    s.settle();
    EXPECT_EQ(c.model()->inputs().avgWindowSize, 5);
    EXPECT_EQ(c.model()->inputs().desampleFactor, 4);
    EXPECT_TRUE(c.model()->inputs().usePerceptualRendering);
    expectControlsShowTheModel(c, "after the smoothing changed");
    // Set to 10 so that the 0 expected after the second load proves a reset.
    typeInto(c.form().quadSmoothingTextField, QStringLiteral("10"));
    EXPECT_EQ(c.form().quadSmoothingSlider->doubleValue(), 10);

    // Another file: a new model with its defaults (only the curve and the refinement carry over), and the
    // controls with it; its output curves carry no curve smoothing.
    ASSERT_TRUE(
        s.load(s.write("second.txt", cgatsOfReadings(named(shippedNames("51-Step Gray Wedge"), warmPtPdRamp(51))))));
    s.settle();
    // The typed 5 and 4 must be gone: a new model starts at 3 and 1 again.
    EXPECT_EQ(c.model()->inputs().avgWindowSize, 3);
    EXPECT_EQ(c.model()->inputs().desampleFactor, 1);
    expectControlsShowTheModel(c, "second load");
    EXPECT_EQ(c.form().quadSmoothingSlider->doubleValue(), 0);
    EXPECT_EQ(c.form().quadSmoothingTextField->text(), QStringLiteral("0"));

    // Refining a process file of this measurement, and Revert, keep the smoothing the controls show.
    typeInto(c.form().splineSmoothingTextField, QStringLiteral("6"));
    // Together with the 6 above, 7 differs from the defaults 1 and 3, so a refinement or Revert
    // that reset the smoothing would show.
    typeInto(c.form().mainSmoothingTextField, QStringLiteral("7"));
    const fs::path process = s.home.home() / "base.pdx";
    // The save answer must be waiting before the export, and the exported file must exist before
    // it can be offered to the open panel.
    s.prompter.pushSavePanelResult(process);
    c.exportProcessFile();
    ASSERT_TRUE(fs::exists(process));
    s.prompter.pushOpenPanelResult({process});
    c.loadCorrectionToRefine();
    s.settle();
    // Shows that the refinement really took hold; without it the unchanged smoothing below would
    // prove nothing.
    EXPECT_TRUE(c.model()->inputs().baseCorrectionCurve);
    expectControlsShowTheModel(c, "refinement");
    EXPECT_EQ(c.model()->inputs().desampleFactor, 6);
    QTest::mouseClick(c.form().revertButton, Qt::LeftButton);
    s.settle();
    expectControlsShowTheModel(c, "revert");
    // Revert leaves the moving average at the typed 7 and does not go back to the default 3.
    EXPECT_EQ(c.model()->inputs().avgWindowSize, 7);
}

// Tries one refused value in detail with its full message, then five unusable texts and both ends
// of the range on each of three controls.
TEST(ControlsInEffect, ValuesOutsideAControlsRangeAreRefusedWithTheRangeItsSliderHas) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    ASSERT_TRUE(s.loadWedge(21, 20));
    s.settle();
    // The range is read from the slider first, because the alert texts below quote the same 1 and
    // 16.
    EXPECT_EQ(c.form().splineSmoothingSlider->minimumValue(), 1);
    EXPECT_EQ(c.form().splineSmoothingSlider->maximumValue(), 16);

    // Spline 20: refused, the field shows the value in effect again, the model keeps it.
    typeInto(c.form().splineSmoothingTextField, QStringLiteral("20"));
    ASSERT_EQ(s.prompter.alerts().size(), 1u);
    EXPECT_EQ(s.prompter.alerts().back().title, "Spline smoothing goes from 1 to 16");
    EXPECT_EQ(s.prompter.alerts().back().message,
              "\u201C20\u201D is not a number from 1 to 16. Spline smoothing stays at 1.");
    EXPECT_EQ(c.form().splineSmoothingTextField->text(), QStringLiteral("1"));
    EXPECT_EQ(c.model()->inputs().desampleFactor, 1);

    struct Field {
        QLineEdit* field;
        DoubleSlider* slider;
        std::string title;
    };
    const std::vector<Field> fields{
        {c.form().mainSmoothingTextField, c.form().mainSmoothingSlider, "Moving average goes from 0 to 10"},
        {c.form().splineSmoothingTextField, c.form().splineSmoothingSlider, "Spline smoothing goes from 1 to 16"},
        {c.form().quadSmoothingTextField, c.form().quadSmoothingSlider, "Curve smoothing (%) goes from 0 to 100"},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.title);
        // The alert names the slider's own range.
        EXPECT_TRUE(f.title.ends_with(" from " + LinearizationScreen::controlValueText(f.slider->minimumValue()) +
                                      " to " + LinearizationScreen::controlValueText(f.slider->maximumValue())));
        // Each text fails in its own way: letters, nothing, a number above all three maxima, one
        // below all three minima, and "nan", which Qt can read as a number although every
        // comparison with it is false.
        for (const QString& typed :
             {QStringLiteral("abc"), QString(), QStringLiteral("1e9"), QStringLiteral("-1"), QStringLiteral("nan")}) {
            // Field, slider, model and alert count are all noted before typing, so the checks
            // below can show that a refused value leaves no trace but its one alert.
            const QString shown = f.field->text();
            const double slider = f.slider->doubleValue();
            const LinearizationInputs before = c.model()->inputs();
            const std::size_t alerts = s.prompter.alerts().size();
            typeInto(f.field, typed);
            ASSERT_EQ(s.prompter.alerts().size(), alerts + 1) << typed.toStdString();
            EXPECT_EQ(s.prompter.alerts().back().title, f.title) << typed.toStdString();
            EXPECT_EQ(f.field->text(), shown) << typed.toStdString();
            EXPECT_EQ(f.slider->doubleValue(), slider) << typed.toStdString();
            EXPECT_EQ(c.model()->inputs().avgWindowSize, before.avgWindowSize);
            EXPECT_EQ(c.model()->inputs().desampleFactor, before.desampleFactor);
        }
        // The ends of the range are taken.
        typeInto(f.field, QString::number(f.slider->maximumValue()));
        EXPECT_EQ(f.slider->doubleValue(), f.slider->maximumValue());
        // The maximum goes first, so the minimum is a real change even for a control that already
        // stood there, such as spline smoothing at 1.
        typeInto(f.field, QString::number(f.slider->minimumValue()));
        EXPECT_EQ(f.slider->doubleValue(), f.slider->minimumValue());
    }
}

}  // namespace
