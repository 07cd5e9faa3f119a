/*
 * Forwards messages to the system log under one fixed subsystem and category.
 */
#include "app/sheet/export_log.h"

namespace sheet {

void exportLog(platform::LogLevel level, std::string_view message) {
    platform::SystemLog::log(exportLogSubsystem, exportLogCategory, level, message);
}

}  // namespace sheet
