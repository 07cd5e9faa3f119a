/*
 * Builds a whole TIFF file in memory. Both rgb overloads get the front part from header, which
 * checks the limits, computes the offsets, reserves the full size and writes everything that
 * precedes the pixels. One overload then appends a finished pixel buffer, and the other grows the
 * string and lets a callback paint into it. Because the directory is written before the data it
 * points to, the offsets and the later writes must follow the same order.
 */
#include "helper/charts/chart_tiff_writer.h"

#include "helper/charts/huge_pages.h"
#include "platform/numbers.h"

#include <cmath>
#include <limits>

namespace charts {

namespace TIFFWriter {

namespace {

// Kept in 64 bits so that the limit checks compare and subtract without narrowing.
constexpr std::uint64_t maxField = std::numeric_limits<std::uint32_t>::max();

// The numbers are TIFF's own type codes and go into the file as they are.
enum FieldType : std::uint16_t { shortType = 3, longType = 4, rationalType = 5, undefinedType = 7 };

// Low byte first, whatever the host's byte order: 0x1234 becomes 34 12. Bits above the sixteenth
// are dropped.
void appendUInt16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void appendUInt32(std::string& out, std::uint32_t value) {
    appendUInt16(out, value & 0xFFFF);
    appendUInt16(out, value >> 16);
}

// A 2-byte value fills the first half of the 4-byte value field; the second half stays 0.
void appendEntry(std::string& out, std::uint16_t tag, FieldType type, std::uint32_t count, std::uint32_t value) {
    // The four fields make 2 + 2 + 4 + 4 = 12 bytes, the entry size that header's offsets are
    // computed from.
    appendUInt16(out, tag);
    appendUInt16(out, type);
    appendUInt32(out, count);
    appendUInt32(out, value);
}

std::string describe(std::int64_t value) {
    return platform::formatInteger(value);
}

}  // namespace

std::optional<std::uint32_t> resolutionNumerator(double dpi) {
    const double rounded = std::round(dpi * 1000.0);  // halves away from zero
    // The range is tested after rounding and before the cast, since converting an out-of-range
    // double to an integer is undefined. NaN fails both comparisons.
    if (!(rounded >= 0.0 && rounded <= static_cast<double>(maxField))) return std::nullopt;
    return static_cast<std::uint32_t>(rounded);
}

// Dividing instead of multiplying keeps the check within 64 bits: for a width of 40000, 1431655765
// / 40000 allows heights up to 35791. A zero width skips the division, so empty images pass.
bool fitsTIFF(std::int64_t width, std::int64_t height, std::optional<std::uint64_t> profileBytes) {
    if (width < 0 || height < 0) return false;
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    if (w > maxField || h > maxField) return false;
    // w x h x 3 <= maxField, asked without forming the product.
    if (w != 0 && h > maxField / 3 / w) return false;
    if (profileBytes) {
        if (*profileBytes > maxField) return false;
        // 204 is where the profile starts when there is one, as computed in header. Adding a
        // directory entry there moves it, and this number must follow.
        if (*profileBytes > maxField - 204) return false;  // the strip offset 204 + n
    }
    return true;
}

namespace {

// The header, directory, resolution and profile, with room reserved for the pixels that follow. Throws
// LimitError for inputs a TIFF cannot carry.
std::string header(std::int64_t width, std::int64_t height, double dpi, std::optional<std::string_view> iccProfile) {
    const std::optional<std::uint64_t> profileBytes =
        iccProfile ? std::optional<std::uint64_t>(iccProfile->size()) : std::nullopt;
    if (!fitsTIFF(width, height, profileBytes)) {
        throw LimitError("a " + describe(width) + " × " + describe(height) + " RGB image" +
                         (profileBytes
                              ? " with a " + describe(static_cast<std::int64_t>(*profileBytes)) + "-byte profile"
                              : std::string()) +
                         " cannot be written into a TIFF file");
    }
    const std::optional<std::uint32_t> numerator = resolutionNumerator(dpi);
    if (!numerator) {
        throw LimitError("a resolution of " + platform::formatShortest(dpi) +
                         " dpi cannot be written into a TIFF file");
    }
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3;

    const std::uint32_t entries = iccProfile ? 14 : 13;
    // 10 is the 8-byte file header plus the 2-byte entry count.
    const std::uint32_t directoryEnd = 10 + 12 * entries;    // 166 or 178: the next-directory offset
    const std::uint32_t bitsOffset = directoryEnd + 4;       // 170 or 182
    // Three 2-byte sample depths take 6 bytes; each resolution after them is a pair of 4-byte
    // numbers.
    const std::uint32_t xResolutionOffset = bitsOffset + 6;  // 176 or 188
    const std::uint32_t yResolutionOffset = xResolutionOffset + 8;
    const std::uint32_t profileOffset = yResolutionOffset + 8;  // 192 or 204
    const auto profileLength = static_cast<std::uint32_t>(profileBytes.value_or(0));
    // Cannot wrap, because fitsTIFF has bounded the profile length.
    const std::uint32_t stripOffset = profileOffset + profileLength;

    std::string file;
    // Summed as size_t because the offset and the pixel bytes are each held to 32 bits, but their
    // sum is not.
    const std::size_t total = static_cast<std::size_t>(stripOffset) + static_cast<std::size_t>(pixelBytes);
    // Reserving comes first so that the advice below covers the final buffer while its pixel pages
    // are still untouched. Later appends stay within this capacity and do not move it.
    file.reserve(total);
    charts_memory::adviseHugePages(file.data(), total);
    file += "II";
    appendUInt16(file, 42);
    appendUInt32(file, 8);
    appendUInt16(file, entries);
    // TIFF wants entries in ascending tag order, and their number must equal the count written
    // above.
    appendEntry(file, 256, longType, 1, static_cast<std::uint32_t>(width));
    appendEntry(file, 257, longType, 1, static_cast<std::uint32_t>(height));
    // Three 2-byte values do not fit the 4-byte value field, so the entry holds their offset
    // instead.
    appendEntry(file, 258, shortType, 3, bitsOffset);
    appendEntry(file, 259, shortType, 1, 1);  // no compression
    appendEntry(file, 262, shortType, 1, 2);  // RGB
    appendEntry(file, 273, longType, 1, stripOffset);
    appendEntry(file, 277, shortType, 1, 3);
    appendEntry(file, 278, longType, 1, static_cast<std::uint32_t>(height));  // one strip
    appendEntry(file, 279, longType, 1, static_cast<std::uint32_t>(pixelBytes));
    appendEntry(file, 282, rationalType, 1, xResolutionOffset);
    appendEntry(file, 283, rationalType, 1, yResolutionOffset);
    appendEntry(file, 284, shortType, 1, 1);  // chunky
    appendEntry(file, 296, shortType, 1, 2);  // inch
    if (iccProfile) appendEntry(file, 34675, undefinedType, profileLength, profileOffset);
    appendUInt32(file, 0);  // no next directory
    for (int sample = 0; sample < 3; ++sample) appendUInt16(file, 8);
    // The same fraction serves both axes: 300 dpi is stored as 300000 / 1000.
    for (int axis = 0; axis < 2; ++axis) {
        appendUInt32(file, *numerator);
        appendUInt32(file, 1000);
    }
    if (iccProfile) file += *iccProfile;
    // Catches a layout change that altered the writes but not the offsets, or the reverse.
    if (file.size() != stripOffset) throw std::logic_error("TIFF directory size disagrees with the strip offset");
    return file;
}

// Meaningful only for sizes fitsTIFF accepts; a negative side would wrap to a huge number.
std::uint64_t pixelBytesOf(std::int64_t width, std::int64_t height) {
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3;
}

}  // namespace

std::string rgb(std::span<const std::uint8_t> pixels, std::int64_t width, std::int64_t height, double dpi,
                std::optional<std::string_view> iccProfile) {
    // The buffer size is compared only when the dimensions fit; otherwise header refuses them with
    // its own message. A 2 × 2 image needs 12 bytes.
    if (fitsTIFF(width, height) && pixels.size() != pixelBytesOf(width, height)) {
        throw LimitError("the pixel buffer holds " + describe(static_cast<std::int64_t>(pixels.size())) +
                         " bytes, but a " + describe(width) + " × " + describe(height) + " RGB image needs " +
                         describe(static_cast<std::int64_t>(pixelBytesOf(width, height))));
    }
    std::string file = header(width, height, dpi, iccProfile);
    file.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
    return file;
}

std::string rgb(std::int64_t width, std::int64_t height, double dpi, std::optional<std::string_view> iccProfile,
                const std::function<void(std::span<std::uint8_t>)>& fillPixels) {
    std::string file = header(width, height, dpi, iccProfile);
    const std::size_t stripOffset = file.size();
    // The new bytes start as zero, so pixels the callback leaves alone come out black.
    file.resize(stripOffset + static_cast<std::size_t>(pixelBytesOf(width, height)));
    // The span points into the local string and is valid only during the call. If the callback
    // throws, no file is returned.
    fillPixels(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(file.data()) + stripOffset, file.size() - stripOffset));
    return file;
}

}  // namespace TIFFWriter

}  // namespace charts
