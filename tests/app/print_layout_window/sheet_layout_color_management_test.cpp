// The print layout window's colour group, Calibration Mode, correction domain and process, image editor
// hand-over and profile assignment. The decisions are checked as plain values over profiles Little CMS writes
// into temporary ICC folders; the window is opened from Window ▸ Print Layout… and driven offscreen with real
// TIFFs decoded by the real cache, a scripted prompter, fake ticket services and a fake editor.
#include "app/print_layout/color_management_rules.h"
#include "app/print_layout_window/image_editor_view_controller.h"
#include "app/print_layout_window/sheet_canvas_widget.h"
#include "app/print_layout_window/sheet_layout_color_management.h"
#include "app/print_layout_window/sheet_layout_view_controller.h"

#include "app/base/correction_domain.h"
#include "app/shell/app_delegate.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/sheet_layout_window_launcher.h"
#include "app/base/test_chart_library.h"
#include "app/shell/view_controllers.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/imaging/image_files.h"
#include "platform/notification_center.h"
#include "platform/prompter.h"
#include "platform/qt/window_undo_manager.h"
#include "platform/settings.h"

#include "app/curvefiles/print_layout_fakes.h"
#include "app/jobs/job_test_support.h"
#include "app/print_layout/media_preset_capture.h"
#include "tests/app/print_layout/layout_test_support.h"
#include "support/icc_test_profiles.h"
#include "support/screenshot.h"
#include "support/test_support.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <fstream>

using namespace base;
using namespace color;
using namespace documents;
using namespace jobs;
using namespace sheet;

namespace fs = std::filesystem;

namespace {

using print_layout::ColorPopUpEntry;
using EntryKind = ColorPopUpEntry::Kind;

// ---- profiles and images made for the tests

// The profile's bytes with its description set (the name the cache reports for an embedded profile).
std::vector<std::uint8_t> describedProfile(cmsHPROFILE profile, const std::string& description) {
    // The description is stored as a US English text tag. cmsWriteTag keeps its own duplicate of
    // the text, so the cmsMLU is freed here and not by the profile.
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description.c_str());
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    return testing_support::iccBytes(profile);
}

// The colours are those of sRGB whatever the description says. A file tagged "Wide RGB" differs
// from one tagged "sRGB" by its name alone, which is what the alert tests read back.
std::vector<std::uint8_t> profileBytes(const std::string& description) {
    return describedProfile(cmsCreate_sRGBProfile(), description);
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // Creates the missing parent folders first. The profile folders and the charts folder may not
    // exist when the first file is written to them, and an ofstream does not create directories.
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// An sRGB-primaries profile of the device class with the description.
void writeProfile(const fs::path& path, cmsProfileClassSignature deviceClass, const std::string& description) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    // cmsCreate_sRGBProfile makes a display profile. The class has to be changed before
    // describedProfile() turns the profile into bytes, because later changes to the handle would
    // not reach the file.
    cmsSetDeviceClass(profile, deviceClass);
    writeBytes(path, describedProfile(profile, description));
}

// 21 printer RGB profiles: three named for the printer "Studio P800", eighteen generic ones; plus a display and
// a CMYK output profile that are never listed.
class ProfileFolders {
public:
    // Points the process-wide profile folders at the two test folders and drops the shared profile
    // list before writing the files. Nothing here asks for the shared list, so the first request
    // after construction finds the complete set: 3 + 18 = 21 printer profiles.
    explicit ProfileFolders(const fs::path& root) : system(root / "icc-system"), user(root / "icc-user") {
        platform::RootPaths roots = platform::RootPaths::defaults();
        roots.iccProfileFolders = {system, user};
        platform::Roots::set(roots);
        print_layout_window::resetSharedInstalledPrinterProfilesForTesting();
        // The names share "P800" with the printer name "Studio P800", which makes these three the
        // suggested ones. A printer called "Nothing 4711" matches none of them.
        for (const char* name : {"P800 Baryta", "P800 Luster", "P800 Matte"})
            writeProfile(system / (std::string(name) + ".icc"), cmsSigOutputClass, name);
        for (int i = 1; i <= 18; ++i) {
            // The zero padding makes text order equal to number order: "Paper 02" comes before
            // "Paper 10". The expected lists count upwards and would not match a list sorted by
            // name otherwise.
            const std::string name = "Paper " + std::string(i < 10 ? "0" : "") + std::to_string(i);
            writeProfile(user / (name + ".icm"), cmsSigOutputClass, name);
        }
        // Three things a scan must leave out: a profile of the wrong device class, a folder whose
        // name ends in .icc, and a CMYK output profile. If one of them were listed, the count of
        // 21 checked by the tests would be off.
        writeProfile(user / "Display.icc", cmsSigDisplayClass, "Display");
        fs::create_directories(user / "Folder.icc");
        writeBytes(user / "Press CMYK.icc", testing_support::cmykPlaceholderProfileBytes());
    }
    // Both the folders and the shared list are process-wide, so both are put back. A list left
    // behind would offer the next test profiles from a folder that belonged to this one.
    ~ProfileFolders() {
        platform::Roots::reset();
        print_layout_window::resetSharedInstalledPrinterProfilesForTesting();
    }
    // Leaves 20 printer profiles.
    void removeOne() const { fs::remove(user / "Paper 18.icm"); }

    // Public because the tests build the expected profile paths from the two folders.
    fs::path system;
    fs::path user;
};

// Flattens the entries to one string per row so that a whole pop-up is compared at once.
// Separators become "---" and headers get a leading "# ", so a header and an item with the same
// title do not compare equal.
std::vector<std::string> titles(const std::vector<ColorPopUpEntry>& entries) {
    std::vector<std::string> out;
    for (const ColorPopUpEntry& entry : entries) {
        if (entry.kind == EntryKind::separator) out.push_back("---");
        else if (entry.kind == EntryKind::header) out.push_back("# " + entry.title);
        else out.push_back(entry.title);
    }
    return out;
}

class ColorPopUpContents : public ::testing::Test {
protected:
    // Declared before the folders, which are created inside this home. Members are destroyed in
    // reverse order, so the folders' clean-up runs while the home still exists.
    testing_support::IsolatedHome home;
    ProfileFolders folders{home.home()};
};

