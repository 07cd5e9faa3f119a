/*
 * Makes, parses, prints and hashes 128-bit identities held as sixteen bytes. Text and bytes run in
 * the same order, so fromString undoes uuidString, and both keep the same hyphen layout. Nothing
 * is shared between calls.
 */
#include "app/sheet/uuid.h"

#include <bit>
#include <cstring>

#include <sys/random.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace sheet {

namespace {

constexpr std::string_view hexDigits = "0123456789ABCDEF";

// Positions of the hyphens in the 36-character form.
constexpr bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

UUID UUID::random() {
    UUID id;
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from the filled count; other errors throw.
    while (filled < id.bytes.size()) {
        const ssize_t got = ::getrandom(id.bytes.data() + filled, id.bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    // The masks keep the random low bits: 0xAB becomes 0x4B here, and 0xFF in byte 8 becomes 0xBF.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return id;
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    UUID id;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        // With 36 characters and fixed hyphens the last pair starts at 34, so i + 1 stays inside
        // the text; a misplaced hyphen gives -1 and is refused.
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        id.bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return id;
}

std::string UUID::uuidString() const {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // These count bytes, not characters: 4 bytes are 8 digits, which puts the first hyphen at
        // text position 8.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += hexDigits[bytes[i] >> 4];
        text += hexDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace sheet

std::size_t std::hash<sheet::UUID>::operator()(const sheet::UUID& id) const noexcept {
    // The two halves, mixed by one multiplication: random identities need no more, and the canvas looks ids up
    // for every image at every pointer movement.
    std::uint64_t high = 0, low = 0;
    // The halves are read in the machine's byte order, so the hash value may differ between
    // platforms.
    std::memcpy(&high, id.bytes.data(), sizeof high);
    std::memcpy(&low, id.bytes.data() + sizeof high, sizeof low);
    const std::uint64_t h = (high ^ std::rotl(low, 31)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}
