// The sheet's print view and the print panel's guidance pane: the scale and band lines of the export log, the
// page check against the paper of the running operation, the re-tag of application-managed pages, a real
// 720 ppi page drawn into a PDF, and the pane's section, texts, title and summary for every mode and flag.
#include "app/sheet/print_guidance_accessory.h"
#include "app/sheet/sheet_print_view.h"

#include "app/sheet/render_probe.h"
#include "platform/bundle_info.h"
#include "platform/imaging/band_rendering.h"
#include "platform/printing/page_canvas.h"
#include "platform/system_log.h"
#include "platform/tool_runner.h"
#include "sheet_render_support.h"
#include "support/print_jobs.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace sheet;

using printing::PointRect;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// An image of a given size that renders zeros: enough for geometry and logs without the pixels.
class SizedSource : public imaging::BandSource {
public:
    // The format defaults to 16-bit gray, which is what the tests here use. A height of several
    // thousand rows costs no pixel memory, since nothing but the numbers is stored.
    SizedSource(int width, int height, imaging::PixelFormat format = imaging::PixelFormat::gray16())
        : width_(width), height_(height), format_(format) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    imaging::PixelFormat format() const override { return format_; }
    imaging::ColorTag colorTag() const override { return imaging::ColorTag::grayGamma22(); }
    // Checks the request first and passes a refusal on unchanged, so a wrong row range or
    // destination shows up as a failed status instead of a write outside the buffer.
    imaging::ImagingStatus renderRows(int y0, int rows, const imaging::MutableImageView& destination) const override {
        if (auto status = checkRenderArguments(y0, rows, destination); !status) return status;
        // Clears the packed bytes of each row, the part that holds pixels, and leaves any padding
        // between rows alone.
        for (int y = 0; y < rows; ++y) std::memset(destination.row(y), 0, destination.packedRowBytes());
        return imaging::success();
    }

private:
    int width_, height_;
    imaging::PixelFormat format_;
};

// One drawImage call as the canvas received it. The image reference keeps a cropped band alive
// after the blit has returned, so its size can still be asked.
struct Drawn {
    imaging::BandSourceRef image;
    PointRect rect;
    printing::InterpolationQuality quality;
};

// A canvas that paints nothing and keeps its calls in order, so a test can check the geometry and
// quality of each band.
class RecordingCanvas : public printing::PageCanvas {
public:
    // The quality is read from the canvas at the moment of the call, so it counts only if the view
    // has set it before drawing.
    void drawImage(const imaging::BandSourceRef& image, const PointRect& rect) override {
        drawn.push_back({image, rect, interpolationQuality()});
    }
    std::vector<Drawn> drawn;
};

// Messages of the "export" category in the order they were logged, optionally of one level. Other
// categories are dropped, so unrelated logging cannot upset the exact line counts the tests rely
// on.
std::vector<std::string> exportLines(const platform::SystemLogCapture& capture,
                                     std::optional<platform::LogLevel> level = std::nullopt) {
    std::vector<std::string> lines;
    for (const auto& entry : capture.entries())
        if (entry.category == "export" && (!level || entry.level == *level)) lines.push_back(entry.message);
    return lines;
}

TEST(SheetPrintView, LogsTheBitmapsScaleOnItsPage) {
    struct Case {
        int width, height;
        PageSize page;
        const char* line;
    };
    // The middle case has a page width of zero, for which the scale is given as 0.00 rather than
    // the result of a division by zero. In the last, 72.25 lies exactly between two one-decimal
    // values and is printed as 72.2.
    const Case cases[] = {
        {6120, 7920, {612, 792}, "SheetPrintView: image 6120x7920 px into 612.0 x 792.0 pt \u2014 10.00 x 10.00 px/pt"},
        {6120, 7920, {0, 792}, "SheetPrintView: image 6120x7920 px into 0.0 x 792.0 pt \u2014 0.00 x 10.00 px/pt"},
        {300, 200, {72.25, 48}, "SheetPrintView: image 300x200 px into 72.2 x 48.0 pt \u2014 4.15 x 4.17 px/pt"},
    };
    for (const Case& c : cases) {
        // The capture has to exist before the view, because the scale line is logged while the
        // view is constructed.
        platform::SystemLogCapture capture;
        const SheetPrintView view(std::make_shared<SizedSource>(c.width, c.height), c.page);
        EXPECT_THAT(exportLines(capture), ElementsAre(c.line));
        EXPECT_EQ(view.frame(), (PointRect{0, 0, c.page.width, c.page.height}));
        EXPECT_FALSE(view.isFlipped());
        // The page number makes no difference: even page 7 of this one-page view gets the full
        // bounds.
        EXPECT_EQ(view.rectForPage(7), view.bounds());
    }
}

