// Printing the rendered sheet, recording it, Add to Queue and closing, in the print layout window opened through
// Window ▸ Print Layout…: real TIFFs on a small page, the print panel and alerts scripted, a real store in a
// temporary file read back with sqlite3, and the private print server receiving the printed page. Also what
// goes wrong on the way: a print server or queue gone before the page is sent, a store that is not open, closed
// or locked by another connection, a source file removed before it is hashed, and the window closed while its
// sheet is still being recorded.
#include "print_layout_window_support.h"

#include "app/curvefiles/print_layout_fakes.h"
#include "app/jobs/job_test_support.h"
#include "app/jobs/print_queue_worker.h"
#include "app/print_layout/color_management_rules.h"
#include "app/print_layout/media_preset_capture.h"
#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "app/print_layout/sheet_print_rules.h"
#include "app/print_layout_window/sheet_layout_color_management.h"
#include "app/sheet/sheet_renderer.h"
#include "app/sheet/source_image_cache.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/jpeg_writer.h"
#include "app/base/test_chart_library.h"
#include "platform/folders.h"
#include "platform/format_save_panel.h"
#include "platform/prompter.h"
#include "platform/settings.h"
#include "platform/system_log.h"
#include "platform/tool_runner.h"
#include "platform/serial_queue.h"
#include "platform/qt/segmented_control.h"
#include "platform/qt/window_frame_autosave.h"
#include "support/icc_test_profiles.h"
#include "tests/app/sheet/sheet_render_support.h"
#include "support/print_jobs.h"
#include "support/print_server_required.h"
#include "support/screenshot.h"
#include "support/top_level_windows.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>

using namespace base;
using namespace documents;
using namespace jobs;
using namespace sheet;

namespace {

using namespace print_layout_test;
namespace fs = std::filesystem;
namespace P = print_layout::SheetPrintRules;

// The scripted prompter, with something done as the print panel opens: after the render, before the page is sent.
class PanelHookPrompter : public platform::ScriptedPrompter {
public:
    std::function<void()> beforePrintPanel;
    platform::PrintPanelResponse printPanel(const platform::PrintPanelRequest& request) override {
        if (beforePrintPanel) std::exchange(beforePrintPanel, {})();
        return ScriptedPrompter::printPanel(request);
    }
};

// Keeps the job history queue busy while it lives, so a recording waits between its capture on the main thread
// and its digests, thumbnails and insert.
class HeldHistoryQueue {
public:
    HeldHistoryQueue() {
        print_layout_window::SheetOutputController::jobHistoryQueue().async(
            [gate = gate_.get_future().share()] { gate.wait(); });
    }
    ~HeldHistoryQueue() { gate_.set_value(); }

private:
    std::promise<void> gate_;
};

class SheetPrintWindow : public PrintLayoutWindow {
protected:
    SheetPrintWindow()
        : scopedPrompter(prompter),
          store(jobtests::openStore(folder.path() / "store.sqlite")),
          database(&store.database()) {}
    ~SheetPrintWindow() override {
        print_layout_window::SheetOutputController::jobHistoryQueue().drain();
        platform::MainQueue::pump();
    }

    void open() {
        window = openFromMenu();
        ASSERT_NE(window, nullptr);
        controller = controllerOf(window);
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        controller->output().jobDatabase = [this] { return database; };
        controller->output().showPrintQueue = [this] { ++queueWindowShown; };
        // A small page the ticket agrees with.
        SheetCanvas& sheet = controller->sheetView()->canvas();
        sheet.document().layout.paperSize = {200, 100};
        sheet.document().layout.imageableBounds = {0, 0, 200, 100};
        sheet.documentDidChange();
        controller->printInfo().paper = {"Custom.200x100", "200 x 100", 100, 200, {0, 0, 100, 200}};
        controller->printInfo().orientation = printing::PageOrientation::landscape;
    }
    SheetCanvas& sheet() { return controller->sheetView()->canvas(); }
    void add(const std::vector<std::string>& names) {
        std::vector<fs::path> files;
        for (const std::string& name : names) files.push_back(tiff(name, 40 + 4 * int(files.size()), 20, 72));
        controller->addImageFiles(files);
        ASSERT_TRUE(waitFor([&] {
            const auto& images = sheet().document().images;
            return images.size() == names.size() &&
                   std::all_of(images.begin(), images.end(),
                               [&](const PlacedImage& i) { return controller->cache->peek(i.sourceURL.path()); });
        }));
        controller->cache->drainDecodeQueue();
        QApplication::processEvents();
    }
    // Waits until the job history written so far has reached the store and its completions ran.
    void settle() {
        if (controller) {
            ASSERT_TRUE(waitFor([&] { return !controller->output().isRendering; }));
        }
        QApplication::processEvents();
        print_layout_window::SheetOutputController::jobHistoryQueue().drain();
        QApplication::processEvents();
        platform::MainQueue::pump();
        QApplication::processEvents();
    }
    // Prints on the queue of the private server with the ticket's small page.
    void printOn(const print_jobs::OwnQueue& queue) {
        controller->printInfo().printer = {queue.name(), queue.name(), "Pellor Test"};
    }
    // Adds the files to the sheet and waits until every image on it is decoded.
    void addFiles(const std::vector<fs::path>& files) {
        const std::size_t before = sheet().document().images.size();
        controller->addImageFiles(files);
        ASSERT_TRUE(waitFor([&] {
            const auto& images = sheet().document().images;
            return images.size() == before + files.size() &&
                   std::all_of(images.begin(), images.end(),
                               [&](const PlacedImage& i) { return controller->cache->peek(i.sourceURL.path()); });
        }));
        controller->cache->drainDecodeQueue();
        QApplication::processEvents();
    }
    // The page the queue's device received last, decoded; the device's file is removed for the next one.
    std::vector<imaging::Image> receivedPage(const print_jobs::OwnQueue& queue, const std::string& name) {
        auto bands = print_jobs::printedBands(queue.printedDocument(), folder.path(), name);
        fs::remove(fs::path(std::getenv("PELLOR_CUPS_DIR")) / "output" / (queue.name() + ".out"));
        return bands;
    }
    // Print…, confirmed in the print panel: the page the queue's device received, decoded.
    std::vector<imaging::Image> printAndReceive(const print_jobs::OwnQueue& queue, const std::string& name) {
        prompter.pushPrintPanelResponse({true, std::nullopt});
        controller->performAction("printSheet:", nullptr);
        settle();
        return receivedPage(queue, name);
    }
    std::string sql(const std::string& query) { return jobtests::sqliteTool(folder.path() / "store.sqlite", query); }
    std::string sha256sum(const fs::path& file) {
        return platform::runTool({"sha256sum", file.string()}).standardOutput.substr(0, 64);
    }
    std::vector<std::string> alertTitles() const {
        std::vector<std::string> titles;
        for (const auto& alert : prompter.alerts()) titles.push_back(alert.title);
        return titles;
    }
    std::size_t printPanels() const {
        std::size_t count = 0;
        for (const auto& request : prompter.requests())
            count += std::holds_alternative<platform::PrintPanelRequest>(request);
        return count;
    }
    const platform::PrintPanelRequest& lastPrintPanel() const {
        static platform::PrintPanelRequest last;
        for (const auto& request : prompter.requests())
            if (auto* panel = std::get_if<platform::PrintPanelRequest>(&request)) last = *panel;
        return last;
    }

