// The linearization window on real parts: opened from the running application's Window menu, real measurement
// files (the Argyll and density fixtures, and charts written here) loaded into the real model thread, the table,
// the Lab view and the graph following each new model, the manual curve sheet and the patch grid opened by the
// window's buttons, and the notifications between them. Waits are on the model's queue and the event loop,
// never on time.
#include "app/linearization_window/linearization_window.h"

#include "app/linearization_window/double_slider.h"
#include "app/linearization_window/ink_sample_panel.h"
#include "app/linearization_window/linearization_scenes.h"
#include "app/linearization_rules/linearization_screen_rules.h"
#include "app/linearization_window/manual_curve_sheet.h"
#include "app/linearization_window/measured_patch_grid.h"
#include "app/linearization_window/quad_curve_graph.h"
#include "app/shell/app_delegate.h"
#include "app/shell/application.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/menu_lookup.h"
#include "linearization_window_support.h"
#include "platform/console.h"
#include "platform/notification_center.h"
#include "platform/notification_names.h"
#include "platform/numbers.h"
#include "platform/prompter.h"
#include "platform/qt/window_frame_autosave.h"
#include "shared/target/calibration_target_reference.h"
#include "support/screenshot.h"
#include "support/test_support.h"
#include "support/quiet_launch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace documents;
using namespace linearization;
using namespace linearization_rules;
using namespace linearization_window;
using namespace shell;

namespace fs = std::filesystem;
using platform::notification_names::didUpdateCorrectionCurve;
using platform::notification_names::updatedColorInkArrays;
using platform::notification_names::updatedV2ManualCurveControl;

namespace {

using namespace linearization_window_testing;

// ---- opened the way a user opens it ----

TEST(LinearizationWindow, OpensFromTheWindowMenuAndLoadsAMeasurementThroughFileOpen) {
    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter(prompter);
    platform::ConsoleCapture console;
    Posts<std::vector<double>> corrections(didUpdateCorrectionCurve);

    auto services = testing_support::quietLaunchServices();
    shell::AppDelegate delegate(services);
    std::unique_ptr<QMainWindow> main(shell::createMainWindow());
    shell::buildMainMenu(main->menuBar(), delegate);
    delegate.setMainMenu(main->menuBar());
    delegate.finishLaunching();
    LinearizationScenes::registerScenes();
    shell::ControllerWindow::setMenuBarBuilder([&delegate](QMenuBar* bar) { delegate.buildWindowMenuBar(bar); });
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));

    QMenu* windowMenu = ShellMenus::topLevelMenu(main->menuBar(), QStringLiteral("Window"));
    ASSERT_NE(windowMenu, nullptr);
    emit windowMenu->aboutToShow();
    QAction* item = ShellMenus::itemTitled(windowMenu, QStringLiteral("Linearization"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();

    QWidget* shown = nullptr;
    for (QWidget* candidate : shell::ShellWindows::applicationWindows())
        if (dynamic_cast<v3LinearizationViewController*>(shell::ShellWindows::contentViewController(candidate)))
            shown = candidate;
    ASSERT_NE(shown, nullptr);
    auto* window = static_cast<shell::ControllerWindow*>(shown);
    QPointer<QWidget> guard(window);
    auto* controller = dynamic_cast<v3LinearizationViewController*>(window->contentViewController());
    // The minimum the screen has room for: 750 × 725 where it holds that with the frame.
    EXPECT_EQ(window->minimumSize(), shell::LinearizationWindowInterface::windowSizes(
                                         window->screen()->availableGeometry(), qt::expectedFrameMargins(window))
                                         .minimum);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const auto lines = console.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "[DND] viewDidLoad - drag and drop setup complete. overlay hidden: false"),
              1);

    // The same item brings this window forward instead of opening another.
    item->trigger();
    int linearizationWindows = 0;
    for (QWidget* candidate : shell::ShellWindows::applicationWindows())
        if (dynamic_cast<v3LinearizationViewController*>(shell::ShellWindows::contentViewController(candidate)))
            ++linearizationWindows;
    EXPECT_EQ(linearizationWindows, 1);

    // File ▸ Open… on the window's own menu bar: the measurement reaches this window.
    ASSERT_NE(window->menuBar(), nullptr);
    QMenu* file = ShellMenus::topLevelMenu(window->menuBar(), QStringLiteral("File"));
    ASSERT_NE(file, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    prompter.pushOpenPanelResult({testing_support::fixture("app/linearization/argyll/gray_wedge.ti3")});
    ShellMenus::itemTitled(file, QStringLiteral("Open\u2026"))->trigger();
    ASSERT_NE(controller->model(), nullptr);
    EXPECT_EQ(controller->form().measurementFileNameTextField->text(), QStringLiteral("gray_wedge.ti3"));
    QTRY_VERIFY(!corrections.objects.empty());
    QTRY_VERIFY(controller->form().labView->targetLab.size() > 21);
    EXPECT_TRUE(prompter.alerts().empty());

    // The .ti3 ArgyllCMS writes by default holds XYZ, not L*a*b*: it opens with the Dmax of its L*a*b* twin.
    const auto dMaxOpened = [&](const std::string& name) {
        prompter.pushOpenPanelResult({testing_support::fixture("measurement_corpus/" + name)});
        ShellMenus::itemTitled(file, QStringLiteral("Open\u2026"))->trigger();
        EXPECT_EQ(controller->form().measurementFileNameTextField->text(), QString::fromStdString(name));
        return controller->form().dMaxLabel->text();
    };
    const QString labDMax = dMaxOpened("fakeread_rgb_lab.ti3");
    EXPECT_EQ(labDMax, QStringLiteral("1.456"));
    EXPECT_EQ(dMaxOpened("fakeread_rgb_xyz.ti3"), labDMax);
    EXPECT_TRUE(prompter.alerts().empty());

    testing_support::keepScreenshot(*window, "linearization-window");

    delete guard.data();
    shell::ControllerWindow::setMenuBarBuilder({});
    LinearizationScenes::unregisterScenes();
    shell::FileOpenDestination::resetRegistered();
}

