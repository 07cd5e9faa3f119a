// The measured patch grid: the one shared panel driven offscreen (the title and summary of a show, the hover
// read-out, hiding on close).
#include "app/linearization_window/measured_patch_grid.h"

#include "../linearization/patch_grid_samples.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace linearization;
using namespace linearization_window;

namespace {

TEST(MeasuredPatchGridPanel, ShowsTheSamplesTitledByTheirSourceAndReadsThePatchUnderThePointer) {
    auto& grid = MeasuredPatchGridWindowController::shared();
    EXPECT_EQ(&grid, &MeasuredPatchGridWindowController::shared());
    grid.show(named({"A1", "A2", "A3", "A4", "A5", "B1", "B2", "B3", "B4", "B5"}), "Wedge.ti3", "Measured Patches");
    QWidget* panel = grid.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Measured Patches \u2014 Wedge.ti3"));
    EXPECT_EQ(grid.infoLabel()->text(), QStringLiteral("10 patches \u00B7 2 \u00D7 5 grid   \u2014   Wedge.ti3"));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(panel->size(), QSize(620, 620));

    MeasuredPatchGridView* view = grid.gridView();
    QTRY_COMPARE(view->patchRects.size(), 10u);
    const PatchGrid::Rect first = view->patchRects[0];
    const QPoint inside(static_cast<int>(first.x + first.width / 2), static_cast<int>(first.y + first.height / 2));
    QTest::mouseMove(view, inside);
    QTRY_VERIFY(view->readout()->isVisible());
    EXPECT_EQ(view->readout()->text(), QStringLiteral(" #1  A1   L 90.00  a +0.00  b +0.00 "));
    EXPECT_EQ(view->readout()->pos(), inside + QPoint(12, 12));
    // Near the right and bottom edges the read-out goes to the other side of the pointer.
    const PatchGrid::Rect last = view->patchRects[9];
    const QPoint corner(static_cast<int>(last.x + last.width - 2), static_cast<int>(last.y + last.height - 2));
    QTest::mouseMove(view, corner);
    QTRY_COMPARE(view->readout()->text(), QStringLiteral(" #10  B5   L 54.00  a +0.00  b +0.00 "));
    EXPECT_LT(view->readout()->geometry().right(), corner.x());
    // Off the patches the read-out hides.
    QTest::mouseMove(view, QPoint(3, view->height() - 3));
    QTRY_VERIFY(!view->readout()->isVisible());

    // Closing only hides the panel; the next show reuses it without a subtitle.
    panel->close();
    EXPECT_FALSE(panel->isVisible());
    grid.show(named({"A1"}), "", "Measured Patches");
    EXPECT_EQ(grid.window(), panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Measured Patches"));
    EXPECT_EQ(grid.infoLabel()->text(), QStringLiteral("1 patch \u00B7 1 \u00D7 1 grid"));
    panel->close();
}

}  // namespace
