// What a linearization leaves behind as text: the smoothed measurements in the application's own measurement
// text, and the process record (.pdx) of the whole linearization. Both are built from a model's published
// results and change nothing in it.
#pragma once

#include "shared/documents/cielab.h"
#include "shared/documents/process_file.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace linearization {

class SingleChannelLinearizationModel;

// "Velmora Measurement Data File", the column line "Step\tLab_L\tLab_A\tLab_B", then one line per step: its
// number counted from 1 and L*, a*, b* with four decimals, separated by tabs. Lines end with a line feed
// except the last.
std::string measurementDataText(const std::vector<documents::CIELab>& labs);

// The process record of a model: version 2, created now (UTC), the process name also as the source file name,
// the model's measurements, switches, curves and iteration. No correction curve leaves `correctionCurveArray`
// out; no original measurements give an empty list. The screen passes its measurement name or "Process".
documents::PDXProcessFile processFileRecord(
    const SingleChannelLinearizationModel& model, const std::string& processName,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The record as the file's bytes (pretty-printed, keys sorted); nothing when it cannot be encoded, as when a
// value is not a finite number.
std::optional<std::string> prettyJSONData(const documents::PDXProcessFile& record);

}  // namespace linearization
