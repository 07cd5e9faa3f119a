// Reading, writing and ink-order resolution of .quad curve files. Saving and installation are in
// quad_installer.cpp.
#include "app/curvefiles/quad_data_file.h"

#include "shared/documents/ink_codes.h"

#include "platform/bundle_info.h"
#include "platform/numbers.h"
#include "platform/prompter.h"
#include "platform/serial_queue.h"
#include "platform/system_log.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using namespace documents;

namespace curvefiles {

namespace {

// The only lines that end the notes; later channel headers are taken by position.
const std::set<std::string, std::less<>>& firstChannelHeaders() {
    // The match is exact, so another spelling or a trailing blank makes the line count as a note.
    static const std::set<std::string, std::less<>> headers = {
        "# K Curve", "K Curve", "MK Curve", "# K curve", "# K CURVE", "# MK Curve", "# MK curve", "# MK CURVE",
    };
    return headers;
}

using platform::joined;

std::string replacedAll(std::string text, std::string_view what, std::string_view with) {
    // An empty pattern is found at any position, so the loop below would not end.
    if (what.empty()) return text;
    std::size_t position = 0;
    while ((position = text.find(what, position)) != std::string::npos) {
        text.replace(position, what.size(), with);
        // Steps over the inserted text. quadText replaces a line break with a line break plus "#
        // ", which holds the pattern again and would otherwise be matched forever.
        position += with.size();
    }
    return text;
}

std::string decimal(long long value) {
    return platform::formatInteger(value);
}

// A text that is just "curve" passes too, so a caller that cuts off the last five bytes can be
// left with an empty name and has to handle it.
bool endsWithCurveIgnoringCase(std::string_view text) {
    // Only the ASCII letters lower-case to "curve", so comparing the last five bytes is the same test as
    // lower-casing the whole text, without touching what stands before.
    if (text.size() < 5) return false;
    const std::string_view tail = text.substr(text.size() - 5);
    static constexpr std::string_view curve = "curve";
    for (std::size_t index = 0; index < 5; ++index) {
        char c = tail[index];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != curve[index]) return false;
    }
    return true;
}

bool holdsWhitespaceOrNewline(std::string_view text) {
    // Decoding to code points first lets white space that takes several bytes in UTF-8 be
    // recognised.
    for (char32_t c : platform::toUTF32(text)) {
        if (platform::isWhitespaceOrNewline(c)) return true;
    }
    return false;
}

// Trims "#" and white space (tab and the Unicode space separators) from both ends.
std::string trimHashesAndWhitespace(std::string_view text) {
    const std::u32string characters = platform::toUTF32(text);
    auto drop = [](char32_t c) { return c == U'#' || platform::isWhitespace(c); };
    std::size_t first = 0;
    std::size_t last = characters.size();
    while (first < last && drop(characters[first])) ++first;
    while (last > first && drop(characters[last - 1])) --last;
    // A text of only hashes and blanks ends with `first` equal to `last` and gives an empty
    // string.
    return platform::toUTF8(std::u32string_view(characters).substr(first, last - first));
}

// Both the writer and the resolver call this with the number of listed inks as `from`, to find ink
// in channels that the header list does not cover.
long long countWithInk(const QuadDataFile::Curves& channels, std::size_t from) {
    long long count = 0;
    for (std::size_t index = from; index < channels.size(); ++index) {
        if (QuadDataFile::hasInk(channels[index])) ++count;
    }
    return count;
}

// A printer ink list the resolver can use: 4 to 10 names, none empty, none holding white space.
bool isUsablePrinterList(const std::vector<std::string>& inks) {
    if (inks.size() < 4 || inks.size() > 10) return false;
    return std::none_of(inks.begin(), inks.end(),
                        [](const std::string& ink) { return ink.empty() || holdsWhitespaceOrNewline(ink); });
}

}  // namespace

// ---- WriteProblem ----

QuadDataFile::WriteProblem QuadDataFile::WriteProblem::missingCurves(long long listed, long long found) {
    // Like the other factories below, this sets only the fields that message() and
    // recoverySuggestion() read for its kind; the rest keep their defaults.
    WriteProblem problem;
    problem.kind = Case::missingCurves;
    problem.listed = listed;
    problem.found = found;
    return problem;
}

