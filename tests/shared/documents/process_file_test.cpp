/*
 * Decodes JSON text into PDXProcessFile records, encodes them again, and compares the results.
 * Many decode cases parse one minimal document, change a key in the tree and decode the dumped
 * text, so a failure points at that key. The encode cases compare exact text, or decode what was
 * written and compare whole records. Refusals surface as platform::JsonError, in decoding and in
 * encoding alike. refinedProcess() and the golden fixture describe one record, so they have to
 * change together.
 */
#include "shared/documents/process_file.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace documents;

namespace {

using platform::Json;

// The eight keys a process file must hold.
const char* const requiredOnly = R"({
  "version": 2,
  "correctionCurveType": "positive",
  "originalMeasurements": [{"L": 96.1, "a": 0.2, "b": -0.4}],
  "avgWindowSize": 5,
  "desampleFactor": 1.5,
  "useManualCurve": false,
  "usePerceptualRendering": true,
  "useSCTV": false
})";

// Parses anew on each call, so a test can edit its tree without affecting another case.
Json requiredOnlyJson() {
    return Json::parse(requiredOnly);
}

// Goes back through text on purpose: decodeDocument then does its own parsing, as it would for a
// stored file.
PDXProcessFile decodeJson(const Json& json) {
    return PDXProcessFile::decodeDocument(json.dump());
}

// A record with every field set: the one the golden file holds.
PDXProcessFile refinedProcess() {
    // Designated initializers must follow the declaration order of the fields, so reordering
    // PDXProcessFile stops this from compiling. The slash, newline and quotes in the strings bring
    // JSON escaping into the golden comparison, and the mix of whole and fractional numbers brings
    // in number formatting.
    return PDXProcessFile{
        .version = 2,
        .createdISO8601 = "2024-03-01T09:15:00Z",
        .processName = "Pt/Pd 2024",
        .printer = "P900",
        .paper = "Arches Platine",
        .notes = "line one\nline \"two\"",
        .sourceFileName = "Pt/Pd 2024",
        .correctionCurveType = "negative",
        .originalMeasurements = {CIELab(95.5, 0.25, -1), CIELab(20, 0, 0)},
        .rawMeasurements = std::vector<CIELab>{CIELab(96, 0, 0.5)},
        .avgWindowSize = 3,
        .desampleFactor = 0.5,
        .useManualCurve = false,
        .usePerceptualRendering = true,
        .useSCTV = false,
        .manualCurve = std::vector<double>{0, 0.1, 1},
        .correctionCurveArray = std::vector<double>{0, 12.5, 100},
        .smoothedMeasurements = std::vector<CIELab>{CIELab(95, 0, 0)},
        .targetCIELab = std::vector<CIELab>{CIELab(100, 0, 0), CIELab(0, 0, 0)},
        .iteration = 2,
        .baseCorrectionCurve = std::vector<double>{0, 50, 100},
        .baseProcessName = "Pt/Pd first",
    };
}

// Searches depth first and stops at the first null. For {"a": [1, null]} the object is no null,
// its array is entered, 1 is passed over and the second element gives true.
bool holdsNull(const nlohmann::json& value) {
    if (value.is_null()) return true;
    if (value.is_structured()) {
        // Iterating a JSON object yields its values, not its keys, so one loop serves objects and
        // arrays.
        for (const auto& item : value) {
            if (holdsNull(item)) return true;
        }
    }
    return false;
}

TEST(ProcessFileDecode, TheEightRequiredKeysAreEnough) {
    const auto record = PDXProcessFile::decodeDocument(requiredOnly);
    EXPECT_EQ(record.version, 2);
    EXPECT_EQ(record.correctionCurveType, "positive");
    EXPECT_EQ(record.originalMeasurements, std::vector<CIELab>{CIELab(96.1, 0.2, -0.4)});
    EXPECT_EQ(record.avgWindowSize, 5);
    EXPECT_EQ(record.desampleFactor, 1.5);
    EXPECT_FALSE(record.useManualCurve);
    EXPECT_TRUE(record.usePerceptualRendering);
    EXPECT_FALSE(record.useSCTV);
    // The document has no iteration key, so the 1 comes from the fallback and not from the file.
    EXPECT_EQ(record.iterationOrFirst(), 1);
    // Every optional field is absent.
    EXPECT_EQ(record, (PDXProcessFile{.version = 2,
                                      .correctionCurveType = "positive",
                                      .originalMeasurements = {CIELab(96.1, 0.2, -0.4)},
                                      .avgWindowSize = 5,
                                      .desampleFactor = 1.5,
                                      .usePerceptualRendering = true}));
}

