// Curve files of unknown encoding arrive from every platform and era: decoding never fails or crashes, always
// gives valid UTF-8, and leaves text that already is UTF-8 exactly as it was.
#include "app/base/file_open_panels.h"
#include "platform/text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto text = base::FileOpenPanels::decodeTextFileData(bytes);
    // Mac OS Roman and ISO Latin-1 give every byte a character, so some decoding always fits.
    if (!text || !platform::isValidUTF8(*text)) std::abort();
    if (platform::isValidUTF8(bytes) && *text != bytes) std::abort();
    // Single-byte encodings keep the line structure: every line feed and carriage return stays where it was.
    if (!platform::isValidUTF8(bytes)) {
        std::size_t byteBreaks = 0;
        std::size_t textBreaks = 0;
        for (char c : bytes) byteBreaks += (c == '\n' || c == '\r');
        for (char c : *text) textBreaks += (c == '\n' || c == '\r');
        if (byteBreaks != textBreaks) std::abort();
    }
    return 0;
}