// Calls the blit directly with a limit of 2048 rows and follows the bands from the top of the
// destination to its bottom. Each must begin where the last one ended, so a gap or an overlap
// fails the test.
TEST(SheetPrintView, TallBitmapsAreDrawnInBandsThatTileTheDestination) {
    struct Case {
        int rows;
        std::vector<int> bandRows;
        std::optional<const char*> line;
    };
    // The limit is inclusive: 2048 rows go out as one band with no log line, and one row more
    // makes a second band of a single row. 7920 rows are three full bands, 6144 rows, and a rest
    // of 1776.
    const Case cases[] = {
        {2048, {2048}, std::nullopt},
        {2049, {2048, 1}, "SheetPrintView: banded blit \u2014 2 bands emitted"},
        {7920, {2048, 2048, 2048, 1776}, "SheetPrintView: banded blit \u2014 4 bands emitted"},
    };
    // The origin is deliberately not zero, so a blit that placed its bands relative to 0,0 would
    // be caught.
    const PointRect destination{10, 20, 612, 792};
    for (const Case& c : cases) {
        platform::SystemLogCapture capture;
        RecordingCanvas canvas;
        const auto image = std::make_shared<SizedSource>(6120, c.rows);
        SheetPrintView::bandedBlit(image, canvas, 2048, destination);
        // Stops here on a wrong count, since the loop below indexes the drawn bands by the
        // expected ones.
        ASSERT_EQ(canvas.drawn.size(), c.bandRows.size()) << c.rows;
        double top = destination.y + destination.height;  // the first band lies at the top
        // Page coordinates grow upwards while image rows run downwards, so band 0 has the greatest
        // y and each later band lies lower.
        for (std::size_t i = 0; i < c.bandRows.size(); ++i) {
            const Drawn& band = canvas.drawn[i];
            EXPECT_EQ(band.image->height(), c.bandRows[i]);
            EXPECT_EQ(band.image->width(), 6120);
            EXPECT_EQ(band.rect.x, destination.x);
            EXPECT_EQ(band.rect.width, destination.width);
            EXPECT_NEAR(band.rect.y + band.rect.height, top, 1e-9) << "band " << i << " meets the one above";
            // A band's height is its share of the rows: of 7920 rows on 792 pt, 2048 take 204.8 pt
            // and the last 1776 take 177.6 pt, and three of the former plus the latter make 792.
            EXPECT_NEAR(band.rect.height, c.bandRows[i] * destination.height / c.rows, 1e-9);
            top = band.rect.y;
        }
        // After the last band the running edge must have reached the bottom of the destination,
        // which shows the whole height was covered.
        EXPECT_NEAR(top, destination.y, 1e-9);
        if (c.bandRows.size() == 1) {
            // Compares the references, not the contents: an image that fits into one band must be
            // passed on as the same object.
            EXPECT_EQ(canvas.drawn[0].image, image) << "drawn whole, not cropped";
        }
        std::vector<std::string> expected;
        if (c.line) expected.push_back(*c.line);
        // A case without a line expects an empty list, so the single-band blit must log nothing at
        // all.
        EXPECT_EQ(exportLines(capture), expected);
    }

    // A band that cannot be cropped is left out, and counted.
    platform::SystemLogCapture capture;
    RecordingCanvas canvas;
    int calls = 0;
    // 5000 rows split into 2048, 2048 and 904. The optional last argument replaces the cropping
    // step, which lets the test make one band fail.
    SheetPrintView::bandedBlit(std::make_shared<SizedSource>(100, 5000), canvas, 2048, destination,
                               [&](const imaging::BandSourceRef& image, const imaging::PixelRect& rect) {
                                   // Only the second call returns null; the first and third crop
                                   // as usual.
                                   return ++calls == 2 ? nullptr : printing::croppedImage(image, rect);
                               });
    ASSERT_EQ(canvas.drawn.size(), 2u);
    EXPECT_EQ(canvas.drawn[0].image->height(), 2048);
    EXPECT_EQ(canvas.drawn[1].image->height(), 904);  // the last band, at the bottom
    // The last band stays at the bottom where it belongs. The failed band leaves its gap open, and
    // the bands after it do not move up.
    EXPECT_NEAR(canvas.drawn[1].rect.y, destination.y, 1e-9);
    EXPECT_THAT(exportLines(capture),
                ElementsAre("SheetPrintView: banded blit \u2014 2 bands emitted, 1 FAILED TO CROP"));
}

