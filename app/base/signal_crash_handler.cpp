/*
 * Writes a text report from inside a signal handler and, in a later run, reads that file back into
 * a PendingCrashReport. enableCrashReporter fills the one global HandlerState and then installs
 * crashHandler, which works from that state. setCustomData may be called before or after that, and
 * hands its bytes over through a double buffer. writePendingReport and parse share one format, so
 * a key, digit count or marker changed in one must change in the other. The closing "end" line
 * lets parse tell a finished report from one cut short.
 */
#include "app/base/signal_crash_handler.h"

#include "app/base/process_facts.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <vector>

namespace base {

namespace {

constexpr const char* kMagic = "PELLOR-PENDING-CRASH 1";
// The position in this array is also the index into HandlerState::previous, so installing, rolling
// back and restoring must walk it in the same order.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
// Sizes a pointer array on the handler's stack, 1024 bytes with 8-byte pointers; a deeper call
// chain loses its outermost frames.
constexpr int kMaxFrames = 128;
constexpr std::size_t kAlternateStackSize = 256 * 1024;  // room for sanitizer-instrumented handler frames

// Everything the signal handler reads. Filled in before the handler is installed; afterwards only the
// custom-data buffers change, through the double buffer below.
struct HandlerState {
    char pendingPath[PATH_MAX];
    char executable[PATH_MAX];
    // False when the start time is unknown or lies before 1970; the process-start line is then
    // left out.
    bool hasStart;
    long long startSeconds;
    long long startMicros;
    char customData[2][SignalCrashHandler::customDataCapacity];
    // Bit 63: data present; bit 32: which buffer; bits 0-31: length. One atomic word, so the handler always
    // sees a complete buffer, never one being written.
    std::atomic<std::uint64_t> published;
    // Becomes 1 when the first crash signal claims the report; enableCrashReporter sets it back to
    // 0.
    std::atomic<int> handling;
    // The actions found at installation, put back by the destructor or by a failed installation.
    struct sigaction previous[sizeof(kSignals) / sizeof(kSignals[0])];
    // Signal actions belong to the whole process, so while this is set a second object's
    // enableCrashReporter is refused.
    bool installed;
};

HandlerState handlerState;  // zero-initialised at load, before any thread exists

// ---- async-signal-safe output ----

void put(int fd, const char* bytes, std::size_t length) {
    // write() may take fewer bytes than asked, so the loop moves past what was taken and offers
    // the rest.
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        // The rest of this piece is dropped; the caller is not told and goes on to its next piece.
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

void putText(int fd, const char* text) {
    put(fd, text, std::strlen(text));
}

// Digits come out lowest first and are stored backwards from the buffer's end, so nothing needs
// reversing. The largest 64-bit value has 20 digits and fits the 24 bytes. With width 6, 4211 is
// stored as 1, 1, 2, 4 and then two zeros, and reads "004211".
void putUnsigned(int fd, unsigned long long value, int width = 0) {
    char buffer[24];
    int length = 0;
    // The test comes last so that 0 still yields one digit.
    do {
        buffer[sizeof(buffer) - 1 - length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (length < width && length < static_cast<int>(sizeof(buffer))) buffer[sizeof(buffer) - 1 - length++] = '0';
    put(fd, buffer + sizeof(buffer) - length, static_cast<std::size_t>(length));
}

void putSigned(int fd, long long value) {
    if (value < 0) {
        putText(fd, "-");
        // Negating in unsigned arithmetic also covers the lowest long long, whose positive
        // counterpart does not fit a long long.
        putUnsigned(fd, 0ULL - static_cast<unsigned long long>(value));
    } else {
        putUnsigned(fd, static_cast<unsigned long long>(value));
    }
}

// Fixed width with two digits per byte, leading zeros kept: with 8-byte addresses, 31 is written
// as "0x", fourteen zeros and "1f".
void putHex(int fd, std::uintptr_t value) {
    char buffer[2 + 2 * sizeof(value)];
    buffer[0] = '0';
    buffer[1] = 'x';
    for (std::size_t i = 0; i < 2 * sizeof(value); ++i) {
        // The highest digit goes first: with 8 bytes, i = 0 shifts by 60 bits and i = 15 by 0.
        const unsigned digit = static_cast<unsigned>((value >> (4 * (2 * sizeof(value) - 1 - i))) & 0xF);
        buffer[2 + i] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    }
    put(fd, buffer, sizeof(buffer));
}

// The default action must be in place before raise(), or the signal would run crashHandler again
// on return, and so on without end. Handlers that were installed before this one are not called.
void restoreDefaultAndRaise(int signalNumber) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    // The signal is blocked while the handler runs; it is delivered, with the default action, on return.
    // A fault that re-executes on return meets the default action as well.
    ::raise(signalNumber);
}

void writePendingReport(int signalNumber, const siginfo_t* info) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Truncating replaces a report that was not purged. A newly created file is readable and
    // writable by its owner alone.
    const int fd = ::open(handlerState.pendingPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // There is no report in this case, but crashHandler still goes on to end the process by its
    // signal.
    if (fd < 0) return;

    putText(fd, kMagic);
    putText(fd, "\nexecutable: ");
    putText(fd, handlerState.executable);
    putText(fd, "\npid: ");
    putSigned(fd, static_cast<long long>(::getpid()));
    if (handlerState.hasStart) {
        putText(fd, "\nprocess-start: ");
        putSigned(fd, handlerState.startSeconds);
        putText(fd, ".");
        // Padded to the six digits that parseTime demands: 12 s and 42 µs must read "12.000042",
        // since "12.42" would be refused.
        putUnsigned(fd, static_cast<unsigned long long>(handlerState.startMicros), 6);
    }
    putText(fd, "\ncrash-time: ");
    putSigned(fd, static_cast<long long>(now.tv_sec));
    putText(fd, ".");
    putUnsigned(fd, static_cast<unsigned long long>(now.tv_nsec), 9);
    putText(fd, "\nsignal: ");
    putSigned(fd, signalNumber);
    putText(fd, "\ncode: ");
    putSigned(fd, info ? info->si_code : 0);
    putText(fd, "\naddress: ");
    putHex(fd, info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
    putText(fd, "\n");

    // Acquire pairs with the release store in setCustomData, so the bytes copied before that store
    // are visible here.
    const std::uint64_t published = handlerState.published.load(std::memory_order_acquire);
    if (published >> 63) {
        // For 300 bytes in buffer 1, bits 63 and 32 are set and the low half holds 300, which
        // gives which = 1 and length = 300.
        const std::size_t which = (published >> 32) & 1;
        const std::size_t length = published & 0xFFFFFFFFu;
        // The length goes ahead of the bytes because the data may contain newlines or text that
        // looks like a report line; parse steps over it by count.
        putText(fd, "custom-data: ");
        putUnsigned(fd, length);
        putText(fd, "\n");
        put(fd, handlerState.customData[which], length);
        putText(fd, "\n");
    }

    putText(fd, "frames:\n");
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    // Writes straight to the descriptor, whereas backtrace_symbols would allocate its result,
    // which a handler may not do.
    if (count > 0) ::backtrace_symbols_fd(frames, count, fd);
    putText(fd, "end\n");
    ::close(fd);
}

// exchange() answers the old value, so of several threads crashing together just one sees 0 and
// writes the report.
void crashHandler(int signalNumber, siginfo_t* info, void*) {
    // A second crash signal from another thread while the first is being written: let it take its
    // default course. (A fault inside this handler cannot get here: every crash signal is blocked while it
    // runs, so the kernel ends the process with the default action.)
    if (handlerState.handling.exchange(1) == 0) writePendingReport(signalNumber, info);
    restoreDefaultAndRaise(signalNumber);
}

// ---- parsing (ordinary context) ----

const char* signalName(int number) {
    switch (number) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        case SIGTRAP:
            return "SIGTRAP";
        default:
            // Reached for a number outside kSignals, which parse accepts from 1 to 64; crashText
            // then prints the number without a name.
            return nullptr;
    }
}

// The SI_ codes mean the same for every signal and are tested first. The others share numbers,
// SEGV_MAPERR, BUS_ADRALN and FPE_INTDIV all being 1 on Linux, so they can be named only together
// with the signal.
const char* codeName(int signalNumber, int code) {
    switch (code) {
        case SI_USER:
            return "SI_USER";
        case SI_QUEUE:
            return "SI_QUEUE";
        case SI_TKILL:
            return "SI_TKILL";
        default:
            break;
    }
    if (signalNumber == SIGSEGV) {
        if (code == SEGV_MAPERR) return "SEGV_MAPERR";
        if (code == SEGV_ACCERR) return "SEGV_ACCERR";
    }
    if (signalNumber == SIGBUS) {
        if (code == BUS_ADRALN) return "BUS_ADRALN";
        if (code == BUS_ADRERR) return "BUS_ADRERR";
        if (code == BUS_OBJERR) return "BUS_OBJERR";
    }
    if (signalNumber == SIGFPE) {
        if (code == FPE_INTDIV) return "FPE_INTDIV";
        if (code == FPE_INTOVF) return "FPE_INTOVF";
        if (code == FPE_FLTDIV) return "FPE_FLTDIV";
    }
    if (signalNumber == SIGILL) {
        if (code == ILL_ILLOPC) return "ILL_ILLOPC";
        if (code == ILL_ILLOPN) return "ILL_ILLOPN";
    }
    if (signalNumber == SIGTRAP) {
        if (code == TRAP_BRKPT) return "TRAP_BRKPT";
        if (code == TRAP_TRACE) return "TRAP_TRACE";
    }
    return nullptr;
}

// Callers pass the rest of the sentence, as in "ends early (truncated)".
[[noreturn]] void fail(const std::string& why) {
    throw CrashReporterError("the pending crash report " + why);
}

// "<seconds>.<fraction of `digits` digits>"
std::optional<DateStamps::Date> parseTime(std::string_view text, std::size_t digits) {
    // In "12.000042" the dot is at 2, which leaves 9 - 2 - 1 = 6 digits, as asked for.
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || text.size() - dot - 1 != digits) return std::nullopt;
    const auto seconds = platform::parseInteger(text.substr(0, dot));
    const std::string_view fraction = text.substr(dot + 1);
    // Checking the characters here refuses a sign inside the fraction, whatever parseInteger
    // accepts.
    for (const char c : fraction)
        if (c < '0' || c > '9') return std::nullopt;
    const auto part = platform::parseInteger(fraction);
    if (!seconds || !part) return std::nullopt;
    // Times are kept in nanoseconds, whose 64-bit range ends in April 2262; a later time is damage.
    constexpr long long latestSeconds = 9'000'000'000;  // the year 2255
    if (*seconds < 0 || *seconds > latestSeconds) return std::nullopt;
    // Six digits are microseconds and are scaled up, "000042" becoming 42000 ns; nine digits are
    // nanoseconds already.
    std::chrono::nanoseconds sub(digits == 6 ? *part * 1000 : *part);
    return DateStamps::Date(
        std::chrono::duration_cast<DateStamps::Date::duration>(std::chrono::seconds(*seconds) + sub));
}

// The labels of the value lines are padded to 17 characters so that the values line up. A fact
// missing from the report is shown as "(unknown)".
std::string crashText(const std::string& executable, std::optional<long long> pid,
                      std::optional<DateStamps::Date> start, std::optional<DateStamps::Date> time, int signalNumber,
                      int code, const std::string& address, const std::string& frames) {
    std::string text;
    text += "Executable:      " + (executable.empty() ? std::string("(unknown)") : executable) + "\n";
    text += "Process ID:      " + (pid ? platform::formatInteger(*pid) : std::string("(unknown)")) + "\n";
    text += "Process Started: " + (start ? DateStamps::formatMillis(*start) : std::string("(unknown)")) + "\n";
    text += "Crashed At:      " + (time ? DateStamps::formatMillis(*time) : std::string("(unknown)")) + "\n";
    text += "Signal:          " + platform::formatInteger(signalNumber);
    if (const char* name = signalName(signalNumber)) text += std::string(" (") + name + ")";
    text += "\nCode:            " + platform::formatInteger(code);
    if (const char* name = codeName(signalNumber, code)) text += std::string(" (") + name + ")";
    text += "\nFault Address:   " + address + "\n";
    text += "\nBacktrace:\n";
    if (frames.empty()) {
        text += "(no frames recorded)";
    } else {
        // parse ends each frame line with a newline; the last one is dropped so that the text does
        // not end in an empty line.
        text.append(frames, 0, frames.back() == '\n' ? frames.size() - 1 : frames.size());
    }
    return text;
}

}  // namespace

std::unique_ptr<SignalCrashHandler> SignalCrashHandler::create(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return nullptr;
    const std::filesystem::path url = *folder / pendingFileName;
    // The comparison keeps one byte for the terminating zero, so enableCrashReporter can copy the
    // path without checking its length again.
    if (url.native().size() >= sizeof(handlerState.pendingPath)) return nullptr;
    return std::unique_ptr<SignalCrashHandler>(new SignalCrashHandler(url));
}

SignalCrashHandler::SignalCrashHandler(std::filesystem::path pendingURL) : pendingURL_(std::move(pendingURL)) {}

SignalCrashHandler::~SignalCrashHandler() {
    // Only the object that installed the handler may undo it; destroying one that was never
    // enabled, or whose enabling failed, leaves the signals alone.
    if (!enabled_ || !handlerState.installed) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &handlerState.previous[i], nullptr);
    handlerState.installed = false;
}

// The signals are installed last, because a crash can arrive as soon as the first sigaction
// succeeds and the handler then needs the paths, the start time and the alternate stack.
bool SignalCrashHandler::enableCrashReporter(std::string& error) {
    if (handlerState.installed) {
        error = "a crash handler is already installed in this process";
        return false;
    }
    // Everything the handler needs, prepared now: it may not allocate, format or look anything up.
    std::memset(handlerState.pendingPath, 0, sizeof(handlerState.pendingPath));
    std::memcpy(handlerState.pendingPath, pendingURL_.c_str(), pendingURL_.native().size());
    std::memset(handlerState.executable, 0, sizeof(handlerState.executable));
    // readlink does not terminate its result; the zeroed buffer and the one byte held back do.
    const ssize_t length = ::readlink("/proc/self/exe", handlerState.executable, sizeof(handlerState.executable) - 1);
    // An empty path still gives a readable line, and the report then says "(unknown)".
    if (length < 0) handlerState.executable[0] = '\0';
    if (const auto start = ProcessFacts::processStartDate()) {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(start->time_since_epoch()).count();
        // 12000042 µs is split into 12 s and 42 µs, the two halves the handler prints around the
        // dot.
        handlerState.startSeconds = micros / 1000000;
        handlerState.startMicros = micros % 1000000;
        // A time before 1970 would leave a negative remainder, which cannot be written as a
        // fraction, so it is treated as unknown.
        handlerState.hasStart = micros >= 0;
    } else {
        handlerState.hasStart = false;
    }
    // Lets an object that is enabled after an earlier one was destroyed write a report again.
    handlerState.handling.store(0);
    // The first backtrace() loads the unwinder, which allocates; do it here, not in the handler.
    void* warmUp[4];
    (void)::backtrace(warmUp, 4);

    static char* alternateStack = nullptr;  // kept for the life of the process
    // A later call uses the same block again, since the kernel goes on holding its address after
    // this object is gone.
    if (!alternateStack) alternateStack = new char[kAlternateStackSize];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = kAlternateStackSize;
    stack.ss_flags = 0;
    if (::sigaltstack(&stack, nullptr) != 0) {
        error = std::string("sigaltstack failed: ") + std::strerror(errno);
        return false;
    }

    struct sigaction action {};
    action.sa_sigaction = crashHandler;
    // SA_ONSTACK runs the handler on the alternate stack of a thread that has one, because after a
    // stack overflow the normal stack has no room left. SA_SIGINFO selects the three-argument
    // handler, which receives the fault address.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Each handled signal blocks the whole set while the handler runs; what crashHandler says
    // about faults inside itself rests on this.
    for (const int number : kSignals) sigaddset(&action.sa_mask, number);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (::sigaction(kSignals[i], &action, &handlerState.previous[i]) != 0) {
            // Saved first, since the sigaction calls of the roll-back may overwrite errno.
            const int code = errno;
            // Undoes just the signals already changed: a failure at i = 2, SIGILL, restores
            // SIGSEGV and SIGBUS, and a failed call leaves no handler behind.
            for (std::size_t k = 0; k < i; ++k) ::sigaction(kSignals[k], &handlerState.previous[k], nullptr);
            error = std::string("sigaction(") + signalName(kSignals[i]) + ") failed: " + std::strerror(code);
            return false;
        }
    }
    handlerState.installed = true;
    enabled_ = true;
    return true;
}

