// The print layout window's printer, paper, orientation and media-preset controls, the print-settings sync,
// mirroring and the Print item, driven offscreen on the window Window ▸ Print Layout… opens: presets in a real
// store file, queues of the private print server (under make test), a scripted prompter and page set-up panel.
#include "tests/app/print_layout_window/print_layout_window_support.h"

#include "app/curvefiles/print_layout_fakes.h"
#include "app/jobs/pellor_store.h"
#include "app/print_layout/media_preset_capture.h"
#include "app/print_layout/paper_memory.h"
#include "platform/printing/print_operation.h"
#include "platform/prompter.h"
#include "platform/qt/action_router.h"
#include "platform/qt/window_undo_manager.h"
#include "platform/settings.h"
#include "platform/tool_runner.h"

#include "support/screenshot.h"
#include "tests/app/print_layout/layout_test_support.h"

#include <QAccessible>
#include <QPushButton>
#include <QStandardItemModel>

#include <atomic>
#include <set>

#include <fstream>
#include <regex>

#include <unistd.h>

using namespace documents;
using namespace jobs;
using namespace print_layout;
using namespace sheet;
using namespace shell;

namespace {

using print_layout_test::PrintLayoutWindow;
namespace fs = std::filesystem;

class PrintLayoutPrinting : public PrintLayoutWindow {
protected:
    PrintLayoutPrinting() : scoped(prompter) {
        store.configure("PellorDN", folder.path() / "store.sqlite");
        window = openFromMenu();
        controller = window ? print_layout_test::controllerOf(window) : nullptr;
        if (controller) controller->printerPaper().presetDatabase = [this] { return store.database(); };
    }
    // The windows go before the store their controllers read.
    ~PrintLayoutPrinting() override { print_layout_test::deletePrintLayoutWindows(); }

    SheetLayout& sheetLayout() { return controller->sheetView()->canvas().document().layout; }
    printing::PrintTicket& ticket() { return controller->printInfo(); }

    static QStringList titles(const QComboBox* popUp) {
        QStringList shown;
        for (int index = 0; index < popUp->count(); ++index)
            shown << (popUp->itemData(index, Qt::AccessibleDescriptionRole).toString() == "separator"
                          ? QStringLiteral("---")
                          : popUp->itemText(index));
        return shown;
    }
    static QStringList titles(const QMenu* menu) {
        QStringList shown;
        for (const QAction* item : menu->actions())
            shown << (item->isSeparator() ? QStringLiteral("---") : ShellMenus::visibleTitle(item->text()));
        return shown;
    }
    static void choose(QComboBox* popUp, int index) {
        ASSERT_GE(index, 0);
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);
    }
    static void choose(QComboBox* popUp, const QString& title) { choose(popUp, popUp->findText(title)); }

    QMenu* presetMenu() { return controller->printerPaper().mediaPresetPopUp()->menu(); }
    void choosePreset(const QString& title, QMenu* menu = nullptr) {
        QAction* item = ShellMenus::itemTitled(menu ? menu : presetMenu(), title);
        ASSERT_NE(item, nullptr) << title.toStdString();
        item->trigger();
        QApplication::processEvents();  // the old menu items go once the chosen one returned
    }
    QMenu* deleteMenu() {
        QAction* item = ShellMenus::itemTitled(presetMenu(), "Delete Preset");
        return item ? item->menu() : nullptr;
    }
    std::int64_t presetRows() {
        return store.database()->query("SELECT count(*) AS n FROM presets").front().integer("n").value_or(-1);
    }
    std::size_t undoSteps() const {
        const platform::UndoManager* manager = qt::windowUndoManager(controller->sheetView());
        return manager ? manager->undoCount() : 0;
    }
    std::size_t alertCount() const { return prompter.alerts().size(); }
    platform::AlertRequest lastAlert() const { return prompter.alerts().back(); }
    // Saves the current settings under `typed` through the pop-up, answering the alerts that follow.
    void savePreset(const std::string& typed, std::vector<int> thenPress = {}) {
        prompter.pushAlertResponse({0, false, {typed}});
        for (int button : thenPress) prompter.pushAlertResponse({button});
        choosePreset("Save Current Settings as Preset…");
    }

    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped;
    PellorStore store;
    QWidget* window = nullptr;
    print_layout_window::SheetLayoutViewController* controller = nullptr;
};

