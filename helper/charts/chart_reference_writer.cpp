/*
 * Builds the JSON patch map of a step-wedge chart from the chart's geometry and the rendered
 * image. json first fixes the rounded cell pitch and sample size, then writes one object per patch
 * with a normalised sampling rectangle and, where the image has one, its pixel rectangle. The
 * finished patch array is moved into the surrounding document, which is encoded as pretty-printed
 * text.
 */
#include "helper/charts/chart_reference_writer.h"

#include "platform/json.h"
#include "platform/numbers.h"

#include <cmath>

namespace charts {

namespace ChartReferenceWriter {

double round8(double x) {
    return std::round(x * 1e8) / 1e8;
}

std::string json(const StepWedgeChart& chart, const ChartImage& image, std::string_view imageFileName,
                 const std::optional<std::string>& note) {
    using platform::Json;
    // Positions are computed from the rounded pitch, the same value written to the document, so a
    // reader multiplying cell numbers by it arrives at the same centres.
    const double pitch = round8(chart.cellPitchNorm());
    const double fraction = round8(chart.sampleFractionOfCell());
    const double side = round8(pitch * fraction);
    // Cell centres lie at whole multiples of the pitch, so half a side is subtracted to reach the
    // rectangle's corner. With pitch 0.1 and fraction 0.5, column 3 gives 0.3 - 0.025 = 0.275, and
    // column 0 starts at -0.025.
    const double halfSide = pitch * fraction * 0.5;
    const std::int64_t cells = chart.cells();

    Json patches = Json::array();
    for (const StepWedgeChart::Patch& patch : chart.patches()) {
        const bool corner = patch.role == StepWedgeChart::Role::corner;
        Json object = {
            {"col", patch.col},
            {"dv8", patch.dv8},
            {"id", patch.id},
            {"note", corner ? std::string("fiducial") : "step " + platform::formatInteger(patch.stepIndex)},
            {"percent", round8(patch.percent)},
            {"role", std::string(rawValue(patch.role))},
            {"row", patch.row},
            {"sample_rect_norm", Json::array({round8(static_cast<double>(patch.col) * pitch - halfSide),
                                              round8(static_cast<double>(patch.row) * pitch - halfSide), side, side})},
        };
        // The image's rectangles are matched by patch id and the first match wins. A patch without
        // one is still written, only without the sample_rect_px key.
        for (const ChartImage::PatchRect& rect : image.sampleRects()) {
            if (rect.patchID != patch.id) continue;
            object["sample_rect_px"] = Json::array({rect.x, rect.y, rect.width, rect.height});
            break;
        }
        patches.push_back(std::move(object));
    }

    // A chart with no cells gets a cell_px of 0 instead of a division by zero. Cells count from 0,
    // so the far corners are at cells - 1. An absent note is written as an empty string, which
    // keeps the key present.
    const Json document = {
        {"format", std::string(format)},
        {"generator",
         {{"script", "PellorLightroom ChartReferenceWriter"}, {"seed", static_cast<std::int64_t>(chart.seed())}}},
        {"geometry",
         {
             {"cell_px", cells > 0 ? image.width() / cells : 0},
             {"corner_fiducials",
              {{"cells", Json::array({Json::array({0, 0}), Json::array({std::int64_t{0}, cells - 1}),
                                      Json::array({cells - 1, std::int64_t{0}}), Json::array({cells - 1, cells - 1})})},
               {"note", "black frame drawn inside the cell edges"}}},
             {"grid_cells", Json::array({cells, cells})},
             {"normalized",
              {{"anchor", "the CENTRES of the four corner fiducial cells"},
               {"cell_pitch_norm", pitch},
               {"sample_fraction_of_cell", fraction}}},
         }},
        {"image",
         {
             {"bit_depth", 8},
             {"color", "grayscale"},
             {"coordinate_convention", "origin top-left, x right, y down, row-major"},
             {"files", Json::array({std::string(imageFileName)})},
             {"footer_height_px", image.footerHeight()},
             {"height_px", image.height()},
             {"ppi", image.dpi()},
             {"value_convention",
              "percent = ink coverage in the POSITIVE target (0% = paper white); dv8 = round(255*(1-percent/100)). "
              "Printed through Lightroom's develop and print stages under a named condition, exactly like a "
              "production image."},
             {"width_px", image.width()},
         }},
        {"patches", std::move(patches)},
        {"version", version},
        {"wedge",
         {{"name", chart.name()},
          {"note", note.value_or(std::string())},
          {"replicates", chart.replicates()},
          {"steps", chart.steps()}}},
    };
    return platform::encodeJson(document, {.style = platform::JsonStyle::pretty});
}

}  // namespace ChartReferenceWriter

}  // namespace charts
