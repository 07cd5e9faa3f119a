// /proc/<pid>/stat carries the process's own command name, which any program can set to any bytes (spaces and
// parentheses too): the start-time readers must give a value from field 22 or none, and never run past the text
// or overflow on a huge value.
#include "app/base/process_facts.h"
#include "platform/printing/print_submission.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)printing::startTicksFromStat(text);
    // The rest after the first NUL, when there is one, is /proc/stat (with its "btime" line).
    const std::size_t split = text.find('\0');
    const std::string_view self = text.substr(0, split);
    const std::string_view system = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    for (const long ticksPerSecond : {100L, 1L, 1000000L})
        (void)ProcessFacts::processStartDate(self, system, ticksPerSecond);
    (void)ProcessFacts::tracerPidIsSet(text);
    (void)ProcessFacts::versionTriple(text);
    return 0;
}
