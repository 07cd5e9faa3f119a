// What the PellorRIP driver accepts: names, channel roles and input curves, checked before a profile is saved or
// installed for a RIP queue. Problems are full sentences for the user.
#include "shared/documents/chrome_profile.h"

#include "platform/numbers.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace documents {

namespace {

// Counted in bytes. sanitizedName cuts to this limit and isValidPellorRIPName tests against it,
// while the name message in pellorRIPProblems spells out 40 as text, so a change here must be made
// there too.
constexpr std::size_t maximumNameLength = 40;

// Explicit ranges keep the answer independent of the process locale, and the bytes of a multi-byte
// character match neither range.
bool isASCIILetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isASCIIDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isNameCharacter(char c) {
    return isASCIILetter(c) || isASCIIDigit(c) || c == '-' || c == '_';
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index > 0) out += separator;
        out += items[index];
    }
    return out;
}

std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The lists are function statics, so the returned reference stays valid for callers that hold it.
// An unknown mode gets the empty list.
const std::vector<std::string>& requiredInputs(const std::string& mode) {
    static const std::vector<std::string> grayscale = {"Gray"};
    static const std::vector<std::string> cmyk = {"Black", "Cyan", "Magenta", "Yellow"};
    static const std::vector<std::string> none;
    if (mode == "grayscale") return grayscale;
    if (mode == "cmyk") return cmyk;
    return none;
}

}  // namespace

std::string PellorChromeProfile::sanitizedName(std::string_view text) {
    // Works on whole visible characters rather than bytes, so an accented letter of two bytes
    // later becomes one underscore, not two.
    auto characters = platform::graphemeClusters(platform::trimWhitespace(text));

    // A short tail after the last dot is a file extension ("My Profile.quad"); a dot in front is not.
    const auto lastDot = std::find(characters.rbegin(), characters.rend(), ".");
    if (lastDot != characters.rend()) {
        // The distance from the dot to rend() counts from one, hence the subtraction. In "ab.quad"
        // the distance is 3, so dotIndex is 2, the tail is 7 - 2 - 1 = 4 characters long and the
        // name is cut to "ab".
        const auto dotIndex = static_cast<std::size_t>(characters.rend() - lastDot) - 1;
        // A tail of five or more characters stays, and its dot turns into an underscore below:
        // "a.12345" becomes "a_12345".
        if (dotIndex > 0 && characters.size() - dotIndex - 1 <= 4) characters.resize(dotIndex);
    }

    std::string name;
    for (const std::string& character : characters) {
        // A cluster longer than one byte is replaced whole, which leaves the name pure ASCII and
        // lets the resize below cut at any byte without splitting a character.
        name += character.size() == 1 && isNameCharacter(character.front()) ? character.front() : '_';
    }
    // The letter is put in front rather than replacing anything: "4x5" becomes "P4x5", and empty
    // text becomes "P". This comes before the length cut so that the added letter counts towards
    // the limit.
    if (name.empty() || !isASCIILetter(name.front())) name.insert(0, "P");
    if (name.size() > maximumNameLength) name.resize(maximumNameLength);
    return name;
}

// Whatever sanitizedName returns passes this test. Text from elsewhere, such as a name read from a
// file, may not.
bool PellorChromeProfile::isValidPellorRIPName(std::string_view text) {
    // Every valid character is ASCII, so bytes and characters agree for any name that can pass.
    return !text.empty() && text.size() <= maximumNameLength && isASCIILetter(text.front()) &&
           std::all_of(text.begin(), text.end(), isNameCharacter);
}

// Roles are matched exactly, in lower case, and the order here is the order in which the problem
// text lists them.
const std::vector<std::string>& PellorChromeProfile::pellorRIPRoles() {
    static const std::vector<std::string> roles = {"black", "cyan",   "magenta", "yellow", "red",
                                                   "blue",  "orange", "green",   "violet", "gloss"};
    return roles;
}

