// The patch map that travels with every step-wedge chart: a JSON document saying which image it describes,
// how the grid and fiducials lie, and for every patch its role, tone, device value and where to sample it,
// in normalised chart coordinates and in image pixels. The calibration-target reader reads it back.
#pragma once

#include "helper/charts/chart_image.h"
#include "helper/charts/step_wedge_chart.h"

#include <optional>
#include <string>
#include <string_view>

namespace charts {

namespace ChartReferenceWriter {

inline constexpr std::string_view format = "vlm-calibration-target-reference";
inline constexpr int version = 2;
inline constexpr int decimalPlaces = 8;

// x rounded to 8 decimals, halves away from zero.
double round8(double x);

// The document's UTF-8 text: sorted keys, pretty-printed. Throws platform::JsonError when the JSON writer
// refuses a value (a non-finite resolution, text that is not UTF-8).
std::string json(const StepWedgeChart& chart, const ChartImage& image, std::string_view imageFileName,
                 const std::optional<std::string>& note = std::nullopt);

}  // namespace ChartReferenceWriter

}  // namespace charts
