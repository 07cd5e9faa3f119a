// The ICC profile picker: its decisions as plain values over profiles Little CMS writes into temporary ICC
// folders and the real scanner reads (printer RGB profiles listed; a display and a CMYK printer profile left
// out), the dialog driven offscreen with typed searches, Return, Escape and clicks, and the print layout
// window's "Search All Profiles…" item opening it and taking the chosen profile.
#include "app/print_layout_window/icc_profile_picker.h"

#include "app/jobs/print_job_capture.h"
#include "app/print_layout_window/sheet_layout_color_management.h"
#include "app/print_layout_window/sheet_layout_view_controller.h"

#include "app/jobs/job_test_support.h"
#include "tests/app/print_layout/layout_test_support.h"
#include "print_layout_window_support.h"
#include "support/icc_test_profiles.h"
#include "support/screenshot.h"

#include "platform/folders.h"
#include "platform/printing/print_server.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <lcms2.h>

#include <fstream>

using namespace color;
using namespace jobs;
using namespace sheet;

namespace {

namespace fs = std::filesystem;
using print_layout_window::ICCProfilePickerController;
using print_layout_window::ICCProfilePickerModel;

// Writes small ICC profiles into temporary folders, points the process-wide folder roots at them
// and lets the real scanner build the list that the tests then search. The first fixture hands
// that list to the picker's model and controller directly; the second reaches the picker through
// the colour pop-up of a print layout window. The model decides filtering, count text and
// selection, while the controller shows them in a dialog and answers through a completion
// callback. Because the roots, the shared profile list and the shown picker outlive a single test,
// the fixtures put them back when they are destroyed.
void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Starts from the built-in sRGB profile and changes its device class, so the files differ for the
// scanner in class, name and place. The tests look profiles up by file name without extension,
// which is why the names below must stay distinct.
void writeProfile(const fs::path& path, cmsProfileClassSignature deviceClass) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsSetDeviceClass(profile, deviceClass);
    writeBytes(path, testing_support::iccBytes(profile));
}

// Twelve printer RGB profiles (three for the "SC-P900"), a display profile and a CMYK printer profile, in two
// ICC folders; more printer profiles on request.
class ProfileFolders {
public:
    // The two paths are set before the body runs. The files are written after the roots change and
    // the shared list is dropped, which works as long as nothing asks for the list before the
    // constructor ends.
    explicit ProfileFolders(const fs::path& root) : system(root / "icc-system"), user(root / "icc-user") {
        // Starts from the defaults so that just the ICC folders differ.
        platform::RootPaths roots = platform::RootPaths::defaults();
        roots.iccProfileFolders = {system, user};
        platform::Roots::set(roots);
        // A list kept from an earlier test would name files in a folder that is gone.
        print_layout_window::resetSharedInstalledPrinterProfilesForTesting();
        for (const char* name : {"SC-P900 Premium Luster", "SC-P900 Velvet Fine Art", "SC-P900 Hot Press Bright"})
            writeProfile(system / (std::string(name) + ".icc"), cmsSigOutputClass);
        // These nine lie one folder deeper and end in .icm, so finding them shows that the scan
        // goes into subfolders and takes both extensions.
        for (const char* name : {"P800 Baryta", "P800 Matte", "Platine Fibre Rag", "Photo Rag 308", "Gold Fibre Silk",
                                 "Juniper Baryta Rag", "Polar Pearl", "Silver Rag", "Legacy Fibre"})
            writeProfile(user / "media" / (std::string(name) + ".icm"), cmsSigOutputClass);
        // This file and the next must stay out of the list: 3 + 9 = 12 printer RGB profiles
        // remain.
        writeProfile(user / "Studio Display.icc", cmsSigDisplayClass);
        writeBytes(user / "Press CMYK.icc", testing_support::cmykPlaceholderProfileBytes());
    }
    // Roots and shared list belong to the process, so both are put back for the tests that follow.
    ~ProfileFolders() {
        platform::Roots::reset();
        print_layout_window::resetSharedInstalledPrinterProfilesForTesting();
    }
    // Numbers the files from 101, which keeps three digits and so the same order by name as by
    // number. The shared list is dropped again because it may have been read since the
    // constructor.
    void addGeneric(int count) const {
        for (int i = 1; i <= count; ++i)
            writeProfile(user / ("Generic " + std::to_string(100 + i) + ".icc"), cmsSigOutputClass);
        print_layout_window::resetSharedInstalledPrinterProfilesForTesting();
    }
    // Gives the path as the scanner spells it, so a comparison does not depend on how the test
    // would build it. A missing name fails the test and returns an empty string, as ASSERT cannot
    // be used in a function that returns a value.
    std::string path(const std::string& name) const {
        for (const ICCProfileInfo& profile : ICCProfileInfo::installedPrinterRGBProfiles())
            if (profile.name == name) return profile.path;
        ADD_FAILURE() << name << " is not installed";
        return {};
    }

