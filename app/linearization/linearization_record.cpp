/*
 * Writes a list of Lab values as tab-separated text, and gathers a linearization model's inputs
 * and published results into one process record. Building the record only fills in its fields; a
 * value that cannot be encoded shows up later, when the record is turned into text. The model is
 * only read throughout.
 */
#include "app/linearization/linearization_record.h"

#include "app/linearization/single_channel_linearization_model.h"
#include "shared/documents/chrome_profile.h"

#include "platform/json.h"
#include "platform/numbers.h"

using namespace documents;

namespace linearization {

std::string measurementDataText(const std::vector<CIELab>& labs) {
    std::string text = "Velmora Measurement Data File\nStep\tLab_L\tLab_A\tLab_B";
    long long step = 1;
    for (const CIELab& lab : labs) {
        // The line feed goes before each row, so the text ends without one, and an empty list
        // leaves just the two heading lines.
        text += '\n';
        text += platform::formatInteger(step++);
        for (const double value : {lab.L, lab.a, lab.b}) {
            text += '\t';
            text += platform::formatFixed(value, 4);
        }
    }
    return text;
}

PDXProcessFile processFileRecord(const SingleChannelLinearizationModel& model, const std::string& processName,
                                 std::chrono::system_clock::time_point now) {
    const LinearizationInputs& inputs = model.inputs();
    // Fetched once and kept, so the manual curve, correction curve, smoothed measurements and
    // targets below all come from the same call.
    const LinearizationResults results = model.results();

    PDXProcessFile record;
    record.version = 2;
    record.createdISO8601 = iso8601Text(now);
    record.processName = processName;
    record.sourceFileName = processName;
    record.correctionCurveType = std::string(recordText(inputs.correctionCurveType));
    record.originalMeasurements = inputs.originalMeasurements.value_or(std::vector<CIELab>{});
    record.rawMeasurements = inputs.rawMeasurements;
    record.avgWindowSize = inputs.avgWindowSize;
    record.desampleFactor = inputs.desampleFactor;
    record.useManualCurve = inputs.useManualCurve;
    record.usePerceptualRendering = inputs.usePerceptualRendering;
    record.useSCTV = inputs.useSCTV;
    record.manualCurve = results.manualCurve;
    if (results.correctionCurve) record.correctionCurveArray = results.correctionCurve->correctionCurveArray;
    record.smoothedMeasurements = results.smoothedMeasurements;
    record.targetCIELab = results.targetCIELab;
    record.iteration = inputs.iteration;
    record.baseCorrectionCurve = inputs.baseCorrectionCurve;
    record.baseProcessName = inputs.baseCorrectionName;
    return record;
}

std::optional<std::string> prettyJSONData(const PDXProcessFile& record) {
    try {
        // Only an encoding failure becomes an empty result; other exceptions, such as a failed
        // allocation, pass through to the caller.
        return record.encodedDocument();
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

}  // namespace linearization
