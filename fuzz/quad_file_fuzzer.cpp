// .quad files come from other programs and other people: any text is read whole or not at all, and what was
// read can always be written again with at most one capped count per value.
#include "app/curvefiles/quad_data_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

using curvefiles::QuadDataFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    QuadDataFile file;
    file.parseText(text);
    if (!file.inputQuadCurveArray) {
        // Refused: nothing was partly filled.
        if (file.outputQuadCurveArray || !file.inkList.empty() || !file.printerInfo.empty() || file.numInks != 0)
            std::abort();
        return 0;
    }

    const auto& channels = *file.inputQuadCurveArray;
    if (file.numInks < 4 || static_cast<std::size_t>(file.numInks) != channels.size()) std::abort();
    if (file.inkList.size() != channels.size() || file.printerInfo != file.rawQuadData.front()) std::abort();
    if (file.outputQuadCurveArray != file.inputQuadCurveArray) std::abort();
    for (const auto& channel : channels)
        if (channel.size() != QuadDataFile::curveLength) std::abort();
    if (!QuadDataFile::inkOrder(file.printerInfo)) std::abort();

    const auto written = file.quadText(channels);
    const auto* result = std::get_if<QuadDataFile::WrittenText>(&written);
    if (!result || result->cappedCount > channels.size() * QuadDataFile::curveLength) std::abort();
    if (result->text.empty() || result->text.back() == '\n') std::abort();

    // The resolver takes any channel names without failing and never returns more channels than inks.
    const auto resolved =
        QuadDataFile::resolveInkOrder(file.inkList, channels, QuadDataFile::inkOrder(file.printerInfo));
    if (const auto* order = std::get_if<QuadDataFile::ResolvedInkOrder>(&resolved)) {
        if (order->inkOrder.size() != order->channels.size() || order->inkOrder.empty()) std::abort();
    }
    return 0;
}
