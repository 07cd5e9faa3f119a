// The curve ledger against the raw SQLite C API with one prepared statement, in the same run, on ledgers written
// by bench/make_ledger:
//   - lineage of a 10,000-state chain vs 10,000 raw SELECTs by id reading the same columns (target <= 2x);
//   - allConditions of 1,000 conditions vs the same look-ups through one prepared SELECT by code (target <= 3x);
//   - insertCurveState vs a bare INSERT inside BEGIN IMMEDIATE ... COMMIT (target <= 2x);
//   - `pellor-lr history` on the 1,000-condition ledger as a subprocess, wall time (budget 150 ms), beside the
//     program's start-up alone (`pellor-lr --help`).
// Counters: time_ratio = ledger time / raw time; wall_ms for the command; each with its target_max_ counter.
#include "bench/make_ledger.h"
#include "bench/targets.h"

#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/curve_ledger.h"
#include "platform/files.h"
#include "platform/tool_runner.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

using namespace ledger;

// The ledger's private insertion, reached through the class its header names as the friend of benchmarks and
// tests.
namespace ledger {

class CurveLedgerInternals {
public:
    // Takes the samples and points as text that is already encoded, so a timed call does not
    // include building the JSON. Fields not set here, such as the parent, keep the defaults of
    // NewState. The result is the second half of the pair that insertCurveState returns.
    static std::int64_t insertIdentityState(CurveLedger& ledger, const std::string& code, const std::string& samples,
                                            const std::string& points, double createdAt) {
        CurveLedger::NewState state;
        state.conditionCode = code;
        state.createdAt = createdAt;
        state.samplesJSON = samples;
        state.pointsJSON = points;
        return ledger.insertCurveState(state).second;
    }
};

}  // namespace ledger

namespace {

using Clock = std::chrono::steady_clock;

// The baseline's own connection, separate from the ledger's. It owns the handle but not the
// statements it prepares: whoever calls prepare must finalize the result.
struct RawConnection {
    explicit RawConnection(const std::filesystem::path& path) {
        // SQLITE_OPEN_CREATE is left out, so a missing file is an error and not a new empty
        // database. The fixture must therefore be written before this is constructed.
        if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.string());
        // WAL mode is stored in the file, while the other three settings hold for this connection
        // alone. With WAL and NORMAL a commit does not wait for a sync of the log, so the baseline
        // inserts are not dominated by the disk.
        exec(
            "PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;"
            "PRAGMA synchronous = NORMAL;");
    }
    // sqlite3_close_v2 accepts a null handle and, if a statement is still open, puts off the real
    // close until that statement is finalized.
    ~RawConnection() { sqlite3_close_v2(handle); }
    void exec(const char* sql) {
        if (sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(handle));
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(handle));
        return statement;
    }
    sqlite3* handle = nullptr;
};

// Touches every column of the current row the way a reader would: texts and their lengths, numbers.
std::size_t readColumns(sqlite3_stmt* statement) {
    // A checksum to keep the reads alive, not a row size: text adds its length, an integer its
    // lowest bit, and a float or NULL nothing. A row of 'abc', 7 and 1.5 gives 3 + 1 + 0 = 4.
    std::size_t bytes = 0;
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        switch (sqlite3_column_type(statement, column)) {
            case SQLITE_TEXT:
                // The text is fetched before its length, so that sqlite3_column_bytes reports the
                // UTF-8 form just produced.
                benchmark::DoNotOptimize(sqlite3_column_text(statement, column));
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
                break;
            case SQLITE_INTEGER:
                bytes += static_cast<std::size_t>(sqlite3_column_int64(statement, column) & 1);
                break;
            case SQLITE_FLOAT:
                benchmark::DoNotOptimize(sqlite3_column_double(statement, column));
                break;
            default:
                break;
        }
    }
    return bytes;
}

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