    fs::path system;
    fs::path user;
};

// Member order matters: the home must exist before the folders are made in it, and the profiles
// must be written before the list is read.
class ProfilePicker : public ::testing::Test {
protected:
    // Withdraws a picker that a test left open, so that the static shown() does not hand it to the
    // next test. This body runs before the members, and with them the folders, are destroyed.
    ~ProfilePicker() override {
        if (const auto open = ICCProfilePickerController::shown()) open->cancelTapped();
    }
    testing_support::IsolatedHome home;
    ProfileFolders folders{home.home()};
    std::vector<ICCProfileInfo> installed = ICCProfileInfo::installedPrinterRGBProfiles();
};

TEST_F(ProfilePicker, CountsAndSelectsAsTheSearchNarrows) {
    ASSERT_EQ(installed.size(), 12u) << "printer RGB profiles only";
    const std::string luster = folders.path("SC-P900 Premium Luster");
    ICCProfilePickerModel model(installed, folders.path("P800 Matte"));
    struct Case {
        const char* query;
        const char* count;
        std::optional<std::string> selected;  // the selected profile's name
        // True when the selected row is the sheet's current profile; false when the first match
        // stands in for it or nothing is selected.
        bool scrolled;
    };
    // One model takes the rows in order, so the last row shows that the current profile comes back
    // after searches that hid it. "scp900" finds "SC-P900" because the hyphen and the case do not
    // count.
    for (const Case& c : std::vector<Case>{
             {"", "12 profiles", "P800 Matte", true},
             {"scp900", "3 of 12 profiles", "SC-P900 Hot Press Bright", false},  // the current one hidden: the first
             {"baryta  p800", "1 of 12 profiles", "P800 Baryta", false},        // every word, any case
             {"media matte", "1 of 12 profiles", "P800 Matte", true},          // the folder counts
             {"velvet\tluster", "0 of 12 profiles", std::nullopt, false},
             {"  ", "12 profiles", "P800 Matte", true},                          // cleared: the current one again
         }) {
        model.filter(c.query);
        EXPECT_EQ(model.countText(), c.count) << c.query;
        const ICCProfilePickerModel::Selection selection = model.selection();
        // Must stop here on a mismatch, since the next check dereferences the row.
        ASSERT_EQ(selection.row.has_value(), c.selected.has_value()) << c.query;
        if (c.selected) {
            EXPECT_EQ(model.filtered()[*selection.row].name, *c.selected) << c.query;
        }
        EXPECT_EQ(selection.scrollToRow, c.scrolled) << c.query;
        EXPECT_EQ(model.canChoose(), c.selected.has_value());
    }
    // A current profile that is not in the list selects nothing.
    ICCProfilePickerModel empty({}, luster);
    EXPECT_EQ(empty.countText(), "0 profiles");
    EXPECT_FALSE(empty.selection().row);
    EXPECT_FALSE(empty.canChoose());
    EXPECT_EQ(ICCProfilePickerModel::folderOf({"Polar Pearl", (folders.user / "media" / "Polar Pearl.icm").string()}),
              (folders.user / "media").string());
}

TEST_F(ProfilePicker, TheSearchOpensWithThePrintersFirstModelCodeThatFindsAProfile) {
    struct Case {
        const char* printer;
        const char* seeded;
    };
    // "SC-P900" is searched as "SCP900", without its hyphen. A code that matches no profile is
    // dropped, so the picker opens on the full list rather than on an empty one.
    for (const Case& c : std::vector<Case>{{"EPSON SC-P900 Series", "SCP900"},
                                           {"Stylus P800", "P800"},
                                           {"PRO-1000 Studio", ""},   // tokens that find nothing
                                           {"Office Laser", ""},      // no model code
                                           {"", ""}})
        EXPECT_EQ(ICCProfilePickerModel::seededSearch(installed, c.printer), c.seeded) << c.printer;
    // With no profiles no code can match, so the same printer gives no seed.
    EXPECT_EQ(ICCProfilePickerModel::seededSearch({}, "EPSON SC-P900 Series"), "");
}

