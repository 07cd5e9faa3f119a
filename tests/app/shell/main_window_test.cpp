#include "app/shell/application.h"
#include "support/test_support.h"

#include <QImage>
#include <QMainWindow>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

TEST(MainWindow, OpensWithItsTitleAndDrawsSomething) {
    testing_support::IsolatedHome home;
    std::unique_ptr<QMainWindow> window(app::createMainWindow());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->windowTitle().toStdString(), "Velmora for Digital Negatives");

    const QImage image = window->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const auto png = home.home() / "window.png";
    ASSERT_TRUE(image.save(QString::fromStdString(png.string()), "PNG"));
    const QImage reread(QString::fromStdString(png.string()));
    ASSERT_EQ(reread.size(), image.size());

    // A blank window has one colour; the title text must have put more than a handful on screen.
    QSet<QRgb> colours;
    for (int y = 0; y < reread.height(); y += 2)
        for (int x = 0; x < reread.width(); x += 2) colours.insert(reread.pixel(x, y));
    EXPECT_GT(colours.size(), 8);
}
