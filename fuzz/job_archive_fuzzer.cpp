// Job-history archives come from other installations: any bytes must either fail the read with the archive's
// error or give an archive that writes and reads back to itself.
#include "app/jobs/print_job_archive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace jobs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PrintJobArchive archive;
    try {
        archive = PrintJobArchive::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const PrintJobArchiveError&) {
        return 0;
    }
    std::string text;
    try {
        text = PrintJobArchive::encode(archive);
    } catch (const PrintJobArchiveError&) {
        return 0;  // a date outside the years the archive can write
    }
    try {
        // Strings that are not UTF-8 are written repaired, so compare the second round with the first.
        const PrintJobArchive again = PrintJobArchive::decode(text);
        if (PrintJobArchive::encode(again) != text) std::abort();
    } catch (const PrintJobArchiveError&) {
        std::abort();
    }
    return 0;
}
