// The preset command in-process: process files written with the application's own encoder, converted into a
// starting-point preset that is read back; recording against a condition in a real ledger (checked with SQL),
// including the refusals that must record nothing; and the prose.
#include "helper/cli/commands.h"
#include "helper/cli/xmp_preset_reader.h"
#include "helper/cli/xmp_preset_writer.h"
#include "helper/ledger/curve_ledger.h"
#include "helper/ledger/curve_reduction.h"
#include "ledger_command_support.h"
#include "measured_sheet_support.h"
#include "preset_command_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace cli;
using namespace documents;
using namespace ledger;

namespace {

namespace fs = std::filesystem;
using preset_commands::Outcome;
using preset_commands::processFile;
using preset_commands::writeProcessFile;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The reduction the command makes of a process file's correction, for comparing figures and points.
ReducedCurve reducedOf(const PDXProcessFile& process, int pointCap = AdobeCameraRaw::maxControlPoints) {
    // Must use the same cap and tolerance as the command, or the expected points and figures drift
    // from the printed ones. The correction is dereferenced unchecked, so a process whose array
    // was reset must not be passed in.
    return CurveReduction::reduce(SampledCorrectionCurve::fromPdxCorrectionArray(*process.correctionCurveArray),
                                  CurveReduction::Options(pointCap, 1.0));
}

// A correction with eight ripples, which no 16-point curve can follow within one 8-bit step.
PDXProcessFile ripplingProcess() {
    // Starts from the ordinary positive process and replaces just the correction, so the other
    // fields remain those of a valid file.
    PDXProcessFile process = processFile(false);
    std::vector<double> correction;
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        // Each ripple spans about 32 of the 256 samples and swings 0.03 of full scale, roughly 7.6
        // steps of 255, to either side of the diagonal. The slope runs between about -0.5 and 2.5,
        // so the curve even falls in places, while the values stay within 0 to 100.
        correction.push_back(100 * (x + 0.03 * std::sin(2 * std::numbers::pi * 8 * x)));
    }
    process.correctionCurveArray = correction;
    return process;
}

// Adds a ledger to the shared preset fixture. Nothing passes it to the command automatically: a
// test names it with --ledger, and records the condition first when it wants a curve stored
// against one.
class PresetCommand : public preset_commands::PresetCommandTest {
protected:
    // Lies in the working folder, so a listing of that folder includes ledger.sqlite once a
    // condition has been recorded.
    fs::path ledgerPath() const { return workingFolder.path() / "ledger.sqlite"; }

    // Records "Platinum on Arches" (MVXGHWNE) in the test's ledger; its first state is the identity, v1.
    void recordCondition() {
        const Outcome recorded = run({"condition", "--name", "Platinum on Arches", "--printer", "Studio 1", "--process",
                                      "platinum", "--ledger", ledgerPath().string()});
        // A failed ASSERT leaves this helper but not the test that called it, so the checks after
        // the call would still run and fail in turn.
        ASSERT_EQ(recorded.status, 0) << recorded.err;
    }

