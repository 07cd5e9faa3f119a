// The per-image profile menu: items from a real library folder, check marks, the seven actions and the decoded
// entries kept per file version.
#include "app/print_layout/profile_menu_model.h"

#include "app/curvefiles/profile_window_fakes.h"
#include "support/test_support.h"

#include "shared/documents/app_support_paths.h"

#include "platform/files.h"
#include "platform/prompter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace documents;
using namespace print_layout;
using namespace sheet;

namespace fs = std::filesystem;
namespace menu = print_layout::ProfileMenu;
using curvefiles_test::ProfileController;
using print_layout::ProfileMenuItem;
using print_layout::ProfileMenuItemState;

namespace {

fs::path profileFixture(const std::string& name) {
    return testing_support::fixture("app/curvefiles/profiles/" + name);
}

// Stands in for the real pop-up: it keeps the items, the anchor and the callback, so a test can
// choose an item long after the menu was opened. Another popUp call replaces all three.
class RecordingPresenter : public print_layout::ProfileMenuPresenter {
public:
    void popUp(const std::vector<ProfileMenuItem>& menuItems, void* view,
               const std::function<void(const ProfileMenuItem&)>& chosen) override {
        items = menuItems;
        anchor = view;
        choose = chosen;
    }
    std::vector<ProfileMenuItem> items;
    void* anchor = nullptr;
    std::function<void(const ProfileMenuItem&)> choose;
};

std::vector<std::string> titles(const std::vector<ProfileMenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.separator ? "---" : item.title);
    return out;
}

// Searches the top level only; submenu items are reached through their entry. The reference points
// into the vector passed in, so a temporary vector may be used only within the same expression. A
// missing title throws, which fails the test.
const ProfileMenuItem& itemTitled(const std::vector<ProfileMenuItem>& items, const std::string& title) {
    for (const auto& item : items)
        if (item.title == title) return item;
    throw std::runtime_error("no item " + title);
}

class ProfileMenuTest : public ::testing::Test {
protected:
    // The cache outlives a single test, so it is emptied before the library is used and again in
    // TearDown. The profile folder is looked up here, when the isolated home is already in place.
    void SetUp() override {
        menu::clearLibraryCache();
        domain = controller.vlmDomain();
        ASSERT_NE(domain, nullptr);
        library = *AppSupportPaths::profilesDirectory();
    }
    void TearDown() override { menu::clearLibraryCache(); }
    // Copying over an existing file is allowed, and the returned path is what a menu item is
    // expected to carry as its represented object.
    fs::path addToLibrary(const std::string& fixture, const std::string& name) {
        const fs::path target = library / name;
        fs::copy_file(profileFixture(fixture), target, fs::copy_options::overwrite_existing);
        return target;
    }
    // Returns a copy, so a caller's items stay valid after a later popUp replaces the presenter's
    // own list.
    std::vector<ProfileMenuItem> popUp(const std::optional<UUID>& image) {
        print_layout::popUpProfileMenu(*domain, image, presenter);
        return presenter.items;
    }
    SheetDocument& sheet() { return controller.view.sheet; }

    // The order of these members matters: the home, the prompter and the domain factory are in
    // place before the controller is built and outlive it on destruction. The domain is a plain
    // pointer that the fixture does not delete.
    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    curvefiles_test::ScopedDomainFactory factory;
    ProfileController controller;
    print_layout::SheetLayoutVLMDomain* domain = nullptr;
    RecordingPresenter presenter;
    fs::path library;
};

// The default curve is not empty, which keeps such a profile apart from the "None" profile, whose
// curve has no points.
TileProfile profileNamed(const std::string& name, std::vector<double> curve = {0, 50, 100}) {
    TileProfile profile;
    profile.name = name;
    profile.curve = std::move(curve);
    return profile;
}

}  // namespace

