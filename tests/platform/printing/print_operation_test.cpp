// The print operation every print goes through: where a view's page lands on the paper, the panel request and
// its answer, the view drawn while its operation is current, the page sent to a real queue, and the papers a
// printer's PPD offers.
#include "platform/printing/print_operation.h"

#include "platform/files.h"
#include "platform/printing/printer_papers.h"
#include "platform/serial_queue.h"
#include "printing_test_support.h"
#include "support/print_jobs.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using printing::PointRect;
using printing::PrintOperation;
using printing::PrintTicket;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// Each call builds a new ticket, so a test can compare a result with a second letter() instead of
// keeping a copy. The last rectangle is x, y, width, height: it runs from 18 to 594 across and
// from 36 to 756 down the sheet.
PrintTicket letter(std::string queue = "pellor-test") {
    PrintTicket ticket;
    ticket.printer = {std::move(queue), "Operation Test", ""};
    ticket.paper = {"Letter", "US Letter", 612, 792, {18, 36, 576, 720}};
    return ticket;
}

// Writes the same byte everywhere, so a 16-bit sample of value 0x40 reads back as 0x4040. Only the
// packed bytes of each row are set, which leaves out any padding between rows.
imaging::BandSourceRef filled(int width, int height, imaging::PixelFormat format, std::uint8_t value) {
    auto image = imaging::Image::create(width, height, format);
    EXPECT_TRUE(image.ok());
    for (int y = 0; y < height; ++y) std::memset(image->row(y), value, image->view().packedRowBytes());
    return std::make_shared<const imaging::Image>(std::move(*image));
}

// A view that draws two images (a 16-bit gray top half and an 8-bit RGB bottom half) and records what it saw.
class TwoImageView : public printing::PrintView {
public:
    // The view is 100 by 50 points. The flag defaults to false, and the queue test alone passes
    // true, to see it arrive as a job attribute.
    explicit TwoImageView(bool deviceValues = false) : PrintView({0, 0, 100, 50}), deviceValues_(deviceValues) {}
    // Remembers which operation was current while pages were counted. A pointer that is still null
    // afterwards shows that counting never happened, which is what the cancelled panel test relies
    // on.
    std::optional<printing::PageRange> knowsPageRange() override {
        countedUnder = PrintOperation::current();
        return printing::PageRange{1, 1};
    }
    // Records the current operation, the thread and the dirty rectangle before drawing, so the
    // tests can tell a page drawn on a worker from one drawn on the calling thread.
    void draw(const PointRect& dirty, printing::PageCanvas& canvas) override {
        drawnUnder = PrintOperation::current();
        drawnOn = std::this_thread::get_id();
        dirtyRect = dirty;
        // The quality is canvas state that holds for the drawings after it, so it has to be set
        // before each drawImage. Swapping these lines would swap the interpolation flags the queue
        // test reads from the PDF.
        canvas.setInterpolationQuality(printing::InterpolationQuality::high);
        // With y up, a rectangle starting at 25 is the upper half of the 50 point page. Its 50
        // rows over 25 points give the same two pixels per point as its width.
        canvas.drawImage(filled(200, 50, imaging::PixelFormat::gray16(), 0x40), {0, 25, 100, 25});
        canvas.setInterpolationQuality(printing::InterpolationQuality::none);
        canvas.drawImage(filled(100, 25, imaging::PixelFormat::rgb8(), 0x80), {0, 0, 100, 25});
    }
    bool printsDeviceValues() const override { return deviceValues_; }

    // The operation pointers are only compared by address and never followed, so it does no harm
    // that they can outlive the operation they name.
    PrintOperation* countedUnder = nullptr;
    PrintOperation* drawnUnder = nullptr;
    std::thread::id drawnOn;
    // Empty until draw is called, which keeps "not drawn" apart from "drawn with an empty
    // rectangle".
    std::optional<PointRect> dirtyRect;

private:
    bool deviceValues_;
};

// Gives the panel fixed texts to carry and counts its loads, so that the test can check both what
// reached the request and that the view was loaded exactly once.
class CountingAccessory : public printing::PrintPanelAccessory {
public:
    void loadView() override { ++loads; }
    std::string title() const override { return "Guide"; }
    std::vector<platform::PrintAccessoryParagraph> paragraphs() const override { return {{"Heading", true}, {"Body"}}; }
    std::vector<platform::PrintSummaryItem> localizedSummaryItems() const override { return {{"Color", "None"}}; }
    int loads = 0;
};

