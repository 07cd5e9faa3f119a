/*
 * Feeds the quad curve chart by hand and reads the drawn lines back from it. A test assigns the
 * graph's public fields (ink names, curves, originals, total ink) and then calls updateChart,
 * which is the step that carries them to the chart. The helpers build names and curves of known
 * size and list the chart's series in drawing order, so expectations can go by index. The base
 * graph and its AC variant run through similar cases because they differ over unnamed channels,
 * originals, the legend and an empty curve set.
 */
#include "app/linearization_window/quad_curve_graph.h"

#include "app/curvefiles/quad_data_file.h"
#include "support/screenshot.h"
#include "support/test_support.h"

#include <QChart>
#include <QLegend>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace color;
using namespace linearization_rules;
using namespace linearization_window;

namespace {

// QColor equality compares the stored components, so expected colours are built from fractions:
// 0.1 has no exact 8-bit value (25.5 of 255).
QColor rgb(double r, double g, double b, double a = 1) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Keeps the chart's own series order, on which the index checks rest. The chart owns the series,
// so the pointers are good only while it keeps them; a series that is no line would come back as
// null.
std::vector<QLineSeries*> lines(const QuadCurveGraph& graph) {
    std::vector<QLineSeries*> result;
    for (QAbstractSeries* series : graph.chart()->series()) result.push_back(qobject_cast<QLineSeries*>(series));
    return result;
}

// Each curve has 256 samples rising from 0 to scale / (c + 1), so channels differ in height: with
// the default scale they end at 65535, 32767.5 and 21845.
std::vector<std::vector<double>> ramps(int channels, double scale = 65535) {
    std::vector<std::vector<double>> curves;
    for (int c = 0; c < channels; ++c) {
        std::vector<double> curve;
        for (int i = 0; i < 256; ++i) curve.push_back(scale * i / 255 / (c + 1));
        curves.push_back(curve);
    }
    return curves;
}

// The count must stay between 0 and 6, since the range is cut from a list of six without a check.
std::vector<std::string> names(int count) {
    const std::vector<std::string> all{"# K Curve", "# C Curve", "# M Curve", "# Y Curve", "# LC Curve", "# LM Curve"};
    return {all.begin(), all.begin() + count};
}

// Case and spaces do not matter ("#ccurve" and "# L C Curve" match), but the leading # does: "LC
// Curve" falls back to entry 0, as do unknown and empty headings. MK and PK share entry 0 with K.
TEST(QuadCurveChart, ChannelHeadingsPickTheirPaletteEntry) {
    struct Case {
        const char* heading;
        std::size_t entry;
    };
    for (const Case c : {Case{"# K Curve", 0},   Case{"# C Curve", 1},  Case{"#ccurve", 1},    Case{"# M curve", 2},
                         Case{"# Y Curve", 3},   Case{"# LC Curve", 4}, Case{"# Lm Curve", 5}, Case{"# LK Curve", 6},
                         Case{"# LLK Curve", 7}, Case{"# OR Curve", 8}, Case{"# GR Curve", 9}, Case{"# V Curve", 10},
                         Case{"# R Curve", 11},  Case{"# B Curve", 12}, Case{"#glcurve", 13},  Case{"# MK Curve", 0},
                         Case{"# PK Curve", 0},  Case{"LC Curve", 0},   Case{"# Q Curve", 0},  Case{"", 0},
                         Case{"# L C Curve", 4}}) {
        EXPECT_EQ(quadCurveColorIndex(c.heading), c.entry) << c.heading;
    }
    EXPECT_EQ(QuadCurveGraph::curveColor("# C Curve"), rgb(0.1, 1, 1));
    EXPECT_EQ(QuadCurveGraph::curveColor("#glcurve"), rgb(0.85, 0.85, 0.85));
    EXPECT_EQ(QuadCurveGraph::curveColor("nonsense"), rgb(0, 0, 0));
}

// The number of lines is the smaller of names and channels: 6 names with 4 channels give 4 lines,
// and no names give none. One graph serves all the cases, so lines left over from the case before
// would spoil the count.
TEST(QuadCurveGraph, BaseGraphDrawsOnlyChannelsWithNames) {
    QuadCurveGraph graph;
    struct Case {
        int names;
        int channels;
        std::size_t lines;
    };
    for (const Case c : {Case{4, 6, 4}, Case{6, 4, 4}, Case{0, 3, 0}, Case{6, 6, 6}}) {
        SCOPED_TRACE(testing::Message() << c.names << " names, " << c.channels << " channels");
        graph.inkList = names(c.names);
        graph.quadCurve = ramps(c.channels);
        graph.updateChart();
        const auto series = lines(graph);
        // Stops here on a wrong count, because the loop uses the series index to look up inkList.
        ASSERT_EQ(series.size(), c.lines);
        for (std::size_t i = 0; i < series.size(); ++i) {
            EXPECT_EQ(series[i]->name().toStdString(), graph.inkList[i]);
            EXPECT_EQ(series[i]->pen().color(), QuadCurveGraph::curveColor(graph.inkList[i]));
            EXPECT_EQ(series[i]->pen().widthF(), 2.0);
            EXPECT_FALSE(series[i]->pointsVisible());
            EXPECT_FALSE(series[i]->pointLabelsVisible());
            // One point for each sample of the curve.
            EXPECT_EQ(series[i]->count(), 256);
        }
        EXPECT_FALSE(graph.chart()->legend()->isVisible());
        EXPECT_TRUE(graph.chart()->title().isEmpty());
    }
}

// Three channels, their three originals and the total make seven series: 0 to 2 are the current
// curves, 3 to 5 the originals, 6 the total.
TEST(QuadCurveGraph, OriginalsAreTranslucentByPositionAndTheTotalComesLast) {
    QuadCurveGraph graph;
    graph.inkList = {"# C Curve", "", "# K Curve"};
    graph.quadCurve = ramps(3);
    // A lower scale than the current curves, so a series drawn from the wrong set would show in
    // its height.
    graph.ogQuadCurve = ramps(3, 30000);
    graph.showOGCurves = true;
    graph.totalInkLoad = {0, 10, 55.5};
    graph.showTotalInkLoad = true;
    graph.updateChart();
    const auto series = lines(graph);
    ASSERT_EQ(series.size(), 7u);
    EXPECT_EQ(series[0]->pen().color(), rgb(0.1, 1, 1));
    EXPECT_EQ(series[1]->pen().color(), rgb(0.1, 1, 1));  // an empty name takes its position's colour
    EXPECT_EQ(series[2]->pen().color(), rgb(0, 0, 0));
    // The original of channel 0 is translucent black although the channel itself is cyan.
    EXPECT_EQ(series[3]->pen().color(), rgb(0, 0, 0, 0.625));
    EXPECT_EQ(series[4]->pen().color(), rgb(0.1, 1, 1, 0.625));
    EXPECT_TRUE(series[3]->name().isEmpty());
    // Sample 255 lands at x = 255 / 2.55 = 100, and 30000 of 65535 becomes about 45.8 percent.
    // QPointF compares with a small tolerance, so rounding in the division does no harm.
    EXPECT_EQ(series[3]->at(255), QPointF(100, 30000 / 655.35));
    EXPECT_EQ(series[6]->name(), "Total");
    EXPECT_EQ(series[6]->pen().widthF(), 1.0);
    EXPECT_EQ(series[6]->pen().color(), rgb(0, 0, 0));
    // The total's index is scaled like a curve sample, so index 2 lies at about x = 0.78, while
    // its value is already a percentage and is plotted as it stands.
    EXPECT_EQ(series[6]->at(2), QPointF(2 / 2.55, 55.5));
}

// An empty quadCurve leaves the chart alone even when originals are there to draw. Comparing the
// pointers shows that the very same series objects remain, not equal ones built anew.
TEST(QuadCurveGraph, WithoutChannelsTheChartKeepsWhatItShows) {
    QuadCurveGraph graph;
    graph.inkList = names(2);
    graph.quadCurve = ramps(2);
    graph.updateChart();
    const auto shown = lines(graph);
    graph.quadCurve.clear();
    graph.showOGCurves = true;
    graph.ogQuadCurve = ramps(2);
    graph.updateChart();
    EXPECT_EQ(lines(graph), shown);
}

// Unlike the base graph, the variant draws a channel without a name and leaves the originals out
// even with showOGCurves set, so the line count equals the channel count.
TEST(QuadCurveGraph, VariantDrawsEveryChannelAndKeepsTheLegend) {
    ACQuadCurveGraph graph;
    struct Case {
        int names;
        int channels;
    };
    // With 2 names and 5 channels, the first two go by heading and the rest by position; with 16
    // channels, channel 15 takes entry 15 % 14 = 1.
    for (const Case c : {Case{0, 4}, Case{2, 5}, Case{0, 16}}) {
        SCOPED_TRACE(testing::Message() << c.names << " names, " << c.channels << " channels");
        graph.inkList = names(c.names);
        graph.quadCurve = ramps(c.channels);
        graph.showOGCurves = true;
        graph.ogQuadCurve = ramps(c.channels);
        graph.updateChart();
        const auto series = lines(graph);
        ASSERT_EQ(series.size(), std::size_t(c.channels));
        for (std::size_t i = 0; i < series.size(); ++i) {
            const bool named = i < graph.inkList.size();
            // Unnamed channels take their position's colour; past the palette's 14 entries it comes round.
            const InkCurveColor expected = named ? inkCurveColors()[quadCurveColorIndex(graph.inkList[i])]
                                                 : inkCurveColors()[i % inkCurveColorCount];
            EXPECT_EQ(series[i]->pen().color(), rgb(expected.red, expected.green, expected.blue)) << i;
        }
        EXPECT_TRUE(graph.chart()->legend()->isVisible());
    }
    // Here an empty curve set clears the chart, where the base graph would keep its lines.
    graph.quadCurve.clear();
    graph.updateChart();
    EXPECT_TRUE(lines(graph).empty());
}

TEST(QuadCurveGraph, AxesSpanZeroToHundredWithElevenLabels) {
    QuadCurveGraph graph;
    graph.gridColor = QColor(240, 240, 230);
    graph.inkList = names(1);
    graph.quadCurve = ramps(1);
    graph.updateChart();
    // Eleven ticks from 0 to 100, both ends counted, put the labels 10 apart.
    for (QValueAxis* axis : {graph.xAxis(), graph.leftAxis(), graph.rightAxis()}) {
        EXPECT_EQ(axis->min(), 0);
        EXPECT_EQ(axis->max(), 100);
        EXPECT_EQ(axis->tickCount(), 11);
    }
    EXPECT_EQ(graph.leftAxis()->alignment(), Qt::AlignLeft);
    EXPECT_EQ(graph.rightAxis()->alignment(), Qt::AlignRight);
    // The gridColor field ends up as the background of the plot area.
    EXPECT_EQ(graph.chart()->plotAreaBackgroundBrush().color(), QColor(240, 240, 230));
    EXPECT_TRUE(graph.chart()->isPlotAreaBackgroundVisible());
    EXPECT_EQ(graph.rubberBand(), QChartView::NoRubberBand);
}

TEST(QuadCurveGraph, ScreenshotOfAWarmGrayCurveSet) {
    curvefiles::QuadDataFile quad;
    quad.parseText(testing_support::readText(testing_support::fixture("shared/documents/warm_gray.quad")));
    // The curve array is dereferenced below, so a file that did not parse has to end the test
    // here.
    ASSERT_TRUE(quad.inputQuadCurveArray);
    ASSERT_FALSE(quad.inkList.empty());

    QuadCurveGraph graph;
    graph.setWindowTitle("Quad curves");
    graph.inkList = quad.inkList;
    graph.quadCurve = *quad.inputQuadCurveArray;
    graph.updateChart();
    EXPECT_EQ(lines(graph).size(), std::min(quad.inkList.size(), quad.inputQuadCurveArray->size()));
    graph.resize(graph.sizeHint());
    graph.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
    testing_support::keepScreenshot(graph, "quad-curve-graph");
}

}  // namespace