QuadDataFile::WriteProblem QuadDataFile::WriteProblem::shortCurve(std::string channel, long long values) {
    WriteProblem problem;
    problem.kind = Case::shortCurve;
    problem.channel = std::move(channel);
    problem.values = values;
    return problem;
}

QuadDataFile::WriteProblem QuadDataFile::WriteProblem::inkWouldBeDropped(long long curves, long long listed,
                                                                         long long withInk) {
    WriteProblem problem;
    problem.kind = Case::inkWouldBeDropped;
    problem.curves = curves;
    problem.listed = listed;
    problem.withInk = withInk;
    return problem;
}

QuadDataFile::WriteProblem QuadDataFile::WriteProblem::unknownInkList(std::vector<std::string> names) {
    WriteProblem problem;
    problem.kind = Case::unknownInkList;
    problem.names = std::move(names);
    return problem;
}

QuadDataFile::WriteProblem QuadDataFile::WriteProblem::inkNotOnPrinter(std::vector<std::string> inks,
                                                                       std::vector<std::string> printerInks) {
    WriteProblem problem;
    problem.kind = Case::inkNotOnPrinter;
    problem.inks = std::move(inks);
    problem.printerInks = std::move(printerInks);
    return problem;
}

QuadDataFile::WriteProblem QuadDataFile::WriteProblem::noInkChannels() {
    // No kind is set here, so the result carries the default the struct declares; changing that
    // default would change this problem.
    return WriteProblem{};
}

std::string QuadDataFile::WriteProblem::title() const {
    switch (kind) {
        case Case::missingCurves:
            return "Curve Is Missing Channels";
        case Case::shortCurve:
            return "Curve Is Incomplete";
        case Case::inkWouldBeDropped:
            return "Ink Channels Would Be Lost";
        case Case::unknownInkList:
            return "Unknown Ink Channels";
        case Case::inkNotOnPrinter:
            return "Inks Not on This Printer";
        case Case::noInkChannels:
            return "No Ink Channels";
    }
    // Reached only by a value the switch does not list. Without a default label the compiler can
    // warn when a new case is added but not handled.
    return {};
}

std::string QuadDataFile::WriteProblem::message() const {
    switch (kind) {
        case Case::missingCurves:
            return "The file header lists " + decimal(listed) + " ink channels but the curve has only " +
                   decimal(found) + ".";
        case Case::shortCurve:
            return "The " + channel + " channel has " + decimal(values) + " values; a .quad needs 256.";
        case Case::inkWouldBeDropped:
            // With 10 curves, 8 listed and 1 of the extra ones inked, this reads "10 ink channels
            // but the file header lists 8; 1 channel with ink would be dropped".
            return "This curve has " + decimal(curves) + " ink channels but the file header lists " + decimal(listed) +
                   "; " + decimal(withInk) + " channel" + (withInk == 1 ? "" : "s") + " with ink would be dropped.";
        case Case::unknownInkList:
            return "The ink channels " + joined(names, ", ") + " are not the inks of any QuadToneRIP printer.";
        case Case::inkNotOnPrinter:
            return "This curve has ink in " + joined(inks, ", ") +
                   ", which this QuadToneRIP printer does not have (its inks are " + joined(printerInks, ", ") + ").";
        case Case::noInkChannels:
            return "The curve lists no ink channels, so there is nothing to write.";
    }
    return {};
}

std::string QuadDataFile::WriteProblem::recoverySuggestion() const {
    switch (kind) {
        case Case::missingCurves:
        case Case::shortCurve:
            return "Rebuild the curve for this printer, then save again.";
        case Case::inkWouldBeDropped:
            return "Choose a " + decimal(curves) +
                   "-channel printer setup, or empty the extra channels, then save again.";
        case Case::unknownInkList:
            return "Check the ink list of the profile the curve came from, then save again.";
        case Case::inkNotOnPrinter:
            return "Select the Quad printer this curve was made for, then try again.";
        case Case::noInkChannels:
            return "Load a curve for this printer, then save again.";
    }
    return {};
}

// ---- object ----

QuadDataFile::QuadDataFile() = default;
QuadDataFile::~QuadDataFile() = default;

const std::vector<std::vector<std::string>>& QuadDataFile::knownInkOrders() {
    return InkCodes::quadToneRIPChannelLists();
}

