// A measured step wedge is read from whatever file the user names: any bytes, in any encoding, must either give
// a chart whose steps and report hold together or fail with the chart's own error.
#include "helper/charts/measured_chart.h"

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace charts;

namespace {

std::filesystem::path measurementFile() {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("measured-chart-fuzz-" + std::to_string(::getpid()) + ".txt");
    return file;
}

// Small charts, so that short inputs can match their patch and step counts.
const StepWedgeChart& chart(std::uint8_t choice) {
    static const StepWedgeChart charts[] = {StepWedgeChart("two", 2, 1), StepWedgeChart("three", 3, 2),
                                            StepWedgeChart::verification("verification")};
    return charts[choice % 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte chooses the chart; the rest is the file.
    if (size == 0) return 0;
    {
        std::ofstream out(measurementFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
    }
    try {
        const MeasuredChart measured = MeasuredChart::readContentsOf(measurementFile(), chart(data[0]));
        if (static_cast<std::int64_t>(measured.steps.size()) != measured.chart.steps()) std::abort();
        for (std::size_t i = 0; i < measured.steps.size(); ++i) {
            const StepReading& step = measured.steps[i];
            if (step.readings.empty()) std::abort();
            if (i > 0 && measured.join == MeasuredChart::Join::perPatch && step.input < measured.steps[i - 1].input)
                std::abort();
        }
        (void)measured.range();
        (void)measured.noiseFloor();
        (void)measured.report();
    } catch (const MeasuredChart::ReadError&) {
    }
    return 0;
}
