/*
 * Checks how repeated Lab readings are reduced to one value per step, by three routes that use
 * different evidence. ReplicateGrouping works from reading order, patch names and lightness and
 * scores how well the result forms a ramp; NeutralReplicateAverager relies on device values, with
 * grid names to separate channels; MeasurementAverager derives its grouping from the reading count
 * and the lightness values. The small builders make lists whose means are known in advance, and
 * several tests put a channel or pass number in `a` to show which readings were merged. The tests
 * share no state beyond these builders, so their order does not matter.
 */
#include "shared/measurement/replicate_averaging.h"

#include "measurement_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace documents;
using namespace measurement;

namespace {

using namespace measurement_testing;

// A ramp of `steps` lightness values from 100 down by `drop` per step.
std::vector<double> ramp(int steps, double drop) {
    std::vector<double> values;
    for (int k = 0; k < steps; ++k) values.push_back(100 - drop * k);
    return values;
}

// Each reading's index is its place in the list, and `a` grows by 0.1 per reading. `names` must be
// empty or at least as long as `lightness`, since it is indexed without a check.
std::vector<LocatedLabSample> located(const std::vector<double>& lightness,
                                      const std::vector<std::string>& names = {}) {
    std::vector<LocatedLabSample> samples;
    for (std::size_t k = 0; k < lightness.size(); ++k)
        samples.emplace_back(names.empty() ? std::string() : names[k], static_cast<std::int64_t>(k),
                             CIELab(lightness[k], 0.1 * static_cast<double>(k), 0));
    return samples;
}

TEST(ReplicateGrouping, DetectStructurePicksTheLargestStepCountWithReplicates) {
    // Divisibility alone does not make replicates: 24 stays 24 single steps although it is even.
    // Where several splits fit, the larger step count wins, so 258 is 129 x 2 and not 86 x 3. A
    // count of 0 still reports one replicate.
    const struct {
        std::int64_t count, steps, reps;
    } cases[] = {{512, 256, 2}, {256, 128, 2}, {258, 129, 2}, {153, 51, 3}, {24, 24, 1},    {42, 21, 2},
                 {22, 11, 2},   {11, 11, 1},   {0, 0, 1},     {1, 1, 1},    {86 * 5, 86, 5}};
    for (const auto& c : cases) {
        const auto structure = ReplicateGrouping::detectStructure(c.count);
        EXPECT_EQ(structure.steps, c.steps) << c.count;
        EXPECT_EQ(structure.reps, c.reps) << c.count;
    }
}

TEST(ReplicateGrouping, AverageGroupedDropsAPartialTail) {
    // Pairs (10, 20) and (30, 50) give 15 and 40; the lone 90 has no partner and is left out. A
    // group size of 0 gives an empty list instead of a division by zero.
    const auto means = ReplicateGrouping::averageGrouped(labsOfLightness({10, 20, 30, 50, 90}), 2);
    EXPECT_EQ(lightnessOf(means), (std::vector<double>{15, 40}));
    EXPECT_TRUE(ReplicateGrouping::averageGrouped(labsOfLightness({1, 2}), 0).empty());
    EXPECT_TRUE(ReplicateGrouping::averageGrouped({}, 3).empty());
}

TEST(ReplicateGrouping, MonotonicScoreFollowsTheRampsOwnDirection) {
    EXPECT_EQ(ReplicateGrouping::monotonicScore(labsOfLightness({90, 50, 10})), 1.0);
    EXPECT_EQ(ReplicateGrouping::monotonicScore(labsOfLightness({10, 50, 90})), 1.0);
    // The ramp falls from 90 to 10 overall. Its changes are +5, -45 and -40, so two of three
    // follow that direction. A list with no overall change, or with no pair to compare, scores 0
    // and not 1.
    EXPECT_EQ(ReplicateGrouping::monotonicScore(labsOfLightness({90, 95, 50, 10})), 2.0 / 3.0);
    EXPECT_EQ(ReplicateGrouping::monotonicScore(labsOfLightness({50, 50})), 0.0);
    EXPECT_EQ(ReplicateGrouping::monotonicScore(labsOfLightness({50})), 0.0);
}

TEST(ReplicateGrouping, CountsWithoutReplicatesAreSortedAndConfident) {
    std::vector<double> values = ramp(24, 4);
    // The swap puts two readings out of order. With 24 readings there is nothing to average, so
    // the result is simply sorted, and the score of 1.0 describes the sorted list, not the file
    // order.
    std::swap(values[3], values[17]);
    const auto detection = ReplicateGrouping::detectAndAverage(located(values));
    EXPECT_EQ(detection.averaged.size(), 24u);
    EXPECT_TRUE(lightToDark(detection.averaged));
    EXPECT_EQ(detection.score, 1.0);
    EXPECT_TRUE(detection.confident);

    const auto none = ReplicateGrouping::detectAndAverage({});
    EXPECT_TRUE(none.averaged.empty());
    EXPECT_TRUE(none.confident);
}

TEST(ReplicateGrouping, TwoPassesOfARampAreRecognised) {
    std::vector<double> values = ramp(21, 4.75);
    const auto secondPass = ramp(21, 4.75);
    // The second pass is 0.5 darker, so reading k belongs with reading k + 21, and the right means
    // lie 0.25 below the ramp: 99.75 at the top and 4.75 at the bottom. Pairing neighbours would
    // mix the 5 that ends the first pass with the 99.5 that starts the second.
    for (double L : secondPass) values.push_back(L - 0.5);
    const auto detection = ReplicateGrouping::detectAndAverage(located(values));
    ASSERT_EQ(detection.averaged.size(), 21u);
    EXPECT_TRUE(detection.confident);
    EXPECT_EQ(detection.score, 1.0);
    EXPECT_DOUBLE_EQ(detection.averaged.front().L, 99.75);
    EXPECT_DOUBLE_EQ(detection.averaged.back().L, 100 - 4.75 * 20 - 0.25);
    EXPECT_TRUE(lightToDark(detection.averaged));
}

TEST(ReplicateGrouping, AdjacentReplicatesWinTiesAgainstLaterGroupings) {
    // Both groupings of this file order score 1.0; the adjacent one is tried first and must be kept.
    std::vector<double> values;
    for (double L : ramp(21, 4)) values.insert(values.end(), {L + 0.5, L - 0.5});
    const auto detection = ReplicateGrouping::detectAndAverage(located(values));
    EXPECT_EQ(detection.score, 1.0);
    for (double& L : values) L = std::round(L);
    // Adjacent pairs average L + 0.5 and L - 0.5 back to L, from 100 down to 20. Pairing reading k
    // with k + 21 also gives a falling ramp, but one from 80 to 40, so this comparison tells which
    // grouping was kept.
    EXPECT_EQ(lightnessOf(detection.averaged), ramp(21, 4));
}

TEST(ReplicateGrouping, ConfidenceFollowsTheThreshold) {
    // Three swapped neighbours leave 17 of 20 changes going the ramp's way in every grouping: a score of 0.85.
    std::vector<double> steps = ramp(21, 5);
    // Swapping steps a and a + 1 turns changes of -5, -5, -5 into -10, +5, -10: one wrong change
    // per swap. The swapped pairs do not touch, so exactly 3 of the 20 changes go the wrong way.
    for (int a : {3, 9, 15}) std::swap(steps[static_cast<std::size_t>(a)], steps[static_cast<std::size_t>(a) + 1]);
    std::vector<double> values;
    for (double L : steps) values.insert(values.end(), {L, L});
    const auto unsure = ReplicateGrouping::detectAndAverage(located(values));
    EXPECT_DOUBLE_EQ(unsure.score, 0.85);
    EXPECT_FALSE(unsure.confident);
    // The second argument replaces the default confidence threshold: the same 0.85 fails the
    // default but passes 0.8.
    EXPECT_TRUE(ReplicateGrouping::detectAndAverage(located(values), 0.8).confident);
}

TEST(ReplicateGrouping, GridNamesOfferRowAndColumnOrders) {
    // Two replicates of an 11-step ramp laid out in columns: A1..A11 hold the steps, B1..B11 repeat them. The file
    // lists the patches column by column (A1, B1, A2, B2 …), so the file order has replicates adjacent too; shuffle
    // the file order so that only the grid orders find the ramp.
    const auto steps = ramp(11, 9);
    std::vector<double> values;
    std::vector<std::string> names;
    for (int k = 10; k >= 0; --k) {  // read from the dark end, row B first, so file order is out of order
        for (const char* row : {"B", "A"}) {
            names.push_back(std::string(row) + std::to_string(k + 1));
            // Row A reads 0.2 high and row B 0.2 low, so only the pair from the same column
            // averages back to its step. Neighbouring steps are 9 apart, far outside the 1e-9
            // tolerance used below.
            values.push_back(steps[static_cast<std::size_t>(k)] + (row[0] == 'A' ? 0.2 : -0.2));
        }
    }
    // Swap some readings in the file so that neither file-order grouping is monotonic.
    std::swap(values[2], values[9]);
    // Names move together with their values, so each patch keeps its own reading and the grid
    // orders are unaffected. Swapping the values alone would damage the ramp in the grid orders as
    // well.
    std::swap(names[2], names[9]);
    std::swap(values[4], values[15]);
    std::swap(names[4], names[15]);
    const auto detection = ReplicateGrouping::detectAndAverage(located(values, names));
    EXPECT_TRUE(detection.confident);
    for (std::size_t k = 0; k < steps.size(); ++k) EXPECT_NEAR(detection.averaged[k].L, steps[k], 1e-9) << k;
}

TEST(ReplicateGrouping, ClusterByLuminanceAveragesSortedRuns) {
    // The readings have no names and come in scrambled order, so lightness is the only thing that
    // can pair them. Sorted, 22 readings make 11 runs of two: 100 and 99 give 99.5, and 1 and 0
    // give 0.5.
    const auto means = ReplicateGrouping::clusterByLuminance(
        located({10, 90, 11, 51, 89, 49, 70, 30, 71, 29, 20, 80, 21, 79, 40, 60, 41, 61, 99, 100, 1, 0}));
    ASSERT_EQ(means.size(), 11u);
    EXPECT_DOUBLE_EQ(means.front().L, 99.5);
    EXPECT_DOUBLE_EQ(means.back().L, 0.5);
    EXPECT_TRUE(lightToDark(means));
}

TEST(ReplicateGrouping, NaNLightnessNeverBreaksTheSort) {
    std::vector<double> values = ramp(42, 2);
    // A plain `<` or `>` on NaN is not a valid ordering for std::sort and makes its behaviour
    // undefined. Both paths have to order the NaN consistently and still return 21 steps from 42
    // readings; only the sizes are checked.
    values[5] = std::numeric_limits<double>::quiet_NaN();
    const auto detection = ReplicateGrouping::detectAndAverage(located(values));
    EXPECT_EQ(detection.averaged.size(), 21u);
    EXPECT_EQ(ReplicateGrouping::clusterByLuminance(located(values)).size(), 21u);
}

TEST(NeutralReplicateAverager, GridKeys) {
    using Key = NeutralReplicateAverager::GridKey;
    // A key is leading letters followed by a decimal number. Text after the number is ignored, as
    // in "AA3x", and letter case is kept. A leading space, missing letters or missing digits give
    // no key. Letters may lie outside ASCII, but digits may not.
    const struct {
        const char* name;
        std::optional<Key> key;
    } cases[] = {
        {"B12", Key{"B", 12}},     {"AA3x", Key{"AA", 3}}, {"a5", Key{"a", 5}},   {"123", std::nullopt},
        {"AB", std::nullopt},      {"", std::nullopt},     {" A1", std::nullopt}, {"\u00C91", Key{"\u00C9", 1}},
        {"A\u0661", std::nullopt},  // an Arabic-Indic one is a number but not a decimal integer here
    };
    for (const auto& c : cases) EXPECT_EQ(NeutralReplicateAverager::gridKey(c.name), c.key) << c.name;
}

TEST(NeutralReplicateAverager, AverageIsPerDeviceValueOrderedByLightness) {
    // Device 0 was printed lightest here (a negative process): the result follows L*, not the device value.
    const std::vector<DeviceLabSample> samples = {{128, {50, 1, 0}}, {0, {90, 0, 0}},   {255, {10, 0, 2}},
                                                  {0, {92, 0, 0}},   {255, {12, 0, 0}}, {128, {52, 3, 0}},
                                                  {128, {51, 2, 0}}, {255, {11, 0, 1}}, {0, {91, 0, 0}}};
    // The readings of a device value are averaged in all three coordinates: device 128 has L 50,
    // 52, 51 and a 1, 3, 2, giving (51, 2, 0).
    const auto means = NeutralReplicateAverager::average(samples);
    ASSERT_EQ(means.size(), 3u);
    EXPECT_EQ(means[0], CIELab(91, 0, 0));
    EXPECT_EQ(means[1], CIELab(51, 2, 0));
    EXPECT_EQ(means[2], CIELab(11, 0, 1));
    EXPECT_TRUE(NeutralReplicateAverager::average({}).empty());
}

TEST(NeutralReplicateAverager, SortedByDeviceKeepsEveryReadingStable) {
    const std::vector<DeviceLabSample> samples = {{0, {5, 0, 0}}, {255, {95, 0, 0}}, {0, {6, 0, 0}}, {128, {50, 0, 0}}};
    // Devices run from high to low, 255, 128, 0, 0, and nothing is averaged. The two readings of
    // device 0 stay in input order, 5 before 6; a sort by lightness would reverse them.
    EXPECT_EQ(lightnessOf(NeutralReplicateAverager::sortedByDevice(samples)), (std::vector<double>{95, 50, 5, 6}));
}

// Lists the full device ramp once per channel, one channel after another. `a` carries the channel
// number, and a higher device value is lighter here: device 255 in channel 0 has L 86.5.
std::vector<DeviceLabSample> channelChart(int channels, const std::vector<std::int64_t>& devices) {
    std::vector<DeviceLabSample> samples;
    for (int c = 0; c < channels; ++c)
        for (std::int64_t device : devices)
            samples.push_back({device, CIELab(10 + static_cast<double>(device) * 0.3 + c, static_cast<double>(c), 0)});
    return samples;
}

TEST(NeutralReplicateAverager, MultiChannelOrderedSplitsRepeatedRamps) {
    const std::vector<std::int64_t> devices = {0, 28, 57, 85, 113, 142, 170, 198, 227, 255};
    const auto samples = channelChart(4, devices);
    // Forty readings over ten distinct device values make four channels. The result is one flat
    // list, channel after channel, each with ten readings from light to dark.
    const auto ordered = NeutralReplicateAverager::multiChannelOrdered(samples, {});
    ASSERT_TRUE(ordered);
    ASSERT_EQ(ordered->size(), 40u);
    for (int c = 0; c < 4; ++c) {
        const std::vector<CIELab> channel(ordered->begin() + c * 10, ordered->begin() + c * 10 + 10);
        EXPECT_TRUE(lightToDark(channel)) << c;
        EXPECT_EQ(channel.front().a, c) << "channel " << c << " keeps its own readings";
    }

    // Three readings over two device values cannot be split into complete ramps, so there is no
    // result.
    EXPECT_FALSE(NeutralReplicateAverager::multiChannelOrdered({{0, {}}, {255, {}}, {0, {}}}, {}));
    const auto thirty = channelChart(1, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                         15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29});
    std::vector<DeviceLabSample> fourValues;
    // Reuses the thirty Labs but cycles the device through 0 to 3. Thirty readings over four
    // values leave a remainder of 2, so the channels would be incomplete.
    for (std::size_t k = 0; k < thirty.size(); ++k)
        fourValues.push_back({static_cast<std::int64_t>(k % 4), thirty[k].lab});
    EXPECT_FALSE(NeutralReplicateAverager::multiChannelOrdered(fourValues, {})) << "30 is not divisible by 4";
    EXPECT_FALSE(NeutralReplicateAverager::multiChannelOrdered(channelChart(1, devices), {})) << "one channel";
}

