// "Report a Problem…": gathers a diagnostic package (system information, the breadcrumb logs, the last
// diagnostic-context snapshot and the newest crash reports) in a staging folder in the temporary folder, zips
// it beside that folder and opens a new e-mail to the support address with the zip attached. When no mail
// program can take it, the zip is shown in the file manager and the user is asked to send it by hand.
//
// The staging folder and the zip stay in the temporary folder; nothing removes them. Everything runs on the
// main thread, synchronously. The menu item lives in support_reporter_menu.h.
#pragma once

#include "app/base/date_stamps.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace base {

class EmailComposer;
class Workspace;

class SupportReporter {
public:
    static constexpr const char* menuItemTitle = "Report a Problem…";
    // The setting naming the support address, and its value until the maker names one.
    static constexpr const char* supportAddressKey = "supportAddress";
    static constexpr const char* defaultSupportAddress = "support@velmora.example";
    static constexpr int recentCrashReportLimit = 3;

    // What a report uses; every member has a default for the application.
    struct Environment {
        // Default: the system's temporary folder ($TMPDIR, else /tmp).
        std::function<std::filesystem::path()> temporaryFolder;
        // Default: the system clock.
        std::function<DateStamps::Date()> now;
        // Where the machine model is read. Default: the firmware's product name.
        std::filesystem::path hardwareModelFile = "/sys/class/dmi/id/product_name";
        // Default: an XdgEmailComposer.
        std::shared_ptr<EmailComposer> emailComposer;
        // Default: Workspace::shared() at the time of use.
        Workspace* workspace = nullptr;
    };

    // The process-wide reporter, created on first use.
    static SupportReporter& shared();

    SupportReporter();
    explicit SupportReporter(Environment environment);

    // The menu action: sendReport().
    void reportProblem() { sendReport(); }

    // Logs, builds the package, then composes the e-mail or falls back to revealAndExplain().
    void sendReport();
    // Builds the staging folder and the zip; the zip's path, or none (after an error line in the log).
    std::optional<std::filesystem::path> buildReportPackage();
    // The text of system-info.txt.
    std::string systemInfoText() const;

    // Copies `file` into `folder` under its own name when it exists; every error is ignored (an existing copy
    // is kept).
    static void copyIfPresent(const std::filesystem::path& file, const std::filesystem::path& folder);
    // Copies the `limit` newest "*.txt" files of the CrashReports folder into `folder`.
    void copyRecentCrashReports(int limit, const std::filesystem::path& folder) const;
    // The file's content modification date; the distant past when it cannot be read.
    static DateStamps::Date modificationDate(const std::filesystem::path& file);

    // Zips the staging folder (its name is the archive's top entry) and copies the zip out beside it.
    std::optional<std::filesystem::path> zipFolder(const std::filesystem::path& stagingFolder) const;
    // Puts the freshly made zip at temporary folder + staging folder name + ".zip", replacing an earlier one.
    std::optional<std::filesystem::path> copyZipOut(const std::filesystem::path& from,
                                                    const std::filesystem::path& stagingFolder) const;

    // The fallback without a mail program: the zip is shown first, then the "Email Not Available" alert (with
    // the zip's full path as its detail when no file manager could show it).
    void revealAndExplain(const std::filesystem::path& zip);
    // The "Could Not Build Report" alert.
    void presentBuildFailure();

    // Now as "yyyy-MM-dd_HH-mm-ss" and as "yyyy-MM-dd HH:mm:ss" (local time).
    std::string folderTimestamp() const;
    std::string reportTimestamp() const;

    // The machine model: the file's text up to the first NUL or line end (invalid UTF-8 repaired); "unknown"
    // when the file is missing or that text is empty.
    std::string hardwareModel() const;

    // The support address from the settings ("supportAddress"), else the default.
    static std::string supportAddress();
    static std::string emailSubject();
    static std::string emailBody();

private:
    std::filesystem::path temporaryFolder() const;
    Workspace& workspace() const;

    Environment environment_;
};

}  // namespace base