const std::vector<std::string>& QuadDataFile::defaultInkOrder() {
    // Chosen by position, so moving or inserting an entry in the ink code lists changes the
    // default, and with it the shortening step in resolveInkOrder.
    return knownInkOrders()[3];
}

std::vector<std::string> QuadDataFile::quadLines(std::string_view text) {
    // Starts with one line, so the result is not empty even for empty text. "a\r\nb\n" gives "a",
    // "b" and a final empty line.
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

// ---- reading ----

bool QuadDataFile::hasKnownHeader() const {
    return headerInkCount() > 0;
}

int QuadDataFile::headerInkCount() const {
    if (rawQuadData.empty()) return 0;
    const std::string& first = rawQuadData.front();
    for (const auto& order : knownInkOrders()) {
        // The whole first line has to equal the prefix plus the comma-joined names, in that order;
        // an extra blank makes the header unknown. The size returned is also the number of
        // channels readChannels will demand.
        if (first == headerPrefix + joined(order, ",")) return static_cast<int>(order.size());
    }
    return 0;
}

std::optional<std::string> QuadDataFile::readNotes() {
    if (quadCurveCopy.empty()) return std::nullopt;
    // Moving out of the working queue is harmless to `rawQuadData`, which headerInkCount still
    // needs afterwards.
    std::string header = std::move(quadCurveCopy.front());
    quadCurveCopy.pop_front();

    // After the most note lines, the next line is taken as the first channel's header whatever it says; a
    // file that ends there is caught by the channel reader.
    std::vector<std::string> notes;
    for (std::size_t taken = 0; taken < maximumNoteLines; ++taken) {
        if (quadCurveCopy.empty()) return std::nullopt;  // the notes run to the end: no channel follows
        if (firstChannelHeaders().contains(quadCurveCopy.front())) break;
        notes.push_back(std::move(quadCurveCopy.front()));
        quadCurveCopy.pop_front();
    }
    // Notes are held without their "# " marks; quadText sets one in front of each note line when
    // it writes.
    quadNotes = replacedAll(joined(notes, "\n"), "# ", "");
    return header;
}

std::optional<QuadDataFile::Curve> QuadDataFile::readChannel() {
    // One header line plus a full curve must be waiting. This single check covers the calls to
    // `front` and `pop_front` below, which are undefined on an empty deque.
    if (quadCurveCopy.size() < curveLength + 1) return std::nullopt;
    // The first value is parsed before anything is taken off the queue, so a block that does not
    // start with a number leaves the queue and `inkList` untouched.
    const auto first = platform::parseDouble(quadCurveCopy[1]);
    if (!first) return std::nullopt;

    std::string header = std::move(quadCurveCopy.front());
    quadCurveCopy.pop_front();
    // The second removal drops the first value, already parsed above.
    quadCurveCopy.pop_front();
    Curve curve;
    curve.reserve(curveLength);
    curve.push_back(*first);
    for (std::size_t index = 1; index < curveLength; ++index) {
        // Only the first value decides whether this is a channel; a later line that is no number
        // becomes 0.
        curve.push_back(platform::parseDouble(quadCurveCopy.front()).value_or(0.0));
        quadCurveCopy.pop_front();
    }
    inkList.push_back(std::move(header));
    return curve;
}

std::optional<QuadDataFile::Curves> QuadDataFile::readChannels() {
    Curves channels;
    const int count = headerInkCount();
    channels.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int index = 0; index < count; ++index) {
        auto channel = readChannel();
        // One bad channel discards those read before it. Their headers are already in `inkList`,
        // which parse then restores.
        if (!channel) return std::nullopt;
        channels.push_back(std::move(*channel));
    }
    return channels;
}

