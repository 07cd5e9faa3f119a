// The canvas painted by Qt: the painter's one y flip, pictures kept upright, view-point font sizes, the page's
// shadow falling downward, and the print layout window opened from its menu item with two decoded tiles,
// marks, rulers and a marquee, and the eyedropper's badge over an RGB print, grabbed as the window's screenshot.
#include "app/print_layout_window/qt_canvas_painter.h"
#include "app/print_layout_window/sheet_canvas_widget.h"
#include "app/print_layout_window/sheet_layout_view_controller.h"

#include "app/shell/app_delegate.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/sheet_layout_window_launcher.h"
#include "app/shell/view_controllers.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/qt/eyedropper_badge_view.h"

#include "support/screenshot.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace sheet;

namespace fs = std::filesystem;

namespace {

QImage canvasImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

TEST(QtCanvasPainter, FlipsOnceKeepsPicturesUprightAndSizesTextInViewPoints) {
    QImage target = canvasImage(200, 100);
    {
        QPainter painter(&target);
        print_layout_window::QtCanvasPainter drawing(painter, 100, QPalette());
        // y upward: a square near the bottom-left corner of the view.
        drawing.fillRect(PageRect(10, 10, 20, 20), canvasColors::systemRed);
        // A 2 × 2 picture whose top row is black: black ends at the top of its rectangle.
        auto picture = imaging::Image::create(2, 2, imaging::PixelFormat::gray8(), imaging::ColorTag::sRGB());
        picture->rowAs<std::uint8_t>(0)[0] = picture->rowAs<std::uint8_t>(0)[1] = 0;
        picture->rowAs<std::uint8_t>(1)[0] = picture->rowAs<std::uint8_t>(1)[1] = 255;
        drawing.drawImage(*picture, PageRect(100, 20, 40, 60));
        // A zero-pixel picture and an infinite rectangle draw nothing.
        drawing.drawImage(imaging::Image(), PageRect(0, 0, 10, 10));
        drawing.fillRect(PageRect(0, 0, INFINITY, 5), canvasColors::black);
    }
    EXPECT_EQ(target.pixelColor(20, 100 - 20).red(), 255);
    EXPECT_LT(target.pixelColor(20, 100 - 20).green(), 80);
    EXPECT_EQ(target.pixelColor(20, 20), QColor(Qt::white));
    EXPECT_LT(target.pixelColor(120, 100 - 75).red(), 60);   // top quarter of the picture
    EXPECT_GT(target.pixelColor(120, 100 - 25).red(), 200);  // bottom quarter

    for (const double dpi : {72.0, 96.0, 144.0}) {
        QImage device = canvasImage(10, 10);
        device.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        device.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
        for (const double size : {8.5, 5.0, 10.0}) {
            const QFont font =
                print_layout_window::QtCanvasPainter::font({CanvasFont::Face::application, size}, &device);
            EXPECT_NEAR(font.pointSizeF() * device.logicalDpiY() / 72.0, size, 1e-9) << dpi;
        }
    }
}

TEST(QtCanvasPainter, ThePagesShadowFallsBelowItAndIsMadeOncePerPageSize) {
    QImage target = canvasImage(200, 200);
    print_layout_window::QtCanvasPainter::ShadowCache cache;
    {
        QPainter painter(&target);
        print_layout_window::QtCanvasPainter drawing(painter, 200, QPalette(), &cache);
        drawing.fillRectWithShadow(PageRect(50, 50, 100, 100), canvasColors::white,
                                   canvasColors::black.withAlpha(0.35), 8, {0, -2});
    }
    ASSERT_FALSE(cache.mask.isNull());
    const qint64 mask = cache.mask.cacheKey();
    // Just below the page (widget y grows downward) is darker than just above it.
    EXPECT_LT(target.pixelColor(100, 150 + 3).red(), target.pixelColor(100, 50 - 3).red());
    EXPECT_LT(target.pixelColor(100, 150 + 3).red(), 250);
    EXPECT_EQ(target.pixelColor(100, 100), QColor(Qt::white));
    {
        QPainter painter(&target);
        print_layout_window::QtCanvasPainter drawing(painter, 200, QPalette(), &cache);
        drawing.fillRectWithShadow(PageRect(40, 40, 100, 100), canvasColors::white,
                                   canvasColors::black.withAlpha(0.35), 8, {0, -2});
    }
    EXPECT_EQ(cache.mask.cacheKey(), mask);
}

// The shadow of a page of any size, whole or in part, is pixel for pixel the blur of the whole page's mask.
TEST(QtCanvasPainter, APagesShadowMaskMadeFromASmallPageOrInPartsIsTheWholeBlur) {
    struct Case {
        QSize page;
        int pad;
        double radius;
    };
    const Case cases[] = {{{100, 80}, 16, 8}, {{13, 200}, 16, 8}, {{300, 301}, 16, 8},
                          {{64, 64}, 6, 3},   {{1, 1}, 16, 8},    {{500, 40}, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page.width()) + "×" + std::to_string(c.page.height()) + " radius " +
                     std::to_string(c.radius));
        QImage mask(c.page.width() + 2 * c.pad, c.page.height() + 2 * c.pad, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter fill(&mask);
            fill.fillRect(QRect(c.pad, c.pad, c.page.width(), c.page.height()), QColor(0, 0, 0, 255));
        }
        const QImage whole = print_layout_window::QtCanvasPainter::blurredMask(mask, c.radius);
        EXPECT_EQ(print_layout_window::QtCanvasPainter::pageShadowMask(c.page, c.pad, c.radius, whole.rect()), whole);
        // Windows at a corner, along an edge, across the middle and past the mask's edge.
        const QRect windows[] = {{0, 0, 20, 20},
                                 {whole.width() / 2 - 3, 0, 7, whole.height()},
                                 {0, whole.height() / 2, whole.width(), 3},
                                 {whole.width() - 10, whole.height() - 10, 10, 10}};
        for (const QRect& window : windows) {
            const QRect inside = window.intersected(whole.rect());
            EXPECT_EQ(print_layout_window::QtCanvasPainter::pageShadowMask(c.page, c.pad, c.radius, inside),
                      whole.copy(inside))
                << window.x() << "," << window.y() << " " << window.width() << "×" << window.height();
        }
    }
}

