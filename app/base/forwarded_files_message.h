// The message a second launch sends to the running instance: a tag, then each path in UTF-8 followed by a NUL,
// then one more NUL (a path is never empty and never holds a NUL). Plain C++, so the bytes that arrive on the
// socket can be read and checked without a toolkit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace base::ForwardedFilesMessage {

// A list of file names never comes near this; anything longer is not ours.
inline constexpr std::size_t maximumBytes = std::size_t{1} << 20;

// The message for the files; empty paths and paths holding a NUL are left out.
std::string encode(const std::vector<std::filesystem::path>& files);

struct Reading {
    enum class State {
        incomplete,  // a beginning of a message: wait for more bytes
        complete,    // a whole message: `paths` holds its entries in order
        refused,     // not a message of ours (another tag, or longer than the limit): drop the connection
    };
    State state = State::incomplete;
    std::vector<std::string> paths;
};

// What the bytes received so far say. Bytes after the closing NUL are ignored.
Reading read(std::string_view received);

}  // namespace base::ForwardedFilesMessage