    PanelHookPrompter prompter;
    platform::ScopedPrompter scopedPrompter;
    jobtests::OpenStore store;
    PellorDatabase* database;  // where the window records; null: the store is not open
    int queueWindowShown = 0;
    QWidget* window = nullptr;
    print_layout_window::SheetLayoutViewController* controller = nullptr;
};

// A gray page 10 pixels wide whose first `blackRows` of 100 rows are solid black.
imaging::Image bandedPage(int blackRows) {
    auto page = imaging::Image::create(10, 100, imaging::PixelFormat::gray8(), imaging::ColorTag::grayGamma22());
    for (int y = 0; y < 100; ++y) std::fill_n(page->rowAs<std::uint8_t>(y), 10, std::uint8_t(y < blackRows ? 0 : 180));
    return std::move(*page);
}

TEST_F(SheetPrintWindow, PrintLayoutOpensOneWindowWhoseFrameIsKept) {
    open();
    EXPECT_EQ(window->windowTitle(), "Print Layout");
    // 1000 × 760 unless the controls need more.
    EXPECT_EQ(window->size(), testing_support::sizeOnScreen(*window, QSize(1000, 760)));
    EXPECT_EQ(openFromMenu(), window);
    EXPECT_EQ(printLayoutWindows().size(), 1u);
    window->move(40, 50);
    window->hide();
    EXPECT_TRUE(qt::savedWindowFrame("PellorPrintLayoutWindow").has_value());
}

// The partly-blank check: a page with more than 2 % black rows asks first; Cancel changes and records nothing,
// Print Anyway goes on to the print panel. Each page is the renderer's probe-less result, so the page is probed.
TEST_F(SheetPrintWindow, PartlyBlackPagesAskBeforeThePanel) {
    open();
    add({"sheet1.tif"});
    const struct {
        const char* name;
        int blackRows;
        std::optional<int> answer;  // the alert's button; none: no alert
        bool panel;
    } cases[] = {
        {"two percent prints", 2, std::nullopt, true},
        {"half black, Cancel", 50, 0, false},
        {"half black, Print Anyway", 50, 1, true},
        {"black to the bottom, Cancel", 100, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller->output().sheetRender =
            [rows = c.blackRows](SheetRenderer& renderer, SheetDocument, int, const std::optional<std::string>&,
                                 const print_layout_window::SheetOutputController::RenderProgress&, double) {
                renderer.lastProbe.reset();
                return std::optional<imaging::Image>(bandedPage(rows));
            };
        const printing::PrintTicket before = controller->printInfo();
        const std::size_t alertsBefore = prompter.alerts().size(), panelsBefore = printPanels();
        if (c.answer) prompter.pushAlertResponse(*c.answer);
        controller->performAction("printSheet:", nullptr);
        settle();
        const auto alerts = prompter.alerts();
        ASSERT_EQ(alerts.size(), alertsBefore + (c.answer ? 1 : 0));
        if (c.answer) {
            EXPECT_EQ(alerts.back().title, P::partlyBlankTitle);
            EXPECT_EQ(alerts.back().buttons, (std::vector<std::string>{"Cancel", "Print Anyway"}));
            EXPECT_EQ(alerts.back().style, platform::AlertStyle::critical);
            EXPECT_EQ(alerts.back().message, *P::partlyBlankText(SheetRenderProbe(bandedPage(c.blackRows).view(), 240)));
        }
        EXPECT_EQ(printPanels(), panelsBefore + (c.panel ? 1 : 0));
        if (!c.panel) {
            EXPECT_EQ(controller->printInfo(), before);
        }
        // The unscripted panel is cancelled: nothing pending, nothing recorded.
        EXPECT_FALSE(controller->output().pendingJobCapture.has_value());
        EXPECT_EQ(sql("SELECT COUNT(*) FROM jobs;"), "0\n");
    }
    // The panel shows paper, orientation and preview, with the first image as the title.
    EXPECT_TRUE(lastPrintPanel().showsPaperSize);
    EXPECT_TRUE(lastPrintPanel().showsOrientation);
    EXPECT_TRUE(lastPrintPanel().showsPreview);
    EXPECT_EQ(lastPrintPanel().jobTitle, "sheet1");

    // A failed render alerts and shows no panel.
    controller->output().sheetRender = [](SheetRenderer&, SheetDocument, int, const std::optional<std::string>&,
                                          const print_layout_window::SheetOutputController::RenderProgress&,
                                          double) { return std::optional<imaging::Image>(); };
    const std::size_t panels = printPanels();
    controller->performAction("print:", nullptr);
    settle();
    EXPECT_EQ(alertTitles().back(), "Print failed");
    EXPECT_EQ(prompter.alerts().back().message, "Could not render the sheet.");
    EXPECT_EQ(printPanels(), panels);
}

// Print… of an application-managed sheet whose printer profile cannot serve an RGB printer: the alert names the
// file and why, no print panel is shown, nothing reaches the print server and nothing is recorded. The sheet is
// never printed as plain sRGB in the profile's place. The picker offers only whole RGB printer profiles, so the
// file was whole when chosen and damaged or replaced since.
TEST_F(SheetPrintWindow, AChosenProfileThatCannotBeUsedIsNamedAndNothingIsSent) {
    REQUIRE_PRINT_SERVER();
    print_jobs::OwnQueue queue("refused-profile");
    open();
    printOn(queue);
    add({"sheet1.tif"});
    const std::vector<std::uint8_t> rgb = testing_support::rgbProfileBytes(
        {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 2.2, cmsSigOutputClass);
    const auto text = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    const std::string headerOnly = text(testing_support::placeholderOutputProfileBytes(cmsSigRgbData));
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string reason;  // after the file's name and ": "
    } cases[] = {
        {"gray.icc",
         [&](const fs::path& p) {
             testing_support::writeText(p, text(testing_support::grayProfileBytes(2.2, cmsSigOutputClass)));
         },
         "not an RGB printer profile (color space GRAY, device class printer)"},
        {"cmyk.icc", [&](const fs::path& p) { testing_support::writeText(p, text(testing_support::cmykPlaceholderProfileBytes())); },
         "not an RGB printer profile (color space CMYK, device class printer)"},
        {"cut.icc", [&](const fs::path& p) { testing_support::writeText(p, text(rgb).substr(0, rgb.size() / 2)); },
         "the profile is cut short (" + std::to_string(rgb.size() / 2) + " of " + std::to_string(rgb.size()) +
             " bytes)"},
        {"notes.icc", [](const fs::path& p) { testing_support::writeText(p, "matte paper, 2026\n"); },
         "not an RGB printer profile (not an ICC profile)"},
        {"header-only.icc", [&](const fs::path& p) { testing_support::writeText(p, headerOnly); },
         "not an RGB printer profile (no color transform can be built from it)"},
        {"huge.icc",
         [&](const fs::path& p) {
             testing_support::writeText(p, text(rgb));
             fs::resize_file(p, std::uintmax_t{300} << 20);  // sparse: nothing is written
         },
         "the profile is larger than 256 MB"},
        {"gone.icc", [](const fs::path&) {}, "the profile cannot be read (No such file or directory)"},
        {"folder.icc", [](const fs::path& p) { fs::create_directory(p); },
         "the profile cannot be read (Is a directory)"},
        {"empty.icc", [](const fs::path& p) { testing_support::writeText(p, ""); },
         "not an RGB printer profile (not an ICC profile)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path profile = folder.path() / c.name;
        c.make(profile);
        SheetLayout& layout = sheet().document().layout;
        layout.outputMode = SheetOutputMode::qtrPositive;  // the window's Positive
        layout.pixelColorMode = PixelColorMode::appManagedRGB;
        layout.colorProfilePath = profile.string();
        sheet().documentDidChange();
        const std::size_t panels = printPanels();
        controller->performAction("print:", nullptr);
        settle();
        ASSERT_FALSE(prompter.alerts().empty());
        EXPECT_EQ(prompter.alerts().back().title, "Print failed");
        EXPECT_EQ(prompter.alerts().back().message, std::string(c.name) + ": " + c.reason);
        EXPECT_EQ(printPanels(), panels);
        EXPECT_TRUE(print_jobs::jobIds(queue.name()).empty()) << "a page reached the print server";
        EXPECT_EQ(sql("SELECT COUNT(*) FROM jobs;"), "0\n");
        std::error_code ignored;
        fs::remove(profile, ignored);
    }
}

// A confirmed print reaches the private server with the sheet's title and one image, is recorded once as
// "done" with its images in sheet order and their digests, and logs the geometry line. An application-managed
// sheet's panel has no preview.
TEST_F(SheetPrintWindow, APrintedSheetReachesTheServerAndIsRecordedOnce) {
    REQUIRE_PRINT_SERVER();
    print_jobs::OwnQueue queue("sheet-print");
    open();
    controller->printInfo().printer = {queue.name(), queue.name(), "Pellor Test"};
    // Letter, a paper the queue knows: the page reaches the device at the size it was composed for.
    controller->printInfo().paper = {"Letter", "US Letter", 612, 792, {18, 36, 576, 720}};
    controller->printInfo().orientation = printing::PageOrientation::portrait;
    sheet().document().layout.paperSize = {612, 792};
    sheet().document().layout.imageableBounds = {18, 36, 576, 720};
    add({"sheet1.tif", "sheet2.tif", "sheet3.tif"});
    QTest::mouseClick(controller->form().outputModeControl->segmentButton(0), Qt::LeftButton);  // Positive
    sheet().document().layout.pixelColorMode = PixelColorMode::appManagedRGB;
    sheet().documentDidChange();
    testing_support::keepScreenshot(*window, "print-layout-three-tiles");

    prompter.pushPrintPanelResponse({true, std::nullopt});
    platform::SystemLogCapture log;
    QTest::mouseClick(controller->form().printButton, Qt::LeftButton);
    settle();
    ASSERT_TRUE(waitFor([&] { return sql("SELECT COUNT(*) FROM jobs;") == "1\n"; }));
    EXPECT_FALSE(lastPrintPanel().showsPreview);
    EXPECT_EQ(lastPrintPanel().jobTitle, "sheet1 + 2 more");
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "print geometry: layout 612.0x792.0 pt | ticket paper 612.0x792.0 pt | imageable 18.0,36.0 "
                        "576.0x720.0 | scaling 1.00 | orientation portrait"),
              messages.end());
    EXPECT_EQ(std::find(messages.begin(), messages.end(), P::paperDisagreementLine), messages.end());

    EXPECT_EQ(sql("SELECT status, job_name FROM jobs;"), "done|sheet1 + 2 more\n");
    std::string expected;
    for (const char* name : {"sheet1.tif", "sheet2.tif", "sheet3.tif"}) {
        const fs::path file = folder.path() / name;
        expected += file.string() + "|" + sha256sum(file) + "\n";
    }
    EXPECT_EQ(sql("SELECT file_path, content_hash FROM job_images ORDER BY id;"), expected);

    const std::vector<int> jobs = print_jobs::jobIds(queue.name());
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(print_jobs::jobAttributes(jobs.front())["job-name"], "sheet1 + 2 more");
    const std::string printed = queue.printedDocument();
    const fs::path pdf = folder.path() / "printed.pdf";
    std::ofstream(pdf, std::ios::binary) << printed;
    EXPECT_TRUE(platform::runTool({"qpdf", "--check", pdf.string()}).succeeded());
    const std::string info = platform::runTool({"pdfinfo", pdf.string()}).standardOutput;
    EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
    const std::string images = platform::runTool({"pdfimages", "-list", pdf.string()}).standardOutput;
    // The page travels in bands of rows: together they are the whole 720 ppi page, each at 16 bits.
    std::istringstream listing(images);
    std::string line;
    int rows = 0;
    for (int skip = 0; skip < 2; ++skip) std::getline(listing, line);
    while (std::getline(listing, line)) {
        std::istringstream fields(line);
        std::string page, number, type, color, bpc;
        int width = 0, height = 0, components = 0;
        if (!(fields >> page >> number >> type >> width >> height >> color >> components >> bpc)) continue;
        EXPECT_EQ(width, 6120) << line;
        EXPECT_EQ(bpc, "16") << line;
        rows += height;
    }
    EXPECT_EQ(rows, 7920) << images;
}

// Add to Queue: an empty sheet is refused before any panel; a cancelled panel records nothing; a closed store
// says so; two queued sheets keep their order and the queue window comes forward each time.
TEST_F(SheetPrintWindow, AddToQueueRecordsQueuedJobsInOrder) {
    open();
    controller->performAction("addToQueue:", nullptr);
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Nothing to queue"});
    EXPECT_EQ(prompter.alerts().back().message, "Add at least one image to the sheet first.");
    EXPECT_EQ(printPanels(), 0u);

    add({"sheet1.tif", "sheet2.tif"});
    QTest::mouseClick(controller->form().addToQueueButton, Qt::LeftButton);  // unscripted panel: cancelled
    settle();
    EXPECT_EQ(printPanels(), 1u);
    EXPECT_EQ(lastPrintPanel().defaultButtonTitle, "Add to Queue");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM jobs;"), "0\n");

    database = nullptr;
    prompter.pushPrintPanelResponse({true, std::nullopt});
    controller->performAction("addToQueue:", nullptr);
    settle();
    EXPECT_EQ(alertTitles().back(), "Could not queue the job");
    EXPECT_EQ(prompter.alerts().back().message, "The shared store is unavailable.");
    EXPECT_EQ(queueWindowShown, 0);

    database = &store.database();
    for (int i = 0; i < 2; ++i) {
        prompter.pushPrintPanelResponse({true, std::nullopt});
        controller->performAction("addToQueue:", nullptr);
        settle();
    }
    EXPECT_EQ(queueWindowShown, 2);
    EXPECT_EQ(sql("SELECT id, status FROM jobs ORDER BY queue_order;"), "1|queued\n2|queued\n");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM job_images;"), "4\n");
}

// Print Settings… opens the print panel with "Apply Settings": a cancel keeps the ticket, a confirmed panel's
// ticket becomes the window's, and neither records or queues anything.
TEST_F(SheetPrintWindow, PrintSettingsAppliesTheConfirmedTicketOnly) {
    open();
    add({"settings.tif"});
    QAbstractButton* button = controller->form().printSettingsButton;
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), "Print Settings…");
    QTest::mouseClick(button, Qt::LeftButton);  // unscripted panel: cancelled
    EXPECT_EQ(printPanels(), 1u);
    EXPECT_EQ(lastPrintPanel().defaultButtonTitle, "Apply Settings");
    EXPECT_EQ(controller->printInfo().orientation, printing::PageOrientation::landscape);

    printing::PrintTicket turned = controller->printInfo();
    turned.orientation = printing::PageOrientation::portrait;
    prompter.pushPrintPanelResponse({true, turned.encoded()});
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_EQ(controller->printInfo().orientation, printing::PageOrientation::portrait);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM jobs;"), "0\n");
    EXPECT_EQ(queueWindowShown, 0);
}

