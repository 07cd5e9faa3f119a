/*
 * Drives real Qt widgets with simulated clicks, keys, menu triggers and window events, and
 * compares the breadcrumbs the trail leaves with exact expected lines. The fixture installs one
 * trail per test over its own home; the trail writes its lines to the "ui" log, from which they
 * are read back, and hands a three-line session state to a callback that collects it. Controls
 * take part through qt::bindAction, whose selector and target reappear in the recorded line.
 * Because whole lists are compared, an extra, missing or doubled line fails a test just as a wrong
 * one does.
 */
#include "app/shell/ui_action_trail.h"
#include "app/shell/crash_reporting.h"
#include "platform/qt/action_binding.h"
#include "shell_test_support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using namespace shell;

using namespace base;

using shell_test::ShellHome;

// A controller of our own, as the application's windows have them.
class SheetLayoutViewController : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
};

namespace {

// Stands in for the crash reporter so that the session state can be read back. It reports itself
// as enabled with no report pending, and keeps each blob it is given in order of arrival, so the
// last element is the current state.
class FakeReporter : public CrashReporterBackend {
public:
    std::vector<std::string> customData;
    bool enableCrashReporter(std::string&) override { return true; }
    void setCustomData(std::string_view bytes) override { customData.emplace_back(bytes); }
    bool hasPendingCrashReport() override { return false; }
    std::string loadPendingCrashReportData() override { return {}; }
    PendingCrashReport parseCrashReport(std::string_view) override { return {}; }
    void purgePendingCrashReport() override {}
};

// A "Print Layout" main window whose controller holds a few controls.
struct PrintLayoutWindow {
    // Owns all the widgets below: setCentralWidget gives it the controller, and the layout makes
    // the controls children of the controller. The raw pointers therefore stay valid only as long
    // as this window and must not be deleted separately.
    QMainWindow window;
    SheetLayoutViewController* controller = new SheetLayoutViewController;
    QPushButton* print = new QPushButton("&Print");
    QPushButton* disabled = new QPushButton("Disabled");
    // Never bound to an action, so a click on it must leave no line.
    QPushButton* unbound = new QPushButton("Unbound");
    QSpinBox* copies = new QSpinBox;
    QComboBox* paper = new QComboBox;
    QTableWidget* profiles = new QTableWidget(4, 2);
    int printed = 0;

    // Builds and shows the window, and waits until it is exposed so that the tests can send it
    // events at once. It must stay where it was built, since the print action captures this.
    PrintLayoutWindow() {
        window.setWindowTitle("Print Layout");
        window.setCentralWidget(controller);
        auto* layout = new QVBoxLayout(controller);
        for (QWidget* widget : std::initializer_list<QWidget*>{print, disabled, unbound, copies, paper, profiles})
            layout->addWidget(widget);
        qt::bindAction(print, "printSheet:", controller, [this] { ++printed; });
        qt::bindAction(disabled, "neverSent:", controller, [] {});
        // The action is bound all the same, so only the disabled state can be what keeps a click
        // on this button out of the trail.
        disabled->setEnabled(false);
        qt::bindAction(copies, "changeCopies:", controller, [] {});
        paper->addItems({"Letter", "A4"});
        paper->setCurrentIndex(1);
        qt::bindAction(paper, "choosePaper:", controller, [] {});
        // A table has no caption of its own; this object name is what appears in quotes in its
        // recorded lines.
        profiles->setObjectName("profiles");
        // Keeps a double click on a cell from opening an editor, so that it counts as the table's
        // double action.
        profiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
        qt::bindAction(profiles, "selectProfile:", controller, [] {});
        qt::bindDoubleAction(profiles, "openProfile:", controller, [] {});
        window.resize(500, 600);
        window.show();
        // EXPECT rather than ASSERT, because googletest's fatal assertions return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The centre of the row's first cell in viewport coordinates, so clicks at this point have to
    // be sent to profiles->viewport() and not to the table itself.
    QPoint rowCenter(int row) const { return profiles->visualRect(profiles->model()->index(row, 0)).center(); }
};

// Delivers the activation event directly and synchronously. No window manager is involved and
// QApplication::activeWindow() is not changed, so tests that need real focus call activateWindow()
// and wait instead.
void activate(QWidget* window) {
    QEvent event(QEvent::WindowActivate);
    QApplication::sendEvent(window, &event);
}

class UIActionTrailTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback captures the fixture and appends to states, one element per published
        // state, so states.back() is the newest.
        trail = std::make_unique<UIActionTrail>([this](const std::string& state) { states.push_back(state); });
        trail->install();
        ASSERT_TRUE(trail->isWatching());
    }

