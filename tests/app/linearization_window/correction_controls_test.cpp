// The linearization window's correction controls on the real window, offscreen: keys typed into its fields and
// sliders, clicks on its buttons, the model's inputs and results checked after the model thread has run; the
// guard on Save; refining a process file written by the process-file encoder, from the File menu of the
// running application's menus; and the values handed to the windows opened from this one.
#include "app/linearization_window/linearization_window.h"

#include "linearization_window_support.h"

#include "app/linearization_rules/correction_control_rules.h"
#include "app/linearization_window/double_slider.h"
#include "app/linearization_rules/linearization_screen_rules.h"
#include "app/linearization_window/quad_curve_graph.h"
#include "app/base/linearization_destinations.h"
#include "app/shell/menu_lookup.h"
#include "app/base/sheet_layout_services.h"
#include "app/base/vlm_log.h"
#include "platform/qt/action_binding.h"
#include "platform/system_log.h"
#include "shared/documents/process_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <limits>

using namespace documents;
using namespace linearization;
using namespace linearization_rules;
using namespace linearization_window;
using namespace shell;

namespace {

using namespace linearization_window_testing;
using LinearizationScreen::sampledForInkPanel;

// Types into a field and presses Return, as the user does.
void typeInto(QLineEdit* field, const QString& text) {
    // Selecting the old text first makes the typed characters replace it instead of adding to it,
    // so a 5 typed over a 10 gives 5. Return then ends the edit, and the checks that follow rely
    // on the value having been committed by that key.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Home, End and Page Up act on the slider that has the focus, so callers reach the slider's own
// limits without knowing its range.
void press(DoubleSlider* slider, Qt::Key key) {
    slider->setFocus();
    QTest::keyClick(slider, key);
}

// A window with the 21-step Argyll wedge loaded and its first run done.
struct LoadedScreen : Screen {
    // A constructor cannot hold a gtest ASSERT, which returns from the function, so a failed load
    // is only noted here. Settling lets the first model run finish, so each test starts from
    // results that are already there.
    LoadedScreen() {
        EXPECT_TRUE(load(testing_support::fixture("app/linearization/argyll/gray_wedge.ti3")));
        settle();
    }
    // This dereferences the controller's current model, so it needs a successful load first. After
    // setModel it reads the new model, not the one that was loaded.
    LinearizationInputs& inputs() { return controller->model()->inputs(); }
    // A jagged two-channel curve file, and the output curves made from it.
    QuadCurveSet loadCurves() {
        // The entries zigzag: 0, 3200, 400, 3600 and so on, with the highest at 255 × 200 + 3000 =
        // 54000. The jumps between neighbours give a wide smoothing window something to change.
        // Both channels get the same list.
        std::vector<double> jagged;
        for (int i = 0; i < 256; ++i) jagged.push_back(i * 200.0 + (i % 2 ? 3000 : 0));
        inputs().inputQuadValues = QuadCurveSet{jagged, jagged};
        // New input curves reach the results only through a model run. Selecting item 0 starts
        // one, and the settle must come before the optional output is read. The return is by
        // value, so callers keep these curves while later runs replace the model's.
        controller->didSelectCurveType(0);
        settle();
        return *controller->model()->results().outputQuadValues;
    }
};

// ---- smoothing ----

TEST(CorrectionControls, SmoothingFieldsAndSlidersReachTheModelAndMirrorEachOther) {
    {
        Screen empty;  // without a model nothing happens, not even the spline warning
        // One value is outside the spline range and the other inside the moving-average range, so
        // both the refusing and the applying path are tried without a model. The same 17 does
        // raise an alert in the loaded window below.
        typeInto(empty.controller->form().splineSmoothingTextField, QStringLiteral("17"));
        typeInto(empty.controller->form().mainSmoothingTextField, QStringLiteral("4"));
        EXPECT_TRUE(empty.prompter.alerts().empty());
        EXPECT_EQ(empty.controller->form().mainSmoothingSlider->doubleValue(), 0);
    }
    LogCapture log;
    LoadedScreen s;
    v3LinearizationViewController& c = *s.controller;
    // The line is logged by the model's run, so the lambda settles before it looks. The match is
    // on the text, so the window is written as a whole number and the factor with its decimal, as
    // in 1.0.
    const auto ran = [&](const std::string& settings) {
        s.settle();
        return log.has("DEBUG | linearization | setupCorrectionCurve: begin (needsSmoothing=true, " + settings + ")");
    };

    typeInto(c.form().mainSmoothingTextField, QStringLiteral("5"));
    // The typed number is the window itself, with no conversion: 5 in the field gives 5 in the
    // inputs and 5 on the slider. The spline factor must stay at 1, since each control changes its
    // own input.
    EXPECT_EQ(s.inputs().avgWindowSize, 5);
    EXPECT_EQ(s.inputs().desampleFactor, 1);
    EXPECT_EQ(c.form().mainSmoothingSlider->doubleValue(), 5);
    EXPECT_TRUE(ran("avgWindowSize=5, desampleFactor=1.0"));
    // End jumps to the slider's maximum, which is 10 here, and the change travels the other way:
    // from slider to model and field.
    press(c.form().mainSmoothingSlider, Qt::Key_End);
    EXPECT_EQ(s.inputs().avgWindowSize, 10);
    EXPECT_EQ(c.form().mainSmoothingTextField->text(), QStringLiteral("10"));
    EXPECT_TRUE(ran("avgWindowSize=10, desampleFactor=1.0"));

    // The spline field refuses more than 16 and changes nothing; 16 and 1 apply.
    typeInto(c.form().splineSmoothingTextField, QStringLiteral("17"));
    // ASSERT rather than EXPECT, because the next lines call back() on the list, which must not be
    // empty.
    ASSERT_EQ(s.prompter.alerts().size(), 1u);
    EXPECT_EQ(s.prompter.alerts().back().title, "Spline smoothing goes from 1 to 16");
    EXPECT_EQ(s.prompter.alerts().back().message,
              "\u201C17\u201D is not a number from 1 to 16. Spline smoothing stays at 1.");
    // A refusal has to leave four places in step: the controller's factor, the model's input, the
    // slider and the field. The field is put back to the value in effect, so the refused 17 does
    // not stay on screen.
    EXPECT_EQ(c.rescalingFactor, 1);
    EXPECT_EQ(s.inputs().desampleFactor, 1);
    EXPECT_EQ(c.form().splineSmoothingSlider->doubleValue(), 1);
    EXPECT_EQ(c.form().splineSmoothingTextField->text(), QStringLiteral("1"));
    // Both ends of the range count as inside it. The loop finishes on 1 so that the End key
    // afterwards has a real distance to move the slider.
    for (const int typed : {16, 1}) {
        typeInto(c.form().splineSmoothingTextField, QString::number(typed));
        EXPECT_EQ(c.rescalingFactor, typed);
        EXPECT_EQ(s.inputs().desampleFactor, typed);
        EXPECT_EQ(s.inputs().avgWindowSize, 10);  // the moving-average slider's window goes with it
        EXPECT_EQ(c.form().splineSmoothingSlider->doubleValue(), typed);
    }
    // The slider ends at 16, the largest value the model takes, and the field shows it.
    press(c.form().splineSmoothingSlider, Qt::Key_End);
    EXPECT_EQ(c.rescalingFactor, 16);
    EXPECT_EQ(s.inputs().desampleFactor, 16);
    EXPECT_EQ(c.form().splineSmoothingTextField->text(), QStringLiteral("16"));
    EXPECT_TRUE(ran("avgWindowSize=10, desampleFactor=16.0"));

    // Numbers out of range and text that is no number are refused; the model keeps its values.
    for (const char* typed : {"1e308", "nan"}) {
        // 1e308 is a finite number far above either limit. A nan compares false with everything,
        // so a check that only asks whether a value is below the minimum or above the maximum
        // would let it through.
        typeInto(c.form().splineSmoothingTextField, QString::fromLatin1(typed));
        EXPECT_EQ(c.rescalingFactor, 16) << typed;
        EXPECT_EQ(c.form().splineSmoothingTextField->text(), QStringLiteral("16")) << typed;
        typeInto(c.form().mainSmoothingTextField, QString::fromLatin1(typed));
        EXPECT_EQ(s.inputs().avgWindowSize, 10) << typed;
        EXPECT_EQ(c.form().mainSmoothingTextField->text(), QStringLiteral("10")) << typed;
    }
    // One alert comes from the 17 above and two from each pass of the loop, one per field: 1 + 2 ×
    // 2 = 5. The moving-average field is typed into last, so its title is at the back.
    EXPECT_EQ(s.prompter.alerts().size(), 5u);
    EXPECT_EQ(s.prompter.alerts().back().title, "Moving average goes from 0 to 10");
    // The model still makes a correction from what it was given.
    s.settle();
    // The results are copied into a local, so the three reads below are of the same run. Both the
    // correction and the array inside it are optional, hence the double check before the array's
    // size is taken.
    const auto results = c.model()->results();
    ASSERT_TRUE(results.correctionCurve && results.correctionCurve->correctionCurveArray);
    EXPECT_EQ(results.correctionCurve->correctionCurveArray->size(), 256u);
}

TEST(CorrectionControls, QuadSmoothingReplacesTheCurvesToSaveUntilTheNextUpdate) {
    LoadedScreen s;
    v3LinearizationViewController& c = *s.controller;
    const QuadCurveSet output = s.loadCurves();
    ASSERT_EQ(output.size(), 2u);

    struct Case {
        const char* typed;
        int window;
    };
    // The field holds a percentage, not a window: 10 gives a window of 12 and 100 gives 129, while
    // 3 happens to give 3.
    for (const Case& step : {Case{"3", 3}, Case{"10", 12}, Case{"100", 129}}) {
        typeInto(c.form().quadSmoothingTextField, QString::fromLatin1(step.typed));
        // The expected curves are made from the untouched output each time. Smoothing therefore
        // must not build up: going from 10 to 100 has to give the same curves as going straight to
        // 100.
        const QuadCurveSet expected = LinearizationScreen::smoothedQuad(output, step.window);
        // The same curves must be in the controller, in what the model will save and in the graph,
        // or the user would save something other than what is drawn.
        EXPECT_EQ(c.smoothedQuadValues, expected) << step.typed;
        EXPECT_EQ(c.model()->quadToSave(), expected) << step.typed;
        EXPECT_EQ(c.form().quadCurveGraph->quadCurve, expected) << step.typed;
        EXPECT_EQ(c.form().quadSmoothingSlider->doubleValue(), std::stod(step.typed));
    }
    // A window of 3 leaves these curves as they were, so the first case alone could not tell
    // smoothing from no smoothing. The 129 window does change them, which gives the comparisons
    // above their meaning.
    EXPECT_EQ(LinearizationScreen::smoothedQuad(output, 3), output);
    EXPECT_NE(LinearizationScreen::smoothedQuad(output, 129), output);

    // Values outside 0 to 100 are refused: the field and the slider keep the value in effect.
    const QuadCurveSet kept = c.smoothedQuadValues;
    // The value in effect is the 100 from the last case, so that is what the field and slider must
    // go back to. 101 is the first whole number past the limit; the others cover a huge number, a
    // non-number and a negative infinity.
    for (const char* typed : {"1e308", "nan", "-inf", "101"}) {
        typeInto(c.form().quadSmoothingTextField, QString::fromLatin1(typed));
        EXPECT_EQ(c.smoothedQuadValues, kept) << typed;
        EXPECT_EQ(c.model()->quadToSave(), kept) << typed;
        EXPECT_EQ(c.form().quadSmoothingTextField->text(), QStringLiteral("100")) << typed;
        EXPECT_EQ(c.form().quadSmoothingSlider->doubleValue(), 100) << typed;
        EXPECT_EQ(s.prompter.alerts().back().title, "Curve smoothing (%) goes from 0 to 100") << typed;
    }
    // The slider: the field shows its whole value.
    typeInto(c.form().quadSmoothingTextField, QStringLiteral("0"));
    // The slider was brought down to 0 first, because at 100 it would have no room to move up.
    press(c.form().quadSmoothingSlider, Qt::Key_PageUp);
    EXPECT_EQ(c.form().quadSmoothingTextField->text(), QStringLiteral("1"));
    press(c.form().quadSmoothingSlider, Qt::Key_End);
    EXPECT_EQ(c.form().quadSmoothingTextField->text(), QStringLiteral("100"));
    EXPECT_EQ(c.model()->quadToSave(), LinearizationScreen::smoothedQuad(output, 129));

    // The next linearization update brings fresh output curves.
    c.didSelectCurveType(0);
    // The percentage is not carried over to a new run: the update drops the smoothed curves, and
    // the model saves its plain output again. Showing 100 after that would promise a smoothing
    // that is not in the file.
    s.settle();
    EXPECT_EQ(c.model()->quadToSave(), output);
    EXPECT_EQ(c.form().quadCurveGraph->quadCurve, output);
    // The curve smoothing no longer applies, and its control says so.
    EXPECT_EQ(c.form().quadSmoothingSlider->doubleValue(), 0);
    EXPECT_EQ(c.form().quadSmoothingTextField->text(), QStringLiteral("0"));
}

TEST(CorrectionControls, TheCurveTypeMenuChoosesTheTarget) {
    LoadedScreen s;
    v3LinearizationViewController& c = *s.controller;
    // The lambda returns by value, so the targets kept in locals are snapshots that later runs
    // cannot change.
    const auto target = [&] { return c.model()->results().finalOutputLabL; };
    const auto linear = target();
    c.form().curveTypeSelectionMenu->setFocus();
    // One row per key press: the key, then the three model switches expected after it. In these
    // rows exactly one switch is on, so choosing an item must also turn off the one chosen before.
    struct Step {
        Qt::Key key;
        bool perceptual, sctv, manual;
    };
    // Down: the item with tag 1; down: tag 2; down: tag 3; up twice: tag 1.
    for (const Step& step : {Step{Qt::Key_Down, true, false, false}, Step{Qt::Key_Down, false, true, false},
                             Step{Qt::Key_Down, false, false, true}, Step{Qt::Key_Up, false, true, false},
                             Step{Qt::Key_Up, true, false, false}}) {
        QTest::keyClick(c.form().curveTypeSelectionMenu, step.key);
        EXPECT_EQ(s.inputs().usePerceptualRendering, step.perceptual);
        EXPECT_EQ(s.inputs().useSCTV, step.sctv);
        EXPECT_EQ(s.inputs().useManualCurve, step.manual);
        // Each choice starts a run, and settling here keeps the runs from overlapping. After the
        // last step the perceptual target is therefore complete and can be compared.
        s.settle();
    }
    // The perceptual target was built: it bends away from the straight one.
    const auto perceptual = target();
    EXPECT_NE(perceptual, linear);
    // An unknown tag keeps the switches and still rebuilds the target.
    c.didSelectCurveType(9);
    // Tag 9 was passed to the controller directly and did not move the menu. The menu still stands
    // on the item with tag 1, which is why a single Up below reaches the first item.
    EXPECT_TRUE(s.inputs().usePerceptualRendering);
    s.settle();
    EXPECT_EQ(target(), perceptual);
    // Back to the first item: the straight target again.
    QTest::keyClick(c.form().curveTypeSelectionMenu, Qt::Key_Up);
    s.settle();
    EXPECT_EQ(target(), linear);
}

// ---- the correction type and the guard on Save ----

TEST(CorrectionControls, SaveStopsOnceWhenTheCurveWasBuiltTheOtherWayRound) {
    LogCapture log;
    LoadedScreen s;
    v3LinearizationViewController& c = *s.controller;
    ASSERT_EQ(s.inputs().correctionCurveType, CorrectionCurveType::negative);

    // The box is ticked without the model hearing of it.
    c.form().usePositiveGravureCheckBox->setChecked(true);
    // In Qt, setChecked does not send the clicked signal, while a mouse click does. That is how
    // the box and the model come to disagree: the screen says positive, the model is still
    // negative.
    QTest::mouseClick(c.form().saveButton, Qt::LeftButton);
    ASSERT_EQ(s.prompter.alerts().size(), 1u);
    // Stopping also repairs the mismatch: the model takes the type shown on the screen, not the
    // reverse, and the alert tells the user about the rebuild.
    const platform::AlertRequest alert = s.prompter.alerts().front();
    EXPECT_EQ(alert.title, "Nothing was saved yet");
    EXPECT_EQ(alert.style, platform::AlertStyle::warning);
    EXPECT_EQ(alert.message, LinearizationScreen::correctionTypeRebuiltText(CorrectionCurveType::positve));
    EXPECT_EQ(s.inputs().correctionCurveType, CorrectionCurveType::positve);
    EXPECT_TRUE(
        log.has("ERROR | linearization | save stopped: the curve was built as a negative correction but the "
                "screen says positive; rebuilding to match the screen"));
    // Rebuilt: the second Save goes through.
    QTest::mouseClick(c.form().saveButton, Qt::LeftButton);
    // The second press comes without a settle in between, so the guard must already be content
    // once the input matches the box. The count staying at 1 shows that it did not stop again.
    EXPECT_EQ(s.prompter.alerts().size(), 1u);
    s.settle();

    // Clicking the box tells the model at once, so Save has nothing to stop.
    QTest::mouseClick(c.form().usePositiveGravureCheckBox, Qt::LeftButton);
    // The box was on from the step above, so this click turns it off and the model goes back to
    // negative.
    EXPECT_EQ(s.inputs().correctionCurveType, CorrectionCurveType::negative);
    EXPECT_TRUE(c.correctionTypeMatchesScreen());
    EXPECT_EQ(s.prompter.alerts().size(), 1u);
    s.settle();

    // A placeholder model is never rebuilt or stopped.
    c.setModel(std::make_unique<SingleChannelLinearizationModel>(QuadCurveSet{std::vector<double>(256, 1000)},
                                                                 CorrectionCurveType::negative, &c));
    // The box goes on, off by the click, and on again, so it ends at positive while this model
    // stays negative. In a measured model that is a mismatch; here correctionTypeMatchesScreen
    // still answers true, so Save would not be held up.
    c.form().usePositiveGravureCheckBox->setChecked(true);
    QTest::mouseClick(c.form().usePositiveGravureCheckBox, Qt::LeftButton);  // off again: the placeholder is not told
    c.form().usePositiveGravureCheckBox->setChecked(true);
    EXPECT_TRUE(c.correctionTypeMatchesScreen());
    EXPECT_EQ(s.inputs().correctionCurveType, CorrectionCurveType::negative);
    EXPECT_EQ(s.prompter.alerts().size(), 1u);
    s.settle();
}

// ---- measurement order ----

TEST(CorrectionControls, PivotSortAndRevertReorderTheMeasurements) {
    LoadedScreen s;
    v3LinearizationViewController& c = *s.controller;
    const std::vector<CIELab> original = s.raw();
    ASSERT_EQ(original.size(), 21u);

    // 21 steps read row by row on a 7-column chart: step i + 3k becomes position 7i + k.
    QTest::mouseClick(c.form().pivotButton, Qt::LeftButton);
    std::vector<CIELab> pivoted;
    // With three groups of seven, the order becomes steps 0, 3, 6 … 18, then 1, 4 … 19, then 2, 5
    // … 20. Position 1 now holds step 3, which is the position the graph and table checks below
    // look at.
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 7; ++k) pivoted.push_back(original[i + k * 3]);
    EXPECT_EQ(s.raw(), pivoted);
    EXPECT_EQ(c.form().labView->labArray.size(), 21u);
    EXPECT_EQ(c.form().labView->labArray[1].y, pivoted[1]);
    EXPECT_EQ(c.cellText(1, 1), LinearizationScreen::numberText(pivoted[1].L, 6));
    // The maximum density is read from the last measurement in the current order. The pivot leaves
    // steps 0 and 20 in place, since 2 + 6 × 3 = 20, so the last one is the same step as before.
    EXPECT_EQ(s.dMax(), QString::fromStdString(LinearizationScreen::numberText(*CIELab::logD(pivoted.back()), 3)));
    s.settle();

    QTest::mouseClick(c.form().sortButton, Qt::LeftButton);
    // The order is by falling L, lightest first. Equal L values pass in either order, because the
    // comparison is strict.
    EXPECT_TRUE(
        std::is_sorted(s.raw().begin(), s.raw().end(), [](const CIELab& a, const CIELab& b) { return a.L > b.L; }));
    s.settle();
    // The measurements are now both sorted and pivoted, and one Revert must undo the two together,
    // back to the order of the file and not just to the step before.
    QTest::mouseClick(c.form().pivotButton, Qt::LeftButton);
    QTest::mouseClick(c.form().revertButton, Qt::LeftButton);
    EXPECT_EQ(s.raw(), original);
    EXPECT_EQ(c.form().labView->labArray.back().y, original.back());
    // The linear target is made by the model's run, so its ends can only be compared with the
    // measurements once that run is done.
    s.settle();
    // The ends of the linear target follow the reverted measurements.
    EXPECT_EQ(c.model()->results().smoothedMeasurements->front().L, c.model()->results().linearCIELab.front().L);

    Screen empty;  // without a model: nothing, and no crash
    QTest::mouseClick(empty.controller->form().pivotButton, Qt::LeftButton);
    QTest::mouseClick(empty.controller->form().sortButton, Qt::LeftButton);
    QTest::mouseClick(empty.controller->form().revertButton, Qt::LeftButton);
    EXPECT_EQ(empty.controller->model(), nullptr);
}

// ---- refining a saved correction ----

PDXProcessFile processFile(std::optional<std::string> name, std::optional<std::int64_t> iteration,
                           std::vector<double> correction) {
    // A name or iteration of nullopt makes a file that lacks that value, and an empty list makes
    // one without a usable correction. The tests below use these to reach the defaults and the
    // refusals.
    PDXProcessFile process;
    process.version = 2;
    process.processName = std::move(name);
    process.correctionCurveType = "negative";
    process.iteration = iteration;
    process.correctionCurveArray = std::move(correction);
    return process;
}

// A rising curve of 256 points from exactly 0 to exactly 100 that sags a little in between: point
// 128 is about 43.7, where a straight line would have 50.2. It differs enough from a straight line
// to count as a real correction.
std::vector<double> gentleCorrection() {
    std::vector<double> curve;
    for (int i = 0; i < 256; ++i) curve.push_back(100.0 * std::pow(i / 255.0, 1.2));
    return curve;
}

// The item is looked up by the selector it is bound to, so its title can be checked separately.
// Items without a binding are skipped. Without a File menu the answer is null; with duplicates it
// is the last one, and the test is marked as failed.
QAction* fileItem(QMenuBar* bar, const char* selector) {
    QMenu* file = ShellMenus::topLevelMenu(bar, QStringLiteral("File"));
    if (!file) return nullptr;
    QAction* found = nullptr;
    int count = 0;
    for (QAction* item : file->actions())
        if (const auto bound = qt::boundAction(item); bound && bound->selector == QLatin1String(selector)) {
            found = item;
            ++count;
        }
    EXPECT_LE(count, 1) << selector;
    return found;
}

TEST(CorrectionControls, RefineItemsAreInEveryFileMenuOnceAndActOnTheirOwnWindow) {
    RunningApplication running;
    HookedPrompter prompter;
    // It is declared after the prompter it refers to, so it is destroyed first and the prompter
    // outlives its use.
    platform::ScopedPrompter scopedPrompter(prompter);
    const fs::path name = running.home.home() / "Baryta.pdx";
    testing_support::writeText(name, processFile("Name", 3, gentleCorrection()).encodedDocument());

    // Two windows as the scene makes them, each with the application's menus.
    std::vector<QPointer<shell::ControllerWindow>> windows;
    for (int i = 0; i < 2; ++i) {
        windows.emplace_back(new shell::ControllerWindow(
            shell::Storyboards::instantiateController("v3LinearizationScene", "Linearization")));
        windows.back()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.back()));
    }
    // The scene hands out a general controller, so the cast is needed to reach the linearization
    // members. It gives null for any other kind of controller.
    auto controller = [&](int i) {
        return dynamic_cast<v3LinearizationViewController*>(windows[i]->contentViewController());
    };
    for (QMenuBar* bar : {running.main->menuBar(), windows[0]->menuBar(), windows[1]->menuBar()}) {
        QAction* refine = fileItem(bar, "loadCorrectionToRefine:");
        QAction* stop = fileItem(bar, "clearCorrectionToRefine:");
        ASSERT_NE(refine, nullptr);
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(ShellMenus::visibleTitle(refine->text()), QStringLiteral("Refine Existing Correction\u2026"));
        EXPECT_EQ(ShellMenus::visibleTitle(stop->text()), QStringLiteral("Stop Refining"));
        // They come after the file items of the launch.
        EXPECT_EQ(ShellMenus::topLevelMenu(bar, QStringLiteral("File"))->actions().back(), stop);
        // Enabled only where the window is a linearization window.
        emit ShellMenus::topLevelMenu(bar, QStringLiteral("File"))->aboutToShow();
        // The menu is not opened in this test, so its aboutToShow signal is sent by hand before
        // the state is read. The main window is not a linearization window, and there both items
        // must be disabled.
        EXPECT_EQ(refine->isEnabled(), bar != running.main->menuBar());
        EXPECT_EQ(stop->isEnabled(), bar != running.main->menuBar());
    }

    // The second window's item refines the second window.
    prompter.pushOpenPanelResult({name});
    // The answer to the open panel has to be queued before the item is triggered, since the panel
    // is asked for during the trigger.
    fileItem(windows[1]->menuBar(), "loadCorrectionToRefine:")->trigger();
    ASSERT_FALSE(prompter.requests().empty());
    EXPECT_EQ(std::get<platform::OpenPanelRequest>(prompter.requests().back()).title, "Choose a pdx file to open");
    // Both windows carry the same items, so the first one must stay untouched. This would fail if
    // an item acted on some shared or first-found window.
    EXPECT_FALSE(controller(0)->pendingBaseCorrection);
    ASSERT_TRUE(controller(1)->pendingBaseCorrection);
    EXPECT_EQ(controller(1)->form().refinementStatusLabel->text(),
              QStringLiteral("Will refine \u201cName\u201d when measurements are loaded"));
    fileItem(windows[1]->menuBar(), "clearCorrectionToRefine:")->trigger();
    EXPECT_FALSE(controller(1)->pendingBaseCorrection);
    EXPECT_EQ(controller(1)->form().refinementStatusLabel->text(), QString());
}