void BM_Ledger_LineageOf10000VsRawSelectsByID(benchmark::State& state) {
    platform::TemporaryDirectory folder("ledger-bench");
    const auto path = folder.path() / "chain.sqlite";
    // One condition with 10,000 states makes a single chain, so latestStateIDs has one entry and
    // its front is the newest state, where both walks begin.
    const bench::LedgerFixture fixture = bench::makeLedger(path, {1, 10000});
    CurveLedger ledger(path.string());
    RawConnection raw(path);
    sqlite3_stmt* byID = raw.prepare(
        "SELECT id, condition_code, version, parent_id, created_at,\n"
        "       samples_json, points_json, preset_uuid, origin, note, range_lightness, orientation\n"
        "FROM lightroom_curve_states WHERE id = ?");

    // Both sums run over all iterations, so time_ratio compares total with total and is not a mean
    // of separate ratios.
    Clock::duration ours{}, baseline{};
    for (auto _ : state) {
        auto start = Clock::now();
        const auto chain = ledger.lineage(fixture.latestStateIDs.front());
        ours += Clock::now() - start;
        // SkipWithError marks the benchmark as failed but does not leave the loop body, so the raw
        // walk below still runs in this iteration. The chain itself is destroyed at the end of the
        // body, outside both timed spans.
        if (chain.size() != 10000) state.SkipWithError("the chain is not 10,000 states long");

        start = Clock::now();
        std::size_t rows = 0;
        std::int64_t next = fixture.latestStateIDs.front();
        // Zero ends the walk, as the fixture's generated row ids start at 1. The ids go from child
        // to parent, for example 3, 2, 1, and then 0 for the first state.
        while (next != 0) {
            // A statement that has been stepped must be reset before it is bound again, otherwise
            // the bind fails with SQLITE_MISUSE.
            sqlite3_reset(byID);
            sqlite3_bind_int64(byID, 1, next);
            if (sqlite3_step(byID) != SQLITE_ROW) break;
            benchmark::DoNotOptimize(readColumns(byID));
            // Column 3 is parent_id by its place in the SELECT above, so a change to the column
            // list must be carried over here. NULL, the parent of the first state, becomes 0.
            next = sqlite3_column_type(byID, 3) == SQLITE_INTEGER ? sqlite3_column_int64(byID, 3) : 0;
            ++rows;
        }
        baseline += Clock::now() - start;
        if (rows != 10000) state.SkipWithError("the raw walk did not find 10,000 states");
    }
    sqlite3_finalize(byID);
    state.counters["time_ratio"] = seconds(ours) / seconds(baseline);
    // Mean per iteration: 0.1 s over 5 iterations is 1e3 * 0.1 / 5 = 20 ms.
    state.counters["ledger_ms"] = 1e3 * seconds(ours) / static_cast<double>(state.iterations());
    bench::targetAtMost(state, "time_ratio", 2);
}
// The time in the benchmark's own row covers the ledger and the raw walk together, so the counters
// are the figures to read.
BENCHMARK(BM_Ledger_LineageOf10000VsRawSelectsByID)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Ledger_AllConditionsVsRawSelectsByCode(benchmark::State& state) {
    platform::TemporaryDirectory folder("ledger-bench");
    const auto path = folder.path() / "fixture.sqlite";
    bench::makeLedger(path);
    CurveLedger ledger(path.string());
    RawConnection raw(path);
    // This outer statement stays on its row while byCode is reset and run for that row, so the two
    // have to be separate statements.
    sqlite3_stmt* codes = raw.prepare("SELECT code FROM lightroom_conditions ORDER BY created_at, code");
    sqlite3_stmt* byCode =
        raw.prepare("SELECT code, identity, name, created_at, fields_json FROM lightroom_conditions WHERE code = ?");

    Clock::duration ours{}, baseline{};
    for (auto _ : state) {
        auto start = Clock::now();
        const auto all = ledger.allConditions();
        ours += Clock::now() - start;
        if (all.size() != 1000) state.SkipWithError("expected 1,000 conditions");

        start = Clock::now();
        std::size_t found = 0;
        sqlite3_reset(codes);
        while (sqlite3_step(codes) == SQLITE_ROW) {
            sqlite3_reset(byCode);
            // SQLITE_TRANSIENT makes SQLite copy the code. The pointer belongs to the current row
            // of codes and goes stale at its next step, while the binding stays in byCode.
            sqlite3_bind_text(byCode, 1, reinterpret_cast<const char*>(sqlite3_column_text(codes, 0)),
                              sqlite3_column_bytes(codes, 0), SQLITE_TRANSIENT);
            if (sqlite3_step(byCode) == SQLITE_ROW) {
                benchmark::DoNotOptimize(readColumns(byCode));
                ++found;
            }
        }
        baseline += Clock::now() - start;
        if (found != 1000) state.SkipWithError("the raw look-ups did not find 1,000 conditions");
    }
    sqlite3_finalize(codes);
    sqlite3_finalize(byCode);
    state.counters["time_ratio"] = seconds(ours) / seconds(baseline);
    state.counters["ledger_ms"] = 1e3 * seconds(ours) / static_cast<double>(state.iterations());
    bench::targetAtMost(state, "time_ratio", 3);
}
BENCHMARK(BM_Ledger_AllConditionsVsRawSelectsByCode)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Ledger_InsertCurveStateVsBareInsert(benchmark::State& state) {
    constexpr int kInserts = 2000;
    platform::TemporaryDirectory folder("ledger-bench");
    // Each side writes to its own file. Both files start from the same one-state fixture and grow
    // by 2,000 rows per iteration, so neither side works on a larger table than the other.
    const auto oursPath = folder.path() / "ours.sqlite";
    const auto rawPath = folder.path() / "raw.sqlite";
    const bench::LedgerFixture oursFixture = bench::makeLedger(oursPath, {1, 1});
    const bench::LedgerFixture rawFixture = bench::makeLedger(rawPath, {1, 1});
    CurveLedger ledger(oursPath.string());
    RawConnection raw(rawPath);
    sqlite3_stmt* insert = raw.prepare(
        "INSERT INTO lightroom_curve_states\n"
        "    (condition_code, version, parent_id, created_at,\n"
        "     samples_json, points_json, preset_uuid, origin, note, range_lightness, orientation)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Encoded once before the clock starts, and the same two strings go to both sides.
    const std::string samples = LedgerColumns::encodeSamples(SampledCorrectionCurve::identity(256));
    const std::string points = LedgerColumns::encodePoints(PointCurve::identity(AdobeCameraRaw::curveGrid));

    Clock::duration ours{}, baseline{};
    // The fixture already holds version 1, so the first raw insert is version 2. The counter lives
    // outside the loop and runs on across iterations, ending at 10,001 after five of them.
    std::int64_t rawVersion = 1;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kInserts; ++i)
            CurveLedgerInternals::insertIdentityState(ledger, oursFixture.codes.front(), samples, points, 1.0 * i);
        ours += Clock::now() - start;

        start = Clock::now();
        for (int i = 0; i < kInserts; ++i) {
            // sqlite3_exec compiles its text on each call, so the baseline pays for parsing BEGIN
            // and COMMIT every time although the INSERT is prepared once.
            raw.exec("BEGIN IMMEDIATE");
            sqlite3_reset(insert);
            sqlite3_bind_text(insert, 1, rawFixture.codes.front().c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, ++rawVersion);
            sqlite3_bind_null(insert, 3);
            sqlite3_bind_double(insert, 4, 1.0 * i);
            // The two long texts are copied on each bind, whereas the literals below are bound as
            // SQLITE_STATIC because they outlive the statement.
            sqlite3_bind_text(insert, 5, samples.data(), static_cast<int>(samples.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 6, points.data(), static_cast<int>(points.size()), SQLITE_TRANSIENT);
            sqlite3_bind_null(insert, 7);
            sqlite3_bind_text(insert, 8, "identity", -1, SQLITE_STATIC);
            sqlite3_bind_null(insert, 9);
            sqlite3_bind_null(insert, 10);
            sqlite3_bind_text(insert, 11, "positive", -1, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(raw.handle));
            benchmark::DoNotOptimize(sqlite3_last_insert_rowid(raw.handle));
            raw.exec("COMMIT");
        }
        baseline += Clock::now() - start;
    }
    sqlite3_finalize(insert);
    state.counters["time_ratio"] = seconds(ours) / seconds(baseline);
    // Microseconds per single insert: 0.5 s over 5 iterations of 2,000 inserts is 1e6 * 0.5 /
    // 10,000 = 50.
    state.counters["ledger_us_per_insert"] = 1e6 * seconds(ours) / (static_cast<double>(state.iterations()) * kInserts);
    bench::targetAtMost(state, "time_ratio", 2);
}
BENCHMARK(BM_Ledger_InsertCurveStateVsBareInsert)->Unit(benchmark::kMillisecond)->Iterations(5);

