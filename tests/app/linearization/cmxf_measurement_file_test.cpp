/*
 * Checks the reading of CxF3 measurement XML, from raw text to patches, Lab values and averaged
 * replicates. Small builders nest into one another, spectrum into object into document, and the
 * fixture's read passes the text through the line splitter and processMeasurements; tests of the
 * parsing rules alone call parsePatches directly. The conversion from spectrum to Lab is a shared
 * static hook that the fixture sets before each test and puts back afterwards, since without it no
 * measurements come out. A log capture in the fixture lets tests check which measurement condition
 * was chosen.
 */
#include "shared/measurement/cmxf_measurement_file.h"
#include "app/linearization/measurement_text.h"

#include "app/color/color_values.h"
#include "platform/system_log.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace color;
using namespace documents;
using namespace linearization;
using namespace measurement;

using testing::ElementsAre;

namespace {

CIELab labFromSpectrum(const std::vector<double>& reflectance, int startWavelength) {
    const CIEXYZ xyz = CIEXYZ::fromReflectance(reflectance, startWavelength);
    return labFromXYZ(xyz.x, xyz.y, xyz.z);
}

// The application installs the colour library's conversion at start-up; the tests do the same.
class CMXFTest : public testing::Test {
protected:
    // The setter returns the hook it replaces and the destructor restores it, so a test may
    // install another one, even null, without affecting the next test.
    CMXFTest() { previous = CMXFMeasurementFile::setSpectralConversion(labFromSpectrum); }
    ~CMXFTest() override { CMXFMeasurementFile::setSpectralConversion(previous); }

    static CMXFMeasurementFile read(const std::string& xml,
                                    MeasurementDataUsage usage = MeasurementDataUsage::Correction) {
        CMXFMeasurementFile file(MeasurementText::lines(xml, false), usage);
        file.processMeasurements();
        return file;
    }

    CMXFMeasurementFile::SpectralConversion previous = nullptr;
    platform::SystemLogCapture log;
};

// The 36 default bands at 10 nm reach from 380 to 730 nm. std::to_string writes six decimals,
// enough for a value such as 0.3 to parse back to the same double, which the exact comparisons
// below rely on.
std::string spectrum(double value, int count = 36) {
    std::string text;
    for (int k = 0; k < count; ++k) text += (k ? " " : "") + std::to_string(value);
    return text;
}

std::string object(const std::string& type, int row, int column, const std::string& values,
                   const std::string& startWL = "") {
    return "<Object ObjectType=\"" + type +
           "\" Name=\"p\"><TagCollection Name=\"Location\"><Tag Name=\"Row\" Value=\"" + std::to_string(row) +
           "\"/><Tag Name=\"Column\" Value=\"" + std::to_string(column) +
           "\"/></TagCollection><ColorValues><ReflectanceSpectrum" +
           (startWL.empty() ? "" : " StartWL=\"" + startWL + "\"") + ">" + values +
           "</ReflectanceSpectrum></ColorValues></Object>\n";
}

std::string document(const std::string& objects) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CxF xmlns=\"http://colorexchangeformat.com/CxF3-core\">"
           "<Resources><ObjectCollection>\n" +
           objects + "</ObjectCollection></Resources></CxF>\n";
}

TEST_F(CMXFTest, PerfectReflectorIsPaperWhite) {
    const auto file = read(
        document(object("M0_Measurement", 1, 1, spectrum(1.0)) + object("M0_Measurement", 1, 2, spectrum(1.0), "400")));
    ASSERT_EQ(file.measuredLab.size(), 2u);
    EXPECT_NEAR(file.measuredLab[0].L, 100.0, 1e-6);
    EXPECT_NEAR(file.measuredLab[0].a, 0.0, 0.2);  // the 10 nm tables against the fixed D50 white
    EXPECT_NEAR(file.measuredLab[0].b, 0.0, 0.2);
    EXPECT_EQ(file.measuredLab[1], labFromSpectrum(std::vector<double>(36, 1.0), 400));
    EXPECT_THAT(log.messages(), testing::Contains("CMXF: Parsed 2 patches from M0_Measurement condition"));
}

