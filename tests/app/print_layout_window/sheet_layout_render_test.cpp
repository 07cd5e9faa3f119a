// The print layout window's background render, Save Sheet, Print and edited copies, offscreen, opened through
// Window ▸ Print Layout…: real TIFFs on small sheets (200 × 100 pt) and a Letter page rendered by the real
// renderer at 720 ppi, written files read back with tiffinfo and libpng, the save panel and the Prompter
// scripted, the print completion and the calibration printer recorded. Renders that must be caught midway are
// held on a gate inside the injectable render step.
#include "print_layout_window_support.h"

#include "app/curvefiles/print_layout_fakes.h"
#include "app/jobs/job_test_support.h"
#include "app/jobs/print_job_capture.h"
#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "app/print_layout/sheet_render_rules.h"
#include "app/sheet/sheet_renderer.h"
#include "platform/format_save_panel.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/prompter.h"
#include "platform/system_log.h"
#include "platform/tool_runner.h"
#include "support/screenshot.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <png.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

using namespace jobs;
using namespace sheet;

namespace {

using namespace print_layout_test;
namespace fs = std::filesystem;
namespace R = print_layout::SheetRenderRules;

// Holds a render step until the test opens it.
class Gate {
public:
    void wait() {
        entered = true;
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    std::atomic<bool> entered{false};

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

struct TiffFacts {
    std::string info;
    bool has(const std::string& text) const { return info.find(text) != std::string::npos; }
};

TiffFacts tiffinfo(const fs::path& file) {
    return {platform::runTool({"tiffinfo", file.string()}).standardOutput};
}

struct PngFacts {
    int colorType = -1, bitDepth = 0;
    unsigned width = 0, height = 0;
    png_uint_32 xPerMeter = 0, yPerMeter = 0;  // pHYs, when its unit is the metre
};

PngFacts readPng(const fs::path& file) {
    PngFacts facts;
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (!stream) return facts;
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    png_init_io(reader, stream);
    png_read_info(reader, info);
    facts = {png_get_color_type(reader, info), png_get_bit_depth(reader, info), png_get_image_width(reader, info),
             png_get_image_height(reader, info)};
    int unit = 0;
    if (png_get_pHYs(reader, info, &facts.xPerMeter, &facts.yPerMeter, &unit) && unit != PNG_RESOLUTION_METER)
        facts.xPerMeter = facts.yPerMeter = 0;
    png_destroy_read_struct(&reader, &info, nullptr);
    std::fclose(stream);
    return facts;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Records calibration sheets the print domain would send to the printer.
class RecordingCalibrationPrinter : public print_layout::CalibrationPrinter {
public:
    std::optional<std::string> printUnmanaged(const imaging::BandSourceRef& image,
                                              const printing::PrintTicket&) override {
        images.push_back(image);
        return std::nullopt;
    }
    std::vector<imaging::BandSourceRef> images;
};

// Counts the summaries asked for (the colour-management summary asks the ticket's services).
class CountingTicketServices : public jobtests::FakeTicketServices {
public:
    TicketSummary ticketSummary(const printing::PrintTicket& ticket) const override {
        ++calls;
        return FakeTicketServices::ticketSummary(ticket);
    }
    mutable int calls = 0;
};

class SheetRenderWindow : public PrintLayoutWindow {
protected:
    SheetRenderWindow() : panelFactory(panels.factory()), scopedPrompter(prompter) {}

    void open() {
        window = openFromMenu();
        ASSERT_NE(window, nullptr);
        controller = controllerOf(window);
        ASSERT_NE(controller, nullptr);
        ASSERT_NE(controller->sheetView(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    const print_layout_window::PrintLayoutForm& f() const { return controller->form(); }
    SheetCanvas& sheet() { return controller->sheetView()->canvas(); }
    QString status() const { return f().statusLabel->text(); }

    // A small page without insets, so that renders at 720 ppi are quick.
    void useSmallPage(double width = 200, double height = 100) {
        sheet().document().layout.paperSize = {width, height};
        sheet().document().layout.imageableBounds = {0, 0, width, height};
        sheet().documentDidChange();
    }
    // Adds the files and waits until each is decoded and placed.
    void add(const std::vector<fs::path>& files) {
        const std::size_t before = sheet().document().images.size();
        controller->addImageFiles(files);
        ASSERT_TRUE(waitFor([&] {
            const auto& images = sheet().document().images;
            if (images.size() != before + files.size() || !sheet().anchorID()) return false;
            return std::all_of(images.begin(), images.end(),
                               [&](const PlacedImage& i) { return controller->cache->peek(i.sourceURL.path()); });
        }));
        controller->cache->drainDecodeQueue();
        QApplication::processEvents();
        QApplication::processEvents();
    }
    void addSmallImage(const std::string& name = "a.tif") { add({tiff(name, 40, 20, 72)}); }
    bool waitIdle() {
        return waitFor([&] { return !controller->output().isRendering; });
    }

    // A render step held on `gate` before (or after) the real render.
    void holdRenders(std::shared_ptr<Gate> gate, bool afterRendering = false) {
        controller->output().sheetRender =
            [gate, afterRendering](SheetRenderer& renderer, SheetDocument document, int bits,
                                   const std::optional<std::string>& label,
                                   const print_layout_window::SheetOutputController::RenderProgress& p, double dpi) {
                if (!afterRendering) gate->wait();
                auto image = renderer.renderFinalSheet(std::move(document), bits, label, p, dpi);
                if (afterRendering) gate->wait();
                return image;
            };
    }
    std::vector<std::string> alertTitles() const {
        std::vector<std::string> titles;
        for (const auto& alert : prompter.alerts()) titles.push_back(alert.title);
        return titles;
    }
    QProgressBar* bar() const { return window->findChild<QProgressBar*>("renderProgressBar"); }
    QPushButton* cancelButton() const { return window->findChild<QPushButton*>("cancelRenderButton"); }

    platform::ScriptedFormatSavePanels panels;
    platform::ScopedFormatSavePanelFactory panelFactory;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter;
    QWidget* window = nullptr;
    print_layout_window::SheetLayoutViewController* controller = nullptr;
};

// Save Sheet from its button: the empty sheet is refused before any panel; otherwise the panel proposes
// "VLM sheet" with the format of the layout's depth, the chosen format restricts the types, and the file is
// the sheet at 720 ppi in that format, saying so in its resolution (pHYs for a PNG).
TEST_F(SheetRenderWindow, SaveSheetWritesTheChosenFormat) {
    open();
    useSmallPage();
    QTest::mouseClick(f().saveSheetButton, Qt::LeftButton);
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Nothing to save"});
    EXPECT_EQ(prompter.alerts().front().message, "Add at least one image to the sheet first.");
    EXPECT_TRUE(panels.records().empty());
    addSmallImage();

    const struct {
        const char* name;
        bool use16Bit;
        std::vector<std::size_t> picks;
        std::size_t preselected;
        std::vector<std::string> typesAtClose;
        const char* file;
    } cases[] = {
        {"16-bit TIFF", true, {}, 0, {"tiff", "tif"}, "s16.tiff"},
        {"8-bit TIFF", false, {}, 1, {"tiff", "tif"}, "s8.tiff"},
        {"PNG", false, {2}, 1, {"png"}, "s8.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sheet().document().layout.use16BitOutput = c.use16Bit;
        const fs::path chosen = folder.path() / fs::path(c.file).stem();  // the panel adds the extension
        panels.push({c.picks, chosen, {}});
        // The status and the bar's value whenever the bar moves.
        std::vector<std::pair<int, QString>> steps;
        controller->output().sheetRender =
            [](SheetRenderer& renderer, SheetDocument document, int bits, const std::optional<std::string>& label,
               const print_layout_window::SheetOutputController::RenderProgress& progress, double dpi) {
                // The renderer's own progress stays below the writing step, so every step shows.
                const auto scaled = [&](const std::string& m, double f) { progress(m, f * 0.9); };
                return renderer.renderFinalSheet(std::move(document), bits, label, scaled, dpi);
            };
        QTest::mouseClick(f().saveSheetButton, Qt::LeftButton);
        EXPECT_EQ(status(), "Rendering sheet\u2026");
        ASSERT_NE(bar(), nullptr);
        const auto connection = QObject::connect(bar(), &QProgressBar::valueChanged,
                                                 [&](int value) { steps.emplace_back(value, status()); });
        ASSERT_TRUE(waitIdle());
        QObject::disconnect(connection);

        const auto record = panels.records().back();
        EXPECT_EQ(record.request.panel.suggestedName, "VLM sheet");
        EXPECT_EQ(record.request.selectedFormat, c.preselected);
        EXPECT_EQ(record.allowedAtClose, c.typesAtClose);
        const fs::path written = folder.path() / c.file;
        ASSERT_TRUE(fs::exists(written));
        EXPECT_NE(std::find(steps.begin(), steps.end(), std::pair(960, QString("Writing file\u2026"))), steps.end());
        EXPECT_EQ(steps.back(), std::pair(1000, QString("Done")));
        EXPECT_FALSE(status().startsWith("Done"));  // the status line is the sheet's again
        if (written.extension() == ".png") {
            const PngFacts png = readPng(written);
            EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_GRAY);
            EXPECT_EQ(png.bitDepth, 8);
            EXPECT_EQ(png.width, 2000u);
            EXPECT_EQ(png.height, 1000u);
            EXPECT_EQ(png.xPerMeter, 28346u);  // 720 ppi
            EXPECT_EQ(png.yPerMeter, 28346u);
        } else {
            const TiffFacts facts = tiffinfo(written);
            EXPECT_TRUE(facts.has("Image Width: 2000 Image Length: 1000")) << facts.info;
            EXPECT_TRUE(facts.has(c.use16Bit ? "Bits/Sample: 16" : "Bits/Sample: 8")) << facts.info;
            EXPECT_TRUE(facts.has("Samples/Pixel: 1")) << facts.info;
            EXPECT_TRUE(facts.has("Resolution: 720, 720 pixels/inch")) << facts.info;
        }
    }
    EXPECT_EQ(prompter.alerts().size(), 1u);  // only the empty sheet's
}

// A Letter sheet through the real renderer: 6120 × 7920 pixels at 720 ppi (8.5 × 11 in), 16 bits, one sample.
TEST_F(SheetRenderWindow, ALetterSheetSavesAtSevenHundredTwentyPPI) {
    open();
    addSmallImage();
    panels.push({{}, folder.path() / "letter.tif", {}});
    QTest::mouseClick(f().saveSheetButton, Qt::LeftButton);
    ASSERT_TRUE(waitIdle());
    const TiffFacts facts = tiffinfo(folder.path() / "letter.tif");
    EXPECT_TRUE(facts.has("Image Width: 6120 Image Length: 7920")) << facts.info;
    EXPECT_TRUE(facts.has("Bits/Sample: 16")) << facts.info;
    EXPECT_TRUE(facts.has("Samples/Pixel: 1")) << facts.info;
    EXPECT_TRUE(facts.has("Resolution: 720, 720 pixels/inch")) << facts.info;
    EXPECT_TRUE(prompter.alerts().empty());
}

// A folder that cannot be written and a paper without area both end in "Save failed" after the indicators are
// gone; the file the user chose to replace stays as it was.
TEST_F(SheetRenderWindow, FailedSavesSaySoAndKeepTheOldFile) {
    open();
    useSmallPage();
    addSmallImage();
    const fs::path kept = folder.path() / "kept.tif";
    std::ofstream(kept) << "the earlier sheet";
    const struct {
        const char* name;
        fs::path file;
        PageSize paper;
    } cases[] = {
        {"missing folder", folder.path() / "no such folder" / "sheet.tif", {200, 100}},
        {"zero-size paper", kept, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sheet().document().layout.paperSize = c.paper;
        panels.push({{}, c.file, {}});
        const std::size_t alertsBefore = prompter.alerts().size();
        QTest::mouseClick(f().saveSheetButton, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return prompter.alerts().size() == alertsBefore + 1; }));
        EXPECT_FALSE(controller->output().isRendering);
        EXPECT_FALSE(bar()->isVisible());
        EXPECT_EQ(prompter.alerts().back().title, "Save failed");
        EXPECT_EQ(prompter.alerts().back().message, "Could not write the sheet to that location.");
        EXPECT_TRUE(f().printButton->isEnabled());
    }
    EXPECT_EQ(contents(kept), "the earlier sheet");
    EXPECT_FALSE(fs::exists(folder.path() / "no such folder"));
}

// One render at a time, with progress that never moves back, the print button disabled, the window's event
// loop running, then Cancel: no file, no alert, no completion, "Render cancelled" and its log line. The
// indicators are made once and reused by the next render.
TEST_F(SheetRenderWindow, ARunningRenderRefusesOthersShowsProgressAndCancels) {
    open();
    useSmallPage();
    addSmallImage();
    int printed = 0;
    controller->output().printCompletion = [&](std::optional<imaging::Image>, const SheetDocument&) { ++printed; };
    auto gate = std::make_shared<Gate>();
    holdRenders(gate);
    const fs::path target = folder.path() / "cancelled.tif";
    std::ofstream(target) << "before";
    panels.push({{}, target, {}});
    QTest::mouseClick(f().saveSheetButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return gate->entered.load(); }));
    ASSERT_TRUE(controller->output().isRendering);

    // The window stays usable: its timers fire while the render runs.
    bool timerFired = false;
    QTimer::singleShot(0, [&] { timerFired = true; });
    ASSERT_TRUE(waitFor([&] { return timerFired; }));

    // Another save or a print is refused and starts nothing.
    panels.push({{}, folder.path() / "second.tif", {}});
    QTest::mouseClick(f().saveSheetButton, Qt::LeftButton);
    QTest::mouseClick(f().printButton, Qt::LeftButton);  // disabled: nothing happens
    controller->performAction("printSheet:", nullptr);
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Still rendering", "Still rendering"}));
    EXPECT_EQ(prompter.alerts().front().message,
              "The previous render is still in progress \u2014 try again when it finishes.");
    EXPECT_FALSE(controller->validateAction("saveSheet:", nullptr));

    // The indicators: the bar along the bottom of the canvas, Cancel above it, the print button off.
    QScrollArea* area = controller->scrollArea();
    ASSERT_NE(bar(), nullptr);
    ASSERT_NE(cancelButton(), nullptr);
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_TRUE(cancelButton()->isVisible() && cancelButton()->isEnabled());
    EXPECT_EQ(cancelButton()->text(), "Cancel");
    EXPECT_EQ(bar()->geometry().bottom(), area->geometry().bottom() - 2);
    EXPECT_EQ(bar()->geometry().left(), area->geometry().left() + 2);
    EXPECT_EQ(cancelButton()->geometry().bottom(), bar()->geometry().top() - 5);  // 4 pixels between them
    EXPECT_EQ(cancelButton()->geometry().left(), bar()->geometry().left());
    EXPECT_FALSE(f().printButton->isEnabled());

    const struct {
        double fraction, shown;
    } reports[] = {{0.5, 0.5}, {0.3, 0.5}, {1.7, 1.0}};
    for (const auto& r : reports) {
        controller->output().reportRenderProgress(R::renderingSheetStatus, r.fraction);
        ASSERT_TRUE(waitFor([&] { return controller->output().renderProgressValue() == r.shown; })) << r.fraction;
        EXPECT_EQ(bar()->value(), int(r.shown * 1000));
        if (r.fraction == 0.5) testing_support::keepScreenshot(*window, "print-layout-rendering");
    }
    // The window grown: the indicators follow the canvas.
    window->resize(window->width() + 40, window->height() + 30);
    ASSERT_TRUE(waitFor([&] { return bar()->geometry().bottom() == area->geometry().bottom() - 2; }));

    platform::SystemLogCapture log;
    QTest::mouseClick(cancelButton(), Qt::LeftButton);
    EXPECT_EQ(status(), "Cancelling\u2026");
    EXPECT_FALSE(cancelButton()->isEnabled());
    gate->open();
    ASSERT_TRUE(waitIdle());
    QApplication::processEvents();
    EXPECT_EQ(status(), "Render cancelled");
    EXPECT_EQ(contents(target), "before");
    EXPECT_FALSE(fs::exists(folder.path() / "second.tif"));
    EXPECT_EQ(prompter.alerts().size(), 2u);  // no "Save failed"
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_FALSE(cancelButton()->isVisible());
    EXPECT_TRUE(f().printButton->isEnabled());
    const auto entries = log.entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const platform::SystemLogEntry& e) {
        return e.message == "render cancelled by the user" && e.category == "export" &&
               e.level == platform::LogLevel::info;
    }));