// The dirty rectangle affects only the wording of the log. Each pass draws all bands at high
// interpolation, even when just part of the page was requested.
TEST(SheetPrintView, EveryPassDrawsTheWholeSheetSmoothlyAndNamesAPartialRequest) {
    // 4100 rows give bands of 2048, 2048 and 4, hence the three expected below. The view is made
    // before any capture, so its construction line is not among the lines counted per pass.
    SheetPrintView view(std::make_shared<SizedSource>(612, 4100), {612, 792});
    struct Case {
        PointRect dirty;
        const char* tail;
    };
    // A request counts as the full page when it covers the bounds, so one that reaches beyond them
    // on all sides does too. The third asks for the upper half only and is named partial.
    const Case cases[] = {
        {{0, 0, 612, 792}, " dirty 0,0 612x792 of bounds 612x792 (full page)"},
        {{-1, -1, 700, 800}, " dirty -1,-1 700x800 of bounds 612x792 (full page)"},
        {{0, 396, 612, 396}, " dirty 0,396 612x396 of bounds 612x792 (PARTIAL \u2014 page requested in pieces)"},
    };
    for (const Case& c : cases) {
        platform::SystemLogCapture capture;
        RecordingCanvas canvas;
        // The counter is static and shared by all views, so earlier tests may have raised it. The
        // test therefore compares with the value just before the draw, not with a fixed number.
        const long long before = SheetPrintView::drawCount;
        view.draw(c.dirty, canvas);
        EXPECT_EQ(SheetPrintView::drawCount, before + 1);
        const auto lines = exportLines(capture);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "SheetPrintView.draw #" + std::to_string(before + 1) + c.tail);
        EXPECT_EQ(lines[1], "SheetPrintView: banded blit \u2014 3 bands emitted");
        ASSERT_EQ(canvas.drawn.size(), 3u) << "the whole sheet, whatever was asked";
        for (const Drawn& band : canvas.drawn) {
            EXPECT_EQ(band.quality, printing::InterpolationQuality::high);
        }
    }
}

// Runs a real print operation far enough for the view to be asked for its pages, which is when it
// compares the ticket's paper with its own size. A mismatch is logged as an error but does not
// change the drawing.
TEST(SheetPrintView, ThePaperOfTheRunningOperationIsCheckedAgainstTheComposedPage) {
    struct Case {
        double width, height;
        bool error;
    };
    // Half a point of difference on each side is tolerated and two points are not. A paper of 0 x
    // 0 raises no error either.
    const Case cases[] = {{612, 792, false}, {612.5, 792.5, false}, {614, 794, true}, {0, 0, false}};
    for (const Case& c : cases) {
        platform::SystemLogCapture capture;
        auto view = std::make_shared<SheetPrintView>(std::make_shared<SizedSource>(61, 79), PageSize{612, 792});
        printing::PrintTicket ticket;
        ticket.paper = {"Custom", "Custom", c.width, c.height, {}};
        // No queue: the operation stops after asking for its pages, before anything is built.
        printing::PrintOperation operation(view, ticket);
        // Both panels are switched off so that the run needs no user and no display.
        operation.showsPrintPanel = false;
        operation.showsProgressPanel = false;
        const auto result = operation.run();
        EXPECT_FALSE(result.success);
        const auto lines = exportLines(capture);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_THAT(lines[1], HasSubstr("SheetPrintView: page at print time "));
        EXPECT_THAT(lines[1], HasSubstr(" | view 612.0x792.0 pt"));
        // The same capture filtered by level: the page line is written in every case, but only a
        // real mismatch may add an entry at error level.
        const auto errors = exportLines(capture, platform::LogLevel::error);
        if (c.error) {
            EXPECT_EQ(lines[1],
                      "SheetPrintView: page at print time 614.0x794.0 pt (8.53 x 11.03 in) | view 612.0x792.0 pt");
            // The inches are points divided by 72: 612 gives 8.50, 614 gives 8.53 and 794 gives
            // 11.03.
            EXPECT_THAT(errors,
                        ElementsAre("SheetPrintView: PAGE CHANGED AFTER THE SHEET WAS COMPOSED \u2014 composed for "
                                    "8.50x11.00 in, printing onto 8.53x11.03 in. The sheet is drawn to its own "
                                    "composed size regardless; this is recorded because a page/media disagreement "
                                    "is what a RIP splits on."));
        } else {
            EXPECT_TRUE(errors.empty()) << c.width;
        }
    }
    // Outside an operation there is no paper to compare: one page, nothing logged.
    platform::SystemLogCapture capture;
    SheetPrintView view(std::make_shared<SizedSource>(61, 79), PageSize{612, 792});
    EXPECT_EQ(view.knowsPageRange(), (printing::PageRange{1, 1}));
    // The one line is the scale line from construction; asking for the page range added none.
    EXPECT_EQ(exportLines(capture).size(), 1u);
}

