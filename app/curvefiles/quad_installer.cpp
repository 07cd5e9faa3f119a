// Saving .quad files and installing them with QuadToneRIP's installer tool: the tool's output decides what
// the user is told, and every failure ends in one alert.
#include "app/curvefiles/quad_data_file.h"

#include "app/curvefiles/curve_files_workspace.h"

#include "platform/bundle_info.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/notification_center.h"
#include "platform/printing/print_server.h"
#include "platform/prompter.h"
#include "platform/settings.h"
#include "platform/system_log.h"
#include "platform/text.h"
#include "platform/tool_runner.h"

#include <algorithm>
#include <system_error>

namespace curvefiles {

namespace {

// The four leading blanks belong to the match. installOutcome puts this marker before a name to
// rebuild the tool's line exactly, while the listing code strips it to get the name back: "
// Curve Warm" gives "Warm".
constexpr std::string_view curveLineMarker = "    Curve ";
constexpr std::string_view mismatchMarker = "Inks mismatch:";
constexpr std::string_view notPermitted = "Operation not permitted";
constexpr std::string_view ppdNotFound = "ALERT! **** Printer Description File (PPD) not found";
constexpr std::string_view stoppedMarker = "Could not find valid inks";
constexpr std::size_t outputTailCharacters = 600;

// QuadToneRIP has no Linux build: the texts say where it was looked for and what can be done here instead.
std::string notInstalledInformative(const QuadToneRIPLocations& locations) {
    return "QuadToneRIP has no Linux build. PellorDN looks for its driver in " + locations.driverFolder.string() +
           ", with the installer at " + locations.installer.string() +
           ", and found none. Copy the curve file to a computer where QuadToneRIP runs and install it there."
           "\n\nClick OK to open the QuadToneRIP download page.";
}

std::string ppdNotFoundInformative(const std::string& model, const QuadToneRIPLocations& locations) {
    return "QuadToneRIP's installer at " + locations.installer.string() +
           " found no Printer Description File (PPD) for the " + model + " in " + locations.ppdFolder.string() +
           ", so nothing was installed. Add the printer's QuadToneRIP queue first.\n\nClick OK to open the "
           "QuadToneRIP download page.";
}

void logLine(platform::LogLevel level, const std::string& message) {
    platform::SystemLog::log(platform::BundleInfo::logSubsystem(), "default", level, "[QuadDataFile] " + message);
}

std::string removedAll(std::string text, std::string_view what) {
    // The search goes on from where the text was cut, since the following characters have moved
    // there: "Quad3880" loses its first four characters and the search resumes at 0 in "3880". An
    // empty `what` would match at once every time and never end, so callers must pass non-empty
    // text.
    std::size_t position = 0;
    while ((position = text.find(what, position)) != std::string::npos) text.erase(position, what.size());
    return text;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

using platform::joined;

// Line breaks as the PPD ink list is split at them: LF, CR, VT, FF, NEL, LS, PS.
bool isPpdLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

bool holdsWhitespaceOrNewline(std::string_view text) {
    for (char32_t c : platform::toUTF32(text)) {
        if (platform::isWhitespaceOrNewline(c)) return true;
    }
    return false;
}

// The last characters (grapheme clusters) of a text, all of it when it is shorter.
std::string lastCharacters(const std::string& text, std::size_t count) {
    if (text.size() <= count) return text;  // never more characters than bytes
    const std::vector<std::string> clusters = platform::graphemeClusters(text);
    // Bytes can outnumber characters, so the count is checked again after splitting. With 1000
    // clusters and a count of 600 the tail starts at cluster 400; cutting between clusters keeps
    // accents and combined emoji whole.
    if (clusters.size() <= count) return text;
    std::string tail;
    for (std::size_t index = clusters.size() - count; index < clusters.size(); ++index) tail += clusters[index];
    return tail;
}

using platform::showAlert;

void offerDownloadPage(std::string title, std::string informative, const QuadToneRIPLocations& locations) {
    const auto answer =
        showAlert(std::move(title), std::move(informative), {"OK", "Cancel"}, platform::AlertStyle::warning);
    if (answer.buttonIndex == 0) (void)Workspace::shared().openURL(locations.downloadPage);
}

// The name travels in a std::any that holds a std::string, so observers have to cast to exactly
// that type. Both callers post only after installCurves returned true.
void postInstalled(const std::string& curveName) {
    platform::NotificationCenter::defaultCenter().post(QuadDataFile::didInstallQuadCurveNotification,
                                                       std::any(curveName));
}

// The folder's last component, also for a folder given with a trailing "/".
std::string lastComponent(const std::filesystem::path& folder) {
    std::filesystem::path normal = folder.lexically_normal();
    // A normalised path keeps its trailing "/" as an empty last component, so "/q/Quad3880/" has
    // no file name until its parent, "/q/Quad3880", is taken. The root is left alone, since its
    // parent is the root again, and gives an empty name.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal.filename().string();
}

}  // namespace

QuadToneRIPLocations QuadToneRIPLocations::current() {
    const platform::RootPaths roots = platform::Roots::current();
    QuadToneRIPLocations locations;
    locations.driverFolder = roots.libraryPrinters / "QTR";
    locations.curveFolders = locations.driverFolder / "quadtone";
    locations.installer =
        roots.quadToneRIPInstaller.empty() ? locations.driverFolder / "bin/quadinstall" : roots.quadToneRIPInstaller;
    locations.ppdFolder = roots.cupsPPDFolder;

    const platform::Settings& settings = platform::Settings::standard();
    const auto profiles = settings.stringValue(profilesFolderKey);
    locations.profilesFolder = profiles && !profiles->empty() ? *profiles : defaultProfilesFolder;
    const auto page = settings.stringValue(downloadPageKey);
    locations.downloadPage = page && !page->empty() ? *page : defaultDownloadPage;
    // Accepts more than 0 and less than one day (86400 seconds); other values, not a number
    // included, fail the comparisons and leave the 120 seconds of the struct. Fractions count to
    // the millisecond: 1.5 becomes 1500.
    if (const auto seconds = settings.doubleValue(installerTimeoutKey); seconds && *seconds > 0 && *seconds < 86400) {
        locations.installerTimeout = std::chrono::milliseconds(static_cast<long long>(*seconds * 1000));
    }
    return locations;
}

bool QuadDataFile::isValidCurveName(std::string_view name) {
    // Bytes can stand for characters here, since the checks below let only ASCII through: a name
    // of 39 letters passes and one of 40 does not. The empty test also has to come before front().
    if (name.empty() || name.size() >= 40) return false;
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(name.front())) return false;
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
}

std::string QuadDataFile::validCurveName(std::string_view name) {
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    std::string valid;
    // Works byte by byte, so a letter outside ASCII becomes one "_" for each of its UTF-8 bytes.
    // The name "3880 warm" becomes "3880_warm" here and "Curve_3880_warm" in the next step.
    for (const char c : name) valid += isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' ? c : '_';
    if (valid.empty() || !isLetter(valid.front())) valid = "Curve_" + valid;
    // The cut comes last, because the added prefix can push a name over the limit: 36 digits
    // become 42 characters and are cut to 39. Distinct long names can therefore end up equal.
    if (valid.size() >= 40) valid.resize(39);
    return valid;
}

std::string QuadDataFile::modelForPrinter(std::string_view printer) {
    // Queues named "Quad3880" and the like give the model "3880", which installCurves passes to
    // the tool. A queue named just "Quad" gives an empty model, which installCurves has its own
    // alert text for.
    return removedAll(std::string(printer), "Quad");
}

std::optional<std::vector<std::string>> QuadDataFile::ppdInks(std::string_view printer) {
    // The scheduler keeps its PPDs readable by root and lp only: a file that cannot be opened is fetched from
    // the print server instead. Unsafe names, gzip data and oversized files give none.
    const auto bytes = printing::readQueuePpd(printer);
    if (!bytes) return std::nullopt;
    // Latin 1 gives each byte a character, so this conversion cannot meet invalid input, and a
    // byte 0x85 arrives as U+0085, which ppdInkList takes as a line break.
    return ppdInkList(printing::latin1ToUTF8(*bytes));
}

std::optional<std::vector<std::string>> QuadDataFile::ppdInkList(std::string_view ppdText) {
    const std::u32string text = platform::toUTF32(ppdText);
    std::optional<std::string> value;
    std::size_t start = 0;
    // Walks the lines only as far as the first one that starts with "*%Inks"; a later one is not
    // looked at, even when the first turns out unusable. CR LF counts as two breaks, and the empty
    // line between them is skipped by the length test.
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !isPpdLineBreak(text[end])) ++end;
        if (end > start) {
            const std::string line = platform::toUTF8(std::u32string_view(text).substr(start, end - start));
            if (line.starts_with("*%Inks")) {
                value = platform::trimSpacesAndTabs(std::string_view(line).substr(6));
                break;
            }
        }
        start = end + 1;
    }
    if (!value) return std::nullopt;

    static const std::vector<std::pair<std::string, std::string>> aliases = {
        {"PhotoCMYK8", "MK,C,M,Y,R,B,PK,GL"},
        {"PhotoCMYK7", "K,C,M,Y,LC,LM,LK"},
        {"PhotoCMYK", "K,C,M,Y,LC,LM"},
        {"CMYK", "K,C,M,Y"},
    };
    // An alias has to be the entire value. "CMYK" becomes "K,C,M,Y" and goes through the same
    // split and checks as a list spelled out; "PhotoCMYK" does not match "CMYK", as the comparison
    // is for equality.
    for (const auto& [alias, list] : aliases) {
        if (*value == alias) {
            *value = list;
            break;
        }
    }

    std::vector<std::string> inks(1);
    for (char c : *value) {
        if (c == ',') {
            inks.emplace_back();
        } else {
            inks.back() += c;
        }
    }
    // Empty parts count too: "K,C,M," splits into four parts, passes the count and is then refused
    // for its empty last name. A blank within a part, as in "K, C, M, Y", refuses the list as
    // well.
    if (inks.size() < 4 || inks.size() > 10) return std::nullopt;
    for (const std::string& ink : inks) {
        if (ink.empty() || holdsWhitespaceOrNewline(ink)) return std::nullopt;
    }
    return inks;
}

