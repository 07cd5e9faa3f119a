/*
 * Reads and rewrites the settings of a print ticket by what the printer's PPD and driver kind call
 * for, and turns tickets into media presets and back. The apply functions edit the ticket in
 * place; those for colour model and bit depth do nothing when the printer offers no such mode.
 * ticketSummary is the shared step: capturePreset stores its texts and ticketDriftReport compares
 * them later, so a change to their wording makes presets already saved read as drifted. The
 * MediaPresetCaptureServices methods at the end only forward to these functions.
 */
#include "app/print_layout/media_preset_capture.h"

#include "app/curvefiles/printer_directory.h"
#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "platform/json.h"
#include "platform/numbers.h"
#include "platform/printing/print_server.h"
#include "platform/text.h"

#include <algorithm>
#include <exception>
#include <utility>

using namespace documents;
using namespace jobs;
using namespace print_layout::PPDFacts;

namespace print_layout {

namespace MediaPresetCapture {

namespace {

constexpr const char* colorModelKey = "ColorModel";
constexpr const char* colorMatchingModeKey = "AP_ColorMatchingMode";
constexpr const char* customProfileKey = "APCustomColorMatchingProfile";
constexpr const char* customProfileDictionaryKey = "PMCustomProfileDictionaryStr";

// A missing key gives none, while a key with an empty value gives an empty string; callers treat
// the two differently.
std::optional<std::string> setting(const printing::PrintTicket& ticket, const std::string& key) {
    const auto found = ticket.printSettings.find(key);
    if (found == ticket.printSettings.end()) return std::nullopt;
    return found->second;
}

// Functions below that take a printerName parameter hide this helper inside their bodies and use
// the caller's name instead of the ticket's.
std::string printerName(const printing::PrintTicket& ticket) {
    return print_layout::SheetLayoutVLMDomain::printerName(ticket);
}

bool listed(const PPDColorModes& modes, const std::string& choice) {
    return std::find(modes.choices.begin(), modes.choices.end(), choice) != modes.choices.end();
}

// Disabling a mode: only a ColorModel in that mode goes back to the PPD's default (or away without one).
void leaveMode(printing::PrintTicket& ticket, const PPDColorModes& modes, const std::string& modeChoice) {
    const std::optional<std::string> current = setting(ticket, colorModelKey);
    // A colour model chosen since the mode was enabled is left alone, so disabling a mode that is
    // not active changes nothing.
    if (!current || *current != modeChoice) return;
    if (modes.defaultChoice)
        ticket.printSettings[colorModelKey] = *modes.defaultChoice;
    else
        ticket.printSettings.erase(colorModelKey);
}

}  // namespace

void applyCalibrationColorModel(printing::PrintTicket& ticket, const std::string& printerName, bool enabled) {
    const PPDColorModes modes = ppdColorModes(printerName);
    if (!modes.calibration) return;
    const std::string& calibration = *modes.calibration;
    // The RIP settings written below are not undone here: disabling touches the colour model
    // alone.
    if (!enabled) return leaveMode(ticket, modes, calibration);
    ticket.printSettings[colorModelKey] = calibration;
    // QuadToneRIP's calibration modes print without its curves.
    if (platform::uppercased(calibration).starts_with("QT"))
        for (const char* key : {"ripCurve1", "ripCurve2", "ripCurve3"}) ticket.printSettings[key] = "-";
    if (modes.hasPellorCurveSet) ticket.printSettings["PellorCurveSet"] = "None";
}

void applyBlackAndWhiteColorModel(printing::PrintTicket& ticket, const std::string& printerName, bool enabled) {
    const PPDColorModes modes = ppdColorModes(printerName);
    if (!modes.blackAndWhite) return;
    if (!enabled) return leaveMode(ticket, modes, *modes.blackAndWhite);
    ticket.printSettings[colorModelKey] = *modes.blackAndWhite;
}

bool sanitizeColorModel(printing::PrintTicket& ticket, const std::string& printerName) {
    const PPDColorModes modes = ppdColorModes(printerName);
    // Without a list of choices nothing can be judged invalid, so the ticket stays as it is.
    if (modes.choices.empty()) return false;
    const std::optional<std::string> current = setting(ticket, colorModelKey);
    if (!current || listed(modes, *current)) return false;
    // The PPD's default is written only if it is itself among the choices; otherwise the key is
    // removed, so the ticket never ends up with another unlisted value. The result is true only
    // when the ticket was changed.
    if (modes.defaultChoice && listed(modes, *modes.defaultChoice))
        ticket.printSettings[colorModelKey] = *modes.defaultChoice;
    else
        ticket.printSettings.erase(colorModelKey);
    return true;
}

void applyBitDepth(printing::PrintTicket& ticket, const std::string& printerName, bool sixteenBit) {
    // This has to come before the colour model is read: a stale, unlisted model would match
    // neither half of the pair below and block the switch, whereas the sanitized ticket holds a
    // listed model or none.
    sanitizeColorModel(ticket, printerName);
    const std::optional<PPDBitDepthOption> option = bitDepthOption(printerName);
    if (!option) return;
    // The colour model takes part only when both its on and off choices are known. With just one
    // of them, the vendor switch alone is written, whatever the current model is.
    const bool hasPair = option->colorModelOn && option->colorModelOff;
    const std::optional<std::string> current = setting(ticket, colorModelKey);
    // A colour model this switch does not govern: the vendor switch would fight it, so nothing is written.
    if (hasPair && current && *current != *option->colorModelOn && *current != *option->colorModelOff) return;
    if (const auto& vendor = option->vendorSwitch)
        ticket.printSettings[vendor->keyword] = sixteenBit ? vendor->onChoice : vendor->offChoice;
    // For a pair "Gray16" and "Gray", a ticket at "Gray" or without a model becomes "Gray16" when
    // sixteenBit is true, while one at "RGB" has already returned unchanged.
    if (hasPair) ticket.printSettings[colorModelKey] = sixteenBit ? *option->colorModelOn : *option->colorModelOff;
}

void applyColorMatchingMode(printing::PrintTicket& ticket, bool applicationManaged, bool vendorColorRequired) {
    using Kind = curvefiles::PrinterDriverKind::Case;
    const std::string& type = ticket.printer.type;
    // The driver kind is decided first: for the two RIP kinds both flags are ignored. For other
    // drivers vendorColorRequired wins over applicationManaged.
    const Kind kind = curvefiles::PrinterDirectory::driverKindForPrinterType(type).kind;

    std::string mode;
    std::vector<const char*> removed;
    if (kind == Kind::quadToneRIP) {
        mode = "AP_VendorColorMatching";
        // Only the dictionary goes; a custom profile set under the other key stays in the ticket,
        // unlike in the vendorColorRequired branch.
        removed = {customProfileDictionaryKey};
    } else if (kind == Kind::pellorRIP) {
        bool vendorProfile = false;
        if (!type.empty()) {
            const auto& headers = curvefiles::PrinterDirectory::ppdHeadersByNickName();
            const auto header = headers.find(type);
            // A printer type missing from the PPD headers counts as having no vendor colour
            // matching name, and so does an empty type, which is not looked up at all.
            vendorProfile = header != headers.end() && header->second.hasVendorColorMatchingName;
        }
        if (vendorProfile) {
            mode = "AP_VendorColorMatching";
            removed = {customProfileDictionaryKey};
        } else {
            mode = "AP_ApplicationColorMatching";
            removed = {customProfileKey, customProfileDictionaryKey};
        }
    } else if (vendorColorRequired) {
        mode = "AP_VendorColorMatching";
        removed = {customProfileKey, customProfileDictionaryKey};
    } else if (applicationManaged) {
        mode = "AP_ApplicationColorMatching";
        removed = {customProfileKey, customProfileDictionaryKey};
    } else {
        // Here removed stays empty, so both custom profile keys survive in the ticket.
        mode = "AP_ColorSyncColorMatching";
    }
    ticket.printSettings[colorMatchingModeKey] = mode;
    for (const char* key : removed) ticket.printSettings.erase(key);
}

TicketSummary ticketSummary(const printing::PrintTicket& ticket) {
    // Landscape swaps the two sides, so a paper of 595 by 842 points named "A4" reads "A4 (842x595
    // pt)". Turning the page therefore counts as a change of paper in the drift report.
    const bool landscape = ticket.orientation == printing::PageOrientation::landscape;
    const double width = landscape ? ticket.paper.height : ticket.paper.width;
    const double height = landscape ? ticket.paper.width : ticket.paper.height;
    // The conditional yields a temporary string, and binding it to the const reference keeps it
    // alive to the end of the function.
    const std::string& name = ticket.paper.localizedName.empty() ? std::string("Custom") : ticket.paper.localizedName;

    TicketSummary summary;
    summary.paper = name + " (" + platform::formatFixed(width, 0) + "x" + platform::formatFixed(height, 0) + " pt)";
    if (std::optional<std::string> media = setting(ticket, "MediaType")) {
        std::optional<std::string> translation = mediaTypeDisplayName(*media, printerName(ticket));
        // The raw choice is moved only when it has no translation; the lookup above has finished
        // with it by then.
        summary.mediaName = translation ? std::move(translation) : std::move(media);
    }
    for (const char* key : {"cupsPrintQuality", "OutputMode", "Resolution"}) {
        // The assignment is the test: the first key present wins, and when all three are missing
        // the last assignment leaves quality at none.
        if ((summary.quality = setting(ticket, key))) break;
    }
    return summary;
}

std::vector<std::string> ticketDriftReport(const MediaPreset& preset, const printing::PrintTicket& ticket) {
    const TicketSummary current = ticketSummary(ticket);
    const std::string printer = printerName(ticket);
    // Unset values compare as empty strings, so a recorded empty text and an unset one are not
    // reported as a difference.
    const std::string currentMedia = current.mediaName.value_or("");
    const std::string currentQuality = current.quality.value_or("");
    std::vector<std::string> lines;
    // A field the preset never recorded is skipped, so a preset holding only a name can yield no
    // line but the one about the printer.
    if (preset.paperSize && *preset.paperSize != current.paper)
        lines.push_back("Paper was \"" + *preset.paperSize + "\", the ticket now reads \"" + current.paper + "\".");
    if (preset.mediaName && *preset.mediaName != currentMedia) {
        // A preset may hold the raw choice where the ticket now shows its translation.
        const std::string recorded = mediaTypeDisplayName(*preset.mediaName, printer).value_or(*preset.mediaName);
        // The second comparison drops false alarms: a preset with the raw choice whose translation
        // equals the ticket's current name adds no line.
        if (recorded != currentMedia)
            lines.push_back("Media type was \"" + recorded + "\", the ticket now reads " +
                            current.mediaName.value_or("not set") + ".");
    }
    if (preset.quality && *preset.quality != currentQuality)
        lines.push_back("Quality was \"" + *preset.quality + "\", the ticket now reads " +
                        current.quality.value_or("not set") + ".");
    // This depends on the ticket alone, so it is reported even when every recorded field still
    // matches.
    if (!printing::printerNamed(printer))
        lines.push_back("Printer \"" + printer + "\" is not available on this computer.");
    return lines;
}

MediaPreset capturePreset(const std::string& name, const printing::PrintTicket& ticket,
                          const std::optional<std::string>& profile, const std::optional<std::string>& intent) {
    // The summary is not const so that its strings can be moved into the preset.
    TicketSummary summary = ticketSummary(ticket);
    MediaPreset preset;
    preset.name = name;
    preset.paperSize = std::move(summary.paper);
    preset.mediaName = std::move(summary.mediaName);
    preset.quality = std::move(summary.quality);
    preset.profile = profile;
    preset.intent = intent;
    try {
        const std::string encoded = ticket.encoded();
        // When encoding throws, this assignment is never reached: vendorBlob stays unset,
        // restorePrintInfo later returns none for the preset, and the readable fields above are
        // still kept.
        preset.vendorBlob = SQLBlob(encoded.begin(), encoded.end());
    } catch (const std::exception&) {
        // A ticket that cannot be written (a number that is not finite) is saved without its whole form.
    }
    return preset;
}

std::optional<printing::PrintTicket> restorePrintInfo(const MediaPreset& preset) {
    if (!preset.vendorBlob) return std::nullopt;
    const SQLBlob& bytes = *preset.vendorBlob;
    // The view reads the blob's bytes in place with their explicit length, so a zero byte would
    // not cut the text short.
    return printing::PrintTicket::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void copyTicket(const printing::PrintTicket& source, printing::PrintTicket& target) {
    target.printer = source.printer;
    target.paper = source.paper;
    target.orientation = source.orientation;
    target.margins = source.margins;
    target.scaling = source.scaling;
    target.centeredHorizontally = source.centeredHorizontally;
    target.centeredVertically = source.centeredVertically;
    target.horizontalPagination = source.horizontalPagination;
    target.verticalPagination = source.verticalPagination;
    target.copies = source.copies;
    // Attributes are merged: the source wins on shared keys, and keys found only in the target
    // survive.
    for (const auto& [key, value] : source.attributes) target.attributes[key] = value;
    // Settings are replaced as a whole, unlike the attributes, so a key the source lacks
    // disappears from the target. A merge would leave behind settings such as a custom profile
    // that the source had removed.
    target.printSettings = source.printSettings;
}

}  // namespace MediaPresetCapture

TicketSummary MediaPresetCaptureServices::ticketSummary(const printing::PrintTicket& ticket) const {
    // The namespace is spelled out because the bare name would find this method first and call
    // itself without end; the same holds for the methods below.
    return MediaPresetCapture::ticketSummary(ticket);
}

std::vector<std::string> MediaPresetCaptureServices::ticketDriftReport(const MediaPreset& saved,
                                                                       const printing::PrintTicket& current) const {
    return MediaPresetCapture::ticketDriftReport(saved, current);
}

PPDColorModes MediaPresetCaptureServices::ppdColorModes(const std::string& printerName) const {
    return PPDFacts::ppdColorModes(printerName);
}

void MediaPresetCaptureServices::applyColorMatchingMode(printing::PrintTicket& ticket, bool applicationManaged,
                                                        bool monochrome) const {
    // The monochrome flag arrives as vendorColorRequired, so outside the two RIP kinds a
    // monochrome job gets vendor colour matching even when applicationManaged is true.
    MediaPresetCapture::applyColorMatchingMode(ticket, applicationManaged, monochrome);
}

}  // namespace print_layout