// Runs a table of tickets through PrintOperation::placement and compares the resulting paper
// rectangles, which are measured from the top left of the sheet. The first margin is the top one
// and the second the left one: {36, 18, 10, 10} puts an uncentred page at x 18, y 36.
TEST(PrintOperationPlacement, MarginsScalingCentringAndFitPlaceThePage) {
    struct Case {
        const char* what;
        double scaling;
        printing::TicketMargins margins;
        bool centred;
        printing::Pagination pagination;
        printing::PageOrientation orientation;
        PointRect page;
        PointRect expected;
    };
    using printing::PageOrientation;
    using printing::Pagination;
    // The page is placed in the sheet less its margins; the ticket's imageable rectangle plays no
    // part. Centring 720 by 576 on 612 by 792 gives (612 - 720) / 2 = -54 and (792 - 576) / 2 =
    // 108. At half scale the page is 360 by 288 and starts at 126 and 252. Fit scales 1224 by 1584
    // by 0.5, which fills the sheet exactly.
    const Case cases[] = {
        {"a larger page centred is cut on both sides, not shrunk",
         1,
         {},
         true,
         Pagination::clip,
         PageOrientation::portrait,
         {0, 0, 720, 576},
         {-54, 108, 720, 576}},
        {"uncentred at the top left of the margins",
         1,
         {36, 18, 10, 10},
         false,
         Pagination::clip,
         PageOrientation::portrait,
         {0, 0, 100, 50},
         {18, 36, 100, 50}},
        {"centred inside unequal margins",
         1,
         {36, 18, 0, 0},
         true,
         Pagination::clip,
         PageOrientation::portrait,
         {0, 0, 100, 50},
         {18 + (594 - 100) / 2.0, 36 + (756 - 50) / 2.0, 100, 50}},
        {"scaled by half",
         0.5,
         {},
         true,
         Pagination::clip,
         PageOrientation::portrait,
         {0, 0, 720, 576},
         {126, 252, 360, 288}},
        {"a scaling that is not a number counts as 1",
         std::nan(""),
         {},
         false,
         Pagination::clip,
         PageOrientation::portrait,
         {0, 0, 10, 10},
         {0, 0, 10, 10}},
        {"fit shrinks to the printable area",
         1,
         {},
         false,
         Pagination::fit,
         PageOrientation::portrait,
         {0, 0, 1224, 1584},
         {0, 0, 612, 792}},
        {"landscape paper is wide",
         1,
         {},
         true,
         Pagination::clip,
         PageOrientation::landscape,
         {0, 0, 792, 612},
         {0, 0, 792, 612}},
    };
    for (const Case& c : cases) {
        PrintTicket ticket = letter();
        ticket.scaling = c.scaling;
        ticket.margins = c.margins;
        ticket.centeredHorizontally = ticket.centeredVertically = c.centred;
        ticket.horizontalPagination = ticket.verticalPagination = c.pagination;
        ticket.orientation = c.orientation;
        const auto placed = PrintOperation::placement(ticket, c.page);
        // Stops at the first case without a placement, since the next lines read through the
        // optional.
        ASSERT_TRUE(placed) << c.what;
        EXPECT_EQ(placed->paperRect, c.expected) << c.what;
        // The view rectangle stays the unscaled page; the scale shows only in the ratio between
        // the two rectangles.
        EXPECT_EQ(placed->viewRect, c.page) << c.what;
    }
    // A page without width, or with a height that is not a number, has no placement at all. This
    // differs from a scaling that is not a number, which falls back to 1.
    EXPECT_FALSE(PrintOperation::placement(letter(), {0, 0, 0, 10}));
    EXPECT_FALSE(PrintOperation::placement(letter(), {0, 0, 10, std::nan("")}));

    // A view's top band lands at the top of its place on the paper (views draw with y up, paper is seen from
    // the top).
    const printing::PagePlacement placement{{0, 0, 100, 50}, {10, 20, 200, 100}};
    // Both axes scale by 2 here. The band's upper edge is at 25 + 25 = 50, the top of the view, so
    // it lands at 20 + (50 - 50) * 2 = 20.
    EXPECT_EQ(placement.toPaper({0, 25, 100, 25}), (PointRect{10, 20, 200, 50}));
    // x becomes 10 + 50 * 2 = 110. The upper edge at 10 lies 40 points below the view's top, so y
    // becomes 20 + 40 * 2 = 100.
    EXPECT_EQ(placement.toPaper({50, 0, 50, 10}), (PointRect{110, 100, 100, 20}));
}

