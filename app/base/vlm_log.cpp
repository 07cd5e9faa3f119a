/*
 * Carries log lines from the calling threads to the system log and a rotating pair of breadcrumb
 * files. log() packs each line into the shared Batch under its mutex and queues a flush when none
 * is pending; on the serial queue, flush() takes the whole batch, rebuilds each line as text and
 * hands it to write(). State holds the file paths and the lines kept from this run, and it has no
 * lock: once constructed, it is touched only by work running on the queue. New code that reads or
 * changes State must therefore go through the queue as well.
 */
#include "app/base/vlm_log.h"

#include "app/base/date_stamps.h"
#include "platform/files.h"
#include "platform/system_log.h"
#include "platform/text.h"
#include "shared/documents/app_support_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <system_error>

using namespace documents;

namespace base {

namespace {

// Null means no replacement is installed. The pointer is not owned, so a replaced logger must
// outlive its installation.
std::atomic<VLMLog*> sharedOverride{nullptr};

platform::LogLevel systemLevel(VLMLogLevel level) {
    switch (level) {
        case VLMLogLevel::debug:
            return platform::LogLevel::debug;
        case VLMLogLevel::info:
            return platform::LogLevel::info;
        case VLMLogLevel::default_:
            return platform::LogLevel::notice;
        case VLMLogLevel::error:
            return platform::LogLevel::error;
        case VLMLogLevel::fault:
            return platform::LogLevel::fault;
    }
    // Reached only for a value outside the enumeration, which the type permits because flush()
    // casts the level back from a stored byte.
    return platform::LogLevel::notice;
}

bool isASCII(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise compare as
    // negative and pass for ASCII.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Size of the file at `path`, 0 when it cannot be read (no file yet).
std::uintmax_t fileSize(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_size > 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

// The file's text when it exists and is valid UTF-8; otherwise nothing.
std::string readUTF8File(const std::optional<std::filesystem::path>& path) {
    // A missing path, a failed read and invalid text all give an empty string, so breadcrumbText()
    // can simply join the two results. One invalid byte discards the whole file's text.
    if (!path) return {};
    try {
        std::string text = platform::readFile(*path);
        if (!isASCII(text) && !platform::isValidUTF8(text)) return {};
        return text;
    } catch (...) {
        return {};
    }
}

}  // namespace

const char* levelWord(VLMLogLevel level) {
    switch (level) {
        case VLMLogLevel::debug:
            return "DEBUG";
        case VLMLogLevel::info:
            return "INFO";
        case VLMLogLevel::default_:
            return "NOTICE";
        case VLMLogLevel::error:
            return "ERROR";
        case VLMLogLevel::fault:
            return "FAULT";
    }
    return "NOTICE";
}

const char* rawValue(VLMLogCategory category) {
    switch (category) {
        case VLMLogCategory::linearization:
            return "linearization";
        case VLMLogCategory::measurement:
            return "measurement";
        case VLMLogCategory::export_:
            return "export";
        case VLMLogCategory::app:
            return "app";
        case VLMLogCategory::ui:
            return "ui";
    }
    return "app";
}

std::optional<VLMLogCategory> VLMLogCategoryFromRawValue(std::string_view text) {
    // A new category must be added to this list as well as to rawValue(), or its name will not
    // convert back.
    for (const auto category : {VLMLogCategory::linearization, VLMLogCategory::measurement, VLMLogCategory::export_,
                                VLMLogCategory::app, VLMLogCategory::ui})
        if (text == rawValue(category)) return category;
    return std::nullopt;
}

struct VLMLog::State {
    std::optional<std::filesystem::path> current;
    std::optional<std::filesystem::path> rotated;
    std::vector<std::string> sessionLines;
    // Once false it stays false for the run; sessionLines is then empty and no longer describes
    // the end of the files.
    bool sessionLinesComplete = true;

    bool appendToFile(std::string_view line);
    void rotateIfNeeded(std::uintmax_t currentSize);
    void noteSessionLine(const std::string& line, bool written);
};

bool VLMLog::State::appendToFile(std::string_view line) {
    if (!current) return false;
    // The size is checked before the line is added, so a file can pass the limit by one line: at
    // 262,143 bytes a 100-byte line still goes in, and the next line starts a new file.
    rotateIfNeeded(fileSize(*current));

    std::string bytes;
    bytes.reserve(line.size() + 1);
    bytes.append(line);
    bytes += '\n';
    // O_CREAT makes the new file after a rotation, O_APPEND puts the bytes at the end, and
    // O_CLOEXEC keeps the descriptor out of programs the application starts.
    const int fd = ::open(current->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Remembers the length before the write, which is where a partly written line is cut off
    // again.
    const off_t start = ::lseek(fd, 0, SEEK_END);
    const bool written = platform::writeAll(fd, bytes) == 0;
    // A line that did not fit (full disk) is taken back, so the file never ends in half a line.
    if (!written && start >= 0) (void)::ftruncate(fd, start);
    ::close(fd);
    return written;
}

void VLMLog::State::rotateIfNeeded(std::uintmax_t currentSize) {
    if (currentSize < maxFileBytes || !current || !rotated) return;
    // Errors are ignored because logging must go on: if the rename fails, the line is appended to
    // the oversized file and rotation is tried again with the next one.
    std::error_code ignored;
    if (std::filesystem::exists(*rotated, ignored)) std::filesystem::remove(*rotated, ignored);
    std::filesystem::rename(*current, *rotated, ignored);
}

void VLMLog::State::noteSessionLine(const std::string& line, bool written) {
    if (!sessionLinesComplete) return;
    // Only lines that reached the file are kept, since removingSessionTail() compares them byte
    // for byte with the end of the files and a single gap would spoil the match.
    if (written && sessionLines.size() < sessionLinesCapacity) {
        sessionLines.push_back(line);
        return;
    }
    // The 65th disk line of a run, or the first failed write, ends the keeping for the rest of the run.
    sessionLinesComplete = false;
    sessionLines.clear();
    sessionLines.shrink_to_fit();
}

// Lines handed over but not yet written: records of (time, level, category, length, message bytes) packed
// into chunks, appended by callers and taken whole by the next flush on the queue.
struct VLMLog::Batch {
    // Level and category are stored in one byte each, so their enumerators must stay within 0 to
    // 255.
    struct Header {
        std::int64_t time;  // system_clock ticks
        std::uint32_t length;
        std::uint8_t level;
        std::uint8_t category;
    };
    // Bytes below `used` are whole records laid end to end; a record never spans two chunks.
    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };
    static constexpr std::size_t chunkSize = 64 * 1024;
    static constexpr std::size_t sparesKept = 4;

    std::mutex mutex;
    std::vector<Chunk> chunks;
    std::vector<Chunk> spares;  // emptied chunks, reused before new ones are allocated
    // Guarded by the mutex, like the chunks. True from the moment a flush is queued until that
    // flush takes the chunks.
    bool flushQueued = false;

    // The caller must hold the mutex.
    void append(std::chrono::system_clock::time_point time, VLMLogLevel level, VLMLogCategory category,
                std::string_view message) {
        // The length is capped so that it fits the header's 32-bit field.
        const std::size_t length = std::min<std::size_t>(message.size(), UINT32_MAX - sizeof(Header));
        const std::size_t needed = sizeof(Header) + length;
        // With a 16-byte header, a chunk used up to 65,500 of 65,536 bytes has 36 left: a 20-byte
        // message still fits, while a 21-byte one starts another chunk and leaves the rest unused.
        if (chunks.empty() || chunks.back().capacity - chunks.back().used < needed) {
            // Spares are exactly chunkSize long, so a larger record gets a new chunk made to its
            // own size.
            if (needed <= chunkSize && !spares.empty()) {
                chunks.push_back(std::move(spares.back()));
                spares.pop_back();
            } else {
                Chunk chunk;
                chunk.capacity = std::max(needed, chunkSize);
                chunk.data.reset(new char[chunk.capacity]);
                chunks.push_back(std::move(chunk));
            }
        }
        Chunk& chunk = chunks.back();
        const Header header{static_cast<std::int64_t>(time.time_since_epoch().count()),
                            static_cast<std::uint32_t>(length), static_cast<std::uint8_t>(level),
                            static_cast<std::uint8_t>(category)};
        // Copied bytewise because a record starts wherever the previous message ended, which need
        // not be aligned for a Header.
        std::memcpy(chunk.data.get() + chunk.used, &header, sizeof(header));
        std::memcpy(chunk.data.get() + chunk.used + sizeof(header), message.data(), length);
        chunk.used += needed;
    }

    void recycle(std::vector<Chunk> done) {
        for (auto& chunk : done) {
            // Oversized chunks and those beyond the fourth spare are freed with `done`, so a burst
            // leaves at most 256 KiB held for reuse.
            if (spares.size() >= sparesKept || chunk.capacity != chunkSize) continue;
            chunk.used = 0;
            spares.push_back(std::move(chunk));
        }
    }
};

VLMLog& VLMLog::shared() {
    if (VLMLog* replaced = sharedOverride.load(std::memory_order_acquire)) return *replaced;
    // Never destroyed: lines may be logged from any thread until the process ends. The application drains
    // the queue when it quits normally.
    static VLMLog* const instance = new VLMLog(AppSupportPaths::logsDirectory());
    return *instance;
}

VLMLog::VLMLog(std::optional<std::filesystem::path> logsDirectory)
    : state_(std::make_unique<State>()),
      batch_(std::make_unique<Batch>()),
      queue_(std::make_unique<platform::SerialQueue>(queueLabel)) {
    // Without a folder both paths stay empty; appendToFile() then returns false for each line and
    // only the system log receives it.
    if (logsDirectory) {
        currentFileURL_ = *logsDirectory / "breadcrumbs.log";
        rotatedFileURL_ = *logsDirectory / "breadcrumbs.1.log";
    }
    state_->current = currentFileURL_;
    state_->rotated = rotatedFileURL_;
}

VLMLog::~VLMLog() {
    // Resetting the queue explicitly keeps the batch and state alive while the remaining work
    // runs, whatever the order of the members.
    queue_.reset();
}

std::string VLMLog::formatLine(std::string_view stamp, VLMLogLevel level, VLMLogCategory category,
                               std::string_view message) {
    const std::string_view word = levelWord(level);
    const std::string_view name = rawValue(category);
    std::string line;
    // The 9 is the three separators of three characters each.
    line.reserve(stamp.size() + word.size() + name.size() + message.size() + 9);
    line.append(stamp);
    line.append(" | ");
    line.append(word);
    line.append(" | ");
    line.append(name);
    line.append(" | ");
    line.append(message);
    return line;
}

void VLMLog::log(VLMLogLevel level, VLMLogCategory category, std::string_view message) noexcept {
    try {
        // Taken before the lock, so lines from two threads may be stored in a different order from
        // their times.
        const auto now = std::chrono::system_clock::now();
        std::lock_guard lock(batch_->mutex);
        batch_->append(now, level, category, message);
        if (!batch_->flushQueued) {
            // Queued while the batch is locked: a read-back queued after this call returns runs after it.
            Batch* batch = batch_.get();
            State* state = state_.get();
            queue_->async([batch, state] { flush(*batch, *state); });
            // Set only after async() has succeeded: if it throws, the flag stays false and the
            // next call queues a flush for the waiting lines too.
            batch_->flushQueued = true;
        }
    } catch (...) {
        // Out of memory: the line may be lost (or go with the next flush); the caller goes on.
    }
}

void VLMLog::flush(Batch& batch, State& state) {
    std::vector<Batch::Chunk> taken;
    {
        // Taking the chunks and clearing the flag under one lock means a later line always finds
        // the flag false and queues its own flush. Formatting and disk writes follow outside the
        // lock, so callers do not wait for them.
        std::lock_guard lock(batch.mutex);
        taken.swap(batch.chunks);
        batch.flushQueued = false;
    }
    for (const auto& chunk : taken) {
        std::size_t at = 0;
        while (at < chunk.used) {
            Batch::Header header;
            std::memcpy(&header, chunk.data.get() + at, sizeof(header));
            at += sizeof(header);
            const std::string_view message(chunk.data.get() + at, header.length);
            at += header.length;
            const auto time = std::chrono::system_clock::time_point(std::chrono::system_clock::duration(header.time));
            const auto level = static_cast<VLMLogLevel>(header.level);
            const auto category = static_cast<VLMLogCategory>(header.category);
            write(state, formatLine(DateStamps::formatMillis(time), level, category, message), level, category);
        }
    }
    std::lock_guard lock(batch.mutex);
    batch.recycle(std::move(taken));
}

void VLMLog::write(State& state, std::string line, VLMLogLevel level, VLMLogCategory category) {
    // The breadcrumb files are read back as UTF-8 text; one stray byte in a message (a file name in another
    // encoding) must not make a whole file unreadable.
    if (!isASCII(line) && !platform::isValidUTF8(line)) line = platform::repairUTF8(line);
    platform::SystemLog::log(subsystem, rawValue(category), systemLevel(level), line);
    // Relies on the enumerators' order; debug lines stop at the system log.
    if (level >= diskMinimumLevel) {
        const bool written = state.appendToFile(line);
        state.noteSessionLine(line, written);
    }
}

std::string VLMLog::breadcrumbText(bool excludingCurrentSession, std::size_t maxBytes) {
    // Lines logged earlier are already in the files by now, because log() queued their flush
    // before returning.
    return queue_->sync([&]() -> std::string {
        std::string text = readUTF8File(state_->rotated);
        text += readUTF8File(state_->current);

        if (excludingCurrentSession) {
            static const std::vector<std::string> none;
            text = removingSessionTail(state_->sessionLinesComplete ? state_->sessionLines : none, text);
            if (text.empty()) return "(no breadcrumbs from earlier sessions on disk)";
        }
        if (text.empty()) return "(no breadcrumbs on disk)";
        // Returning here also keeps the subtraction below from wrapping around.
        if (text.size() <= maxBytes) return text;

        // The last maxBytes bytes; a cut inside a character moves forward to the next character, so the
        // answer never exceeds maxBytes (the crash report promises at most that much).
        std::size_t start = text.size() - maxBytes;
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
        // With 10 bytes of text and a limit of 4, the cut starts at byte 6; if bytes 6 and 7
        // continue a character, it moves to 8 and 2 bytes are returned.
        return text.substr(start);
    });
}

void VLMLog::drain() {
    queue_->drain();
}

// Lines "a" and "b" form the tail "a\nb\n", so "x\na\nb\n" becomes "x\n". The text is both files
// joined, so a run whose lines straddle a rotation still matches.
std::string VLMLog::removingSessionTail(const std::vector<std::string>& lines, std::string_view text) {
    if (lines.empty()) return std::string(text);
    std::string tail;
    for (const auto& line : lines) {
        tail += line;
        tail += '\n';
    }
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // tail.
    if (text.size() < tail.size() || text.substr(text.size() - tail.size()) != tail) return std::string(text);
    return platform::repairUTF8(text.substr(0, text.size() - tail.size()));
}

// Scopes must end in the reverse order of their creation, since each one puts back the pointer it
// found, null included.
VLMLog::ScopedShared::ScopedShared(VLMLog& logger)
    : previous_(sharedOverride.exchange(&logger, std::memory_order_acq_rel)) {}

VLMLog::ScopedShared::~ScopedShared() {
    sharedOverride.store(previous_, std::memory_order_release);
}

}  // namespace base
