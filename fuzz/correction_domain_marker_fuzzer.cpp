// The domain marker is read from curve files that come from anywhere: any text must give an answer or none.
#include "app/base/correction_domain.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto domain = CorrectionDomainMarker::domain(text)) {
        // A declared domain must read back from its own marker line.
        if (CorrectionDomainMarker::domain(CorrectionDomainMarker::line(*domain)) != domain) std::abort();
    }
    return 0;
}
