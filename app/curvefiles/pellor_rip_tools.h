// The maker's RIP through its two command-line tools, pellor-curves (checks a curve-set file) and
// pellor-queue (installs one into a print queue), and the queue presets stored with lpoptions. Every tool
// runs synchronously with an argument list (no shell), standard input from /dev/null and a time limit.
//
// The RIP has no Linux build: its tools are found at the platform roots' tool paths, then in /usr/local/bin.
#pragma once

#include "app/curvefiles/pellor_rip_queue.h"

#include "shared/documents/chrome_profile.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace curvefiles {

namespace PellorRIPTools {

inline constexpr const char* curveTool = "pellor-curves";
inline constexpr const char* queueTool = "pellor-queue";
inline constexpr const char* lpoptionsPath = "/usr/bin/lpoptions";
// A tool still running after this long is ended and counts as one that could not be started.
inline constexpr std::chrono::seconds toolTimeout{120};

// One finished tool run: the exit status (-1 when it could not be started or ran out of time) and its
// standard output and error as one text (UTF-8, else empty), trimmed; for a failed start, the reason.
struct ToolRun {
    int status = -1;
    std::string output;
    friend bool operator==(const ToolRun&, const ToolRun&) = default;
};

struct LintResult {
    enum class Case { passed, refused, toolsMissing };
    Case kind = Case::toolsMissing;
    std::string message;  // refused only

    static LintResult passed() { return {Case::passed, {}}; }
    static LintResult refused(std::string message) { return {Case::refused, std::move(message)}; }
    static LintResult toolsMissing() { return {Case::toolsMissing, {}}; }
    friend bool operator==(const LintResult&, const LintResult&) = default;
};

struct InstallResult {
    bool installed = false;  // the file is in the queue's curve folder
    bool refreshed = false;  // ... and the print dialog's Profile popup knows it already
    std::string message;
    friend bool operator==(const InstallResult&, const InstallResult&) = default;
};

struct CopyResult {
    enum class Case { copied, failed };
    Case kind = Case::failed;
    std::string message;  // failed only

    static CopyResult copied() { return {Case::copied, {}}; }
    static CopyResult failed(std::string message) { return {Case::failed, std::move(message)}; }
    friend bool operator==(const CopyResult&, const CopyResult&) = default;
};

// The first candidate that is an executable file: the roots' path of the tool (the RIP's bundle folder),
// then /usr/local/bin. None for a name that is not a plain file name.
std::optional<std::filesystem::path> toolPath(std::string_view name);
// None when the tool is missing.
std::optional<ToolRun> run(std::string_view tool, const std::vector<std::string>& arguments);
// Tool output as a message for the user: empty lines dropped, the tools' "name: " prefixes and a leading
// file path before ".pcp: " removed.
std::string cleanMessage(std::string_view output);

LintResult lint(const std::filesystem::path& file, const std::optional<std::string>& driver);
// None when pellor-queue is missing.
std::optional<InstallResult> installCurves(const std::filesystem::path& file, const PellorRIPQueue& queue);
// The queue's curve folder (curvesRoot/name) plus the file's name.
std::filesystem::path queueFolderDestination(const std::filesystem::path& file, const PellorRIPQueue& queue);
// Copies the file into the queue's curve folder, which must exist. Only a regular file is replaced there, and
// only once the copy is complete; a symbolic link or a folder at the destination is left alone (failed).
CopyResult copyIntoQueueFolder(const std::filesystem::path& file, const PellorRIPQueue& queue);

// The lpoptions program: /usr/bin/lpoptions, unless a test put a stand-in in its place (none restores it).
std::filesystem::path lpoptionsProgram();
void setLpoptionsProgramForTesting(std::optional<std::filesystem::path> program);

// Runs lpoptions -p <printer> -o <option>... for the printer's saved options. Nothing when it succeeded;
// otherwise its output (or why it could not start, or its exit status when it said nothing).
std::optional<std::string> runLpoptions(const std::string& printer, const std::vector<std::string>& options);
// The options the queue is preset with for a curve set: PellorCurveSet, ColorModel and, when the queue lists
// the driver resolution, Resolution.
std::vector<std::string> presetOptions(const PellorRIPQueue& queue, const std::string& curveSet, bool sixteenBit,
                                       const std::optional<std::string>& resolution);
// Stores the preset for the queue. Nothing on success; otherwise the failure text, also logged.
std::optional<std::string> applyPreset(const PellorRIPQueue& queue, const std::string& curveSet, bool sixteenBit,
                                       const std::optional<std::string>& resolution);
// Removes the folder and everything in it; errors are ignored.
void removeFolder(const std::filesystem::path& folder);

}  // namespace PellorRIPTools

namespace PellorRIPProfileSaver {

struct InstallReport {
    std::string message;
    std::optional<std::filesystem::path> installedFile;  // none: the file is not in the queue's folder
    friend bool operator==(const InstallReport&, const InstallReport&) = default;
};

// Writes the profile (renamed to the RIP's rules for `name`, with the queue's head when it names none) into a
// private temporary folder and installs it into the queue with pellor-queue, or copies it into the queue's
// folder when the tools are missing. The temporary folder is removed afterwards.
InstallReport install(const documents::PellorChromeProfile& profile, const std::string& name,
                      const PellorRIPQueue& queue);

// The save flow's installation of a saved chrome-profile file, reported in one alert; true when the file is
// in the queue's curve folder.
bool installAndReport(const std::filesystem::path& file, const PellorRIPQueue& queue);

}  // namespace PellorRIPProfileSaver

}  // namespace curvefiles
