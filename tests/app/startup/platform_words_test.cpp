// The words of the running program as a user reads them on this system: the menus of every window (each
// submenu as it is about to show) and every control's title, tool tip, name and items. Nothing sends the user
// to another system's file manager, colour service, mail program, settings panels or keys.
#include "../linearization_window/linearization_window_support.h"
#include "app/base/file_open_destination.h"
#include "app/shell/app_delegate.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/view_controllers.h"
#include "app/startup/desktop_wiring.h"
#include "support/platform_words.h"
#include "support/quiet_launch.h"
#include "support/test_support.h"
#include "support/top_level_windows.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace linearization_window_testing;
namespace fs = std::filesystem;

// Where each text was read, by the text.
using Texts = std::map<std::string, std::string>;

// Blank texts are dropped here, so callers can pass a property without first testing that it is
// set. emplace keeps the first entry, so a text met again in another control stays under the place
// where it was first read.
void note(Texts& texts, const QString& text, const QString& where) {
    if (!text.trimmed().isEmpty()) texts.emplace(text.toStdString(), where.toStdString());
}

// A menu's items, tool tips and status lines, and those of its submenus, each as it is about to show (which
// fills the lists built on demand, such as the test charts).
void noteMenu(Texts& texts, QMenu* menu, const QString& path, int depth = 0) {
    // The null test covers a menu bar entry that has no menu. Menus at depth 0 to 4 are read,
    // which makes five levels, and anything nested deeper is left out.
    if (!menu || depth > 4) return;
    // The signal has to come before actions() is read, since that call returns the list as it
    // stands at that moment. Items added afterwards would not be visited.
    emit menu->aboutToShow();
    QApplication::processEvents();
    note(texts, menu->title(), path);
    for (QAction* item : menu->actions()) {
        if (item->isSeparator()) continue;
        // The place grows with each level: an item "Open" in a menu of a window titled
        // "Linearization" is noted under "Linearization: menu ▸ Open". The top menu's own title is
        // not part of the path.
        const QString where = path + QStringLiteral(" \u25b8 ") + item->text();
        note(texts, item->text(), where);
        note(texts, item->toolTip(), where);
        note(texts, item->statusTip(), where);
        if (item->menu()) noteMenu(texts, item->menu(), where, depth + 1);
    }
}

// Everything a window shows or says of itself and its controls.
void noteWindow(Texts& texts, QWidget* window) {
    // A window without a title goes by its class name, so that a finding can still be traced to
    // it.
    const QString name = window->windowTitle().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                                         : window->windowTitle();
    note(texts, window->windowTitle(), name);
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
        for (QAction* top : bar->actions()) noteMenu(texts, top->menu(), name + QStringLiteral(": menu"));
    // findChildren goes down through all levels and does not ask whether a widget is visible, so
    // controls on a tab page that is not in front are read too.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const QString where = name + QStringLiteral(": ") + QString::fromLatin1(widget->metaObject()->className()) +
                              QStringLiteral(" '") + widget->accessibleName() + QStringLiteral("'");
        note(texts, widget->toolTip(), where);
        note(texts, widget->statusTip(), where);
        note(texts, widget->whatsThis(), where);
        note(texts, widget->accessibleName(), where);
        note(texts, widget->accessibleDescription(), where);
        for (QAction* action : widget->actions()) {
            note(texts, action->text(), where);
            note(texts, action->toolTip(), where);
        }
        // These casts are independent tests, not a chain: each gives null for a widget of another
        // class, and what the widget has in common with others was noted above.
        if (auto* label = qobject_cast<QLabel*>(widget)) note(texts, label->text(), where);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) note(texts, button->text(), where);
        if (auto* box = qobject_cast<QGroupBox*>(widget)) note(texts, box->title(), where);
        if (auto* field = qobject_cast<QLineEdit*>(widget)) note(texts, field->placeholderText(), where);
        if (auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int i = 0; i < tabs->count(); ++i) {
                note(texts, tabs->tabText(i), where);
                note(texts, tabs->tabToolTip(i), where);
            }
        if (auto* popUp = qobject_cast<QComboBox*>(widget)) {
            note(texts, popUp->placeholderText(), where);
            for (int i = 0; i < popUp->count(); ++i) {
                note(texts, popUp->itemText(i), where);
                // An item without a tool tip gives an invalid QVariant, whose string is empty and
                // is dropped by note().
                note(texts, popUp->itemData(i, Qt::ToolTipRole).toString(), where);
            }
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            for (int column = 0; column < model->columnCount(); ++column)
                note(texts, model->headerData(column, Qt::Horizontal).toString(), where);
            // rowCount() without a parent counts top-level rows only, so children in a tree are
            // not read. A model with 200 rows is read from row 0 to row 49.
            for (int row = 0; row < std::min(model->rowCount(), 50); ++row)
                for (int column = 0; column < model->columnCount(); ++column) {
                    const QModelIndex index = model->index(row, column);
                    note(texts, model->data(index).toString(), where);
                    note(texts, model->data(index, Qt::ToolTipRole).toString(), where);
                }
        }
    }
}

// Gives one line for each foreign word, so a text holding two of them appears twice. An empty
// result means that none was found. The quoted text is cut at 200 bytes to keep a failure
// readable.
std::string foreignTexts(const Texts& texts) {
    std::string found;
    for (const auto& [text, where] : texts)
        for (const std::string& word : testing_support::foreignWordsIn(text))
            found += "\"" + word + "\" in \"" + text.substr(0, 200) + "\" (" + where + ")\n";
    return found;
}

