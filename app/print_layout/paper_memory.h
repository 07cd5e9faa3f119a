// The paper last used overall and with each printer, kept in the user defaults, and putting a remembered paper
// back into a print ticket. Each printer tends to be fed one kind of sheet: the print layout window restores the
// last paper (with its printer) when it opens, offers a printer's paper when the user switches to it, and
// remembers the current paper after every change. Main thread only.
//
// Stored under "PellorPaperMemory.lastUsed" (one entry) and "PellorPaperMemory.byPrinter" (printer name ->
// entry). An entry is a JSON object: "printer" (text), "width" and "height" (numbers, points: the shorter and
// the longer side), "landscape" (boolean), and when known "paperName", "paperDisplay" (texts) and "pageFormat":
// {"data": <Base64 of the page format>}.
#pragma once

#include "platform/json.h"
#include "platform/printing/print_ticket.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace print_layout::PaperMemory {

inline constexpr std::string_view lastUsedKey = "PellorPaperMemory.lastUsed";
inline constexpr std::string_view byPrinterKey = "PellorPaperMemory.byPrinter";

using Bytes = std::vector<std::uint8_t>;

struct Entry {
    std::string printerName;
    std::optional<std::string> paperName{};         // the ticket's paper keyword
    std::optional<std::string> paperDisplayName{};  // its localized paper name
    double portraitWidth = 0;                       // points; not larger than portraitHeight when remembered
    double portraitHeight = 0;
    bool isLandscape = false;
    std::optional<Bytes> pageFormat{};

    // None without an object, or when "printer" is not a text or "width" or "height" not a number. The other
    // keys are taken when they have their type ("landscape" otherwise reads false, the rest absent).
    static std::optional<Entry> fromDictionary(const std::optional<platform::Json>& dictionary);
    platform::Json dictionary() const;

    // Equal paper names when both sides have one (sizes not looked at); else both sides of the ticket's paper
    // within 1 point of the entry's. Orientation is not compared.
    bool matches(const printing::PrintTicket& ticket) const;
    // The paper's display name, else its size in inches: "8.5 × 11 in".
    std::string displayName() const;

    bool operator==(const Entry&) const = default;
};

// Records the ticket's paper as the last used one and as its printer's. A ticket without a printer name (or
// with a paper size that is not a number) writes nothing.
void remember(const printing::PrintTicket& ticket);
std::optional<Entry> lastUsed();
std::optional<Entry> entryForPrinter(const std::string& printerName);

// Puts the entry's paper into the ticket: with `includingPrinter`, its printer too when that still exists
// (otherwise the current printer stays and the paper still applies). The page format is tried first; when it
// cannot be restored, or the restored page does not match the entry, the paper name, size and orientation are
// set from the entry.
void apply(const Entry& entry, printing::PrintTicket& ticket, bool includingPrinter);

// The ticket's page as bytes: its paper (keyword, localized name, size, imageable area), orientation and
// margins, as JSON. None when a value is not a number.
std::optional<Bytes> flattenPageFormat(const printing::PrintTicket& ticket);
// Restores a page flattened by flattenPageFormat into the ticket. False, with the ticket untouched, for bytes
// that do not decode strictly (a missing key, a value of another type, a size that is not positive).
bool restorePageFormat(const Bytes& bytes, printing::PrintTicket& ticket);

}  // namespace print_layout::PaperMemory