TEST(CorrectionControls, ARefinedCorrectionWaitsForMeasurementsAndCountsTheIteration) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    const fs::path named = s.write("Baryta.pdx", processFile("Name", 3, gentleCorrection()).encodedDocument());
    s.prompter.pushOpenPanelResult({named});
    // There is no model yet, so the correction is parked in pendingBaseCorrection with the
    // iteration as the file has it. The count goes up only when a model takes it over.
    c.loadCorrectionToRefine();
    ASSERT_TRUE(c.pendingBaseCorrection);
    EXPECT_EQ(c.pendingBaseCorrection->name, "Name");
    EXPECT_EQ(c.pendingBaseCorrection->iteration, 3);
    EXPECT_EQ(c.form().refinementStatusLabel->text(),
              QStringLiteral("Will refine \u201cName\u201d when measurements are loaded"));

    ASSERT_TRUE(s.load(testing_support::fixture("app/linearization/argyll/gray_wedge.ti3")));
    // Loading measurements hands the parked correction to the new model. The file was iteration 3,
    // so the correction made from it is number 4.
    EXPECT_EQ(c.model()->inputs().baseCorrectionCurve, gentleCorrection());
    EXPECT_EQ(c.model()->inputs().baseCorrectionName, "Name");
    EXPECT_EQ(c.model()->inputs().iteration, 4);
    EXPECT_EQ(c.form().refinementStatusLabel->text(), QStringLiteral("Refining \u201cName\u201d \u2014 iteration 4"));
    s.settle();
    EXPECT_TRUE(c.model()->results().residualCorrectionCurve);  // composed through the base

    // With a model, another file applies at once; without a name it takes the file's, without an iteration 1.
    const fs::path unnamed =
        s.write("Warm tone.pdx", processFile(std::nullopt, std::nullopt, {0, 60, 100}).encodedDocument());
    // The name comes from the file name without its extension. A missing iteration counts as 1, so
    // this refinement is number 2. Three points are enough for a base; it need not have 256.
    s.prompter.pushOpenPanelResult({unnamed});
    c.loadCorrectionToRefine();
    EXPECT_EQ(c.model()->inputs().baseCorrectionCurve, (std::vector<double>{0, 60, 100}));
    EXPECT_EQ(c.form().refinementStatusLabel->text(),
              QStringLiteral("Refining \u201cWarm tone\u201d \u2014 iteration 2"));
    const fs::path last =
        s.write("Last.pdx", processFile("Last", std::numeric_limits<std::int64_t>::max(), {0, 100}).encodedDocument());
    s.prompter.pushOpenPanelResult({last});
    c.loadCorrectionToRefine();
    // Adding one to the largest 64-bit value would overflow, which is undefined for signed
    // integers in C++. The count must stay at the maximum instead.
    EXPECT_EQ(c.model()->inputs().iteration, std::numeric_limits<std::int64_t>::max());
    s.settle();

    // Stop Refining: nothing pending, no base, iteration 1.
    c.clearCorrectionToRefine();
    // Stopping has to clear the parked correction as well as the model's base, name and count. A
    // leftover parked one would come back with the next measurements.
    EXPECT_FALSE(c.pendingBaseCorrection);
    EXPECT_FALSE(c.model()->inputs().baseCorrectionCurve);
    EXPECT_FALSE(c.model()->inputs().baseCorrectionName);
    EXPECT_EQ(c.model()->inputs().iteration, 1);
    EXPECT_EQ(c.form().refinementStatusLabel->text(), QString());
    s.settle();
    // The residual curve exists only while there is a base to compose with, so its absence shows
    // that the new run really went without one.
    EXPECT_FALSE(c.model()->results().residualCorrectionCurve);
    EXPECT_TRUE(s.prompter.alerts().empty());
}

