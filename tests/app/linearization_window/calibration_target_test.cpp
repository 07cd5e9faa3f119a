// Calibration-target measurements and chart references on the real linearization window, offscreen: the
// built-in target's measurements as instruments, Argyll and the scanned-target tool write them, read as the
// target or as an ordinary chart; the report and its copy on the clipboard; and a real Argyll reading that names
// its patches but records no device values, grouped through real and hand-made reference files. The matching is
// installed as the application's start-up installs it.
#include "app/linearization_window/linearization_window.h"

#include "linearization_window_support.h"

#include "app/linearization_rules/correction_control_rules.h"
#include "app/linearization_window/double_slider.h"
#include "app/linearization_rules/linearization_screen_rules.h"
#include "app/linearization_window/quad_curve_graph.h"
#include "shared/measurement/labtext/lab_text_writer.h"
#include "shared/target/target_grouping.h"
#include "support/screenshot.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>
#include <QToolButton>

using namespace documents;
using namespace labtext;
using namespace linearization;
using namespace linearization_rules;
using namespace linearization_window;
using namespace measurement;
using namespace target;

namespace {

using namespace linearization_window_testing;
namespace Texts = LinearizationScreen::CalibrationTargetTexts;
using target_texts::cellsRowByRow;

// Drives the linearization window through scripted answers: a test queues button indexes and file
// choices, loads a file or triggers a menu item, then compares the recorded alerts with the model
// and the form. Answers must be queued before the action, in the order the questions will come,
// because the questions are asked while the action runs. Alerts add up over the life of a Screen,
// so tests that load several files compare with a count taken earlier. Googletest runs this SetUp
// once before the first test, so the target grouping is in place for them all.
class TargetGroupingEnvironment : public testing::Environment {
public:
    void SetUp() override { installTargetGrouping(); }
};
// The pointer exists so that its initialiser runs during static initialisation, before the tests
// start. Googletest takes ownership of the environment and deletes it, so nothing here may free
// it.
[[maybe_unused]] testing::Environment* const targetGrouping =
    testing::AddGlobalTestEnvironment(new TargetGroupingEnvironment);

// The scanned-target tool's text of the target, as its writer makes it: cells in reading order.
std::string grayTextOfTheTarget() {
    // Only Lab values are written, with a* and b* constant, and neither patch names nor device
    // values. Position in the list is the one link back to the cells, so this text can be matched
    // by reading order alone.
    std::vector<CIELab> labs;
    for (const auto& cell : cellsRowByRow()) labs.emplace_back(target_texts::lightnessOfDevice(cell.dv8), 0.1, -1);
    return *LabDataToString(labs).labString;
}

// The cells of a role read `shift` L* lighter than the smooth printer.
target_texts::Reading shifted(std::vector<VLMCalibrationPatchRole> roles, double shift) {
    // Both values are captured by copy because the returned function outlives this call. A cell
    // whose role is listed gets the shift added to its smooth reading; with a shift of 6, a
    // reading of 40 becomes 46, and other roles keep their value.
    return [roles, shift](const VLMCalibrationPatch& cell) {
        const bool moved = std::find(roles.begin(), roles.end(), cell.role) != roles.end();
        return target_texts::smoothReading(cell) + (moved ? shift : 0);
    };
}

// The assertion ends this helper alone and not the calling test, but it records the failure and
// keeps a null action from being triggered. ASSERT macros need a function returning void, which
// this is.
void triggerMenuItem(QAction* item) {
    ASSERT_NE(item, nullptr);
    item->trigger();
}

// ---- recognising the target ----

TEST(CalibrationTarget, OnlyMeasurementsThatMatchTheTargetAreOffered) {
    auto columnByColumn = cellsRowByRow();
    // Stable, so cells within a column keep their row order. The resulting file lists the patches
    // in a different order from the sheet, which shows that matching by grid names does not depend
    // on position.
    std::stable_sort(columnByColumn.begin(), columnByColumn.end(),
                     [](const auto& lhs, const auto& rhs) { return lhs.col < rhs.col; });
    struct Offered {
        const char* name;
        std::string text;
        const char* matching;
    };
    // The first two files carry names and are matched by them. The other two are expected to fall
    // back to reading order, and that wording is the one part of the offer that differs between
    // files.
    const Offered offered[] = {
        {"target.txt", target_texts::cgatsOfTheTarget(cellsRowByRow()), "by their grid names"},
        {"target.ti3", target_texts::ti3OfTheTarget(columnByColumn), "by their grid names"},
        {"scan.txt", grayTextOfTheTarget(), "by reading order"},
        {"builtin_target_gray.ti3",
         testing_support::readText(testing_support::fixture("shared/target/builtin_target_gray.ti3")),
         "by reading order"},
    };
    Screen s;
    for (const Offered& file : offered) {
        // One Screen serves the whole loop and its alerts add up, so the check is for exactly one
        // more than before this load.
        const std::size_t before = s.prompter.alerts().size();
        s.prompter.pushAlertResponse({1});  // "Read as an Ordinary Chart"
        ASSERT_TRUE(s.load(s.write(file.name, file.text))) << file.name;
        ASSERT_EQ(s.prompter.alerts().size(), before + 1) << file.name;
        const platform::AlertRequest offer = s.prompter.alerts().back();
        EXPECT_EQ(offer.title, "This looks like a VLM calibration target");
        EXPECT_EQ(offer.style, platform::AlertStyle::informational);
        EXPECT_EQ(offer.buttons, (std::vector<std::string>{"Read as Calibration Target", "Read as an Ordinary Chart"}));
        EXPECT_EQ(offer.message,
                  std::string("The file has 324 patches, matched to the printed sheet ") + file.matching +
                      ".\n\nRead as a calibration target, they are reduced to an 86-step ramp, with the border scale "
                      "and top ramp kept as checks. Read as an ordinary chart, they are treated as 324 separate "
                      "steps, which for this target gives a wrong curve.")
            << file.name;
        // Loaded as an ordinary chart; the scanned-target text then holds one step per patch.
        EXPECT_FALSE(s.controller->model()->calibrationTargetRamps()) << file.name;
        EXPECT_EQ(s.controller->form().measurementFileNameTextField->text().toStdString(), file.name);
        // Without device values or names to group by, the ordinary reading keeps each of the 324
        // readings as its own step, in the model and in the table alike.
        if (std::string(file.name) == "scan.txt") {
            EXPECT_EQ(s.raw().size(), 324u);
            EXPECT_EQ(s.controller->form().originalMeasurementsTableView->model()->rowCount(), 324);
        }
    }
    s.settle();

    // Files that are no measurement of the target, or whose format cannot place its readings, load quietly.
    auto missingOne = cellsRowByRow();
    // With one cell gone the file still has grid names, but 323 patches instead of 324 must be
    // enough to suppress the offer.
    missingOne.pop_back();
    const std::pair<const char*, std::string> quiet[] = {
        {"gray_wedge.ti3",
         testing_support::readText(testing_support::fixture("app/linearization/argyll/gray_wedge.ti3"))},
        {"chart.txt", testing_support::readText(testing_support::fixture("shared/measurement/cgats_rgb_lab.txt"))},
        {"density.txt",
         testing_support::readText(testing_support::fixture("app/linearization/encodings/density_utf8.txt"))},
        {"wedge.txt", testing_support::readText(testing_support::fixture("shared/measurement/stepwedge_tool.txt"))},
        {"spyder.txt", testing_support::readText(testing_support::fixture("shared/measurement/spyderprint.txt"))},
        {"short.txt", target_texts::cgatsOfTheTarget(missingOne)},
    };
    // Taken after the offers above, so the quiet files must leave the number unchanged. The file
    // name and the absent ramps show that each load took effect and was read as an ordinary chart.
    const std::size_t offers = s.prompter.alerts().size();
    for (const auto& [name, text] : quiet) {
        ASSERT_TRUE(s.load(s.write(name, text))) << name;
        EXPECT_EQ(s.prompter.alerts().size(), offers) << name << ": " << s.prompter.titles().back();
        EXPECT_EQ(s.controller->form().measurementFileNameTextField->text().toStdString(), name);
        EXPECT_FALSE(s.controller->model()->calibrationTargetRamps()) << name;
    }
    s.settle();
}

// ---- reading it ----

TEST(CalibrationTarget, ReadAsTheTargetTheWindowWorksOnTheCentreRampAndReports) {
    // Declared before the Screen that uses its window, so it is destroyed after it.
    RunningApplication running;
    Screen s(running.openLinearizationWindow());
    v3LinearizationViewController& c = *s.controller;
    // A curve file was loaded and a correction was being refined.
    ASSERT_TRUE(s.loadWedge(21, 12, "earlier.ti3"));
    std::vector<double> ramp;
    // Values run from 0 to 255 × 200 = 51000. The same set is compared after the load, because a
    // loaded curve must survive the change of measurement.
    for (int i = 0; i < 256; ++i) ramp.push_back(i * 200.0);
    const QuadCurveSet curve{ramp};
    c.model()->inputs().inputQuadValues = curve;
    c.form().quadCurveGraph->inkList = {"K"};
    // Written straight into the inputs to stand for a third refinement round. Reading the target
    // must drop the base curve and put the iteration back to 1.
    c.model()->inputs().baseCorrectionCurve = std::vector<double>{0, 50, 100};
    c.model()->inputs().baseCorrectionName = "Warm";
    c.model()->inputs().iteration = 3;
    // Setting the inputs directly does not go through the window, so the status label is brought
    // up to date by hand. After the load it must be empty.
    c.updateRefinementStatus();
    // Moved away from index 0, so that finding 0 after the load proves the menu was set again from
    // the new model.
    c.form().curveTypeSelectionMenu->setCurrentIndex(2);
    s.settle();

    s.prompter.pushAlertResponse({0});  // "Read as Calibration Target"
    s.prompter.pushAlertResponse({1});  // "Copy Report"
    ASSERT_TRUE(s.load(s.write("Baryta target.txt", target_texts::cgatsOfTheTarget(cellsRowByRow()))));
    // Fetched after the load, since reading a target installs a new model; a reference taken
    // earlier would belong to the old one.
    SingleChannelLinearizationModel& model = *c.model();
    ASSERT_TRUE(model.calibrationTargetRamps());
    const PellorDNTargetRamps& ramps = *model.calibrationTargetRamps();
    // The window works on the centre ramp alone: its 86 entries replace the 324 patches. The
    // border scale and the top ramp do not enter the measurement list.
    EXPECT_EQ(s.raw(), ramps.centre.lab);
    EXPECT_EQ(s.raw().size(), 86u);
    EXPECT_EQ(model.inputs().correctionCurveType, CorrectionCurveType::negative);
    // The curve stays loaded; the correction being refined does not carry over.
    EXPECT_EQ(model.inputs().inputQuadValues, curve);
    EXPECT_FALSE(model.inputs().baseCorrectionCurve);
    EXPECT_EQ(model.inputs().iteration, 1);
    EXPECT_EQ(c.form().refinementStatusLabel->text(), QString());

    // The screen follows the new model.
    EXPECT_EQ(c.form().originalMeasurementsTableView->model()->rowCount(), 86);
    EXPECT_EQ(c.form().labView->labArray.size(), 86u);
    EXPECT_EQ(c.form().measurementFileNameTextField->text(), QStringLiteral("Baryta target.txt"));
    EXPECT_EQ(c.form().curveTypeSelectionMenu->currentIndex(), 0);
    // The slider's maximum is half the number of steps: 86 / 2 = 43, as 21 steps give 10 when
    // rounded down.
    EXPECT_EQ(c.form().mainSmoothingSlider->maximumValue(), 43);
    // The expected text is the log density of the last step with at most three fraction digits,
    // built with the same rule for number texts that the screen rules define.
    EXPECT_EQ(s.dMax(), QString::fromStdString(LinearizationScreen::numberText(*CIELab::logD(s.raw().back()), 3)));

    // The offer and the report make two. The count covers the whole Screen, so loading the earlier
    // wedge must not have raised an alert either.
    ASSERT_EQ(s.prompter.alerts().size(), 2u);
    const platform::AlertRequest report = s.prompter.alerts().back();
    EXPECT_EQ(report.title, "Calibration target read: 86 steps");
    EXPECT_EQ(report.style, platform::AlertStyle::informational);
    EXPECT_EQ(report.message, ramps.summary());
    EXPECT_EQ(report.buttons, (std::vector<std::string>{"OK", "Copy Report"}));
    // Exactly the report, as plain text only.
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(copied->text().toStdString(), ramps.summary());

    // The model's queue brings the correction and the output curves of the new model.
    QTRY_COMPARE(c.form().labView->targetLab.size(), 256u);
    // The results arrive after the load returns, so this check keeps running the event loop until
    // the value fits or the time is up. One ink channel went in, so one output curve is expected.
    QTRY_COMPARE(c.form().quadCurveGraph->quadCurve.size(), 1u);
    s.settle();
    // Asserted after the waiting above; checked straight after the load, the correction might not
    // have been calculated yet.
    ASSERT_TRUE(c.model()->results().correctionCurve);
    testing_support::keepScreenshot(*s.window, "linearization-window-calibration-target");
}

// The title counts the warnings in the centre ramp's quality record, with singular and plural
// wording. A shifted top ramp makes one; ring, top ramp and a single bright corner make three.
// With a warning present, the alert also changes from informational to warning style.
TEST(CalibrationTarget, TheReportCountsWhatToCheck) {
    using Role = VLMCalibrationPatchRole;
    struct Case {
        const char* description;
        target_texts::Reading reading;
        const char* title;
        std::size_t warnings;
    };
    const Case cases[] = {
        {"a top ramp 6 L* off", shifted({Role::ramp}, 6), "Calibration target read, with 1 thing to check", 1},
        {"ring and top ramp off, one white corner brighter",
         [](const VLMCalibrationPatch& cell) {
             // The early return gives this corner 3 L* above its smooth reading whatever its role,
             // while the other border and ramp cells get 6. That makes the corner stand out on its
             // own and adds the third warning.
             if (cell.row == 0 && cell.col == 0) return target_texts::smoothReading(cell) + 3;
             return shifted({Role::border, Role::ramp}, 6)(cell);
         },
         "Calibration target read, with 3 things to check", 3},
    };
    Screen s;
    for (const Case& c : cases) {
        const std::size_t before = s.prompter.alerts().size();
        // Index 0 accepts the target reading. The report that follows has no answer queued, which
        // is why two alerts are expected below for one response.
        s.prompter.pushAlertResponse({0});
        ASSERT_TRUE(s.load(s.write("target.ti3", target_texts::ti3OfTheTarget(cellsRowByRow(), c.reading))));
        ASSERT_TRUE(s.controller->model()->calibrationTargetRamps()) << c.description;
        // Looked up again in each round, because each load brings its own ramps and a reference
        // from the round before would no longer apply.
        const auto& quality = s.controller->model()->calibrationTargetRamps()->centre.quality;
        ASSERT_EQ(s.prompter.alerts().size(), before + 2) << c.description;
        EXPECT_EQ(s.prompter.alerts().back().title, c.title) << c.description;
        EXPECT_EQ(s.prompter.alerts().back().style, platform::AlertStyle::warning) << c.description;
        EXPECT_EQ(quality.warnings.size(), c.warnings) << c.description;
        s.settle();
    }
}

// Two failures are told apart: a format without a reader that can place patches, and a readable
// file with the wrong number of patches, here 15 instead of 324. Each adds one warning and keeps
// the model; success adds the report alone, because choosing this action already answers the
// question a normal load would ask.
TEST(CalibrationTarget, TheReadActionSaysWhyAFileCannotBeReadAsTheTarget) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    ASSERT_TRUE(s.loadWedge(11, 20));
    // Kept to compare identity: after the failures the controller must still hold this very
    // object, and after a successful read a different one.
    SingleChannelLinearizationModel* before = c.model();
    // The file is queued before the item is triggered, because the open panel takes its result
    // while the action runs.
    const auto read = [&](const fs::path& file) {
        s.prompter.pushOpenPanelResult({file});
        triggerMenuItem(c.form().readCalibrationTargetItem);
    };
    ASSERT_EQ(c.form().measurementsMenuButton->menu()->actions().size(), 2);