// Preference goes by condition and not by position: M2 comes first in the text, yet both M1
// patches are kept and M2 is dropped. Objects with another type, or with none, are passed over.
TEST_F(CMXFTest, KeepsTheFirstPreferredConditionOnly) {
    const auto patches =
        document(object("M2_Measurement", 1, 1, spectrum(0.2)) + object("M1_Measurement", 1, 1, spectrum(0.5)) +
                 object("Other", 1, 1, spectrum(0.9)) + "<Object><ReflectanceSpectrum>" + spectrum(0.8) +
                 "</ReflectanceSpectrum></Object>" + object("M1_Measurement", 1, 2, spectrum(0.6)));
    const auto file = read(patches);
    ASSERT_EQ(file.measuredLab.size(), 2u);
    EXPECT_EQ(file.measuredLab[0], labFromSpectrum(std::vector<double>(36, 0.5), 380));
    EXPECT_EQ(file.measuredLab[1], labFromSpectrum(std::vector<double>(36, 0.6), 380));
    EXPECT_THAT(log.messages(), testing::Contains("CMXF: Parsed 2 patches from M1_Measurement condition"));
}

TEST_F(CMXFTest, OrdersByRowThenColumnStably) {
    // Row 2 comes first in the text but last in the result. The two patches at row 1, column 5
    // share a position, so they must keep their text order, 0.2 before 0.3.
    const auto file =
        read(document(object("M0_Measurement", 2, 1, spectrum(0.1)) + object("M0_Measurement", 1, 5, spectrum(0.2)) +
                      object("M0_Measurement", 1, 5, spectrum(0.3))));
    EXPECT_THAT(file.measuredLab, ElementsAre(labFromSpectrum(std::vector<double>(36, 0.2), 380),
                                              labFromSpectrum(std::vector<double>(36, 0.3), 380),
                                              labFromSpectrum(std::vector<double>(36, 0.1), 380)));
}

// Elements and attributes are matched by the part after the colon, even when the prefix is not
// declared. Missing entries fall back to row 0, column 0 and a start of 380.
TEST_F(CMXFTest, PrefixedNamesMatch) {
    const std::string xml =
        "<cc:CxF xmlns:cc=\"urn:x\"><cc:Object cc:ObjectType=\"M1_Measurement\"><cc:TagCollection Name=\"Location\">"
        "<cc:Tag Name=\"Row\" Value=\"3\"/></cc:TagCollection><cc:ReflectanceSpectrum StartWL=\"390\">0.5 0.5"
        "</cc:ReflectanceSpectrum></cc:Object><unbound:Object "
        "ObjectType=\"M1_Measurement\"><unbound:ReflectanceSpectrum>"
        "0.25</unbound:ReflectanceSpectrum></unbound:Object></cc:CxF>";
    const auto patches = CMXFMeasurementFile::parsePatches(xml);
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0], (CMXFMeasurementFile::CMXFPatch{"M1_Measurement", 3, 0, 390, {0.5, 0.5}}));
    EXPECT_EQ(patches[1], (CMXFMeasurementFile::CMXFPatch{"M1_Measurement", 0, 0, 380, {0.25}}));
}

TEST_F(CMXFTest, SpectrumTextRules) {
    // Values are split at spaces alone, and a piece that isn't wholly a number is dropped. So 0.3
    // and 0.4 joined by a tab are one bad piece, as are 0.5 and 0.6 joined by a newline; with x
    // gone too, 0.1, 0.2 and 1e-1 remain. An object whose spectrum is missing or holds no number
    // yields no patch.
    const auto patches = CMXFMeasurementFile::parsePatches(
        "<r><Object ObjectType=\"M0_Measurement\"><ReflectanceSpectrum>\n  0.1  0.2 x 0.3\t0.4 0.5\n0.6 1e-1 \n"
        "</ReflectanceSpectrum></Object>"
        "<Object ObjectType=\"M0_Measurement\"><ReflectanceSpectrum>none</ReflectanceSpectrum></Object>"
        "<Object ObjectType=\"M0_Measurement\"></Object></r>");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_THAT(patches[0].reflectance, ElementsAre(0.1, 0.2, 0.1));
}