TEST(CorrectionControls, AProcessFileWithoutACorrectionIsRefused) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    platform::Json wronglyTyped = processFile("Name", 3, gentleCorrection()).toJson();
    // The rest of the document is valid; only the number 3 is turned into the string "3". This
    // shows that one key of the wrong type is enough to refuse the whole file.
    wronglyTyped["iteration"] = "3";
    const std::string typedText = wronglyTyped.dump();
    struct Case {
        const char* description;
        std::string text;
    };
    // A single value is not a curve, whereas two are accepted, as the file with 0 and 100 in the
    // test above shows. The remaining cases fail at different depths: no values, no JSON, a wrong
    // type, no text.
    const Case cases[] = {
        {"one correction value", processFile("One", 3, {50}).encodedDocument()},
        {"no correction", processFile("None", 3, {}).encodedDocument()},
        {"not JSON", "Name,3\n0,50,100\n"},
        {"a wrongly typed key", typedText},
        {"empty", ""},
    };
    for (const Case& bad : cases) {
        // Each pass writes to the same file name, so the text is the only thing that differs
        // between cases.
        s.prompter.pushOpenPanelResult({s.write("bad.pdx", bad.text)});
        c.loadCorrectionToRefine();
        ASSERT_FALSE(s.prompter.alerts().empty()) << bad.description;
        EXPECT_EQ(s.prompter.alerts().back().title, "No Correction in That File") << bad.description;
        EXPECT_EQ(s.prompter.alerts().back().message, "That .pdx does not carry a correction curve to refine against.");
        EXPECT_EQ(s.prompter.alerts().back().style, platform::AlertStyle::warning);
        EXPECT_FALSE(c.pendingBaseCorrection) << bad.description;
    }
    // Each file gives exactly one alert, so a refusal is not reported twice. The second check of
    // this count shows that cancelling adds none.
    EXPECT_EQ(s.prompter.alerts().size(), std::size(cases));
    c.loadCorrectionToRefine();  // a cancelled panel: nothing
    EXPECT_EQ(s.prompter.alerts().size(), std::size(cases));
    EXPECT_EQ(c.form().refinementStatusLabel->text(), QString());
}