    read(testing_support::fixture("app/linearization/encodings/density_utf8.txt"));
    ASSERT_EQ(s.prompter.alerts().size(), 1u);
    EXPECT_EQ(s.prompter.alerts().back().title, "This kind of file cannot be read as a calibration target");
    EXPECT_EQ(s.prompter.alerts().back().message, Texts::noReaderText);
    EXPECT_EQ(s.prompter.alerts().back().style, platform::AlertStyle::warning);

    read(testing_support::fixture("shared/measurement/cgats_rgb_lab.txt"));
    ASSERT_EQ(s.prompter.alerts().size(), 2u);
    EXPECT_EQ(s.prompter.alerts().back().title, "Not a calibration target measurement");
    EXPECT_EQ(s.prompter.alerts().back().message,
              "This measurement has 15 patches; the calibration target has 324. Either it is a measurement of a "
              "different chart, or a strip failed to read and needs measuring again.");
    EXPECT_EQ(c.model(), before);  // every failure leaves the model

    triggerMenuItem(c.form().readCalibrationTargetItem);  // a cancelled panel: nothing
    EXPECT_EQ(s.prompter.alerts().size(), 2u);

    // The target itself, without an offer first.
    read(s.write("scan.txt", grayTextOfTheTarget()));
    ASSERT_EQ(s.prompter.alerts().size(), 3u);
    EXPECT_EQ(s.prompter.alerts().back().title, "Calibration target read: 86 steps");
    ASSERT_NE(c.model(), before);
    // The text holds no grid names, so the cells can only have been assigned by their position in
    // the file.
    EXPECT_EQ(c.model()->calibrationTargetRamps()->mapping, target::PellorDNTargetGrouping::Mapping::byReadingOrder);
    s.settle();
}