// Expects one caller at a time, since two at once would pick the same spare buffer.
void SignalCrashHandler::setCustomData(std::string_view bytes) {
    // If a two-byte character fills bytes 16383 and 16384 of a longer text, the byte at the limit
    // is a continuation byte, so the length drops to 16383 and the character is left out whole.
    std::size_t length = std::min(bytes.size(), customDataCapacity);
    // Cut before a character that does not fit whole.
    if (length < bytes.size())
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80) --length;
    const std::uint64_t current = handlerState.published.load(std::memory_order_relaxed);
    // Picks the buffer that is not published. Before the first call the word is 0, so the first
    // data goes into buffer 1.
    const std::size_t next = ((current >> 32) & 1) ^ 1;
    std::memcpy(handlerState.customData[next], bytes.data(), length);
    // Stored after the copy and with release order, so a crash during the copy still finds the
    // earlier data complete.
    handlerState.published.store((1ULL << 63) | (static_cast<std::uint64_t>(next) << 32) | length,
                                 std::memory_order_release);
}

bool SignalCrashHandler::hasPendingCrashReport() {
    std::error_code error;
    // With the error argument this does not throw; a file that cannot be examined counts as no
    // report.
    return std::filesystem::is_regular_file(pendingURL_, error);
}

std::string SignalCrashHandler::loadPendingCrashReportData() {
    try {
        return platform::readFile(pendingURL_);
    } catch (const platform::FileError& error) {
        // Turns the file layer's exception into the type that the interface names for its callers.
        throw CrashReporterError(error.what());
    }
}