// ---- the printer pop-up

TEST_F(PrintLayoutPrinting, ARemovedPrinterStaysFirstAndARefreshWhileOpenWaitsForTheClose) {
    ASSERT_TRUE(controller);
    QComboBox* printers = controller->printerPaper().printerPopUp();
    ASSERT_TRUE(printers);
    // The shared cache's answer to the window's first rebuild has come (it rebuilds once more).
    ASSERT_TRUE(QTest::qWaitFor([] { return !printing::PrinterStatusCache::shared().isRefreshing(); }, 10000));
    QApplication::processEvents();
    // A cache whose first answer is new: its completion rebuilds the pop-up.
    std::atomic<int> asked{0};
    controller->printerPaper().printerStatusCache = printing::PrinterStatusCache::make([&asked] {
        ++asked;
        return std::optional<std::set<std::string>>(std::set<std::string>{"Somewhere Offline"});
    });
    ticket().printer = {"gone-queue", "Gone Printer", ""};
    controller->printerPaper().menuWillOpen();
    controller->printerPaper().rebuildPrinterMenu();
    EXPECT_EQ(printers->itemText(0), "Gone Printer  (not available)");
    EXPECT_EQ(printers->itemData(0, Qt::UserRole + 1).toString(), "not available");
    EXPECT_EQ(titles(printers).value(1), "---");
    EXPECT_EQ(printers->currentIndex(), 0);

    // The refresh answers while the menu is open: only remembered.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return controller->printerPaper().printerMenuNeedsRebuild &&
                   !controller->printerPaper().printerStatusCache->isRefreshing();
        },
        10000));
    ticket().printer = {"other-queue", "Other Gone", ""};
    EXPECT_EQ(printers->itemText(0), "Gone Printer  (not available)");
    controller->printerPaper().menuDidClose();
    EXPECT_FALSE(controller->printerPaper().printerMenuNeedsRebuild);
    EXPECT_EQ(printers->itemText(0), "Other Gone  (not available)");
    // The same offline set again: no further rebuild comes.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return asked >= 2 && !controller->printerPaper().printerStatusCache->isRefreshing(); }, 10000));
    ticket().printer = {"third-queue", "Third", ""};
    QApplication::processEvents();
    EXPECT_EQ(printers->itemText(0), "Other Gone  (not available)");
}

// ---- paper, orientation, page set-up

TEST_F(PrintLayoutPrinting, PageSetUpTurnsTheSheetLandscapeAndACancelChangesNothing) {
    ASSERT_TRUE(controller);
    QComboBox* paper = controller->printerPaper().paperSizePopUp();
    ticket().paper = {"Letter", "", 612, 792, {18, 36, 576, 720}};
    ticket().orientation = printing::PageOrientation::portrait;
    controller->printerPaper().syncPageFromPrintInfo();
    EXPECT_EQ(titles(paper), (QStringList{"Custom \u00B7 8.5 \u00D7 11 in", "---", "Page Setup…"}));
    const SheetLayout before = sheetLayout();
    EXPECT_EQ(before.imageableBounds, (PageRect{18, 36, 576, 720}));

    // Cancelled: the sheet and the controls stay.
    prompter.pushPrintPanelResponse({false, std::nullopt});
    choose(paper, "Page Setup…");
    const auto requests = prompter.requests();
    const auto* asked = std::get_if<platform::PrintPanelRequest>(&requests.back());
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->showsPaperSize && asked->showsOrientation);
    EXPECT_EQ(printing::PrintTicket::decode(asked->ticket), ticket());
    EXPECT_EQ(sheetLayout(), before);
    EXPECT_EQ(paper->currentIndex(), 0);
    EXPECT_EQ(controller->printerPaper().orientationControl()->selectedSegment(), 0);

    // Landscape from the panel: the sheet turns and the canvas is fitted anew.
    controller->sheetView()->canvas().zoomMode = SheetZoomMode::printSize;
    controller->sheetView()->canvas().updateFrameForZoom();
    const QSize portraitFrame = controller->sheetView()->size();
    printing::PrintTicket turned = ticket();
    turned.orientation = printing::PageOrientation::landscape;
    prompter.pushPrintPanelResponse({true, turned.encoded()});
    choose(paper, "Page Setup…");
    EXPECT_EQ(sheetLayout().orientation, PaperOrientation::landscape);
    EXPECT_EQ(sheetLayout().paperSize, (PageSize{792, 612}));
    EXPECT_EQ(sheetLayout().imageableBounds, (PageRect{36, 18, 720, 576}));
    EXPECT_EQ(controller->printerPaper().orientationControl()->selectedSegment(), 1);
    EXPECT_EQ(paper->itemText(0), "Custom \u00B7 11 \u00D7 8.5 in");
    EXPECT_GT(controller->sheetView()->width(), portraitFrame.width());
    EXPECT_EQ(undoSteps(), 0);

    // The orientation switch turns it back.
    controller->printerPaper().orientationControl()->setSelectedSegment(0);
    emit controller->printerPaper().orientationControl()->activated(0);
    EXPECT_EQ(sheetLayout().paperSize, (PageSize{612, 792}));
    EXPECT_EQ(ticket().orientation, printing::PageOrientation::portrait);
}