// ---- measurements without device values ----

fs::path namesOnly() {
    return testing_support::fixture("app/linearization/argyll/rgbw_names_only.ti3");
}

// Loads the Argyll reading without device values. Its two strips of randomly placed patches look like an ink
// separation to the screen check, which the user answers with "Load Anyway"; then come `answers` in turn.
bool loadNamesOnly(Screen& s, std::initializer_list<int> answers) {
    // The screen check comes first, so its answer must be queued ahead of the caller's. In the
    // answers that follow, 0 chooses a reference, 1 groups by lightness and 2 keeps the current
    // grouping.
    s.prompter.pushAlertResponse({1});
    for (const int answer : answers) s.prompter.pushAlertResponse({answer});
    const std::size_t before = s.prompter.alerts().size();
    const bool loaded = s.load(namesOnly());
    const auto alerts = s.prompter.alerts();
    EXPECT_GT(alerts.size(), before);
    // This function returns a value, so a fatal assertion cannot be used. The condition takes its
    // place and prevents reading past the end when the load raised no alert; the index names the
    // first alert of this load.
    if (alerts.size() > before) EXPECT_EQ(alerts[before].title, "Measurement File May Be for a Different Screen");
    return loaded;
}
fs::path rgbwReference() {
    return testing_support::fixture("shared/measurement/argyll/rgbw.ti2");
}

