/*
 * Checks the JSON reference that goes with a printed step-wedge chart. A chart and its rendered
 * image go into the writer, and most cases parse the text back and compare fields, so key names,
 * rounding and fixed strings are pinned as a reader of the JSON sees them. One case looks at the
 * raw text, because key order and indentation are lost in parsing. The rest cover rounding by
 * itself, seeds beyond the signed range, an image with fewer cells than the chart, and values that
 * JSON cannot hold.
 */
#include "helper/charts/chart_reference_writer.h"

#include "platform/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace charts;

namespace {

using platform::Json;

// Parses what the writer returns, so malformed output fails here before any field is compared. The
// fixed file name is the one expected later in the image's file list.
Json document(const StepWedgeChart& chart, const ChartImage& image, const std::optional<std::string>& note = {}) {
    return platform::parseJson(ChartReferenceWriter::json(chart, image, "Chart-TEST-v1.tif", note));
}

// Turns a zero-based row and column into an index, relying on patches being stored row by row: in
// a 13-wide grid, row 12 and column 12 give 12 * 13 + 12 = 168.
const Json& patchAt(const Json& doc, std::int64_t row, std::int64_t col) {
    const std::int64_t cells = doc["geometry"]["grid_cells"][0].get<std::int64_t>();
    return doc["patches"][static_cast<std::size_t>(row * cells + col)];
}

TEST(ChartReferenceWriterRounding, EightDecimalsHalvesAwayFromZero) {
    // The comparisons are exact, so the result must be the very double that the eight-decimal
    // literal denotes, not merely one close to it.
    EXPECT_EQ(ChartReferenceWriter::round8(1.0 / 12), 0.08333333);
    EXPECT_EQ(ChartReferenceWriter::round8(0.7), 0.7);
    // In units of the eighth decimal this is -2916666.55, which goes to -2916667. Further down,
    // 2.5e-9 is a quarter unit and vanishes, while 5e-9 is a nominal half and moves away from zero
    // on either side.
    EXPECT_EQ(ChartReferenceWriter::round8(-0.0291666655), -0.02916667);
    EXPECT_EQ(ChartReferenceWriter::round8(2.5e-9), 0.0);
    EXPECT_EQ(ChartReferenceWriter::round8(5e-9), 1e-8);
    EXPECT_EQ(ChartReferenceWriter::round8(-5e-9), -1e-8);
}

TEST(ChartReferenceWriterDocument, DefaultCalibrationChart) {
    const StepWedgeChart chart = StepWedgeChart::calibration("Platinum on Arches");
    const ChartImage image(chart, {"CONDITION MVXGHWNE"});
    const Json doc = document(chart, image, "condition MVXGHWNE");

    EXPECT_EQ(doc["format"], "vlm-calibration-target-reference");
    EXPECT_EQ(doc["version"], 2);
    EXPECT_EQ(doc["generator"]["script"], "PellorLightroom ChartReferenceWriter");
    EXPECT_EQ(doc["generator"]["seed"], 20260812);
    // The seven keys are format, version, generator, geometry, image, wedge and patches; a key
    // added at the top level has to be counted here.
    EXPECT_EQ(doc.size(), 7u);

    const Json& geometry = doc["geometry"];
    EXPECT_EQ(geometry["cell_px"], 50);
    EXPECT_EQ(geometry["grid_cells"], Json::parse("[13, 13]"));
    EXPECT_EQ(geometry["corner_fiducials"]["cells"], Json::parse("[[0,0],[0,12],[12,0],[12,12]]"));
    EXPECT_EQ(geometry["corner_fiducials"]["note"], "black frame drawn inside the cell edges");
    EXPECT_EQ(geometry["normalized"]["anchor"], "the CENTRES of the four corner fiducial cells");
    // Positions are measured between the centres of the corner cells, so 13 cells span 12 pitches
    // and one pitch is 1/12, not 1/13.
    EXPECT_EQ(geometry["normalized"]["cell_pitch_norm"].get<double>(), 0.08333333);
    EXPECT_EQ(geometry["normalized"]["sample_fraction_of_cell"].get<double>(), 0.7);

    const Json& imageInfo = doc["image"];
    EXPECT_EQ(imageInfo["bit_depth"], 8);
    EXPECT_EQ(imageInfo["color"], "grayscale");
    EXPECT_EQ(imageInfo["coordinate_convention"], "origin top-left, x right, y down, row-major");
    EXPECT_EQ(imageInfo["files"], Json::parse("[\"Chart-TEST-v1.tif\"]"));
    EXPECT_EQ(imageInfo["footer_height_px"], 42);
    // 13 cells of 50 px give 650, and the 42 px footer brings the height to 692.
    EXPECT_EQ(imageInfo["height_px"], 692);
    EXPECT_EQ(imageInfo["width_px"], 650);
    EXPECT_EQ(imageInfo["ppi"].get<double>(), 180.0);
    EXPECT_EQ(imageInfo["value_convention"],
              "percent = ink coverage in the POSITIVE target (0% = paper white); dv8 = round(255*(1-percent/100)). "
              "Printed through Lightroom's develop and print stages under a named condition, exactly like a "
              "production image.");

    EXPECT_EQ(doc["wedge"]["name"], "Platinum on Arches");
    EXPECT_EQ(doc["wedge"]["note"], "condition MVXGHWNE");
    EXPECT_EQ(doc["wedge"]["steps"], 51);
    EXPECT_EQ(doc["wedge"]["replicates"], 3);

    // Fatal on a mismatch, because the lookups below index into 13 * 13 = 169 entries.
    ASSERT_EQ(doc["patches"].size(), 169u);
    const Json& origin = patchAt(doc, 0, 0);
    EXPECT_EQ(origin["role"], "corner");
    EXPECT_EQ(origin["note"], "fiducial");
    EXPECT_EQ(origin["dv8"], 255);
    EXPECT_EQ(origin["percent"].get<double>(), 0.0);
    // The origin is the centre of this cell, so its sample area starts at a negative offset: half
    // of 0.7 * 0.08333333 is 0.0291666655, rounded to 0.02916667.
    EXPECT_EQ(origin["sample_rect_norm"], Json::parse("[-0.02916667, -0.02916667, 0.05833333, 0.05833333]"));
    EXPECT_EQ(origin["sample_rect_px"], Json::parse("[7, 7, 35, 35]"));

    const Json& second = patchAt(doc, 0, 1);
    EXPECT_EQ(second["role"], "center");
    EXPECT_EQ(second["note"], "step 13");  // row 0 reads corner, 13, 44, ...
    EXPECT_EQ(second["id"], 1);
    // The last digit shows that the pitch is rounded before it is used: 0.08333333 - 0.0291666655
    // = 0.0541666645 gives 0.05416666, where an exact 1/12 would give 0.05416667.
    EXPECT_EQ(second["sample_rect_norm"][0].get<double>(), 0.05416666);
    EXPECT_EQ(second["sample_rect_norm"][1].get<double>(), -0.02916667);
    EXPECT_EQ(second["sample_rect_px"], Json::parse("[57, 7, 35, 35]"));

    const Json& last = patchAt(doc, 12, 12);
    EXPECT_EQ(last["id"], 168);
    // The rounded pitch is multiplied up as well: 12 * 0.08333333 - 0.0291666655 = 0.9708332945,
    // hence 0.97083329.
    EXPECT_EQ(last["sample_rect_norm"], Json::parse("[0.97083329, 0.97083329, 0.05833333, 0.05833333]"));

    for (std::size_t i = 0; i < doc["patches"].size(); ++i) {
        const Json& patch = doc["patches"][i];
        const StepWedgeChart::Patch& expected = chart.patches()[i];
        EXPECT_EQ(patch["id"], expected.id);
        EXPECT_EQ(patch["row"], expected.row);
        EXPECT_EQ(patch["col"], expected.col);
        EXPECT_EQ(patch["dv8"], expected.dv8);
        EXPECT_EQ(patch.size(), 9u) << "every key, sample_rect_px included";
    }
}

TEST(ChartReferenceWriterDocument, TextIsSortedAndPretty) {
    const StepWedgeChart chart = StepWedgeChart::verification("V");
    const std::string text = ChartReferenceWriter::json(chart, ChartImage(chart), "V.tif");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind("{\n  \"format\": ", 0), 0u) << text.substr(0, 40);
    EXPECT_LT(text.find("\"cell_px\""), text.find("\"corner_fiducials\""));
    EXPECT_LT(text.find("\"sample_rect_norm\""), text.find("\"sample_rect_px\""));
    EXPECT_LT(text.find("\"patches\""), text.find("\"version\""));
    EXPECT_LT(text.find("\"version\""), text.find("\"wedge\""));
}

