// The log of the print road: renders, probes and print views write their diagnostic lines here, straight to
// the system log (not through the application logger), so a failed print can be traced in the system's logs.
#pragma once

#include "platform/system_log.h"

#include <string_view>

namespace sheet {

inline constexpr std::string_view exportLogSubsystem = "com.Rurizozovi.DerovevAzevud";
inline constexpr std::string_view exportLogCategory = "export";

// Writes one message to the export log at `level`.
void exportLog(platform::LogLevel level, std::string_view message);

}  // namespace sheet
