#include "app/linearization/measurement_data_file_processor.h"

#include "app/linearization/cmxf_measurement_file.h"
#include "app/linearization/density_measurement_file.h"
#include "app/linearization/measurement_text.h"
#include "app/base/diagnostic_context.h"
#include "app/base/vlm_log.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/measurement/argyll_reader.h"
#include "shared/measurement/cgats_reader.h"
#include "shared/measurement/lightness_range.h"
#include "shared/measurement/measurement_alert.h"
#include "shared/measurement/measurement_format.h"
#include "shared/measurement/reader_text.h"
#include "shared/measurement/tabular_readers.h"

#include <cmath>

namespace {

struct ChosenReader {
    std::shared_ptr<MeasurementData> data;
    MeasurementParser* parser = nullptr;
    bool checked = false;  // the chart is checked against the screen before it is accepted
};

template <class Reader, class... Extra>
ChosenReader make(bool checked, const std::vector<std::string>& lines, MeasurementDataUsage usage, Extra... extra) {
    auto reader = std::make_shared<Reader>(lines, usage, extra...);
    MeasurementParser* parser = reader.get();
    return ChosenReader{std::move(reader), parser, checked};
}

std::optional<ChosenReader> readerFor(const std::string& format, const MeasurementFile& file,
                                      MeasurementDataUsage usage) {
    const auto& lines = *file.measurementData;
    if (format == "CGATS") return make<CgatsCIELab>(true, lines, usage);
    if (format == "TI3") return make<ArgyllCIELab>(true, lines, usage);
    if (format == "dataTool") return make<DataToolCIELabFile>(false, lines, usage, file.isCSV);
    if (format == "SpyderPrint File" || format == "miscWithHeader")
        return make<SpyderPrintMeasurementFile>(false, lines, usage);
    if (format == "StepWedgeTool File") return make<QTRStepwedgeToolMeasurementFile>(false, lines, usage);
    if (format == "VLMCIELab") return make<VLMMeasurementFile>(false, lines, usage);
    if (format == "Density File") return make<DensityMeasurementFile>(false, lines, usage);
    if (format == "CMXF") return make<CMXFMeasurementFile>(false, lines, usage);
    return std::nullopt;
}

template <class Reader, class... Extra>
CalibrationTargetReader targetReader(const std::vector<std::string>& lines, Extra... extra) {
    auto reader = std::make_unique<Reader>(lines, MeasurementDataUsage::PellorDN86x3, extra...);
    CalibrationTargetReader result;
    result.parser = reader.get();
    result.decoding = reader.get();
    result.reader = std::move(reader);
    return result;
}

// A density list names its densities, not the L* they become, so each line is converted here to find the line.
std::optional<std::string> impossibleDensity(const std::vector<std::string>& lines, std::string_view where) {
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = lines[n];
        const std::string_view field = line.substr(0, line.find('\t'));
        if (MeasurementText::isDensityHeader(field)) continue;
        const auto density = MeasurementText::reading(field);
        if (!density) continue;
        const double lightness = std::isfinite(*density) ? convertDensityToLab(*density) : *density;
        if (lightness_range::possible(lightness)) continue;
        std::string written(field);
        if (std::isfinite(lightness)) written += " (a density: L* " + platform::formatFixed(lightness, 1) + ")";
        return lightness_range::refusal(where, lightness_range::WrittenReading{n + 1, std::move(written)}, lightness);
    }
    return std::nullopt;
}

// Puts another handler in place of the readers' complaint for one read, and the previous one back after it: none
// for a quiet read, a counter when the complaints are the window's to show.
class ReplacedComplaints {
public:
    explicit ReplacedComplaints(MeasurementDataAlertHandler handler)
        : previous_(setMeasurementDataAlertHandler(std::move(handler))) {}
    ~ReplacedComplaints() { setMeasurementDataAlertHandler(std::move(previous_)); }
    ReplacedComplaints(const ReplacedComplaints&) = delete;
    ReplacedComplaints& operator=(const ReplacedComplaints&) = delete;

private:
    MeasurementDataAlertHandler previous_;
};

}  // namespace

MeasurementIntake readMeasurementFile(const MeasurementFile& file, MeasurementDataUsage usage) {
    VLMLog::shared().log(VLMLogLevel::info, VLMLogCategory::measurement,
                         "processMeasurementDataFile: begin file=" + file.filename.value_or("unknown"));
    VLMDiagnosticContext::recordMeasurementFile(file.filename, file.measurementData);

    MeasurementIntake intake;
    if (!file.measurementData) {
        intake.refusal = MeasurementIntake::Refusal::loadFailed;
        return intake;
    }
    const std::optional<std::string> format = file.recognizedFormat();
    if (!format) {
        intake.refusal = MeasurementIntake::Refusal::unrecognizedFormat;
        intake.firstLine = file.firstLine();
        return intake;
    }
    auto chosen = readerFor(*format, file, usage);
    if (!chosen) return intake;
    {
        const ReplacedComplaints counted([&count = intake.readerComplaints] { ++count; });
        chosen->parser->processMeasurements();
    }
    const MeasurementData& reader = *chosen->data;
    if (reader.averagedMeasurements.empty()) return intake;

    auto source = std::make_shared<MeasurementDataFileProcessor>();
    if (chosen->checked) {
        intake.mismatch = screenMismatch(reader, usage);
        source->requiresReferenceSelection = reader.requiresReferenceSelection;
    }
    intake.readings = MeasurementReadings{reader.averagedMeasurements, source};
    source->parser = std::move(chosen->data);
    intake.decision = intake.mismatch                      ? MeasurementIntake::Decision::wrongScreen
                      : source->requiresReferenceSelection ? MeasurementIntake::Decision::needsReference
                                                           : MeasurementIntake::Decision::accepted;
    return intake;
}

