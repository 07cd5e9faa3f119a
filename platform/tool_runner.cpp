/*
 * Runs a child process with posix_spawn and collects its output and exit status in one poll loop.
 * runTool() resolves the program with findInPath(), prepares pipes, environment and spawn
 * attributes, and then watches the output pipes, the child's exit and the clock together. Reading
 * both pipes in the same loop keeps a tool from blocking on a full pipe that nobody drains. The
 * loop normally ends when the child has been reaped and its output has reached end of file; after
 * the time-out, signals to the child's process group bring it to an end.
 */
#include "platform/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Time a tool gets between SIGTERM and SIGKILL. With the default time-out of 60 s, SIGKILL is due
// about 62 s after the start.
constexpr auto killGrace = std::chrono::seconds(2);

// Owns one file descriptor, with -1 meaning none. It cannot be copied, since two owners would
// close the same number twice, and the second close could hit a descriptor opened in between.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The regular-file test matters because directories usually carry the execute bit too and would
// pass access() alone. stat follows symbolic links, so a link to a program counts.
bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// This process's environment with the overrides applied, as NAME=value strings.
std::vector<std::string> childEnvironment(const std::map<std::string, std::optional<std::string>>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        const std::string name(text.substr(0, text.find('=')));
        // An overridden name is dropped here whether it will be replaced or removed. The loop
        // below then adds only those with a value, so the child never sees an old and a new entry
        // side by side.
        if (overrides.count(name)) continue;
        result.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) {
        if (value) result.push_back(name + "=" + *value);
    }
    return result;
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into the strings'
// own buffers, so `strings` must stay alive and unchanged for as long as the result is used.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& text : strings) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Gives a descriptor that becomes readable when the process exits, so poll() can wait for output
// and exit together. Answers -1 when the headers or the kernel lack the call; runTool() then falls
// back to checking at short intervals.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

// Spawn attributes and file actions, destroyed on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// An exit with code 3 sets exitStatus to 3 and leaves signal at 0; an end by SIGKILL sets signal
// to 9 and leaves exitStatus at -1.
void recordStatus(int status, ToolResult& result) {
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

}  // namespace

