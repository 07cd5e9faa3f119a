// Base64 in its strict standard form, the one byte fields take in our JSON documents: the standard alphabet,
// "=" padding to a multiple of four characters, no line breaks, and exactly one spelling per byte string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::base64 {

std::string encode(const std::vector<std::uint8_t>& bytes);
std::string encode(std::string_view bytes);
void encodeAppend(const std::uint8_t* bytes, std::size_t size, std::string& out);
// Strict: only the standard alphabet, a length that is a multiple of four, at most two "=" and only at the end,
// and unused low bits zero. Anything else (a line break or a space included) is absent.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace platform::base64