// A page zoomed far in (larger than the kept shadows) shows the same shadow where it is painted, made for the
// painted part alone and not kept.
TEST(QtCanvasPainter, ALargePagesShadowIsMadeForThePaintedPartAlone) {
    const PageRect page(40, 40, 2600, 2000);  // over four million shadow pixels
    const auto paint = [&](const PageRect& dirty, print_layout_window::QtCanvasPainter::ShadowCache* cache) {
        QImage target = canvasImage(int(page.maxX()) + 40, int(page.maxY()) + 40);
        QPainter painter(&target);
        painter.setClipRect(QRectF(dirty.minX(), target.height() - dirty.maxY(), dirty.width(), dirty.height()));
        print_layout_window::QtCanvasPainter drawing(painter, target.height(), QPalette(), cache);
        drawing.drawBackdrop(dirty, "large page", [&](CanvasPainter& backdrop, const PageRect& area) {
            backdrop.fillRect(area, canvasColors::white);
            backdrop.fillRectWithShadow(page, canvasColors::white, canvasColors::black.withAlpha(0.35), 8, {0, -2});
        });
        painter.end();
        return target;
    };
    const PageRect all(0, 0, page.maxX() + 40, page.maxY() + 40);
    const QImage whole = paint(all, nullptr);
    const PageRect corner(0, 0, 140, 120);
    const QImage part = paint(corner, nullptr);
    const QRect shown(0, whole.height() - 120, 140, 120);
    EXPECT_EQ(part.copy(shown), whole.copy(shown));
    EXPECT_LT(part.pixelColor(100, part.height() - 37).red(), 250) << "the shadow below the page's bottom edge";

    print_layout_window::QtCanvasPainter::ShadowCache cache;
    EXPECT_EQ(paint(all, &cache), whole);
    EXPECT_TRUE(cache.mask.isNull()) << "a large page's shadow is not kept";
}

// A host of fixed size for a canvas painted straight into an image.
class ImageHost final : public SheetCanvasHost {
public:
    PageSize boundsSize() const override { return {300, 360}; }
    std::optional<double> windowBackingScaleFactor() const override { return 1.0; }
    std::optional<Screen> screen() const override { return std::nullopt; }
    std::optional<PageSize> clipViewSize() const override { return std::nullopt; }
    void setFrameSize(PageSize) override {}
    void setNeedsDisplay() override {}
    void setNeedsDisplayInRect(const PageRect&) override {}
    platform::UndoManager* undoManager() override { return nullptr; }
    bool isKeyFocus() const override { return false; }
    void eyedropperTrackingChanged(bool) override {}
};

