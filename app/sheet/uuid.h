// A 128-bit identity. New identities are random (version 4) from the kernel's generator. The text form is the
// canonical 8-4-4-4-12 groups of hexadecimal digits, written in upper case and read in either case.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sheet {

struct UUID {
    std::array<std::uint8_t, 16> bytes{};  // all zero: the nil identity

    // A fresh random identity. Throws std::system_error when the kernel cannot supply random bytes.
    static UUID random();
    // The identity a 36-character canonical text names; nothing for any other text.
    static std::optional<UUID> fromString(std::string_view text);

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    std::string uuidString() const;

    bool operator==(const UUID&) const = default;
    // Byte order: identities can key ordered sets and maps.
    auto operator<=>(const UUID&) const = default;
};

}  // namespace sheet

template <>
struct std::hash<sheet::UUID> {
    std::size_t operator()(const sheet::UUID& id) const noexcept;
};