// A CGATS reference naming the patches with device values on a 0-100 scale.
std::string referenceText(const std::vector<std::pair<std::string, int>>& patches) {
    // Columns are separated by tabs and the ids count from 1, so the pair Z1 and 0 as first patch
    // gives the row 1, Z1, 0. The names must match those in the measurement, since they are what
    // joins the two files.
    std::string text =
        "CGATS.17\nDESCRIPTOR\t\"Hand-made reference\"\nBEGIN_DATA_FORMAT\nSAMPLE_ID\tSAMPLE_NAME\tGRAY\n"
        "END_DATA_FORMAT\nBEGIN_DATA\n";
    int id = 0;
    for (const auto& [name, value] : patches)
        text += std::to_string(++id) + "\t" + name + "\t" + std::to_string(value) + "\n";
    return text + "END_DATA\n";
}

// The 42 names of the Argyll chart and 9 more, with `values` different values.
std::string referenceOf51Names(int values) {
    // Rows A and B with 21 columns give the 42 measured names, and C1 to C9 bring the total to 51.
    // The extra names are not in the measurement, so they count as patches of the reference
    // without adding readings.
    std::vector<std::pair<std::string, int>> patches;
    for (const char row : {'A', 'B'})
        for (int column = 1; column <= 21; ++column)
            patches.emplace_back(std::string(1, row) + std::to_string(column), 0);
    for (int extra = 1; extra <= 9; ++extra) patches.emplace_back("C" + std::to_string(extra), 0);
    for (std::size_t i = 0; i < patches.size(); ++i)
        patches[i].second = static_cast<int>(i % static_cast<std::size_t>(values)) * 100 / values;
    return referenceText(patches);
}

