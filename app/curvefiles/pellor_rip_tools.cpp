// Running the RIP's tools and lpoptions, and the two installation flows built on them.
#include "app/curvefiles/pellor_rip_tools.h"

#include "shared/documents/chrome_profile_library.h"

#include "platform/bundle_info.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/numbers.h"
#include "platform/printing/print_server.h"
#include "platform/prompter.h"
#include "platform/system_log.h"
#include "platform/text.h"
#include "platform/tool_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

using namespace documents;

namespace curvefiles {

namespace {

void logLine(const std::string& message) {
    platform::SystemLog::log(platform::BundleInfo::logSubsystem(), "default", platform::LogLevel::error, message);
}

// A folder can also pass the X_OK test, hence the check for a regular file. stat follows links, so
// a link to a tool is accepted.
bool isExecutableFile(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Shared by run and runLpoptions, so both tools and lpoptions obey the same time limit.
platform::ToolOptions toolOptions() {
    platform::ToolOptions options;
    options.timeout = PellorRIPTools::toolTimeout;
    // The tools are read as one stream: a message on standard error stays where the tool wrote it.
    options.mergeStandardError = true;
    return options;
}

std::string timeoutText(const std::string& program) {
    return program + " did not finish within " + platform::formatInteger(PellorRIPTools::toolTimeout.count()) +
           " seconds and was stopped.";
}

// A private folder for one installation: mkdtemp under the user's temporary folder, so no other user can
// prepare or read it.
std::optional<std::filesystem::path> makeInstallFolder() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    // Without a usable temporary folder from the environment, /tmp serves as the base.
    if (error || base.empty()) base = "/tmp";
    // Held in a modifiable string because mkdtemp writes the chosen name over the six X characters
    // in place; the folder returned is that changed text.
    std::string pattern = (base / ("PellorRIP-install-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return std::filesystem::path(pattern);
}

// Guards lpoptionsStandIn, which the setter may replace while another thread asks for the program.
std::mutex lpoptionsMutex;
std::optional<std::filesystem::path> lpoptionsStandIn;

}  // namespace

namespace PellorRIPTools {

std::optional<std::filesystem::path> toolPath(std::string_view name) {
    // The name is appended to folder paths below, so it has to be a single component; otherwise it
    // could point outside them.
    if (!printing::isSafeQueueName(name)) return std::nullopt;
    const platform::RootPaths roots = platform::Roots::current();
    std::vector<std::filesystem::path> candidates;
    // A path set in the roots applies only to its own tool and goes first in the list, so it wins
    // over the bundle and /usr/local/bin. Any other tool name skips both tests.
    if (name == curveTool && !roots.ripCurveLintTool.empty()) candidates.push_back(roots.ripCurveLintTool);
    if (name == queueTool && !roots.ripQueueInstallTool.empty()) candidates.push_back(roots.ripQueueInstallTool);
    candidates.push_back(roots.libraryPrinters / "PellorRIP/PellorRIP.bundle/Contents/MacOS" / name);
    candidates.push_back(std::filesystem::path("/usr/local/bin") / name);
    for (const auto& candidate : candidates)
        if (isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

// Separates a missing tool (none) from one that was found but failed to run (status -1 with a
// reason). The installation flows depend on this: they copy the file themselves only in the first
// case.
std::optional<ToolRun> run(std::string_view tool, const std::vector<std::string>& arguments) {
    const auto path = toolPath(tool);
    if (!path) return std::nullopt;
    // The resolved path goes first as the program, and each argument stays its own element, so
    // spaces in file or queue names need no quoting.
    std::vector<std::string> argv{path->string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const platform::ToolResult result = platform::runTool(argv, toolOptions());
    // Start failure and timeout are tested before the exit status is used, since neither is a
    // normal end of the tool. Status -1 makes lint report a refusal with this text as its message.
    if (!result.started) return ToolRun{-1, result.error};
    if (result.timedOut) return ToolRun{-1, timeoutText(std::string(tool))};
    const std::string& output = result.standardOutput;
    // Output that is not valid UTF-8 becomes an empty text while the status is kept, so callers
    // must cope with a failure that has no message.
    return ToolRun{result.exitStatus,
                   platform::isValidUTF8(output) ? platform::trimWhitespaceAndNewlines(output) : std::string()};
}

// Works line by line and strips from the front: "pellor-curves: /tmp/a.pcp: too much ink" first
// loses the tool name, then the path up to the marker, and leaves "too much ink".
std::string cleanMessage(std::string_view output) {
    std::string message;
    std::size_t start = 0;
    while (start <= output.size()) {
        // Without a further newline find returns npos, which min turns into the text's length. The
        // last line is then taken whole, and start moves past the end and stops the loop.
        const std::size_t end = std::min(output.find('\n', start), output.size());
        std::string_view line = output.substr(start, end - start);
        // Advanced before the test for an empty line, as the continue would otherwise repeat the
        // same line forever.
        start = end + 1;
        if (line.empty()) continue;
        // The counts 14 and 15 are the lengths of the two prefixes. The queue prefix is tested
        // first, so a line carrying both in that order loses both.
        if (line.starts_with("pellor-queue: ")) line.remove_prefix(14);
        if (line.starts_with("pellor-curves: ")) line.remove_prefix(15);
        // Tested after the prefixes are gone, because the path only then stands at the start of
        // the line. A line starting with a slash but without the marker is kept whole.
        if (line.starts_with("/")) {
            if (const std::size_t marker = line.find(".pcp: "); marker != std::string_view::npos)
                line.remove_prefix(marker + 6);
        }
        if (!message.empty()) message += '\n';
        message += line;
    }
    return message;
}

LintResult lint(const std::filesystem::path& file, const std::optional<std::string>& driver) {
    std::vector<std::string> arguments{"lint", file.string()};
    if (driver) {
        // The driver option is added only when a driver was given; otherwise the tool checks the
        // file without one.
        arguments.push_back("--driver");
        arguments.push_back(*driver);
    }
    const auto result = run(curveTool, arguments);
    if (!result) return LintResult::toolsMissing();
    // The exit status alone decides. A run that could not start or timed out has -1 and so ends as
    // refused, not as toolsMissing.
    if (result->status == 0) return LintResult::passed();
    return LintResult::refused(cleanMessage(result->output));
}

std::optional<InstallResult> installCurves(const std::filesystem::path& file, const PellorRIPQueue& queue) {
    const auto result = run(queueTool, {"install-curves", queue.name, file.string()});
    if (!result) return std::nullopt;
    InstallResult install;
    // Whether the file arrived is read from the tool's text, not from its status, because the copy
    // can succeed while the refresh fails. Output with "installed " and status 1 gives installed
    // true and refreshed false; with status 0 both are true.
    install.installed = result->output.find("installed ") != std::string::npos;
    install.refreshed = install.installed && result->status == 0;
    install.message = cleanMessage(result->output);
    return install;
}

// Only builds the path and checks nothing. copyIntoQueueFolder tests both names before it uses the
// result.
std::filesystem::path queueFolderDestination(const std::filesystem::path& file, const PellorRIPQueue& queue) {
    return std::filesystem::path(queue.curvesRoot) / queue.name / file.filename();
}

CopyResult copyIntoQueueFolder(const std::filesystem::path& file, const PellorRIPQueue& queue) {
    // The queue's name and the file's last component are each one plain path component, so the copy stays in
    // the queue's folder.
    const std::string fileName = file.filename().string();
    if (!printing::isSafeQueueName(queue.name) || !printing::isSafeQueueName(fileName))
        return CopyResult::failed("“" + fileName + "” cannot be copied into the folder of " + queue.name + ".");
    const std::filesystem::path destination = queueFolderDestination(file, queue);

    std::error_code error;
    // symlink_status looks at the entry itself, so a link is recognised as a link even when it
    // leads to a regular file. A destination that does not exist yet passes this test.
    const auto existing = std::filesystem::symlink_status(destination, error);
    if (!error && std::filesystem::exists(existing) && !std::filesystem::is_regular_file(existing)) {
        return CopyResult::failed("“" + destination.string() +
                                  "” is not a plain file (a link or a folder); it was left in place.");
    }
    std::string bytes;
    try {
        // The source is read completely before the destination is touched, so a read failure
        // leaves the queue's folder as it was.
        bytes = platform::readFile(file);
    } catch (const platform::FileError& failure) {
        return CopyResult::failed(failure.what());
    }
    // Written beside the destination and renamed over it: an existing file stays whole until the copy is.
    try {
        platform::writeFileAtomically(destination, bytes);
    } catch (const platform::FileError& failure) {
        return CopyResult::failed(failure.what());
    }
    return CopyResult::copied();
}

std::filesystem::path lpoptionsProgram() {
    const std::lock_guard lock(lpoptionsMutex);
    // Returned by value, so the caller holds no reference to the guarded variable once the lock is
    // released.
    return lpoptionsStandIn.value_or(std::filesystem::path(lpoptionsPath));
}

void setLpoptionsProgramForTesting(std::optional<std::filesystem::path> program) {
    const std::lock_guard lock(lpoptionsMutex);
    lpoptionsStandIn = std::move(program);
}

std::optional<std::string> runLpoptions(const std::string& printer, const std::vector<std::string>& options) {
    // Each option gets its own -o, for example -p Studio -o PellorCurveSet=Matte -o
    // ColorModel=PellorGray16.
    std::vector<std::string> argv{lpoptionsProgram().string(), "-p", printer};
    for (const std::string& option : options) {
        argv.push_back("-o");
        argv.push_back(option);
    }
    const platform::ToolResult result = platform::runTool(argv, toolOptions());
    // The result is a failure text, so none means success. The checks run from the most specific
    // cause to the least: not started, timed out, the program's own words, the signal, and last
    // the exit status.
    if (!result.started) return result.error;
    if (result.timedOut) return timeoutText("lpoptions");
    if (result.succeeded()) return std::nullopt;
    // Damaged UTF-8 is repaired here rather than discarded as in run, so the reason for the
    // failure still reaches the user.
    const std::string output = platform::trimWhitespaceAndNewlines(platform::repairUTF8(result.standardOutput));
    if (!output.empty()) return output;
    if (result.signal != 0) return "lpoptions ended with signal " + platform::formatInteger(result.signal);
    return "lpoptions ended with exit status " + platform::formatInteger(result.exitStatus);
}

std::vector<std::string> presetOptions(const PellorRIPQueue& queue, const std::string& curveSet, bool sixteenBit,
                                       const std::optional<std::string>& resolution) {
    std::vector<std::string> options{"PellorCurveSet=" + curveSet,
                                     sixteenBit ? "ColorModel=PellorGray16" : "ColorModel=PellorGray8"};
    // The resolution comes as the driver's name, such as 2880x1440sw, and is translated to the PPD
    // choice the queue knows. The first match is used; a name the queue does not list adds no
    // Resolution option.
    if (resolution) {
        for (const auto& entry : queue.resolutions) {
            if (entry.driverName == *resolution) {
                options.push_back("Resolution=" + entry.choice);
                break;
            }
        }
    }
    return options;
}

std::optional<std::string> applyPreset(const PellorRIPQueue& queue, const std::string& curveSet, bool sixteenBit,
                                       const std::optional<std::string>& resolution) {
    auto failure = runLpoptions(queue.name, presetOptions(queue, curveSet, sixteenBit, resolution));
    if (failure) logLine("[PellorRIP] lpoptions preset failed: " + *failure);
    return failure;
}

void removeFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace PellorRIPTools

namespace PellorRIPProfileSaver {

InstallReport install(const PellorChromeProfile& original, const std::string& name, const PellorRIPQueue& queue) {
    // Works on a copy, so the caller's profile keeps its name and device.
    PellorChromeProfile profile = original;
    profile.rename(name);
    // Only a profile without a head takes over the queue's. One that names its own keeps it, and
    // the check below sets it against the queue's driver, channels and inks.
    if (!profile.device) {
        profile.setDevice(queue.driver, static_cast<std::int64_t>(queue.channels), queue.inkCodes);
    }
    const std::vector<std::string> problems =
        profile.pellorRIPProblems(queue.inkCodes, queue.driver, static_cast<std::int64_t>(queue.channels));
    // Refused before anything is written to disk, with all problems in one message, one to a line.
    if (!problems.empty()) {
        std::string message;
        for (const std::string& problem : problems) message += (message.empty() ? "" : "\n") + problem;
        return {message, std::nullopt};
    }

    const std::string fileName = profile.name.value_or(profile.profileName) + ".pcp";
    // A folder of its own lets the file carry its final name: the last component of this path
    // becomes the file name in the queue's folder.
    const auto folder = makeInstallFolder();
    if (!folder) {
        logLine(std::string("PellorChromeProfile save failed: cannot make a temporary folder: ") +
                std::strerror(errno));
        return {"could not write " + fileName, std::nullopt};
    }
    const std::filesystem::path file = *folder / fileName;

    InstallReport report;
    const auto encoded = PellorChromeProfileLibrary::encode(profile);
    // A failed encode or write leaves this false instead of returning, so that control still
    // reaches the removal of the folder at the end.
    bool written = false;
    if (encoded) {
        try {
            platform::writeFileAtomically(file, *encoded);
            written = true;
        } catch (const platform::FileError& failure) {
            logLine(std::string("PellorChromeProfile save failed: ") + failure.what());
        }
    }
    if (!written) {
        report.message = "could not write " + fileName;
    } else {
        const std::filesystem::path destination = PellorRIPTools::queueFolderDestination(file, queue);
        // Copying by hand is only for a missing tool. When pellor-queue ran but did not install
        // the file, its message is reported and no copy is tried.
        if (const auto installed = PellorRIPTools::installCurves(file, queue)) {
            if (installed->installed) {
                report.installedFile = destination;
                report.message = "installed into " + queue.name;
                if (!installed->refreshed)
                    report.message +=
                        "; the Profile popup refreshes within about 30 seconds (an admin user "
                        "refreshes it at once)";
            } else {
                report.message = installed->message;
            }
        } else {
            const auto copied = PellorRIPTools::copyIntoQueueFolder(file, queue);
            if (copied.kind == PellorRIPTools::CopyResult::Case::copied) {
                report.installedFile = destination;
                report.message = "copied into " + queue.name + "; the Profile popup refreshes within about 30 seconds";
            } else {
                report.message = copied.message;
            }
        }
    }
    // The tool or the copy has finished by now, as both run synchronously, so the temporary file
    // is no longer needed.
    PellorRIPTools::removeFolder(*folder);
    return report;
}

// Same choice between tool and copy as install, but for a file that already exists: it is neither
// renamed nor checked against the queue first, and the file itself is left in place.
bool installAndReport(const std::filesystem::path& file, const PellorRIPQueue& queue) {
    if (const auto installed = PellorRIPTools::installCurves(file, queue)) {
        if (installed->installed) {
            std::string informative;
            if (installed->refreshed) {
                informative =
                    "“" + file.stem().string() + "” is in the print dialog's Profile popup for " + queue.name + " now.";
            } else {
                informative =
                    "The profile is in the queue's folder and prints at once with -o PellorCurveSet=. Refreshing "
                    "the Profile popup needs an admin user; the folder watcher refreshes it within about 30 "
                    "seconds.";
                // The tool's own words are added here because they may tell why the refresh did
                // not happen.
                if (!installed->message.empty()) informative += "\n\n" + installed->message;
            }
            (void)platform::showAlert("Installed into " + queue.name, informative, {"OK"},
                                      platform::AlertStyle::informational);
            return true;
        }
        (void)platform::showAlert(
            "Not installed into " + queue.name,
            installed->message.empty() ? "pellor-queue reported a problem without a message." : installed->message,
            {"OK"}, platform::AlertStyle::warning);
        return false;
    }
    // Reached only when pellor-queue was not found, since both outcomes of a tool run return
    // above.
    const auto copied = PellorRIPTools::copyIntoQueueFolder(file, queue);
    if (copied.kind == PellorRIPTools::CopyResult::Case::copied) {
        (void)platform::showAlert("Copied into " + queue.name,
                                  "The PellorRIP tools were not found, so the file was copied into " +
                                      (std::filesystem::path(queue.curvesRoot) / queue.name).string() +
                                      ". The Profile popup follows within about 30 seconds.",
                                  {"OK"}, platform::AlertStyle::informational);
        return true;
    }
    (void)platform::showAlert("Could not copy into " + queue.name, copied.message, {"OK"},
                              platform::AlertStyle::warning);
    return false;
}

}  // namespace PellorRIPProfileSaver

}  // namespace curvefiles
