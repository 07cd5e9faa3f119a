// Makes the test charts the application ships in its resources folder "TestCharts": two gray step wedges (21
// and 51 steps) as 16-bit grayscale TIFFs and an ink-separation target as a 16-bit RGB TIFF, each beside a
// CGATS reference file naming every patch (A1, A2, … by strip and position) with the 8-bit device value printed
// on it. The tones come from the step-wedge code, the strips from the chart raster, so the shipped charts
// follow the same rules as the charts the helper prints. Every 16-bit value is an 8-bit value times 257: the
// reference's device values are exact.
//
// Run by the build with the output folder as its one argument; the same inputs always give the same files.
#include "helper/charts/chart_raster.h"
#include "helper/charts/chart_sheet_planner.h"
#include "helper/charts/step_wedge_chart.h"

#include "platform/files.h"
#include "platform/imaging/image.h"
#include "platform/imaging/image_files.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

using namespace charts;

namespace {

constexpr double chartDPI = 180;
constexpr double patchMM = 10;

struct PatchEntry {
    std::string name;  // strip letter + 1-based position
    int device = 0;    // 0 … 255, 255 = paper
};

// One sheet of `columns` patches per strip and `rows` strips, with room for two legend lines.
ChartSheetPlanner::Plan plan(std::int64_t columns, std::int64_t rows) {
    ChartSheetPlanner::Plan plan;
    plan.columns = columns;
    plan.rows = rows;
    plan.patchesPerSheet = columns * rows;
    plan.sheets = 1;
    plan.patchesOnLastSheet = plan.patchesPerSheet;
    plan.patchWidthMM = patchMM;
    plan.patchHeightMM = patchMM;
    plan.sideMarginMM = 6;
    plan.topMarginMM = 6;
    plan.bottomMarginMM = 16;
    plan.rowSeparatorMM = 1;
    return plan;
}

std::string patchName(std::int64_t index, std::int64_t columns) {
    return std::string(1, static_cast<char>('A' + index / columns)) + std::to_string(index % columns + 1);
}

// The sheet's 8-bit pixels widened to 16 bits: gray from the red sample, or all three samples.
imaging::Image widened(const ChartRaster::Sheet& sheet, bool gray) {
    const auto format = gray ? imaging::PixelFormat::gray16() : imaging::PixelFormat::rgb16();
    auto made = imaging::Image::create(static_cast<int>(sheet.widthPx), static_cast<int>(sheet.heightPx), format,
                                       imaging::ColorTag::device());
    if (!made) throw std::runtime_error("cannot allocate a " + std::to_string(sheet.widthPx) + " x " +
                                        std::to_string(sheet.heightPx) + " chart");
    imaging::Image image = std::move(*made);
    image.setResolution(imaging::Resolution{sheet.dpi, sheet.dpi});
    for (int y = 0; y < image.height(); ++y) {
        auto* row = image.rowAs<std::uint16_t>(y);
        const std::uint8_t* source = sheet.pixels.data() + static_cast<std::size_t>(y) * sheet.widthPx * 3;
        for (int x = 0; x < image.width(); ++x) {
            if (gray) {
                row[x] = static_cast<std::uint16_t>(source[x * 3] * 257);
            } else {
                for (int c = 0; c < 3; ++c) row[x * 3 + c] = static_cast<std::uint16_t>(source[x * 3 + c] * 257);
            }
        }
    }
    return image;
}

std::string reference(const std::string& title, const std::vector<PatchEntry>& patches, bool gray) {
    std::string text = "CGATS.17\nORIGINATOR \"PellorDN\"\nDESCRIPTOR \"" + title + "\"\n";
    text += gray ? "NUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\nSAMPLE_ID SAMPLE_NAME GRAY\nEND_DATA_FORMAT\n"
                 : "NUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\nSAMPLE_ID SAMPLE_NAME RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n";
    text += "NUMBER_OF_SETS " + std::to_string(patches.size()) + "\nBEGIN_DATA\n";
    for (std::size_t i = 0; i < patches.size(); ++i) {
        const std::string value = std::to_string(patches[i].device);
        text += std::to_string(i + 1) + " " + patches[i].name + " " + value;
        if (!gray) text += " " + value + " " + value;
        text += "\n";
    }
    return text + "END_DATA\n";
}

void write(const std::filesystem::path& folder, const std::string& title, const ChartRaster::Sheet& sheet,
           const std::vector<PatchEntry>& patches, bool gray) {
    imaging::TiffWriteOptions options;
    options.compression = imaging::TiffCompression::deflate;
    options.embedProfile = false;  // device values: printed as they stand
    const auto status = imaging::writeTIFF(folder / (title + ".tif"), widened(sheet, gray), options);
    if (!status) throw std::runtime_error(status.error().message);
    platform::writeFileAtomically(folder / (title + "-reference.cgats"), reference(title, patches, gray));
}

// A gray wedge of `steps` evenly spaced tones from paper to full ink, in `rows` strips.
void makeWedge(const std::filesystem::path& folder, std::int64_t steps, std::int64_t rows) {
    const std::string title = std::to_string(steps) + "-Step Gray Wedge";
    const StepWedgeChart chart(title, steps, 1);
    std::vector<ChartRaster::PatchColour> colours;
    std::vector<PatchEntry> patches;
    const std::int64_t columns = steps / rows;
    for (const auto& step : chart.uniqueSteps()) {
        colours.push_back({step.dv8, step.dv8, step.dv8});
        patches.push_back({patchName(static_cast<std::int64_t>(patches.size()), columns), static_cast<int>(step.dv8)});
    }
    ChartRaster::Style style;
    style.dpi = chartDPI;
    style.legendLines = {title, "Strips A-" + std::string(1, static_cast<char>('A' + rows - 1)) + ", patches 1-" +
                                    std::to_string(columns)};
    const auto sheets = ChartRaster::render(colours, plan(columns, rows), style);
    write(folder, title, sheets.at(0), patches, true);
}

// One strip per ink channel (A … H), each an 11-step ramp from paper to full ink: in the RIP's calibration
// mode each strip's values go straight to one ink.
void makeInkSeparationTarget(const std::filesystem::path& folder) {
    constexpr std::int64_t inks = 8;
    const StepWedgeChart ramp("ramp", 11, 1);
    const std::string title = "Ink Separation Target 8x11";
    std::vector<ChartRaster::PatchColour> colours;
    std::vector<PatchEntry> patches;
    for (std::int64_t ink = 0; ink < inks; ++ink) {
        for (const auto& step : ramp.uniqueSteps()) {
            colours.push_back({step.dv8, step.dv8, step.dv8});
            patches.push_back({patchName(static_cast<std::int64_t>(patches.size()), 11), static_cast<int>(step.dv8)});
        }
    }
    ChartRaster::Style style;
    style.dpi = chartDPI;
    style.legendLines = {title, "Strips A-H: one ink each, 0 to 100 percent"};
    const auto sheets = ChartRaster::render(colours, plan(11, inks), style);
    write(folder, title, sheets.at(0), patches, false);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argc > 0 ? argv[0] : "pellor_make_test_charts");
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        platform::createDirectories(folder);
        makeWedge(folder, 21, 3);
        makeWedge(folder, 51, 3);
        makeInkSeparationTarget(folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
