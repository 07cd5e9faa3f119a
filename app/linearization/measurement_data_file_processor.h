// Turning an opened measurement file into the Lab measurements the linearization model works on: the reader is
// chosen by the file's format name and run for the caller's usage; CGATS and Argyll charts are first checked
// against the screen (a file for another kind of chart is caught with a question); the reader is kept so the
// same readings can be regrouped later, through a chart reference or by lightness alone. Main-thread object.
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

// A reader made for the built-in calibration target, not yet run: one object seen through its three roles.
struct CalibrationTargetReader {
    std::unique_ptr<MeasurementData> reader;
    MeasurementParser* parser = nullptr;            // the same object; run processMeasurements() once
    CalibrationTargetDecoding* decoding = nullptr;  // the same object; the matched ramps after processing
};

class MeasurementDataFileProcessor {
public:
    // True until a parse has stored measurements; while it is true the read counts as failed.
    bool measurementDataLoadingError = true;
    // The measurements handed to the model, and the same list kept unchanged for reverting.
    std::optional<std::vector<CIELab>> rawMeasurements;
    std::optional<std::vector<CIELab>> originalMeasurements;
    // The reader found patch names whose device values must come from a chart reference file.
    bool requiresReferenceSelection = false;
    // The reader that produced the measurements.
    std::shared_ptr<MeasurementData> parser;

    // Reads the file for the usage. A file without lines shows the load-failure alert; an unrecognised file was
    // refused by the file itself; a format without a reader, or a reader that reads nothing, leaves the processor
    // unchanged. CGATS and .ti3 readings go through confirmChartMatchesScreen first; a refusal there sets
    // measurementDataLoadingError and stores nothing.
    void parse(const MeasurementFile& file, MeasurementDataUsage usage);

    // Groups the reader's pending readings by the device values a chart reference gives their names (readings
    // whose name it lacks are dropped) and stores the result as the measurements.
    void applyChartReference(const std::map<std::string, std::int64_t>& deviceByName);

    // Groups the reader's pending readings by lightness alone and stores the result; no reference is needed after.
    void groupPendingSamplesByLightness();

    // The reader for re-reading the file as the built-in calibration target, chosen by its first line alone
    // (CGATS, .ti3 or the scanned-target text), made with the usage PellorDN86x3 and not yet run; none otherwise.
    static std::optional<CalibrationTargetReader> calibrationTargetDecoder(const MeasurementFile& file);

    // The refusal of a file holding a reading that is no possible L* (lightness_range): the message naming `where`
    // (the file), the line and the value as written; none when every reading is possible or no reader reads the
    // file. The file is read as for a correction, quietly: a reader's own complaints wait for the real parse.
    // Density lists are checked line by line, each density by the L* it becomes.
    static std::optional<std::string> impossibleReading(const MeasurementFile& file, std::string_view where);

    // Whether the chart the reader measured suits the usage's screen; asks the user when it does not.
    // A file whose chart belongs to another screen can be handed to that screen (the answer is then false).
    static bool confirmChartMatchesScreen(const MeasurementData& reader, const MeasurementFile& file,
                                          MeasurementDataUsage usage);

    // Hands the file to the screen of the family. Only the single-channel screen exists in this application;
    // for any other family the user is told so.
    static void routeToScreen(ChartFamily family, const MeasurementFile& file);
};

// Sum of the lightness steps against the list's overall direction (downward when the first L* ≥ the last);
// 0 for fewer than 2 entries.
double backwardLightnessMotion(const std::vector<CIELab>& labs);

// The number of runs of one chart measured several times in a row (2 or more), when regrouping the list by a run
// count that divides it at least halves its backward motion; none for 5 entries or fewer, for a monotonic list and
// when no run count helps.
std::optional<std::int64_t> detectReplicateCount(const std::vector<CIELab>& labs);

// For each step k of m = n/runs: entries k, k+m, …, k+(runs−1)m. The list unchanged when runs does not divide n.
std::vector<CIELab> interleaveReplicateRuns(const std::vector<CIELab>& labs, std::int64_t runs);
