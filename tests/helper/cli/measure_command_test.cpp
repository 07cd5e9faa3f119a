// The measure command in-process against a real ledger: condition, chart, a measured file made from a model
// process, and measure; the rows it records, the preset it writes, its reports, its refusals (which must leave
// no measurement behind), and the loop run over a simulated print for both orientations.
#include "helper/charts/step_wedge_chart.h"
#include "helper/cli/commands.h"
#include "helper/cli/xmp_preset_reader.h"
#include "helper/ledger/curve_ledger.h"
#include "helper/ledger/curve_reduction.h"
#include "helper/ledger/point_curve_interpolation.h"
#include "helper/ledger/response_solver.h"
#include "ledger_command_support.h"
#include "measured_sheet_support.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/numbers.h"
#include "shared/documents/content_hash.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace charts;
using namespace cli;
using namespace documents;
using namespace ledger;

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using measured_sheets::cgats;
using measured_sheets::Outcome;

class MeasureCommand : public measured_sheets::LedgerSheetTest {};

TEST_F(MeasureCommand, OneTurnRecordsTheMeasurementAndTheNextVersion) {
    conditionAndChart();
    const fs::path file = perPatchFile("sheet one.txt");
    const Outcome outcome = withLedger({"measure", "1", "sheet one.txt"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");

    CurveLedger records = ledger();
    const std::optional<CurveStateRecord> v2 = records.latestCurveState(code);
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->version, 2);
    EXPECT_EQ(v2->origin, CurveStateRecord::Origin::refined);
    EXPECT_EQ(v2->parentID, records.chartExport(1)->curveStateID);
    EXPECT_EQ(v2->note, "solved from sheet one.txt");
    ASSERT_TRUE(v2->rangeInLightness);
    EXPECT_NEAR(*v2->rangeInLightness, 80.0, 1.5);

    const std::optional<MeasurementRecord> measurement = records.measurement(1);
    ASSERT_TRUE(measurement);
    EXPECT_EQ(measurement->chartExportID, 1);
    EXPECT_EQ(measurement->solvedStateID, v2->id);
    EXPECT_EQ(measurement->note, "sheet one.txt");
    EXPECT_EQ(measurement->measurementIdentity, ContentHash::sha256(platform::readFile(file)));

    const fs::path preset = work.path() / "Platinum on Arches v2.xmp";
    ASSERT_TRUE(fs::exists(preset));
    const ParsedPreset parsed = XMPPresetReader::read(preset);
    EXPECT_EQ(parsed.group(), "PellorDN");
    EXPECT_EQ(parsed.name(), "Platinum on Arches v2");
    EXPECT_EQ(parsed.textFields.at("crs:Description"),
              "condition MVXGHWNE  -  curve v2  -  2026-08-12  -  Platinum on Arches");

    EXPECT_THAT(outcome.out, StartsWith("condition MVXGHWNE — Platinum on Arches\n"
                                        "chart export 1, printed with curve v1\n\n  Read 51 tonal values from 169 "
                                        "readings."));
    EXPECT_THAT(outcome.out, HasSubstr("\n  new curve      v2, "));
    EXPECT_THAT(outcome.out, HasSubstr(" of an 8-bit step at worst\n"));
    EXPECT_THAT(outcome.out, HasSubstr("\nwrote " + preset.string() +
                                       "\n\nPrint a fresh chart to check the result:\n"
                                       "  pellor-lr chart MVXGHWNE\n"));
    EXPECT_THAT(outcome.out, Not(HasSubstr("Restart Lightroom")));

    // The same file again: a second measurement and v3, refined from the chart's own state again.
    ASSERT_EQ(withLedger({"measure", "1", "sheet one.txt"}).status, 0);
    const std::optional<CurveStateRecord> v3 = ledger().latestCurveState(code);
    EXPECT_EQ(v3->version, 3);
    EXPECT_EQ(v3->parentID, v2->parentID);
    EXPECT_EQ(ledger().measurement(2)->solvedStateID, v3->id);
}

TEST_F(MeasureCommand, PluginReportFollowsTheProseBlock) {
    conditionAndChart();
    perPatchFile("sheet.cgats");
    const Outcome outcome = withLedger({"measure", "1", "sheet.cgats", "--plugin", "--out", "presets"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::size_t reportStart = outcome.out.find("\nstatus=ok\n");
    ASSERT_NE(reportStart, std::string::npos) << outcome.out;
    EXPECT_THAT(outcome.out.substr(0, reportStart), StartsWith("condition MVXGHWNE — Platinum on Arches\n"));
    EXPECT_THAT(outcome.out, Not(HasSubstr("wrote ")));

    const PluginReport::Report report = PluginReport::decode(outcome.out.substr(reportStart + 1));
    using PluginReport::Key;
    EXPECT_EQ(report.at(Key::status), "ok");
    EXPECT_EQ(report.at(Key::conditionCode), code);
    EXPECT_EQ(report.at(Key::conditionName), "Platinum on Arches");
    EXPECT_EQ(report.at(Key::curveVersion), "2");
    EXPECT_EQ(report.at(Key::chartExport), "1");
    EXPECT_EQ(report.at(Key::presetPath), (work.path() / "presets" / "Platinum on Arches v2.xmp").string());
    EXPECT_EQ(report.at(Key::presetName), "Platinum on Arches v2");
    EXPECT_TRUE(fs::exists(report.at(Key::presetPath)));
    EXPECT_THAT(report.at(Key::report), HasSubstr("Read 51 tonal values from 169 readings."));
    EXPECT_THAT(report.at(Key::report), HasSubstr("\nThe uncorrected print was off aim"));
    EXPECT_TRUE(platform::parseInteger(report.at(Key::controlPoints)));
    EXPECT_TRUE(platform::parseDouble(report.at(Key::fitInEightBitSteps)));
    EXPECT_TRUE(platform::parseDouble(report.at(Key::noiseFloor))) << report.at(Key::noiseFloor);
    EXPECT_EQ(report.size(), 11u);
}

TEST_F(MeasureCommand, PerStepFileHasNoNoiseFloorAndNoSmoothing) {
    conditionAndChart();
    perStepFile("averaged.txt");
    const Outcome outcome = withLedger({"measure", "1", "averaged.txt", "--plugin"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("Nothing was smoothed: this file reports one reading per tonal value, "));
    EXPECT_THAT(outcome.out, HasSubstr("\nnoiseFloor=\n"));
}

TEST_F(MeasureCommand, ProseTailFollowsTheDeviationAndInstall) {
    conditionAndChart();
    // A process that is already linear needs no correction: converged.
    perPatchFile("linear.txt", 0, [](double x) { return 95.0 - 80.0 * x; });
    const Outcome converged = withLedger({"measure", "1", "linear.txt", "--install", "--points", "+8"});
    ASSERT_EQ(converged.status, 0) << converged.err;
    const fs::path installed = AdobeCameraRaw::userPresetsFolder(home.home()) / "Platinum on Arches v2.xmp";
    EXPECT_TRUE(fs::exists(installed));
    EXPECT_THAT(converged.out, HasSubstr("wrote " + installed.string() +
                                         "\n\nThe print was already within two percent of aim before this correction.\n"
                                         "You are converged — print a verification wedge rather than another chart.\n"
                                         "\nRestart Lightroom to see the new preset.\n"));

    // Density in capitals selects the density aim, which a linear-lightness print misses.
    const Outcome density = withLedger({"measure", "1", "linear.txt", "--aim", "Density", "--points", "1.5"});
    ASSERT_EQ(density.status, 0) << density.err;
    EXPECT_THAT(density.out, HasSubstr("Print a fresh chart to check the result:\n  pellor-lr chart MVXGHWNE\n"));
    EXPECT_TRUE(fs::exists(work.path() / "Platinum on Arches v3.xmp"));
}

TEST_F(MeasureCommand, RefusalsLeaveNoMeasurement) {
    conditionAndChart();
    perPatchFile("sheet.txt");
    platform::writeFileAtomically(work.path() / "short.txt", cgats({90, 50, 10}));
    std::vector<double> blank(169, 92.0);
    platform::writeFileAtomically(work.path() / "blank.txt", cgats(blank));
    platform::writeFileAtomically(work.path() / "not-a-folder", "x");

    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"12x", "sheet.txt"}, "12x is not a chart export number"},
        {{"+-1", "sheet.txt"}, "+-1 is not a chart export number"},
        {{"99999999999999999999", "sheet.txt"}, "99999999999999999999 is not a chart export number"},
        {{"1", "sheet.txt", "--aim", "Contrast"}, "aim must be \"lightness\" or \"density\", not \"Contrast\""},
        {{"7", "sheet.txt"}, "chart export 7 is not on record"},
        {{"+1", "short.txt"},
         "the file holds 3 readings, but this chart has 169 patches and 51 tonal values. Either the file is from a "
         "different chart, or only part of the sheet was measured."},
        {{"1", "blank.txt"},
         "the sheet covers only 0.00 L* from paper to full ink, which is not enough to solve a curve against. "
         "Usually the sheet did not develop, or the wrong area was measured."},
        {{"1", "missing.txt"}, "the measurement file could not be read: "},
    };
    for (const bool plugin : {false, true}) {
        for (const Case& c : cases) {
            std::vector<std::string> arguments = {"measure"};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            if (plugin) arguments.push_back("--plugin");
            const Outcome outcome = withLedger(arguments);
            EXPECT_EQ(outcome.status, 1) << c.error;
            EXPECT_THAT(outcome.err, StartsWith("error: " + c.error)) << c.error;
            EXPECT_EQ(outcome.out, "") << c.error;
        }
    }
    EXPECT_EQ(measurementCount(), 0);

    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"measure", "1"}, {"measure", "1", "--plugin"}}) {
        const Outcome tooFew = run(arguments);
        EXPECT_EQ(tooFew.status, 1);
        EXPECT_EQ(tooFew.err,
                  "error: which chart export, and which measurement file? Run `pellor-lr history "
                  "<code>` to find the export.\n");
        EXPECT_EQ(tooFew.out, "");
    }

    // The ledger option is read after the positionals, so ahead of them it is taken as the export.
    const Outcome early = run({"measure", "--ledger", ledgerPath.string(), "1", "sheet.txt"});
    EXPECT_EQ(early.status, 1);
    EXPECT_EQ(early.err, "error: --ledger is not a chart export number\n");
}

