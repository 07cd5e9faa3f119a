// The test charts the build makes for the application's resources: every chart is a 16-bit TIFF that libtiff's
// own tool reads, its reference file loads as a chart reference naming every patch, and every device value it
// names is printed in the image. On a first launch they are seeded and the chart submenu lists them in their
// groups; when the user's chart folder cannot take them, the submenu still lists the bundle's charts.
#include "app/shell/menu_lookup.h"
#include "app/base/test_chart_library.h"
#include "app/shell/test_chart_menu_controller.h"
#include "desktop_test_support.h"
#include "platform/imaging/image_files.h"
#include "platform/settings.h"
#include "platform/tool_runner.h"
#include "shared/target/chart_reference_file.h"

#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace base;
using namespace shell;
using namespace target;

namespace fs = std::filesystem;

namespace {

// The path is fixed at compile time and points at the charts the build made, so these tests read
// the real output and not fixtures.
const fs::path shippedFolder = fs::path(PELLOR_SHIPPED_RESOURCES) / "TestCharts";

// What a chart must turn out to be. The name serves as the stem of both files and as the
// descriptor inside the reference, so the three have to agree.
struct ShippedChart {
    std::string name;
    std::int64_t patches;
    std::string deviceColumn;
    int samplesPerPixel;
};

// A new chart needs a row here, its line in shippedMenu below, and the counts of 3 in the
// first-launch tests raised.
const std::vector<ShippedChart> shippedCharts{
    {"21-Step Gray Wedge", 21, "GRAY", 1},
    {"51-Step Gray Wedge", 51, "GRAY", 1},
    {"Ink Separation Target 8x11", 88, "RGB_R", 3},
};

std::vector<std::string> titles(const QMenu* menu) {
    std::vector<std::string> out;
    for (const QAction* item : menu->actions())
        out.push_back(item->isSeparator() ? "---"
                                          : ShellMenus::visibleTitle(item->text()).toStdString() +
                                                (item->isEnabled() ? "" : " (off)"));
    return out;
}

TEST(ShippedTestCharts, TheBuildMakesThemWithTheirReferences) {
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(shippedFolder)) files.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const auto& chart : shippedCharts) {
        expected.insert(chart.name + ".tif");
        expected.insert(chart.name + "-reference.cgats");
    }
    // The sets must be equal, so a stray file in the folder fails the test just as an absent one
    // does. Three charts make six names.
    EXPECT_EQ(files, expected);
}

TEST(ShippedTestCharts, EveryChartIsA16BitTIFFWhoseReferenceNamesWhatIsPrinted) {
    for (const auto& chart : shippedCharts) {
        SCOPED_TRACE(chart.name);
        const fs::path image = shippedFolder / (chart.name + ".tif");
        const auto info = platform::runTool({"tiffinfo", image.string()});
        // The tool must be installed where the test runs. A failure here ends the whole test, so
        // the charts after this one are not checked.
        ASSERT_TRUE(info.succeeded()) << info.error << info.standardError;
        EXPECT_NE(info.standardOutput.find("Bits/Sample: 16"), std::string::npos) << info.standardOutput;
        EXPECT_NE(info.standardOutput.find("Samples/Pixel: " + std::to_string(chart.samplesPerPixel)),
                  std::string::npos)
            << info.standardOutput;
        EXPECT_EQ(info.standardError, "") << "libtiff warns about nothing";

        const ChartReferenceFile reference = ChartReferenceFile::load(shippedFolder / (chart.name + "-reference.cgats"));
        EXPECT_EQ(reference.patchCount(), chart.patches);
        EXPECT_EQ(reference.deviceColumn, chart.deviceColumn);
        EXPECT_EQ(reference.descriptor, chart.name);
        EXPECT_FALSE(reference.looksLikePercentScale()) << "device values run 0 … 255";
        // at() throws if the reference has no patch A1, so the name itself is part of the check.
        EXPECT_EQ(reference.deviceByName.at("A1"), 255) << "every strip starts at paper white";

        // Every device value the reference names is printed as that value times 257.
        auto read = imaging::readImageFile(image);
        ASSERT_TRUE(read) << read.error().message;
        const imaging::Image& pixels = *read;
        // The rows are read as 16-bit values below, which is valid only for this sample type;
        // hence ASSERT.
        ASSERT_EQ(pixels.format().sampleType, imaging::SampleType::u16);
        std::set<int> printed;
        const int channels = pixels.format().channels();
        for (int y = 0; y < pixels.height(); ++y) {
            const auto* row = pixels.rowAs<std::uint16_t>(y);
            for (int x = 0; x < pixels.width(); ++x) {
                // The first channel stands for the whole pixel. That is enough because in a
                // three-channel chart the other two are required to equal it: for x = 2 those are
                // the values at 6, 7 and 8.
                const int value = row[x * channels];
                if (channels == 3) {
                    EXPECT_EQ(row[x * 3 + 1], value);
                    EXPECT_EQ(row[x * 3 + 2], value);
                }
                // Collects the distinct values of the image, whatever their position. The check is
                // that a value is printed somewhere, not that it lies in its own patch.
                printed.insert(value);
            }
        }
        std::set<std::int64_t> devices;
        for (const auto& [name, device] : reference.deviceByName) {
            devices.insert(device);
            // The factor 257 spreads 8 bits over 16 exactly: 0 stays 0, 128 becomes 32896 and 255
            // becomes 65535.
            EXPECT_TRUE(printed.count(static_cast<int>(device * 257))) << name << " = " << device;
        }
        EXPECT_TRUE(devices.count(0) && devices.count(255)) << "from paper to full ink";
    }
    // For both wedges the number of distinct values equals the number of patches, so no two steps
    // share a value.
    EXPECT_EQ(ChartReferenceFile::load(shippedFolder / "21-Step Gray Wedge-reference.cgats").distinctDeviceValues(),
              21);
    EXPECT_EQ(ChartReferenceFile::load(shippedFolder / "51-Step Gray Wedge-reference.cgats").distinctDeviceValues(),
              51);
}