TEST_F(PrintLayoutPrinting, MirroringAPositiveSheetWritesOnlyItsOwnKeyWithoutUndo) {
    ASSERT_TRUE(controller);
    controller->applyOutputMode(SheetOutputMode::positivePrint);
    QCheckBox* mirror = controller->form().mirrorImagesCheckbox ? controller->form().mirrorImagesCheckbox.data()
                                                                : controller->fallbackMirrorCheckbox();
    ASSERT_TRUE(mirror);
    const bool negativeBefore = sheetLayout().mirrorDefault;
    mirror->click();
    const platform::Settings& settings = platform::Settings::standard();
    EXPECT_EQ(settings.boolValue("SheetLayoutMirrorPositives"), std::optional(mirror->isChecked()));
    EXPECT_EQ(settings.boolValue("SheetLayoutMirrorNegatives"), std::nullopt);
    EXPECT_EQ(sheetLayout().mirrorPositive, mirror->isChecked());
    EXPECT_EQ(sheetLayout().mirrorDefault, negativeBefore);
    EXPECT_EQ(undoSteps(), 0);
}

// ---- the Print item

// A main menu whose window prints: what the Print item's own handler reaches.
class PrintingMenuBar : public QMenuBar, public qt::ActionResponder {
public:
    bool respondsToAction(const QString& selector) const override { return selector == "print:"; }
    void performAction(const QString&, QObject*) override { ++printed; }
    int printed = 0;
};

TEST_F(PrintLayoutPrinting, ThePrintItemPrintsTheWindowItIsShownOn) {
    ASSERT_TRUE(controller);
    PrintingMenuBar mainMenu;
    shell::buildMainMenu(&mainMenu, delegate);
    delegate.setMainMenu(&mainMenu);
    const auto printItemOf = [](const QMenuBar* bar) {
        return ShellMenus::itemTitled(ShellMenus::topLevelMenu(bar, "File"), "Print…");
    };
    QAction* print = printItemOf(&mainMenu);
    ASSERT_TRUE(print);
    EXPECT_EQ(print->shortcut(), QKeySequence(QKeySequence::Print));
    print->trigger();
    EXPECT_EQ(mainMenu.printed, 1);

    // Two print layout windows, each with the application's menus in its own menu bar.
    auto* second = new shell::ControllerWindow(std::make_unique<print_layout_window::SheetLayoutViewController>());
    QPointer<QWidget> secondWindow = second;
    auto* other = dynamic_cast<print_layout_window::SheetLayoutViewController*>(second->contentViewController());
    ASSERT_TRUE(other);
    const auto menuBarOf = [this](QWidget* host) {
        auto* bar = new QMenuBar(host);
        shell::buildMainMenu(bar, delegate);
        return bar;
    };
    QAction* firstPrint = printItemOf(menuBarOf(window));
    QAction* secondPrint = printItemOf(menuBarOf(second));
    ASSERT_TRUE(firstPrint && secondPrint);
    EXPECT_EQ(firstPrint->shortcut(), QKeySequence(QKeySequence::Print));
    EXPECT_EQ(secondPrint->shortcut(), QKeySequence(QKeySequence::Print));
    second->show();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));

    // Each item reaches the window it hangs in, whichever window is key.
    EXPECT_EQ(qt::ActionRouter::target("print:", firstPrint), dynamic_cast<qt::ActionResponder*>(window));
    EXPECT_EQ(qt::ActionRouter::target("print:", secondPrint), static_cast<qt::ActionResponder*>(second));
    // A render in one window disables only that window's item.
    other->output().isRendering = true;
    EXPECT_TRUE(qt::ActionRouter::validate(firstPrint));
    EXPECT_FALSE(qt::ActionRouter::validate(secondPrint));
    other->output().isRendering = false;
    EXPECT_TRUE(qt::ActionRouter::validate(secondPrint));

    // The back window's item prints the back window's (empty) sheet; the main menu's item still reaches the main
    // window's chain.
    const std::size_t alertsBefore = alertCount();
    secondPrint->trigger();
    ASSERT_EQ(alertCount(), alertsBefore + 1);
    EXPECT_EQ(lastAlert().title, "Nothing to print");
    EXPECT_EQ(lastAlert().message, "Add at least one image to the sheet first.");
    print->trigger();
    EXPECT_EQ(mainMenu.printed, 2);
    EXPECT_EQ(alertCount(), alertsBefore + 1);

    delete secondWindow.data();
    delete window;
    window = nullptr;
    QApplication::processEvents();
    print->trigger();
    EXPECT_EQ(mainMenu.printed, 3);
}