TEST(ChartReference, AMeasurementWithoutDeviceValuesWaitsUntilItsReferenceIsChosen) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    // Queued before the load, because the panel opens inside it, as soon as the missing device
    // values are answered with a choice of reference.
    s.prompter.pushOpenPanelResult({rgbwReference()});
    ASSERT_TRUE(loadNamesOnly(s, {0}));  // "Choose Reference File…"

    const auto alerts = s.prompter.alerts();
    // The order matters as much as the texts: the screen check comes before the question about
    // device values, and the reference is applied last.
    ASSERT_EQ(s.prompter.titles(),
              (std::vector<std::string>{"Measurement File May Be for a Different Screen",
                                        "This measurement has no device values", "Reference applied"}));
    EXPECT_EQ(alerts[1].message, Texts::noDeviceValuesText);
    EXPECT_EQ(alerts[1].buttons,
              (std::vector<std::string>{"Choose Reference File\u2026", "Group by Lightness", "Keep Current Grouping"}));
    // Requests include panels, while the alert list leaves them out. The panel is therefore
    // request 2, after the two questions, and the result message is alert 2. std::get throws if
    // that request is of another kind.
    const auto panel = std::get<platform::OpenPanelRequest>(s.prompter.requests()[2]);
    EXPECT_EQ(panel.title, "Choose the chart's reference file");
    EXPECT_EQ(panel.message, "Pick the reference or chart-definition file for the chart you measured.");
    EXPECT_EQ(panel.allowedExtensions, (std::vector<std::string>{"txt", "ti1", "ti2", "cgats", "cie", "csv"}));
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_FALSE(panel.canChooseDirectories);

    EXPECT_EQ(alerts[2].style, platform::AlertStyle::informational);
    EXPECT_EQ(alerts[2].message,
              "Reference: rgbw.ti2\nArgyll Calibration Target chart information 2\n42 patches, 21 different values, "
              "from the RGB_R column.\nAll 42 measured patches are named in this reference.\n\nThe measurements are "
              "now grouped by what was printed, giving 21 steps.");
    EXPECT_FALSE(c.measurementWaitsOnReference());
    // The 42 readings share 21 different printed values, so they reduce to 21 steps. Table, graph
    // and smoothing range must all follow, the last with a maximum of 21 / 2, rounded down to 10.
    ASSERT_EQ(s.raw().size(), 21u);
    EXPECT_EQ(c.form().originalMeasurementsTableView->model()->rowCount(), 21);
    EXPECT_EQ(c.form().labView->labArray.size(), 21u);
    EXPECT_EQ(c.form().mainSmoothingSlider->maximumValue(), 10);
    EXPECT_EQ(c.form().measurementFileNameTextField->text(), QStringLiteral("rgbw_names_only.ti3"));
    s.settle();
    EXPECT_TRUE(c.model()->results().correctionCurve);

    // Nothing waits any more.
    triggerMenuItem(c.form().chooseReferenceItem);
    // Applying the reference ended the waiting, so the menu item explains itself instead of
    // grouping the same readings a second time.
    EXPECT_EQ(s.prompter.alerts().back().title, "Nothing is waiting on a reference");
    EXPECT_EQ(s.prompter.alerts().back().message,
              "Load a measurement that has no device values first. A file that already says what was printed in each "
              "patch does not need one.");
}

