// Chart files (.txf) and patch labels come from other profiling software: any text must either give a layout
// that holds together or fail with the layout's own error, and any label must either name a grid position that
// labels back to itself or name none.
#include "helper/charts/chart_sheet_layout.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace charts;

namespace {

void checkLabel(std::string_view label) {
    for (const PatchNaming naming : {PatchNaming(PatchNaming::i1Profiler), PatchNaming(PatchNaming::argyll)}) {
        const auto position = naming.position(label);
        if (!position) continue;
        if (position->row < 1 || position->column < 1) std::abort();
        // A position read back labels to itself (up to letter case and leading zeros of the number).
        if (naming.position(naming.label(*position)) != position) std::abort();
    }
    if (const auto value = PatchNaming::letterValue(label)) {
        if (*value < 1 || PatchNaming::letters(*value) != label) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkLabel(text.substr(0, 64));
    try {
        const ChartSheetLayout layout = ChartSheetLayout::fromTXFText(text);
        // Any counts may come back (a file may say 0 or -3); whatever the counts, every position the layout
        // gives lies in the grid and maps back to its ordinal.
        const std::int64_t cells = layout.cellCount();
        for (const std::int64_t ordinal : {std::int64_t{1}, std::int64_t{2}, cells - 1, cells}) {
            const auto position = layout.position(ordinal);
            if (!position) continue;
            if (position->row < 1 || position->row > layout.rows || position->column < 1 ||
                position->column > layout.columns || layout.ordinal(*position) != ordinal)
                std::abort();
        }
    } catch (const ChartSheetLayout::TXFError&) {
    }
    return 0;
}
