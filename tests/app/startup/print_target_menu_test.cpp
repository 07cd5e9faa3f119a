// Printing as the user reaches it: File ▸ "Print Target Unmanaged…" of the application's menu bar opens the
// target panel, then the print panel (the real dialog, screenshot kept); and the print panel with the print
// layout's guidance pane, one screenshot per section, naming only controls the panel has.
#include "app/startup/desktop_wiring.h"

#include "app/sheet/print_guidance_accessory.h"
#include "app/sheet/unmanaged_color_target_print.h"
#include "app/shell/app_delegate.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/menu_lookup.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/qt/print_panel.h"
#include "support/modal_dialogs.h"
#include "support/platform_words.h"
#include "support/screenshot.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace sheet;
using namespace shell;

namespace {

namespace fs = std::filesystem;

using testing_support::whenModal;

// The open panel answers from its script; the print panel is the application's own dialog.
class TargetPrompter : public platform::ScriptedPrompter {
public:
    platform::PrintPanelResponse printPanel(const platform::PrintPanelRequest& request) override {
        shown.push_back(request);
        return qt::runPrintPanel(request, QApplication::activeWindow());
    }
    std::vector<platform::PrintPanelRequest> shown;
};

TEST(PrintTargetMenu, TheFileMenuItemAsksForATargetThenShowsThePrintPanel) {
    testing_support::IsolatedHome home;
    platform::TemporaryDirectory folder("print-target-menu");
    auto target = imaging::Image::create(300, 240, imaging::PixelFormat::rgb8());
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 900; ++x) target->row(y)[x] = static_cast<std::uint8_t>((x / 30) * 25 + y / 3);
    target->setResolution(imaging::Resolution{300, 300});
    const fs::path file = folder.path() / "Ink Separation Target.tif";
    ASSERT_TRUE(imaging::writeTIFF(file, *target));

    startup::DesktopWiring wiring;
    shell::AppDelegate delegate(shell::AppDelegate::LaunchServices{});
    wiring.applicationWiring().connect(delegate);
    QMainWindow window;
    shell::buildMainMenu(window.menuBar(), delegate);
    window.resize(640, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    TargetPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    prompter.pushOpenPanelResult({file});
    QMenu* fileMenu = ShellMenus::topLevelMenu(window.menuBar(), "File");
    ASSERT_NE(fileMenu, nullptr);
    QAction* item = ShellMenus::itemTitled(fileMenu, QString::fromUtf8("Print Target Unmanaged\u2026"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->objectName(), "runUnmanagedColorTargetPrint:");

    bool seen = false;
    whenModal([&](QWidget* modal) {
        auto* panel = qobject_cast<qt::PrintPanelDialog*>(modal);
        ASSERT_NE(panel, nullptr);
        seen = true;
        panel->adjustSize();
        testing_support::keepScreenshot(*panel, "print-panel");
        EXPECT_EQ(panel->copiesField()->value(), 1);
        // Cancelled: nothing is printed.
        QTest::keyClick(panel, Qt::Key_Escape);
    });
    item->trigger();
    EXPECT_TRUE(seen);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].jobTitle, "Ink Separation Target.tif");
    EXPECT_FALSE(prompter.shown[0].windowModal) << "without a window the print is application-modal";
    const auto requests = prompter.requests();
    ASSERT_FALSE(requests.empty());
    const auto open = std::get<platform::OpenPanelRequest>(requests.front());
    EXPECT_EQ(open.allowedExtensions, (std::vector<std::string>{"tif", "tiff", "png"}));

    // Once the wiring is gone, menus built later have no such item.
    wiring.disconnect();
    QMainWindow later;
    shell::buildMainMenu(later.menuBar(), delegate);
    EXPECT_EQ(ShellMenus::itemTitled(ShellMenus::topLevelMenu(later.menuBar(), "File"),
                                     QString::fromUtf8("Print Target Unmanaged\u2026")),
              nullptr);
    shell::FileOpenDestination::resetRegistered();
}