TEST(LinearizationWindow, StartUpFollowsTheCorrectionPolicy) {
    platform::ConsoleCapture console;
    for (const auto kind : {CorrectionTypePolicy::Kind::negativeUnlessChecked, CorrectionTypePolicy::Kind::positiveOnly}) {
        const bool negative = kind == CorrectionTypePolicy::Kind::negativeUnlessChecked;
        Screen s(CorrectionTypePolicy{kind});
        v3LinearizationViewController& c = *s.controller;
        EXPECT_EQ(c.form().usePositiveGravureCheckBox->isVisible(), negative);
        auto* list = qobject_cast<QListView*>(c.form().exportTypePopUpMenu->view());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->isRowHidden(3), negative);
        EXPECT_EQ(c.form().exportTypePopUpMenu->currentIndex(), negative ? 2 : 0);
        std::vector<int> tags;
        for (int i = 0; i < c.form().exportTypePopUpMenu->count(); ++i)
            tags.push_back(c.form().exportTypePopUpMenu->itemData(i).toInt());
        EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 13}));
        EXPECT_EQ(c.form().exportTypePopUpMenu->itemText(15), QStringLiteral("PellorChrome Profile (.pcp)"));
        EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(updatedV2ManualCurveControl), 1u);
        EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(
                      platform::notification_names::cacheManualCurvePoints),
                  1u);

        // The screen's correction type: negative unless the policy forbids it or the box is ticked.
        EXPECT_EQ(c.screenCorrectionType(), negative ? CorrectionCurveType::negative : CorrectionCurveType::positve);
        c.form().usePositiveGravureCheckBox->setChecked(true);
        EXPECT_EQ(c.screenCorrectionType(), CorrectionCurveType::positve);
    }
    const auto lines = console.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "[DND] viewDidLoad - drag and drop setup complete. overlay hidden: false"),
              2);
    // A closed window stops observing.
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(updatedV2ManualCurveControl), 0u);

    // The scene makes this window's controller under both of its names.
    LinearizationScenes::registerScenes();
    const auto initial = shell::Storyboards::instantiateInitialController("v3LinearizationScene");
    const auto named = shell::Storyboards::instantiateController("v3LinearizationScene", "Linearization");
    EXPECT_NE(dynamic_cast<v3LinearizationViewController*>(initial.get()), nullptr);
    EXPECT_NE(dynamic_cast<v3LinearizationViewController*>(named.get()), nullptr);
    LinearizationScenes::unregisterScenes();
    EXPECT_EQ(shell::Storyboards::instantiateInitialController("v3LinearizationScene"), nullptr);
}

// ---- loading ----

