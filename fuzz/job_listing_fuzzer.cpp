// The print server's job listing ("lpstat -o") is another program's output: any bytes must give a set of
// identifiers, each a word with a hyphen and no space or line break.
#include "app/jobs/print_queue_services.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace jobs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    for (const std::string& id : parseJobListing(output)) {
        if (id.find('-') == std::string::npos || id.find(' ') != std::string::npos ||
            id.find('\n') != std::string::npos)
            std::abort();
    }
    return 0;
}