TEST(PrintOperation, ThePanelShowsWhatWasAskedAndItsConfirmedTicketIsPrintedWith) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    auto view = std::make_shared<TwoImageView>();
    auto accessory = std::make_shared<CountingAccessory>();
    PrintTicket confirmed = letter("no such queue/");  // an unsafe queue name fails before anything is sent
    // The confirmed ticket differs from the starting one in queue and copies, so the checks below
    // can tell which of the two was used.
    confirmed.copies = 3;
    // The answer has to be scripted before run is called, because run asks for the panel itself.
    prompter.pushPrintPanelResponse({true, confirmed.encoded()});

    PrintOperation operation(view, letter());
    operation.jobTitle = "Sheet 1";
    operation.defaultButtonTitle = "Print Sheet";
    // The options are added to the ones already set, not put in their place. Orientation is not
    // among them, and the request is checked for that too.
    operation.panelOptions |= printing::PrintPanelOptions::showsPaperSize | printing::PrintPanelOptions::showsPreview;
    operation.accessories = {accessory};
    // Stays empty until the completion runs, so the test can see both that it was held back and
    // what it was told. The completion captures it by reference, so it must still exist when the
    // queue is pumped.
    std::optional<std::pair<bool, int>> completed;
    const auto result = operation.run(printing::PrintModality::window, [&](bool success, const PrintTicket& ticket) {
        completed = std::pair{success, ticket.copies};
    });

    const auto requests = prompter.requests();
    ASSERT_GE(requests.size(), 1u);
    // The panel has to be the first request; std::get throws if another kind of request came
    // before it.
    const auto panel = std::get<platform::PrintPanelRequest>(requests[0]);
    // The ticket travels in encoded form. Decoding it must give back the starting ticket, not the
    // confirmed one, which only comes with the answer.
    EXPECT_EQ(PrintTicket::decode(panel.ticket), letter());
    EXPECT_EQ(panel.jobTitle, "Sheet 1");
    EXPECT_EQ(panel.defaultButtonTitle, "Print Sheet");
    EXPECT_TRUE(panel.showsPaperSize);
    EXPECT_FALSE(panel.showsOrientation);
    EXPECT_TRUE(panel.showsPreview);
    EXPECT_TRUE(panel.windowModal);
    ASSERT_EQ(panel.accessories.size(), 1u);
    EXPECT_EQ(panel.accessories[0].title, "Guide");
    EXPECT_EQ(panel.accessories[0].paragraphs.size(), 2u);
    EXPECT_EQ(panel.accessories[0].summaryItems, (std::vector<platform::PrintSummaryItem>{{"Color", "None"}}));
    EXPECT_EQ(accessory->loads, 1);
    // The pointer form of any_cast gives null for another type instead of throwing, so a wrong
    // preview fails the assertion below.
    const auto* preview = std::any_cast<printing::PagePreview>(&panel.pagePreview);
    ASSERT_NE(preview, nullptr);
    // Compares shared pointers: the preview must hold this very view, not a copy of it.
    EXPECT_EQ(preview->view, view);

    // The confirmed ticket is the one printed with; its failure is told in an alert and in the result.
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.ticket, confirmed);
    // The operation itself takes over the confirmed ticket, so printInfo no longer gives the one
    // it was built with.
    EXPECT_EQ(operation.printInfo(), confirmed);
    EXPECT_EQ(view->countedUnder, &operation);
    EXPECT_THAT(result.error, HasSubstr("is not valid"));
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].message, result.error);
    // The completion waits for the main thread's queue.
    EXPECT_FALSE(completed);
    // Runs the waiting completion. It gets the failure and 3 copies, which shows that it is handed
    // the confirmed ticket.
    platform::MainQueue::pump();
    EXPECT_EQ(completed, (std::pair{false, 3}));
    // The operation is current only while it runs, and a failed run has to clear it as well.
    EXPECT_EQ(PrintOperation::current(), nullptr);
}

TEST(PrintOperation, ACancelledPanelCountsAndDrawsNothing) {
    platform::ScriptedPrompter prompter;  // unscripted: the panel is cancelled
    platform::ScopedPrompter scoped(prompter);
    auto view = std::make_shared<TwoImageView>();
    PrintOperation operation(view, letter());
    // Starts as true so that the false seen later can only come from the completion, which is
    // called for a cancelled panel too.
    bool told = true;
    const auto result =
        operation.run(printing::PrintModality::application, [&](bool success, const PrintTicket&) { told = success; });
    platform::MainQueue::pump();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(told);
    EXPECT_EQ(view->countedUnder, nullptr);
    EXPECT_FALSE(view->dirtyRect);
    EXPECT_TRUE(prompter.alerts().empty());
}

