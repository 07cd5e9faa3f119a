// Operations on a print ticket that the print layout window, the print-queue worker and the print domain share:
// switching the driver's ColorModel into the calibration, advanced black-and-white or 16-bit mode its PPD names,
// setting the colour matching the driver behind the printer needs, summarising a ticket in three short texts,
// capturing it into a media preset, restoring it, and telling in plain sentences how a ticket drifted from what
// a preset recorded. Nothing here keeps state; the PPD facts come from the caches of ppd_facts.h.
//
// The ticket's driver settings (printSettings) hold only strings. Its "attribute dictionary" is every other
// field (printer, paper, orientation, margins, scaling, centring, pagination, copies) plus `attributes`.
#pragma once

#include "app/jobs/media_preset_store.h"
#include "app/jobs/print_queue_services.h"
#include "app/jobs/ticket_services.h"
#include "app/print_layout/ppd_facts.h"
#include "platform/printing/print_ticket.h"

#include <optional>
#include <string>
#include <vector>

namespace print_layout {

namespace MediaPresetCapture {

// paper, mediaType (the struct's mediaName), quality.
using TicketSummary = jobs::TicketSummary;

// The printer name given to the ColorModel operations selects the PPD; callers pass the ticket's printer name
// (its display name, else its queue name).

// Enabled: sets ColorModel to the PPD's calibration choice (with "ripCurve1" to "ripCurve3" as "-" for a
// choice beginning "QT", and "PellorCurveSet" "None" when the PPD has that option). Disabled: a ColorModel
// equal to the calibration choice goes back to the PPD's default, or is removed when it has none. A PPD
// without a calibration choice leaves the ticket alone.
void applyCalibrationColorModel(printing::PrintTicket& ticket, const std::string& printerName, bool enabled);
// The same for the vendor's advanced black-and-white choice, without the RIP keys.
void applyBlackAndWhiteColorModel(printing::PrintTicket& ticket, const std::string& printerName, bool enabled);
// A ColorModel the PPD does not list becomes the PPD's default (when that is listed) or is removed. True when
// the ticket changed.
bool sanitizeColorModel(printing::PrintTicket& ticket, const std::string& printerName);
// Turns the PPD's 16-bit switch and its 16/8-bit ColorModel pair on or off. Writes nothing when the ticket's
// ColorModel is a colour model outside that pair.
void applyBitDepth(printing::PrintTicket& ticket, const std::string& printerName, bool sixteenBit);

// "AP_ColorMatchingMode" for the driver kind of the ticket's printer type: vendor matching for QuadToneRIP (and
// for the maker's RIP when its PPD names a vendor colour-matching profile), application matching for the
// maker's RIP otherwise; for other drivers vendor matching when `vendorColorRequired`, application matching
// when `applicationManaged`, else the system's matching, which removes no key.
void applyColorMatchingMode(printing::PrintTicket& ticket, bool applicationManaged, bool vendorColorRequired);

// "<paper name or Custom> (<width>x<height> pt)" with the size as the orientation shows it; the MediaType as
// the PPD translates it; the first of cupsPrintQuality, OutputMode, Resolution.
TicketSummary ticketSummary(const printing::PrintTicket& ticket);
// The sentences naming where `preset` and the ticket differ, in the order paper, media type, quality, printer.
std::vector<std::string> ticketDriftReport(const jobs::MediaPreset& preset, const printing::PrintTicket& ticket);

// A preset without an id: the summary's texts, the given profile and intent, and the whole ticket as its
// encoded JSON (absent when the ticket cannot be encoded, e.g. a margin that is not a number).
jobs::MediaPreset capturePreset(const std::string& name, const printing::PrintTicket& ticket,
                                const std::optional<std::string>& profile, const std::optional<std::string>& intent);
// The ticket a preset captured; none without one or when its bytes do not decode strictly.
std::optional<printing::PrintTicket> restorePrintInfo(const jobs::MediaPreset& preset);
// The source's attributes over the target's (attribute keys only the target has stay), and exactly the
// source's driver settings (keys only the target had are gone).
void copyTicket(const printing::PrintTicket& source, printing::PrintTicket& target);

}  // namespace MediaPresetCapture

// The ticket operations as the print-job capture and the print-queue worker take them.
class MediaPresetCaptureServices final : public jobs::TicketServices, public jobs::ColorMatchingPolicy {
public:
    jobs::TicketSummary ticketSummary(const printing::PrintTicket& ticket) const override;
    std::vector<std::string> ticketDriftReport(const jobs::MediaPreset& saved,
                                               const printing::PrintTicket& current) const override;
    jobs::PPDColorModes ppdColorModes(const std::string& printerName) const override;
    // `monochrome` is whether the vendor's colour handling is required.
    void applyColorMatchingMode(printing::PrintTicket& ticket, bool applicationManaged, bool monochrome) const override;
};

}  // namespace print_layout