// Covers both sides of the rule: an RGB page in app-managed mode comes back as a new object with
// an sRGB tag, and every other combination tried returns the very reference it was given.
TEST(SheetPrintView, OnlyAnApplicationManagedRGBPageIsRetaggedAndNoPixelIsCopied) {
    // The page starts with a ROMM RGB tag, so the change to sRGB can be seen.
    auto rgb = imaging::Image::create(3, 2, imaging::PixelFormat::rgb16(), imaging::ColorTag::rommRGB());
    // Nine samples are three pixels of three channels. The values differ by sample and by row, so
    // swapped channels or rows would show in the comparison.
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 9; ++i) rgb->rowAs<std::uint16_t>(y)[i] = static_cast<std::uint16_t>(1000 * i + y);
    // The image is moved into a shared reference that starts with one owner, which the use count
    // below depends on.
    const imaging::BandSourceRef page = std::make_shared<const imaging::Image>(std::move(*rgb));
    const imaging::BandSourceRef gray = std::make_shared<SizedSource>(3, 2);

    const imaging::BandSourceRef retagged = SheetPrintView::printableImage(page, PixelColorMode::appManagedRGB);
    ASSERT_NE(retagged, page);
    EXPECT_EQ(retagged->colorTag(), imaging::ColorTag::sRGB());
    // The two owners are this test's reference and the re-tagged page. A copy of the pixels would
    // leave the count at 1.
    EXPECT_EQ(page.use_count(), 2) << "the re-tagged page refers to the page instead of copying it";
    const auto rendered = imaging::renderImage(*retagged);
    ASSERT_TRUE(rendered);
    // 18 bytes are one row: 3 pixels of 3 channels at 2 bytes each. Identical bytes show that the
    // tag was replaced without converting any colour.
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(rendered->row(y), static_cast<const imaging::Image&>(*page).row(y), 18), 0);

    EXPECT_EQ(SheetPrintView::printableImage(gray, PixelColorMode::appManagedRGB), gray);
    // The empty optional stands for a page with no colour mode, which is passed through like the
    // three modes after it.
    for (auto mode :
         {std::optional<PixelColorMode>(), std::optional(PixelColorMode::grayGamma22),
          std::optional(PixelColorMode::printerManagedRGB), std::optional(PixelColorMode::unmanagedDeviceRGB)})
        EXPECT_EQ(SheetPrintView::printableImage(page, mode), page);
}

// Follows one page from a source file through the renderer, the view and the PDF writer, then
// inspects the finished PDF with separate tools, so a loss of depth, resolution or smoothing at
// any step shows up.
TEST(SheetPrintView, ARendered720ppiGrayPagePrintsAsFourSixteenBitBandsOfACleanPDF) {
    sheetrender::Sources sources;
    // The ramp climbs by 1000 per column up to 63000, which still fits 16 bits. Its three channels
    // are equal, so the picture is neutral although it is stored as RGB.
    const auto file = sources.write("ramp.tif", sheetrender::rgb16(64, 48, [](int x, int) {
                                        const auto v = static_cast<std::uint16_t>(x * 1000);
                                        return std::array<std::uint16_t, 3>{v, v, v};
                                    }));
    SheetDocument document = sheetrender::blankSheet(612, 792);
    // The 144 x 108 pt frame has the same 4:3 shape as the 64 x 48 picture.
    document.images.push_back(sheetrender::placed(file, PageRect(72, 72, 144, 108)));
    SheetRenderer renderer(sources.cache);
    // At 720 ppi the 8.5 x 11 in sheet becomes 6120 x 7920 pixels, the size the band checks below
    // expect.
    std::optional<imaging::Image> page = renderer.renderFinalSheet(document, 16, std::nullopt, {}, 720);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->format(), imaging::PixelFormat::gray16());
    SheetPrintView view(std::make_shared<const imaging::Image>(std::move(*page)), {612, 792});

    // The PDF is collected in memory because the same bytes are needed twice, as a file for the
    // outside tools and as data for the probe.
    std::string pdf;
    printing::PdfPageLayout layout;
    layout.paperWidth = 612;
    layout.paperHeight = 792;
    printing::PdfPageWriter writer(
        [&](std::string_view bytes) {
            pdf.append(bytes);
            return true;
        },
        layout);
    // The view's bounds and the target rectangle are the same size, so the page is placed without
    // scaling and the bands keep 720 ppi.
    printing::PdfPageCanvas canvas(writer, {view.bounds(), {0, 0, 612, 792}});
    view.draw(view.bounds(), canvas);
    ASSERT_FALSE(canvas.error()) << *canvas.error();
    // The PDF has to be finished before its bytes are used, since a PDF ends with the tables a
    // reader needs to find its objects.
    ASSERT_FALSE(writer.finish());

    platform::TemporaryDirectory folder("print-view");
    const auto path = folder.path() / "page.pdf";
    testing_support::writeText(path, pdf);
    const auto images = print_jobs::listImages(path);
    // Four images means each band was stored as its own picture. The count is asserted because the
    // loop reads four entries.
    ASSERT_EQ(images.size(), 4u);
    const int rows[] = {2048, 2048, 2048, 1776};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(images[i].width, 6120);
        EXPECT_EQ(images[i].height, rows[i]);
        EXPECT_EQ(images[i].color, "gray");
        EXPECT_EQ(images[i].bitsPerComponent, 16);
        EXPECT_TRUE(images[i].interpolated);
        // The resolution follows from placement: 2048 rows on 204.8 pt, or 2.844 in, are 720 per
        // inch, and so is the shorter last band.
        EXPECT_EQ(images[i].xppi, 720);
        EXPECT_EQ(images[i].yppi, 720);
    }
    // qpdf exits with a status other than zero for warnings as well as errors, so zero rules out
    // both.
    EXPECT_EQ(platform::runTool({"qpdf", "--check", path.string()}).exitStatus, 0);
    const auto probe =
        SheetRenderProbe::fromPDFData(std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()), 400);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->summary(), "black 0.0% \u2014 clean");
}

