// A second launch hands its files to the running instance over a local socket; anything of the user's may write
// there. Any bytes must read as refused, incomplete or a complete list of non-empty paths without a NUL, and a
// complete list must be exactly what the sender would have written for those paths.
#include "app/base/forwarded_files_message.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using base::ForwardedFilesMessage::Reading;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    const Reading reading = base::ForwardedFilesMessage::read(received);
    if (reading.state != Reading::State::complete) {
        if (!reading.paths.empty()) std::abort();
        return 0;
    }
    std::vector<std::filesystem::path> files;
    for (const std::string& path : reading.paths) {
        if (path.empty() || path.find('\0') != std::string::npos) std::abort();
        files.emplace_back(path);
    }
    const std::string message = base::ForwardedFilesMessage::encode(files);
    if (!received.starts_with(message)) std::abort();
    const Reading again = base::ForwardedFilesMessage::read(message);
    if (again.state != Reading::State::complete || again.paths != reading.paths) std::abort();
    return 0;
}
