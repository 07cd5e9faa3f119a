// The chart data of the quad curve graphs, without a display: one line per ink channel of a .quad curve set,
// coloured by the channel's heading line, optionally the channels' original curves translucent and a total
// ink-load line. QuadCurveGraph (quad_curve_graph.h) turns the data sets into chart series.
#pragma once

#include "app/color/ink_curve_colors.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linearization_rules {

struct QuadChartPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const QuadChartPoint&, const QuadChartPoint&) = default;
};

// One line of the chart: its entries, label, colour and width (no markers, no value labels).
struct QuadChartDataSet {
    std::vector<QuadChartPoint> entries;
    std::string label;
    color::InkCurveColor color;
    double lineWidth = 2.0;
};

// What a quad curve graph shows. Curve values run 0 to 65535, usually 256 per channel; the total ink load is
// already in percent.
struct QuadCurveGraphFields {
    std::vector<std::vector<double>> quadCurve;  // the curve of each ink channel
    std::vector<std::string> inkList;            // each channel's heading line ("# K Curve")
    std::vector<double> totalInkLoad;
    bool showTotalInkLoad = false;
    bool showOGCurves = false;
    std::vector<std::vector<double>> ogQuadCurve;  // each channel's curve as loaded
};

// The opaque palette entry of a channel heading: every space removed and lower-cased, the "#" kept, so
// "# K Curve" is "#kcurve" (black) and "# C Curve" "#ccurve" (cyan); a heading without its hash, or one not in
// the table, is black.
std::size_t quadCurveColorIndex(std::string_view channelName);

// Entries (i / 2.55, value / 655.35) for the values of a curve: 256 values span x 0 to 100 and 65535 reaches y 100.
std::vector<QuadChartPoint> quadCurveEntries(const std::vector<double>& curve);

// The base graph's data: one line per channel that has both a name and a curve (empty names take palette entry
// c), then the original curves by channel position when shown, then the total ink load ("Total", width 1) when
// shown. None when there are no channels: the chart keeps what it shows.
std::optional<std::vector<QuadChartDataSet>> quadCurveChartData(const QuadCurveGraphFields& fields);

// The simpler variant's data: every channel of quadCurve, named from inkList by position where it has a name
// and unnamed otherwise (an unnamed channel takes palette entry c); no originals, no total.
std::vector<QuadChartDataSet> acQuadCurveChartData(const QuadCurveGraphFields& fields);

}  // namespace linearization_rules