// ---- media presets

TEST_F(PrintLayoutPrinting, PresetsListWithoutRegardToCaseAndAClosedStoreOffersOnlySaving) {
    ASSERT_TRUE(controller);
    for (const char* name : {"b", "A", "c"}) {
        MediaPreset preset;
        preset.name = name;
        MediaPresetStore(*store.database()).save(preset);
    }
    controller->printerPaper().reloadMediaPresetPopUp();
    EXPECT_EQ(titles(presetMenu()), (QStringList{"Media Preset…", "---", "A", "b", "c", "---",
                                                 "Save Current Settings as Preset…", "Delete Preset"}));
    ASSERT_TRUE(deleteMenu());
    EXPECT_EQ(titles(deleteMenu()), (QStringList{"A", "b", "c"}));
    EXPECT_EQ(controller->printerPaper().mediaPresetPopUp()->text(), "Media Preset…");

    // Deleting the one shown: the pop-up goes back to item 0, the settings stay.
    const printing::PrintTicket settings = ticket();
    prompter.pushAlertResponse({0});
    choosePreset("b", deleteMenu());
    EXPECT_EQ(lastAlert().title, "Delete preset \u201Cb\u201D?");
    EXPECT_EQ(titles(deleteMenu()), (QStringList{"A", "c"}));
    EXPECT_EQ(ticket(), settings);

    controller->printerPaper().presetDatabase = [] { return static_cast<PellorDatabase*>(nullptr); };
    controller->printerPaper().reloadMediaPresetPopUp();
    EXPECT_EQ(titles(presetMenu()), (QStringList{"Media Preset…", "---", "Save Current Settings as Preset…"}));
    choosePreset("Save Current Settings as Preset…");
    EXPECT_EQ(lastAlert().title, "Presets unavailable");
    EXPECT_EQ(lastAlert().message, "The shared Pellor store is not open.");
}

TEST_F(PrintLayoutPrinting, SavingAsksForANameAndReplacesOneRow) {
    ASSERT_TRUE(controller);
    // No printer whose PPD translates the choice (whichever one the server names as its default): the choice
    // itself is the suggested name.
    ticket().printer = {};
    ticket().printSettings["MediaType"] = "Matte";
    const std::size_t first = alertCount();
    savePreset("Matte");
    ASSERT_GT(alertCount(), first);
    const platform::AlertRequest asked = prompter.alerts()[first];
    EXPECT_EQ(asked.title, "Save Media Preset");
    ASSERT_EQ(asked.textFields.size(), 1u);
    EXPECT_EQ(asked.textFields[0].initialText, "Matte");
    EXPECT_EQ(presetRows(), 1);
    EXPECT_EQ(controller->printerPaper().mediaPresetPopUp()->text(), "Matte");

    savePreset("  Matte\n", {0});  // Replace
    EXPECT_EQ(lastAlert().title, "Replace \u201CMatte\u201D?");
    EXPECT_EQ(presetRows(), 1);

    // Blank names save nothing and say nothing.
    const std::size_t alerts = alertCount();
    savePreset(" \n\t ");
    EXPECT_EQ(alertCount(), alerts + 1);
    EXPECT_EQ(presetRows(), 1);

    // A store that refuses writes.
    store.database()->execute("PRAGMA query_only = ON");
    savePreset("Gloss");
    EXPECT_EQ(lastAlert().title, "Preset not saved");
    EXPECT_NE(lastAlert().message.find("readonly"), std::string::npos) << lastAlert().message;
    store.database()->execute("PRAGMA query_only = OFF");
    EXPECT_EQ(presetRows(), 1);
}