void QuadDataFile::parse(const std::vector<std::string>& lines) {
    quadCurveCopy.assign(lines.begin(), lines.end());
    // The header test reads `rawQuadData`, not `lines`, so that field must hold the same text
    // before this call, as parseText arranges. With an unknown header the notes, ink list and
    // curves stay as they were.
    if (!hasKnownHeader()) return;

    // A truncated file is refused whole: the fields a partial read touches are put back.
    const int savedNumInks = numInks;
    const std::optional<std::string> savedNotes = quadNotes;
    const std::string savedPrinterInfo = printerInfo;
    const std::vector<std::string> savedInkList = inkList;
    // The curve arrays are not in this list because they are assigned only after the last channel
    // has been read. A new field set earlier in the parse has to be saved and restored here too.
    auto reject = [&] {
        numInks = savedNumInks;
        quadNotes = savedNotes;
        printerInfo = savedPrinterInfo;
        inkList = savedInkList;
    };

    numInks = headerInkCount();
    auto header = readNotes();
    if (!header) return reject();
    printerInfo = std::move(*header);
    auto channels = readChannels();
    if (!channels) return reject();
    // Input and output start as equal but separate copies, so a later change to one does not reach
    // the other.
    inputQuadCurveArray = *channels;
    outputQuadCurveArray = std::move(*channels);
}

void QuadDataFile::parseText(std::string_view text) {
    rawQuadData = quadLines(text);
    parse(rawQuadData);
}

// "# MK Curve" loses its hash and blank, then the word "Curve", and gives "MK".
std::string QuadDataFile::channelName(std::string_view header) {
    std::string name = trimHashesAndWhitespace(header);
    if (endsWithCurveIgnoringCase(name)) {
        name = platform::trimWhitespace(std::string_view(name).substr(0, name.size() - 5));
    }
    // A header such as "# Curve" has nothing left after the cuts, so the raw line is returned and
    // a message still has something to show.
    if (name.empty()) return std::string(header);
    return name;
}

// Reads the list from the header text without comparing it with the known orders: "## QuadToneRIP
// K,C,M,Y" gives K, C, M and Y. Anything after the first white space behind the list is ignored.
std::optional<std::vector<std::string>> QuadDataFile::inkOrder(std::string_view headerLine) {
    static constexpr std::string_view prefix = "## QuadToneRIP";
    if (!headerLine.starts_with(prefix)) return std::nullopt;
    const std::u32string rest = platform::toUTF32(headerLine.substr(prefix.size()));
    std::size_t start = 0;
    while (start < rest.size() && (rest[start] == U' ' || rest[start] == U'\t')) ++start;
    std::size_t end = start;
    while (end < rest.size() && !platform::isWhitespaceOrNewline(rest[end])) ++end;
    if (end == start) return std::nullopt;

    const std::string list = platform::toUTF8(std::u32string_view(rest).substr(start, end - start));
    // Empty names are kept: "K,,C,M" gives four entries with the second one empty, a list that
    // isUsablePrinterList turns down.
    std::vector<std::string> inks(1);
    for (char c : list) {
        if (c == ',') {
            inks.emplace_back();
        } else {
            inks.back() += c;
        }
    }
    return inks;
}

// ---- writing ----

std::uint16_t QuadDataFile::quadValue(double value) {
    // Not-a-number has to be caught by name, since it fails both range comparisons and casting it
    // to an integer is undefined. The range tests protect the cast in the same way. Fractions are
    // cut, not rounded: 12.9 gives 12.
    if (std::isnan(value) || value < 0) return 0;
    if (value >= 65535) return 65535;
    return static_cast<std::uint16_t>(std::trunc(value));
}

bool QuadDataFile::hasInk(const Curve& channel) {
    // Ink is judged by the value that would be written, so a channel whose highest value is 0.9
    // counts as empty.
    return std::any_of(channel.begin(), channel.end(), [](double value) { return quadValue(value) != 0; });
}

std::vector<std::string> QuadDataFile::channelHeaders(const std::vector<std::string>& inkOrder) {
    std::vector<std::string> headers;
    headers.reserve(inkOrder.size());
    // The form that channelName takes apart again: "MK" gives "# MK Curve".
    for (const std::string& ink : inkOrder) headers.push_back("# " + ink + " Curve");
    return headers;
}