// ---- the output curves ----

TEST(CorrectionControls, InvertingTwiceStillSavesTheReversedCurves) {
    LoadedScreen s;
    v3LinearizationViewController& c = *s.controller;
    const QuadCurveSet output = s.loadCurves();
    const QuadCurveSet reversed = QuadInverting().reversedChannels(output);
    // If reversing gave the same curves back, the checks in the loop could not tell the two apart,
    // so the test stops here in that case.
    ASSERT_NE(reversed, output);
    // The first click ticks the box and the second clears it, yet both leave the same reversed
    // curves. The reversal is made from the model's output and not from what is shown; reversing
    // the shown curves again would give the output back.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(c.form().invertQuadCheckBox, Qt::LeftButton);
        EXPECT_EQ(c.model()->quadToSave(), reversed) << click;
        EXPECT_EQ(c.form().quadCurveGraph->quadCurve, reversed) << click;
    }
    // The plain output returns with the next update, not with a click on the box.
    c.didSelectCurveType(0);
    s.settle();
    EXPECT_EQ(c.model()->quadToSave(), output);
}

TEST(CorrectionControls, TheOriginalCurvesButtonTogglesWhatTheGraphShows) {
    Screen s;  // also without a model
    v3LinearizationViewController& c = *s.controller;
    EXPECT_EQ(c.form().showOriginalQuadGraphButton->text(), QStringLiteral("Show Original Curves"));
    EXPECT_FALSE(c.form().quadCurveGraph->showOGCurves);
    // The button's title names what the next press will do, so it reads Hide while the curves are
    // shown. Three presses cover on, off and on again.
    for (const bool shown : {true, false, true}) {
        QTest::mouseClick(c.form().showOriginalQuadGraphButton, Qt::LeftButton);
        EXPECT_EQ(c.form().quadCurveGraph->showOGCurves, shown);
        EXPECT_EQ(c.form().showOriginalQuadGraphButton->text(),
                  shown ? QStringLiteral("Hide Original Curves") : QStringLiteral("Show Original Curves"));
    }
}