    // The trail's lines, read back from the breadcrumb file.
    std::vector<std::string> lines() { return home.logged("ui"); }
    // Lines other than windows becoming active (which the window system may add on its own).
    std::vector<std::string> actions() {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (!line.starts_with("window active: ")) out.push_back(line);
        return out;
    }

    // Declaration order matters: members are destroyed in reverse, so the trail goes before the
    // states its callback writes to and before the home that holds its log.
    ShellHome home;
    std::vector<std::string> states;
    std::unique_ptr<UIActionTrail> trail;
};

}  // namespace

TEST_F(UIActionTrailTest, AClickOnAButtonWithAnActionIsRecordedAndPublished) {
    PrintLayoutWindow w;
    activate(&w.window);
    QTest::mouseClick(w.print, Qt::LeftButton);
    EXPECT_EQ(w.printed, 1);
    // The caption "&Print" is recorded without its mnemonic mark, followed by the selector and the
    // target's class as given to bindAction, then the window's title.
    const std::string line =
        "click: QPushButton 'Print' action=printSheet: target=SheetLayoutViewController in 'Print Layout'";
    EXPECT_EQ(actions(), std::vector<std::string>{line});
    EXPECT_EQ(trail->lastAction(), line);
    ASSERT_FALSE(states.empty());
    const auto state = shell_test::splitLines(states.back());
    ASSERT_EQ(state.size(), 3u);
    EXPECT_EQ(state[0], "Key window: 'Print Layout' (SheetLayoutViewController)");
    EXPECT_EQ(state[1], "Last action: " + line);
    ASSERT_TRUE(state[2].starts_with("Recorded: "));
    // Skips the ten characters of "Recorded: " so that just the stamp is parsed; its value depends
    // on the clock and can't be compared.
    EXPECT_TRUE(DateStamps::parseMillis(state[2].substr(10)));
}

TEST_F(UIActionTrailTest, TheSessionStateReachesTheCrashReporter) {
    FakeReporter* fake = nullptr;
    CrashReporting::Environment environment;
    environment.makeReporter = [&fake]() -> std::unique_ptr<CrashReporterBackend> {
        auto reporter = std::make_unique<FakeReporter>();
        // Ownership moves to the caller with the return; this raw pointer only observes the fake
        // and is valid while the reporting object keeps it.
        fake = reporter.get();
        return reporter;
    };
    environment.debuggerAttached = [] { return false; };
    // Start-up gets an empty hook here, so the trail that feeds this reporting object is the one
    // wired by hand below.
    environment.installActionTrail = [] {};
    environment.httpSink = HTTPSink{};
    CrashReporting reporting(environment);
    reporting.start();
    UIActionTrail wired([&reporting](const std::string& state) { reporting.updateSessionState(state); });
    wired.install();

    PrintLayoutWindow w;
    activate(&w.window);
    QTest::mouseClick(w.print, Qt::LeftButton);
    // Still null if start() never asked the environment for a reporter; checked first because the
    // next lines dereference it.
    ASSERT_NE(fake, nullptr);
    ASSERT_FALSE(fake->customData.empty());
    const auto state = shell_test::splitLines(fake->customData.back());
    ASSERT_EQ(state.size(), 3u);
    EXPECT_EQ(state[0], "Key window: 'Print Layout' (SheetLayoutViewController)");
    EXPECT_EQ(state[1],
              "Last action: click: QPushButton 'Print' action=printSheet: target=SheetLayoutViewController "
              "in 'Print Layout'");
}

