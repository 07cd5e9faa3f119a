/*
 * Moves a process record between its struct, a JSON object and the file's text. Writing runs from
 * the fields through toJson to the platform's encoder; reading parses the text first, then
 * fromJson checks it key by key. The two directions spell out their keys separately, so a field
 * added to one must be added to the other or it is lost on a round trip.
 */
#include "shared/documents/process_file.h"

namespace documents {

namespace {

using platform::Json;
namespace json = platform::json;

// The array check comes first because it is given the key and can name it in its error;
// cielabListFromJson receives only the value.
std::vector<CIELab> labList(const Json& value, std::string_view key) {
    json::asArray(value, key);
    return cielabListFromJson(value);
}

// A present key gives a list even when it holds no readings, so absent and empty stay distinct.
std::optional<std::vector<CIELab>> optionalLabList(const Json& object, std::string_view key) {
    const Json* value = json::optional(object, key);
    if (!value) return std::nullopt;
    return labList(*value, key);
}

// The test is for presence, not content: a stored empty string is still written as "".
void put(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

void put(Json& object, const char* key, const std::optional<std::vector<double>>& value) {
    if (value) object[key] = *value;
}

void put(Json& object, const char* key, const std::optional<std::vector<CIELab>>& value) {
    if (value) object[key] = toJson(*value);
}

}  // namespace

Json PDXProcessFile::toJson() const {
    Json object = Json::object();
    object["version"] = version;
    put(object, "createdISO8601", createdISO8601);
    put(object, "processName", processName);
    put(object, "printer", printer);
    put(object, "paper", paper);
    put(object, "notes", notes);
    put(object, "sourceFileName", sourceFileName);
    object["correctionCurveType"] = correctionCurveType;
    // The qualification is needed: inside this member function a plain toJson finds the member,
    // which takes no arguments and hides the namespace's overloads.
    object["originalMeasurements"] = documents::toJson(originalMeasurements);
    put(object, "rawMeasurements", rawMeasurements);
    object["avgWindowSize"] = avgWindowSize;
    object["desampleFactor"] = desampleFactor;
    object["useManualCurve"] = useManualCurve;
    object["usePerceptualRendering"] = usePerceptualRendering;
    object["useSCTV"] = useSCTV;
    put(object, "manualCurve", manualCurve);
    put(object, "correctionCurveArray", correctionCurveArray);
    put(object, "smoothedMeasurements", smoothedMeasurements);
    put(object, "targetCIELab", targetCIELab);
    // The fallback of 1 from iterationOrFirst is not written, so a file without the key does not
    // gain one when saved again.
    if (iteration) object["iteration"] = *iteration;
    put(object, "baseCorrectionCurve", baseCorrectionCurve);
    put(object, "baseProcessName", baseProcessName);
    return object;
}

PDXProcessFile PDXProcessFile::fromJson(const Json& document) {
    json::asObject(document, "process file");
    PDXProcessFile record;
    // The struct's initial values, such as version 1, never stand in for a missing required key.
    // Keys are checked in the order below, so a document lacking both version and useSCTV is
    // reported for version.
    record.version = json::get<long long>(document, "version");
    record.createdISO8601 = json::getOptional<std::string>(document, "createdISO8601");
    record.processName = json::getOptional<std::string>(document, "processName");
    record.printer = json::getOptional<std::string>(document, "printer");
    record.paper = json::getOptional<std::string>(document, "paper");
    record.notes = json::getOptional<std::string>(document, "notes");
    record.sourceFileName = json::getOptional<std::string>(document, "sourceFileName");
    record.correctionCurveType = json::get<std::string>(document, "correctionCurveType");
    record.originalMeasurements = labList(json::required(document, "originalMeasurements"), "originalMeasurements");
    record.rawMeasurements = optionalLabList(document, "rawMeasurements");
    record.avgWindowSize = json::get<long long>(document, "avgWindowSize");
    record.desampleFactor = json::get<double>(document, "desampleFactor");
    record.useManualCurve = json::get<bool>(document, "useManualCurve");
    record.usePerceptualRendering = json::get<bool>(document, "usePerceptualRendering");
    record.useSCTV = json::get<bool>(document, "useSCTV");
    record.manualCurve = json::getOptionalArray<double>(document, "manualCurve");
    record.correctionCurveArray = json::getOptionalArray<double>(document, "correctionCurveArray");
    record.smoothedMeasurements = optionalLabList(document, "smoothedMeasurements");
    record.targetCIELab = optionalLabList(document, "targetCIELab");
    record.iteration = json::getOptional<long long>(document, "iteration");
    record.baseCorrectionCurve = json::getOptionalArray<double>(document, "baseCorrectionCurve");
    record.baseProcessName = json::getOptional<std::string>(document, "baseProcessName");
    return record;
}

std::string PDXProcessFile::encodedDocument() const {
    // This style sorts the keys, so the order of assignments in toJson has no effect on the text.
    return platform::encodeJson(toJson(), {.style = platform::JsonStyle::applePretty});
}

// The record owns its strings and lists, so the text need only live for the call.
PDXProcessFile PDXProcessFile::decodeDocument(std::string_view text) {
    return fromJson(platform::parseJson(text));
}

}  // namespace documents
