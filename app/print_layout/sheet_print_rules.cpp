/*
 * Decides whether a rendered sheet is too black to print, words the diagnostic lines about a print
 * job, and chooses the question asked when a layout closes. The functions keep no state: each
 * works only from its arguments and returns text, a flag or a small record for the caller to show,
 * log or act on. An empty optional from the blank check or the close question means there is
 * nothing to say. The blank check and the PDF line share one limit, so they agree on what counts
 * as black.
 */
#include "app/print_layout/sheet_print_rules.h"

#include <cmath>
#include <cstdio>

using namespace sheet;

namespace print_layout::SheetPrintRules {

namespace {

// The pattern must take exactly two doubles. Text beyond 95 characters is cut off.
std::string format(const char* pattern, double a, double b) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

}  // namespace

std::optional<std::string> partlyBlankText(const SheetRenderProbe& probe) {
    // A fraction that is not a number compares false: it passes, as a clean page does.
    if (!(probe.blackRowFraction > blankFractionLimit)) return std::nullopt;
    // Rounded to the nearest whole percent: a fraction of 0.374 reads "About 37%".
    const long long percent = std::llround(probe.blackRowFraction * 100);
    // The last two rows both count as the bottom: with a height of 1000, a last black row of 998
    // or 999 reaches it and 997 does not. With no last black row the general wording is used.
    const bool reachesBottom = probe.lastBlackRow && *probe.lastBlackRow >= probe.height - 2;
    std::string text = "About " + std::to_string(percent);
    text += reachesBottom ? "% of the page, reaching the bottom edge, came out solid black. The render ran out of room "
                            "before it finished, which happens on very large sheets at high resolution. Try 8-bit "
                            "output or a smaller sheet."
                          : "% of the page came out solid black, which usually means the render did not complete.";
    text += "\n\nPrinting now would waste the paper.";
    return text;
}

std::string refusalLogLine(const SheetRenderProbe& probe) {
    return "printSheet: refusing to print silently \u2014 " + probe.summary();
}

std::string geometryLine(PageSize layoutPaper, const printing::PrintTicket& ticket) {
    const bool landscape = ticket.orientation == printing::PageOrientation::landscape;
    // The ticket holds its paper upright and states the turn separately, so landscape swaps the
    // sides: 612x792 becomes 792x612, comparable with the layout's paper.
    const double paperWidth = landscape ? ticket.paper.height : ticket.paper.width;
    const double paperHeight = landscape ? ticket.paper.width : ticket.paper.height;
    printing::PointRect imageable = ticket.paper.imageable;
    // A missing imageable area stands for the whole paper. It is filled in with upright measures,
    // before the turn below.
    if (!(imageable.width > 0) || !(imageable.height > 0))
        imageable = {0, 0, ticket.paper.width, ticket.paper.height};
    // Turns the imageable area with the page. On 612x792 paper, an area at 18,36 of 576x720
    // becomes one at 36,18 of 720x576, since 612 - (18 + 576) = 18.
    if (landscape)
        imageable = {imageable.y, ticket.paper.width - (imageable.x + imageable.width), imageable.height,
                     imageable.width};
    char scaling[32];
    std::snprintf(scaling, sizeof scaling, "%.2f", ticket.scaling);
    return "print geometry: layout " + format("%.1fx%.1f pt", layoutPaper.width, layoutPaper.height) +
           " | ticket paper " + format("%.1fx%.1f pt", paperWidth, paperHeight) + " | imageable " +
           format("%.1f,%.1f", imageable.x, imageable.y) + " " + format("%.1fx%.1f", imageable.width, imageable.height) +
           " | scaling " + scaling + " | orientation " + (landscape ? "landscape" : "portrait");
}

bool paperDisagrees(PageSize layoutPaper, const printing::PrintTicket& ticket) {
    const bool landscape = ticket.orientation == printing::PageOrientation::landscape;
    const double paperWidth = landscape ? ticket.paper.height : ticket.paper.width;
    const double paperHeight = landscape ? ticket.paper.width : ticket.paper.height;
    // A difference of up to one point per side is accepted, so 595.28 against 595 agrees.
    return std::fabs(paperWidth - layoutPaper.width) > 1 || std::fabs(paperHeight - layoutPaper.height) > 1;
}

DiagnosticLine diagnosticPDFLine(std::size_t pdfBytes, const std::optional<SheetRenderProbe>& pdfProbe,
                                 const SheetRenderProbe& pageProbe) {
    // Whole MiB, rounded down: 5000000 bytes read as 4 and anything under one MiB as 0.
    const std::string head = "print PDF: " + std::to_string(pdfBytes / 1048576) + " MiB \u2014 ";
    if (!pdfProbe) return {head + "could not be rasterised for measurement", true};
    // Singles out black that appeared between page and PDF. A page already over the limit gets the
    // ordinary line, even if its PDF is black too.
    const bool blackOnlyInPDF =
        !(pageProbe.blackRowFraction > blankFractionLimit) && pdfProbe->blackRowFraction > blankFractionLimit;
    if (blackOnlyInPDF) return {"THE PRINT PDF IS BLACK WHERE THE SHEET WAS CLEAN \u2014 " + head + pdfProbe->summary(), true};
    return {head + pdfProbe->summary(), false};
}

std::string missingMediaLine(const std::map<std::string, std::string>& printSettings) {
    // The map is ordered by key: the list comes out sorted.
    std::string keys = "[";
    for (const auto& [key, value] : printSettings) {
        // The text starts as "[" alone, so a length above 1 means a key is already there and needs
        // a comma. An empty map gives "[]".
        if (keys.size() > 1) keys += ", ";
        keys += "\"" + key + "\"";
    }
    return "[SheetLayout] media/quality missing from ticket; printSettings keys: " + keys + "]";
}

std::string historyWriteFailedLine(const std::string& error) {
    return "[SheetLayout] job history write failed: " + error;
}

// With no images there is nothing to lose and no question. Edits decide the rest: only a sheet
// with edited images offers to save copies.
std::optional<CloseQuestion> closeQuestion(std::size_t imageCount, std::size_t editedCount) {
    if (imageCount == 0) return std::nullopt;
    if (editedCount == 0)
        return CloseQuestion{"Close this layout?",
                             "The sheet arrangement will be discarded. Printed and queued sheets are already kept "
                             "in the job history.",
                             {"Close", "Cancel"},
                             false};
    CloseQuestion question;
    question.informative =
        "The tonal edits exist only in this layout \u2014 the original files are never altered. Save edited copies "
        "as new files now, or the edits are discarded with the sheet.";
    question.offersSavingCopies = true;
    // Both wordings keep the buttons in the same order, save, discard, cancel, so a position means
    // the same for one image as for several.
    if (editedCount == 1) {
        question.message = "Save a copy of your edited image?";
        question.buttons = {"Save Edited Copy\u2026", "Discard Edits and Close", "Cancel"};
    } else {
        question.message = "Save copies of your " + std::to_string(editedCount) + " edited images?";
        question.buttons = {"Save Edited Copies\u2026", "Discard Edits and Close", "Cancel"};
    }
    return question;
}

}  // namespace print_layout::SheetPrintRules
