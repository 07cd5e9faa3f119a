// The two small files of the installed Lightroom plug-in that this application reads back: the version in its
// Info.lua and the pellor-lr path in helper-path.txt. Plain C++ over the files' bytes, as they may have been
// edited or damaged by anyone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

namespace LightroomPluginFiles {

// The digits after the first "major = ", "minor = " and "revision = ", joined by "."; none when the text is not
// UTF-8 or any of the three is missing or has no digits.
std::optional<std::string> versionFromInfoLua(std::string_view text);

// The path helper-path.txt names (trimmed of white space and line breaks); none when the text is not UTF-8.
std::optional<std::string> helperPathFromFile(std::string_view text);

}  // namespace LightroomPluginFiles

}  // namespace base