TEST_F(ProfileMenuTest, AnEmptyLibraryStartsAtTheChooseItem) {
    const UUID image = controller.addImage();
    const auto items = popUp(image);
    EXPECT_EQ(titles(items), (std::vector<std::string>{"Choose Profile (.pcp / .cube / .pdx / .vlmc)\u2026",
                                                       "Manage Library\u2026", "---", "No Correction",
                                                       "Use Sheet Default"}));
    // The domain remembers the image the menu was opened for; the actions read it later.
    EXPECT_EQ(domain->profileMenuTargetID, image);
    EXPECT_EQ(presenter.anchor, nullptr) << "without a view the menu opens at the pointer";
    // The new image has no profile of its own, so the sheet default is what it uses.
    EXPECT_EQ(itemTitled(items, "Use Sheet Default").state, ProfileMenuItemState::on);
    for (const auto& item : items) {
        if (item.separator) continue;
        EXPECT_TRUE(item.enabled) << item.title;
        EXPECT_FALSE(item.representedObject) << item.title;
    }
}

// Four files go in and two entries come out: the file of the wrong type and the empty one are
// dropped without a message. The entries are listed by name, not in the order they were added.
TEST_F(ProfileMenuTest, LibraryProfilesComeFirstAndUnreadableOnesAreLeftOut) {
    const fs::path quad = addToLibrary("Warm Tone.pcp", "Warm Tone.pcp");
    const fs::path correction = addToLibrary("Positive Curve.pcp", "Positive Curve.pcp");
    addToLibrary("Wrong Type.pcp", "Broken.pcp");
    testing_support::writeText(library / "Empty.pcp", "");

    const auto items = popUp(controller.addImage());
    EXPECT_EQ(titles(items),
              (std::vector<std::string>{"Profile Library", "Positive Curve", "Warm Tone \u2014 QTR quad", "---",
                                        "Choose Profile (.pcp / .cube / .pdx / .vlmc)\u2026", "Manage Library\u2026",
                                        "---", "No Correction", "Use Sheet Default"}));

    EXPECT_FALSE(items[0].enabled);
    EXPECT_TRUE(items[0].action.empty());

    const ProfileMenuItem& correctionEntry = items[1];
    EXPECT_EQ(correctionEntry.indentationLevel, 1);
    // A correction entry has no action itself, because the choice between image and sheet is made
    // in its submenu. Both submenu items carry the same file.
    EXPECT_TRUE(correctionEntry.action.empty());
    EXPECT_TRUE(correctionEntry.enabled);
    ASSERT_EQ(correctionEntry.submenu.size(), 2u);
    EXPECT_EQ(correctionEntry.submenu[0].title, "Apply to This Image");
    EXPECT_EQ(correctionEntry.submenu[0].action, "profileMenuLibraryPresetForTile:");
    EXPECT_EQ(correctionEntry.submenu[0].representedObject, correction);
    EXPECT_EQ(correctionEntry.submenu[1].title, "Apply to Whole Sheet");
    EXPECT_EQ(correctionEntry.submenu[1].action, "profileMenuLibraryPresetForSheet:");
    EXPECT_EQ(correctionEntry.submenu[1].representedObject, correction);

    const ProfileMenuItem& quadEntry = items[2];
    EXPECT_EQ(quadEntry.indentationLevel, 1);
    // A quad entry acts directly and has no submenu, since a quad profile applies to the whole
    // sheet.
    EXPECT_EQ(quadEntry.action, "profileMenuLibraryPreset:");
    EXPECT_EQ(quadEntry.representedObject, quad);
    EXPECT_TRUE(quadEntry.submenu.empty());

    // Positions 3 and 6 hold the separators, hence the gaps in the numbers.
    EXPECT_EQ(items[4].action, "profileMenuChoose:");
    EXPECT_EQ(items[5].action, "profileMenuManageLibrary:");
    EXPECT_EQ(items[7].action, "profileMenuNone:");
    EXPECT_EQ(items[8].action, "profileMenuUseDefault:");
}

