/*
 * Builds paper lists from the text of a PPD and also offers a fixed list of common sizes. The text
 * is walked line by line, and each quoted option line is split into keyword, option, translation
 * and value. Sizes, names and printable areas are collected separately and joined by option
 * keyword after the walk. The functions that take a queue fetch its PPD, decode it and pass it to
 * their counterparts that take text.
 */
#include "platform/printing/printer_papers.h"

#include "platform/numbers.h"
#include "platform/printing/print_server.h"

#include <cmath>
#include <map>
#include <optional>
#include <string>

namespace printing {

namespace {

// The members are views into the line that was parsed, so they last only as long as the PPD text;
// ppdPapers copies what it keeps into strings.
struct MainKeywordLine {
    std::string_view keyword;      // "PaperDimension"
    std::string_view option;       // "Letter"
    std::string_view translation;  // "US Letter"
    std::string_view value;        // inside the quotes
};

// A carriage return is stripped at the back only, which deals with the one forEachLine leaves on
// lines that end in CRLF.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// `*Keyword Option/Translation: "value"`; nothing for any other line.
std::optional<MainKeywordLine> parseLine(std::string_view line) {
    // A line that starts with *% is a PPD comment.
    if (line.size() < 2 || line[0] != '*' || line[1] == '%') return std::nullopt;
    const std::size_t space = line.find_first_of(" \t");
    const std::size_t colon = line.find(':');
    // The first colon has to follow the first blank. In `*DefaultPageSize: Letter` it comes
    // before, so that line is dropped here and ppdDefaultPaper looks for it itself.
    if (space == std::string_view::npos || colon == std::string_view::npos || colon < space) return std::nullopt;
    MainKeywordLine parsed;
    // For `*PaperDimension Letter/US Letter: "612 792"` the blank is at index 15, so the 14
    // characters after the asterisk are the keyword. The slash then splits the rest into option
    // Letter and translation US Letter.
    parsed.keyword = line.substr(1, space - 1);
    std::string_view option = trimmed(line.substr(space, colon - space));
    if (const std::size_t slash = option.find('/'); slash != std::string_view::npos) {
        parsed.translation = trimmed(option.substr(slash + 1));
        option = trimmed(option.substr(0, slash));
    }
    parsed.option = option;
    std::string_view value = trimmed(line.substr(colon + 1));
    // The value must open and close its quotes on this line; text after the closing quote is
    // ignored.
    if (value.size() < 2 || value.front() != '"') return std::nullopt;
    const std::size_t close = value.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    parsed.value = value.substr(1, close - 1);
    if (parsed.option.empty()) return std::nullopt;
    return parsed;
}

// Whitespace-separated numbers; nothing unless there are exactly `count` finite ones.
std::optional<std::vector<double>> numbers(std::string_view text, std::size_t count) {
    std::vector<double> values;
    while (true) {
        text = trimmed(text);
        if (text.empty()) break;
        const std::size_t end = text.find_first_of(" \t");
        const auto value = platform::parseDouble(text.substr(0, end));
        if (!value || !std::isfinite(*value)) return std::nullopt;
        values.push_back(*value);
        // The last number has no blank after it, and end is then npos, which must not reach
        // remove_prefix.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end);
    }
    if (values.size() != count) return std::nullopt;
    return values;
}

// Calls `visit` with each line of a PPD (without its line break) until it answers false.
template <typename Visit>
void forEachLine(std::string_view ppd, Visit visit) {
    for (std::size_t start = 0; start < ppd.size();) {
        std::size_t end = ppd.find('\n', start);
        if (end == std::string_view::npos) end = ppd.size();
        if (!visit(ppd.substr(start, end - start))) return;
        // Steps over the line break. Without a final break, end is the text's size and start
        // passes it, which ends the loop.
        start = end + 1;
    }
}

}  // namespace

// Papers keep the order of their PaperDimension lines. For a repeated keyword the first valid size
// wins, while for names and areas the last usable line does.
std::vector<TicketPaper> ppdPapers(std::string_view ppd) {
    std::vector<TicketPaper> papers;
    std::map<std::string, std::string> pageSizeNames;
    std::map<std::string, PointRect> imageable;
    forEachLine(ppd, [&](std::string_view line) {
        const auto parsed = parseLine(line);
        if (!parsed) return true;
        const std::string option(parsed->option);
        if (parsed->keyword == "PageSize") {
            if (!parsed->translation.empty()) pageSizeNames[option] = std::string(parsed->translation);
        } else if (parsed->keyword == "ImageableArea") {
            // The four numbers are the left, bottom, right and top edges, stored as origin and
            // size: "18 36 594 756" becomes x 18, y 36, width 576, height 720. An empty or
            // inverted area is not recorded, so the paper gets its full sheet below.
            if (const auto v = numbers(parsed->value, 4); v && (*v)[2] > (*v)[0] && (*v)[3] > (*v)[1])
                imageable[option] = PointRect{(*v)[0], (*v)[1], (*v)[2] - (*v)[0], (*v)[3] - (*v)[1]};
        } else if (parsed->keyword == "PaperDimension") {
            const auto v = numbers(parsed->value, 2);
            if (!v || !((*v)[0] > 0) || !((*v)[1] > 0)) return true;
            bool known = false;
            for (const TicketPaper& paper : papers) known = known || paper.keyword == option;
            if (known) return true;
            TicketPaper paper;
            paper.keyword = option;
            paper.localizedName = parsed->translation.empty() ? option : std::string(parsed->translation);
            paper.width = (*v)[0];
            paper.height = (*v)[1];
            papers.push_back(std::move(paper));
        }
        return true;
    });
    // Joined only now because a name or area line may follow the size it belongs to. A PageSize
    // translation takes precedence over the one from PaperDimension, which in turn stands before
    // the bare keyword.
    for (TicketPaper& paper : papers) {
        if (const auto name = pageSizeNames.find(paper.keyword); name != pageSizeNames.end())
            paper.localizedName = name->second;
        const auto area = imageable.find(paper.keyword);
        paper.imageable = area != imageable.end() ? area->second : PointRect{0, 0, paper.width, paper.height};
    }
    return papers;
}

std::vector<TicketPaper> queuePapers(std::string_view queue) {
    const auto ppd = readQueuePpd(queue);
    if (!ppd) return {};
    return ppdPapers(decodeUTF8OrLatin1(*ppd));
}

std::optional<TicketPaper> ppdDefaultPaper(std::string_view ppd) {
    std::vector<TicketPaper> papers = ppdPapers(ppd);
    if (papers.empty()) return std::nullopt;
    constexpr std::string_view key = "*DefaultPageSize:";
    // The paper the driver starts on, else its first paper.
    std::size_t chosen = 0;
    forEachLine(ppd, [&](std::string_view line) {
        // The key includes the colon, so a longer keyword with the same beginning does not match.
        if (line.substr(0, key.size()) != key) return true;
        const std::string_view keyword = trimmed(line.substr(key.size()));
        for (std::size_t i = 0; i < papers.size(); ++i)
            if (papers[i].keyword == keyword) chosen = i;
        // The first default line ends the walk even if it names a paper that is not in the list;
        // chosen then stays 0.
        return false;
    });
    return std::move(papers[chosen]);
}

// None both when no PPD could be read and when the PPD yields no papers.
std::optional<TicketPaper> queueDefaultPaper(std::string_view queue) {
    const auto ppd = readQueuePpd(queue);
    if (!ppd) return std::nullopt;
    return ppdDefaultPaper(decodeUTF8OrLatin1(*ppd));
}

// Built on the first call and shared by later ones; initialisation of a local static is
// thread-safe.
const std::vector<TicketPaper>& standardPapers() {
    static const std::vector<TicketPaper> papers = [] {
        std::vector<TicketPaper> list;
        auto add = [&](const char* keyword, const char* name, double width, double height) {
            list.push_back({keyword, name, width, height, {0, 0, width, height}});
        };
        // Sizes are in points, 72 to the inch: 8.5 by 11 inches gives 612 by 792. A4, 210 by 297
        // mm, is rounded from 595.28 by 841.89. The printable area is the whole sheet.
        add("Letter", "US Letter", 612, 792);
        add("Legal", "US Legal", 612, 1008);
        add("Tabloid", "Tabloid", 792, 1224);
        add("A4", "A4", 595, 842);
        add("A3", "A3", 842, 1191);
        add("SuperB", "A3+ (Super B)", 936, 1368);
        return list;
    }();
    return papers;
}

}  // namespace printing
