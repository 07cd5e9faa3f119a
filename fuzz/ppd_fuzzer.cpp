// PPD files come from printer drivers we do not control: the header probe, the RIP keyword reader and the paper
// list must take any bytes without crashing, and what they read must hold together.
#include "app/curvefiles/pellor_rip_queue.h"
#include "app/curvefiles/printer_directory.h"
#include "platform/printing/print_server.h"
#include "platform/printing/printer_papers.h"

#include <cmath>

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
    for (const auto& paper : printing::ppdPapers(text)) {
        if (paper.keyword.empty() || paper.localizedName.empty()) std::abort();
        if (!(paper.width > 0) || !(paper.height > 0) || !std::isfinite(paper.width) || !std::isfinite(paper.height))
            std::abort();
        if (!(paper.imageable.width > 0) || !(paper.imageable.height > 0)) std::abort();
    }
    return 0;
}
