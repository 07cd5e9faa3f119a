// The papers a printer offers, read from its queue's PPD: every paper keyword with its dimensions, its
// imageable area and its shown name. The print panel lists them.
#pragma once

#include "platform/printing/print_ticket.h"

#include <optional>
#include <string_view>
#include <vector>

namespace printing {

// The papers of a PPD text, in the order of its *PaperDimension lines: keyword and dimensions (points) from
// *PaperDimension, the shown name from the *PageSize translation (else the dimension line's, else the
// keyword), the imageable area from *ImageableArea (the whole paper when absent). Lines that do not read as
// two positive numbers are skipped.
std::vector<TicketPaper> ppdPapers(std::string_view ppd);

// The papers of a queue's PPD (readQueuePpd); empty when it has none or cannot be read.
std::vector<TicketPaper> queuePapers(std::string_view queue);

// The paper a PPD starts on: the one its *DefaultPageSize names, else its first; none when it lists none.
std::optional<TicketPaper> ppdDefaultPaper(std::string_view ppd);
// The same for a queue's PPD (readQueuePpd).
std::optional<TicketPaper> queueDefaultPaper(std::string_view queue);

// Common papers, for a printer whose PPD says nothing: US Letter, US Legal, Tabloid, A4, A3, A3+ (Super B).
const std::vector<TicketPaper>& standardPapers();

}  // namespace printing
