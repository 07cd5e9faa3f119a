// Chart sheet rasters against filling one sheet buffer, measured in the same run.
//
// The worked plan (letter, i1Pro 3, 10 x 10 mm patches at 360 dpi: one 3068 x 3954 sheet, 36 MB of RGB) and a
// 1,300-patch plan (four such sheets) are rendered; the baseline is memset plus memcpy of one sheet's bytes.
// Counters: render_vs_fill (per sheet; target <= 4, which catches per-pixel clipping in the inner loops) and
// tiff_vs_memcpy (TIFFWriter::sheet of one sheet against the memcpy alone; target <= 2). Both baselines run in
// buffers already touched. A rendered sheet and a TIFF file are new memory, whose first touch costs far more
// than the copy on virtual machines, so the same ratios are also given against the same work done into a new
// buffer (render_vs_fresh_fill, tiff_vs_fresh_memcpy).
#include "bench/targets.h"
#include "helper/charts/chart_raster.h"
#include "helper/charts/chart_tiff_writer.h"
#include "helper/charts/huge_pages.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace charts;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<ChartRaster::PatchColour> patchList(std::int64_t count) {
    std::vector<ChartRaster::PatchColour> list;
    for (std::int64_t i = 0; i < count; ++i) list.push_back({i * 37 % 256, i * 11 % 256, i * 5 % 256});
    return list;
}

void BM_ChartRaster(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    const auto plan = ChartSheetPlanner::plan(count, InstrumentGeometry::i1Pro3, PageSize::letter, 10, 10);
    const auto patches = patchList(count);
    ChartRaster::Style style;
    style.legendLines = {"SHEET {SHEET} OF {SHEETS}  -  I1PRO 3  -  10 X 10 MM"};
    const ChartRaster::Metrics size = ChartRaster::metrics(plan, style);
    const auto bytes = static_cast<std::size_t>(size.widthPx * size.heightPx * 3);
    std::vector<unsigned char> source(bytes, 0x5a), target(bytes, 0);

    double render = 0, fill = 0, copy = 0, tiff = 0, freshFill = 0, freshCopy = 0;
    std::size_t sheets = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::memset(target.data(), 0xff, bytes);
        benchmark::ClobberMemory();
        const double memsetMs = millisecondsSince(start);
        start = Clock::now();
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
        const double memcpyMs = millisecondsSince(start);
        fill += memsetMs + memcpyMs;
        copy += memcpyMs;

        start = Clock::now();
        {
            std::vector<unsigned char> fresh;
            fresh.reserve(bytes);
            charts_memory::adviseHugePages(fresh.data(), bytes);
            fresh.resize(bytes, 0xff);
            std::memcpy(fresh.data(), source.data(), bytes);
            benchmark::DoNotOptimize(fresh.data());
            benchmark::ClobberMemory();
            freshFill += millisecondsSince(start);
        }
        start = Clock::now();
        {
            std::string fresh;
            fresh.reserve(bytes);
            charts_memory::adviseHugePages(fresh.data(), bytes);
            fresh.append(reinterpret_cast<const char*>(source.data()), bytes);
            benchmark::DoNotOptimize(fresh.data());
            benchmark::ClobberMemory();
            freshCopy += millisecondsSince(start);
        }

        start = Clock::now();
        const std::vector<ChartRaster::Sheet> drawn = ChartRaster::render(patches, plan, style);
        render += millisecondsSince(start);
        sheets = drawn.size();
        benchmark::DoNotOptimize(drawn.data());

        start = Clock::now();
        const std::string file = TIFFWriter::sheet(drawn.front());
        tiff += millisecondsSince(start);
        benchmark::DoNotOptimize(file.data());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["sheets"] = static_cast<double>(sheets);
    state.counters["render_ms_per_sheet"] = render / n / static_cast<double>(sheets);
    state.counters["fill_ms"] = fill / n;
    state.counters["render_vs_fill"] = render / static_cast<double>(sheets) / fill;
    state.counters["tiff_ms"] = tiff / n;
    state.counters["tiff_vs_memcpy"] = tiff / copy;
    state.counters["render_vs_fresh_fill"] = render / static_cast<double>(sheets) / freshFill;
    state.counters["tiff_vs_fresh_memcpy"] = tiff / freshCopy;
    state.counters["sheet_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "render_vs_fill", 4);
    bench::targetAtMost(state, "tiff_vs_memcpy", 2);
}
BENCHMARK(BM_ChartRaster)->Arg(100)->Arg(1300)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