TEST(LinearizationWindow, EachLoadMakesANewModelAndTheWindowFollowsIt) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    ASSERT_TRUE(s.load(testing_support::fixture("app/linearization/argyll/gray_wedge.ti3")));
    SingleChannelLinearizationModel* first = c.model();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->inputs().correctionCurveType, CorrectionCurveType::negative);
    EXPECT_EQ(c.form().originalMeasurementsTableView->model()->rowCount(), 21);
    // The moving-average control runs to half the step count and shows the window the model uses.
    EXPECT_EQ(c.form().mainSmoothingSlider->maximumValue(), 10);
    EXPECT_EQ(c.form().mainSmoothingSlider->doubleValue(), 3);
    EXPECT_EQ(c.form().mainSmoothingTextField->text(), QStringLiteral("3"));
    EXPECT_EQ(s.dMax(), QString::fromStdString(LinearizationScreen::numberText(*CIELab::logD(s.raw().back()), 3)));
    EXPECT_EQ(c.form().labView->labArray.size(), 21u);
    EXPECT_EQ(c.form().measurementFileNameTextField->text(), QStringLiteral("gray_wedge.ti3"));
    s.settle();
    EXPECT_FALSE(first->linearTargetNeedsUpdate());

    // What a new model takes from the one before: the loaded curve and the correction being refined, nothing else.
    first->inputs().inputQuadValues = QuadCurveSet{std::vector<double>(256, 1000), std::vector<double>(256, 2000)};
    first->inputs().baseCorrectionCurve = std::vector<double>{0, 40, 100};
    first->inputs().baseCorrectionName = "Warm";
    first->inputs().iteration = 3;
    first->inputs().avgWindowSize = 9;
    c.form().curveTypeSelectionMenu->setCurrentIndex(3);
    c.form().usePositiveGravureCheckBox->setChecked(true);

    ASSERT_TRUE(s.loadWedge(11, 5, "eleven.ti3"));
    SingleChannelLinearizationModel* second = c.model();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->inputs().inputQuadValues, (QuadCurveSet{std::vector<double>(256, 1000), std::vector<double>(256, 2000)}));
    EXPECT_EQ(second->inputs().baseCorrectionCurve, (std::vector<double>{0, 40, 100}));
    EXPECT_EQ(second->inputs().baseCorrectionName, "Warm");
    EXPECT_EQ(second->inputs().iteration, 3);
    EXPECT_EQ(second->inputs().avgWindowSize, 3);
    EXPECT_EQ(second->inputs().correctionCurveType, CorrectionCurveType::positve);
    EXPECT_EQ(c.form().curveTypeSelectionMenu->currentIndex(), 0);

    // 11 steps: the step column runs 0, 10 … 100; the last L* of 5 gives a density of 2.2569.
    std::vector<std::string> steps;
    for (int row = 0; row < 11; ++row) steps.push_back(c.cellText(row, 0));
    EXPECT_EQ(steps, (std::vector<std::string>{"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}));
    EXPECT_EQ(c.cellText(10, 1), "5");
    EXPECT_EQ(c.cellText(11, 1), "");
    EXPECT_EQ(c.cellText(0, 4), "");
    EXPECT_EQ(s.dMax(), QStringLiteral("2.257"));
    EXPECT_EQ(c.form().mainSmoothingSlider->maximumValue(), 5);
    EXPECT_EQ(c.form().mainSmoothingTextField->text(), QStringLiteral("3"));
    // The new model's correction was built again with the base it carries: composed through it.
    s.settle();
    EXPECT_TRUE(second->results().residualCorrectionCurve);
}

TEST(LinearizationWindow, DensityListsInAnyEncodingLoadAsWedges) {
    Screen s;
    for (const char* name : {"density_utf8.txt", "density_utf16le_bom.txt", "density_utf16be.txt"}) {
        ASSERT_TRUE(s.load(testing_support::fixture(std::string("app/linearization/encodings/") + name))) << name;
        EXPECT_EQ(s.controller->form().originalMeasurementsTableView->model()->rowCount(), 21) << name;
        EXPECT_EQ(s.controller->form().measurementFileNameTextField->text().toStdString(), name);
        EXPECT_EQ(s.controller->form().mainSmoothingSlider->maximumValue(), 10) << name;
        EXPECT_FALSE(s.dMax().isEmpty()) << name;
        s.settle();
    }
    EXPECT_TRUE(s.prompter.alerts().empty());
}

TEST(LinearizationWindow, FilesThatCannotBeLoaded) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    // Missing: the load-failure alert, no model.
    EXPECT_FALSE(s.load(s.home.home() / "missing.ti3"));
    ASSERT_EQ(s.prompter.alerts().size(), 1u);
    EXPECT_EQ(s.prompter.alerts().front().title, "Failed to Load Measurement Data");
    EXPECT_EQ(c.model(), nullptr);
    // A curve file without curves is taken and told, a chrome profile without curves refused silently; neither
    // builds a model.
    EXPECT_TRUE(s.load(s.write("curve.QUAD", "## QuadToneRIP K\n")));
    EXPECT_EQ(s.prompter.alerts().back().title, "Not a QuadToneRIP curve");
    EXPECT_FALSE(s.load(s.write("chrome.pcp", "{}")));
    EXPECT_EQ(s.prompter.alerts().size(), 2u);
    EXPECT_EQ(c.model(), nullptr);

    // A file no reader finds measurements in is refused with its reason: no empty model, no empty window.
    EXPECT_FALSE(s.load(s.write("notes.txt", "Nothing to see here\nat all\n")));
    EXPECT_EQ(s.prompter.alerts().back().title, "Failed to Load Measurement Data");
    EXPECT_THAT(s.prompter.alerts().back().message, testing::HasSubstr("\u201CNothing to see here\u201D"));
    EXPECT_FALSE(s.load(s.write("empty wedge.txt", "Density\n\n")));
    EXPECT_THAT(s.prompter.alerts().back().message, testing::StartsWith("empty wedge.txt: the file holds no readings."));
    EXPECT_EQ(c.model(), nullptr);
    EXPECT_EQ(c.form().measurementFileNameTextField->text(), QString());
    s.settle();

    // A darkest step of L* 0 reflects nothing: its density has no end, and Dmax says so instead of going blank.
    ASSERT_TRUE(s.loadWedge(5, 0));
    EXPECT_EQ(s.dMax(), QStringLiteral("\u221E"));
    s.settle();
}

// ---- the measurement table ----

// The linear target is rebuilt only when an end of the wedge was edited: its ends then follow the smoothed
// measurements' ends. The difference between the two, at the start and at the end.
double startLag(const v3LinearizationViewController& c) {
    const auto results = c.model()->results();
    return std::abs(results.linearCIELab.front().L - results.smoothedMeasurements->front().L);
}
double endLag(const v3LinearizationViewController& c) {
    const auto results = c.model()->results();
    return std::abs(results.linearCIELab.back().L - results.smoothedMeasurements->back().L);
}

TEST(LinearizationWindow, TableEditsChangeTheMeasurementsAndWhatDependsOnTheirEnds) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    ASSERT_TRUE(s.loadWedge(11, 20));
    s.settle();
    const QString dMaxBefore = s.dMax();
    QTableView* table = c.form().originalMeasurementsTableView;
    EXPECT_EQ(table->objectName(), QStringLiteral("ogMeasurementTableView"));

    // Typing into a cell of the real table; the table commits the text once the event loop runs.
    const auto type = [&s, table](int row, int column, const QString& text) {
        const QModelIndex cell = table->model()->index(row, column);
        table->setCurrentIndex(cell);
        table->edit(cell);
        QPointer<QLineEdit> editor;
        for (QLineEdit* open : table->viewport()->findChildren<QLineEdit*>())
            if (open->isVisible()) editor = open;
        ASSERT_TRUE(editor);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!editor || !editor->isVisible());
        s.settle();
    };

    // a* of a middle row: the measurements and their smoothing follow.
    type(5, 2, QStringLiteral("1.5"));
    EXPECT_EQ(s.raw()[5].a, 1.5);
    EXPECT_EQ(c.form().labView->labArray[5].y.a, 1.5);
    const auto smoothed = *c.model()->results().smoothedMeasurements;
    EXPECT_TRUE(std::any_of(smoothed.begin(), smoothed.end(), [](const CIELab& lab) { return lab.a > 0.5; }));

    // L* of the first row: the linear target follows the new start; the density stays.
    type(0, 1, QStringLiteral("97"));
    EXPECT_EQ(s.raw()[0].L, 97);
    EXPECT_GT(c.model()->results().smoothedMeasurements->front().L, 96);
    EXPECT_LT(startLag(c), 1e-9);
    EXPECT_EQ(s.dMax(), dMaxBefore);

    // L* of the last row: the density and the linear target's end follow.
    struct LastStep {
        const char* typed;
        double lightness;
        const char* density;
    };
    for (const LastStep& last : {LastStep{"5", 5, "2.257"}, LastStep{"50", 50, "0.735"}, LastStep{"8", 8, "2.053"}}) {
        type(10, 1, QString::fromLatin1(last.typed));
        EXPECT_EQ(s.dMax(), QString::fromLatin1(last.density)) << last.typed;
        EXPECT_NEAR(c.model()->results().smoothedMeasurements->back().L, last.lightness, 3) << last.typed;
        EXPECT_LT(endLag(c), 1e-9) << last.typed;
    }

    // Text that is no number leaves the value; the step column, other columns and rows past the list change
    // nothing.
    type(3, 3, QStringLiteral("blue"));
    EXPECT_EQ(s.raw()[3].b, 0);
    EXPECT_EQ(c.cellText(3, 3), "0");
    EXPECT_FALSE(table->model()->flags(table->model()->index(3, 0)).testFlag(Qt::ItemIsEditable));
    const std::vector<CIELab> before = s.raw();
    c.onEnterInTextField(11, 1, "40");
    c.onEnterInTextField(-1, 1, "40");
    c.onEnterInTextField(3, 0, "40");
    c.onEnterInTextField(3, 4, "40");
    EXPECT_EQ(s.raw(), before);
    s.settle();
}

