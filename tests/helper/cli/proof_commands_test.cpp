// The proof, capture-preset and negative-preset commands: where they write, what they answer in prose and
// to the plug-in, and how they fail.
#include "preset_command_support.h"

#include "helper/cli/proof_commands.h"
#include "helper/cli/xmp_preset_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace cli;
using namespace documents;
using namespace ledger;

namespace {

using preset_commands::Outcome;
using preset_commands::processFile;
using preset_commands::Ramps;
using preset_commands::reportKeys;
using preset_commands::reportValue;
using preset_commands::writeProcessFile;

// The expected end of a plain proof run's prose, one entry per output line. The first entry is
// empty because a blank line sets the advice off from the figures above it. The comparison runs to
// the last line of output, so an extra line after the advice fails too.
const std::vector<std::string> applyToVirtualCopy = {
    "",
    "Apply it to a VIRTUAL COPY of the master positive. The preset converts the",
    "copy to black and white and recolors it with the measured process — real",
    "paper white, real maximum black, real ink color — so the copy shows the",
    "print rather than the file. The master, and the negative copy that gets",
    "printed, stay exactly as they are.",
};

// Splits at each newline and keeps blank lines, but a final newline adds no empty entry:
// "a\n\nb\n" gives "a", "" and "b", and empty text gives an empty list. A last piece without a
// newline is still kept, because substr cuts an overlong count at the end of the string. The break
// is needed there: npos + 1 wraps to 0 and the loop would start over for ever.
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

// Adds nothing to the shared fixture. GoogleTest names a suite after its class, so a subclass per
// command lets one command's tests be filtered and reported by themselves.
class ProofCommand : public preset_commands::PresetCommandTest {};

// Covers the three sources of the file name. A process name gets the soft proof ending; without
// one, the .pdx file's name minus its extension takes its place. A --name value replaces the whole
// name, ending included, and its colon and slash turn into hyphens: "Evening: 50/50" becomes
// "Evening- 50-50.xmp".
TEST_F(ProofCommand, NamesThePresetAfterTheProcessOrTheFileAndWritesItBesideTheFile) {
    struct Case {
        std::optional<std::string> processName;
        std::vector<std::string> extraArguments;
        std::string expectedFile;
    };
    const std::vector<Case> cases = {
        {"Warm tone", {}, "Warm tone — soft proof.xmp"},
        {std::nullopt, {}, "paper — soft proof.xmp"},
        {"Warm tone", {"--name", "Evening: 50/50"}, "Evening- 50-50.xmp"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path folder = workingFolder.path() / "papers";
        // Each case needs an empty folder: a preset left by the case before would show up in the
        // exact listing below and fail it.
        std::filesystem::remove_all(folder);
        PDXProcessFile process = processFile(false);
        process.processName = c.processName;
        writeProcessFile(folder / "paper.pdx", process);

        std::vector<std::string> arguments = {"proof", "papers/paper.pdx"};
        arguments.insert(arguments.end(), c.extraArguments.begin(), c.extraArguments.end());
        const Outcome outcome = run(arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        // The preset comes first in byte order in each case: W and E sort before p, and the space
        // after "paper" sorts before the dot of "paper.pdx".
        EXPECT_EQ(filesIn(folder), (std::vector<std::string>{c.expectedFile, "paper.pdx"}));

        const std::vector<std::string> lines = linesOf(outcome.out);
        // Guards lines[2] and begin() + 3 below, which would reach past the end of a shorter
        // vector.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "wrote " + (folder / c.expectedFile).string());
        EXPECT_EQ(lines[1], "");
        EXPECT_TRUE(lines[2].starts_with("  Paper white proofs as sRGB ")) << lines[2];
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), applyToVirtualCopy);
    }
}

TEST_F(ProofCommand, AnswersThePlugInWithItsFiveKeys) {
    writeProcessFile(workingFolder.path() / "paper.pdx", processFile(false));
    const Outcome outcome = run({"proof", "--plugin", "paper.pdx"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The keys are compared in order, so adding, renaming or moving one has to be matched here.
    EXPECT_EQ(reportKeys(outcome.out),
              (std::vector<std::string>{"status", "report", "presetPath", "presetName", "fitInEightBitSteps"}));
    EXPECT_EQ(reportValue(outcome.out, "status"), "ok");
    EXPECT_EQ(reportValue(outcome.out, "presetName"), "paper — soft proof");
    EXPECT_EQ(reportValue(outcome.out, "presetPath"), (workingFolder.path() / "paper — soft proof.xmp").string());
    const std::string report = reportValue(outcome.out, "report");
    EXPECT_TRUE(report.starts_with("Paper white proofs as sRGB ")) << report;
    // The doubled backslash is intended: a reply holds one key=value pair per line, so a line
    // break inside a value travels as the two characters backslash and n, and reportValue hands
    // them back unconverted.
    EXPECT_TRUE(
        report.ends_with("within 0.98 of an 8-bit step (red 0.52, green 0.69, blue 0.98).\\nRestart Lightroom "
                         "to see the preset, then apply it to a virtual copy of the master positive."))
        << report;
    // The figure is the worst of the three channels in the report: of 0.52, 0.69 and 0.98 it is
    // 0.98.
    EXPECT_EQ(reportValue(outcome.out, "fitInEightBitSteps"), "0.98");

    // The written file is the proof: grayscale on, the proof group, three channel curves.
    const std::string text = testing_support::readText(workingFolder.path() / "paper — soft proof.xmp");
    EXPECT_NE(text.find("crs:ConvertToGrayscale=\"True\""), std::string::npos);
    EXPECT_NE(text.find("<rdf:li xml:lang=\"x-default\">PellorDN Proof</rdf:li>"), std::string::npos);
    EXPECT_NE(text.find("Soft proof of paper.pdx. Shows the print: real paper white"), std::string::npos);
}

// Runs the same command line before and after the presets folder exists, so the folder alone
// decides between failure and success. The process file has target ramps and no measurements,
// which adds the neutral gray note to the prose and to the plug-in report.
TEST_F(ProofCommand, TargetOnlyProofSaysItIsNeutral) {
    writeProcessFile(workingFolder.path() / "paper.pdx", processFile(false, Ramps::targetOnly));

    const Outcome prose = run({"proof", "paper.pdx", "--install", "--out", "elsewhere"});
    // --install wins over --out, and proof creates no folder.
    EXPECT_EQ(prose.status, 1);
    EXPECT_TRUE(prose.err.starts_with("error: ")) << prose.err;
    EXPECT_NE(prose.err.find(presetsFolder().string()), std::string::npos) << prose.err;
    EXPECT_FALSE(std::filesystem::exists(presetsFolder()));
    EXPECT_FALSE(std::filesystem::exists(workingFolder.path() / "elsewhere"));

    std::filesystem::create_directories(presetsFolder());
    const Outcome installed = run({"proof", "paper.pdx", "--install", "--out", "elsewhere"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(filesIn(presetsFolder()), std::vector<std::string>{"paper — soft proof.xmp"});
    const std::vector<std::string> lines = linesOf(installed.out);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + 3, lines.begin() + 6),
        (std::vector<std::string>{"", "  This file carries no measurements, so the proof shows the target tones in",
                                  "  neutral gray. It becomes a real ink proof once a measured chart exists."}));
    // An installed preset ends with the restart hint. The exact comparison in the first test shows
    // that a preset written beside its file goes without it.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"", "Restart Lightroom to see it."}));

    const Outcome plugin = run({"proof", "paper.pdx", "--plugin", "--name", "Neutral"});
    ASSERT_EQ(plugin.status, 0) << plugin.err;
    EXPECT_TRUE(reportValue(plugin.out, "report")
                    .ends_with("\\nThis file carries no measurements, so the proof shows the target tones in neutral "
                               "gray — real once a measured chart exists.\\nRestart Lightroom to see the preset, then "
                               "apply it to a virtual copy of the master positive."));
    // A neutral target proofs as neutral gray.
    EXPECT_NE(reportValue(plugin.out, "report").find("sRGB 241/241/241 and maximum black as 25/25/25"),
              std::string::npos)
        << reportValue(plugin.out, "report");
}

// Tries each bad input in prose and with --plugin and expects the same message from both. A path
// that cannot be read is given in full, while a file that was read but not understood is given by
// name alone.
TEST_F(ProofCommand, FailsWithTheCommandsTextsAndWritesNothing) {
    writeProcessFile(workingFolder.path() / "empty.pdx", processFile(false, Ramps::none));
    testing_support::writeText(workingFolder.path() / "notes.pdx", "not json");
    // Renames one required key and leaves the JSON well formed, so the refusal comes from the
    // missing key and not from a syntax error. The 21 is the length of the old key with its two
    // quotation marks (19 + 2); a wrong count would damage the text around it.
    std::string missingKey = processFile(false).encodedDocument();
    missingKey.replace(missingKey.find("\"correctionCurveType\""), 21, "\"curveTypeRenamed\"");
    testing_support::writeText(workingFolder.path() / "old.pdx", missingKey);
    std::filesystem::create_directories(workingFolder.path() / "folder.pdx");
    // A ramp value too large for a double never reaches the proof (whose numbers would read "nan").
    std::string huge = processFile(false, Ramps::targetOnly).encodedDocument();
    // Finds the first "L" key after "targetCIELab"; if either is absent the result is npos, which
    // the assertion catches. The number is then replaced from its first digit or minus sign up to
    // the next comma or brace, so 12.5 would become 1e999, while the largest double is about
    // 1.8e308.
    const std::size_t lightness = huge.find("\"L\"", huge.find("\"targetCIELab\""));
    ASSERT_NE(lightness, std::string::npos);
    const std::size_t value = huge.find_first_of("0123456789-", lightness);
    huge.replace(value, huge.find_first_of(",}", value) - value, "1e999");
    testing_support::writeText(workingFolder.path() / "huge.pdx", huge);

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string cwd = workingFolder.path().string();
    const std::vector<Case> cases = {
        {{"proof"}, "which .pdx process file should be proofed?"},
        {{"proof", "missing.pdx"}, "could not read " + cwd + "/missing.pdx"},
        {{"proof", "folder.pdx"}, "could not read " + cwd + "/folder.pdx"},
        {{"proof", "notes.pdx"}, "notes.pdx is not a process file this version understands"},
        {{"proof", "old.pdx"}, "old.pdx is not a process file this version understands"},
        {{"proof", "huge.pdx"}, "huge.pdx is not a process file this version understands"},
        {{"proof", "empty.pdx"},
         "this process file carries no measurement or target ramps, so there is nothing to proof"},
    };
    for (const auto& c : cases) {
        const std::string title = testing::PrintToString(c.arguments);
        const Outcome prose = run(c.arguments);
        EXPECT_EQ(prose.out, "") << title;
        EXPECT_EQ(prose.err, "error: " + c.message + "\n") << title;
        EXPECT_EQ(prose.status, 1) << title;

        // With --plugin the same failure moves to standard output and the exit status is 0, so the
        // plug-in has to go by the status key and not by the exit status.
        std::vector<std::string> withPlugin = c.arguments;
        withPlugin.push_back("--plugin");
        const Outcome plugin = run(withPlugin);
        EXPECT_EQ(plugin.out, "status=error\nerror=" + c.message + "\n") << title;
        EXPECT_EQ(plugin.err, "") << title;
        EXPECT_EQ(plugin.status, 0) << title;
    }
    // Checked once after the fourteen runs: the folder still holds just the five inputs, so no
    // failure left a preset or a partial file behind.
    EXPECT_EQ(filesIn(workingFolder.path()),
              (std::vector<std::string>{"empty.pdx", "folder.pdx", "huge.pdx", "notes.pdx", "old.pdx"}));
}

class CapturePresetCommand : public preset_commands::PresetCommandTest {};

// With --plugin the settings travel in the reply itself and no preset file is needed, so even
// --install has no effect: neither a Library folder under the isolated home nor a file in the
// working folder may appear.
TEST_F(CapturePresetCommand, HandsThePlugInTheSettingsAndWritesNothing) {
    const Outcome outcome = run({"capture-preset", "--plugin", "--install"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(reportKeys(outcome.out),
              (std::vector<std::string>{"status", "report", "presetName", "captureSettings", "processVersion"}));
    EXPECT_EQ(reportValue(outcome.out, "report"), "The pinned capture rendering is ready to apply.");
    EXPECT_EQ(reportValue(outcome.out, "presetName"), "PellorDN Target Capture");
    // The length stands in for the settings text, so a change that makes it longer or shorter has
    // to update this number.
    EXPECT_EQ(reportValue(outcome.out, "captureSettings").size(), 917u);
    EXPECT_EQ(reportValue(outcome.out, "processVersion"), "11.0");
    EXPECT_FALSE(std::filesystem::exists(home.home() / "Library"));
    EXPECT_TRUE(filesIn(workingFolder.path()).empty());
}

TEST_F(CapturePresetCommand, WritesThePinnedPresetInTheWorkingFolder) {
    const Outcome outcome = run({"capture-preset"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::filesystem::path file = workingFolder.path() / "PellorDN Target Capture.xmp";
    EXPECT_EQ(outcome.out, "wrote " + file.string() +
                               "\n\n"
                               "Apply it to a virtual copy of the photographed target, then export a 16-bit\n"
                               "TIFF for the measurement tool. The reference patches on the target absorb\n"
                               "the light and the lens; this preset's job is only to keep Lightroom's\n"
                               "rendering identical from capture to capture.\n");
    const std::string text = testing_support::readText(file);
    EXPECT_NE(text.find("crs:UUID=\"88F3BC4A57489D149ACA3BED39CE2A74\""), std::string::npos);
    EXPECT_NE(text.find("crs:CameraProfile=\"Adobe Standard\""), std::string::npos);
    EXPECT_NE(text.find("crs:ToneCurveName2012=\"Linear\""), std::string::npos);
}

// A missing --out folder is an error and is not created. The system's own reason has to follow the
// command's message, so the user learns what to put right.
TEST_F(CapturePresetCommand, CreatesNoFolderAndSaysWhyTheWriteFailed) {
    const Outcome outcome = run({"capture-preset", "--out", "missing"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("error: could not write the capture preset: ")) << outcome.err;
    EXPECT_NE(outcome.err.find("No such file or directory"), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(workingFolder.path() / "missing"));
}

class NegativePresetCommand : public preset_commands::PresetCommandTest {};

// Unlike proof, this command makes the presets folder itself when it is absent. The second run
// meets the file of the first and has to replace it with the same bytes; the listing at the end
// shows that no numbered copy or temporary file stays beside it.
TEST_F(NegativePresetCommand, CreatesTheFolderAndWritesTheSameInversionEveryTime) {
    const std::filesystem::path file = presetsFolder() / "Negative — uncorrected.xmp";
    // The whole file is compared with a stored copy, so a time or a random identifier in the
    // output would break the test.
    const std::string golden =
        testing_support::readText(testing_support::fixture("helper/cli/presets/negative_uncorrected.xmp"));

    const Outcome first = run({"negative-preset", "--install"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "wrote " + file.string() +
                             "\n\n"
                             "A straight inversion, no correction curve — the uncorrected negative of any\n"
                             "photograph, whatever the process.\n\n" +
                             std::string(cli::flipIsManual) + "\n");
    EXPECT_EQ(testing_support::readText(file), golden);

    const Outcome second = run({"negative-preset", "--install", "--plugin"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out,
              "status=ok\n"
              "report=\"Negative — uncorrected\" is ready — a straight inversion, no correction curve. "
              "Flip for printing by hand: Photo > Flip Horizontal — no preset can flip.\n"
              "presetPath=" +
                  file.string() +
                  "\n"
                  "presetName=Negative — uncorrected\n");
    EXPECT_EQ(testing_support::readText(file), golden);
    EXPECT_EQ(filesIn(presetsFolder()), std::vector<std::string>{"Negative — uncorrected.xmp"});
}

// A plain file stands where the folder should be, so a path below it cannot be opened. Both runs
// have to report this and leave the file's content as it was.
TEST_F(NegativePresetCommand, ReportsAFolderThatIsAFile) {
    testing_support::writeText(workingFolder.path() / "presets", "a file, not a folder");
    const Outcome prose = run({"negative-preset", "--out", "presets"});
    EXPECT_EQ(prose.status, 1);
    EXPECT_TRUE(prose.err.starts_with("error: could not write the negative preset: ")) << prose.err;
    EXPECT_NE(prose.err.find("Not a directory"), std::string::npos) << prose.err;

    const Outcome plugin = run({"negative-preset", "--out", "presets", "--plugin"});
    EXPECT_EQ(plugin.status, 0);
    EXPECT_TRUE(plugin.out.starts_with("status=error\nerror=could not write the negative preset: ")) << plugin.out;
    EXPECT_EQ(testing_support::readText(workingFolder.path() / "presets"), "a file, not a folder");
}

TEST(UncorrectedNegativePreset, IsAStraightInversionWithTheFlipAdvice) {
    const DevelopPreset preset = cli::uncorrectedNegativePreset();
    EXPECT_EQ(preset.kind, DevelopPreset::Kind::correction);
    // Two points make the whole curve, a straight line from white to black: input x gives 255 - x,
    // so 64 becomes 191.
    EXPECT_EQ(preset.toneCurve, PointCurve({{0, 255}, {255, 0}}, PointCurveGrid::adobeToneCurvePV2012()));
    // One expectation covers the three channel curves: each has to be unset, which leaves the
    // inversion to the tone curve alone.
    EXPECT_FALSE(preset.redCurve || preset.greenCurve || preset.blueCurve);
    EXPECT_FALSE(preset.convertToGrayscale);
    EXPECT_TRUE(preset.summary->ends_with(". " + std::string(cli::flipIsManual)));
    EXPECT_EQ(XMPPresetWriter::uuid(preset), "8197D30E74D5FEF57D80F150A486D6D5");
}

}  // namespace