TEST(ChartReferenceWriterDocument, VerificationChartAndNotes) {
    const StepWedgeChart chart = StepWedgeChart::verification("Check");
    const Json doc = document(chart, ChartImage(chart));
    // 1/7, so the verification grid is 8 cells wide.
    EXPECT_EQ(doc["geometry"]["normalized"]["cell_pitch_norm"].get<double>(), 0.14285714);
    EXPECT_EQ(patchAt(doc, 3, 3)["sample_rect_norm"][2].get<double>(), 0.1);
    EXPECT_TRUE(doc["wedge"]["note"].is_string());
    EXPECT_EQ(doc["wedge"]["note"], "") << "never null";

    // 100/12 percent steps: 8.33333333 for step 1 and 91.66666667 for step 11.
    for (const Json& patch : doc["patches"]) {
        if (patch["note"] == "step 1") {
            EXPECT_EQ(patch["percent"].get<double>(), 8.33333333);
        }
        if (patch["note"] == "step 11") {
            EXPECT_EQ(patch["percent"].get<double>(), 91.66666667);
        }
    }
}

// The 64 bits of the seed are kept and read as signed, so 2^63 becomes the smallest signed value
// and 2^64 - 1 becomes -1. A reader gets the seed back by converting to unsigned.
TEST(ChartReferenceWriterDocument, SeedAboveTwoToTheSixtyThirdIsNegative) {
    const struct {
        std::uint64_t seed;
        std::int64_t written;
    } cases[] = {
        {0, 0},
        {(std::uint64_t{1} << 63) - 1, std::numeric_limits<std::int64_t>::max()},
        {std::uint64_t{1} << 63, std::numeric_limits<std::int64_t>::min()},
        {std::numeric_limits<std::uint64_t>::max(), -1},
    };
    for (const auto& c : cases) {
        const StepWedgeChart chart("Seeded", 2, 1, 0.7, c.seed);
        const Json doc = document(chart, ChartImage(chart));
        EXPECT_TRUE(doc["generator"]["seed"].is_number_integer());
        EXPECT_EQ(doc["generator"]["seed"].get<std::int64_t>(), c.written) << c.seed;
    }
}