TEST(ProcessFileDecode, OptionalKeysHoldingNullAreAbsent) {
    Json json = requiredOnlyJson();
    for (const char* key : {"createdISO8601", "processName", "printer", "paper", "notes", "sourceFileName",
                            "rawMeasurements", "manualCurve", "correctionCurveArray", "smoothedMeasurements",
                            "targetCIELab", "iteration", "baseCorrectionCurve", "baseProcessName"}) {
        // Assigning nullptr stores a JSON null under the key, so the key is present in the dumped
        // text. A new optional field needs its key in this list to be covered.
        json[key] = nullptr;
    }
    EXPECT_EQ(decodeJson(json), PDXProcessFile::decodeDocument(requiredOnly));
}

TEST(ProcessFileDecode, IterationOrFirstMapsOnlyAbsenceToOne) {
    // A null stands for absence and gives 1. Zero and negative numbers are stored values and must
    // come through unchanged, so the fallback may not test for "not positive".
    const struct {
        Json iteration;
        std::int64_t expected;
    } cases[] = {{nullptr, 1}, {0, 0}, {-3, -3}, {4, 4}};
    for (const auto& c : cases) {
        Json json = requiredOnlyJson();
        json["iteration"] = c.iteration;
        EXPECT_EQ(decodeJson(json).iterationOrFirst(), c.expected) << c.iteration.dump();
    }
}

TEST(ProcessFileDecode, KeepsTheStoredVersion) {
    Json json = requiredOnlyJson();
    json["version"] = 7;
    EXPECT_EQ(decodeJson(json).version, 7);
}

TEST(ProcessFileDecode, AcceptsEmptyMeasurementsAndAOneValueCurve) {
    Json json = requiredOnlyJson();
    // An empty array satisfies a required key; leaving the key out does not, as
    // BadDocumentsFailWhole shows.
    json["originalMeasurements"] = Json::array();
    // The braces make a JSON array of one number. A bare 42.5 would be a wrong type for this key.
    json["correctionCurveArray"] = {42.5};
    const auto record = decodeJson(json);
    EXPECT_TRUE(record.originalMeasurements.empty());
    EXPECT_EQ(record.correctionCurveArray, std::vector<double>{42.5});
}

TEST(ProcessFileDecode, WholeNumbersReadIntoDoubleFields) {
    Json json = requiredOnlyJson();
    // The widening goes one way: an integer is accepted for a double field, while 2.5 for the
    // integer version is refused below.
    json["desampleFactor"] = 2;
    json["correctionCurveArray"] = {0, 50, 100};
    const auto record = decodeJson(json);
    EXPECT_EQ(record.desampleFactor, 2.0);
    EXPECT_EQ(record.correctionCurveArray, (std::vector<double>{0, 50, 100}));
}

TEST(ProcessFileDecode, BadDocumentsFailWhole) {
    const char* const required[] = {"version",        "correctionCurveType", "originalMeasurements",   "avgWindowSize",
                                    "desampleFactor", "useManualCurve",      "usePerceptualRendering", "useSCTV"};
    for (const char* key : required) {
        Json missing = requiredOnlyJson();
        missing.erase(key);
        EXPECT_THROW(decodeJson(missing), platform::JsonError) << "without " << key;
        Json null = requiredOnlyJson();
        // For a required key null is as bad as absence, whereas an optional key treats null as
        // absent.
        null[key] = nullptr;
        EXPECT_THROW(decodeJson(null), platform::JsonError) << key << " null";
    }

    const struct {
        const char* key;
        Json value;
    } wrongTypes[] = {
        {"useSCTV", 1},
        {"useManualCurve", "true"},
        {"version", "2"},
        {"version", 2.5},
        {"avgWindowSize", 7.5},
        {"desampleFactor", "1.5"},
        {"correctionCurveType", Json::array()},
        {"originalMeasurements", Json::object()},
        {"originalMeasurements", Json::parse(R"([{"L": 50, "a": 0}])")},
        {"originalMeasurements", Json::parse(R"([{"L": 50, "a": 0, "b": "0"}])")},
        {"rawMeasurements", Json::parse(R"([null])")},
        {"processName", 5},
        {"iteration", 1.5},
        {"manualCurve", Json::parse(R"([0, "1"])")},
        {"correctionCurveArray", 100},
        {"targetCIELab", Json::parse(R"([{"L": 1, "a": 0, "b": 0}, {"a": 0, "b": 0}])")},
    };
    // Each case spoils one key of an otherwise valid document. Optional keys are in the table too:
    // a wrong type there is an error, not absence. The targetCIELab case has a good first element
    // and a bad second, so checking just the first would not be enough.
    for (const auto& c : wrongTypes) {
        Json json = requiredOnlyJson();
        json[c.key] = c.value;
        EXPECT_THROW(decodeJson(json), platform::JsonError) << c.key << ": " << c.value.dump();
    }

    // The first three texts are valid JSON without an object at the top, the last two are not JSON
    // at all. Callers get the same exception type for both kinds.
    for (const char* text : {"[]", "null", "\"process\"", "{", ""}) {
        EXPECT_THROW(PDXProcessFile::decodeDocument(text), platform::JsonError) << text;
    }
}

