// A key press as the editing code reads it, free of any toolkit: the first character of the key ignoring the
// modifiers (the function keys have fixed codes in the private-use range), the modifier keys held, and whether
// the press is an auto-repeat of a held key. The modifiers have the names the commands are documented with:
// Command is the key of menu shortcuts, Control the other one, Option the alternative key. platform/qt/
// key_table.h makes these from Qt's key events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

namespace KeyCode {
inline constexpr char32_t escape = 27;
inline constexpr char32_t deleteBackward = 127;  // the Backspace key
inline constexpr char32_t upArrow = 0xF700;
inline constexpr char32_t downArrow = 0xF701;
inline constexpr char32_t leftArrow = 0xF702;
inline constexpr char32_t rightArrow = 0xF703;
inline constexpr char32_t deleteForward = 0xF728;  // 63272, the Delete key
}  // namespace KeyCode

enum class KeyModifier : std::uint32_t {
    capsLock = 1u << 16,
    shift = 1u << 17,
    control = 1u << 18,
    option = 1u << 19,
    command = 1u << 20,
    numericPad = 1u << 21,
    help = 1u << 22,
    function = 1u << 23,
};

// A set of modifiers.
class KeyModifiers {
public:
    constexpr KeyModifiers() = default;
    constexpr KeyModifiers(KeyModifier modifier) : bits_(static_cast<std::uint32_t>(modifier)) {}

    constexpr bool contains(KeyModifier modifier) const { return (bits_ & static_cast<std::uint32_t>(modifier)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr std::uint32_t rawValue() const { return bits_; }
    // Only the modifiers of `mask`.
    constexpr KeyModifiers intersection(KeyModifiers mask) const { return fromRaw(bits_ & mask.bits_); }

    constexpr KeyModifiers operator|(KeyModifiers other) const { return fromRaw(bits_ | other.bits_); }
    constexpr KeyModifiers& operator|=(KeyModifiers other) {
        bits_ |= other.bits_;
        return *this;
    }
    constexpr bool operator==(const KeyModifiers&) const = default;

    static constexpr KeyModifiers fromRaw(std::uint32_t bits) {
        KeyModifiers made;
        made.bits_ = bits;
        return made;
    }

private:
    std::uint32_t bits_ = 0;
};

constexpr KeyModifiers operator|(KeyModifier a, KeyModifier b) {
    return KeyModifiers(a) | KeyModifiers(b);
}

struct KeyPress {
    // The key's characters ignoring the modifiers (Shift still picks the upper case of a letter); UTF-8, empty
    // for a modifier key alone.
    std::string charactersIgnoringModifiers;
    KeyModifiers modifiers;
    bool isARepeat = false;

    // The first Unicode scalar of charactersIgnoringModifiers; none when it is empty or not valid UTF-8.
    std::optional<char32_t> firstScalar() const;
};

// The UTF-8 form of one Unicode scalar (the function-key codes included).
std::string utf8FromScalar(char32_t scalar);

}  // namespace platform