TEST_F(CMXFTest, MalformedPositionsAndStartKeepThePreviousValue) {
    // Row stays 4 because 4.5 isn't an integer, the 20-digit number overflows and the 9 sits
    // outside a TagCollection. Column refuses the 2 for its leading space, takes +7 and ignores
    // the 8, since the collection name must match Location in case too. A start of 410nm is
    // refused whole, not read as 410.
    const auto patches = CMXFMeasurementFile::parsePatches(
        "<r><Object ObjectType=\"M0_Measurement\"><TagCollection Name=\"Location\"><Tag Name=\"Row\" Value=\"4\"/>"
        "<Tag Name=\"Row\" Value=\"4.5\"/><Tag Name=\"Column\" Value=\" 2\"/><Tag Name=\"Column\" Value=\"+7\"/>"
        "<Tag Name=\"Row\" Value=\"99999999999999999999\"/></TagCollection><Tag Name=\"Row\" Value=\"9\"/>"
        "<TagCollection Name=\"location\"><Tag Name=\"Column\" Value=\"8\"/></TagCollection>"
        "<ReflectanceSpectrum StartWL=\"400\">0.5</ReflectanceSpectrum>"
        "<ReflectanceSpectrum StartWL=\"410nm\">0.5</ReflectanceSpectrum></Object></r>");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].row, 4);
    EXPECT_EQ(patches[0].column, 7);
    EXPECT_EQ(patches[0].startWL, 400);
}

TEST_F(CMXFTest, PatchesClosedBeforeASyntaxErrorAreKept) {
    const std::string whole =
        document(object("M0_Measurement", 1, 1, spectrum(0.5)) + object("M0_Measurement", 1, 2, spectrum(0.4)));
    // The cut falls ten characters before the second closing Object tag, inside the closing
    // ColorValues tag. The second spectrum is complete by then, but a patch counts only once its
    // Object closes, so one remains.
    const std::string truncated = whole.substr(0, whole.find("</Object>", whole.find("</Object>") + 1) - 10);
    EXPECT_EQ(read(truncated).measuredLab.size(), 1u);
    EXPECT_EQ(read(document(object("M0_Measurement", 1, 1, spectrum(0.5))) + "<oops").measuredLab.size(), 1u);
    EXPECT_EQ(read("<r><Object ObjectType=\"M0_Measurement\"><ReflectanceSpectrum>0.5</Refl").measuredLab.size(), 0u);
}

TEST_F(CMXFTest, EntityDeclarationsEndTheReadWithoutExpansion) {
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY a \"aaaaaaaaaa\">\n";
    // Each entity from b to k refers ten times to the one before it. With 10 characters in a, full
    // expansion of k would give 10^11 characters, so the read has to end at the declarations.
    for (char c = 'b'; c <= 'k'; ++c) {
        std::string references;
        for (int k = 0; k < 10; ++k) references += std::string("&") + static_cast<char>(c - 1) + ";";
        bomb += std::string("<!ENTITY ") + c + " \"" + references + "\">\n";
    }
    bomb += "]>\n<r><Object ObjectType=\"M0_Measurement\"><ReflectanceSpectrum>&k;</ReflectanceSpectrum></Object></r>";
    EXPECT_TRUE(CMXFMeasurementFile::parsePatches(bomb).empty());
    // External entities are never fetched either.
    EXPECT_TRUE(CMXFMeasurementFile::parsePatches("<!DOCTYPE r SYSTEM \"/etc/passwd\"><r>&x;</r>").empty());
}

