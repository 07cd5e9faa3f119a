// Facts about this process and the running system that the diagnostics texts print, read from /proc and
// uname. None of them fails: an unreadable fact is absent (or, for the version, "0.0.0").
#pragma once

#include "app/base/date_stamps.h"

#include <optional>
#include <string>
#include <string_view>

namespace base {

namespace ProcessFacts {

// When the kernel started this process: field 22 of /proc/self/stat (clock ticks after boot) divided by the
// clock-tick rate, plus the boot time ("btime") of /proc/stat. None when either cannot be read.
std::optional<DateStamps::Date> processStartDate();

// The same computation over given file texts (tests).
std::optional<DateStamps::Date> processStartDate(std::string_view selfStat, std::string_view procStat,
                                                 long ticksPerSecond);

// A tracer (debugger) is attached: "TracerPid:" in /proc/self/status is not 0.
bool isDebuggerAttached();
bool tracerPidIsSet(std::string_view selfStatus);

// The kernel release as major.minor.patch ("6.1.0-18-amd64" gives "6.1.0"; missing parts count as 0).
std::string kernelVersionString();
std::string versionTriple(std::string_view release);

}  // namespace ProcessFacts

}  // namespace base