TEST(LinearizationWindow, TheLabViewsEditsReachTheModelOnlyOnceThereIsOne) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    c.labValuesDidChange({CIELab(50), CIELab(20)}, true);  // the placeholder: nothing
    EXPECT_EQ(c.model(), nullptr);
    EXPECT_EQ(s.dMax(), QString::fromUtf8("\u2014"));

    ASSERT_TRUE(s.loadWedge(11, 20));
    s.settle();
    std::vector<CIELab> edited = s.raw();
    edited.back().L = 5;
    c.labValuesDidChange(edited, true);
    EXPECT_EQ(s.raw(), edited);
    EXPECT_EQ(s.dMax(), QStringLiteral("2.257"));
    EXPECT_EQ(c.cellText(10, 1), "5");
    s.settle();
    EXPECT_LT(endLag(c), 1e-9);

    // Reported as no end point: the measurements change, the linear target does not.
    edited.back().L = 15;
    c.labValuesDidChange(edited, false);
    EXPECT_EQ(s.dMax(), QStringLiteral("2.257"));
    s.settle();
    EXPECT_GT(endLag(c), 5);

    // Reverted: the original measurements, and a target rebuilt from them.
    c.model()->revertMeasurements();
    // A point picked in the Lab view scrolls its row into sight.
    QTableView* table = c.form().originalMeasurementsTableView;
    table->scrollToTop();
    table->resize(table->width(), 90);
    const QModelIndex last = table->model()->index(10, 0);
    ASSERT_FALSE(table->viewport()->rect().intersects(table->visualRect(last)));
    c.labPointSelected(10);
    EXPECT_TRUE(table->viewport()->rect().intersects(table->visualRect(last)));

    c.measurementsDidRevert();
    EXPECT_EQ(c.form().labView->labArray.size(), 11u);
    EXPECT_EQ(c.form().labView->labArray.back().y.L, 20);
    s.settle();
    EXPECT_LT(endLag(c), 1e-9);
}

