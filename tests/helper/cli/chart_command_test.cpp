// The chart command in-process, against a real ledger file in a temporary home: the four files it writes, read
// back with libtiff, exiv2 and the JSON reader, the export row it records, and its refusals.
#include "helper/charts/step_wedge_chart.h"
#include "helper/charts/tiff_test_reader.h"
#include "helper/cli/commands.h"
#include "helper/cli/xmp_preset_writer.h"
#include "helper/ledger/curve_ledger.h"
#include "ledger_command_support.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "platform/tool_runner.h"
#include "shared/documents/content_hash.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <sqlite3.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

using namespace charts;
using namespace cli;
using namespace documents;
using namespace ledger;

namespace {

namespace fs = std::filesystem;
using platform::Json;

// Runs the chart command inside the test process and checks what it leaves behind: the printed
// report, the files, the ledger rows and the exit status. The fixture supplies a temporary home, a
// working folder, a fixed clock and a colour profile. A typical test records a condition, charts
// it by its code, then reopens the files and the ledger to compare them. The helpers share one
// ledger path, so a later command finds what an earlier one recorded. The refusal tests also check
// which files and rows are absent.
struct Outcome {
    std::string out;
    std::string err;
    // Starts at -1, which no test here expects, so an unfilled Outcome cannot pass for a success
    // (0) or a refusal (1).
    int status = -1;
};

// 2026-08-12 12:00 UTC.
const std::chrono::system_clock::time_point noon{std::chrono::seconds(1786536000)};

// Members are built in declaration order before the constructor body runs, so `home` and `work`
// have to stay above the paths derived from them. GoogleTest builds a new fixture object for each
// test, so no ledger or chart carries over from one test to the next.
class ChartCommand : public testing::Test {
protected:
    ChartCommand() {
        // The folder exists before any command runs, so an empty listing of it later means that
        // nothing was written there, not that the folder is missing.
        platform::createDirectories(out);
        fs::copy_file(testing_support::fixture("helper/charts/sRGB Profile.icc"), profile);
        useProfile(true);
    }

    // Changes the process-wide roots, so it has to run before the command that should see the
    // change. The first candidate does not exist, which means that with `present` true the command
    // must go on to the second one, and with false it finds no profile at all.
    void useProfile(bool present) {
        platform::RootPaths roots = platform::Roots::current();
        roots.sRGBProfileCandidates = {home.home() / "missing/sRGB Profile.icc"};
        if (present) roots.sRGBProfileCandidates.push_back(profile);
        platform::Roots::set(roots);
    }

    Outcome run(std::vector<std::string> arguments) {
        // The context expects a full argument list, so the program name goes in front, where
        // argv[0] would be.
        arguments.insert(arguments.begin(), "pellor-lr");
        std::ostringstream output;
        std::ostringstream errors;
        cli::CommandContext context(arguments, output, errors);
        context.home = home.home();
        // Relative paths on the command line resolve against this folder. That is how `--out
        // charts` ends up in the fixture's `out`.
        context.cwd = work.path();
        // With the clock fixed, the date in the footer and the creation time in the export row can
        // be compared as exact values.
        context.clock = [] { return noon; };
        const int status = cli::runProgram(context);
        return {output.str(), errors.str(), status};
    }

    // `chart` with the test's ledger and output folder after the other arguments.
    Outcome chart(std::vector<std::string> arguments) {
        // The command word goes first and the shared options last, so the condition code that a
        // test passes stays directly behind `chart`, where the command looks for it.
        arguments.insert(arguments.begin(), "chart");
        for (const char* extra : {"--out", "charts", "--ledger"}) arguments.push_back(extra);
        arguments.push_back(ledgerPath.string());
        return run(arguments);
    }

    // Records "Platinum on Arches" (processVersion=11.0, printer=Studio 1, process=platinum: MVXGHWNE).
    void recordCondition(std::vector<std::string> settings = {"--printer", "Studio 1", "--process", "platinum"},
                         const std::string& name = "Platinum on Arches") {
        // Name and ledger surround the settings, so a caller passes only the options that define
        // the condition. Other settings give another code, and such tests read the code back from
        // the ledger instead of spelling it out.
        std::vector<std::string> arguments = {"condition", "--name", name};
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        arguments.push_back("--ledger");
        arguments.push_back(ledgerPath.string());
        const Outcome recorded = run(arguments);
        // A failed ASSERT returns from this helper only, not from the test that called it. The
        // ASSERT macros also require the function to return void.
        ASSERT_EQ(recorded.status, 0) << recorded.err;
    }

    // Opens a fresh connection on every call, so a check sees what was stored in the file rather
    // than state kept by the command that wrote it.
    CurveLedger ledger() { return CurveLedger(ledgerPath.string()); }

