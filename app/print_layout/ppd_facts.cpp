/*
 * Extracts ColorModel choices, 16-bit switches and MediaType translations from a printer's PPD
 * text and caches them by printer name. A lookup checks its cache under a lock, reads and parses
 * with the lock released, then locks again to store; two threads may repeat the work, but a slow
 * read does not hold up other lookups. The colour and bit-depth lookups share one cached text
 * through ppdText(), while the media names read the PPD themselves and have their own lock.
 * Failures are cached too, so a printer whose PPD could not be read keeps the empty answer until
 * the caches are cleared.
 */
#include "app/print_layout/ppd_facts.h"

#include "platform/printing/print_server.h"
#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace print_layout::PPDFacts {

namespace {

// ---- reading lines

// Calls `visit(line)` for every non-empty line. Lines end at LF, CR LF or a lone CR.
// A PPD is scanned several times for each printer, so line ends are found with memchr rather than byte by byte.
template <class Visit>
void forEachLine(std::string_view text, Visit&& visit) {
    // The views handed to `visit` point into `text`, so a visitor copies whatever it keeps.
    const char* p = text.data();
    const char* const end = p + text.size();
    // One search up front lets text without any CR skip the inner loop. The empty test keeps
    // memchr away from a null pointer.
    const bool hasCarriageReturns = !text.empty() && std::memchr(p, '\r', text.size()) != nullptr;
    while (p < end) {
        const char* lineFeed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        // A last line without a line feed ends at the end of the text.
        if (!lineFeed) lineFeed = end;
        if (hasCarriageReturns) {
            // Within one LF-terminated piece, each CR ends a line too.
            const char* q = p;
            // For "A\r\nB" the first piece is "A\r": "A" is visited, q then reaches the line feed
            // and the loop stops, so CR LF yields no extra empty line.
            while (q < lineFeed) {
                const char* cr = static_cast<const char*>(std::memchr(q, '\r', static_cast<std::size_t>(lineFeed - q)));
                const char* lineEnd = cr ? cr : lineFeed;
                if (lineEnd > q) visit(std::string_view(q, static_cast<std::size_t>(lineEnd - q)));
                q = lineEnd + 1;
            }
        } else if (lineFeed > p) {
            visit(std::string_view(p, static_cast<std::size_t>(lineFeed - p)));
        }
        p = lineFeed + 1;
    }
}

// The comparison is case-sensitive and starts at the first byte, so an indented keyword is not
// recognised.
bool beginsWith(std::string_view line, std::string_view keyword) {
    return line.size() >= keyword.size() && std::memcmp(line.data(), keyword.data(), keyword.size()) == 0;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Spaces, tabs and the other Unicode space separators off both ends; line breaks stay.
std::string trimmed(std::string_view text) {
    std::size_t first = 0, last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    const std::string_view inner = text.substr(first, last - first);
    if (!inner.empty() &&
        (static_cast<unsigned char>(inner.front()) >= 0x80 || static_cast<unsigned char>(inner.back()) >= 0x80))
        return platform::trimWhitespace(inner);  // a non-ASCII end may be a wide space
    return std::string(inner);
}

std::string lowercased(std::string_view text) {
    // PPD text is mostly ASCII, so the plain loop handles that case and other text goes to the
    // platform's conversion.
    if (!isASCII(text)) return platform::lowercased(text);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string uppercased(std::string_view text) {
    if (!isASCII(text)) return platform::uppercased(text);
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

constexpr std::string_view defaultColorModelKeyword = "*DefaultColorModel:";
// The trailing space is part of the keyword: it keeps options whose names merely begin with
// "ColorModel" from matching.
constexpr std::string_view colorModelKeyword = "*ColorModel ";
constexpr std::string_view curveSetKeyword = "*OpenUI *PellorCurveSet";
constexpr std::string_view openUIKeyword = "*OpenUI *";
constexpr std::string_view closeUIKeyword = "*CloseUI";
constexpr std::string_view mediaTypeKeyword = "*MediaType ";

// ---- the bit-depth passes

struct OptionChoice {
    std::string choice;
    std::string translation;
};

// The vendor switch: the first option whose translation names 16-bit output, and its choices up to its
// CloseUI; later options are never looked at.
class VendorSwitchScan {
public:
    // Moves through three states: looking for the option, collecting its choices, done. "*OpenUI
    // *Depth/16-Bit Output: Boolean" sets keyword_ to "Depth" and the prefix to "*Depth "; a
    // following "*Depth True/On: ..." then adds the choice "True" with translation "On".
    void line(std::string_view line) {
        if (done_) return;
        if (!keyword_) {
            if (!beginsWith(line, openUIKeyword)) return;
            const std::string_view rest = line.substr(openUIKeyword.size());
            const std::size_t colon = rest.find(':');
            if (colon == std::string_view::npos) return;
            const std::string_view head = rest.substr(0, colon);
            const std::size_t slash = head.find('/');
            // Without a slash there is no translation to test, so the option is passed over and
            // the search goes on.
            if (slash == std::string_view::npos) return;
            const std::string translation = lowercased(head.substr(slash + 1));
            // The two parts are looked for separately, so "16-bit", "16 Bits" and "Bit depth 16"
            // all qualify.
            if (!contains(translation, "16") || !contains(translation, "bit")) return;
            keyword_ = trimmed(head.substr(0, slash));
            choicePrefix_ = "*" + *keyword_ + " ";
            return;
        }
        // Any CloseUI line ends the collection, whichever option it names.
        if (beginsWith(line, closeUIKeyword)) {
            done_ = true;
            return;
        }
        if (!beginsWith(line, choicePrefix_)) return;
        const std::string_view rest = line.substr(choicePrefix_.size());
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return;
        const std::string_view head = rest.substr(0, colon);
        const std::size_t slash = head.find('/');
        // A choice without a translation serves as its own, so result() can search both texts the
        // same way.
        if (slash == std::string_view::npos) {
            std::string choice = trimmed(head);
            choices_.push_back({choice, choice});
        } else {
            choices_.push_back({trimmed(head.substr(0, slash)), trimmed(head.substr(slash + 1))});
        }
    }

    std::optional<PPDBitDepthOption::VendorSwitch> result() const {
        // A switch needs two different choices to go between.
        if (!keyword_ || choices_.size() < 2) return std::nullopt;
        // Choices are tried in file order and each is tested against all the words, so the
        // earliest choice with any hit wins, not the earliest word. Words match as substrings of
        // the choice and its translation. The pointer refers into choices_, which does not change
        // here.
        const auto firstNaming = [&](std::initializer_list<std::string_view> words) -> const OptionChoice* {
            for (const OptionChoice& c : choices_) {
                const std::string both = lowercased(c.choice + " " + c.translation);
                for (std::string_view word : words)
                    if (contains(both, word)) return &c;
            }
            return nullptr;
        };
        // With "True/On" and "False/Off", "true on" contains "on" and becomes the on choice; it
        // contains none of the off words, so "false off" becomes the off choice.
        const OptionChoice* on = firstNaming({"on", "true", "1", "16"});
        const OptionChoice* off = firstNaming({"off", "false", "0", "8"});
        // One choice can hit both lists: "10" contains "1" and "0". If it comes first it is found
        // twice, and no switch is reported.
        if (!on || !off || on->choice == off->choice) return std::nullopt;
        return PPDBitDepthOption::VendorSwitch{*keyword_, off->choice, on->choice};
    }

private:
    bool done_ = false;
    std::optional<std::string> keyword_;
    std::string choicePrefix_;
    std::vector<OptionChoice> choices_;
};

std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, or the search would find a match at every
    // position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The first 16-bit ColorModel choice and its 8-bit partner, over every line.
class ColorModelPairScan {
public:
    // Just collects. Pairing waits for result(), because the 8-bit partner or the default may
    // stand before or after the 16-bit choice.
    void line(std::string_view line) {
        if (beginsWith(line, defaultColorModelKeyword)) {
            defaultChoice_ = trimmed(line.substr(defaultColorModelKeyword.size()));
        } else if (beginsWith(line, colorModelKeyword)) {
            const std::string_view rest = line.substr(colorModelKeyword.size());
            const std::size_t colon = rest.find(':');
            if (rest.empty() || colon == std::string_view::npos) return;
            std::string_view option = rest.substr(0, colon);
            if (const std::size_t slash = option.find('/'); slash != std::string_view::npos)
                option = option.substr(0, slash);
            // The depth is read from the code after the colon, not from the choice's name, and has
            // to stand on the same line with exactly this spacing.
            entries_.push_back({trimmed(option), contains(rest.substr(colon + 1), "cupsBitsPerColor 16")});
        }
    }

    // For a 16-bit choice "RGB16" the candidates are "RGB8" and then "RGB"; the first one listed
    // as a choice without 16-bit code becomes the partner. Failing both, the PPD's default serves
    // if it is such a choice, and otherwise there is no pair.
    std::optional<std::pair<std::string, std::string>> result() const {
        const auto sixteen =
            std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.sixteenBit; });
        if (sixteen == entries_.end()) return std::nullopt;
        const auto listedEightBit = [&](const std::string& choice) {
            return std::any_of(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return !e.sixteenBit && e.choice == choice; });
        };
        for (const std::string& candidate :
             {replacingAll(sixteen->choice, "16", "8"), replacingAll(sixteen->choice, "16", "")}) {
            // A name without "16" in it comes back unchanged from both replacements and cannot be
            // its own partner.
            if (candidate == sixteen->choice) continue;
            if (listedEightBit(candidate)) return std::pair{sixteen->choice, candidate};
        }
        if (defaultChoice_ && listedEightBit(*defaultChoice_)) return std::pair{sixteen->choice, *defaultChoice_};
        return std::nullopt;
    }

private:
    struct Entry {
        std::string choice;
        bool sixteenBit = false;
    };
    std::optional<std::string> defaultChoice_;
    std::vector<Entry> entries_;
};

// ---- the caches

struct Caches {
    std::mutex textLock;  // the text, colour-model and bit-depth caches
    // A stored none means the read was tried and failed, which differs from a name that has no
    // entry yet.
    std::unordered_map<std::string, std::optional<std::string>> texts;
    std::unordered_map<std::string, PPDColorModes> colorModes;
    std::unordered_map<std::string, std::optional<PPDBitDepthOption>> bitDepths;