TEST(ChartReference, GroupingByLightnessOrKeepingTheGroupingForLater) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    ASSERT_TRUE(loadNamesOnly(s, {2}));  // "Keep Current Grouping"
    // Keeping the grouping still loads the measurement and leaves it marked as waiting, which is
    // what lets the menu apply a reference later.
    EXPECT_TRUE(c.measurementWaitsOnReference());

    // By lightness alone the 42 readings fall into the chart's 21 tones, paper white first.
    ASSERT_TRUE(loadNamesOnly(s, {1}));  // "Group by Lightness"
    EXPECT_FALSE(c.measurementWaitsOnReference());
    ASSERT_EQ(s.raw().size(), 21u);
    EXPECT_EQ(s.raw().front().L, 100);
    EXPECT_EQ(s.raw().back().L, 0);
    // The comparison asks for falling lightness, so the steps run from light to dark; two
    // neighbours of equal lightness would also pass.
    EXPECT_TRUE(
        std::is_sorted(s.raw().begin(), s.raw().end(), [](const CIELab& a, const CIELab& b) { return a.L > b.L; }));
    EXPECT_EQ(c.form().originalMeasurementsTableView->model()->rowCount(), static_cast<int>(s.raw().size()));
    EXPECT_EQ(c.form().labView->labArray.size(), s.raw().size());
    s.settle();

    // Later, from the measurements menu: the references of 51 names add the note only with few values.
    struct Case {
        int values;
        bool noted;
    };
    // Both references name the same 51 patches on the same scale and differ only in how many
    // values they use. With 20 the note about the scale appears, with 26 it does not.
    for (const Case& reference : {Case{20, true}, Case{26, false}}) {
        // Loaded afresh in each round, because applying a reference ends the waiting and the next
        // round needs a measurement that still waits.
        ASSERT_TRUE(loadNamesOnly(s, {2}));
        ASSERT_TRUE(c.measurementWaitsOnReference());
        s.prompter.pushOpenPanelResult({s.write("reference.txt", referenceOf51Names(reference.values))});
        triggerMenuItem(c.form().chooseReferenceItem);
        const platform::AlertRequest applied = s.prompter.alerts().back();
        ASSERT_EQ(applied.title, "Reference applied") << reference.values;
        EXPECT_NE(applied.message.find("51 patches, " + std::to_string(reference.values) +
                                       " different values, from the GRAY column."),
                  std::string::npos);
        EXPECT_EQ(applied.message.find("Note: this reference uses a 0-100 scale.") != std::string::npos,
                  reference.noted)
            << reference.values;
        EXPECT_FALSE(c.measurementWaitsOnReference());
        s.settle();
    }
}

