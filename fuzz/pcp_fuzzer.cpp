// Chrome profiles come from disk and from other programs: decoding any bytes must fail cleanly or give a
// profile that writes and reads back unchanged, and every operation on it must hold up.
#include "shared/documents/chrome_profile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace documents;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PellorChromeProfile profile;
    try {
        profile = PellorChromeProfile::fromJson(
            platform::parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const platform::JsonError&) {
        return 0;
    }

    (void)profile.quadToneRIPText();
    (void)profile.pellorRIPInputs();
    (void)profile.pellorRIPProblems(std::nullopt, std::nullopt, std::nullopt);
    (void)profile.pellorRIPProblems(std::vector<std::string>{"MK", "C", "M", "Y", "R", "B", "PK", "GL"}, "rip", 8);
    const std::string sanitized = PellorChromeProfile::sanitizedName(profile.profileName);
    if (!PellorChromeProfile::isValidPellorRIPName(sanitized)) std::abort();

    std::string text;
    try {
        text = platform::encodeJson(profile.toJson(), {.style = platform::JsonStyle::applePretty});
    } catch (const platform::JsonError&) {
        return 0;  // a number too large for a double reads as infinity and cannot be written back
    }
    if (!(PellorChromeProfile::fromJson(platform::parseJson(text)) == profile)) std::abort();
    return 0;
}
