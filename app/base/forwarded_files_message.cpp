/*
 * Writes and reads the list of paths one launch hands to another. read() keeps no state: it starts
 * from the tag on each call, so the caller passes everything received so far.
 */
#include "app/base/forwarded_files_message.h"

#include <algorithm>

namespace base::ForwardedFilesMessage {

namespace {

constexpr std::string_view tag = "PLO1";

}  // namespace

std::string encode(const std::vector<std::filesystem::path>& files) {
    std::string message(tag);
    for (const auto& file : files) {
        const std::string path = file.string();
        if (path.empty() || path.find('\0') != std::string::npos) continue;
        message += path;
        message += '\0';
    }
    // With no files the message is the tag and this NUL, which read() reports as complete with no
    // paths.
    message += '\0';
    return message;
}

Reading read(std::string_view received) {
    Reading reading;
    // Only as much of the tag as has arrived is compared: "PL" stays incomplete, while "PX" is
    // refused at once.
    if (received.size() > maximumBytes || !tag.starts_with(received.substr(0, std::min(tag.size(), received.size())))) {
        reading.state = Reading::State::refused;
        return reading;
    }
    // Complete once an empty entry ends the list.
    std::size_t at = tag.size();
    while (at < received.size()) {
        const std::size_t end = received.find('\0', at);
        if (end == std::string_view::npos) break;
        if (end == at) {
            reading.state = Reading::State::complete;
            return reading;
        }
        reading.paths.emplace_back(received.substr(at, end - at));
        at = end + 1;
    }
    // Paths gathered before the bytes ran out are dropped, so an incomplete reading never exposes
    // a partial list.
    reading.paths.clear();
    return reading;
}

}  // namespace base::ForwardedFilesMessage
