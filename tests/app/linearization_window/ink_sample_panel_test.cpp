/*
 * Drives the colour sample row with real mouse events and the ink sample panel with posted
 * notifications. The row is painted into an image and its pixels, patch sizes and read-out label
 * are checked. The panel holds two such rows, and a post through the shared notification center
 * replaces the colours of both. Because that center outlives each panel, the tests also check that
 * a destroyed panel leaves no observer behind.
 */
#include "app/linearization_window/ink_sample_panel.h"

#include "../linearization_rules/color_sample_support.h"
#include "app/linearization_rules/color_sample_rows.h"
#include "platform/notification_names.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace documents;
using namespace linearization_window;

namespace {

// Sends the event synchronously, so expectations can follow at once. The buttons argument is what
// is held after the event, which is why a release passes none.
void sendMouse(QWidget& widget, QEvent::Type type, QPointF position, Qt::MouseButtons buttons) {
    QMouseEvent event(type, position, widget.mapToGlobal(position), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

TEST(ColorSampleView, PatchesCoverTheRowAndThePointerReadsThem) {
    ColorSampleView view;
    view.colorSamples = {CIELab(90, 0, 0), CIELab(70, 40, 0), CIELab(50, 0, 0), CIELab(52.314, 0.12, -1.049),
                         CIELab(10, 0, 0)};
    view.resize(600, 40);
    // Grabbing paints the view without showing it. Five colours over 600 pixels give patches 120
    // wide.
    const QImage image = view.grab().toImage();
    EXPECT_EQ(view.patchWidth, 120);
    EXPECT_EQ(view.patchHeight, 40);
    // Every column is painted; patch i's colour spans x 120·i … 120·i + 119.
    for (int i = 0; i < 5; ++i) {
        // Both probes sit two pixels inside the patch: for patch 1 they are x 122 and 237. Equal
        // colours there mean a flat fill without a gradient.
        const QColor left = image.pixelColor(120 * i + 2, 20);
        EXPECT_EQ(image.pixelColor(120 * i + 117, 20), left) << i;
        EXPECT_EQ(left.alpha(), 255);
    }
    EXPECT_EQ(image.pixelColor(599, 39).alpha(), 255);
    // x 130 lies in patch 1, whose a* of 40 leans to red.
    EXPECT_GT(image.pixelColor(130, 20).red(), image.pixelColor(130, 20).green());

    // A press on the right half: the read-out ends at the pointer; a drag a little left of the view reads patch 0.
    sendMouse(view, QEvent::MouseButtonPress, QPointF(400, 30), Qt::LeftButton);
    QLabel* label = view.label();
    // The view itself is never shown, so isVisible() would be false throughout. Asking relative to
    // the view tells whether the label was hidden on its own.
    ASSERT_TRUE(label->isVisibleTo(&view));
    // 400 / 120 is 3.33, so patch 3 is read, and its values are rounded to two decimals: -1.049
    // becomes -1.05.
    EXPECT_EQ(label->text(), "L: 52.31, a: 0.12, b: -1.05");
    // QRect's right() and bottom() are the last pixel inside, hence the added 1.
    EXPECT_EQ(label->geometry().right() + 1, 400);
    EXPECT_EQ(label->geometry().bottom() + 1, 30);  // its bottom edge at the pointer
    sendMouse(view, QEvent::MouseMove, QPointF(-5, 30), Qt::LeftButton);
    EXPECT_EQ(label->text(), "L: 90.00, a: 0.00, b: 0.00");
    // On the left half the label starts at the pointer instead of ending there.
    EXPECT_EQ(label->x(), -5);
    sendMouse(view, QEvent::MouseMove, QPointF(700, 30), Qt::LeftButton);  // past the last patch: unchanged
    EXPECT_EQ(label->text(), "L: 90.00, a: 0.00, b: 0.00");
    sendMouse(view, QEvent::MouseButtonRelease, QPointF(700, 30), Qt::NoButton);
    EXPECT_FALSE(label->isVisibleTo(&view));

    // Unusual tones paint without failing; an empty row reads nothing.
    view.colorSamples = {CIELab(NAN, 0, 0), CIELab(1e9, 0, 0)};
    // Nothing is compared here; the step passes when painting NaN and a huge lightness returns.
    view.grab();
    view.colorSamples.clear();
    sendMouse(view, QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton);
    EXPECT_FALSE(label->isVisibleTo(&view));
}

TEST(InkSamplePanel, StartsWithPlaceholdersAndFollowsTheNotification) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The center is shared by the whole process, so the counts are compared with this starting
    // value and not with fixed numbers.
    const std::size_t observersBefore = center.observerCount(platform::notification_names::updatedColorInkArrays);
    auto panel = std::make_unique<InkSampleViewPanelController>();
    EXPECT_EQ(center.observerCount(platform::notification_names::updatedColorInkArrays), observersBefore + 1);
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(panel->orginalSampleView->colorSamples, panel->moclLab);
    EXPECT_EQ(panel->correctedSampleView->colorSamples, panel->moclLab);
    EXPECT_EQ(panel->moclLab.size(), 21u);

    center.post(platform::notification_names::updatedColorInkArrays,
                std::vector<std::vector<CIELab>>{grays({90, 50, 10}), grays({5, 50, 95})});
    EXPECT_EQ(lightness(panel->orginalSampleView->colorSamples), (std::vector<double>{90, 50, 10}));
    // The second list is shown in the opposite order to the one it was posted in, while the first
    // keeps its order.
    EXPECT_EQ(lightness(panel->correctedSampleView->colorSamples), (std::vector<double>{95, 50, 5}));
    // Objects of another type are ignored.
    center.post(platform::notification_names::updatedColorInkArrays, std::vector<CIELab>{CIELab(1, 0, 0)});
    // The payload must be exactly a list of lists of CIELab. A flat list, nested doubles and an
    // empty object all leave the earlier 90, 50, 10 in place.
    center.post(platform::notification_names::updatedColorInkArrays, std::vector<std::vector<double>>{{1.0}});
    center.post(platform::notification_names::updatedColorInkArrays);
    EXPECT_EQ(lightness(panel->orginalSampleView->colorSamples), (std::vector<double>{90, 50, 10}));

    // The observer must go with the panel, or the post below would call into a destroyed object.
    panel.reset();
    EXPECT_EQ(center.observerCount(platform::notification_names::updatedColorInkArrays), observersBefore);
    center.post(platform::notification_names::updatedColorInkArrays, std::vector<std::vector<CIELab>>{});
}

TEST(InkSamplePanel, Screenshot) {
    InkSampleViewPanelController panel;
    std::vector<CIELab> measured;
    std::vector<CIELab> corrected;
    // The measured tones sag below the corrected ones by 0.02·i², so the two rows differ visibly:
    // at i = 10 they are 48 and 50.
    for (int i = 0; i <= 20; ++i) {
        measured.emplace_back(96 - 4.6 * i - 0.02 * i * i, 1.5 - 0.1 * i, 3 - 0.25 * i);
        corrected.emplace_back(96 - 4.6 * i, 0.5, 1);
    }
    panel.updateSampleViews({measured, corrected});
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    testing_support::keepScreenshot(panel, "ink-sample-panel");
}

}  // namespace
