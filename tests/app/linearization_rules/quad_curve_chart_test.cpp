// The curve chart's series on plain numbers: every value plotted in percent of both axes.
#include "app/linearization_rules/quad_curve_chart.h"

#include <gtest/gtest.h>

#include <vector>

using namespace linearization_rules;

namespace {

TEST(QuadCurveChart, ValuesArePlottedInPercentOfBothAxes) {
    std::vector<double> curve(256, 0);
    curve[51] = 32767.5;
    curve[255] = 65535;
    const auto entries = quadCurveEntries(curve);
    ASSERT_EQ(entries.size(), 256u);
    EXPECT_DOUBLE_EQ(entries[51].x, 20);
    EXPECT_DOUBLE_EQ(entries[51].y, 50);
    EXPECT_DOUBLE_EQ(entries[255].x, 100);
    EXPECT_DOUBLE_EQ(entries[255].y, 100);
}

}  // namespace
