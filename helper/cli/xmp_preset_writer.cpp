/*
 * Composes the XMP text of a develop preset and writes it to a file named after the preset. The
 * write function calls xmp first, which refuses a blank name or an oversized curve before it
 * builds anything, and only then touches the disk. The text is appended line by line to one
 * string: the opening tags, the attributes, the language alternatives, the four curves and the
 * closing tags. Everything that walks the curves goes through curvesOf, so the limit check, the
 * output and the identifier share one order.
 */
#include "helper/cli/xmp_preset_writer.h"

#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/documents/content_hash.h"

#include <optional>
#include <utility>
#include <vector>

using namespace documents;
using namespace ledger;

namespace cli {

namespace XMPPresetWriter {

namespace {

using Attribute = std::pair<std::string, std::string>;

// The present curves in the order the writer tests and hashes them, with their words.
struct NamedCurve {
    // Points into the preset given to curvesOf, so an entry must not outlive that preset. The
    // optional it points to may be empty, and users test it before reading the curve.
    const std::optional<PointCurve>* curve;
    const char* word;
    std::string_view element;
};

// The order is part of the identifier that uuid derives: swapping two entries would give existing
// presets new identifiers, and the converter would take them for different ones.
std::vector<NamedCurve> curvesOf(const DevelopPreset& preset) {
    return {
        {&preset.toneCurve, "master", AdobeCameraRaw::masterCurveElement},
        {&preset.redCurve, "red", AdobeCameraRaw::redCurveElement},
        {&preset.greenCurve, "green", AdobeCameraRaw::greenCurveElement},
        {&preset.blueCurve, "blue", AdobeCameraRaw::blueCurveElement},
    };
}

bool allowedInXML(char32_t c) {
    if (c == 0x9 || c == 0xA || c == 0xD) return true;
    if (c < 0x20) return false;
    // Surrogate code points are not characters on their own and XML 1.0 excludes them.
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

void appendLine(std::string& text, int indent, std::string_view line) {
    text.append(static_cast<std::size_t>(indent), ' ');
    text += line;
    text += '\n';
}

void languageAlternative(std::string& text, std::string_view element, std::string_view value) {
    appendLine(text, 3, "<" + std::string(element) + ">");
    appendLine(text, 4, "<rdf:Alt>");
    // An empty value becomes a self-closing item rather than a missing element; the preset reader
    // reads it back as an empty string.
    if (value.empty()) {
        appendLine(text, 5, "<rdf:li xml:lang=\"x-default\"/>");
    } else {
        appendLine(text, 5, "<rdf:li xml:lang=\"x-default\">" + escape(value) + "</rdf:li>");
    }
    appendLine(text, 4, "</rdf:Alt>");
    appendLine(text, 3, "</" + std::string(element) + ">");
}

void sequence(std::string& text, std::string_view element, const PointCurve& curve) {
    appendLine(text, 3, "<" + std::string(element) + ">");
    appendLine(text, 4, "<rdf:Seq>");
    // Point text holds only digits, a comma and a space: nothing to escape.
    for (const ControlPoint& point : curve.points()) {
        appendLine(text, 5, "<rdf:li>" + AdobeCameraRaw::format(point) + "</rdf:li>");
    }
    appendLine(text, 4, "</rdf:Seq>");
    appendLine(text, 3, "</" + std::string(element) + ">");
}

// The order of this list is the order of the attribute lines in the file. Values are stored raw
// here and escaped by xmp when it writes them.
std::vector<Attribute> attributesOf(const DevelopPreset& preset) {
    std::vector<Attribute> attributes = {
        {"crs:PresetType", "Normal"},
        {"crs:Cluster", ""},
        {"crs:UUID", uuid(preset)},
        {"crs:SupportsAmount", "False"},
        {"crs:SupportsColor", "True"},
        {"crs:SupportsMonochrome", "True"},
        {"crs:SupportsHighDynamicRange", "True"},
        {"crs:SupportsNormalDynamicRange", "True"},
        {"crs:SupportsSceneReferred", "True"},
        {"crs:SupportsOutputReferred", "True"},
        {"crs:CameraModelRestriction", ""},
        {"crs:Copyright", ""},
        {"crs:ContactInfo", ""},
        {std::string(AdobeCameraRaw::processVersionAttribute), preset.processVersion},
    };
    // The two pinned kinds add a fixed list of fields, while a correction adds none and so carries
    // only the common attributes and its curves.
    switch (preset.kind) {
        case DevelopPreset::Kind::chartIdentity:
            for (const auto& entry : PinnedSettings::identityFields()) attributes.push_back(entry);
            break;
        case DevelopPreset::Kind::rawCapture:
            for (const auto& entry : PinnedSettings::rawCaptureFields()) attributes.push_back(entry);
            break;
        case DevelopPreset::Kind::correction:
            break;
    }
    if (preset.convertToGrayscale) {
        // A pinned list already names the switch; an element may not carry one attribute twice, so the
        // pinned entry is turned on where it stands.
        static constexpr std::string_view grayscale = "crs:ConvertToGrayscale";
        bool pinned = false;
        // Bound by reference so that the assignment changes the list itself and not a copy of the
        // entry.
        for (auto& [name, value] : attributes) {
            if (name == grayscale) {
                value = "True";
                pinned = true;
            }
        }
        if (!pinned) attributes.emplace_back(grayscale, "True");
    }
    attributes.emplace_back(AdobeCameraRaw::curveNameAttribute,
                            preset.hasBentCurve() ? AdobeCameraRaw::customCurveName : AdobeCameraRaw::linearCurveName);
    attributes.emplace_back("crs:HasSettings", "True");
    return attributes;
}

}  // namespace

WriteError::WriteError(Kind kind, const std::string& description, std::int64_t count, std::int64_t limit,
                       std::string curve)
    : std::runtime_error(description), kind_(kind), count_(count), limit_(limit), curve_(std::move(curve)) {}

WriteError WriteError::tooManyControlPoints(std::int64_t count, std::int64_t limit, std::string curve) {
    const std::string description =
        "the " + curve + " curve has " + platform::formatInteger(count) + " control points, more than the " +
        platform::formatInteger(limit) +
        " this preset format holds. Lightroom does not truncate an oversized curve — it silently ignores it and "
        "keeps whatever curve was applied before, which is worse.";
    // The description is built before this point because the curve word is moved away here.
    return WriteError(Kind::tooManyControlPoints, description, count, limit, std::move(curve));
}

WriteError WriteError::emptyName() {
    // Count, limit and curve carry no meaning for this kind, so they are zero and empty.
    return WriteError(Kind::emptyName,
                      "a preset needs a name — an unnamed preset installs and then cannot be found in the panel", 0, 0,
                      {});
}

std::string xmp(const DevelopPreset& preset, bool pastAdobesPointLimit) {
    // The name is trimmed only for this test; a name of spaces is refused, but an accepted one is
    // written with its outer spaces.
    if (platform::trimWhitespaceAndNewlines(preset.name).empty()) throw WriteError::emptyName();
    if (!pastAdobesPointLimit) {
        const std::int64_t limit = AdobeCameraRaw::maxControlPoints;
        for (const NamedCurve& named : curvesOf(preset)) {
            // A missing curve has no points to count; the identity curve written in its place is
            // not checked against the limit.
            if (!*named.curve) continue;
            const auto count = static_cast<std::int64_t>((*named.curve)->count());
            // A curve with exactly the limit passes. The first oversized curve in the order of
            // curvesOf is the one reported, even when several are too long.
            if (count > limit) throw WriteError::tooManyControlPoints(count, limit, named.word);
        }
    }

    std::string text;
    appendLine(text, 0,
               "<x:xmpmeta xmlns:x=\"" + std::string(AdobeCameraRaw::xmpMetaNamespace) + "\" x:xmptk=\"" +
                   escape(toolkitString) + "\">");
    appendLine(text, 1, "<rdf:RDF xmlns:rdf=\"" + std::string(AdobeCameraRaw::rdfNamespace) + "\">");
    // This start tag stays open: the namespace line and the attribute lines that follow belong to
    // it.
    appendLine(text, 2, "<rdf:Description rdf:about=\"\"");
    appendLine(text, 4, "xmlns:crs=\"" + std::string(AdobeCameraRaw::crsNamespace) + "\"");
    for (const auto& [name, value] : attributesOf(preset)) appendLine(text, 3, name + "=\"" + escape(value) + "\"");
    // The last attribute line closes the rdf:Description start tag.
    text.pop_back();
    // With the last line feed removed, the bracket lands directly behind the closing quote of the
    // final attribute.
    text += ">\n";

    languageAlternative(text, "crs:Name", preset.name);
    languageAlternative(text, "crs:ShortName", preset.name);
    languageAlternative(text, "crs:SortName", preset.name);
    languageAlternative(text, "crs:Group", preset.group);
    languageAlternative(text, "crs:Description", preset.summary.value_or(std::string()));
    // Stands in for each curve the preset does not set, so the file has all four curve elements
    // whatever the preset holds.
    const PointCurve identity = PointCurve::identity(AdobeCameraRaw::curveGrid);
    for (const NamedCurve& named : curvesOf(preset)) {
        sequence(text, named.element, named.curve->has_value() ? **named.curve : identity);
    }
    appendLine(text, 2, "</rdf:Description>");
    appendLine(text, 1, "</rdf:RDF>");
    appendLine(text, 0, AdobeCameraRaw::fileClosing);
    return text;
}

std::filesystem::path write(const DevelopPreset& preset, const std::filesystem::path& folder,
                            bool pastAdobesPointLimit) {
    // Composing comes first so that a WriteError leaves the folder untouched.
    const std::string text = xmp(preset, pastAdobesPointLimit);
    // Different names can give the same file: "A/B" and "A:B" both become "A-B.xmp", and the later
    // write replaces the earlier one.
    const std::filesystem::path file = folder / (safeFileName(preset.name) + ".xmp");
    platform::writeFileAtomically(file, text);
    return file;
}

std::string uuid(const DevelopPreset& preset) {
    std::vector<std::string> parts = {preset.name, preset.group, preset.processVersion};
    for (const NamedCurve& named : curvesOf(preset)) {
        std::string points;
        // A missing curve still adds an empty string, so the list has seven parts in fixed places.
        // Without it, a red curve alone and a green curve alone with the same points would give
        // the same list.
        if (*named.curve) {
            for (const ControlPoint& point : (*named.curve)->points()) {
                // The separator goes before every point but the first, so the points (0, 0) and
                // (255, 255) give "0, 0;255, 255".
                if (!points.empty()) points += ';';
                points += AdobeCameraRaw::format(point);
            }
        }
        parts.push_back(std::move(points));
    }
    std::string digits = ContentHash::identity(parts).substr(0, 32);
    for (char& c : digits) {
        // Only the letters a to f change, so "3fa9" becomes "3FA9".
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return digits;
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Works on whole code points, since the characters to drop are defined as code points and not
    // as bytes. Each one is handled once, so the ampersand of an inserted entity is not escaped
    // again: "a<b & c" gives "a&lt;b &amp; c".
    for (const char32_t c : platform::toUTF32(text)) {
        switch (c) {
            case U'&':
                out += "&amp;";
                break;
            case U'<':
                out += "&lt;";
                break;
            case U'>':
                out += "&gt;";
                break;
            case U'"':
                out += "&quot;";
                break;
            case U'\'':
                out += "&apos;";
                break;
            default:
                if (allowedInXML(c)) out += platform::toUTF8(std::u32string_view(&c, 1));
                break;
        }
    }
    return out;
}

std::string safeFileName(std::string_view name) {
    std::string replaced;
    replaced.reserve(name.size());
    for (const char c : name) {
        // Where char is signed, the bytes of a non-ASCII character are negative and would pass for
        // control characters in the test below. As unsigned values they are 0x80 or more, so UTF-8
        // sequences go through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '/':
            case ':':
            case '\\':
            case '?':
            case '%':
            case '*':
            case '|':
            case '"':
            case '<':
            case '>':
                replaced += '-';
                break;
            default:
                // Control characters too: a NUL would cut the path short, a line break would split it in listings.
                replaced += byte < 0x20 || byte == 0x7F ? '-' : c;
                break;
        }
    }
    // Trimming comes after the replacement, so a leading tab has already become a dash and stays,
    // while outer spaces go: a tab followed by "Film " gives "-Film".
    std::string trimmed = platform::trimWhitespaceAndNewlines(replaced);
    return trimmed.empty() ? "preset" : trimmed;
}

}  // namespace XMPPresetWriter

}  // namespace cli
