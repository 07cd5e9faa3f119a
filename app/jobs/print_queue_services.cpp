/*
 * Connects the print queue to the print system, the lpstat tool and systemd-inhibit. Spooling
 * checks the request, wraps the sheet in a view of the page's size and runs a print operation to
 * its end; an empty optional means success. The job lister runs its tool under a time limit and
 * hands the output to parseJobListing. The sleep inhibitor starts a child process that lives as
 * long as a pipe stays open, and the returned activity owns both the pipe's write end and the duty
 * to reap the child.
 */
#include "app/jobs/print_queue_services.h"

#include "app/sheet/sheet_print_view.h"
#include "app/sheet/unmanaged_color_target_print.h"
#include "platform/files.h"
#include "platform/printing/print_operation.h"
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

using namespace sheet;

// POSIX leaves this declaration to the program. It is passed on below so the child gets this
// process's environment.
extern char** environ;

// Landscape swaps the paper's sides: paper of 595 by 842 points gives a page 842 wide and 595
// high.
printing::PointRect CupsSheetSpooler::pageRect(const printing::PrintTicket& ticket) {
    const bool landscape = ticket.orientation == printing::PageOrientation::landscape;
    const double width = landscape ? ticket.paper.height : ticket.paper.width;
    const double height = landscape ? ticket.paper.width : ticket.paper.height;
    return printing::PointRect{0, 0, width, height};
}

std::optional<SpoolFailure> CupsSheetSpooler::spool(const SheetSpoolRequest& request) {
    const printing::PrintTicket& ticket = request.ticket;
    // The null test must stay first, as the second test dereferences the sheet.
    if (!request.sheet || request.sheet->empty()) return SpoolFailure("There is no rendered sheet to print.");
    if (!printing::isSafeQueueName(ticket.printer.queue))
        return "The print queue name \"" + ticket.printer.queue + "\" is not valid.";

    // The sheet is the whole page: drawn into the paper as seen, through the print road every print takes (the
    // page built completely in a page folder, then sent as one request).
    const printing::PointRect page = pageRect(ticket);
    const imaging::BandSourceRef sheet = request.sheet;
    std::shared_ptr<printing::PrintView> view;
    // Unmanaged sheets go to their view untouched, while the other modes pass through
    // printableImage first.
    if (request.pixelColorMode == PixelColorMode::unmanagedDeviceRGB) {
        view = std::make_shared<UnmanagedImagePrintView>(sheet, page);
    } else {
        view = std::make_shared<SheetPrintView>(SheetPrintView::printableImage(sheet, request.pixelColorMode),
                                                PageSize{page.width, page.height});
    }
    printing::PrintOperation operation(view, ticket);
    operation.showsPrintPanel = false;
    operation.showsProgressPanel = false;
    operation.jobTitle = request.title;
    operation.limits = limits_;
    const printing::PrintOperationResult result = operation.run();
    if (!result.success) return SpoolFailure(result.failure, result.error, result.failureDetail);
    return std::nullopt;
}

// "Office-12 user 1024" yields "Office-12"; leading spaces are skipped, and a repeated identifier
// is kept once.
std::set<std::string> parseJobListing(std::string_view output) {
    std::set<std::string> ids;
    std::size_t start = 0;
    while (start <= output.size()) {
        // A last line without a newline makes find return npos, which min cuts down to the end of
        // the text.
        const std::size_t end = std::min(output.find('\n', start), output.size());
        const std::string_view line = output.substr(start, end - start);
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string_view::npos) {
            const std::size_t stop = line.find(' ', first);
            const std::string_view word = line.substr(first, stop == std::string_view::npos ? line.npos : stop - first);
            if (word.find('-') != std::string_view::npos) ids.emplace(word);
        }
        // Ends the loop on the last line. For "a-1\n" the second pass starts at 4, the size, reads
        // an empty line and stops here.
        if (end == output.size()) break;
        start = end + 1;
    }
    return ids;
}

std::set<std::string> LpstatJobLister::printerJobIDs() {
    platform::ToolOptions options;
    options.timeout = timeout_;
    const platform::ToolResult result = platform::runTool({lpstat_.string(), "-o"}, options);
    // An empty set can therefore mean no jobs or no listing.
    if (!result.started || result.timedOut) return {};
    if (!platform::isValidUTF8(result.standardOutput)) return {};
    return parseJobListing(result.standardOutput);
}

namespace {

class SystemdActivity : public IdleSleepActivity {
public:
    SystemdActivity(pid_t pid, int input) : pid_(pid), input_(input) {}
    // Blocks the destroying thread until the child is gone: up to 200 polls of 10 ms, about two
    // seconds, before it is killed.
    ~SystemdActivity() override {
        ::close(input_);  // cat sees the end of its input and exits; systemd-inhibit follows it
        for (int i = 0; i < 200; ++i) {
            const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
            // Zero means the child still runs. An error other than an interrupted call leaves
            // nothing to wait for.
            if (done == pid_ || (done < 0 && errno != EINTR)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        // Even a killed child must be waited for, or it stays as a zombie.
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

private:
    pid_t pid_;
    int input_;
};

// Returned wherever nothing could be held, so callers of begin get an object and not null.
class NoActivity : public IdleSleepActivity {};

}  // namespace

std::unique_ptr<IdleSleepActivity> SystemdIdleSleepInhibitor::begin(const std::string& reason) {
    std::optional<std::filesystem::path> tool = tool_;
    // posix_spawn does not search PATH, so a bare name is resolved here; a name with a directory
    // is used as given.
    if (!tool_.has_parent_path()) tool = platform::findInPath(tool_.string());
    if (!tool) return std::make_unique<NoActivity>();

    int pipeFds[2];
    // Close-on-exec keeps the write end out of the child. If cat inherited it, closing our end
    // would never give cat its end of input. The copy made onto standard input does not carry the
    // flag.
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
    // These pointers lead into the strings of args, which must not change or go away before the
    // spawn.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    // posix_spawn returns its error number directly. On failure no activity takes over the write
    // end, so it is closed here.
    if (spawned != 0) {
        ::close(pipeFds[1]);
        return std::make_unique<NoActivity>();
    }
    return std::make_unique<SystemdActivity>(pid, pipeFds[1]);
}
