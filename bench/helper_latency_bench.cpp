// How long the Lightroom plug-in waits on pellor-lr. Every one of its 14 commands runs as a subprocess, the way the
// plug-in starts it, against the program doing nothing but answering `pellor-lr help`, timed in the same run:
//   preset, proof and import of a saved process file; negative-preset and capture-preset; probe into a new
//   folder; read-ramp of the probe's ramp; identify of the values read back; and on the 10,000-state fixture ledger
//   of bench/make_ledger (1,000 conditions x 10 states): chart, measure and verify (the export of one condition's
//   newest state and a measured file that matches its chart), condition, history (the list of conditions, and one
//   condition's lineage) and preflight.
// Commands that write the ledger get a fresh copy of the fixture each run, made outside the timing; commands that
// write files get a folder of their own. Measure, verify and preflight run in plug-in mode as the plug-in starts
// them. Each command runs 20 times; the counters are medians.
// The commands that only read the ledger (preflight, history, history_list) also run beside the sqlite3
// command-line tool answering the same question from the same copy of the ledger: one process that opens the file
// and reads the same rows and columns (the texts' lengths are taken, so their pages are read), timed in the same
// run, alternately.
// Counters: <command>_ms (wall, target <= 150 each, <= 50 for the commands that only read the ledger), help_ms,
// <command>_vs_help (target <= 20 each), threads (the pellor-lr children size their pools alike), and the
// children's CPU time (user + system) per run, <command>_cpu_ms and help_cpu_ms, which a busy machine inflates
// less than the wall times; for the readers also sqlite3_ms, sqlite3_cpu_ms and <command>_vs_sqlite3.
#include "bench/make_ledger.h"
#include "bench/targets.h"

#include "helper/charts/step_wedge_chart.h"
#include "helper/ledger/curve_ledger.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/imaging/parallel.h"
#include "platform/numbers.h"
#include "platform/tool_runner.h"
#include "shared/documents/pellor_database.h"
#include "shared/documents/process_file.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace charts;
using namespace documents;
using namespace ledger;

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
        code = curveState->conditionCode;
        // A saved process file, as the application writes it.
        PDXProcessFile process;
        process.version = 2;
        process.correctionCurveType = "negative";
        process.avgWindowSize = 3;
        process.desampleFactor = 1.0;
        std::vector<double> correction;
        for (int i = 0; i < 256; ++i) correction.push_back(100 * std::pow(i / 255.0, 0.8));
        process.correctionCurveArray = correction;
        std::vector<CIELab> measured, target;
        for (int i = 0; i < 21; ++i) {
            measured.emplace_back(95.0 - 4.3 * i, 0.5 + 0.05 * i, 3.0 - 0.1 * i);
            target.emplace_back(95.0 - 4.3 * i, 0.0, 0.0);
        }
        process.originalMeasurements = measured;
        process.smoothedMeasurements = measured;
        process.targetCIELab = target;
        platform::writeFileAtomically(folder.path() / "process.pdx", process.encodedDocument());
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
        // Lightroom's presets folder, where capture-preset installs (it refuses to make Lightroom's folders).
        std::error_code error;
        fs::create_directories(folder.path() / "home/Library/Application Support/Adobe/CameraRaw/Settings", error);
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
    std::string code;
    bool ready = false;
    int runs = 0;  // numbers the folders of commands that write files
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
    std::string failure;  // the first line of standard error of a failed run
};

Timing runOnce(const std::vector<std::string>& argv, const platform::ToolOptions& options, bool& ok,
               const std::string& mustStartWith) {
    const double cpuBefore = childrenCPUMilliseconds();
    const auto start = Clock::now();
    const platform::ToolResult result = platform::runTool(argv, options);
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const bool succeeded = result.succeeded() && result.standardOutput.starts_with(mustStartWith);
    ok = ok && succeeded;
    std::string failure;
    if (!succeeded) failure = (result.standardError + result.error + result.standardOutput).substr(0, 200);
    return {wall, childrenCPUMilliseconds() - cpuBefore, failure};
}

// One command of the table: its arguments for a run (numbered, so writers get a folder of their own), whether it
// takes the ledger, and how its standard output must start.
struct Command {
    std::string name;
    std::function<std::vector<std::string>(Setup&, int run)> arguments;
    bool ledger = false;
    std::string mustStartWith;
    // Reads the ledger without writing it: the tighter budget.
    bool readOnly = false;
    // For a reader: the select with which the sqlite3 tool answers the same question.
    std::function<std::string(Setup&)> baselineSQL = nullptr;
};