TEST(NeutralReplicateAverager, ChannelsThatRunDarkFirstAreTurnedRound) {
    // Device 255 is the darkest here, so averaging from high to low device value gives dark first.
    std::vector<DeviceLabSample> samples;
    for (int c = 0; c < 2; ++c)
        for (std::int64_t device : {0, 128, 255})
            samples.push_back({device, CIELab(100 - static_cast<double>(device) * 0.3, c, 0)});
    const auto ordered = NeutralReplicateAverager::multiChannelOrdered(samples, {});
    ASSERT_TRUE(ordered);
    // From high to low device value each channel reads 23.5, 61.6, 100. The turn has to happen
    // within each channel, giving 100, 61.6, 23.5 twice.
    const std::vector<double> expected = {100, 61.6, 23.5, 100, 61.6, 23.5};
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR((*ordered)[k].L, expected[k], 1e-9) << k;
}

TEST(NeutralReplicateAverager, GridRowsDecideTheChannels) {
    // Two channels of 3 device values on a 2 × 3 grid, read column by column (A1, B1, A2 …): rows A and B are the
    // channels. Reading order alone (the first three readings as channel 0) would mix them.
    std::vector<DeviceLabSample> samples;
    std::vector<LocatedLabSample> names;
    const std::int64_t devices[] = {0, 128, 255};
    int index = 0;
    for (int col = 1; col <= 3; ++col)
        for (const char* row : {"A", "B"}) {
            const std::int64_t device = devices[col - 1];
            const double channel = row[0] == 'A' ? 0 : 1;
            samples.push_back({device, CIELab(90 - static_cast<double>(device) * 0.3, channel, 0)});
            // `names` runs parallel to `samples`, with the same index and the same Lab, which
            // links a grid name to its device value. The sample must be pushed first, because its
            // Lab is read back here.
            names.emplace_back(row + std::to_string(col), index++, samples.back().lab);
        }
    const auto ordered = NeutralReplicateAverager::multiChannelOrdered(samples, names);
    ASSERT_TRUE(ordered);
    ASSERT_EQ(ordered->size(), 6u);
    // `a` is 0 for row A and 1 for row B, so three zeros followed by three ones prove that no
    // reading crossed channels. Lightness alone could not show this, as both rows have the same L
    // values.
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ((*ordered)[k].a, k < 3 ? 0 : 1) << k;
    EXPECT_TRUE(lightToDark({ordered->begin(), ordered->begin() + 3}));

    const auto byPosition = NeutralReplicateAverager::multiChannelOrdered(samples, {});
    ASSERT_TRUE(byPosition);
    EXPECT_NE((*byPosition)[0].a, (*byPosition)[1].a) << "without names the first bucket mixes the channels";
}

