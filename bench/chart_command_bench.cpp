// The chart command at A4 width and 720 ppi (--cell-pixels 458 --dpi 720: 5954 x 5996 pixels, 107 MB of RGB),
// run in-process against memcpy of an RGB buffer of that size and coreutils' sha256sum of the TIFF it wrote, both
// measured in the same run.
//
// Counters: command_ms (target: <= 1000), paint_tiff_ms and paint_tiff_vs_memcpy (painting + rgb + TIFF
// assembly; target <= 10), command_vs_sha256sum (target <= 4), and the digest throughputs ours_sha256_MBps and
// sha256sum_MBps; write_ms and ours_sha256_ms show where the rest of the command's time goes.
#include "bench/baseline.h"
#include "bench/targets.h"
#include "helper/charts/chart_image.h"
#include "helper/charts/chart_tiff_writer.h"
#include "helper/charts/step_wedge_chart.h"
#include "helper/cli/commands.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/tool_runner.h"
#include "shared/documents/content_hash.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace charts;
using namespace documents;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the command line inside this process, with the program name put first as in a real argv.
// Both output streams go to local buffers that are dropped on return, so the exit code is all the
// caller learns: 0 for success.
int runCommand(const std::vector<std::string>& arguments, const std::filesystem::path& home) {
    std::vector<std::string> argv = {"pellor-lr"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::ostringstream out;
    std::ostringstream err;
    cli::CommandContext context(argv, out, err);
    context.home = home;
    return cli::runProgram(context);
}

// Each iteration times five stages one after another and adds each to its own sum; the sums become
// means and ratios only after the loop. The stages depend on order: sha256sum reads the TIFF the
// command has just written, while our digest and the plain write reuse the file assembled in
// memory.
void BM_ChartCommand_A4At720ppi(benchmark::State& state) {
    if (bench::skipWithoutTools(state, {"sha256sum"})) return;
    platform::TemporaryDirectory folder("chart-bench");
    const auto ledger = (folder.path() / "ledger.sqlite").string();
    const auto out = folder.path() / "charts";
    platform::RootPaths roots = platform::Roots::current();
    roots.sRGBProfileCandidates = {"/usr/share/color/argyll/ref/sRGB.icm"};
    platform::Roots::set(roots);
    // The condition must be in the ledger before a chart can be asked for. Its id is not passed
    // here, yet the chart command and the footer name MVXGHWNE, so a change to these arguments
    // must keep the three in step.
    if (runCommand({"condition", "--name", "Platinum on Arches", "--printer", "Studio 1", "--process", "platinum",
                    "--ledger", ledger},
                   folder.path()) != 0) {
        state.SkipWithError("could not record the condition");
        return;
    }
    const std::vector<std::string> chart = {"chart", "MVXGHWNE", "--cell-pixels", "458",      "--dpi",
                                            "720",   "--out",    out.string(),    "--ledger", ledger};
    // Must match the name the chart command gives its output, or sha256sum finds no file and the
    // benchmark is skipped.
    const auto tiffPath = out / "Chart-MVXGHWNE-v1.tif";

    // Wedge, cell size and resolution repeat the command's arguments, so the paint stage measures
    // comparable work without the ledger and file handling.
    const StepWedgeChart wedge = StepWedgeChart::calibration("Platinum on Arches");
    ChartImage::Style style;
    style.cellPixels = 458;
    style.dpi = 720;
    const std::vector<std::string> footer = {"CONDITION MVXGHWNE  -  CURVE V1  -  2026-08-12  -  PLATINUM ON ARCHES"};
    const std::string profile = platform::readFile("/usr/share/color/argyll/ref/sRGB.icm");

    double command = 0, paint = 0, copy = 0, sha256sum = 0, ours = 0, write = 0;
    std::size_t tiffBytes = 0, rgbBytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (runCommand(chart, folder.path()) != 0) {
            state.SkipWithError("the chart command failed");
            return;
        }
        command += millisecondsSince(start);

        // Laying out the image counts as painting too; the pixels are painted by the callback,
        // straight into the span the writer hands it.
        start = Clock::now();
        const ChartImage image(wedge, footer, style);
        const std::string file = TIFFWriter::rgb(image.width(), image.height(), 720, profile,
                                                 [&image](std::span<std::uint8_t> pixels) { image.writeRGB(pixels); });
        paint += millisecondsSince(start);
        benchmark::DoNotOptimize(file.data());
        tiffBytes = file.size();
        rgbBytes = static_cast<std::size_t>(image.width() * image.height() * 3);

        // Filling both buffers before the clock starts keeps first-touch page faults out of the
        // memcpy time.
        std::vector<unsigned char> source(rgbBytes, 0x5a), target(rgbBytes);
        start = Clock::now();
        std::memcpy(target.data(), source.data(), rgbBytes);
        benchmark::ClobberMemory();
        copy += millisecondsSince(start);

        // This time includes starting the process and reading the file, whereas our digest below
        // runs on bytes already in memory.
        start = Clock::now();
        const auto tool = platform::runTool({"sha256sum", tiffPath.string()});
        sha256sum += millisecondsSince(start);
        if (!tool.succeeded()) {
            state.SkipWithError("sha256sum failed");
            return;
        }

        start = Clock::now();
        benchmark::DoNotOptimize(ContentHash::sha256(file));
        ours += millisecondsSince(start);

        start = Clock::now();
        platform::writeFileAtomically(folder.path() / "copy.tif", file);
        write += millisecondsSince(start);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["command_ms"] = command / n;
    state.counters["paint_tiff_ms"] = paint / n;
    state.counters["memcpy_ms"] = copy / n;
    state.counters["sha256sum_ms"] = sha256sum / n;
    // Both sums cover the same iterations, so n cancels: 500 ms over 100 ms gives 5, as the means
    // 100 and 20 would.
    state.counters["paint_tiff_vs_memcpy"] = paint / copy;
    state.counters["command_vs_sha256sum"] = command / sha256sum;
    // Total bytes over total seconds: 107.1 MB hashed 5 times in 1000 ms gives 535.5 MB/s.
    state.counters["ours_sha256_MBps"] = static_cast<double>(tiffBytes) * n / (ours / 1000) / 1e6;
    state.counters["sha256sum_MBps"] = static_cast<double>(tiffBytes) * n / (sha256sum / 1000) / 1e6;
    state.counters["write_ms"] = write / n;
    state.counters["ours_sha256_ms"] = ours / n;
    state.counters["rgb_MB"] = static_cast<double>(rgbBytes) / 1e6;
    state.counters["threads"] = 1;
    // Targets refer to counters by name, so each name must match one set above.
    bench::targetAtMost(state, "command_ms", 1000);
    bench::targetAtMost(state, "paint_tiff_vs_memcpy", 10);
    bench::targetAtMost(state, "command_vs_sha256sum", 4);
    platform::Roots::reset();
}
// The fixed count stops the library from choosing its own number of iterations for so slow a body.
BENCHMARK(BM_ChartCommand_A4At720ppi)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
