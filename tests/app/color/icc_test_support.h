// Reading back the profiles we write: big-endian numbers, the tag table, and the tables inside a lut16 element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace icc_test {

using Bytes = std::vector<std::uint8_t>;

// Bytes are read through at(), so a profile cut short throws std::out_of_range and fails the test.
// Each byte is widened to 32 bits before its shift, because a plain uint8_t promotes to int and a
// top byte of 0x80 or more would not fit after moving 24 places.
inline std::uint32_t u32(const Bytes& bytes, std::size_t at) {
    return (std::uint32_t{bytes.at(at)} << 24) | (std::uint32_t{bytes.at(at + 1)} << 16) |
           (std::uint32_t{bytes.at(at + 2)} << 8) | std::uint32_t{bytes.at(at + 3)};
}

inline std::uint16_t u16(const Bytes& bytes, std::size_t at) {
    // Both operands promote to int and the largest result is 0xFFFF, so the cast back to 16 bits
    // loses nothing.
    return static_cast<std::uint16_t>((bytes.at(at) << 8) | bytes.at(at + 1));
}

inline std::string text(const Bytes& bytes, std::size_t at, std::size_t count) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
}

inline Bytes slice(const Bytes& bytes, std::size_t at, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
}

struct TagRow {
    std::string sig;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

inline std::vector<TagRow> tagTable(const Bytes& profile) {
    std::vector<TagRow> rows;
    // The tag count sits right after the 128-byte header, and the rows follow at 132, 12 bytes
    // apart: signature, offset, size. Row 2, for example, starts at 132 + 24 = 156.
    const std::uint32_t count = u32(profile, 128);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 132 + 12 * static_cast<std::size_t>(i);
        rows.push_back({text(profile, at, 4), u32(profile, at + 4), u32(profile, at + 8)});
    }
    return rows;
}

// Offsets count from the start of the profile, not from the end of the table. The first row with a
// matching signature wins, and nullopt keeps a missing tag apart from one whose data is empty.
inline std::optional<Bytes> tagData(const Bytes& profile, const std::string& sig) {
    for (const TagRow& row : tagTable(profile)) {
        if (row.sig == sig) return slice(profile, row.offset, row.size);
    }
    return std::nullopt;
}

// The parts of a lut16 element with three inputs and three outputs.
struct Lut16 {
    int gridPoints = 0;
    std::vector<std::uint16_t> input;   // 3 × 256
    std::vector<std::uint16_t> clut;    // 3 × g³
    std::vector<std::uint16_t> output;  // 3 × 256
};

inline Lut16 parseLut16(const Bytes& element) {
    Lut16 lut;
    lut.gridPoints = element.at(10);
    const std::size_t g = static_cast<std::size_t>(lut.gridPoints);
    // The three tables lie back to back from byte 52, so one running position serves all three
    // loops and their order must stay input, CLUT, output. With 33 grid points the CLUT alone
    // holds 3 × 35937 = 107811 values.
    std::size_t at = 52;
    for (std::size_t i = 0; i < 768; ++i, at += 2) lut.input.push_back(u16(element, at));
    for (std::size_t i = 0; i < 3 * g * g * g; ++i, at += 2) lut.clut.push_back(u16(element, at));
    for (std::size_t i = 0; i < 768; ++i, at += 2) lut.output.push_back(u16(element, at));
    return lut;
}

// The CLUT entry (channel 0 … 2) of grid point (r, g, b).
inline std::uint16_t clutValue(const Lut16& lut, int r, int g, int b, int channel) {
    const std::size_t n = static_cast<std::size_t>(lut.gridPoints);
    // Blue varies fastest and red slowest. With 33 grid points, (1, 0, 0) is entry 33 × 33 = 1089,
    // whose channel 0 sits at 3267.
    const std::size_t index =
        (static_cast<std::size_t>(r) * n + static_cast<std::size_t>(g)) * n + static_cast<std::size_t>(b);
    return lut.clut.at(3 * index + static_cast<std::size_t>(channel));
}

}  // namespace icc_test
