// Sending a built page to a print queue, and the folders pages are built in.
//
// A page goes to the server as one Print-Job request carrying the whole document: the server makes a job only
// once every byte has arrived, so a sender that dies or is cut off mid-send leaves no job behind. Each
// submission carries a token of its own as a job attribute; when the exchange fails after the last byte was
// written, the sender asks the queue for a job with that token, so a page the server did take is reported as
// sent (with its job id) and never printed twice by a retry.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace printing {

// Why a page did not reach the print server as a job.
enum class SubmitFailure {
    none,
    notSent,      // nothing was sent: the queue name, the page folder or the page file was at fault
    unreachable,  // the server could not be reached
    cutOff,       // the connection was lost (or the server went quiet) while sending; no job was queued
    refused,      // the server answered with a refusal
    unanswered,   // the whole page went out but no answer came and no job was found; it may still print
};

struct SubmitResult {
    int jobId = 0;      // > 0 on success
    std::string error;  // set on failure: the whole sentence for the user
    SubmitFailure failure = SubmitFailure::none;
    // The short cause behind `failure`: the server and the system's error (unreachable), what broke the
    // connection (cutOff), the server's own text (refused).
    std::string detail;
    bool ok() const { return jobId > 0; }
};

// How long one submission waits. A 720 ppi page is hundreds of megabytes, which a busy server may take a
// while to accept and file.
struct SubmitLimits {
    std::chrono::milliseconds connect{5000};  // reaching the server
    // While sending, the longest the server may take no bytes; after the last byte, the longest wait for
    // the server's answer.
    std::chrono::milliseconds answer{120000};
    // Asking the queue whether the job arrived, after an exchange that failed past the last byte.
    std::chrono::milliseconds lookup{10000};
};

// The limits submissions use unless given others (thread-safe). Tests shorten them.
SubmitLimits submitLimits();
void setSubmitLimits(const SubmitLimits& limits);

// The job attribute that carries a submission's token.
inline constexpr const char* submissionTokenAttribute = "pellor-submission";

struct PdfJob {
    std::string queue;  // one path component (isSafeQueueName)
    std::string title;  // job-name
    std::vector<std::pair<std::string, std::string>> options;  // job template attributes, as lp -o takes them
    std::filesystem::path document;                             // a finished PDF file
};

// Sends the PDF as one Print-Job request to the server of CUPS_SERVER. The error names the server or queue
// and what happened: unreachable, refused (the server's reason), cut off before the last byte (no job), or
// no answer after the last byte and no job found with the submission's token (the page may still print).
SubmitResult sendPdfJob(const PdfJob& job, const SubmitLimits& limits = submitLimits());

// The id of the job on `queue` whose token attribute is `token`: 0 when the queue holds none, absent when
// the server did not answer within `timeout`.
std::optional<int> findSubmittedJob(const std::string& queue, const std::string& token,
                                    std::chrono::milliseconds timeout);

// The folder that holds the folders pages are built in: "pellor-pages-<uid>" in $TMPDIR (or /tmp), private
// to the user (mode 0700, owned by the user, not a link).
std::filesystem::path pageFoldersRoot();

// A fresh folder for one page, named after the building process ("<pid>-<start ticks>-XXXXXX") so that a
// later start can tell an abandoned folder from one in use; removed with its contents on destruction.
// Throws platform::FileError naming the folder that could not be made.
class PageFolder {
public:
    PageFolder();
    ~PageFolder();
    PageFolder(const PageFolder&) = delete;
    PageFolder& operator=(const PageFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The start time in clock ticks after boot (field 22) of a /proc/<pid>/stat text; none when the text does not
// hold one. The command name (field 2) is in parentheses and may itself hold spaces and parentheses.
std::optional<unsigned long long> startTicksFromStat(std::string_view stat);

// Removes the page folders of processes that are no longer running (a print killed mid-build or mid-send).
// Folders of running processes and names of another shape are left alone. Returns how many were removed.
std::size_t removeAbandonedPageFolders();

// "120 s", "2.5 s": a limit as the messages state it.
std::string secondsText(std::chrono::milliseconds limit);

}  // namespace printing
