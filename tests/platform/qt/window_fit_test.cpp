// The pieces that keep windows on a small screen: fitting a window onto the screen, the row layout that wraps,
// and the label that elides its text instead of widening its window.
#include "platform/qt/elided_label.h"
#include "platform/qt/flow_layout.h"
#include "platform/qt/window_frame_autosave.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(FitWindowOnScreen, AWindowLargerThanTheScreenOrOffItComesBackWholeAndNeverBelowItsMinimum) {
    // The cases are built from the available area, so they hold on whatever screen the tests run.
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QRect frame;      // position and content size asked for
        QSize minimum;
        QSize expected;   // content size after fitting
    };
    // With 1920 by 1080 available, the first case asks for 2820 by 1580 and ends at exactly 1920
    // by 1080. The second already fits, so it keeps 400 by 300 and is only moved. In the third the
    // minimum width of 2020 beats the screen's 1920, while the height of 300 is kept.
    const Case cases[] = {
        {"larger than the screen, above and left of it", {-300, -200, screen.width() + 900, screen.height() + 500},
         {200, 150}, screen.size()},
        {"entirely past the screen's corner", {screen.right() + 2000, screen.bottom() + 1500, 400, 300}, {200, 150},
         {400, 300}},
        {"a minimum wider than the screen", {0, 0, screen.width() + 400, 300}, {screen.width() + 100, 150},
         {screen.width() + 100, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_unique<QWidget>();
        window->setMinimumSize(c.minimum);
        window->resize(c.frame.size());
        window->move(c.frame.topLeft());
        qt::fitWindowOnScreen(window.get());
        EXPECT_EQ(window->size(), c.expected);
        // A window wider than the screen cannot lie inside it, so for the third case only the left
        // edge can be checked.
        if (c.expected.width() <= screen.width()) {
            EXPECT_TRUE(screen.contains(QRect(window->pos(), window->size())))
                << window->x() << "," << window->y();
        } else {
            EXPECT_EQ(window->x(), screen.left()) << "its left edge stays on the screen";
        }
    }
}

TEST(FlowLayout, ItemsWrapOntoRowsAndTheWidestItemIsTheMinimum) {
    QWidget holder;
    auto* flow = new qt::FlowLayout(&holder, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    // With a spacing of 10 and no margins, one row needs 100 + 10 + 140 + 10 + 100 = 360.
    for (int width : {100, 140, 100}) {
        auto* item = new QWidget;
        item->setFixedSize(width, 20);
        flow->addWidget(item);
    }
    EXPECT_EQ(flow->minimumSize(), QSize(140, 20));
    EXPECT_EQ(flow->sizeHint(), QSize(360, 20));
    EXPECT_EQ(flow->heightForWidth(360), 20) << "one row";
    // 100 + 10 + 140 fills 250 exactly, so an item that just fits stays on its row. The height is
    // 20 + 10 + 20 = 50.
    EXPECT_EQ(flow->heightForWidth(250), 50) << "two rows: 100 + 140, then 100";
    // No two items fit side by side in 140, so the height is 3 * 20 + 2 * 10 = 80.
    EXPECT_EQ(flow->heightForWidth(140), 80) << "one item a row";
    flow->setGeometry(QRect(0, 0, 250, 50));
    EXPECT_EQ(flow->itemAt(1)->geometry(), QRect(110, 0, 140, 20));
    EXPECT_EQ(flow->itemAt(2)->geometry(), QRect(0, 30, 100, 20));
}

TEST(ElidedLabel, ALongTextNeitherWidensTheWindowNorIsLost) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new qt::ElidedLabel;
    layout->addWidget(label);
    window.resize(300, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Taken while the label is still empty, as the baseline that the long text must not change.
    const QSize minimum = window.minimumSizeHint();

    const QString longest = QStringLiteral("3 images \u00B7 ") + QString(2000, QLatin1Char('w'));
    label->setText(longest);
    // Layouts react to a changed size hint through posted events. Without running them here, a
    // widened window would go unnoticed by the checks below.
    QApplication::processEvents();
    EXPECT_EQ(window.minimumSizeHint(), minimum);
    EXPECT_EQ(window.size(), QSize(300, 60));
    EXPECT_TRUE(label->isElided());
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(label->toolTip(), longest);
    EXPECT_EQ(label->accessibleDescription(), longest);

    label->setText(QStringLiteral("2 images"));
    QApplication::processEvents();
    EXPECT_FALSE(label->isElided());
    EXPECT_EQ(label->shownText(), QStringLiteral("2 images"));
    // The tool tip carries the full text even when nothing is elided.
    EXPECT_EQ(label->toolTip(), QStringLiteral("2 images"));
}

}  // namespace
