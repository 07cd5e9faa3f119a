// An ink component (.vlmc): the quad curves of one ink set with its channel header lines and the Lab rows it
// was measured or aimed at. The profile library writes these files; the print layout window reads them to
// install the curves as a quad profile.
#pragma once

#include "platform/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VLMInkComponent {
    std::optional<std::string> ink{};
    std::vector<std::string> inkList{};         // channel header lines, one per curve
    std::vector<std::vector<double>> quad{};    // one curve per channel
    std::vector<std::vector<double>> lab{};     // Lab rows: L, a, b
    std::optional<std::string> notes{};

    // Reads one JSON object: "inkList", "quad" and "lab" are required, "ink" and "notes" optional (null counts
    // as absent), unknown keys ignored. Throws platform::JsonError naming the offending key on a missing key
    // or a value of the wrong type; nothing is coerced.
    static VLMInkComponent fromJson(const platform::Json& json);
    // Parses and decodes a file's text. Throws platform::JsonError on malformed text or a bad document.
    static VLMInkComponent decodeDocument(std::string_view text);

    bool operator==(const VLMInkComponent&) const = default;
};