TEST(NeutralReplicateAverager, RowsOrderByLengthBeforeText) {
    // Rows Z and AA: by length Z comes first, so the readings of Z form channel 0 even though "AA" < "Z".
    std::vector<DeviceLabSample> samples;
    std::vector<LocatedLabSample> names;
    int index = 0;
    for (const char* row : {"AA", "Z"})
        for (int col = 1; col <= 2; ++col) {
            const double channel = row[0] == 'Z' ? 0 : 1;
            samples.push_back({col == 1 ? 0 : 255, CIELab(col == 1 ? 90 : 10, channel, 0)});
            names.emplace_back(row + std::to_string(col), index++, samples.back().lab);
        }
    const auto ordered = NeutralReplicateAverager::multiChannelOrdered(samples, names);
    ASSERT_TRUE(ordered);
    // AA comes first in the file as well as in text order, so only the length rule can put channel
    // 0 first. Each channel has two readings, so index 2 is where AA starts.
    EXPECT_EQ((*ordered)[0].a, 0);
    EXPECT_EQ((*ordered)[2].a, 1);
}

TEST(NeutralReplicateAverager, BucketsAreValidOnlyWithExactlyTheRequiredDevices) {
    const std::set<std::int64_t> required = {0, 255};
    // With no buckets there is nothing to violate, so the check passes; a true result does not
    // mean that any channel was found. Repeats of a required device are fine, but a missing one
    // (255) or an extra one (7) fails the bucket.
    EXPECT_TRUE(NeutralReplicateAverager::bucketsAreValid({}, required));
    EXPECT_TRUE(NeutralReplicateAverager::bucketsAreValid({{{0, {}}, {255, {}}, {0, {}}}}, required));
    EXPECT_FALSE(NeutralReplicateAverager::bucketsAreValid({{{0, {}}}}, required));
    EXPECT_FALSE(NeutralReplicateAverager::bucketsAreValid({{{0, {}}, {255, {}}, {7, {}}}}, required));
}