// The inputs the checks work on. Explicit inputs win, even an empty set; otherwise a quad profile
// has its curves gathered under a single "Gray" input. The result is absent when curves and inks
// cannot be paired one to one.
std::optional<PCPInputs> PellorChromeProfile::pellorRIPInputs() const {
    if (inputs) return inputs;
    if (kind != Kind::quad || !quadCurves || !inkList || quadCurves->empty() || quadCurves->size() != inkList->size()) {
        return std::nullopt;
    }
    PCPInput gray;
    for (std::size_t index = 0; index < inkList->size(); ++index) {
        const auto code = InkCodes::inkAbbreviation((*inkList)[index]);
        const PCPCurve& curve = (*quadCurves)[index];
        // An ink whose curve never rises above zero is left out, so an unused slot is not later
        // reported as missing from the head. Markers without an abbreviation are skipped as well.
        if (code && std::any_of(curve.begin(), curve.end(), [](double value) { return value > 0; })) {
            gray[*code] = curve;
        }
    }
    return PCPInputs{{"Gray", std::move(gray)}};
}

void PellorChromeProfile::rename(std::string_view newName) {
    // Both fields receive the same cleaned text, so after a rename the name check in
    // pellorRIPProblems has nothing to report.
    profileName = sanitizedName(newName);
    name = profileName;
}

// Keeps the rule that this setter leaves no empty print block behind: clearing the resolution
// drops the block if nothing else is in it, and a block is created only when there is a resolution
// to store.
void PellorChromeProfile::setPrintResolution(const std::optional<std::string>& resolution) {
    if (print) {
        print->resolution = resolution;
        if (print->isEmpty()) print.reset();
    } else if (resolution) {
        print = PCPPrint{.resolution = resolution};
    }
}

