// What print-job capture and the print queue need from the print-ticket code of the print layout window: the
// ticket's short summary, the drift report against a saved preset, and the colour-model choices of a
// printer's PPD. The print layout window's ticket code implements it; tests use a fake.
#pragma once

#include "app/jobs/media_preset_store.h"
#include "platform/printing/print_ticket.h"

#include <optional>
#include <string>
#include <vector>

namespace jobs {

// A ticket as the user reads it.
struct TicketSummary {
    std::string paper;                       // "<paper name> (<width>x<height> pt)"
    std::optional<std::string> mediaName{};  // the PPD's display name for MediaType, else the raw value
    std::optional<std::string> quality{};    // cupsPrintQuality, else OutputMode, else Resolution

    bool operator==(const TicketSummary&) const = default;
};

// The ColorModel choices of a printer's PPD that printing depends on.
struct PPDColorModes {
    std::optional<std::string> blackAndWhite{};  // the choice that prints in black and white
    std::optional<std::string> defaultChoice{};
    std::optional<std::string> calibration{};
    bool hasPellorCurveSet = false;
    std::vector<std::string> choices{};

    bool operator==(const PPDColorModes&) const = default;
};

class TicketServices {
public:
    virtual ~TicketServices() = default;

    virtual TicketSummary ticketSummary(const printing::PrintTicket& ticket) const = 0;
    // Lines naming where the saved values differ from the ticket, in the order paper, media, quality, printer.
    virtual std::vector<std::string> ticketDriftReport(const MediaPreset& saved,
                                                       const printing::PrintTicket& current) const = 0;
    // Empty when the printer has no PPD.
    virtual PPDColorModes ppdColorModes(const std::string& printerName) const = 0;
};

}  // namespace jobs