std::optional<std::filesystem::path> findInPath(const std::string& name) {
    if (name.empty()) return std::nullopt;
    // A name with a slash is a path already, so PATH is not searched.
    if (name.find('/') != std::string::npos) {
        if (isExecutableFile(name)) return std::filesystem::path(name);
        return std::nullopt;
    }
    const char* value = std::getenv("PATH");
    const std::string path = value ? value : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // "/usr/bin::/bin" is tried as "/usr/bin", "." and "/bin". The check for npos comes after the
    // candidate is tested, so the last entry is not skipped.
    for (;;) {
        const std::size_t end = path.find(':', start);
        std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty()) folder = ".";  // an empty PATH entry is the working directory
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (isExecutableFile(candidate)) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

ToolResult runTool(const std::vector<std::string>& argv, const ToolOptions& options) {
    ToolResult result;
    if (argv.empty() || argv.front().empty()) {
        result.error = "no program given";
        return result;
    }
    const std::string& program = argv.front();
    const auto executable = findInPath(program);
    if (!executable) {
        // A path that exists but failed the check is reported as a permission problem; anything
        // else, including a bare name not found in PATH, as a missing file.
        result.error =
            "cannot start " + program + ": " +
            (program.find('/') != std::string::npos && ::access(program.c_str(), F_OK) == 0 ? std::strerror(EACCES)
                                                                                            : std::strerror(ENOENT));
        return result;
    }

    int outPipe[2];
    // O_CLOEXEC keeps programs started by other threads from inheriting these ends, which would
    // hold the pipe open. The copies dup2 makes in the child lack the flag and survive the exec.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        result.error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return result;
    }
    Descriptor outRead(outPipe[0]), outWrite(outPipe[1]);
    Descriptor errRead, errWrite;
    if (!options.mergeStandardError) {
        int errPipe[2];
        if (::pipe2(errPipe, O_CLOEXEC) != 0) {
            result.error = std::string("cannot create a pipe: ") + std::strerror(errno);
            return result;
        }
        errRead.reset(errPipe[0]);
        errWrite.reset(errPipe[1]);
    }

    SpawnSetup setup;
    // File actions run in the child in the order they are added. The dup2 calls must come before
    // the closefrom, which closes the original pipe ends.
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), STDOUT_FILENO);
    // One pipe for both streams keeps their order: the tool's writes reach the pipe in the order it made them.
    posix_spawn_file_actions_adddup2(&setup.actions, options.mergeStandardError ? outWrite.get() : errWrite.get(),
                                     STDERR_FILENO);
    // Nothing else of ours leaks into the tool, whatever flags other code gave its descriptors.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    if (options.workingDirectory) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory->c_str());
    }
    // Its own process group, so a time-out also ends whatever the tool started; default signal handling and
    // an empty signal mask, whatever this process has set up.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    // Group 0 means a new group whose id is the child's pid, which is what lets kill(-pid, ...)
    // below reach the whole group.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    // posix_spawn takes pointers to non-const characters, hence a copy of the caller's strings.
    std::vector<std::string> arguments = argv;
    std::vector<char*> argumentPointers = pointers(arguments);
    std::vector<std::string> environment = childEnvironment(options.environment);
    std::vector<char*> environmentPointers = pointers(environment);

    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, executable->c_str(), &setup.actions, &setup.attributes,
                                         argumentPointers.data(), environmentPointers.data());
    if (spawnError != 0) {
        std::error_code ignored;
        // A failed change of folder arrives as the same kind of error code as a program that
        // cannot run, so the folder is checked to let the message name it.
        const bool folderProblem =
            options.workingDirectory && !std::filesystem::is_directory(*options.workingDirectory, ignored);
        result.error = "cannot start " + program +
                       (folderProblem ? " in " + options.workingDirectory->string() : std::string()) + ": " +
                       std::strerror(spawnError);
        return result;
    }
    result.started = true;
    // The parent's write ends must be closed, or the reads below would never see end of file.
    outWrite.reset();
    errWrite.reset();

    Descriptor pidfd(openPidfd(pid));
    const auto start = Clock::now();
    const auto deadline = start + options.timeout;
    Clock::time_point killAt{};
    bool terminated = false;  // SIGTERM sent
    bool killed = false;      // SIGKILL sent
    bool reaped = false;
    int status = 0;

    // Collects the exit status at most once: after a successful wait the pid may belong to another
    // process, so `reaped` bars a second waitpid. Without `block` it returns at once when the
    // child is still running.
    auto reap = [&](bool block) {
        if (reaped) return;
        for (;;) {
            const pid_t got = ::waitpid(pid, &status, block ? 0 : WNOHANG);
            if (got == pid) {
                reaped = true;
                return;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) reaped = true;  // not our child any more (cannot happen unless SIGCHLD is ignored)
            return;
        }
    };

    std::array<char, 65536> buffer;
    for (;;) {
        reap(false);
        const bool outputOpen = outRead.get() >= 0 || errRead.get() >= 0;
        // Both conditions count: a tool can close its output before it exits, and output can still
        // sit in the pipe after it has exited.
        if (reaped && !outputOpen) break;

        const auto now = Clock::now();
        if (!terminated && now >= deadline) {
            // The tool itself may have exited while something it started keeps the output open: that is no
            // time-out of the tool, but the output is given up all the same.
            if (!reaped) result.timedOut = true;
            ::kill(-pid, SIGTERM);
            terminated = true;
            killAt = now + killGrace;
        }
        if (terminated && !killed && now >= killAt) {
            ::kill(-pid, SIGKILL);
            killed = true;
        }
        // SIGKILL cannot be caught, so the blocking wait should be short. Output is not read any
        // further.
        if (killed) {
            reap(true);
            break;
        }
        // After SIGTERM the tool's own exit is enough. End of file is no longer awaited, because
        // another process may still hold the pipe open.
        if (terminated && reaped) break;

        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        if (outRead.get() >= 0) fds[count++] = {outRead.get(), POLLIN, 0};
        if (errRead.get() >= 0) fds[count++] = {errRead.get(), POLLIN, 0};
        if (!reaped && pidfd.get() >= 0) fds[count++] = {pidfd.get(), POLLIN, 0};

        const auto until = terminated ? killAt : deadline;
        // The cast rounds down, so the extra millisecond prevents a busy loop: with 0.4 ms left,
        // poll would get 0 and return at once, again and again, but gets 1 instead.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        // Without a pidfd the child's exit shows only through waitpid: look again now and then.
        if (!reaped && pidfd.get() < 0) wait = std::min<long long>(wait, 20);
        const int ready = ::poll(fds.data(), count, static_cast<int>(std::max<long long>(wait, 0)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            ::kill(-pid, SIGKILL);
            reap(true);
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // POLLHUP alone also leads to a read, since that read is what reports end of file.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Descriptor* source = nullptr;
            std::string* sink = nullptr;
            if (fds[i].fd == outRead.get()) {
                source = &outRead;
                sink = &result.standardOutput;
            } else if (fds[i].fd == errRead.get()) {
                source = &errRead;
                sink = &result.standardError;
            } else {
                continue;  // the pidfd: reaped at the top of the loop
            }
            const ssize_t got = ::read(source->get(), buffer.data(), buffer.size());
            if (got > 0) {
                sink->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // Resetting to -1 takes the pipe out of the next poll set and lets `outputOpen`
                // turn false.
                source->reset();
            }
        }
    }
    // The ways out of the loop have reaped already, so this returns at once; it keeps the rule
    // that the status is decoded only after the wait.
    reap(true);
    recordStatus(status, result);
    return result;
}

}  // namespace platform