bool QuadDataFile::isQuadToneRIPInstalled() {
    std::error_code error;
    return std::filesystem::is_directory(QuadToneRIPLocations::current().driverFolder, error);
}

std::string QuadDataFile::runInstaller(const std::string& model) {
    const QuadToneRIPLocations locations = QuadToneRIPLocations::current();
    platform::ToolOptions options;
    options.timeout = locations.installerTimeout;
    // One pipe for both streams: a mismatch the tool reports on standard error stays right after the curve
    // line it belongs to.
    options.mergeStandardError = true;
    const platform::ToolResult result = platform::runTool({locations.installer.string(), model}, options);
    if (!result.started) {
        logLine(platform::LogLevel::error, "could not start " + locations.installer.string() + ": " + result.error);
        return "Could not start " + locations.installer.string() + ": " + result.error;
    }
    std::string output = result.standardOutput;
    if (result.timedOut) {
        logLine(platform::LogLevel::error, "installer for " + model + " did not finish in time and was stopped");
        // A line the tool was stopped in the middle of may name a curve only in part: keep whole lines only.
        const std::size_t lastBreak = output.rfind('\n');
        // The output "    Curve A\n    Curve Bro" shrinks to its first line with the break kept.
        // Without a break nothing is certain and the output becomes empty, which callers see as no
        // curve listed.
        output.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    }
    // The output alone decides, never the exit status.
    return platform::repairUTF8(output);
}