    // A lock of its own, so media name lookups do not wait for the colour lookups or the reverse.
    std::mutex mediaLock;  // the MediaType names
    std::unordered_map<std::string, MediaTypeNames> mediaNames;
};

Caches& caches() {
    // A function-local static is initialised once, on first use, even when several threads arrive
    // together.
    static Caches shared;
    return shared;
}

// The PPD of the queue behind `printerName`, decoded.
std::optional<std::string> readPPD(const std::string& printerName) {
    // Callers may hold a display name, while the PPD is read by queue name, so the name is
    // translated first.
    const std::optional<std::string> queue = ppdURL(printerName);
    if (!queue) return std::nullopt;
    const std::optional<std::string> bytes = printing::readQueuePpd(*queue);
    if (!bytes) return std::nullopt;
    return printing::decodeUTF8OrLatin1(*bytes);
}

}  // namespace

// ---- parsers

PPDColorModes parseColorModes(std::string_view text) {
    PPDColorModes modes;
    forEachLine(text, [&](std::string_view line) {
        if (beginsWith(line, defaultColorModelKeyword)) {
            // A repeated default line overwrites the earlier one, so the last counts.
            modes.defaultChoice = trimmed(line.substr(defaultColorModelKeyword.size()));
            return;
        }
        if (beginsWith(line, curveSetKeyword)) {
            modes.hasPellorCurveSet = true;
            return;
        }
        if (!beginsWith(line, colorModelKeyword)) return;
        const std::string_view rest = line.substr(colorModelKeyword.size());
        const std::size_t colon = rest.find(':');
        if (rest.empty() || colon == std::string_view::npos) return;
        const std::string_view option = rest.substr(0, colon);
        std::string choice, translation;
        if (const std::size_t slash = option.find('/'); slash != std::string_view::npos) {
            choice = trimmed(option.substr(0, slash));
            translation = lowercased(option.substr(slash + 1));
        } else {
            choice = trimmed(option);
        }
        // Keeps the PPD's order and drops repeats.
        if (std::find(modes.choices.begin(), modes.choices.end(), choice) == modes.choices.end())
            modes.choices.push_back(choice);
        const std::string upper = uppercased(choice);
        // The first fitting choice wins for either role. Choices are compared in upper case and
        // translations in lower case, hence the spelling of the literals. "ABWNeutral/Advanced
        // B&W" fills blackAndWhite; the else keeps the choice that does so from also being taken
        // for calibration, even if its name contains "CAL".
        if (!modes.blackAndWhite && (upper.starts_with("ABW") || contains(translation, "advanced b&w") ||
                                     contains(translation, "advanced black"))) {
            modes.blackAndWhite = choice;
        } else if (!modes.calibration && (contains(upper, "CAL") || contains(translation, "calibrat"))) {
            modes.calibration = choice;
        }
    });
    return modes;
}

