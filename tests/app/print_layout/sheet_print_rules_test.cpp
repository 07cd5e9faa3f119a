// The plain rules of printing a rendered sheet and closing the window: the partly-blank check, the geometry
// lines, the diagnostic lines and the close question.
#include "app/print_layout/sheet_print_rules.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sheet;

namespace {

namespace P = print_layout::SheetPrintRules;

// The fraction and the row numbers are set independently, and nothing here keeps them consistent.
// Rows count from 0 and the last one is inclusive: rows 10 to 29 of 1000 are 20 rows, a fraction
// of 0.02.
SheetRenderProbe probe(double fraction, std::optional<int> first, std::optional<int> last, int height) {
    SheetRenderProbe made;
    made.blackRowFraction = fraction;
    made.firstBlackRow = first;
    made.lastBlackRow = last;
    made.height = height;
    return made;
}

const std::string tail = "\n\nPrinting now would waste the paper.";
// Both reasons begin with the percent sign because the rounded number is put in front of them, and
// the shared tail follows.
const std::string notComplete = "% of the page came out solid black, which usually means the render did not complete.";
const std::string bottomEdge =
    "% of the page, reaching the bottom edge, came out solid black. The render ran out of room before it finished, "
    "which happens on very large sheets at high resolution. Try 8-bit output or a smaller sheet.";

// The limit is strict, so exactly 0.02 passes, and so does a NaN fraction. The text shows whole
// percent: 2.1 becomes 2 and 2.5 becomes 3. The bottom-edge wording starts at height minus 2: with
// 1000 rows, a last black row of 998 gets it and 997 does not.
TEST(SheetPrintRules, PagesWithMoreThanTwoPercentBlackRowsAreHeldBack) {
    const struct {
        const char* name;
        SheetRenderProbe probe;
        std::optional<std::string> text;
    } cases[] = {
        {"clean", probe(0, {}, {}, 1000), std::nullopt},
        {"exactly 2 %", probe(0.02, 10, 29, 1000), std::nullopt},
        {"not a number", probe(std::nan(""), {}, {}, 1000), std::nullopt},
        {"2.1 % rounds down", probe(0.021, 10, 30, 1000), "About 2" + notComplete + tail},
        {"2.5 % rounds up", probe(0.025, 10, 34, 1000), "About 3" + notComplete + tail},
        {"band ending three rows above the bottom", probe(0.5, 400, 997, 1000), "About 50" + notComplete + tail},
        {"band ending two rows above the bottom", probe(0.5, 400, 998, 1000), "About 50" + bottomEdge + tail},
        {"all black to the last row", probe(1.0, 0, 999, 1000), "About 100" + bottomEdge + tail},
    };
    for (const auto& c : cases) EXPECT_EQ(P::partlyBlankText(c.probe), c.text) << c.name;
    // The log line keeps one decimal and takes the percentage from the fraction, not from the
    // rows. Rows 7524 to 7887 are 364 of 7920, about 4.6 %, yet the line says 5.0 %.
    EXPECT_EQ(P::refusalLogLine(probe(0.05, 7524, 7887, 7920)),
              "printSheet: refusing to print silently \u2014 BLACK 5.0% of rows, from row 7524 to 7887 of 7920");
}

// The paper is always given upright, and the orientation is a separate field. The printable area
// leaves equal margins on opposite sides: 18 + 559 + 18 = 595 across and 36 + 770 + 36 = 842 down.
// Turning the page therefore just swaps each pair of numbers.
printing::PrintTicket a4(printing::PageOrientation orientation, double scaling = 1.0) {
    printing::PrintTicket ticket;
    ticket.paper = {"A4", "A4", 595, 842, {18, 36, 559, 770}};
    ticket.orientation = orientation;
    ticket.scaling = scaling;
    return ticket;
}

// For landscape the line shows the paper after turning, so 595 x 842 with origin 18,36 prints as
// 842 x 595 with origin 36,18. The scaling is reported but leaves the sizes as they are.
TEST(SheetPrintRules, GeometryLineShowsThePaperAsItPrints) {
    const struct {
        const char* name;
        PageSize layout;
        printing::PrintTicket ticket;
        std::string line;
        bool disagrees;
    } cases[] = {
        {"A4 ticket on a Letter layout", {612, 792}, a4(printing::PageOrientation::portrait),
         "print geometry: layout 612.0x792.0 pt | ticket paper 595.0x842.0 pt | imageable 18.0,36.0 559.0x770.0 | "
         "scaling 1.00 | orientation portrait",
         true},
        {"A4 landscape on an A4 landscape layout", {842, 595}, a4(printing::PageOrientation::landscape, 0.5),
         "print geometry: layout 842.0x595.0 pt | ticket paper 842.0x595.0 pt | imageable 36.0,18.0 770.0x559.0 | "
         "scaling 0.50 | orientation landscape",
         false},
        {"within a point", {595.9, 841.1}, a4(printing::PageOrientation::portrait),
         "print geometry: layout 595.9x841.1 pt | ticket paper 595.0x842.0 pt | imageable 18.0,36.0 559.0x770.0 | "
         "scaling 1.00 | orientation portrait",
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(P::geometryLine(c.layout, c.ticket), c.line) << c.name;
        // The comparison also uses the turned paper, otherwise the landscape case would disagree.
        // Differences of 0.9 pt on both sides are tolerated, while Letter against A4 is off by 17
        // and 50 pt.
        EXPECT_EQ(P::paperDisagrees(c.layout, c.ticket), c.disagrees) << c.name;
    }
    EXPECT_EQ(std::string(P::paperDisagreementLine),
              "print geometry: TICKET PAPER DISAGREES WITH THE LAYOUT \u2014 the sheet was composed for one page "
              "size and is being printed onto another");
}

// Sizes are cut down to whole MiB: 1048575 bytes is one short and shows as 0, and 3 MiB plus 5
// bytes shows as 3. A line is an error when the PDF could not be measured or is black while the
// page was clean. Black in both is reported without the error flag.
TEST(SheetPrintRules, DiagnosticPDFLineFlagsBlackOnlyInThePDF) {
    const SheetRenderProbe clean = probe(0, {}, {}, 100), black = probe(0.5, 50, 99, 100);
    const struct {
        const char* name;
        std::size_t bytes;
        std::optional<SheetRenderProbe> pdf;
        SheetRenderProbe page;
        P::DiagnosticLine line;
    } cases[] = {
        {"not rasterised", 3 * 1048576 + 5, std::nullopt, clean,
         {"print PDF: 3 MiB \u2014 could not be rasterised for measurement", true}},
        {"both clean", 1048575, clean, clean, {"print PDF: 0 MiB \u2014 black 0.0% \u2014 clean", false}},
        {"black only in the PDF", 2097152, black, clean,
         {"THE PRINT PDF IS BLACK WHERE THE SHEET WAS CLEAN \u2014 print PDF: 2 MiB \u2014 " + black.summary(), true}},
        {"black in both", 2097152, black, black, {"print PDF: 2 MiB \u2014 " + black.summary(), false}},
    };
    for (const auto& c : cases) {
        const P::DiagnosticLine line = P::diagnosticPDFLine(c.bytes, c.pdf, c.page);
        EXPECT_EQ(line.text, c.line.text) << c.name;
        EXPECT_EQ(line.isError, c.line.isError) << c.name;
    }
}

TEST(SheetPrintRules, StandardOutputLines) {
    // Only the keys are listed, not their values, and they come out sorted: Resolution is passed
    // first but printed second.
    EXPECT_EQ(P::missingMediaLine({{"Resolution", "720dpi"}, {"ColorModel", "Gray"}}),
              "[SheetLayout] media/quality missing from ticket; printSettings keys: [\"ColorModel\", \"Resolution\"]");
    EXPECT_EQ(P::missingMediaLine({}), "[SheetLayout] media/quality missing from ticket; printSettings keys: []");
    EXPECT_EQ(P::historyWriteFailedLine("disk I/O error"), "[SheetLayout] job history write failed: disk I/O error");
}

TEST(SheetPrintRules, CloseQuestionDependsOnImagesAndEdits) {
    const std::string discard =
        "The sheet arrangement will be discarded. Printed and queued sheets are already kept in the job history.";
    const std::string edits =
        "The tonal edits exist only in this layout \u2014 the original files are never altered. Save edited copies "
        "as new files now, or the edits are discarded with the sheet.";
    // Without images there is no question, and without edits there is just the plain one. Singular
    // or plural follows the number of edited images, not of all images, so 2 images with 1 edit
    // ask about a single copy.
    const struct {
        std::size_t images, edited;
        std::optional<P::CloseQuestion> question;
    } cases[] = {
        {0, 0, std::nullopt},
        {2, 0, P::CloseQuestion{"Close this layout?", discard, {"Close", "Cancel"}, false}},
        {2, 1,
         P::CloseQuestion{"Save a copy of your edited image?", edits,
                          {"Save Edited Copy\u2026", "Discard Edits and Close", "Cancel"}, true}},
        {3, 3,
         P::CloseQuestion{"Save copies of your 3 edited images?", edits,
                          {"Save Edited Copies\u2026", "Discard Edits and Close", "Cancel"}, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.images << " images, " << c.edited << " edited");
        const auto question = P::closeQuestion(c.images, c.edited);
        // This must be an ASSERT: past it, both optionals are known to be filled or empty
        // together, so the skip on the next line also protects the reads of the expected question.
        ASSERT_EQ(question.has_value(), c.question.has_value());
        if (!question) continue;
        EXPECT_EQ(question->message, c.question->message);
        EXPECT_EQ(question->informative, c.question->informative);
        // The button order is compared too, with Cancel last in each question.
        EXPECT_EQ(question->buttons, c.question->buttons);
        EXPECT_EQ(question->offersSavingCopies, c.question->offersSavingCopies);
    }
}

}  // namespace
