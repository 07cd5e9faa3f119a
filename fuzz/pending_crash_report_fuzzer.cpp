// The pending crash report is read at the next launch from a file a crashed process wrote (possibly cut off
// or damaged): any bytes must give a report or the parser's refusal.
#include "app/base/signal_crash_handler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

using namespace base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const PendingCrashReport report = SignalCrashHandler::parse(bytes);
        if (!report.text || report.text->empty()) std::abort();
    } catch (const CrashReporterError&) {
    }
    return 0;
}