// Finds the command relative to the running binary and not the working directory: build/bench/x
// leads to build/bin/pellor-lr. If the link cannot be read the path is empty, which the caller's
// exists check treats as not built.
std::filesystem::path builtProgram() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return self.parent_path().parent_path() / "bin" / "pellor-lr";
}

void BM_Ledger_HistoryCommandWallTime(benchmark::State& state) {
    const auto program = builtProgram();
    if (!std::filesystem::exists(program)) {
        state.SkipWithError("pellor-lr is not built beside the benchmarks");
        return;
    }
    platform::TemporaryDirectory folder("ledger-bench");
    const auto path = folder.path() / "fixture.sqlite";
    bench::makeLedger(path);
    platform::ToolOptions options;
    // Fixes the child's time zone, so local time conversions do not depend on the machine's
    // settings.
    options.environment["TZ"] = "UTC0";

    Clock::duration command{}, startup{};
    for (auto _ : state) {
        auto start = Clock::now();
        const auto history = platform::runTool({program.string(), "history", "--ledger", path.string()}, options);
        command += Clock::now() - start;
        // The expected count is the default number of conditions in LedgerShape, so changing that
        // default means changing this text too.
        if (!history.succeeded() || !history.standardOutput.starts_with("1000 conditions on record:"))
            state.SkipWithError("history did not list the fixture");

        start = Clock::now();
        const auto help = platform::runTool({program.string(), "--help"}, options);
        // Start-up is measured separately but not subtracted: with wall_ms at 60 and startup_ms at
        // 10, about 50 ms went into the history itself.
        startup += Clock::now() - start;
        if (!help.succeeded()) state.SkipWithError("pellor-lr --help failed");
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = 1e3 * seconds(command) / runs;
    state.counters["startup_ms"] = 1e3 * seconds(startup) / runs;
    // Repeats the limit given to targetAtMost on the next line, so the two numbers must change
    // together.
    state.counters["budget_ms"] = 150;
    bench::targetAtMost(state, "wall_ms", 150);
}
BENCHMARK(BM_Ledger_HistoryCommandWallTime)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
