/*
 * Turns the text of /proc files and the uname release into a start date, a debugger flag and a
 * three-part version. Each fact pairs a function that asks the system with one that works on text
 * passed in, so the parsing can run on made-up input. A file that cannot be read becomes empty
 * text, which the parsers answer with no date or with false, so read failures need no path of
 * their own.
 */
#include "app/base/process_facts.h"

#include "platform/files.h"
#include "platform/numbers.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

namespace base {

namespace ProcessFacts {

namespace {

std::string readOrEmpty(const char* path) {
    try {
        return platform::readFile(path);
    } catch (...) {
        return {};
    }
}

// The value after `key` on the line that starts with it, up to the end of that line.
std::optional<std::string_view> lineValue(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with(key)) return line.substr(key.size());
        // After a last line without a newline this is one past the size, which ends the loop.
        at = end + 1;
    }
    return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<DateStamps::Date> processStartDate(std::string_view selfStat, std::string_view procStat,
                                                 long ticksPerSecond) {
    if (ticksPerSecond <= 0) return std::nullopt;
    // The command name (field 2) is in parentheses and may itself hold spaces and parentheses: the fields
    // after it start behind the last ')'.
    const std::size_t close = selfStat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    // Views into selfStat, valid only while the caller's text lives.
    std::vector<std::string_view> fields;  // fields 3, 4, ...
    std::size_t at = close + 1;
    while (at < selfStat.size()) {
        while (at < selfStat.size() && (selfStat[at] == ' ' || selfStat[at] == '\n')) ++at;
        const std::size_t start = at;
        while (at < selfStat.size() && selfStat[at] != ' ' && selfStat[at] != '\n') ++at;
        if (at > start) fields.push_back(selfStat.substr(start, at - start));
    }
    // The vector begins at field 3, so field 22 sits at index 19 and at least 20 entries are
    // needed.
    constexpr std::size_t startTimeIndex = 22 - 3;
    if (fields.size() <= startTimeIndex) return std::nullopt;
    const auto ticks = platform::parseInteger(fields[startTimeIndex]);
    const auto bootValue = lineValue(procStat, "btime ");
    if (!ticks || *ticks < 0 || !bootValue) return std::nullopt;
    const auto boot = platform::parseInteger(trimmed(*bootValue));
    if (!boot || *boot < 1) return std::nullopt;
    // A time the clock cannot hold (its nanoseconds end in the year 2262) is no start time: a damaged or
    // made-up file must not overflow the arithmetic.
    constexpr long long latestSeconds = 9'000'000'000;
    const long long wholeSeconds = *ticks / ticksPerSecond;
    // The limit is tested by subtraction, so the sum is not formed before it is known to fit.
    // Testing the boot time first keeps the right side from going negative.
    if (*boot > latestSeconds || wholeSeconds > latestSeconds - *boot) return std::nullopt;
    // Only the remainder below one second goes through floating point. With 12345 ticks at 100 per
    // second, wholeSeconds is 123 and the remainder 45 gives 450000 microseconds.
    const auto fraction = std::chrono::microseconds(
        static_cast<long long>(static_cast<double>(*ticks % ticksPerSecond) * 1e6 / static_cast<double>(ticksPerSecond)));
    return DateStamps::Date(std::chrono::duration_cast<DateStamps::Date::duration>(
        std::chrono::seconds(*boot) + std::chrono::seconds(wholeSeconds) + fraction));
}

std::optional<DateStamps::Date> processStartDate() {
    return processStartDate(readOrEmpty("/proc/self/stat"), readOrEmpty("/proc/stat"), ::sysconf(_SC_CLK_TCK));
}

bool tracerPidIsSet(std::string_view selfStatus) {
    const auto value = lineValue(selfStatus, "TracerPid:");
    if (!value) return false;
    const auto pid = platform::parseInteger(trimmed(*value));
    return pid && *pid != 0;
}

bool isDebuggerAttached() {
    return tracerPidIsSet(readOrEmpty("/proc/self/status"));
}

std::string versionTriple(std::string_view release) {
    long long parts[3] = {0, 0, 0};
    std::size_t at = 0;
    // Stops at the first part without digits or not followed by a dot, leaving the rest 0:
    // "5.4-rc1" stops at the dash and gives "5.4.0". A digit run that parseInteger rejects also
    // counts as 0.
    for (int i = 0; i < 3; ++i) {
        const std::size_t start = at;
        while (at < release.size() && release[at] >= '0' && release[at] <= '9') ++at;
        if (at == start) break;
        parts[i] = platform::parseInteger(release.substr(start, at - start)).value_or(0);
        if (at >= release.size() || release[at] != '.') break;
        ++at;
    }
    return platform::formatInteger(parts[0]) + "." + platform::formatInteger(parts[1]) + "." +
           platform::formatInteger(parts[2]);
}

std::string kernelVersionString() {
    struct utsname name {};
    if (::uname(&name) != 0) return "0.0.0";
    return versionTriple(name.release);
}

}  // namespace ProcessFacts

}  // namespace base
