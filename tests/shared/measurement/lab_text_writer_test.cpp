/*
 * Checks the tab-separated text LabDataToString builds from a list of Lab colours: the header, the
 * gray column, the number format and the line ends. The last test feeds that text to
 * DataToolCIELabFile and to format detection, so a change to the header or the columns also shows
 * up as readings that no longer come back.
 */
#include "shared/measurement/labtext/lab_text_writer.h"

#include "measurement_test_support.h"
#include "shared/measurement/tabular_readers.h"

#include <gtest/gtest.h>

using namespace documents;
using namespace labtext;
using namespace measurement;

namespace {

using namespace measurement_testing;

// Cuts each line after the header at its first tab. Empty lines are passed over, so the end of the
// text adds no entry.
std::vector<std::string> grayColumn(const std::string& text) {
    std::vector<std::string> grays;
    const auto lines = linesOf(text);
    for (std::size_t k = 1; k < lines.size(); ++k)
        if (!lines[k].empty()) grays.push_back(lines[k].substr(0, lines[k].find('\t')));
    return grays;
}

TEST(LabDataToString, HeaderAndEvenlySpacedGray) {
    EXPECT_EQ(*LabDataToString({}).labString, "GRAY\tLab_L\tA\tB\n");
    // A single reading has no interval to divide, so its gray is 0.00. With n readings, row k gets
    // 100 * k / (n - 1): four readings give 0.00, 33.33, 66.67 and 100.00.
    EXPECT_EQ(*LabDataToString({CIELab(50, -0.5, 2.25)}).labString, "GRAY\tLab_L\tA\tB\n0.00\t50.000\t-0.500\t2.250\n");
    EXPECT_EQ(grayColumn(*LabDataToString({CIELab(90), CIELab(50), CIELab(10)}).labString),
              (std::vector<std::string>{"0.00", "50.00", "100.00"}));
    EXPECT_EQ(grayColumn(*LabDataToString(std::vector<CIELab>(4, CIELab(1))).labString),
              (std::vector<std::string>{"0.00", "33.33", "66.67", "100.00"}));
}

TEST(LabDataToString, EveryLineEndsWithALineFeedAndNoCarriageReturn) {
    const std::string text = *LabDataToString(std::vector<CIELab>(21, CIELab(50.0005, -0.0004, 1e-9))).labString;
    // -0.0004 rounds to zero at three decimals but keeps its minus sign, as printf would write it.
    EXPECT_TRUE(text.ends_with("100.00\t50.001\t-0.000\t0.000\n")) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // 21 readings and the header make 22 line feeds, which also proves that the last line is
    // terminated.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 22);
}

TEST(LabDataToString, FormatUsesTheCConvention) {
    EXPECT_EQ(LabDataToString::format(2.25, "0.3"), "2.250");
    EXPECT_EQ(LabDataToString::format(-0.5, ".1"), "-0.5");
    EXPECT_EQ(LabDataToString::format(1.5, "6.2"), "  1.50");
    // 0.125 is exact in binary, so it is a true tie between 0.12 and 0.13.
    EXPECT_EQ(LabDataToString::format(0.125, "0.2"), "0.12") << "ties round to even, as printf does";
}

TEST(LabDataToString, TheScannedTargetReaderReadsItBack) {
    // No value has more than three decimals, so the text loses nothing and the comparison can be
    // exact.
    const std::vector<CIELab> labs = {{95.123, 0.1, -0.42}, {50, -1.5, 2.25}, {8.5, 0, 0}};
    DataToolCIELabFile reader(linesOf(*LabDataToString(labs).labString), MeasurementDataUsage::Partitioning, false);
    reader.processMeasurements();
    EXPECT_EQ(reader.measuredLab, labs);
    EXPECT_EQ(std::string(MeasurementReader::format(linesOf(*LabDataToString(labs).labString)).name), "dataTool");
}

}  // namespace
