#include "app/sheet/chart_caption.h"

#include "platform/numbers.h"

#include <ctime>

namespace sheet {

namespace {

std::string padded(long long value, std::size_t width) {
    std::string digits = platform::formatInteger(value < 0 ? -value : value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

// "yyyy-MM-dd HH:mm" in the local time zone.
std::string localMinuteStamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // localtime_r reads TZ only once per process unless tzset runs first; a changed TZ must count.
    ::tzset();
    if (!::localtime_r(&seconds, &local) && !::gmtime_r(&seconds, &local)) return "";
    return padded(local.tm_year + 1900LL, 4) + "-" + padded(local.tm_mon + 1, 2) + "-" + padded(local.tm_mday, 2) +
           " " + padded(local.tm_hour, 2) + ":" + padded(local.tm_min, 2);
}

}  // namespace

std::array<std::string, 3> ChartCaption::lines(std::chrono::system_clock::time_point printedAt) const {
    return {title,
            quadFileName + ".quad  |  Page " + platform::formatInteger(page) + "  |  " + localMinuteStamp(printedAt),
            attribution};
}

}  // namespace sheet