TEST_F(ProfilePicker, TypingFiltersReturnChoosesAndEscapeCancelsOnce) {
    QWidget owner;
    owner.resize(700, 500);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    const std::string matte = folders.path("P800 Matte");
    // Collects the answers in order, with nullopt for a cancel, so its size also counts how often
    // a completion ran.
    std::vector<std::optional<ICCProfileInfo>> answers;
    const auto record = [&](const std::optional<ICCProfileInfo>& chosen) { answers.push_back(chosen); };

    // The seed is applied on construction: the field and the count below are right before the
    // sheet is shown. It hides the current profile, P800 Matte.
    auto picker = std::make_shared<ICCProfilePickerController>(installed, matte, "EPSON SC-P900 Series");
    QDialog* panel = picker->panel();
    EXPECT_EQ(panel->windowTitle(), "Choose an ICC Profile");
    EXPECT_EQ(panel->size(), QSize(520, 420));
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(picker->searchField()->text(), "SCP900");
    EXPECT_EQ(picker->countLabel()->text(), "3 of 12 profiles");
    EXPECT_EQ(picker->searchField()->placeholderText(), "Search profiles by printer or paper");
    picker->beginSheet(owner, record);
    // Gives up the test's own reference; shown() must still return the controller, or the dialog
    // would vanish as soon as its opener returned.
    picker.reset();
    auto shown = ICCProfilePickerController::shown();
    ASSERT_NE(shown, nullptr) << "kept alive while shown";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(panel->parentWidget(), &owner);
    EXPECT_TRUE(panel->isModal());
    EXPECT_EQ(panel->focusWidget(), shown->searchField());

    // Clearing the seeded search selects the sheet's profile; a search without matches disables Choose and
    // leaves Return without effect.
    shown->searchField()->clear();
    EXPECT_EQ(shown->countLabel()->text(), "12 profiles");
    ASSERT_TRUE(shown->selectedRow());
    EXPECT_EQ(shown->model().filtered()[*shown->selectedRow()].path, matte);
    // Arrives key by key, so the filter runs again for each letter.
    QTest::keyClicks(shown->searchField(), "nothing here");
    EXPECT_EQ(shown->countLabel()->text(), "0 of 12 profiles");
    EXPECT_FALSE(shown->chooseButton()->isEnabled());
    QTest::keyClick(shown->searchField(), Qt::Key_Return);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(panel->isVisible());
    // Calls the action directly, past the disabled button, so the check for a selected row has to
    // be in chooseTapped itself.
    shown->chooseTapped();
    EXPECT_TRUE(answers.empty()) << "no selected row: the picker stays open";

    // Typing finds one profile; Return chooses it.
    shown->searchField()->clear();
    QTest::keyClicks(shown->searchField(), "luster");
    EXPECT_EQ(shown->countLabel()->text(), "1 of 12 profiles");
    EXPECT_TRUE(shown->chooseButton()->isEnabled());
    // Return in the search field acts as the Choose button; the single match is already selected,
    // so no click in the list is needed.
    QTest::keyClick(shown->searchField(), Qt::Key_Return);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->name, "SC-P900 Premium Luster");
    EXPECT_EQ(ICCProfilePickerController::shown(), nullptr);
    EXPECT_FALSE(panel->isVisible());
    // The answer has been given, so a late cancel must not add a second one. The local reference
    // keeps the controller and its panel usable up to the reset below.
    shown->cancelTapped();
    EXPECT_EQ(answers.size(), 1u) << "the completion runs once";
    shown.reset();

    // Escape cancels with none.
    auto second = std::make_shared<ICCProfilePickerController>(installed, std::nullopt, "Office Laser");
    EXPECT_TRUE(second->searchField()->text().isEmpty());
    second->beginSheet(owner, record);
    QTest::keyClick(second->searchField(), Qt::Key_Escape);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[1]);
    EXPECT_EQ(ICCProfilePickerController::shown(), nullptr);

    // A double click chooses the row.
    auto third = std::make_shared<ICCProfilePickerController>(installed, std::nullopt, "Stylus P800");
    third->beginSheet(owner, record);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(third->panel()));
    QListView* list = third->table();
    const QPoint second_row = list->visualRect(list->model()->index(1, 0)).center();
    // The single click comes first, as in a real double click; it must select the row without
    // answering.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second_row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second_row);
    ASSERT_EQ(answers.size(), 3u);
    ASSERT_TRUE(answers[2]);
    EXPECT_EQ(answers[2]->name, "P800 Matte");
}

