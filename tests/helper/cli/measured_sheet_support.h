// Shared by the tests of the commands that read a measured sheet back (measure, verify): a real ledger in a
// temporary folder, a condition and its printed charts made by the commands themselves, measured files written
// as CGATS from a model process, and in-process runs with a fixed clock.
#pragma once

#include "helper/charts/step_wedge_chart.h"
#include "helper/cli/commands.h"
#include "helper/ledger/curve_ledger.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/numbers.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace measured_sheets {

namespace fs = std::filesystem;

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

// 2026-08-12 12:00 UTC.
inline const std::chrono::system_clock::time_point noon{std::chrono::seconds(1786536000)};

// L* of the model process at ink fraction x.
inline double modelLightness(double x) {
    return 95.0 - 80.0 * (1.0 - std::pow(1.0 - x, 1.6));
}

// A CGATS file with one L* per sample, a and b zero.
inline std::string cgats(const std::vector<double>& lightness) {
    std::string text =
        "CGATS.17\nORIGINATOR\t\"test\"\nNUMBER_OF_FIELDS\t4\nBEGIN_DATA_FORMAT\n"
        "SAMPLE_ID\tLAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t" +
        std::to_string(lightness.size()) + "\nBEGIN_DATA\n";
    for (std::size_t k = 0; k < lightness.size(); ++k)
        text += std::to_string(k + 1) + "\t" + platform::formatFixed(lightness[k], 4) + "\t0.0\t0.0\n";
    return text + "END_DATA\n";
}

// Runs SQL on the ledger file with foreign keys off, bypassing the ledger's own code.
inline void rawSQL(const fs::path& ledger, const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(ledger.c_str(), &raw), SQLITE_OK);
    char* message = nullptr;
    const int result = sqlite3_exec(raw, ("PRAGMA foreign_keys=OFF;" + sql).c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(raw);
    ASSERT_EQ(result, SQLITE_OK) << text;
}

// Each test gets a home, a working folder and a ledger file of its own.
class LedgerSheetTest : public testing::Test {
protected:
    LedgerSheetTest() {
        platform::RootPaths roots = platform::Roots::current();
        roots.sRGBProfileCandidates = {home.home() / "missing.icc"};
        platform::Roots::set(roots);
    }

    Outcome run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "pellor-lr");
        std::ostringstream output;
        std::ostringstream errors;
        cli::CommandContext context(arguments, output, errors);
        context.home = home.home();
        context.cwd = work.path();
        context.clock = [] { return noon; };
        const int status = cli::runProgram(context);
        return {output.str(), errors.str(), status};
    }

    // Any command with the test's ledger last.
    Outcome withLedger(std::vector<std::string> arguments) {
        arguments.push_back("--ledger");
        arguments.push_back(ledgerPath.string());
        return run(arguments);
    }

    // Records "Platinum on Arches" (MVXGHWNE) and prints its chart; the export is number 1.
    void conditionAndChart(bool negative = false) {
        std::vector<std::string> arguments = {"condition", "--name",  "Platinum on Arches", "--printer", "Studio 1",
                                              "--process", "platinum"};
        if (negative) arguments.push_back("--negative");
        ASSERT_EQ(withLedger(arguments).status, 0);
        ASSERT_EQ(ledger().latestCurveState(code)->orientation,
                  negative ? ledger::ProcessOrientation::negative : ledger::ProcessOrientation::positive);
        chartOnce();
    }

    // A calibration chart, or a verification wedge, of the condition's latest curve.
    void chartOnce(bool verify = false) {
        std::vector<std::string> arguments = {"chart", code, "--out", "charts"};
        if (verify) arguments.push_back("--verify");
        const Outcome charted = withLedger(arguments);
        ASSERT_EQ(charted.status, 0) << charted.err;
    }

    charts::StepWedgeChart rebuilt(std::int64_t exportID = 1) {
        return *ledger().chartExport(exportID)->rebuiltChart("Platinum on Arches");
    }

    // A per-patch file of a process (default the model) with seeded noise.
    fs::path perPatchFile(const std::string& name, double sigma = 0.3,
                          const std::function<double(double)>& process = modelLightness, std::int64_t exportID = 1) {
        std::mt19937 generator(11);
        std::normal_distribution<double> noise(0.0, sigma);
        std::vector<double> values;
        const charts::StepWedgeChart chart = rebuilt(exportID);
        for (const auto& patch : chart.patches())
            values.push_back(process(patch.percent / 100) + (sigma > 0 ? noise(generator) : 0.0));
        const fs::path file = work.path() / name;
        platform::writeFileAtomically(file, cgats(values));
        return file;
    }

    // One already-averaged reading per tonal value.
    fs::path perStepFile(const std::string& name, const std::function<double(double)>& process = modelLightness,
                         std::int64_t exportID = 1) {
        std::vector<double> values;
        for (const auto& step : rebuilt(exportID).uniqueSteps()) values.push_back(process(step.percent / 100));
        const fs::path file = work.path() / name;
        platform::writeFileAtomically(file, cgats(values));
        return file;
    }

    ::ledger::CurveLedger ledger() { return ::ledger::CurveLedger(ledgerPath.string()); }

    std::int64_t measurementCount() {
        std::int64_t count = 0;
        while (ledger().measurement(count + 1)) ++count;
        return count;
    }

    testing_support::IsolatedHome home;
    testing_support::ScopedEnv zone{"TZ", "UTC0"};
    platform::TemporaryDirectory work{"measured-sheet"};
    fs::path ledgerPath = work.path() / "ledger.sqlite";
    const std::string code = "MVXGHWNE";
};

}  // namespace measured_sheets
