// The import command: base names, the dry run, the three presets of a real run, the answers in prose and to
// the plug-in, and failures that leave no preset behind. Also the preset commands run as the built program,
// with every written preset read back by exiv2.
#include "preset_command_support.h"

#include "helper/cli/import_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

using namespace cli;
using namespace documents;

namespace {

using preset_commands::Outcome;
using preset_commands::processFile;
using preset_commands::Ramps;
using preset_commands::reportKeys;
using preset_commands::reportValue;
using preset_commands::writeProcessFile;

// Splits on newlines without inventing a last empty line: "a\n\nb\n" gives "a", "" and "b", and
// empty text gives no lines. For a last line without a newline, end is npos, and substr cuts the
// oversized length back to the rest of the text.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Compares whole lines, indentation included, so a text that was wrapped onto two lines is not
// found.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The master curve's points as the file lists them ("0, 255", ...).
std::vector<std::string> masterCurvePoints(const std::filesystem::path& preset) {
    // The searched tags include the closing bracket, so the channel curves, such as
    // ToneCurvePV2012Blue, cannot be taken for the master curve. A file without the block gives an
    // empty list, which callers have to rule out before indexing.
    const std::string text = testing_support::readText(preset);
    const std::size_t begin = text.find("<crs:ToneCurvePV2012>");
    const std::size_t end = text.find("</crs:ToneCurvePV2012>");
    std::vector<std::string> points;
    if (begin == std::string::npos || end == std::string::npos) return points;
    for (const std::string& line : linesOf(text.substr(begin, end - begin))) {
        const std::size_t open = line.find("<rdf:li>");
        if (open == std::string::npos) continue;
        const std::size_t close = line.find("</rdf:li>");
        // 8 is the length of "<rdf:li>", so the text between the tags is left, for example "0,
        // 255".
        points.push_back(line.substr(open + 8, close - open - 8));
    }
    return points;
}

// A correction full of turns, which no 16-point curve follows within one step.
PDXProcessFile wigglyProcess() {
    // Three full sine periods over the 256 levels swing the correction between 10 and 90 and turn
    // it six times.
    PDXProcessFile process = processFile(false);
    std::vector<double> correction;
    for (int i = 0; i < 256; ++i) correction.push_back(50 + 40 * std::sin(i / 255.0 * 6 * std::numbers::pi));
    process.correctionCurveArray = correction;
    return process;
}

TEST(ImportBaseName, DropsTheMeasurementSuffixAndFallsBackInTurn) {
    struct Case {
        std::optional<std::string> processName;
        std::string stem;
        std::optional<std::string> nameOption;
        std::string base;
    };
    // The sources are tried in the order --name, process name, file stem, and last the fixed word
    // Process; one that is blank passes to the next. A process name or stem is trimmed, loses one
    // .txt in any letter case, and is trimmed again, so "twice.txt.txt" keeps a .txt and ".txt"
    // counts as blank. The --name value is trimmed but keeps its ending, as Named.txt shows.
    const std::vector<Case> cases = {
        {"Pt Pd Arches.txt", "paper", std::nullopt, "Pt Pd Arches"},
        {"Pt Pd Arches.TXT", "paper", std::nullopt, "Pt Pd Arches"},
        {" \n Salt print .txt \t", "paper", std::nullopt, "Salt print"},
        {"twice.txt.txt", "paper", std::nullopt, "twice.txt"},
        {"Cyanotype", "paper", std::nullopt, "Cyanotype"},
        {"notes.text", "paper", std::nullopt, "notes.text"},
        {".txt", "paper", std::nullopt, "paper"},
        {"  ", " paper ", std::nullopt, "paper"},
        {std::nullopt, "scan.txt", std::nullopt, "scan"},
        {std::nullopt, "   ", std::nullopt, "Process"},
        {"  .txt  ", "", std::nullopt, "Process"},
        {"Cyanotype", "paper", "   ", "Cyanotype"},
        {"Cyanotype", "paper", "  Blue hour \n", "Blue hour"},
        {std::nullopt, "", "Named.txt", "Named.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::importBaseName(c.processName, c.stem, c.nameOption), c.base)
            << testing::PrintToString(c.processName) << " / " << c.stem;
    }
}

TEST(ImportDryRun, NamesTheToneLevelsOnlyAboveOneStep) {
    // The arguments are whether it prints as a negative, the number of points, whether there is a
    // soft proof, and the fit in tone levels. A fit of exactly 1.0 adds no sentence; 1.01 does,
    // though with one decimal it also reads 1.0.
    EXPECT_EQ(cli::importDryRunLines(false, 7, true, 1.0),
              (std::vector<std::string>{"Prints as a corrected positive.",
                                        "Correction curve: 7 points, with its soft proof."}));
    EXPECT_EQ(
        cli::importDryRunLines(true, 16, false, 1.01),
        (std::vector<std::string>{
            "Prints as a negative.", "Correction curve: 16 points. No soft proof — save the process again from the",
            "linearization screen to include the measured color.",
            "Lightroom curves hold 16 points, so this correction is matched to within 1.0 of 255 tone levels."}));
    // The wording names the format's 16 points, whatever cap the run asked for.
    EXPECT_EQ(cli::importDryRunLines(false, 4, true, 3.26).back(),
              "Lightroom curves hold 16 points, so this correction is matched to within 3.3 of 255 tone levels.");
}

TEST(ImportReadyLine, NamesOnlyThePresetsThatWereWritten) {
    struct Case {
        cli::ImportOutcome outcome;
        std::string line;
    };
    const std::string uncorrected = "Negative — uncorrected";
    // A proof without a name was not computed and is passed over in silence; a named proof that
    // was not written adds a sentence telling the user to run again. A missing uncorrected name
    // stands for a failed write, since that preset needs nothing from the process file, and it
    // also removes the "and" from the list.
    const std::vector<Case> cases = {
        {{"A — print", "A — soft proof", true, uncorrected},
         "Ready: \"A — print\", \"A — soft proof\", and \"Negative — uncorrected\"."},
        {{"A — print", std::nullopt, false, uncorrected}, "Ready: \"A — print\", and \"Negative — uncorrected\"."},
        {{"A — print", "A — soft proof", false, uncorrected},
         "Ready: \"A — print\", and \"Negative — uncorrected\". The soft proof could not be written — check the "
         "destination and re-run."},
        {{"A — print", "A — soft proof", true, std::nullopt},
         "Ready: \"A — print\", \"A — soft proof\". The uncorrected negative could not be written — check the "
         "destination and re-run."},
        {{"A — print", "A — soft proof", false, std::nullopt},
         "Ready: \"A — print\". The soft proof could not be written — check the destination and re-run. The "
         "uncorrected negative could not be written — check the destination and re-run."},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::importReadyLine(c.outcome), c.line);
}

class ImportCommand : public preset_commands::PresetCommandTest {
protected:
    // Puts a process file in the working folder, which run uses as the current folder, so a test
    // can then name it by its bare file name.
    std::filesystem::path writeProcess(const std::string& name, const PDXProcessFile& process) {
        return writeProcessFile(workingFolder.path() / name, process);
    }
};

TEST_F(ImportCommand, InspectWritesAndCreatesNothing) {
    PDXProcessFile process = processFile(true);
    process.processName = "Pt Pd Arches.txt";
    writeProcess("paper.pdx", process);

    // --inspect wins over --install here and over --out as well in the second run; if it did not,
    // the folder checks at the end would find new files.
    const Outcome plugin = run({"import", "paper.pdx", "--inspect", "--install", "--plugin"});
    ASSERT_EQ(plugin.status, 0) << plugin.err;
    EXPECT_EQ(reportKeys(plugin.out),
              (std::vector<std::string>{"status", "report", "baseName", "controlPoints", "fitInEightBitSteps"}));
    // The report is two lines, but the answer to the plug-in holds one key per line, so the line
    // break arrives as a backslash followed by n.
    EXPECT_EQ(reportValue(plugin.out, "report"),
              "Prints as a negative.\\nCorrection curve: " + reportValue(plugin.out, "controlPoints") +
                  " points, with its soft proof.");
    EXPECT_EQ(reportValue(plugin.out, "baseName"), "Pt Pd Arches");

    const Outcome prose = run({"import", "--inspect", "--install", "paper.pdx", "--out", "out"});
    ASSERT_EQ(prose.status, 0) << prose.err;
    const std::vector<std::string> lines = linesOf(prose.out);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "would import \"Pt Pd Arches\" from paper.pdx:");
    EXPECT_EQ(lines[2], "  Prints as a negative.");
    EXPECT_TRUE(lines[5].starts_with("  Paper white proofs as sRGB ")) << lines[5];
    EXPECT_EQ(lines.back(), "Nothing was written. Run again with --install (or --out) to write the presets.");

    // Neither a preset nor its folder may appear: the home gains no Library folder, and the
    // working folder still holds just the process file.
    EXPECT_FALSE(std::filesystem::exists(home.home() / "Library"));
    EXPECT_EQ(filesIn(workingFolder.path()), std::vector<std::string>{"paper.pdx"});
}

TEST_F(ImportCommand, DryRunOfAPoorFitNamesTheToneLevelsAndWrapsTheWarning) {
    writeProcess("wiggly.pdx", wigglyProcess());
    const Outcome outcome = run({"import", "wiggly.pdx", "--inspect"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = linesOf(outcome.out);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[3], "  Correction curve: 16 points, with its soft proof.");
    EXPECT_TRUE(lines[4].starts_with("  Lightroom curves hold 16 points, so this correction is matched to within "))
        << lines[4];
    EXPECT_EQ(lines[5], "");
    EXPECT_TRUE(lines[6].starts_with("  The correction could not be matched")) << lines[6];
    // Walks the wrapped warning up to the blank line that ends it. The limit of 78 includes the
    // two-space indent; the report line above the warning is not wrapped and is longer than that.
    for (std::size_t index = 6; index < lines.size() && !lines[index].empty(); ++index) {
        EXPECT_LE(lines[index].size(), 78u) << lines[index];
    }
}

TEST_F(ImportCommand, WritesThreePresetsBesideTheFile) {
    PDXProcessFile process = processFile(false);
    process.processName = "Pt Pd Arches.txt";
    writeProcess("paper.pdx", process);

    // With no --out or --install the presets go beside the process file. Their names come from the
    // process name without its .txt, not from paper.pdx.
    const Outcome outcome = run({"import", "paper.pdx"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(filesIn(workingFolder.path()),
              (std::vector<std::string>{"Negative — uncorrected.xmp", "Pt Pd Arches — print.xmp",
                                        "Pt Pd Arches — soft proof.xmp", "paper.pdx"}));
    const std::vector<std::string> lines = linesOf(outcome.out);
    // Three wrote lines, a blank and one line on each preset. Nothing more is printed: a positive
    // process gets no flip advice, and without --install there is no hint to restart Lightroom.
    ASSERT_EQ(lines.size(), 7u) << outcome.out;
    EXPECT_EQ(lines[0], "wrote Pt Pd Arches — print.xmp");
    EXPECT_EQ(lines[1], "wrote Pt Pd Arches — soft proof.xmp");
    EXPECT_EQ(lines[2], "wrote Negative — uncorrected.xmp");
    EXPECT_EQ(lines[3], "");
    EXPECT_TRUE(lines[4].starts_with("  Correction \"Pt Pd Arches — print\": ")) << lines[4];
    EXPECT_TRUE(lines[4].ends_with(" control points, fit 0.88 of an 8-bit step.")) << lines[4];
    EXPECT_TRUE(lines[5].starts_with("  Proof \"Pt Pd Arches — soft proof\": Paper white proofs as sRGB ")) << lines[5];
    EXPECT_EQ(lines[6],
              "  Also refreshed \"Negative — uncorrected\" — the plain inversion, no correction, for the "
              "uncorrected view of any photograph.");

    const std::string correction = testing_support::readText(workingFolder.path() / "Pt Pd Arches — print.xmp");
    // The match runs up to the closing tag to prove that nothing follows the last sentence. A
    // negative process has its flip advice in that place.
    EXPECT_NE(correction.find("Print correction from paper.pdx. The image will display as a corrected positive — "
                              "that is what gets printed. Switch back to editing by applying the matching soft proof; "
                              "the two replace each other completely. </rdf:li>"),
              std::string::npos);
    const std::string proof = testing_support::readText(workingFolder.path() / "Pt Pd Arches — soft proof.xmp");
    // Quotation marks around the preset name are escaped, because the description is stored as XML
    // text.
    EXPECT_NE(proof.find("Soft proof from paper.pdx. Adjust under it, then apply &quot;Pt Pd Arches — print&quot; to "
                         "print — the two replace each other completely."),
              std::string::npos);
}

TEST_F(ImportCommand, ANegativeProcessGetsTheMirroredCurveAndTheFlipAdvice) {
    writeProcess("positive.pdx", processFile(false));
    writeProcess("negative.pdx", processFile(true));
    ASSERT_EQ(run({"import", "positive.pdx", "--out", "positive"}).status, 0);
    // "many" is not a number, and the run still succeeds. The point-by-point comparison below
    // shows that it leaves the same curve as giving no --points at all.
    const Outcome negative = run({"import", "negative.pdx", "--out", "negative", "--plugin", "--points", "many"});
    ASSERT_EQ(negative.status, 0) << negative.err;

    const std::vector<std::string> positivePoints =
        masterCurvePoints(workingFolder.path() / "positive/positive — print.xmp");
    const std::vector<std::string> negativePoints =
        masterCurvePoints(workingFolder.path() / "negative/negative — print.xmp");
    // Three points at least, so the comparison covers more than the two ends of a curve.
    ASSERT_GE(positivePoints.size(), 3u);
    ASSERT_EQ(negativePoints.size(), positivePoints.size());
    for (std::size_t index = 0; index < positivePoints.size(); ++index) {
        // (input, output) becomes (255 - input, output), read from the other end.
        const std::string& point = positivePoints[positivePoints.size() - 1 - index];
        // std::stoi reads the input before the comma, and the text from the comma on is reused
        // unchanged. A last positive point "255, 40" would have to become the first negative point
        // "0, 40".
        const int input = std::stoi(point.substr(0, point.find(',')));
        EXPECT_EQ(negativePoints[index], std::to_string(255 - input) + point.substr(point.find(',')));
    }

    EXPECT_EQ(reportKeys(negative.out),
              (std::vector<std::string>{"status", "report", "presetPath", "presetName", "proofPresetName",
                                        "uncorrectedPresetName", "controlPoints", "fitInEightBitSteps"}));
    EXPECT_EQ(reportValue(negative.out, "report"),
              "Ready: \"negative — print\", \"negative — soft proof\", and \"Negative — uncorrected\".");
    EXPECT_EQ(reportValue(negative.out, "presetPath"),
              (workingFolder.path() / "negative/negative — print.xmp").string());
    EXPECT_EQ(reportValue(negative.out, "controlPoints"), std::to_string(negativePoints.size()));
    EXPECT_EQ(reportValue(negative.out, "fitInEightBitSteps"), "0.88");

    const std::string summary = testing_support::readText(workingFolder.path() / "negative/negative — print.xmp");
    EXPECT_NE(summary.find("display as a negative — that is what gets printed."), std::string::npos);
    EXPECT_NE(summary.find("the two replace each other completely. Flip is a separate manual step: Photo &gt; Flip "
                           "Horizontal."),
              std::string::npos);
    const std::string positiveSummary =
        testing_support::readText(workingFolder.path() / "positive/positive — print.xmp");
    // The same search on the positive preset has to come up empty, so the advice is tied to the
    // kind of process and is not part of every description.
    EXPECT_EQ(positiveSummary.find("Flip is a separate manual step"), std::string::npos);

    const Outcome prose = run({"import", "negative.pdx", "--install"});
    ASSERT_EQ(prose.status, 0) << prose.err;
    const std::vector<std::string> lines = linesOf(prose.out);
    ASSERT_GE(lines.size(), 3u);
    // A run with --install ends in the hint to restart Lightroom, which here follows the flip
    // advice and a blank line.
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 4, lines.end()),
        (std::vector<std::string>{"  " + std::string(cli::flipIsManual), "",
                                  "Restart Lightroom to see them. Apply the proof to a virtual copy, adjust under",
                                  "it, then apply the print correction to the same copy when it is time to print."}));
    EXPECT_EQ(filesIn(presetsFolder()).size(), 3u);
}

// Without the ramps there is nothing to compute a proof from, but the correction and the
// uncorrected negative do not depend on them. The dry run says so in advance; the real run
// succeeds with the two presets and reads as having an empty proof name.
TEST_F(ImportCommand, WithoutRampsWritesTheCorrectionAndTheUncorrectedNegative) {
    writeProcess("bare.pdx", processFile(false, Ramps::none));
    const Outcome inspect = run({"import", "bare.pdx", "--inspect", "--plugin"});
    EXPECT_EQ(reportValue(inspect.out, "report"),
              "Prints as a corrected positive.\\nCorrection curve: " + reportValue(inspect.out, "controlPoints") +
                  " points. No soft proof — save the process again from the\\nlinearization screen to include the "
                  "measured color.");

    const Outcome plugin = run({"import", "bare.pdx", "--plugin"});
    ASSERT_EQ(plugin.status, 0) << plugin.err;
    EXPECT_EQ(reportValue(plugin.out, "proofPresetName"), "");
    EXPECT_EQ(reportValue(plugin.out, "uncorrectedPresetName"), "Negative — uncorrected");
    EXPECT_EQ(reportValue(plugin.out, "report"), "Ready: \"bare — print\", and \"Negative — uncorrected\".");
    EXPECT_EQ(filesIn(workingFolder.path()),
              (std::vector<std::string>{"Negative — uncorrected.xmp", "bare — print.xmp", "bare.pdx"}));

    const Outcome prose = run({"import", "bare.pdx"});
    EXPECT_TRUE(contains(linesOf(prose.out),
                         "  No soft proof: this file carries no measurement or target ramps. Save the process from "
                         "PellorDN's linearization screen to include them."))
        << prose.out;
}

TEST_F(ImportCommand, APresetThatCannotBeWrittenIsReportedAndTheRestStands) {
    writeProcess("paper.pdx", processFile(false));
    // A folder where a preset file would go makes that one write fail.
    std::filesystem::create_directories(workingFolder.path() / "out/paper — soft proof.xmp");
    const Outcome proofBlocked = run({"import", "paper.pdx", "--out", "out", "--plugin"});
    // The run still succeeds because the correction was written; the lost proof is told in the
    // answer. proofPresetName reads empty as it does for a file without ramps, so the sentence in
    // the report is what tells the two apart.
    ASSERT_EQ(proofBlocked.status, 0) << proofBlocked.err;
    EXPECT_EQ(reportValue(proofBlocked.out, "proofPresetName"), "");
    EXPECT_EQ(reportValue(proofBlocked.out, "report"),
              "Ready: \"paper — print\", and \"Negative — uncorrected\". The soft proof could not be written — check "
              "the destination and re-run.");
    const Outcome proofProse = run({"import", "paper.pdx", "--out", "out"});
    EXPECT_TRUE(contains(linesOf(proofProse.out),
                         "  The soft proof computed but could not be written; the correction was. Check the "
                         "destination folder and run the import again."))
        << proofProse.out;
    // The wrote line belongs to a finished write, not to an attempt.
    EXPECT_FALSE(contains(linesOf(proofProse.out), "wrote paper — soft proof.xmp"));

    // The same obstacle for the uncorrected negative. It blocks one name in a second folder, so
    // the correction and the proof are written there normally.
    std::filesystem::create_directories(workingFolder.path() / "other/Negative — uncorrected.xmp");
    const Outcome negativeBlocked = run({"import", "paper.pdx", "--out", "other", "--plugin"});
    ASSERT_EQ(negativeBlocked.status, 0) << negativeBlocked.err;
    EXPECT_EQ(reportValue(negativeBlocked.out, "uncorrectedPresetName"), "");
    EXPECT_EQ(reportValue(negativeBlocked.out, "report"),
              "Ready: \"paper — print\", \"paper — soft proof\". The uncorrected negative could not be written — "
              "check the destination and re-run.");
    const Outcome negativeProse = run({"import", "paper.pdx", "--out", "other"});
    const std::vector<std::string> lines = linesOf(negativeProse.out);
    // The blank third line shows that the list of written files ends after two.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"wrote paper — print.xmp", "wrote paper — soft proof.xmp", ""}));
    for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("  Also refreshed")) << line;
}

TEST_F(ImportCommand, FailuresLeaveNoPresetBehind) {
    writeProcess("paper.pdx", processFile(false));
    writeProcess("wiggly.pdx", wigglyProcess());
    // A single value cannot describe a curve, so it has to give the same message as a file with no
    // correction array at all.
    PDXProcessFile oneValue = processFile(false);
    oneValue.correctionCurveArray = std::vector<double>{50};
    writeProcess("one.pdx", oneValue);
    PDXProcessFile unsolved = processFile(true);
    unsolved.correctionCurveArray.reset();
    writeProcess("unsolved.pdx", unsolved);
    testing_support::writeText(workingFolder.path() / "notes.pdx", "{\"version\": 2}");
    testing_support::writeText(workingFolder.path() / "blocked", "a file where the presets folder should be");

    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // empty: only the beginning is fixed, see prefix
        std::string prefix;
    };
    const std::string cwd = workingFolder.path().string();
    // When no file is named, an option's value is not mistaken for it: the 8 after --points is not
    // taken as a path. In the last case a cap of 40 lets the fit use 20 points, so the curve is
    // computed and the error comes only when the preset is to be written, because the format holds
    // 16.
    const std::vector<Case> cases = {
        {{"import"}, "which .pdx process file?", ""},
        {{"import", "--out", "out", "--points", "8"}, "which .pdx process file?", ""},
        {{"import", "missing.pdx"}, "could not read " + cwd + "/missing.pdx", ""},
        // --name counts only after the path; before it, it is taken for the path.
        {{"import", "--name", "Mine", "paper.pdx"}, "could not read " + cwd + "/--name", ""},
        {{"import", "notes.pdx"}, "notes.pdx is not a PellorDN process file this version understands", ""},
        {{"import", "one.pdx"},
         "one.pdx carries no correction curve. Solve the process in PellorDN first, then export it again.",
         ""},
        {{"import", "unsolved.pdx"},
         "unsolved.pdx carries no correction curve. Solve the process in PellorDN first, then export it again.",
         ""},
        {{"import", "paper.pdx", "--out", "blocked"}, "", "could not write the correction preset: "},
        {{"import", "wiggly.pdx", "--out", "new", "--points", "40"},
         "",
         "could not write the correction preset: the master curve has 20 control points, more than the 16 this "
         "preset format holds."},
    };
    for (const auto& c : cases) {
        const std::string title = testing::PrintToString(c.arguments);
        const Outcome prose = run(c.arguments);
        EXPECT_EQ(prose.status, 1) << title;
        EXPECT_EQ(prose.out, "") << title;
        if (c.message.empty()) {
            EXPECT_TRUE(prose.err.starts_with("error: " + c.prefix)) << title << ": " << prose.err;
        } else {
            EXPECT_EQ(prose.err, "error: " + c.message + "\n") << title;
        }

        // The same failure is told to the plug-in in a different way: status 0, nothing on
        // standard error, and the error as two lines on standard output. The flag goes directly
        // after the command name, so the case's own arguments keep their order.
        std::vector<std::string> withPlugin = c.arguments;
        withPlugin.insert(withPlugin.begin() + 1, "--plugin");
        const Outcome plugin = run(withPlugin);
        EXPECT_EQ(plugin.status, 0) << title;
        EXPECT_EQ(plugin.err, "") << title;
        if (c.message.empty()) {
            EXPECT_TRUE(plugin.out.starts_with("status=error\nerror=" + c.prefix)) << title << ": " << plugin.out;
        } else {
            EXPECT_EQ(plugin.out, "status=error\nerror=" + c.message + "\n") << title;
        }
    }
    // Checked once after all cases, in both forms: the list holds exactly the inputs written above
    // and no preset beside them.
    EXPECT_EQ(filesIn(workingFolder.path()),
              (std::vector<std::string>{"blocked", "notes.pdx", "one.pdx", "paper.pdx", "unsolved.pdx", "wiggly.pdx"}));
}