// The image is zero pixels wide but has rows. The view must report this through the canvas's
// error, which the caller can check, because a page without an image would otherwise look like a
// successful print.
TEST(SheetPrintView, AnEmptyBitmapFailsThePageInsteadOfPrintingABlankOne) {
    auto view = std::make_shared<SheetPrintView>(std::make_shared<SizedSource>(0, 10), PageSize{612, 792});
    std::string pdf;
    printing::PdfPageLayout layout;
    layout.paperWidth = 612;
    layout.paperHeight = 792;
    // The comma expression appends the bytes and then yields true as the sink's result.
    printing::PdfPageWriter writer([&](std::string_view bytes) { return pdf.append(bytes), true; }, layout);
    printing::PdfPageCanvas canvas(writer, {view->bounds(), {0, 0, 612, 792}});
    view->draw(view->bounds(), canvas);
    EXPECT_EQ(canvas.error(), "The page image is empty.");
}

// ------------------------------------------------------------------------------------------- guidance

using Section = PrintGuidanceAccessoryController::Section;

// The expected texts of the digital negative section, heading first. They are built once and
// shared by the tests that compare the pane's texts and its paragraphs.
const std::vector<std::string>& digitalNegativeTexts() {
    static const std::vector<std::string> texts{
        "Frozen print path \u2014 match your calibration",
        "The correction curve linearizes ONE exact print path. Any driver configuration works \u2014 \"No Color "
        "Adjustment\", the driver's own color, or its Advanced B&W mode \u2014 as long as this print uses the SAME "
        "settings the calibration target was printed with:",
        "\u2022  Color mode: the exact setting you calibrated with (Off, driver color, or Advanced B&W \u2014 all "
        "valid when frozen), with the same printer profile, or none, in the desktop's Color settings. A printer "
        "whose driver has no color option at all: nothing to set.",
        "\u2022  Media type: the calibrated setting (e.g. a premium glossy as the film stand-in)",
        "\u2022  Print quality / resolution: the calibrated setting",
        "\u2022  These are the queue's own Printer Options, set in the desktop's printer settings, or the print "
        "server's page: http://localhost:631 \u25b8 the printer \u25b8 Set Default Options. This panel sets the "
        "Printer, Paper Size, Orientation and Copies: keep the printer you calibrated with.",
        "\u2022  Driverless queues (IPP Everywhere / AirPrint) work as a last resort, but expose very few of these "
        "settings \u2014 prefer the manufacturer's driver for full control",
        "Changing ANY of these invalidates the linearization until you recalibrate through the new settings."};
    return texts;
}

