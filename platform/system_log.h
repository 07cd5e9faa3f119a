// The system log: syslog(3) with a subsystem and a category, plus a capture sink for tests (containers often
// have no /dev/log).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LogLevel { debug, info, notice, error, fault };

struct SystemLogEntry {
    std::string subsystem;
    std::string category;
    LogLevel level;
    std::string message;
};

class SystemLog {
public:
    // Sends one message; never blocks on I/O for long and never throws.
    static void log(std::string_view subsystem, std::string_view category, LogLevel level, std::string_view message);
    // syslog priority of a level: debug->LOG_DEBUG, info->LOG_INFO, notice->LOG_NOTICE, error->LOG_ERR, fault->LOG_CRIT.
    static int priority(LogLevel level);
};

// While alive, every SystemLog message is also recorded here (all threads). Nest-safe: each live capture
// receives every message.
class SystemLogCapture {
public:
    SystemLogCapture();
    ~SystemLogCapture();
    SystemLogCapture(const SystemLogCapture&) = delete;
    SystemLogCapture& operator=(const SystemLogCapture&) = delete;

    std::vector<SystemLogEntry> entries() const;
    std::vector<std::string> messages() const;
    void clear();

private:
    friend class SystemLog;
    void add(const SystemLogEntry& entry);
    mutable std::mutex mutex_;
    std::vector<SystemLogEntry> entries_;
};

}  // namespace platform