std::optional<PPDBitDepthOption> parseBitDepthOption(std::string_view text) {
    // The two searches are independent; one walk over the lines feeds both.
    VendorSwitchScan vendorSwitch;
    ColorModelPairScan colorModels;
    forEachLine(text, [&](std::string_view line) {
        vendorSwitch.line(line);
        colorModels.line(line);
    });
    PPDBitDepthOption option;
    option.vendorSwitch = vendorSwitch.result();
    // Both names are set together or not at all, so testing colorModelOn below covers the pair.
    if (auto pair = colorModels.result()) {
        option.colorModelOn = std::move(pair->first);
        option.colorModelOff = std::move(pair->second);
    }
    // Either mechanism alone is enough to report an option.
    if (!option.vendorSwitch && !option.colorModelOn) return std::nullopt;
    return option;
}

MediaTypeNames parseMediaTypeNames(std::string_view text) {
    MediaTypeNames names;
    forEachLine(text, [&](std::string_view line) {
        if (!beginsWith(line, mediaTypeKeyword)) return;
        const std::string_view rest = line.substr(mediaTypeKeyword.size());
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return;
        const std::string_view head = rest.substr(0, colon);
        const std::size_t slash = head.find('/');
        if (slash == std::string_view::npos) return;
        std::string choice = trimmed(head.substr(0, slash));
        std::string translation = trimmed(head.substr(slash + 1));
        // Choices with an empty side are left out, and a repeated choice takes the later
        // translation.
        if (!choice.empty() && !translation.empty()) names[std::move(choice)] = std::move(translation);
    });
    return names;
}

