// PPD files come from printer drivers we do not control: the header probe and the RIP keyword reader must
// take any bytes without crashing, and what they read must hold together.
#include "app/curvefiles/pellor_rip_queue.h"
#include "app/curvefiles/printer_directory.h"
#include "platform/printing/print_server.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = printing::decodeUTF8OrLatin1(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto header = curvefiles::PPDFilterProbe::header(text);
    if (header.nickName && header.nickName->find('\n') != std::string::npos) std::abort();

    if (const auto queue = curvefiles::PellorRIPQueue::parse(text, "fallback")) {
        if (queue->driver.empty() || !printing::isSafeQueueName(queue->name)) std::abort();
        if (queue->curvesRoot.empty() || queue->curvesRoot.front() != '/') std::abort();
        for (const auto& code : queue->inkCodes)
            if (!code.empty() && (code.front() == ' ' || code.back() == '\t')) std::abort();
        for (const auto& resolution : queue->resolutions)
            if (resolution.choice.empty() || resolution.driverName.empty()) std::abort();
    }
    return 0;
}