TEST_F(ProfileMenuTest, CheckMarksFollowTheImageTheDefaultAndTheRIPCurve) {
    addToLibrary("Warm Tone.pcp", "Warm Tone.pcp");
    addToLibrary("Positive Curve.pcp", "Positive Curve.pcp");
    addToLibrary("Untyped.pcp", "Untyped.pcp");

    struct Case {
        const char* name;
        std::optional<TileProfile> own;
        std::string checked;  // of the four image items
    } cases[] = {
        {"none profile", menu::noCorrectionProfile(), "No Correction"},
        {"cube profile", profileNamed("plain"), "Choose Profile (.pcp / .cube / .pdx / .vlmc)\u2026"},
        {"no profile", std::nullopt, "Use Sheet Default"},
        {"library profile", profileNamed("Untyped"), "Choose Profile (.pcp / .cube / .pdx / .vlmc)\u2026"},
    };
    // This default gives "Positive Curve" the mixed mark in each case below, whatever profile the
    // image has itself.
    sheet().defaultProfile = profileNamed("Positive Curve");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = popUp(controller.addImage(c.own));
        // A profile from the library checks two items: its own entry, and the Choose item, which
        // stands for a profile other than "None". Manage Library is never the expected one, so it
        // must stay off throughout.
        for (const char* title : {"Choose Profile (.pcp / .cube / .pdx / .vlmc)\u2026", "No Correction",
                                  "Use Sheet Default", "Manage Library\u2026"}) {
            EXPECT_EQ(itemTitled(items, title).state,
                      title == c.checked ? ProfileMenuItemState::on : ProfileMenuItemState::off)
                << title;
        }
        const bool ownIsUntyped = c.own && c.own->name == "Untyped";
        EXPECT_EQ(itemTitled(items, "Untyped").state, ownIsUntyped ? ProfileMenuItemState::on : ProfileMenuItemState::off);
        EXPECT_EQ(itemTitled(items, "Positive Curve").state, ProfileMenuItemState::mixed)
            << "named like the sheet's default";
        EXPECT_EQ(itemTitled(items, "Warm Tone \u2014 QTR quad").state, ProfileMenuItemState::off)
            << "never checked while the sheet prints as a negative";
    }

    // The RIP curve: the quad entry's name is its file name here (no curveName), compared exactly.
    sheet().layout.outputMode = SheetOutputMode::qtrPositive;
    // The mark on a quad entry depends on the output mode and on this name, not on an image, so
    // the menu is opened without one. "warm tone" below differs in case alone and is not checked.
    domain->qtrProfileName = "Warm Tone";
    EXPECT_EQ(itemTitled(popUp(std::nullopt), "Warm Tone \u2014 QTR quad").state, ProfileMenuItemState::on);
    domain->qtrProfileName = "warm tone";
    EXPECT_EQ(itemTitled(popUp(std::nullopt), "Warm Tone \u2014 QTR quad").state, ProfileMenuItemState::off);

    // An image that is not on the sheet checks none of its own items.
    const auto items = popUp(UUID::random());
    // An unknown image must not be mistaken for one without a profile, which would check this
    // item. The mixed mark stays, as it comes from the sheet.
    EXPECT_EQ(itemTitled(items, "Use Sheet Default").state, ProfileMenuItemState::off);
    EXPECT_EQ(itemTitled(items, "Positive Curve").state, ProfileMenuItemState::mixed);
}

