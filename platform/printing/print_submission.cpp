/*
 * Sends a PDF document to a CUPS queue as an IPP Print-Job and reports either a job id or a kind
 * of failure with its text. Each request carries a fresh random token, so when the answer is lost,
 * the queue can be searched for a job bearing that token before the outcome is decided. Waits on
 * the connection run against a deadline that is armed again before each stage. The rest manages
 * temporary page folders whose names record the process that made them, so that a later sweep can
 * tell folders in use from abandoned ones.
 */
#include "platform/printing/print_submission.h"

#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/printing/print_server.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <system_error>

namespace printing {

namespace {

// Guards currentLimits; it is held just long enough to copy the limits in or out.
std::mutex limitsMutex;
SubmitLimits currentLimits;

using Clock = std::chrono::steady_clock;

// The point in time after which the connection's waits give up. libcups asks the callback each time one
// poll interval passed without progress; it keeps waiting while the deadline lies ahead.
struct Deadline {
    // Moved forward by armDeadline while the connection already holds a pointer to this object, so
    // rearming takes effect without a new object.
    Clock::time_point at;
};

// Returning 1 makes libcups wait one more interval; 0 makes it give up.
int stillWaiting(http_t*, void* data) {
    return Clock::now() < static_cast<const Deadline*>(data)->at ? 1 : 0;
}

// Starts a new waiting period of `limit`. The connection keeps the address of `deadline`, so that
// object must stay in place while requests run on it. The poll interval is the limit held between
// 0.05 and 1 second: 30000 ms polls once a second, 200 ms every 0.2 s, 10 ms every 0.05 s. The
// deadline is looked at between polls, so a wait can overrun by about one interval.
void armDeadline(http_t* http, Deadline& deadline, std::chrono::milliseconds limit) {
    deadline.at = Clock::now() + limit;
    const double seconds = static_cast<double>(limit.count()) / 1000.0;
    httpSetTimeout(http, std::clamp(seconds, 0.05, 1.0), stillWaiting, &deadline);
}

// 128 random bits as hex: unique to one submission.
std::string newToken() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on from the
    // bytes already filled.
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    // Reached when getrandom failed for another reason than an interruption; all 16 bytes are then
    // drawn afresh, including those already filled.
    if (filled < bytes.size()) {
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        // High half first: byte 0xa7 becomes "a7", and 16 bytes give 32 characters.
        token.push_back(hex[byte >> 4]);
        token.push_back(hex[byte & 15]);
    }
    return token;
}

// Owns a libcups option array. cupsAddOption may move the array and returns the new count, so both
// fields must change together. Copying is ruled out because two holders would free the same array.
struct OptionsHolder {
    int count = 0;
    cups_option_t* options = nullptr;
    OptionsHolder() = default;
    OptionsHolder(const OptionsHolder&) = delete;
    OptionsHolder& operator=(const OptionsHolder&) = delete;
    ~OptionsHolder() { cupsFreeOptions(count, options); }
    void add(const std::string& name, const std::string& value) {
        count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
    }
};

// Frees an IPP answer on whichever return path is taken.
struct IppHolder {
    ipp_t* ipp = nullptr;
    ~IppHolder() { ippDelete(ipp); }
};

// Closes the descriptor on scope exit; a negative value, as a failed open returns, means there is
// nothing to close.
struct FileCloser {
    int fd = -1;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

std::string serverName() {
    const ServerAddress address = serverAddress();
    return address.host + ":" + std::to_string(address.port);
}

// The printer URI and the HTTP resource of a queue.
std::pair<std::string, std::string> queueURI(const std::string& queue) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.c_str());
    char scheme[32], user[256], host[256], resource[HTTP_MAX_URI];
    int port = 0;
    httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port,
                    resource, sizeof resource);
    return {uri, resource};
}

// What went wrong on the connection, in words ("Connection reset by peer"); never the text for "no error".
std::string connectionFault(http_t* http) {
    const int error = httpError(http);
    if (error != 0) return std::strerror(error);
    return "the connection was closed";
}

