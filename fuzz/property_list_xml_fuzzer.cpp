// Lightroom's preferences may also be XML property lists from outside: any bytes must parse or be refused,
// and whatever parses must describe itself.
#include "app/base/property_list.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto value = base::PropertyList::parseXML(bytes)) (void)base::PropertyList::description(*value);
    if (const auto value = base::PropertyList::parse(bytes)) (void)base::PropertyList::description(*value);
    return 0;
}