// The page cannot be sent once the sheet is rendered: its queue was deleted, or the print server stopped
// answering. The print fails with the server's error in the print operation's alert, and nothing is recorded.
TEST_F(SheetPrintWindow, APageThatCannotBeSentShowsTheServersErrorAndRecordsNothing) {
    REQUIRE_PRINT_SERVER();
    open();
    add({"sheet1.tif"});
    std::optional<testing_support::ScopedEnv> deadServer;
    const struct {
        const char* name;
        std::function<void(const std::string& queue)> fault;
        std::string error;  // in the alert's text
    } cases[] = {
        {"queue deleted", [](const std::string& queue) { (void)platform::runTool({"lpadmin", "-x", queue}); },
         "The print server refused the page"},
        {"server stopped", [&](const std::string&) { deadServer.emplace("CUPS_SERVER", "127.0.0.1:1"); },
         "127.0.0.1:1 cannot be reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        print_jobs::OwnQueue queue("unsent");
        printOn(queue);
        prompter.beforePrintPanel = [&] { c.fault(queue.name()); };
        prompter.pushPrintPanelResponse({true, std::nullopt});
        controller->performAction("print:", nullptr);
        settle();
        deadServer.reset();
        cupsSetServer(nullptr);  // this thread's server as the environment names it again
        ASSERT_FALSE(prompter.alerts().empty());
        EXPECT_EQ(prompter.alerts().back().title, "The page could not be printed.");
        EXPECT_NE(prompter.alerts().back().message.find(c.error), std::string::npos) << prompter.alerts().back().message;
        EXPECT_FALSE(controller->output().pendingJobCapture.has_value());
        EXPECT_EQ(sql("SELECT COUNT(*) FROM jobs;"), "0\n");
    }
}

// The store cannot take the job: it is not open, its connection was closed, or another connection holds the
// write lock of its file for longer than the store waits. A print still prints and shows nothing more; Add to
// Queue says the store is unavailable; a write that failed is named on standard output; nothing is half stored.
TEST_F(SheetPrintWindow, AStoreThatCannotTakeTheJobRecordsNothing) {
    REQUIRE_PRINT_SERVER();
    print_jobs::OwnQueue queue("store-fault");
    open();
    printOn(queue);
    add({"sheet1.tif", "sheet2.tif"});
    jobtests::OpenStore closed = jobtests::openStore(folder.path() / "closed.sqlite");
    closed.database().close();
    std::optional<PellorDatabase> locker;
    // The application waits five seconds for a lock before it gives up; the test need not.
    store.database().execute("PRAGMA busy_timeout = 200");
    const struct {
        const char* name;
        std::function<PellorDatabase*()> fault;
        std::optional<std::string> writeError;  // named on standard output; none: no write was tried
    } cases[] = {
        {"not open", [] { return nullptr; }, std::nullopt},
        {"connection closed", [&] { return &closed.database(); }, "database is closed"},
        {"locked by another connection",
         [&] {
             locker.emplace((folder.path() / "store.sqlite").string());
             locker->execute("BEGIN EXCLUSIVE");
             return &store.database();
         },
         "database is locked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        database = c.fault();
        const std::size_t alertsBefore = prompter.alerts().size();
        const std::size_t printedBefore = print_jobs::jobIds(queue.name()).size();
        testing::internal::CaptureStdout();
        prompter.pushPrintPanelResponse({true, std::nullopt});
        controller->performAction("print:", nullptr);
        settle();
        prompter.pushPrintPanelResponse({true, std::nullopt});
        controller->performAction("addToQueue:", nullptr);
        settle();
        const std::string output = testing::internal::GetCapturedStdout();
        locker.reset();
        database = &store.database();

        EXPECT_EQ(print_jobs::jobIds(queue.name()).size(), printedBefore + 1);
        ASSERT_EQ(prompter.alerts().size(), alertsBefore + 1);
        EXPECT_EQ(prompter.alerts().back().title, "Could not queue the job");
        EXPECT_EQ(prompter.alerts().back().message, "The shared store is unavailable.");
        EXPECT_EQ(queueWindowShown, 0);
        // One failed write for the print and one for the queued sheet, each naming the error.
        std::istringstream lines(output);
        int failures = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(P::historyWriteFailedLine(""), 0) != 0) continue;
            ++failures;
            EXPECT_NE(line.find(c.writeError.value_or("?")), std::string::npos) << line;
        }
        EXPECT_EQ(failures, c.writeError ? 2 : 0) << output;
        EXPECT_EQ(sql("SELECT COUNT(*) FROM jobs; SELECT COUNT(*) FROM job_images;"), "0\n0\n");
    }
}