// A reference can fail in three ways: the file is unusable, no name is shared, or some names are
// missing and the user declines. In each case the measurement goes on waiting with its readings as
// they were. Accepting a partial match groups just the named patches.
TEST(ChartReference, ReferencesThatDoNotFitChangeNothing) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    ASSERT_TRUE(loadNamesOnly(s, {2}));
    // A copy, so that the later comparison shows whether a refused reference altered the readings.
    const std::vector<CIELab> waiting = s.raw();
    const auto choose = [&](const fs::path& file) {
        s.prompter.pushOpenPanelResult({file});
        triggerMenuItem(c.form().chooseReferenceItem);
    };

    // Files that are no usable reference: the reader's own reason.
    struct Unusable {
        fs::path file;
        std::string reason;
    };
    // These are a missing file, a directory, bytes that are not a text table, and a table whose
    // patches have an id but no name column. The binary text is given its length of 5 because it
    // starts with a zero byte, which would otherwise end the string at once.
    const Unusable unusable[] = {
        {s.home.home() / "gone.txt", "This file could not be read: No such file or directory"},
        {s.home.home(), ChartReferenceFileError::unreadable("Is a directory").description()},
        {s.write("binary.txt", std::string("\x00\x01\x02\xff\xfe", 5)),
         ChartReferenceFileError::noDataFormat().description()},
        {s.write("unnamed.txt",
                 "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID\tRGB_R\nEND_DATA_FORMAT\nBEGIN_DATA\n1\t0\nEND_DATA\n"),
         ChartReferenceFileError::noPatchNameColumn().description()},
    };
    for (const Unusable& file : unusable) {
        choose(file.file);
        EXPECT_EQ(s.prompter.alerts().back().title, "That is not a usable reference") << file.file;
        EXPECT_EQ(s.prompter.alerts().back().message, file.reason) << file.file;
        EXPECT_EQ(s.prompter.alerts().back().style, platform::AlertStyle::warning);
    }

    // No name in common.
    choose(s.write("other.txt", referenceText({{"Z1", 0}, {"Z2", 50}, {"Z3", 100}})));
    // None of Z1 to Z3 occurs among the 42 measured names. With nothing to group, this is a
    // refusal and not a question.
    EXPECT_EQ(s.prompter.alerts().back().title, "This reference does not match the measurement");
    EXPECT_EQ(s.prompter.alerts().back().message,
              "None of the 42 measured patches are named in this reference.\n\nThe patch names in the two files do "
              "not correspond. This is probably the reference for a different chart.");

    // Some names: asked first; cancelled.
    const std::string partial = referenceText({{"A1", 100}, {"A2", 100}, {"B12", 0}, {"A20", 5}});
    // The answer is for the question about the partial match. The four names all occur in the
    // measurement, so 42 - 4 = 38 patches would be lost.
    s.prompter.pushAlertResponse({0});
    choose(s.write("partial.txt", partial));
    EXPECT_EQ(s.prompter.alerts().back().title, "This reference only partly matches");
    EXPECT_EQ(s.prompter.alerts().back().message,
              "4 of 42 measured patches are named in this reference; the other 38 would be discarded.");
    EXPECT_EQ(s.prompter.alerts().back().buttons, (std::vector<std::string>{"Cancel", "Use It Anyway"}));
    // Cancelling must leave both the waiting state and the readings alone, so another reference
    // can still be chosen.
    EXPECT_TRUE(c.measurementWaitsOnReference());
    EXPECT_EQ(s.raw(), waiting);

    // Cancelled panel: nothing.
    const std::size_t alerts = s.prompter.alerts().size();
    triggerMenuItem(c.form().chooseReferenceItem);
    EXPECT_EQ(s.prompter.alerts().size(), alerts);
    EXPECT_TRUE(c.measurementWaitsOnReference());

    // "Use It Anyway", but the measurement is replaced while the question shows: nothing is applied.
    s.prompter.whileAlertShows = [&](const platform::AlertRequest& request) {
        // The hook is called for other alerts too, so it acts on the partial-match question alone.
        // Loading a file at that moment replaces the measurement the question was about.
        if (request.title != Texts::partialMatchTitle) return;
        s.prompter.whileAlertShows = nullptr;
        ASSERT_TRUE(s.load(testing_support::fixture("app/linearization/argyll/gray_wedge.ti3")));
    };
    s.prompter.pushAlertResponse({1});
    choose(s.write("partial.txt", partial));
    EXPECT_EQ(s.prompter.alerts().back().title, "This reference only partly matches");
    // The 21 steps belong to the newly loaded wedge. The last alert is still the question and not
    // a confirmation, so the accepted reference was dropped and not applied to the wrong
    // measurement.
    EXPECT_EQ(s.raw().size(), 21u);
    EXPECT_EQ(c.form().measurementFileNameTextField->text(), QStringLiteral("gray_wedge.ti3"));

    // "Use It Anyway" on a waiting measurement: what the reference names is grouped.
    ASSERT_TRUE(loadNamesOnly(s, {2}));
    s.prompter.pushAlertResponse({1});
    choose(s.write("partial.txt", partial));
    EXPECT_EQ(s.prompter.alerts().back().title, "Reference applied");
    // The four named patches carry the values 100, 100, 0 and 5. The two at 100 fall into one
    // step, which leaves three.
    EXPECT_EQ(s.raw().size(), 3u);
    s.settle();
}

