// The three-line caption printed below a test-chart image.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace sheet {

struct ChartCaption {
    std::string title{};         // first line
    std::string quadFileName{};  // the quad curve file's name without its extension
    std::int64_t page = 0;
    std::string attribution{};  // last line

    // The title; "<quadFileName>.quad  |  Page <page>  |  yyyy-MM-dd HH:mm" with the time in the local time
    // zone (TZ is honoured as it stands at the call); the attribution.
    std::array<std::string, 3> lines(std::chrono::system_clock::time_point printedAt) const;

    bool operator==(const ChartCaption&) const = default;
};

}  // namespace sheet