TEST_F(MeasureCommand, APresetThatCannotBeWrittenLeavesTheLedgerAsItWas) {
    conditionAndChart();
    perPatchFile("sheet.txt");
    ASSERT_EQ(withLedger({"measure", "1", "sheet.txt"}).status, 0);
    // The tests run as root, who writes into a read-only folder regardless; no one can write below a regular
    // file, so the preset folder is put there.
    platform::writeFileAtomically(work.path() / "not-a-folder", "x");
    const std::string before = ledger_commands::everyRow(ledgerPath);
    ASSERT_THAT(before, HasSubstr("table lightroom_measurements\n"));

    for (const bool plugin : {false, true}) {
        std::vector<std::string> arguments = {"measure", "1", "sheet.txt", "--out", "not-a-folder/inside"};
        if (plugin) arguments.push_back("--plugin");
        const Outcome unwritable = withLedger(arguments);
        EXPECT_EQ(unwritable.status, 1);
        EXPECT_EQ(unwritable.out, "");
        EXPECT_EQ(unwritable.err, "error: could not write the preset: write failed for " +
                                      (work.path() / "not-a-folder/inside/Platinum on Arches v3.xmp").string() +
                                      ": Not a directory. Nothing was recorded in the ledger.\n");
        EXPECT_EQ(ledger_commands::everyRow(ledgerPath), before) << "plugin " << plugin;
    }
    EXPECT_FALSE(fs::exists(work.path() / "Platinum on Arches v3.xmp"));

    // The next turn that can write its preset takes the version the failed ones could not, and its preset exists.
    const Outcome written = withLedger({"measure", "1", "sheet.txt"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(ledger().latestCurveState(code)->version, 3);
    EXPECT_EQ(measurementCount(), 2);
    EXPECT_TRUE(fs::exists(work.path() / "Platinum on Arches v3.xmp"));
}

// The data line of a CGATS file written by cgats() that holds the reading of `sample` (from 0): the header
// takes eight lines.
std::size_t cgatsLine(std::size_t sample) { return 9 + sample; }

// The file with the L* of one sample written as `text`.
std::string withReading(const std::string& file, std::size_t sample, const std::string& text) {
    const std::string start = "\n" + std::to_string(sample + 1) + "\t";
    const std::size_t at = file.find(start) + start.size();
    return file.substr(0, at) + text + file.substr(file.find('\t', at));
}

TEST_F(MeasureCommand, ReadingsOutsideTheLightnessScaleAreRefusedWithTheirLine) {
    conditionAndChart();
    const std::string good = platform::readFile(perPatchFile("good.txt"));
    // The paper patches print step 0: 95 L* in the model process.
    const std::size_t paper = [&] {
        const StepWedgeChart chart = rebuilt(1);
        for (const auto& patch : chart.patches())
            if (patch.percent == 0) return static_cast<std::size_t>(patch.id);
        return std::size_t{0};
    }();
    struct Case {
        std::string written;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"787.000", false},  // a lost decimal point
        {"1e308", false},
        {"-5", false},
        {"inf", false},
        {"nan", false},
        {"101.5", false},
        {"100.4", true},  // a bright paper measures a little past the reference white
        {"-0.6", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::int64_t measurementsBefore = measurementCount();
        const std::int64_t versionBefore = ledger().latestCurveState(code)->version;
        platform::writeFileAtomically(work.path() / "sheet.txt", withReading(good, paper, c.written));
        const Outcome outcome = withLedger({"measure", "1", "sheet.txt"});
        if (c.accepted) {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_EQ(measurementCount(), measurementsBefore + 1);
            continue;
        }
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        // "inf" and "nan" are no numbers a file may write; the others are numbers no L* can be.
        const std::string reason = c.written == "inf" || c.written == "nan"
                                       ? "the reading \u201C" + c.written + "\u201D is not a number"
                                       : "the reading " + c.written +
                                             " is not a possible L* value (L* runs from 0 to 100; readings from -1 "
                                             "to 101 are accepted)";
        EXPECT_EQ(outcome.err, "error: the measurement file could not be read: " + (work.path() / "sheet.txt").string() +
                                   ", line " + std::to_string(cgatsLine(paper)) + ": " + reason + "\n");
        EXPECT_THAT(outcome.err, Not(HasSubstr("off aim")));
        // Nothing reaches the ledger.
        EXPECT_EQ(measurementCount(), measurementsBefore);
        EXPECT_EQ(ledger().latestCurveState(code)->version, versionBefore);
    }

    // An averaged file of a 95 to 15 wedge with one step's decimal point lost.
    const std::string averaged = platform::readFile(perStepFile("averaged.txt"));
    platform::writeFileAtomically(work.path() / "averaged.txt", withReading(averaged, 3, "787.000"));
    const Outcome outcome = withLedger({"measure", "1", "averaged.txt", "--plugin"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr("averaged.txt, line " + std::to_string(cgatsLine(3)) +
                                       ": the reading 787.000 is not a possible L* value"));
}

// Every command that reads a file, given a device, a FIFO and a sparse 3 GB file: each is refused at once
// (no waiting for a writer, no memory filled) and nothing reaches the ledger.
TEST_F(MeasureCommand, EveryFileReadingCommandRefusesSpecialAndHugeFilesAtOnce) {
    conditionAndChart();
    chartOnce(true);  // export 2: a verification wedge
    const fs::path fifo = work.path() / "pipe.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path sparse = work.path() / "sparse.txt";
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
        ::close(fd);
    }
    struct Bad {
        fs::path path;
        std::string reason;  // in the measurement reader's message
    };
    const std::vector<Bad> files = {
        {"/dev/zero", "it is a character device, not a file"},
        {fifo, "it is a pipe (FIFO), not a file"},
        {sparse, "the file is larger than the 64 MB this kind of file may have"},
    };
    for (const Bad& bad : files) {
        const std::string path = bad.path.string();
        SCOPED_TRACE(path);
        const std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
            {{"preset", path}, "error: could not read " + path + "\n"},
            {{"proof", path}, "error: could not read " + path + "\n"},
            {{"import", path}, "error: could not read " + path + "\n"},
            {{"identify", "probe-a", path}, "error: could not read " + path + "\n"},
            {{"read-ramp", path}, "error: could not read an image from " + path + "\n"},
        };
        for (const auto& [arguments, error] : commands) {
            const Outcome outcome = run(arguments);
            EXPECT_EQ(outcome.status, 1) << arguments[0];
            EXPECT_EQ(outcome.err, error) << arguments[0];
        }
        for (const std::string& command : {std::string("measure 1"), std::string("verify 2")}) {
            const Outcome outcome =
                withLedger({command.substr(0, command.find(' ')), command.substr(command.find(' ') + 1), path});
            EXPECT_EQ(outcome.status, 1) << command;
            EXPECT_EQ(outcome.err, "error: the measurement file could not be read: read failed for " + path + ": " +
                                       bad.reason + "\n")
                << command;
        }
    }
    EXPECT_EQ(measurementCount(), 0);
}

TEST_F(MeasureCommand, MissingRowsAndOldExportsAreNamed) {
    conditionAndChart();
    perPatchFile("sheet.txt");
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(ledgerPath.c_str(), &raw), SQLITE_OK);
        // An export from before the chart's shape was kept: a copy of export 1 without it.
        ASSERT_EQ(
            sqlite3_exec(raw,
                         "PRAGMA foreign_keys=OFF;"
                         "INSERT INTO lightroom_chart_exports (curve_state_id, created_at, chart_identity, footer)"
                         " SELECT curve_state_id, created_at, chart_identity || 'x', footer"
                         " FROM lightroom_chart_exports WHERE id = 1;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
            << sqlite3_errmsg(raw);
        sqlite3_close(raw);
    }
    Outcome old = withLedger({"measure", "2", "sheet.txt"});
    EXPECT_EQ(old.status, 1);
    EXPECT_EQ(old.err,
              "error: this chart export predates the ledger keeping the chart's shape, so it cannot be rebuilt. "
              "Print a fresh chart with `pellor-lr chart MVXGHWNE`.\n");

    const auto deleteRows = [&](const std::string& sql) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(ledgerPath.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, ("PRAGMA foreign_keys=OFF;" + sql).c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(raw);
        sqlite3_close(raw);
    };
    deleteRows("DELETE FROM lightroom_conditions;");
    Outcome noCondition = withLedger({"measure", "1", "sheet.txt"});
    EXPECT_EQ(noCondition.status, 1);
    EXPECT_EQ(noCondition.err, "error: the condition that chart belongs to is missing from the ledger\n");

    deleteRows("DELETE FROM lightroom_curve_states;");
    Outcome noState = withLedger({"measure", "1", "sheet.txt", "--plugin"});
    EXPECT_EQ(noState.status, 1);
    EXPECT_EQ(noState.err, "error: the curve state that chart was printed with is missing from the ledger\n");
    EXPECT_EQ(measurementCount(), 0);
}

// The converged advice is given below a deviation of 0.02 exactly. Per-step files (no smoothing) of a print
// off aim in the midtones by a chosen share of the range land just below and just above it.
TEST_F(MeasureCommand, ConvergedBelowTwoPercent) {
    conditionAndChart();
    struct Case {
        double shift;
        bool converged;
    };
    // 0.02001 rather than 0.02: the largest sampled deviation of a shift s is s sin(pi t) at the sample nearest
    // the middle, a hair below s.
    for (const Case c : {Case{0.019, true}, Case{0.0199, true}, Case{0.02001, false}}) {
        const std::string name = "shift " + platform::formatShortest(c.shift) + ".txt";
        perStepFile(name, [&](double x) { return 95.0 - 80.0 * (x + c.shift * std::sin(std::numbers::pi * x)); });
        const double deviation =
            ResponseSolver::solve(MeasuredChart::readContentsOf(work.path() / name, rebuilt())).largestDeviationFromAim;
        if (c.converged) {
            EXPECT_LT(deviation, 0.02) << c.shift;
        } else {
            EXPECT_GE(deviation, 0.02) << c.shift;
            EXPECT_LT(deviation, 0.0201) << c.shift;
        }
        const Outcome outcome = withLedger({"measure", "1", name});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::string converged =
            "\nThe print was already within two percent of aim before this correction.\n"
            "You are converged \u2014 print a verification wedge rather than another chart.\n";
        const std::string again = "\nPrint a fresh chart to check the result:\n  pellor-lr chart MVXGHWNE\n";
        EXPECT_THAT(outcome.out, testing::EndsWith(c.converged ? converged : again)) << c.shift;
    }
}

// The built program reads a real Argyll file: the default calibration chart measured by fakeread through a
// gamma-1.6 printer profile (recipe in verify_command_test.cpp). The reader's own output line never reaches
// standard output, so in plug-in mode it holds the prose block and the report alone.
TEST_F(MeasureCommand, BuiltProgramReadsAnArgyllFile) {
    conditionAndChart();
    const fs::path fixture = testing_support::fixture("helper/cli/argyll/calibration_chart.ti3");
    fs::copy_file(fixture, work.path() / "chart.ti3");

    const Outcome plugin = [&] {
        const ledger_commands::Outcome built = ledger_commands::runBuilt(
            {"measure", "1", "chart.ti3", "--plugin", "--ledger", ledgerPath.string()}, home.home(), work.path());
        return Outcome{built.out, built.err, built.status};
    }();
    ASSERT_EQ(plugin.status, 0) << plugin.err;
    EXPECT_EQ(plugin.err, "");
    const std::size_t reportStart = plugin.out.find("\nstatus=ok\n");
    ASSERT_NE(reportStart, std::string::npos) << plugin.out;
    const std::string prose = plugin.out.substr(0, reportStart + 1);
    EXPECT_THAT(prose, StartsWith("condition MVXGHWNE \u2014 Platinum on Arches\nchart export 1, printed with curve "
                                  "v1\n\n  Read 51 tonal values from 169 readings."));
    EXPECT_THAT(prose, HasSubstr("\n  new curve      v2, "));
    // Every line of the block is the command's own: its two heading lines, indented lines or empty ones.
    std::istringstream proseLines(prose);
    int lineNumber = 0;
    for (std::string line; std::getline(proseLines, line); ++lineNumber) {
        if (lineNumber < 2) continue;
        EXPECT_TRUE(line.empty() || line.starts_with("  ")) << line;
    }
    std::vector<std::string> keys;
    std::istringstream lines(plugin.out.substr(reportStart + 1));
    for (std::string line; std::getline(lines, line);) keys.push_back(line.substr(0, line.find('=')));
    EXPECT_EQ(keys, (std::vector<std::string>{"status", "report", "conditionCode", "conditionName", "curveVersion",
                                              "chartExport", "presetPath", "presetName", "controlPoints",
                                              "fitInEightBitSteps", "noiseFloor"}));

    CurveLedger records = ledger();
    const std::optional<CurveStateRecord> v2 = records.latestCurveState(code);
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->version, 2);
    EXPECT_EQ(v2->note, "solved from chart.ti3");
    // The simulated printer runs from L* 100 at paper to 0 at full ink.
    EXPECT_NEAR(v2->rangeInLightness.value(), 100.0, 0.01);
    EXPECT_EQ(records.measurement(1)->measurementIdentity, ContentHash::sha256(platform::readFile(fixture)));
    EXPECT_TRUE(fs::exists(work.path() / "Platinum on Arches v2.xmp"));

    // In prose, too, standard output starts with the command's own first line.
    const ledger_commands::Outcome again = ledger_commands::runBuilt(
        {"measure", "1", "chart.ti3", "--ledger", ledgerPath.string()}, home.home(), work.path());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.out, StartsWith("condition MVXGHWNE \u2014 Platinum on Arches\n"));
    EXPECT_THAT(again.out, HasSubstr("\nwrote " + (work.path() / "Platinum on Arches v3.xmp").string() + "\n"));
}