TEST(PrintGuidancePane, EachSectionShowsItsTextsInThePrintPanel) {
    struct Case {
        const char* name;
        SheetOutputMode output;
        std::optional<PixelColorMode> pixels;
        bool rip;
        bool colour;  // the driver's colour settings decide the print
    };
    const Case cases[] = {
        {"color-managed", SheetOutputMode::positivePrint, PixelColorMode::appManagedRGB, false, true},
        {"calibration-chart", SheetOutputMode::negativeFilm, PixelColorMode::unmanagedDeviceRGB, false, true},
        {"digital-negative", SheetOutputMode::negativeFilm, std::nullopt, false, true},
        {"pellor-rip", SheetOutputMode::qtrPositive, PixelColorMode::grayGamma22, true, false},
        {"quadtone-rip", SheetOutputMode::qtrPositive, PixelColorMode::grayGamma22, false, false},
        {"positive", SheetOutputMode::positivePrint, PixelColorMode::printerManagedRGB, false, false},
    };
    for (const Case& c : cases) {
        PrintGuidanceAccessoryController guidance;
        guidance.outputMode = c.output;
        guidance.pixelColorMode = c.pixels;
        guidance.isPellorRIP = c.rip;
        guidance.quadCurveName = "Warm Selenium";
        guidance.colorProfileName = "P900 Luster";
        guidance.loadView();
        platform::PrintPanelRequest request;
        printing::PrintTicket ticket;
        ticket.printer = {"bench-printer", "Bench Printer", ""};
        ticket.paper = {"Letter", "US Letter", 612, 792, {0, 0, 612, 792}};
        request.ticket = ticket.encoded();
        // As the print layout window asks for it: paper size and orientation shown.
        request.showsPaperSize = true;
        request.showsOrientation = true;
        request.accessories.push_back({guidance.title(), guidance.paragraphs(), guidance.localizedSummaryItems()});
        qt::PrintPanelDialog panel(request);

        std::string all;
        for (const std::string& text : guidance.texts()) all += text + "\n";
        for (const platform::PrintSummaryItem& item : guidance.localizedSummaryItems())
            all += item.name + ": " + item.description + "\n";
        // Each control of the panel the guidance names is there, by the name the panel gives it.
        ASSERT_FALSE(PrintGuidanceAccessoryController::panelControls().empty());
        for (const std::string& control : PrintGuidanceAccessoryController::panelControls()) {
            EXPECT_NE(all.find(control), std::string::npos) << c.name << ": " << control << " is named";
            bool found = false;
            for (QWidget* widget : panel.findChildren<QWidget*>())
                found = found || widget->accessibleName().toStdString() == control;
            EXPECT_TRUE(found) << c.name << ": " << control << " is a control of the panel";
        }
        // No pane or option of another system's print dialog, no foreign word; the queue's own options are
        // found where this system keeps them.
        for (const char* absent :
             {"Color Matching", "Printer Features", " pane ", " pane.", " pane)", "vendor option", "VENDOR"})
            EXPECT_EQ(all.find(absent), std::string::npos) << c.name << ": " << absent;
        EXPECT_EQ(testing_support::foreignWordsIn(all), std::vector<std::string>{}) << c.name;
        EXPECT_NE(all.find("Printer Options"), std::string::npos) << c.name;
        EXPECT_NE(all.find("http://localhost:631"), std::string::npos) << c.name;
        // Where colour is at stake, a printer whose driver offers no colour option at all is provided for, and
        // the desktop's colour profile for the printer is named.
        if (c.colour) {
            EXPECT_NE(all.find("no color option at all"), std::string::npos) << c.name;
            EXPECT_NE(all.find("desktop's Color settings"), std::string::npos) << c.name;
        }

        panel.tabs()->setCurrentIndex(1);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        EXPECT_EQ(panel.tabs()->tabText(1).toStdString(), guidance.title()) << c.name;
        const auto labels = panel.tabs()->widget(1)->findChildren<QLabel*>();
        ASSERT_EQ(static_cast<std::size_t>(labels.size()), guidance.texts().size()) << c.name;
        for (int i = 0; i < labels.size(); ++i) {
            EXPECT_EQ(labels[i]->text().toStdString(), guidance.texts()[static_cast<std::size_t>(i)]);
            EXPECT_TRUE(labels[i]->isVisible());
            EXPECT_LE(labels[i]->geometry().right(), panel.tabs()->widget(1)->width()) << "not clipped";
        }
        testing_support::keepScreenshot(panel, std::string("print-guidance-") + c.name);
    }
}

}  // namespace
