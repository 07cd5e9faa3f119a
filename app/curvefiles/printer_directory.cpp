/*
 * Decides from a printer's type string which RIP, if any, drives its queue, and builds the sorted
 * printer list from those decisions. The words of the type are tried first; when they name no
 * driver, the type is looked up as a nickname in a dictionary made from PPD headers. That
 * dictionary is built from the PPD folder on first need and then kept behind a mutex, so later
 * lookups cost no file reading. The printer list adds an online flag taken from a status snapshot
 * and passes each queue's type through the same decision.
 */
#include "app/curvefiles/printer_directory.h"

#include "platform/text.h"

#include <algorithm>
#include <mutex>

namespace curvefiles {

namespace {

// `substr` cuts the count to what is there, so a text shorter than the prefix simply compares
// unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimChars(std::string_view text, std::string_view chars) {
    const std::size_t begin = text.find_first_not_of(chars);
    // A text made only of the trimmed characters stops here, which keeps `npos` out of the
    // arithmetic below.
    if (begin == std::string_view::npos) return {};
    const std::size_t end = text.find_last_not_of(chars);
    return text.substr(begin, end - begin + 1);
}

}  // namespace

namespace PPDFilterProbe {

Header header(std::string_view ppd) {
    Header result;
    std::size_t start = 0;
    while (start < ppd.size()) {
        std::size_t end = ppd.find('\n', start);
        // A last line without a line break runs to the end of the text; `start` then lands one
        // past the size, which ends the loop.
        if (end == std::string_view::npos) end = ppd.size();
        const std::string_view line = ppd.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // The first nickname wins. Blanks come off before the quotes, so `*NickName: "Abc"` gives
        // Abc; 10 is the length of the key with its colon.
        if (!result.nickName && startsWith(line, "*NickName:")) {
            result.nickName = std::string(trimChars(trimChars(line.substr(10), " \t"), "\""));
        } else if (startsWith(line, "*cupsFilter")) {
            // A filter line that names none of the three leaves `kind` as it was, so of several
            // recognised lines the last one decides.
            const std::string lower = asciiLower(line);
            if (lower.find("quadtoneprint") != std::string::npos)
                result.kind = FilterKind::quadToneRIP;
            else if (lower.find("rastertopellor") != std::string::npos)
                result.kind = FilterKind::pellorRIP;
            else if (lower.find("piezography") != std::string::npos)
                result.kind = FilterKind::piezography;
        } else if (startsWith(line, "*APCustomColorMatchingName")) {
            result.hasVendorColorMatchingName = true;
        }
        if (startsWith(line, "*OpenUI")) break;
    }
    return result;
}

}  // namespace PPDFilterProbe

namespace PrinterDirectory {

namespace {
std::mutex dictionaryMutex;
// Empty means not read yet. An empty map means read with nothing found, and the folder is not read
// again for it.
std::optional<std::map<std::string, PPDFilterProbe::Header>> dictionary;
}  // namespace

// The reference is used after the lock is released. That holds because a stored map is not
// altered, only dropped by resetPPDHeadersForTesting, so no reference may be kept across that
// call.
const std::map<std::string, PPDFilterProbe::Header>& ppdHeadersByNickName() {
    std::lock_guard guard(dictionaryMutex);
    if (dictionary) return *dictionary;
    std::map<std::string, PPDFilterProbe::Header> headers;
    if (const auto names = printing::ppdFolderQueueNames()) {
        for (const std::string& queue : *names) {
            const auto bytes = printing::readQueuePpd(queue);
            if (!bytes) continue;
            const PPDFilterProbe::Header header = PPDFilterProbe::header(printing::latin1ToUTF8(*bytes));
            if (!header.nickName) continue;
            // Queues can share a nickname. A header with a recognised filter is not replaced by
            // one without; in the other cases the later header wins.
            const auto existing = headers.find(*header.nickName);
            if (existing != headers.end() && existing->second.kind != PPDFilterProbe::FilterKind::none &&
                header.kind == PPDFilterProbe::FilterKind::none)
                continue;
            headers[*header.nickName] = header;
        }
    }
    dictionary = std::move(headers);
    return *dictionary;
}

void resetPPDHeadersForTesting() {
    std::lock_guard guard(dictionaryMutex);
    dictionary.reset();
}

bool ppdHeadersWereRead() {
    std::lock_guard guard(dictionaryMutex);
    return dictionary.has_value();
}

std::optional<std::string> versionToken(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        start = end + 1;
        // Two blanks in a row give an empty word, on which `front()` must not be called.
        if (word.empty()) continue;
        // "v3" fails on its first character, "12" has no dot and "1.2b" holds a letter, while
        // "1.2" passes. Dots are not counted, so "1..2" would pass too.
        if (word.front() >= '0' && word.front() <= '9' && word.find('.') != std::string_view::npos &&
            word.find_first_not_of("0123456789.") == std::string_view::npos)
            return std::string(word);
    }
    return std::nullopt;
}

