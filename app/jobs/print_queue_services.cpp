#include "app/jobs/print_queue_services.h"

#include "platform/files.h"
#include "platform/printing/pdf_page.h"
#include "platform/printing/print_server.h"
#include "platform/text.h"
#include "platform/tool_runner.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The sheet with another colour tag and the same rows.
class RetaggedSource : public imaging::BandSource {
public:
    RetaggedSource(const imaging::BandSource& source, imaging::ColorTag tag) : source_(source), tag_(std::move(tag)) {}
    int width() const override { return source_.width(); }
    int height() const override { return source_.height(); }
    imaging::PixelFormat format() const override { return source_.format(); }
    imaging::ColorTag colorTag() const override { return tag_; }
    std::optional<imaging::Resolution> resolution() const override { return source_.resolution(); }
    imaging::ImagingStatus renderRows(int y0, int rowCount,
                                      const imaging::MutableImageView& destination) const override {
        return source_.renderRows(y0, rowCount, destination);
    }

private:
    const imaging::BandSource& source_;
    imaging::ColorTag tag_;
};

}  // namespace

printing::PointRect CupsSheetSpooler::pageRect(const printing::PrintTicket& ticket) {
    const bool landscape = ticket.orientation == printing::PageOrientation::landscape;
    const double width = landscape ? ticket.paper.height : ticket.paper.width;
    const double height = landscape ? ticket.paper.width : ticket.paper.height;
    return printing::PointRect{0, 0, width, height};
}

std::optional<std::string> CupsSheetSpooler::spool(const SheetSpoolRequest& request) {
    const printing::PrintTicket& ticket = request.ticket;
    if (!request.sheet || request.sheet->empty()) return "There is no rendered sheet to print.";
    if (!printing::isSafeQueueName(ticket.printer.queue))
        return "The print queue name \"" + ticket.printer.queue + "\" is not valid.";

    // The whole page first: a page that cannot be built never opens a request.
    std::optional<printing::PageFolder> folder;
    try {
        folder.emplace();
    } catch (const std::exception& e) {
        return std::string("No folder to build the page in: ") + e.what();
    }
    printing::PdfJob job;
    job.queue = ticket.printer.queue;
    job.title = request.title;
    job.document = folder->path() / "page.pdf";
    {
        printing::PdfPageLayout layout;
        layout.paperWidth = ticket.paper.width;
        layout.paperHeight = ticket.paper.height;
        layout.orientation = ticket.orientation;
        layout.imageRect = pageRect(ticket);
        const imaging::BandSource& sheet = *request.sheet;
        // Application-managed sheets already hold the printer's values; they travel tagged sRGB, as printed.
        const RetaggedSource asSRGB(sheet, imaging::ColorTag::sRGB());
        const bool retag = request.pixelColorMode == PixelColorMode::appManagedRGB && sheet.format().channels() >= 3;
        const auto failure = printing::writePdfFile(retag ? static_cast<const imaging::BandSource&>(asSRGB) : sheet,
                                                    layout, job.document);
        if (failure) return "The page could not be built: " + *failure;
    }
    job.options = printing::ticketJobOptions(ticket);
    if (request.pixelColorMode == PixelColorMode::unmanagedDeviceRGB) job.options.emplace_back("cm-calibration", "true");

    // One request carries the job and its whole document.
    const printing::SubmitResult result = printing::sendPdfJob(job, limits_ ? *limits_ : printing::submitLimits());
    if (!result.ok()) return result.error;
    return std::nullopt;
}

std::set<std::string> parseJobListing(std::string_view output) {
    std::set<std::string> ids;
    std::size_t start = 0;
    while (start <= output.size()) {
        const std::size_t end = std::min(output.find('\n', start), output.size());
        const std::string_view line = output.substr(start, end - start);
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string_view::npos) {
            const std::size_t stop = line.find(' ', first);
            const std::string_view word = line.substr(first, stop == std::string_view::npos ? line.npos : stop - first);
            if (word.find('-') != std::string_view::npos) ids.emplace(word);
        }
        if (end == output.size()) break;
        start = end + 1;
    }
    return ids;
}

std::set<std::string> LpstatJobLister::printerJobIDs() {
    platform::ToolOptions options;
    options.timeout = timeout_;
    const platform::ToolResult result = platform::runTool({lpstat_.string(), "-o"}, options);
    if (!result.started || result.timedOut) return {};
    if (!platform::isValidUTF8(result.standardOutput)) return {};
    return parseJobListing(result.standardOutput);
}

namespace {

class SystemdActivity : public IdleSleepActivity {
public:
    SystemdActivity(pid_t pid, int input) : pid_(pid), input_(input) {}
    ~SystemdActivity() override {
        ::close(input_);  // cat sees the end of its input and exits; systemd-inhibit follows it
        for (int i = 0; i < 200; ++i) {
            const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
            if (done == pid_ || (done < 0 && errno != EINTR)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

private:
    pid_t pid_;
    int input_;
};

class NoActivity : public IdleSleepActivity {};

}  // namespace

std::unique_ptr<IdleSleepActivity> SystemdIdleSleepInhibitor::begin(const std::string& reason) {
    std::optional<std::filesystem::path> tool = tool_;
    if (!tool_.has_parent_path()) tool = platform::findInPath(tool_.string());
    if (!tool) return std::make_unique<NoActivity>();

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::make_unique<NoActivity>();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string path = tool->string();
    const std::string why = "--why=" + reason;
    std::vector<std::string> args = {path, "--what=idle", "--mode=block", "--who=PellorDN", why, "cat"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (spawned != 0) {
        ::close(pipeFds[1]);
        return std::make_unique<NoActivity>();
    }
    return std::make_unique<SystemdActivity>(pid, pipeFds[1]);
}
