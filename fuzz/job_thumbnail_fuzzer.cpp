// Image files named by stored jobs come from anywhere: any bytes must give a thumbnail no larger than asked, or
// nothing, and never a crash or an unbounded allocation.
#include "app/jobs/thumbnail_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace jobs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/job_thumbnail_fuzzer." + std::to_string(getpid()) + ".jpg";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const auto image = jobthumbs::readReducedJPEG(path, 64, std::uint64_t{1} << 22);
    if (image && (image->width() > 64 || image->height() > 64 || image->width() < 1 || image->height() < 1)) {
        std::abort();
    }
    return 0;
}
