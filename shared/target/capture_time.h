// The capture time of a measurement as the measurement file stores it: an internet date-time in UTC without
// fractional seconds, "2026-07-04T09:30:00Z". Reading also takes a ±hh:mm offset instead of the Z.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace target {

// Whole seconds: the file keeps no more, so a table read back compares equal to the one written.
using CaptureTime = std::chrono::sys_seconds;

// The current time, to the whole second below.
CaptureTime captureTimeNow();

// "yyyy-MM-ddTHH:mm:ssZ" in UTC; none for a time outside the years 0000–9999, which this form cannot hold.
std::optional<std::string> captureTimeText(CaptureTime time);

// "yyyy-MM-ddTHH:mm:ss" followed by "Z" or "+hh:mm" / "-hh:mm". No fractional seconds, no lower-case letters,
// no leap second; the date must exist. None for any other text.
std::optional<CaptureTime> parseCaptureTime(std::string_view text);

}  // namespace target