// Menus are left out because an open QMenu is itself a visible top-level widget.
// openFromWindowMenu() compares two of these sets to find what an item opened.
std::set<QWidget*> shownWindows() {
    std::set<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && !widget->inherits("QMenu")) shown.insert(widget);
    return shown;
}

class PlatformWords : public ::testing::Test {
protected:
    // The delegate is built after the home, the prompter and the wiring, because members are
    // initialised in the order they are declared.
    PlatformWords() : delegate(testing_support::quietLaunchServices()) {
        // The wiring is connected before the main menu is built, since it contributes items that a
        // menu built without it lacks.
        wiring.connect(delegate);
        main.reset(app::createMainWindow());
        app::buildMainMenu(main->menuBar(), delegate);
        delegate.setMainMenu(main->menuBar());
        delegate.finishLaunching();
        // The builder is held outside the fixture and captures this, so it must be cleared before
        // the fixture ends. The destructor does that first.
        app::ControllerWindow::setMenuBarBuilder([this](QMenuBar* bar) { delegate.buildWindowMenuBar(bar); });
        main->show();
        // This is an EXPECT because the fatal ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    }
    ~PlatformWords() override {
        app::ControllerWindow::setMenuBarBuilder({});
        testing_support::deleteTopLevelWindows();
        // The main window was already deleted with the other top-level windows. release() gives up
        // the pointer without deleting, where the unique_ptr would otherwise delete it a second
        // time.
        main.release();
        wiring.disconnect();
        app::FileOpenDestination::resetRegistered();
        ShellMenus::resetAdditions();
        QApplication::processEvents();
    }

    // Chooses a Window-menu item of the main window as the user does; answers the window it opened.
    QWidget* openFromWindowMenu(const QString& title) {
        QMenu* windowMenu = ShellMenus::topLevelMenu(main->menuBar(), QStringLiteral("Window"));
        if (!windowMenu) return nullptr;
        emit windowMenu->aboutToShow();
        QAction* item = ShellMenus::itemTitled(windowMenu, title);
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the return follows by hand.
        EXPECT_NE(item, nullptr) << title.toStdString();
        if (!item) return nullptr;
        // The opened window is found by difference, so this set must be taken before the trigger.
        // An item that only raises a window already showing gives null.
        const auto before = shownWindows();
        item->trigger();
        QApplication::processEvents();
        for (QWidget* window : shownWindows())
            if (!before.count(window)) return window;
        return nullptr;
    }

    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    // Declared after the prompter it refers to, so it is destroyed before it.
    platform::ScopedPrompter scopedPrompter{prompter};
    startup::DesktopWiring wiring;
    app::AppDelegate delegate;
    std::unique_ptr<QMainWindow> main;
};

TEST_F(PlatformWords, NoWindowOrMenuSendsTheUserToAnotherSystem) {
    // Every window the Window menu opens; the linearization window with a wedge, and the windows it opens.
    QWidget* linearization = openFromWindowMenu(QStringLiteral("Linearization"));
    ASSERT_NE(linearization, nullptr);
    auto* c = dynamic_cast<v3LinearizationViewController*>(app::ShellWindows::contentViewController(linearization));
    ASSERT_NE(c, nullptr);
    const fs::path wedgeFile = home.home() / "wedge.ti3";
    testing_support::writeText(wedgeFile, ti3OfLightness(wedge(21, 20)));
    ASSERT_TRUE(c->openExternalFile(wedgeFile));
    // Events handled after the model falls idle can start more work, so waiting and event handling
    // alternate for four rounds. The model is asked for anew each time because it may be null.
    for (int round = 0; round < 4; ++round) {
        if (SingleChannelLinearizationModel* model = c->model()) model->waitUntilIdle();
        QApplication::processEvents();
    }
    for (QPushButton* opener : {c->digitalNegativeButton.data(), c->imagePreviewButton.data(),
                                c->inkSamplesButton.data(), c->measuredPatchesButton.data()}) {
        ASSERT_NE(opener, nullptr);
        opener->click();
        QApplication::processEvents();
    }
    for (const char* title : {"Profile Library\u2026", "Print Layout\u2026", "Scanned Target Reader\u2026"})
        EXPECT_NE(openFromWindowMenu(QString::fromUtf8(title)), nullptr) << title;

    Texts texts;
    // Titles are counted, not windows: two windows with the same title count once, so the bound
    // below is on distinct titles.
    std::set<std::string> windows;
    for (QWidget* window : shownWindows()) {
        noteWindow(texts, window);
        windows.insert(window->windowTitle().toStdString());
    }
    EXPECT_GE(windows.size(), 7u) << "every window was opened";

    // The read is whole: the renamed items are among the texts, as the user finds them.
    for (const char* item : {"Show Profiles Folder in Files", "Show Test Charts in Files", "Profile Library\u2026",
                             "Report a Problem\u2026", "Install Lightroom Plug-in\u2026"})
        EXPECT_TRUE(texts.count(item)) << item;
    // Comparing the whole list with an empty string makes a failure print every finding with its
    // place in one run.
    EXPECT_EQ(foreignTexts(texts), "");
}

}  // namespace
