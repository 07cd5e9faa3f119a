/*
 * Builds chart lines from ink channel curves, scaling positions and values to percent and choosing
 * a colour for each line. Both chart functions go through curveDataSet and channelColor; they
 * differ in how they treat channels without a name and in whether original curves and a total are
 * added.
 */
#include "app/linearization_rules/quad_curve_chart.h"

#include "platform/text.h"

#include <algorithm>
#include <map>

using namespace color;

namespace linearization_rules {

namespace {

// Channel positions past the palette's end come round again instead of reading outside it.
const InkCurveColor& paletteEntry(const InkCurveColorPalette& palette, std::size_t index) {
    // The index past the last entry gives entry 0 again. The palette must not be empty, as the
    // remainder would divide by zero.
    return palette[index % palette.size()];
}

InkCurveColor channelColor(const std::string& name, std::size_t channel) {
    // A named channel is coloured by its heading wherever it stands in the list; position counts
    // only for an empty name. The table's indices are used without wrapping, so the opaque palette
    // needs at least 14 entries.
    return name.empty() ? paletteEntry(inkCurveColors(), channel) : inkCurveColors()[quadCurveColorIndex(name)];
}

QuadChartDataSet curveDataSet(const std::vector<double>& curve, std::string label, InkCurveColor color) {
    return {quadCurveEntries(curve), std::move(label), color, 2.0};
}

}  // namespace

std::size_t quadCurveColorIndex(std::string_view channelName) {
    // Keys are stored lower-case and without spaces, the form the heading is brought into before
    // the lookup; a new key in another form would never match.
    static const std::map<std::string, std::size_t, std::less<>> entries = {
        {"#kcurve", 0},  {"#mkcurve", 0}, {"#pkcurve", 0}, {"#ccurve", 1},   {"#mcurve", 2},  {"#ycurve", 3},
        {"#lccurve", 4}, {"#lmcurve", 5}, {"#lkcurve", 6}, {"#llkcurve", 7}, {"#orcurve", 8}, {"#grcurve", 9},
        {"#vcurve", 10}, {"#rcurve", 11}, {"#bcurve", 12}, {"#glcurve", 13},
    };
    std::string key(channelName);
    key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
    const auto found = entries.find(platform::lowercased(key));
    return found == entries.end() ? 0 : found->second;
}

std::vector<QuadChartPoint> quadCurveEntries(const std::vector<double>& curve) {
    std::vector<QuadChartPoint> entries;
    entries.reserve(curve.size());
    for (std::size_t i = 0; i < curve.size(); ++i)
        entries.push_back({static_cast<double>(i) / 2.55, curve[i] / 655.35});
    return entries;
}

std::optional<std::vector<QuadChartDataSet>> quadCurveChartData(const QuadCurveGraphFields& fields) {
    // No curves gives none, whereas curves without any names still give a list, possibly an empty
    // one.
    if (fields.quadCurve.empty()) return std::nullopt;
    std::vector<QuadChartDataSet> sets;
    const std::size_t named = std::min(fields.inkList.size(), fields.quadCurve.size());
    for (std::size_t c = 0; c < named; ++c) {
        sets.push_back(curveDataSet(fields.quadCurve[c], fields.inkList[c], channelColor(fields.inkList[c], c)));
    }
    if (fields.showOGCurves) {
        for (std::size_t c = 0; c < fields.ogQuadCurve.size(); ++c) {
            // Coloured by position even when the channel's opaque line took its colour from the
            // heading, and not limited to the named channels.
            sets.push_back(curveDataSet(fields.ogQuadCurve[c], "", paletteEntry(translucentInkCurveColors(), c)));
        }
    }
    if (fields.showTotalInkLoad) {
        QuadChartDataSet total{{}, "Total", inkCurveColors()[0], 1.0};
        total.entries.reserve(fields.totalInkLoad.size());
        for (std::size_t i = 0; i < fields.totalInkLoad.size(); ++i) {
            // Only x is scaled here; quadCurveEntries would divide the percentages by 655.35 as
            // well.
            total.entries.push_back({static_cast<double>(i) / 2.55, fields.totalInkLoad[i]});
        }
        sets.push_back(std::move(total));
    }
    return sets;
}

std::vector<QuadChartDataSet> acQuadCurveChartData(const QuadCurveGraphFields& fields) {
    std::vector<QuadChartDataSet> sets;
    for (std::size_t c = 0; c < fields.quadCurve.size(); ++c) {
        // inkList may be shorter than quadCurve; the missing names become empty, so every curve
        // still gets a line.
        const std::string name = c < fields.inkList.size() ? fields.inkList[c] : std::string();
        sets.push_back(curveDataSet(fields.quadCurve[c], name, channelColor(name, c)));
    }
    return sets;
}

}  // namespace linearization_rules
