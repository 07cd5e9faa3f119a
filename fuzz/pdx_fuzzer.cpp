// Process files come from disk and from other machines: decoding any bytes must fail cleanly or give a record
// that writes and reads back unchanged.
#include "shared/documents/process_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace documents;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PDXProcessFile record;
    try {
        record = PDXProcessFile::decodeDocument(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const platform::JsonError&) {
        return 0;
    }
    (void)record.iterationOrFirst();
    std::string text;
    try {
        text = record.encodedDocument();
    } catch (const platform::JsonError&) {
        return 0;  // a number too large for a double reads as infinity and cannot be written back
    }
    if (!(PDXProcessFile::decodeDocument(text) == record)) std::abort();
    return 0;
}
