// Strict JSON decoding and re-encoding must never crash on any input.
#include "platform/json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Parses the bytes, encodes the value again, then tries each member of a top-level object as an
// integer. JsonError counts as a refusal; any other exception escapes and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto value = platform::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
        (void)platform::encodeJson(value, {platform::JsonStyle::applePretty});
        if (value.is_object())
            for (const auto& [key, item] : value.items()) {
                // Caught per member, so one refused value does not stop the later ones.
                try {
                    (void)platform::json::asInteger(item, key);
                } catch (const platform::JsonError&) {
                }
            }
    } catch (const platform::JsonError&) {
    }
    return 0;
}
