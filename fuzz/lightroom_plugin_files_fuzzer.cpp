// The installed Lightroom plug-in's Info.lua and helper-path.txt lie in a folder Lightroom and the user may
// change: any bytes must give no version or a version of three dot-separated digit runs, and no helper path or
// one without surrounding white space.
#include "app/base/lightroom_plugin_files.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto version = base::LightroomPluginFiles::versionFromInfoLua(text)) {
        if (std::count(version->begin(), version->end(), '.') != 2) std::abort();
        for (const char c : *version)
            if (c != '.' && (c < '0' || c > '9')) std::abort();
        if (version->front() == '.' || version->back() == '.' || version->find("..") != std::string::npos)
            std::abort();
    }
    if (const auto path = base::LightroomPluginFiles::helperPathFromFile(text)) {
        if (!path->empty() && (std::isspace(static_cast<unsigned char>(path->front())) ||
                               std::isspace(static_cast<unsigned char>(path->back()))))
            std::abort();
        if (path->size() > text.size()) std::abort();
    }
    return 0;
}