PrinterDriverKind driverKindForPrinterType(std::string_view type) {
    const std::string lower = platform::lowercased(type);
    if (lower.find("quadtonerip") != std::string::npos) return PrinterDriverKind::quadToneRIP(versionToken(type));
    if (lower.find("pellorrip") != std::string::npos) return PrinterDriverKind::pellorRIP(versionToken(type));
    if (lower.find("piezography") != std::string::npos || lower.find("pizography") != std::string::npos)
        return PrinterDriverKind::piezography();
    // An empty type goes straight to standard and does not cause the PPD folder to be read.
    if (!type.empty()) {
        const auto& headers = ppdHeadersByNickName();
        const auto found = headers.find(std::string(type));
        if (found != headers.end()) {
            switch (found->second.kind) {
                case PPDFilterProbe::FilterKind::quadToneRIP:
                    // The type equals the nickname found, so the version is searched for in that
                    // same text.
                    return PrinterDriverKind::quadToneRIP(versionToken(type));
                case PPDFilterProbe::FilterKind::pellorRIP:
                    return PrinterDriverKind::pellorRIP(versionToken(type));
                case PPDFilterProbe::FilterKind::piezography:
                    return PrinterDriverKind::piezography();
                case PPDFilterProbe::FilterKind::none:
                    break;
            }
        }
    }
    return PrinterDriverKind::standard();
}

PrinterDriverKind driverKindForPrinterNamed(std::string_view name) {
    const auto printer = printing::printerNamed(name);
    if (!printer) return PrinterDriverKind::standard();
    return driverKindForPrinterType(printer->type);
}

std::optional<std::string> queueIDForPrinterName(std::string_view name,
                                                 const std::vector<printing::SystemPrinter>& printers) {
    // List order decides: an earlier printer whose queue name matches beats a later one whose
    // display name matches.
    for (const printing::SystemPrinter& printer : printers) {
        if (printer.displayName == name) return printer.queueName;
        if (printer.queueName == name) return printer.queueName;
    }
    return std::nullopt;
}

std::optional<std::string> queueIDForPrinterName(std::string_view name) {
    const auto printers = printing::systemPrinters();
    if (!printers) return std::nullopt;
    return queueIDForPrinterName(name, *printers);
}

std::vector<PrinterEntry> printers(bool ripQueuesOnly, const std::vector<printing::SystemPrinter>& systemPrinters,
                                   const printing::PrinterStatusCache::Snapshot& status) {
    std::vector<PrinterEntry> entries;
    for (const printing::SystemPrinter& printer : systemPrinters) {
        PrinterEntry entry;
        entry.displayName = printer.displayName;
        entry.driverDescription = printer.type;
        entry.kind = driverKindForPrinterType(printer.type);
        if (ripQueuesOnly && !entry.kind.isRIP()) continue;
        // Until the status cache is populated, queues count as online instead of being shown as
        // offline on no evidence.
        entry.isOnline = !status.isPopulated || !status.offlineDisplayNames.contains(entry.displayName);
        entries.push_back(std::move(entry));
    }
    // The sort is stable, so queues that compare equal in state and name keep the system's order.
    std::stable_sort(entries.begin(), entries.end(), [](const PrinterEntry& a, const PrinterEntry& b) {
        if (a.isOnline != b.isOnline) return a.isOnline;
        return printing::finderCompare(a.displayName, b.displayName) < 0;
    });
    return entries;
}

std::vector<PrinterEntry> printers(bool ripQueuesOnly) {
    const auto status = printing::PrinterStatusCache::shared().snapshot();
    const auto list = printing::systemPrinters();
    if (!list) return {};
    return printers(ripQueuesOnly, *list, status);
}

}  // namespace PrinterDirectory

}  // namespace curvefiles