// The start time of a process in clock ticks since boot, which tells a process from a later one that got the
// same id.
std::optional<unsigned long long> processStartTicks(long pid) {
    try {
        // A process that has gone has no stat file; the exception from reading it becomes an
        // absent value, which callers take as "no such process".
        return startTicksFromStat(platform::readFile("/proc/" + std::to_string(pid) + "/stat", 4096));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// This process's start ticks, looked up again in a forked child.
unsigned long long ownStartTicks() {
    static std::mutex mutex;
    static long knownPid = 0;
    static unsigned long long ticks = 0;
    std::lock_guard guard(mutex);
    const long pid = static_cast<long>(::getpid());
    // A forked child inherits knownPid with its parent's number, so the mismatch makes it read its
    // own ticks. The initial 0 matches no process, which forces the first lookup.
    if (pid != knownPid) {
        ticks = processStartTicks(pid).value_or(0);
        knownPid = pid;
    }
    return ticks;
}

// Makes the root of the page folders, or checks the one there: a folder of this user that no one else can
// enter (a name in a shared temporary folder could have been made by someone else first).
void ensurePrivateRoot(const std::filesystem::path& root) {
    // A folder that already exists is no failure here; the checks below decide whether it may be
    // used.
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) throw platform::FileError(errno, root, "create folder");
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link fails the folder test even when it points
    // to a suitable folder.
    if (::lstat(root.c_str(), &info) != 0) throw platform::FileError(errno, root, "create folder");
    // The mask 077 covers the group and other permissions: mode 0700 leaves 0 and passes, 0750
    // leaves 050 and is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        throw platform::FileError(EPERM, root, "create folder", "it is not a private folder of this user");
}

// "<pid>-<start ticks>-<anything>": the process that made a page folder.
std::optional<std::pair<long, unsigned long long>> folderOwner(const std::string& name) {
    // For "4321-98765-Ab3xYz" the dashes are at 4 and 10, which gives pid 4321 and start 98765.
    // The part after the second dash is not examined.
    const std::size_t first = name.find('-');
    if (first == std::string::npos) return std::nullopt;
    const std::size_t second = name.find('-', first + 1);
    if (second == std::string::npos) return std::nullopt;
    // Requires plain digits, so an empty part or a sign rules the name out: "-5-1-x" has an empty
    // pid part and is no page folder name.
    const auto digits = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::string_view pidText = std::string_view(name).substr(0, first);
    const std::string_view startText = std::string_view(name).substr(first + 1, second - first - 1);
    if (!digits(pidText) || !digits(startText)) return std::nullopt;
    const auto pid = platform::parseInteger(pidText);
    const auto start = platform::parseInteger(startText);
    if (!pid || !start || *pid <= 0) return std::nullopt;
    return std::pair(static_cast<long>(*pid), static_cast<unsigned long long>(*start));
}

}  // namespace

// Picks field 22, the start time, out of the text of a /proc stat file; absent when the text has
// no ")" or the field is not a non-negative number.
std::optional<unsigned long long> startTicksFromStat(std::string_view stat) {
    // The command name (field 2) is in parentheses and may itself hold spaces and parentheses.
    const std::size_t close = stat.rfind(')');
    // Searching from the end finds the parenthesis that closes the name: in "7 (a) b) S 1" it is
    // the one before " S", so counting resumes at "S" as field 3.
    if (close == std::string_view::npos) return std::nullopt;
    std::size_t at = close + 1;
    for (int field = 3; field <= 22; ++field) {
        while (at < stat.size() && stat[at] == ' ') ++at;
        // When no space follows, find gives npos and the minimum turns it into the end of the
        // text, so the last field needs no trailing space.
        const std::size_t end = std::min(stat.find(' ', at), stat.size());
        if (field == 22) {
            const auto value = platform::parseInteger(stat.substr(at, end - at));
            if (!value || *value < 0) return std::nullopt;
            return static_cast<unsigned long long>(*value);
        }
        at = end;
    }
    return std::nullopt;
}

// Hands out a copy, so a later setSubmitLimits does not alter limits a caller already holds.
SubmitLimits submitLimits() {
    std::lock_guard guard(limitsMutex);
    return currentLimits;
}