// The checks run before any text is built, so a caller gets either a problem or a complete file.
// Their order matters too: the length loop indexes `channels` by the listed count, which the check
// before it has confirmed.
QuadDataFile::TextResult QuadDataFile::quadText(const Curves& channels) const {
    const std::size_t listed = inkList.size();
    if (listed == 0) return WriteProblem::noInkChannels();
    if (channels.size() < listed) {
        return WriteProblem::missingCurves(static_cast<long long>(listed), static_cast<long long>(channels.size()));
    }
    for (std::size_t index = 0; index < listed; ++index) {
        if (channels[index].size() < curveLength) {
            return WriteProblem::shortCurve(channelName(inkList[index]),
                                            static_cast<long long>(channels[index].size()));
        }
    }
    // Channels beyond the ink list are not written. Empty ones are left out silently; one with ink
    // refuses the whole file.
    if (const long long extra = countWithInk(channels, listed); extra > 0) {
        return WriteProblem::inkWouldBeDropped(static_cast<long long>(channels.size()), static_cast<long long>(listed),
                                               extra);
    }

    WrittenText written;
    std::string& text = written.text;
    // Six bytes a value cover its line break and up to five digits, as in 65535. This is only an
    // estimate, and a low one would cost a reallocation, not correctness.
    text.reserve(listed * (curveLength * 6 + 16) + printerInfo.size() + 64);
    text += printerInfo;
    text += '\n';
    // Absent notes write no line, while empty notes still write one holding just "# ".
    if (quadNotes) {
        text += "# ";
        // Notes of "a" and "b" on two lines become "# a" and "# b", so a continued note cannot
        // pass for a channel header without a hash.
        text += replacedAll(*quadNotes, "\n", "\n# ");
    }
    for (std::size_t index = 0; index < listed; ++index) {
        // Line breaks go in front of each line, so the text ends with the last value and no empty
        // line after it.
        text += '\n';
        text += inkList[index];
        // A curve longer than `curveLength` passes the check above, but only its first
        // `curveLength` values are written.
        for (std::size_t position = 0; position < curveLength; ++position) {
            const double value = channels[index][position];
            // 65535.5 merely loses its fraction, as 12.9 does, and is not counted; counting starts
            // at 65536. Negative values become 0 without being counted.
            if (std::isnan(value) || value >= 65536) ++written.cappedCount;
            text += '\n';
            text += decimal(quadValue(value));
        }
    }

    if (written.cappedCount > 0) {
        platform::SystemLog::log(platform::BundleInfo::logSubsystem(), "default", platform::LogLevel::notice,
                                 "[QuadDataFile] capped " + decimal(static_cast<long long>(written.cappedCount)) +
                                     " curve value(s) that do not fit a .quad (not a number, or 65536 and above) "
                                     "to 0 or 65535");
    }
    return written;
}