// The application's resources folder holding a copy of the shipped charts, a first launch in a fresh home.
class FirstLaunch : public ::testing::Test {
protected:
    // The home and the application are members and already exist when the body runs, so the copy
    // lands in the fake application's resources. fs::copy without the recursive option takes only
    // the files directly in the folder, which is enough for this flat one.
    FirstLaunch() : bundle_(desktop_test::bundleWithBuild("7")) {
        fs::copy(shippedFolder, app_.resources() / "TestCharts");
    }
    fs::path userFolder() const { return home_.dataHome() / "Velmora/Resources/TestCharts"; }

    // Call it once per test: each call adds another File menu to the same bar. The submenu is
    // filled by aboutToShow, so seeding has to be done before this call.
    QMenu* openedSubmenu() {
        bar_.addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Open…"));
        menuController_.install(&bar_);
        QAction* item = ShellMenus::itemTitled(ShellMenus::topLevelMenu(&bar_, "File"), "Load Test Chart");
        // Covers both an item that was not installed and one without a submenu; the callers assert
        // on the null.
        if (!item || !item->menu()) return nullptr;
        emit item->menu()->aboutToShow();
        return item->menu();
    }

    testing_support::IsolatedHome home_;
    desktop_test::FakeApplication app_;

private:
    desktop_test::ScopedBundleInfo bundle_;
    QMenuBar bar_;
    TestChartMenuController menuController_;
};

// Both first-launch tests expect this same list, since the menu looks alike whether the charts
// come from the user's folder or the bundle. Only the URLs checked after it tell the two apart.
const std::vector<std::string> shippedMenu{"Ink Separation Targets (off)", "Ink Separation Target 8x11", "---",
                                           "Step Wedges & Targets (off)", "21-Step Gray Wedge", "51-Step Gray Wedge",
                                           "---", "Add Charts to Library…", "Other Chart…",
                                           "Show Test Charts in Files"};

TEST_F(FirstLaunch, SeedsTheChartsAndListsThemInTheirGroups) {
    TestChartLibrary::seedShippedChartsIfNeeded();
    for (const auto& chart : shippedCharts) {
        EXPECT_TRUE(fs::exists(userFolder() / (chart.name + ".tif"))) << chart.name;
        EXPECT_TRUE(fs::exists(userFolder() / (chart.name + "-reference.cgats"))) << chart.name;
    }
    // The stored value is the build number the fixture gave the bundle, which records the build
    // the charts were seeded for.
    EXPECT_EQ(platform::Settings::standard().stringValue(TestChartLibrary::seedVersionKey), "7");
    QMenu* submenu = openedSubmenu();
    ASSERT_TRUE(submenu);
    EXPECT_EQ(titles(submenu), shippedMenu);
    // This is the library's own list, not the table above. Its order differs from the menu's: a
    // wedge comes first here, while the menu opens with the ink separation target.
    const auto charts = TestChartLibrary::shippedCharts();
    ASSERT_EQ(charts.size(), 3u);
    EXPECT_EQ(charts[0].url, userFolder() / "21-Step Gray Wedge.tif") << "the seeded copy opens";
}

TEST_F(FirstLaunch, ChartsThatCannotBeCopiedAreListedFromTheBundle) {
    // A plain file where the user's chart folder belongs: nothing can be copied there.
    fs::create_directories(userFolder().parent_path());
    // The parent folders are real and only the last component is a file, so the failure happens
    // exactly where the charts would be copied. Seeding must get through this without throwing.
    testing_support::writeText(userFolder(), "not a folder");
    TestChartLibrary::seedShippedChartsIfNeeded();
    QMenu* submenu = openedSubmenu();
    ASSERT_TRUE(submenu);
    EXPECT_EQ(titles(submenu), shippedMenu);
    const auto charts = TestChartLibrary::shippedCharts();
    ASSERT_EQ(charts.size(), 3u);
    // Each URL must lie in the application's resources, which shows that the list fell back to the
    // bundle and names no copy that was never made.
    for (const auto& chart : charts) EXPECT_EQ(chart.url.parent_path(), app_.resources() / "TestCharts");
    // The calibration flag, too, must hold for a chart taken from the bundle, not just for a
    // seeded copy.
    EXPECT_TRUE(charts[2].isCalibrationTarget);
}

}  // namespace
