/*
 * Reads a RIP queue's settings out of PPD text and lists the queues and curve-set files found on
 * disk. Text flows one way: installedQueues picks PPDs by a driver key in their first bytes,
 * rereads each match whole and hands it to parse, which fills a queue object or refuses it.
 * queueForPrinterNamed narrows that list to one printer after cheaper checks. curveSets then works
 * on a filled object, joining curvesRoot and name into the folder it scans, so it relies on parse
 * having vetted both. No state is kept between calls, so each call sees the disk as it is.
 */
#include "app/curvefiles/pellor_rip_queue.h"

#include "app/curvefiles/printer_directory.h"
#include "platform/folders.h"
#include "platform/numbers.h"
#include "platform/printing/print_server.h"
#include "platform/text.h"
#include "shared/documents/chrome_profile.h"

#include <algorithm>
#include <map>

using namespace documents;

namespace curvefiles {

namespace {

// The value of `"\n" + keyword + "\""` up to the next double quote; the first occurrence counts.
std::optional<std::string> quotedValue(std::string_view ppd, std::string_view keyword) {
    // The leading newline ties the keyword to the start of a line, so the same words inside
    // another line do not match. The key ends with the opening quote, which makes the position
    // after it the first character of the value.
    const std::string key = "\n" + std::string(keyword) + "\"";
    const std::size_t at = ppd.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t begin = at + key.size();
    const std::size_t end = ppd.find('"', begin);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(ppd.substr(begin, end - begin));
}

// substr stops at the end of the text, so a line shorter than the prefix compares unequal instead
// of reading past its end.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Same form as the key quotedValue builds for the driver id, so a PPD that passes the quick test
// in installedQueues is one where parse can find the keyword.
const std::string driverKey = "\n*PellorDriverId: \"";

}  // namespace

std::filesystem::path PellorRIPQueue::defaultCurvesRoot() {
    return platform::Roots::current().libraryPrinters / "PellorRIP" / "Curves";
}

std::optional<PellorRIPQueue> PellorRIPQueue::parse(std::string_view ppd, std::string_view fallbackName) {
    PellorRIPQueue queue;
    const auto driver = quotedValue(ppd, "*PellorDriverId: ");
    if (!driver || driver->empty()) return std::nullopt;
    queue.driver = *driver;
    // A missing keyword and a value that is no integer both leave 0 channels; neither rejects the
    // queue.
    if (const auto channels = quotedValue(ppd, "*PellorRawChannels: ")) {
        // Digits with an optional sign only: parseInteger accepts exactly that.
        queue.channels = platform::parseInteger(*channels).value_or(0);
    }
    // Empty pieces are dropped and blanks around a code trimmed: "K, C,,LK" gives K, C and LK.
    if (const auto codes = quotedValue(ppd, "*PellorInkCodes: "))
        for (const std::string& piece : platform::splitDroppingEmpty(*codes, ','))
            queue.inkCodes.push_back(platform::trimSpacesAndTabs(piece));
    if (const auto slots = quotedValue(ppd, "*PellorSlotOrder: "))
        queue.slotOrder = platform::splitDroppingEmpty(*slots, ' ');
    const auto root = quotedValue(ppd, "*PellorCurvesRoot: ");
    // Curve sets are written and removed below this folder: only an absolute path is taken.
    queue.curvesRoot = root && !root->empty() && root->front() == '/' ? *root : defaultCurvesRoot().string();
    const auto name = quotedValue(ppd, "*PellorQueue: ");
    queue.name = name && printing::isSafeQueueName(*name) ? *name : std::string(fallbackName);
    // Checked again because the fallback name may fail the test too. The name becomes a folder
    // name below curvesRoot, so a queue without a usable one is refused.
    if (!printing::isSafeQueueName(queue.name)) return std::nullopt;

    // Keeps the choices in file order, which the two maps, sorted by key, would lose.
    std::vector<std::string> choices;
    std::map<std::string, std::string> driverNames;
    std::map<std::string, std::string> labels;
    for (const std::string& line : platform::splitDroppingEmpty(ppd, '\n')) {
        if (startsWith(line, "*PellorResolutionMap: ")) {
            const auto pieces = platform::splitDroppingEmpty(std::string_view(line).substr(22), ' ');
            if (pieces.size() != 2) continue;
            // A choice mapped twice keeps its first place in the list, while the later line's
            // driver name replaces the earlier one.
            if (!driverNames.contains(pieces[0])) choices.push_back(pieces[0]);
            driverNames[pieces[0]] = pieces[1];
        } else if (startsWith(line, "*Resolution ")) {
            // The text before the colon is "choice/label": "2880x1440/Fine: ..." gives choice
            // 2880x1440 with label Fine. Without a slash the choice is its own label.
            const std::string_view rest = std::string_view(line).substr(12);
            const std::size_t colon = rest.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view option = rest.substr(0, colon);
            const std::size_t slash = option.find('/');
            if (slash == std::string_view::npos)
                labels[std::string(option)] = std::string(option);
            else
                labels[std::string(option.substr(0, slash))] = std::string(option.substr(slash + 1));
        } else if (startsWith(line, "*DefaultResolution: ")) {
            queue.defaultResolutionChoice = platform::trimSpacesAndTabs(std::string_view(line).substr(20));
        }
    }
    // Joined only after the whole text is read, as map and label lines may come in either order. A
    // choice without a map line is left out, having no driver name.
    for (const std::string& choice : choices) {
        const auto label = labels.find(choice);
        queue.resolutions.push_back({choice, label != labels.end() ? label->second : choice, driverNames[choice]});
    }
    return queue;
}

std::vector<PellorRIPQueue> PellorRIPQueue::installedQueues() {
    std::vector<PellorRIPQueue> queues;
    const auto names = printing::ppdFolderQueueNames();
    if (!names) return queues;
    for (const std::string& fileName : *names) {
        // Reads just the first headSize bytes, so PPDs of other makers are dismissed without
        // loading them whole. The driver key must lie within that part for the queue to be listed.
        const auto head = printing::readQueuePpd(fileName, headSize);
        if (!head || printing::decodeUTF8OrLatin1(*head).find(driverKey) == std::string::npos) continue;
        const auto whole = printing::readQueuePpd(fileName);
        if (!whole) continue;
        if (auto queue = parse(printing::decodeUTF8OrLatin1(*whole), fileName)) queues.push_back(std::move(*queue));
    }
    std::stable_sort(queues.begin(), queues.end(), [](const PellorRIPQueue& a, const PellorRIPQueue& b) {
        return platform::localizedCompare(a.name, b.name) < 0;
    });
    return queues;
}

std::optional<PellorRIPQueue> PellorRIPQueue::queueForPrinterNamed(std::string_view printerName) {
    std::error_code error;
    // symlink_status does not follow a link, so even a dangling link at the curves root counts as
    // present. Testing this first spares the printer lookups where the RIP is not installed.
    if (!std::filesystem::exists(std::filesystem::symlink_status(defaultCurvesRoot(), error))) return std::nullopt;
    const auto printer = printing::printerNamed(printerName);
    if (!printer) return std::nullopt;
    if (!PrinterDirectory::driverKindForPrinterType(printer->type).isPellorRIP()) return std::nullopt;
    const std::string queueName =
        PrinterDirectory::queueIDForPrinterName(printerName).value_or(std::string(printerName));
    for (PellorRIPQueue& queue : installedQueues())
        if (queue.name == queueName) return std::move(queue);
    return std::nullopt;
}

std::vector<PellorRIPQueue::CurveSet> PellorRIPQueue::curveSets() const {
    std::vector<CurveSet> sets;
    std::error_code error;
    std::filesystem::directory_iterator it(std::filesystem::path(curvesRoot) / name, error);
    // A queue folder that does not exist or cannot be opened gives an empty list, not an error.
    if (error) return sets;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::filesystem::path path = it->path();
        std::string extension = path.extension().string();
        // Passes over names without an extension or with a bare trailing dot; substr(1) below then
        // drops the dot, so "Matte.PCP" is compared as "pcp".
        if (extension.size() < 2) continue;
        extension = platform::lowercased(extension.substr(1));
        if (std::find(curveSetExtensions.begin(), curveSetExtensions.end(), extension) == curveSetExtensions.end())
            continue;
        // The shown name is sanitized, but the path stays as found on disk, so the file can still
        // be opened.
        sets.push_back({PellorChromeProfile::sanitizedName(path.stem().string()), path});
    }
    std::stable_sort(sets.begin(), sets.end(), [](const CurveSet& a, const CurveSet& b) {
        return platform::localizedCompare(a.name, b.name) < 0;
    });
    return sets;
}

}  // namespace curvefiles