// A table of settings with what each must produce. The pixel mode is considered before the output
// mode, and the RIP flag, preset flag and names matter only inside the sections that use them.
TEST(PrintGuidance, EveryModeAndFlagChoosesItsSectionTextsAndSummary) {
    struct Case {
        SheetOutputMode output;
        std::optional<PixelColorMode> pixels;
        bool rip, preset;
        std::optional<std::string> curve, profile;
        Section section;
        std::size_t textCount;
        std::optional<std::pair<std::size_t, std::string>> varyingText;  // index and text of the line that varies
        std::vector<platform::PrintSummaryItem> summary;
    };
    using O = SheetOutputMode;
    using P = PixelColorMode;
    // These summary items are shared by several cases, so a change of wording is made in one
    // place.
    const platform::PrintSummaryItem noProfile{
        "Printer profile", "None \u2014 no profile for this printer in the desktop's Color settings"};
    const platform::PrintSummaryItem off{
        "Queue color options",
        "Color Mode: Off (No Color Adjustment) \u2014 nothing to set when the driver has no color option"};
    const std::vector<platform::PrintSummaryItem> negative{
        {"Color mode", "The setting you calibrated with (Off / driver color / Advanced B&W \u2014 set in the queue's "
                       "Printer Options)"},
        {"Media & quality", "Must match the calibration print exactly"}};
    const std::vector<platform::PrintSummaryItem> chart{{"Color", "None \u2014 raw device values (profiling chart)"},
                                                        {"Printer profile",
                                                         "Skipped \u2014 the job asks the print server for no color "
                                                         "management"},
                                                        off};
    const std::vector<platform::PrintSummaryItem> positive{
        {"Output", "Direct positive \u2014 sent exactly as composed"}};
    // A colour positive keeps the plain positive's item and adds a line about colour, so it is
    // built from that item.
    const std::vector<platform::PrintSummaryItem> colourPositive{
        positive.front(), {"Color", "Printer managed \u2014 tagged RGB, matched by the printer driver"}};
    // The index counts from zero with the heading as 0, so this is the third text, and it is the
    // one a gray positive lacks: 3 texts against 2.
    const std::pair<std::size_t, std::string> driverMatches{
        2, "\u2022  Color: the sheet is sent as tagged RGB (sRGB) and the printer driver does the color matching "
           "\u2014 leave the driver's color management on."};
    // Cases come in contrasting groups. The two film negatives differ in every flag and name yet
    // expect the same result, while the RIP cases vary the preset flag and the name: with no name
    // the preset flag has no effect, and the generic wording is used.
    const Case cases[] = {
        // The pixel path decides first, whatever the output mode.
        {O::negativeFilm,
         P::appManagedRGB,
         false,
         false,
         {},
         "Epson 3880 Luster",
         Section::colorManaged,
         8,
         std::pair{std::size_t{1}, std::string("\u2022  The app converted this sheet through \"Epson 3880 Luster\". "
                                               "Nothing else should convert it.")},
         {{"Color", "Converted by the app through Epson 3880 Luster"},
          noProfile,
          off}},
        {O::qtrPositive,
         P::appManagedRGB,
         true,
         true,
         "Warm",
         {},
         Section::colorManaged,
         8,
         std::pair{std::size_t{1},
                   std::string("\u2022  The app already converted this sheet through the selected printer profile.")},
         {{"Color", "Converted by the app through the selected profile"},
          noProfile,
          off}},
        {O::positivePrint, P::unmanagedDeviceRGB, false, false, {}, {}, Section::calibrationChart, 6, {}, chart},
        {O::qtrPositive, P::unmanagedDeviceRGB, true, false, "Warm", {}, Section::calibrationChart, 6, {}, chart},
        // Otherwise the output mode.
        {O::negativeFilm, {}, false, false, {}, {}, Section::digitalNegative, 8, {}, negative},
        {O::negativeFilm, P::grayGamma22, true, true, "Warm", "x", Section::digitalNegative, 8, {}, negative},
        {O::positivePrint, P::printerManagedRGB, false, false, {}, {}, Section::positive, 3, driverMatches,
         colourPositive},
        // A colour positive is a direct positive on any queue: the RIPs' advice is for gray.
        {O::qtrPositive, P::printerManagedRGB, false, true, "Selenium", {}, Section::positive, 3, driverMatches,
         colourPositive},
        {O::positivePrint, P::grayGamma22, true, false, {}, {}, Section::positive, 2, {}, positive},
        {O::qtrPositive,
         P::grayGamma22,
         true,
         true,
         "Warm Tone",
         {},
         Section::pellorRIP,
         9,
         std::pair{std::size_t{3},
                   std::string("\u2022  Profile: \"Warm Tone\" is pre-set as this queue's default "
                               "\u2014 just confirm it's selected in the queue's Printer Options (Profile)")},
         {{"Printer", "The PellorRIP queue"}, {"Profile", "Warm Tone"}}},
        {O::qtrPositive,
         {},
         true,
         false,
         "Warm Tone",
         {},
         Section::pellorRIP,
         9,
         std::pair{std::size_t{3},
                   std::string("\u2022  Profile: select \"Warm Tone\" in the queue's Printer Options (Profile)")},
         {{"Printer", "The PellorRIP queue"}, {"Profile", "Warm Tone"}}},
        {O::qtrPositive,
         {},
         true,
         true,
         {},
         {},
         Section::pellorRIP,
         9,
         std::pair{std::size_t{3}, std::string("\u2022  Profile: select the profile you installed in the queue's "
                                               "Printer Options (Profile)")},
         {{"Printer", "The PellorRIP queue"}, {"Profile", "The installed PellorChrome Profile for this paper/toning"}}},
        {O::qtrPositive,
         P::grayGamma22,
         false,
         true,
         "Selenium",
         {},
         Section::quadToneRIP,
         8,
         std::pair{std::size_t{3},
                   std::string("\u2022  Curve: Curve 1 is pre-set to \"Selenium\" as this printer's default \u2014 "
                               "just confirm it's selected in the queue's Printer Options (Curve 1)")},
         {{"Printer", "The QuadToneRIP (Quad\u2026) queue"}, {"Curve", "Selenium"}}},
        {O::qtrPositive,
         {},
         false,
         false,
         "Selenium",
         {},
         Section::quadToneRIP,
         8,
         std::pair{std::size_t{3}, std::string("\u2022  Curve: select \"Selenium\" in the queue's Printer Options "
                                               "(Curve 1)")},
         {{"Printer", "The QuadToneRIP (Quad\u2026) queue"}, {"Curve", "Selenium"}}},
        {O::qtrPositive,
         {},
         false,
         true,
         {},
         {},
         Section::quadToneRIP,
         8,
         std::pair{std::size_t{3}, std::string("\u2022  Curve: select the quad you installed in the queue's Printer "
                                               "Options (Curve 1)")},
         {{"Printer", "The QuadToneRIP (Quad\u2026) queue"}, {"Curve", "The installed quad for this paper/toning"}}},
    };
    for (const Case& c : cases) {
        // A new controller for each case, so no setting carries over from the one before.
        PrintGuidanceAccessoryController guidance;
        guidance.outputMode = c.output;
        guidance.pixelColorMode = c.pixels;
        guidance.isPellorRIP = c.rip;
        guidance.curvePreset = c.preset;
        guidance.quadCurveName = c.curve;
        guidance.colorProfileName = c.profile;
        const std::string what = std::string(PrintGuidanceAccessoryController::titleWord(c.section));
        EXPECT_EQ(guidance.section(), c.section) << what;
        const auto texts = guidance.texts();
        EXPECT_EQ(texts.size(), c.textCount) << what;
        if (c.varyingText) {
            // Guards the index: a list that came out too short ends the test here instead of
            // reading past its end.
            ASSERT_GT(texts.size(), c.varyingText->first);
            EXPECT_EQ(texts[c.varyingText->first], c.varyingText->second) << what;
        }
        EXPECT_EQ(guidance.localizedSummaryItems(), c.summary) << what;
        // Every bullet is the bullet character and two spaces.
        for (const std::string& text : texts)
            if (text.rfind("\u2022", 0) == 0) {
                // The outer test finds texts that start with a bullet, and this one requires the
                // two spaces after it. Searching backwards from position 0 can match only at the
                // start.
                EXPECT_EQ(text.rfind("\u2022  ", 0), 0u) << text;
            }
    }
}

