/*
 * Writes the advice that accompanies a print panel: instruction paragraphs, a title and a short
 * summary. section() reduces the output mode, the pixel colour mode and the RIP flag to one of six
 * sections, and texts(), titleWord() and localizedSummaryItems() all switch on that result, so
 * they describe the same print path. The controller's fields must be set before loadView(), which
 * builds the title and paragraphs once and keeps them; the summary is worked out from the fields
 * at each call.
 */
#include "app/sheet/print_guidance_accessory.h"

#include "platform/bundle_info.h"

#include <cerrno>
#include <regex>

namespace sheet {

namespace {

// Compares against the six ASCII blanks directly, so the result does not depend on the locale and
// bytes of UTF-8 text, negative where char is signed, are simply not blanks. std::isspace would
// need a cast for those.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The second loop stops at `begin`, so text made only of blanks gives an empty string and `end -
// 1` never runs below zero.
std::string trimmed(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

// The order of the tests decides. The pixel colour mode comes first: a sheet in unmanaged device
// RGB gets the chart advice even when its output mode is negative film. Only when neither of those
// two colour modes applies does the output mode count.
PrintGuidanceAccessoryController::Section PrintGuidanceAccessoryController::section() const {
    if (pixelColorMode == PixelColorMode::appManagedRGB) return Section::colorManaged;
    if (pixelColorMode == PixelColorMode::unmanagedDeviceRGB) return Section::calibrationChart;
    switch (outputMode) {
        case SheetOutputMode::negativeFilm:
            return Section::digitalNegative;
        case SheetOutputMode::qtrPositive:
            // Tested before the RIP flag, because RGB that the driver matches does not go through
            // a RIP's curve; such a sheet gets the positive print advice whatever `isPellorRIP`
            // says.
            if (pixelColorMode == PixelColorMode::printerManagedRGB) return Section::positive;
            return isPellorRIP ? Section::pellorRIP : Section::quadToneRIP;
        case SheetOutputMode::positivePrint:
            return Section::positive;
    }
    return Section::digitalNegative;
}

// The views point at string literals, which live as long as the program, so callers may keep them.
// A new section needs a case here as well as in texts() and localizedSummaryItems(), or it takes
// the fallback title.
std::string_view PrintGuidanceAccessoryController::titleWord(Section section) {
    switch (section) {
        case Section::colorManaged:
            return "Color Managed";
        case Section::calibrationChart:
            return "Calibration Chart";
        case Section::digitalNegative:
            return "Digital Negative";
        case Section::pellorRIP:
            return "PellorRIP";
        case Section::quadToneRIP:
            return "QuadToneRIP";
        case Section::positive:
            return "Positive Print";
    }
    return "Digital Negative";
}

const std::vector<std::string>& PrintGuidanceAccessoryController::panelControls() {
    // Built at the first call and shared afterwards, which is why a reference can be returned. The
    // order is the one in which the sentences name the controls, and panelControlList() picks up a
    // control added here without further changes.
    static const std::vector<std::string> controls{"Printer", "Paper Size", "Orientation", "Copies"};
    return controls;
}

namespace {

// "Printer, Paper Size, Orientation and Copies": the panel's controls as a sentence names them.
std::string panelControlList() {
    const std::vector<std::string>& controls = PrintGuidanceAccessoryController::panelControls();
    std::string list;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        // No separator before the first name, " and " before the last and a comma before the
        // others. With four names, i = 1 and 2 take the comma and i = 3 takes " and "; a single
        // name stands alone.
        if (i > 0) list += i + 1 == controls.size() ? " and " : ", ";
        list += controls[i];
    }
    return list;
}

// Where a queue's own options (media, quality, colour mode, the RIP's curve) are set: the print panel shows
// only the controls above.
constexpr const char* queueOptionsPlace =
    "the desktop's printer settings, or the print server's page: http://localhost:631 \u25b8 the printer \u25b8 Set "
    "Default Options";

}  // namespace

// Shared by the paragraphs and the summary so that both word it alike. The callers ask for it only
// when the count is above 0; a count of 0 would read "The other 0 images".
std::string PrintGuidanceAccessoryController::rawBesideChartsSentence() const {
    // The verb belongs to each branch because it has to agree with the count: 1 gives "The other
    // image on this sheet prints", 3 gives "The other 3 images on this sheet print".
    const std::string images =
        imagesRawBesideCharts == 1 ? std::string("The other image on this sheet prints")
                                   : "The other " + std::to_string(imagesRawBesideCharts) + " images on this sheet print";
    return images + " raw too, because a test chart shares the sheet: unmirrored, uncorrected, with no color "
                    "management.";
}

// The first entry of each list is its heading, since loadView() marks index 0 as such; the rest
// are shown in the order given. Keep a heading in front when adding or moving lines.
std::vector<std::string> PrintGuidanceAccessoryController::texts() const {
    const std::string controls = panelControlList();
    const std::string place = queueOptionsPlace;
    switch (section()) {
        case Section::colorManaged:
            // The sheet is already converted when it leaves the app, so the lines go through the
            // places that could convert it again: the desktop's profile for the printer, then the
            // driver's own correction. A profile name is quoted when there is one; otherwise the
            // text speaks of the selected printer profile.
            return {
                "Color managed by the app — don't convert twice",
                colorProfileName
                    ? "•  The app converted this sheet through \"" + *colorProfileName +
                          "\". Nothing else should convert it."
                    : std::string("•  The app already converted this sheet through the selected printer profile."),
                "•  This dialog shows no preview for this mode: the sheet is packaged as printer-ready ink values, "
                "which a screen preview cannot display honestly. Use the layout window's Softproof view to judge the "
                "print.",
                "•  This panel sets the " + controls +
                    ". It has no color settings: the color options the app sets (the Color Model for 16-bit output "
                    "or Advanced B&W, where the driver offers one) go with the job.",
                "•  Printer color profile: none. If the desktop's Color settings assign a profile to this printer, "
                "remove it for this print — the print server would convert the sheet through it a second time on its "
                "way to the printer.",
                "•  The queue's color options (its Printer Options: Color Mode, Color Correction or the like): Off "
                "(No Color Adjustment). That switches the driver's own correction off, completing the path. A printer "
                "whose driver has no color option at all needs nothing here: its fixed treatment is part of the "
                "profile, as long as the profiling chart was printed through this same queue.",
                "•  Media type, quality, resolution: the queue's Printer Options the profile was built for — the "
                "profile is only valid for that combination. They are set in " +
                    place + "; leave the queue's other options as they are.",
                "Save these as a Media Preset once they are right: the print is only as repeatable as the settings "
                "behind it.",
            };
        case Section::calibrationChart: {
            // Held in a variable because a line may still be inserted. Unlike the colour-managed
            // advice, this one leaves a profile assigned on the desktop in place, since the job
            // itself asks the print server to skip it; only the driver's correction has to be
            // switched off.
            std::vector<std::string> lines{
                "No Color Management — profiling chart",
                "The app sends RAW device values (no edits, no marks, nearest-neighbor) and asks the print server not "
                "to color-manage them (cm-calibration). The values leave the app untouched — two settings decide "
                "whether they reach the printer that way:",
                "•  This panel sets the " + controls +
                    ". It has no color settings, so nothing in it converts the chart. Leave a profile the desktop's "
                    "Color settings assign to this printer as it is: the job already tells the print server to skip "
                    "it.",
                "•  The queue's color options (its Printer Options: Color Mode, Color Correction or the like): set "
                "Color Mode to Off (No Color Adjustment). That switches the driver's own correction off, completing "
                "the raw path. A printer whose driver has no color option at all: nothing to switch — its fixed "
                "treatment becomes part of the profile, so print through the finished profile on this same queue.",
                "•  Media type, quality, resolution: EXACTLY the queue options you are profiling — the profile is only "
                "valid for this combination. They are set in " +
                    place + ".",
                "Record these settings (save them as a Media Preset) — every print through the finished profile must "
                "use the same ones.",
            };
            // Goes in at position 1: the heading must stay at index 0, and the warning about the
            // other images should be read before the settings. Without such images the list stays
            // as it is.
            if (imagesRawBesideCharts > 0)
                lines.insert(lines.begin() + 1, "•  " + rawBesideChartsSentence() +
                                                    " Print the chart on a sheet of its own to print them as "
                                                    "photographs.");
            return lines;
        }
        case Section::digitalNegative:
            // No particular colour setting is prescribed here. The correction curve describes one
            // print path, so the advice is to repeat the settings of the calibration target,
            // whichever they were. Neither a profile name nor a curve name enters this text.
            return {
                "Frozen print path — match your calibration",
                "The correction curve linearizes ONE exact print path. Any driver configuration works — \"No Color "
                "Adjustment\", the driver's own color, or its Advanced B&W mode — as long as this print uses the SAME "
                "settings the calibration target was printed with:",
                "•  Color mode: the exact setting you calibrated with (Off, driver color, or Advanced B&W — all valid "
                "when frozen), with the same printer profile, or none, in the desktop's Color settings. A printer "
                "whose driver has no color option at all: nothing to set.",
                "•  Media type: the calibrated setting (e.g. a premium glossy as the film stand-in)",
                "•  Print quality / resolution: the calibrated setting",
                "•  These are the queue's own Printer Options, set in " + place + ". This panel sets the " + controls +
                    ": keep the printer you calibrated with.",
                "•  Driverless queues (IPP Everywhere / AirPrint) work as a last resort, but expose very few of these "
                "settings — prefer the manufacturer's driver for full control",
                "Changing ANY of these invalidates the linearization until you recalibrate through the new settings.",
            };
        case Section::pellorRIP:
            // The correction happens in the queue, through the installed profile, so choosing the
            // right queue and profile matters more than anything in the panel. The profile line
            // has three forms: no name known gives a general instruction, a name with
            // `curvePreset` asks for a confirmation, and a name without it asks the user to select
            // it. `curvePreset` has no effect without a name.
            return {
                "Printing through PellorRIP",
                "The toning correction lives in the installed PellorChrome Profile (.pcp) — the image itself is sent "
                "as straight grayscale. This panel sets the " +
                    controls + "; the queue's Printer Options are set in " + place + ":",
                "•  Printer: your PellorRIP queue (not the vendor driver)",
                !quadCurveName
                    ? std::string(
                          "•  Profile: select the profile you installed in the queue's Printer Options (Profile)")
                : curvePreset ? "•  Profile: \"" + *quadCurveName +
                                    "\" is pre-set as this queue's default — just confirm it's selected in the queue's "
                                    "Printer Options (Profile)"
                              : "•  Profile: select \"" + *quadCurveName +
                                    "\" in the queue's Printer Options (Profile)",
                "•  Paper Feed: for roll printers, choose the roll and cut option in the queue's Printer Options — the "
                "app doesn't set this",
                "•  Resolution: the resolution the profile was made at — the driver warns when a print uses another "
                "one",
                "•  Print Mode: 16-bit Grayscale (pre-set to match the sheet's output depth)",
                "•  Printer color profile: none for this queue in the desktop's Color settings — a profile there would "
                "convert the gray before the profile's curves see it",
                "If the profile isn't listed, it hasn't been installed for this queue yet — choose it again from the "
                "profile menu, or use Install & Print, then reopen this dialog.",
            };
        case Section::quadToneRIP:
            // Follows the same three forms as the PellorRIP text, with the queue option called
            // Curve 1 instead of Profile. The two lists are separate, so a change to the shared
            // wording has to be made in both.
            return {
                "Printing through QuadToneRIP",
                "The toning correction lives in the installed .quad curve — the image itself is sent as straight "
                "grayscale. This panel sets the " +
                    controls + "; the queue's Printer Options are set in " + place + ":",
                "•  Printer: your Quad… queue (the QuadToneRIP printer, not the vendor driver)",
                !quadCurveName ? std::string("•  Curve: select the quad you installed in the queue's Printer Options "
                                             "(Curve 1)")
                : curvePreset ? "•  Curve: Curve 1 is pre-set to \"" + *quadCurveName +
                                    "\" as this printer's default — just confirm it's selected in the queue's Printer "
                                    "Options (Curve 1)"
                              : "•  Curve: select \"" + *quadCurveName + "\" in the queue's Printer Options (Curve 1)",
                "•  Paper Feed / Cut: for roll printers, choose Sheet or Roll (Cutter On/Off) in the queue's Printer "
                "Options — the app doesn't set this",
                "•  Resolution / speed: the settings your quad was profiled at (e.g. 2880 dpi)",
                "•  Color management: none — QuadToneRIP expects unmanaged grayscale, exactly what the app sends; no "
                "printer profile for this queue in the desktop's Color settings",
                "If the curve isn't listed, it hasn't been installed for this printer yet — use Install & Print (QTR), "
                "then reopen this dialog.",
            };
        case Section::positive: {
            // section() leads here from the positive print mode and also from the QTR positive
            // mode with printer-managed RGB, so the text names no particular RIP or curve.
            std::vector<std::string> lines{
                "Direct positive printing",
                "The image is sent exactly as composed — no inversion, no correction curve. This panel sets the " +
                    controls +
                    "; choose the media type, quality, and color settings for this paper in the queue's Printer "
                    "Options (" +
                    place + ").",
            };
            // The opposite of the colour-managed advice: here the driver does the only conversion,
            // and switching its colour management off would leave the sRGB values unmatched. Other
            // pixel colour modes get the heading and one paragraph.
            if (pixelColorMode == PixelColorMode::printerManagedRGB)
                lines.push_back("•  Color: the sheet is sent as tagged RGB (sRGB) and the printer driver does the "
                                "color matching — leave the driver's color management on.");
            return lines;
        }
    }
    // section() returns only the six values handled above; this return gives the function a result
    // after the switch.
    return {};
}

// Later calls return at once, so fields changed after the first call do not reach the title or the
// paragraphs. localizedSummaryItems() has no such memory and would then follow the new values.
void PrintGuidanceAccessoryController::loadView() {
    if (loaded_) return;
    loaded_ = true;
    const std::vector<std::string> lines = texts();
    paragraphs_.clear();
    // The flag is true for the first line alone and sets the heading apart from the body.
    for (std::size_t i = 0; i < lines.size(); ++i) paragraphs_.push_back({lines[i], i == 0});
    // An app named "My App v1.2" printing a positive gets "My App · Positive Print". titleWord()
    // returns a view, which has to become a std::string before it can be joined with `+`.
    title_ = appDisplayName() + " \u00b7 " + std::string(titleWord(section()));
}

// Gives label and value pairs, a condensed form of texts(). It does not depend on loadView()
// having run.
std::vector<platform::PrintSummaryItem> PrintGuidanceAccessoryController::localizedSummaryItems() const {
    // Used by the colour-managed and the chart sections, which ask for the same driver setting;
    // sharing the string keeps their rows identical.
    static const std::string colorModeOff =
        "Color Mode: Off (No Color Adjustment) \u2014 nothing to set when the driver has no color option";
    switch (section()) {
        case Section::colorManaged:
            return {{"Color", colorProfileName ? "Converted by the app through " + *colorProfileName
                                               : std::string("Converted by the app through the selected profile")},
                    {"Printer profile", "None \u2014 no profile for this printer in the desktop's Color settings"},
                    {"Queue color options", colorModeOff}};
        case Section::calibrationChart: {
            // The printer profile row says "Skipped" where the colour-managed section says "None":
            // a profile may stay assigned here, because the job asks for no colour management.
            std::vector<platform::PrintSummaryItem> items{
                {"Color", "None \u2014 raw device values (profiling chart)"},
                {"Printer profile", "Skipped \u2014 the job asks the print server for no color management"},
                {"Queue color options", colorModeOff}};
            // Same condition as in texts(), so the summary and the paragraphs mention the other
            // images together. Position 1 keeps the "Color" row on top.
            if (imagesRawBesideCharts > 0)
                items.insert(items.begin() + 1, {"Photographs", rawBesideChartsSentence()});
            return items;
        }
        case Section::digitalNegative:
            // Fixed rows: the right values are whatever the calibration print used, and the
            // controller's fields do not hold them.
            return {{"Color mode",
                     "The setting you calibrated with (Off / driver color / Advanced B&W \u2014 set in the queue's "
                     "Printer Options)"},
                    {"Media & quality", "Must match the calibration print exactly"}};
        case Section::pellorRIP:
            // The row shows the name whenever one is known. `curvePreset` plays no part here,
            // unlike in texts(), because the summary only names the profile and gives no steps.
            return {
                {"Printer", "The PellorRIP queue"},
                {"Profile", quadCurveName ? *quadCurveName
                                          : std::string("The installed PellorChrome Profile for this paper/toning")}};
        case Section::quadToneRIP:
            return {
                {"Printer", "The QuadToneRIP (Quad\u2026) queue"},
                {"Curve", quadCurveName ? *quadCurveName : std::string("The installed quad for this paper/toning")}};
        case Section::positive: {
            std::vector<platform::PrintSummaryItem> items{{"Output", "Direct positive \u2014 sent exactly as composed"}};
            // The colour row appears only when the driver does the matching; otherwise the summary
            // is the single "Output" row.
            if (pixelColorMode == PixelColorMode::printerManagedRGB)
                items.push_back({"Color", "Printer managed \u2014 tagged RGB, matched by the printer driver"});
            return items;
        }
    }
    return {};
}

// Drops one version suffix from the end: "My App v1.2.3" becomes "My App". Without blank space
// before a lowercase v nothing is cut, so "My App 2" and a bare "v2" stay whole. Trimming comes
// first, or blanks after the version would keep the pattern from reaching the end.
std::string PrintGuidanceAccessoryController::appDisplayName(std::string_view name) {
    const std::string whole = trimmed(name);
    // Static, so the pattern is compiled once. The leading `\s+` takes in the whole run of blanks,
    // which leaves none at the end of the shortened name.
    static const std::regex versionSuffix(R"(\s+v\d+(\.\d+)*$)");
    std::smatch match;
    // `match` holds iterators into `whole`, so that string has to stay alive and unchanged until
    // the position has been read.
    if (std::regex_search(whole, match, versionSuffix) && match.position(0) > 0)
        return whole.substr(0, static_cast<std::size_t>(match.position(0)));
    // An empty or blank name becomes "Print", so the title never starts with the bare separator.
    return whole.empty() ? std::string("Print") : whole;
}

// The first name present wins: the bundle's display name, then its plain name, then the name the
// process was started under. A name that is present but blank does not move on to the next source;
// it ends as "Print".
std::string PrintGuidanceAccessoryController::appDisplayName() {
    const platform::BundleInfo bundle = platform::BundleInfo::main();
    if (bundle.displayName) return appDisplayName(*bundle.displayName);
    if (bundle.name) return appDisplayName(*bundle.name);
    // This glibc variable holds the program name without its directory. A null pointer is replaced
    // by an empty string, because a string_view cannot be built from null.
    return appDisplayName(program_invocation_short_name ? program_invocation_short_name : "");
}

}  // namespace sheet