TEST_F(CMXFTest, ReplicatesAreAveragedForCorrectionOnly) {
    std::string objects;
    // Both runs sit in row 1, the second in columns 21 to 41, so sorting keeps them as two passes
    // of 21 steps that differ by 0.001 in reflectance. Correction averages the pairs to 21 while
    // measuredLab keeps all 42; Partitioning leaves 42 unaveraged.
    for (int run = 0; run < 2; ++run)
        for (int step = 0; step < 21; ++step)
            objects += object("M1_Measurement", 1, run * 21 + step, spectrum(0.9 - 0.04 * step + 0.001 * run));
    const auto file = read(document(objects));
    EXPECT_EQ(file.measuredLab.size(), 42u);
    EXPECT_EQ(file.samplesPerStep, 2);
    EXPECT_EQ(file.averagedMeasurements.size(), 21u);
    EXPECT_EQ(file.allLocatedSamples.size(), 42u);
    EXPECT_THAT(log.messages(), testing::Contains("CMXF: Parsed 42 patches from M1_Measurement condition"));

    const auto partitioning = read(document(objects), MeasurementDataUsage::Partitioning);
    EXPECT_EQ(partitioning.averagedMeasurements.size(), 42u);
    EXPECT_EQ(partitioning.samplesPerStep, 1);
}

TEST_F(CMXFTest, NothingReadWithoutAKnownConditionOrAConversion) {
    EXPECT_TRUE(read(document(object("M3_Measurement", 1, 1, spectrum(0.5)))).measuredLab.empty());
    EXPECT_TRUE(read("").averagedMeasurements.empty());
    EXPECT_TRUE(read("not xml at all").averagedMeasurements.empty());

    // Comes last because a read without a conversion yields no measurements, and the expectations
    // above would then hold for the wrong reason.
    CMXFMeasurementFile::setSpectralConversion(nullptr);
    EXPECT_TRUE(read(document(object("M0_Measurement", 1, 1, spectrum(0.5)))).averagedMeasurements.empty());
    EXPECT_THAT(log.messages(), testing::Contains(testing::HasSubstr("no spectral conversion is installed")));
}

// The same spectra given to Argyll's spec2cie (D50, 1931 2°) as a spectral .ti3: our Lab must agree within 0.5 ΔE.
TEST_F(CMXFTest, AgreesWithAnIndependentSpectralConversion) {
    // Returns the rows between BEGIN_DATA and END_DATA, comparing whole lines so that a
    // BEGIN_DATA_FORMAT header isn't taken for data. Fields must be numeric, as std::stod throws
    // otherwise. A file that can't be opened gives no rows, which the size checks below catch
    // before anything is indexed.
    const auto readData = [](const std::string& name) {
        std::ifstream in(testing_support::fixture("app/linearization/argyll/" + name));
        std::vector<std::vector<double>> rows;
        std::string line;
        bool data = false;
        while (std::getline(in, line)) {
            if (line == "BEGIN_DATA") {
                data = true;
                continue;
            }
            if (line == "END_DATA") break;
            if (!data) continue;
            std::istringstream fields(line);
            std::vector<double> row;
            for (std::string field; fields >> field;) row.push_back(std::stod(field));
            rows.push_back(row);
        }
        return rows;
    };
    const auto spectra = readData("spectra.ti3");        // SAMPLE_ID GRAY_K SPEC_380 … SPEC_730 (percent)
    const auto reference = readData("spectra_lab.ti3");  // SAMPLE_ID GRAY_K X Y Z L a b
    ASSERT_EQ(spectra.size(), 5u);
    ASSERT_EQ(reference.size(), 5u);

    std::string objects;
    for (std::size_t k = 0; k < spectra.size(); ++k) {
        std::string values;
        // Bands start at field 2, after the two leading columns, and percent becomes a fraction.
        // Using k as the column keeps the patches in file order, so measuredLab[k] pairs with
        // reference row k.
        for (std::size_t band = 2; band < spectra[k].size(); ++band)
            values += (band > 2 ? " " : "") + std::to_string(spectra[k][band] / 100.0);
        objects += object("M0_Measurement", 1, static_cast<int>(k), values, "380");
    }
    const auto file = read(document(objects), MeasurementDataUsage::Partitioning);
    ASSERT_EQ(file.measuredLab.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        const CIELab& ours = file.measuredLab[k];
        const double dE = std::hypot(ours.L - reference[k][5], ours.a - reference[k][6], ours.b - reference[k][7]);
        EXPECT_LT(dE, 0.5) << "patch " << k << ": " << ours.debugDescription();
    }
}

}  // namespace
