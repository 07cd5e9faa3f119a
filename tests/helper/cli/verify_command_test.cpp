// The verify command in-process against a real ledger: verification wedges printed by `chart --verify`, measured
// files made to give each outcome (and one read through Argyll's fake instrument), the measurement row every
// run adds, the prose and plug-in answers, and the refusals, which change nothing.
//
// The Argyll files in tests/fixtures/helper/cli/argyll were made once:
//   verification_wedge.ti1 / calibration_chart.ti1: CGATS of the default wedge (64 patches) and calibration
//       chart (169 patches), SAMPLE_ID = patch id + 1, RGB_R = RGB_G = RGB_B = dv8 / 2.55 (%.5f)
//   gamma16_rgb.icc: make_gamma16_rgb_profile.c (Little CMS, ICC v2, a gamma-1.6 curve on each channel)
//   fakeread -l gamma16_rgb.icc verification_wedge   -> verification_wedge.ti3 (RGB and LAB_L/A/B)
//   fakeread -l gamma16_rgb.icc calibration_chart    -> calibration_chart.ti3
#include "helper/cli/commands.h"
#include "helper/ledger/curve_ledger.h"
#include "helper/ledger/verification_scoring.h"
#include "measured_sheet_support.h"
#include "platform/files.h"
#include "shared/documents/content_hash.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace charts;
using namespace cli;
using namespace documents;
using namespace ledger;