    std::vector<std::string> filesIn(const fs::path& folder) {
        std::vector<std::string> names;
        // A missing folder counts as empty, since directory_iterator would throw on it.
        if (!fs::exists(folder)) return names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted by byte value. Capitals come
        // before small letters and '-' before '.', which puts -HOW-TO-PRINT.txt first and .tif
        // last in the expected lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    testing_support::IsolatedHome home;
    // Dates are formatted in local time unless the zone is pinned; UTC keeps the expected
    // 2026-08-12 the same on any machine.
    testing_support::ScopedEnv zone{"TZ", "UTC0"};
    platform::TemporaryDirectory work{"chart-command"};
    fs::path out = work.path() / "charts";
    fs::path ledgerPath = work.path() / "ledger.sqlite";
    fs::path profile = home.home() / "sRGB Profile.icc";
};

// The same string is expected in the report, the export row, the patch map and the preset summary.
// These have to agree, because the printed footer is what ties a measured sheet back to its
// condition and curve version.
const std::string footerV1 = "condition MVXGHWNE  -  curve v1  -  2026-08-12  -  Platinum on Arches";

// Follows one plain run from end to end. The grid has 13 × 13 = 169 cells, of which 51 × 3 = 153
// are needed for the replicates. At 50 pixels a cell it is 650 pixels wide, and the 60-pixel
// footer brings the height to 710.
TEST_F(ChartCommand, WritesTheFourFilesAndRecordsTheExport) {
    recordCondition();
    // The code is typed in small letters with a dash, and the command must still find MVXGHWNE.
    const Outcome outcome = chart({"mvxg-hwne"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // The whole report is compared, so spacing, order and the closing reminder are all part of
    // what this test fixes.
    EXPECT_EQ(outcome.out,
              "wrote Chart-MVXGHWNE-v1.tif  (650×710 at 180 ppi, tagged sRGB Profile)\n"
              "      Chart-MVXGHWNE-v1-reference.json\n"
              "      Chart-MVXGHWNE-v1-develop.xmp\n"
              "      Chart-MVXGHWNE-v1-HOW-TO-PRINT.txt\n"
              "\n"
              "  condition      MVXGHWNE — Platinum on Arches\n"
              "  curve          v1, 2 control points\n"
              "  chart          13×13 cells, 51 steps × 3 replicates\n"
              "  footer         " +
                  footerV1 +
                  "\n"
                  "  chart export   1\n"
                  "\n"
                  "Read Chart-MVXGHWNE-v1-HOW-TO-PRINT.txt before printing.\n");
    EXPECT_EQ(filesIn(out),
              (std::vector<std::string>{"Chart-MVXGHWNE-v1-HOW-TO-PRINT.txt", "Chart-MVXGHWNE-v1-develop.xmp",
                                        "Chart-MVXGHWNE-v1-reference.json", "Chart-MVXGHWNE-v1.tif"}));

    // The export row: the digest of the TIFF bytes, and a seed that rebuilds the chart that was painted.
    const std::string tiffBytes = platform::readFile(out / "Chart-MVXGHWNE-v1.tif");
    // An outside tool computes the digest a second time, so a mistake shared by ContentHash and
    // the command would still show.
    const auto sha256sum = platform::runTool({"sha256sum", (out / "Chart-MVXGHWNE-v1.tif").string()});
    ASSERT_TRUE(sha256sum.succeeded());
    CurveLedger reopened = ledger();
    const std::optional<ChartExportRecord> exported = reopened.chartExport(1);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->chartIdentity, ContentHash::sha256(tiffBytes));
    // sha256sum prints 64 hex digits followed by the file name, hence the cut at 64.
    EXPECT_EQ(exported->chartIdentity, sha256sum.standardOutput.substr(0, 64));
    EXPECT_EQ(exported->footer, footerV1);
    EXPECT_EQ(exported->chartSteps, 51);
    EXPECT_EQ(exported->chartReplicates, 3);
    EXPECT_EQ(exported->chartSeed, 20260812u);
    EXPECT_EQ(exported->createdAt, 1786536000.0);
    EXPECT_EQ(exported->curveStateID, reopened.latestCurveState("MVXGHWNE")->id);
    // Steps, replicates and seed come from the row, while the name is passed in. The result must
    // equal the chart that the calibration factory builds, because the scattered layout can be
    // recovered later only if the stored seed reproduces it.
    const std::optional<StepWedgeChart> rebuilt = exported->rebuiltChart("Platinum on Arches");
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(*rebuilt, StepWedgeChart::calibration("Platinum on Arches"));
    // The seed is stored as decimal text, as the sqlite3 tool shows it.
    const auto row = platform::runTool({"sqlite3", ledgerPath.string(),
                                        "SELECT chart_steps, chart_replicates, chart_seed, typeof(chart_seed) "
                                        "FROM lightroom_chart_exports"});
    ASSERT_TRUE(row.succeeded()) << row.standardError;
    EXPECT_EQ(row.standardOutput, "51|3|20260812|text\n");
}

TEST_F(ChartCommand, TheTIFFCarriesTheChartTheProfileAndTheResolution) {
    recordCondition();
    ASSERT_EQ(chart({"MVXGHWNE"}).status, 0);
    const fs::path file = out / "Chart-MVXGHWNE-v1.tif";
    const tiff_test::ReadImage image = tiff_test::readTIFF(file);
    EXPECT_EQ(image.width, 650u);
    EXPECT_EQ(image.height, 710u);
    EXPECT_EQ(image.samplesPerPixel, 3);
    EXPECT_EQ(image.bitsPerSample, 8);
    EXPECT_FLOAT_EQ(image.xResolution, 180.0f);
    EXPECT_EQ(image.resolutionUnit, RESUNIT_INCH);
    ASSERT_TRUE(image.iccProfile);
    // The profile must be embedded byte for byte. Comparing it with the copied file catches a
    // truncated or re-encoded profile that might still open.
    EXPECT_EQ(*image.iccProfile, platform::readFile(profile));
    cmsHPROFILE opened =
        cmsOpenProfileFromMem(image.iccProfile->data(), static_cast<cmsUInt32Number>(image.iccProfile->size()));
    ASSERT_NE(opened, nullptr) << "Little CMS opens the profile out of the TIFF";
    // The handle belongs to the caller and has to be closed; the profile bytes stay owned by
    // `image`.
    cmsCloseProfile(opened);

    const auto info = platform::runTool({"tiffinfo", file.string()});
    ASSERT_TRUE(info.succeeded()) << info.standardError;
    // libtiff's tools report problems with a file on standard error, so an empty stream is checked
    // as well as the exit status.
    EXPECT_EQ(info.standardError, "");
    EXPECT_NE(info.standardOutput.find("ICC Profile: <present>, 3268 bytes"), std::string::npos) << info.standardOutput;

    // Every patch's sample centre holds its device value, as the patch map says.
    const Json reference = platform::parseJson(platform::readFile(out / "Chart-MVXGHWNE-v1-reference.json"));
    // One entry per grid cell, 13 × 13, with the four framed corners included.
    ASSERT_EQ(reference["patches"].size(), 169u);
    for (const Json& patch : reference["patches"]) {
        const Json& rect = patch["sample_rect_px"];
        // The rectangle is x, y, width, height, so the centre is the origin plus half the size.
        // Reading the middle keeps the check clear of the patch borders.
        const auto x = rect[0].get<std::uint32_t>() + rect[2].get<std::uint32_t>() / 2;
        const auto y = rect[1].get<std::uint32_t>() + rect[3].get<std::uint32_t>() / 2;
        const std::uint8_t* rgb = image.pixel(x, y);
        const auto dv8 = patch["dv8"].get<int>();
        // All three channels must hold the same value, because a patch is a neutral grey. The
        // patch id appears in the failure message of the first check only.
        EXPECT_EQ(rgb[0], dv8) << patch["id"];
        EXPECT_EQ(rgb[1], dv8);
        EXPECT_EQ(rgb[2], dv8);
    }
    // The corner frames: ink at the cell edges, paper inside.
    for (const auto& [x0, y0] : {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {600, 0}, {0, 600}, {600, 600}}) {
        // With 50-pixel cells the last column and row start at 12 × 50 = 600. Offsets 0 and 49 hit
        // the first and last pixel of a corner cell, and 25 its middle. The frame is painted at
        // 32, not at 0.
        EXPECT_EQ(*image.pixel(x0, y0 + 25), 32);
        EXPECT_EQ(*image.pixel(x0 + 49, y0 + 25), 32);
        EXPECT_EQ(*image.pixel(x0 + 25, y0), 32);
        EXPECT_EQ(*image.pixel(x0 + 25, y0 + 49), 32);
        EXPECT_EQ(*image.pixel(x0 + 25, y0 + 25), 255);
    }
    // The last pixel of the 650 × 710 image. It lies in the footer, which takes rows 650 to 709.
    EXPECT_EQ(*image.pixel(649, 709), 255) << "footer paper";
}

TEST_F(ChartCommand, ThePatchMapDescribesTheTIFF) {
    recordCondition();
    // A resolution other than the default shows that --dpi reaches both the patch map and the
    // TIFF, while the pixel height stays at 710.
    ASSERT_EQ(chart({"MVXGHWNE", "--dpi", "300"}).status, 0);
    const Json reference = platform::parseJson(platform::readFile(out / "Chart-MVXGHWNE-v1-reference.json"));
    EXPECT_EQ(reference["format"], "vlm-calibration-target-reference");
    EXPECT_EQ(reference["image"]["files"], Json::array({"Chart-MVXGHWNE-v1.tif"}));
    EXPECT_EQ(reference["image"]["ppi"].get<double>(), 300.0);
    EXPECT_EQ(reference["image"]["height_px"], 710);
    EXPECT_EQ(reference["image"]["footer_height_px"], 60);
    EXPECT_EQ(reference["wedge"]["note"], footerV1) << "the footer as printed, not upper-cased";
    EXPECT_EQ(reference["wedge"]["name"], "Platinum on Arches");
    EXPECT_EQ(reference["generator"]["seed"], 20260812);
    // The map and the image each store the resolution, and a reader relying on either one must get
    // the same print size.
    EXPECT_FLOAT_EQ(tiff_test::readTIFF(out / "Chart-MVXGHWNE-v1.tif").xResolution, 300.0f);
}

TEST_F(ChartCommand, TheDevelopPresetCarriesTheStateCurveAndPinsEverythingElse) {
    recordCondition();
    ASSERT_EQ(chart({"MVXGHWNE"}).status, 0);
    const fs::path file = out / "Chart-MVXGHWNE-v1-develop.xmp";
    // The expected preset goes through the same writer as the command's, so this comparison tests
    // what the command passes in: kind, title, group, curve and summary. Reading the file with
    // exiv2 further down is the check that does not depend on the writer.
    DevelopPreset expected(DevelopPreset::Kind::chartIdentity, "Platinum on Arches chart v1", "Pellor Charts",
                           PointCurve::identity());
    expected.summary = footerV1;
    EXPECT_EQ(testing_support::readText(file), XMPPresetWriter::xmp(expected));

    const auto listing = platform::runTool({"exiv2", "-px", file.string()});
    ASSERT_TRUE(listing.succeeded()) << listing.standardError;
    EXPECT_EQ(listing.standardError, "");
    // The space after ToneCurvePV2012 matters. Without it the search would also be satisfied by
    // the Red, Green or Blue key, and a missing master curve would go unnoticed.
    for (const std::string& expectedText :
         {std::string("Xmp.crs.UUID"), XMPPresetWriter::uuid(expected), std::string("Platinum on Arches chart v1"),
          std::string("Pellor Charts"), footerV1, std::string("Xmp.crs.ToneCurvePV2012 "),
          std::string("Xmp.crs.ToneCurvePV2012Red "), std::string("Xmp.crs.ToneCurvePV2012Green "),
          std::string("Xmp.crs.ToneCurvePV2012Blue "), std::string("Xmp.crs.Exposure2012")}) {
        EXPECT_NE(listing.standardOutput.find(expectedText), std::string::npos) << expectedText;
    }
}

TEST_F(ChartCommand, TheInstructionSheet) {
    recordCondition(
        {"--template", "Platinum 8x10", "--driver-preset", "QTR Pt", "--printer", "Studio 1", "--process", "platinum"});
    // The extra settings lead to a different code, so it is taken from the ledger. Only one
    // condition is on record, which makes the first entry the right one.
    const std::string code = ledger().allConditions().front().code;
    const Outcome outcome = chart({code});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string base = "Chart-" + code + "-v1";
    // The sheet must name the folder below the home given in the context, so the expected path is
    // built from the temporary home.
    const std::string presets = (home.home() / "Library/Application Support/Adobe/CameraRaw/Settings").string();
    // The full text is fixed, line breaks included. Of the four recorded settings, template,
    // driver preset and printer are listed under step 4, while the process is not. The last line
    // holds the export number, so the row has to be recorded before the sheet is written.
    const std::string expected =
        "How to print " + base + ".tif\n" + std::string(base.size() + 4 + 14, '=') +
        "\n\nThis sheet belongs to condition " + code +
        " — Platinum on Arches — and carries\ncurve v1. Both are printed along the bottom of the sheet, so the\n"
        "measurement can be matched to them later. If the code on the sheet in your\nhand does not match the session "
        "you are measuring, the measurement would\ncorrect the wrong process; the software will refuse it and say "
        "so.\n\nIn Lightroom\n------------\n1. Copy " +
        base + "-develop.xmp into\n     " + presets +
        "\n   and RESTART Lightroom. That folder is indexed, so a preset dropped in\n   while Lightroom is running "
        "does "
        "not appear until it reopens.\n\n2. Import " +
        base +
        ".tif.\n\n3. Apply the preset \"Platinum on Arches "
        "chart v1\". It pins every develop setting\n   AND carries the correction being tested, so what reaches the "
        "printer is\n   the same thing your photographs will get.\n\n4. Print through your saved Print module "
        "template and your named driver\n   preset — the ones recorded in this condition:\n"
        "         Print template: Platinum 8x10\n"
        "         Driver preset: QTR Pt\n"
        "         Printer: Studio 1\n"
        "   Nothing in the Print module is scriptable, so this part is on you. That\n   is what the saved template "
        "and the named driver preset are for: pick them\n   from the list rather than setting the controls by hand "
        "each time.\n\nThen\n----\n5. Process the sheet exactly as you would a real negative.\n6. Scan or measure "
        "it through the usual measurement path. The patch map is\n   in " +
        base +
        "-reference.json — the same "
        "reference format every\n   other chart in this system uses, so nothing about measurement changes.\n\n"
        "What is on the sheet\n--------------------\n  13 by 13 cells, 169 patches\n  51 tonal values, each "
        "printed at least 3 times\n  four corner squares with black frames, for registration\n  the disagreement "
        "between copies of one value IS the noise floor\n\nThe copies of each value are scattered rather than laid "
        "out in order. A\nramp printed in order puts every dark patch at one end of the sheet, so\nanything that "
        "varies across the sheet — lamp falloff in the scanner, uneven\ncoating, an exposure unit hotter in the "
        "middle — would be measured as if it\nwere the process. Scattered, it becomes noise spread over the whole "
        "tone\nscale instead of a false curve shape.\n\nRecorded as chart export 1 at 2026-08-12.";
    EXPECT_EQ(testing_support::readText(out / (base + "-HOW-TO-PRINT.txt")), expected);
}

TEST_F(ChartCommand, AConditionWithoutPrintSettingsLeavesAnEmptyLine) {
    recordCondition({"--process", "platinum"}, "Bare");
    ASSERT_EQ(chart({CurveLedger(ledgerPath.string()).allConditions().front().code}).status, 0);
    for (const auto& name : filesIn(out)) {
        // The file name contains a code that this test does not spell out, so the sheet is
        // recognised by its ending.
        if (!name.ends_with("-HOW-TO-PRINT.txt")) continue;
        const std::string sheet = testing_support::readText(out / name);
        // Without a template, driver preset or printer the list is empty, and just the blank line
        // remains between the introduction and the paragraph after it.
        EXPECT_NE(sheet.find("recorded in this condition:\n\n   Nothing in the Print module"), std::string::npos);
    }
}

// A condition name from outside, with characters that mean something in XML and in paths: the files are named
// by the code, and the preset stays well-formed.
TEST_F(ChartCommand, ConditionNamesNeverBreakTheFilesOrThePreset) {
    // The slash would split a path, the angle brackets, ampersand and quotes have meaning in XML,
    // and the control character \x01 is not allowed in XML 1.0 even when escaped.
    const std::string name = "Fix: 50/50 <test> & \"Tom's\"\x01";
    recordCondition({"--process", "platinum"}, name);
    const std::string code = ledger().allConditions().front().code;
    const Outcome outcome = chart({code});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string base = "Chart-" + code + "-v1";
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{base + "-HOW-TO-PRINT.txt", base + "-develop.xmp",
                                                      base + "-reference.json", base + ".tif"}));
    const fs::path preset = out / (base + "-develop.xmp");
    // xmllint only parses here, so a failure means the preset is not well-formed. The exiv2
    // listing then shows whether the name came through the escaping intact.
    const auto xmllint = platform::runTool({"xmllint", "--noout", preset.string()});
    EXPECT_TRUE(xmllint.succeeded()) << xmllint.standardError;
    const auto listing = platform::runTool({"exiv2", "-px", preset.string()});
    ASSERT_TRUE(listing.succeeded()) << listing.standardError;
    // The expected title has the name without its \x01, so the preset drops that character and
    // keeps the rest. The patch map below must return the name in full, since JSON can escape
    // control characters.
    EXPECT_NE(listing.standardOutput.find("Fix: 50/50 <test> & \"Tom's\" chart v1"), std::string::npos)
        << listing.standardOutput;
    EXPECT_EQ(platform::parseJson(platform::readFile(out / (base + "-reference.json")))["wedge"]["name"], name);
}

TEST_F(ChartCommand, VerificationWedge) {
    recordCondition();
    const Outcome outcome = chart({"MVXGHWNE", "--verify"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // VERIFY stands between the date and the name, so a printed verification sheet can be told
    // from a calibration chart of the same curve version.
    const std::string footer = "condition MVXGHWNE  -  curve v1  -  2026-08-12  -  VERIFY  -  Platinum on Arches";
    // The width is 8 cells × 50 pixels = 400. The height is left out of the match.
    EXPECT_NE(outcome.out.find("wrote Verify-MVXGHWNE-v1.tif  (400×"), std::string::npos) << outcome.out;
    // The 13 × 4 = 52 replicates leave 12 of the 64 cells over.
    EXPECT_NE(outcome.out.find("\n  chart          8×8 cells, 13 steps × 4 replicates\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("\n  footer         " + footer + "\n"), std::string::npos);
    EXPECT_EQ(filesIn(out),
              (std::vector<std::string>{"Verify-MVXGHWNE-v1-HOW-TO-PRINT.txt", "Verify-MVXGHWNE-v1-develop.xmp",
                                        "Verify-MVXGHWNE-v1-reference.json", "Verify-MVXGHWNE-v1.tif"}));
    const std::optional<ChartExportRecord> exported = ledger().chartExport(1);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->footer, footer);
    EXPECT_EQ(exported->chartSteps, 13);
    EXPECT_EQ(exported->chartReplicates, 4);
    // Comparing the optional directly is enough, since an empty one never equals a chart.
    EXPECT_EQ(exported->rebuiltChart("Platinum on Arches"), StepWedgeChart::verification("Platinum on Arches"));
    const std::string sheet = testing_support::readText(out / "Verify-MVXGHWNE-v1-HOW-TO-PRINT.txt");
    EXPECT_NE(sheet.find("  8 by 8 cells, 64 patches\n  13 tonal values, each printed at least 4 times"),
              std::string::npos);
}

TEST_F(ChartCommand, ResolutionAndCellOptions) {
    recordCondition();
    // Text that is not a number falls back to the default, 180 ppi or 50-pixel cells. Cell sizes
    // below 4 are raised to 4, so both 3 and -7 give 13 × 4 = 52 pixels, while +20 gives 13 × 20 =
    // 260. The report cuts 299.9 down to 299, but the file keeps the fraction.
    const struct {
        std::vector<std::string> options;
        std::string summary;  // the start of the first line
        float resolution;
        std::uint32_t width;
    } cases[] = {
        {{"--dpi", "299.9"}, "wrote Chart-MVXGHWNE-v1.tif  (650×710 at 299 ppi, tagged", 299.9f, 650},
        {{"--dpi", "300"}, "wrote Chart-MVXGHWNE-v1.tif  (650×710 at 300 ppi, tagged", 300.0f, 650},
        {{"--dpi", "abc"}, "wrote Chart-MVXGHWNE-v1.tif  (650×710 at 180 ppi, tagged", 180.0f, 650},
        {{"--cell-pixels", "abc"}, "wrote Chart-MVXGHWNE-v1.tif  (650×710 at 180 ppi", 180.0f, 650},
        {{"--cell-pixels", "+20"}, "wrote Chart-MVXGHWNE-v1.tif  (260×", 180.0f, 260},
        {{"--cell-pixels", "3"}, "wrote Chart-MVXGHWNE-v1.tif  (52×", 180.0f, 52},  // 4-pixel cells
        {{"--cell-pixels", "-7"}, "wrote Chart-MVXGHWNE-v1.tif  (52×", 180.0f, 52},
    };
    // The curve version stays at v1, so each run replaces the same file. The image therefore has
    // to be read inside the loop, before the next case overwrites it.
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"MVXGHWNE"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = chart(arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(outcome.out.rfind(c.summary, 0), 0u) << outcome.out;
        const tiff_test::ReadImage image = tiff_test::readTIFF(out / "Chart-MVXGHWNE-v1.tif");
        EXPECT_FLOAT_EQ(image.xResolution, c.resolution) << c.options[1];
        EXPECT_EQ(image.width, c.width) << c.options[1];
    }
    // Every run recorded its own export.
    EXPECT_TRUE(ledger().chartExport(static_cast<std::int64_t>(std::size(cases))));
}

TEST_F(ChartCommand, WithoutASystemProfileTheChartIsUntagged) {
    // Only the path that does not exist is left as a candidate. The chart is still written, and
    // the report says that it carries no profile.
    useProfile(false);
    recordCondition();
    const Outcome outcome = chart({"MVXGHWNE"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n')),
              "wrote Chart-MVXGHWNE-v1.tif  (650×710 at 180 ppi, UNTAGGED — no system profile found)");
    const tiff_test::ReadImage image = tiff_test::readTIFF(out / "Chart-MVXGHWNE-v1.tif");
    EXPECT_FALSE(image.iccProfile);
    // The pixels take 650 × 710 × 3 = 1,384,500 bytes uncompressed, and 192 bytes remain for
    // everything else in the file, which leaves no room for a profile.
    EXPECT_EQ(platform::readFile(out / "Chart-MVXGHWNE-v1.tif").size(), 192u + 650 * 710 * 3);
}

TEST_F(ChartCommand, TheLatestStateAndTheOrientationDecideTheCurve) {
    recordCondition({"--process", "cyanotype", "--negative"}, "Cyanotype");
    // This connection stays open while the command uses its own, and it is used again below to
    // import the newer curve.
    CurveLedger recorded = ledger();
    const std::string code = recorded.allConditions().front().code;
    ASSERT_EQ(chart({code}).status, 0);
    const std::string first = testing_support::readText(out / ("Chart-" + code + "-v1-develop.xmp"));
    // The ledger holds the identity, but for a negative process the preset must carry its mirror
    // image: 0 goes to 255 and 255 to 0.
    EXPECT_NE(first.find("<crs:ToneCurvePV2012>\n    <rdf:Seq>\n     <rdf:li>0, 255</rdf:li>\n"
                         "     <rdf:li>255, 0</rdf:li>\n"),
              std::string::npos)
        << "a negative identity state prints as the pure inversion\n"
        << first;

    // A newer state: the chart is printed under it, mirrored for the negative process.
    recorded.importCurve(SampledCorrectionCurve::identity(),
                         PointCurve({{0, 0}, {100, 80}, {255, 255}}, AdobeCameraRaw::curveGrid), code, std::nullopt,
                         std::nullopt, ProcessOrientation::negative);
    const Outcome outcome = chart({code});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("\n  curve          v2, 3 control points\n"), std::string::npos) << outcome.out;
    const std::string second = testing_support::readText(out / ("Chart-" + code + "-v2-develop.xmp"));
    // Mirroring replaces each input x by 255 - x and keeps the output, so (100, 80) becomes (155,
    // 80) and the end points become (255, 0) and (0, 255). The points are then listed by rising
    // input again.
    EXPECT_NE(second.find("<rdf:li>0, 255</rdf:li>\n     <rdf:li>155, 80</rdf:li>\n     <rdf:li>255, 0</rdf:li>"),
              std::string::npos)
        << second;
    // The second export must refer to the newer state, or a measurement of that sheet would be
    // matched to the wrong curve.
    EXPECT_EQ(ledger().chartExport(2)->curveStateID, ledger().latestCurveState(code)->id);
}

TEST_F(ChartCommand, RefusalsBeforeAnythingIsWritten) {
    // No code: refused before the (default) ledger is opened.
    const Outcome noCode = run({"chart", "--out", "charts", "--verify", "--dpi", "nan"});
    // The missing code is reported although --dpi nan is unusable too, so the check for a code
    // comes first.
    EXPECT_EQ(noCode.status, 1);
    EXPECT_EQ(noCode.out, "");
    EXPECT_EQ(noCode.err, "error: which condition? Run `pellor-lr history` to see what is on record.\n");
    EXPECT_TRUE(filesIn(home.dataHome()).empty()) << "no ledger folder, no ledger";

    // Messages repeat the value as it was typed. 2911-pixel cells make a 37,843-pixel square,
    // about 4.296 billion bytes at 3 bytes a pixel and past the 32-bit offsets of a classic TIFF.
    // For the 8 × 8 wedge, 4728 leaves room for only 26 footer rows below 4 GiB.
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"MVXGHWNE", "--dpi", "nan"}, "error: --dpi nan cannot be written into a TIFF file\n"},
        {{"MVXGHWNE", "--dpi", "-1"}, "error: --dpi -1 cannot be written into a TIFF file\n"},
        {{"MVXGHWNE", "--dpi", "1e10"}, "error: --dpi 1e10 cannot be written into a TIFF file\n"},
        {{"MVXGHWNE", "--dpi", "inf"}, "error: --dpi inf cannot be written into a TIFF file\n"},
        {{"MVXGHWNE", "--cell-pixels", "99999999999"},
         "error: --cell-pixels 99999999999 makes the chart too large for a TIFF file\n"},
        {{"MVXGHWNE", "--cell-pixels", "2911"},
         "error: --cell-pixels 2911 makes the chart too large for a TIFF file\n"},
        {{"MVXGHWNE", "--verify", "--cell-pixels", "4728"},
         "error: --cell-pixels 4728 makes the chart too large for a TIFF file\n"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = chart(c.arguments);
        EXPECT_EQ(outcome.status, 1) << testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
        // No condition is recorded in this test, so the file could exist only if the command had
        // opened the ledger. Adding a recordCondition call here would make the check fail.
        EXPECT_FALSE(fs::exists(ledgerPath)) << "refused before the ledger is opened";
        EXPECT_TRUE(filesIn(out).empty());
    }
}

// Near the limit only the footer's second line decides; that is known only once the condition's name is.
TEST_F(ChartCommand, TheExactSizeIsCheckedOnceTheFooterIsKnown) {
    std::string longName;
    // 800 repeats of five characters give a 4,000-character name, long enough to push the footer
    // onto a second line.
    for (int word = 0; word < 800; ++word) longName += "Word ";
    recordCondition({"--process", "platinum"}, longName);
    const std::string code = ledger().allConditions().front().code;
    // The cells take 37,808 × 37,808 × 3 = 4,288,334,592 bytes, which leaves room below 4 GiB for
    // 58 rows of 113,424 bytes. Whether the chart fits therefore depends on the footer height.
    const Outcome outcome = chart({code, "--verify", "--cell-pixels", "4726"});
    EXPECT_EQ(outcome.status, 1);
    // By now the ledger has been opened to look up the name, so this message adds that nothing was
    // recorded, unlike the earlier refusals.
    EXPECT_EQ(outcome.err,
              "error: --cell-pixels 4726 makes the chart too large for a TIFF file. Nothing was recorded in the "
              "ledger.\n");
    EXPECT_TRUE(filesIn(out).empty());
    EXPECT_FALSE(ledger().chartExport(1));
}

TEST_F(ChartCommand, UnknownCodesAndLedgerErrors) {
    recordCondition();
    // The message shows the code after clean-up: capitals, with dashes, spaces and other symbols
    // removed. Two question marks leave nothing, hence the double space in the last case.
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"mvxg-hwnf"}, "error: no condition with code MVXGHWNF is on record\n"},
        {{"abcd efgh"}, "error: no condition with code ABCDEFGH is on record\n"},
        {{"??"}, "error: no condition with code  is on record\n"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = chart(c.arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
    }
    // Before the code, --ledger is taken as the code; the path still selects the ledger.
    const Outcome swapped = run({"chart", "--ledger", ledgerPath.string(), "MVXGHWNE"});
    // Clean-up drops the dashes and reads L as 1, so "--ledger" turns into 1EDGER.
    EXPECT_EQ(swapped.err, "error: no condition with code 1EDGER is on record\n");
    EXPECT_TRUE(filesIn(out).empty());
}

TEST_F(ChartCommand, AnUnwritableFolderStopsBeforeTheLedgerRecordsAnything) {
    recordCondition();
    // A regular file stands where a parent folder is needed, so creating anything below it fails.
    testing_support::writeText(work.path() / "blocker", "a file where the folder should be");
    const Outcome outcome = run({"chart", "MVXGHWNE", "--out", "blocker/charts", "--ledger", ledgerPath.string()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("error: could not write the chart: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("blocker/charts/Chart-MVXGHWNE-v1.tif"), std::string::npos) << outcome.err;
    // The image is written before the export row, so a failed write leaves no row pointing to a
    // chart that does not exist.
    EXPECT_FALSE(ledger().chartExport(1));
}

TEST_F(ChartCommand, ACurveBeyondThePresetLimitKeepsTheFilesWrittenBeforeIt) {
    recordCondition();
    std::vector<ControlPoint> points;
    // Twenty points from 0 to 19 × 13 = 247 stay within the 0 to 255 range, so the ledger accepts
    // the curve and the refusal comes from the preset's limit of 16.
    for (int i = 0; i < 20; ++i) points.push_back({i * 13, i * 13});
    // The import becomes v2, after the identity that recording the condition started as v1.
    ledger().importCurve(SampledCorrectionCurve::identity(), PointCurve(points, AdobeCameraRaw::curveGrid), "MVXGHWNE",
                         std::nullopt, std::nullopt, ProcessOrientation::positive);
    const Outcome outcome = chart({"MVXGHWNE"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "error: could not write the chart's develop preset: the master curve has 20 control points, more than "
              "the 16 this preset format holds. Lightroom does not truncate an oversized curve — it silently ignores "
              "it and keeps whatever curve was applied before, which is worse. Nothing was recorded in the ledger.\n");
    // The image and the patch map are written before the preset and stay in place when it is
    // refused. The instruction sheet comes later and is not reached.
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"Chart-MVXGHWNE-v2-reference.json", "Chart-MVXGHWNE-v2.tif"}));
    EXPECT_FALSE(ledger().chartExport(1)) << "no export row for a chart without its preset";
}

TEST_F(ChartCommand, AChartThatCannotBeWrittenLeavesTheLedgerAsItWas) {
    recordCondition();
    // A condition without a curve yet: the chart would start its lineage with the identity, v1.
    {
        // Uses SQLite directly to produce a condition without any curve state. The block closes
        // the connection before the command opens the ledger.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(ledgerPath.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "DELETE FROM lightroom_curve_states", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    // Keeps the content of all rows, so the later comparison catches any change in the ledger and
    // not only a new curve state or export.
    const std::string before = ledger_commands::everyRow(ledgerPath);
    // The tests run as root, who writes into a read-only folder regardless; no one can write below a regular
    // file, so the chart's folder is put there.
    testing_support::writeText(work.path() / "blocker", "a file where the folder should be");
    const Outcome outcome = run({"chart", "MVXGHWNE", "--out", "blocker/charts", "--ledger", ledgerPath.string()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "error: could not write the chart: write failed for " +
                               (work.path() / "blocker/charts/Chart-MVXGHWNE-v1.tif").string() +
                               ": Not a directory. Nothing was recorded in the ledger.\n");
    EXPECT_EQ(ledger_commands::everyRow(ledgerPath), before) << "no identity start without its chart";

    // The same command with a usable folder now starts the lineage and records export 1, which
    // shows that the failed attempt left nothing in its way.
    const Outcome written = chart({"MVXGHWNE"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(ledger().latestCurveState("MVXGHWNE")->version, 1);
    EXPECT_TRUE(ledger().chartExport(1));
}

TEST_F(ChartCommand, AnInstructionSheetThatCannotBeWrittenOnlyWarns) {
    recordCondition();
    platform::createDirectories(out / "Chart-MVXGHWNE-v1-HOW-TO-PRINT.txt");  // a folder in the sheet's place
    const Outcome outcome = chart({"MVXGHWNE"});
    // The chart and its row already exist when the sheet fails, so the run still counts as a
    // success and the problem is only a warning.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err.rfind("warning: could not write Chart-MVXGHWNE-v1-HOW-TO-PRINT.txt: ", 0), 0u) << outcome.err;
    // One line break means one warning and nothing after it.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
    EXPECT_NE(outcome.out.find("Read Chart-MVXGHWNE-v1-HOW-TO-PRINT.txt before printing.\n"), std::string::npos);
    EXPECT_TRUE(ledger().chartExport(1));
}

}  // namespace