std::optional<MeasurementReadings> MeasurementIntake::unquestionedReadings() && {
    if (decision == Decision::accepted || decision == Decision::needsReference) return std::move(readings);
    return std::nullopt;
}

void MeasurementDataFileProcessor::applyChartReference(const std::map<std::string, std::int64_t>& deviceByName) {
    if (!parser) return;
    const auto averaged = parser->applyReference(deviceByName);
    rawMeasurements = averaged;
    originalMeasurements = averaged;
    requiresReferenceSelection = parser->requiresReferenceSelection;
}

void MeasurementDataFileProcessor::groupPendingSamplesByLightness() {
    if (!parser) return;
    const auto averaged = parser->averageWithoutReference();
    rawMeasurements = averaged;
    originalMeasurements = averaged;
    requiresReferenceSelection = false;
}

std::optional<CalibrationTargetReader> MeasurementDataFileProcessor::calibrationTargetDecoder(
    const MeasurementFile& file) {
    if (!file.measurementData || file.measurementData->empty()) return std::nullopt;
    const auto& lines = *file.measurementData;
    const std::string& firstLine = lines.front();
    using namespace MeasurementPatterns;
    if (cgats().matches(firstLine) || cgatsLgorow().matches(firstLine)) return targetReader<CgatsCIELab>(lines);
    if (ti3().matches(firstLine)) return targetReader<ArgyllCIELab>(lines);
    if (dataTool().matches(firstLine)) return targetReader<DataToolCIELabFile>(lines, file.isCSV);
    return std::nullopt;
}

std::optional<std::string> MeasurementDataFileProcessor::impossibleReading(const MeasurementFile& file,
                                                                           std::string_view where) {
    if (!file.measurementData || file.measurementData->empty()) return std::nullopt;
    const auto& lines = *file.measurementData;
    std::optional<std::string> format;
    if (file.filename && platform::lowercased(*file.filename).ends_with(".cmxf"))
        format = "CMXF";
    else
        format = MeasurementText::formatName(lines.front(), file.filename);
    if (!format) return std::nullopt;
    if (*format == "Density File") return impossibleDensity(lines, where);

    std::optional<ChosenReader> chosen;
    {
        const ReplacedComplaints quiet{MeasurementDataAlertHandler{}};
        chosen = readerFor(*format, file, MeasurementDataUsage::Correction);
        if (!chosen) return std::nullopt;
        chosen->parser->processMeasurements();
    }
    const MeasurementData& reader = *chosen->data;
    std::vector<double> lightness;
    for (const CIELab& lab : reader.measuredLab) lightness.push_back(lab.L);
    for (const LocatedLabSample& sample : reader.allLocatedSamples) lightness.push_back(sample.lab.L);
    for (const DeviceLabSample& sample : reader.deviceSamples) lightness.push_back(sample.lab.L);
    for (const CIELab& lab : reader.averagedMeasurements) lightness.push_back(lab.L);
    const auto value = lightness_range::firstImpossible(lightness);
    if (!value) return std::nullopt;
    if (const auto written = lightness_range::whereWritten(lines, *value))
        return lightness_range::refusal(where, written, *value);
    // A CGATS file of densities: the L* came from a density the file wrote.
    if (auto written = lightness_range::whereWritten(
            lines, [&](double density) { return std::isfinite(density) && convertDensityToLab(density) == *value; })) {
        written->word += " (a density: L* " + platform::formatFixed(*value, 1) + ")";
        return lightness_range::refusal(where, written, *value);
    }
    return lightness_range::refusal(where, std::nullopt, *value);
}

std::optional<ScreenMismatch> screenMismatch(const MeasurementData& reader, MeasurementDataUsage usage) {
    if (!reader.deviceSamples.empty()) {
        const ChartShape shape = ChartShape::analyse(reader.deviceSamples);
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

std::optional<std::int64_t> detectReplicateCount(const std::vector<CIELab>& labs) {
    const auto n = static_cast<std::int64_t>(labs.size());
    if (n <= 5) return std::nullopt;
    const double motion = backwardLightnessMotion(labs);
    if (!(motion > 0)) return std::nullopt;
    double best = motion;
    std::int64_t runs = 1;
    for (std::int64_t r = 2; r <= n / 2; ++r) {
        if (n % r != 0) continue;
        const double candidate = backwardLightnessMotion(interleaveReplicateRuns(labs, r));
        if (candidate < best) {
            best = candidate;
            runs = r;
        }
    }
    if (runs >= 2 && best < 0.5 * motion) return runs;
    return std::nullopt;
}
