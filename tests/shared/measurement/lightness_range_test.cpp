// The L* range both programs hold measurement files to: which readings pass, where a refused reading is found in
// the file's lines, and the sentence that names it.
#include "shared/measurement/lightness_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace measurement;

namespace {

// Both ends of the range belong to it: -1 and 101 pass, while a step of 0.0000001 beyond either
// fails. NaN has to be refused explicitly or by a check written as "inside the range", because
// every ordered comparison with it is false.
TEST(LightnessRange, AcceptsTheScaleWithTheInstrumentToleranceAndNothingElse) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        bool possible;
    };
    for (const Case& c : std::vector<Case>{{0, true},
                                           {100, true},
                                           {100.4, true},
                                           {-0.6, true},
                                           {-1, true},
                                           {101, true},
                                           {101.0000001, false},
                                           {-1.0000001, false},
                                           {787, false},
                                           {1e308, false},
                                           {-5, false},
                                           {inf, false},
                                           {-inf, false},
                                           {nan, false}}) {
        // Adds the value to a failure message, since the loop runs the same expectation for all
        // cases.
        SCOPED_TRACE(c.value);
        EXPECT_EQ(lightness_range::possible(c.value), c.possible);
    }
    // The first refused value in list order is returned, not the most extreme one: 100.4 lies
    // within the tolerance, so 787 is reported and -5 is not reached.
    EXPECT_EQ(lightness_range::firstImpossible(std::vector<double>{95, 50, 100.4, 787, -5}), 787);
    // NaN is unequal to itself, so the result is tested with isnan instead of being compared.
    EXPECT_TRUE(std::isnan(*lightness_range::firstImpossible(std::vector<double>{95, nan, 787})));
    EXPECT_FALSE(lightness_range::firstImpossible(std::vector<double>{95, -0.6, 101}));
    // An empty list has nothing to refuse, so it gives no value, just like a list of accepted
    // readings.
    EXPECT_FALSE(lightness_range::firstImpossible(std::vector<double>{}));
}

TEST(LightnessRange, FindsTheReadingAsTheFileWroteIt) {
    const std::vector<std::string> lines = {
        "BEGIN_DATA",     "1\t95.0\t0\t0",  "2 787.000 0 0",  "3;1,5e308;0",
        "SAMPLE=\"nan\"", "4,7,0,12,-5.00", "5\t78,70\t0\t0",
    };
    using lightness_range::WrittenReading;
    // The result carries the spelling in the file, 787.000, and not the number printed anew, so
    // that a user can search the file for it.
    EXPECT_EQ(lightness_range::whereWritten(lines, 787), (WrittenReading{3, "787.000"}));
    EXPECT_EQ(lightness_range::whereWritten(lines, 1.5e308), (WrittenReading{4, "1,5e308"}));  // a decimal comma
    // NaN has to be found although it equals nothing, itself included. The quotes around it are
    // not part of the reported text.
    EXPECT_EQ(lightness_range::whereWritten(lines, std::nan("")), (WrittenReading{5, "nan"}));
    // Commas may be decimal marks or separators. Here -5.00 is matched as one piece, but the whole
    // comma-joined text is reported.
    EXPECT_EQ(lightness_range::whereWritten(lines, -5), (WrittenReading{6, "4,7,0,12,-5.00"}));  // a CSV piece
    EXPECT_EQ(lightness_range::whereWritten(lines, 78.7), (WrittenReading{7, "78,70"}));
    // A value derived from what the file wrote is found through the derivation.
    EXPECT_EQ(lightness_range::whereWritten(lines, [](double written) { return written * 10 == 787; }),
              (WrittenReading{7, "78,70"}));
    // A value the reader computed (an average) is written nowhere.
    EXPECT_FALSE(lightness_range::whereWritten(lines, 440.5));
}

// The sentence depends on where the value is found: with a line number and the file's spelling
// when it is in the lines, otherwise with the number alone. The path is repeated exactly as given.
TEST(LightnessRange, TheRefusalNamesFileLineAndValue) {
    const std::vector<std::string> lines = {"CTI3", "1 0 787.000 0 0"};
    EXPECT_EQ(lightness_range::refusal("/m/wedge.ti3", lines, 787),
              "/m/wedge.ti3, line 2: the reading 787.000 is not a possible L* value (L* runs from 0 to 100; readings "
              "from -1 to 101 are accepted)");
    // Not written in the file: the value as read, without a line.
    EXPECT_EQ(lightness_range::refusal("wedge.ti3", lines, 440.5),
              "wedge.ti3: the reading 440.5 is not a possible L* value (L* runs from 0 to 100; readings from -1 to "
              "101 are accepted)");
    // Without lines there is nothing to search, so the value itself is put into words: infinity
    // here, and "not a number" for NaN below.
    EXPECT_EQ(lightness_range::refusal("wedge.ti3", std::nullopt, std::numeric_limits<double>::infinity()),
              "wedge.ti3: the reading infinity is not a possible L* value (L* runs from 0 to 100; readings from -1 "
              "to 101 are accepted)");
    EXPECT_EQ(lightness_range::refusal("wedge.ti3", std::nullopt, std::nan("")),
              "wedge.ti3: the reading not a number is not a possible L* value (L* runs from 0 to 100; readings from "
              "-1 to 101 are accepted)");
}

}  // namespace