// A source file removed after the sheet was captured and before its digest: its row is stored without digest
// or thumbnail, the others with theirs, and the sheet is queued as usual.
TEST_F(SheetPrintWindow, ASourceRemovedBeforeItsDigestKeepsItsRowWithoutOne) {
    open();
    add({"sheet1.tif", "sheet2.tif"});
    {
        HeldHistoryQueue held;
        prompter.pushPrintPanelResponse({true, std::nullopt});
        controller->performAction("addToQueue:", nullptr);
        fs::remove(folder.path() / "sheet2.tif");
    }
    settle();
    EXPECT_EQ(queueWindowShown, 1);
    EXPECT_EQ(sql("SELECT status FROM jobs;"), "queued\n");
    const fs::path kept = folder.path() / "sheet1.tif", removed = folder.path() / "sheet2.tif";
    EXPECT_EQ(sql("SELECT file_path, content_hash, thumbnail IS NOT NULL FROM job_images ORDER BY id;"),
              kept.string() + "|" + sha256sum(kept) + "|1\n" + removed.string() + "||0\n");
}

// The window closed while its queued sheet is still being recorded: the job is stored whole, and the
// completion that would queue it and bring the queue window forward finds no window and shows nothing.
TEST_F(SheetPrintWindow, AWindowClosedWhileItsSheetIsRecordedLeavesTheWholeJob) {
    open();
    add({"sheet1.tif", "sheet2.tif"});
    {
        HeldHistoryQueue held;
        prompter.pushPrintPanelResponse({true, std::nullopt});
        controller->performAction("addToQueue:", nullptr);
        prompter.pushAlertResponse(0);  // "Close this layout?": Close
        QPointer<QWidget> closing = window;
        window->close();
        ASSERT_TRUE(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return closing.isNull();
        }));
        window = nullptr;
        controller = nullptr;
    }
    settle();
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Close this layout?"});
    EXPECT_EQ(queueWindowShown, 0);
    EXPECT_EQ(sql("SELECT status, sheet_thumbnail IS NOT NULL FROM jobs;"), "queued|1\n");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM job_images WHERE content_hash IS NOT NULL AND thumbnail IS NOT NULL;"), "2\n");
}

// Closing asks only when the sheet has images; with edits it offers to save copies, and Cancel keeps the window.
TEST_F(SheetPrintWindow, ClosingAsksBeforeTheSheetIsLost) {
    const struct {
        const char* name;
        int images;
        bool edited;
        std::optional<int> answer;
        std::optional<std::string> message;
        bool closes;
    } cases[] = {
        {"empty sheet", 0, false, std::nullopt, std::nullopt, true},
        {"Cancel", 2, false, 1, "Close this layout?", false},
        {"Close", 2, false, 0, "Close this layout?", true},
        {"edited, Cancel", 3, true, 2, "Save copies of your 3 edited images?", false},
        {"edited, Discard", 3, true, 1, "Save copies of your 3 edited images?", true},
        {"edited, saving cancelled", 3, true, 0, "Save copies of your 3 edited images?", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        std::vector<std::string> names;
        for (int i = 0; i < c.images; ++i) names.push_back("close" + std::to_string(i) + ".tif");
        if (!names.empty()) add(names);
        if (c.edited)
            for (PlacedImage& image : sheet().document().images) image.edits.brightness = 0.2;
        const std::size_t alertsBefore = prompter.alerts().size();
        if (c.answer) prompter.pushAlertResponse(*c.answer);
        QPointer<QWidget> closing = window;
        window->close();
        QApplication::processEvents();
        EXPECT_EQ(closing.isNull() || !closing->isVisible(), c.closes);
        EXPECT_EQ(prompter.alerts().size(), alertsBefore + (c.message ? 1 : 0));
        if (c.message) {
            EXPECT_EQ(prompter.alerts().back().title, *c.message);
        }
        deletePrintLayoutWindows();
        QApplication::processEvents();
    }
}

}  // namespace

namespace {

// The queue's view of the printer: nothing of ours still listed, so each job is done once it is sent.
class NothingListed : public PrinterJobLister {
public:
    std::set<std::string> printerJobIDs() override { return {}; }
};

// The queue window as the worker sees it: there, so the media checkpoint asks.
class QueueWindowStandIn : public PrintQueueWorkerDelegate {
public:
    void printQueueWorkerStateDidChange() override {}
    bool hasWindow() const override { return true; }
    void bringWindowForward() override {}
};

// What a run of the queue left: whether it stopped in time, what the worker wrote and its last state text.
struct QueueRun {
    bool stopped = false;
    std::string output;
    std::string state;
};

// Runs the queue as the application does, on `database`, until it stops, with the media checkpoint answered
// "Paper Loaded — Print" through `prompter`.
QueueRun runQueueUntilItStops(PellorDatabase* database, std::shared_ptr<const TicketServices> services,
                              platform::ScriptedPrompter& prompter) {
    PrintQueueWorker::Environment environment = PrintQueueWorker::Environment::standard();
    environment.database = [database] { return database; };
    environment.ticketServices = std::move(services);
    environment.lister = std::make_shared<NothingListed>();
    environment.inhibitor = nullptr;
    std::ostringstream output;
    environment.output = &output;
    auto worker = PrintQueueWorker::make(environment);
    const auto standIn = std::make_shared<QueueWindowStandIn>();
    worker->delegate = standIn;
    prompter.pushAlertResponse({0, false});
    worker->start();
    QueueRun run;
    run.stopped = QTest::qWaitFor([&] { return !worker->state().isRunning(); }, 120000);
    run.output = output.str();
    run.state = worker->state().text();
    return run;
}

}  // namespace

// A negative-film sheet with a default correction, mirroring, labels and marks, printed with Print… and queued
// with Add to Queue, then printed by the queue: the private server's device receives the same page both times,
// pixel for pixel, and the queued job's thumbnail is the rebuilt sheet (a negative, as printed).
TEST_F(SheetPrintWindow, AQueuedNegativePrintsThePagePrintSends) {
    REQUIRE_PRINT_SERVER();
    print_jobs::OwnQueue queue("same-page");
    open();
    printOn(queue);
    add({"sheet1.tif", "sheet2.tif"});
    SheetDocument& document = sheet().document();
    document.layout.outputMode = SheetOutputMode::negativeFilm;
    document.layout.mirrorDefault = true;
    document.layout.showProfileLabels = true;
    document.layout.showRegistrationMarks = true;
    document.images[0].markStyle = TrimMarkStyle::crosshair;
    TileProfile correction;
    correction.name = "Linearization curve";
    correction.curve = {0, 22, 48, 79, 100};
    correction.processKind = ProcessKind::negative;
    document.defaultProfile = correction;
    sheet().documentDidChange();
    const fs::path device = fs::path(std::getenv("PELLOR_CUPS_DIR")) / "output" / (queue.name() + ".out");

    prompter.pushPrintPanelResponse({true, std::nullopt});
    controller->performAction("printSheet:", nullptr);
    settle();
    ASSERT_TRUE(waitFor([&] { return sql("SELECT COUNT(*) FROM jobs;") == "1\n"; }));
    const auto printed = print_jobs::printedBands(queue.printedDocument(), folder.path(), "print");
    ASSERT_FALSE(printed.empty());
    fs::remove(device);

    prompter.pushPrintPanelResponse({true, std::nullopt});
    controller->performAction("addToQueue:", nullptr);
    settle();
    ASSERT_EQ(sql("SELECT status FROM jobs ORDER BY id;"), "done\nqueued\n");

    // The queue as the application runs it, on this store.
    const QueueRun run = runQueueUntilItStops(database, std::make_shared<jobtests::FakeTicketServices>(), prompter);
    ASSERT_TRUE(run.stopped) << run.state;
    ASSERT_EQ(sql("SELECT status FROM jobs ORDER BY id;"), "done\ndone\n") << run.state;
    EXPECT_EQ(run.output.find(": stored sheet settings"), std::string::npos) << run.output;
    const auto queued = print_jobs::printedBands(queue.printedDocument(), folder.path(), "queued");
    const auto [differ, total] = print_jobs::differingPixels(printed, queued);
    EXPECT_EQ(differ, 0) << "of " << total << " pixels";
    EXPECT_GT(total, 0);

    // The thumbnail: the rebuilt sheet, as the queue prints it. A negative of light pictures is mostly dark where
    // the pictures are; the thumbnails of the printed and the queued job are alike.
    EXPECT_EQ(sql("SELECT sheet_thumbnail = (SELECT sheet_thumbnail FROM jobs WHERE id = 1) FROM jobs WHERE id = 2;"),
              "1\n");
}

