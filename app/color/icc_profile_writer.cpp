#include "app/color/icc_profile_writer.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace color {

namespace ICCProfileWriter {

namespace {

// Clamps with a NaN going to the lower bound, so no NaN ever reaches an integer conversion.
double clampedOrLow(double value, double low, double high) {
    if (!(value >= low)) return low;
    return std::min(value, high);
}

std::size_t roundedUpTo4(std::size_t value) {
    return (value + 3) & ~static_cast<std::size_t>(3);
}

void padTo4(Bytes& buffer) {
    buffer.resize(roundedUpTo4(buffer.size()), 0);
}

void putUInt32(std::uint32_t value, Bytes& buffer, std::size_t at) {
    buffer[at] = static_cast<std::uint8_t>(value >> 24);
    buffer[at + 1] = static_cast<std::uint8_t>(value >> 16);
    buffer[at + 2] = static_cast<std::uint8_t>(value >> 8);
    buffer[at + 3] = static_cast<std::uint8_t>(value);
}

// The inverse of the Lab companding function, with the linear segment below (6/29)³.
double inverseLabFunction(double t) {
    const double cube = t * t * t;
    return cube > 0.008856 ? cube : (t - 16.0 / 116.0) / 7.787;
}

}  // namespace

void appendUInt16(std::uint16_t value, Bytes& buffer) {
    buffer.push_back(static_cast<std::uint8_t>(value >> 8));
    buffer.push_back(static_cast<std::uint8_t>(value));
}

void appendUInt32(std::uint32_t value, Bytes& buffer) {
    buffer.push_back(static_cast<std::uint8_t>(value >> 24));
    buffer.push_back(static_cast<std::uint8_t>(value >> 16));
    buffer.push_back(static_cast<std::uint8_t>(value >> 8));
    buffer.push_back(static_cast<std::uint8_t>(value));
}

void appendSignature(std::string_view signature, Bytes& buffer) {
    assert(signature.size() == 4);
    for (std::size_t i = 0; i < 4; ++i) {
        buffer.push_back(i < signature.size() ? static_cast<std::uint8_t>(signature[i]) : std::uint8_t{' '});
    }
}

void appendS15Fixed16(double value, Bytes& buffer) {
    const double clamped = std::isnan(value) ? 0.0 : std::clamp(value, -32768.0, 32767.99998);
    const auto fixed = static_cast<std::int32_t>(std::llround(clamped * 65536.0));
    appendUInt32(static_cast<std::uint32_t>(fixed), buffer);
}

std::array<std::uint16_t, 3> encodeICCLab16(double L, double a, double b) {
    const double l = clampedOrLow(L, 0, 100);
    const double aa = clampedOrLow(a, -128, 127);
    const double bb = clampedOrLow(b, -128, 127);
    return {static_cast<std::uint16_t>(std::lround(l * 65280.0 / 100.0)),
            static_cast<std::uint16_t>(std::lround((aa + 128) * 65280.0 / 255.0)),
            static_cast<std::uint16_t>(std::lround((bb + 128) * 65280.0 / 255.0))};
}

ICCXYZ labToICCXYZ(double L, double a, double b) {
    const double fy = (clampedOrLow(L, 0, 100) + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    return {inverseLabFunction(fx) * 0.9642, inverseLabFunction(fy), inverseLabFunction(fz) * 0.8249};
}

std::string losslessASCII(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) > 0x7F) return {};
    }
    return std::string(text);
}

Bytes makeDescTag(std::string_view text) {
    const std::string ascii = losslessASCII(text);
    Bytes tag;
    tag.reserve(roundedUpTo4(91 + ascii.size()));
    appendSignature("desc", tag);
    appendUInt32(0, tag);
    appendUInt32(static_cast<std::uint32_t>(ascii.size() + 1), tag);
    tag.insert(tag.end(), ascii.begin(), ascii.end());
    tag.push_back(0);      // terminator
    appendUInt32(0, tag);  // Unicode language code
    appendUInt32(0, tag);  // Unicode count: no Unicode text
    appendUInt16(0, tag);  // ScriptCode code
    tag.push_back(0);      // ScriptCode count
    tag.resize(tag.size() + 67, 0);
    padTo4(tag);
    return tag;
}

Bytes makeTextTag(std::string_view text) {
    const std::string ascii = losslessASCII(text);
    Bytes tag;
    appendSignature("text", tag);
    appendUInt32(0, tag);
    tag.insert(tag.end(), ascii.begin(), ascii.end());
    tag.push_back(0);
    padTo4(tag);
    return tag;
}

Bytes makeXYZTag(double L, double a, double b) {
    const ICCXYZ xyz = labToICCXYZ(L, a, b);
    Bytes tag;
    appendSignature("XYZ ", tag);
    appendUInt32(0, tag);
    appendS15Fixed16(xyz.x, tag);
    appendS15Fixed16(xyz.y, tag);
    appendS15Fixed16(xyz.z, tag);
    return tag;
}

