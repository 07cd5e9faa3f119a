// What a printer's PPD says about the modes the print layout needs: its ColorModel choices (default, the
// vendor's advanced black-and-white mode, the RIP calibration mode, the maker's curve-set option), how it turns
// 16-bit output on and off, and the readable names of its MediaType choices.
//
// Every fact is looked up by the printer's name (its display name or its queue name) and kept for the life of
// the process: a PPD is read and parsed at most once per name and purpose. The caches are guarded by two locks
// held only for a lookup or a store, so any thread may ask; reading and parsing run with no lock held.
//
// Lines end at a line feed, a carriage return followed by a line feed, or a lone carriage return (PPDs written
// on other systems use each); empty lines are dropped. A line begins with a keyword when its first bytes are
// exactly that keyword (case-sensitive, no leading blanks skipped).
#pragma once

#include "app/jobs/ticket_services.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace print_layout::PPDFacts {

// blackAndWhite, defaultChoice, calibration, hasPellorCurveSet, choices (each keyword once, in file order).
using PPDColorModes = ::PPDColorModes;

// How a printer's driver switches to 16 bits per colour: a vendor option with an on and an off choice, and a
// 16-bit ColorModel choice with its 8-bit partner. At least one of the two is present.
struct PPDBitDepthOption {
    struct VendorSwitch {
        std::string keyword;  // the option keyword, without its leading asterisk
        std::string offChoice;
        std::string onChoice;  // differs from offChoice
        bool operator==(const VendorSwitch&) const = default;
    };
    std::optional<VendorSwitch> vendorSwitch{};
    std::optional<std::string> colorModelOn{};  // present exactly when colorModelOff is
    std::optional<std::string> colorModelOff{};

    bool operator==(const PPDBitDepthOption&) const = default;
};

// MediaType choice keyword -> its translation.
using MediaTypeNames = std::map<std::string, std::string>;

// ---- parsers of PPD text (never throw; any text gives a result)

PPDColorModes parseColorModes(std::string_view text);
std::optional<PPDBitDepthOption> parseBitDepthOption(std::string_view text);
// "*MediaType choice/translation:" lines with both parts non-empty after trimming; a later line of the same
// choice replaces an earlier one.
MediaTypeNames parseMediaTypeNames(std::string_view text);

// ---- the printer's PPD

// The print queue whose PPD describes the printer: the first queue of the server's list whose display name or
// queue name equals `printerName` (each queue tested on both before the next). None when the server lists no
// such queue or cannot be reached. The name is only ever compared, never used as a path.
std::optional<std::string> ppdURL(const std::string& printerName);
// The PPD text (UTF-8, else read as ISO Latin 1); none for no queue, an unreadable, gzip-compressed or
// oversized file. Cached, an absent text too; an empty name gives none at once and is not cached.
std::optional<std::string> ppdText(const std::string& printerName);
// Cached; a printer without a readable PPD gives the empty value.
PPDColorModes ppdColorModes(const std::string& printerName);
// Cached (an absent option too); an empty name gives none at once.
std::optional<PPDBitDepthOption> bitDepthOption(const std::string& printerName);
// The translation of a MediaType choice; the printer's table is read once and cached. An empty printer name
// gives none.
std::optional<std::string> mediaTypeDisplayName(std::string_view choice, const std::string& printerName);
// Reads the PPD afresh and parses its MediaType lines; empty when it cannot be read.
MediaTypeNames loadMediaTypeNames(const std::string& printerName);

// Forgets every cached fact (tests only: a test's queues and PPD folders differ from the last test's).
void resetPPDCachesForTesting();

}  // namespace print_layout::PPDFacts
