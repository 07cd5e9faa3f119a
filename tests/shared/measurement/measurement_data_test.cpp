/*
 * Exercises MeasurementData, which holds a file's lines, the readings taken from them and their
 * averages. The first tests cover what construction sets up and the helpers that count, split and
 * number readings. The later ones cover readings that wait for a chart reference: applyReference
 * averages them by device value and clears the flag that asks for a reference, while
 * averageWithoutReference works from lightness alone and leaves the flag set.
 */
#include "shared/measurement/measurement_data.h"

#include "measurement_test_support.h"

#include <gtest/gtest.h>

using namespace documents;
using namespace measurement;

namespace {

using namespace measurement_testing;

// Only the number of readings matters to getAveragedSampleNum here, so all of them are the same
// gray and no lines are parsed.
MeasurementData withReadings(std::size_t count) {
    MeasurementData data({}, MeasurementDataUsage::Correction);
    data.measuredLab.assign(count, CIELab(50, 0, 0));
    return data;
}

// The answer is the number of readings per step for a known total: 258 gives 2 and so 129 steps,
// 153 gives 3 and so 51 steps. Divisibility alone does not decide, as 384 is a multiple of 128 and
// still gives 1. A total such as 7 counts as one reading per step, and no readings give 0.
TEST(MeasurementData, AveragedSampleNumFollowsTheDivisorTable) {
    const struct {
        std::size_t count;
        std::int64_t perStep;
    } cases[] = {{512, 2}, {256, 1}, {258, 2}, {384, 1}, {202, 2}, {172, 2}, {153, 3},
                 {63, 3},  {33, 3},  {7, 1},   {0, 0},   {128, 1}, {22, 2},  {21, 1}};
    for (const auto& c : cases) EXPECT_EQ(withReadings(c.count).getAveragedSampleNum(), c.perStep) << c.count;
}

// forLinearization is derived from the usage at construction. Three usages set it, and the
// multi-channel linearization is not one of them despite its name.
TEST(MeasurementData, UsageSaysWhatFeedsALinearization) {
    const struct {
        MeasurementDataUsage usage;
        bool forLinearization;
    } cases[] = {{MeasurementDataUsage::Partitioning, false},
                 {MeasurementDataUsage::Correction, true},
                 {MeasurementDataUsage::v3MultiChannelLinearization, false},
                 {MeasurementDataUsage::v3Encoded, false},
                 {MeasurementDataUsage::TransmissiveCorrection, true},
                 {MeasurementDataUsage::ICCProfiling, false},
                 {MeasurementDataUsage::PellorDN86x3, true}};
    for (const auto& c : cases) {
        const MeasurementData data({"x"}, c.usage);
        EXPECT_EQ(data.forLinearization, c.forLinearization) << static_cast<int>(c.usage);
        EXPECT_EQ(data.usage, c.usage);
    }
}

TEST(MeasurementData, StartsEmptyAndSplitsEveryLineAtTabs) {
    const MeasurementData data({"a\t\tb", "", "plain", "\t"}, MeasurementDataUsage::Correction);
    EXPECT_EQ(data.rawData, (std::vector<std::string>{"a\t\tb", "", "plain", "\t"}));
    // Empty pieces are kept, so the column positions hold: two tabs in a row leave an empty middle
    // cell, a lone tab gives two cells, and an empty line still gives a row with one cell. Each
    // row therefore has the same index as its line in rawData.
    EXPECT_EQ(data.rawStringMeasurement2DArray, (MeasurementRows{{"a", "", "b"}, {""}, {"plain"}, {"", ""}}));
    EXPECT_EQ(data.samplesPerStep, 1);
    EXPECT_EQ(data.labLIndex, 0);
    EXPECT_TRUE(data.measuredLab.empty());
    EXPECT_TRUE(data.averagedMeasurements.empty());
    EXPECT_FALSE(data.requiresReferenceSelection);
    EXPECT_FALSE(data.pendingLocatedSamples);
}

TEST(MeasurementData, LocatedSamplesAndChannels) {
    const MeasurementData data({}, MeasurementDataUsage::Correction);
    const std::vector<CIELab> labs = {{90, 1, 2}, {40, -1, -2}};
    const auto located = data.makeLocatedSamples(labs);
    // The samples are numbered by their position in the list, from 0, and the colours are passed
    // on unchanged.
    EXPECT_EQ(located, (std::vector<LocatedLabSample>{{"", 0, labs[0]}, {"", 1, labs[1]}}));
    const auto channels = data.separateLab(labs);
    EXPECT_EQ(channels[0], (std::vector<double>{90, 40}));
    EXPECT_EQ(channels[1], (std::vector<double>{1, -1}));
    EXPECT_EQ(channels[2], (std::vector<double>{2, -2}));
    for (const auto& channel : data.separateLab({})) EXPECT_TRUE(channel.empty());
}

// A reading waiting for a chart reference: patches named P1…P6, two replicates of three tones.
MeasurementData waitingForReference() {
    MeasurementData data({}, MeasurementDataUsage::Correction);
    // A recognizable old result, so the tests can tell whether a call replaced or emptied it.
    data.averagedMeasurements = {CIELab(1, 0, 0)};
    data.requiresReferenceSelection = true;
    data.pendingLocatedSamples =
        std::vector<LocatedLabSample>{{"P1", 0, {90, 0, 0}}, {"P2", 1, {50, 0, 0}}, {"P3", 2, {10, 0, 0}},
                                      {"P4", 3, {92, 0, 0}}, {"P5", 4, {52, 0, 0}}, {"P6", 5, {12, 0, 0}}};
    return data;
}

TEST(MeasurementData, ApplyReferenceAveragesByTheDeviceValuesOfTheNames) {
    auto data = waitingForReference();
    // P1 and P4 share device value 0 and average to (90 + 92) / 2 = 91; P2 and P5 share 128 and
    // give 51. P6 has no device value and is left out, so P3 stays at 10 instead of becoming 11. X
    // names no reading and adds nothing.
    const auto result = data.applyReference({{"P1", 0}, {"P2", 128}, {"P3", 255}, {"P4", 0}, {"P5", 128}, {"X", 7}});
    EXPECT_EQ(lightnessOf(result), (std::vector<double>{91, 51, 10}));
    EXPECT_EQ(data.averagedMeasurements, result);
    EXPECT_FALSE(data.requiresReferenceSelection);
    EXPECT_TRUE(data.pendingLocatedSamples) << "the pending readings stay for another choice";
}

// No patch finds a device value, so there is nothing to average. The old result is emptied rather
// than kept, and the flag is cleared because a reference has been applied.
TEST(MeasurementData, ApplyReferenceWithAnEmptyMapEmptiesTheResult) {
    auto data = waitingForReference();
    EXPECT_TRUE(data.applyReference({}).empty());
    EXPECT_TRUE(data.averagedMeasurements.empty());
    EXPECT_FALSE(data.requiresReferenceSelection);
}

TEST(MeasurementData, AverageWithoutReferenceClustersByLightnessAndKeepsTheFlag) {
    auto data = waitingForReference();
    // Readings 2 L* apart are not merged, so the six stay six steps, sorted from light to dark,
    // where the reference above would have paired them.
    EXPECT_EQ(lightnessOf(data.averageWithoutReference()), lightnessOf(labsOfLightness({92, 90, 52, 50, 12, 10})));
    EXPECT_TRUE(data.requiresReferenceSelection);
}

// With no pending readings both calls hand back the existing averages. applyReference then leaves
// the flag set too, unlike a call that had readings to work on.
TEST(MeasurementData, ReferenceStepsWithoutPendingReadingsChangeNothing) {
    MeasurementData data({}, MeasurementDataUsage::Correction);
    data.averagedMeasurements = {CIELab(70, 1, 1)};
    data.requiresReferenceSelection = true;
    EXPECT_EQ(data.applyReference({{"A1", 3}}), data.averagedMeasurements);
    EXPECT_EQ(data.averageWithoutReference(), (std::vector<CIELab>{CIELab(70, 1, 1)}));
    EXPECT_TRUE(data.requiresReferenceSelection);
}

}  // namespace