// ---- the printer's PPD

std::optional<std::string> ppdURL(const std::string& printerName) {
    const auto printers = printing::systemPrinters();
    if (!printers) return std::nullopt;
    // Either name fits, and the first printer in the system's order wins. What comes back is the
    // queue name, the form readPPD() passes on.
    for (const printing::SystemPrinter& printer : *printers)
        if (printer.displayName == printerName || printer.queueName == printerName) return printer.queueName;
    return std::nullopt;
}

std::optional<std::string> ppdText(const std::string& printerName) {
    // An empty name is answered without touching the cache.
    if (printerName.empty()) return std::nullopt;
    Caches& c = caches();
    {
        const std::lock_guard lock(c.textLock);
        if (const auto found = c.texts.find(printerName); found != c.texts.end()) return found->second;
    }
    // Read with the lock released, since fetching a PPD can be slow. If two threads get here
    // together, the later one overwrites the entry.
    std::optional<std::string> text = readPPD(printerName);
    const std::lock_guard lock(c.textLock);
    c.texts.insert_or_assign(printerName, text);
    return text;
}

PPDColorModes ppdColorModes(const std::string& printerName) {
    Caches& c = caches();
    {
        const std::lock_guard lock(c.textLock);
        if (const auto found = c.colorModes.find(printerName); found != c.colorModes.end()) return found->second;
    }
    // textLock must be free here: ppdText() takes the same mutex, which is not recursive, so
    // calling it under the lock would deadlock.
    const std::optional<std::string> text = ppdText(printerName);
    // Without a PPD the empty view is parsed, giving modes with no choices, and that result is
    // cached like any other.
    PPDColorModes modes = parseColorModes(text ? std::string_view(*text) : std::string_view());
    const std::lock_guard lock(c.textLock);
    c.colorModes.insert_or_assign(printerName, modes);
    return modes;
}

std::optional<PPDBitDepthOption> bitDepthOption(const std::string& printerName) {
    if (printerName.empty()) return std::nullopt;
    Caches& c = caches();
    {
        const std::lock_guard lock(c.textLock);
        if (const auto found = c.bitDepths.find(printerName); found != c.bitDepths.end()) return found->second;
    }
    // Called with textLock released for the same reason as in ppdColorModes().
    const std::optional<std::string> text = ppdText(printerName);
    std::optional<PPDBitDepthOption> option = text ? parseBitDepthOption(*text) : std::nullopt;
    const std::lock_guard lock(c.textLock);
    c.bitDepths.insert_or_assign(printerName, option);
    return option;
}

std::optional<std::string> mediaTypeDisplayName(std::string_view choice, const std::string& printerName) {
    if (printerName.empty()) return std::nullopt;
    Caches& c = caches();
    // Returns a copy, because the map it searches may be replaced by another thread once the lock
    // is released.
    const auto lookUp = [&](const MediaTypeNames& names) -> std::optional<std::string> {
        const auto found = names.find(std::string(choice));
        if (found == names.end()) return std::nullopt;
        return found->second;
    };
    {
        const std::lock_guard lock(c.mediaLock);
        if (const auto found = c.mediaNames.find(printerName); found != c.mediaNames.end())
            return lookUp(found->second);
    }
    MediaTypeNames names = loadMediaTypeNames(printerName);
    // Looked up before the names are moved into the cache; afterwards `names` can no longer be
    // relied on.
    std::optional<std::string> translation = lookUp(names);
    const std::lock_guard lock(c.mediaLock);
    c.mediaNames.insert_or_assign(printerName, std::move(names));
    return translation;
}

MediaTypeNames loadMediaTypeNames(const std::string& printerName) {
    // Goes to readPPD() rather than ppdText(), so the text neither comes from nor enters the text
    // cache.
    const std::optional<std::string> text = readPPD(printerName);
    if (!text) return {};
    return parseMediaTypeNames(*text);
}

void resetPPDCachesForTesting() {
    // The two locks are taken one after the other and never nested, so no locking order has to be
    // kept between them.
    Caches& c = caches();
    {
        const std::lock_guard lock(c.textLock);
        c.texts.clear();
        c.colorModes.clear();
        c.bitDepths.clear();
    }
    const std::lock_guard lock(c.mediaLock);
    c.mediaNames.clear();
}

}  // namespace print_layout::PPDFacts
