/*
 * Builds a problem report as a zip and hands it to an e-mail program, or shows it to the user when
 * none takes it. sendReport() drives the flow: buildReportPackage() fills a staging folder,
 * zipFolder() archives it in a private work folder, and copyZipOut() places the result beside the
 * staging folder. A missing source file only makes the report smaller, while a failure to create
 * the staging folder or the zip comes back as none and ends in an alert. The clock, folders,
 * composer and workspace come from the Environment, so they can be replaced.
 */
#include "app/base/problem_report.h"

#include "app/base/crash_report.h"
#include "app/base/diagnostic_context.h"
#include "app/base/email_composer.h"
#include "app/base/file_copying.h"
#include "app/base/vlm_log.h"
#include "app/base/workspace.h"
#include "platform/files.h"
#include "platform/prompter.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "shared/documents/app_support_paths.h"

#include <stdlib.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

using namespace documents;

namespace base {

namespace {

constexpr const char* stagingPrefix = "Velmora-Diagnostics-";

void logLine(VLMLogLevel level, const std::string& message) {
    VLMLog::shared().log(level, VLMLogCategory::app, message);
}

// Writes `folder` and everything below it into a new archive at `zipPath`; the folder's own name is the top
// entry. Entries go in name order, each file with its modification time. The error text on failure.
std::optional<std::string> writeZip(const std::filesystem::path& folder, const std::filesystem::path& zipPath) {
    int openError = 0;
    // With ZIP_EXCL an existing file at zipPath is an error instead of being extended. zipFolder()
    // meets this by passing a path in a folder it has just created.
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_EXCL, &openError);
    if (!archive) {
        // There is no archive to ask for the error text yet, so the code from zip_open is turned
        // into text through its own zip_error_t, which is released after the text is copied.
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return zipPath.string() + ": " + text;
    }
    // Ends the archive on an error. The text is copied first because zip_strerror points into the
    // archive, which zip_discard frees without writing anything. After this call the archive must
    // not be used again.
    auto failed = [archive](const std::string& what) {
        std::string text = what + ": " + zip_strerror(archive);
        zip_discard(archive);
        return text;
    };

    // A path ending in a slash would have an empty filename, so the folder must be passed without
    // one.
    const std::string top = folder.filename().string();
    if (zip_dir_add(archive, top.c_str(), ZIP_FL_ENC_UTF_8) < 0) return failed(top);

    std::error_code error;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    // An iteration error ends the loop above, so it is told apart from a normal end only here. It
    // is a file system error, not one of the archive's, hence the text from the error code.
    if (error) {
        zip_discard(archive);
        return folder.string() + ": " + error.message();
    }
    // Directory order is unspecified, so sorting makes it repeatable. A folder also sorts before
    // its contents, because a path that is a prefix of another compares less.
    std::sort(entries.begin(), entries.end());

    for (const auto& entry : entries) {
        // For the folder /tmp/S, the file /tmp/S/system-info.txt gets the entry name
        // "S/system-info.txt".
        const std::string name = top + "/" + entry.lexically_relative(folder).generic_string();
        // symlink_status does not follow links, so a symbolic link counts as neither a folder nor
        // a regular file and is left out below.
        const auto status = std::filesystem::symlink_status(entry, error);
        if (error) return failed(name);
        if (std::filesystem::is_directory(status)) {
            if (zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) return failed(name);
            continue;
        }
        if (!std::filesystem::is_regular_file(status)) continue;  // only what the report itself put there
        // Offset 0 and length -1 mean the whole file. The source only refers to the file, so the
        // staged files must stay in place until zip_close has read them.
        zip_source_t* source = zip_source_file(archive, entry.c_str(), 0, -1);
        if (!source) return failed(name);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds; after a failure it still
            // belongs to this function.
            zip_source_free(source);
            return failed(name);
        }
        // The minimum date means the time could not be read; the entry then keeps the library's
        // default time.
        const auto modified = SupportReporter::modificationDate(entry);
        if (modified != DateStamps::Date::min())
            zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index),
                               static_cast<time_t>(std::chrono::system_clock::to_time_t(modified)), 0);
    }
    // The files are read here.
    if (zip_close(archive) < 0) return failed(zipPath.string());
    return std::nullopt;
}

}  // namespace

SupportReporter& SupportReporter::shared() {
    static SupportReporter reporter;
    return reporter;
}

SupportReporter::SupportReporter() : SupportReporter(Environment{}) {}

// Fills in the clock and the composer once, so later code can call them without a check. An unset
// temporary folder or workspace stays unset and is resolved at each use.
SupportReporter::SupportReporter(Environment environment) : environment_(std::move(environment)) {
    if (!environment_.now) environment_.now = [] { return std::chrono::system_clock::now(); };
    if (!environment_.emailComposer) environment_.emailComposer = std::make_shared<XdgEmailComposer>();
}

