#include "platform/qt/eyedropper_badge_view.h"
#include "platform/qt/view_utilities.h"

#include "platform/qt/action_binding.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using qt::applySymbol;
using qt::firstButton;

// A small icon theme in a temporary folder, made the application's theme while it lives; the previous
// theme comes back afterwards.
class TemporaryIconTheme {
public:
    explicit TemporaryIconTheme(const QStringList& iconNames)
        : previousName_(QIcon::themeName()), previousPaths_(QIcon::themeSearchPaths()) {
        const QString root = folder_.path() + QStringLiteral("/pellor-test");
        QDir().mkpath(root + QStringLiteral("/32x32/actions"));
        QFile index(root + QStringLiteral("/index.theme"));
        EXPECT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=pellor-test\nDirectories=32x32/actions\n\n"
                    "[32x32/actions]\nSize=32\nType=Scalable\nMinSize=8\nMaxSize=256\n");
        index.close();
        for (const QString& name : iconNames) {
            QImage icon(32, 32, QImage::Format_ARGB32);
            icon.fill(QColor(200, 40, 40));
            EXPECT_TRUE(icon.save(root + QStringLiteral("/32x32/actions/") + name + QStringLiteral(".png")));
        }
        QIcon::setThemeSearchPaths({folder_.path()});
        QIcon::setThemeName(QStringLiteral("pellor-test"));
    }
    ~TemporaryIconTheme() {
        QIcon::setThemeSearchPaths(previousPaths_);
        QIcon::setThemeName(previousName_);
    }

private:
    QTemporaryDir folder_;
    QString previousName_;
    QStringList previousPaths_;
};

TEST(ApplySymbol, TakesTheFirstThemedCandidateOrFallsBackToTheTitle) {
    TemporaryIconTheme theme({QStringLiteral("arrow-up-circle-fill"), QStringLiteral("trash")});

    // The first candidate the theme has wins, dotted names read with dashes; the tool tip describes the image
    // and the title stays.
    QPushButton themed(QStringLiteral("Move to front"));
    themed.setToolTip(QStringLiteral("Move the job to the front of the queue"));
    applySymbol(&themed, {QStringLiteral("no.such.symbol"), QStringLiteral("arrow.up.circle.fill"),
                          QStringLiteral("trash")},
                QStringLiteral("↑"));
    ASSERT_FALSE(themed.icon().isNull());
    EXPECT_EQ(themed.icon().name(), QStringLiteral("arrow-up-circle-fill"));
    EXPECT_EQ(themed.text(), QStringLiteral("Move to front"));
    EXPECT_EQ(themed.accessibleDescription(), themed.toolTip());

    // No candidate in the theme: the fallback title and no image.
    QToolButton missing;
    missing.setText(QStringLiteral("old"));
    missing.setToolButtonStyle(Qt::ToolButtonIconOnly);
    applySymbol(&missing, {QStringLiteral("no.such.symbol"), QString()}, QStringLiteral("↑"));
    EXPECT_TRUE(missing.icon().isNull());
    EXPECT_EQ(missing.text(), QStringLiteral("↑"));
    EXPECT_EQ(missing.toolButtonStyle(), Qt::ToolButtonTextOnly);

    // A button that already has an image is left alone, even when a candidate exists.
    QPushButton dressed(QStringLiteral("Remove"));
    QPixmap own(8, 8);
    own.fill(Qt::blue);
    dressed.setIcon(QIcon(own));
    const qint64 ownKey = dressed.icon().cacheKey();
    applySymbol(&dressed, {QStringLiteral("trash")}, QStringLiteral("x"));
    EXPECT_EQ(dressed.icon().cacheKey(), ownKey);
    EXPECT_EQ(dressed.text(), QStringLiteral("Remove"));
}