// Reduces the headers to upper-case ink names, finds the known order with the same set of names,
// then fits the curves to the printer's list if a usable one is given. In the result, `channels`
// runs parallel to `inkOrder`. Curve lengths are not checked here; quadText does that.
QuadDataFile::InkOrderResult QuadDataFile::resolveInkOrder(const std::vector<std::string>& headers,
                                                           const Curves& curves,
                                                           const std::optional<std::vector<std::string>>& printerInks) {
    const std::size_t listed = headers.size();
    if (listed == 0) return WriteProblem::noInkChannels();
    if (curves.size() < listed) {
        return WriteProblem::missingCurves(static_cast<long long>(listed), static_cast<long long>(curves.size()));
    }
    if (const long long extra = countWithInk(curves, listed); extra > 0) {
        return WriteProblem::inkWouldBeDropped(static_cast<long long>(curves.size()), static_cast<long long>(listed),
                                               extra);
    }

    // Names for the message come from channelName, which keeps the spelling of the headers instead
    // of the upper-cased form used for matching.
    auto unknown = [&] {
        std::vector<std::string> names;
        for (const std::string& header : headers) names.push_back(channelName(header));
        return WriteProblem::unknownInkList(std::move(names));
    };

    std::vector<std::string> names;
    // Points into `curves`, so curves are copied only when a result is put together.
    std::map<std::string, const Curve*> channelByInk;
    for (std::size_t index = 0; index < listed; ++index) {
        std::string name = platform::trimWhitespaceAndNewlines(replacedAll(headers[index], "#", ""));
        if (endsWithCurveIgnoringCase(name)) {
            name = platform::trimWhitespaceAndNewlines(std::string_view(name).substr(0, name.size() - 5));
        }
        name = platform::uppercased(name);
        // Headers "# K Curve" and "# k curve" both become "K"; with two curves for one ink there
        // is no telling which to use, so the list is refused.
        if (name.empty() || holdsWhitespaceOrNewline(name) || channelByInk.contains(name)) return unknown();
        // The map takes its own copy of the name, which must happen before the next line moves it
        // away.
        channelByInk.emplace(name, &curves[index]);
        names.push_back(std::move(name));
    }

    // An ink the curve does not have counts as carrying none, so the lambda can be asked about
    // names from any list.
    auto carriesInk = [&](const std::string& ink) {
        const auto found = channelByInk.find(ink);
        return found != channelByInk.end() && hasInk(*found->second);
    };
    // Inks the curve lacks get an all-zero channel. Curve inks missing from `order` fall away
    // without notice, so each call below comes after a test that such channels are empty or do not
    // occur.
    auto inOrder = [&](const std::vector<std::string>& order) {
        ResolvedInkOrder resolved;
        resolved.inkOrder = order;
        for (const std::string& ink : order) {
            const auto found = channelByInk.find(ink);
            resolved.channels.push_back(found != channelByInk.end() ? *found->second : Curve(curveLength, 0.0));
        }
        return resolved;
    };

    std::optional<std::vector<std::string>> knownOrder;
    // Sets are compared because the headers may stand in another order than the known list. The
    // names are already free of duplicates, so equal size and equal set mean the same inks
    // rearranged.
    const std::set<std::string> nameSet(names.begin(), names.end());
    for (const auto& order : knownInkOrders()) {
        if (order.size() != names.size()) continue;
        if (std::set<std::string>(order.begin(), order.end()) != nameSet) continue;
        const auto& eight = defaultInkOrder();
        const bool startsWithDefault =
            order.size() >= eight.size() && std::equal(eight.begin(), eight.end(), order.begin());
        // The minimum keeps the start iterator inside a known order that is shorter than the
        // default one.
        const bool extrasEmpty = std::none_of(
            order.begin() + static_cast<std::ptrdiff_t>(std::min(order.size(), eight.size())), order.end(), carriesInk);
        // A longer order is cut to the default when it begins with the default inks and the
        // remaining channels are empty. With eight default inks and ten matched, two all-zero
        // curves at the end are dropped; a single value of 1 in either keeps all ten.
        knownOrder = startsWithDefault && extrasEmpty ? eight : order;
        break;
    }

    // A printer list that fails the test is treated as if none had been given, not as an error.
    if (printerInks && isUsablePrinterList(*printerInks)) {
        const std::vector<std::string>& printer = *printerInks;
        if (knownOrder) {
            std::vector<std::string> withOrangeGreen = *knownOrder;
            withOrangeGreen.push_back("OR");
            withOrangeGreen.push_back("GR");
            // A printer whose list is the known order, with or without OR and GR at its end, keeps
            // the known order; going on would add two zero channels for those inks.
            if (printer == *knownOrder || printer == withOrangeGreen) return inOrder(*knownOrder);
        }
        std::vector<std::string> missing;
        for (const std::string& name : names) {
            // An ink the printer lacks matters only if its curve holds ink. Empty ones pass and
            // are left out by `inOrder`.
            if (std::find(printer.begin(), printer.end(), name) == printer.end() && carriesInk(name)) {
                missing.push_back(name);
            }
        }
        if (!missing.empty()) return WriteProblem::inkNotOnPrinter(std::move(missing), printer);
        // The result follows the printer's order and length, so inks found only on the printer
        // become zero channels. This path also accepts names that match no known order.
        return inOrder(printer);
    }

    if (knownOrder) return inOrder(*knownOrder);
    // With neither a known order nor a usable printer list there is nothing to check the names
    // against.
    return unknown();
}

void QuadDataFile::presentWriteProblem(const WriteProblem& problem) {
    // Captures the problem by value, because a queued call can run after the caller's object is
    // gone.
    auto show = [problem] {
        platform::AlertRequest request;
        request.title = problem.title();
        request.message = problem.message() + " Nothing was saved.\n\n" + problem.recoverySuggestion();
        request.buttons = {"OK"};
        request.style = platform::AlertStyle::warning;
        (void)platform::Prompter::current().alert(request);
    };
    // The alert has to be shown on the main thread. From another thread it is queued, and this
    // function returns without waiting for the answer.
    if (platform::MainQueue::isMainThread()) {
        show();
    } else {
        platform::MainQueue::async(show);
    }
}

}  // namespace curvefiles
