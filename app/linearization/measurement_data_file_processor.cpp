/*
 * Recognises a measurement file's format, reads it, and decides whether the readings fit the given
 * usage, belong to another screen or first need a chart reference. An intake ends early with a
 * refusal, or carries readings together with a decision. The readings share a processor that keeps
 * the parser, so the samples can be averaged again once a reference is applied or declined. The
 * remaining functions judge which kind of chart was measured, and find repeated runs in a list by
 * how far its lightness moves backwards.
 */
#include "app/linearization/measurement_data_file_processor.h"

#include "app/base/diagnostic_context.h"
#include "app/base/vlm_log.h"
#include "shared/measurement/measurement_formats.h"
#include "shared/measurement/reader_text.h"
#include "shared/measurement/reading_checks.h"

#include <cmath>

using namespace base;
using namespace documents;
using namespace measurement;

namespace linearization {

MeasurementIntake readMeasurementFile(const MeasurementFile& file, MeasurementDataUsage usage) {
    VLMLog::shared().log(VLMLogLevel::info, VLMLogCategory::measurement,
                         "processMeasurementDataFile: begin file=" + file.filename.value_or("unknown"));
    // Recorded ahead of the checks, so a file refused below is recorded as well.
    VLMDiagnosticContext::recordMeasurementFile(file.filename, file.measurementData);

    MeasurementIntake intake;
    if (!file.measurementData) {
        intake.refusal = MeasurementIntake::Refusal::loadFailed;
        return intake;
    }
    if (const auto header = measurement_formats::firstLine(*file.measurementData))
        measurement_text::log(platform::LogLevel::info, "Measurement Data Header: " + *header);
    const MeasurementFormat* format = measurement_formats::recognise(*file.measurementData, file.filename.value_or(""));
    if (!format) {
        intake.refusal = MeasurementIntake::Refusal::unrecognizedFormat;
        intake.firstLine = file.firstLine();
        return intake;
    }
    auto reading = measurement_formats::read(*format, *file.measurementData, usage, file.isCSV);
    if (reading.refusal) {
        intake.refusal = MeasurementIntake::Refusal::unreadable;
        intake.reason = reading.refusal->text(file.displayName());
        return intake;
    }
    const MeasurementData& reader = *reading.reader.data;
    if (reader.averagedMeasurements.empty()) {
        // Read, but nothing came of it for this usage (a calibration target whose cells could not be matched).
        intake.refusal = MeasurementIntake::Refusal::unreadable;
        intake.reason = reading_checks::noReadings().text(file.displayName());
        return intake;
    }

    auto source = std::make_shared<MeasurementDataFileProcessor>();
    // Formats without this mark skip both the mismatch check and the reader's request for a
    // reference.
    if (format->checkedAgainstScreen) {
        intake.mismatch = screenMismatch(reader, usage);
        source->requiresReferenceSelection = reader.requiresReferenceSelection;
    }
    // The processor is shared, so the parser stored in it on the next line is also reached through
    // these readings.
    intake.readings = MeasurementReadings{reader.averagedMeasurements, source};
    source->parser = std::move(reading.reader.data);
    // A mismatch outranks a needed reference, so a chart for another screen is reported as such
    // even when its reader also wants a reference. The readings are filled in either way.
    intake.decision = intake.mismatch                      ? MeasurementIntake::Decision::wrongScreen
                      : source->requiresReferenceSelection ? MeasurementIntake::Decision::needsReference
                                                           : MeasurementIntake::Decision::accepted;
    return intake;
}

// Moves the readings out of an expiring intake; a wrong-screen decision gives nothing, although
// the intake does hold readings.
std::optional<MeasurementReadings> MeasurementIntake::unquestionedReadings() && {
    if (decision == Decision::accepted || decision == Decision::needsReference) return std::move(readings);
    return std::nullopt;
}

// Replaces both the raw and the original measurements with the parser's new averages. The flag is
// read back from the parser only after the reference has been applied, because that call may
// change it.
void MeasurementDataFileProcessor::applyChartReference(const std::map<std::string, std::int64_t>& deviceByName) {
    if (!parser) return;
    const auto averaged = parser->applyReference(deviceByName);
    rawMeasurements = averaged;
    originalMeasurements = averaged;
    requiresReferenceSelection = parser->requiresReferenceSelection;
}

// The way on without a reference: the flag is cleared here directly instead of being read back
// from the parser.
void MeasurementDataFileProcessor::groupPendingSamplesByLightness() {
    if (!parser) return;
    const auto averaged = parser->averageWithoutReference();
    rawMeasurements = averaged;
    originalMeasurements = averaged;
    requiresReferenceSelection = false;
}

// Builds a fresh reader with the usage fixed to PellorDN86x3, whatever usage the file was read for
// earlier. Missing data, an unknown format or one not marked as reading calibration targets gives
// nothing.
std::optional<CalibrationTargetReader> MeasurementDataFileProcessor::calibrationTargetDecoder(
    const MeasurementFile& file) {
    if (!file.measurementData) return std::nullopt;
    const MeasurementFormat* format = measurement_formats::recognise(*file.measurementData, file.filename.value_or(""));
    if (!format || !format->readsCalibrationTarget) return std::nullopt;
    MeasurementReaderObject made =
        format->makeReader(*file.measurementData, MeasurementDataUsage::PellorDN86x3, file.isCSV);
    CalibrationTargetReader result;
    result.parser = made.parser;
    result.decoding = made.target;
    result.reader = std::move(made.data);
    return result;
}

// Device samples decide alone when there are any. Without them only the Correction usage is
// checked, by whether the located samples look like an ink separation.
std::optional<ScreenMismatch> screenMismatch(const MeasurementData& reader, MeasurementDataUsage usage) {
    if (!reader.deviceSamples.empty()) {
        const ChartShape shape = ChartShape::analyse(reader.deviceSamples);
        // An unclear shape raises no objection; a confidence of exactly 0.5 is still judged.
        if (shape.kind == ChartShape::Kind::unknown || shape.confidence < 0.5) return std::nullopt;
        const ChartFamily family = chartFamily(shape);
        if (usageAccepts(usage, family)) return std::nullopt;
        return ScreenMismatch{shape.description(), expectationText(usage).value_or(""), family, screenName(family)};
    }
    if (usage == MeasurementDataUsage::Correction && looksLikeInkSeparation(reader.allLocatedSamples))
        return ScreenMismatch{"an ink separation (multiple inks per step)",
                              "a single-channel neutral linearization chart", std::nullopt, std::nullopt};
    return std::nullopt;
}

// The ends set the expected direction, equal ends counting as downward, and steps against it are
// summed. L values 90, 50, 70, 20 run downward with one step of +20, giving 20.
double backwardLightnessMotion(const std::vector<CIELab>& labs) {
    if (labs.size() < 2) return 0;
    const bool downward = labs.front().L >= labs.back().L;
    double motion = 0;
    for (std::size_t k = 1; k < labs.size(); ++k) {
        const double step = labs[k].L - labs[k - 1].L;
        if (downward && step > 0) motion += step;
        if (!downward && step < 0) motion += -step;
    }
    return motion;
}

// Reorders runs stored one after another so that equal steps stand together: six values in two
// runs come out as indices 0, 3, 1, 4, 2, 5. A count that is not positive or does not divide the
// list returns it unchanged.
std::vector<CIELab> interleaveReplicateRuns(const std::vector<CIELab>& labs, std::int64_t runs) {
    const auto n = static_cast<std::int64_t>(labs.size());
    if (runs <= 0 || n % runs != 0) return labs;
    const std::int64_t m = n / runs;
    std::vector<CIELab> result;
    result.reserve(labs.size());
    for (std::int64_t k = 0; k < m; ++k)
        for (std::int64_t run = 0; run < runs; ++run) result.push_back(labs[static_cast<std::size_t>(k + run * m)]);
    return result;
}

// Tries each divisor as a run count and keeps the one whose interleaving moves backwards least.
// For 90, 50, 10, 90, 50, 10 the motion is 80; two runs give 90, 90, 50, 50, 10, 10 with motion 0,
// so the result is 2.
std::optional<std::int64_t> detectReplicateCount(const std::vector<CIELab>& labs) {
    const auto n = static_cast<std::int64_t>(labs.size());
    if (n <= 5) return std::nullopt;
    const double motion = backwardLightnessMotion(labs);
    // A list that never turns back has no repeats to find; the negated test also stops on NaN.
    if (!(motion > 0)) return std::nullopt;
    double best = motion;
    std::int64_t runs = 1;
    // Stopping at n / 2 leaves at least two steps in each run.
    for (std::int64_t r = 2; r <= n / 2; ++r) {
        if (n % r != 0) continue;
        const double candidate = backwardLightnessMotion(interleaveReplicateRuns(labs, r));
        // Strictly less, so on a tie the smaller run count stays.
        if (candidate < best) {
            best = candidate;
            runs = r;
        }
    }
    // The motion must fall by more than half, from 80 to below 40 for instance, so a slight gain
    // from reordering uneven readings does not count as replicates.
    if (runs >= 2 && best < 0.5 * motion) return runs;
    return std::nullopt;
}

}  // namespace linearization
