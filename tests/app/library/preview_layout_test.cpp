// The ramp strip and the curve thumbnail: where their parts go (swatch spans, plot area, labels, clamped curve
// points, curve colours and drawing order).
#include "app/library/preview_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace color;
using namespace documents;

namespace {

using library::CurveThumbnailLayout;
using library::PlotPoint;
using library::PlotRect;
namespace RampStripLayout = library::RampStripLayout;

// ------------------------------------------------------------------------------------------------ ramp strip

TEST(RampStripLayout, SpansSwatchesLightestFirstOverTheWidth) {
    const PlotRect bounds{10, 5, 100, 20};
    const auto three = RampStripLayout::swatches({{20, 0, 0}, {80, 0, 0}, {50, 0, 0}}, bounds);
    ASSERT_EQ(three.size(), 3u);
    const double spans[3][2] = {{10, 33}, {43, 34}, {77, 33}};  // 0–33, 33–67, 67–100 from the bounds' origin
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(three[i].rect, (PlotRect{spans[i][0], 5, spans[i][1], 20})) << i;
    }
    // L* 80, 50, 20: the lightest is on the left, the darkest on the right.
    EXPECT_GT(three[0].color.g, three[1].color.g);
    EXPECT_GT(three[1].color.g, three[2].color.g);
    EXPECT_NEAR(RampStripLayout::swatches({{100, 0, 0}}, bounds)[0].color.g, 1.0, 0.002);

    // Equal lightness keeps the given order; a colour outside sRGB stays outside 0..1.
    const auto ties = RampStripLayout::swatches({{50, 60, 0}, {50, -60, 0}, {90, 0, 120}}, bounds);
    EXPECT_GT(ties[1].color.r, ties[2].color.r) << "the red one stays ahead of the green one";
    EXPECT_LT(ties[0].color.b, 0.0) << "yellow beyond sRGB keeps its negative blue";

    // More swatches than points: each at least one point wide, overlapping.
    const auto many = RampStripLayout::swatches(std::vector<CIELab>(200, CIELab(50, 0, 0)), {0, 0, 100, 10});
    ASSERT_EQ(many.size(), 200u);
    for (const auto& swatch : many) EXPECT_GE(swatch.rect.width, 1.0);
    EXPECT_EQ(many[1].rect.x, 1.0);
    EXPECT_EQ(many[2].rect.x, 1.0) << "overlaps its neighbour";

    EXPECT_TRUE(RampStripLayout::swatches({}, bounds).empty());
    EXPECT_EQ(RampStripLayout::outline(bounds), (PlotRect{10.25, 5.25, 99.5, 19.5}));
}

// ------------------------------------------------------------------------------------------------- thumbnail

double fixedWidth(const std::string& text) {
    return 5.0 * static_cast<double>(text.size());
}

TEST(CurveThumbnailLayout, PlacesThePlotAndItsLabels) {
    const PlotRect small{0, 0, 20, 10};
    EXPECT_EQ(CurveThumbnailLayout::plotArea(small), (PlotRect{24, 15, 1, 1}));

    const PlotRect bounds{0, 0, 130, 121};
    const auto empty = CurveThumbnailLayout::make(bounds, {}, {}, {}, fixedWidth);
    EXPECT_FALSE(empty.hasPlot) << "nothing but the frame";
    EXPECT_EQ(empty.frame, (PlotRect{0.25, 0.25, 129.5, 120.5}));
    EXPECT_TRUE(empty.labels.empty() && empty.curves.empty() && empty.grid.empty());

    const auto layout = CurveThumbnailLayout::make(bounds, {0, 100}, {}, {}, fixedWidth);
    ASSERT_TRUE(layout.hasPlot);
    EXPECT_EQ(layout.plot, (PlotRect{24, 15, 100, 100}));
    ASSERT_EQ(layout.grid.size(), 6u);
    EXPECT_EQ(layout.grid[0].from, (PlotPoint{24, 40}));  // horizontal at a quarter
    EXPECT_EQ(layout.grid[0].to, (PlotPoint{124, 40}));
    EXPECT_EQ(layout.grid[1].from, (PlotPoint{49, 15}));  // vertical at a quarter
    EXPECT_EQ(layout.grid[5].to, (PlotPoint{99, 115}));   // vertical at three quarters
    EXPECT_EQ(layout.diagonal.points, (std::vector<PlotPoint>{{24, 15}, {124, 115}}));
    EXPECT_EQ(layout.axes.points, (std::vector<PlotPoint>{{24, 115}, {24, 15}, {124, 15}}));
    ASSERT_EQ(layout.labels.size(), 5u);
    const std::pair<const char*, PlotPoint> labels[] = {
        {"255", {24 - 4 - 15, 109}}, {"0", {24 - 4 - 5, 12}},  {"White", {24, 1}},
        {"Input", {74 - 12.5, 1}},   {"Black", {124 - 25, 1}},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(layout.labels[i].text, labels[i].first);
        EXPECT_EQ(layout.labels[i].origin, labels[i].second) << labels[i].first;
    }
}