TEST(MeasurementAverager, StepCountsAndGroupings) {
    // These splits differ from those of detectStructure and the two must not be interchanged: 258
    // is 86 x 3 here but 129 x 2 there, and 256 is 256 single steps here but 128 x 2 there.
    const struct {
        std::size_t count;
        std::int64_t steps, perStep;
    } cases[] = {{42, 21, 2},   {258, 86, 3}, {256, 256, 1}, {128, 128, 1}, {512, 256, 2},
                 {384, 128, 3}, {153, 51, 3}, {202, 101, 2}, {387, 129, 3}, {33, 11, 3}};
    for (const auto& c : cases) {
        std::vector<double> values;
        for (std::size_t k = 0; k < c.count; ++k)
            values.push_back(100 - 100.0 * static_cast<double>(k) / static_cast<double>(c.count));
        const MeasurementAverager averager(2, labsOfLightness(values));
        EXPECT_EQ(averager.targetSize, c.steps) << c.count;
        EXPECT_EQ(averager.samplesPerStep, c.perStep) << c.count;
        EXPECT_EQ(averager.averagedMeasurements.size(), static_cast<std::size_t>(c.steps)) << c.count;
    }
    // Seven readings match no step count. The averager reports this through a targetSize of 0 and
    // an empty list, without throwing.
    const MeasurementAverager none(1, labsOfLightness({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(none.targetSize, 0);
    EXPECT_TRUE(none.averagedMeasurements.empty());
    EXPECT_TRUE(MeasurementAverager(0, {}).averagedMeasurements.empty());
}

TEST(MeasurementAverager, ARepeatedRampIsRegroupedBeforeAveraging) {
    std::vector<CIELab> readings;
    // The first pass reads 1 high with a = 0, the second 1 low with a = 2. Only one reading from
    // each pass averages to L and a = 1; two readings from the same pass would leave a at 0 or 2.
    for (int pass = 0; pass < 2; ++pass)
        for (double L : ramp(21, 5)) readings.emplace_back(L + (pass ? -1 : 1), pass ? 2 : 0, 0);
    const MeasurementAverager averager(2, readings);
    EXPECT_EQ(lightnessOf(averager.averagedMeasurements), ramp(21, 5));
    for (const auto& lab : averager.averagedMeasurements) EXPECT_EQ(lab.a, 1);
}

TEST(MeasurementAverager, AdjacentReplicatesStayTogether) {
    // The middle window holds 50.0 and 50.9: its mean differs from its first value by 0.45, so they count as
    // adjacent replicates and the list is averaged as it stands.
    std::vector<double> values;
    for (double L : ramp(21, 5)) values.insert(values.end(), {L, L + 0.9});
    // Index 20 is the first reading of step 10, 100 - 5 * 10. Both cases in this test depend on
    // the middle window starting here, so a change to the ramp has to fail at this point.
    ASSERT_EQ(values[20], 50.0);
    const MeasurementAverager averager(2, labsOfLightness(values));
    std::vector<double> expected;
    for (double L : ramp(21, 5)) expected.push_back(L + 0.45);
    const auto got = lightnessOf(averager.averagedMeasurements);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], expected[k], 1e-9);

    // A middle window of 50.0 and 51.0 differs by 0.5: not adjacent, so the list is read as a repeated ramp.
    values[21] = 51.0;
    // The mean is now 50.5, exactly 0.5 from the first value, so the limit itself already counts
    // as not adjacent.
    EXPECT_FALSE(MeasurementAverager(2, labsOfLightness(values)).areSamplesSorted(std::vector<double>(values)));
}

TEST(MeasurementAverager, LocalSamplesAdvanceTheReadPosition) {
    // The read position belongs to the averager, not to the list passed in, so the object cannot
    // be const and repeated calls with one list continue where the last stopped. Construction
    // leaves the position at the start. The three values come out as two, then the remaining one,
    // then none.
    MeasurementAverager averager(2, labsOfLightness(ramp(42, 1)));
    const std::vector<double> values = {1, 2, 3};
    EXPECT_EQ(averager.getLocalSamples(values), (std::vector<double>{1, 2}));
    EXPECT_EQ(averager.getLocalSamples(values), (std::vector<double>{3}));
    EXPECT_TRUE(averager.getLocalSamples(values).empty());
}

}  // namespace