TEST(ProcessFileEncode, EightKeysSortedPrettyPrintedWithoutNull) {
    const std::string text = PDXProcessFile::decodeDocument(requiredOnly).encodedDocument();
    // Pins the layout: two spaces of indent, a space on both sides of the colon, no newline at the
    // end. Keys sort by byte value, so "L" comes before "a".
    EXPECT_EQ(text,
              "{\n"
              "  \"avgWindowSize\" : 5,\n"
              "  \"correctionCurveType\" : \"positive\",\n"
              "  \"desampleFactor\" : 1.5,\n"
              "  \"originalMeasurements\" : [\n"
              "    {\n"
              "      \"L\" : 96.1,\n"
              "      \"a\" : 0.2,\n"
              "      \"b\" : -0.4\n"
              "    }\n"
              "  ],\n"
              "  \"useManualCurve\" : false,\n"
              "  \"usePerceptualRendering\" : true,\n"
              "  \"useSCTV\" : false,\n"
              "  \"version\" : 2\n"
              "}");
    const auto parsed = nlohmann::json::parse(text);
    // Eight keys means that absent optional fields are left out rather than written as null.
    EXPECT_EQ(parsed.size(), 8u);
    EXPECT_FALSE(holdsNull(parsed));
}

TEST(ProcessFileEncode, MatchesTheGoldenFileByteForByte) {
    const std::string golden =
        testing_support::readText(testing_support::fixture("shared/documents/refined_process.pdx"));
    // Any change to key order, spacing or number formatting shows up here, and the fixture then
    // has to be renewed with it.
    EXPECT_EQ(refinedProcess().encodedDocument(), golden);
    EXPECT_EQ(PDXProcessFile::decodeDocument(golden), refinedProcess());
}

TEST(ProcessFileEncode, DecodingWhatWasWrittenGivesTheSameRecord) {
    PDXProcessFile record = refinedProcess();
    record.desampleFactor = 0.1 + 0.2;  // needs all 17 digits
    // 1e20 is a whole number beyond the 64-bit integer range (about 9.2e18), so it must survive as
    // a double.
    record.correctionCurveArray = std::vector<double>{-0.0, 1e-300, 123456789.125, 1e20};
    // The two 64-bit limits fail if integers pass through double on the way: the maximum
    // 9223372036854775807 would round up to 9223372036854775808.
    record.iteration = std::numeric_limits<std::int64_t>::min();
    record.avgWindowSize = std::numeric_limits<std::int64_t>::max();
    // Covers a two-byte and a four-byte UTF-8 character and a control character that JSON must
    // escape. A hex digit placed straight after \x01 would become part of that escape.
    record.notes = "tab\there, unicode \xC3\xBC\xF0\x9F\x91\x8D, control \x01";
    const std::string text = record.encodedDocument();
    EXPECT_EQ(PDXProcessFile::decodeDocument(text), record);
    EXPECT_FALSE(holdsNull(nlohmann::json::parse(text)));
}

TEST(ProcessFileEncode, UnknownKeysAreIgnoredAndDroppedOnTheNextWrite) {
    Json json = requiredOnlyJson();
    // The nested braces hold a string and a value, so they build the object {"nested": true} and
    // not an array.
    json["futureKey"] = {{"nested", true}};
    const auto record = decodeJson(json);
    EXPECT_EQ(record, PDXProcessFile::decodeDocument(requiredOnly));
    EXPECT_FALSE(nlohmann::json::parse(record.encodedDocument()).contains("futureKey"));
}

TEST(ProcessFileEncode, NonFiniteNumbersProduceNoDocument) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Five copies, each spoilt in one place: a required number, an optional curve, a coordinate in
    // a required list, one in an optional list, and a curve of one value. The index and the arrow
    // below rely on refinedProcess() filling those fields.
    std::vector<PDXProcessFile> records(5, refinedProcess());
    records[0].desampleFactor = nan;
    records[1].correctionCurveArray = std::vector<double>{0, inf, 100};
    records[2].originalMeasurements[1].L = -inf;
    records[3].targetCIELab->front().b = nan;
    records[4].baseCorrectionCurve = std::vector<double>{nan};
    for (const auto& record : records) {
        // The JSON library would by itself write NaN and infinity as null. For a required key that
        // would be a document which can no longer be decoded, so encoding has to throw instead.
        EXPECT_THROW((void)record.encodedDocument(), platform::JsonError);
    }
}

}  // namespace
