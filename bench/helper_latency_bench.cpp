// How long the Lightroom plug-in waits on pellor-lr. Each command runs as a subprocess, the way the plug-in starts
// it, on the 10,000-state fixture ledger of bench/make_ledger (1,000 conditions x 10 states), against the program
// doing nothing but answering `pellor-lr help`, timed in the same run:
//   - `measure <export> <file> --plugin`: the export of one condition's newest state, a measured file that matches
//     its chart;
//   - `verify <export> <file> --plugin` on the same export and file;
//   - `preflight --plugin`.
// Every run starts from a fresh copy of the fixture (measure and verify add rows), made outside the timing.
// Each command runs 20 times; the counters are medians.
// Counters: <command>_ms (wall, target <= 150 each), help_ms, <command>_vs_help (target <= 20 each), and the
// children's CPU time (user + system) per run, <command>_cpu_ms and help_cpu_ms, which a busy machine inflates
// less than the wall times.
#include "bench/make_ledger.h"

#include "helper/charts/step_wedge_chart.h"
#include "helper/ledger/curve_ledger.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/numbers.h"
#include "platform/tool_runner.h"
#include "shared/documents/pellor_database.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 20;

fs::path builtProgram() {
    std::error_code error;
    const auto self = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return self.parent_path().parent_path() / "bin" / "pellor-lr";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n == 0) return 0;
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A per-patch CGATS file of a plausible process (L* 95 at paper to 15 at full ink) with seeded noise.
std::string measuredFile(const StepWedgeChart& chart) {
    std::mt19937 generator(7);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::string text =
        "CGATS.17\nORIGINATOR\t\"bench\"\nNUMBER_OF_FIELDS\t4\nBEGIN_DATA_FORMAT\n"
        "SAMPLE_ID\tLAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t" +
        std::to_string(chart.patches().size()) + "\nBEGIN_DATA\n";
    for (const auto& patch : chart.patches()) {
        const double x = patch.percent / 100;
        const double lightness = 95.0 - 80.0 * (1.0 - std::pow(1.0 - x, 1.6)) + noise(generator);
        text += std::to_string(patch.id + 1) + "\t" + platform::formatFixed(lightness, 4) + "\t0.0\t0.0\n";
    }
    return text + "END_DATA\n";
}

// The fixture, its measured file and a home for the program, shared by the three benchmarks.
struct Setup {
    Setup() { makeFixture(); }

    void makeFixture() {
        const bench::LedgerFixture made = bench::makeLedger(fixture);
        CurveLedger ledger(fixture.string());
        // Every state has one chart export; take the one of a condition's newest state in the middle of the file.
        const std::int64_t state = made.latestStateIDs.at(made.latestStateIDs.size() / 2);
        const std::vector<SQLRow> rows = ledger.database()->query(
            "SELECT id FROM lightroom_chart_exports WHERE curve_state_id = ?", {SQLValue(state)});
        if (rows.empty()) return;
        exportID = rows.front().integer("id").value_or(0);
        const std::optional<ChartExportRecord> record = ledger.chartExport(exportID);
        const std::optional<CurveStateRecord> curveState = ledger.curveState(state);
        if (!record || !curveState) return;
        const std::optional<ConditionRecord> condition = ledger.condition(curveState->conditionCode);
        if (!condition) return;
        const std::optional<StepWedgeChart> chart = record->rebuiltChart(condition->name);
        if (!chart) return;
        platform::writeFileAtomically(folder.path() / "sheet.txt", measuredFile(*chart));
        ready = true;
    }

    // A copy of the fixture for one run, replacing the previous run's.
    fs::path freshLedger() const {
        const fs::path copy = folder.path() / "run.sqlite";
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(copy.string() + suffix);
        fs::copy_file(fixture, copy);
        for (const char* suffix : {"-wal", "-shm"})
            if (fs::exists(fixture.string() + suffix)) fs::copy_file(fixture.string() + suffix, copy.string() + suffix);
        return copy;
    }