TEST(PrintOperation, APageDrawnOnAWorkerReachesTheQueueAsOnePageOfItsImages) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    print_jobs::OwnQueue queue("pellor-operation");
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    // Confirms the panel without a ticket, so the operation prints with the one it was given,
    // which names this test's queue.
    prompter.pushPrintPanelResponse({true, std::nullopt});

    auto view = std::make_shared<TwoImageView>(true);
    PrintTicket ticket = letter(queue.name());
    ticket.centeredHorizontally = ticket.centeredVertically = true;
    ticket.margins = {36, 18, 36, 18};
    PrintOperation operation(view, ticket);
    operation.jobTitle = "two images";
    // The progress panel has no toolkit here: the page is built and sent on a worker thread.
    const auto result = operation.run();
    // The checks below need a job id, so a failed run ends the test here with its error text.
    ASSERT_TRUE(result.success) << result.error;
    EXPECT_GT(result.jobId, 0);
    EXPECT_EQ(view->drawnUnder, &operation);
    EXPECT_NE(view->drawnOn, std::this_thread::get_id());
    EXPECT_EQ(view->dirtyRect, (PointRect{0, 0, 100, 50}));

    // The queue's output is read only after the job has completed, as before that the document
    // could be missing or cut short.
    ASSERT_EQ(print_jobs::waitForJob(queue.name(), result.jobId), IPP_JSTATE_COMPLETED);
    const auto attributes = print_jobs::jobAttributes(result.jobId);
    EXPECT_EQ(attributes.at("job-name"), "two images");
    EXPECT_EQ(attributes.at("cm-calibration"), "true");  // the view prints device values
    const fs::path pdf = home.home() / "printed.pdf";
    testing_support::writeText(pdf, queue.printedDocument());
    const auto info = platform::runTool({"pdfinfo", pdf.string()});
    EXPECT_THAT(info.standardOutput, HasSubstr("Pages:           1"));
    EXPECT_THAT(info.standardOutput, HasSubstr("612 x 792 pts (letter)"));
    // Each drawing is one image at its own depth; the smooth one asks to be interpolated. 200 pixels over
    // 100 points is 144 ppi.
    const auto images = print_jobs::listImages(pdf);
    // The images are listed in the order they were drawn: the gray one first, then the RGB one.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].color, "gray");
    EXPECT_EQ(images[0].bitsPerComponent, 16);
    EXPECT_TRUE(images[0].interpolated);
    EXPECT_EQ(images[0].xppi, 144);
    EXPECT_EQ(images[1].color, "rgb");
    EXPECT_EQ(images[1].bitsPerComponent, 8);
    EXPECT_FALSE(images[1].interpolated);
    // qpdf exits with 0 only if it finds neither errors nor warnings in the file's structure.
    EXPECT_EQ(platform::runTool({"qpdf", "--check", pdf.string()}).exitStatus, 0);
}

TEST(PrintOperation, AServerThatIsDownFailsWithItsTextAndLeavesNothingBehind) {
    testing_support::IsolatedHome home;
    platform::TemporaryDirectory temporary("operation-tmp");
    // Puts the temporary files in a folder of this test alone, so that whatever the run leaves
    // behind can be counted.
    testing_support::ScopedEnv tmpdir("TMPDIR", temporary.path().string());
    const std::string server = "127.0.0.1:" + std::to_string(printing_test::unusedPort());
    cupsSetServer(server.c_str());
    auto view = std::make_shared<TwoImageView>();
    PrintOperation operation(view, letter());
    operation.showsPrintPanel = false;
    // cupsSetServer holds for the calling thread. Without the progress panel the sending happens
    // on that thread too, so it meets the address set above.
    operation.showsProgressPanel = false;
    const auto result = operation.run();
    cupsSetServer(nullptr);
    EXPECT_FALSE(result.success);
    EXPECT_THAT(result.error, HasSubstr("The print server " + server + " cannot be reached"));
    // Without panels it ran on this thread, and the page it built is gone with its folder.
    EXPECT_EQ(view->drawnOn, std::this_thread::get_id());
    // Counts regular files only, so an empty folder that remains does not fail the test.
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(temporary.path()))
        if (entry.is_regular_file()) ++left;
    EXPECT_EQ(left, 0u);
}