// A reference recognised as the target leads to a choice between reading the measurement as the
// target and using the file as a plain reference. The outcome depends on the way in: the menu asks
// for the measurement to be opened again, while during a load the file can be reread at once.
TEST(ChartReference, TheTargetsOwnReferenceOffersTheTargetReading) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    const fs::path targetReference = s.write("target reference.txt", target_texts::cgatsOfTheTarget(cellsRowByRow()));
    // Checked first, because without this recognition the alerts below would not appear and their
    // failures would point to the wrong place.
    ASSERT_TRUE(ChartReferenceFile::load(targetReference).isCalibrationTarget);

    // From the menu there is no measurement file to read again.
    ASSERT_TRUE(loadNamesOnly(s, {2}));
    s.prompter.pushOpenPanelResult({targetReference});
    s.prompter.pushAlertResponse({0});  // "Read as Calibration Target"
    triggerMenuItem(c.form().chooseReferenceItem);
    const auto titles = s.prompter.titles();
    // Guards the index two from the end used below; there must be the choice and the alert that
    // follows it.
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles[titles.size() - 2], "That is the VLM calibration target");
    EXPECT_EQ(s.prompter.alerts()[titles.size() - 2].message, Texts::targetReferenceText);
    EXPECT_EQ(s.prompter.alerts()[titles.size() - 2].buttons,
              (std::vector<std::string>{"Read as Calibration Target", "Use as a Plain Reference Anyway"}));
    EXPECT_EQ(titles.back(), "Open the measurement again");
    EXPECT_EQ(s.prompter.alerts().back().message,
              "Re-open the measurement file so it can be read as a calibration target.");
    EXPECT_TRUE(c.measurementWaitsOnReference());

    // Right after the load the file is at hand: it is read as the target, and this one is not a target.
    s.prompter.pushOpenPanelResult({targetReference});
    // "Choose Reference File…", then "Read as Calibration Target".
    ASSERT_TRUE(loadNamesOnly(s, {0, 0}));
    EXPECT_EQ(s.prompter.titles().back(), "Not a calibration target measurement");
    // The reread failed, as 42 patches are not the 324 of the target, but the measurement stays
    // loaded and keeps waiting for a reference.
    EXPECT_TRUE(c.measurementWaitsOnReference());

    // Used as a plain reference anyway: 36 of the 42 names are grid names of the target.
    s.prompter.pushOpenPanelResult({targetReference});
    // Two answers for two questions in a row: using the target's file as a plain reference leads
    // on to the partial-match question, which is then cancelled.
    s.prompter.pushAlertResponse({1});  // "Use as a Plain Reference Anyway"
    s.prompter.pushAlertResponse({0});  // "Cancel"
    triggerMenuItem(c.form().chooseReferenceItem);
    // A plain reference goes through the same name check as any other: 42 - 36 = 6 patches would
    // be discarded, so the user is asked before anything changes.
    EXPECT_EQ(s.prompter.titles().back(), "This reference only partly matches");
    EXPECT_EQ(s.prompter.alerts().back().message,
              "36 of 42 measured patches are named in this reference; the other 6 would be discarded.");
    EXPECT_TRUE(c.measurementWaitsOnReference());
    s.settle();
}

}  // namespace
