#include "app/color/ink_curve_colors.h"

#include "platform/text.h"

#include <string>
#include <unordered_map>

namespace color {

namespace {

constexpr double translucentAlpha = 0.625;
constexpr std::size_t glossIndex = 13;

}  // namespace

const InkCurveColorPalette& inkCurveColors() {
    static const InkCurveColorPalette palette = {{
        {0, 0, 0, 1},           // black
        {0.1, 1, 1, 1},         // cyan
        {1, 0.1, 1, 1},         // magenta
        {1, 1, 0, 1},           // yellow
        {0.6, 1, 1, 1},         // light cyan
        {1, 0.6, 1, 1},         // light magenta
        {0.5, 0.5, 0.5, 1},     // light black
        {0.7, 0.7, 0.7, 1},     // light light black
        {1, 0.65, 0, 1},        // orange
        {0.2, 1, 0.2, 1},       // green
        {0.5, 0, 1, 1},         // violet
        {1, 0, 0, 1},           // red
        {0, 0, 1, 1},           // blue
        {0.85, 0.85, 0.85, 1},  // gloss
    }};
    return palette;
}

const InkCurveColorPalette& translucentInkCurveColors() {
    static const InkCurveColorPalette palette = [] {
        InkCurveColorPalette colors = inkCurveColors();
        for (std::size_t i = 0; i < colors.size(); ++i) {
            // Gloss is a near-white line already; made translucent it would vanish on the chart's background.
            if (i != glossIndex) colors[i].alpha = translucentAlpha;
        }
        return colors;
    }();
    return palette;
}

InkCurveColor inkColorForCurveKey(std::string_view curveKey) {
    static const std::unordered_map<std::string, std::size_t> indexByKey = {
        {"kcurve", 0},         {"mkcurve", 0},           {"pkcurve", 0},
        {"ccurve", 1},         {"mcurve", 2},            {"ycurve", 3},
        {"lccurve", 4},        {"lightcyancurve", 4},    {"lmcurve", 5},
        {"lightmagentacurve", 5}, {"lkcurve", 6},        {"lightblackcurve", 6},
        {"llkcurve", 7},       {"lightlightblackcurve", 7}, {"orcurve", 8},
        {"orangecurve", 8},    {"grcurve", 9},           {"greencurve", 9},
        {"vcurve", 10},        {"violetcurve", 10},      {"rcurve", 11},
        {"redcurve", 11},      {"bcurve", 12},           {"bluecurve", 12},
        {"glcurve", 13},       {"glosscurve", 13},
    };
    std::string compact;
    compact.reserve(curveKey.size());
    for (char c : curveKey) {
        if (c != ' ' && c != '#') compact += c;
    }
    const auto found = indexByKey.find(platform::lowercased(compact));
    return inkCurveColors()[found == indexByKey.end() ? 0 : found->second];
}

}  // namespace color