TEST_F(PrintLayoutPrinting, ApplyingWarnsOfDriftAndOfUnreadableTicketsAndMissingProfiles) {
    ASSERT_TRUE(controller);
    // Saved for a printer this computer does not have, printer-managed, with its own driver settings.
    ticket().printer = {"gone-queue", "Gone Printer", ""};
    ticket().printSettings = {{"MediaType", "Baryta"}};
    sheetLayout().pixelColorMode = PixelColorMode::printerManagedRGB;
    savePreset("Baryta");
    // With a profile that is removed afterwards.
    const fs::path profile = folder.path() / "Paper.icc";
    std::ofstream(profile) << "icc";
    sheetLayout().pixelColorMode = PixelColorMode::appManagedRGB;
    sheetLayout().colorProfilePath = profile.string();
    savePreset("Profiled");
    fs::remove(profile);
    // A ticket of random bytes.
    const auto written = platform::runTool({"sqlite3", (folder.path() / "store.sqlite").string(),
                                            "INSERT INTO presets(name, vendor_blob) VALUES('Junk', randomblob(64))"});
    ASSERT_TRUE(written.succeeded()) << written.standardError;
    controller->printerPaper().reloadMediaPresetPopUp();

    choosePreset("Junk");
    EXPECT_EQ(lastAlert().title, "Preset ticket unreadable");
    EXPECT_EQ(lastAlert().message,
              "\u201CJunk\u201D has no readable driver ticket (it may have been saved by a newer "
              "version). Delete it and save the preset again.");
    EXPECT_EQ(controller->printerPaper().mediaPresetPopUp()->text(), "Media Preset…");

    // The drift alert: Cancel leaves everything.
    ticket().printer = {"", "", ""};
    ticket().printSettings = {{"MediaType", "Matte"}, {"Extra", "1"}};
    sheetLayout().pixelColorMode = PixelColorMode::grayGamma22;
    const printing::PrintTicket current = ticket();
    prompter.pushAlertResponse({0});
    choosePreset("Baryta");
    EXPECT_EQ(lastAlert().title, "Preset no longer matches its saved record");
    EXPECT_NE(lastAlert().message.find("\n\u2022 Printer \"Gone Printer\" is not available on this computer."),
              std::string::npos)
        << lastAlert().message;
    EXPECT_EQ(lastAlert().buttons, (std::vector<std::string>{"Cancel", "Apply Anyway"}));
    EXPECT_EQ(ticket(), current);
    EXPECT_EQ(sheetLayout().pixelColorMode, PixelColorMode::grayGamma22);
    EXPECT_EQ(controller->printerPaper().mediaPresetPopUp()->text(), "Media Preset…");

    // Apply Anyway: the ticket and the colour mode.
    prompter.pushAlertResponse({1});
    choosePreset("Baryta");
    EXPECT_EQ(ticket().printer.displayName, "Gone Printer");
    EXPECT_EQ(ticket().printSettings.count("Extra"), 0u);
    EXPECT_EQ(ticket().printSettings.at("MediaType"), "Baryta");
    EXPECT_EQ(sheetLayout().pixelColorMode, PixelColorMode::printerManagedRGB);
    EXPECT_EQ(controller->printerPaper().mediaPresetPopUp()->text(), "Baryta");
    EXPECT_EQ(controller->printerPaper().printerPopUp()->currentText(), "Gone Printer  (not available)");
    EXPECT_EQ(controller->printerPaper().printerPopUp()->currentData(Qt::UserRole + 1).toString(), "not available");

    // The removed profile falls back to printer-managed colour, and says so.
    sheetLayout().pixelColorMode = PixelColorMode::grayGamma22;
    prompter.pushAlertResponse({1});
    choosePreset("Profiled");
    EXPECT_EQ(lastAlert().title, "Color profile not found");
    EXPECT_EQ(lastAlert().message.rfind("\u201CPaper.icc\u201D is no longer installed", 0), 0u);
    EXPECT_EQ(sheetLayout().pixelColorMode, PixelColorMode::printerManagedRGB);
    EXPECT_EQ(sheetLayout().colorProfilePath, std::nullopt);

    window->adjustSize();
    QApplication::processEvents();
    testing_support::keepScreenshot(*window, "print-layout-printing");
}

