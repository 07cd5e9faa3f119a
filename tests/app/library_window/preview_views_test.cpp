// The ramp strip and the curve thumbnail as widgets: what they paint where their layout puts the parts, read back
// from a QImage.
#include "app/library_window/preview_views.h"
#include "app/library/preview_layout.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <utility>

namespace {

namespace RampStripLayout = library::RampStripLayout;

// -------------------------------------------------------------------------------------------- painted views

// The widget painted onto the window colour, as it shows in the window.
QImage painted(QWidget& view) {
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(view.palette().color(QPalette::Window));
    view.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

QColor pixel(const QImage& image, double x, double yUp) {
    // y grows upwards in the views; the image's rows grow downwards.
    return image.pixelColor(static_cast<int>(x), image.height() - 1 - static_cast<int>(yUp));
}

TEST(PreviewViews, TheStripPaintsItsSwatchesInTheirColoursAndAnEmptyStripFlat) {
    library_window::ProofRampStripView strip;
    strip.resize(100, 20);
    const QImage empty = painted(strip);
    const QColor fill = empty.pixelColor(50, 10);
    EXPECT_NE(fill, strip.palette().color(QPalette::Window)) << "a visible fill";
    for (const auto& [x, y] : {std::pair{0, 0}, {99, 19}, {0, 19}, {50, 0}}) EXPECT_EQ(empty.pixelColor(x, y), fill);

    strip.labs = {{20, 0, 0}, {80, 0, 0}, {50, 30, 20}};
    const QImage image = painted(strip);
    const auto swatches = RampStripLayout::swatches(strip.labs, {0, 0, 100, 20});
    for (const auto& swatch : swatches) {
        const QColor shown = pixel(image, swatch.rect.x + swatch.rect.width / 2, 10);
        EXPECT_NEAR(shown.redF(), swatch.color.r, 0.01);
        EXPECT_NEAR(shown.greenF(), swatch.color.g, 0.01);
        EXPECT_NEAR(shown.blueF(), swatch.color.b, 0.01);
    }
    EXPECT_GT(pixel(image, 16, 10).lightness(), pixel(image, 83, 10).lightness()) << "light on the left";
    EXPECT_NE(image.pixelColor(50, 0), pixel(image, 50, 10)) << "the outline";
}

TEST(PreviewViews, TheThumbnailDrawsTheCorrectionInTextColourAndCurvesInInkColours) {
    library_window::CurvePreviewThumbView thumb;
    thumb.resize(130, 121);  // plot 100 × 100 at (24, 15)
    const QImage blank = painted(thumb);
    EXPECT_EQ(pixel(blank, 74, 65), thumb.palette().color(QPalette::Window)) << "no plot without curves";

    thumb.correction = {50, 50};  // a flat line through the plot's middle
    const QImage withCorrection = painted(thumb);
    const QColor line = pixel(withCorrection, 40, 65);
    EXPECT_LT(line.lightness(), 80) << "control text is dark on a light window";
    EXPECT_EQ(pixel(withCorrection, 40, 80), thumb.palette().color(QPalette::Window)) << "between grid lines";

    thumb.quad = {{65535 / 2.0, 65535 / 2.0}};
    thumb.quadInks = {"Y Curve"};
    const QColor yellow = pixel(painted(thumb), 40, 65);
    EXPECT_GT(yellow.red(), 200);
    EXPECT_GT(yellow.green(), 200);
    EXPECT_LT(yellow.blue(), 80) << "the yellow ink's curve, not the correction";
}

}  // namespace
