// Time stamps of the diagnostics texts (log lines, snapshots, crash reports), in the process's local time
// zone, independent of the process locale.
//
// Zone suffix ("ZZZZZ"): "+01:00" / "-05:30", or "Z" when the offset is zero. The zone is the one the C
// library read at the last tzset(); call timeZoneDidChange() after changing TZ in a running process.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace base {

namespace DateStamps {

using Date = std::chrono::system_clock::time_point;

// "yyyy-MM-dd HH:mm:ss.SSS ZZZZZ", e.g. "2025-03-14 09:26:53.058 +01:00". Milliseconds are truncated.
std::string formatMillis(Date date);
// "yyyy-MM-dd HH:mm:ss ZZZZZ", e.g. "2025-03-14 09:26:53 +01:00".
std::string formatSeconds(Date date);
// "yyyy-MM-dd_HH-mm-ss", e.g. "2025-03-14_09-26-53" (file names).
std::string formatFileName(Date date);

// Reads "yyyy-MM-dd HH:mm:ss.SSS ZZZZZ" (zone "Z", "±HH:MM" or "±HHMM"). The whole text must match.
std::optional<Date> parseMillis(std::string_view text);
// Reads the zone-less "yyyy-MM-dd HH:mm:ss.SSS" as local time. The whole text must match.
std::optional<Date> parseLocalMillis(std::string_view text);

// Re-reads the time zone (tzset).
void timeZoneDidChange();

}  // namespace DateStamps

}  // namespace base