std::filesystem::path SupportReporter::temporaryFolder() const {
    if (environment_.temporaryFolder) return environment_.temporaryFolder();
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    // The lookup fails, for example, when TMPDIR names something that is not a folder; /tmp is
    // used then.
    return error ? std::filesystem::path("/tmp") : folder;
}

Workspace& SupportReporter::workspace() const {
    return environment_.workspace ? *environment_.workspace : Workspace::shared();
}

std::string SupportReporter::supportAddress() {
    auto address = platform::Settings::standard().stringValue(supportAddressKey);
    // A setting made up only of white space counts as unset. The trimming serves this test alone:
    // a usable address is returned as stored.
    if (!address || platform::trimWhitespaceAndNewlines(*address).empty()) return defaultSupportAddress;
    return *address;
}

std::string SupportReporter::emailSubject() {
    return "Velmora Problem Report (" + AppSupportPaths::variantSlug() + " " + appShortVersion() + ")";
}

std::string SupportReporter::emailBody() {
    return "Please describe what you were doing when the problem happened.\n\n"
           "A diagnostic report is attached (recent activity log, the data being worked on, and any crash report). "
           "It contains file paths but no personal information beyond that.\n\n"
           "— Velmora " +
           AppSupportPaths::variantSlug() + " " + appShortVersion() + " (" + appBuildNumber() + ")\n";
}

std::string SupportReporter::folderTimestamp() const {
    return DateStamps::formatFileName(environment_.now());
}

std::string SupportReporter::reportTimestamp() const {
    // formatSeconds ends with " <zone>"; the report shows the local time without it.
    const std::string stamp = DateStamps::formatSeconds(environment_.now());
    // Cutting at the last space keeps the one between date and time: "yyyy-MM-dd HH:mm:ss CET"
    // becomes "yyyy-MM-dd HH:mm:ss".
    return stamp.substr(0, stamp.rfind(' '));
}

std::string SupportReporter::hardwareModel() const {
    std::string text;
    try {
        text = platform::readFile(environment_.hardwareModelFile);
    } catch (const std::exception&) {
        return "unknown";
    }
    // The firmware text ends with a line feed; a NUL ends it as well.
    text = text.substr(0, text.find_first_of(std::string_view("\0\n", 2)));
    // "X1" followed by a line feed has become "X1" here; a file holding only a line feed has
    // become empty and is reported as unknown.
    if (text.empty()) return "unknown";
    return platform::repairUTF8(text);
}

std::string SupportReporter::systemInfoText() const {
    std::string text;
    text += "Velmora Diagnostic Report\n";
    // Each label is padded to 11 characters so that the values line up; a new line should keep
    // that width.
    text += "Generated: " + reportTimestamp() + "\n";
    text += "Variant:   " + AppSupportPaths::variantSlug() + "\n";
    text += "App:       " + appShortVersion() + " (" + appBuildNumber() + ")\n";
    text += "Linux:     " + macOSVersionString() + "\n";
    text += "Hardware:  " + hardwareModel() + "\n";
    return text;
}

DateStamps::Date SupportReporter::modificationDate(const std::filesystem::path& file) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(file, error);
    // This value sorts behind every real date in copyRecentCrashReports(), and writeZip()
    // recognises it as "no date".
    if (error) return DateStamps::Date::min();
    return std::chrono::time_point_cast<DateStamps::Date::duration>(std::chrono::file_clock::to_sys(written));
}

void SupportReporter::copyIfPresent(const std::filesystem::path& file, const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return;
    // A copy already in the folder (a second report within the same second) stays.
    std::filesystem::copy_file(file, folder / file.filename(), std::filesystem::copy_options::none, error);
}

void SupportReporter::copyRecentCrashReports(int limit, const std::filesystem::path& folder) const {
    const auto reports = AppSupportPaths::crashReportsDirectory();
    if (!reports) return;
    std::error_code error;
    std::vector<std::pair<std::filesystem::path, DateStamps::Date>> candidates;
    for (std::filesystem::directory_iterator it(*reports, error), end; it != end; it.increment(error)) {
        if (error) return;
        const auto& path = it->path();
        // Exactly "txt": "report.TXT" is not a crash report of ours.
        if (path.extension() == ".txt") candidates.emplace_back(path, modificationDate(path));
    }
    if (error) return;
    // Sorting by path first and then stably by date puts the newest first and leaves equal dates
    // in path order. With a.txt at time 5, b.txt at 7 and c.txt at 5, a limit of 2 picks b.txt and
    // a.txt.
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // A negative limit counts as 0, and a limit above the number of candidates takes them all: 2
    // files with a limit of 3 give 2.
    const std::size_t count = std::min(candidates.size(), static_cast<std::size_t>(std::max(limit, 0)));
    for (std::size_t i = 0; i < count; ++i) copyIfPresent(candidates[i].first, folder);
}