// Pairs each mismatch line with the line just before it, which is taken to name the curve. Names
// are confirmed in a second pass because the mismatch follows its curve line: when the curve is
// listed, its fate is not yet known.
QuadDataFile::InstallerReport QuadDataFile::installerReport(const std::vector<std::string>& lines) {
    std::vector<std::string> mismatched;
    std::vector<std::string> listed;
    InstallerReport report;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        // A mismatch on the first line has no curve before it and is not recorded as one. For
        // example, "    Curve Warm" and then "Inks mismatch: K,C" give the message "Inks mismatch
        // in Warm\nK,C\n", and Warm is left out of confirmedNames.
        if (index > 0 && line.find(mismatchMarker) != std::string::npos) {
            const std::string name = removedAll(lines[index - 1], curveLineMarker);
            mismatched.push_back(name);
            report.mismatchMessages.push_back("Inks mismatch in " + name + "\n" + removedAll(line, "Inks mismatch: ") +
                                              "\n");
        } else if (line.find(curveLineMarker) != std::string::npos) {
            listed.push_back(removedAll(line, curveLineMarker));
        }
    }
    for (const std::string& name : listed) {
        if (std::find(mismatched.begin(), mismatched.end(), name) == mismatched.end()) {
            report.confirmedNames.push_back(name);
        }
    }
    return report;
}