void setSubmitLimits(const SubmitLimits& limits) {
    std::lock_guard guard(limitsMutex);
    currentLimits = limits;
}

std::string secondsText(std::chrono::milliseconds limit) {
    return platform::formatShortest(static_cast<double>(limit.count()) / 1000.0) + " s";
}

// Three outcomes must be kept apart: absent means the queue could not be asked, 0 means it
// answered and holds no job with this token, and a positive number is the job's id. `timeout`
// bounds the connect (at most defaultServerTimeout) and then the waits of the request separately,
// so the whole call may take longer than `timeout`.
std::optional<int> findSubmittedJob(const std::string& queue, const std::string& token,
                                    std::chrono::milliseconds timeout) {
    HttpConnection http = connectToServer(std::min(timeout, defaultServerTimeout));
    if (!http) return std::nullopt;
    Deadline deadline;
    armDeadline(http.get(), deadline, timeout);

    const auto [uri, resource] = queueURI(queue);
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // Includes finished jobs, since a short page may have printed before the lookup runs.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    // The token has to be requested by name, because a Get-Jobs answer does not carry it by
    // default.
    const char* wanted[] = {"job-id", submissionTokenAttribute};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    // cupsDoRequest frees the request itself, so it must not be deleted here.
    IppHolder response{cupsDoRequest(http.get(), request, "/")};
    if (!response.ipp) return std::nullopt;
    if (ippGetStatusCode(response.ipp) > IPP_STATUS_OK_EVENTS_COMPLETE) return std::nullopt;

    // Jobs come as groups of attributes, each group ended by a separator (an attribute without a name).
    int id = 0;
    bool matches = false;
    // The loop has no end condition on purpose: the null after the last attribute passes through
    // the group-end branch, so the last job is judged too. With job 41 holding another token and
    // job 42 holding ours, the separator after 41 resets both variables and the end of the list
    // returns 42.
    for (ipp_attribute_t* attribute = ippFirstAttribute(response.ipp);; attribute = ippNextAttribute(response.ipp)) {
        const char* name = attribute ? ippGetName(attribute) : nullptr;
        if (!name || ippGetGroupTag(attribute) != IPP_TAG_JOB) {
            // Judged at the end of the group because the id and the token may arrive in either
            // order.
            if (matches && id > 0) return id;
            id = 0;
            matches = false;
            if (!attribute) break;
            continue;
        }
        if (std::strcmp(name, "job-id") == 0 && ippGetValueTag(attribute) == IPP_TAG_INTEGER)
            id = ippGetInteger(attribute, 0);
        else if (std::strcmp(name, submissionTokenAttribute) == 0) {
            const char* value = ippGetString(attribute, 0, nullptr);
            matches = value && token == value;
        }
    }
    return 0;
}