// The whole loop, with a simulated print: the chart preset's curve as Lightroom renders it, the output level
// turned into ink, and noise-free readings of a square-root process.
class MeasureLoop : public MeasureCommand, public testing::WithParamInterface<bool> {};

// Readings of the calibration chart printed through a preset's point curve: the natural cubic at each patch's
// level, the output level as ink for a negative and its complement for a positive, L* = 95 - 80 sqrt(ink).
std::vector<double> squareRootPrint(const StepWedgeChart& chart, const PointCurve& presetCurve, bool negative) {
    const SampledCorrectionCurve rendered =
        PointCurveInterpolation(PointCurveInterpolation::naturalCubic).render(presetCurve, 4096);
    std::vector<double> readings;
    for (const auto& patch : chart.patches()) {
        const double level = rendered.value(static_cast<double>(patch.dv8) / 255.0);
        const double ink = std::clamp(negative ? level : 1.0 - level, 0.0, 1.0);
        readings.push_back(95.0 - 80.0 * std::sqrt(ink));
    }
    return readings;
}

TEST_P(MeasureLoop, FirstTurnLandsWithinWhatThePointCurveCanHold) {
    const bool negative = GetParam();
    conditionAndChart(negative);
    std::vector<double> deviations;  // percent of the tonal range, per turn
    for (int turn = 1; turn <= 3; ++turn) {
        const std::int64_t exportID = turn;
        const fs::path presetFile =
            work.path() / "charts" / ("Chart-" + code + "-v" + std::to_string(turn) + "-develop.xmp");
        const std::optional<PointCurve> points = XMPPresetReader::read(presetFile).masterPointCurve();
        ASSERT_TRUE(points) << presetFile;
        const std::string name = "turn" + std::to_string(turn) + ".txt";
        platform::writeFileAtomically(work.path() / name, cgats(squareRootPrint(rebuilt(exportID), *points, negative)));
        const Outcome outcome = withLedger({"measure", std::to_string(exportID), name});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::string marker = "off aim by up to ";
        const std::size_t at = outcome.out.find(marker);
        ASSERT_NE(at, std::string::npos);
        deviations.push_back(platform::parseDouble(
                                 outcome.out.substr(at + marker.size(), outcome.out.find('%', at) - at - marker.size()))
                                 .value());
        chartOnce();
    }
    // The first correction takes the print from a quarter of the range off aim to a few percent. A positive
    // loop that composed the refinement without carrying it into image levels would move away instead: 41 %
    // off after one turn, 74 % after two.
    EXPECT_GT(deviations[0], 20.0);
    EXPECT_LT(deviations[1], deviations[0] / 5);
    // Later turns stay inside the band the preset's point curve allows, without settling below two percent:
    // 2.2, 2.5, 1.2, 0.6, 3.5, 3.0 and 1.6 over turns two to eight, in both orientations alike.
    EXPECT_LT(deviations[2], 3.0);
}