// ---- with the private print server

class PrintLayoutPrintingServer : public PrintLayoutPrinting {};

TEST_F(PrintLayoutPrintingServer, TheSyncFollowsTheTicketsColourModel) {
    REQUIRE_PRINT_SERVER();
    ASSERT_TRUE(layout_test::queues().ready);
    ASSERT_TRUE(controller);
    layout_test::FreshPPDCaches fresh;
    const auto& q = layout_test::queues();
    const auto blackAndWhite = PPDFacts::ppdColorModes(q.vendor).blackAndWhite;
    ASSERT_TRUE(blackAndWhite);
    // A flag whose choice the PPD lacks is left as it was (the vendor PPD has no calibration choice, the
    // QuadToneRIP one no black-and-white choice).
    const struct {
        std::string queue, display, colorModel;
        bool advancedBWBefore, ripCalibrationBefore, advancedBW, ripCalibration;
        std::string colorModelAfter;
    } cases[] = {
        {q.vendor, "Vendor Photo 900", *blackAndWhite, false, true, true, true, *blackAndWhite},
        {q.vendor, "Vendor Photo 900", "RGB", true, false, false, false, "RGB"},
        {q.vendor, "Vendor Photo 900", "Bogus", true, false, false, false, "RGB"},  // not in the PPD: its default
        {q.quadTone, "QuadToneRIP Studio", "QTCAL", true, false, true, true, "QTCAL"},
        {q.quadTone, "QuadToneRIP Studio", "QTRIP16", false, true, false, false, "QTRIP16"},
    };
    for (const auto& c : cases) {
        sheetLayout().advancedBlackAndWhite = c.advancedBWBefore;
        sheetLayout().ripCalibration = c.ripCalibrationBefore;
        ticket().printer = {c.queue, c.display, c.display};
        ticket().printSettings = {{"ColorModel", c.colorModel}};
        controller->printerPaper().syncPageFromPrintInfo();
        EXPECT_EQ(sheetLayout().advancedBlackAndWhite, c.advancedBW) << c.display << " " << c.colorModel;
        EXPECT_EQ(sheetLayout().ripCalibration, c.ripCalibration) << c.display << " " << c.colorModel;
        EXPECT_EQ(ticket().printSettings["ColorModel"], c.colorModelAfter) << c.display << " " << c.colorModel;
    }
}

TEST_F(PrintLayoutPrintingServer, WithAPrintDomainTheCalibrationFlagIsTheDomains) {
    REQUIRE_PRINT_SERVER();
    ASSERT_TRUE(layout_test::queues().ready);
    curvefiles_test::ScopedDomainFactory factory;
    // A window opened with the domain in place.
    print_layout_test::deletePrintLayoutWindows();
    window = openFromMenu();
    ASSERT_TRUE(window);
    controller = print_layout_test::controllerOf(window);
    ASSERT_TRUE(controller->domain());
    sheetLayout().ripCalibration = false;
    ticket().printer = {layout_test::queues().quadTone, "QuadToneRIP Studio", "QuadToneRIP Studio"};
    ticket().printSettings = {{"ColorModel", "QTCAL"}};
    controller->printerPaper().syncPageFromPrintInfo();
    EXPECT_FALSE(sheetLayout().ripCalibration);
    print_layout_test::deletePrintLayoutWindows();
}