namespace {

// A 16-bit gray photograph with a left-to-right ramp: a mirrored negative and a raw positive of it differ.
fs::path gray16Photograph(const fs::path& path) {
    auto image = imaging::Image::create(48, 24, imaging::PixelFormat::gray16(), imaging::ColorTag::grayGamma22());
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 48; ++x) image->rowAs<std::uint16_t>(y)[x] = static_cast<std::uint16_t>(1000 + 1300 * x);
    image->setResolution(imaging::Resolution{72, 72});
    EXPECT_TRUE(imaging::writeTIFF(path, *image));
    return path;
}

}  // namespace

// A test chart prints raw, and while it is on the sheet so does everything beside it; once the last chart has
// left (by Undo of its add, by Delete, one of two charts at a time, or a sheet that began with one), the sheet
// prints as its output mode says: the decoded page of a 16-bit photograph on Negative Film is the page of the
// same sheet made without any chart.
TEST_F(SheetPrintWindow, AfterTheLastTestChartLeavesThePhotographsPrintAsTheOutputModeSays) {
    REQUIRE_PRINT_SERVER();
    print_jobs::OwnQueue queue("chart-roads");
    const std::optional<fs::path> charts = TestChartLibrary::userChartsFolder();
    ASSERT_TRUE(charts);
    const fs::path wedge = *charts / "21-Step Gray Wedge.tif";
    const fs::path patches = *charts / "Gray Patches.tif";
    ASSERT_TRUE(imaging::writeTIFF(wedge, gray(30, 10, 72)));
    ASSERT_TRUE(imaging::writeTIFF(patches, gray(20, 10, 72)));
    ASSERT_TRUE(TestChartLibrary::containsChart(wedge));
    const fs::path photo = gray16Photograph(folder.path() / "gray16.tif");

    const auto deleteImageOf = [&](const fs::path& file) {
        const auto& images = sheet().document().images;
        const auto found = std::find_if(images.begin(), images.end(),
                                        [&](const PlacedImage& i) { return i.sourceURL.path() == file; });
        ASSERT_NE(found, images.end());
        sheet().selectImage(found->id);
        controller->performAction("deleteSelected:", nullptr);
        QApplication::processEvents();
    };
    const auto status = [&] { return controller->form().statusLabel->text().toStdString(); };
    // The photograph alone is added and printed; the page the device received, decoded.
    const auto printPhotograph = [&](const std::string& name) {
        addFiles({photo});
        EXPECT_EQ(sheet().document().layout.outputMode, SheetOutputMode::negativeFilm);
        return printAndReceive(queue, name);
    };

    open();
    printOn(queue);
    const auto reference = printPhotograph("reference");
    ASSERT_FALSE(reference.empty());
    deletePrintLayoutWindows();

    const struct Road {
        const char* name;
        const char* file;
        std::function<void()> removeCharts;
    } roads[] = {
        {"undo of the add", "undo",
         [&] {
             addFiles({wedge});
             ASSERT_EQ(sheet().document().layout.pixelColorMode, PixelColorMode::unmanagedDeviceRGB);
             controller->sheetView()->canvas().undoManager()->undo();
         }},
        {"delete", "delete",
         [&] {
             addFiles({wedge});
             deleteImageOf(wedge);
         }},
        {"two charts, one at a time", "two",
         [&] {
             addFiles({wedge, patches});
             deleteImageOf(patches);
             // One chart is left: the sheet still prints raw.
             EXPECT_EQ(sheet().document().layout.pixelColorMode, PixelColorMode::unmanagedDeviceRGB);
             deleteImageOf(wedge);
         }},
        {"a sheet that began with a chart", "began",
         [&] {
             addFiles({wedge});
             // Switched to Grayscale and back to Off by hand, and nothing known from before the chart: the raw
             // sheet goes back to the output mode's defaults.
             QComboBox* mode = controller->colorManagement().colorModePopUp;
             mode->setCurrentIndex(0);
             emit mode->activated(0);
             mode->setCurrentIndex(2);
             emit mode->activated(2);
             controller->settingsBeforeCharts.reset();
             deleteImageOf(wedge);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        open();
        printOn(queue);
        road.removeCharts();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(sheet().document().images.empty());
        const SheetLayout& layout = sheet().document().layout;
        EXPECT_EQ(layout.pixelColorMode, PixelColorMode::grayGamma22);
        EXPECT_EQ(controller->colorManagement().colorModePopUp->currentText(), "Grayscale");
        EXPECT_TRUE(controller->form().mirrorImagesCheckbox ? controller->form().mirrorImagesCheckbox->isEnabled()
                                                            : controller->fallbackMirrorCheckbox()->isEnabled());
        EXPECT_NE(status().find("No test chart is left on the sheet \u2014 Color Management set back to Grayscale"),
                  std::string::npos)
            << status();
        const auto printed = printPhotograph(road.file);
        const auto [differ, total] = print_jobs::differingPixels(reference, printed);
        EXPECT_EQ(differ, 0) << "of " << total << " samples";
        EXPECT_GT(total, 0);
        deletePrintLayoutWindows();
    }
}

// While a chart shares the sheet with photographs the status line says they print raw too; Undo and Redo of the
// add take the raw output away and bring it back, across an output-mode change; a file named like a chart that
// no reader takes is never placed and changes nothing; a job queued while the chart is on the sheet keeps the
// raw output it was queued with.
TEST_F(SheetPrintWindow, ChartsUndoRedoAndQueuedJobsKeepTheSheetsColourPathTrue) {
    const std::optional<fs::path> charts = TestChartLibrary::userChartsFolder();
    ASSERT_TRUE(charts);
    const fs::path wedge = *charts / "21-Step Gray Wedge.tif";
    ASSERT_TRUE(imaging::writeTIFF(wedge, gray(30, 10, 72)));
    const fs::path photo = gray16Photograph(folder.path() / "gray16.tif");
    open();
    platform::UndoManager* undo = sheet().undoManager();
    ASSERT_NE(undo, nullptr);
    const auto addFiles = [&](const std::vector<fs::path>& files, std::size_t expected) {
        controller->addImageFiles(files);
        ASSERT_TRUE(waitFor([&] {
            const auto& images = sheet().document().images;
            return images.size() == expected &&
                   std::all_of(images.begin(), images.end(),
                               [&](const PlacedImage& i) { return controller->cache->peek(i.sourceURL.path()); });
        }));
        controller->cache->drainDecodeQueue();
        QApplication::processEvents();
    };
    const auto mode = [&] { return sheet().document().layout.pixelColorMode; };
    const auto status = [&] { return controller->form().statusLabel->text().toStdString(); };
    const std::string rawNote =
        "\u26a0\ufe0e with a test chart on it the whole sheet prints raw: the other image prints with no curve, no "
        "color management and no mirroring too";

    // A file named like a chart that is none: refused, never placed, the sheet keeps its colour path.
    const fs::path fake = *charts / "Gray Ramp.tif";
    testing_support::writeText(fake, "not an image");
    controller->addImageFiles({fake});
    ASSERT_TRUE(waitFor([&] { return prompter.alerts().size() == 1; }));
    EXPECT_TRUE(sheet().document().images.empty());
    EXPECT_EQ(mode(), PixelColorMode::grayGamma22);

    addFiles({photo}, 1);
    sheet().document().layout.use16BitOutput = false;
    sheet().documentDidChange();
    addFiles({wedge}, 2);
    EXPECT_EQ(mode(), PixelColorMode::unmanagedDeviceRGB);
    // The status line (whole in its tool tip) names the chart and the photograph that prints raw beside it.
    EXPECT_NE(status().find("is a test chart"), std::string::npos) << status();
    EXPECT_NE(status().find(rawNote), std::string::npos) << status();
    EXPECT_EQ(controller->form().statusLabel->toolTip().toStdString(), status());
    sheet().selectImage(std::nullopt);
    QApplication::processEvents();
    EXPECT_NE(status().find(rawNote), std::string::npos) << status();

    // A job queued now keeps the raw output; the sheet's later changes do not reach it.
    prompter.pushPrintPanelResponse({true, std::nullopt});
    controller->performAction("addToQueue:", nullptr);
    settle();
    ASSERT_EQ(sql("SELECT status, profile FROM jobs ORDER BY id;"), "queued|No Color Management\n");

    // Undo of the add: everything the chart changed comes back; Redo makes the sheet raw again; across an
    // output-mode change too.
    undo->undo();
    EXPECT_EQ(sheet().document().images.size(), 1u);
    EXPECT_EQ(mode(), PixelColorMode::grayGamma22);
    EXPECT_FALSE(sheet().document().layout.use16BitOutput);
    EXPECT_EQ(status().find(rawNote), std::string::npos) << status();
    undo->redo();
    EXPECT_EQ(sheet().document().images.size(), 2u);
    EXPECT_EQ(mode(), PixelColorMode::unmanagedDeviceRGB);
    controller->applyOutputMode(SheetOutputMode::positivePrint);
    undo->undo();
    EXPECT_EQ(mode(), PixelColorMode::grayGamma22);
    controller->applyOutputMode(SheetOutputMode::negativeFilm);
    undo->redo();
    EXPECT_EQ(mode(), PixelColorMode::unmanagedDeviceRGB);
    undo->undo();
    EXPECT_EQ(mode(), PixelColorMode::grayGamma22);
    EXPECT_EQ(sheet().document().layout.outputMode, SheetOutputMode::negativeFilm);
    EXPECT_FALSE(sheet().document().layout.use16BitOutput);

    // Queued again without the chart: managed as the mode says; the first job is as it was.
    prompter.pushPrintPanelResponse({true, std::nullopt});
    controller->performAction("addToQueue:", nullptr);
    settle();
    EXPECT_EQ(sql("SELECT status, profile FROM jobs ORDER BY id;"), "queued|No Color Management\nqueued|\n");
}

// A positive printed through an installed .quad, with labels: Print… and the queue print the same page, labels
// included, whichever of the two comes first; and the labels drawn afterwards follow the sheet's mode.
TEST_F(SheetPrintWindow, AQueuedPositiveThroughAQuadPrintsThePagePrintSends) {
    REQUIRE_PRINT_SERVER();
    curvefiles_test::ScopedDomainFactory factory;
    print_jobs::OwnQueue queue("quad-page");
    // The queue is a QuadToneRIP printer: its curve folder holds the installed curve.
    platform::RootPaths roots = platform::Roots::current();
    const platform::RootPaths savedRoots = roots;
    roots.libraryPrinters = folder.path() / "Library/Printers";
    platform::Roots::set(roots);
    platform::createDirectories(roots.libraryPrinters / "QTR/quadtone" / queue.name());
    testing_support::writeText(roots.libraryPrinters / "QTR/quadtone" / queue.name() / "Test Quad.quad",
                               "## QuadToneRIP K\n");
    struct RestoreRoots {
        platform::RootPaths roots;
        ~RestoreRoots() { platform::Roots::set(roots); }
    } restoreRoots{savedRoots};

    const auto services = std::make_shared<print_layout::MediaPresetCaptureServices>();
    const auto runQueue = [&] {
        const QueueRun run = runQueueUntilItStops(database, services, prompter);
        EXPECT_TRUE(run.stopped) << run.state;
    };
    const auto printed = [&](const std::string& name) { return receivedPage(queue, name); };

    for (const bool queueFirst : {true, false}) {
        SCOPED_TRACE(queueFirst ? "queued first" : "printed first");
        open();
        printOn(queue);
        ASSERT_NE(controller->vlmDomain(), nullptr);
        add({"sheet1.tif", "sheet2.tif"});
        controller->vlmDomain()->qtrProfileName = "Test Quad";
        controller->applyOutputMode(SheetOutputMode::qtrPositive);
        SheetDocument& document = sheet().document();
        document.layout.showProfileLabels = true;
        sheet().documentDidChange();

        std::vector<imaging::Image> viaPrint, viaQueue;
        for (int step = 0; step < 2; ++step) {
            if ((step == 0) == queueFirst) {
                prompter.pushPrintPanelResponse({true, std::nullopt});
                controller->performAction("addToQueue:", nullptr);
                settle();
                runQueue();
                viaQueue = printed(queueFirst ? "queued-a" : "queued-b");
            } else {
                prompter.pushPrintPanelResponse({true, std::nullopt});
                controller->performAction("printSheet:", nullptr);
                settle();
                ASSERT_TRUE(waitFor([&] { return !print_jobs::jobIds(queue.name()).empty(); }));
                viaPrint = printed(queueFirst ? "print-a" : "print-b");
            }
        }
        ASSERT_FALSE(viaPrint.empty());
        ASSERT_FALSE(viaQueue.empty());
        const auto [differ, total] = print_jobs::differingPixels(viaPrint, viaQueue);
        EXPECT_EQ(differ, 0) << "of " << total << " pixels";
        EXPECT_GT(total, 0);
        // Both jobs went through the quad.
        EXPECT_EQ(sql("SELECT COUNT(*) FROM jobs WHERE status = 'done';"), "2\n");
        EXPECT_EQ(controller->printInfo().printSettings["ripCurve1"], "Test Quad");

        // Back on Negative Film the labels say what a negative prints with: nothing of the quad's print.
        controller->applyOutputMode(SheetOutputMode::negativeFilm);
        const std::optional<std::string> label = sheet().printConditionsLabel();
        EXPECT_EQ(label.value_or("").find("2880"), std::string::npos) << label.value_or("");
        EXPECT_EQ(controller->printInfo().printSettings.count("ripCurve1"), 0u);
        sql("DELETE FROM job_images; DELETE FROM jobs;");
        deletePrintLayoutWindows();
    }
}

// ---- colour paths

namespace {

// An 8-bit sRGB photograph of saturated colours over a neutral ramp: its gray, its sRGB and its conversion
// through a printer profile all differ.
fs::path colourPhotograph(const fs::path& path) {
    auto image = imaging::Image::create(40, 20, imaging::PixelFormat::rgb8(), imaging::ColorTag::sRGB());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* pixel = image->rowAs<std::uint8_t>(y) + 3 * x;
            pixel[0] = static_cast<std::uint8_t>(20 + 6 * x);
            pixel[1] = static_cast<std::uint8_t>(240 - 11 * y);
            pixel[2] = static_cast<std::uint8_t>((37 * x + 53 * y) % 256);
        }
    image->setResolution(imaging::Resolution{720, 720});
    EXPECT_TRUE(imaging::writeTIFF(path, *image));
    return path;
}

// The installed printer profiles: one RGB printer profile of primaries far from sRGB's, made by Little CMS.
class InstalledPrinterProfile {
public:
    explicit InstalledPrinterProfile(const fs::path& folder)
        : path(folder / "Test Printer RGB.icc"),
          bytes(testing_support::rgbProfileBytes({{0.68, 0.31, 1}, {0.24, 0.70, 1}, {0.14, 0.05, 1}}, 1.8,
                                                 cmsSigOutputClass)) {
        fs::create_directories(folder);
        testing_support::writeText(path, std::string(bytes.begin(), bytes.end()));
        platform::RootPaths roots = platform::RootPaths::defaults();
        roots.iccProfileFolders = {folder};
        platform::Roots::set(roots);
        print_layout_window::resetSharedInstalledPrinterProfilesForTesting();
    }
    ~InstalledPrinterProfile() {
        platform::Roots::reset();
        print_layout_window::resetSharedInstalledPrinterProfilesForTesting();
    }
    fs::path path;
    std::vector<std::uint8_t> bytes;
};

// One sample of a printed page (its bands stacked top to bottom) as 16-bit values, one per channel.
std::vector<int> pageSample(const std::vector<imaging::Image>& bands, int x, int y) {
    for (const imaging::Image& band : bands) {
        if (y >= band.height()) {
            y -= band.height();
            continue;
        }
        const int channels = band.format().layout == imaging::ChannelLayout::gray ? 1 : 3;
        const bool sixteen = band.format().sampleType == imaging::SampleType::u16;
        std::vector<int> values;
        for (int c = 0; c < channels; ++c)
            values.push_back(sixteen ? band.rowAs<std::uint16_t>(y)[x * channels + c]
                                     : 257 * band.rowAs<std::uint8_t>(y)[x * channels + c]);
        return values;
    }
    return {};
}

bool grayPage(const std::vector<imaging::Image>& bands) {
    return !bands.empty() && std::all_of(bands.begin(), bands.end(), [](const imaging::Image& band) {
        return band.format().layout == imaging::ChannelLayout::gray;
    });
}

// A written TIFF as the file holds it: samples per pixel, bits and the samples of a rectangle, 16-bit.
struct WrittenTIFF {
    int samples = 0, bits = 0;
    std::vector<std::uint8_t> icc;
    std::vector<std::vector<int>> pixels;  // row by row, channel by channel
};
WrittenTIFF readWrittenTIFF(const fs::path& file, int left, int top, int width, int height) {
    WrittenTIFF written;
    auto read = imaging::readImageFile(file);
    EXPECT_TRUE(read.ok()) << file;
    if (!read.ok()) return written;
    const imaging::Image& image = read.value();
    written.samples = image.format().layout == imaging::ChannelLayout::gray ? 1 : 3;
    written.bits = image.format().sampleType == imaging::SampleType::u16 ? 16 : 8;
    if (image.colorTag().kind() == imaging::ColorTag::Kind::icc) written.icc = image.colorTag().iccBytes();
    const int channels = image.format().channels();
    for (int y = top; y < top + height && y < image.height(); ++y) {
        std::vector<int> row;
        for (int x = left; x < left + width && x < image.width(); ++x)
            for (int c = 0; c < written.samples; ++c)
                row.push_back(written.bits == 16 ? image.rowAs<std::uint16_t>(y)[x * channels + c]
                                                 : 257 * image.rowAs<std::uint8_t>(y)[x * channels + c]);
        written.pixels.push_back(std::move(row));
    }
    return written;
}

std::string paneText(const platform::PrintPanelRequest& request) {
    std::string text;
    for (const platform::PrintAccessoryPane& pane : request.accessories) {
        text += "[" + pane.title + "]\n";
        for (const auto& paragraph : pane.paragraphs) text += paragraph.text + "\n";
        for (const auto& item : pane.summaryItems) text += item.name + ": " + item.description + "\n";
    }
    return text;
}

}  // namespace

// A colour photograph printed from the window through each colour path the Color pop-up offers, on Positive and
// on Negative Film, by Print… and by the queue. A Positive page is gray for Grayscale, the photograph's sRGB for
// printer-managed colour, the photograph converted through the chosen printer profile (as Little CMS converts it
// directly) for application-managed colour and its raw values for Off; the queue prints Print…'s page sample
// for sample. A negative is a gray image whatever colour path the sheet keeps for its positives: the pop-up
// shows Grayscale with the colour paths disabled and saying why, the page is the Grayscale negative, and no text
// names a conversion; back on Positive the choice is there again.
TEST_F(SheetPrintWindow, TheColourPathThePopUpShowsIsThePathThePageTakes) {
    REQUIRE_PRINT_SERVER();
    print_jobs::OwnQueue queue("colour-paths");
    const InstalledPrinterProfile installed(folder.path() / "icc");
    const fs::path photo = colourPhotograph(folder.path() / "colour.tif");
    platform::ScriptedFormatSavePanels panels;
    const platform::ScopedFormatSavePanelFactory panelFactory(panels.factory());
    open();
    printOn(queue);
    addFiles({photo});
    // At its natural size, 10 points in from the left and bottom edges: pixel for pixel at 720 pixels per inch.
    sheet().document().images.front().frame = PageRect(10, 10, 4, 2);
    sheet().documentDidChange();
    const int left = 100, top = 1000 - 120;

    // The photograph converted by Little CMS directly, 16 bits a sample.
    std::vector<std::uint16_t> converted(40 * 20 * 3);
    {
        auto source = imaging::readImageFile(photo);
        ASSERT_TRUE(source.ok());
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE printer = cmsOpenProfileFromMem(installed.bytes.data(), installed.bytes.size());
        // In floating point and unoptimised: the conversion itself, to the last digit.
        cmsHTRANSFORM transform =
            cmsCreateTransform(srgb, TYPE_RGB_FLT, printer, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                               cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(transform, nullptr);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) {
                float in[3], out[3];
                for (int c = 0; c < 3; ++c) in[c] = source.value().rowAs<std::uint8_t>(y)[3 * x + c] / 255.0f;
                cmsDoTransform(transform, in, out, 1);
                for (int c = 0; c < 3; ++c)
                    converted[static_cast<std::size_t>((y * 40 + x) * 3 + c)] =
                        static_cast<std::uint16_t>(std::lround(std::clamp(out[c], 0.0f, 1.0f) * 65535));
            }
        cmsDeleteTransform(transform);
        cmsCloseProfile(printer);
        cmsCloseProfile(srgb);
    }

    QComboBox* mode = controller->colorManagement().colorModePopUp;
    qt::SegmentedControl* output = controller->form().outputModeControl;
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(output, nullptr);
    const auto model = [&] { return mode->model(); };
    const auto profileItem = [&] {
        for (int i = 0; i < mode->count(); ++i)
            if (mode->itemData(i, print_layout_window::ColorPopUpRoles::path).toString().toStdString() ==
                installed.path.string())
                return i;
        return -1;
    };
    ASSERT_GE(profileItem(), 0) << "the installed printer profile is offered";
    const auto choose = [&](int index) {
        mode->setCurrentIndex(index);
        emit mode->activated(index);
        QApplication::processEvents();
    };
    const auto chooseOutput = [&](int segment) {
        QTest::mouseClick(output->segmentButton(segment), Qt::LeftButton);
        QApplication::processEvents();
    };
    const auto queued = [&](const std::string& name) {
        prompter.pushPrintPanelResponse({true, std::nullopt});
        controller->performAction("addToQueue:", nullptr);
        settle();
        const QueueRun run = runQueueUntilItStops(database, std::make_shared<jobtests::FakeTicketServices>(), prompter);
        EXPECT_TRUE(run.stopped) << run.state;
        return receivedPage(queue, name);
    };

    enum class Expect { gray, srgb, converted, raw };
    const struct Row {
        const char* name;
        int segment;  // Positive 0, Negative Film 1
        std::function<int()> item;  // chosen on Positive, before the output mode is set
        Expect page;
        const char* popUpShows;
    } rows[] = {
        {"Positive, Grayscale", 0, [] { return 0; }, Expect::gray, "Grayscale"},
        {"Positive, printer-managed", 0, [] { return 1; }, Expect::srgb, "Color — Printer Manages Color (normal)"},
        {"Positive, application-managed", 0, profileItem, Expect::converted, "Test Printer RGB"},
        {"Positive, Off", 0, [] { return 2; }, Expect::raw, "Off — No Color Management (targets only)"},
        {"Negative Film, Grayscale", 1, [] { return 0; }, Expect::gray, "Grayscale"},
        {"Negative Film, printer-managed kept for Positive", 1, [] { return 1; }, Expect::gray, "Grayscale"},
        {"Negative Film, application-managed kept for Positive", 1, profileItem, Expect::gray, "Grayscale"},
        {"Negative Film, Off", 1, [] { return 2; }, Expect::raw, "Off — No Color Management (targets only)"},
    };
    std::optional<std::vector<imaging::Image>> grayNegative;
    int file = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        chooseOutput(0);
        const int item = row.item();
        choose(item);
        chooseOutput(row.segment);
        EXPECT_EQ(mode->currentText().toStdString(), row.popUpShows);
        const bool negative = row.segment == 1;
        // On Negative Film the colour paths are there, disabled, saying why; arrowing from Grayscale skips them.
        for (int i : {1, profileItem()}) {
            const Qt::ItemFlags flags = model()->flags(model()->index(i, 0));
            EXPECT_EQ(bool(flags & Qt::ItemIsEnabled), !negative) << i;
            if (negative)
                EXPECT_EQ(mode->itemData(i, Qt::ToolTipRole).toString().toStdString(),
                          print_layout::negativesPrintInGrayscaleTip);
        }

        const std::string name = "path" + std::to_string(++file);
        auto printed = printAndReceive(queue, name);
        ASSERT_FALSE(printed.empty());
        const std::string panel = paneText(lastPrintPanel());
        std::printf("colour path: %s — %s page; panel:\n%s\n", row.name, grayPage(printed) ? "gray" : "RGB",
                    panel.empty() ? "(no pane)\n" : panel.c_str());
        const bool converts = row.page == Expect::converted;
        EXPECT_EQ(panel.find("Converted by the app through Test Printer RGB") != std::string::npos, converts) << panel;
        EXPECT_EQ(panel.find("The app converted this sheet") != std::string::npos, converts) << panel;
        if (!converts) EXPECT_EQ(panel.find("onverted"), std::string::npos) << panel;
        EXPECT_EQ(grayPage(printed), row.page == Expect::gray);

        int worst = 0;
        std::string where;
        const auto source = imaging::readImageFile(photo);
        ASSERT_TRUE(source.ok());
        for (int y = 0; y < 20 && row.page != Expect::gray; ++y)
            for (int x = 0; x < 40; ++x) {
                const std::vector<int> got = pageSample(printed, left + x, top + y);
                ASSERT_EQ(got.size(), 3u);
                for (int c = 0; c < 3; ++c) {
                    const int raw = 257 * source.value().rowAs<std::uint8_t>(y)[3 * x + c];
                    const int expected = row.page == Expect::converted ? converted[(y * 40 + x) * 3 + c] : raw;
                    const int difference = std::abs(got[static_cast<std::size_t>(c)] - expected);
                    if (difference > worst) {
                        worst = difference;
                        where = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) +
                                ": " + std::to_string(got[static_cast<std::size_t>(c)]) + " for " +
                                std::to_string(expected);
                    }
                }
            }
        // Within one 8-bit code value of the photograph (sRGB, raw) or of its direct conversion.
        EXPECT_LE(worst, 257) << where;
        if (row.page == Expect::gray && negative && grayNegative) {
            const auto [differ, total] = print_jobs::differingPixels(*grayNegative, printed);
            EXPECT_EQ(differ, 0) << "a negative is the Grayscale negative, of " << total;
        }

        // Save Sheet… and Export Edited Copy… write what the page gets: gray or RGB, 16 bits, the same samples.
        if (row.page != Expect::raw) {
            panels.push({{}, folder.path() / (name + "-sheet"), {}});
            QTest::mouseClick(controller->form().saveSheetButton, Qt::LeftButton);
            settle();
            const WrittenTIFF saved = readWrittenTIFF(folder.path() / (name + "-sheet.tiff"), left, top, 40, 20);
            EXPECT_EQ(saved.samples, row.page == Expect::gray ? 1 : 3);
            EXPECT_EQ(saved.bits, 16);
            if (row.page == Expect::converted) EXPECT_EQ(saved.icc, installed.bytes) << "tagged with the printer profile";
            int furthest = 0;
            for (int y = 0; y < 20 && y < int(saved.pixels.size()); ++y)
                for (int x = 0; x < 40; ++x) {
                    const std::vector<int> page = pageSample(printed, left + x, top + y);
                    for (std::size_t c = 0; c < page.size(); ++c)
                        furthest = std::max(furthest,
                                            std::abs(saved.pixels[y][static_cast<std::size_t>(x) * page.size() + c] -
                                                     page[c]));
                }
            EXPECT_LE(furthest, 1) << "Save Sheet… against the printed page";

            sheet().selectImage(sheet().document().images.front().id);
            const fs::path copy = folder.path() / (name + "-copy.tif");
            prompter.pushSavePanelResult(copy);
            QTest::mouseClick(controller->form().exportTileButton, Qt::LeftButton);
            QApplication::processEvents();
            const WrittenTIFF exported = readWrittenTIFF(copy, 0, 0, 40, 20);
            EXPECT_EQ(exported.samples, row.page == Expect::gray ? 1 : 3);
            EXPECT_EQ(exported.bits, 16);
        }

        const auto fromQueue = queued(name + "-queued");
        const auto [differ, total] = print_jobs::differingPixels(printed, fromQueue);
        EXPECT_EQ(differ, 0) << "the queue prints Print…'s page, of " << total;
        EXPECT_GT(total, 0);
        if (row.page == Expect::gray && negative && !grayNegative) grayNegative = std::move(printed);

        // Back on Positive the choice made there is the sheet's colour path again.
        chooseOutput(0);
        EXPECT_EQ(mode->currentIndex(), item);
    }
    // The only alerts are the queue's paper checkpoints.
    for (const auto& alert : prompter.alerts()) EXPECT_NE(alert.title, "Print failed") << alert.message;
}