namespace {

namespace fs = std::filesystem;
using measured_sheets::cgats;
using measured_sheets::Outcome;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// L* of a print whose tone is off aim by `shift` of the range in the midtones, with the given range.
std::function<double(double)> printed(double shift, double range = 80.0) {
    return [=](double x) { return 95.0 - range * (x + shift * std::sin(std::numbers::pi * x)); };
}

// The keys of a plug-in report, in order.
std::vector<std::string> keysOf(const std::string& report) {
    std::vector<std::string> keys;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

class VerifyCommand : public measured_sheets::LedgerSheetTest {
protected:
    // The condition and a wedge of its first curve (export 1, curve v1, no range recorded).
    void conditionAndWedge() {
        ASSERT_EQ(
            withLedger({"condition", "--name", "Platinum on Arches", "--printer", "Studio 1", "--process", "platinum"})
                .status,
            0);
        chartOnce(true);
    }

    // A curve solved from a measured chart (v2, range recorded), then a wedge printed with it (export 2).
    void solvedCurveAndWedge() {
        conditionAndChart();
        perPatchFile("chart.txt");
        const Outcome measured = withLedger({"measure", "1", "chart.txt"});
        ASSERT_EQ(measured.status, 0) << measured.err;
        chartOnce(true);
    }

    // Each tonal value read with copies alternately `offset` below and above the print, an odd copy out on the
    // print itself, so the medians stay on the print and the copies disagree by a known amount.
    fs::path alternatingFile(const std::string& name, double offset, const std::function<double(double)>& print,
                             std::int64_t exportID = 1) {
        const StepWedgeChart chart = rebuilt(exportID);
        std::map<std::int64_t, int> copies;
        for (const auto& patch : chart.patches()) ++copies[patch.stepIndex];
        std::map<std::int64_t, int> seen;
        std::vector<double> values;
        for (const auto& patch : chart.patches()) {
            const int k = seen[patch.stepIndex]++;
            const int n = copies[patch.stepIndex];
            const double delta = (n % 2 == 1 && k == n - 1) ? 0.0 : (k % 2 == 0 ? -offset : offset);
            values.push_back(print(patch.percent / 100) + delta);
        }
        const fs::path file = work.path() / name;
        platform::writeFileAtomically(file, cgats(values));
        return file;
    }

    // What must not change under verify: every curve state, export and condition row.
    std::string unchangingRows() {
        CurveLedger records = ledger();
        std::string text;
        for (const ConditionRecord& condition : records.allConditions()) text += condition.code + condition.name;
        for (std::int64_t id = 1; id <= 5; ++id) {
            if (const auto state = records.curveState(id))
                text += "|state " + std::to_string(state->version) + LedgerColumns::encodeSamples(state->curve);
            if (const auto chartExport = records.chartExport(id)) text += "|export " + chartExport->footer;
        }
        return text;
    }
};

TEST_F(VerifyCommand, OnAimWedgePassesAndIsNoted) {
    conditionAndWedge();
    EXPECT_EQ(rebuilt().patches().size(), 64u);
    const fs::path file = perPatchFile("wedge.txt", 0.3, printed(0.0));
    const std::string before = unchangingRows();

    const Outcome outcome = withLedger({"verify", "1", "wedge.txt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_THAT(outcome.out, StartsWith("condition MVXGHWNE \u2014 Platinum on Arches\n"
                                        "wedge from chart export 1, printed with curve v1\n"
                                        "judged as Platinum / palladium\n\n"
                                        "PASS \u2014 nothing has moved enough to matter.\n"
                                        "This sheet could see a change of "));
    EXPECT_THAT(outcome.out, HasSubstr("Range is 80.0 L*. There is no record of what it was when this curve was made"));
    EXPECT_THAT(outcome.out, HasSubstr("not as a verdict.\n\n  Read 13 tonal values from 64 readings."));
    EXPECT_THAT(outcome.out, Not(HasSubstr("complaint")));

    const std::optional<MeasurementRecord> measurement = ledger().measurement(1);
    ASSERT_TRUE(measurement);
    EXPECT_EQ(measurement->chartExportID, 1);
    EXPECT_EQ(measurement->note, "verification \u2014 PASS");
    EXPECT_EQ(measurement->solvedStateID, std::nullopt);
    EXPECT_EQ(measurement->measurementIdentity, ContentHash::sha256(platform::readFile(file)));
    EXPECT_EQ(unchangingRows(), before);
    EXPECT_EQ(ledger().latestCurveState(code)->version, 1);
}

TEST_F(VerifyCommand, OutcomesInBothModes) {
    solvedCurveAndWedge();
    const double rangeWhenSolved = *ledger().curveState(ledger().chartExport(2)->curveStateID)->rangeInLightness;
    struct Case {
        std::string title;
        std::function<fs::path()> file;
        VerificationOutcome outcome;
        std::string reportStart;
    };
    const std::vector<Case> cases = {
        {"on aim", [&] { return perPatchFile("aim.txt", 0.3, printed(0.0, rangeWhenSolved), 2); },
         VerificationOutcome::pass, "PASS \u2014 nothing has moved enough to matter.\n"},
        {"midtone shift", [&] { return perPatchFile("shift.txt", 0.3, printed(0.03, rangeWhenSolved), 2); },
         VerificationOutcome::warn, "WARN \u2014 something has moved. Worth a look before the next important print.\n"},
        {"larger midtone shift", [&] { return perPatchFile("shift2.txt", 0.3, printed(0.06, rangeWhenSolved), 2); },
         VerificationOutcome::fail, "FAIL \u2014 this condition has drifted. Run the loop again before printing.\n"},
        {"range lost", [&] { return perPatchFile("weak.txt", 0.3, printed(0.0, rangeWhenSolved - 10), 2); },
         VerificationOutcome::fail, "FAIL \u2014 the process itself has changed. A new curve is not the fix.\n"},
        {"noisy copies", [&] { return alternatingFile("noisy.txt", 1.0, printed(0.0, rangeWhenSolved), 2); },
         VerificationOutcome::inconclusive, "CANNOT TELL \u2014 this sheet cannot answer the question.\n"},
    };
    std::int64_t rows = measurementCount();
    for (const Case& c : cases) {
        const std::string name = c.file().filename().string();
        const std::string before = unchangingRows();

        const Outcome prose = withLedger({"verify", "2", name});
        EXPECT_EQ(prose.status, c.outcome == VerificationOutcome::pass ? 0 : 1) << c.title;
        EXPECT_EQ(prose.err, "") << c.title;
        EXPECT_THAT(prose.out, HasSubstr("\n\n" + c.reportStart)) << c.title;
        EXPECT_THAT(prose.out, HasSubstr("wedge from chart export 2, printed with curve v2\n")) << c.title;

        const Outcome plugin = withLedger({"verify", "--plugin", "2", name});
        EXPECT_EQ(plugin.status, 0) << c.title;
        EXPECT_THAT(keysOf(plugin.out),
                    ElementsAreArray({"status", "outcome", "headline", "report", "conditionCode", "conditionName",
                                      "curveVersion", "chartExport", "toneErrorLightness", "rangeNow",
                                      "rangeWhenSolved", "detectionLimit"}))
            << c.title << "\n"
            << plugin.out;
        const PluginReport::Report report = PluginReport::decode(plugin.out);
        using PluginReport::Key;
        EXPECT_EQ(report.at(Key::status), "ok");
        EXPECT_EQ(report.at(Key::outcome), rawValue(c.outcome)) << c.title;
        EXPECT_EQ(report.at(Key::headline), headline(c.outcome)) << c.title;
        EXPECT_THAT(report.at(Key::report), StartsWith(c.reportStart)) << c.title;
        EXPECT_EQ(report.at(Key::conditionCode), code);
        EXPECT_EQ(report.at(Key::conditionName), "Platinum on Arches");
        EXPECT_EQ(report.at(Key::curveVersion), "2");
        EXPECT_EQ(report.at(Key::chartExport), "2");
        EXPECT_EQ(report.at(Key::rangeWhenSolved), platform::formatFixed(rangeWhenSolved, 1));
        EXPECT_TRUE(platform::parseDouble(report.at(Key::detectionLimit))) << c.title;
        EXPECT_EQ(report.at(Key::toneErrorLightness).size() - report.at(Key::toneErrorLightness).find('.'), 3u);
        EXPECT_EQ(report.at(Key::rangeNow).size() - report.at(Key::rangeNow).find('.'), 2u);
        if (c.title == "range lost") {
            EXPECT_THAT(report.at(Key::report), HasSubstr("\nDeal with the process before the curve: "));
            EXPECT_THAT(report.at(Key::report), HasSubstr("it has lost 10.0 L* of range."));
        }

        // Each run, in either mode, notes one measurement with its verdict; nothing else changes.
        rows += 2;
        ASSERT_EQ(measurementCount(), rows) << c.title;
        EXPECT_EQ(ledger().measurement(rows)->note, "verification \u2014 " + std::string(headline(c.outcome)));
        EXPECT_EQ(ledger().measurement(rows - 1)->note, ledger().measurement(rows)->note);
        EXPECT_EQ(unchangingRows(), before) << c.title;
    }
}

TEST_F(VerifyCommand, PerStepFileHasNoDetectionLimit) {
    conditionAndWedge();
    // Readings far apart between neighbouring values: with no copies that is never "cannot tell".
    perStepFile("averaged.txt", [](double x) { return 95.0 - 80.0 * x + (std::fmod(x * 12, 2.0) < 1 ? 1 : -1); });
    const Outcome outcome = withLedger({"verify", "1", "averaged.txt", "--plugin"});
    ASSERT_EQ(outcome.status, 0);
    const PluginReport::Report report = PluginReport::decode(outcome.out);
    EXPECT_EQ(report.at(PluginReport::Key::detectionLimit), "");
    EXPECT_EQ(report.at(PluginReport::Key::rangeWhenSolved), "");
    EXPECT_NE(report.at(PluginReport::Key::outcome), "inconclusive");
    EXPECT_THAT(report.at(PluginReport::Key::report), HasSubstr("\nThis file carries one reading per tonal value"));
}

TEST_F(VerifyCommand, ArgyllMeasurementOfTheWedge) {
    conditionAndWedge();
    fs::copy_file(testing_support::fixture("helper/cli/argyll/verification_wedge.ti3"), work.path() / "wedge.ti3");
    const Outcome outcome = withLedger({"verify", "1", "wedge.ti3", "--plugin"});
    ASSERT_EQ(outcome.status, 0);
    const PluginReport::Report report = PluginReport::decode(outcome.out);
    using PluginReport::Key;
    ASSERT_EQ(report.at(Key::status), "ok") << outcome.out;
    // The simulated printer runs 100 L* from paper to black on a gamma-1.6 curve, far off a linear aim; every
    // copy of a value reads the same, so the sheet reports no noise at all.
    EXPECT_EQ(report.at(Key::outcome), "fail");
    EXPECT_EQ(report.at(Key::rangeNow), "100.0");
    EXPECT_GT(platform::parseDouble(report.at(Key::toneErrorLightness)).value(), 3.0);
    EXPECT_EQ(report.at(Key::detectionLimit), "");
    EXPECT_THAT(outcome.out, Not(HasSubstr("Argyll")));
    EXPECT_EQ(ledger().measurement(1)->note, "verification \u2014 FAIL");
}

TEST_F(VerifyCommand, ProcessFieldNamesTheTolerance) {
    ASSERT_EQ(withLedger({"condition", "--name", "Plain", "--printer", "Studio 1"}).status, 0);
    const std::string plain = ledger().allConditions().front().code;
    ASSERT_EQ(withLedger({"chart", plain, "--verify", "--out", "charts"}).status, 0);
    const StepWedgeChart chart = *ledger().chartExport(1)->rebuiltChart("Plain");
    std::vector<double> values;
    for (const auto& patch : chart.patches()) values.push_back(95.0 - 80.0 * patch.percent / 100);
    platform::writeFileAtomically(work.path() / "wedge.txt", cgats(values));

    const Outcome none = withLedger({"verify", "1", "wedge.txt"});
    EXPECT_THAT(none.out, HasSubstr("\njudged as Unrecognized process (no process recorded)\n\n"));

    // A process field with an empty value is a recorded process that matches nothing.
    measured_sheets::rawSQL(ledgerPath,
                            "UPDATE lightroom_conditions SET fields_json = "
                            "'[{\"key\":\"process\",\"label\":\"Process\",\"source\":\"userDeclared\","
                            "\"value\":\"\"}]';");
    const Outcome empty = withLedger({"verify", "1", "wedge.txt"});
    EXPECT_THAT(empty.out, HasSubstr("\njudged as Unrecognized process\n\n"));

    measured_sheets::rawSQL(ledgerPath,
                            "UPDATE lightroom_conditions SET fields_json = "
                            "'[{\"key\":\"Process\",\"label\":\"Process\",\"source\":\"userDeclared\","
                            "\"value\":\"gum\"},{\"key\":\"process\",\"label\":\"Process\",\"source\":"
                            "\"userDeclared\",\"value\":\"Van Dyke\"},{\"key\":\"process\",\"label\":"
                            "\"Process\",\"source\":\"userDeclared\",\"value\":\"gum\"}]';");
    const Outcome first = withLedger({"verify", "1", "wedge.txt"});
    EXPECT_THAT(first.out, HasSubstr("\njudged as Salt, van dyke and other silver processes\n\n"));
}

TEST_F(VerifyCommand, ReadingsOutsideTheLightnessScaleAreRefusedWithTheirLine) {
    conditionAndWedge();
    const std::string good = platform::readFile(perPatchFile("good.txt", 0.3, printed(0.0)));
    const std::string before = unchangingRows();
    // The CGATS header of cgats() takes eight lines; sample 5 (from 0) is on line 14.
    for (const std::string written : {"787.000", "1e308", "-5"}) {
        SCOPED_TRACE(written);
        const std::string start = "\n6\t";
        const std::size_t at = good.find(start) + start.size();
        platform::writeFileAtomically(work.path() / "wedge.txt",
                                      good.substr(0, at) + written + good.substr(good.find('\t', at)));
        const Outcome outcome = withLedger({"verify", "1", "wedge.txt"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "error: the measurement file could not be read: " + (work.path() / "wedge.txt").string() +
                                   ", line 14: the reading " + written +
                                   " is not a possible L* value (L* runs from 0 to 100; readings from -1 to 101 are "
                                   "accepted)\n");
    }
    EXPECT_EQ(measurementCount(), 0);
    EXPECT_EQ(unchangingRows(), before);
}

TEST_F(VerifyCommand, RefusalsGoThroughFailForAndChangeNothing) {
    conditionAndWedge();
    perPatchFile("wedge.txt", 0.3, printed(0.0));
    platform::writeFileAtomically(work.path() / "short.txt", cgats({90, 50, 10}));
    platform::writeFileAtomically(work.path() / "blank.txt", cgats(std::vector<double>(64, 92.0)));
    // A copy of export 1 without the chart's shape, as exports were written before it was kept.
    measured_sheets::rawSQL(ledgerPath,
                            "INSERT INTO lightroom_chart_exports (curve_state_id, created_at, chart_identity, footer)"
                            " SELECT curve_state_id, created_at, chart_identity || 'x', footer"
                            " FROM lightroom_chart_exports WHERE id = 1;");
    const std::string before = unchangingRows();

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{},
         "which chart export, and which measurement file? Print a wedge first with `pellor-lr chart <code> "
         "--verify`."},
        {{"1"},
         "which chart export, and which measurement file? Print a wedge first with `pellor-lr chart <code> "
         "--verify`."},
        {{"12x", "wedge.txt"}, "12x is not a chart export number"},
        {{"1.0", "wedge.txt"}, "1.0 is not a chart export number"},
        {{"7", "wedge.txt"}, "chart export 7 is not on record"},
        {{"+7", "wedge.txt"}, "chart export 7 is not on record"},
        {{"2", "wedge.txt"},
         "this export predates the ledger keeping the chart's shape, so the wedge cannot be rebuilt"},
        {{"1", "short.txt"},
         "the file holds 3 readings, but this chart has 64 patches and 13 tonal values. Either the file is from a "
         "different chart, or only part of the sheet was measured."},
        {{"1", "blank.txt"},
         "the sheet covers only 0.00 L* from paper to full ink, which is not enough to solve a curve against. "
         "Usually the sheet did not develop, or the wrong area was measured."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"verify"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // With fewer than two positionals the ledger option would count as one, so it is left out there.
        const auto runCase = [&](const std::vector<std::string>& words) {
            return c.arguments.size() < 2 ? run(words) : withLedger(words);
        };
        const Outcome prose = runCase(arguments);
        EXPECT_EQ(prose.status, 1) << c.message;
        EXPECT_EQ(prose.out, "") << c.message;
        EXPECT_EQ(prose.err, "error: " + c.message + "\n");

        arguments.push_back("--plugin");
        const Outcome plugin = runCase(arguments);
        EXPECT_EQ(plugin.status, 0) << c.message;
        EXPECT_EQ(plugin.err, "") << c.message;
        EXPECT_EQ(plugin.out, PluginReport::failure(c.message) + "\n");
    }
    // A file that is not there is named by the reader.
    const Outcome missing = withLedger({"verify", "1", "missing.txt", "--plugin"});
    EXPECT_THAT(missing.out, StartsWith("status=error\nerror=the measurement file could not be read: "));
    EXPECT_EQ(measurementCount(), 0);
    EXPECT_EQ(unchangingRows(), before);

    measured_sheets::rawSQL(ledgerPath, "DELETE FROM lightroom_conditions;");
    EXPECT_EQ(withLedger({"verify", "1", "wedge.txt", "--plugin"}).out,
              PluginReport::failure("the condition that wedge belongs to is missing from the ledger") + "\n");
    measured_sheets::rawSQL(ledgerPath, "DELETE FROM lightroom_curve_states;");
    const Outcome noState = withLedger({"verify", "1", "wedge.txt"});
    EXPECT_EQ(noState.status, 1);
    EXPECT_EQ(noState.err, "error: the curve state that wedge was printed with is missing from the ledger\n");
    EXPECT_EQ(measurementCount(), 0);

    // A ledger that cannot be opened and a missing option value end with status 1 and no report in either mode.
    const Outcome unopenable = run({"verify", "1", "wedge.txt", "--plugin", "--ledger", "/proc/none/ledger.sqlite"});
    EXPECT_EQ(unopenable.status, 1);
    EXPECT_EQ(unopenable.out, "");
    EXPECT_THAT(unopenable.err, StartsWith("error: could not open the ledger at /proc/none/ledger.sqlite: "));
}

}  // namespace
