// Plain console lines of the process: diagnostic text a developer reads in a terminal, not entries of the
// application logger. Each line goes to standard output and is flushed at once, so it is not lost when the
// process stops soon after, and a line never interleaves with another thread's line.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Writes `line` and a newline to standard output and flushes it. Never throws.
void consoleLine(std::string_view line);

// While alive, every console line (from any thread) is also recorded here. Nest-safe: each live capture
// receives every line.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<std::string> lines() const;
    void clear();

private:
    friend void consoleLine(std::string_view line);
    void add(std::string_view line);
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace platform