TEST_F(ImportCommand, PointsCapsTheCorrectionCurve) {
    // A steep correction that takes 6 points to follow within one step.
    PDXProcessFile steep = processFile(false);
    std::vector<double> correction;
    // The fourth power stays low for long and climbs late: level 128 gives about 6.35 and level
    // 255 gives 100.
    for (int i = 0; i < 256; ++i) correction.push_back(100 * std::pow(i / 255.0, 4));
    steep.correctionCurveArray = correction;
    writeProcess("steep.pdx", steep);

    struct Case {
        std::string points;
        std::string controlPoints;
    };
    // A cap under 6 binds, and -3 is raised to 2, enough for the two ends of a curve. A cap above
    // 6 adds nothing, because 6 points already follow the correction within one step; 12.5 and
    // 99999999999999 must not break the run and also end at 6.
    const std::vector<Case> cases = {{"5", "5"}, {"-3", "2"}, {"12.5", "6"}, {"99999999999999", "6"}};
    for (const auto& c : cases) {
        const Outcome outcome = run({"import", "steep.pdx", "--inspect", "--plugin", "--points", c.points});
        EXPECT_EQ(reportValue(outcome.out, "controlPoints"), c.controlPoints) << c.points;
    }
}

// The built program in a temporary home: every destination, and exiv2 reads every preset written.
class PresetProgram : public ImportCommand {};

