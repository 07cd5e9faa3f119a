// Which driver serves a print queue (QuadToneRIP, the maker's RIP, Piezography or none), read from the
// queue's type string and the headers of the server's PPD files, and the printer list of the print layout
// window.
#pragma once

#include "platform/printing/print_server.h"
#include "platform/printing/printer_status.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace curvefiles {

struct PrinterDriverKind {
    enum class Case { quadToneRIP, pellorRIP, piezography, standard };
    Case kind = Case::standard;
    std::optional<std::string> version;  // quadToneRIP and pellorRIP only

    static PrinterDriverKind quadToneRIP(std::optional<std::string> version) {
        return {Case::quadToneRIP, std::move(version)};
    }
    static PrinterDriverKind pellorRIP(std::optional<std::string> version) {
        return {Case::pellorRIP, std::move(version)};
    }
    static PrinterDriverKind piezography() { return {Case::piezography, std::nullopt}; }
    static PrinterDriverKind standard() { return {Case::standard, std::nullopt}; }

    bool isRIP() const { return kind != Case::standard; }
    bool isPellorRIP() const { return kind == Case::pellorRIP; }
    friend bool operator==(const PrinterDriverKind&, const PrinterDriverKind&) = default;
};

namespace PPDFilterProbe {

enum class FilterKind { quadToneRIP, pellorRIP, piezography, none };

struct Header {
    std::optional<std::string> nickName;
    FilterKind kind = FilterKind::none;
    bool hasVendorColorMatchingName = false;
    friend bool operator==(const Header&, const Header&) = default;
};

// Probes one PPD text (UTF-8) up to its first "*OpenUI" line.
Header header(std::string_view ppd);

}  // namespace PPDFilterProbe

struct PrinterEntry {
    std::string displayName;
    std::string driverDescription;
    PrinterDriverKind kind;
    bool isOnline = true;
    friend bool operator==(const PrinterEntry&, const PrinterEntry&) = default;
};

namespace PrinterDirectory {

// nickname -> header of the server's PPD files, built once per run.
const std::map<std::string, PPDFilterProbe::Header>& ppdHeadersByNickName();
// Forgets the dictionary so the next call reads the folder again (tests only).
void resetPPDHeadersForTesting();
// True once the dictionary was built in this run (tests only).
bool ppdHeadersWereRead();

PrinterDriverKind driverKindForPrinterType(std::string_view type);
PrinterDriverKind driverKindForPrinterNamed(std::string_view name);
// The first blank-separated word that starts with a digit, holds a "." and is only digits and dots.
std::optional<std::string> versionToken(std::string_view text);
// The queue name of a printer given by its display name or its queue name.
std::optional<std::string> queueIDForPrinterName(std::string_view name);
std::optional<std::string> queueIDForPrinterName(std::string_view name,
                                                 const std::vector<printing::SystemPrinter>& printers);

// The printer menu: every queue with its kind and online state, online first, then by name as the file
// manager orders names.
std::vector<PrinterEntry> printers(bool ripQueuesOnly);
std::vector<PrinterEntry> printers(bool ripQueuesOnly, const std::vector<printing::SystemPrinter>& systemPrinters,
                                   const printing::PrinterStatusCache::Snapshot& status);

}  // namespace PrinterDirectory

}  // namespace curvefiles
