// The decisions behind the print layout window's printer, paper and media-preset controls, in plain C++: what
// the printer pop-up lists, how the paper pop-up is titled, what the remembered-paper offer and the generic
// driver warning say, what the media-preset menu holds, and how a preset's colour choice is written and read.
// The window's printer part (printer_paper_controller.h) only shows what these return.
#pragma once

#include "app/curvefiles/printer_directory.h"
#include "app/jobs/media_preset_store.h"
#include "app/print_layout/paper_memory.h"
#include "app/sheet/sheet_layout.h"
#include "platform/printing/print_ticket.h"

#include <optional>
#include <string>
#include <vector>

namespace print_layout::PrinterPaperRules {

// One line of the printer pop-up.
struct PrinterMenuLine {
    enum class Kind { item, separator, header };
    Kind kind = Kind::item;
    std::string title;    // the printer's name (items), the header's text
    std::string detail;   // shown after the title, small and secondary, as "  (detail)"; empty: none
    std::string toolTip;  // the driver's description
    bool enabled = true;
    bool operator==(const PrinterMenuLine&) const = default;
};

inline constexpr const char* notAvailable = "not available";
inline constexpr const char* offlineHeader = "Offline";
inline constexpr const char* noPrintersHeader = "No printers installed";

// The printers in three groups, each in list order: QuadToneRIP and Piezography queues, the maker's RIP queues,
// standard printers; a separator between two non-empty groups.
std::vector<PrinterMenuLine> printerItems(const std::vector<curvefiles::PrinterEntry>& printers);
// The whole pop-up: the current printer first when no listed printer has its name ("not available", then a
// separator), the online printers, the offline ones under "Offline" (a separator before it only after online
// printers), or "No printers installed" when the list is empty.
std::vector<PrinterMenuLine> printerMenu(const std::vector<curvefiles::PrinterEntry>& printers,
                                         const std::string& currentPrinter);

// The paper as the ticket lays it out (the paper and its printable area turned for landscape, the portrait
// bottom edge becoming the left edge); a printable area without size is the whole paper.
sheet::PageSize orientedPaperSize(const printing::PrintTicket& ticket);
sheet::PageRect orientedImageableBounds(const printing::PrintTicket& ticket);

// The paper pop-up's first item: "<name or Custom> · <w> × <h> in" (%.4g of the oriented size in inches).
std::string paperTitle(const printing::PrintTicket& ticket);
inline constexpr const char* pageSetupTitle = "Page Setup…";

// A question with its buttons, the first the default.
struct Question {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;
    bool operator==(const Question&) const = default;
};

// The offer of a printer's remembered paper; none when the ticket's paper already matches it.
std::optional<Question> rememberedPaperOffer(const PaperMemory::Entry& entry, const printing::PrintTicket& ticket,
                                             const std::string& printerName);
// The warning for a queue on the generic AirPrint / IPP Everywhere driver; none for other types.
std::optional<Question> genericDriverWarning(const std::string& printerName, const std::string& printerType);

// ---- media presets ----

inline constexpr const char* presetPlaceholder = "Media Preset…";
inline constexpr const char* savePresetTitle = "Save Current Settings as Preset…";
inline constexpr const char* deletePresetTitle = "Delete Preset";
inline constexpr const char* printerManaged = "Printer Managed";
inline constexpr const char* noColorManagement = "No Color Management";

// What the media-preset pop-up does with the chosen title.
enum class PresetChoice { nothing, save, apply };
PresetChoice presetChoice(const std::optional<std::string>& title);

// The colour choice a preset records for a layout: profile and intent texts.
struct ColorChoice {
    std::optional<std::string> profile;
    std::optional<std::string> intent;
    bool operator==(const ColorChoice&) const = default;
};
ColorChoice colorChoice(const sheet::SheetLayout& layout);

// Writes a preset's colour choice into the layout. A profile path whose file does not exist (or is not a
// regular file) falls back to printer-managed colour: the result then names the file for the alert.
struct AppliedColor {
    std::optional<std::string> missingProfileFileName;
};
AppliedColor applyColorChoice(sheet::SheetLayout& layout, const std::optional<std::string>& profile,
                              const std::optional<std::string>& intent);

// The name field of "Save Media Preset": the ticket's media name, else its paper's localized name, else
// "New Preset".
std::string suggestedPresetName(const std::optional<std::string>& mediaName, const printing::PrintTicket& ticket);

// The texts of the preset alerts.
Question saveQuestion();
Question replaceQuestion(const std::string& name);
Question driftQuestion(const std::string& name, const std::vector<std::string>& lines);
Question deleteQuestion(const std::string& name);
std::string unreadableTicketText(const std::string& name);
std::string missingProfileText(const std::string& fileName);

}  // namespace print_layout::PrinterPaperRules