TEST(CurveThumbnailLayout, ClampsCurvesAndDrawsQuadCurvesOverACorrection) {
    const PlotRect bounds{0, 0, 130, 121};  // plot 100 × 100 at (24, 15)
    // Only a correction: control text, width 1.5, out-of-range values on the plot's edges.
    const auto correction = CurveThumbnailLayout::make(bounds, {120, 50, -5}, {}, {}, fixedWidth);
    ASSERT_EQ(correction.curves.size(), 1u);
    EXPECT_TRUE(correction.curves[0].controlText);
    EXPECT_EQ(correction.curves[0].lineWidth, 1.5);
    EXPECT_EQ(correction.curves[0].points, (std::vector<PlotPoint>{{24, 115}, {74, 65}, {124, 15}}));
    EXPECT_TRUE(CurveThumbnailLayout::make(bounds, {40}, {}, {}, fixedWidth).curves.empty())
        << "one value draws nothing but the plot";
    EXPECT_TRUE(CurveThumbnailLayout::make(bounds, {40}, {}, {}, fixedWidth).hasPlot);

    // Curves and a correction: only the curves, last first, the first one wider and on top; one-value curves
    // are skipped.
    const std::vector<std::vector<double>> quad{{0, 70000}, {-10, 65535}, {5}};
    const auto curves = CurveThumbnailLayout::make(bounds, {0, 100}, quad, {"K", "LK"}, fixedWidth);
    ASSERT_EQ(curves.curves.size(), 2u);
    EXPECT_EQ(curves.curves[0].points, (std::vector<PlotPoint>{{24, 15}, {124, 115}}));  // curve 1
    EXPECT_EQ(curves.curves[0].lineWidth, 1.0);
    EXPECT_EQ(curves.curves[1].points, (std::vector<PlotPoint>{{24, 15}, {124, 115}}));  // curve 0, clamped
    EXPECT_EQ(curves.curves[1].lineWidth, 1.5);
    EXPECT_FALSE(curves.curves[1].controlText);
    EXPECT_EQ(curves.curves[1].color, inkColorForCurveKey("K"));
    EXPECT_EQ(curves.curves[0].color, inkColorForCurveKey("LK"));

    // A NaN value lies on the bottom edge instead of breaking the path.
    const auto nan = CurveThumbnailLayout::make(bounds, {}, {{std::nan(""), 65535}}, {}, fixedWidth);
    EXPECT_EQ(nan.curves[0].points[0], (PlotPoint{24, 15}));
}

TEST(CurveThumbnailLayout, NamesColourTheFirstCurvesAndThePaletteTheRest) {
    const std::vector<std::string> inks{"K", "C", "M", "Y", "LC Curve", "LM", "LK"};
    for (std::size_t i = 0; i < inks.size(); ++i)
        EXPECT_EQ(CurveThumbnailLayout::curveColor(i, inks), inkColorForCurveKey(inks[i])) << i;
    EXPECT_EQ(CurveThumbnailLayout::curveColor(7, inks), inkCurveColors()[7]);
    EXPECT_EQ(CurveThumbnailLayout::curveColor(8, inks), inkCurveColors()[8]);
    EXPECT_EQ(CurveThumbnailLayout::curveColor(20, {}), inkCurveColors()[13]) << "the last entry past the palette";
    EXPECT_EQ(CurveThumbnailLayout::curveColor(4, inks), inkCurveColors()[4]) << "a light cyan curve";

    const std::vector<std::vector<double>> nine(9, std::vector<double>{0, 100});
    const auto layout = CurveThumbnailLayout::make({0, 0, 130, 121}, {}, nine, inks, fixedWidth);
    ASSERT_EQ(layout.curves.size(), 9u);
    EXPECT_EQ(layout.curves[0].color, inkCurveColors()[8]) << "curve 8 is drawn first";
    EXPECT_EQ(layout.curves[1].color, inkCurveColors()[7]);
}

}  // namespace
