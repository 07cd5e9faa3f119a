/*
 * Converts between UTF-8 key text and Unicode scalars; firstScalar checks validity before
 * decoding, so malformed text gives no scalar and never reaches toUTF32.
 */
#include "platform/key_press.h"

#include "platform/text.h"

namespace platform {

std::optional<char32_t> KeyPress::firstScalar() const {
    if (charactersIgnoringModifiers.empty() || !isValidUTF8(charactersIgnoringModifiers)) return std::nullopt;
    const std::u32string scalars = toUTF32(charactersIgnoringModifiers);
    if (scalars.empty()) return std::nullopt;
    return scalars.front();
}

std::string utf8FromScalar(char32_t scalar) {
    return toUTF8(std::u32string(1, scalar));
}

}  // namespace platform