// The sqlite3 command-line tool, when it is installed.
std::optional<fs::path> sqliteTool() {
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const fs::path tool = fs::path(folder) / "sqlite3";
        if (fs::exists(tool)) return tool;
    }
    return std::nullopt;
}

// Runs the command (with --ledger and a fresh fixture copy appended when it takes the ledger) and `help`
// alternately, 20 times each.
void commandAgainstHelp(benchmark::State& state, const Command& command) {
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
    std::vector<double> commandMs, commandCPU;
    std::vector<double> help, helpCPU;
    std::vector<double> sqlite, sqliteCPU;
    const std::optional<fs::path> sqlite3 = command.baselineSQL ? sqliteTool() : std::nullopt;
    bool ok = true;
    std::string failure;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            std::vector<std::string> argv = {program.string()};
            const auto arguments = command.arguments(shared, ++shared.runs);
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            if (command.ledger) {
                argv.push_back("--ledger");
                argv.push_back(shared.freshLedger().string());
            }
            const bool before = ok;
            const Timing commandRun = runOnce(argv, options, ok, command.mustStartWith);
            if (before && !ok) failure = command.name + " failed: " + commandRun.failure;
            commandMs.push_back(commandRun.wallMs);
            commandCPU.push_back(commandRun.cpuMs);
            const Timing helpRun = runOnce({program.string(), "help"}, options, ok, "");
            help.push_back(helpRun.wallMs);
            helpCPU.push_back(helpRun.cpuMs);
            if (sqlite3) {
                const bool baselineBefore = ok;
                const Timing baseline = runOnce(
                    {sqlite3->string(), "-readonly", argv.back(), command.baselineSQL(shared)}, options, ok, "");
                if (baselineBefore && !ok) failure = "sqlite3 failed: " + baseline.failure;
                sqlite.push_back(baseline.wallMs);
                sqliteCPU.push_back(baseline.cpuMs);
            }
        }
    }
    if (!ok) {
        state.SkipWithError((failure.empty() ? "help failed" : failure).c_str());
        return;
    }
    const double ms = median(commandMs);
    const double helpMs = median(help);
    state.counters[command.name + "_ms"] = ms;
    state.counters["help_ms"] = helpMs;
    state.counters[command.name + "_vs_help"] = ms / helpMs;
    state.counters[command.name + "_cpu_ms"] = median(commandCPU);
    state.counters["help_cpu_ms"] = median(helpCPU);
    if (sqlite3) {
        state.counters["sqlite3_ms"] = median(sqlite);
        state.counters["sqlite3_cpu_ms"] = median(sqliteCPU);
        state.counters[command.name + "_vs_sqlite3"] = ms / median(sqlite);
    }
    const double budget = command.readOnly ? 50 : 150;
    state.counters["budget_ms"] = budget;
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtMost(state, command.name + "_ms", budget);
    bench::targetAtMost(state, command.name + "_vs_help", 20);
}