// Judges one curve by rules tried in a fixed order: a stop line first, then the curve's presence,
// then a mismatch, then a refusal on the next line. What passes them all counts as installed, so
// the tool's silence after a curve line means success.
QuadDataFile::CurveInstallOutcome QuadDataFile::installOutcome(const std::string& name, std::string_view output) {
    const std::vector<std::string> lines = splitLines(output);
    for (const std::string& line : lines) {
        if (line.find(stoppedMarker) != std::string::npos) {
            return CurveInstallOutcome::stopped(platform::trimSpacesAndTabs(line));
        }
    }
    // The entire line has to be equal, so asking for "Warm" does not find "    Curve Warm2". For
    // the same reason a line break closes mismatchStart below.
    const std::string curveLine = std::string(curveLineMarker) + name;
    const auto found = std::find(lines.begin(), lines.end(), curveLine);
    if (found == lines.end()) return CurveInstallOutcome::notListed();

    const InstallerReport report = installerReport(lines);
    const std::string mismatchStart = "Inks mismatch in " + name + "\n";
    for (const std::string& message : report.mismatchMessages) {
        if (message.starts_with(mismatchStart)) {
            return CurveInstallOutcome::skipped(platform::trimWhitespaceAndNewlines(message));
        }
    }
    // Only the line right after the curve's first listing is tested, and the end check has to come
    // before it is dereferenced, since the curve line may be the last. The refusal line itself
    // becomes the reason, which installCurves looks into for the alert text.
    if (const auto next = found + 1;
        next != lines.end() && (next->starts_with("Illegal") || next->starts_with("Couldn't"))) {
        return CurveInstallOutcome::skipped(*next);
    }
    const auto& confirmed = report.confirmedNames;
    return std::find(confirmed.begin(), confirmed.end(), name) != confirmed.end() ? CurveInstallOutcome::installed()
                                                                                  : CurveInstallOutcome::notListed();
}

