// Turning an opened measurement file into the Lab measurements the linearization model works on: the reader is
// chosen by the file's format name and run for the caller's usage; CGATS and Argyll charts are checked against the
// screen (a file for another kind of chart is reported, for the window to ask about); the reader is kept so the
// same readings can be regrouped later, through a chart reference or by lightness alone. The intake shows nothing
// and routes nothing: it answers readings or a decision, and the window shows the alert or hands the file on.
//
// Also here: the reader that re-reads a file as the built-in calibration target, and the detection of a chart
// measured several times in a row.
#pragma once

#include "app/linearization/chart_shape.h"
#include "app/linearization/measurement_file.h"
#include "shared/documents/cielab.h"
#include "shared/measurement/calibration_target_decoding.h"
#include "shared/measurement/measurement_data.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linearization {

// A reader made for the built-in calibration target, not yet run: one object seen through its three roles.
struct CalibrationTargetReader {
    std::shared_ptr<measurement::MeasurementData> reader;
    measurement::MeasurementParser* parser = nullptr;            // the same object; run processMeasurements() once
    measurement::CalibrationTargetDecoding* decoding = nullptr;  // the same object; the matched ramps after processing
};

// The readings of one file after the intake, and the reader that produced them, kept so they can be regrouped.
class MeasurementDataFileProcessor {
public:
    // The measurements a regrouping produced, and the same list kept unchanged for reverting; none before one.
    std::optional<std::vector<documents::CIELab>> rawMeasurements;
    std::optional<std::vector<documents::CIELab>> originalMeasurements;
    // The reader found patch names whose device values must come from a chart reference file.
    bool requiresReferenceSelection = false;
    // The reader that produced the measurements.
    std::shared_ptr<measurement::MeasurementData> parser;

    // Groups the reader's pending readings by the device values a chart reference gives their names (readings
    // whose name it lacks are dropped) and stores the result as the measurements.
    void applyChartReference(const std::map<std::string, std::int64_t>& deviceByName);

    // Groups the reader's pending readings by lightness alone and stores the result; no reference is needed after.
    void groupPendingSamplesByLightness();

    // The reader for re-reading the file as the built-in calibration target, for a format whose row in the table
    // of measurement formats says it can, made with the usage PellorDN86x3 and not yet run; none otherwise.
    static std::optional<CalibrationTargetReader> calibrationTargetDecoder(const MeasurementFile& file);
};

// What a model is built from: the measurements as read, and where they came from.
struct MeasurementReadings {
    std::vector<documents::CIELab> measurements;
    std::shared_ptr<MeasurementDataFileProcessor> source;
};

// A chart that belongs to another screen than the one reading it, as the different-screen question puts it.
struct ScreenMismatch {
    std::string looksLike;  // "3 channels × 4 steps", "an ink separation (multiple inks per step)"
    std::string expects;    // what the reading screen expects
    // The screen whose chart it is, and its name (offered as "Open in <name>"); none for an ink separation.
    std::optional<ChartFamily> family;
    std::optional<std::string> screen;
    bool operator==(const ScreenMismatch&) const = default;
};

// What the intake made of a file.
struct MeasurementIntake {
    enum class Decision {
        accepted,        // the readings are ready
        needsReference,  // the readings are ready, but their grouping waits on a chart reference
        wrongScreen,     // the chart is another screen's: the readings are there for "Load Anyway"
        refused,         // nothing was read
    };
    // Why nothing was read; the user is always told: the file had no lines (the load-failure alert), its first
    // line names no format (the refusal of that line), or its reader refused it or read nothing (`reason`).
    enum class Refusal { loadFailed, unrecognizedFormat, unreadable };

    Decision decision = Decision::refused;
    std::optional<MeasurementReadings> readings;
    Refusal refusal = Refusal::loadFailed;
    std::string firstLine;  // the line an unrecognised format was refused for
    std::string reason;     // why the reader refused the file: "<file>, line <n>: <reason>"
    std::optional<ScreenMismatch> mismatch;

    // The readings when they can be used without asking anything (accepted, or waiting on a reference).
    std::optional<MeasurementReadings> unquestionedReadings() &&;
};

// Reads the file for the usage, showing nothing: logs "processMeasurementDataFile: begin file=<name>", records
// the file in the diagnostic context, and reads it through the table of measurement formats. Readings of the
// formats the table checks against the screen (CGATS, .ti3) are checked against the usage's screen
// (screenMismatch).
MeasurementIntake readMeasurementFile(const MeasurementFile& file, measurement::MeasurementDataUsage usage);

// Whether the chart the reader measured belongs to another screen than the usage's: a chart whose shape is known
// with confidence and whose family the usage does not take, or (for a correction) a file that looks like an ink
// separation. None when it suits the screen.
std::optional<ScreenMismatch> screenMismatch(const measurement::MeasurementData& reader,
                                             measurement::MeasurementDataUsage usage);

// Sum of the lightness steps against the list's overall direction (downward when the first L* ≥ the last);
// 0 for fewer than 2 entries.
double backwardLightnessMotion(const std::vector<documents::CIELab>& labs);

// The number of runs of one chart measured several times in a row (2 or more), when regrouping the list by a run
// count that divides it at least halves its backward motion; none for 5 entries or fewer, for a monotonic list and
// when no run count helps.
std::optional<std::int64_t> detectReplicateCount(const std::vector<documents::CIELab>& labs);

// For each step k of m = n/runs: entries k, k+m, …, k+(runs−1)m. The list unchanged when runs does not divide n.
std::vector<documents::CIELab> interleaveReplicateRuns(const std::vector<documents::CIELab>& labs, std::int64_t runs);

}  // namespace linearization