// Checks the first and last text of each section, which the table above mostly leaves open. The
// digital negative section is compared in full after the loop.
TEST(PrintGuidance, TheSectionsSayWhatTheirHeadingsPromise) {
    struct Case {
        Section section;
        const char* heading;
        const char* last;
    };
    const Case cases[] = {
        {Section::colorManaged, "Color managed by the app \u2014 don't convert twice",
         "Save these as a Media Preset once they are right: the print is only as repeatable as the settings behind "
         "it."},
        {Section::calibrationChart, "No Color Management \u2014 profiling chart",
         "Record these settings (save them as a Media Preset) \u2014 every print through the finished profile must use "
         "the same ones."},
        {Section::pellorRIP, "Printing through PellorRIP",
         "If the profile isn't listed, it hasn't been installed for this queue yet \u2014 choose it again from the "
         "profile menu, or use Install & Print, then reopen this dialog."},
        {Section::quadToneRIP, "Printing through QuadToneRIP",
         "If the curve isn't listed, it hasn't been installed for this printer yet \u2014 use Install & Print (QTR), "
         "then reopen this dialog."},
        {Section::positive, "Direct positive printing",
         "The image is sent exactly as composed \u2014 no inversion, no correction curve. This panel sets the Printer, "
         "Paper Size, Orientation and Copies; choose the media type, quality, and color settings for this paper in "
         "the queue's Printer Options (the desktop's printer settings, or the print server's page: "
         "http://localhost:631 \u25b8 the printer \u25b8 Set Default Options)."},
    };
    for (const Case& c : cases) {
        PrintGuidanceAccessoryController guidance;
        // One output mode serves four of the five sections: the pixel mode overrides it for the
        // first two, and the RIP flag chooses between the other two.
        guidance.outputMode =
            c.section == Section::positive ? SheetOutputMode::positivePrint : SheetOutputMode::qtrPositive;
        guidance.isPellorRIP = c.section == Section::pellorRIP;
        if (c.section == Section::colorManaged) guidance.pixelColorMode = PixelColorMode::appManagedRGB;
        if (c.section == Section::calibrationChart) guidance.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
        // Confirms that the settings led to the intended section, so a wrong setup is not mistaken
        // for a wrong text.
        ASSERT_EQ(guidance.section(), c.section);
        const auto texts = guidance.texts();
        EXPECT_EQ(texts.front(), c.heading);
        EXPECT_EQ(texts.back(), c.last);
    }
    // A controller with nothing set is in the digital negative section, so this also pins the
    // defaults.
    PrintGuidanceAccessoryController negative;
    EXPECT_EQ(negative.texts(), digitalNegativeTexts());
}