TEST(QtCanvasPainter, AKeptBackdropGivesThePixelsOfDrawingAfreshAndFollowsItsKey) {
    ImageHost host;
    SheetCanvas canvas;
    canvas.setHost(&host);
    canvas.showRulerGuides = true;
    PlacedImage image{.id = UUID::random(), .sourceURL = FileURL(fs::path("/nowhere/tile.tif"))};
    image.frame = PageRect(100, 300, 200, 150);
    canvas.setImages({image});
    const auto paint = [&](print_layout_window::QtCanvasPainter::ShadowCache* cache, const PageRect& dirty,
                           QImage* onto = nullptr) {
        QImage target = onto ? *onto : canvasImage(300, 360);
        {
            QPainter painter(&target);
            // As a paint event does: nothing outside the dirty part.
            painter.setClipRect(QRectF(dirty.minX(), 360 - dirty.maxY(), dirty.width(), dirty.height()));
            print_layout_window::QtCanvasPainter drawing(painter, 360, QPalette(), cache);
            canvas.draw(dirty, PageRect(0, 0, 300, 360), drawing);
        }
        return target;
    };
    const PageRect all(0, 0, 300, 360);
    print_layout_window::QtCanvasPainter::ShadowCache cache;
    EXPECT_EQ(paint(&cache, all), paint(nullptr, all));
    const std::string key = cache.backdropKey;
    ASSERT_FALSE(key.empty());
    // A redraw of a part copies the kept backdrop there and leaves the rest alone.
    QImage stale = canvasImage(300, 360);
    stale.fill(Qt::green);
    const QImage part = paint(&cache, PageRect(40, 60, 100, 80), &stale);
    EXPECT_EQ(part.copy(40, 360 - 140, 100, 80), paint(nullptr, all).copy(40, 360 - 140, 100, 80));
    EXPECT_EQ(part.pixelColor(10, 10), QColor(Qt::green));
    EXPECT_EQ(cache.backdropKey, key);
    // Without the grid the backdrop is another.
    canvas.showRulerGuides = false;
    EXPECT_EQ(paint(&cache, all), paint(nullptr, all));
    EXPECT_NE(cache.backdropKey, key);
}

// The application as it runs, with Window ▸ Print Layout… in its menu bar.
class PaintedPrintLayout : public ::testing::Test {
protected:
    PaintedPrintLayout() {
        shell::AppDelegate::LaunchServices launch;
        launch.installSheetLayoutMenuItem = [](QMenuBar* bar) {
            shell::SheetLayoutWindowLauncher::shared().installMenuItem(bar);
        };
        delegate = std::make_unique<shell::AppDelegate>(launch);
        print_layout_window::installPrintLayoutWindow();
        delegate->setMainMenu(&menuBar);
        shell::buildMainMenu(&menuBar, *delegate);
        delegate->finishLaunching();
    }
    ~PaintedPrintLayout() override {
        for (QWidget* window : shell::ShellWindows::applicationWindows())
            if (dynamic_cast<print_layout_window::SheetLayoutViewController*>(
                    shell::ShellWindows::contentViewController(window)))
                delete window;
        print_layout_window::uninstallPrintLayoutWindow();
        shell::FileOpenDestination::resetRegistered();
    }

    testing_support::IsolatedHome home;
    platform::TemporaryDirectory folder{"painted-layout"};
    QMenuBar menuBar;
    std::unique_ptr<shell::AppDelegate> delegate;
};