// A test chart added to a Positive colour sheet makes the whole sheet print raw: before Print is pressed, the
// print panel of Print… and of Add to Queue says that the photograph prints raw too, as the status line does.
// Once the chart is gone (Undo of its add) the sheet's colour path is back and the photograph prints in colour.
TEST_F(SheetPrintWindow, ThePrintPanelSaysThatPhotographsBesideAChartPrintRaw) {
    REQUIRE_PRINT_SERVER();
    print_jobs::OwnQueue queue("raw-beside-chart");
    const std::optional<fs::path> charts = TestChartLibrary::userChartsFolder();
    ASSERT_TRUE(charts);
    const fs::path wedge = *charts / "21-Step Gray Wedge.tif";
    ASSERT_TRUE(imaging::writeTIFF(wedge, gray(30, 10, 72)));
    const fs::path photo = colourPhotograph(folder.path() / "colour.tif");
    open();
    printOn(queue);
    addFiles({photo});
    QTest::mouseClick(controller->form().outputModeControl->segmentButton(0), Qt::LeftButton);
    QComboBox* mode = controller->colorManagement().colorModePopUp;
    mode->setCurrentIndex(1);
    emit mode->activated(1);
    addFiles({wedge});
    ASSERT_EQ(sheet().document().layout.pixelColorMode, PixelColorMode::unmanagedDeviceRGB);

    const std::string raw = "The other image on this sheet prints raw too, because a test chart shares the sheet: "
                            "unmirrored, uncorrected, with no color management.";
    for (const char* action : {"printSheet:", "addToQueue:"}) {
        SCOPED_TRACE(action);
        prompter.pushPrintPanelResponse({false, std::nullopt});
        controller->performAction(action, nullptr);
        settle();
        const platform::PrintPanelRequest& panel = lastPrintPanel();
        ASSERT_EQ(panel.accessories.size(), 1u);
        const auto& pane = panel.accessories.front();
        ASSERT_GE(pane.paragraphs.size(), 2u);
        EXPECT_EQ(pane.paragraphs[1].text,
                  "•  " + raw + " Print the chart on a sheet of its own to print them as photographs.");
        ASSERT_GE(pane.summaryItems.size(), 2u);
        EXPECT_EQ(pane.summaryItems[1], (platform::PrintSummaryItem{"Photographs", raw}));
    }
    EXPECT_TRUE(print_jobs::jobIds(queue.name()).empty());

    sheet().undoManager()->undo();
    QApplication::processEvents();
    ASSERT_EQ(sheet().document().images.size(), 1u);
    EXPECT_EQ(sheet().document().layout.pixelColorMode, PixelColorMode::printerManagedRGB);
    EXPECT_EQ(mode->currentText(), "Color — Printer Manages Color (normal)");
    const auto printed = printAndReceive(queue, "colour-again");
    ASSERT_FALSE(printed.empty());
    EXPECT_FALSE(grayPage(printed));
    for (const auto& pane : lastPrintPanel().accessories)
        for (const auto& paragraph : pane.paragraphs) EXPECT_EQ(paragraph.text.find("raw too"), std::string::npos);
}