    platform::ToolOptions options() const {
        platform::ToolOptions tool;
        tool.workingDirectory = folder.path();
        tool.environment["HOME"] = (folder.path() / "home").string();
        tool.environment["XDG_DATA_HOME"] = (folder.path() / "data").string();
        tool.environment["XDG_CONFIG_HOME"] = (folder.path() / "config").string();
        tool.environment["TZ"] = "UTC0";
        return tool;
    }

    platform::TemporaryDirectory folder{"helper-latency-bench"};
    fs::path fixture = folder.path() / "fixture.sqlite";
    std::int64_t exportID = 0;
    bool ready = false;
};

Setup& setup() {
    static Setup shared;
    return shared;
}

// User + system CPU time of every waited-for child so far.
double childrenCPUMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) {
        return 1e3 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_usec);
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Timing {
    double wallMs = 0;
    double cpuMs = 0;
};

Timing runOnce(const std::vector<std::string>& argv, const platform::ToolOptions& options, bool& ok,
               const std::string& mustStartWith) {
    const double cpuBefore = childrenCPUMilliseconds();
    const auto start = Clock::now();
    const platform::ToolResult result = platform::runTool(argv, options);
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ok = ok && result.succeeded() && result.standardOutput.starts_with(mustStartWith);
    return {wall, childrenCPUMilliseconds() - cpuBefore};
}

// Runs `arguments` (with --ledger and a fresh fixture copy appended) and `help` alternately, 20 times each.
void commandAgainstHelp(benchmark::State& state, const std::string& name, const std::vector<std::string>& arguments,
                        const std::string& mustStartWith) {
    const fs::path program = builtProgram();
    if (!fs::exists(program)) {
        state.SkipWithError("pellor-lr is not built beside the benchmarks");
        return;
    }
    Setup& shared = setup();
    if (!shared.ready) {
        state.SkipWithError("the fixture ledger has no rebuildable chart export");
        return;
    }
    const platform::ToolOptions options = shared.options();
    std::vector<double> command, commandCPU;
    std::vector<double> help, helpCPU;
    bool ok = true;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            std::vector<std::string> argv = {program.string()};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            argv.push_back("--ledger");
            argv.push_back(shared.freshLedger().string());
            const Timing commandRun = runOnce(argv, options, ok, mustStartWith);
            command.push_back(commandRun.wallMs);
            commandCPU.push_back(commandRun.cpuMs);
            const Timing helpRun = runOnce({program.string(), "help"}, options, ok, "");
            help.push_back(helpRun.wallMs);
            helpCPU.push_back(helpRun.cpuMs);
        }
    }
    if (!ok) {
        state.SkipWithError((name + " or help failed").c_str());
        return;
    }
    const double commandMs = median(command);
    const double helpMs = median(help);
    state.counters[name + "_ms"] = commandMs;
    state.counters["help_ms"] = helpMs;
    state.counters[name + "_vs_help"] = commandMs / helpMs;
    state.counters[name + "_cpu_ms"] = median(commandCPU);
    state.counters["help_cpu_ms"] = median(helpCPU);
    state.counters["budget_ms"] = 150;
}

void BM_HelperLatency_MeasurePlugin(benchmark::State& state) {
    const std::string exportID = std::to_string(setup().exportID);
    // Measure writes its preset beside the measured file, in the bench's own folder.
    commandAgainstHelp(state, "measure", {"measure", exportID, "sheet.txt", "--plugin"}, "condition ");
}
BENCHMARK(BM_HelperLatency_MeasurePlugin)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HelperLatency_VerifyPlugin(benchmark::State& state) {
    const std::string exportID = std::to_string(setup().exportID);
    commandAgainstHelp(state, "verify", {"verify", exportID, "sheet.txt", "--plugin"}, "status=ok\n");
}
BENCHMARK(BM_HelperLatency_VerifyPlugin)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HelperLatency_PreflightPlugin(benchmark::State& state) {
    commandAgainstHelp(state, "preflight", {"preflight", "--plugin"}, "status=ok\n");
}
BENCHMARK(BM_HelperLatency_PreflightPlugin)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
