// An ink component (.vlmc): the quad curves of one ink set with its channel header lines and the Lab rows it
// was measured or aimed at. The linearization screen saves these files; the profile library lists and previews
// them; the print layout window reads them to install the curves as a quad profile.
#pragma once

#include "shared/documents/cielab.h"

#include "platform/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace curvefiles {

// The in-memory component a file is written from: a name (the curve file's, never written), the ink list, the
// Lab ramp and the curves. Absent lists count as empty ones.
struct VLM_InkComponent {
    std::string name{};
    std::optional<std::vector<std::string>> inkList{};
    std::optional<std::vector<documents::CIELab>> labArray{};
    std::optional<std::vector<std::vector<double>>> curveArray{};
    std::optional<std::string> notes{};
};

struct VLMInkComponent {
    std::optional<std::string> ink{};
    std::vector<std::string> inkList{};       // channel header lines, one per curve
    std::vector<std::vector<double>> quad{};  // one curve per channel
    std::vector<std::vector<double>> lab{};   // Lab rows: L, a, b
    std::optional<std::string> notes{};

    // The file record of an in-memory component: no "ink", absent lists as empty ones, each Lab value as the
    // row [L, a, b] in the same order.
    static VLMInkComponent fromComponent(const VLM_InkComponent& component);

    // Reads one JSON object: "inkList", "quad" and "lab" are required, "ink" and "notes" optional (null counts
    // as absent), unknown keys ignored. Throws platform::JsonError naming the offending key on a missing key
    // or a value of the wrong type; nothing is coerced.
    static VLMInkComponent fromJson(const platform::Json& json);
    // Parses and decodes a file's text. Throws platform::JsonError on malformed text or a bad document.
    static VLMInkComponent decodeDocument(std::string_view text);

    // The record as one JSON object: "inkList", "quad" and "lab" always, "ink" and "notes" when present.
    platform::Json toJson() const;
    // The file's text: compact, "/" written as "\/". Throws platform::JsonError when a number is not finite
    // (no text is produced then).
    std::string encodedDocument() const;

    bool operator==(const VLMInkComponent&) const = default;
};

}  // namespace curvefiles
