// A baseline program run as a child of the benchmark: its wall time and peak resident set, and the same with
// its output flushed to disk, so a durable write of ours is compared with an equally durable one.
#pragma once

#include "bench/baseline.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct Run {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

// Starts argv without a shell (output discarded) and waits for it: wall time and the child's peak resident set.
// The child is forked, not spawned with a shared address space: Linux counts the address space a process leaves at
// exec into its peak, and a forked child's starts at this process's current resident set (kept small here; see
// parent_rss_MiB), where a vfork child's would start at this process's own peak.
inline Run spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(args[0], args.data());
        _exit(127);
    }
    Run run;
    if (pid < 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The program's run followed by the flush of its output to disk, both timed.
inline Run spawnSynced(const std::vector<std::string>& argv, const std::filesystem::path& output) {
    Run run = spawn(argv);
    const auto start = std::chrono::steady_clock::now();
    run.ok = run.ok && syncToDisk(output);
    run.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

}  // namespace bench
