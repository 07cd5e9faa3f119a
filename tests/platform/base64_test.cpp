/*
 * Runs one table of plain and encoded pairs through both encode overloads and back through decode,
 * then feeds decode a list of malformed texts that must each give nullopt.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace

TEST(Base64Test, EncodesWithPaddingAndDecodesStrictly) {
    // The last pair passes its length, 4, because its text holds a zero byte that would end a C
    // string early.
    const std::vector<std::pair<std::string, std::string>> vectors{{"", ""},
                                                                   {"f", "Zg=="},
                                                                   {"fo", "Zm8="},
                                                                   {"foo", "Zm9v"},
                                                                   {"foob", "Zm9vYg=="},
                                                                   {"fooba", "Zm9vYmE="},
                                                                   {"foobar", "Zm9vYmFy"},
                                                                   {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(platform::base64::encode(bytes(plain)), encoded);
        EXPECT_EQ(platform::base64::encode(std::string_view(plain)), encoded);
        EXPECT_EQ(platform::base64::decode(encoded), bytes(plain)) << encoded;
    }
    // Zh== has a valid length and alphabet but stray bits: h is 33, binary 100001, and only its
    // top two bits carry data. Zg== is the one accepted spelling of f.
    for (const char* bad : {"Zg", "Zg=", "Zm9v\nYmFy", "Zm9vYmFy\n", "Zm9v YmFy", "Zg=a",
                            "=Zg=", "Z===", "Zh==", "Zm9=", "Zm-v", "Zm_v", "Zm9v====", "Zg==Zg=="}) {
        EXPECT_EQ(platform::base64::decode(bad), std::nullopt) << bad;
    }
}