// ---- the model's callbacks ----

TEST(LinearizationWindow, OneChangeGivesTheCorrectionThenTheOutputCurvesOnTheMainThread) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    Posts<std::vector<double>> corrections(didUpdateCorrectionCurve);
    Posts<std::vector<std::vector<CIELab>>> inks(updatedColorInkArrays);
    std::vector<std::size_t> graphWhenCorrected;
    auto watch = platform::NotificationCenter::defaultCenter().addObserver(
        didUpdateCorrectionCurve, [&](const platform::Notification&) {
            graphWhenCorrected.push_back(c.form().quadCurveGraph->quadCurve.size());
        });

    ASSERT_TRUE(s.load(testing_support::fixture("app/linearization/argyll/gray_wedge.ti3")));
    // A curve file is loaded: the output curves follow the correction.
    const QuadCurveSet quad{std::vector<double>(256, 30000), std::vector<double>(256, 12000)};
    c.model()->inputs().inputQuadValues = quad;
    QTRY_VERIFY(!c.form().quadCurveGraph->quadCurve.empty());
    s.settle();

    ASSERT_EQ(corrections.objects.size(), 1u);
    EXPECT_EQ(graphWhenCorrected, std::vector<std::size_t>{0});  // the correction came first
    EXPECT_EQ(corrections.threads.front(), std::this_thread::get_id());
    const auto results = c.model()->results();
    ASSERT_TRUE(results.correctionCurve && results.correctionCurve->correctionCurveArray);
    EXPECT_EQ(corrections.objects.front(), *results.correctionCurve->correctionCurveArray);
    EXPECT_EQ(c.form().quadCurveGraph->quadCurve.size(), 2u);
    EXPECT_EQ(c.form().labView->targetLab.size(), results.targetCIELab.size());
    EXPECT_FALSE(results.targetCIELab.empty());

    // The ink panel hears both lists thinned to 21 entries.
    ASSERT_EQ(inks.objects.size(), 1u);
    ASSERT_EQ(inks.objects.front().size(), 2u);
    EXPECT_EQ(inks.objects.front()[0], LinearizationScreen::sampledForInkPanel(*results.smoothedMeasurements));
    EXPECT_EQ(inks.objects.front()[1], LinearizationScreen::sampledForInkPanel(results.targetCIELab));

    // Lists of 21 or fewer pass unchanged; 40 are read at 0, 1.95, 3.9 … 39, where the gradient map puts them.
    std::vector<CIELab> forty;
    for (int i = 0; i < 40; ++i) forty.emplace_back(i);
    const std::vector<CIELab> five(forty.begin(), forty.begin() + 5);
    c.postColorInkArrays({forty, five});
    ASSERT_EQ(inks.objects.size(), 2u);
    EXPECT_EQ(inks.objects.back()[0].size(), 21u);
    EXPECT_NEAR(inks.objects.back()[0][2].L, 3.9, 1e-12);
    EXPECT_EQ(inks.objects.back()[0][20].L, 39);
    EXPECT_EQ(inks.objects.back()[1], five);

    // The ink-samples button shows the panel with the sampled lists.
    QTest::mouseClick(c.form().inkSamplesButton, Qt::LeftButton);
    ASSERT_TRUE(c.colorSamplePanel);
    EXPECT_TRUE(c.colorSamplePanel->isVisible());
    EXPECT_EQ(c.colorSamplePanel->orginalSampleView->colorSamples,
              LinearizationScreen::sampledForInkPanel(*results.smoothedMeasurements));
    EXPECT_EQ(c.colorSamplePanel->correctedSampleView->colorSamples.size(), 21u);
}

