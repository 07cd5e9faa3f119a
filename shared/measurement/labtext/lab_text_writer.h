// The scanned-target Lab text: a "GRAY\tLab_L\tA\tB" header and one line per reading with an evenly spaced gray
// percentage from 0 to 100. It is exactly what DataToolCIELabFile reads back.
#pragma once

#include "shared/documents/cielab.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace labtext {

class LabDataToString {
public:
    // Stores the readings (first step of the ramp first) and compiles the text at once.
    explicit LabDataToString(std::vector<documents::CIELab> labToSave);
    virtual ~LabDataToString() = default;

    const std::vector<documents::CIELab> measurements;
    // The finished text; callers write it to a file themselves.
    std::optional<std::string> labString;

    // Builds labString from measurements.
    virtual void compileTextFile();
    // "L\ta\tb\n", each with three decimals.
    virtual std::string labLine(const documents::CIELab& lab) const;

    // The number written with the C format "%<f>f" in the C locale: format(2.25, "0.3") == "2.250".
    // f is "[width].[precision]"; a width pads with spaces on the left, as printf does.
    static std::string format(double value, std::string_view f);
};

}  // namespace labtext