// The limit lies between 20 and 21 profiles. With 20, each profile has its own item; with 21, the
// pop-up holds those suggested for the printer, under a header with its name, and a search item
// that states the total. With no suggestion, both headers go and the search item alone follows the
// separator.
TEST_F(ColorPopUpContents, ListsAllProfilesBelowTwentyOneElseThePrintersWithASearchItem) {
    const std::vector<std::string> fixed{"Grayscale", "Color — Printer Manages Color (normal)",
                                         "Off — No Color Management (targets only)"};
    // One row: whether to cut the set to 20 profiles, the printer to suggest for, and the titles
    // expected after the three fixed items.
    struct Case {
        const char* name;
        bool twenty;
        std::string printer;
        std::vector<std::string> tail;
    };
    std::vector<std::string> allTwenty{"---", "# Color — Application Managed", "P800 Baryta", "P800 Luster",
                                       "P800 Matte"};
    // Stops at 17 because removeOne() deletes "Paper 18". The three P800 names and these 17 make
    // the 20 profiles of the case.
    for (int i = 1; i <= 17; ++i) allTwenty.push_back("Paper " + std::string(i < 10 ? "0" : "") + std::to_string(i));
    const std::vector<Case> cases{
        {"twenty profiles", true, "Studio P800", allTwenty},
        {"twenty-one, three suggested", false, "Studio P800",
         {"---", "# Color — Application Managed", "# Studio P800", "P800 Baryta", "P800 Luster", "P800 Matte", "---",
          "Search All Profiles… (21)"}},
        {"twenty-one, none suggested", false, "Nothing 4711", {"---", "Search All Profiles… (21)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.twenty) folders.removeOne();
        // The shared list is kept between calls, so it has to be dropped after the folder changed.
        // Without this the second case would still see the 20 profiles of the first.
        print_layout_window::resetSharedInstalledPrinterProfilesForTesting();
        const auto entries = print_layout::colorPopUpEntries(print_layout_window::sharedInstalledPrinterProfiles(),
                                                             c.printer, std::nullopt);
        // The three fixed items come first in each case, whatever the number of profiles and the
        // printer.
        std::vector<std::string> expected = fixed;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(titles(entries), expected);
        // Puts the deleted profile back, so the following cases start from 21 again.
        if (c.twenty) writeProfile(folders.user / "Paper 18.icm", cmsSigOutputClass, "Paper 18");
    }
}

// With 21 profiles and three suggestions the rows are: 0 to 2 the fixed modes, 3 a separator, 4
// the application-managed header, 5 the printer header, 6 to 8 the suggested profiles, 9 a
// separator and 10 the search item. The indices below refer to this order.
TEST_F(ColorPopUpContents, ItemsCarryPathTagIndentationAndToolTips) {
    const auto& installed = print_layout_window::sharedInstalledPrinterProfiles();
    ASSERT_EQ(installed.size(), 21u);
    const auto entries = print_layout::colorPopUpEntries(installed, "Studio P800", std::nullopt);
    ASSERT_EQ(entries.size(), 11u);
    EXPECT_EQ(entries[1].toolTip,
              "Send as tagged RGB and the printer driver does the color matching.Your tonal edits, correction "
              "profiles and overlays are all applied.");
    EXPECT_EQ(entries[2].toolTip,
              "Raw device values with no matchingFor calibration and profiling targets. Tonal edits, ICC profiles, "
              "borders, labels and trim marks are ignored");
    // The nesting has three levels: the section header at 0, the printer header at 1 and the
    // printer's profiles at 2.
    EXPECT_EQ(entries[4].indentation, 0);
    EXPECT_EQ(entries[5].indentation, 1);
    EXPECT_EQ(entries[6].path, (folders.system / "P800 Baryta.icc").string());
    EXPECT_EQ(entries[6].indentation, 2);
    // The search item is recognised by its tag and carries no path, so it cannot be mistaken for a
    // profile.
    EXPECT_EQ(entries[10].tag, print_layout::searchAllProfilesTag);
    EXPECT_EQ(entries[10].path, std::nullopt);
}

// A layout can name a profile the short list does not show. It then gets a separator at 9 and an
// item at 10, which makes 13 rows instead of 11, so that the pop-up can show what the layout
// prints through.
TEST_F(ColorPopUpContents, ALayoutProfileThatIsNotListedGetsItsOwnItem) {
    const auto& installed = print_layout_window::sharedInstalledPrinterProfiles();
    struct Case {
        std::string path;
        std::string title;
    };
    // Installed but not suggested (titled by its name); not installed (titled by the file's base name).
    for (const Case& c : {Case{(folders.user / "Paper 07.icm").string(), "Paper 07"},
                          Case{"/gone/Old Fibre.icc", "Old Fibre"}}) {
        const auto entries = print_layout::colorPopUpEntries(installed, "Studio P800", c.path);
        ASSERT_EQ(entries.size(), 13u);
        EXPECT_EQ(entries[9].kind, EntryKind::separator);
        EXPECT_EQ(entries[10].title, c.title);
        EXPECT_EQ(entries[10].path, c.path);
        // One level above the suggested profiles, because this item does not sit under the
        // printer's header.
        EXPECT_EQ(entries[10].indentation, 1);
        SheetLayout layout;
        // Set to a positive explicitly: on a negative an application-managed profile selects
        // Grayscale, so row 10 would not be the answer.
        layout.outputMode = SheetOutputMode::qtrPositive;
        layout.pixelColorMode = PixelColorMode::appManagedRGB;
        layout.colorProfilePath = c.path;
        EXPECT_EQ(print_layout::colorModeSelectionIndex(entries, layout), 10);
    }
}

// Checks both directions between layout and pop-up. With two profiles the rows are: 0 Grayscale, 1
// printer-managed, 2 Off, 3 a separator, 4 the header, 5 "A" and 6 "B", so the last valid index is
// 6.
TEST(ColorPopUpSelection, ModesSelectTheirItemsAndItemsChooseTheirModes) {
    std::vector<ICCProfileInfo> profiles{{"A", "/p/A.icc"}, {"B", "/p/B.icc"}};
    const auto entries = print_layout::colorPopUpEntries(profiles, "Printer", std::nullopt);
    struct Case {
        PixelColorMode mode;
        std::optional<std::string> path;
        int index;
        // Defaults to a positive, so only the rows about film name an output mode.
        SheetOutputMode output = SheetOutputMode::qtrPositive;
    };
    // The path counts only in application-managed mode: grayscale with B's path still selects row
    // 0. An application-managed layout falls back to row 1 when its profile has no item, and to
    // row 0 when it has no path at all. Off stays Off on a negative too.
    for (const Case& c : std::vector<Case>{{PixelColorMode::grayGamma22, "/p/B.icc", 0},
                                           {PixelColorMode::printerManagedRGB, std::nullopt, 1},
                                           {PixelColorMode::unmanagedDeviceRGB, std::nullopt, 2},
                                           {PixelColorMode::appManagedRGB, "/p/B.icc", 6},
                                           {PixelColorMode::appManagedRGB, "/elsewhere.icc", 1},
                                           {PixelColorMode::appManagedRGB, std::nullopt, 0},
                                           // A negative shows the path it prints through.
                                           {PixelColorMode::printerManagedRGB, std::nullopt, 0,
                                            SheetOutputMode::negativeFilm},
                                           {PixelColorMode::appManagedRGB, "/p/B.icc", 0, SheetOutputMode::negativeFilm},
                                           {PixelColorMode::unmanagedDeviceRGB, std::nullopt, 2,
                                            SheetOutputMode::negativeFilm}}) {
        SheetLayout layout;
        layout.outputMode = c.output;
        layout.pixelColorMode = c.mode;
        layout.colorProfilePath = c.path;
        EXPECT_EQ(print_layout::colorModeSelectionIndex(entries, layout), c.index)
            << rawValue(c.mode) << " " << rawValue(c.output);
    }
    // The paths a negative cannot take: printer-managed colour and the profiles; never Grayscale, Off, a
    // separator or a header.
    std::vector<std::size_t> colorOnly;
    // Runs one step past the end on purpose. Index 7 has no entry and must count as not
    // colour-only instead of reading beyond the list.
    for (std::size_t i = 0; i < entries.size() + 1; ++i)
        if (print_layout::isColorOnlyEntry(entries, i)) colorOnly.push_back(i);
    EXPECT_EQ(colorOnly, (std::vector<std::size_t>{1, 5, 6}));
    using Choice = print_layout::ColorModeChoice;
    // The way back from a row to a mode. A profile row gives the application-managed mode together
    // with its path, while the fixed rows checked here give a mode and no path.
    EXPECT_EQ(print_layout::colorModeChoice(entries, 0), (Choice{PixelColorMode::grayGamma22, std::nullopt}));
    EXPECT_EQ(print_layout::colorModeChoice(entries, 2), (Choice{PixelColorMode::unmanagedDeviceRGB, std::nullopt}));
    EXPECT_EQ(print_layout::colorModeChoice(entries, 5), (Choice{PixelColorMode::appManagedRGB, "/p/A.icc"}));
    // Index 7 is one past the last row, and -1 is what a QComboBox reports when nothing is
    // selected. Neither makes a choice, so a caller has to handle the empty result.
    EXPECT_EQ(print_layout::colorModeChoice(entries, 7), std::nullopt);
    EXPECT_EQ(print_layout::colorModeChoice(entries, -1), std::nullopt);
}

// The pop-up's order is its own: relative colorimetric is 0 and perceptual is 1, the reverse of
// the ICC numbering. An index must therefore go through the table and must not be cast to an ICC
// intent. Indices outside 0 to 3 give no intent.
TEST(IntentTable, OrderAndOutOfRangeIndices) {
    EXPECT_EQ(print_layout::intentAt(0), PellorRenderingIntent::relativeColorimetric);
    EXPECT_EQ(print_layout::intentAt(1), PellorRenderingIntent::perceptual);
    EXPECT_EQ(print_layout::intentAt(3), PellorRenderingIntent::absoluteColorimetric);
    EXPECT_EQ(print_layout::intentAt(-1), std::nullopt);
    EXPECT_EQ(print_layout::intentAt(4), std::nullopt);
    EXPECT_EQ(print_layout::intentIndex(PellorRenderingIntent::saturation), 2);
    EXPECT_STREQ(print_layout::intentTable()[0].toolTip,
                 "Mainains in-gamut colors exactly, and clips out of gamut color to nearest printable color.");
    EXPECT_NE(std::string(print_layout::intentTable()[1].toolTip).find("tones.For images"), std::string::npos);
}

// The box can show something other than the layout's setting. It is open to the user for an
// application-managed relative intent; absolute colorimetric shows it unticked although the
// setting is on, and saturation shows it ticked although the setting is off. Under printer-managed
// colour it is disabled but still shows the setting.
TEST(ColorControls, BlackPointBoxFollowsTheIntentAndTheBoxesTheMode) {
    struct Case {
        PixelColorMode mode;
        PellorRenderingIntent intent;
        bool bpcSetting;
        bool bpcEnabled, bpcChecked;
        // Only the beginning of the tool tip is compared, enough to tell which of the explanations
        // was chosen.
        std::string bpcTipStart;
    };
    const std::vector<Case> cases{
        {PixelColorMode::appManagedRGB, PellorRenderingIntent::relativeColorimetric, false, true, false, "Scales"},
        {PixelColorMode::printerManagedRGB, PellorRenderingIntent::relativeColorimetric, true, false, true, "Scales"},
        {PixelColorMode::appManagedRGB, PellorRenderingIntent::absoluteColorimetric, true, false, false,
         "Not available with Absolute Colorimetric"},
        {PixelColorMode::appManagedRGB, PellorRenderingIntent::saturation, false, false, true,
         "Built into this intent: Saturation already"},
    };
    for (const Case& c : cases) {
        SheetLayout layout;
        layout.outputMode = SheetOutputMode::qtrPositive;
        layout.pixelColorMode = c.mode;
        layout.colorIntent = c.intent;
        layout.blackPointCompensation = c.bpcSetting;
        const auto state = print_layout::colorControlsState(layout, {});
        SCOPED_TRACE(rawValue(c.intent));
        EXPECT_EQ(state.blackPointCompensation.enabled, c.bpcEnabled);
        EXPECT_EQ(state.blackPointCompensation.checked, c.bpcChecked);
        // rfind() with position 0 can match only at the start of the string, so a result of 0
        // means that the tool tip begins with the expected words.
        EXPECT_EQ(state.blackPointCompensation.toolTip.rfind(c.bpcTipStart, 0), 0u);
        EXPECT_EQ(state.intentEnabled, c.mode == PixelColorMode::appManagedRGB);
    }

    // The advanced black-and-white box depends on the printer's driver as well as on the layout. A
    // non-empty blackAndWhite value stands for a driver that has such a mode.
    PPDColorModes withBlackAndWhite;
    withBlackAndWhite.blackAndWhite = "Gray16";
    SheetLayout layout;
    layout.use16BitOutput = true;
    layout.advancedBlackAndWhite = true;
    const auto gray = print_layout::colorControlsState(layout, withBlackAndWhite);
    EXPECT_TRUE(gray.bitDepth.enabled && gray.bitDepth.checked);
    EXPECT_TRUE(gray.advancedBlackAndWhite.enabled && gray.advancedBlackAndWhite.checked);
    // The layout still has both settings on. Off disables and unticks the boxes for display, which
    // is why the state is computed and not read straight from the layout.
    layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
    const auto off = print_layout::colorControlsState(layout, withBlackAndWhite);
    EXPECT_FALSE(off.bitDepth.enabled || off.bitDepth.checked);
    EXPECT_FALSE(off.advancedBlackAndWhite.enabled || off.advancedBlackAndWhite.checked);
    // Default-constructed driver modes have no black-and-white value, so the box is disabled and
    // its tool tip says why.
    const auto noMode = print_layout::colorControlsState(SheetLayout{}, {});
    EXPECT_FALSE(noMode.advancedBlackAndWhite.enabled);
    EXPECT_EQ(noMode.advancedBlackAndWhite.toolTip, "This printer's driver has no Advanced B&W mode.");
}

// The rules for the Calibration Mode box as a table. Being hidden and being disabled are separate
// answers: the wrong printer, a managed colour path or film hides the box, while a gray image
// leaves it visible but disabled, with a tool tip that gives the reason.
TEST(CalibrationControls, OfferedOnRIPPrintersForUnmanagedPositivesAndNeverForGrayImages) {
    struct Case {
        const char* name;
        bool rip;
        PixelColorMode mode;
        SheetOutputMode output;
        // Inputs: whether the colour pop-up is hidden, whether the sheet holds a gray image, and
        // whether the layout has calibration on.
        bool popUpHidden, gray, calibrationOn;
        // Expected results: the box's three properties, and whether the caller has to switch
        // calibration off.
        bool hidden, enabled, checked, switchOff;
    };
    using M = PixelColorMode;
    using O = SheetOutputMode;
    // In the first row the layout has calibration on, yet the box is hidden and unticked and no
    // switch-off is asked for. With the pop-up hidden the box is offered even under managed
    // colour, because the user has no way to choose Off there. Of these rows only the gray image
    // with calibration on asks for the switch-off.
    const std::vector<Case> cases{
        {"standard printer", false, M::unmanagedDeviceRGB, O::positivePrint, false, false, true, true, false, false,
         false},
        {"RIP, unmanaged positive", true, M::unmanagedDeviceRGB, O::positivePrint, false, false, true, false, true,
         true, false},
        {"RIP, managed colour", true, M::printerManagedRGB, O::qtrPositive, false, false, false, true, false, false,
         false},
        {"RIP, no pop-up", true, M::printerManagedRGB, O::qtrPositive, true, false, false, false, true, false, false},
        {"RIP, film", true, M::unmanagedDeviceRGB, O::negativeFilm, false, false, false, true, false, false, false},
        {"RIP, gray image", true, M::unmanagedDeviceRGB, O::qtrPositive, false, true, true, false, false, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetLayout layout;
        layout.pixelColorMode = c.mode;
        layout.outputMode = c.output;
        layout.ripCalibration = c.calibrationOn;
        const auto state = print_layout::calibrationControlsState(layout, c.rip, c.popUpHidden, c.gray);
        EXPECT_EQ(state.calibrationMode.hidden, c.hidden);
        EXPECT_EQ(state.calibrationMode.enabled, c.enabled);
        EXPECT_EQ(state.calibrationMode.checked, c.checked);
        // The state is a plain value and changes nothing itself. It only reports that calibration
        // must go off; the window does it in its next sync, as the test with the gray image shows.
        EXPECT_EQ(state.switchCalibrationOff, c.switchOff);
        // The two boxes exclude each other by printer: on a RIP printer the advanced
        // black-and-white box is hidden, whatever the rest of the row says.
        EXPECT_EQ(state.advancedBlackAndWhiteHidden, c.rip);
        // The tool tip must start with this reason in the gray case and must not in the others, so
        // both directions are checked at once.
        EXPECT_EQ(state.calibrationMode.toolTip.rfind("Not for a grayscale image", 0) == 0, c.gray);
    }
}

// Two alerts use the list of tagged images. The one for turning calibration on is shown even when
// the list is empty, and then leaves the list out; the one for added images does not exist without
// a name.
TEST(CalibrationAlerts, TextsNameTheTaggedImages) {
    const auto plain = print_layout::calibrationModeAlert({});
    EXPECT_EQ(plain.title, "Calibration Mode prints raw ink data.");
    EXPECT_EQ(plain.message.find("On the sheet now"), std::string::npos);
    EXPECT_EQ(plain.buttons, (std::vector<std::string>{"Turn On Calibration Mode", "Cancel"}));
    EXPECT_EQ(plain.suppressionText, "Don't show this again");
    const auto named = print_layout::calibrationModeAlert({"a.tif (Wide RGB)", "b.tif (sRGB)"});
    // The list is appended to the unchanged plain message, so cutting off the plain length leaves
    // exactly the added part.
    EXPECT_EQ(named.message.substr(plain.message.size()),
              "\n\nOn the sheet now with an embedded profile: a.tif (Wide RGB), b.tif (sRGB)");

    EXPECT_EQ(print_layout::taggedCalibrationImagesAlert({}), std::nullopt);
    const auto one = print_layout::taggedCalibrationImagesAlert({"a.tif (Wide RGB)"});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->title, "This image carries an embedded profile.");
    // The expected ending has 19 characters: the full stop, two line breaks and the 16 characters
    // of "a.tif (Wide RGB)". The number has to change with the text.
    EXPECT_EQ(one->message.substr(one->message.size() - 19), ".\n\na.tif (Wide RGB)");
    EXPECT_EQ(print_layout::taggedCalibrationImagesAlert({"a", "b"})->title, "These images carry embedded profiles.");
}

// ---- the window

std::vector<QWidget*> printLayoutWindows() {
    // Finds the windows by the type of their content controller, so editor windows and other
    // top-level windows are left out.
    std::vector<QWidget*> found;
    for (QWidget* window : shell::ShellWindows::applicationWindows())
        if (dynamic_cast<print_layout_window::SheetLayoutViewController*>(
                shell::ShellWindows::contentViewController(window)))
            found.push_back(window);
    return found;
}

// An editor that records what the window handed over; its view counts as loaded.
class FakeEditor : public print_layout_window::ImageEditorViewController {
public:
    // The window creates its editor through the storyboard factory and does not hand it to the
    // test. This pointer is how a test reaches the editor created last.
    static inline FakeEditor* last = nullptr;
    FakeEditor() { last = this; }
    ~FakeEditor() override {
        // Clears the pointer only if it still refers to this editor. Closing an older editor must
        // not make the test lose a newer one.
        if (last == this) last = nullptr;
    }
    QWidget* view() override {
        if (!view_) view_ = new QWidget;
        return view_;
    }
    bool isEditorViewLoaded() const override { return true; }
    // The optional tells "not called" from "called with false", and the editor test relies on the
    // second: an image without ramps must disable the segment explicitly.
    void setSoftProofSegmentEnabled(bool enabled) override { softProofEnabled = enabled; }
    void loadControls(const ImageEdits& edits) override { loaded = edits; }
    void refreshPreview() override { ++refreshes; }

    std::optional<bool> softProofEnabled;
    std::optional<ImageEdits> loaded;
    int refreshes = 0;

private:
    QWidget* view_ = nullptr;
};

class ColorGroupWindow : public ::testing::Test {
protected:
    // Brings up enough of the application for the window to be opened the way a user does it. The
    // main menu is built before the launch is finished, and the print layout item is put into the
    // bar by the launch service from services(), so open() finds it under Window.
    ColorGroupWindow() : delegate(services()) {
        print_layout_window::installPrintLayoutWindow();
        delegate.setMainMenu(&menuBar);
        shell::buildMainMenu(&menuBar, delegate);
        delegate.finishLaunching();
        // Gives the fake driver of "Studio P800" an advanced black-and-white mode. Tests that need
        // the box enabled open the window with this printer.
        fakeServices->colorModes["Studio P800"].blackAndWhite = "Gray";
    }
    // The windows are deleted in the destructor's body, while the members they were opened with,
    // such as the delegate, the prompter and the ticket services, still exist. Only then are the
    // process-wide hooks taken back.
    ~ColorGroupWindow() override {
        // The print layout windows and the editor windows they opened.
        for (QWidget* window : shell::ShellWindows::applicationWindows())
            if (dynamic_cast<shell::ControllerWindow*>(window)) delete window;
        print_layout_window::uninstallPrintLayoutWindow();
        // The picker presenter, the editor factory and the registered file destinations are
        // process-wide. They are cleared even if the test did not set them, so that one test's
        // lambdas are not called in the next.
        print_layout_window::setProfilePickerPresenter({});
        shell::Storyboards::setController(print_layout_window::ImageEditorViewController::storyboardName,
                                          print_layout_window::ImageEditorViewController::storyboardIdentifier, {});
        shell::FileOpenDestination::resetRegistered();
    }

    // Static because it supplies the argument for the delegate while the fixture is still being
    // constructed. Only the menu item service is filled in; the others keep their defaults.
    static shell::AppDelegate::LaunchServices services() {
        shell::AppDelegate::LaunchServices launch;
        launch.installSheetLayoutMenuItem = [](QMenuBar* bar) {
            shell::SheetLayoutWindowLauncher::shared().installMenuItem(bar);
        };
        return launch;
    }

    // Window ▸ Print Layout…, with the printer set and the pop-ups rebuilt for it.
    print_layout_window::SheetLayoutViewController* open(const std::string& printer = "Vendor Photo",
                                                         const std::string& type = "") {
        // Goes through the menu item rather than a constructor, so the menu wiring is covered by
        // each test that opens the window. On failure it returns null, which callers catch with
        // ASSERT_TRUE before they touch the controller.
        QMenu* menu = shell::ShellMenus::topLevelMenu(&menuBar, "Window");
        QAction* item = menu ? shell::ShellMenus::itemTitled(menu, "Print Layout…") : nullptr;
        EXPECT_NE(item, nullptr);
        if (!item) return nullptr;
        item->trigger();
        const auto windows = printLayoutWindows();
        if (windows.empty()) return nullptr;
        // Takes the first print layout window found. A test that opens the window repeatedly has
        // to delete the old one first, or this could return it instead of the new one.
        window = windows.front();
        controller = dynamic_cast<print_layout_window::SheetLayoutViewController*>(
            shell::ShellWindows::contentViewController(window));
        // The order matters. The printer and the fake services are put in place first, because the
        // pop-ups are rebuilt from them; the window was opened with neither. The type decides
        // whether the printer counts as a RIP, as the calibration tests show.
        controller->colorPrintInfo().printer = {"queue", printer, type};
        group().ticketServices = fakeServices;
        group().rebuildColorPopUps();
        // Clicks land where the window shows the control: the whole group must be on screen.
        window->resize(window->size().expandedTo(window->sizeHint()));
        // Mouse clicks sent by QTest need a window that is on screen, so the wait is part of
        // opening and not left to the tests.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return controller;
    }

    // Output ▸ Positive: the colour paths are a positive's (a negative prints in Grayscale).
    void choosePositive() {
        // Clicks the real segment instead of setting the layout, so the window's own reaction to
        // the new output mode runs as well.
        QTest::mouseClick(controller->form().outputModeControl->segmentButton(0), Qt::LeftButton);
        ASSERT_EQ(sheetLayout().outputMode, SheetOutputMode::qtrPositive);
    }

    // These accessors follow the controller of the latest open(), so they are valid only after
    // open() succeeded and until that window is deleted.
    print_layout_window::SheetLayoutColorManagement& group() { return controller->colorManagement(); }
    SheetCanvas& canvas() { return controller->sheetView()->canvas(); }
    SheetLayout& sheetLayout() { return canvas().document().layout; }
    platform::UndoManager* undo() { return qt::windowUndoManager(controller->sheetView()); }

    // Imitates a user's choice. Qt emits activated only for a selection made by the user, so after
    // setCurrentIndex() the signal is sent by hand. A missing title ends this helper alone; the
    // test itself continues with a recorded failure.
    static void choose(QComboBox* popUp, const QString& title) {
        const int index = popUp->findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);
    }

    static void click(QCheckBox* box) {
        // A click on a hidden or disabled box does nothing and would show up later as a confusing
        // mismatch. The message lists the states that tell which condition failed.
        ASSERT_TRUE(box->isVisible() && box->isEnabled())
            << box->text().toStdString() << " hidden " << box->isHidden() << " visible " << box->isVisible()
            << " window " << box->window()->isVisible() << " enabled " << box->isEnabled();
        // On the indicator: a check box takes clicks only on its indicator and its text.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
    }

    // Without a profile name the file is written untagged; with one it carries an sRGB profile
    // described by that name. Both the image's colour tag and the embedProfile option follow the
    // same optional, so they cannot disagree.
    fs::path rgbTIFF(const fs::path& path, const std::optional<std::string>& profileName, int width = 60,
                     int height = 40) {
        fs::create_directories(path.parent_path());
        auto image = imaging::Image::create(
            width, height, imaging::PixelFormat::rgb8(),
            profileName ? imaging::ColorTag::icc(profileBytes(*profileName)) : imaging::ColorTag::device());
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = image->rowAs<std::uint8_t>(y);
            for (int x = 0; x < width; ++x) {
                // A gradient instead of a flat colour. The remainders keep it within a byte: red
                // runs from 200 down to 101 and green from 90 up to 189, even for the 1200 × 800
                // image of the screenshot.
                row[3 * x] = std::uint8_t(200 - x % 100);
                row[3 * x + 1] = std::uint8_t(90 + y % 100);
                row[3 * x + 2] = 40;
            }
        }
        imaging::TiffWriteOptions options;
        options.embedProfile = profileName.has_value();
        EXPECT_TRUE(imaging::writeTIFF(path, *image, options));
        return path;
    }
    // A one-channel file without a profile, which is what makes the sheet hold a gray image in the
    // calibration test.
    fs::path grayTIFF(const fs::path& path) {
        auto image = imaging::Image::create(40, 40, imaging::PixelFormat::gray8(), imaging::ColorTag::device());
        for (int y = 0; y < 40; ++y) std::fill_n(image->rowAs<std::uint8_t>(y), 40, std::uint8_t(128));
        imaging::TiffWriteOptions options;
        options.embedProfile = false;
        EXPECT_TRUE(imaging::writeTIFF(path, *image, options));
        return path;
    }

    // Adds the files through the canvas and waits until they are decoded and placed.
    void add(const std::vector<fs::path>& files) {
        // The count before adding is remembered so that the helper can be used several times on
        // one sheet, with the wait expecting just the new files on top.
        const std::size_t before = canvas().document().images.size();
        controller->sheetView()->addImages(files, false);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Placing and decoding finish after addImages() has returned. The wait ends when
                // the number of images is right and the cache holds each one, and fails after ten
                // seconds. Tests may then rely on decoded properties such as the embedded
                // profile's name.
                const auto& images = canvas().document().images;
                if (images.size() != before + files.size()) return false;
                return std::all_of(images.begin(), images.end(), [&](const PlacedImage& image) {
                    return controller->cache->peek(image.sourceURL.path()).has_value();
                });
            },
            10000));
        // Lets events that the last decode queued be handled, so that alerts and status texts have
        // appeared before the test checks them.
        QApplication::processEvents();
    }

    // The order of these members matters: the folders need the home, the scoped prompter refers to
    // the prompter, and the menu bar is there before the delegate that gets it.
    testing_support::IsolatedHome home;
    ProfileFolders folders{home.home()};
    platform::TemporaryDirectory files{"color-group"};
    std::shared_ptr<jobtests::FakeTicketServices> fakeServices = std::make_shared<jobtests::FakeTicketServices>();
    // Answers alerts from a queue filled by pushAlertResponse() and records each request. A
    // response is the index of the button and whether the suppression box was ticked.
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    QMenuBar menuBar;
    shell::AppDelegate delegate;
    // Plain pointers to what the latest open() found. Tests delete the window themselves when
    // closing is part of the check; the destructor looks the remaining windows up again and does
    // not use this pointer.
    QWidget* window = nullptr;
    print_layout_window::SheetLayoutViewController* controller = nullptr;
};

