/*
 * Extracts values from the plug-in's text files by plain searching, without running or parsing any
 * Lua.
 */
#include "app/base/lightroom_plugin_files.h"

#include "platform/text.h"

namespace base {

namespace LightroomPluginFiles {

std::optional<std::string> versionFromInfoLua(std::string_view text) {
    if (!platform::isValidUTF8(text)) return std::nullopt;
    std::string version;
    // Each key is searched from the start of the text, so their order in the file does not matter:
    // major 1, minor 2 and revision 10 give "1.2.10".
    for (const std::string_view key : {"major", "minor", "revision"}) {
        const std::string needle = std::string(key) + " = ";
        const auto found = text.find(needle);
        if (found == std::string_view::npos) return std::nullopt;
        std::size_t end = found + needle.size();
        const std::size_t start = end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == start) return std::nullopt;
        if (!version.empty()) version += '.';
        version += text.substr(start, end - start);
    }
    return version;
}

std::optional<std::string> helperPathFromFile(std::string_view text) {
    if (!platform::isValidUTF8(text)) return std::nullopt;
    // A file of nothing but white space gives an empty path, not none.
    return platform::trimWhitespaceAndNewlines(std::string(text));
}

}  // namespace LightroomPluginFiles

}  // namespace base