TEST(LinearizationWindow, AReplacedModelOrAClosedWindowIgnoresLateCallbacks) {
    Posts<std::vector<double>> corrections(didUpdateCorrectionCurve);
    {
        Screen s;
        ASSERT_TRUE(s.loadWedge(11, 30, "first.ti3"));
        // The first model has called back; its hop waits on the main queue while a second file replaces it.
        s.controller->model()->waitUntilIdle();
        ASSERT_TRUE(s.loadWedge(21, 8, "second.ti3"));
        s.settle();
        ASSERT_EQ(corrections.objects.size(), 1u);
        const auto results = s.controller->model()->results();
        EXPECT_EQ(corrections.objects.front(), *results.correctionCurve->correctionCurveArray);
        EXPECT_EQ(s.controller->form().labView->labArray.size(), 21u);

        // Closed while its model still calls back.
        ASSERT_TRUE(s.loadWedge(11, 10, "third.ti3"));
        s.controller->model()->waitUntilIdle();
        s.window->close();
    }
    QApplication::processEvents();
    EXPECT_EQ(corrections.objects.size(), 1u);
}

// ---- notifications from the manual curve ----

TEST(LinearizationWindow, AManualCurveOfNumbersBecomesTheModelsManualCurve) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(updatedV2ManualCurveControl, std::vector<double>{0, 50, 100});  // no model yet: nothing

    ASSERT_TRUE(s.load(testing_support::fixture("app/linearization/argyll/gray_wedge.ti3")));
    s.settle();
    const std::any wrong[] = {std::any(), std::any(42), std::any(std::vector<float>{1, 2}), std::any(std::vector<double>{}),
                              std::any(std::string("curve"))};
    // Once a target was built the model holds the straight 0 … 100 curve.
    const std::vector<double> straight = c.model()->results().manualCurve;
    ASSERT_EQ(straight.size(), 256u);
    for (const std::any& object : wrong) center.post(updatedV2ManualCurveControl, object);
    EXPECT_EQ(c.model()->results().manualCurve, straight);

    // Three drawn values are spread over the curve and resampled with the spline at 1/256.
    center.post(updatedV2ManualCurveControl, std::vector<double>{0, 30, 100});
    const auto manual = c.model()->results().manualCurve;
    ASSERT_EQ(manual.size(), 256u);
    EXPECT_EQ(manual.front(), 0);
    EXPECT_NEAR(manual[128], 30, 1e-9);
    s.settle();
    EXPECT_EQ(c.model()->results().manualCurve, manual);

    // Control points for the sheet come as a list of points; anything else is ignored.
    center.post(platform::notification_names::cacheManualCurvePoints, std::vector<QPointF>{{0, 0}, {10, 20}});
    center.post(platform::notification_names::cacheManualCurvePoints, std::vector<int>{1, 2});
    EXPECT_EQ(c.cachedManualCurveInputs, (std::vector<QPointF>{{0, 0}, {10, 20}}));
}

