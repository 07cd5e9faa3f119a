#include "app/linearization_window/ink_sample_panel.h"

#include "app/linearization_window/color_sample_rows.h"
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

namespace {

std::vector<double> lightness(const std::vector<CIELab>& labs) {
    std::vector<double> values;
    for (const auto& lab : labs) values.push_back(lab.L);
    return values;
}

std::vector<CIELab> grays(const std::vector<double>& L) {
    std::vector<CIELab> labs;
    for (const double l : L) labs.emplace_back(l, 0, 0);
    return labs;
}

void sendMouse(QWidget& widget, QEvent::Type type, QPointF position, Qt::MouseButtons buttons) {
    QMouseEvent event(type, position, widget.mapToGlobal(position), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

TEST(ColorSampleRows, RowsComeFromTheListsOrThePlaceholder) {
    const std::vector<CIELab> placeholder = inkSamplePlaceholderRow();
    EXPECT_EQ(lightness(placeholder), (std::vector<double>{99.9, 95.9, 90, 85, 80, 75, 70, 65, 60, 55, 50,
                                                           45,   40,   35, 30, 25, 20, 15, 10, 5,  0.1}));
    const auto darkToLight = grays({5, 50, 95});
    const auto lightToDark = grays({95, 50, 5});
    struct Case {
        const char* what;
        std::vector<std::vector<CIELab>> lists;
        std::vector<double> measured;
        std::vector<double> corrected;
    };
    const std::vector<double> none = lightness(placeholder);
    for (const Case& c : std::vector<Case>{
             {"no lists", {}, none, none},
             {"two empty lists", {{}, {}}, none, none},
             {"measured only", {lightToDark}, {95, 50, 5}, none},
             {"dark-to-light correction is reversed", {lightToDark, darkToLight}, {95, 50, 5}, {95, 50, 5}},
             {"dark-to-light measurement is kept", {darkToLight, lightToDark}, {5, 50, 95}, {95, 50, 5}},
             {"NaN ends keep their order", {{}, grays({NAN, 50})}, none, {NAN, 50}},
         }) {
        SCOPED_TRACE(c.what);
        const InkSampleRows rows = inkSampleRows(c.lists, placeholder);
        const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
            }
            return true;
        };
        EXPECT_TRUE(same(lightness(rows.measured), c.measured));
        EXPECT_TRUE(same(lightness(rows.corrected), c.corrected));
    }
}

TEST(ColorSampleRows, PointerReadOut) {
    struct Case {
        double x;
        double patchWidth;
        std::optional<std::size_t> index;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case c :
         {Case{0, 120, 0}, Case{-119, 120, 0}, Case{-120, 120, std::nullopt}, Case{239.9, 120, 1}, Case{599.9, 120, 4},
          Case{600, 120, std::nullopt}, Case{10, 0, std::nullopt}, Case{0, 0, std::nullopt},
          Case{NAN, 120, std::nullopt}, Case{1e300, 1, std::nullopt}, Case{-inf, 120, std::nullopt}}) {
        EXPECT_EQ(colorSamplePatchIndex(c.x, c.patchWidth, 5), c.index) << c.x << " / " << c.patchWidth;
    }
    EXPECT_EQ(colorSampleReadout(CIELab(52.3149, 0.12, -1.049)), "L: 52.31, a: 0.12, b: -1.05");
    EXPECT_EQ(colorSampleLabelX(100, 80, 600), 100);
    EXPECT_EQ(colorSampleLabelX(300, 80, 600), 300);
    EXPECT_EQ(colorSampleLabelX(301, 80, 600), 221);
    // Colours are computed unclamped; only painting keeps them displayable.
    const RGBTriple outOfGamut = colorSampleColor(CIELab(50, -120, 0));
    EXPECT_LT(outOfGamut.r, 0);
    EXPECT_EQ(colorSampleColor(CIELab(0, 0, 0)), (RGBTriple{0, 0, 0}));
}

TEST(ColorSampleView, PatchesCoverTheRowAndThePointerReadsThem) {
    ColorSampleView view;
    view.colorSamples = {CIELab(90, 0, 0), CIELab(70, 40, 0), CIELab(50, 0, 0), CIELab(52.314, 0.12, -1.049),
                         CIELab(10, 0, 0)};
    view.resize(600, 40);
    const QImage image = view.grab().toImage();
    EXPECT_EQ(view.patchWidth, 120);
    EXPECT_EQ(view.patchHeight, 40);
    // Every column is painted; patch i's colour spans x 120·i … 120·i + 119.
    for (int i = 0; i < 5; ++i) {
        const QColor left = image.pixelColor(120 * i + 2, 20);
        EXPECT_EQ(image.pixelColor(120 * i + 117, 20), left) << i;
        EXPECT_EQ(left.alpha(), 255);
    }
    EXPECT_EQ(image.pixelColor(599, 39).alpha(), 255);
    EXPECT_GT(image.pixelColor(130, 20).red(), image.pixelColor(130, 20).green());

    // A press on the right half: the read-out ends at the pointer; a drag a little left of the view reads patch 0.
    sendMouse(view, QEvent::MouseButtonPress, QPointF(400, 30), Qt::LeftButton);
    QLabel* label = view.label();
    ASSERT_TRUE(label->isVisibleTo(&view));
    EXPECT_EQ(label->text(), "L: 52.31, a: 0.12, b: -1.05");
    EXPECT_EQ(label->geometry().right() + 1, 400);
    EXPECT_EQ(label->geometry().bottom() + 1, 30);  // its bottom edge at the pointer
    sendMouse(view, QEvent::MouseMove, QPointF(-5, 30), Qt::LeftButton);
    EXPECT_EQ(label->text(), "L: 90.00, a: 0.00, b: 0.00");
    EXPECT_EQ(label->x(), -5);
    sendMouse(view, QEvent::MouseMove, QPointF(700, 30), Qt::LeftButton);  // past the last patch: unchanged
    EXPECT_EQ(label->text(), "L: 90.00, a: 0.00, b: 0.00");
    sendMouse(view, QEvent::MouseButtonRelease, QPointF(700, 30), Qt::NoButton);
    EXPECT_FALSE(label->isVisibleTo(&view));

    // Unusual tones paint without failing; an empty row reads nothing.
    view.colorSamples = {CIELab(NAN, 0, 0), CIELab(1e9, 0, 0)};
    view.grab();
    view.colorSamples.clear();
    sendMouse(view, QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton);
    EXPECT_FALSE(label->isVisibleTo(&view));
}

TEST(InkSamplePanel, StartsWithPlaceholdersAndFollowsTheNotification) {
    auto& center = platform::NotificationCenter::defaultCenter();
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
    EXPECT_EQ(lightness(panel->correctedSampleView->colorSamples), (std::vector<double>{95, 50, 5}));
    // Objects of another type are ignored.
    center.post(platform::notification_names::updatedColorInkArrays, std::vector<CIELab>{CIELab(1, 0, 0)});
    center.post(platform::notification_names::updatedColorInkArrays, std::vector<std::vector<double>>{{1.0}});
    center.post(platform::notification_names::updatedColorInkArrays);
    EXPECT_EQ(lightness(panel->orginalSampleView->colorSamples), (std::vector<double>{90, 50, 10}));

    panel.reset();
    EXPECT_EQ(center.observerCount(platform::notification_names::updatedColorInkArrays), observersBefore);
    center.post(platform::notification_names::updatedColorInkArrays, std::vector<std::vector<CIELab>>{});
}

TEST(InkSamplePanel, Screenshot) {
    InkSampleViewPanelController panel;
    std::vector<CIELab> measured;
    std::vector<CIELab> corrected;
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
