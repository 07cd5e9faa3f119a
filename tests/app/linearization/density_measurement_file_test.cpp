/*
 * Feeds density readings as text through line splitting and processing, then checks the Lab lists,
 * located samples and refusal that come out. Each density turns into a neutral L*, and repeated
 * runs of a 21-step wedge are averaged step by step unless the usage asks for the raw list. One
 * unusable reading empties the result lists and leaves a line number with a reason. The cases
 * share two builders, one that loads and processes a text and one that writes a synthetic wedge.
 */
#include "shared/measurement/density_measurement_file.h"
#include "app/linearization/measurement_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace documents;
using namespace linearization;
using namespace measurement;

namespace {

// The file's lines as the loading leaves them.
DensityMeasurementFile read(const std::string& text, MeasurementDataUsage usage = MeasurementDataUsage::Correction) {
    // The result lists are checked only after processMeasurements has run, so a test that builds
    // its own file must call it too.
    DensityMeasurementFile file(MeasurementText::lines(text, false), usage);
    file.processMeasurements();
    return file;
}

std::vector<double> lightness(const std::vector<CIELab>& labs) {
    std::vector<double> values;
    for (const auto& lab : labs) values.push_back(lab.L);
    return values;
}

// Writes the runs one after another, so step k of the second run stands `steps` lines after step k
// of the first. The 0.002 offset makes the runs differ, so averaging can be told from keeping one
// run: step 0 reads 0.050 and 0.052, mean 0.051.
std::string wedge(int steps, int runs) {
    std::string text = "Density\n";
    for (int run = 0; run < runs; ++run)
        for (int k = 0; k < steps; ++k) text += std::to_string(0.05 + 0.1 * k + 0.002 * run) + "\n";
    return text;
}

TEST(DensityMeasurementFile, DensitiesBecomeNeutralLightness) {
    const auto file = read("Density\n0\n1\n2\n3\n-0.001\n");
    ASSERT_EQ(file.averagedMeasurements.size(), 5u);
    const auto L = lightness(file.averagedMeasurements);
    // Density 0 reflects everything, hence exactly 100. Density 1 is a reflectance of 0.1, and 116
    // · ∛0.1 − 16 = 37.84. Density 3 falls on the straight part of the L* formula near black,
    // about 903.3 · 0.001 = 0.90.
    EXPECT_DOUBLE_EQ(L[0], 100.0);
    EXPECT_NEAR(L[1], 37.84, 0.01);
    EXPECT_NEAR(L[2], 8.99, 0.01);
    EXPECT_NEAR(L[3], 0.90, 0.01);
    // A slightly negative density lands just above 100 and is kept as it is, not clamped; readings
    // up to L* 101 are accepted.
    EXPECT_GT(L[4], 100.0);
    for (const auto& lab : file.averagedMeasurements) {
        EXPECT_EQ(lab.a, 0.0);
        EXPECT_EQ(lab.b, 0.0);
    }
}

TEST(DensityMeasurementFile, OneReadPerStepIsNotAveraged) {
    const auto file = read(wedge(21, 1));
    EXPECT_EQ(file.samplesPerStep, 1);
    EXPECT_EQ(file.measuredLab.size(), 21u);
    EXPECT_EQ(file.averagedMeasurements, file.measuredLab);
    ASSERT_EQ(file.allLocatedSamples.size(), 21u);
    EXPECT_EQ(file.allLocatedSamples[20].readIndex, 20);
    EXPECT_EQ(file.allLocatedSamples[20].sampleName, "");
}

TEST(DensityMeasurementFile, TwoRunsOfATwentyOneStepWedgeAreAveraged) {
    const auto file = read(wedge(21, 2));
    EXPECT_EQ(file.samplesPerStep, 2);
    ASSERT_EQ(file.averagedMeasurements.size(), 21u);
    // After averaging, measuredLab holds the 21 means as well, so the 42 single readings are no
    // longer found there.
    EXPECT_EQ(file.measuredLab, file.averagedMeasurements);
    EXPECT_NEAR(file.averagedMeasurements[0].L, convertDensityToLab(0.051), 0.01);
    EXPECT_EQ(file.allLocatedSamples.size(), 21u);
}

TEST(DensityMeasurementFile, SkipsBlankAndHeaderLinesOnly) {
    // A decimal comma, a tab followed by a note and surrounding spaces are all accepted: three
    // readings remain from the six lines.
    const auto file = read("Density\n0,35\n\nDENSITY again\n0.5\tnote\n 0.7 \n");
    EXPECT_THAT(lightness(file.measuredLab),
                testing::ElementsAre(convertDensityToLab(0.35), convertDensityToLab(0.5), convertDensityToLab(0.7)));
}

TEST(DensityMeasurementFile, ADensityThatCannotBeTrustedRefusesTheList) {
    const struct {
        std::string line;
        std::string reason;
    } cases[] = {
        {"1,234.5", "the reading \u201C1,234.5\u201D is not a number"},
        {"n/a", "the reading \u201Cn/a\u201D is not a number"},
        {"0 .7", "the reading \u201C0 .7\u201D is not a number"},
        {"nan", "the reading \u201Cnan\u201D is not a number"},
        {"inf", "the reading \u201Cinf\u201D is not a number"},
        {"787", "the density \u201C787\u201D is beyond what a print can reach (densities up to 4.0 are accepted)"},
        {"1e308", "the density \u201C1e308\u201D is beyond what a print can reach (densities up to 4.0 are accepted)"},
        {"-0.1", "the reading -0.1 (a density: L* 109.3) is not a possible L* value (L* runs from 0 to 100; readings "
                 "from -1 to 101 are accepted)"},
    };
    for (const auto& c : cases) {
        const auto file = read("Density\n0.1\n" + c.line + "\n0.5\n");
        EXPECT_EQ(file.refusal, (ReadingRefusal{3, c.reason})) << c.line;
        EXPECT_TRUE(file.measuredLab.empty()) << c.line;
        EXPECT_TRUE(file.averagedMeasurements.empty()) << c.line;
    }
}

TEST(DensityMeasurementFile, UsagesDecideWhatIsRead) {
    const std::string text = wedge(21, 2);
    // These usages keep both runs apart, 2 · 21 = 42 entries, although the same text is averaged
    // to 21 under Correction.
    for (const auto usage : {MeasurementDataUsage::Partitioning, MeasurementDataUsage::v3MultiChannelLinearization,
                             MeasurementDataUsage::v3Encoded}) {
        const auto file = read(text, usage);
        EXPECT_EQ(file.measuredLab.size(), 42u);
        EXPECT_EQ(file.averagedMeasurements.size(), 42u);
        EXPECT_EQ(file.allLocatedSamples.size(), 42u);
    }
    EXPECT_EQ(read(text, MeasurementDataUsage::PellorDN86x3).averagedMeasurements.size(), 21u);
    // Here the text is valid but the usage takes no densities, so the lists stay empty.
    for (const auto usage : {MeasurementDataUsage::TransmissiveCorrection, MeasurementDataUsage::ICCProfiling}) {
        const auto file = read(text, usage);
        EXPECT_TRUE(file.measuredLab.empty());
        EXPECT_TRUE(file.averagedMeasurements.empty());
        EXPECT_TRUE(file.allLocatedSamples.empty());
    }
}

TEST(DensityMeasurementFile, NoReadingGivesNothing) {
    EXPECT_TRUE(read("Density\n").averagedMeasurements.empty());
    EXPECT_TRUE(read("").averagedMeasurements.empty());
    // Even a good density leaves deviceSamples empty; a density list brings no device values with
    // it.
    EXPECT_FALSE(read("Density\n0.1").deviceSamples.size());
}

}  // namespace
