// The flattened (merged) image of a layered document file ("8BPS", version 1): gray or RGB, 8 or 16 bits,
// raw or PackBits rows, with an optional alpha channel, plus the embedded ICC profile and the resolution from
// the image resources. Layers are skipped. Anything else (other modes, depths, spot channels, version 2) and
// every damaged or truncated file gives nothing; every length and offset is checked before it is used.
#pragma once

#include "platform/imaging/image.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sheet {

struct PsdHeader {
    int width = 0;
    int height = 0;
    int channels = 0;
    int depth = 8;
    bool gray = false;
    bool hasAlpha = false;
    std::vector<std::uint8_t> icc;
    std::optional<imaging::Resolution> resolution;  // pixels per inch
};

// True when the bytes start like such a file.
bool looksLikePSD(std::span<const std::uint8_t> bytes);

// Why a file that starts like a layered document gives nothing.
enum class PsdProblem {
    damaged,      // a length or offset outside the file, a truncated section
    unsupported,  // another colour mode (CMYK, Lab, indexed…), bit depth or channel count, or version 2
};

// Reads `count` bytes at `offset` of the file; nothing when the file is shorter.
using PsdReadAt = std::function<std::optional<std::vector<std::uint8_t>>(std::uint64_t offset, std::uint64_t count)>;

// The header: the fixed header, the colour mode section's length and the image resources. Only those bytes are
// read, so the header of a large file costs no more than its resources.
std::optional<PsdHeader> readPSDHeader(const PsdReadAt& readAt, PsdProblem* problem = nullptr);
std::optional<PsdHeader> readPSDHeader(std::span<const std::uint8_t> bytes, PsdProblem* problem = nullptr);

struct PsdImage {
    PsdHeader header;
    imaging::Image image;  // gray, RGB or RGBA (straight alpha), 8 or 16 bits
};

// Refuses more than `maximumPixels` before allocating.
std::optional<PsdImage> readPSD(std::span<const std::uint8_t> bytes, std::uint64_t maximumPixels = 4'000'000'000);

}  // namespace sheet
