// Plug-in report decoding and unescaping never crash on any input, and a report made of the input's pieces
// decodes from its encoding back to itself, without carriage returns.
#include "helper/cli/plugin_report.h"
#include "platform/text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace cli;

namespace {

// Line breaks that the decoder splits at but the encoder does not escape; values holding them do not survive.
bool isUnescapedBreak(char32_t c) { return c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029; }

std::string withoutUnescapedBreaks(std::string_view piece) {
    std::u32string characters = platform::toUTF32(platform::repairUTF8(piece));
    std::erase_if(characters, isUnescapedBreak);
    return platform::toUTF8(characters);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)PluginReport::unescape(text);
    (void)PluginReport::decode(text);

    // Pieces separated by NUL become values of consecutive keys.
    PluginReport::Report report;
    const auto& keys = PluginReport::allCases();
    std::size_t keyIndex = 0;
    std::size_t start = 0;
    while (start <= text.size() && keyIndex < keys.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string_view::npos) end = text.size();
        report[keys[keyIndex++]] = withoutUnescapedBreaks(text.substr(start, end - start));
        start = end + 1;
    }
    PluginReport::Report expected = report;
    for (auto& [key, value] : expected) std::erase(value, '\r');
    if (PluginReport::decode(PluginReport::encode(report)) != expected) __builtin_trap();
    return 0;
}