    // A cancelled print ends without its completion; the same indicators serve it.
    QProgressBar* firstBar = bar();
    QPushButton* firstCancel = cancelButton();
    auto printGate = std::make_shared<Gate>();
    holdRenders(printGate);
    QTest::mouseClick(f().printButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return printGate->entered.load(); }));
    EXPECT_TRUE(firstCancel->isVisible());
    QTest::mouseClick(firstCancel, Qt::LeftButton);
    printGate->open();
    ASSERT_TRUE(waitIdle());
    QApplication::processEvents();
    EXPECT_EQ(printed, 0);
    EXPECT_EQ(window->findChildren<QProgressBar*>("renderProgressBar").size(), 1);
    EXPECT_EQ(window->findChildren<QPushButton*>("cancelRenderButton").size(), 1);
    EXPECT_EQ(window->findChildren<QProgressBar*>("renderSpinner").size(), 1);
    EXPECT_EQ(bar(), firstBar);
}

// Cancel pressed once the image is rendered: the file is still written whole, and the status says cancelled.
TEST_F(SheetRenderWindow, ACancelAfterTheRenderStillWritesTheFile) {
    open();
    useSmallPage();
    addSmallImage();
    auto gate = std::make_shared<Gate>();
    holdRenders(gate, true);
    const fs::path target = folder.path() / "late.tif";
    panels.push({{}, target, {}});
    QTest::mouseClick(f().saveSheetButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return gate->entered.load(); }));
    QTest::mouseClick(cancelButton(), Qt::LeftButton);
    gate->open();
    ASSERT_TRUE(waitIdle());
    QApplication::processEvents();
    EXPECT_EQ(status(), "Render cancelled");
    EXPECT_TRUE(tiffinfo(target).has("Image Width: 2000 Image Length: 1000"));
    EXPECT_TRUE(prompter.alerts().empty());
}