// The checks go from general to particular: names, driver, permission, PPD, then single curves. A
// given curveName does not limit what the tool does, as the tool is told only the model; it
// selects which result is reported and returned.
bool QuadDataFile::installCurves(const std::string& printer, const std::optional<std::string>& curveName) {
    const QuadToneRIPLocations locations = QuadToneRIPLocations::current();
    const std::string model = modelForPrinter(printer);
    // Both names become path components (the curve folder, the profiles folder) and the installer's argument.
    if (!printing::isSafeQueueName(printer) || !printing::isSafeQueueName(model)) {
        logLine(platform::LogLevel::error, "not installing: \"" + printer + "\" is not a printer folder name");
        const bool namesNoModel = printing::isSafeQueueName(printer) && model.empty();
        (void)showAlert("Could not install curves for " + printer + ".",
                        namesNoModel ? "QuadToneRIP's installer needs the printer model, and the print queue \u201c" +
                                           printer +
                                           "\u201d names none. QuadToneRIP print queues are named \u201cQuad\u201d "
                                           "followed by the model, for example Quad3880."
                                     : "\u201c" + printer + "\u201d is not the name of a QuadToneRIP printer folder.",
                        {"OK"}, platform::AlertStyle::warning);
        return false;
    }

    if (!isQuadToneRIPInstalled()) {
        offerDownloadPage("QuadToneRIP has not been installed", notInstalledInformative(locations), locations);
        return false;
    }

    const std::string output = runInstaller(model);
    const std::string profilesFolder = (locations.profilesFolder / model).string();
    // This text and the missing PPD are looked for anywhere in the output and end the call before
    // curve lines are read. Curve lines printed ahead of such a message would otherwise count as
    // installed.
    if (output.find(notPermitted) != std::string::npos) {
        const auto answer =
            showAlert("Please install curves manually",
                      "QuadToneRIP's installer was not permitted to write the curve folder " +
                          (locations.curveFolders / printer).string() +
                          ", so nothing was installed. Copy the curve files from the " + profilesFolder +
                          " folder into it yourself, or run " + locations.installer.string() + " " + model +
                          " as a user who may write there.",
                      {"OK"}, platform::AlertStyle::warning);
        if (answer.buttonIndex == 0) (void)Workspace::shared().openFolder(profilesFolder);
        return false;
    }
    if (output.find(ppdNotFound) != std::string::npos) {
        offerDownloadPage("Printer Description File (PPD) has not been found for " + printer,
                          ppdNotFoundInformative(model, locations), locations);
        return false;
    }

    std::vector<std::string> listed;
    for (const std::string& line : splitLines(output)) {
        if (line.find(curveLineMarker) != std::string::npos) listed.push_back(removedAll(line, curveLineMarker));
    }
    std::vector<CurveInstallOutcome> outcomes;
    outcomes.reserve(listed.size());
    // Each name is judged against the full output, so one stop line gives every entry the outcome
    // stopped. Both vectors share their indexes, which the loops below rely on.
    for (const std::string& name : listed) outcomes.push_back(installOutcome(name, output));

    if (curveName) {
        const std::string& name = *curveName;
        std::vector<std::string> others;
        for (std::size_t index = 0; index < listed.size(); ++index) {
            if (listed[index] != name && outcomes[index].kind != CurveInstallOutcome::Case::installed) {
                others.push_back(listed[index]);
            }
        }
        const std::string suffix =
            others.empty() ? "" : "\n\nQuadToneRIP skipped these other curves in the folder:\n" + joined(others, "\n");

        std::string title = "QuadToneRIP did not install \u201c" + name + "\u201d for " + printer + ".";
        std::string informative;
        platform::AlertStyle style = platform::AlertStyle::warning;
        bool installed = false;
        // Asked again by name instead of looked up in outcomes, because the curve may be missing
        // from the listing, and that has to come out as notListed.
        const CurveInstallOutcome outcome = installOutcome(name, output);
        switch (outcome.kind) {
            case CurveInstallOutcome::Case::stopped:
                title = "QuadToneRIP did not install any curves for " + printer + ".";
                informative = outcome.reason + "\n\nA .quad file in " + (locations.curveFolders / printer).string() +
                              " has a first line QuadToneRIP can't read. Move that file out of the folder, then save "
                              "again.";
                break;
            case CurveInstallOutcome::Case::notListed:
                informative = "The installer did not list the curve. Its output ends with:\n" +
                              lastCharacters(output, outputTailCharacters);
                break;
            case CurveInstallOutcome::Case::installed:
                style = platform::AlertStyle::informational;
                title = "Installed \u201c" + name + "\u201d for " + printer + ".";
                informative = "It is now in the QuadToneRIP curve list for this printer." + suffix;
                installed = true;
                break;
            case CurveInstallOutcome::Case::skipped:
                // Reasons built by installerReport start with "Inks mismatch in"; the rest are
                // lines taken straight from the tool. A refused name is followed by the naming
                // rule, and other reasons are shown as they came.
                if (outcome.reason.find("Inks mismatch") != std::string::npos) {
                    informative = outcome.reason +
                                  "\n\nThe curve's inks don't match this printer's, so it can't print with them. Save "
                                  "the curve into the Quad folder of the printer it was made for.";
                } else if (outcome.reason.starts_with("Illegal curve name")) {
                    informative = outcome.reason + "\n\n" + curveNameRuleText;
                } else {
                    informative = outcome.reason;
                }
                break;
        }
        (void)showAlert(std::move(title), std::move(informative), {"OK"}, style);
        return installed;
    }

    // Without a name the result is all or nothing: one problem makes the call return false,
    // although the other curves may be installed.
    std::vector<std::string> problems;
    for (std::size_t index = 0; index < listed.size(); ++index) {
        const CurveInstallOutcome& outcome = outcomes[index];
        switch (outcome.kind) {
            case CurveInstallOutcome::Case::skipped:
            case CurveInstallOutcome::Case::stopped:
                problems.push_back(listed[index] + ": " + outcome.reason);
                break;
            case CurveInstallOutcome::Case::notListed:
                problems.push_back(listed[index] + ": " + curveNameRuleText);
                break;
            case CurveInstallOutcome::Case::installed:
                // A curve the tool accepted is still reported when its name breaks the curve-name
                // rule, so "2Warm" lands among the problems.
                if (!isValidCurveName(listed[index])) problems.push_back(listed[index] + ": " + curveNameRuleText);
                break;
        }
    }
    if (listed.empty()) {
        // An installer that lists no curve installed none: say so instead of reporting an empty success.
        (void)showAlert("Did not install following curves for " + printer + ".",
                        "The installer did not list any curve. Its output ends with:\n" +
                            lastCharacters(output, outputTailCharacters),
                        {"OK"}, platform::AlertStyle::warning);
        return false;
    }
    if (!problems.empty()) {
        (void)showAlert("Did not install following curves for " + printer + ".", joined(problems, "\n") + "\n", {"OK"},
                        platform::AlertStyle::warning);
        return false;
    }
    (void)showAlert("Successfully installed the following curves for " + printer + ".", joined(listed, "\n") + "\n",
                    {"OK"}, platform::AlertStyle::informational);
    return true;
}