TEST_F(ColorGroupWindow, ProfileIntentAndBlackPointFollowThePopUps) {
    ASSERT_TRUE(open("Studio P800"));
    choosePositive();
    print_layout_window::SheetLayoutColorManagement& g = group();
    ASSERT_TRUE(g.colorModePopUp && g.colorIntentPopUp && g.colorBPCCheckbox);
    // The sheet does not start application-managed, so there is no intent to choose until a
    // profile is selected.
    EXPECT_FALSE(g.colorIntentPopUp->isEnabled());

    choose(g.colorModePopUp, "P800 Luster");
    EXPECT_EQ(sheetLayout().pixelColorMode, PixelColorMode::appManagedRGB);
    EXPECT_EQ(sheetLayout().colorProfilePath, (folders.system / "P800 Luster.icc").string());
    EXPECT_TRUE(g.colorIntentPopUp->isEnabled());
    EXPECT_TRUE(g.colorBPCCheckbox->isEnabled());
    EXPECT_EQ(canvas().printConditionsLabel().has_value(), true);

    choose(g.colorIntentPopUp, "Perceptual");
    EXPECT_EQ(g.colorIntentPopUp->currentIndex(), 1);
    EXPECT_EQ(sheetLayout().colorIntent, PellorRenderingIntent::perceptual);
    // The tick shows that perceptual has the compensation built in. It is not something the user
    // chose, and the disabled box says so.
    EXPECT_TRUE(g.colorBPCCheckbox->isChecked());
    EXPECT_FALSE(g.colorBPCCheckbox->isEnabled());
    EXPECT_EQ(g.colorBPCCheckbox->toolTip().toStdString(),
              "Built into this intent: Perceptual already scales black to the destination in the profile's own "
              "tables, so there is nothing to switch here.");

    // Bad intent indices change nothing.
    for (int bad : {-1, 4}) {
        // setCurrentIndex() does not emit activated, so the slot is called directly. -1 means no
        // selection and 4 is one past the last of the four intents; the perceptual choice must
        // survive both.
        g.colorIntentPopUp->setCurrentIndex(bad);
        g.colorIntentChanged();
        EXPECT_EQ(sheetLayout().colorIntent, PellorRenderingIntent::perceptual);
    }

    // Grayscale keeps the profile path; the profile item sets it again.
    choose(g.colorModePopUp, "Grayscale");
    EXPECT_EQ(sheetLayout().pixelColorMode, PixelColorMode::grayGamma22);
    EXPECT_EQ(sheetLayout().colorProfilePath, (folders.system / "P800 Luster.icc").string());
    EXPECT_EQ(g.colorModePopUp->currentIndex(), 0);
    // The item model: header disabled and bold, items indented under the printer header.
    QAbstractItemModel* model = g.colorModePopUp->model();
    // The rows are addressed relative to this header: one before it is the separator, one after it
    // the printer's header, and two after it the first suggested profile, which is indented by 2.
    const int header = g.colorModePopUp->findText("Color — Application Managed");
    EXPECT_FALSE(model->flags(model->index(header, 0)) & Qt::ItemIsEnabled);
    EXPECT_TRUE(model->index(header, 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model->flags(model->index(header - 1, 0)) & Qt::ItemIsEnabled);  // the separator
    EXPECT_EQ(g.colorModePopUp->itemData(header + 2, print_layout_window::ColorPopUpRoles::indentation).toInt(), 2);
}

TEST_F(ColorGroupWindow, NoColorManagementClearsTheOutputBoxesAndTheGamutBoxDropsCachesOnChange) {
    ASSERT_TRUE(open("Studio P800"));
    choosePositive();
    print_layout_window::SheetLayoutColorManagement& g = group();
    EXPECT_TRUE(g.bitDepthCheckbox->isChecked());
    EXPECT_TRUE(g.advancedBWCheckbox->isEnabled());
    // The fake driver for this printer has a black-and-white mode, so the box can be clicked and
    // the tick reaches the layout.
    click(g.advancedBWCheckbox);
    EXPECT_TRUE(sheetLayout().advancedBlackAndWhite);
    EXPECT_TRUE(g.advancedBWCheckbox->isChecked());

    choose(g.colorModePopUp, "Off — No Color Management (targets only)");
    EXPECT_EQ(sheetLayout().pixelColorMode, PixelColorMode::unmanagedDeviceRGB);
    for (QCheckBox* box : {g.bitDepthCheckbox.data(), g.advancedBWCheckbox.data()}) {
        EXPECT_FALSE(box->isEnabled()) << box->text().toStdString();
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    }
    EXPECT_TRUE(sheetLayout().use16BitOutput);  // the layout keeps the setting

    // The gamut warning: a change drops the preview caches, the same value again does not.
    choose(g.colorModePopUp, "P800 Baryta");
    // An empty entry under a random id is enough: the check is whether the cache is emptied, not
    // what it holds.
    canvas().editedPreviewCache[UUID::random()] = {};
    click(g.gamutWarningCheckbox);
    EXPECT_TRUE(canvas().softProofGamutCheck);
    EXPECT_TRUE(canvas().editedPreviewCache.empty());
    canvas().editedPreviewCache[UUID::random()] = {};
    // Calls the slot without touching the box, so the value is the one already set. The entry
    // added above has to stay, since previews are costly to rebuild for no change.
    g.gamutWarningChanged();  // on again
    EXPECT_EQ(canvas().editedPreviewCache.size(), 1u);
}

TEST_F(ColorGroupWindow, AdvancedBlackAndWhiteWritesTheDriversColourModelOfTheRealPPD) {
    REQUIRE_PRINT_SERVER();
    ASSERT_TRUE(layout_test::queues().ready);
    // The vendor's PPD has an advanced black-and-white choice; the Gutenprint one has none.
    ASSERT_TRUE(open("Vendor Photo 900"));
    // Only the queue is replaced, so the PPD comes from the real test queue while the printer's
    // name stays as opened.
    controller->colorPrintInfo().printer.queue = layout_test::queues().vendor;
    controller->colorPrintInfo().printSettings = {{"ColorModel", "RGB"}};
    print_layout_window::SheetLayoutColorManagement& g = group();
    // The real services take the place of the fake ones. The sync that follows has to read the
    // driver again, because the box was last set up from the fake's answers.
    g.ticketServices = std::make_shared<print_layout::MediaPresetCaptureServices>();
    g.syncColorManagementControls();
    click(g.advancedBWCheckbox);
    EXPECT_TRUE(sheetLayout().advancedBlackAndWhite);
    // The tick is written in two places, the layout's flag and the driver option. The value comes
    // from the vendor's PPD, and unticking puts the option back to "RGB".
    EXPECT_EQ(controller->colorPrintInfo().printSettings.at("ColorModel"), "ABWMono");
    click(g.advancedBWCheckbox);
    EXPECT_EQ(controller->colorPrintInfo().printSettings.at("ColorModel"), "RGB");

    // The name is the one the fake services knew a black-and-white mode for. The box still ends up
    // disabled, which shows that the queue's PPD decides and not the name.
    controller->colorPrintInfo().printer = {layout_test::queues().gutenprint, "Studio P800", ""};
    controller->colorPrintInfo().printSettings = {{"ColorModel", "RGB"}};
    g.rebuildColorPopUps();
    EXPECT_FALSE(g.advancedBWCheckbox->isEnabled());
    EXPECT_EQ(g.advancedBWCheckbox->toolTip(), "This printer's driver has no Advanced B&W mode.");
    // Forces the state a user cannot reach with the disabled box. With no black-and-white mode in
    // the driver the slot must leave the ticket alone.
    g.advancedBWCheckbox->setChecked(true);
    g.advancedBWChanged();
    EXPECT_EQ(controller->colorPrintInfo().printSettings.at("ColorModel"), "RGB");
}

TEST_F(ColorGroupWindow, CalibrationModeAsksFirstAndHonoursDontShowAgain) {
    ASSERT_TRUE(open("QuadTone Studio", "QuadToneRIP 3.1"));
    // Calibration Mode is offered for unmanaged positives on a RIP printer, so the test sets up
    // all three conditions: the printer type, the output mode and, in the next step, the colour
    // path.
    sheetLayout().outputMode = SheetOutputMode::positivePrint;
    print_layout_window::SheetLayoutColorManagement& g = group();
    choose(g.colorModePopUp, "Off — No Color Management (targets only)");
    QCheckBox* box = g.calibrationModeCheckbox;
    ASSERT_TRUE(box->isVisible());
    EXPECT_TRUE(g.advancedBWCheckbox->isHidden());
    add({rgbTIFF(files.path() / "a.tif", "Wide RGB")});
    // A copy of the whole layout. Comparing it after "Cancel" catches a change to any field, not
    // only to the calibration flag.
    const SheetLayout before = sheetLayout();

    // Cancel with "Don't show this again" ticked: nothing changes, the choice is kept.
    prompter.pushAlertResponse({1, true});
    click(box);
    ASSERT_EQ(prompter.alerts().size(), 1u);
    const platform::AlertRequest alert = prompter.alerts()[0];
    EXPECT_EQ(alert.title, "Calibration Mode prints raw ink data.");
    EXPECT_NE(alert.message.find("On the sheet now with an embedded profile: a.tif (Wide RGB)"), std::string::npos);
    // The click had already ticked the box before the alert was answered, so "Cancel" has to
    // untick it again.
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(sheetLayout(), before);
    EXPECT_EQ(platform::Settings::standard().boolValue("SuppressCalibrationModeWarning"), true);

    // The next tick needs no alert; unticking never warns.
    click(box);
    EXPECT_EQ(prompter.alerts().size(), 1u);
    EXPECT_TRUE(sheetLayout().ripCalibration);
    EXPECT_TRUE(box->isChecked());
    click(box);
    EXPECT_FALSE(sheetLayout().ripCalibration);
    EXPECT_EQ(prompter.alerts().size(), 1u);
    // Without a print domain nothing remembers an earlier colour path, so unticking leaves the
    // sheet unmanaged.
    EXPECT_EQ(sheetLayout().pixelColorMode, PixelColorMode::unmanagedDeviceRGB);
}

// With a print domain the tick first moves the sheet to the RIP's positive output, then the domain takes over:
// it remembers the colour path, turns colour management off and suspends the film extras; unticking gives
// them back. "Cancel" leaves everything as it was, the output mode included.
TEST_F(ColorGroupWindow, WithAPrintDomainCalibrationModeMovesToTheRIPPositiveAndHandsOver) {
    // While this object lives, a window opened on the sheet gets a print domain. It is created
    // before open(), and the assertion on the domain below confirms that it took effect.
    curvefiles_test::ScopedDomainFactory factory;
    struct Case {
        const char* name;
        SheetOutputMode output;
        bool popUpHidden;  // the box is then offered whatever the colour path
        PixelColorMode colorMode;
        int answer;  // 0 "Turn On Calibration Mode", 1 "Cancel"
    };
    const std::vector<Case> cases{
        {"positive print, colour off", SheetOutputMode::positivePrint, false, PixelColorMode::unmanagedDeviceRGB, 0},
        {"RIP positive, no pop-up, printer-managed", SheetOutputMode::qtrPositive, true,
         PixelColorMode::printerManagedRGB, 0},
        {"cancelled", SheetOutputMode::positivePrint, false, PixelColorMode::unmanagedDeviceRGB, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open("QuadTone Studio", "QuadToneRIP 3.1"));
        print_layout::SheetLayoutVLMDomain* domain = controller->vlmDomain();
        ASSERT_NE(domain, nullptr);
        print_layout_window::SheetLayoutColorManagement& g = group();
        // Goes through the controller so that everything tied to the output mode is updated.
        // Assigning the layout's field alone would leave the default profile and the controls
        // behind.
        controller->applyOutputMode(c.output);
        sheetLayout().pixelColorMode = c.colorMode;
        sheetLayout().showProfileLabels = true;
        // Hidden before the sync, because the sync looks at the pop-up's visibility. That is what
        // offers the box under printer-managed colour in the second case.
        if (c.popUpHidden) g.colorModePopUp->hide();
        g.syncColorManagementControls();
        QCheckBox* box = g.calibrationModeCheckbox;
        controller->colorPrintInfo().printSettings = {{"ColorModel", "QTRIP16"}, {"ripCurve1", "Warm"}};
        // Copies of everything the tick could touch: the ticket, the layout, the default profile,
        // the status line and the number of undo steps. The cancelled case compares them all.
        const printing::PrintTicket ticket = controller->colorPrintInfo();
        const SheetLayout before = sheetLayout();
        const std::optional<TileProfile> defaultProfile = canvas().document().defaultProfile;
        const QString status = controller->form().statusLabel->text();
        const std::size_t steps = undo()->undoCount();
        const std::size_t alerts = prompter.alerts().size();

        prompter.pushAlertResponse({c.answer, false});
        click(box);
        ASSERT_EQ(prompter.alerts().size(), alerts + 1);
        EXPECT_EQ(prompter.alerts().back().title, "Calibration Mode prints raw ink data.");
        // Holds for both answers: turning Calibration Mode on is not an undoable step, and with a
        // domain the window's ticket keeps the user's settings.
        EXPECT_EQ(undo()->undoCount(), steps);
        EXPECT_EQ(controller->colorPrintInfo().printSettings, ticket.printSettings);
        if (c.answer == 1) {
            EXPECT_FALSE(box->isChecked());
            EXPECT_EQ(sheetLayout(), before);
            EXPECT_EQ(canvas().document().defaultProfile, defaultProfile);
            EXPECT_EQ(domain->pixelColorModeBeforeCalibration, std::nullopt);
            EXPECT_EQ(domain->stashedPrintExtras, std::nullopt);
            EXPECT_EQ(controller->form().statusLabel->text(), status);
            // open() takes the first print layout window it finds, so this one has to go before
            // the next case, on this early exit too.
            delete window;
            continue;
        }

        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(sheetLayout().outputMode, SheetOutputMode::qtrPositive);
        EXPECT_TRUE(sheetLayout().ripCalibration);
        EXPECT_EQ(sheetLayout().pixelColorMode, PixelColorMode::unmanagedDeviceRGB);
        // The domain keeps the colour path from before the tick, printer-managed in the second
        // case, while the layout is already unmanaged. Unticking restores the path from here and
        // empties the field.
        EXPECT_EQ(domain->pixelColorModeBeforeCalibration, c.colorMode);
        // The move to the RIP's positive replaces the sheet's default profile with the domain's
        // quad profile.
        EXPECT_EQ(canvas().document().defaultProfile, domain->quadSheetProfile());
        EXPECT_FALSE(sheetLayout().showProfileLabels);
        EXPECT_TRUE(domain->stashedPrintExtras.has_value());
        EXPECT_TRUE(controller->imageTable().rowProfileControlsHidden());
        EXPECT_TRUE(controller->form().statusLabel->text().endsWith(
            QString::fromUtf8(print_layout::SheetLayoutVLMDomain::calibrationStatusSuffix)));
        // Row 2 is Off. With the pop-up hidden its selection is not part of the contract.
        if (!c.popUpHidden) EXPECT_EQ(g.colorModePopUp->currentIndex(), 2);

        // Unticking asks nothing and gives back the colour path and the extras; the RIP positive stays.
        click(box);
        EXPECT_EQ(prompter.alerts().size(), alerts + 1);
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(sheetLayout().ripCalibration);
        EXPECT_EQ(sheetLayout().pixelColorMode, c.colorMode);
        // Only the colour path and the film extras come back. In the first case the sheet started
        // as a plain positive and nevertheless stays on the RIP's positive.
        EXPECT_EQ(sheetLayout().outputMode, SheetOutputMode::qtrPositive);
        EXPECT_TRUE(sheetLayout().showProfileLabels);
        EXPECT_EQ(domain->pixelColorModeBeforeCalibration, std::nullopt);
        EXPECT_EQ(domain->stashedPrintExtras, std::nullopt);
        EXPECT_FALSE(controller->imageTable().rowProfileControlsHidden());
        EXPECT_FALSE(controller->form().statusLabel->text().contains("CALIBRATION MODE"));
        EXPECT_EQ(controller->colorPrintInfo().printSettings, ticket.printSettings);
        EXPECT_EQ(undo()->undoCount(), steps);
        delete window;
    }
}

// The driver ticket on a RIP queue whose PPD has a calibration colour model: without a print domain the window
// switches it in and out; with one, the domain prints calibration sheets with settings of its own and the
// window's ticket stays as the user set it.
TEST_F(ColorGroupWindow, CalibrationModeWritesTheTicketOnlyWithoutAPrintDomain) {
    REQUIRE_PRINT_SERVER();
    ASSERT_TRUE(layout_test::queues().ready);
    layout_test::FreshPPDCaches freshCaches;
    using Settings = std::map<std::string, std::string>;
    // The ticket before the tick: 16-bit output and a curve, the things a calibration print must
    // not use.
    const Settings chosen{{"ColorModel", "QTRIP16"}, {"ripCurve1", "Warm"}, {"PellorCurveSet", "Warm"}};
    struct Case {
        const char* name;
        bool domain;
        Settings on, off;
    };
    // Without a domain the tick selects the calibration colour model, sets the three curve slots
    // to "-" and the curve set to "None". Unticking goes to "QTRIP8" and leaves the curves empty,
    // so neither the 16-bit model nor "Warm" returns. With a domain both columns equal the
    // starting ticket.
    const std::vector<Case> cases{
        {"without a domain", false,
         {{"ColorModel", "QTCAL"}, {"ripCurve1", "-"}, {"ripCurve2", "-"}, {"ripCurve3", "-"},
          {"PellorCurveSet", "None"}},
         {{"ColorModel", "QTRIP8"}, {"ripCurve1", "-"}, {"ripCurve2", "-"}, {"ripCurve3", "-"},
          {"PellorCurveSet", "None"}}},
        {"with a domain", true, chosen, chosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made per case and before the window is opened, since the domain has to be available at
        // that point. It goes out of scope at the end of the case, after the window was deleted.
        std::optional<curvefiles_test::ScopedDomainFactory> factory;
        if (c.domain) factory.emplace();
        ASSERT_TRUE(open("QuadToneRIP Studio", "QuadToneRIP 3.1"));
        ASSERT_EQ(controller->vlmDomain() != nullptr, c.domain);
        controller->colorPrintInfo().printer.queue = layout_test::queues().quadTone;
        controller->colorPrintInfo().printSettings = chosen;
        // The output mode is set before the colour path because Calibration Mode needs both a
        // positive and Off before the box can be clicked.
        controller->applyOutputMode(SheetOutputMode::positivePrint);
        choose(group().colorModePopUp, "Off — No Color Management (targets only)");
        QCheckBox* box = group().calibrationModeCheckbox;

        prompter.pushAlertResponse({0, false});
        click(box);
        ASSERT_TRUE(sheetLayout().ripCalibration);
        EXPECT_EQ(controller->colorPrintInfo().printSettings, c.on);
        click(box);
        ASSERT_FALSE(sheetLayout().ripCalibration);
        EXPECT_EQ(controller->colorPrintInfo().printSettings, c.off);
        delete window;
    }
}

TEST_F(ColorGroupWindow, PrintersAndGrayImagesDecideTheCalibrationBox) {
    ASSERT_TRUE(open("Vendor Photo", ""));
    print_layout_window::SheetLayoutColorManagement& g = group();
    sheetLayout().outputMode = SheetOutputMode::qtrPositive;
    sheetLayout().pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
    g.syncColorManagementControls();
    EXPECT_TRUE(g.calibrationModeCheckbox->isHidden());
    EXPECT_FALSE(g.advancedBWCheckbox->isHidden());

    // Only the type changes and the printer's name stays "Vendor Photo". The box appears all the
    // same, so the RIP is recognised by its type here.
    controller->colorPrintInfo().printer.type = "QuadToneRIP 3.1";
    g.syncColorManagementControls();
    EXPECT_FALSE(g.calibrationModeCheckbox->isHidden());
    EXPECT_TRUE(g.advancedBWCheckbox->isHidden());

    // Calibration Mode on, then a gray image arrives: the next sync switches it off.
    g.applyCalibrationMode(true);
    EXPECT_TRUE(sheetLayout().ripCalibration);
    EXPECT_TRUE(g.calibrationModeCheckbox->isChecked());
    add({grayTIFF(files.path() / "gray.tif")});
    g.syncCalibrationModeControls();
    EXPECT_FALSE(sheetLayout().ripCalibration);
    EXPECT_FALSE(g.calibrationModeCheckbox->isEnabled());
    // The 25 characters are exactly the length of the expected words, so this compares the start
    // of the tool tip.
    EXPECT_EQ(g.calibrationModeCheckbox->toolTip().left(25), "Not for a grayscale image");
}

TEST_F(ColorGroupWindow, AddedChartsTurnColourManagementOffAndTaggedImagesWarnInCalibrationMode) {
    ASSERT_TRUE(open());
    const std::optional<fs::path> charts = TestChartLibrary::userChartsFolder();
    ASSERT_TRUE(charts);
    // All three files have the same kind of pixels. What makes two of them charts is the folder
    // they lie in, and the photo from outside it is the "other image" in the message.
    add({rgbTIFF(files.path() / "photo.tif", std::nullopt), rgbTIFF(*charts / "Step Wedge.tif", std::nullopt),
         rgbTIFF(*charts / "Color Patches.tif", std::nullopt)});
    EXPECT_EQ(sheetLayout().pixelColorMode, PixelColorMode::unmanagedDeviceRGB);
    // The photograph beside the charts prints raw too, and the status line says so.
    EXPECT_EQ(controller->colorStatusText(),
              "“Step Wedge” is a test chart — Color Management set to Off (No Color Management) so it prints raw "
              "device values \u00b7 \u26a0\ufe0e with a test chart on it the whole sheet prints raw: the other image "
              "prints with no curve, no color management and no mirroring too");
    EXPECT_EQ(group().colorModePopUp->currentIndex(), 2);

    // Already unmanaged: nothing more is said. In Calibration Mode a tagged image warns once, then never.
    sheetLayout().ripCalibration = true;
    controller->colorSetStatusText("");
    // Button 0 with the suppression box ticked. The answer is used up by b.tif; c.tif would raise
    // the same alert if the suppression were not remembered.
    prompter.pushAlertResponse({0, true});
    add({rgbTIFF(files.path() / "b.tif", "Wide RGB"), rgbTIFF(*charts / "Again.tif", std::nullopt)});
    // "Again.tif" is a chart as well, but the sheet is already unmanaged, so nothing changes and
    // the cleared status line gets no chart message.
    EXPECT_EQ(controller->colorStatusText().find("is a test chart"), std::string::npos);
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "This image carries an embedded profile.");
    EXPECT_NE(prompter.alerts()[0].message.find("\n\nb.tif (Wide RGB)"), std::string::npos);
    add({rgbTIFF(files.path() / "c.tif", "Wide RGB")});
    EXPECT_EQ(prompter.alerts().size(), 1u);
}

TEST_F(ColorGroupWindow, AnInkSeparationTargetAddedWithAChartTurnsCalibrationModeOnOnARIPPrinter) {
    ASSERT_TRUE(open("QuadTone Studio", "QuadToneRIP 3.1"));
    sheetLayout().outputMode = SheetOutputMode::qtrPositive;
    const std::optional<fs::path> charts = TestChartLibrary::userChartsFolder();
    ASSERT_TRUE(charts);
    // The target lies outside the charts folder and has the same pixels as the chart, so its file
    // name is what marks it. When both kinds arrive together the target wins: the sheet goes to
    // Calibration Mode and the status line names the target, not the chart.
    add({rgbTIFF(files.path() / "Ink-Separation 8ch.tif", std::nullopt),
         rgbTIFF(*charts / "Step Wedge.tif", std::nullopt)});
    EXPECT_TRUE(sheetLayout().ripCalibration);
    EXPECT_EQ(sheetLayout().pixelColorMode, PixelColorMode::unmanagedDeviceRGB);
    // The question about raw ink data belongs to the user's own tick. Turning the mode on for a
    // recognised target asks nothing; the status line reports it instead.
    EXPECT_TRUE(prompter.alerts().empty());
    EXPECT_EQ(controller->colorStatusText(),
              "“Ink-Separation 8ch” is an ink-separation target — Calibration Mode on (unmanaged; prints in the RIP's "
              "calibration mode with no curve)");
    EXPECT_TRUE(group().calibrationModeCheckbox->isChecked());
}

TEST_F(ColorGroupWindow, SearchItemReselectsTheModeAndOpensThePicker) {
    ASSERT_TRUE(open("Studio P800"));
    choosePositive();
    print_layout_window::SheetLayoutColorManagement& g = group();
    choose(g.colorModePopUp, "Color — Printer Manages Color (normal)");
    // The presenter stores the callback instead of calling it, which stands for a picker that is
    // still open. The test can then check the state in between and answer later.
    std::function<void(const std::string&)> completion;
    int shown = 0;
    print_layout_window::setProfilePickerPresenter(
        [&](QWidget& sheetWindow, const std::vector<ICCProfileInfo>& profiles, const std::optional<std::string>&,
            const std::string& printer, std::function<void(const std::string&)> done) {
            ++shown;
            EXPECT_EQ(&sheetWindow, window);
            EXPECT_EQ(profiles.size(), 21u);
            EXPECT_EQ(printer, "Studio P800");
            completion = std::move(done);
        });
    choose(g.colorModePopUp, "Search All Profiles… (21)");
    EXPECT_EQ(shown, 1);
    // The search row is an action and not a mode, so the pop-up jumps back to the row of the
    // current mode, 1 for printer-managed colour.
    EXPECT_EQ(g.colorModePopUp->currentIndex(), 1);
    EXPECT_EQ(sheetLayout().pixelColorMode, PixelColorMode::printerManagedRGB);  // a cancel stops here

    const std::string chosen = (folders.user / "Paper 05.icm").string();
    completion(chosen);
    EXPECT_EQ(sheetLayout().pixelColorMode, PixelColorMode::appManagedRGB);
    EXPECT_EQ(sheetLayout().colorProfilePath, chosen);
    // The chosen profile is not among the printer's suggestions. It is shown because the pop-up
    // gained an item of its own for the layout's profile.
    EXPECT_EQ(g.colorModePopUp->currentText(), "Paper 05");

    // The picker needs a window, and a completion after the window closed does nothing.
    print_layout_window::SheetLayoutViewController unshown;
    unshown.view();
    unshown.colorManagement().openProfilePicker();
    EXPECT_EQ(shown, 1);
    // The callback outlives the window it was made for. It must notice that and do nothing, rather
    // than reach the deleted group.
    delete window;
    completion(chosen);
}

TEST_F(ColorGroupWindow, DomainAndProcessChangeProfilesAsOneStepOrTheDefaults) {
    ASSERT_TRUE(open());
    add({rgbTIFF(files.path() / "a.tif", std::nullopt), rgbTIFF(files.path() / "b.tif", std::nullopt)});
    const fs::path curveFile = files.path() / "curve.vlmc";
    TileProfile profile;
    profile.name = "Curve";
    profile.sourceURL = FileURL(curveFile);
    profile.curveDomain = CorrectionDomain::positive;
    auto& images = canvas().document().images;
    // Just one of the two images gets a profile. With both selected, this separates a change to
    // existing profiles from the creation of new ones.
    images[1].profile = profile;
    canvas().setSelection({images[0].id, images[1].id}, images[1].id);
    const std::size_t steps = undo()->undoCount();

    // Index 1 is the negative domain here, whereas index 1 of processKindChanged() is the positive
    // process. The image without a profile is skipped, and the new domain is also remembered for
    // the curve's file.
    group().didChangeCorrectionDomain(1);
    EXPECT_EQ(images[0].profile, std::nullopt);
    EXPECT_EQ(images[1].profile->curveDomain, CorrectionDomain::negative);
    EXPECT_EQ(CorrectionDomainMemory::domain(curveFile), CorrectionDomain::negative);
    EXPECT_EQ(undo()->undoCount(), steps + 1);
    EXPECT_EQ(undo()->undoActionName(), "Change Correction Domain");

    // The domain it already has: no step, the memory is still written.
    CorrectionDomainMemory::forget(curveFile);
    group().didChangeCorrectionDomain(1);
    EXPECT_EQ(undo()->undoCount(), steps + 1);
    EXPECT_EQ(CorrectionDomainMemory::domain(curveFile), CorrectionDomain::negative);

    undo()->undo();
    EXPECT_EQ(images[1].profile->curveDomain, CorrectionDomain::positive);

    // Process kind with only profile-less images selected: the document's defaults, no step.
    canvas().document().defaultProfile = profile;
    // The selected image has no profile to change, so the choice goes to the document: to its
    // default process kind and to the default profile as well. Defaults are not part of the undo
    // history.
    canvas().setSelection({images[0].id}, images[0].id);
    const std::size_t before = undo()->undoCount();
    group().processKindChanged(1);
    EXPECT_EQ(canvas().document().defaultProcessKind, ProcessKind::positive);
    EXPECT_EQ(canvas().document().defaultProfile->processKind, ProcessKind::positive);
    EXPECT_EQ(undo()->undoCount(), before);
    // With a profile in the selection: one "Change Process" step.
    canvas().setSelection({images[0].id, images[1].id}, images[1].id);
    // The selection now holds an image with a profile, so the same call edits that profile and
    // becomes undoable.
    group().processKindChanged(1);
    EXPECT_EQ(images[1].profile->processKind, ProcessKind::positive);
    EXPECT_EQ(undo()->undoActionName(), "Change Process");
    EXPECT_EQ(undo()->undoCount(), before + 1);
}

TEST_F(ColorGroupWindow, EditorChangesBecomeOneUndoStepBackToTheOpeningEdits) {
    ASSERT_TRUE(open());
    shell::Storyboards::setController(print_layout_window::ImageEditorViewController::storyboardName,
                                      print_layout_window::ImageEditorViewController::storyboardIdentifier,
                                      [] { return std::make_unique<FakeEditor>(); });
    // Not decoded yet: nothing opens.
    const fs::path late = rgbTIFF(files.path() / "late.tif", std::nullopt);
    // Placed through setImages() and not add(), so there is no wait for the decode and the editor
    // is asked for an image without pixels.
    PlacedImage undecoded{UUID::random(), FileURL(late)};
    canvas().setImages({undecoded});
    group().openImageEditor(undecoded.id);
    EXPECT_EQ(FakeEditor::last, nullptr);
    // Empties the sheet again, so that images[0] and images[1] below are the two files added next.
    canvas().setImages({});

    add({rgbTIFF(files.path() / "a.tif", std::nullopt), rgbTIFF(files.path() / "b.tif", std::nullopt)});
    auto& images = canvas().document().images;
    const UUID id = images[0].id;
    // A copy, because the edits in the document change while the editor is open and undo has to
    // lead back to these.
    const ImageEdits opening = images[0].edits;
    const std::size_t steps = undo()->undoCount();
    // "Edit Image…" of the image's context menu opens the editor for the anchor image.
    canvas().setSelection({id}, id);
    std::unique_ptr<QMenu> menu(controller->sheetView()->makeContextMenu(SheetCanvas::ContextMenu::image));
    QAction* edit = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Edit Image…") edit = action;
    ASSERT_NE(edit, nullptr);
    edit->trigger();
    menu.reset();  // a child of the canvas, which goes with the window below
    FakeEditor* editor = FakeEditor::last;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(canvas().selectedIDs(), ImageIDSet{id});
    EXPECT_EQ(editor->loaded, opening);
    EXPECT_EQ(editor->softProofEnabled, false);  // no profile, no ramps
    ASSERT_NE(group().editorWindow(), nullptr);
    EXPECT_EQ(group().editorWindow()->windowTitle(), "Edit Image");
    EXPECT_EQ(group().editorWindow()->size(), QSize(720, 640));

    // Ten changes, from 0.01 to 0.10, like a slider being dragged. Each reaches the image at once,
    // but together they add one undo step, and undoing it goes back to the opening edits and not
    // to 0.09.
    for (int i = 1; i <= 10; ++i) {
        ImageEdits edits = opening;
        edits.brightness = 0.01 * i;
        editor->onChange(edits);
    }
    EXPECT_DOUBLE_EQ(images[0].edits.brightness, 0.1);
    EXPECT_EQ(undo()->undoCount(), steps + 1);
    EXPECT_EQ(undo()->undoActionName(), "Edit Image");
    undo()->undo();
    EXPECT_EQ(images[0].edits, opening);

    // A first change that leaves the image as it is records nothing in that editor.
    group().openImageEditor(images[1].id);
    FakeEditor* second = FakeEditor::last;
    const std::size_t now = undo()->undoCount();
    // Reports the edits the image already has. The following change to 0.3 still reaches the
    // image, but the editor's one chance to record a step is gone, so the undo count stays the
    // same.
    second->onChange(images[1].edits);
    ImageEdits brighter = images[1].edits;
    brighter.brightness = 0.3;
    second->onChange(brighter);
    EXPECT_EQ(undo()->undoCount(), now);
    EXPECT_DOUBLE_EQ(images[1].edits.brightness, 0.3);

    // Deleted meanwhile: later edits change nothing.
    const std::vector<PlacedImage> remaining{images[0]};
    canvas().setImages(remaining);
    second->onChange(opening);
    EXPECT_EQ(canvas().document().images, remaining);

    // The print layout window closed: its editors' changes go nowhere.
    group().openImageEditor(images[0].id);
    FakeEditor* third = FakeEditor::last;
    delete window;
    // The callback is called after its window is gone. It has to detect this by itself, since the
    // test still holds the editor and can call it at any time.
    third->onChange(brighter);
    EXPECT_TRUE(printLayoutWindows().empty());
}

// A window without the colour group's widgets, or before its canvas exists: every routine is a no-op.
class BareHost : public print_layout_window::ColorManagementHost {
public:
    // Empty at first. The test fills it in halfway through to get from "no canvas" to "a canvas
    // but no controls".
    std::unique_ptr<print_layout_window::SheetCanvasWidget> canvas;
    printing::PrintTicket ticket;
    // Counts the status line updates, which shows whether a routine got past its checks: without a
    // canvas it has to stay at 0.
    int statusUpdates = 0;
    print_layout_window::SheetCanvasWidget* colorCanvas() override { return canvas.get(); }
    printing::PrintTicket& colorPrintInfo() override { return ticket; }
    print_layout::SheetLayoutVLMDomain* colorPrintDomain() override { return nullptr; }
    // Reports the view as loaded, so the routines cannot leave early for that reason and have to
    // cope with the missing canvas and widgets themselves.
    bool colorViewLoaded() const override { return true; }
    QWidget* colorWindow() override { return nullptr; }
    void colorApplyOutputMode(SheetOutputMode) override {}
    void colorUpdateStatusLine() override { ++statusUpdates; }
    void colorSetStatusText(const std::string&) override {}
    void colorReloadImageTable() override {}
};

TEST(ColorGroupWithoutControls, RoutinesSkipMissingWidgetsAndAMissingCanvas) {
    testing_support::IsolatedHome home;
    BareHost host;
    print_layout_window::SheetLayoutColorManagement group(host);
    group.ticketServices = std::make_shared<jobtests::FakeTicketServices>();
    // No canvas: nothing to act on.
    group.rebuildColorPopUps();
    group.applyCalibrationMode(true);
    group.didChangeCorrectionDomain(0);
    group.processKindChanged(1);
    group.editSelected();
    group.assignProfileToSelection(TileProfile{}, UUID::random());
    EXPECT_EQ(host.statusUpdates, 0);

    // A canvas but no pop-up: the pop-ups are neither built nor synced, the actions change nothing.
    host.canvas = std::make_unique<print_layout_window::SheetCanvasWidget>();
    // A copy to compare with, so that a change to any field of the layout by one of the slots is
    // noticed.
    const SheetLayout before = host.canvas->canvas().document().layout;
    group.rebuildColorPopUps();
    group.syncColorManagementControls();
    group.colorModeChanged();
    group.colorIntentChanged();
    group.bitDepthChanged();
    group.advancedBWChanged();
    group.calibrationModeChanged();
    EXPECT_EQ(host.canvas->canvas().document().layout, before);
    // Calibration Mode without a print domain still works on the layout.
    group.applyCalibrationMode(true);
    EXPECT_TRUE(host.canvas->canvas().document().layout.ripCalibration);
    EXPECT_EQ(host.canvas->canvas().document().layout.pixelColorMode, PixelColorMode::unmanagedDeviceRGB);
    group.applyCalibrationMode(false);
    EXPECT_FALSE(host.canvas->canvas().document().layout.ripCalibration);
    // There is no print domain to remember the earlier colour path, so the sheet stays unmanaged
    // after switching off. With a domain the path would be restored.
    EXPECT_EQ(host.canvas->canvas().document().layout.pixelColorMode, PixelColorMode::unmanagedDeviceRGB);
}

TEST_F(ColorGroupWindow, APositiveSheetHandsTheDefaultProfilesRampsToTheEditor) {
    ASSERT_TRUE(open());
    shell::Storyboards::setController(print_layout_window::ImageEditorViewController::storyboardName,
                                      print_layout_window::ImageEditorViewController::storyboardIdentifier,
                                      [] { return std::make_unique<FakeEditor>(); });
    add({rgbTIFF(files.path() / "a.tif", std::nullopt)});
    TileProfile own;
    own.name = "Own";
    // The image's ramps fill the first list and the default's the second, so the two can be told
    // apart by the comparison below. On a positive the editor gets the sheet default's ramps even
    // though the image has a profile of its own.
    own.ramps = SoftProofRamps{{CIELab{50, 0, 0}}, {}};
    TileProfile sheetDefault;
    sheetDefault.name = "Default";
    sheetDefault.ramps = SoftProofRamps{{}, {CIELab{90, 0, 0}, CIELab{10, 0, 0}}};
    canvas().document().images[0].profile = own;
    canvas().document().defaultProfile = sheetDefault;
    sheetLayout().outputMode = SheetOutputMode::qtrPositive;
    group().openImageEditor(canvas().document().images[0].id);
    ASSERT_NE(FakeEditor::last, nullptr);
    EXPECT_EQ(FakeEditor::last->ramps, sheetDefault.ramps);
    // The default profile has ramps, so the soft-proof segment is enabled, unlike in the editor
    // test without profiles.
    EXPECT_EQ(FakeEditor::last->softProofEnabled, true);

    // Without a factory no editor opens.
    shell::Storyboards::setController(print_layout_window::ImageEditorViewController::storyboardName,
                                      print_layout_window::ImageEditorViewController::storyboardIdentifier,
                                      [] { return std::unique_ptr<shell::ViewControllerBase>(); });
    // The window of the first editor is still open. Failing to create a second one must leave it
    // in place as the current editor window.
    QWidget* before = group().editorWindow();
    group().openImageEditor(canvas().document().images[0].id);
    EXPECT_EQ(group().editorWindow(), before);
}

// A new predictor target rebuilds the RIP positive's quad profile; the open editor soft-proofs with its ramps
// from then on. Other objects, other output modes and a closed editor change nothing.
TEST_F(ColorGroupWindow, ANewPredictorTargetReachesTheOpenEditor) {
    // Needed before open(), because the quad profile and its predictor target belong to the print
    // domain.
    curvefiles_test::ScopedDomainFactory factory;
    ASSERT_TRUE(open("QuadTone Studio", "QuadToneRIP 3.1"));
    shell::Storyboards::setController(print_layout_window::ImageEditorViewController::storyboardName,
                                      print_layout_window::ImageEditorViewController::storyboardIdentifier,
                                      [] { return std::make_unique<FakeEditor>(); });
    add({rgbTIFF(files.path() / "a.tif", std::nullopt)});
    ASSERT_NE(controller->vlmDomain(), nullptr);
    controller->applyOutputMode(SheetOutputMode::qtrPositive);
    group().openImageEditor(canvas().document().images[0].id);
    ASSERT_NE(FakeEditor::last, nullptr);
    EXPECT_EQ(FakeEditor::last->ramps, std::nullopt) << "the quad profile has no target yet";

    auto& center = platform::NotificationCenter::defaultCenter();
    const char* name = print_layout::SheetLayoutVLMDomain::didUpdatePredictorTargetNotification;
    const std::vector<CIELab> target{{95, 0, 1}, {50, 1, 2}, {15, 2, 3}};
    // Two payloads that must be ignored: an empty ramp, and a value of another type, which the
    // receiver has to tell from a list of Lab colours before it uses it.
    center.post(name, std::vector<CIELab>{});
    center.post(name, std::string("not a ramp"));
    EXPECT_EQ(FakeEditor::last->ramps, std::nullopt);
    center.post(name, target);
    // The target goes into the second list, the one used for a positive; the first stays empty.
    // Both the sheet's default profile and the open editor have to receive the same ramps.
    const SoftProofRamps expected{{}, target};
    ASSERT_TRUE(canvas().document().defaultProfile);
    EXPECT_EQ(canvas().document().defaultProfile->ramps, expected);
    EXPECT_EQ(FakeEditor::last->ramps, expected);

    // The notification is broadcast to whoever listens, so the window has to check its own output
    // mode before it takes the target over.
    controller->applyOutputMode(SheetOutputMode::positivePrint);
    center.post(name, std::vector<CIELab>{{80, 0, 0}, {20, 0, 0}});
    EXPECT_EQ(FakeEditor::last->ramps, expected) << "not a RIP positive: nothing changes";

    controller->applyOutputMode(SheetOutputMode::qtrPositive);
    // Deleting the window clears editorWindow(), so the group does not keep a pointer to it. The
    // next target still updates the default profile, which does not depend on an open editor.
    delete group().editorWindow();
    ASSERT_EQ(group().editorWindow(), nullptr);
    center.post(name, std::vector<CIELab>{{90, 0, 0}, {10, 0, 0}});  // no editor to reach
    EXPECT_EQ(canvas().document().defaultProfile->ramps, (SoftProofRamps{{}, {{90, 0, 0}, {10, 0, 0}}}));
}

// The image that was clicked decides the scope. If it belongs to the selection, the whole
// selection gets the profile; if not, only that image does, and the undo name changes from "Assign
// Profiles" to "Assign Profile".
TEST_F(ColorGroupWindow, AssigningAProfileChangesTheSelectionHoldingTheImageElseTheImage) {
    ASSERT_TRUE(open());
    add({rgbTIFF(files.path() / "a.tif", std::nullopt), rgbTIFF(files.path() / "b.tif", std::nullopt),
         rgbTIFF(files.path() / "c.tif", std::nullopt), rgbTIFF(files.path() / "d.tif", std::nullopt)});
    auto& images = canvas().document().images;
    canvas().setSelection({images[0].id, images[1].id, images[2].id}, images[2].id);
    TileProfile profile;
    profile.name = "Baryta";

    // Names the middle image, not the anchor images[2], to show that membership in the selection
    // is enough.
    group().assignProfileToSelection(profile, images[1].id);
    EXPECT_EQ(undo()->undoActionName(), "Assign Profiles");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(images[i].profile, profile);
    EXPECT_EQ(images[3].profile, std::nullopt);

    group().assignProfileToSelection(profile, images[3].id);
    EXPECT_EQ(undo()->undoActionName(), "Assign Profile");
    EXPECT_EQ(images[3].profile, profile);

    // Nothing for no id or an id not on the sheet; "Assign Profile…" needs a print domain.
    const std::size_t steps = undo()->undoCount();
    // An empty profile would remove the assignment, so a routine that ignored the missing or
    // unknown id would be caught by the check on images[0] at the end.
    group().assignProfileToSelection(std::nullopt, std::nullopt);
    group().assignProfileToSelection(std::nullopt, UUID::random());
    group().assignProfile(nullptr);
    EXPECT_EQ(undo()->undoCount(), steps);
    EXPECT_EQ(images[0].profile, profile);
}

// Checks nothing beyond opening the window and choosing the profile; it keeps a picture to look
// at. The RIP type with a positive and a profile shows the group with the intent controls in use.
TEST_F(ColorGroupWindow, Screenshot) {
    ASSERT_TRUE(open("Studio P800", "QuadToneRIP 3.1"));
    add({rgbTIFF(files.path() / "a.tif", std::nullopt, 1200, 800)});
    choose(group().colorModePopUp, "P800 Matte");
    controller->applyOutputMode(SheetOutputMode::positivePrint);
    group().syncColorManagementControls();
    window->adjustSize();
    // Lets the new size and the queued repaints take effect before the picture is taken.
    QApplication::processEvents();
    testing_support::keepScreenshot(*window, "print-layout-color-management");
}

}  // namespace
