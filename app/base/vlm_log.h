// The application log. A caller hands over a level, a category and a message; the time is taken on the
// caller's thread and everything else (the line's text, system log, breadcrumb file, rotation, read-back)
// happens on the logger's own serial queue, so logging never waits for the disk, never blocks on a lock held
// during I/O and never throws.
//
// Lines travel to the queue in batches: a caller appends its time, level, category and message to a
// pending buffer and only queues a flush when none is queued yet. A burst of lines therefore costs the
// callers a copy of each message, not a work item and two allocations each, and the lines still reach the
// disk in the order they were logged, before any work queued after them.
//
// Every level reaches the system log. Lines of level info and above are also appended to
// Logs/breadcrumbs.log, which rotates into breadcrumbs.1.log at 262,144 bytes. The first 64 lines a run
// writes to disk are kept in memory, so that the crash report made at launch can read back the breadcrumbs
// of earlier runs without the lines the launch itself has already written.
#pragma once

#include "platform/serial_queue.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Ordered from lowest to highest; the order decides what reaches the disk.
enum class VLMLogLevel { debug, info, default_, error, fault };

enum class VLMLogCategory { linearization, measurement, export_, app, ui };

// "DEBUG", "INFO", "NOTICE", "ERROR", "FAULT".
const char* levelWord(VLMLogLevel level);
// The category's own name: "linearization", "measurement", "export", "app", "ui".
const char* rawValue(VLMLogCategory category);
// The category of a raw value; exact match only ("UI" and "" give none).
std::optional<VLMLogCategory> VLMLogCategoryFromRawValue(std::string_view rawValue);

class VLMLog {
public:
    static constexpr const char* queueLabel = "com.Rurizozovi.DerovevAzevud.VLMLog";
    static constexpr const char* subsystem = "com.Rurizozovi.DerovevAzevud";
    static constexpr std::size_t sessionLinesCapacity = 64;
    static constexpr std::uintmax_t maxFileBytes = 262144;
    static constexpr VLMLogLevel diskMinimumLevel = VLMLogLevel::info;

    // The process-wide logger. The first use asks AppSupportPaths::logsDirectory() once (creating the
    // folder); without a folder, lines go to the system log only for the life of the process.
    static VLMLog& shared();

    // A logger writing into `logsDirectory` (none: system log only).
    explicit VLMLog(std::optional<std::filesystem::path> logsDirectory);
    // Lines still queued are written before the logger goes away.
    ~VLMLog();
    VLMLog(const VLMLog&) = delete;
    VLMLog& operator=(const VLMLog&) = delete;

    // Takes the time and hands the line over; returns without waiting for any output. Never throws.
    void log(VLMLogLevel level, VLMLogCategory category, std::string_view message) noexcept;

    // The breadcrumb files (older first) as text, optionally without the lines of the current run, cut to
    // the last `maxBytes` bytes (at a character boundary). Runs on the queue, synchronously: it sees every
    // line logged before the call.
    std::string breadcrumbText(bool excludingCurrentSession, std::size_t maxBytes);

    // Waits until every line queued so far has been written.
    void drain();

    platform::SerialQueue& queue() { return *queue_; }

    const std::optional<std::filesystem::path>& currentFileURL() const { return currentFileURL_; }
    const std::optional<std::filesystem::path>& rotatedFileURL() const { return rotatedFileURL_; }

    // "<stamp> | <LEVEL> | <category> | <message>"
    static std::string formatLine(std::string_view stamp, VLMLogLevel level, VLMLogCategory category,
                                  std::string_view message);

    // `text` without the session lines (joined by line feeds, plus one) when it ends with exactly those
    // bytes; else `text` unchanged.
    static std::string removingSessionTail(const std::vector<std::string>& lines, std::string_view text);

    // Replaces the process-wide logger while alive (tests); the previous one comes back on destruction.
    class ScopedShared {
    public:
        explicit ScopedShared(VLMLog& logger);
        ~ScopedShared();
        ScopedShared(const ScopedShared&) = delete;
        ScopedShared& operator=(const ScopedShared&) = delete;

    private:
        VLMLog* previous_;
    };

private:
    struct State;
    struct Batch;
    static void flush(Batch& batch, State& state);
    static void write(State& state, std::string line, VLMLogLevel level, VLMLogCategory category);

    std::optional<std::filesystem::path> currentFileURL_;
    std::optional<std::filesystem::path> rotatedFileURL_;
    std::unique_ptr<State> state_;
    std::unique_ptr<Batch> batch_;
    // Declared last, so it is destroyed first: its destructor runs the queued work while the state still
    // exists, which is why the work items may hold the state by plain reference.
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace base