void QuadDataFile::saveWithPanel(const std::string& text, const std::optional<std::string>& suggestedName,
                                 const std::string& panelTitle) {
    const QuadToneRIPLocations locations = QuadToneRIPLocations::current();
    platform::SavePanelRequest request;
    request.title = panelTitle;
    request.message = curveNameRuleText;
    request.suggestedName = suggestedName.value_or("curve_name");
    request.allowedExtensions = {"quad"};
    std::error_code error;
    // Opens in the folder that holds all the queues, so the user still picks the printer by
    // entering its subfolder; installing depends on that choice. If the folder is missing, the
    // request names no directory.
    if (autoInstall && std::filesystem::exists(locations.curveFolders, error))
        request.directory = locations.curveFolders;

    const auto chosen = platform::Prompter::current().savePanel(request);
    if (!chosen || chosen->empty()) return;
    std::filesystem::path url = *chosen;
    // The panel only hands out .quad names; a chosen name without the extension gets it, as it would there.
    if (url.extension() != ".quad") url += ".quad";

    // A name chosen with another extension fails the rule below, because ".quad" was appended to
    // it: "Warm.v2" has become "Warm.v2.quad", which leaves "Warm.v2" here, and the dot is
    // refused. The extension test minds case, so "Warm.QUAD" ends the same way.
    const std::string name = removedAll(url.filename().string(), ".quad");
    if (!isValidCurveName(name)) {
        (void)showAlert("Error Saving Quad File",
                        "\u201C" + name + "\u201D cannot be a curve name. " + std::string(curveNameRuleText) +
                            "\n\nPress the Save button again and enter a valid file name.",
                        {"OK"}, platform::AlertStyle::critical);
        return;
    }

    // Written through a temporary file: a failed write must not destroy a curve that is already installed.
    try {
        platform::writeFileAtomically(url, text);
    } catch (const platform::FileError& failure) {
        (void)showAlert("Error Saving Quad File", failure.what(), {"OK"}, platform::AlertStyle::critical);
        return;
    }

    if (autoInstall) {
        // Splits the path to find the printer: in
        // "/Library/Printers/QTR/quadtone/Quad3880/Warm.quad" the third component from the end is
        // "quadtone" and the second from the end, "Quad3880", is the printer. The count test comes
        // first, as the subtraction would wrap for a very short path.
        const std::vector<std::filesystem::path> components(url.begin(), url.end());
        const std::size_t count = components.size();
        if (count >= 5 && components[count - 3] == "quadtone") {
            const std::string printer = components[count - 2].string();
            if (installCurves(printer, name)) postInstalled(name);
        } else if (!isQuadToneRIPInstalled()) {
            // Asked to install, but there is nothing to install into: the file is kept and the user is told so.
            (void)showAlert("\u201C" + name + "\u201D was saved but not installed",
                            "The curve was saved to " + url.string() +
                                ". Nothing was installed: QuadToneRIP has no Linux build, and PellorDN found no "
                                "driver in " + locations.driverFolder.string() +
                                ". Copy the curve file to a computer where QuadToneRIP runs and install it there.",
                            {"OK"}, platform::AlertStyle::warning);
        }
    }
    // Reached whether or not the curve was installed, since the file itself has been saved. A
    // curve saved elsewhere while the driver is present gets here without a word about installing.
    if (onQuadSaved) onQuadSaved(url);
    Workspace::shared().revealFile(url);
}

