/*
 * Converts between bytes and Base64 text, three bytes to four characters at a time, through a
 * 24-bit group held in an integer. Both encode overloads delegate to encodeAppend, while decode
 * looks characters up in a reverse table derived from the same alphabet, so the two directions
 * cannot disagree.
 */
#include "platform/base64.h"

#include <array>

namespace platform::base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Evaluated at compile time. Entries of -1 mark characters outside the alphabet, which is why the
// element type is signed. The cast to unsigned char keeps a negative char from becoming a huge
// index.
constexpr std::array<std::int8_t, 256> decodingTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto sextets = decodingTable();

}  // namespace

// Keeps what out already holds and writes behind it. The bytes must not lie inside out, because
// the resize may move its storage.
void encodeAppend(const std::uint8_t* bytes, std::size_t size, std::string& out) {
    const std::size_t start = out.size();
    // Rounds up to whole groups: 4 bytes take (4 + 2) / 3 * 4 = 8 characters, and 0 bytes take
    // none.
    out.resize(start + (size + 2) / 3 * 4);
    char* p = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *p++ = alphabet[(v >> 18) & 63];
        *p++ = alphabet[(v >> 12) & 63];
        *p++ = alphabet[(v >> 6) & 63];
        *p++ = alphabet[v & 63];
    }
    // One or two bytes are left over. The single byte 0x4D splits into 19 and 16 and becomes
    // "TQ==".
    if (const std::size_t rest = size - i; rest > 0) {
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
        *p++ = alphabet[(v >> 18) & 63];
        *p++ = alphabet[(v >> 12) & 63];
        *p++ = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        *p++ = '=';
    }
}

std::string encode(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    encodeAppend(bytes.data(), bytes.size(), out);
    return out;
}

std::string encode(std::string_view bytes) {
    std::string out;
    encodeAppend(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out);
    return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    // Empty text passes this test and decodes to an empty vector, not to an absent result.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t pad = last ? padding : 0;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // A padded position still shifts, so the group is always 24 bits wide and the byte
            // positions below hold.
            if (k >= 4 - pad) {
                v <<= 6;
                continue;
            }
            const std::int8_t sextet = sextets[static_cast<unsigned char>(text[i + k])];
            if (sextet < 0) return std::nullopt;  // '=' in the middle, a line break, anything foreign
            v = (v << 6) | static_cast<std::uint32_t>(sextet);
        }
        // Two pads leave one byte, one pad leaves two. "TR==" yields 0x4D here but is then
        // refused, because its unused bits are not zero.
        bytes.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2) bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad < 1) bytes.push_back(static_cast<std::uint8_t>(v));
        // The bits a padded group does not use must be zero, so each byte string has one spelling.
        if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0)) return std::nullopt;
    }
    return bytes;
}

}  // namespace platform::base64
