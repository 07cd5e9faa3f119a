/*
 * Reads a TIFF header, follows its offset to the first directory and scans the entries there for
 * orientation and resolution. Each multi-byte read goes through Reader, which knows the byte order
 * and answers with nothing past the end. The two resolutions and their unit are gathered during
 * the scan and combined only afterwards, since they are separate entries. Facts found before a
 * truncated entry are kept.
 */
#include "platform/imaging/exif.h"

namespace imaging::detail {

namespace {

class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}
    std::optional<std::uint16_t> u16(std::size_t at) const {
        // Testing the offset first keeps the subtraction from wrapping around, and unlike at + 2 >
        // size the test cannot overflow.
        if (at > bytes_.size() || bytes_.size() - at < 2) return std::nullopt;
        const std::uint16_t a = bytes_[at], b = bytes_[at + 1];
        return static_cast<std::uint16_t>(bigEndian_ ? (a << 8 | b) : (b << 8 | a));
    }
    std::optional<std::uint32_t> u32(std::size_t at) const {
        // The high half comes first in big-endian data and second in little-endian data. The bytes
        // 2C 01 00 00 read as little-endian give lo 0x012C and hi 0, so 300.
        const auto hi = u16(bigEndian_ ? at : at + 2);
        const auto lo = u16(bigEndian_ ? at + 2 : at);
        if (!hi || !lo) return std::nullopt;
        return static_cast<std::uint32_t>(*hi) << 16 | *lo;
    }

private:
    std::span<const std::uint8_t> bytes_;
    bool bigEndian_;
};

}  // namespace

ExifFacts parseExif(std::span<const std::uint8_t> bytes) {
    ExifFacts facts;
    if (bytes.size() < 8) return facts;
    bool bigEndian;
    if (bytes[0] == 'I' && bytes[1] == 'I') {
        bigEndian = false;
    } else if (bytes[0] == 'M' && bytes[1] == 'M') {
        bigEndian = true;
    } else {
        return facts;
    }
    const Reader reader(bytes, bigEndian);
    // An empty optional also compares unequal to 42, so a failed read ends here too.
    if (reader.u16(2) != 42) return facts;
    const auto ifd = reader.u32(4);
    if (!ifd) return facts;
    const auto count = reader.u16(*ifd);
    if (!count) return facts;
    std::optional<double> xResolution, yResolution;
    // Inches are the TIFF default when there is no unit entry.
    int unit = 2;
    // A rational takes eight bytes and cannot fit the entry's four-byte value field, so that field
    // holds the offset of a numerator and denominator. A zero denominator gives nothing.
    auto rational = [&](std::size_t entry) -> std::optional<double> {
        const auto type = reader.u16(entry + 2);
        const auto offset = reader.u32(entry + 8);
        if (type != 5 || !offset) return std::nullopt;
        const auto numerator = reader.u32(*offset);
        const auto denominator = reader.u32(static_cast<std::size_t>(*offset) + 4);
        if (!numerator || !denominator || *denominator == 0) return std::nullopt;
        return static_cast<double>(*numerator) / *denominator;
    };
    for (std::size_t i = 0; i < *count; ++i) {
        // Entries are 12 bytes long and follow the two-byte count: tag at 0, type at 2, value or
        // offset at 8. With the directory at 8, entry 1 starts at 8 + 2 + 12 = 22.
        const std::size_t entry = static_cast<std::size_t>(*ifd) + 2 + i * 12;
        const auto tag = reader.u16(entry);
        const auto type = reader.u16(entry + 2);
        if (!tag || !type) break;
        if (*tag == 0x0112 && *type == 3) {
            // A 16-bit value sits in the first two bytes of the value field in either byte order,
            // hence u16 and not u32.
            const auto value = reader.u16(entry + 8);
            if (value && *value >= 1 && *value <= 8) facts.orientation = *value;
        } else if (*tag == 0x011A) {
            xResolution = rational(entry);
        } else if (*tag == 0x011B) {
            yResolution = rational(entry);
        } else if (*tag == 0x0128 && *type == 3) {
            if (const auto value = reader.u16(entry + 8)) unit = *value;
        }
    }
    // Both axes must be positive and the unit must be inch (2) or centimetre (3); any other unit
    // gives no resolution.
    if (xResolution && yResolution && *xResolution > 0 && *yResolution > 0 && (unit == 2 || unit == 3)) {
        // Values per centimetre become values per inch: 100 per cm is stored as 254.
        const double scale = unit == 3 ? 2.54 : 1.0;
        facts.resolution = Resolution{*xResolution * scale, *yResolution * scale};
    }
    return facts;
}

}  // namespace imaging::detail
