// The rendered-values and baseline parsers never crash on any input, and the scale they lead to is one of the
// three.
#include "helper/cli/identify_command.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto rendered = cli::parseRenderedValues(text);
    const auto baseline = cli::parseBaselineValues(text);
    for (const auto* values : {&rendered, &baseline}) {
        const double divisor = cli::valueScale(*values).divisor;
        if (divisor != 1 && divisor != 255 && divisor != 65535) __builtin_trap();
    }
    return 0;
}