TEST_F(ProfilePicker, AnEmptyListOffersNothingToChoose) {
    QWidget owner;
    owner.show();
    int calls = 0;
    auto picker = std::make_shared<ICCProfilePickerController>(std::vector<ICCProfileInfo>{}, std::nullopt,
                                                               "EPSON SC-P900 Series");
    // The callback holds references to locals of this test, so it must have run before the test
    // ends; the click on Cancel below sees to that.
    picker->beginSheet(owner, [&](const std::optional<ICCProfileInfo>& chosen) {
        ++calls;
        EXPECT_FALSE(chosen);
    });
    // The printer has a model code, but no profile it could find.
    EXPECT_TRUE(picker->searchField()->text().isEmpty());
    EXPECT_EQ(picker->countLabel()->text(), "0 profiles");
    EXPECT_FALSE(picker->chooseButton()->isEnabled());
    EXPECT_FALSE(picker->selectedRow());
    // Cancel still works with nothing to choose, and answers once with none.
    QTest::mouseClick(picker->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(calls, 1);
}

// ---- from the print layout window

class PickerOnTheWindow : public print_layout_test::PrintLayoutWindow {
protected:
    // Twelve more profiles make 24 in all. They are added before a window opens, so its pop-up
    // already counts them.
    PickerOnTheWindow() { folders.addGeneric(12); }
    // As in the fixture above: no picker may stay shown after the test, even when an assertion
    // ended it early.
    ~PickerOnTheWindow() override {
        if (const auto open = ICCProfilePickerController::shown()) open->cancelTapped();
    }
    // Opens the window and gives it a known printer and ticket services that need no print server.
    // Returns nothing because the ASSERT macros leave a function with a plain return.
    void open() {
        window = openFromMenu();
        ASSERT_NE(window, nullptr);
        controller = print_layout_test::controllerOf(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Printer and services are set first, since rebuildColorPopUps makes its items from them.
        controller->colorPrintInfo().printer = {"queue", "EPSON SC-P900 Series", ""};
        controller->colorManagement().ticketServices = services;
        controller->rebuildColorPopUps();
        // Output ▸ Positive: a negative prints in Grayscale, and offers no printer profile.
        QTest::mouseClick(controller->form().outputModeControl->segmentButton(0), Qt::LeftButton);
    }
    // Chooses "Search All Profiles… (N)" in the colour pop-up, as a user does; the picker it opened.
    std::shared_ptr<ICCProfilePickerController> openPicker() {
        QComboBox* popUp = controller->colorManagement().colorModePopUp;
        // Found by its tag, so a changed title fails the text check below instead of the search.
        const int index =
            popUp->findData(print_layout::searchAllProfilesTag, print_layout_window::ColorPopUpRoles::tag);
        EXPECT_GE(index, 0);
        if (index < 0) return nullptr;
        EXPECT_EQ(popUp->itemText(index), "Search All Profiles\u2026 (24)");
        // Qt sends activated for a user's choice and not for setCurrentIndex, so the test emits
        // the signal itself.
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);
        return ICCProfilePickerController::shown();
    }
    // A reference into the live document: copy a value out of it to compare before and after.
    SheetLayout& sheetLayout() { return controller->sheetView()->canvas().document().layout; }

    // The home belongs to the base class and is therefore ready when the folders are made in it.
    ProfileFolders folders{home.home()};
    std::shared_ptr<jobtests::FakeTicketServices> services = std::make_shared<jobtests::FakeTicketServices>();
    QWidget* window = nullptr;
    print_layout_window::SheetLayoutViewController* controller = nullptr;
};

TEST_F(PickerOnTheWindow, ChooseMakesTheSheetApplicationManagedWithTheProfile) {
    open();
    // Copied now, because sheetLayout() would show the later value.
    const PixelColorMode before = sheetLayout().pixelColorMode;
    const auto picker = openPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker->panel()));
    EXPECT_EQ(picker->panel()->parentWidget(), window);
    EXPECT_EQ(picker->model().all().size(), 24u);
    EXPECT_EQ(picker->searchField()->text(), "SCP900");
    // None of the twelve generic names contains the code, so the count of matches stays 3.
    EXPECT_EQ(picker->countLabel()->text(), "3 of 24 profiles");
    testing_support::keepScreenshot(*picker->panel(), "icc-profile-picker");

    // Cancel changes nothing.
    QTest::mouseClick(picker->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(sheetLayout().pixelColorMode, before);
    EXPECT_EQ(ICCProfilePickerController::shown(), nullptr);

    // A cached preview of a placed image, which only emptying the caches drops.
    SheetCanvas& canvas = controller->sheetView()->canvas();
    const UUID placed = UUID::random();
    canvas.setImages({PlacedImage{.id = placed, .sourceURL = FileURL(fs::path("/s/a.tif")), .frame = {72, 72, 72, 72}}});
    canvas.editedPreviewCache[placed] = {};
    // An ordinary document change keeps the cached preview. This makes the empty cache at the end
    // the work of the chosen profile.
    canvas.documentDidChange();
    ASSERT_EQ(canvas.editedPreviewCache.size(), 1u);

    controller->showICCProfilePicker();  // as the pop-up's item does
    const auto again = ICCProfilePickerController::shown();
    ASSERT_NE(again, nullptr);
    // The leading space keeps the word apart from the seeded "SCP900"; one profile has both.
    QTest::keyClicks(again->searchField(), " velvet");
    EXPECT_EQ(again->countLabel()->text(), "1 of 24 profiles");
    QTest::mouseClick(again->chooseButton(), Qt::LeftButton);
    const std::string velvet = folders.path("SC-P900 Velvet Fine Art");
    EXPECT_EQ(sheetLayout().pixelColorMode, PixelColorMode::appManagedRGB);
    EXPECT_EQ(sheetLayout().colorProfilePath, velvet);
    EXPECT_EQ(controller->colorManagement().colorModePopUp->currentText(), "SC-P900 Velvet Fine Art");
    // Computed from the same layout, print info and services, so the label is checked against the
    // current state and not against a fixed text.
    EXPECT_EQ(canvas.printConditionsLabel(),
              PrintJobCapture::colorManagementSummary(sheetLayout(), controller->printInfo(), *services));
    EXPECT_TRUE(canvas.editedPreviewCache.empty()) << "previews are made again with the new profile";
}

