// What the print layout window's printer, paper and preset controls show and decide, without a display.
#include "app/print_layout/printer_paper_rules.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace sheet;

namespace {

using curvefiles::PrinterDriverKind;
using curvefiles::PrinterEntry;
using print_layout::PrinterPaperRules::PrinterMenuLine;
namespace Rules = print_layout::PrinterPaperRules;

// The driver text is built from the name, so the tooltip check can expect "driver of Plain" for a
// printer called Plain. A printer is online unless the caller passes false.
PrinterEntry printer(const std::string& name, PrinterDriverKind kind, bool online = true) {
    return {name, "driver of " + name, kind, online};
}

// The lines as short texts: "name", "name (detail)", "---", "[header]"; disabled items are marked "!".
std::vector<std::string> shown(const std::vector<PrinterMenuLine>& lines) {
    std::vector<std::string> texts;
    for (const PrinterMenuLine& line : lines) {
        switch (line.kind) {
            case PrinterMenuLine::Kind::separator:
                texts.push_back("---");
                break;
            case PrinterMenuLine::Kind::header:
                // The mark follows the closing bracket, so a header that cannot be chosen reads
                // "[Offline]!".
                texts.push_back("[" + line.title + "]" + (line.enabled ? "" : "!"));
                break;
            case PrinterMenuLine::Kind::item:
                // Title, detail and mark come in that order: "Gone" with the detail "not
                // available" gives "Gone (not available)". Since a disabled item would end in "!",
                // an expected text without the mark also asserts that the item is enabled.
                texts.push_back(line.title + (line.detail.empty() ? "" : " (" + line.detail + ")") +
                                (line.enabled ? "" : "!"));
                break;
        }
    }
    return texts;
}

// A case compares the whole menu as one list, so a misplaced separator fails just as a wrong name
// does. In the first case QTR and Piezo have no separator between them because they share a group,
// and they lead the menu although Plain and RIP stand ahead of them in the input.
TEST(PrinterMenuRules, ListsAsThePopUpShowsThem) {
    const auto qtr = printer("QTR", PrinterDriverKind::quadToneRIP("3.1"));
    const auto rip = printer("RIP", PrinterDriverKind::pellorRIP(std::nullopt));
    const auto piezo = printer("Piezo", PrinterDriverKind::piezography());
    const auto plain = printer("Plain", PrinterDriverKind::standard());
    const auto sleepy = printer("Sleepy", PrinterDriverKind::standard(), false);
    const auto sleepyRip = printer("Sleepy RIP", PrinterDriverKind::pellorRIP(std::nullopt), false);
    const struct {
        const char* what;
        std::vector<PrinterEntry> printers;
        std::string current;
        std::vector<std::string> expected;
    } cases[] = {
        {"groups in driver order, each in list order",
         {plain, rip, qtr, piezo},
         "Plain",
         {"QTR", "Piezo", "---", "RIP", "---", "Plain"}},
        {"a removed printer stays first", {plain}, "Gone", {"Gone (not available)", "---", "Plain"}},
        {"only offline printers: no separator before the header",
         {sleepy, sleepyRip},
         "",
         {"[Offline]!", "Sleepy RIP", "---", "Sleepy"}},
        {"online, then offline under its header", {plain, sleepy}, "Plain", {"Plain", "---", "[Offline]!", "Sleepy"}},
        {"no printers at all", {}, "", {"[No printers installed]!"}},
        {"no printers, the current one gone", {}, "Gone", {"Gone (not available)", "---", "[No printers installed]!"}},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(Rules::printerMenu(c.printers, c.current)), c.expected) << c.what;

    // The short texts carry no tooltip, so it is checked here on the items themselves. The count
    // is asserted first because items[0] must exist.
    const auto items = Rules::printerItems({plain});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].toolTip, "driver of Plain");
}

printing::PrintTicket ticket(std::string name, double width, double height, bool landscape = false) {
    printing::PrintTicket made;
    made.printer.displayName = "P800";
    made.paper.keyword = name;
    made.paper.localizedName = name;
    made.paper.width = width;
    made.paper.height = height;
    // The margins are 18 points at the sides and 36 at top and bottom, which leaves {18, 36, 576,
    // 720} on Letter. Two different margins make swapped axes show when the paper is turned.
    made.paper.imageable = {18, 36, width - 36, height - 72};
    // Width and height stay portrait even on a landscape ticket. The rules under test do the
    // turning.
    if (landscape) made.orientation = printing::PageOrientation::landscape;
    return made;
}