TEST(PrinterPapers, APPDGivesItsPapersWithNamesAndImageableAreas) {
    // The lines mix both line endings and include entries that must be dropped: a second Letter, a
    // size with one number, a zero width and a comment. A4 is named only on its PageSize line,
    // while Roll has no PageSize line and is named by its dimension.
    const std::string ppd =
        "*PPD-Adobe: \"4.3\"\n"
        "*OpenUI *PageSize/Media Size: PickOne\r\n"
        "*PageSize Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
        "*PageSize A4/A4 (210 x 297 mm): \"<</PageSize[595 842]>>setpagedevice\"\n"
        "*ImageableArea Letter/US Letter: \"18 36 594 756\"\n"
        "*ImageableArea A4: \"bad numbers here\"\n"
        "*PaperDimension Letter/US Letter: \"612 792\"\r\n"
        "*PaperDimension A4: \"595 842\"\n"
        "*PaperDimension Letter/Again: \"1 1\"\n"
        "*PaperDimension Odd: \"10\"\n"
        "*PaperDimension Zero: \"0 842\"\n"
        "*PaperDimension Roll/Roll 13in: \"936.0 1e3\"\n"
        "*%PaperDimension Comment: \"1 2\"\n";
    const auto papers = printing::ppdPapers(ppd);
    ASSERT_EQ(papers.size(), 3u);
    // The PPD gives the area as two corners, the ticket as origin and size: 594 - 18 = 576 and 756
    // - 36 = 720.
    EXPECT_EQ(papers[0], (printing::TicketPaper{"Letter", "US Letter", 612, 792, {18, 36, 576, 720}}));
    // An imageable area that cannot be read falls back to the whole sheet, and the paper itself is
    // kept.
    EXPECT_EQ(papers[1], (printing::TicketPaper{"A4", "A4 (210 x 297 mm)", 595, 842, {0, 0, 595, 842}}));
    EXPECT_EQ(papers[2], (printing::TicketPaper{"Roll", "Roll 13in", 936, 1000, {0, 0, 936, 1000}}));
    EXPECT_TRUE(printing::ppdPapers("").empty());
    // A value whose closing quote is missing yields no paper, though both numbers are there.
    EXPECT_TRUE(printing::ppdPapers("*PaperDimension Letter: \"612 792").empty());
}

TEST(PrinterPapers, APPDStartsOnItsDefaultPaperElseOnItsFirst) {
    const std::string papers = "*PaperDimension Letter/US Letter: \"612 792\"\n*PaperDimension A4/A4: \"595 842\"\n";
    // Covers blanks, a tab and a carriage return around the default's name, a default that is not
    // listed, and no default at all. The last case names a default but lists no papers, so there
    // is nothing to return.
    const struct {
        std::string ppd;
        std::optional<std::string> keyword;
    } cases[] = {
        {"*DefaultPageSize: A4\n" + papers, "A4"},
        {"*DefaultPageSize:\tA4 \r\n" + papers, "A4"},
        {"*DefaultPageSize: Tabloid\n" + papers, "Letter"},  // a paper the PPD does not list
        {papers, "Letter"},
        {"*DefaultPageSize: A4\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto paper = printing::ppdDefaultPaper(c.ppd);
        EXPECT_EQ(paper ? std::optional(paper->keyword) : std::nullopt, c.keyword) << c.ppd;
    }
}

TEST(PrinterPapers, TheTestQueueOffersLetterAndA4) {
    REQUIRE_PRINT_SERVER();
    const auto papers = printing::queuePapers("pellor-test");
    ASSERT_EQ(papers.size(), 2u);
    EXPECT_EQ(papers[0].keyword, "Letter");
    EXPECT_EQ(papers[1].keyword, "A4");
    // An unknown queue and a name shaped like a path both give an empty list instead of an error.
    EXPECT_TRUE(printing::queuePapers("no-such-queue").empty());
    EXPECT_TRUE(printing::queuePapers("../etc").empty());
}

TEST(SharedPrintTicket, StartsOnLetterAndKeepsWhatIsSet) {
    // The shared ticket outlives this test, so it is kept here and set back at the end. The checks
    // in between are EXPECTs, which carry on after a failure and so still reach that last line.
    const PrintTicket before = printing::sharedPrintTicket();
    EXPECT_EQ(before.paper.keyword, "Letter");
    EXPECT_EQ(printing::orientedPaperSize(before).width, 612);
    PrintTicket changed = before;
    changed.printer.queue = "elsewhere";
    changed.orientation = printing::PageOrientation::landscape;
    printing::setSharedPrintTicket(changed);
    EXPECT_EQ(printing::sharedPrintTicket(), changed);
    // Landscape swaps the sides, so the width is now the sheet's 792 instead of 612.
    EXPECT_EQ(printing::orientedPaperSize(changed).width, 792);
    printing::setSharedPrintTicket(before);
}

}  // namespace
