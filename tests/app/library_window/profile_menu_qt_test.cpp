// The profile menu as a QMenu under the offscreen platform: titles, enabled flags, check and mixed marks,
// represented files, selectors, and triggering an item.
#include "app/library_window/profile_menu_qt.h"

#include "app/shell/profile_library_interfaces.h"
#include "platform/qt/action_binding.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace documents;
using namespace sheet;

namespace menu = print_layout::ProfileMenu;
using library_window::QtProfileMenuPresenter;
using print_layout::ProfileMenuItem;

namespace {

// Checks the path from menu model to QMenu and back: a sheet, an image and library entries are
// built into items, the presenter turns them into actions, and triggering an action reports its
// item to a callback. The second test covers the link behind Manage Library, where making a
// presenter connects a process-wide show hook to the shell's library window. That hook and the
// storyboard registration outlive the presenter, so the test clears both itself.
std::vector<QAction*> visibleActions(const QMenu& qmenu) {
    std::vector<QAction*> out;
    for (QAction* action : qmenu.actions()) out.push_back(action);
    return out;
}

TileProfile named(const std::string& name) {
    TileProfile profile;
    profile.name = name;
    profile.curve = {0, 100};
    return profile;
}

// Stands in for the library controller and counts reload requests in the caller's variable, which
// must outlive the window that owns this object.
class CountingLibrary : public shell::ProfileLibraryShellInterface {
public:
    explicit CountingLibrary(int& reloads) : reloads_(reloads) {}
    void reloadLibrary() override { ++reloads_; }

private:
    int& reloads_;
};

}  // namespace

TEST(QtProfileMenu, ShowsTheModelsItemsMarksAndFiles) {
    SheetDocument sheet;
    // The sheet default is Platinum while the image carries its own Selenium. This split produces
    // the marks checked below: Platinum is mixed, not checked, and the item for choosing a profile
    // is checked.
    sheet.defaultProfile = named("Platinum");
    PlacedImage image{UUID::random(), FileURL("/photos/a.tif")};
    image.profile = named("Selenium");
    sheet.images.push_back(image);
    const std::vector<menu::LibraryEntry> library{
        {"/profiles/Platinum.pcp", PellorChromeProfile::Kind::correction, std::nullopt},
        {"/profiles/Warm Tone.pcp", PellorChromeProfile::Kind::quad, std::nullopt},
    };
    // "QTR quad" is the suffix for presets of the quad kind: Warm Tone gets it in its title, the
    // correction preset Platinum does not.
    const auto items = menu::build(sheet, image.id, "QTR quad", library);

    std::vector<std::string> chosen;
    // The callback writes to a local by reference, so the menu must not be triggered after this
    // test's scope ends.
    const auto qmenu =
        QtProfileMenuPresenter::buildMenu(items, [&](const ProfileMenuItem& item) { chosen.push_back(item.title); });
    const auto actions = visibleActions(*qmenu);
    // Nine entries: the header, two presets, a separator, choose, manage, a separator, No
    // Correction and Use Sheet Default. The indexes below rely on this order.
    ASSERT_EQ(actions.size(), 9u);

    EXPECT_EQ(actions[0]->text(), "Profile Library");
    EXPECT_FALSE(actions[0]->isEnabled());

    QAction* correction = actions[1];
    EXPECT_EQ(correction->property("title").toString(), "Platinum");
    // The visible text is trimmed because it may be padded to show the indentation; the "title"
    // property holds the plain title.
    EXPECT_EQ(correction->text().trimmed(), "Platinum");
    EXPECT_EQ(correction->property("indentationLevel").toInt(), 1);
    // QAction knows checked and unchecked but no third state, so "mixed" travels in a property and
    // is drawn as an icon, with isChecked staying false.
    EXPECT_EQ(correction->property("state").toString(), "mixed") << "the sheet's default carries its name";
    EXPECT_FALSE(correction->icon().isNull()) << "the dash stands for the mixed state";
    EXPECT_FALSE(correction->isChecked());
    ASSERT_NE(correction->menu(), nullptr);
    const auto submenu = visibleActions(*correction->menu());
    ASSERT_EQ(submenu.size(), 2u);
    EXPECT_EQ(submenu[0]->text(), "Apply to This Image");
    EXPECT_EQ(submenu[0]->data().toString(), "/profiles/Platinum.pcp");
    EXPECT_EQ(submenu[0]->objectName(), "profileMenuLibraryPresetForTile:");
    EXPECT_EQ(submenu[1]->text(), "Apply to Whole Sheet");

    EXPECT_EQ(actions[2]->property("title").toString(), QString::fromUtf8("Warm Tone \u2014 QTR quad"));
    EXPECT_EQ(actions[2]->data().toString(), "/profiles/Warm Tone.pcp");
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[4]->text(), QString::fromUtf8("Choose Profile (.pcp / .cube / .pdx / .vlmc)\u2026"));
    EXPECT_TRUE(actions[4]->isChecked()) << "the image has a profile of its own";
    EXPECT_EQ(actions[5]->text(), QString::fromUtf8("Manage Library\u2026"));
    EXPECT_TRUE(actions[6]->isSeparator());
    EXPECT_EQ(actions[7]->text(), "No Correction");
    EXPECT_FALSE(actions[7]->isChecked());
    EXPECT_EQ(actions[8]->text(), "Use Sheet Default");
    for (QAction* action : actions) {
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }

    const auto bound = qt::boundAction(actions[7]);
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->selector, "profileMenuNone:");

    // A submenu action must reach the same callback as a top-level one. Triggering a disabled
    // action has no effect, so the header adds no third title.
    actions[7]->trigger();
    submenu[1]->trigger();
    actions[0]->trigger();  // the header does nothing
    EXPECT_EQ(chosen, (std::vector<std::string>{"No Correction", "Apply to Whole Sheet"}));
}

