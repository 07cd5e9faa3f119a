/*
 * Turns the XML of a develop preset into a ParsedPreset and finds preset files under a folder. The
 * read function loads the bytes and hands them to parse, which lets pugixml build a tree, replays
 * that tree as start, text and end events and has a Collector pick out attributes, texts and
 * curves. The Collector relies on events in document order, with an end for each start, and replay
 * supplies them that way. Points stay doubles until masterPointCurve rounds them. Parsing
 * functions answer bad input with an empty optional, and read turns that into a ReadError.
 */
#include "helper/cli/xmp_preset_reader.h"

#include "helper/cli/error_text.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

using namespace ledger;

namespace cli {

namespace {

// Names are compared as plain text, prefix included, because pugixml does not resolve namespaces.
// A file that binds another prefix to the same namespace matches nothing here.
constexpr std::array<std::string_view, 8> curveElements = {
    AdobeCameraRaw::masterCurveElement,
    AdobeCameraRaw::redCurveElement,
    AdobeCameraRaw::greenCurveElement,
    AdobeCameraRaw::blueCurveElement,
    AdobeCameraRaw::legacyMasterCurveElement,
    "crs:ToneCurveRed",
    "crs:ToneCurveGreen",
    "crs:ToneCurveBlue",
};

constexpr std::array<std::string_view, 5> textElements = {
    "crs:Name", "crs:ShortName", "crs:SortName", "crs:Group", "crs:Description",
};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<std::string> entry(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

using Attributes = std::map<std::string, std::string>;

// The handler of one parse. It sees the document as three kinds of event (an element starting with its
// attributes, character data, an element ending), names and attribute names with their prefixes.
class Collector {
public:
    void elementStarted(const std::string& name, const Attributes& attributes) {
        if (name == "rdf:Description") {
            ++descriptionDepth_;
            // Only the outermost description carries the preset's settings; nested ones describe other things.
            if (descriptionDepth_ == 1) {
                for (const auto& [key, value] : attributes) {
                    // The prefix test also drops "xmlns:crs" and "rdf:about", which sit on the
                    // same element but are not settings.
                    if (key.starts_with("crs:")) result_.attributes.insert_or_assign(key, value);
                }
            }
        } else if (isOneOf(name, curveElements)) {
            // A curve element outside a description (depth 0) or in a nested one (depth 2 or more)
            // leaves currentCurve_ as it was, so it starts no curve of its own.
            if (descriptionDepth_ == 1) {
                currentCurve_ = name;
                currentCurvePoints_.clear();
            }
        } else if (isOneOf(name, textElements)) {
            if (descriptionDepth_ == 1) currentText_ = name;
        } else if (name == "rdf:li") {
            // White space between elements is kept by the parse options and lands in this buffer
            // too. Clearing it at the start of an item keeps that indentation out of the item's
            // text.
            characterBuffer_.clear();
            const auto language = attributes.find("xml:lang");
            inDefaultLanguageItem_ = language != attributes.end() && language->second == "x-default";
        }
    }

    void characters(std::string_view text) { characterBuffer_ += text; }

    void elementEnded(const std::string& name) {
        if (name == "rdf:li") {
            const std::string text = platform::trimWhitespaceAndNewlines(characterBuffer_);
            if (currentCurve_) {
                // An item that is not a point is skipped and the rest of the curve is kept, so a
                // curve can come out shorter than its list in the file.
                if (const auto point = XMPPresetReader::parsePoint(text)) currentCurvePoints_.push_back(*point);
            } else if (currentText_ && inDefaultLanguageItem_) {
                // An empty default item is stored as an empty string, so "present but empty" stays
                // distinct from "absent". If the same element has a second default item, the later
                // text wins.
                result_.textFields.insert_or_assign(*currentText_, text);
            }
            characterBuffer_.clear();
        } else if (isOneOf(name, curveElements)) {
            // An empty optional equals no string, so the end of a curve element whose start was
            // ignored does nothing.
            if (currentCurve_ == name) {
                // A curve element without usable points is still stored, as an empty list, and a
                // repeated element replaces the earlier one.
                result_.curves.insert_or_assign(name, std::move(currentCurvePoints_));
                currentCurve_.reset();
                // A moved-from vector has an unspecified content, so it is emptied explicitly
                // before the next curve uses it.
                currentCurvePoints_.clear();
            }
        } else if (isOneOf(name, textElements)) {
            if (currentText_ == name) currentText_.reset();
        } else if (name == "rdf:Description") {
            --descriptionDepth_;
        }
    }

    // Moves the result out, so it is meant to be called once, after the whole document has been
    // replayed.
    ParsedPreset takeResult() { return std::move(result_); }

private:
    ParsedPreset result_;
    std::optional<std::string> currentCurve_;
    std::vector<ParsedPreset::Point> currentCurvePoints_;
    std::optional<std::string> currentText_;
    bool inDefaultLanguageItem_ = false;
    std::string characterBuffer_;
    // Open rdf:Description elements at this point of the replay; 1 means directly within the
    // outermost one.
    long long descriptionDepth_ = 0;
};

Attributes attributesOf(const pugi::xml_node& element) {
    Attributes attributes;
    // XML allows a name once per element; should a file repeat one, the later value stands.
    for (const pugi::xml_attribute& attribute : element.attributes()) {
        attributes.insert_or_assign(attribute.name(), attribute.value());
    }
    return attributes;
}

// Replays the parsed tree depth first as the events of a streaming parser. Iterative, so a deeply nested
// file cannot exhaust the stack.
void replay(const pugi::xml_document& document, Collector& collector) {
    pugi::xml_node node = document.first_child();
    while (node) {
        bool descend = false;
        switch (node.type()) {
            case pugi::node_element:
                collector.elementStarted(node.name(), attributesOf(node));
                descend = static_cast<bool>(node.first_child());
                // A childless element gets its end event here, because the climb below ends only
                // the parents it moves up to.
                if (!descend) collector.elementEnded(node.name());
                break;
            case pugi::node_pcdata:
            case pugi::node_cdata:
                // Text may arrive in several pieces, such as plain text followed by a CDATA
                // section; the collector appends them, so "64" and ", 70" become "64, 70".
                collector.characters(node.value());
                break;
            default:
                break;
        }
        if (descend) {
            node = node.first_child();
            continue;
        }
        // Climb until a sibling follows, ending every element left on the way.
        while (node && !node.next_sibling()) {
            // For <a><b/><c>x</c></a>, b starts and ends at once, then c starts and x is reported.
            // As x has no sibling, the climb ends c, then a, and reaches the document node, which
            // is no element and gets no event. Its parent is null, and that stops both loops.
            node = node.parent();
            if (node && node.type() == pugi::node_element) collector.elementEnded(node.name());
        }
        if (node) node = node.next_sibling();
    }
}

bool hasRootElement(const pugi::xml_document& document) {
    for (const pugi::xml_node& child : document.children()) {
        if (child.type() == pugi::node_element) return true;
    }
    return false;
}

// Rounds half away from zero into an int; none for values that are not finite or do not fit.
std::optional<int> roundedLevel(double value) {
    // NaN would pass both range tests below, since every ordered comparison with it is false, and
    // converting it to int is undefined.
    if (!std::isfinite(value)) return std::nullopt;
    // For example 127.4 gives 127, 127.5 gives 128 and -0.5 gives -1.
    const double rounded = std::round(value);
    if (rounded < static_cast<double>(std::numeric_limits<int>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<int>(rounded);
}

// Judged by a leading dot alone, so a file named just ".xmp" counts as hidden.
bool isHidden(const std::filesystem::path& path) {
    return path.filename().string().starts_with('.');
}

}  // namespace

// MARK: - ParsedPreset

std::optional<std::string> ParsedPreset::name() const {
    return entry(textFields, "crs:Name");
}

std::optional<std::string> ParsedPreset::group() const {
    return entry(textFields, "crs:Group");
}

std::optional<std::string> ParsedPreset::processVersion() const {
    // The map's find takes a std::string, hence the conversion from the constant's string view.
    return entry(attributes, std::string(AdobeCameraRaw::processVersionAttribute));
}

std::optional<std::string> ParsedPreset::toneCurveName() const {
    return entry(attributes, std::string(AdobeCameraRaw::curveNameAttribute));
}

std::optional<std::vector<ParsedPreset::Point>> ParsedPreset::masterCurve() const {
    const auto found = curves.find(std::string(AdobeCameraRaw::masterCurveElement));
    if (found == curves.end()) return std::nullopt;
    return found->second;
}

std::optional<PointCurve> ParsedPreset::masterPointCurve(PointCurveGrid grid) const {
    const auto master = masterCurve();
    if (!master) return std::nullopt;
    std::vector<ControlPoint> points;
    points.reserve(master->size());
    for (const Point& point : *master) {
        const auto input = roundedLevel(point.x);
        const auto output = roundedLevel(point.y);
        // One unusable point rejects the whole curve, because leaving it out would silently change
        // the curve's shape.
        if (!input || !output) return std::nullopt;
        points.push_back(ControlPoint{*input, *output});
    }
    try {
        // Rounding can break a curve that was valid as written: inputs 10.2 and 10.4 both become
        // 10 and no longer increase. The constructor reports that as a BuildError, which becomes
        // an empty result here; other exceptions pass through.
        return PointCurve(std::move(points), grid);
    } catch (const PointCurve::BuildError&) {
        return std::nullopt;
    }
}

namespace XMPPresetReader {

// MARK: - Errors

ReadError::ReadError(Kind kind, const std::filesystem::path& file, std::string detail, const std::string& description)
    : std::runtime_error(description), kind_(kind), file_(file), detail_(std::move(detail)) {}

ReadError ReadError::unreadable(const std::filesystem::path& file, std::string_view underlying) {
    // The message shows only the file name; the full path stays available through file().
    return ReadError(Kind::unreadable, file, std::string(underlying),
                     "could not read " + file.filename().string() + ": " + std::string(underlying));
}

ReadError ReadError::notAPreset(const std::filesystem::path& file, std::string_view reason) {
    return ReadError(Kind::notAPreset, file, std::string(reason),
                     file.filename().string() + " is not a develop preset: " + std::string(reason));
}

// MARK: - Reading

ParsedPreset read(const std::filesystem::path& file) {
    std::string bytes;
    try {
        bytes = platform::readFile(file, platform::maximumDocumentBytes);
    } catch (const platform::FileError& error) {
        // Only the file layer's own error is translated into a ReadError; anything else thrown by
        // the read passes through unchanged.
        throw ReadError::unreadable(file, cli::errorText(error));
    }
    auto parsed = parse(bytes);
    if (!parsed) throw ReadError::notAPreset(file, didNotParse);
    if (parsed->attributes.empty() && parsed->curves.empty()) throw ReadError::notAPreset(file, noSettingsFound);
    // The value sits inside an optional, so a plain return of it would copy the three maps; the
    // explicit move avoids that.
    return std::move(*parsed);
}

std::optional<ParsedPreset> parse(std::string_view xml) {
    pugi::xml_document document;
    // Character data is kept whole, white space included, as a streaming parser reports it; entities and
    // character references are decoded; no document type is loaded, so nothing outside the bytes is read.
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    // load_buffer works on its own copy of the bytes, so the caller's view is neither changed nor
    // needed afterwards.
    const pugi::xml_parse_result loaded = document.load_buffer(xml.data(), xml.size(), options, pugi::encoding_auto);
    if (!loaded || !hasRootElement(document)) return std::nullopt;
    Collector collector;
    replay(document, collector);
    return collector.takeResult();
}

std::optional<ParsedPreset::Point> parsePoint(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The bound is inclusive so that the empty piece after a trailing comma is visited too; start
    // then becomes size + 1 and the loop ends. For "1,,2" the steps are "1" at 0, an empty piece
    // at 2 and "2" at 3, after which start is 5.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        // Only a piece of zero length is dropped. In "1, ,2" the middle piece is a space, so three
        // pieces remain and the text is refused.
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() != 2) return std::nullopt;
    const auto x = platform::parseDouble(platform::trimWhitespace(pieces[0]));
    const auto y = platform::parseDouble(platform::trimWhitespace(pieces[1]));
    if (!x || !y) return std::nullopt;
    return ParsedPreset::Point{*x, *y};
}

// MARK: - Listing

std::vector<std::filesystem::path> presetFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    // Folders still to visit, used as a stack instead of recursion. The visiting order does not
    // matter, since the result is sorted at the end.
    std::vector<std::filesystem::path> pending = {folder};
    while (!pending.empty()) {
        const std::filesystem::path current = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        std::filesystem::directory_iterator entries(current, error);
        // A folder that cannot be read (gone, no permission, not a folder) contributes nothing.
        if (error) continue;
        // A failed increment turns the iterator into the end iterator, so a folder that fails
        // midway keeps the entries found before that.
        for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
            const std::filesystem::path path = entries->path();
            if (isHidden(path)) continue;
            std::error_code statusError;
            // Links to folders are listed like any entry but not followed.
            if (entries->is_directory(statusError) && !entries->is_symlink(statusError)) pending.push_back(path);
            if (platform::lowercased(path.extension().string()) == ".xmp") found.push_back(path);
        }
    }
    // Compares the stored path strings, not their components, so the separator counts as a
    // character: with "/" as separator, "a-b/x.xmp" comes before "a/x.xmp" because "-" sorts
    // before "/".
    std::stable_sort(found.begin(), found.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return a.native() < b.native();
    });
    return found;
}

}  // namespace XMPPresetReader

}  // namespace cli
