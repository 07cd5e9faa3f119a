// Every measurement file of the repository, and small damaged ones, read by both programs: through the
// application's intake (MeasurementFile::load, then readMeasurementFile) and through the command-line helper's
// reader (MeasuredChart::linesOf and readingsOf). Each file gives the same readings in both, or both refuse it
// for the same reason, naming the line and the word.
#include "app/linearization/measurement_data_file_processor.h"
#include "app/linearization/measurement_file.h"
#include "helper/charts/measured_chart.h"
#include "measurement_intake_fakes.h"
#include "platform/files.h"
#include "platform/prompter.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace charts;
using namespace documents;
using namespace linearization;
using namespace measurement;

namespace {

namespace fs = std::filesystem;

// What a program made of a file: the L* of every step, or the refusal "line <n>: <reason>" (without the file).
struct Outcome {
    // Holds L* alone; a* and b* are not compared between the programs. Empty when the file was
    // refused.
    std::vector<double> steps;
    // Absent when the file was read, so comparing two outcomes also catches one program reading
    // what the other refuses.
    std::optional<std::string> refusal;
};

// The refusal without the name the program gives the file ("<name>, line 3: …" -> "line 3: …").
std::string withoutFileName(const std::string& text, const std::string& name) {
    // Anything before the name is dropped along with it. A message without the name is kept whole
    // behind a marker, so that a refusal which fails to name its file shows up as a difference
    // instead of passing.
    const std::size_t at = text.find(name);
    if (at == std::string::npos) return "(names no file) " + text;
    std::string rest = text.substr(at + name.size());
    if (rest.starts_with(", ")) rest.erase(0, 2);
    if (rest.starts_with(": ")) rest.erase(0, 2);
    return rest;
}

// A file can be refused at two stages, when it is loaded and when its readings are taken in. Both
// end in the same form of refusal, so the caller need not know which stage it was.
Outcome readInTheApplication(const fs::path& path) {
    const MeasurementFileLoad loaded = MeasurementFile::load(path);
    if (!loaded.file) {
        std::string text = loaded.refusal ? loaded.refusal->text : "refused without a reason";
        // The refusal text may go on after its first paragraph; the reason is what comes before
        // the full stop and blank line. If that mark is not found, substr gets npos and keeps the
        // whole text.
        text = text.substr(0, text.find(".\n\n"));
        // The application names a file by its last path component, the helper by the path as it
        // was given, so each reader strips a different name.
        return {{}, withoutFileName(text, path.filename().string())};
    }
    const MeasurementIntake intake = readMeasurementFile(*loaded.file, MeasurementDataUsage::Correction);
    if (!intake.readings) return {{}, withoutFileName(intake.reason, path.filename().string())};
    Outcome outcome;
    for (const CIELab& lab : intake.readings->measurements) outcome.steps.push_back(lab.L);
    return outcome;
}

// The helper reports a refusal by throwing. ReadError alone is turned into an outcome; another
// exception type would leave this function and fail the test.
Outcome readInTheHelper(const fs::path& path) {
    try {
        // The path goes along with the lines so that an error can name the file, which
        // withoutFileName then looks for.
        const auto readings = MeasuredChart::readingsOf(MeasuredChart::linesOf(path), &path);
        return {readings.perStep, std::nullopt};
    } catch (const MeasuredChart::ReadError& error) {
        return {{}, withoutFileName(error.message(), path.string())};
    }
}

// Every measurement file committed under the fixtures folder (fuzzer seeds carry a selector byte first, and chart
// references hold no readings: neither is a measurement file).
std::vector<fs::path> corpus() {
    std::vector<fs::path> files;
    const fs::path root = testing_support::fixturesDir();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        // Forward slashes on every platform, so that the prefixes below and the keys of the
        // expectation table match.
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        if (relative.starts_with("fuzz/")) continue;
        const std::string extension = entry.path().extension().string();
        // The closing slash in each prefix keeps a sibling folder whose name merely begins the
        // same way from being taken in.
        const bool measurementFolder =
            relative.starts_with("app/linearization/") || relative.starts_with("app/library/") ||
            relative.starts_with("helper/cli/argyll/") || relative.starts_with("shared/measurement/") ||
            relative.starts_with("shared/target/") || relative.starts_with("measurement_corpus/");
        if (!measurementFolder) continue;
        // The comparison is case-sensitive. Files with other extensions in these folders are
        // passed over without a message.
        if (extension == ".ti3" || extension == ".txt" || extension == ".csv" || extension == ".cgats" ||
            extension == ".cmxf")
            files.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting makes failures appear in the same order
    // on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// One row per file (under the fixtures folder): how many steps both read, or the refusal both give ("line <n>:
// <reason>", without the file's name).
struct Expected {
    // A file that is read has its step count and an empty refusal; a refused file has 0 and the
    // text. The count is what both programs must return, which can differ from the number of rows
    // in the file.
    std::size_t steps = 0;
    std::string refusal;
};

// The table is built on the first call and shared afterwards. Its keys are paths relative to the
// fixtures folder, written with forward slashes.
const std::map<std::string, Expected>& expectations() {
    static const std::map<std::string, Expected> table = {
        {"app/library/toned_wedge.ti3", {21, ""}},
        {"app/linearization/argyll/gray_wedge.ti3", {21, ""}},
        {"app/linearization/argyll/gray_wedge_twice.ti3", {21, ""}},
        {"app/linearization/argyll/rgb_gray_wedge_twice.ti3", {21, ""}},
        {"app/linearization/argyll/rgbw_names_only.ti3", {21, ""}},
        {"app/linearization/argyll/spectra.ti3", {0, "line 14: the file has no L*a*b*, XYZ or density readings (its fields: SAMPLE_ID, GRAY_K, SPEC_380, SPEC_390, SPEC_400, SPEC_410, SPEC_420, SPEC_430, SPEC_440, SPEC_450 and 28 more)"}},
        {"app/linearization/argyll/spectra_lab.ti3", {5, ""}},
        {"app/linearization/cgats/gray_wedge.txt", {21, ""}},
        {"app/linearization/encodings/density_utf16be.txt", {21, ""}},
        {"app/linearization/encodings/density_utf16be_bom.txt", {21, ""}},
        {"app/linearization/encodings/density_utf16le.txt", {21, ""}},
        {"app/linearization/encodings/density_utf16le_bom.txt", {21, ""}},
        {"app/linearization/encodings/density_utf8.txt", {21, ""}},
        {"helper/cli/argyll/calibration_chart.ti3", {51, ""}},
        {"helper/cli/argyll/verification_wedge.ti3", {13, ""}},
        {"measurement_corpus/cut_short_crlf.ti3", {0, "line 11: the file declares 21 readings but holds only 11; it may have been cut short"}},
        {"measurement_corpus/density_huge.txt", {0, "line 9: the density \u201C1e308\u201D is beyond what a print can reach (densities up to 4.0 are accepted)"}},
        {"measurement_corpus/density_lost_point.txt", {0, "line 7: the density \u201C787\u201D is beyond what a print can reach (densities up to 4.0 are accepted)"}},
        {"measurement_corpus/density_thousands.txt", {0, "line 5: the reading \u201C1,234.5\u201D is not a number"}},
        {"measurement_corpus/density_utf16_bad_word.txt", {0, "line 6: the reading \u201CO.65\u201D is not a number"}},
        {"measurement_corpus/empty.txt", {0, "the file is empty"}},
        {"measurement_corpus/empty_field_between_tabs.txt", {0, "line 12: a reading is missing (an empty field)"}},
        {"measurement_corpus/fakeread_rgb_lab.ti3", {21, ""}},
        {"measurement_corpus/fakeread_rgb_xyz.ti3", {21, ""}},
        {"measurement_corpus/gray_lab.csv", {21, ""}},
        {"measurement_corpus/gray_lab_trailing_commas.csv", {21, ""}},
        {"measurement_corpus/gray_lab_trailing_tabs.txt", {21, ""}},
        {"measurement_corpus/lab_b_a_l_name_gray.txt", {21, ""}},
        {"measurement_corpus/lab_l_b_a.txt", {21, ""}},
        {"measurement_corpus/lstar_dash.ti3", {0, "line 15: the reading \u201C-\u201D is not a number"}},
        {"measurement_corpus/lstar_decimal_comma.ti3", {11, ""}},
        {"measurement_corpus/lstar_letter_o.ti3", {0, "line 17: the reading \u201C7O.5\u201D is not a number"}},
        {"measurement_corpus/lstar_lost_point.ti3", {0, "line 14: the reading 785.0 is not a possible L* value (L* runs from 0 to 100; readings from -1 to 101 are accepted)"}},
        {"measurement_corpus/lstar_thousands.ti3", {0, "line 14: the reading \u201C1,078.5\u201D is not a number"}},
        {"measurement_corpus/lstar_unit_suffix.ti3", {0, "line 14: the reading \u201C78.5L\u201D is not a number"}},
        {"measurement_corpus/lstar_word.ti3", {0, "line 19: the reading \u201Cabc\u201D is not a number"}},
        {"measurement_corpus/lstar_zero.txt", {11, ""}},
        {"measurement_corpus/mixed_tabs_and_spaces.txt", {11, ""}},
        {"measurement_corpus/no_end_data.txt", {0, "line 19: the readings are not followed by END_DATA; the file may have been cut short"}},
        {"measurement_corpus/reference_layout.cgats", {0, "line 6: the file has no L*a*b*, XYZ or density readings (its fields: SAMPLE_ID, SAMPLE_NAME, GRAY)"}},
        {"measurement_corpus/reference_layout_measured.cgats", {21, ""}},
        {"measurement_corpus/sets_0_with_rows.txt", {0, "line 9: the file declares 0 readings but holds 5; this row is the first beyond the declared count"}},
        {"measurement_corpus/sets_40_rows_51.txt", {0, "line 49: the file declares 40 readings but holds 51; this row is the first beyond the declared count"}},
        {"measurement_corpus/seven_fields_five_per_row.txt", {0, "line 9: the row \u201C1\t0\t95.00\t0.10\t-0.20\u201D has 5 fields where the file declares 7; it may have been cut short"}},
        {"measurement_corpus/spaced_names_in_tab_rows.txt", {21, ""}},
        {"measurement_corpus/spaces.txt", {11, ""}},
        {"measurement_corpus/tabs.txt", {11, ""}},
        {"measurement_corpus/xyz_only.txt", {21, ""}},
        {"measurement_corpus/zero_rows.txt", {0, "the file holds no readings"}},
        {"shared/measurement/argyll/rgbw.ti3", {21, ""}},
        {"shared/measurement/argyll/rgbw_xyz.ti3", {21, ""}},
        {"shared/measurement/cgats17_density.txt", {11, ""}},
        {"shared/measurement/cgats_rgb_lab.txt", {5, ""}},
        {"shared/measurement/cgats_rgb_lab_crlf.txt", {5, ""}},
        {"shared/measurement/lgorowlength_two_passes.txt", {21, ""}},
        {"shared/measurement/spyderprint.txt", {5, ""}},
        {"shared/measurement/stepwedge_tool.txt", {5, ""}},
        {"shared/measurement/velmora_lab.txt", {4, ""}},
        {"shared/target/builtin_target_gray.ti3", {324, ""}},
    };
    return table;
}

TEST(MeasurementCorpus, BothProgramsReadEveryFileTheSameWayOrRefuseItForTheSameReason) {
    platform::ScriptedPrompter prompter;
    // Declared after the prompter it refers to, so it is destroyed first and the prompter is still
    // there when the scope ends.
    platform::ScopedPrompter scoped(prompter);
    FakeRecentDocuments recent;
    const auto files = corpus();
    // Without a lower bound the test would pass when the fixtures folder is empty or the filter in
    // corpus lets nothing through.
    ASSERT_GE(files.size(), 30u);
    for (const fs::path& file : files) {
        const std::string relative = fs::relative(file, testing_support::fixturesDir()).generic_string();
        SCOPED_TRACE(relative);
        const Outcome application = readInTheApplication(file);
        const Outcome helper = readInTheHelper(file);
        // The programs are compared with each other before the table is consulted, so a file
        // without a row is still checked for agreement.
        EXPECT_EQ(application.refusal, helper.refusal);
        // The numbers must be equal to the last bit; a tolerance would hide two readers that
        // convert the same file differently.
        EXPECT_EQ(application.steps, helper.steps);
        const auto expected = expectations().find(relative);
        if (expected == expectations().end()) {
            // Prints the missing row in the form the table uses, filled in with what the
            // application made of the file. Check it against the file before adding it, because it
            // records the current behaviour, right or wrong. The loop then moves on, since there
            // is no entry to compare with.
            ADD_FAILURE() << "no row for " << relative << ": {\"" << relative << "\", {" << application.steps.size()
                          << ", \"" << application.refusal.value_or("") << "\"}},";
            continue;
        }
        // Testing the application alone is enough here, because the helper was already required to
        // give the same outcome.
        EXPECT_EQ(application.steps.size(), expected->second.steps);
        EXPECT_EQ(application.refusal.value_or(""), expected->second.refusal);
        // A refused file gives nothing at all, and the application showed nothing while reading.
        if (application.refusal) EXPECT_TRUE(application.steps.empty());
    }
    // Looked at once after the loop, so an alert raised by any of the files fails the test.
    EXPECT_TRUE(prompter.alerts().empty());
}

// A file and its twin that writes the same readings another way read alike in both programs, within 0.01 L*: the
// XYZ that ArgyllCMS writes by default and the L*a*b* it writes when asked, XYZ on the 0-1 scale, fields in another
// order, and comma-separated text.
TEST(MeasurementCorpus, FilesGiveTheReadingsOfTheirTwins) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    FakeRecentDocuments recent;
    // The first file of a pair is the one under test and the second is its reference; several
    // files share one reference. Steps are matched by position, so twins must list their patches
    // in the same order.
    const std::pair<const char*, const char*> twins[] = {
        {"measurement_corpus/fakeread_rgb_xyz.ti3", "measurement_corpus/fakeread_rgb_lab.ti3"},
        {"measurement_corpus/xyz_only.txt", "measurement_corpus/fakeread_rgb_lab.ti3"},
        {"measurement_corpus/lab_l_b_a.txt", "measurement_corpus/fakeread_rgb_lab.ti3"},
        {"shared/measurement/argyll/rgbw_xyz.ti3", "shared/measurement/argyll/rgbw.ti3"},
        {"measurement_corpus/gray_lab.csv", "measurement_corpus/gray_lab_trailing_tabs.txt"},
        {"measurement_corpus/gray_lab_trailing_commas.csv", "measurement_corpus/gray_lab_trailing_tabs.txt"},
    };
    for (const auto& [name, twinName] : twins) {
        SCOPED_TRACE(name);
        const fs::path file = testing_support::fixture(name);
        const fs::path twin = testing_support::fixture(twinName);
        // Both readers have the same signature, so the braced list becomes a list of function
        // pointers and each pair is run through either program.
        for (const auto& read : {readInTheApplication, readInTheHelper}) {
            const Outcome outcome = read(file);
            const Outcome expected = read(twin);
            // Stops at a refusal because both step lists could then be empty, and two empty lists
            // would count as equal.
            ASSERT_FALSE(outcome.refusal) << *outcome.refusal;
            ASSERT_FALSE(expected.refusal) << *expected.refusal;
            ASSERT_EQ(outcome.steps.size(), expected.steps.size());
            // XYZ values are written with a limited number of decimals and have to be converted to
            // L*, so twins agree closely but not exactly.
            for (std::size_t k = 0; k < outcome.steps.size(); ++k)
                EXPECT_NEAR(outcome.steps[k], expected.steps[k], 0.01) << "step " << k;
        }
    }
}

// A file of nothing but line feeds is refused as holding only blank lines, by both programs, without holding a
// string for every one of its lines: the memory a reading needs stays within a few times the file's size.
TEST(MeasurementCorpus, AFileOfLineFeedsIsRefusedWithinAFewTimesItsSize) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    FakeRecentDocuments recent;
    platform::TemporaryDirectory dir;
    // 60 * 2^20 is 62,914,560 bytes, and as many lines. At 24 or 32 bytes for an empty
    // std::string, which is usual on 64-bit platforms, one string per line would take about 1.4 to
    // 1.9 GiB, far above the limit checked below.
    constexpr long fileBytes = 60L << 20;
    const fs::path file = dir.path() / "feeds.txt";
    testing_support::writeText(file, std::string(static_cast<std::size_t>(fileBytes), '\n'));
    for (const auto& read : {readInTheApplication, readInTheHelper}) {
        // Each reader runs in a child of its own, so the memory peak of the first does not count
        // towards the second. The return type is written out because a lambda cannot deduce one
        // from a braced list.
        const auto run = testing_support::runInChild([&]() -> std::vector<long> {
            const Outcome outcome = read(file);
            // The child hands back numbers, not an Outcome, so the comparison is made there and
            // reported as 1 for the expected refusal and 0 for anything else.
            return {outcome.refusal == std::optional<std::string>("the file holds only blank lines") ? 1L : 0L};
        });
        // The report and the peak can be read only if the child delivered a result.
        ASSERT_TRUE(run);
        EXPECT_EQ(run->report, std::vector<long>{1});
        // The growth is given in KiB and is turned into bytes for the comparison. The limit of 4 *
        // 60 MiB is 240 MiB, or 245,760 KiB.
        EXPECT_LE(run->peakGrowthKiB * 1024, 4 * fileBytes) << "peak growth " << run->peakGrowthKiB << " KiB";
    }
}

}  // namespace
