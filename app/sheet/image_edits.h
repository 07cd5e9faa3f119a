// The tonal edits of one placed image. Tone values are on a 0 to 1 scale.
#pragma once

#include "app/sheet/page_geometry.h"

#include <optional>
#include <vector>

namespace sheet {

// A levels adjustment; every field is on the tone scale except gamma. The identity is 0, 1, 1, 0, 1.
struct Levels {
    double inputBlack = 0;
    double inputWhite = 1;
    double gamma = 1;
    double outputBlack = 0;
    double outputWhite = 1;

    bool isIdentity() const;

    bool operator==(const Levels&) const = default;
};

// A new value is neutral: it changes nothing.
struct ImageEdits {
    double brightness = 0;
    double contrast = 1;
    double highlights = 0;
    double shadows = 0;
    std::optional<Levels> levels{};
    // Control points, x the input and y the output tone; absent or empty applies no curve.
    std::optional<std::vector<PagePoint>> toneCurve{};

    // True exactly when every value is its neutral one: compared exactly, so any deviation or NaN makes it false,
    // and a tone curve with points is not neutral even when they lie on the identity line.
    bool isNeutral() const;

    bool operator==(const ImageEdits&) const = default;
};

}  // namespace sheet
