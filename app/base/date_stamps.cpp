/*
 * Turns time points into fixed-width local date texts and reads them back. Formatting separates
 * whole seconds from milliseconds, lets localtime_r work out the calendar fields, and takes the
 * zone suffix from those same fields. Parsing moves a Reader cursor over the text: a stamp with a
 * zone is computed from its fields and offset alone, while one without a zone goes through mktime
 * and so depends on the current time zone.
 */
#include "app/base/date_stamps.h"

#include <cstdlib>
#include <ctime>

namespace base {

namespace DateStamps {

namespace {

struct Split {
    long long seconds;  // whole seconds since 1970, rounded down
    int millis;         // 0 ... 999
};

Split split(Date date) {
    const long long ms = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
    long long seconds = ms / 1000;
    long long rest = ms % 1000;
    // Division rounds toward zero, so times before 1970 need a correction: −1 ms gives 0 seconds
    // and rest −1, which becomes second −1 and 999 ms.
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    return {seconds, static_cast<int>(rest)};
}

void appendDigits(std::string& out, long long value, int width) {
    char buffer[24];
    int length = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic is defined even for the smallest long long, whose magnitude
    // does not fit the signed type.
    unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    // Collects the digits last first, to be written out backwards below. Testing at the end gives
    // zero its one digit.
    do {
        buffer[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) out += '-';
    // The width counts digits only: 7 at width 2 gives "07", a minus sign comes on top, and longer
    // numbers are not cut.
    for (int i = length; i < width; ++i) out += '0';
    while (length > 0) out += buffer[--length];
}

std::string zoneText(long offsetSeconds) {
    if (offsetSeconds == 0) return "Z";
    std::string out;
    out += offsetSeconds < 0 ? '-' : '+';
    const long magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    appendDigits(out, magnitude / 3600, 2);
    out += ':';
    appendDigits(out, (magnitude % 3600) / 60, 2);
    // Seconds appear only when the offset is not a whole number of minutes; −12600 gives plain
    // "-03:30".
    if (magnitude % 60 != 0) {
        out += ':';
        appendDigits(out, magnitude % 60, 2);
    }
    return out;
}

// Local calendar fields of a second; false when the C library cannot convert it.
bool local(long long seconds, std::tm& out) {
    const auto t = static_cast<std::time_t>(seconds);
    return ::localtime_r(&t, &out) != nullptr;
}

// "yyyy-MM-dd" + separator + "HH" + timeSep + "mm" + timeSep + "ss"
std::string dateTime(const std::tm& tm, char middle, char timeSeparator) {
    std::string out;
    out.reserve(32);
    appendDigits(out, tm.tm_year + 1900LL, 4);
    out += '-';
    appendDigits(out, tm.tm_mon + 1, 2);
    out += '-';
    appendDigits(out, tm.tm_mday, 2);
    out += middle;
    appendDigits(out, tm.tm_hour, 2);
    out += timeSeparator;
    appendDigits(out, tm.tm_min, 2);
    out += timeSeparator;
    appendDigits(out, tm.tm_sec, 2);
    return out;
}

std::string fallbackText() {
    return "1970-01-01 00:00:00";
}

// Fixed-width parsing helpers over a cursor.
struct Reader {
    std::string_view text;
    std::size_t at = 0;

    // Takes exactly width digits, with no sign or space. Cursor and value change only on success,
    // and the cursor never passes the end, so the subtraction cannot wrap.
    bool number(int width, int& value) {
        if (text.size() - at < static_cast<std::size_t>(width)) return false;
        int result = 0;
        for (int i = 0; i < width; ++i) {
            const char c = text[at + static_cast<std::size_t>(i)];
            if (c < '0' || c > '9') return false;
            result = result * 10 + (c - '0');
        }
        at += static_cast<std::size_t>(width);
        value = result;
        return true;
    }
    // A mismatch leaves the cursor in place, so a caller can try one character after another, as
    // parseMillis does for the zone.
    bool literal(char c) {
        if (at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    }
    bool done() const { return at == text.size(); }
};

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
};

bool readDateTimeMillis(Reader& reader, Fields& f) {
    if (!(reader.number(4, f.year) && reader.literal('-') && reader.number(2, f.month) && reader.literal('-') &&
          reader.number(2, f.day) && reader.literal(' ') && reader.number(2, f.hour) && reader.literal(':') &&
          reader.number(2, f.minute) && reader.literal(':') && reader.number(2, f.second) && reader.literal('.') &&
          reader.number(3, f.millis)))
        return false;
    const std::chrono::year_month_day ymd{std::chrono::year(f.year), std::chrono::month(static_cast<unsigned>(f.month)),
                                          std::chrono::day(static_cast<unsigned>(f.day))};
    // ok() knows month lengths and leap years: 2024-02-29 passes, 2025-02-29 does not. A leap
    // second written as 60 is refused.
    return ymd.ok() && f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

// Expects a date already checked by readDateTimeMillis. Subtracting the offset turns local fields
// into UTC: 09:26 at +01:00 is 08:26 UTC.
Date fromUTCFields(const Fields& f, long offsetSeconds) {
    const std::chrono::year_month_day ymd{std::chrono::year(f.year), std::chrono::month(static_cast<unsigned>(f.month)),
                                          std::chrono::day(static_cast<unsigned>(f.day))};
    const auto days = std::chrono::sys_days(ymd);
    const auto time = std::chrono::hours(f.hour) + std::chrono::minutes(f.minute) + std::chrono::seconds(f.second) +
                      std::chrono::milliseconds(f.millis) - std::chrono::seconds(offsetSeconds);
    return Date(std::chrono::duration_cast<Date::duration>(days.time_since_epoch() + time));
}

}  // namespace

std::string formatMillis(Date date) {
    const Split parts = split(date);
    std::tm tm{};
    if (!local(parts.seconds, tm)) return fallbackText() + ".000 Z";
    std::string out = dateTime(tm, ' ', ':');
    out += '.';
    appendDigits(out, parts.millis, 3);
    out += ' ';
    // tm_gmtoff is the offset in force at that moment, so summer and winter dates of one zone can
    // carry different suffixes.
    out += zoneText(tm.tm_gmtoff);
    return out;
}

std::string formatSeconds(Date date) {
    const Split parts = split(date);
    std::tm tm{};
    if (!local(parts.seconds, tm)) return fallbackText() + " Z";
    std::string out = dateTime(tm, ' ', ':');
    out += ' ';
    out += zoneText(tm.tm_gmtoff);
    return out;
}

std::string formatFileName(Date date) {
    const Split parts = split(date);
    std::tm tm{};
    if (!local(parts.seconds, tm)) return "1970-01-01_00-00-00";
    // Milliseconds and zone are dropped, so two moments within the same second give the same name.
    return dateTime(tm, '_', '-');
}

std::optional<Date> parseMillis(std::string_view text) {
    Reader reader{text};
    Fields f;
    if (!readDateTimeMillis(reader, f) || !reader.literal(' ')) return std::nullopt;
    long offset = 0;
    if (reader.literal('Z')) {
        offset = 0;
    } else {
        int sign = 0;
        if (reader.literal('+')) {
            sign = 1;
        } else if (reader.literal('-')) {
            sign = -1;
        } else {
            return std::nullopt;
        }
        int hours = 0, minutes = 0;
        if (!reader.number(2, hours)) return std::nullopt;
        reader.literal(':');  // "+01:00" and "+0100" are both read
        if (!reader.number(2, minutes) || hours > 23 || minutes > 59) return std::nullopt;
        offset = sign * (hours * 3600L + minutes * 60L);
    }
    if (!reader.done()) return std::nullopt;
    return fromUTCFields(f, offset);
}

std::optional<Date> parseLocalMillis(std::string_view text) {
    Reader reader{text};
    Fields f;
    if (!readDateTimeMillis(reader, f) || !reader.done()) return std::nullopt;
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    // −1 makes mktime work out whether daylight saving applies on that date; a fixed value could
    // shift the result by an hour.
    tm.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&tm);
    // mktime returns −1 both on failure and for the last second before 1970 UTC. Local time can
    // place that second only in 1969 or 1970, so in other years −1 means failure.
    if (seconds == static_cast<std::time_t>(-1) && !(f.year == 1969 || f.year == 1970)) return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(seconds) +
                                                           std::chrono::milliseconds(f.millis)));
}

void timeZoneDidChange() {
    ::tzset();
}

}  // namespace DateStamps

}  // namespace base