// Starts the built program instead of calling the command in process, once for each way of
// choosing a destination, and then has exiv2 read each preset file found.
TEST_F(PresetProgram, WritesPresetsThatExiv2Reads) {
    writeProcess("neg.pdx", processFile(true));
    // --name Other keeps the files of the second run apart from those of the proof run, which
    // writes "neg — soft proof" into the same out folder. Under one name the two proofs would
    // share a file and the count below would be 11.
    const std::vector<std::vector<std::string>> runs = {
        {"import", "neg.pdx", "--install"}, {"import", "neg.pdx", "--out", "out", "--name", "Other"},
        {"import", "neg.pdx", "--plugin"},  {"proof", "neg.pdx", "--out", "out"},
        {"capture-preset", "--out", "out"}, {"negative-preset", "--out", "fresh/folder"},
    };
    for (const auto& arguments : runs) {
        const Outcome outcome = runProgram(arguments);
        EXPECT_EQ(outcome.status, 0) << testing::PrintToString(arguments) << outcome.err;
    }
    std::vector<std::filesystem::path> presets;
    // Searches the whole home, so a preset installed outside the expected folder would still be
    // found and read.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.home())) {
        if (entry.path().extension() == ".xmp") presets.push_back(entry.path());
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(workingFolder.path())) {
        if (entry.path().extension() == ".xmp") presets.push_back(entry.path());
    }
    // 3 installed, 3 under out by import, the proof and the capture preset under out, 3 beside the file,
    // and the fresh negative.
    EXPECT_EQ(presets.size(), 12u);
    for (const auto& preset : presets) {
        const platform::ToolResult read = preset_commands::exiv2Values(preset);
        // ASSERT stops here if exiv2 could not be started, since the checks after it would then
        // only report missing output.
        ASSERT_TRUE(read.started) << read.error;
        EXPECT_EQ(read.exitStatus, 0) << preset << read.standardError;
        EXPECT_NE(read.standardOutput.find("Xmp.crs.UUID"), std::string::npos) << preset;
        EXPECT_NE(read.standardOutput.find("Xmp.crs.ToneCurvePV2012Blue"), std::string::npos) << preset;
    }

    const std::string golden =
        testing_support::readText(testing_support::fixture("helper/cli/presets/negative_uncorrected.xmp"));
    // Equality with the stored file covers the UUID too, so the uncorrected negative must come out
    // the same whether negative-preset or import writes it, and in whichever folder.
    EXPECT_EQ(testing_support::readText(workingFolder.path() / "fresh/folder/Negative — uncorrected.xmp"), golden);
    EXPECT_EQ(testing_support::readText(presetsFolder() / "Negative — uncorrected.xmp"), golden);

    const platform::ToolResult proof = preset_commands::exiv2Values(workingFolder.path() / "out/neg — soft proof.xmp");
    // The search text copies exiv2's own columns: key, type, length and value, where 4 is the
    // length of "True". The run of spaces is part of the match.
    EXPECT_NE(proof.standardOutput.find("Xmp.crs.ConvertToGrayscale                   XmpText     4  True"),
              std::string::npos)
        << proof.standardOutput;
    EXPECT_NE(proof.standardOutput.find("lang=\"x-default\" PellorDN Proof"), std::string::npos);
}

}  // namespace