// Why the loop above cannot promise the converged advice by its third turn. Near paper a square-root process
// turns a fraction of an 8-bit output step into several percent of its response, and the reduction stops as
// soon as the point curve is within one step of the correction. The exact correction of this process,
// reduced as measure reduces it, already prints more than two percent off aim; reduced within half a step it
// prints on aim. So what is left after the first turn is the point curve, not the solve or the composition.
TEST(MeasureLoopLimit, ExactCorrectionReducedToOneStepPrintsOffAim) {
    const StepWedgeChart chart = StepWedgeChart::calibration("Platinum on Arches");
    std::vector<double> samples(256);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 1.0 - std::pow(1.0 - static_cast<double>(i) / 255, 2);
    const SampledCorrectionCurve exact(samples);
    const auto deviationOfPrint = [&](double tolerance) {
        const ReducedCurve reduced = CurveReduction::reduce(exact, CurveReduction::Options(16, tolerance));
        const MeasuredChart measured =
            MeasuredChart::joinPerPatch(squareRootPrint(chart, reduced.pointCurve, false), chart);
        return ResponseSolver::solve(measured).largestDeviationFromAim;
    };
    EXPECT_GT(deviationOfPrint(1.0), 0.025);
    EXPECT_LT(deviationOfPrint(0.5), 0.01);
}

INSTANTIATE_TEST_SUITE_P(BothOrientations, MeasureLoop, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("negative") : std::string("positive");
});

}  // namespace
