// Starts an outside program with an argument list, never through a shell: stdin is /dev/null, output is
// captured, and a time-out ends it (SIGTERM, then SIGKILL).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ToolOptions {
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    std::optional<std::filesystem::path> workingDirectory;
    // Variables to set (or, with an empty optional, to remove) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> environment;
    // Standard error goes into the same pipe as standard output, so `standardOutput` holds both streams in
    // the order the tool wrote them (each write kept whole) and `standardError` stays empty.
    bool mergeStandardError = false;
};

struct ToolResult {
    bool started = false;      // false: the program could not be started (see error)
    bool timedOut = false;
    int exitStatus = -1;       // exit code when it exited normally
    int signal = 0;            // terminating signal, 0 if none
    std::string standardOutput;  // with mergeStandardError: both streams, as written
    std::string standardError;
    std::string error;         // why it could not start
    bool succeeded() const { return started && !timedOut && signal == 0 && exitStatus == 0; }
};

// argv[0] is the program: a path, or a name looked up in PATH.
ToolResult runTool(const std::vector<std::string>& argv, const ToolOptions& options = {});

// Full path of a program found in PATH, if any.
std::optional<std::filesystem::path> findInPath(const std::string& name);

}  // namespace platform