TEST(PaperRules, TitlesAndTurnsThePaper) {
    // At 72 points to the inch, 612 × 792 is 8.5 × 11 in. With both names empty the title falls
    // back to "Custom".
    EXPECT_EQ(Rules::paperTitle(ticket("", 612, 792)), "Custom \u00B7 8.5 \u00D7 11 in");
    // 842 / 72 is 11.694 and 595 / 72 is 8.2639, shown with four significant digits. The long side
    // comes first because the ticket is landscape.
    EXPECT_EQ(Rules::paperTitle(ticket("A4", 595, 842, true)), "A4 \u00B7 11.69 \u00D7 8.264 in");

    // Landscape: the portrait bottom edge becomes the left edge.
    const auto turned = ticket("Letter", 612, 792, true);
    EXPECT_EQ(Rules::orientedPaperSize(turned), (PageSize{792, 612}));
    // Origin and size must swap together. With the size left as 576 × 720, the area would run past
    // the 612 points that the turned page is high.
    EXPECT_EQ(Rules::orientedImageableBounds(turned), (PageRect{36, 18, 720, 576}));
    EXPECT_EQ(Rules::orientedImageableBounds(ticket("Letter", 612, 792)), (PageRect{18, 36, 576, 720}));
    // A printable area without size is the whole paper.
    auto bare = ticket("Letter", 612, 792);
    bare.paper.imageable = {};
    EXPECT_EQ(Rules::orientedImageableBounds(bare), (PageRect{0, 0, 612, 792}));
}

TEST(PaperRules, OffersTheRememberedPaperOnlyWhenItDiffers) {
    print_layout::PaperMemory::Entry a4{"P800", "A4", "A4", 595, 842};
    EXPECT_EQ(Rules::rememberedPaperOffer(a4, ticket("A4", 595, 842), "P800"), std::nullopt);
    // Without names, sizes within a point match.
    print_layout::PaperMemory::Entry unnamed{"P800", std::nullopt, std::nullopt, 612.5, 791.2};
    // The differences are 0.5 and 0.8 points, both below one, so the sheet counts as the
    // remembered paper and nothing is offered.
    EXPECT_EQ(Rules::rememberedPaperOffer(unnamed, ticket("", 612, 792), "P800"), std::nullopt);

    const auto offer = Rules::rememberedPaperOffer(a4, ticket("US Letter", 612, 792), "P800");
    // The assertion ends the test on an empty offer, which the lines below would otherwise
    // dereference.
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->message, "Use the last paper for this printer?");
    EXPECT_EQ(offer->informative, "The last sheet printed on \u201CP800\u201D was A4. The current sheet is US Letter.");
    EXPECT_EQ(offer->buttons, (std::vector<std::string>{"Use A4", "Keep US Letter"}));

    const auto sizes = Rules::rememberedPaperOffer(unnamed, ticket("", 595, 842), "P800");
    ASSERT_TRUE(sizes);
    // Neither side has a name here, so sizes take their place on the buttons: 612.5 / 72 is 8.507
    // and 791.2 / 72 is 10.99.
    EXPECT_EQ(sizes->buttons, (std::vector<std::string>{"Use 8.507 \u00D7 10.99 in", "Keep 8.264 \u00D7 11.69 in"}));
}

TEST(PaperRules, WarnsAboutGenericDriversByType) {
    EXPECT_FALSE(Rules::genericDriverWarning("P800", "Vendor Photo 900"));
    EXPECT_FALSE(Rules::genericDriverWarning("P800", ""));
    // The match ignores case and finds the words inside a longer text, as in "Vendor X, IPP
    // Everywhere". An empty driver type, checked above, gives no warning.
    for (const char* type : {"Vendor X, IPP Everywhere", "AirPrint 1.7", "ipp everywhere", "AIRPRINT"}) {
        const auto warning = Rules::genericDriverWarning("Office", type);
        ASSERT_TRUE(warning) << type;
        EXPECT_EQ(warning->message, "This queue uses the generic driverless (AirPrint / IPP Everywhere) driver");
        // rfind with position 0 can match at the start alone, so this is a "begins with" test that
        // leaves the rest of the wording free.
        EXPECT_EQ(warning->informative.rfind(std::string("\u201COffice\u201D (") + type + ") exposes almost", 0), 0u);
        EXPECT_NE(warning->informative.find("output.\n\nFor accurate prints"), std::string::npos);
    }
}

TEST(PresetRules, DispatchesByTheChosenTitle) {
    EXPECT_EQ(Rules::presetChoice(std::nullopt), Rules::PresetChoice::nothing);
    EXPECT_EQ(Rules::presetChoice("Media Preset…"), Rules::PresetChoice::nothing);
    EXPECT_EQ(Rules::presetChoice("Save Current Settings as Preset…"), Rules::PresetChoice::save);
    // A title that is neither the heading nor the save command is taken as the name of a preset.
    EXPECT_EQ(Rules::presetChoice("Matte"), Rules::PresetChoice::apply);
}