std::optional<std::filesystem::path> QuadDataFile::install(const Curves& curves, const std::string& name,
                                                           const std::filesystem::path& folder) {
    // Without channel header lines there is nothing to name the channels by, and the call ends
    // without an alert.
    if (inkList.empty()) return std::nullopt;
    if (!isValidCurveName(name)) {
        (void)showAlert("Invalid Curve Name",
                        "Curve names must be fewer than 40 characters, start with a letter, and contain only letters, "
                        "numbers, underscores or dashes.",
                        {"OK"}, platform::AlertStyle::critical);
        return std::nullopt;
    }
    const TextResult result = quadText(curves);
    if (const auto* problem = std::get_if<WriteProblem>(&result)) {
        presentWriteProblem(*problem);
        return std::nullopt;
    }

    // The name passed the curve-name rule, so the file stays inside the folder.
    const std::filesystem::path file = folder / (name + ".quad");
    try {
        platform::writeFileAtomically(file, std::get<WrittenText>(result).text);
    } catch (const platform::FileError& failure) {
        (void)showAlert("Could Not Write Curve",
                        std::string(failure.what()) +
                            "\n\nIf this is a permissions error, ask the folder's owner (an administrator for a system "
                            "folder) to let your user write into it, or save the curve manually into:\n" +
                            folder.string(),
                        {"OK"}, platform::AlertStyle::critical);
        return std::nullopt;
    }

    // The folder's name serves as the printer name. An empty result here does not mean that no
    // file exists: the curve has been written by now and stays in the folder. Unlike
    // saveWithPanel, this path does not consult autoInstall or call onQuadSaved.
    if (!installCurves(lastComponent(folder), name)) return std::nullopt;
    postInstalled(name);
    return file;
}

}  // namespace curvefiles