// The 14 commands, in the order of the program's command table.
std::vector<Command> commands() {
    auto folder = [](const char* stem, int run) { return std::string(stem) + "-" + std::to_string(run); };
    // preset and proof write into a folder that exists: it is made before the run.
    auto made = [](const char* stem, int run) {
        const std::string name = std::string(stem) + "-" + std::to_string(run);
        std::error_code error;
        fs::create_directories(setup().folder.path() / name, error);
        return name;
    };
    return {
        {"preset", [made](Setup&, int run) { return std::vector<std::string>{"preset", "process.pdx", "--out", made("preset", run)}; },
         false, ""},
        {"probe", [folder](Setup&, int run) { return std::vector<std::string>{"probe", folder("probe", run)}; }, false, ""},
        {"identify", [](Setup&, int) { return std::vector<std::string>{"identify", "Pellor Probe 04", "ramp-values.txt"}; },
         false, ""},
        {"chart",
         [folder](Setup& s, int run) { return std::vector<std::string>{"chart", s.code, "--out", folder("chart", run)}; }, true, ""},
        {"proof", [made](Setup&, int run) { return std::vector<std::string>{"proof", "process.pdx", "--out", made("proof", run)}; },
         false, ""},
        {"import",
         [folder](Setup&, int run) { return std::vector<std::string>{"import", "process.pdx", "--out", folder("import", run)}; },
         false, ""},
        {"capture_preset", [](Setup&, int) { return std::vector<std::string>{"capture-preset", "--install"}; }, false, ""},
        {"negative_preset",
         [folder](Setup&, int run) { return std::vector<std::string>{"negative-preset", "--out", folder("negative", run)}; }, false,
         ""},
        {"measure",
         [](Setup& s, int) {
             return std::vector<std::string>{"measure", std::to_string(s.exportID), "sheet.txt", "--plugin"};
         },
         true, "condition "},
        {"verify",
         [](Setup& s, int) {
             return std::vector<std::string>{"verify", std::to_string(s.exportID), "sheet.txt", "--plugin"};
         },
         true, "status=ok\n"},
        {"preflight", [](Setup&, int) { return std::vector<std::string>{"preflight", "--plugin"}; }, true, "status=ok\n",
         true,
         [](Setup&) {
             return std::string(
                 "SELECT count(*), sum(length(identity) + length(name) + length(fields_json)) "
                 "FROM lightroom_conditions");
         }},
        {"read_ramp",
         [folder](Setup&, int run) {
             return std::vector<std::string>{"read-ramp", "ramp/probe-ramp-256.tif", "--out", folder("values", run) + ".txt"};
         },
         false, ""},
        {"condition",
         [folder](Setup&, int run) { return std::vector<std::string>{"condition", "--name", folder("Bench condition", run)}; },
         true, ""},
        {"history", [](Setup& s, int) { return std::vector<std::string>{"history", s.code}; }, true, "", true,
         [](Setup& s) {
             // The condition, then its lineage from the newest state back along parent_id.
             return "SELECT code, name, fields_json FROM lightroom_conditions WHERE code = '" + s.code +
                    "';\n"
                    "WITH RECURSIVE chain(id) AS (\n"
                    "  SELECT id FROM (SELECT id FROM lightroom_curve_states WHERE condition_code = '" + s.code +
                    "' ORDER BY version DESC LIMIT 1)\n"
                    "  UNION ALL SELECT s.parent_id FROM lightroom_curve_states AS s JOIN chain ON s.id = chain.id\n"
                    "  WHERE s.parent_id IS NOT NULL)\n"
                    "SELECT s.version, length(s.samples_json), length(s.points_json), s.origin, s.note\n"
                    "FROM chain JOIN lightroom_curve_states AS s ON s.id = chain.id;";
         }},
        {"history_list", [](Setup&, int) { return std::vector<std::string>{"history"}; }, true, "1000 conditions", true,
         [](Setup&) {
             // Every condition with its latest state, whose texts are read whole; unsorted, which only spares the
             // baseline work.
             return std::string(
                 "SELECT c.code, c.name, length(c.fields_json), s.version, length(s.samples_json),\n"
                 "       length(s.points_json), s.origin\n"
                 "FROM lightroom_conditions AS c LEFT JOIN lightroom_curve_states AS s ON s.id =\n"
                 "  (SELECT id FROM lightroom_curve_states WHERE condition_code = c.code ORDER BY version DESC LIMIT 1);");
         }},
    };
}

// The probe's ramp and the values read back from it, which read-ramp and identify start from.
bool prepareProbeInputs() {
    Setup& shared = setup();
    const fs::path program = builtProgram();
    if (!shared.ready || !fs::exists(program)) return false;
    const platform::ToolOptions options = shared.options();
    if (fs::exists(shared.folder.path() / "ramp-values.txt")) return true;
    const auto probe = platform::runTool({program.string(), "probe", "ramp"}, options);
    const auto values = platform::runTool(
        {program.string(), "read-ramp", "ramp/probe-ramp-256.tif", "--out", "ramp-values.txt"}, options);
    return probe.succeeded() && values.succeeded();
}

const bool registered = [] {
    for (const Command& command : commands()) {
        benchmark::RegisterBenchmark(("BM_HelperLatency/" + command.name).c_str(),
                                     [command](benchmark::State& state) {
                                         if (!prepareProbeInputs()) {
                                             state.SkipWithError("could not prepare the probe's ramp");
                                             return;
                                         }
                                         commandAgainstHelp(state, command);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return true;
}();

}  // namespace