TEST_F(UIActionTrailTest, ClicksThatRecordNothing) {
    PrintLayoutWindow w;
    QTest::mouseClick(w.disabled, Qt::LeftButton);
    QTest::mouseClick(w.unbound, Qt::LeftButton);
    QTest::mouseClick(w.print, Qt::RightButton);
    // Into the editable text field of a control with an action.
    QTest::mouseClick(w.copies->findChild<QLineEdit*>(), Qt::LeftButton);
    // The point lies in the layout's margin, on the controller itself, which has no action bound.
    QTest::mouseClick(w.controller, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(actions(), std::vector<std::string>{});
    EXPECT_EQ(w.printed, 0);

    // A read-only field does not hold the click.
    w.copies->setReadOnly(true);
    // The same click that left nothing above now counts. It lands on the inner line edit but is
    // recorded for the spin box around it, which carries the action.
    QTest::mouseClick(w.copies->findChild<QLineEdit*>(), Qt::LeftButton);
    EXPECT_EQ(actions(),
              std::vector<std::string>{
                  "click: QSpinBox action=changeCopies: target=SheetLayoutViewController in 'Print Layout'"});
}

// Four gestures give three lines: the click that follows the double click on row 2 is dropped as
// its third click. The later click on row 1 is an ordinary click again. The button has no double
// action, so its double click is recorded with its single one, printSheet:.
TEST_F(UIActionTrailTest, DoubleAndTripleClicks) {
    PrintLayoutWindow w;
    QTest::mouseDClick(w.profiles->viewport(), Qt::LeftButton, {}, w.rowCenter(2));
    QTest::mouseClick(w.profiles->viewport(), Qt::LeftButton, {}, w.rowCenter(2));  // the third click
    QTest::mouseDClick(w.print, Qt::LeftButton);
    QTest::mouseClick(w.profiles->viewport(), Qt::LeftButton, {}, w.rowCenter(1));
    EXPECT_EQ(
        actions(),
        (std::vector<std::string>{
            "double-click: QTableWidget 'profiles' action=openProfile: target=SheetLayoutViewController row 2 in "
            "'Print Layout'",
            "double-click: QPushButton 'Print' action=printSheet: target=SheetLayoutViewController in 'Print Layout'",
            "click: QTableWidget 'profiles' action=selectProfile: target=SheetLayoutViewController row 1 in "
            "'Print Layout'",
        }));
}

TEST_F(UIActionTrailTest, EventsThroughTheWindowSystemAreRecordedOnce) {
    PrintLayoutWindow w;
    QWindow* handle = w.window.windowHandle();
    ASSERT_NE(handle, nullptr);
    // Events sent to the window handle need window coordinates, so both points are mapped from
    // their widget to the top-level window.
    const QPoint print = w.print->mapTo(&w.window, w.print->rect().center());
    const QPoint row = w.profiles->viewport()->mapTo(&w.window, w.rowCenter(3));
    // The window system's path: the window gets the event first, then the widget under the mouse, then its
    // parents while nobody accepts it; a double click arrives as press, release, press (+ double click).
    QTest::mouseClick(handle, Qt::LeftButton, {}, print);
    // Gives two lines for row 3: the first press is a click with selectProfile:, the second a
    // double click with openProfile:. Neither is repeated while the event passes from window to
    // widget to parents.
    QTest::mouseDClick(handle, Qt::LeftButton, {}, row);
    EXPECT_EQ(actions(),
              (std::vector<std::string>{
                  "click: QPushButton 'Print' action=printSheet: target=SheetLayoutViewController in 'Print Layout'",
                  "click: QTableWidget 'profiles' action=selectProfile: target=SheetLayoutViewController row 3 in "
                  "'Print Layout'",
                  "double-click: QTableWidget 'profiles' action=openProfile: target=SheetLayoutViewController row 3 in "
                  "'Print Layout'",
              }));
}

TEST_F(UIActionTrailTest, OpeningAPopUpButton) {
    PrintLayoutWindow w;
    QTest::mouseClick(w.paper, Qt::LeftButton);
    // Closes the list again, so that the open pop-up does not stay in the way of later events. The
    // recorded line names the current entry, 'A4', which the window selected by index 1.
    w.paper->hidePopup();
    EXPECT_EQ(actions(), std::vector<std::string>{"pop-up opened: QComboBox 'A4' action=choosePaper: "
                                                  "target=SheetLayoutViewController in 'Print Layout'"});
}

TEST_F(UIActionTrailTest, KeysThatTriggerButtons) {
    // Never shown; it serves as the target of the bindings, which is why its class appears in the
    // lines although the window is a plain dialog.
    SheetLayoutViewController owner;
    QDialog dialog;
    dialog.setWindowTitle("Export Options");
    auto* layout = new QVBoxLayout(&dialog);
    auto* name = new QLineEdit;
    auto* notes = new QPlainTextEdit;
    auto* ok = new QPushButton("OK");
    auto* exportButton = new QPushButton("Export");
    auto* cancel = new QPushButton("Cancel");
    for (QWidget* widget : std::initializer_list<QWidget*>{name, notes, ok, exportButton, cancel})
        layout->addWidget(widget);
    int okCount = 0, exportCount = 0;
    qt::bindAction(ok, "ok:", &owner, [&okCount] { ++okCount; });
    // Makes Return in the single-line field press this button. The multi-line field keeps Return
    // for its text, so the same key there records nothing.
    ok->setDefault(true);
    qt::bindAction(exportButton, "exportCurve:", &owner, [&exportCount] { ++exportCount; });
    exportButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    qt::bindAction(cancel, "cancel:", &owner, [] {});
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    // Qt matches shortcuts only for the active window, so the key presses below would find no
    // button without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    name->setFocus();

    QTest::keyClick(name, Qt::Key_Return);
    QTest::keyClick(notes, Qt::Key_Return);  // goes into the text
    QTest::keyClick(name, Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(name, Qt::Key_X, Qt::ControlModifier);                      // no button answers it
    QTest::keyClick(name, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);  // other modifiers
    QTest::keyClick(name, Qt::Key_Escape);
    // Six key presses, three lines: Return in the notes, Ctrl+X and Ctrl+Shift+R trigger no button
    // and are left out.
    EXPECT_EQ(actions(),
              (std::vector<std::string>{
                  "key Return: QPushButton 'OK' action=ok: target=SheetLayoutViewController in 'Export Options'",
                  "key Ctrl+R: QPushButton 'Export' action=exportCurve: target=SheetLayoutViewController in "
                  "'Export Options'",
                  "key Escape: QPushButton 'Cancel' action=cancel: target=SheetLayoutViewController in "
                  "'Export Options'",
              }));
    // A shortcut clicks its button in an animated way: the action runs once the event loop goes on.
    EXPECT_TRUE(QTest::qWaitFor([&exportCount] { return exportCount == 1; }, 5000));
}

TEST_F(UIActionTrailTest, MenuItemsAreRecordedOnce) {
    QMainWindow window;
    window.setWindowTitle("Linearization");
    QMenu* file = window.menuBar()->addMenu("&File");
    QAction* print = file->addAction("&Print…");
    // No target is given, so the recorded line ends after the selector, without a "target=" part.
    qt::bindAction(print, "printDocument:", nullptr, [] {});
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    QMenu* exportMenu = file->addMenu("Export");
    QAction* curve = exportMenu->addAction("As &Curve");
    // This item is not bound through bindAction; its object name alone supplies the
    // "action=exportCurve:" of its line. The next item has neither, and its line stops after the
    // menu's name.
    curve->setObjectName("exportCurve:");
    QAction* plain = exportMenu->addAction("No Selector");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // trigger() runs the item without opening a menu. The line still names the menu that directly
    // holds the item, 'Export' and not 'File'.
    curve->trigger();
    plain->trigger();
    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);  // a menu key equivalent
    EXPECT_EQ(actions(), (std::vector<std::string>{
                             "menu: 'As Curve' in 'Export' action=exportCurve:",
                             "menu: 'No Selector' in 'Export'",
                             "menu: 'Print…' in 'File' action=printDocument:",
                         }));
}

TEST_F(UIActionTrailTest, KeyWindowsAndClosing) {
    PrintLayoutWindow w;
    QMainWindow other;
    // The window has no title, only a file path, and is described by the file's name,
    // 'linear.quad'.
    other.setWindowFilePath("/tmp/curves/linear.quad");
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    activate(&other);
    // Showing the windows may already have logged activations; counting the lines here lets the
    // test cut them off and compare just what follows. Making the other window key first ensures
    // that the next activation is a change.
    const auto before = lines().size();

    activate(&w.window);
    activate(&w.window);  // becoming key again is not repeated
    activate(&other);
    activate(&w.window);
    w.window.close();
    auto all = lines();
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(all, (std::vector<std::string>{
                       "window active: 'Print Layout' (SheetLayoutViewController)",
                       "window active: 'linear.quad' (QMainWindow)",
                       "window active: 'Print Layout' (SheetLayoutViewController)",
                       "window closed: 'Print Layout' (SheetLayoutViewController)",
                   }));
    // Closing the key window leaves none, but the summary keeps the closed window's description.
    EXPECT_EQ(trail->keyWindowSummary(), "none (closed 'Print Layout' (SheetLayoutViewController))");
    // Activating and closing windows publishes a new state without counting as an action, so the
    // last action is still "none".
    EXPECT_TRUE(states.back().starts_with(
        "Key window: none (closed 'Print Layout' (SheetLayoutViewController))\nLast action: none\nRecorded: "));

    QWidget untitled;
    // The flag adds the name in parentheses. With no title a placeholder is used, and with no
    // controller the widget's own class.
    EXPECT_EQ(UIActionTrail::describeWindow(&untitled, true), "'(no title)' (QWidget)");
    // Qt's "[*]" modification marker is dropped and the line break becomes a space, so a title
    // can't split a breadcrumb into two lines.
    untitled.setWindowTitle("Curve[*]\nEditor");
    EXPECT_EQ(UIActionTrail::describeWindow(&untitled, false), "'Curve Editor'");
}

TEST_F(UIActionTrailTest, SheetsAndModalWindowsDecideWhatCounts) {
    PrintLayoutWindow w;
    QDialog sheet(&w.window);
    sheet.setWindowTitle("Page Setup");
    // Window modality together with the parent makes this dialog a sheet of the print layout
    // window, which yields the "sheet opening" and "sheet closed" lines that name the parent.
    sheet.setWindowModality(Qt::WindowModal);
    auto* apply = new QPushButton("Apply", &sheet);
    qt::bindAction(apply, "applyPageSetup:", w.controller, [] {});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QTest::mouseClick(w.print, Qt::LeftButton);  // the window carries a sheet: not interactive
    QTest::mouseClick(apply, Qt::LeftButton);
    sheet.hide();

    // An application-modal window: clicks elsewhere do not count, clicks in it and in its sheets do.
    QDialog preferences;
    preferences.setWindowTitle("Preferences");
    // Has no parent, so it is not a sheet: showing and hiding it records no line of its own, yet
    // it blocks the print button's window.
    preferences.setWindowModality(Qt::ApplicationModal);
    auto* save = new QPushButton("Save", &preferences);
    qt::bindAction(save, "savePreferences:", nullptr, [] {});
    preferences.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preferences));
    QTest::mouseClick(w.print, Qt::LeftButton);
    QTest::mouseClick(save, Qt::LeftButton);
    QDialog confirm(&preferences);
    confirm.setWindowTitle("Confirm");
    confirm.setWindowModality(Qt::WindowModal);
    auto* yes = new QPushButton("Yes", &confirm);
    qt::bindAction(yes, "confirm:", nullptr, [] {});
    confirm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&confirm));
    QTest::mouseClick(yes, Qt::LeftButton);
    // The inner sheet is hidden first, while its parent is still showing, which gives the last
    // expected line.
    confirm.hide();
    preferences.hide();

    EXPECT_EQ(actions(), (std::vector<std::string>{
                             "sheet opening on 'Print Layout'",
                             "click: QPushButton 'Apply' action=applyPageSetup: target=SheetLayoutViewController in "
                             "'Page Setup'",
                             "sheet closed on 'Print Layout'",
                             "click: QPushButton 'Save' action=savePreferences: in 'Preferences'",
                             "sheet opening on 'Preferences'",
                             "click: QPushButton 'Yes' action=confirm: in 'Confirm'",
                             "sheet closed on 'Preferences'",
                         }));
}

