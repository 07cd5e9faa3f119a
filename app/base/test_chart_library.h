// The test-chart library: chart images to print (step wedges and ink-separation targets) shipped in the
// application's resources folder "TestCharts", plus chart images the user adds. The shipped files are copied
// (seeded) into the user's chart folder whenever the application's build number changes; seeding is tried at
// start-up and again before every listing and action, so a failed attempt is retried on the next use.
//
// File-system failures leave files out of the lists without an alert; the one alert is a reveal that no file
// manager answered, naming the folder instead. Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace base {

namespace TestChartLibrary {

// The setting holding the build number whose charts were last seeded.
inline constexpr const char* seedVersionKey = "VLMTestChartSeedBundleVersion";

// Chart images, and the reference files that travel with the shipped charts (seeded, never listed). Both
// compared in lower case.
const std::set<std::string>& chartImageExtensions();  // "tif", "tiff", "png"
const std::set<std::string>& referenceExtensions();   // "ti1", "ti2", "ti3", "cgats"

struct Chart {
    std::filesystem::path url;  // the file that opens when the chart is chosen
    std::string name;           // the file name without extension, as the menu shows it
    bool isCalibrationTarget = false;

    bool operator==(const Chart&) const = default;
};

// Shared resources folder + "TestCharts", created when missing (a failure to create it is ignored); none
// without a shared resources folder.
std::optional<std::filesystem::path> userChartsFolder();

// The resources folder's "TestCharts" folder listed (hidden files skipped, every entry kept); without that
// folder, the chart images and reference files lying directly in the resources folder.
std::vector<std::filesystem::path> shippedChartFiles();

// Copies every shipped file into the user chart folder when the build number differs from the one stored,
// then stores it. Each copy replaces the user's file of the same name only once it is complete.
void seedShippedChartsIfNeeded();

// The shipped chart images (the seeded copy when there is one), and the user's own chart images (never a
// seeded copy), each sorted by name in the file manager's order.
std::vector<Chart> shippedCharts();
std::vector<Chart> userCharts();

// The name, reduced to its letters and digits in lower case, contains "inkseparation" (or the common
// misspelling "inkseperation").
bool isCalibrationTargetName(std::string_view name);

// A chart image lying directly in the user chart folder, or named like a shipped file wherever it lies.
bool containsChart(const std::filesystem::path& url);

// "Other Chart…": an open panel in the user chart folder; the chosen charts go to the print layout window.
void chooseChartsToLoad();
// "Add Charts to Library…": an open panel; each chosen chart is copied into the user chart folder (a failure
// is logged to the system log and skipped), then the added charts go to the print layout window.
void chooseChartsToAdd();
// Hands the chart images among `urls` to the print layout window's sheet; false when none is a chart image
// or no window could be opened.
bool openInPrintLayout(const std::vector<std::filesystem::path>& urls, bool noteRecent);
// "Show Test Charts in Files": shows the user chart folder in the file manager; when none answers, an
// alert names the folder's full path.
void revealChartsFolder();

// The file manager's name order: case-insensitive, accent-sensitive, digit runs compared by value ("Wedge 2"
// before "Wedge 10"), in the collation locale the environment names; names differing only in case are ordered
// by their bytes, so the library's order never depends on the folder's. Returns <0, 0 or >0.
int finderCompare(std::string_view a, std::string_view b);

}  // namespace TestChartLibrary

}  // namespace base
