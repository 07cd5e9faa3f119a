// Applying a quad profile in the print layout window: the sheet becomes a positive through the RIP with the
// profile's soft proof, the curve is installed into the current printer's RIP unless it is there already, and
// the printer's saved options are preset so that its driver prints with the curve by default.
#include "app/print_layout/sheet_layout_vlm_domain.h"

#include "app/curvefiles/pellor_rip_tools.h"
#include "app/curvefiles/printer_directory.h"
#include "app/curvefiles/quad_data_file.h"

#include "platform/bundle_info.h"
#include "platform/files.h"
#include "platform/printing/print_server.h"
#include "platform/system_log.h"
#include "platform/text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <system_error>
#include <variant>

using namespace curvefiles;
using namespace sheet;

namespace print_layout {

namespace {

void logPresetFailure(const std::string& failure) {
    platform::SystemLog::log(platform::BundleInfo::logSubsystem(), "default",
                             platform::LogLevel::error, "[PellorRIP] lpoptions preset failed: " + failure);
}

// A character counts by its first scalar: a letter (alphabetic) or a number (any numeric type).
bool isLetterOrNumber(const std::string& character) {
    const std::u32string scalars = platform::toUTF32(character);
    if (scalars.empty()) return false;
    const auto c = static_cast<UChar32>(scalars.front());
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Lines of a text split at LF, CR or CR LF, empty lines dropped.
std::vector<std::string> nonEmptyLines(std::string_view text) {
    // Gathers characters until a line break and stores the line only if it holds something. For
    // "a\r\nb" the CR stores "a" and the LF then finds nothing to store, so the pair counts as one
    // break and the result is "a" and "b".
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            if (!line.empty()) lines.push_back(std::move(line));
            // The string was just moved from, so its content is unspecified until it is cleared;
            // without this the next line could start with leftovers.
            line.clear();
        } else {
            line += c;
        }
    }
    // Text that does not end in a line break still has its last line pending here.
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace

// Decides from the ink list in the file's first non-empty line whether the installed file may be
// kept instead of being rewritten. The curve values are not compared. An unreadable file, one
// without lines or one whose header yields no ink order gives false, and installIntoQuadToneRIP
// then writes a new file.
bool SheetLayoutVLMDomain::installedQuadFileCanStay(const std::filesystem::path& file,
                                                    const std::vector<std::string>& order,
                                                    const std::optional<std::vector<std::string>>& printerInks) {
    std::string bytes;
    try {
        bytes = platform::readFile(file);
    } catch (const platform::FileError&) {
        return false;
    }
    const std::vector<std::string> lines = nonEmptyLines(printing::decodeUTF8OrLatin1(bytes));
    if (lines.empty()) return false;
    const auto headerInks = QuadDataFile::inkOrder(lines.front());
    if (!headerInks) return false;
    if (*headerInks == order) return true;
    // Every ink the new curve needs must occur in the header, in whatever position. With an order
    // of K, C, M and a header of K, C the missing M ends the test with false.
    for (const std::string& ink : order)
        if (std::find(headerInks->begin(), headerInks->end(), ink) == headerInks->end()) return false;
    // Without an ink list for the printer, the header can only be checked against the known ink
    // orders, and it has to equal one of them exactly.
    if (!printerInks) {
        const auto& known = QuadDataFile::knownInkOrders();
        return std::find(known.begin(), known.end(), *headerInks) != known.end();
    }
    // The printer's list may be the header's inks alone or the same inks followed by OR and GR. A
    // header of K, C, M passes for a printer with K, C, M or K, C, M, OR, GR; the comparison is
    // ordered, so K, C, M, GR, OR does not pass.
    std::vector<std::string> withExtras = *headerInks;
    withExtras.push_back("OR");
    withExtras.push_back("GR");
    return *printerInks == *headerInks || *printerInks == withExtras;
}

// Turns a profile name into a curve name of letters, numbers, "-" and "_", with spaces becoming
// underscores and other characters dropped: "My Curve (2)" becomes "My_Curve_2".
// installQuadProfile uses the result both as the file name and as the value preset for the
// printer, so the two have to stay identical.
std::string SheetLayoutVLMDomain::quadToneRIPCurveName(std::string_view name) {
    std::string kept;
    std::size_t count = 0;
    for (const std::string& character : platform::graphemeClusters(name)) {
        // The limit counts kept characters, not bytes or input characters: dropped ones use up
        // nothing, and an accented letter counts once even if it takes several bytes.
        if (count == 39) break;
        std::string candidate = character == " " ? std::string("_") : character;
        if (candidate == "-" || candidate == "_" || isLetterOrNumber(candidate)) {
            kept += candidate;
            ++count;
        }
    }
    // A name made up only of dropped characters, or an empty one, would leave no file name at all,
    // hence the fixed fallback.
    return kept.empty() ? std::string("PellorChrome") : kept;
}

// Builds a complete profile around curves that came without one, so that installIntoPellorRIP can
// hand the same type to the installer in both cases. The time is a parameter, which keeps the
// result dependent on the arguments alone.
PellorChromeProfile SheetLayoutVLMDomain::bareCurveProfile(const std::string& curveName, const Curves& quadCurves,
                                                           const std::optional<std::vector<std::string>>& inkList,
                                                           const std::vector<CIELab>& target,
                                                           const std::optional<std::vector<CIELab>>& measured,
                                                           std::chrono::system_clock::time_point now) {
    const std::vector<std::string> inks = inkList.value_or(std::vector<std::string>{});
    PCPInput channels;
    // Inks and curves are paired by position, and the shorter of the two lists ends the loop.
    // Without an ink list nothing is paired: the "Gray" input gets no channels, while quadCurves
    // below still carries all the curves.
    for (std::size_t index = 0; index < inks.size() && index < quadCurves.size(); ++index) {
        const auto code = PellorChromeProfile::inkAbbreviation(inks[index]);
        if (!code) continue;
        const auto& curve = quadCurves[index];
        // A channel without a single value above zero lays down no ink and is left out of the
        // channels, though its curve stays in quadCurves.
        if (!std::any_of(curve.begin(), curve.end(), [](double value) { return value > 0; })) continue;
        channels[*code] = curve;  // a later channel of the same code replaces an earlier one
    }

    PellorChromeProfile profile;
    profile.version = 2;
    profile.profileName = PellorChromeProfile::sanitizedName(curveName);
    profile.name = profile.profileName;
    profile.createdISO8601 = iso8601Text(now);
    profile.kind = PellorChromeProfile::Kind::quad;
    profile.quadCurves = quadCurves;
    profile.inkList = inks;
    profile.softProofLab = target;
    profile.measuredLab = measured;
    profile.format = "PellorChromeProfile";
    profile.mode = "grayscale";
    profile.inputs = PCPInputs{{"Gray", std::move(channels)}};
    // The target is stored as softProofLab in either case; a linearization is recorded only when
    // there are measurements to set against it.
    if (measured) {
        PCPLinearization linearization;
        linearization.measured = measured;
        linearization.target = target;
        profile.linearization = std::move(linearization);
    }
    profile.generator = bareCurveGenerator;
    return profile;
}

std::optional<std::string> SheetLayoutVLMDomain::presetQuadToneRIPCurve(const std::string& printer,
                                                                        const std::string& curveName) {
    SheetView* view = canvas();
    // With no canvas there is no sheet to ask, so the bit depth falls back to the default of a
    // fresh SheetLayout.
    const bool sixteenBit = view ? view->document().layout.use16BitOutput : SheetLayout{}.use16BitOutput;
    // lpoptions knows destinations by their queue names only.
    const std::string queue = PrinterDirectory::queueIDForPrinterName(printer).value_or(printer);
    auto failure = PellorRIPTools::runLpoptions(
        queue, {"ripCurve1=" + curveName, std::string("ColorModel=") + (sixteenBit ? "QTRIP16" : "QTRIP"),
                "stpDither=Ordered"});
    if (failure) logPresetFailure(*failure);
    return failure;
}

// Turns the outcome of a preset into the status text. A failure is reported as a message too,
// because the curve itself is in place by then; qtrCurveWasPreset is set only on success and
// otherwise keeps its value.
std::optional<std::string> SheetLayoutVLMDomain::presetStatus(const std::string& curveName, const std::string& printer,
                                                              const std::optional<std::string>& failure,
                                                              const std::string& readyText) {
    if (failure) {
        return "Profile “" + curveName + "” installed, but presetting " + printer + " failed: " + *failure;
    }
    qtrCurveWasPreset = true;
    return readyText;
}

// Sets up the soft proof first and then tries the installation for whichever RIP the current
// printer belongs to. The installers return a status text, or nothing when there is no message to
// put in the status line.
void SheetLayoutVLMDomain::installQuadProfile(const std::string& name, const std::optional<Curves>& quadCurves,
                                              const std::optional<std::vector<std::string>>& inkList,
                                              const std::vector<CIELab>& target,
                                              const std::optional<std::vector<CIELab>>& measured,
                                              const std::optional<PellorChromeProfile>& chromeProfile) {
    const std::string printer = printerName(controller_.printInfo());
    const std::optional<RIPTarget> target_ = ripTarget(printer);
    const bool pellor = target_ && target_->kind == RIPTarget::Case::pellorRIP;
    // The two RIPs have different naming rules, so the name is fixed here once and used for the
    // soft proof, the installation and the preset alike.
    const std::string curveName = pellor ? PellorChromeProfile::sanitizedName(name) : quadToneRIPCurveName(name);

    // The soft proof: these changes stay even when the installation below fails.
    controller_.applyOutputMode(SheetOutputMode::qtrPositive);
    qtrProfileName = curveName;
    latestPredictorTarget = target;
    installQuadSheetProfile();
    if (SheetView* view = canvas()) {
        auto& profile = view->document().defaultProfile;
        // Measurements replace those of the default profile only when there are some and the
        // profile has ramps to hold them; an empty list leaves the ramps alone.
        if (measured && !measured->empty() && profile && profile->ramps) {
            profile->ramps->measured = *measured;
            view->documentDidChange();
        }
        // documentDidChange() only prunes the edited previews; the gray and RGB sample caches have
        // to be emptied as well, even when no measurements were set.
        view->invalidatePreviewCaches();
    }

    std::optional<std::string> status;
    if (pellor) {
        status = installIntoPellorRIP(curveName, target_->queue, quadCurves, inkList, target, measured, chromeProfile);
    } else {
        // Also taken when no RIP was found for the printer: the folder lookup in there fails again
        // and tells the user to select a RIP printer.
        status = installIntoQuadToneRIP(printer, curveName, quadCurves, inkList);
    }
    controller_.reloadImageTable();
    controller_.updateStatusLine();
    // Has to follow updateStatusLine(), which writes the status line itself and would replace this
    // message.
    if (status) setStatus(*status);
}

std::optional<std::string> SheetLayoutVLMDomain::installIntoPellorRIP(
    const std::string& curveName, const PellorRIPQueue& queue, const std::optional<Curves>& quadCurves,
    const std::optional<std::vector<std::string>>& inkList, const std::vector<CIELab>& target,
    const std::optional<std::vector<CIELab>>& measured, const std::optional<PellorChromeProfile>& chromeProfile) {
    // A curve set counts as present by its name alone. In that case nothing is installed and even
    // a profile without curves can be used, since only the preset remains to be done.
    const auto sets = queue.curveSets();
    const bool present = std::any_of(sets.begin(), sets.end(),
                                     [&](const PellorRIPQueue::CurveSet& set) { return set.name == curveName; });
    if (!present) {
        // The full profile is preferred when the caller has one; bare curves are wrapped into a
        // profile only as a substitute.
        std::optional<PellorChromeProfile> profile = chromeProfile;
        if (!profile) {
            if (!quadCurves || quadCurves->empty()) {
                controller_.showAlert("Profile not installed",
                                      "“" + curveName + "” isn’t installed for " + queue.name +
                                          " and this profile carries no curves — install the original .pcp, then "
                                          "choose the profile again.");
                return std::nullopt;
            }
            profile =
                bareCurveProfile(curveName, *quadCurves, inkList, target, measured, std::chrono::system_clock::now());
        }
        const auto report = PellorRIPProfileSaver::install(*profile, curveName, queue);
        if (!report.installedFile) {
            controller_.showAlert("Profile not installed",
                                  "PellorRIP refused “" + curveName + "” for " + queue.name + ":\n" + report.message);
            return std::nullopt;
        }
    }
    // Assigned even when the profile names no resolution, so that the value of an earlier profile
    // does not linger. applyRIPPrintSettings reads it later for the print ticket.
    pellorProfileResolution =
        chromeProfile && chromeProfile->print ? chromeProfile->print->resolution : std::optional<std::string>();
    SheetView* view = canvas();
    const bool sixteenBit = view ? view->document().layout.use16BitOutput : SheetLayout{}.use16BitOutput;
    const auto failure = PellorRIPTools::applyPreset(queue, curveName, sixteenBit, pellorProfileResolution);
    return presetStatus(curveName, queue.name, failure,
                        "Profile “" + curveName + "” ready — installed and preset as the Profile for " + queue.name);
}

// Ends in one of two ways: the curve is preset and a status text returned, or nothing is preset
// and nothing returned. A file already installed under the name can still be preset when the new
// curves are absent or cannot be written.
std::optional<std::string> SheetLayoutVLMDomain::installIntoQuadToneRIP(
    const std::string& printer, const std::string& curveName, const std::optional<Curves>& quadCurves,
    const std::optional<std::vector<std::string>>& inkList) {
    const auto folder = quadToneRIPFolder(printer);
    if (!folder) {
        controller_.showAlert("Select the RIP printer",
                              "The soft proof is active, but “" + printer +
                                  "” isn’t a QuadToneRIP or PellorRIP queue — select your Quad… or Pellor… "
                                  "printer, then choose this profile again to install and preset the curve.");
        return std::nullopt;
    }
    const std::filesystem::path file = *folder / (curveName + ".quad");
    std::error_code error;
    // With the error code passed in, a failing lookup does not throw but yields false, so the file
    // then counts as not installed.
    const bool installed = std::filesystem::exists(file, error);
    const std::string readyText =
        "Profile “" + curveName + "” ready — curve installed and preset as Curve 1 for " + printer;
    auto preset = [&] {
        return presetStatus(curveName, printer, presetQuadToneRIPCurve(printer, curveName), readyText);
    };

    // Curves that cannot be written: a file installed under the name is still preset.
    auto presetOrRefuse = [&](const QuadDataFile::WriteProblem& problem) -> std::optional<std::string> {
        if (installed) return preset();
        controller_.showAlert("Curve not installed", problem.message() + " “" + curveName + "” was not installed for " +
                                                         printer + ".\n\n" + problem.recoverySuggestion());
        return std::nullopt;
    };

    // A profile without curve data can still select a curve that was installed earlier; only
    // without such a file is the user asked for the original.
    if (!quadCurves || quadCurves->empty()) {
        if (installed) return preset();
        controller_.showAlert("Curve not installed", "“" + curveName + "” isn’t installed for " + printer +
                                                         " and this profile carries no quad data — install the "
                                                         "original .quad, then choose the profile again.");
        return std::nullopt;
    }

    const auto printerInks = QuadDataFile::ppdInks(folder->filename().string());
    const auto result =
        QuadDataFile::resolveInkOrder(inkList.value_or(std::vector<std::string>{}), *quadCurves, printerInks);
    if (const auto* problem = std::get_if<QuadDataFile::WriteProblem>(&result)) {
        // The one write problem that does not fall back on the installed file: curves for an ink
        // this printer lacks are refused even if a file of that name exists.
        if (problem->kind == QuadDataFile::WriteProblem::Case::inkNotOnPrinter) {
            controller_.showAlert("Curve not installed", problem->message() + " “" + curveName +
                                                             "” was not preset for " + printer + ".\n\n" +
                                                             problem->recoverySuggestion());
            return std::nullopt;
        }
        return presetOrRefuse(*problem);
    }

    const auto& resolved = std::get<QuadDataFile::ResolvedInkOrder>(result);
    // Keeps a file whose inks fit, so choosing the same profile again only repeats the preset.
    if (installed && installedQuadFileCanStay(file, resolved.inkOrder, printerInks)) return preset();

    QuadDataFile quad;
    quad.printerInfo = QuadDataFile::headerPrefix;
    // Joins the inks with commas and none before the first: K, C, M is appended to the prefix as
    // "K,C,M".
    for (std::size_t index = 0; index < resolved.inkOrder.size(); ++index)
        quad.printerInfo += (index > 0 ? "," : "") + resolved.inkOrder[index];
    quad.printerInfo += "\n# VLM PellorChrome preset";
    quad.inkList = QuadDataFile::channelHeaders(resolved.inkOrder);
    quad.outputQuadCurveArray = resolved.channels;
    // Checked here rather than left to the installation, so that a curve that cannot be written still
    // presets the file already installed under its name.
    const auto text = quad.quadText(resolved.channels);
    if (const auto* problem = std::get_if<QuadDataFile::WriteProblem>(&text)) return presetOrRefuse(*problem);
    // The installer tells the user about its own failures; its notification reaches this domain as well.
    if (!quad.install(resolved.channels, curveName, *folder)) return std::nullopt;
    return preset();
}

}  // namespace print_layout