// A queue of the private server made for one test from a fixture PPD with another make and model.
class ScratchQueue {
public:
    ScratchQueue(const std::string& display, const std::string& makeAndModel) : display_(display) {
        std::ifstream in(testing_support::fixture("app/layout/vendor-photo.ppd"));
        std::string ppd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ppd = std::regex_replace(ppd, std::regex("Vendor Photo 900"), makeAndModel);
        std::ofstream(dir.path() / "queue.ppd") << ppd;
        add();
    }
    ~ScratchQueue() { remove(); }
    // Adds the queue (again, after a removal).
    void add() {
        const auto added = platform::runTool({"lpadmin", "-p", queue, "-E", "-v",
                                              "file://" + (dir.path() / "out.prn").string(), "-P",
                                              (dir.path() / "queue.ppd").string(), "-D", display_});
        EXPECT_TRUE(added.succeeded()) << added.standardError;
    }
    void remove() { (void)platform::runTool({"lpadmin", "-x", queue}); }
    const std::string queue = "scratch_" + std::to_string(::getpid());

private:
    std::string display_;
    platform::TemporaryDirectory dir{"scratch-queue"};
};

TEST_F(PrintLayoutPrintingServer, ChoosingAPrinterOffersItsPaperAndWarnsOfGenericDrivers) {
    REQUIRE_PRINT_SERVER();
    ASSERT_TRUE(layout_test::queues().ready);
    ASSERT_TRUE(controller);
    ScratchQueue everywhere("Office Everywhere", "Generic IPP Everywhere");
    QComboBox* printers = controller->printerPaper().printerPopUp();

    // "Vendor Photo 900" last printed on A4; the sheet is US Letter.
    printing::PrintTicket a4;
    a4.printer = {layout_test::queues().vendor, "Vendor Photo 900", "Vendor Photo 900"};
    a4.paper = {"A4", "A4", 595, 842, {18, 36, 559, 770}};
    print_layout::PaperMemory::remember(a4);
    ticket().printer = {everywhere.queue, "Office Everywhere", "Generic IPP Everywhere"};
    ticket().paper = {"Letter", "US Letter", 612, 792, {18, 36, 576, 720}};
    controller->printerPaper().rebuildPrinterMenu();
    const std::size_t before = alertCount();
    prompter.pushAlertResponse({1});  // Keep US Letter
    choose(printers, "Vendor Photo 900");
    ASSERT_EQ(alertCount(), before + 1);
    EXPECT_EQ(lastAlert().title, "Use the last paper for this printer?");
    EXPECT_EQ(lastAlert().message,
              "The last sheet printed on \u201CVendor Photo 900\u201D was A4. The current sheet is US Letter.");
    EXPECT_EQ(lastAlert().buttons, (std::vector<std::string>{"Use A4", "Keep US Letter"}));
    EXPECT_EQ(ticket().printer.queue, layout_test::queues().vendor);
    EXPECT_EQ(ticket().paper.keyword, "Letter");

    // "Use A4" puts the remembered paper into the settings and the sheet, the printer staying.
    print_layout::PaperMemory::remember(a4);
    ticket().printer = {everywhere.queue, "Office Everywhere", "Generic IPP Everywhere"};
    prompter.pushAlertResponse({0});
    choose(printers, "Vendor Photo 900");
    EXPECT_EQ(ticket().paper.keyword, "A4");
    EXPECT_EQ(ticket().printer.displayName, "Vendor Photo 900");
    EXPECT_EQ(sheetLayout().paperSize, (PageSize{595, 842}));
    // Back on US Letter, now remembered (the sync remembers): a paper within a point of it asks nothing.
    ticket().paper = {"Letter", "US Letter", 612, 792, {18, 36, 576, 720}};
    controller->printerPaper().syncPageFromPrintInfo();
    ticket().paper.keyword.clear();
    ticket().paper.width = 612.6;
    choose(printers, "Vendor Photo 900");
    EXPECT_EQ(alertCount(), before + 2);

    // The generic driver warns each time it is chosen.
    for (int round = 0; round < 2; ++round) {
        choose(printers, "Office Everywhere");
        EXPECT_EQ(lastAlert().title, "This queue uses the generic driverless (AirPrint / IPP Everywhere) driver");
    }
    EXPECT_EQ(alertCount(), before + 4);
    EXPECT_EQ(ticket().printer.type, "Generic IPP Everywhere");

    // Removed while the ticket names it: first, "not available", and choosing it changes nothing.
    everywhere.remove();
    controller->printerPaper().rebuildPrinterMenu();
    EXPECT_EQ(printers->itemText(0), "Office Everywhere  (not available)");
    EXPECT_EQ(printers->itemData(0, Qt::UserRole + 1).toString(), "not available");
    // The closed pop-up says so too, in its title and to a screen reader.
    EXPECT_EQ(printers->currentIndex(), 0);
    EXPECT_EQ(printers->currentText(), "Office Everywhere  (not available)");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(printers)->text(QAccessible::Name),
              "Office Everywhere  (not available)");
    choose(printers, 0);
    EXPECT_EQ(alertCount(), before + 4);
    EXPECT_GE(printers->findText("Vendor Photo 900"), 0);

    // The printer comes back: listed under its plain name again, selected, and chosen as any other.
    everywhere.add();
    controller->printerPaper().rebuildPrinterMenu();
    const int back = printers->findText("Office Everywhere");
    ASSERT_GE(back, 0);
    EXPECT_EQ(printers->findText("Office Everywhere  (not available)"), -1);
    EXPECT_EQ(printers->currentIndex(), back);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(printers)->text(QAccessible::Name), "Office Everywhere");
    choose(printers, "Office Everywhere");
    EXPECT_EQ(lastAlert().title, "This queue uses the generic driverless (AirPrint / IPP Everywhere) driver");
    EXPECT_EQ(ticket().printer.displayName, "Office Everywhere");
}