std::optional<std::filesystem::path> SupportReporter::copyZipOut(const std::filesystem::path& from,
                                                                 const std::filesystem::path& stagingFolder) const {
    const auto destination = temporaryFolder() / (stagingFolder.filename().string() + ".zip");
    try {
        // An earlier zip of the same name is replaced only once the new one is complete.
        ShellFiles::copyFileReplacing(from, destination);
    } catch (const std::exception& error) {
        logLine(VLMLogLevel::error, std::string("SupportReporter: failed to copy zip out: ") + error.what());
        return std::nullopt;
    }
    return destination;
}

std::optional<std::filesystem::path> SupportReporter::zipFolder(const std::filesystem::path& stagingFolder) const {
    // The archive is made in a private folder and copied out, so a half-written zip never stands where the
    // user is told to look.
    std::string pattern = (temporaryFolder() / ".velmora-report-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer with a
    // closing NUL. The name of the new folder is read back from that buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        logLine(VLMLogLevel::error,
                std::string("SupportReporter: zip coordination failed: ") + pattern + ": " + std::strerror(errno));
        return std::nullopt;
    }
    const std::filesystem::path workFolder(name.data());
    const auto zipPath = workFolder / (stagingFolder.filename().string() + ".zip");

    // Stays none when either the archiving or the copy fails; both paths go on to the cleanup
    // below, so the work folder is not left behind on an error.
    std::optional<std::filesystem::path> result;
    if (auto error = writeZip(stagingFolder, zipPath)) {
        logLine(VLMLogLevel::error, "SupportReporter: zip coordination failed: " + *error);
    } else {
        result = copyZipOut(zipPath, stagingFolder);
    }
    std::error_code ignored;
    // Must come after copyZipOut(), which reads the zip from this folder. A failed removal does
    // not change the result, since the finished zip already stands elsewhere.
    std::filesystem::remove_all(workFolder, ignored);
    return result;
}

std::optional<std::filesystem::path> SupportReporter::buildReportPackage() {
    // The name is only as fine as one second, so two reports within the same second share a
    // staging folder and a zip name.
    const auto staging = temporaryFolder() / (stagingPrefix + folderTimestamp());
    try {
        platform::createDirectories(staging);
    } catch (const std::exception& error) {
        logLine(VLMLogLevel::error, std::string("SupportReporter: could not create staging folder: ") + error.what());
        return std::nullopt;
    }

    // The result is not checked: a report without this file is still built.
    platform::tryWriteFileAtomically(staging / "system-info.txt", systemInfoText());

    // Lines logged a moment ago (this report's own first line among them) are still on the logger's queue.
    VLMLog::shared().drain();
    if (const auto logs = AppSupportPaths::logsDirectory()) {
        copyIfPresent(*logs / "breadcrumbs.log", staging);
        copyIfPresent(*logs / "breadcrumbs.1.log", staging);
    }
    if (const auto appFolder = AppSupportPaths::appDirectory())
        copyIfPresent(*appFolder / VLMDiagnosticContext::fileName, staging);
    copyRecentCrashReports(recentCrashReportLimit, staging);
    // Comes last because zipFolder() archives whatever the staging folder holds at that moment; a
    // file added later would not be in the zip.
    return zipFolder(staging);
}

void SupportReporter::presentBuildFailure() {
    platform::AlertRequest alert;
    alert.title = "Could Not Build Report";
    alert.message = "Something went wrong gathering the diagnostic files. Please try again, or email " +
                    supportAddress() + " directly.";
    alert.style = platform::AlertStyle::warning;
    platform::Prompter::current().alert(alert);
}

void SupportReporter::revealAndExplain(const std::filesystem::path& zip) {
    // Done before the alert is put together, because its wording and its detail text depend on
    // whether the zip could be shown.
    const bool revealed = workspace().activateFileViewerSelecting({zip});
    platform::AlertRequest alert;
    alert.title = "Email Not Available";
    // Never claim the report was shown when no file manager answered: then its full path is the detail.
    alert.message = std::string("No email program could take the report, so it couldn't be attached "
                                "automatically.\n\n") +
                    (revealed ? "The report has been shown in the file manager."
                              : "The report could not be shown in the file manager; its full path is in the details.") +
                    " Please email it to:\n" + supportAddress();
    if (!revealed) alert.accessoryText = zip.string();
    alert.style = platform::AlertStyle::warning;
    platform::Prompter::current().alert(alert);
}

void SupportReporter::sendReport() {
    logLine(VLMLogLevel::info, "SupportReporter: building problem report");
    const auto zip = buildReportPackage();
    // The cause is already in the log, so the user gets only the general alert.
    if (!zip) {
        presentBuildFailure();
        return;
    }
    EmailDraft draft;
    draft.recipients = {supportAddress()};
    draft.subject = emailSubject();
    draft.body = emailBody();
    draft.attachments = {*zip};
    // False means the draft was not taken, and the same zip is then offered by hand. On success
    // the zip is left in place, because the draft refers to it by path.
    if (environment_.emailComposer->compose(draft)) {
        logLine(VLMLogLevel::info, "SupportReporter: opened compose-email with attachment");
        return;
    }
    revealAndExplain(*zip);
}

}  // namespace base