// The window closed while its sheet renders: the render stops and nothing is shown afterwards. The render is held
// until the close has cancelled it, as a long one would still be running then; a small sheet let go before the
// close could finish and write its file first, which is what a cancel after the render is meant to allow.
TEST_F(SheetRenderWindow, ClosingTheWindowMidRenderDropsTheResult) {
    open();
    useSmallPage();
    addSmallImage();
    std::atomic<bool> entered{false};
    std::atomic<bool> sawCancel{false};
    controller->output().sheetRender =
        [&entered, &sawCancel](SheetRenderer& renderer, SheetDocument document, int bits,
                               const std::optional<std::string>& label,
                               const print_layout_window::SheetOutputController::RenderProgress& p, double dpi) {
            entered = true;
            for (int i = 0; i < 2000 && !imaging::RenderCancellation::currentIsCancelled(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sawCancel = imaging::RenderCancellation::currentIsCancelled();
            return renderer.renderFinalSheet(std::move(document), bits, label, p, dpi);
        };
    panels.push({{}, folder.path() / "closed.tif", {}});
    QTest::mouseClick(f().saveSheetButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    delete window;
    EXPECT_TRUE(sawCancel.load());
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(prompter.alerts().empty());
    EXPECT_FALSE(fs::exists(folder.path() / "closed.tif"));
}

// Print from the button and as print: through the window's actions: the empty sheet is refused, the raster is
// logged, the sheet renders at 720 ppi at the layout's depth with the colour-management summary as its label,
// and the completion gets the image and the sheet as it was when Print was pressed.
TEST_F(SheetRenderWindow, PrintRendersTheSheetAsItWasWhenPressed) {
    open();
    controller->performAction("printSheet:", nullptr);
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Nothing to print"});
    EXPECT_FALSE(controller->output().isRendering);

    auto services = std::make_shared<CountingTicketServices>();
    controller->colorManagement().ticketServices = services;
    addSmallImage();  // on Letter: the log line is the Letter page's
    struct Render {
        int bits;
        std::optional<std::string> label;
        double dpi;
    };
    std::vector<Render> renders;
    controller->output().sheetRender =
        [&renders](SheetRenderer&, SheetDocument, int bits, const std::optional<std::string>& label,
                   const print_layout_window::SheetOutputController::RenderProgress&, double dpi) {
            renders.push_back({bits, label, dpi});
            auto made = imaging::Image::create(3, 2, imaging::PixelFormat::gray16(), imaging::ColorTag::sRGB());
            return std::optional<imaging::Image>(std::move(*made));
        };
    std::vector<std::pair<bool, SheetDocument>> completions;
    controller->output().printCompletion = [&](std::optional<imaging::Image> image, const SheetDocument& document) {
        completions.emplace_back(image.has_value(), document);
    };

    const struct {
        const char* name;
        bool use16Bit;
        std::function<void()> print;
        const char* logLine;
    } cases[] = {
        {"button, 16-bit", true, [&] { QTest::mouseClick(f().printButton, Qt::LeftButton); },
         "printSheet: 16-bit raster is 0.09 GB"},
        {"print: action, 8-bit", false, [&] { controller->performAction("print:", nullptr); },
         "printSheet: 8-bit raster is 0.05 GB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sheet().document().layout.use16BitOutput = c.use16Bit;
        const SheetDocument pressed = sheet().document();
        platform::SystemLogCapture log;
        const int summariesBefore = services->calls;
        c.print();
        EXPECT_EQ(status(), "Preparing print\u2026");
        EXPECT_GT(services->calls, summariesBefore);
        // Edits after the press do not reach this print.
        sheet().document().images.front().frame.origin.x += 36;
        sheet().documentDidChange();
        ASSERT_TRUE(waitIdle());
        QApplication::processEvents();
        ASSERT_FALSE(completions.empty());
        EXPECT_TRUE(completions.back().first);
        EXPECT_EQ(completions.back().second, pressed);
        EXPECT_EQ(renders.back().bits, c.use16Bit ? 16 : 8);
        EXPECT_EQ(renders.back().dpi, 720);
        EXPECT_EQ(renders.back().label, PrintJobCapture::colorManagementSummary(pressed.layout,
                                                                                controller->printInfo(), *services));
        const auto messages = log.messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), c.logLine), messages.end());
    }
    EXPECT_EQ(completions.size(), 2u);
}

// Calibration Mode with a print domain: the sheet renders unmanaged at 720 ppi, without a summary, and goes to
// the domain's calibration printing; a failed render there is the domain's "Print failed".
TEST_F(SheetRenderWindow, CalibrationSheetsGoToTheDomainsCalibrationPrinting) {
    curvefiles_test::ScopedDomainFactory factory;
    open();
    print_layout::SheetLayoutVLMDomain* domain = controller->vlmDomain();
    ASSERT_NE(domain, nullptr);
    auto printer = std::make_shared<RecordingCalibrationPrinter>();
    domain->setCalibrationPrinter(printer);
    auto services = std::make_shared<CountingTicketServices>();
    controller->colorManagement().ticketServices = services;
    useSmallPage();
    addSmallImage();
    sheet().document().layout.ripCalibration = true;
    int printed = 0;
    controller->output().printCompletion = [&](std::optional<imaging::Image>, const SheetDocument&) { ++printed; };

    const int summariesBefore = services->calls;
    QTest::mouseClick(f().printButton, Qt::LeftButton);
    EXPECT_EQ(status(), "Rendering calibration sheet (unmanaged)\u2026");
    EXPECT_EQ(services->calls, summariesBefore);
    ASSERT_TRUE(waitIdle());
    QApplication::processEvents();
    ASSERT_EQ(printer->images.size(), 1u);
    ASSERT_NE(printer->images.front(), nullptr);
    EXPECT_EQ(printer->images.front()->width(), 2000);
    EXPECT_EQ(printer->images.front()->height(), 1000);
    EXPECT_EQ(printed, 0);

    controller->output().calibrationRender = [](const SheetDocument&, double) {
        return std::optional<imaging::Image>();
    };
    sheet().document().layout.ripCalibration = true;  // the status line's sync follows the unticked box
    QTest::mouseClick(f().printButton, Qt::LeftButton);
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(waitFor([&] { return !prompter.alerts().empty(); }));
    EXPECT_EQ(prompter.alerts().back().title, "Print failed");
    EXPECT_EQ(printer->images.size(), 1u);
}

// Edited copies: a negative-film sheet gives 16-bit gray TIFFs, an RGB positive print 16-bit RGBA; the export
// proposes "<name>-edited.tif" for the anchor image only; batches number their names anew for every image and
// name what failed.
TEST_F(SheetRenderWindow, EditedCopiesAreSixteenBitTIFFsWithFreeNames) {
    open();
    QTest::mouseClick(f().exportTileButton, Qt::LeftButton);  // disabled without an image
    controller->performAction("exportSelectedTile:", nullptr);
    EXPECT_TRUE(prompter.requests().empty());  // no anchor: no panel

    fs::create_directories(folder.path() / "a");
    fs::create_directories(folder.path() / "b");
    const fs::path a = tiff("a/print.tif", 40, 20, 72);
    const fs::path b = tiff("b/print.tif", 30, 20, 72);
    const fs::path portrait = tiff("portrait.tif", 24, 36, 72);
    add({a, b, portrait});
    const std::vector<PlacedImage> images = sheet().document().images;

    const struct {
        const char* name;
        SheetOutputMode mode;
        PixelColorMode pixels;
        const char* samples;
    } kinds[] = {
        {"negative film", SheetOutputMode::negativeFilm, PixelColorMode::grayGamma22, "Samples/Pixel: 1"},
        {"RGB positive print", SheetOutputMode::positivePrint, PixelColorMode::printerManagedRGB, "Samples/Pixel: 4"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        sheet().document().layout.outputMode = k.mode;
        sheet().document().layout.pixelColorMode = k.pixels;
        const fs::path file = folder.path() / (std::string(k.name) + ".tif");
        ASSERT_TRUE(controller->output().writeEditedCopy(images[0], file));
        const TiffFacts facts = tiffinfo(file);
        EXPECT_TRUE(facts.has("Image Width: 40 Image Length: 20")) << facts.info;
        EXPECT_TRUE(facts.has("Bits/Sample: 16")) << facts.info;
        EXPECT_TRUE(facts.has(k.samples)) << facts.info;
        // The copy opens at the size it is printed at: its 40 pixels across the frame's width or its 20 down
        // the frame's height, whichever the fit keeps.
        const PageRect& frame = images[0].frame;
        const double ppi = 72 / std::min(frame.width() / 40, frame.height() / 20);
        char expected[64];
        std::snprintf(expected, sizeof expected, "Resolution: %g, %g pixels/inch", float(ppi), float(ppi));
        EXPECT_TRUE(facts.has(expected)) << expected << "\n" << facts.info;
    }
    sheet().document().layout.outputMode = SheetOutputMode::negativeFilm;
    sheet().document().layout.pixelColorMode = PixelColorMode::grayGamma22;

    // Export of the anchor image, then a failed export.
    sheet().setSelection(ImageIDSet{images[2].id}, images[2].id);
    ASSERT_TRUE(f().exportTileButton->isEnabled());
    prompter.pushSavePanelResult(folder.path() / "portrait-edited.tif");
    QTest::mouseClick(f().exportTileButton, Qt::LeftButton);
    const auto request = std::get<platform::SavePanelRequest>(prompter.requests().back());
    EXPECT_EQ(request.title, "Export Edited Copy");
    EXPECT_EQ(request.suggestedName, "portrait-edited.tif");
    EXPECT_EQ(request.allowedExtensions, (std::vector<std::string>{"tiff", "tif"}));
    EXPECT_TRUE(tiffinfo(folder.path() / "portrait-edited.tif").has("Image Width: 24 Image Length: 36"));
    prompter.pushSavePanelResult(folder.path() / "gone" / "portrait-edited.tif");
    QTest::mouseClick(f().exportTileButton, Qt::LeftButton);
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"Export failed"});
    EXPECT_EQ(prompter.alerts().back().message, "Could not write portrait-edited.tif.");

    // Batches: cancelled folder panel; same base names; a folder with copies already; a missing source.
    EXPECT_FALSE(controller->output().saveEditedCopies(images));
    const auto folderRequest = std::get<platform::OpenPanelRequest>(prompter.requests().back());
    EXPECT_EQ(folderRequest.title, "Choose a Folder for the Edited Copies");
    EXPECT_EQ(folderRequest.prompt, "Save Copies");
    EXPECT_TRUE(folderRequest.canChooseDirectories && !folderRequest.canChooseFiles);

    const fs::path copies = folder.path() / "copies";
    fs::create_directories(copies);
    for (const char* name : {"portrait-edited.tif", "portrait-edited-2.tif"}) std::ofstream(copies / name) << "x";
    prompter.pushOpenPanelResult({copies});
    EXPECT_TRUE(controller->output().saveEditedCopies(images));
    for (const char* name : {"print-edited.tif", "print-edited-2.tif", "portrait-edited-3.tif"})
        EXPECT_TRUE(tiffinfo(copies / name).has("Bits/Sample: 16")) << name;
    EXPECT_EQ(contents(copies / "portrait-edited.tif"), "x");

    std::vector<PlacedImage> withMissing{images[0], images[1]};
    withMissing[1].sourceURL = FileURL(folder.path() / "b.tif");  // never decoded, not on disk
    const fs::path batch = folder.path() / "batch";
    fs::create_directories(batch);
    prompter.pushOpenPanelResult({batch});
    EXPECT_FALSE(controller->output().saveEditedCopies(withMissing));
    EXPECT_TRUE(fs::exists(batch / "print-edited.tif"));
    EXPECT_FALSE(fs::exists(batch / "b-edited.tif"));
    EXPECT_EQ(prompter.alerts().back().title, "Some copies were not saved");
    EXPECT_EQ(prompter.alerts().back().message,
              "Failed: b.tif\n\nThe layout stays open so the edits are not lost.");
}

}  // namespace
