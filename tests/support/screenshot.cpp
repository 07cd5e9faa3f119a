/*
 * Grabs a widget, writes it as a PNG and judges the file read back rather than the picture in
 * memory. The checks are non-fatal, so the path comes back even after a failure.
 */
#include "support/screenshot.h"

#include "support/test_support.h"

#include <QImage>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>

namespace testing_support {

std::filesystem::path screenshotFolder() {
    // A variable set to nothing counts as unset.
    if (const char* folder = std::getenv("PELLOR_TEST_ARTIFACTS"); folder && *folder)
        return std::filesystem::path(folder) / "screenshots";
    return binaryDir() / "test-artifacts" / "screenshots";
}

std::filesystem::path keepScreenshot(QWidget& widget, const std::string& name, int minimumColours) {
    const QImage image = widget.grab().toImage();
    EXPECT_FALSE(image.isNull()) << name;
    const auto folder = screenshotFolder();
    std::error_code error;
    // The error code keeps a failure here from throwing; it shows up when the save below fails.
    std::filesystem::create_directories(folder, error);
    const auto png = folder / (name + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(png.string()), "PNG")) << png;
    const QImage reread(QString::fromStdString(png.string()));
    EXPECT_EQ(reread.size(), image.size()) << png;

    // A blank window has one colour; anything drawn on it puts more than a handful on screen.
    QSet<QRgb> colours;
    // A 100 × 60 picture gives 50 × 30 = 1,500 samples.
    for (int y = 0; y < reread.height(); y += 2)
        for (int x = 0; x < reread.width(); x += 2) colours.insert(reread.pixel(x, y));
    EXPECT_GE(colours.size(), minimumColours) << png << " looks blank";
    return png;
}

}  // namespace testing_support
