/*
 * Checks three operations on sets of curve channels: smoothing, reversing and packing 16-bit
 * values into bytes. The smoothing test compares each channel with a direct call of the moving
 * averager from the sampling header, so it pins how the window is passed on and leaves the
 * averaging itself to that class's own tests. Inputs and window are set as fields before the call,
 * and the result comes back as a return value.
 */
#include "app/linearization/quad_curve_operations.h"

#include "app/linearization/sampling.h"

#include <gtest/gtest.h>

#include <vector>

using namespace linearization;

namespace {

// A bumpy channel long enough for windows up to 129 to reach full width in its middle.
std::vector<double> bumpyChannel(std::size_t n, int seed) {
    std::vector<double> channel(n);
    for (std::size_t i = 0; i < n; ++i) {
        // 7919 leaves 940 when divided by 997, so the remainder drops by 57 a step or jumps by
        // 940. The channel therefore rises by 143 or by 1140, which gives the smoothing kinks to
        // work on.
        channel[i] =
            static_cast<double>(i * 200) + static_cast<double>((i * 7919 + static_cast<std::size_t>(seed)) % 997);
    }
    return channel;
}

struct WindowCase {
    int windowSize;
    int averagerWindow;  // 0: passed through
};

class QuadSmoothingWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(QuadSmoothingWindow, SmoothsEveryChannelWithAQuarterOfTheWindow) {
    QuadSmoothing smoothing;
    // Channels of different lengths, one of them empty, must keep their places in the result.
    smoothing.input = {bumpyChannel(256, 1), bumpyChannel(256, 2), bumpyChannel(40, 3), {}};
    smoothing.windowSize = GetParam().windowSize;
    const QuadCurveSet result = smoothing.smoothChannels();
    ASSERT_EQ(result.size(), smoothing.input.size());
    for (std::size_t c = 0; c < result.size(); ++c) {
        if (GetParam().averagerWindow == 0) {
            EXPECT_EQ(result[c], smoothing.input[c]) << "channel " << c;
        } else {
            EXPECT_EQ(result[c], WeightedMovingAverager().smooth(smoothing.input[c], GetParam().averagerWindow))
                << "channel " << c;
        }
    }
    EXPECT_FALSE(smoothing.output.has_value());  // the caller stores the result
}

// The quarter is a whole-number division: 19 / 4 = 4 and 129 / 4 = 32. Up to 11 it is at most 2
// and the channel passes through; from 12 on it reaches the averager.
INSTANTIATE_TEST_SUITE_P(Windows, QuadSmoothingWindow,
                         ::testing::Values(WindowCase{0, 0}, WindowCase{4, 0}, WindowCase{11, 0}, WindowCase{12, 3},
                                           WindowCase{15, 3}, WindowCase{16, 4}, WindowCase{19, 4}, WindowCase{20, 5},
                                           WindowCase{129, 32}));

TEST(QuadSmoothing, LargeWindowsChangeTheInnerValues) {
    QuadSmoothing smoothing;
    smoothing.input = {bumpyChannel(256, 5)};
    smoothing.windowSize = 129;
    const QuadCurveSet result = smoothing.smoothChannels();
    // Index 128 is far enough from both ends for the full averager window of 32, while the end
    // values stay fixed.
    EXPECT_NE(result[0][128], smoothing.input[0][128]);
    EXPECT_EQ(result[0].front(), smoothing.input[0].front());
    EXPECT_EQ(result[0].back(), smoothing.input[0].back());
}

TEST(QuadSmoothing, EmptyCurveSet) {
    QuadSmoothing smoothing;
    smoothing.windowSize = 64;
    EXPECT_TRUE(smoothing.smoothChannels().empty());
}

TEST(QuadInverting, ReversesEveryChannel) {
    QuadInverting inverting;
    inverting.input = {{0, 10, 30}, {5}, {}, {1, 2}};
    // The values turn round inside each channel and the channels keep their order, so reversing
    // twice gives the input back.
    const QuadCurveSet reversed = inverting.reversedChannels(inverting.input);
    EXPECT_EQ(reversed, (QuadCurveSet{{30, 10, 0}, {5}, {}, {2, 1}}));
    EXPECT_EQ(inverting.reversedChannels(reversed), inverting.input);
    EXPECT_TRUE(inverting.reversedChannels({}).empty());
}

TEST(BigEndianBytes, HighByteFirst) {
    // Each value takes two bytes, even when its high byte is zero.
    EXPECT_EQ(bigEndianBytes({0x1234, 0x00FF}), (std::vector<std::uint8_t>{0x12, 0x34, 0x00, 0xFF}));
    EXPECT_EQ(bigEndianBytes({0xFFFF, 0x0000, 0x8001}),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0x00, 0x00, 0x80, 0x01}));
    EXPECT_TRUE(bigEndianBytes({}).empty());
}

}  // namespace