    // Counts the rows with plain SQL instead of through CurveLedger, so the check does not rely on
    // the code that wrote them. It covers the whole table, whatever the condition. Call it after
    // recordCondition: sqlite3_open would otherwise create an empty database and the query would
    // find no table.
    std::int64_t stateCount() {
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(ledgerPath().c_str(), &raw), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(raw, "SELECT count(*) FROM lightroom_curve_states", -1, &statement, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
        const std::int64_t count = sqlite3_column_int64(statement, 0);
        // The statement has to be finalized before closing, since sqlite3_close refuses while a
        // prepared statement is still open.
        sqlite3_finalize(statement);
        sqlite3_close(raw);
        return count;
    }

    // Two decimals, as the command prints them; another precision would break the text
    // comparisons.
    static std::string figures(const ReducedCurve& reduced) {
        return platform::formatFixed(reduced.largestErrorInEightBitSteps, 2);
    }
};

TEST_F(PresetCommand, PositiveProcessBecomesAStartingPoint) {
    PDXProcessFile process = processFile(false);
    process.processName = "Pt/Pd warm";
    process.printer = "Studio 1";
    process.paper = "Arches Platine";
    writeProcessFile(workingFolder.path() / "warm.pdx", process);
    // The point count and fit are computed from the same process, not written as fixed numbers, so
    // the expected text follows any change in the reduction.
    const ReducedCurve reduced = reducedOf(process);
    const std::string count = std::to_string(reduced.pointCurve.count());

    const Outcome outcome = run({"preset", "warm.pdx"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // The name "Pt/Pd warm" is made safe for the file name.
    const fs::path written = workingFolder.path() / "Pt-Pd warm.xmp";
    EXPECT_EQ(outcome.out, "wrote " + written.string() +
                               "\n\n"
                               "  process        Pt/Pd warm\n"
                               "  printer        Studio 1\n"
                               "  paper          Arches Platine\n"
                               "  orientation    positive\n"
                               "  correction     256 steps in the process file\n"
                               "  control points " +
                               count +
                               " of 16 allowed\n"
                               "  fit            " +
                               figures(reduced) +
                               " of an 8-bit step at worst\n"
                               "  point-per-step " +
                               platform::formatFixed(reduced.denseFitErrorInEightBitSteps, 2) +
                               " if a point were spent at every position\n"
                               "  curve model    naturalCubic (measured)\n"
                               "\n"
                               "This preset is a STARTING POINT, not a linearization. The correction in the\n"
                               "process file was measured through the flattened printing path, and Lightroom\n"
                               "renders differently. Print the chart through Lightroom, measure it, and let\n"
                               "the loop solve against what Lightroom actually did.\n");

    const ParsedPreset parsed = XMPPresetReader::read(written);
    // The preset keeps the slash in its name; the replacement by '-' applies to the file name
    // alone.
    EXPECT_EQ(parsed.name(), "Pt/Pd warm");
    // The group a preset gets when --group is not given.
    EXPECT_EQ(parsed.group(), "PellorDN");
    // A positive process goes into the preset as reduced, without mirroring.
    EXPECT_EQ(parsed.masterPointCurve(), reduced.pointCurve);
    EXPECT_EQ(parsed.textFields.at("crs:Description"),
              "From warm.pdx. Starting point only \u2014 not yet measured through Lightroom. Fit within " +
                  figures(reduced) + " of an 8-bit step using " + count + " control points.");
}

TEST_F(PresetCommand, NegativeProcessCarriesTheInversionAndTheLedgerKeepsItUnmirrored) {
    // The condition must be on record before the preset command names it. Its identity state takes
    // v1, which is why the imported curve below is v2.
    recordCondition();
    // No process name is set, so the preset takes the file's name without its extension, and the
    // prose prints "unnamed".
    PDXProcessFile process = processFile(true);
    writeProcessFile(workingFolder.path() / "Pt Pd 2024.pdx", process);
    const ReducedCurve reduced = reducedOf(process);

    // The code as a person might type it: lower case, with a separator.
    const Outcome outcome = run({"preset", "Pt Pd 2024.pdx", "--condition", "mvxg-hwne", "--group", "Darkroom",
                                 "--ledger", ledgerPath().string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const fs::path written = workingFolder.path() / "Pt Pd 2024.xmp";
    EXPECT_THAT(outcome.out, StartsWith("wrote " + written.string() +
                                        "\n\n  process        unnamed\n"
                                        "  orientation    negative\n  correction     256 steps"));
    EXPECT_THAT(outcome.out,
                HasSubstr("  curve model    naturalCubic (measured)\n\n"
                          "The negative inversion is composed into the curve, because Lightroom has no\n"
                          "separate invert stage. An image with this preset applied DISPLAYS AS A\n"
                          "NEGATIVE \u2014 that is correct, not a fault. Apply it to a virtual copy named\n"
                          "for the process and keep your master positive.\n\n"
                          "This preset is a STARTING POINT, not a linearization."));
    // Printer and paper were not set in the process, and a line for an unset field is left out,
    // not printed empty.
    EXPECT_THAT(outcome.out, Not(HasSubstr("printer        ")));
    // The restart advice belongs to --install, which this run does not use.
    EXPECT_THAT(outcome.out, Not(HasSubstr("Restart Lightroom")));

    const ParsedPreset parsed = XMPPresetReader::read(written);
    EXPECT_EQ(parsed.name(), "Pt Pd 2024");
    EXPECT_EQ(parsed.group(), "Darkroom");
    // The preset needs the inversion built into its points, so they are the reduced ones flipped
    // along the input axis.
    EXPECT_EQ(parsed.masterPointCurve(), reduced.pointCurve.mirroredInInput());
    EXPECT_THAT(parsed.textFields.at("crs:Description"),
                StartsWith("Condition MVXGHWNE \u00b7 curve v2. From Pt Pd 2024.pdx. Starting point only"));

    // Looked up by the code in its plain form, although the command was given mvxg-hwne, which
    // shows that case and separator were normalized before recording.
    const std::optional<CurveStateRecord> state = CurveLedger(ledgerPath().string()).latestCurveState("MVXGHWNE");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->version, 2);
    EXPECT_EQ(state->origin, CurveStateRecord::Origin::imported);
    EXPECT_EQ(state->orientation, ProcessOrientation::negative);
    // Unlike the preset, the ledger holds the points before mirroring, with the orientation stored
    // beside them. Storing mirrored points as well as the negative orientation would describe the
    // inversion twice.
    EXPECT_EQ(state->points, reduced.pointCurve);
    EXPECT_EQ(state->note, "converted from Pt Pd 2024.pdx");
    EXPECT_EQ(state->presetUUID, std::nullopt);
    // The full correction from the process file is kept too, not just its reduced points.
    EXPECT_EQ(state->curve, SampledCorrectionCurve::fromPdxCorrectionArray(*process.correctionCurveArray));
}

TEST_F(PresetCommand, OrientationIsNegativeOnlyForTheExactWord) {
    PDXProcessFile process = processFile(false);
    // Differs from the recognized word in its capital letter alone.
    process.correctionCurveType = "Negative";
    writeProcessFile(workingFolder.path() / "capital.pdx", process);
    const Outcome outcome = run({"preset", "capital.pdx"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The word is printed as the file spells it, but the curve is treated as positive: no
    // inversion text and, below, unmirrored points.
    EXPECT_THAT(outcome.out, HasSubstr("\n  orientation    Negative\n"));
    EXPECT_THAT(outcome.out, Not(HasSubstr("inversion")));
    EXPECT_EQ(XMPPresetReader::read(workingFolder.path() / "capital.xmp").masterPointCurve(),
              reducedOf(process).pointCurve);
}

TEST_F(PresetCommand, PointLimitAsParsed) {
    const PDXProcessFile process = processFile(false);
    writeProcessFile(workingFolder.path() / "p.pdx", process);
    struct Case {
        std::string points;
        std::string line;
    };
    // The line shows the limit as it was parsed, next to the points really used. "abc" is no
    // number and falls back to 16, and "+3" is read as 3. With "0" or "-4" the curve still gets 2
    // points, so the printed count may exceed the printed limit.
    const std::vector<Case> cases = {
        {"abc", "  control points " + std::to_string(reducedOf(process).pointCurve.count()) + " of 16 allowed\n"},
        {"0", "  control points 2 of 0 allowed\n"},
        {"+3", "  control points 3 of 3 allowed\n"},
        {"-4", "  control points 2 of -4 allowed\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run({"preset", "p.pdx", "--points", c.points});
        ASSERT_EQ(outcome.status, 0) << c.points << outcome.err;
        EXPECT_THAT(outcome.out, HasSubstr(c.line)) << c.points;
    }
}

TEST_F(PresetCommand, InstallWinsOverOut) {
    // --install does not create the presets folder, so it has to exist before the run.
    fs::create_directories(presetsFolder());
    writeProcessFile(workingFolder.path() / "p.pdx", processFile(false));
    const Outcome outcome = run({"preset", "p.pdx", "--out", "elsewhere", "--install"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, StartsWith("wrote " + (presetsFolder() / "p.xmp").string() + "\n"));
    EXPECT_THAT(outcome.out,
                testing::EndsWith("the loop solve against what Lightroom actually did.\n\n"
                                  "Restart Lightroom to see it: the presets folder is indexed, so a file\n"
                                  "dropped in while Lightroom is running does not appear until it reopens.\n"));
    // The folder given with --out is not even created when --install takes precedence.
    EXPECT_FALSE(fs::exists(workingFolder.path() / "elsewhere"));

    // --out alone names a folder relative to the working folder.
    fs::create_directories(workingFolder.path() / "out");
    ASSERT_EQ(run({"preset", "p.pdx", "--out", "out"}).status, 0);
    EXPECT_TRUE(fs::exists(workingFolder.path() / "out" / "p.xmp"));
}

TEST_F(PresetCommand, RefusalsWriteNoPreset) {
    PDXProcessFile single = processFile(false);
    // One value is a valid array but no curve, and it gets the same refusal as a missing array.
    single.correctionCurveArray = std::vector<double>{50};
    writeProcessFile(workingFolder.path() / "single.pdx", single);
    PDXProcessFile absent = processFile(false);
    absent.correctionCurveArray.reset();
    writeProcessFile(workingFolder.path() / "absent.pdx", absent);
    PDXProcessFile unnamed = processFile(false);
    // An empty name is not the same as an unset one: it is refused, while an unset name is
    // replaced by the file's name.
    unnamed.processName = "";
    writeProcessFile(workingFolder.path() / "unnamed.pdx", unnamed);
    // Well-formed JSON with none of a process's fields, so the refusal comes from the content and
    // not from a syntax error.
    testing_support::writeText(workingFolder.path() / "notes.pdx", "{\"not\": \"a process\"}");
    writeProcessFile(workingFolder.path() / "good.pdx", processFile(false));

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // In the second case "x" is the value of --out and must not be taken for the process file. An
    // empty --name is likewise refused instead of falling back to the file's name.
    const std::vector<Case> cases = {
        {{}, "which .pdx file?"},
        {{"--out", "x"}, "which .pdx file?"},
        {{"missing.pdx"}, "could not read " + (workingFolder.path() / "missing.pdx").string()},
        {{"notes.pdx"}, "notes.pdx is not a process file this version understands"},
        {{"single.pdx"}, "single.pdx carries no correction curve, so there is nothing to convert"},
        {{"absent.pdx"}, "absent.pdx carries no correction curve, so there is nothing to convert"},
        {{"unnamed.pdx"}, XMPPresetWriter::WriteError::emptyName().what()},
        {{"good.pdx", "--name", ""}, XMPPresetWriter::WriteError::emptyName().what()},
        {{"good.pdx", "--install"},
         "Lightroom's presets folder is not at " + presetsFolder().string() + " \u2014 is Camera Raw installed?"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"preset"};
        // The case's words follow the command name, so the first case runs a bare "preset".
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 1) << c.message;
        EXPECT_EQ(outcome.out, "") << c.message;
        EXPECT_EQ(outcome.err, "error: " + c.message + "\n");
    }
    // Just the five inputs remain: no preset, and no partly written file either.
    EXPECT_EQ(filesIn(workingFolder.path()),
              (std::vector<std::string>{"absent.pdx", "good.pdx", "notes.pdx", "single.pdx", "unnamed.pdx"}));
    // The refused --install must not have created the folder it complained about.
    EXPECT_FALSE(fs::exists(presetsFolder()));
}

TEST_F(PresetCommand, ConditionRefusalsRecordNothing) {
    recordCondition();
    writeProcessFile(workingFolder.path() / "ripples.pdx", ripplingProcess());
    writeProcessFile(workingFolder.path() / "good.pdx", processFile(false));
    // The baseline for the loop: the identity state that came with the condition.
    ASSERT_EQ(stateCount(), 1);
    // The ripples need more than 16 points, which a limit of 20 lets through to the writer.
    ASSERT_GT(reducedOf(ripplingProcess(), 20).pointCurve.count(), 16u);

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Each case names a condition or a preset the command cannot accept, at a different stage: the
    // writer's point limit, the presets folder, the lookup of the code and the preset's name. The
    // unknown code abcd-1234 is echoed in its normalized form, ABCD1234.
    const std::vector<Case> cases = {
        {{"ripples.pdx", "--points", "20", "--condition", "MVXGHWNE"},
         XMPPresetWriter::WriteError::tooManyControlPoints(
             static_cast<std::int64_t>(reducedOf(ripplingProcess(), 20).pointCurve.count()), 16, "master")
             .what()},
        {{"good.pdx", "--install", "--condition", "MVXGHWNE"},
         "Lightroom's presets folder is not at " + presetsFolder().string() + " \u2014 is Camera Raw installed?"},
        {{"good.pdx", "--condition", "abcd-1234"},
         "no condition with code ABCD1234 is on record. Record it first with: pellor-lr condition --name \"\u2026\""},
        {{"good.pdx", "--condition", "MVXGHWNE", "--name", ""}, XMPPresetWriter::WriteError::emptyName().what()},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"preset"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Appended to each case so that the runs share the ledger holding the one recorded
        // condition.
        arguments.push_back("--ledger");
        arguments.push_back(ledgerPath().string());
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 1) << c.message;
        EXPECT_EQ(outcome.out, "") << c.message;
        EXPECT_EQ(outcome.err, "error: " + c.message + "\n");
        // Checked after each case, not once at the end, so a failure names the refusal that left a
        // state behind.
        EXPECT_EQ(stateCount(), 1) << c.message;
    }
    EXPECT_EQ(filesIn(workingFolder.path()), (std::vector<std::string>{"good.pdx", "ledger.sqlite", "ripples.pdx"}));

    // The same curve within the format's limit records v2 and writes its preset.
    const Outcome recorded =
        run({"preset", "ripples.pdx", "--condition", "MVXGHWNE", "--ledger", ledgerPath().string()});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    // Without --points the limit is 16, so the rippled curve is accepted with a looser fit and
    // adds one state to the identity.
    EXPECT_EQ(stateCount(), 2);
}

TEST_F(PresetCommand, APresetThatCannotBeWrittenRecordsNoCurve) {
    recordCondition();
    writeProcessFile(workingFolder.path() / "good.pdx", processFile(false));
    // Taken after the condition is recorded and before the failing run. Comparing the rows also
    // catches an altered entry, which a count of states would miss.
    const std::string before = ledger_commands::everyRow(ledgerPath());
    // The tests run as root, who writes into a read-only folder regardless; no one can write below a regular
    // file, so the preset's folder is put there.
    testing_support::writeText(workingFolder.path() / "blocker", "x");
    // "blocker" is a regular file, so the folder "blocker/inside" cannot exist and the write fails
    // after the condition itself has been accepted.
    const Outcome outcome = run({"preset", "good.pdx", "--condition", "MVXGHWNE", "--out", "blocker/inside",
                                 "--ledger", ledgerPath().string()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "error: write failed for " + (workingFolder.path() / "blocker/inside/good.xmp").string() +
                               ": Not a directory. Nothing was recorded in the ledger.\n");
    // The description in a preset names its curve version, yet a failed write must leave no state
    // with that version behind.
    EXPECT_EQ(ledger_commands::everyRow(ledgerPath()), before);

    // The same command without the blocked folder succeeds and gets v2, so the failed attempt used
    // up no version number.
    const Outcome written =
        run({"preset", "good.pdx", "--condition", "MVXGHWNE", "--ledger", ledgerPath().string()});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(stateCount(), 2);
    EXPECT_THAT(XMPPresetReader::read(workingFolder.path() / "good.xmp").textFields.at("crs:Description"),
                StartsWith("Condition MVXGHWNE \u00b7 curve v2. "));
}

TEST_F(PresetCommand, LedgerIsOnlyOpenedForACondition) {
    writeProcessFile(workingFolder.path() / "good.pdx", processFile(false));
    // Without --condition, --ledger stays among the ignored arguments and no ledger is made.
    const fs::path untouched = workingFolder.path() / "never.sqlite";
    // The ledger's absence afterwards is the proof, since opening one that does not exist would
    // create it, as recordCondition relies on.
    const Outcome outcome = run({"preset", "good.pdx", "--ledger", untouched.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_FALSE(fs::exists(untouched));

    // With it, a ledger that cannot be opened ends the command before anything is written.
    testing_support::writeText(workingFolder.path() / "file", "x");
    // Clears the preset left by the first run; otherwise the last check would find that file and
    // fail even if the second run wrote nothing.
    fs::remove(workingFolder.path() / "good.xmp");
    const Outcome unopenable =
        run({"preset", "good.pdx", "--condition", "MVXGHWNE", "--ledger", (workingFolder.path() / "file/l").string()});
    EXPECT_EQ(unopenable.status, 1);
    // Just the start is compared, because the path and the reason that follow depend on the
    // machine.
    EXPECT_THAT(unopenable.err, StartsWith("error: could not open the ledger at "));
    EXPECT_FALSE(fs::exists(workingFolder.path() / "good.xmp"));
}

}  // namespace
