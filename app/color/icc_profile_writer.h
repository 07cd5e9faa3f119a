// Byte-level writer of the ICC version 2.1 profiles this application makes (printer class, RGB device space,
// Lab connection space): the number encodings, the four tag element types they use (textDescriptionType,
// textType, XYZType, lut16Type), the 128-byte header and the assembly of a whole profile from an ordered tag
// list. It knows nothing of ramps or curves. Every multi-byte number is big-endian. All functions are pure and
// keep no state, so they may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace color {

namespace ICCProfileWriter {

using Bytes = std::vector<std::uint8_t>;

// The signatures every profile of the application is written with.
inline constexpr std::string_view deviceClassPrinter = "prtr";
inline constexpr std::string_view colorSpaceRGB = "RGB ";
inline constexpr std::string_view connectionSpaceLab = "Lab ";
inline constexpr std::uint32_t perceptualIntent = 0;
inline constexpr std::string_view creatorSignature = "RIRA";

// Size of the fixed head of a lut16 element and of its three input or three output tables of 256 entries.
inline constexpr std::size_t lut16HeadSize = 52;
inline constexpr std::size_t lut16TableEntries = 256;

// One tag waiting for its place in a profile: the four-character signature and the complete element, from its
// type signature on, already padded with zero bytes to a multiple of 4.
struct PendingTag {
    std::string sig;
    Bytes blob;
};

// A tag-table row that points at the data of an earlier tag (`target` indexes the PendingTag list) and owns no
// data of its own.
struct LinkedTagEntry {
    std::string sig;
    std::size_t target = 0;
};

// Appends a signed 15.16 fixed-point number: the value clamped to −32768 … 32767.99998, × 65536, rounded
// half away from zero (1.0 → 00 01 00 00, 0.9642 → 00 00 F6 D6). A NaN is written as 0.
void appendS15Fixed16(double value, Bytes& buffer);
void appendUInt16(std::uint16_t value, Bytes& buffer);
void appendUInt32(std::uint32_t value, Bytes& buffer);
// Exactly four characters (a violated precondition otherwise).
void appendSignature(std::string_view signature, Bytes& buffer);

// The ICC version 2 16-bit Lab encoding: L* 0 … 100 → 0x0000 … 0xFF00, a* and b* −128 … 127 → 0x0000 … 0xFF00
// (0 → 0x8000), each clamped first and rounded half away from zero.
std::array<std::uint16_t, 3> encodeICCLab16(double L, double a, double b);

struct ICCXYZ {
    double x = 0, y = 0, z = 0;
};
// XYZ under D50 with the white at Y = 1. L* is clamped to 0 … 100; a* and b* are taken as they are.
ICCXYZ labToICCXYZ(double L, double a, double b);

// The text as ASCII, or "" when any character lies outside ASCII (never a partial conversion).
std::string losslessASCII(std::string_view text);

// A textDescriptionType element ("desc"): 91 + n bytes padded to a multiple of 4, ASCII part only.
Bytes makeDescTag(std::string_view text);
// A textType element ("text"): the ASCII text and its terminating zero, padded to a multiple of 4.
Bytes makeTextTag(std::string_view text);
// An XYZType element ("XYZ ") holding the D50 XYZ of the colour; 20 bytes.
Bytes makeXYZTag(double L, double a, double b);

// A lut16Type element ("mft2") with three input and three output channels, the identity matrix, 256-entry
// input and output tables, and a CLUT of gridPoints³ points (the first input channel varying slowest), each
// point three 16-bit values. `inputTables` and `outputTables` hold 3 × 256 values (channel 1, 2, then 3);
// `clut` holds 3 × gridPoints³ values. Padded with two zero bytes when gridPoints is odd.
Bytes makeLut16Tag(int gridPoints, const std::vector<std::uint16_t>& inputTables,
                   const std::vector<std::uint16_t>& clut, const std::vector<std::uint16_t>& outputTables);
// The element's size before padding: 52 + 1536 + 6·g³ + 1536.
std::size_t lut16Size(int gridPoints);

// The 128-byte header: version 2.1.0, the fixed date 2025-01-01 00:00:00, "acsp", platform "APPL", the D50
// illuminant, no flags, manufacturer, model or attributes.
Bytes makeICCHeader(std::uint32_t profileSize, std::string_view deviceClass, std::string_view colorSpace,
                    std::string_view pcs, std::uint32_t renderingIntent, std::string_view creator);

// Offset of the first tag's data for a table of `rows` rows: 128 + 12 × (rows + 1), which leaves 8 zero bytes
// between the end of the table and the data (200 for 5 rows, 248 for 9).
std::size_t firstTagDataOffset(std::size_t rows);

// The whole profile: header (printer, RGB, Lab, perceptual, "RIRA"), tag table with one row per tag in list
// order and then one per linked entry (repeating its target's offset and size), each tag's data once, at
// offsets rounded up to a multiple of 4.
Bytes assembleICCProfile(const std::vector<PendingTag>& tags, const std::vector<LinkedTagEntry>& links = {});

}  // namespace ICCProfileWriter

}  // namespace color