PendingCrashReport SignalCrashHandler::parseCrashReport(std::string_view bytes) {
    return parse(bytes);
}

void SignalCrashHandler::purgePendingCrashReport() {
    std::error_code ignored;
    // A file that is already gone is no error, and a failed removal is not reported.
    std::filesystem::remove(pendingURL_, ignored);
}

// Expects the first line, then keyed lines in any order, then the frames and "end"; anything else
// throws. A repeated key keeps its last value, and a missing one is tolerated except for the
// signal.
PendingCrashReport SignalCrashHandler::parse(std::string_view bytes) {
    std::size_t at = 0;
    std::size_t lineNumber = 0;
    // Answers false just at the exact end of the bytes; a last line without its newline throws,
    // because the writer ends each line with one.
    auto nextLine = [&](std::string_view& line) {
        if (at >= bytes.size()) return false;
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) fail("ends early (truncated)");
        line = bytes.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        return true;
    };

    std::string_view line;
    if (!nextLine(line) || line != kMagic) fail("is not in the expected format (first line)");

    std::string executable;
    std::optional<long long> pid;
    std::optional<DateStamps::Date> start, time;
    std::optional<long long> signalNumber, code;
    std::string address = "(unknown)";
    std::optional<std::string> customData;
    std::string frames;

    // Throws through fail and so does not return; the code after a failed check relies on this
    // when it reads values such as *length.
    auto unreadable = [&] {
        fail("has an unreadable line " + platform::formatInteger(static_cast<long long>(lineNumber)));
    };

    for (;;) {
        if (!nextLine(line)) fail("ends early (truncated)");
        if (line == "frames:") break;
        // The key ends at the first ": ", so a path containing one stays whole: "executable:
        // /opt/a: b" gives "/opt/a: b".
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) unreadable();
        const std::string_view key = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 2);
        if (key == "executable") {
            executable = std::string(value);
        } else if (key == "pid") {
            pid = platform::parseInteger(value);
            if (!pid || *pid < 0) unreadable();
        } else if (key == "process-start") {
            start = parseTime(value, 6);
            if (!start) unreadable();
        } else if (key == "crash-time") {
            time = parseTime(value, 9);
            if (!time) unreadable();
        } else if (key == "signal") {
            signalNumber = platform::parseInteger(value);
            if (!signalNumber || *signalNumber < 1 || *signalNumber > 64) unreadable();
        } else if (key == "code") {
            code = platform::parseInteger(value);
            // Keeps the narrowing to int further down from changing the value.
            if (!code || *code < INT_MIN || *code > INT_MAX) unreadable();
        } else if (key == "address") {
            address = std::string(value);
        } else if (key == "custom-data") {
            const auto length = platform::parseInteger(value);
            // Bounding the length first also means that size + 1 below cannot overflow.
            if (!length || *length < 0 || static_cast<unsigned long long>(*length) > customDataCapacity) unreadable();
            const auto size = static_cast<std::size_t>(*length);
            // The data and its closing newline must both be there: 300 bytes of data need 301 more
            // bytes.
            if (bytes.size() - at < size + 1) fail("ends early (truncated)");
            if (bytes[at + size] != '\n') unreadable();
            customData = std::string(bytes.substr(at, size));
            // Skips the data without reading it as lines, so line numbers in later messages do not
            // count any newlines inside it.
            at += size + 1;
        } else {
            unreadable();
        }
    }
    for (;;) {
        if (!nextLine(line)) fail("ends early (truncated)");
        if (line == "end") break;
        frames += line;
        // nextLine strips the newline, so it is put back to keep the frames apart.
        frames += '\n';
    }
    if (at != bytes.size()) fail("has data after its end");
    if (!signalNumber) fail("names no signal");

    PendingCrashReport report;
    // Paths and symbol names come as raw bytes and need not be valid UTF-8, so they are repaired
    // before they enter the text.
    report.text =
        crashText(platform::repairUTF8(executable), pid, start, time, static_cast<int>(*signalNumber),
                  static_cast<int>(code.value_or(0)), platform::repairUTF8(address), platform::repairUTF8(frames));
    report.timestamp = time;
    report.hasProcessInfo = pid.has_value();
    report.processID = pid ? static_cast<std::uint64_t>(*pid) : 0;
    report.processStartTime = start;
    // Handed back byte for byte, without the repair given to the text fields.
    report.customData = std::move(customData);
    return report;
}

}  // namespace base