TEST(EyedropperCursor, IsTheThemedPickerWithItsTipAtTheLowerLeft) {
    // The cursor is built once per process: this is the only test that asks for it.
    TemporaryIconTheme theme({QStringLiteral("color-picker")});
    const QCursor& cursor = qt::eyedropperCursor();
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
    EXPECT_EQ(cursor.pixmap().size(), QSize(17, 17));
    EXPECT_EQ(cursor.hotSpot(), QPoint(1, 16));
    EXPECT_EQ(&qt::eyedropperCursor(), &cursor);
}

TEST(FirstButton, SearchesDepthFirstInChildOrder) {
    QWidget window;
    auto* first = new QWidget(&window);
    auto* unbound = new QPushButton(QStringLiteral("Print"), first);  // no action: never a match
    auto* deep = new QWidget(first);
    auto* nested = new QPushButton(QStringLiteral("Print"), deep);
    auto* sibling = new QPushButton(QStringLiteral("Print"), &window);
    auto* other = new QPushButton(QStringLiteral("Remove"), &window);
    qt::bindAction(nested, "printSheet:", nullptr, [] {});
    qt::bindAction(sibling, "printSheet:", nullptr, [] {});
    qt::bindAction(other, "removeJob:", nullptr, [] {});
    (void)unbound;

    EXPECT_EQ(firstButton(&window, QStringLiteral("printSheet:")), nested);
    EXPECT_EQ(firstButton(&window, QStringLiteral("removeJob:")), other);
    EXPECT_EQ(firstButton(&window, QStringLiteral("cancel:")), nullptr);
    EXPECT_EQ(firstButton(deep, QStringLiteral("printSheet:")), nested);
    // The view itself is not a candidate, only its descendants.
    EXPECT_EQ(firstButton(nested, QStringLiteral("printSheet:")), nullptr);
    EXPECT_EQ(firstButton(nullptr, QStringLiteral("printSheet:")), nullptr);
}

class BadgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        canvas.resize(300, 200);
        canvas.show();
        badge = new qt::EyedropperBadgeView(&canvas);
    }
    QWidget canvas;
    qt::EyedropperBadgeView* badge = nullptr;
};

TEST_F(BadgeTest, StartsHiddenAndLetsClicksThrough) {
    EXPECT_FALSE(badge->isVisible());
    EXPECT_TRUE(badge->label()->text().isEmpty());
    badge->show(QStringLiteral("K: 50.0%"), QPointF(100, 50));
    EXPECT_TRUE(badge->isVisible());
    // Clicks on the badge reach the canvas beneath it.
    EXPECT_EQ(canvas.childAt(badge->geometry().center()), nullptr);
}

TEST_F(BadgeTest, SitsBelowRightOfThePointAndFlipsAtTheVisibleEdges) {
    const QString text = QStringLiteral("K: 100.0%\nL: 12.34");
    struct Case {
        QPointF point;
        bool flipsLeft;
        bool flipsUp;
    };
    const Case cases[] = {
        {{100, 50}, false, false},
        {{290, 50}, true, false},   // past the right edge
        {{100, 190}, false, true},  // past the bottom edge
        {{290, 190}, true, true},
        {{-40, -40}, false, false},  // left and top edges are not tested
    };
    for (const Case& c : cases) {
        badge->show(text, c.point);
        const QRect label = badge->label()->geometry();
        EXPECT_EQ(label.topLeft(), QPoint(6, 6));
        EXPECT_EQ(badge->size(), QSize(label.width() + 12, label.height() + 12));
        EXPECT_GT(label.height(), badge->label()->fontMetrics().height());  // two lines
        const int w = badge->width(), h = badge->height();
        const int x = c.flipsLeft ? qRound(c.point.x()) - 16 - w : qRound(c.point.x()) + 16;
        const int y = c.flipsUp ? qRound(c.point.y()) - 16 - h : qRound(c.point.y()) + 16;
        EXPECT_EQ(badge->pos(), QPoint(x, y)) << c.point.x() << "," << c.point.y();
    }
}

}  // namespace
