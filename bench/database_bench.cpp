// 100,000 inserts through PellorDatabase::run inside one transaction, against the same prepare, bind, step and
// finalize loop written directly on the SQLite C API, on a connection with the same settings, in the same run.
//
// Counters: time_ratio = wrapper time / C API time (target: <= 1.3).
#include "shared/documents/pellor_database.h"

#include "bench/targets.h"
#include "platform/files.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>

using namespace documents;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 100'000;
constexpr const char* kInsert = "INSERT INTO readings(step, lightness, label) VALUES (?, ?, ?)";
constexpr const char* kSchema =
    "CREATE TABLE readings(id INTEGER PRIMARY KEY, step INTEGER, lightness REAL, label TEXT)";

// Labels cycle through "patch 0" to "patch 20", so row 21 gets "patch 0" again. Both sides build
// the label inside their timed loop and so share its cost.
std::string labelFor(int row) {
    return "patch " + std::to_string(row % 21);
}

void rawExec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
}

// Lightness falls from 100.0 at row 0 to 0.001 at row 99,999. The values must stay the same as in
// the C API loop, or the two sides would store different data.
void insertWithWrapper(PellorDatabase& db) {
    db.transaction([&] {
        for (int row = 0; row < kRows; ++row) db.run(kInsert, {row, 100.0 - row * 1e-3, labelFor(row)});
    });
}

void insertWithCAPI(sqlite3* db) {
    // IMMEDIATE takes the write lock here rather than at the first insert.
    rawExec(db, "BEGIN IMMEDIATE");
    for (int row = 0; row < kRows; ++row) {
        sqlite3_stmt* statement = nullptr;
        // Prepared anew for each row on purpose: reusing one statement would make the baseline
        // cheaper than the loop it stands for.
        sqlite3_prepare_v2(db, kInsert, -1, &statement, nullptr);
        const std::string label = labelFor(row);
        sqlite3_bind_int64(statement, 1, row);
        sqlite3_bind_double(statement, 2, 100.0 - row * 1e-3);
        // SQLITE_TRANSIENT makes SQLite copy the text during the bind, so the statement doesn't
        // depend on the lifetime of label.
        sqlite3_bind_text(statement, 3, label.data(), static_cast<int>(label.size()), SQLITE_TRANSIENT);
        // An INSERT returns no rows, so success is SQLITE_DONE, not SQLITE_ROW.
        if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_finalize(statement);
    }
    rawExec(db, "COMMIT");
}

void BM_Database_RunInsertsVsCAPI_100k(benchmark::State& state) {
    platform::TemporaryDirectory folder("db-bench");
    PellorDatabase wrapper((folder.path() / "wrapper.sqlite").string());
    wrapper.execute(kSchema);

    sqlite3* raw = nullptr;
    sqlite3_open_v2((folder.path() / "raw.sqlite").c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // WAL mode is stored in the database file, but the other three settings belong to the
    // connection and must be made on this one. Keep them equal to the wrapper's, or the ratio
    // compares settings instead of code.
    rawExec(raw,
            "PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;"
            "PRAGMA synchronous = NORMAL;");
    rawExec(raw, kSchema);

    Clock::duration ours{}, baseline{};
    for (auto _ : state) {
        // Alternate the order so neither side always runs on a warmer cache.
        const bool wrapperFirst = state.iterations() % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            const auto start = Clock::now();
            // Whichever value wrapperFirst has, each side runs once per pass: when it is true,
            // side 0 is the wrapper and side 1 the C API.
            if ((side == 0) == wrapperFirst) {
                insertWithWrapper(wrapper);
                ours += Clock::now() - start;
            } else {
                insertWithCAPI(raw);
                baseline += Clock::now() - start;
            }
        }
        // Emptying both tables keeps every pass inserting into an empty table. The two sums have
        // already stopped; the pause keeps the deletes out of the framework's own time as well.
        state.PauseTiming();
        wrapper.execute("DELETE FROM readings");
        rawExec(raw, "DELETE FROM readings");
        state.ResumeTiming();
    }
    sqlite3_close_v2(raw);

    const double oursSeconds = std::chrono::duration<double>(ours).count();
    const double baselineSeconds = std::chrono::duration<double>(baseline).count();
    const double inserts = static_cast<double>(kRows) * static_cast<double>(state.iterations());
    state.counters["wrapper_inserts_per_s"] = inserts / oursSeconds;
    state.counters["capi_inserts_per_s"] = inserts / baselineSeconds;
    // Above 1 the wrapper is slower: 1.2 s against 1.0 s gives 1.2, within the target.
    state.counters["time_ratio"] = oursSeconds / baselineSeconds;
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "time_ratio", 1.3);
}
BENCHMARK(BM_Database_RunInsertsVsCAPI_100k)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