namespace {

// An 8-bit RGB photograph with detail in every row and column, so resampling sees all of it.
imaging::Image detailedPhotograph(int width, int height, int seed) {
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::rgb8(), imaging::ColorTag::sRGB());
    for (int y = 0; y < height; ++y) {
        auto* row = image->rowAs<std::uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>((x * 5 + y * 3 + seed * 40) % 256);
            row[3 * x + 1] = static_cast<std::uint8_t>((y * 7 + seed * 80) % 256);
            row[3 * x + 2] = static_cast<std::uint8_t>(((x ^ y) * 3 + seed * 20) % 256);
        }
    }
    image->setResolution(imaging::Resolution{150, 150});
    return std::move(*image);
}


}  // namespace

// A sheet of a JPEG and a PNG photograph, which the render streams row by row, printed with Print… and through
// the queue: the private server's device receives, both times, the page of the same sheet made of TIFF twins of
// the photographs' pixels.
TEST_F(SheetPrintWindow, ASheetOfJPEGAndPNGPhotographsPrintsThePageOfItsTIFFTwins) {
    REQUIRE_PRINT_SERVER();
    print_jobs::OwnQueue queue("streamed-sources");
    const fs::path jpeg = folder.path() / "street.jpg";
    const fs::path png = folder.path() / "harbour.png";
    ASSERT_TRUE(imaging::writeJPEG(jpeg, detailedPhotograph(300, 180, 1), 90));
    ASSERT_TRUE(imaging::writePNG(png, detailedPhotograph(240, 160, 2)));
    const fs::path jpegTwin = sheetrender::writeTIFFTwin(jpeg, folder.path() / "street-twin.tif");
    const fs::path pngTwin = sheetrender::writeTIFFTwin(png, folder.path() / "harbour-twin.tif");
    open();
    printOn(queue);
    addFiles({jpeg, png});
    SheetDocument& document = sheet().document();
    document.layout.outputMode = SheetOutputMode::negativeFilm;
    sheet().documentDidChange();

    const auto printed = printAndReceive(queue, "photographs");
    ASSERT_FALSE(printed.empty());
    ASSERT_TRUE(waitFor([&] { return sql("SELECT COUNT(*) FROM jobs;") == "1\n"; }));
    prompter.pushPrintPanelResponse({true, std::nullopt});
    controller->performAction("addToQueue:", nullptr);
    settle();
    ASSERT_EQ(sql("SELECT status FROM jobs ORDER BY id;"), "done\nqueued\n");
    const QueueRun run = runQueueUntilItStops(database, std::make_shared<jobtests::FakeTicketServices>(), prompter);
    ASSERT_TRUE(run.stopped) << run.state;
    ASSERT_EQ(sql("SELECT status FROM jobs ORDER BY id;"), "done\ndone\n") << run.state;
    const auto queued = receivedPage(queue, "queued");

    // The same sheet, each photograph swapped for its twin in the same frame.
    for (PlacedImage& image : document.images) {
        image.sourceURL = FileURL(image.sourceURL.path() == jpeg ? jpegTwin : pngTwin);
        ASSERT_TRUE(controller->cache->entry(image.sourceURL.path()));
    }
    sheet().documentDidChange();
    const auto twins = printAndReceive(queue, "twins");
    for (const auto* page : {&printed, &queued}) {
        const auto [differ, total] = print_jobs::differingPixels(*page, twins);
        EXPECT_EQ(differ, 0) << "of " << total << " pixels";
        EXPECT_GT(total, 0);
    }
}