TEST_F(ProfileMenuTest, ActionsActOnTheImageTheMenuWasOpenedFor) {
    const fs::path correction = addToLibrary("Positive Curve.pcp", "Positive Curve.pcp");
    const UUID first = controller.addImage();
    const UUID second = controller.addImage();
    auto items = popUp(first);
    // Opening the menu again moves the stored target to the second image. Items carry no image, so
    // even those saved from the first menu now act on the second.
    popUp(second);
    presenter.choose(itemTitled(items, "No Correction"));  // an item of the first menu: the second image
    ASSERT_EQ(controller.assignments.size(), 1u);
    EXPECT_EQ(controller.assignments[0].first, menu::noCorrectionProfile());
    EXPECT_EQ(controller.assignments[0].second, second);
    EXPECT_EQ(menu::noCorrectionProfile().name, "None");
    EXPECT_TRUE(menu::noCorrectionProfile().curve.empty());

    presenter.choose(itemTitled(items, "Use Sheet Default"));
    ASSERT_EQ(controller.assignments.size(), 2u);
    // An empty profile in the assignment means that the image's own profile is taken away.
    EXPECT_FALSE(controller.assignments[1].first);

    const ProfileMenuItem& entry = itemTitled(items, "Positive Curve");
    presenter.choose(entry.submenu[0]);  // this image
    ASSERT_EQ(controller.assignments.size(), 3u);
    EXPECT_EQ(controller.assignments[2].first->name, "Positive Curve");
    EXPECT_EQ(controller.assignments[2].second, second);

    presenter.choose(entry.submenu[1]);  // the whole sheet
    ASSERT_TRUE(sheet().defaultProfile);
    EXPECT_EQ(sheet().defaultProfile->name, "Positive Curve");
    // Applying to the whole sheet sets the default and assigns nothing to an image, so the count
    // stays at three.
    EXPECT_EQ(controller.assignments.size(), 3u);

    // A library file that went bad after the menu was built is ignored.
    testing_support::writeText(correction, "{\"kind\" : 3}");
    // The default is cleared so that a wrongly applied profile would show. The file is read again
    // when an item is chosen, which is why damage done after the menu was built has an effect.
    sheet().defaultProfile.reset();
    presenter.choose(entry.submenu[1]);
    presenter.choose(entry.submenu[0]);
    EXPECT_FALSE(sheet().defaultProfile);
    EXPECT_EQ(controller.assignments.size(), 3u);
    EXPECT_TRUE(controller.alerts.empty());

    int shown = 0;
    print_layout::ProfileLibraryWindow::setShow([&] { ++shown; });
    presenter.choose(itemTitled(items, "Manage Library\u2026"));
    // The hook holds a reference to the local counter and must be removed before the test ends.
    print_layout::ProfileLibraryWindow::setShow({});
    EXPECT_EQ(shown, 1);

    // Choose opens the panel for the image; without an image it does nothing.
    prompter.pushOpenPanelResult({});
    presenter.choose(itemTitled(items, "Choose Profile (.pcp / .cube / .pdx / .vlmc)\u2026"));
    // The image is selected as the panel opens, even though the panel's scripted answer holds no
    // file.
    EXPECT_EQ(controller.view.selected, second);
    EXPECT_EQ(prompter.requests().size(), 1u);
    popUp(std::nullopt);
    presenter.choose(itemTitled(items, "Choose Profile (.pcp / .cube / .pdx / .vlmc)\u2026"));
    EXPECT_EQ(prompter.requests().size(), 1u);
}

TEST_F(ProfileMenuTest, TheQuadEntryInstallsItsProfileForTheWholeSheet) {
    addToLibrary("Warm Tone.pcp", "Warm Tone.pcp");
    const auto items = popUp(controller.addImage());
    presenter.choose(itemTitled(items, "Warm Tone \u2014 QTR quad"));
    EXPECT_EQ(sheet().layout.outputMode, SheetOutputMode::qtrPositive);
    // The space becomes an underscore, as in the curve names QuadToneRIP accepts.
    EXPECT_EQ(domain->qtrProfileName, "Warm_Tone");

    ProfileMenuItem withoutFile = itemTitled(items, "Warm Tone \u2014 QTR quad");
    withoutFile.representedObject.reset();
    // The mode is set back first; otherwise the result of the earlier choice would look like an
    // effect of this one.
    sheet().layout.outputMode = SheetOutputMode::negativeFilm;
    presenter.choose(withoutFile);
    EXPECT_EQ(sheet().layout.outputMode, SheetOutputMode::negativeFilm);
}

// The same path is used throughout, so a stale cached entry would show up as the wrong kind. A
// file that fails to decode must not block a later good version, and a deleted file must not live
// on in the cache.
TEST_F(ProfileMenuTest, DecodedEntriesAreKeptUntilTheFileChanges) {
    const fs::path file = addToLibrary("Untyped.pcp", "Changing.pcp");
    auto entries = menu::libraryEntries({file});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, PellorChromeProfile::Kind::correction);

    // Rewritten as a quad profile: a new file version, decoded again.
    fs::copy_file(profileFixture("Warm Tone.pcp"), file, fs::copy_options::overwrite_existing);
    entries = menu::libraryEntries({file});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, PellorChromeProfile::Kind::quad);

    // Broken, then mended: left out, then back.
    testing_support::writeText(file, "not json");
    EXPECT_TRUE(menu::libraryEntries({file}).empty());
    fs::copy_file(profileFixture("Positive Curve.pcp"), file, fs::copy_options::overwrite_existing);
    entries = menu::libraryEntries({file});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, PellorChromeProfile::Kind::correction);

    fs::remove(file);
    EXPECT_TRUE(menu::libraryEntries({file}).empty());
}