TEST(LinearizationWindow, TheManualCurveButtonOpensTheSheetWithTheWindowsCurve) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    ASSERT_TRUE(s.load(testing_support::fixture("app/linearization/argyll/gray_wedge.ti3")));
    s.settle();
    c.cachedManualCurveInputs = {QPointF(0, 0), QPointF(100, 150), QPointF(400, 400)};

    const std::vector<double> inForce = c.model()->results().manualCurve;
    QTest::mouseClick(c.form().manualCurveButton, Qt::LeftButton);
    v2ManualCurveViewController* sheet = c.manualCurveSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget()->window(), s.window.data());
    EXPECT_EQ(sheet->cachedControlPoints, c.cachedManualCurveInputs);
    EXPECT_EQ(sheet->outputCurve, inForce);
    // Its first drawing publishes its curve, which the window applies.
    QTRY_VERIFY(c.model()->results().manualCurve != inForce);
    EXPECT_EQ(c.model()->results().manualCurve.size(), 256u);
    testing_support::keepScreenshot(*sheet, "manual-curve-sheet");

    QTest::mouseClick(sheet->okButton, Qt::LeftButton);
    QTRY_VERIFY(!c.manualCurveSheet());
    // Opened again: it hands over the manual curve in force.
    QTest::mouseClick(c.form().manualCurveButton, Qt::LeftButton);
    ASSERT_NE(c.manualCurveSheet(), nullptr);
    EXPECT_EQ(c.manualCurveSheet()->outputCurve, c.model()->results().manualCurve);
    c.manualCurveSheet()->close();
    s.settle();
}

// ---- the patch grid ----

TEST(LinearizationWindow, TheMeasuredPatchesButtonShowsTheChartAsItWasPrinted) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    QTest::mouseClick(c.form().measuredPatchesButton, Qt::LeftButton);  // nothing loaded: the load-failure alert
    ASSERT_EQ(s.prompter.alerts().size(), 1u);
    EXPECT_EQ(s.prompter.alerts().front().title, "Failed to Load Measurement Data");

    s.prompter.pushAlertResponse({1});  // offered as the calibration target: read as an ordinary chart
    ASSERT_TRUE(s.load(s.write("target.txt", target_texts::cgatsOfTheTarget(target_texts::cellsRowByRow()))));
    ASSERT_EQ(c.model()->rawLocatedSamples().size(), 324u);
    QTest::mouseClick(c.form().measuredPatchesButton, Qt::LeftButton);
    auto& grid = MeasuredPatchGridWindowController::shared();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.window()));
    EXPECT_EQ(grid.window()->windowTitle(), QStringLiteral("Measured Patches \u2014 target.txt"));
    EXPECT_EQ(grid.infoLabel()->text(), QStringLiteral("324 patches \u00B7 18 \u00D7 18 grid   \u2014   target.txt"));
    QTRY_COMPARE(grid.gridView()->patchRects.size(), 324u);
    testing_support::keepScreenshot(*grid.window(), "measured-patch-grid");
    grid.window()->close();
    s.settle();
}

}  // namespace