TEST_F(PaintedPrintLayout, TheWindowShowsBothTilesWithMarksRulersAndAMarquee) {
    QMenu* windowMenu = shell::ShellMenus::topLevelMenu(&menuBar, "Window");
    ASSERT_NE(windowMenu, nullptr);
    QAction* item = shell::ShellMenus::itemTitled(windowMenu, "Print Layout…");
    ASSERT_NE(item, nullptr);
    item->trigger();
    QWidget* window = nullptr;
    print_layout_window::SheetLayoutViewController* controller = nullptr;
    for (QWidget* candidate : shell::ShellWindows::applicationWindows())
        if (auto* found = dynamic_cast<print_layout_window::SheetLayoutViewController*>(
                shell::ShellWindows::contentViewController(candidate))) {
            window = candidate;
            controller = found;
        }
    ASSERT_NE(controller, nullptr);
    print_layout_window::SheetCanvasWidget* canvas = controller->sheetView();

    // A dark-to-light gradient and a mid-gray square, 2 × 1 and 1 × 1 inch at 150 ppi.
    const auto write = [&](const std::string& name, int width, int height, bool gradient) {
        auto image = imaging::Image::create(width, height, imaging::PixelFormat::gray8(), imaging::ColorTag::sRGB());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image->rowAs<std::uint8_t>(y)[x] = gradient ? std::uint8_t(20 + 200 * x / width) : std::uint8_t(90);
        image->setResolution(imaging::Resolution{150, 150});
        const fs::path path = folder.path() / name;
        EXPECT_TRUE(imaging::writeTIFF(path, *image));
        return path;
    };
    canvas->addImages({write("gradient.tif", 300, 150, true), write("square.tif", 150, 150, false)}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->canvas().anchorID().has_value(); }, 10000));

    SheetCanvas& sheet = canvas->canvas();
    sheet.document().layout.showProfileLabels = true;
    sheet.document().layout.showRegistrationMarks = true;
    for (PlacedImage& image : sheet.document().images) image.markStyle = TrimMarkStyle::crosshair;
    sheet.showRulerGuides = true;
    sheet.marqueeRectSheet = PageRect(300, 300, 120, 90);
    sheet.documentDidChange();
    QApplication::processEvents();

    const QImage shot = window->grab().toImage();
    // The tiles' pixels show where the tiles are: the gradient dark at its left, light at its right.
    const SheetCanvas::Transform t = sheet.sheetTransform();
    const PageRect first = t.apply(sheet.document().images[0].frame);
    const auto at = [&](PagePoint view) {
        const QPoint widget = canvas->mapTo(window, QPoint(int(view.x), int(canvas->height() - view.y)));
        return shot.pixelColor(widget * shot.devicePixelRatio());
    };
    const QColor left = at({first.minX() + 0.15 * first.width(), first.minY() + first.height() / 2});
    const QColor right = at({first.maxX() - 0.15 * first.width(), first.minY() + first.height() / 2});
    EXPECT_LT(left.red() + 60, right.red());
    EXPECT_NE(left, QColor(Qt::white));
    const PageRect second = t.apply(sheet.document().images[1].frame);
    EXPECT_NEAR(at({second.minX() + second.width() / 2, second.minY() + second.height() / 2}).red(), 90, 12);

    // The eyedropper over the square of an RGB print: the badge beside the pointer reads its pixel; off the
    // tiles, and when the pointer leaves, it hides.
    sheet.document().layout.outputMode = SheetOutputMode::positivePrint;
    sheet.document().layout.pixelColorMode = PixelColorMode::appManagedRGB;
    sheet.setEyedropperEnabled(true);
    EXPECT_TRUE(canvas->hasMouseTracking());
    const auto hover = [&](PagePoint view) {
        const QPointF position(view.x, canvas->height() - view.y);
        QMouseEvent move(QEvent::MouseMove, position, canvas->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
    };
    hover({second.minX() + second.width() / 2, second.minY() + second.height() / 2});
    qt::EyedropperBadgeView* badge = canvas->eyedropperBadge();
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->parentWidget(), canvas);
    const QString text = badge->label()->text();
    // A neutral mid gray, its Lab, and no print line without a printer profile.
    EXPECT_TRUE(QRegularExpression("^RGB: (\\d+), \\1, \\1\nLab: ").match(text).hasMatch()) << text.toStdString();
    EXPECT_FALSE(text.contains("Print:"));
    hover({second.maxX() + 30, second.minY() + second.height() / 2});
    EXPECT_FALSE(badge->isVisible());
    hover({second.minX() + second.width() / 3, second.minY() + second.height() / 3});
    EXPECT_TRUE(badge->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas, &leave);
    EXPECT_FALSE(badge->isVisible());
    hover({second.minX() + second.width() / 2, second.minY() + second.height() / 2});
    EXPECT_EQ(canvas->eyedropperBadge(), badge);  // made once, shown again
    QApplication::processEvents();
    testing_support::keepScreenshot(*window, "print-layout");

    sheet.setEyedropperEnabled(false);
    EXPECT_FALSE(badge->isVisible());
    EXPECT_FALSE(canvas->hasMouseTracking());
}

}  // namespace