// The pane is a snapshot taken by the first loadView, whereas the summary is computed from the
// current settings at each call. The test changes the mode between two loads to show the
// difference.
TEST(PrintGuidance, ThePaneIsBuiltOnceWithTheApplicationsNameAndTheSummaryFollowsChanges) {
    PrintGuidanceAccessoryController guidance;
    EXPECT_FALSE(guidance.isViewLoaded());
    // There is no title before the first load; reading it does not build the pane.
    EXPECT_EQ(guidance.title(), "");
    guidance.loadView();
    EXPECT_EQ(guidance.title(), "Velmora for Digital Negatives \u00b7 Digital Negative");
    // Held as a copy, so it can be compared with the pane after the second load.
    const auto paragraphs = guidance.paragraphs();
    ASSERT_EQ(paragraphs.size(), digitalNegativeTexts().size());
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        EXPECT_EQ(paragraphs[i].text, digitalNegativeTexts()[i]);
        // Only the first paragraph is marked as a heading.
        EXPECT_EQ(paragraphs[i].heading, i == 0);
    }
    EXPECT_TRUE(PrintGuidanceAccessoryController::keyPathsForValuesAffectingPreview().empty());

    // A later change leaves the pane and its title as built; the summary is worked out afresh.
    guidance.outputMode = SheetOutputMode::positivePrint;
    // The second load must find the pane already built and leave it alone, so the title still
    // names the section of the first load.
    guidance.loadView();
    EXPECT_EQ(guidance.title(), "Velmora for Digital Negatives \u00b7 Digital Negative");
    EXPECT_EQ(guidance.paragraphs(), paragraphs);
    EXPECT_EQ(guidance.localizedSummaryItems(),
              (std::vector<platform::PrintSummaryItem>{{"Output", "Direct positive \u2014 sent exactly as composed"}}));
}

TEST(PrintGuidance, TheApplicationNameLosesAVersionSuffixOnly) {
    struct Case {
        const char* name;
        const char* shown;
    };
    // A suffix goes only if it is whitespace, a "v" and a complete dotted number at the very end,
    // with a name before it. " v1.2" therefore stays as "v1.2", "v1." is no complete number, and
    // "Velmorav2" has no space. Surrounding whitespace is trimmed, and a name with nothing left
    // becomes "Print".
    const Case cases[] = {
        {"Velmora v1.2", "Velmora"},
        {" v1.2", "v1.2"},
        {"", "Print"},
        {"  \t ", "Print"},
        {"Velmora  v10.2.3\n", "Velmora"},
        {"Velmora v1.", "Velmora v1."},
        {"Velmora v1.2 beta", "Velmora v1.2 beta"},
        {"Velmora version 2", "Velmora version 2"},
        {"Velmorav2", "Velmorav2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrintGuidanceAccessoryController::appDisplayName(c.name), c.shown) << c.name;
    }

    // From the bundle: its display name, else its name.
    const platform::BundleInfo saved = platform::BundleInfo::main();
    platform::BundleInfo bundle = saved;
    bundle.displayName = "Velmora v1.2";
    platform::BundleInfo::setMain(bundle);
    EXPECT_EQ(PrintGuidanceAccessoryController::appDisplayName(), "Velmora");
    // The display name takes precedence, so it must be cleared before the plain name can show
    // through.
    bundle.displayName.reset();
    bundle.name = "PellorDN v3";
    platform::BundleInfo::setMain(bundle);
    EXPECT_EQ(PrintGuidanceAccessoryController::appDisplayName(), "PellorDN");
    PrintGuidanceAccessoryController guidance;
    guidance.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
    guidance.loadView();
    // The title joins the shortened application name and the section's title word, here the one
    // chosen by the unmanaged pixel mode.
    EXPECT_EQ(guidance.title(), "PellorDN \u00b7 Calibration Chart");
    // Without this, later tests in the same process would see the changed name, among them any
    // that compare the pane's title.
    platform::BundleInfo::setMain(saved);
}

}  // namespace