// ---- windows opened from this one ----

// Records what it was given when its view is made.
class RecordingPreview : public shell::ViewControllerBase, public base::ImagePreviewViewController {
public:
    // The controllers are made inside the storyboard, so the test has no handle on them. Static
    // lists let it read what each one was given, one entry per window in the order of opening.
    static inline std::vector<std::vector<CIELab>> originals, correcteds;
    static inline std::vector<std::vector<double>> curves;
    QWidget* view() override {
        // The view can be asked for more than once, so only the first request records. The values
        // must be set on the controller before that request, or the lists would hold empty ones.
        if (!view_) {
            originals.push_back(originalMeasurements);
            correcteds.push_back(correctedMeasurements);
            curves.push_back(correctionCurve);
            view_ = new QLabel(QStringLiteral("Preview"));
        }
        return view_;
    }

private:
    // A QPointer turns null when the window deletes the label, so no dangling pointer is left
    // behind.
    QPointer<QWidget> view_;
};

class RecordingNegative : public shell::ViewControllerBase, public base::DigitalNegativeCurveReceiver {
public:
    // The optionals keep "no curve was given" apart from "an empty curve was given", which the
    // test below relies on when there is no model.
    static inline std::vector<std::optional<std::vector<double>>> curves;
    static inline std::vector<std::optional<std::string>> names;
    QWidget* view() override {
        if (!view_) {
            curves.push_back(correctionCurve());
            names.push_back(curveName());
            view_ = new QLabel(QStringLiteral("Negative"));
        }
        return view_;
    }

private:
    QPointer<QWidget> view_;
};

