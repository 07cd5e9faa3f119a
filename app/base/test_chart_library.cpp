/*
 * Copies the shipped test charts into a folder of the user's, lists shipped and added charts
 * apart, and sends charts to the print layout sheet. The functions that list, choose or reveal
 * charts first call seedShippedChartsIfNeeded, which copies again when the stored build number
 * differs from the running one. Shipped and added charts share that one folder, so the lower-cased
 * file name, looked up in shippedNames, tells them apart. Both choosers end in openInPrintLayout,
 * which filters out non-images and shows the window.
 */
#include "app/base/test_chart_library.h"

#include "app/base/application_bundle.h"
#include "app/base/file_copying.h"
#include "app/base/sheet_layout_services.h"
#include "app/base/workspace.h"
#include "platform/bundle_info.h"
#include "platform/prompter.h"
#include "platform/settings.h"
#include "platform/system_log.h"
#include "platform/text.h"
#include "shared/documents/app_support_paths.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <system_error>

using namespace documents;

namespace base {

namespace TestChartLibrary {

namespace {

std::string lowercasedExtension(const std::filesystem::path& file) {
    // extension() includes the dot: "Chart.TIF" gives ".TIF" and then "tif". The empty case is
    // kept apart because substr(1) on an empty string throws.
    const std::string extension = file.extension().string();
    return extension.empty() ? std::string() : platform::lowercased(extension.substr(1));
}

bool isChartImage(const std::filesystem::path& file) {
    return chartImageExtensions().count(lowercasedExtension(file)) != 0;
}

// The folder's entries in name order, hidden ones skipped; none when the folder cannot be listed.
std::optional<std::vector<std::filesystem::path>> listFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(folder, error), end; it != end; it.increment(error)) {
        if (error) return std::nullopt;
        if (!it->path().filename().string().starts_with('.')) entries.push_back(it->path());
    }
    // A failed open or step turns the iterator into the end iterator, so the loop simply stops and
    // the error has to be looked at here.
    if (error) return std::nullopt;
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Makes two spellings of one place compare equal by following links and ".." as far as the path
// exists. If that fails the path is tidied as text alone, "/a/b/../c" becoming "/a/c".
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code error;
    auto result = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

// The two paths differ for a seeded chart: url is the copy to open, while namedBy is the shipped
// file that gives the name.
Chart chart(const std::filesystem::path& url, const std::filesystem::path& namedBy) {
    Chart made;
    made.url = url;
    made.name = namedBy.stem().string();
    made.isCalibrationTarget = isCalibrationTargetName(made.name);
    return made;
}

void sortByName(std::vector<Chart>& charts) {
    // The sort is stable, so charts with equal names, such as "Target.png" and "Target.tif", keep
    // the order of the folder listing.
    std::stable_sort(charts.begin(), charts.end(),
                     [](const Chart& a, const Chart& b) { return finderCompare(a.name, b.name) < 0; });
}

// Holds whole file names with their extensions, reference files included, and reads the folder
// anew on each call.
std::set<std::string> shippedNames() {
    std::set<std::string> names;
    for (const auto& file : shippedChartFiles()) names.insert(platform::lowercased(file.filename().string()));
    return names;
}

}  // namespace

const std::set<std::string>& chartImageExtensions() {
    static const std::set<std::string> extensions{"tif", "tiff", "png"};
    return extensions;
}

const std::set<std::string>& referenceExtensions() {
    static const std::set<std::string> extensions{"ti1", "ti2", "ti3", "cgats"};
    return extensions;
}

int finderCompare(std::string_view a, std::string_view b) { return platform::localizedStandardCompare(a, b); }

std::optional<std::filesystem::path> userChartsFolder() {
    const auto resources = AppSupportPaths::sharedResourcesDirectory();
    if (!resources) return std::nullopt;
    auto folder = *resources / "TestCharts";
    std::error_code ignored;
    // A failure here is not reported and the path is returned all the same, so callers must cope
    // with a folder that does not exist.
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::vector<std::filesystem::path> shippedChartFiles() {
    const auto resources = ApplicationBundle::resourcesFolder();
    if (!resources) return {};
    const auto charts = *resources / "TestCharts";
    std::error_code error;
    if (std::filesystem::is_directory(charts, error)) {
        // A chart folder that can be listed is final even when empty; the search below runs if it
        // is missing or unreadable.
        if (auto listed = listFolder(charts)) return *listed;
    }
    std::vector<std::filesystem::path> files;
    // The resources folder may hold other things too, so files are picked by extension or by a
    // stem ending in "-reference": "Target-Reference.txt" qualifies, "Notes.txt" does not.
    for (const auto& file : listFolder(*resources).value_or(std::vector<std::filesystem::path>{})) {
        const std::string extension = lowercasedExtension(file);
        if (chartImageExtensions().count(extension) || referenceExtensions().count(extension) ||
            platform::lowercased(file.stem().string()).ends_with("-reference"))
            files.push_back(file);
    }
    return files;
}

void seedShippedChartsIfNeeded() {
    // Without a build number "0" stands in, so the charts are still copied once and not on each
    // call.
    const std::string version = platform::BundleInfo::main().buildNumber.value_or("0");
    auto& settings = platform::Settings::standard();
    // Tests for equality, not for newer, so going back to an older build copies that build's
    // charts again.
    if (settings.stringValue(seedVersionKey) == version) return;
    const auto folder = userChartsFolder();
    if (!folder) return;  // nothing stored: the next use tries again
    for (const auto& file : shippedChartFiles()) {
        try {
            ShellFiles::copyFileReplacing(file, *folder / file.filename());
        } catch (const std::exception&) {
            // The file is simply missing from the user's folder; the shipped one still lists.
        }
    }
    // Stored even if some copies failed; those are tried again when the build number changes.
    settings.set(seedVersionKey, version);
}

std::vector<Chart> shippedCharts() {
    seedShippedChartsIfNeeded();
    const auto folder = userChartsFolder();
    std::vector<Chart> charts;
    for (const auto& file : shippedChartFiles()) {
        if (!isChartImage(file)) continue;
        // Prefers the copy in the user's folder and falls back to the shipped file if that copy is
        // missing.
        std::filesystem::path url = file;
        if (folder) {
            std::error_code error;
            const auto seeded = *folder / file.filename();
            if (std::filesystem::exists(seeded, error)) url = seeded;
        }
        charts.push_back(chart(url, file));
    }
    sortByName(charts);
    return charts;
}

std::vector<Chart> userCharts() {
    seedShippedChartsIfNeeded();
    const auto folder = userChartsFolder();
    if (!folder) return {};
    const auto listed = listFolder(*folder);
    if (!listed) return {};
    const auto shipped = shippedNames();
    std::vector<Chart> charts;
    for (const auto& file : *listed) {
        std::error_code error;
        // A folder can carry an image extension too, so the name alone does not make a chart.
        if (!isChartImage(file) || std::filesystem::is_directory(file, error)) continue;
        // Seeded copies lie in this same folder and are left out, since shippedCharts lists them.
        // Case is ignored: "target.TIF" counts as the shipped "Target.tif".
        if (shipped.count(platform::lowercased(file.filename().string()))) continue;
        charts.push_back(chart(file, file));
    }
    sortByName(charts);
    return charts;
}

// Drops everything but letters and numbers before searching, so "Ink-Separation_v2" becomes
// "inkseparationv2" and matches. The second spelling is accepted as well.
bool isCalibrationTargetName(std::string_view name) {
    std::u32string kept;
    for (char32_t c : platform::toUTF32(platform::lowercased(name))) {
        const auto category = U_GET_GC_MASK(static_cast<UChar32>(c));
        if (category & (U_GC_L_MASK | U_GC_N_MASK)) kept += c;
    }
    const std::string reduced = platform::toUTF8(kept);
    return reduced.find("inkseparation") != std::string::npos || reduced.find("inkseperation") != std::string::npos;
}

bool containsChart(const std::filesystem::path& url) {
    if (!isChartImage(url)) return false;
    if (const auto folder = userChartsFolder()) {
        // Compares the parent folder, so a file in a subfolder does not count; the file itself
        // need not exist.
        if (resolved(url.parent_path()) == resolved(*folder)) return true;
    }
    // Outside the library folder a shipped file name is enough, wherever the file lies.
    return shippedNames().count(platform::lowercased(url.filename().string())) != 0;
}

void chooseChartsToLoad() {
    seedShippedChartsIfNeeded();
    platform::OpenPanelRequest panel;
    panel.title = "Load Test Chart";
    panel.allowedExtensions.assign(chartImageExtensions().begin(), chartImageExtensions().end());
    panel.allowsMultipleSelection = true;
    panel.directory = userChartsFolder();
    const auto chosen = platform::Prompter::current().openPanel(panel);
    if (!chosen.empty()) openInPrintLayout(chosen, true);
}

void chooseChartsToAdd() {
    seedShippedChartsIfNeeded();
    const auto folder = userChartsFolder();
    if (!folder) return;
    platform::OpenPanelRequest panel;
    panel.title = "Add Charts to Library";
    panel.message = "The charts are copied into the test-chart library and listed under Your Charts.";
    panel.allowedExtensions.assign(chartImageExtensions().begin(), chartImageExtensions().end());
    panel.allowsMultipleSelection = true;
    const auto chosen = platform::Prompter::current().openPanel(panel);
    if (chosen.empty()) return;

    std::vector<std::filesystem::path> added;
    for (const auto& file : chosen) {
        const auto destination = *folder / file.filename();
        // Keeps a file chosen from the library itself from being copied onto itself; it is still
        // opened with the others.
        if (resolved(file) == resolved(destination)) {
            added.push_back(destination);  // already in the library
            continue;
        }
        try {
            // The library's file of that name is replaced only by a complete copy.
            ShellFiles::copyFileReplacing(file, destination);
            added.push_back(destination);
        } catch (const std::exception& error) {
            // The what() text of a filesystem_error also carries the operation and paths; the
            // code's message gives just the reason.
            const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
            platform::SystemLog::log(platform::BundleInfo::logSubsystem(), "default", platform::LogLevel::error,
                                     "[TestChartLibrary] add failed for " + file.filename().string() + ": " +
                                         (fileError ? fileError->code().message() : std::string(error.what())));
        }
    }
    // Files that failed to copy are left out, and if none is left no window is shown.
    openInPrintLayout(added, true);
}

bool openInPrintLayout(const std::vector<std::filesystem::path>& urls, bool noteRecent) {
    std::vector<std::filesystem::path> charts;
    for (const auto& url : urls)
        if (isChartImage(url)) charts.push_back(url);
    // Tested before the window is asked for, so a selection without chart images does not open
    // one.
    if (charts.empty()) return false;
    SheetLayoutShellInterface* controller = SheetLayoutShellInterface::showPrintLayoutWindow();
    if (!controller) return false;
    // The answer true means that the window was shown; it is also given when the controller has no
    // canvas to place the charts on.
    if (SheetView* view = controller->sheetView()) view->addImages(charts, noteRecent);
    return true;
}

void revealChartsFolder() {
    seedShippedChartsIfNeeded();
    const auto folder = userChartsFolder();
    if (!folder || Workspace::shared().activateFileViewerSelecting({*folder})) return;
    // Without a file manager the user still learns where the charts are.
    alertFolderNotShown("Test Charts", "test charts", *folder);
}

}  // namespace TestChartLibrary

}  // namespace base