std::size_t lut16Size(int gridPoints) {
    const auto g = static_cast<std::size_t>(gridPoints);
    return lut16HeadSize + 2 * 3 * lut16TableEntries + 6 * g * g * g + 2 * 3 * lut16TableEntries;
}

Bytes makeLut16Tag(int gridPoints, const std::vector<std::uint16_t>& inputTables,
                   const std::vector<std::uint16_t>& clut, const std::vector<std::uint16_t>& outputTables) {
    assert(gridPoints >= 0 && gridPoints <= 255);
    [[maybe_unused]] const auto g = static_cast<std::size_t>(gridPoints);
    assert(inputTables.size() == 3 * lut16TableEntries);
    assert(outputTables.size() == 3 * lut16TableEntries);
    assert(clut.size() == 3 * g * g * g);
    Bytes tag;
    tag.reserve(roundedUpTo4(lut16Size(gridPoints)));
    appendSignature("mft2", tag);
    appendUInt32(0, tag);
    tag.push_back(3);  // input channels
    tag.push_back(3);  // output channels
    tag.push_back(static_cast<std::uint8_t>(gridPoints));
    tag.push_back(0);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) appendS15Fixed16(row == column ? 1.0 : 0.0, tag);
    }
    appendUInt16(static_cast<std::uint16_t>(lut16TableEntries), tag);
    appendUInt16(static_cast<std::uint16_t>(lut16TableEntries), tag);
    for (std::uint16_t value : inputTables) appendUInt16(value, tag);
    for (std::uint16_t value : clut) appendUInt16(value, tag);
    for (std::uint16_t value : outputTables) appendUInt16(value, tag);
    padTo4(tag);
    return tag;
}

Bytes makeICCHeader(std::uint32_t profileSize, std::string_view deviceClass, std::string_view colorSpace,
                    std::string_view pcs, std::uint32_t renderingIntent, std::string_view creator) {
    Bytes header;
    header.reserve(128);
    appendUInt32(profileSize, header);
    appendSignature("    ", header);  // preferred CMM: none
    header.insert(header.end(), {0x02, 0x10, 0x00, 0x00});
    appendSignature(deviceClass, header);
    appendSignature(colorSpace, header);
    appendSignature(pcs, header);
    // A fixed creation date, so the same inputs always give the same bytes.
    for (std::uint16_t part : {2025, 1, 1, 0, 0, 0}) appendUInt16(part, header);
    appendSignature("acsp", header);
    appendSignature("APPL", header);
    appendUInt32(0, header);              // flags
    appendUInt32(0, header);              // device manufacturer
    appendUInt32(0, header);              // device model
    header.resize(header.size() + 8, 0);  // device attributes
    appendUInt32(renderingIntent, header);
    appendS15Fixed16(0.9642, header);
    appendS15Fixed16(1.0, header);
    appendS15Fixed16(0.8249, header);
    appendSignature(creator, header);
    header.resize(128, 0);
    return header;
}

std::size_t firstTagDataOffset(std::size_t rows) {
    return 128 + 12 * (rows + 1);
}

Bytes assembleICCProfile(const std::vector<PendingTag>& tags, const std::vector<LinkedTagEntry>& links) {
    const std::size_t rows = tags.size() + links.size();
    struct Placement {
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    std::vector<Placement> placements;
    placements.reserve(tags.size());
    std::size_t position = firstTagDataOffset(rows);
    for (const PendingTag& tag : tags) {
        const std::size_t offset = roundedUpTo4(position);
        placements.push_back({offset, tag.blob.size()});
        position = offset + tag.blob.size();
    }
    const std::size_t profileSize = roundedUpTo4(position);
    assert(profileSize <= UINT32_MAX);

    Bytes profile;
    profile.reserve(profileSize);
    const Bytes header = makeICCHeader(static_cast<std::uint32_t>(profileSize), deviceClassPrinter, colorSpaceRGB,
                                       connectionSpaceLab, perceptualIntent, creatorSignature);
    profile.insert(profile.end(), header.begin(), header.end());
    appendUInt32(static_cast<std::uint32_t>(rows), profile);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        appendSignature(tags[i].sig, profile);
        appendUInt32(static_cast<std::uint32_t>(placements[i].offset), profile);
        appendUInt32(static_cast<std::uint32_t>(placements[i].size), profile);
    }
    for (const LinkedTagEntry& link : links) {
        assert(link.target < tags.size());
        appendSignature(link.sig, profile);
        appendUInt32(static_cast<std::uint32_t>(placements[link.target].offset), profile);
        appendUInt32(static_cast<std::uint32_t>(placements[link.target].size), profile);
    }
    for (std::size_t i = 0; i < tags.size(); ++i) {
        profile.resize(placements[i].offset, 0);
        profile.insert(profile.end(), tags[i].blob.begin(), tags[i].blob.end());
        padTo4(profile);
    }
    profile.resize(profileSize, 0);
    putUInt32(static_cast<std::uint32_t>(profile.size()), profile, 0);
    return profile;
}

}  // namespace ICCProfileWriter

}  // namespace color