// Unlike the two recorders above, this is one object that lives through the test, so each press
// replaces its curve and name. The two overrides only satisfy the interface.
class RecordingLayout : public base::SheetLayoutShellInterface, public base::DigitalNegativeCurveReceiver {
public:
    bool openExternalFile(const std::filesystem::path&) override { return true; }
    base::SheetView* sheetView() override { return nullptr; }
};

TEST(CorrectionControls, OpenedWindowsAreHandedTheCurveAndTheRamps) {
    // The lists are static and would keep entries when the test is repeated in the same process.
    // The fixed indexes 0 and 1 below need them to start empty.
    RecordingPreview::originals.clear();
    RecordingPreview::correcteds.clear();
    RecordingPreview::curves.clear();
    RecordingNegative::curves.clear();
    RecordingNegative::names.clear();
    Screen s;
    v3LinearizationViewController& c = *s.controller;

    // Nobody has registered the destinations: nothing opens.
    const std::size_t before = shell::ShellWindows::applicationWindows().size();
    // With no controller or layout registered, the three buttons must do nothing, so the number of
    // windows stays the same.
    QTest::mouseClick(c.form().imagePreviewButton, Qt::LeftButton);
    QTest::mouseClick(c.form().digitalNegativeButton, Qt::LeftButton);
    QTest::mouseClick(c.form().printLayoutButton, Qt::LeftButton);
    EXPECT_EQ(shell::ShellWindows::applicationWindows().size(), before);

    // The registrations are global, so they are undone in a destructor, which also runs when an
    // ASSERT leaves the test early. Its body runs before the layout member is destroyed, so the
    // callback never returns a pointer to a dead object.
    struct Registered {
        Registered() {
            shell::Storyboards::setController("v3LinearizationScene", "ImagePreview",
                                              [] { return std::make_unique<RecordingPreview>(); });
            shell::Storyboards::setController("v3LinearizationScene", "DigitalNegative",
                                              [] { return std::make_unique<RecordingNegative>(); });
            base::SheetLayoutShellInterface::setShowPrintLayoutWindow([this] { return &layout; });
        }
        ~Registered() {
            shell::Storyboards::setController("v3LinearizationScene", "ImagePreview", {});
            shell::Storyboards::setController("v3LinearizationScene", "DigitalNegative", {});
            base::SheetLayoutShellInterface::setShowPrintLayoutWindow({});
        }
        RecordingLayout layout;
    } registered;

    // Without a model: an empty curve for the preview, none for the receivers, with the curve's name.
    QTest::mouseClick(c.form().imagePreviewButton, Qt::LeftButton);
    QTest::mouseClick(c.form().digitalNegativeButton, Qt::LeftButton);
    QTest::mouseClick(c.form().printLayoutButton, Qt::LeftButton);
    ASSERT_EQ(RecordingPreview::curves.size(), 1u);
    // The preview takes a plain list, so having no correction shows as an empty one, while the two
    // receivers get nullopt. The name is passed even when there is no curve.
    EXPECT_TRUE(RecordingPreview::curves[0].empty());
    EXPECT_TRUE(RecordingPreview::originals[0].empty());
    ASSERT_EQ(RecordingNegative::curves.size(), 1u);
    EXPECT_EQ(RecordingNegative::curves[0], std::nullopt);
    EXPECT_EQ(RecordingNegative::names[0], "Linearization curve");
    EXPECT_EQ(registered.layout.correctionCurve(), std::nullopt);
    EXPECT_EQ(registered.layout.curveName(), "Linearization curve");

    // With a model: the correction, and the two ramps sampled to 21 entries.
    ASSERT_TRUE(s.load(testing_support::fixture("app/linearization/argyll/gray_wedge.ti3")));
    // The hand-off reads the finished results, so the run must be over before the values are
    // copied for comparison and the buttons are pressed.
    s.settle();
    const LinearizationResults results = c.model()->results();
    const std::vector<double> correction = *results.correctionCurve->correctionCurveArray;
    // The ramp in the results has 256 entries, which makes the 21 received below a true sampling
    // and not the list passed on as it is.
    ASSERT_EQ(results.smoothedMeasurements->size(), 256u);
    QTest::mouseClick(c.form().imagePreviewButton, Qt::LeftButton);
    QTest::mouseClick(c.form().digitalNegativeButton, Qt::LeftButton);
    QTest::mouseClick(c.form().printLayoutButton, Qt::LeftButton);
    ASSERT_EQ(RecordingPreview::curves.size(), 2u);
    // Index 1 belongs to the window opened by the second press. The originals come from the
    // smoothed measurements and the corrected ones from the target; swapping them would show the
    // preview the wrong way round.
    EXPECT_EQ(RecordingPreview::curves[1], correction);
    EXPECT_EQ(RecordingPreview::originals[1], sampledForInkPanel(*results.smoothedMeasurements));
    EXPECT_EQ(RecordingPreview::correcteds[1], sampledForInkPanel(results.targetCIELab));
    EXPECT_EQ(RecordingPreview::originals[1].size(), 21u);
    ASSERT_EQ(RecordingNegative::curves.size(), 2u);
    EXPECT_EQ(RecordingNegative::curves[1], correction);
    EXPECT_EQ(registered.layout.correctionCurve(), correction);
    // Each press opens a window of its own.
    int previews = 0;
    // The preview from the press without a model is still open, so the second press makes two. A
    // reused window would leave one.
    for (QWidget* window : shell::ShellWindows::applicationWindows())
        if (dynamic_cast<RecordingPreview*>(shell::ShellWindows::contentViewController(window))) ++previews;
    EXPECT_EQ(previews, 2);
    // The opened windows are deleted here, while the screen's own window is left out because the
    // settle below and the screen itself still need it.
    for (QWidget* window : shell::ShellWindows::applicationWindows())
        if (window != s.window && dynamic_cast<shell::ControllerWindow*>(window)) delete window;
    s.settle();
}