TEST(ChartReferenceWriterDocument, PixelRectangleOnlyWhereTheImageHasOne) {
    const StepWedgeChart big = StepWedgeChart::verification("Big");
    const StepWedgeChart small("Small", 2, 1);  // 3 x 3: rectangles for ids 0-8 only
    // The image comes from a different chart on purpose: it has 9 cells, so index 8 is the last
    // with a pixel rectangle and index 9 the first without. The normalized rectangle does not
    // depend on the image.
    const Json doc = document(big, ChartImage(small));
    EXPECT_TRUE(doc["patches"][8].contains("sample_rect_px"));
    EXPECT_FALSE(doc["patches"][9].contains("sample_rect_px"));
    EXPECT_TRUE(doc["patches"][9].contains("sample_rect_norm"));
}

// JSON has no NaN number, and the byte 0xFF never occurs in UTF-8. Both must surface as an
// exception rather than as altered text.
TEST(ChartReferenceWriterDocument, EncoderErrorsReachTheCaller) {
    const StepWedgeChart chart = StepWedgeChart::verification("NaN");
    ChartImage::Style style;
    style.dpi = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(ChartReferenceWriter::json(chart, ChartImage(chart, {}, style), "x.tif"), platform::JsonError);
    const StepWedgeChart badName = StepWedgeChart::verification("bad\xFF");
    EXPECT_THROW(ChartReferenceWriter::json(badName, ChartImage(badName), "x.tif"), platform::JsonError);
}

}  // namespace