// Each absent argument means "unknown" and skips the comparisons that need it, so the same profile
// can be checked with or without a queue. Problems accumulate in check order, except that an
// unsupported mode or missing inputs end the run early. An empty list means that no check failed.
std::vector<std::string> PellorChromeProfile::pellorRIPProblems(
    const std::optional<std::vector<std::string>>& headCodes, const std::optional<std::string>& driver,
    const std::optional<std::int64_t>& channelCount) const {
    std::vector<std::string> problems;
    const std::string profileMode = mode.value_or("grayscale");
    if (profileMode != "grayscale" && profileMode != "cmyk") {
        return {"mode " + inQuotes(profileMode) + " is not supported (grayscale or cmyk)"};
    }

    // Used only in message wording: the caller's driver first, then the one stored in the profile,
    // then a neutral phrase.
    const std::string queue = driver ? *driver : (device && device->driver ? *device->driver : "the printer");
    // An absent set and an empty one differ: without head codes no ink counts as off the head,
    // while an empty list puts every ink off it.
    const std::optional<std::set<std::string>> headSet =
        headCodes ? std::optional(std::set<std::string>(headCodes->begin(), headCodes->end())) : std::nullopt;
    const std::string heads = headCodes ? "(" + joined(*headCodes, ",") + ")" : "";
    const auto codeOf = [&](const std::string& key) { return InkCodes::inkCode(key, headCodes); };
    const auto offHead = [&](const std::string& code) { return headSet && !headSet->contains(code); };
    const std::vector<std::string>& required = requiredInputs(profileMode);

    if (name && !isValidPellorRIPName(*name)) {
        problems.push_back("name " + inQuotes(*name) +
                           " is not valid (letter first, then letters, digits, - or _, max 40)");
    }
    // A mismatch is reported only when both sides are known; a profile that names no driver fits
    // any queue here.
    if (driver && device && device->driver && *device->driver != *driver) {
        problems.push_back("made for " + *device->driver + ", this queue is " + *driver);
    }
    if (device) {
        if (channelCount && device->channels && *channelCount != *device->channels) {
            problems.push_back("no " + platform::formatInteger(*device->channels) + "-channel head for " + queue);
        }
        if (device->inks && headSet) {
            // The count only fills in the message, so an unknown one shows as "?" and the ink
            // check still runs.
            const std::string count = channelCount ? platform::formatInteger(*channelCount) : "?";
            for (const std::string& ink : *device->inks) {
                if (!headSet->contains(ink)) {
                    problems.push_back("device.inks names " + inQuotes(ink) + ", which " + queue + " (" + count +
                                       " channels) does not have");
                }
            }
        }
    }

    const auto ripInputs = pellorRIPInputs();
    if (!ripInputs || ripInputs->empty()) {
        problems.push_back("inputs is missing or empty");
        // The checks below dereference ripInputs, so the run has to stop here.
        return problems;
    }
    for (const auto& [inputName, input] : *ripInputs) {
        if (std::find(required.begin(), required.end(), inputName) == required.end()) {
            problems.push_back("input " + inQuotes(inputName) + " does not belong to a " + profileMode + " profile");
        }
    }
    // Grayscale needs no such check: its inputs are not empty at this point, so if "Gray" is
    // absent some other name is present and the loop above has reported it.
    if (profileMode == "cmyk") {
        for (const std::string& inputName : required) {
            if (!ripInputs->contains(inputName)) problems.push_back("a cmyk profile needs the " + inputName + " input");
        }
    }
    // Walks the required names rather than all inputs, so a foreign input gets its one message
    // above and its curves are not examined.
    for (const std::string& inputName : required) {
        const auto input = ripInputs->find(inputName);
        if (input == ripInputs->end()) continue;
        std::set<std::string> seen;
        for (const auto& [key, curve] : input->second) {
            const std::string code = codeOf(key);
            // Duplicates are judged by ink code, not by spelling: two different keys that resolve
            // to the same code are one ink given twice.
            if (!seen.insert(code).second) {
                problems.push_back("input " + inputName + ": ink " + inQuotes(key) + " given twice");
            }
            if (offHead(code)) {
                problems.push_back("input " + inputName + ": ink " + inQuotes(key) + " is not on " + queue + " " +
                                   heads);
            }
            const std::string where = "inputs." + inputName + "." + key;
            if (curve.size() < 2) problems.push_back(where + ": needs an array of at least 2 numbers");
            // Only the first non-finite value of a curve is reported, with its index counted from
            // zero: {0, 0.5, NaN} gives "value 2".
            const auto bad =
                std::find_if(curve.begin(), curve.end(), [](double value) { return !std::isfinite(value); });
            if (bad != curve.end()) {
                problems.push_back(where + ": value " + platform::formatInteger(bad - curve.begin()) +
                                   " is not a number");
            }
        }
    }

    if (channels) {
        std::set<std::string> channelCodes;
        for (const auto& [key, channel] : *channels) {
            const std::string code = codeOf(key);
            if (!channelCodes.insert(code).second) problems.push_back("channels: slot " + key + " given twice");
            if (offHead(code)) {
                problems.push_back("channels: " + inQuotes(key) + " is not a slot of " + queue + " " + heads);
            }
            const auto& roles = pellorRIPRoles();
            if (std::find(roles.begin(), roles.end(), channel.ink) == roles.end()) {
                problems.push_back("channels." + key + ": ink role " + inQuotes(channel.ink) + " is not one of " +
                                   joined(roles, ", "));
            }
            // Written as a negated range test so that NaN is rejected too: both comparisons are
            // false for NaN, and the negation turns that into a problem. The limits 0 and 1
            // themselves pass.
            if (channel.density && !(*channel.density >= 0 && *channel.density <= 1)) {
                problems.push_back("channels." + key + ": density must be between 0 and 1");
            }
        }
        // Every ink a cmyk input uses must have an entry in channels, matched by code so that the
        // two places may spell the key differently. Grayscale profiles may describe only some of
        // their slots.
        if (profileMode == "cmyk") {
            for (const std::string& inputName : required) {
                const auto input = ripInputs->find(inputName);
                if (input == ripInputs->end()) continue;  // a missing input has no keys to describe
                for (const auto& [key, curve] : input->second) {
                    if (!channelCodes.contains(codeOf(key))) {
                        problems.push_back("input " + inputName + " uses slot " + key +
                                           ", which the channels block does not describe");
                    }
                }
            }
        }
    } else if (profileMode == "cmyk") {
        problems.push_back("a cmyk profile needs a channels block naming the black and color slots");
    }
    return problems;
}

}  // namespace documents