// Line breaks turn into spaces one by one, so "\r\n" gives two. Up to 80 characters stay as they
// are; 81 are cut to 79 plus the ellipsis, 80 in all.
TEST(UIActionTrail, CleaningTitles) {
    const std::string decomposed = "e\xCC\x81";  // "é" as two code points: one character
    const std::pair<std::string, std::string> cases[] = {
        {"Print", "Print"},
        {"a\nb\rc\r\nd", "a b c  d"},
        {std::string(80, 'x'), std::string(80, 'x')},
        {std::string(81, 'x'), std::string(79, 'x') + "…"},
        {[&] {
             // Each of the 81 characters is two code points and three bytes. Counting bytes or
             // code points would cut far too early, or split a letter from its accent.
             std::string s;
             for (int i = 0; i < 81; ++i) s += decomposed;
             return s;
         }(),
         [&] {
             std::string s;
             for (int i = 0; i < 79; ++i) s += decomposed;
             return s + "…";
         }()},
    };
    for (const auto& [text, cleaned] : cases) EXPECT_EQ(UIActionTrail::cleaned(text), cleaned) << text;

    // Fixes the time zone, so the expected stamp does not depend on the machine. The 58
    // milliseconds must come out padded, as ".058".
    shell_test::ScopedTimeZone zone("UTC0");
    EXPECT_EQ(UIActionTrail::sessionStateText("none", "none", shell_test::utc(2025, 3, 14, 8, 26, 53, 58)),
              "Key window: none\nLast action: none\nRecorded: 2025-03-14 08:26:53.058 Z");
}

// Needs no window: a new trail is not installed, and a repeated install() must leave it installed
// and watching.
TEST(UIActionTrail, InstallingTwiceWatchesOnce) {
    UIActionTrail trail([](const std::string&) {});
    EXPECT_FALSE(trail.isInstalled());
    trail.install();
    trail.install();
    EXPECT_TRUE(trail.isInstalled());
    EXPECT_TRUE(trail.isWatching());
}

#include "ui_action_trail_test.moc"
