// Lightroom's preferences are binary property lists from outside: any bytes must parse or be refused.
#include "app/base/property_list.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto value = base::PropertyList::parseBinary(bytes)) (void)base::PropertyList::description(*value);
    return 0;
}
