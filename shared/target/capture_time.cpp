/*
 * Turns whole-second UTC time points into fixed-width text and back. Writing splits the time into
 * a calendar day and a time of day and pads each part with zeros. Reading checks the length and
 * the separators before any digits, so every index it uses lies inside the text. Neither direction
 * throws for an input it cannot handle: both return none.
 */
#include "shared/target/capture_time.h"

#include "platform/numbers.h"

namespace target {

namespace {

// Zeros go in front of the whole text, so the value must not be negative. A value wider than the
// width stays whole: 7 in width 2 gives "07", 123 gives "123".
std::string padded(long long value, std::size_t width) {
    std::string text = platform::formatInteger(value);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

// The number written in `count` ASCII digits at `position`; none when any of them is not a digit.
std::optional<int> digits(std::string_view text, std::size_t position, std::size_t count) {
    // The caller must make sure that position + count lies within the text; nothing is checked
    // here.
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

CaptureTime captureTimeNow() {
    // floor rounds towards the earlier second, also before 1970, where a plain cast would round
    // towards the later one.
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::optional<std::string> captureTimeText(CaptureTime time) {
    using namespace std::chrono;
    const CaptureTime earliest = sys_days{year{0} / January / 1};
    const CaptureTime latest = sys_days{year{9999} / December / 31} + hours{23} + minutes{59} + seconds{59};
    // Keeps the year between 0 and 9999, so it is never negative and the text always has 20
    // characters.
    if (time < earliest || time > latest) return std::nullopt;
    // Rounding down keeps the time of day non-negative before 1970: one second before the epoch
    // gives 1969-12-31 and 23:59:59.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    return padded(static_cast<int>(date.year()), 4) + "-" + padded(static_cast<unsigned>(date.month()), 2) + "-" +
           padded(static_cast<unsigned>(date.day()), 2) + "T" + padded(clock.hours().count(), 2) + ":" +
           padded(clock.minutes().count(), 2) + ":" + padded(clock.seconds().count(), 2) + "Z";
}

std::optional<CaptureTime> parseCaptureTime(std::string_view text) {
    using namespace std::chrono;
    // yyyy-MM-ddTHH:mm:ss is 19 characters; then Z (20) or ±hh:mm (25).
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
    const auto y = digits(text, 0, 4);
    const auto mo = digits(text, 5, 2);
    const auto d = digits(text, 8, 2);
    const auto h = digits(text, 11, 2);
    const auto mi = digits(text, 14, 2);
    const auto s = digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    if (*h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    // Rejects dates such as 2026-02-30 or month 00, which pass the digit checks.
    if (!date.ok()) return std::nullopt;

    seconds offset{0};
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        const char sign = text[19];
        if ((sign != '+' && sign != '-') || text[22] != ':') return std::nullopt;
        const auto oh = digits(text, 20, 2);
        const auto om = digits(text, 23, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        // With "+02:00", 09:30:00 is read as 07:30:00 UTC; with "-02:00" as 11:30:00 UTC.
        offset = hours{*oh} + minutes{*om};
        if (sign == '-') offset = -offset;
    }
    // Local time minus its offset from UTC is UTC.
    return CaptureTime{sys_days{date}} + hours{*h} + minutes{*mi} + seconds{*s} - offset;
}

}  // namespace target
