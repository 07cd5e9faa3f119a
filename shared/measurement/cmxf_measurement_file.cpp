/*
 * Reads spectral patches from an XML document with expat and turns them into L*a*b* readings.
 * processMeasurements joins the raw lines and calls parsePatches, whose C callbacks forward each
 * event to one CMXFParserDelegate that collects the patches. The patches of a single condition are
 * then sorted, converted and stored in the inherited lists. The conversion is a process-wide
 * function pointer that has to be installed before processMeasurements runs.
 */
#include "shared/measurement/cmxf_measurement_file.h"

#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/measurement/reader_text.h"

#include <expat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <optional>

using namespace documents;

namespace measurement {

namespace {

std::atomic<CMXFMeasurementFile::SpectralConversion> installedConversion{nullptr};

// A name such as "cc:Object" gives "Object". The view points into the parser's own text, so it
// must not be kept beyond the callback.
std::string_view localName(const XML_Char* name) {
    const std::string_view full(name);
    const auto colon = full.rfind(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// Expat passes names and values alternately in one array that ends with a null pointer, hence the
// steps of two.
std::optional<std::string_view> attribute(const XML_Char** attributes, std::string_view wanted) {
    for (std::size_t k = 0; attributes[k] && attributes[k + 1]; k += 2)
        if (localName(attributes[k]) == wanted) return std::string_view(attributes[k + 1]);
    return std::nullopt;
}

// An absent attribute and one that is no integer both give none, so callers keep their default in
// either case.
std::optional<std::int64_t> integer(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const auto value = platform::parseInteger(*text);
    if (!value) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// The event handlers of one parse and the patch being collected.
class CMXFParserDelegate {
public:
    std::vector<CMXFMeasurementFile::CMXFPatch> patches;

    void didStartElement(std::string_view name, const XML_Char** attributes) {
        if (name == "Object") {
            // Each Object starts from defaults, so a patch without a Location or a StartWL does
            // not inherit those of the patch before it.
            isInsideObject = true;
            const auto type = attribute(attributes, "ObjectType");
            currentObjectType = type ? std::optional<std::string>(std::string(*type)) : std::nullopt;
            currentRow = 0;
            currentColumn = 0;
            currentStartWL = 380;
            currentReflectance.clear();
        } else if (name == "ReflectanceSpectrum") {
            isInsideReflectanceSpectrum = true;
            reflectanceText.clear();
            if (const auto start = integer(attribute(attributes, "StartWL"))) currentStartWL = *start;
        } else if (name == "TagCollection") {
            // An absent Name compares unequal to the wanted one, so a collection without a name is
            // ignored like any other that is not Location.
            if (attribute(attributes, "Name") == std::optional<std::string_view>("Location"))
                isInsideLocationTag = true;
        } else if (name == "Tag") {
            // Tags in other collections may also be called Row or Column; only those within
            // Location give the chart position.
            if (!isInsideLocationTag) return;
            const std::string_view tagName = attribute(attributes, "Name").value_or("");
            const auto value = integer(attribute(attributes, "Value").value_or(""));
            if (!value) return;
            if (tagName == "Column") currentColumn = *value;
            if (tagName == "Row") currentRow = *value;
        }
    }

    void foundCharacters(std::string_view text) {
        // Expat may deliver one run of text in several calls, so the pieces are joined here and
        // parsed only when the element closes. Parsing each piece alone could split a number in
        // two.
        if (isInsideReflectanceSpectrum) reflectanceText += text;
    }

    void didEndElement(std::string_view name) {
        if (name == "ReflectanceSpectrum") {
            isInsideReflectanceSpectrum = false;
            // A later spectrum in the same Object replaces the earlier one.
            currentReflectance = spectrumValues(reflectanceText);
        } else if (name == "TagCollection") {
            isInsideLocationTag = false;
        } else if (name == "Object") {
            // A patch is stored only when its Object closes, with an ObjectType and at least one
            // readable value. That is why an Object cut off by a syntax error leaves nothing
            // behind.
            if (isInsideObject && currentObjectType && !currentReflectance.empty())
                patches.push_back({*currentObjectType, currentRow, currentColumn, currentStartWL, currentReflectance});
            isInsideObject = false;
            currentObjectType.reset();
        }
    }

private:
    // Values between single spaces; a piece that is not a whole number (an empty one between two spaces, or two
    // values joined by a tab or line break) is dropped.
    static std::vector<double> spectrumValues(std::string_view text) {
        const std::string trimmed = platform::trimWhitespaceAndNewlines(text);
        std::vector<double> values;
        std::size_t start = 0;
        // For "0.1 0.2", of size 7, the pieces start at 0 and 4, then start becomes 8 and the loop
        // ends. Empty text passes once with an empty piece, which is dropped.
        while (start <= trimmed.size()) {
            std::size_t end = trimmed.find(' ', start);
            if (end == std::string::npos) end = trimmed.size();
            if (const auto value = platform::parseDouble(std::string_view(trimmed).substr(start, end - start)))
                values.push_back(*value);
            start = end + 1;
        }
        return values;
    }

    std::optional<std::string> currentObjectType;
    std::int64_t currentRow = 0;
    std::int64_t currentColumn = 0;
    std::int64_t currentStartWL = 380;
    std::vector<double> currentReflectance;
    bool isInsideReflectanceSpectrum = false;
    std::string reflectanceText;
    bool isInsideLocationTag = false;
    bool isInsideObject = false;
};

// Handed to expat as user data, so it must stay at one address for the whole parse. The parser is
// kept beside the delegate because the entity handler needs it to stop the parse.
struct ParseSession {
    XML_Parser parser;
    CMXFParserDelegate delegate;
};

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    static_cast<ParseSession*>(data)->delegate.didStartElement(localName(name), attributes);
}

void XMLCALL endElement(void* data, const XML_Char* name) {
    static_cast<ParseSession*>(data)->delegate.didEndElement(localName(name));
}

void XMLCALL characters(void* data, const XML_Char* text, int length) {
    // Expat's text is not null-terminated; the length is the only mark of its end.
    static_cast<ParseSession*>(data)->delegate.foundCharacters(
        std::string_view(text, static_cast<std::size_t>(length)));
}

// Measurement files have no use for entities; declaring one is how expansion bombs start, so the parse ends there.
void XMLCALL entityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                               const XML_Char*, const XML_Char*) {
    // XML_FALSE makes the stop final rather than a pause. XML_Parse then returns an error, which
    // ends the loop in parsePatches with the patches closed so far.
    XML_StopParser(static_cast<ParseSession*>(data)->parser, XML_FALSE);
}

int clampedWavelength(std::int64_t nm) {
    // StartWL is read as 64 bits while the conversion takes an int: 5000000000 becomes INT_MAX
    // instead of an unrelated number.
    return static_cast<int>(std::clamp<std::int64_t>(nm, INT_MIN, INT_MAX));
}

}  // namespace

CMXFMeasurementFile::SpectralConversion CMXFMeasurementFile::setSpectralConversion(SpectralConversion conversion) {
    // The exchange is one atomic step, so the returned pointer is exactly the one replaced and a
    // caller can put it back later.
    return installedConversion.exchange(conversion);
}

CMXFMeasurementFile::SpectralConversion CMXFMeasurementFile::spectralConversion() {
    return installedConversion.load();
}

const std::vector<std::string>& CMXFMeasurementFile::preferredObjectTypes() {
    static const std::vector<std::string> types = {"M0_Measurement", "M1_Measurement", "M2_Measurement"};
    return types;
}

std::vector<CMXFMeasurementFile::CMXFPatch> CMXFMeasurementFile::parsePatches(std::string_view xml) {
    ParseSession session{};
    // The text handed in is always UTF-8 (the file was decoded on loading), whatever the declaration says.
    session.parser = XML_ParserCreate("UTF-8");
    if (!session.parser) return {};
    XML_SetUserData(session.parser, &session);
    XML_SetElementHandler(session.parser, startElement, endElement);
    XML_SetCharacterDataHandler(session.parser, characters);
    XML_SetEntityDeclHandler(session.parser, entityDeclaration);
    XML_SetParamEntityParsing(session.parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // XML_Parse takes its length as an int, so a large document has to go in by pieces. At 2.5 MiB
    // there are three calls, and only the third is marked as last.
    constexpr std::size_t chunk = 1 << 20;
    std::size_t offset = 0;
    // The body runs once even for empty text, so the parser is still told that the document has
    // ended.
    do {
        const std::size_t length = std::min(chunk, xml.size() - offset);
        const bool last = offset + length == xml.size();
        if (XML_Parse(session.parser, xml.data() + offset, static_cast<int>(length), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK)
            break;  // a syntax error or a stop: what was closed before it stands
        offset += length;
    } while (offset < xml.size());
    XML_ParserFree(session.parser);
    // The explicit move is needed because a member of a local object is not moved by a plain
    // return.
    return std::move(session.delegate.patches);
}

std::vector<CIELab> CMXFMeasurementFile::getAllLab(const MeasurementRows&) noexcept {
    return {};
}

void CMXFMeasurementFile::processMeasurements() noexcept {
    try {
        std::string document;
        if (rawData) {
            for (std::size_t k = 0; k < rawData->size(); ++k) {
                // No line feed goes before the first line, because an XML declaration is accepted
                // only at the very start of a document.
                if (k > 0) document += '\n';
                document += (*rawData)[k];
            }
        }
        auto patches = parsePatches(document);

        const auto& types = preferredObjectTypes();
        // The search follows the order of preference, not of the document: a file with M2 and M1
        // patches gives M1, and its M2 patches are dropped below. A file with none of the listed
        // conditions leaves the lists unchanged.
        const auto chosen = std::find_if(types.begin(), types.end(), [&](const std::string& type) {
            return std::any_of(patches.begin(), patches.end(),
                               [&](const CMXFPatch& patch) { return patch.objectType == type; });
        });
        if (chosen == types.end()) return;
        std::erase_if(patches, [&](const CMXFPatch& patch) { return patch.objectType != *chosen; });
        // Patches without a Location all sit at row 0, column 0; the stable sort keeps them in
        // document order.
        std::stable_sort(patches.begin(), patches.end(), [](const CMXFPatch& lhs, const CMXFPatch& rhs) {
            return lhs.row != rhs.row ? lhs.row < rhs.row : lhs.column < rhs.column;
        });

        // Loaded once, so all patches go through the same conversion even if another thread
        // installs a new one meanwhile.
        const SpectralConversion conversion = spectralConversion();
        if (!conversion) {
            measurement_text::log(platform::LogLevel::error,
                                  "CMXF: no spectral conversion is installed; the spectra cannot be read");
            return;
        }
        measuredLab.clear();
        measuredLab.reserve(patches.size());
        for (const auto& patch : patches)
            measuredLab.push_back(conversion(patch.reflectance, clampedWavelength(patch.startWL)));

        // patches.front() exists here, since the chosen condition was found on at least one patch
        // and those patches were kept.
        measurement_text::log(platform::LogLevel::info, "CMXF: Parsed " + std::to_string(patches.size()) +
                                                            " patches from " + patches.front().objectType +
                                                            " condition");
        // Built from the single readings, before any averaging.
        allLocatedSamples = makeLocatedSamples(measuredLab);

        if (usage == MeasurementDataUsage::Correction || usage == MeasurementDataUsage::PellorDN86x3) {
            samplesPerStep = getAveragedSampleNum();
            // With fewer than 2 samples per step there is nothing to average, and the readings are
            // copied as they are. With 3, for instance, the averager is given that count and the
            // sorted readings, so the sort above must come first.
            averagedMeasurements = samplesPerStep >= 2
                                       ? MeasurementAverager(samplesPerStep, measuredLab).averagedMeasurements
                                       : measuredLab;
        } else {
            averagedMeasurements = measuredLab;
        }
    } catch (...) {
        // Readers never throw; an allocation failure leaves the lists as they stand.
    }
}

}  // namespace measurement
