// A chrome profile's grayscale curves as the text of a QuadToneRIP .quad curve file.
#include "shared/documents/chrome_profile.h"

#include "platform/numbers.h"

#include <cmath>

namespace documents {

namespace {

// A .quad value: 0 to 65535, nearest integer with halves up; what is not a number becomes 0.
std::string quadValueText(double value) {
    if (std::isnan(value) || value <= 0) return "0";
    if (value > 65535) return "65535";
    return platform::formatInteger(static_cast<long long>(std::round(value)));
}

// The note as comment lines. CR LF and a lone CR end a line just as LF does, so the text never carries a
// carriage return whatever the notes were typed or pasted with.
std::vector<std::string> noteLines(const std::string& note) {
    std::vector<std::string> lines(1);
    for (std::size_t index = 0; index < note.size(); ++index) {
        const char c = note[index];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && index + 1 < note.size() && note[index + 1] == '\n') ++index;
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

}  // namespace

std::optional<std::string> PellorChromeProfile::quadToneRIPText() const {
    std::vector<PCPCurve> curves;
    std::vector<std::string> codes;
    if (quadCurves && inkList && !quadCurves->empty() && quadCurves->size() == inkList->size()) {
        curves = *quadCurves;
        for (const std::string& marker : *inkList) codes.push_back(InkCodes::inkAbbreviation(marker).value_or(""));
    } else {
        if (mode.value_or("grayscale") != "grayscale" || !inputs || inputs->empty()) return std::nullopt;
        const auto gray = inputs->find("Gray");
        if (gray == inputs->end() || gray->second.empty()) return std::nullopt;
        auto layout = InkCodes::quadToneRIPLayout(gray->second, device ? device->inks : std::nullopt);
        if (!layout) return std::nullopt;
        curves = std::move(layout->curves);
        for (const std::string& marker : layout->markers) {
            codes.push_back(InkCodes::inkAbbreviation(marker).value_or(""));
        }
    }
    for (const PCPCurve& curve : curves) {
        if (curve.size() != InkCodes::quadCurveLength) return std::nullopt;
    }

    std::string text = "## QuadToneRIP ";
    for (std::size_t index = 0; index < codes.size(); ++index) {
        if (index > 0) text += ',';
        text += codes[index];
    }
    text += '\n';

    const std::string note = notes && !notes->empty() ? *notes : "PellorChrome Profile " + (name ? *name : profileName);
    for (const std::string& line : noteLines(note)) text += "# " + line + "\n";

    const std::size_t count = std::min(codes.size(), curves.size());
    for (std::size_t index = 0; index < count; ++index) {
        text += "# " + codes[index] + " Curve\n";
        for (double value : curves[index]) {
            text += quadValueText(value);
            text += '\n';
        }
    }
    return text;
}

}  // namespace documents
