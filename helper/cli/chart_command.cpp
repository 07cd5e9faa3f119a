// `chart`: for a recorded print condition, writes the step-wedge chart to print (TIFF), its patch map, the
// develop preset to print it through and a plain-text instruction sheet, records the export in the ledger so a
// measured sheet can be traced back to the chart, and prints a short summary.
#include "helper/charts/chart_image.h"
#include "helper/charts/chart_reference_writer.h"
#include "helper/charts/step_wedge_chart.h"
#include "helper/charts/chart_tiff_writer.h"
#include "helper/cli/commands.h"
#include "helper/cli/ledger_opening.h"
#include "helper/cli/xmp_preset_writer.h"
#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/curve_ledger.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/documents/content_hash.h"

#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace charts;
using namespace documents;
using namespace ledger;

namespace cli {

namespace {

// The usage text in front_end.cpp spells out this 50 and the 180 below as literals, so a change to
// either default has to be made there as well.
constexpr std::int64_t defaultCellPixels = 50;
constexpr double defaultDPI = 180;

// Used for every whole number in the file names, the instruction sheet and the summary.
std::string decimal(std::int64_t value) {
    return platform::formatInteger(value);
}

// Quotes the option as it was typed, not the parsed number. Both size checks in runChart share
// this text: the early one passes it to fail, the later one throws it from inside the recording
// step.
std::string chartTooLarge(const std::string& typed) {
    return "--cell-pixels " + typed + " makes the chart too large for a TIFF file";
}

// Whether a chart with these cells, footer and style makes an image whose pixel bytes a TIFF can hold.
bool fitsTIFF(std::int64_t cells, const std::vector<std::string>& footerLines, const ChartImage::Style& style) {
    // An empty planned size counts as not fitting, so callers have a single answer to test before
    // an image is built.
    const std::optional<ChartImage::Size> size = ChartImage::plannedSize(cells, footerLines, style);
    return size && TIFFWriter::fitsTIFF(size->width, size->height);
}

// Bare file names without a folder. runChart joins them to the output folder when it writes, while
// the sheet and the summary show them as they are.
struct ChartFiles {
    std::string tiff;
    std::string reference;
    std::string preset;
    std::string instructions;
};

// Everything instructionSheet needs. The files, condition and chart are held by reference, so a
// Sheet must not outlive them; runChart builds it as a temporary for one call. It is filled by
// position, so a reordered field also needs the braces in runChart changed.
struct Sheet {
    const ChartFiles& files;
    const ConditionRecord& condition;
    std::int64_t version;
    std::string presetName;
    std::filesystem::path presetsFolder;
    const StepWedgeChart& chart;
    std::int64_t exportID;
    std::string date;
};

// What the photographer keeps beside the printed sheet. No final line feed. The text stands one printed line
// to a source line.
// clang-format off
std::string instructionSheet(const Sheet& sheet) {
    const StepWedgeChart& chart = sheet.chart;
    std::string text = "How to print " + sheet.files.tiff + "\n" + std::string(sheet.files.tiff.size() + 14, '=');
    text += "\n\n"
            "This sheet belongs to condition " + sheet.condition.code + " — " + sheet.condition.name +
            " — and carries\n"
            "curve v" + decimal(sheet.version) + ". Both are printed along the bottom of the sheet, so the\n"
            "measurement can be matched to them later. If the code on the sheet in your\n"
            "hand does not match the session you are measuring, the measurement would\n"
            "correct the wrong process; the software will refuse it and say so.\n"
            "\n"
            "In Lightroom\n"
            "------------\n"
            "1. Copy " + sheet.files.preset + " into\n"
            "     " + sheet.presetsFolder.string() + "\n"
            "   and RESTART Lightroom. That folder is indexed, so a preset dropped in\n"
            "   while Lightroom is running does not appear until it reopens.\n"
            "\n"
            "2. Import " + sheet.files.tiff + ".\n"
            "\n"
            "3. Apply the preset \"" + sheet.presetName + "\". It pins every develop setting\n"
            "   AND carries the correction being tested, so what reaches the printer is\n"
            "   the same thing your photographs will get.\n"
            "\n"
            "4. Print through your saved Print module template and your named driver\n"
            "   preset — the ones recorded in this condition:\n";
    // Line feeds go in front of each listed setting except the first, and the text after the loop
    // opens with the one that ends the last setting. Two settings therefore give two lines with no
    // blank line after them.
    bool first = true;
    for (const PrintCondition::Field& field : sheet.condition.condition.fields()) {
        // Print settings are picked by the start of their key, so a new field whose key begins
        // with "print" appears on the sheet without a change here. The driver preset is named
        // separately because its key lacks that prefix.
        if (!field.key.starts_with("print") && field.key != "driverPreset") continue;
        if (!first) text += '\n';
        first = false;
        text += "         " + field.label + ": " + field.value;
    }
    text += "\n"
            "   Nothing in the Print module is scriptable, so this part is on you. That\n"
            "   is what the saved template and the named driver preset are for: pick them\n"
            "   from the list rather than setting the controls by hand each time.\n"
            "\n"
            "Then\n"
            "----\n"
            "5. Process the sheet exactly as you would a real negative.\n"
            "6. Scan or measure it through the usual measurement path. The patch map is\n"
            "   in " + sheet.files.reference + " — the same reference format every\n"
            "   other chart in this system uses, so nothing about measurement changes.\n"
            "\n"
            "What is on the sheet\n"
            "--------------------\n"
            "  " + decimal(chart.cells()) + " by " + decimal(chart.cells()) + " cells, " +
            decimal(static_cast<std::int64_t>(chart.patches().size())) + " patches\n"
            "  " + decimal(chart.steps()) + " tonal values, each printed at least " + decimal(chart.replicates()) +
            " times\n"
            "  four corner squares with black frames, for registration\n"
            "  the disagreement between copies of one value IS the noise floor\n"
            "\n"
            "The copies of each value are scattered rather than laid out in order. A\n"
            "ramp printed in order puts every dark patch at one end of the sheet, so\n"
            "anything that varies across the sheet — lamp falloff in the scanner, uneven\n"
            "coating, an exposure unit hotter in the middle — would be measured as if it\n"
            "were the process. Scattered, it becomes noise spread over the whole tone\n"
            "scale instead of a false curve shape.\n"
            "\n"
            "Recorded as chart export " + decimal(sheet.exportID) + " at " + sheet.date + ".";
    return text;
}
// clang-format on

}  // namespace

// Works in three stages: options are read and checked, then files and ledger rows are made inside
// recordAllOrNothing, and the summary is printed only after that call has returned. A failure
// therefore leaves no "wrote" line behind.
void runChart(CommandContext& context) {
    // Options come off before the condition code is read, because option and flag erase what they
    // match. With "--dpi 240 K7" the front argument is "--dpi" until option has run, and "K7"
    // afterwards.
    const std::optional<std::string> outOption = context.option("out");
    const std::optional<std::string> cellOption = context.option("cell-pixels");
    const std::optional<std::string> dpiOption = context.option("dpi");
    const bool verify = context.flag("verify");
    if (context.arguments.empty()) context.fail("which condition? Run `pellor-lr history` to see what is on record.");
    const std::string typedCode = context.arguments.front();

    ChartImage::Style style;
    style.cellPixels = defaultCellPixels;
    // Text that does not parse as an integer falls back to the default, so "--cell-pixels abc"
    // gives 50. The resolution below is handled the same way and falls back to 180.
    if (cellOption) style.cellPixels = platform::parseInteger(*cellOption).value_or(defaultCellPixels);
    double dpi = defaultDPI;
    if (dpiOption) dpi = platform::parseDouble(*dpiOption).value_or(defaultDPI);
    style.dpi = dpi;

    // Values a TIFF file cannot carry are refused before the ledger is touched or anything is allocated. The
    // footer is not known yet, but it always holds text: a chart without room for even one footer line cannot
    // fit, and the exact size is checked again once the footer is known.
    if (!TIFFWriter::resolutionNumerator(dpi))
        context.fail("--dpi " + *dpiOption + " cannot be written into a TIFF file");
    // The name is left blank because just the cell count is read from this throwaway chart. The
    // real chart, built later with the condition's name, is measured again, so this result never
    // decides what is written.
    const std::int64_t provisionalCells =
        (verify ? StepWedgeChart::verification("") : StepWedgeChart::calibration("")).cells();
    if (!fitsTIFF(provisionalCells, {"X"}, style)) context.fail(chartTooLarge(cellOption.value_or("")));

    // Opened only once the options have passed, so a refused size or resolution ends the command
    // without a ledger being opened.
    CurveLedger ledger = openLedger(context);

    const std::optional<ConditionRecord> found = lookUp([&] { return ledger.condition(typedCode); });
    if (!found) context.fail("no condition with code " + ConditionCode::normalize(typedCode) + " is on record");
    const ConditionRecord& condition = *found;

    // Joining paths this way lets an absolute --out replace the current folder altogether: from
    // /work, "sheets" becomes /work/sheets, while "/tmp/a" stays /tmp/a.
    const std::filesystem::path folder = outOption ? context.cwd / *outOption : context.cwd;

    // The files and the ledger rows that name them stand or fall together: the identity start of a condition
    // that has no curve yet and the export's row commit only once every file is written.
    std::optional<CurveStateRecord> printedState;
    // Declared outside the lambda because the summary reads them after it has finished. The lambda
    // fills each one with emplace and goes on working through the returned reference, so there is
    // one copy of the chart, the image and the names.
    std::optional<StepWedgeChart> builtChart;
    std::optional<ChartImage> builtImage;
    std::string footer;
    std::optional<ChartFiles> builtFiles;
    std::optional<EmbeddableProfile> profile;
    std::int64_t exportID = 0;
    // Each stage puts its lead-in into step before its work begins, so the text has to be set
    // ahead of the first call that can throw. It is emptied where an error's own text is already a
    // full sentence.
    recordAllOrNothing(context, ledger, [&](std::string& step) {
        step = "could not read the curve history: ";
        // The positive orientation matters just for a condition without a curve; one that already
        // has a lineage keeps its own. Starting first means the lookup below normally has a state
        // to find, and the started one stands in if it finds none.
        const CurveStateRecord started = ledger.startLineage(condition.code, ProcessOrientation::positive);
        const std::optional<CurveStateRecord> latest = lookUp([&] { return ledger.latestCurveState(condition.code); });
        // Copied into the outer optional because both candidates are locals of this lambda. For a
        // condition whose newest curve is v3, the chart, its file names and its footer all carry
        // v3.
        const CurveStateRecord& state = printedState.emplace(latest ? *latest : started);

        step = "could not build the chart: ";
        const StepWedgeChart& chart = builtChart.emplace(
            verify ? StepWedgeChart::verification(condition.name) : StepWedgeChart::calibration(condition.name));

        // The too-large message below stands on its own, so no lead-in is wanted in front of it.
        step.clear();
        // A verification sheet differs here by the extra word "VERIFY". This exact string goes to
        // the patch map, the preset, the ledger and the summary.
        footer = condition.condition.footer(state.version, context.today(),
                                            verify ? std::optional<std::string>("VERIFY") : std::nullopt);
        // Just the printed image gets the uppercase form; the records keep the footer as it was
        // built.
        const std::vector<std::string> footerLines = {platform::uppercased(footer)};
        // Repeats the early check with the real cell count and footer, before the pixels are
        // built. Throwing rather than returning keeps the lineage start above from being committed
        // for a chart that was never written.
        if (!fitsTIFF(chart.cells(), footerLines, style))
            throw std::runtime_error(chartTooLarge(cellOption.value_or("")));
        const ChartImage& image = builtImage.emplace(chart, footerLines, style);

        try {
            platform::createDirectories(folder);
        } catch (const std::exception&) {
            // The first write names the problem.
        }

        // For condition K7 at curve v3 the base is "Chart-K7-v3", or "Verify-K7-v3" with --verify.
        // A second run for the same version and folder arrives at the same four names.
        const std::string base =
            std::string(verify ? "Verify" : "Chart") + "-" + condition.code + "-v" + decimal(state.version);
        const ChartFiles& files = builtFiles.emplace(ChartFiles{base + ".tif", base + "-reference.json",
                                                                base + "-develop.xmp", base + "-HOW-TO-PRINT.txt"});

        step = "could not write the chart: ";
        // May come back empty; the TIFF is then written without a profile and the summary says
        // UNTAGGED instead of failing the command.
        profile = embeddableSRGBProfile();
        // The pixels go straight from the grey image into the file's buffer: at print resolution a separate
        // RGB copy would be another hundred megabytes.
        const std::string tiff =
            TIFFWriter::rgb(image.width(), image.height(), dpi,
                            profile ? std::optional<std::string_view>(profile->data) : std::nullopt,
                            [&image](std::span<std::uint8_t> pixels) { image.writeRGB(pixels); });
        // The bytes stay in memory after the write because the ledger entry below stores their
        // hash. Altering the file after this point would break the match between the sheet and its
        // record.
        platform::writeFileAtomically(folder / files.tiff, tiff);
        platform::writeFileAtomically(folder / files.reference,
                                      ChartReferenceWriter::json(chart, image, files.tiff, footer));

        step = "could not emit the chart's tone curve: ";
        // The preset carries the curve of the same state whose version is in the footer, so the
        // sheet is printed through the correction it names.
        const std::optional<PointCurve> presetCurve = presetPoints(state.orientation, state.points);

        const DevelopPreset preset(
            DevelopPreset::Kind::chartIdentity, condition.name + " chart v" + decimal(state.version), "Pellor Charts",
            presetCurve, std::nullopt, std::nullopt, std::nullopt, std::string(AdobeCameraRaw::defaultProcessVersion),
            footer, false);
        step = "could not write the chart's develop preset: ";
        platform::writeFileAtomically(folder / files.preset, XMPPresetWriter::xmp(preset, false));

        step = "could not record the chart export: ";
        // Recorded after the chart, map and preset are on disk, so a failed write never reaches
        // this row. The returned number is printed on the instruction sheet, which is why that
        // file is written last.
        exportID = ledger.recordChartExport(state.id, ContentHash::sha256(tiff), footer, chart).id;

        step.clear();
        const std::string sheet =
            instructionSheet({files, condition, state.version, preset.name,
                              AdobeCameraRaw::userPresetsFolder(context.home), chart, exportID, context.today()});
        // Catching here keeps a failed instruction sheet from escaping the lambda and undoing the
        // export row.
        try {
            platform::writeFileAtomically(folder / files.instructions, sheet);
        } catch (const std::exception& error) {
            // The chart, its map, its preset and its ledger row are all in place; the sheet only explains them.
            context.err() << "warning: could not write " << files.instructions << ": " << error.what() << '\n';
        }
    });
    // These dereferences count on the lambda having run to its end: every optional is filled
    // there, and a failure must leave through an exception rather than reach this line.
    const CurveStateRecord& state = *printedState;
    const StepWedgeChart& chart = *builtChart;
    const ChartImage& image = *builtImage;
    const ChartFiles& files = *builtFiles;

    // For display only: 240.5 shows as 240 ppi, while the TIFF was given the unrounded value.
    const auto wholeDPI = static_cast<std::int64_t>(std::trunc(dpi));
    context.say("wrote " + files.tiff + "  (" + decimal(image.width()) + "×" + decimal(image.height()) + " at " +
                decimal(wholeDPI) + " ppi, " +
                (profile ? "tagged " + profile->name : std::string("UNTAGGED — no system profile found")) + ")");
    context.say("      " + files.reference);
    context.say("      " + files.preset);
    context.say("      " + files.instructions);
    context.say("");
    context.say("  condition      " + condition.code + " — " + condition.name);
    // Counts the points of the recorded curve, not those of the curve derived from it for the
    // preset.
    context.say("  curve          v" + decimal(state.version) + ", " +
                decimal(static_cast<std::int64_t>(state.points.count())) + " control points");
    context.say("  chart          " + decimal(chart.cells()) + "×" + decimal(chart.cells()) + " cells, " +
                decimal(chart.steps()) + " steps × " + decimal(chart.replicates()) + " replicates");
    context.say("  footer         " + footer);
    context.say("  chart export   " + decimal(exportID));
    context.say("");
    context.say("Read " + files.instructions + " before printing.");
}

}  // namespace cli
