/*
 * Turns the page part of a print ticket into a stored entry and back. remember() reduces the
 * ticket to a portrait-sorted size, names and a flattened page, then writes the same JSON under
 * both settings keys; lastUsed() and entryForPrinter() read it back through Entry::fromDictionary,
 * which answers none when a required key is missing or has another type. apply() prefers the
 * flattened page, since that also carries margins and the imageable area, and otherwise rebuilds
 * the paper from the entry's own fields. Updating the per-printer map reads, changes and rewrites
 * one shared setting, so calls must not overlap.
 */
#include "app/print_layout/paper_memory.h"

#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "platform/base64.h"
#include "platform/printing/print_server.h"
#include "platform/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

namespace print_layout::PaperMemory {

namespace {

using platform::Json;
namespace pj = platform::json;

// Name and version go into every flattened page and are compared on restore. Changing either one
// makes pages already stored fail to restore, and apply() then works from the entry's plain
// fields.
constexpr std::string_view pageFormatName = "velmora-page-format";
constexpr int pageFormatVersion = 1;

// How far a paper side may be off and still count as the same paper, in points.
constexpr double sizeTolerance = 1.0;

// The pointer refers into `object`, which has to outlive it. A key holding JSON null is found too;
// the callers' type checks turn it away.
const Json* member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::string formatPrecision4(double value) {
    // printf's "%.4g" in the C locale.
    char buffer[64];
    // std::to_chars ignores the process locale, so the decimal separator stays a point. Four
    // significant digits fit the buffer with much room, which is why the error code is not looked
    // at.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 4);
    return std::string(buffer, result.ptr);
}

// A landscape ticket with 612 x 792 paper gives {792, 612}. remember() sorts the pair again, so
// the swap does not change what is stored.
std::pair<double, double> orientedSize(const printing::PrintTicket& ticket) {
    if (ticket.orientation == printing::PageOrientation::landscape) return {ticket.paper.height, ticket.paper.width};
    return {ticket.paper.width, ticket.paper.height};
}

// Throws the same exception type as a malformed document, so restorePageFormat handles both in one
// catch.
double finite(const Json& object, std::string_view key) {
    const double value = pj::get<double>(object, key);
    if (!std::isfinite(value)) throw platform::JsonError(std::string(key) + ": not a finite number");
    return value;
}

}  // namespace

// ---- entries

std::optional<Entry> Entry::fromDictionary(const std::optional<Json>& dictionary) {
    if (!dictionary || !dictionary->is_object()) return std::nullopt;
    const Json& d = *dictionary;
    const Json* printer = member(d, "printer");
    const Json* width = member(d, "width");
    const Json* height = member(d, "height");
    // Printer and size are the minimum an entry needs: without a name or display name it can still
    // be matched and shown by its size.
    if (!printer || !printer->is_string() || !width || !width->is_number() || !height || !height->is_number())
        return std::nullopt;
    Entry entry;
    entry.printerName = printer->get<std::string>();
    entry.portraitWidth = width->get<double>();
    entry.portraitHeight = height->get<double>();
    if (const Json* name = member(d, "paperName"); name && name->is_string())
        entry.paperName = name->get<std::string>();
    if (const Json* name = member(d, "paperDisplay"); name && name->is_string())
        entry.paperDisplayName = name->get<std::string>();
    if (const Json* landscape = member(d, "landscape"); landscape && landscape->is_boolean())
        entry.isLandscape = landscape->get<bool>();
    // Bytes are kept as {"data": Base64}; any other form counts as no page format.
    if (const Json* format = member(d, "pageFormat"); format && format->is_object()) {
        // The decoded bytes are not examined here; restorePageFormat checks them when apply() uses
        // them.
        if (const Json* data = member(*format, "data"); data && data->is_string())
            entry.pageFormat = platform::base64::decode(data->get_ref<const std::string&>());
    }
    return entry;
}

Json Entry::dictionary() const {
    Json d = {
        {"printer", printerName}, {"width", portraitWidth}, {"height", portraitHeight}, {"landscape", isLandscape}};
    // Absent values leave their key out instead of writing null, so fromDictionary reads back an
    // equal entry.
    if (paperName) d["paperName"] = *paperName;
    if (paperDisplayName) d["paperDisplay"] = *paperDisplayName;
    if (pageFormat) d["pageFormat"] = {{"data", platform::base64::encode(*pageFormat)}};
    return d;
}

bool Entry::matches(const printing::PrintTicket& ticket) const {
    // Two known names settle the answer alone, even when the sizes differ. The size test below
    // serves when either side lacks a name.
    if (paperName && !ticket.paper.keyword.empty()) return *paperName == ticket.paper.keyword;
    // The ticket's sides are sorted but the entry's are not, because remember() stores them
    // shorter first. A ticket of 792 x 611.5 matches an entry of 612 x 792: the differences are
    // 0.5 and 0.
    const double shorter = std::min(ticket.paper.width, ticket.paper.height);
    const double longer = std::max(ticket.paper.width, ticket.paper.height);
    return std::abs(shorter - portraitWidth) <= sizeTolerance && std::abs(longer - portraitHeight) <= sizeTolerance;
}

std::string Entry::displayName() const {
    if (paperDisplayName) return *paperDisplayName;
    // There are 72 points to the inch: 595.276 x 841.89 points reads "8.268 × 11.69 in".
    return formatPrecision4(portraitWidth / 72) + " \u00D7 " + formatPrecision4(portraitHeight / 72) + " in";
}

// ---- the user defaults

void remember(const printing::PrintTicket& ticket) {
    // This name becomes the key in the per-printer map, so entryForPrinter() has to be asked with
    // the same form of the name.
    const std::string printer = print_layout::SheetLayoutVLMDomain::printerName(ticket);
    if (printer.empty()) return;
    const auto [width, height] = orientedSize(ticket);
    // The settings file cannot hold a number that is not finite; writing one would fail every later write.
    if (!std::isfinite(width) || !std::isfinite(height)) return;

    Entry entry;
    entry.printerName = printer;
    // Shorter side first is the order that matches() and apply() count on.
    entry.portraitWidth = std::min(width, height);
    entry.portraitHeight = std::max(width, height);
    entry.isLandscape = ticket.orientation == printing::PageOrientation::landscape;
    if (!ticket.paper.keyword.empty()) entry.paperName = ticket.paper.keyword;
    if (!ticket.paper.localizedName.empty()) entry.paperDisplayName = ticket.paper.localizedName;
    // May be none, for instance when a margin is not a number. The entry is stored all the same,
    // without its page format.
    entry.pageFormat = flattenPageFormat(ticket);
    const Json dictionary = entry.dictionary();

    platform::Settings& settings = platform::Settings::standard();
    settings.set(lastUsedKey, dictionary);
    Json byPrinter = settings.value(byPrinterKey).value_or(Json::object());
    // A stored value of another type is replaced by an empty map, because indexing it by a text
    // key would throw. In an intact map the other printers' entries stay.
    if (!byPrinter.is_object()) byPrinter = Json::object();
    byPrinter[printer] = dictionary;
    settings.set(byPrinterKey, std::move(byPrinter));
}

std::optional<Entry> lastUsed() {
    return Entry::fromDictionary(platform::Settings::standard().value(lastUsedKey));
}

std::optional<Entry> entryForPrinter(const std::string& printerName) {
    const std::optional<Json> byPrinter = platform::Settings::standard().value(byPrinterKey);
    if (!byPrinter || !byPrinter->is_object()) return std::nullopt;
    const Json* stored = member(*byPrinter, printerName);
    if (!stored) return std::nullopt;
    return Entry::fromDictionary(*stored);
}

// ---- applying

void apply(const Entry& entry, printing::PrintTicket& ticket, bool includingPrinter) {
    // The printer is set before the early return below, so it applies whichever way the page is
    // put back.
    if (includingPrinter && !entry.printerName.empty()) {
        if (const auto printer = printing::printerNamed(entry.printerName))
            ticket.printer = {printer->queueName, printer->displayName, printer->type};
    }
    // matches() has to run after the restore because it reads the ticket's new paper. When it
    // fails, the steps below start from the restored page, and that page's margins stay in the
    // ticket.
    if (entry.pageFormat && restorePageFormat(*entry.pageFormat, ticket) && entry.matches(ticket)) return;

    // Starts from portrait so that a portrait entry also clears a landscape ticket; the last line
    // turns it again if needed.
    ticket.orientation = printing::PageOrientation::portrait;
    printing::TicketPaper& paper = ticket.paper;
    // Another paper's name, display name or printable area would describe the wrong sheet: what the entry does
    // not know is left unknown (an empty imageable area is the whole sheet).
    if (entry.paperName && *entry.paperName != paper.keyword) {
        paper.keyword = *entry.paperName;
        paper.localizedName = entry.paperDisplayName.value_or("");
        paper.imageable = {};
    }
    // The sides are compared in place, unsorted, as both are in portrait form. With an entry of
    // 612 x 792, paper of 612.5 x 792 is kept and 595 x 842 is replaced. NaN needs its own test,
    // since comparing it with the tolerance is false and would pass as close enough.
    if (std::abs(paper.width - entry.portraitWidth) > sizeTolerance ||
        std::abs(paper.height - entry.portraitHeight) > sizeTolerance || std::isnan(paper.width) ||
        std::isnan(paper.height)) {
        paper.width = entry.portraitWidth;
        paper.height = entry.portraitHeight;
        paper.imageable = {};
        // A nameless entry with another size means the old keyword belongs to a different sheet. A
        // named entry had its keyword set above.
        if (!entry.paperName) {
            paper.keyword.clear();
            paper.localizedName = entry.paperDisplayName.value_or("");
        }
    }
    if (entry.isLandscape) ticket.orientation = printing::PageOrientation::landscape;
}

// ---- page formats

std::optional<Bytes> flattenPageFormat(const printing::PrintTicket& ticket) {
    const printing::TicketPaper& paper = ticket.paper;
    const printing::TicketMargins& m = ticket.margins;
    const Json page = {
        {"format", std::string(pageFormatName)},
        {"version", pageFormatVersion},
        {"paper",
         {{"keyword", paper.keyword},
          {"localizedName", paper.localizedName},
          {"width", paper.width},
          {"height", paper.height},
          {"imageable",
           {{"x", paper.imageable.x},
            {"y", paper.imageable.y},
            {"width", paper.imageable.width},
            {"height", paper.imageable.height}}}}},
        {"orientation", ticket.orientation == printing::PageOrientation::landscape ? "landscape" : "portrait"},
        {"margins", {{"top", m.top}, {"left", m.left}, {"bottom", m.bottom}, {"right", m.right}}},
    };
    try {
        // Encoding throws on values JSON cannot hold, and the catch turns that into none.
        const std::string text = platform::encodeJson(page);
        return Bytes(text.begin(), text.end());
    } catch (const std::exception&) {
        return std::nullopt;  // a value that is not a number, or text that is not UTF-8
    }
}

bool restorePageFormat(const Bytes& bytes, printing::PrintTicket& ticket) {
    // Everything is read into locals first, so a failure at any key leaves the ticket as it was.
    printing::TicketPaper paper;
    printing::PageOrientation orientation;
    printing::TicketMargins margins;
    try {
        const Json root =
            pj::parseObjectDocument(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (pj::get<std::string>(root, "format") != pageFormatName) return false;
        if (pj::get<long long>(root, "version") != pageFormatVersion) return false;
        const Json& p = pj::asObject(pj::required(root, "paper"), "paper");
        paper.keyword = pj::get<std::string>(p, "keyword");
        paper.localizedName = pj::get<std::string>(p, "localizedName");
        paper.width = finite(p, "width");
        paper.height = finite(p, "height");
        // Paper sides must be positive; the imageable area and margins need merely be finite, as
        // an all-zero area stands for the whole sheet.
        if (paper.width <= 0 || paper.height <= 0) return false;
        const Json& r = pj::asObject(pj::required(p, "imageable"), "imageable");
        paper.imageable = {finite(r, "x"), finite(r, "y"), finite(r, "width"), finite(r, "height")};
        const std::string turn = pj::get<std::string>(root, "orientation");
        if (turn == "portrait")
            orientation = printing::PageOrientation::portrait;
        else if (turn == "landscape")
            orientation = printing::PageOrientation::landscape;
        else
            return false;
        const Json& mj = pj::asObject(pj::required(root, "margins"), "margins");
        margins = {finite(mj, "top"), finite(mj, "left"), finite(mj, "bottom"), finite(mj, "right")};
    } catch (const platform::JsonError&) {
        return false;
    } catch (const Json::exception&) {
        return false;
    }
    // Nothing after this point can reject the page, so the three parts change together.
    ticket.paper = std::move(paper);
    ticket.orientation = orientation;
    ticket.margins = margins;
    return true;
}

}  // namespace print_layout::PaperMemory