TEST(PresetRules, RecordsAndRestoresTheColourChoice) {
    const platform::TemporaryDirectory folder("preset-colour");
    const std::filesystem::path profile = folder.path() / "Paper.icc";
    // The file has to exist, since applying a choice looks for it on disk; its content is no real
    // profile. The temporary stream closes at the end of the statement, so the text is written
    // before the checks.
    std::ofstream(profile) << "icc";

    SheetLayout layout;
    layout.pixelColorMode = PixelColorMode::appManagedRGB;
    layout.colorProfilePath = profile.string();
    layout.colorIntent = PellorRenderingIntent::perceptual;
    EXPECT_EQ(Rules::colorChoice(layout), (Rules::ColorChoice{profile.string(), "perceptual"}));
    // Path and intent stay set on the layout from here on. The results below therefore show that
    // the mode alone decides whether they are recorded.
    layout.pixelColorMode = PixelColorMode::printerManagedRGB;
    EXPECT_EQ(Rules::colorChoice(layout), (Rules::ColorChoice{"Printer Managed", std::nullopt}));
    layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
    EXPECT_EQ(Rules::colorChoice(layout), (Rules::ColorChoice{"No Color Management", std::nullopt}));
    layout.pixelColorMode = PixelColorMode::grayGamma22;
    EXPECT_EQ(Rules::colorChoice(layout), Rules::ColorChoice{});

    const struct {
        const char* what;
        std::optional<std::string> profile, intent;
        PixelColorMode mode;
        std::optional<std::string> path;
        PellorRenderingIntent intentAfter;
        std::optional<std::string> missing;
    } cases[] = {
        // Grayscale keeps the profile path for a later switch back.
        {"grayscale", std::nullopt, std::nullopt, PixelColorMode::grayGamma22, "/kept.icc",
         PellorRenderingIntent::relativeColorimetric, std::nullopt},
        {"printer managed", "Printer Managed", std::nullopt, PixelColorMode::printerManagedRGB, std::nullopt,
         PellorRenderingIntent::relativeColorimetric, std::nullopt},
        {"unmanaged", "No Color Management", std::nullopt, PixelColorMode::unmanagedDeviceRGB, std::nullopt,
         PellorRenderingIntent::relativeColorimetric, std::nullopt},
        {"a profile", profile.string(), "saturation", PixelColorMode::appManagedRGB, profile.string(),
         PellorRenderingIntent::saturation, std::nullopt},
        {"an unknown intent is left", profile.string(), "vivid", PixelColorMode::appManagedRGB, profile.string(),
         PellorRenderingIntent::relativeColorimetric, std::nullopt},
        {"a removed profile", (folder.path() / "Gone.icc").string(), "perceptual", PixelColorMode::printerManagedRGB,
         std::nullopt, PellorRenderingIntent::relativeColorimetric, "Gone.icc"},
        {"a folder is no profile", folder.path().string(), std::nullopt, PixelColorMode::printerManagedRGB,
         std::nullopt, PellorRenderingIntent::relativeColorimetric, folder.path().filename().string()},
    };
    // The layout starts fresh as app managed with "/kept.icc", so a kept path can be told from a
    // cleared one. For the removed profile the mode falls back to printer managed, the path is
    // cleared, the intent "perceptual" is not taken over, and "Gone.icc" is returned as the
    // missing name.
    for (const auto& c : cases) {
        SheetLayout target;
        target.pixelColorMode = PixelColorMode::appManagedRGB;
        target.colorProfilePath = "/kept.icc";
        const auto applied = Rules::applyColorChoice(target, c.profile, c.intent);
        EXPECT_EQ(target.pixelColorMode, c.mode) << c.what;
        EXPECT_EQ(target.colorProfilePath, c.path) << c.what;
        EXPECT_EQ(target.colorIntent, c.intentAfter) << c.what;
        EXPECT_EQ(applied.missingProfileFileName, c.missing) << c.what;
    }
}

TEST(PresetRules, NamesAndAlertTexts) {
    // The order of preference is the current preset's name, then the paper's name, then the fixed
    // text.
    EXPECT_EQ(Rules::suggestedPresetName("Matte", ticket("A4", 595, 842)), "Matte");
    EXPECT_EQ(Rules::suggestedPresetName(std::nullopt, ticket("A4", 595, 842)), "A4");
    EXPECT_EQ(Rules::suggestedPresetName(std::nullopt, ticket("", 595, 842)), "New Preset");

    // Each reason becomes a bullet line of its own between the preset's name and the closing
    // sentence.
    const auto drift = Rules::driftQuestion(
        "Matte",
        {"Paper was \"A4\", the ticket now reads \"B5\".", "Printer \"P\" is not available on this computer."});
    EXPECT_EQ(drift.message, "Preset no longer matches its saved record");
    EXPECT_EQ(drift.informative,
              "\u201CMatte\u201D:\n\n\u2022 Paper was \"A4\", the ticket now reads \"B5\".\n\u2022 Printer \"P\" is "
              "not available on this computer.\n\nApplying it may print with the wrong settings.");
    // The order of the buttons is part of the rule: here "Cancel" leads, while the delete question
    // below puts "Delete" first.
    EXPECT_EQ(drift.buttons, (std::vector<std::string>{"Cancel", "Apply Anyway"}));
    EXPECT_EQ(Rules::replaceQuestion("Matte").message, "Replace \u201CMatte\u201D?");
    EXPECT_EQ(Rules::deleteQuestion("Matte").buttons, (std::vector<std::string>{"Delete", "Cancel"}));
}

}  // namespace