// A fresh start takes the shared print settings, which name the server's default printer (the private server
// starts with "pellor-test" as its default) with the paper its PPD starts on; a remembered printer wins over it;
// a server that names no default leaves the pop-up without a selection and the shared paper in place.
TEST_F(PrintLayoutPrintingServer, AFreshStartSelectsTheDefaultPrinterUnlessOneIsRemembered) {
    REQUIRE_PRINT_SERVER();
    ASSERT_TRUE(layout_test::queues().ready);
    const printing::PrintTicket shared = printing::sharedPrintTicket();
    printing::PrintTicket fresh = shared;
    fresh.printer = {};
    fresh.paper = {"A4", "A4", 595, 842, {18, 36, 559, 770}};
    const struct {
        const char* what;
        std::optional<std::string> userDefault;  // LPDEST: a queue that does not exist hides the server's default
        bool remembered;
        QString shown;
        std::string queue, paper;
    } cases[] = {
        {"the server's default", std::nullopt, false, "Pellor Test Printer", "pellor-test", "Letter"},
        {"a remembered printer", std::nullopt, true, "Vendor Photo 900", layout_test::queues().vendor, "8x10"},
        {"no default", "no-such-queue", false, "", "", "A4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        print_layout_test::deletePrintLayoutWindows();
        // No refresh of the printer status may read the environment while it changes.
        ASSERT_TRUE(QTest::qWaitFor([] { return !printing::PrinterStatusCache::shared().isRefreshing(); }, 10000));
        testing_support::ScopedEnv lpdest("LPDEST", c.userDefault);
        platform::Settings::standard().remove(print_layout::PaperMemory::lastUsedKey);
        if (c.remembered) {
            printing::PrintTicket vendor;
            vendor.printer = {layout_test::queues().vendor, "Vendor Photo 900", "Vendor Photo 900"};
            vendor.paper = {"8x10", "8 x 10 in", 576, 720, {18, 36, 540, 648}};
            print_layout::PaperMemory::remember(vendor);
        }
        printing::setSharedPrintTicket(fresh);
        window = openFromMenu();
        ASSERT_TRUE(window);
        controller = print_layout_test::controllerOf(window);
        EXPECT_EQ(controller->printerPaper().printerPopUp()->currentText(), c.shown);
        EXPECT_EQ(controller->printerPaper().printerPopUp()->currentIndex() < 0, c.shown.isEmpty());
        EXPECT_EQ(controller->printInfo().printer.queue, c.queue);
        EXPECT_EQ(controller->printInfo().paper.keyword, c.paper);
        EXPECT_EQ(sheetLayout().paperSize.width, controller->printInfo().paper.width);
        ASSERT_TRUE(QTest::qWaitFor([] { return !printing::PrinterStatusCache::shared().isRefreshing(); }, 10000));
    }
    printing::setSharedPrintTicket(shared);
}

}  // namespace
