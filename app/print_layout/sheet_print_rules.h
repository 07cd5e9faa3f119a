// The plain rules of printing a rendered sheet, recording it and closing the window: the partly-blank check and
// its alert, the print-geometry log lines, the line about a ticket without media or quality, and the question
// asked before the window closes. No Qt: tested without a display.
#pragma once

#include "app/sheet/page_geometry.h"
#include "app/sheet/render_probe.h"
#include "platform/printing/print_ticket.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace print_layout::SheetPrintRules {

// A page with more solid-black rows than this did not finish rendering.
inline constexpr double blankFractionLimit = 0.02;
// Rows sampled when the renderer kept no probe of its last render.
inline constexpr int fallbackProbeRows = 240;
// Width of the diagnostic PDF's raster.
inline constexpr int diagnosticPDFProbeWidth = 400;
inline constexpr const char* diagnosePDFKey = "PellorDiagnosePrintPDF";

inline constexpr const char* printFailedTitle = "Print failed";
inline constexpr const char* renderFailedText = "Could not render the sheet.";
inline constexpr const char* partlyBlankTitle = "The rendered sheet is partly blank";
inline constexpr const char* cancelButton = "Cancel";
inline constexpr const char* printAnywayButton = "Print Anyway";

inline constexpr const char* nothingToQueueTitle = "Nothing to queue";
inline constexpr const char* emptySheetText = "Add at least one image to the sheet first.";
inline constexpr const char* queueFailedTitle = "Could not queue the job";
inline constexpr const char* storeUnavailableText = "The shared store is unavailable.";
inline constexpr const char* addToQueueButtonTitle = "Add to Queue";
inline constexpr const char* applySettingsButtonTitle = "Apply Settings";

inline constexpr const char* doneStatus = "done";
inline constexpr const char* queuedStatus = "queued";

// The informative text of the partly-blank alert; none when the page may print (at most 2 % black rows, or a
// fraction that is not a number).
std::optional<std::string> partlyBlankText(const sheet::SheetRenderProbe& probe);
// "printSheet: refusing to print silently — " and the probe's summary.
std::string refusalLogLine(const sheet::SheetRenderProbe& probe);

// "print geometry: layout 612.0x792.0 pt | ticket paper … | imageable … | scaling 1.00 | orientation portrait".
std::string geometryLine(sheet::PageSize layoutPaper, const printing::PrintTicket& ticket);
// Whether the ticket's paper and the layout's differ by more than a point in width or height.
bool paperDisagrees(sheet::PageSize layoutPaper, const printing::PrintTicket& ticket);
inline constexpr const char* paperDisagreementLine =
    "print geometry: TICKET PAPER DISAGREES WITH THE LAYOUT \u2014 the sheet was composed for one page size and is "
    "being printed onto another";

// The diagnostic PDF's line: its size in whole MiB and its probe (none: it did not rasterise); error level when
// `isError` is set.
struct DiagnosticLine {
    std::string text;
    bool isError = false;
};
DiagnosticLine diagnosticPDFLine(std::size_t pdfBytes, const std::optional<sheet::SheetRenderProbe>& pdfProbe,
                                 const sheet::SheetRenderProbe& pageProbe);

// `[SheetLayout] media/quality missing from ticket; printSettings keys: ["ColorModel", "Resolution"]`.
std::string missingMediaLine(const std::map<std::string, std::string>& printSettings);
// "[SheetLayout] job history write failed: " and the error.
std::string historyWriteFailedLine(const std::string& error);

// What the window asks before closing a sheet with images; none for an empty sheet (it closes at once).
struct CloseQuestion {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;  // in order; the first is the default
    bool offersSavingCopies = false;   // button 0 saves the edited copies, button 1 discards, 2 cancels
};
std::optional<CloseQuestion> closeQuestion(std::size_t imageCount, std::size_t editedCount);

}  // namespace print_layout::SheetPrintRules
