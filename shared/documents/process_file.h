// The process file (.pdx): the record of one linearized single-channel process, i.e. the step-wedge readings
// it was computed from, the switches of the linearization model and the resulting correction curve.
//
// Eight keys are required on read and no defaults are applied while reading; every other key is optional,
// an explicit null counting as absent. Absent optional fields are left out when writing, never written as null.
#pragma once

#include "shared/documents/cielab.h"

#include "platform/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

struct PDXProcessFile {
    std::int64_t version = 1;  // the application's writer stores 2
    std::optional<std::string> createdISO8601{};
    std::optional<std::string> processName{};
    std::optional<std::string> printer{};
    std::optional<std::string> paper{};
    std::optional<std::string> notes{};
    std::optional<std::string> sourceFileName{};
    std::string correctionCurveType{};  // "negative" or "positive"
    std::vector<CIELab> originalMeasurements{};
    std::optional<std::vector<CIELab>> rawMeasurements{};
    std::int64_t avgWindowSize = 0;
    double desampleFactor = 0;
    bool useManualCurve = false;
    bool usePerceptualRendering = false;
    bool useSCTV = false;
    std::optional<std::vector<double>> manualCurve{};
    std::optional<std::vector<double>> correctionCurveArray{};  // 0 to 100 scale
    std::optional<std::vector<CIELab>> smoothedMeasurements{};
    std::optional<std::vector<CIELab>> targetCIELab{};
    std::optional<std::int64_t> iteration{};
    std::optional<std::vector<double>> baseCorrectionCurve{};
    std::optional<std::string> baseProcessName{};

    // The refinement step: `iteration` when stored, else 1 (a stored 0 or negative value is returned as is).
    std::int64_t iterationOrFirst() const { return iteration.value_or(1); }

    // The record as one JSON object. Non-finite numbers are kept in the value; encodeJson refuses them.
    platform::Json toJson() const;
    // Reads one JSON object strictly. Throws platform::JsonError naming the offending key.
    static PDXProcessFile fromJson(const platform::Json& json);

    // The file's text as the application writes it: pretty-printed, keys sorted at every level.
    // Throws platform::JsonError when a number is not finite (no text is produced then).
    std::string encodedDocument() const;
    // Parses and decodes a file's text. Throws platform::JsonError on malformed text or a bad document.
    static PDXProcessFile decodeDocument(std::string_view text);

    bool operator==(const PDXProcessFile&) const = default;
};

}  // namespace documents