TEST(QtProfileMenu, ManageLibraryOpensTheShellsLibraryWindowOnceAndThenReloadsIt) {
    // Starts with no hook, since a presenter leaves an existing one alone and a leftover would
    // hide the connection tested here.
    print_layout::ProfileLibraryWindow::setShow({});
    int made = 0, reloads = 0;
    shell::Storyboards::setInitialController(shell::ProfileLibraryShellInterface::storyboardName,
                                             [&]() -> std::unique_ptr<shell::ViewControllerBase> {
                                                 ++made;
                                                 return std::make_unique<CountingLibrary>(reloads);
                                             });
    { QtProfileMenuPresenter presenter; }
    // The presenter is already destroyed at this point, so the connection must not depend on its
    // lifetime.
    ASSERT_TRUE(print_layout::ProfileLibraryWindow::isConnected());

    // The first call creates the window without a reload; the second finds it open and reloads it,
    // giving made = 1 and reloads = 1.
    print_layout::ProfileLibraryWindow::show();
    print_layout::ProfileLibraryWindow::show();
    EXPECT_EQ(made, 1) << "an open library window is brought to the front, not opened again";
    EXPECT_EQ(reloads, 1);

    // Something connected before the presenter was made stays connected.
    int other = 0;
    print_layout::ProfileLibraryWindow::setShow([&] { ++other; });
    { QtProfileMenuPresenter presenter; }
    print_layout::ProfileLibraryWindow::show();
    EXPECT_EQ(other, 1);
    // Still 1: the call went to the hook set by hand and did not reach the library window.
    EXPECT_EQ(made, 1);

    // The hook, the open window's controller and the storyboard factory hold references to this
    // test's counters, so each is removed before the counters go out of scope.
    print_layout::ProfileLibraryWindow::setShow({});
    for (QWidget* window : shell::ShellWindows::applicationWindows()) delete window;
    shell::Storyboards::reset();
}