// Makes one attempt and does not resend. The stages are local checks, connecting, sending the
// request and the file, reading the answer and, when none comes, searching the queue for the
// token. Success is a jobId; other returns set `failure` together with a short `detail` or a full
// `error` text.
SubmitResult sendPdfJob(const PdfJob& job, const SubmitLimits& limits) {
    SubmitResult result;
    if (!isSafeQueueName(job.queue)) {
        result.failure = SubmitFailure::notSent;
        result.error = "The print queue name \"" + job.queue + "\" is not valid.";
        return result;
    }
    // Opened before the server is contacted, so an unreadable file costs no connection. Type and
    // size are then taken from the open descriptor, which is the same file that gets sent.
    FileCloser document{::open(job.document.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    if (document.fd < 0 || ::fstat(document.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result.failure = SubmitFailure::notSent;
        result.error = "The page file " + job.document.string() + " cannot be read: " +
                       std::strerror(document.fd < 0 ? errno : EINVAL);
        return result;
    }

    HttpConnection http = connectToServer(limits.connect);
    if (!http) {
        result.failure = SubmitFailure::unreachable;
        result.detail = serverName() + ": " + cupsLastErrorString();
        result.error = "The print server " + serverName() + " cannot be reached: " + cupsLastErrorString();
        return result;
    }

    // Made before sending, so that it is at hand for findSubmittedJob if the answer is lost.
    const std::string token = newToken();
    const auto [uri, resource] = queueURI(job.queue);
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job.title.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CUPS_FORMAT_PDF);
    {
        OptionsHolder options;
        for (const auto& [name, value] : job.options) options.add(name, value);
        // The same list is encoded twice: each call picks the options belonging to its group. The
        // operation group has to come before the job group in an IPP request. The request keeps
        // its own copies, so the holder can go at the end of the block.
        cupsEncodeOptions2(request, options.count, options.options, IPP_TAG_OPERATION);
        cupsEncodeOptions2(request, options.count, options.options, IPP_TAG_JOB);
    }
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, submissionTokenAttribute, nullptr, token.c_str());

    // Sending: the server may go quiet for a while (busy filing another page) but not longer than the limit
    // without taking a byte.
    Deadline deadline;
    armDeadline(http.get(), deadline, limits.answer);
    // The announced HTTP length is the encoded IPP request plus the file: 600 bytes of request and
    // a 10000 byte file make 10600. The file must therefore keep its size until it is sent.
    const std::size_t length = ippLength(request) + static_cast<std::size_t>(info.st_size);
    http_status_t status = cupsSendRequest(http.get(), request, resource.c_str(), length);
    // cupsSendRequest leaves the request to its caller, and its attributes are no longer needed
    // once that call returns.
    ippDelete(request);
    bool allWritten = false;
    int readError = 0;
    // CONTINUE means the server is ready for the document data. Any other status skips the loop,
    // leaving allWritten false for the failure branch.
    if (status == HTTP_STATUS_CONTINUE) {
        std::vector<char> chunk(std::size_t{1} << 20);
        for (;;) {
            const ssize_t n = ::read(document.fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                readError = errno;
                break;
            }
            if (n == 0) {
                // Set at end of file alone: a file of 2.5 MiB normally takes three reads of up to
                // 1 MiB and a fourth that returns 0.
                allWritten = true;
                break;
            }
            // Rearmed for each chunk, so the limit bounds a stall and not the time for the whole
            // document.
            armDeadline(http.get(), deadline, limits.answer);
            status = cupsWriteRequestData(http.get(), chunk.data(), static_cast<std::size_t>(n));
            if (status != HTTP_STATUS_CONTINUE) break;
        }
    }
    if (!allWritten) {
        // The server makes a job only from a whole request, so a cut-off send leaves nothing behind.
        std::string reason;
        result.failure = SubmitFailure::cutOff;
        // The order matters. After a read error the status still says CONTINUE, so that case is
        // tested first. A failed write gives HTTP_STATUS_ERROR, which is -1 and so below 400, and
        // falls through to the tests for a stall and a broken connection.
        if (readError != 0) {
            reason = "the page file could not be read: " + std::string(std::strerror(readError));
            result.failure = SubmitFailure::notSent;
        } else if (status >= HTTP_STATUS_BAD_REQUEST) {
            reason = std::string("the server answered ") + httpStatus(status);
            result.failure = SubmitFailure::refused;
        } else if (Clock::now() >= deadline.at) {
            reason = "the server took no data for " + secondsText(limits.answer);
        } else {
            reason = connectionFault(http.get());
        }
        result.detail = reason;
        result.error = "The page could not be sent to the print server " + serverName() + " (" + reason +
                       "); no job was queued.";
        return result;
    }

    // The whole page is with the server: wait for its answer.
    armDeadline(http.get(), deadline, limits.answer);
    IppHolder response{cupsGetResponse(http.get(), resource.c_str())};
    if (response.ipp) {
        const ipp_status_t answer = ippGetStatusCode(response.ipp);
        int jobId = 0;
        if (ipp_attribute_t* id = ippFindAttribute(response.ipp, "job-id", IPP_TAG_INTEGER))
            jobId = ippGetInteger(id, 0);
        // Success needs both a status in the successful range and a positive job id; an answer
        // lacking either is reported as refused.
        if (answer <= IPP_STATUS_OK_EVENTS_COMPLETE && jobId > 0) {
            result.jobId = jobId;
            return result;
        }
        std::string why = ippErrorString(answer);
        // The server's own message, when it has text, replaces the general wording of the status
        // code.
        if (ipp_attribute_t* message = ippFindAttribute(response.ipp, "status-message", IPP_TAG_TEXT))
            if (const char* text = ippGetString(message, 0, nullptr); text && *text) why = text;
        result.failure = SubmitFailure::refused;
        result.detail = why;
        result.error = "The print server refused the page for \"" + job.queue + "\": " + why;
        return result;
    }

    // No answer. Whether the server took the page is for the queue to say.
    const bool timedOut = Clock::now() >= deadline.at;
    // Must be read before the reset, which closes the connection. The timeout was likewise settled
    // before the lookup, whose own duration could carry the clock past the deadline.
    const std::string fault = timedOut ? std::string() : connectionFault(http.get());
    http.reset();
    const std::optional<int> found = findSubmittedJob(job.queue, token, limits.lookup);
    if (found && *found > 0) {
        result.jobId = *found;
        return result;
    }
    // The queue holding no job means the page was lost with the connection; otherwise it may still print.
    result.failure = found && !timedOut ? SubmitFailure::cutOff : SubmitFailure::unanswered;
    // An empty queue proves a loss just when the connection broke. After a timeout the server may
    // still be working on the page, so even a lookup that found 0 jobs stays `unanswered`, as does
    // one that could not ask.
    if (timedOut) {
        result.detail = "waited " + secondsText(limits.answer);
        result.error = "The print server did not answer within " + secondsText(limits.answer) +
                       "; the page may still print.";
    } else if (found) {
        result.detail = "the server closed the connection without answering (" + fault + ")";
        result.error = "The print server closed the connection without answering (" + fault + "), and the queue \"" +
                       job.queue + "\" holds no job for this page.";
    } else {
        result.detail = "the server closed the connection without answering (" + fault + ")";
        result.error = "The print server closed the connection without answering (" + fault +
                       "); the page may still print.";
    }
    return result;
}

// An unset or empty TMPDIR means /tmp. The effective user id ends the name, so users sharing a
// temporary folder get separate roots.
std::filesystem::path pageFoldersRoot() {
    const char* base = std::getenv("TMPDIR");
    const std::filesystem::path folder = base && *base ? std::filesystem::path(base) : std::filesystem::path("/tmp");
    return folder / ("pellor-pages-" + std::to_string(::geteuid()));
}

PageFolder::PageFolder() {
    const std::filesystem::path root = pageFoldersRoot();
    ensurePrivateRoot(root);
    std::string pattern =
        (root / (std::to_string(::getpid()) + "-" + std::to_string(ownStartTicks()) + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in the string itself, so `pattern` then holds the real path.
    // The two numbers before them are what folderOwner reads back.
    if (!::mkdtemp(pattern.data())) throw platform::FileError(errno, root, "create folder");
    path_ = pattern;
}

PageFolder::~PageFolder() {
    std::error_code error;
    // The error code form does not throw for a file system error, which a destructor must not let
    // out. What stays behind can be swept by removeAbandonedPageFolders after this process ends.
    std::filesystem::remove_all(path_, error);
}

// Returns how many folders it removed; a missing root, or one that is not a folder of this user,
// gives 0.
std::size_t removeAbandonedPageFolders() {
    const std::filesystem::path root = pageFoldersRoot();
    struct stat info {};
    if (::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return 0;
    std::size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const auto owner = folderOwner(it->path().filename().string());
        // Entries whose names do not follow the page folder pattern are left alone.
        if (!owner) continue;
        const auto [pid, start] = *owner;
        // An absent value equals no number, so the folder of an ended process goes on to removal.
        // So does one whose pid was reused: recorded start 98765 against a current 120000 is a
        // different process.
        if (processStartTicks(pid) == start) continue;  // still running
        std::error_code removeError;
        // On failure remove_all returns the largest value of its type, which is also above 0, so
        // the error has to be tested as well.
        if (std::filesystem::remove_all(it->path(), removeError) > 0 && !removeError) ++removed;
    }
    return removed;
}

}  // namespace printing