TEST_F(PickerOnTheWindow, APrinterOfThePrintServerSeedsTheSearchWithItsModelCode) {
    REQUIRE_PRINT_SERVER();
    const layout_test::Queues& queues = layout_test::queues();
    ASSERT_TRUE(queues.ready);
    // The printer comes from the server by its queue name, so its display name is what the system
    // reports.
    const std::optional<printing::SystemPrinter> printer = printing::printerNamed(queues.gutenprint);
    ASSERT_TRUE(printer);
    open();
    // Replaces the printer that open() has set; the pop-ups have to be rebuilt for it.
    controller->colorPrintInfo().printer = {printer->queueName, printer->displayName, printer->type};
    controller->rebuildColorPopUps();
    const auto picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(printer->displayName, "Studio P800");
    EXPECT_EQ(picker->searchField()->text(), "P800");
    // The two P800 profiles.
    EXPECT_EQ(picker->countLabel()->text(), "2 of 24 profiles");
    picker->cancelTapped();
}

TEST_F(PickerOnTheWindow, APickerWhoseWindowClosedChangesNothing) {
    open();
    const auto picker = openPicker();
    ASSERT_NE(picker, nullptr);
    // QPointer becomes null when the dialog is destroyed, whereas the shared pointer above keeps
    // the controller itself alive.
    QPointer<QDialog> panel = picker->panel();
    // The panel is a child of the window, so Qt deletes it too.
    delete window;
    EXPECT_TRUE(panel.isNull()) << "the picker went with its window";
    EXPECT_EQ(ICCProfilePickerController::shown(), nullptr);
    // The controller has outlived its panel: both calls must return without touching the dialog or
    // the sheet.
    picker->chooseTapped();  // nothing to answer any more
    picker->cancelTapped();
}

}  // namespace