TEST(CorrectionControls, HandOffSamplesKeepWhatTheListsHold) {
    // Lists of any length become 21 entries; values that are not numbers pass as they are.
    std::vector<CIELab> five;
    // The list is 100, 80, 60, 40, 20, and the middle one is then made a nan. With 21 samples over
    // indexes 0 to 4, neighbouring samples are 4 ÷ 20 = 0.2 apart.
    for (int i = 0; i < 5; ++i) five.emplace_back(100.0 - 20 * i);
    five[2].L = std::numeric_limits<double>::quiet_NaN();
    const std::vector<CIELab> sampled = sampledForInkPanel(five);
    ASSERT_EQ(sampled.size(), 21u);
    EXPECT_EQ(sampled.front().L, 100);
    EXPECT_EQ(sampled.back().L, 20);
    // Entry k is read at index k ÷ 5: the one on entry 2 and those between it and its neighbours have no number.
    for (std::size_t k = 0; k < sampled.size(); ++k) EXPECT_EQ(std::isnan(sampled[k].L), k > 5 && k < 15) << k;
    // Sample 5 falls exactly on entry 1 and sample 15 on entry 3. They must not blend in entry 2
    // even with a weight of zero, because zero times nan is still nan.
    EXPECT_EQ(sampled[5].L, 80);
    EXPECT_EQ(sampled[15].L, 40);
}

}  // namespace
