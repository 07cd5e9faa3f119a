// The manual curve sheet driven offscreen: what it publishes, OK turning into Reset with Alt, the number fields,
// and loading Photoshop curves (real .acv fixtures and files written here) through a scripted open panel.
#include "app/linearization_window/manual_curve_sheet.h"

#include "platform/files.h"
#include "platform/notification_center.h"
#include "platform/notification_names.h"
#include "platform/prompter.h"
#include "platform/qt/keyboard_modifiers.h"
#include "support/test_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace linearization;
using namespace linearization_window;

namespace fs = std::filesystem;

namespace {

// Every curve the sheet publishes.
struct Published {
    // The observer captures this, so a Published has to stay at the address where it was built.
    // Copying or moving one would leave the callback writing to the old object.
    Published() {
        token = platform::NotificationCenter::defaultCenter().addObserver(
            platform::notification_names::updatedV2ManualCurveControl, [this](const platform::Notification& n) {
                // The pointer form of any_cast gives null for another payload type, so such a
                // notification is skipped instead of throwing.
                if (const auto* curve = std::any_cast<std::vector<double>>(&n.object)) curves.push_back(*curve);
            });
    }
    std::vector<std::vector<double>> curves;
    platform::ObserverToken token;
};

// Sample k is 100 * k / 256 percent: sample 0 is 0, sample 128 is 50 and sample 255 is 99.609375,
// so the list stops just short of 100.
std::vector<double> diagonal() {
    std::vector<double> values;
    for (int k = 0; k < 256; ++k) values.push_back(100.0 * k / 256);
    return values;
}

// The size check comes first because the loop indexes both vectors by the length of the first. A
// failed ASSERT leaves only this helper, and the calling test runs on.
void expectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << i;
}

// A sheet shown at its natural size, with its first drawing done.
struct Sheet {
    // The checks here are EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor does not allow. A failure is recorded and the test body still runs.
    explicit Sheet(std::vector<QPointF> points = {}) : sheet(std::move(points), {}) {
        sheet.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        // Waiting for the first published curve is what lets a test read curves.front() straight
        // after construction.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !published.curves.empty(); }));
    }
    CurveEditorModel& editor() { return sheet.curveEditor->model(); }
    double width() const { return sheet.curveEditor->width(); }
    double height() const { return sheet.curveEditor->height(); }
    // repaint() paints before it returns. Processing events afterwards delivers whatever the
    // drawing left queued.
    void drawNow() {
        sheet.curveEditor->repaint();
        QApplication::processEvents();
    }

    // Member order matters: the observer and the scripted prompter are in place before the sheet
    // is built, and the sheet is destroyed before them.
    Published published;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};
    v2ManualCurveViewController sheet;
};

// Writes a grayscale .acv whose one curve lists the (output, input) points.
fs::path writeACV(const fs::path& folder, const std::vector<std::pair<int, int>>& points) {
    std::vector<std::uint16_t> words{4, 2, static_cast<std::uint16_t>(points.size())};
    for (const auto& [output, input] : points) {
        words.push_back(static_cast<std::uint16_t>(output));
        words.push_back(static_cast<std::uint16_t>(input));
    }
    // A second record in the same layout follows: its point count, 2, then the pairs (0, 0) and
    // (255, 255).
    words.push_back(2);
    for (std::uint16_t w : {0, 0, 255, 255}) words.push_back(w);
    std::string bytes;
    // Each word goes out high byte first, whatever the host's byte order: 96 becomes 00 60 and 255
    // becomes 00 FF.
    for (std::uint16_t w : words) {
        bytes.push_back(static_cast<char>(w >> 8));
        bytes.push_back(static_cast<char>(w & 0xff));
    }
    // The name is fixed, so a second call with the same folder replaces the first file.
    const fs::path file = folder / "curve.acv";
    testing_support::writeText(file, bytes);
    return file;
}

TEST(ManualCurveSheet, OpensWithTheDiagonalAndPublishesItAtItsFirstDrawing) {
    Sheet s;
    EXPECT_EQ(s.sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(s.editor().curveControlPoints.size(), 5u);
    expectNear(s.published.curves.front(), diagonal());
    EXPECT_EQ(s.editor().delegate, &s.sheet);

    // Cached points are where the editor starts.
    Sheet cached({QPointF(0, 10), QPointF(100, 50), QPointF(200, 300)});
    // Both sheets' observers register with the one default center, so checks on s.published belong
    // before the second sheet is built.
    EXPECT_EQ(cached.editor().curveControlPoints, (std::vector<point>{{0, 10}, {100, 50}, {200, 300}}));
}

TEST(ManualCurveSheet, AltOnEnteringOkShowsResetWhichEmptiesTheFieldsAndPublishesTwice) {
    Sheet s;
    QPushButton* ok = s.sheet.okButton;
    const QPoint centre = ok->rect().center();

    QTest::mouseMove(ok, centre);
    QTRY_VERIFY(ok->underMouse());
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    // The pointer has to leave first, so that the next move onto the button is a fresh enter, this
    // time with Alt held.
    QTest::mouseMove(s.sheet.curveEditor, QPoint(5, 5));
    QTRY_VERIFY(!ok->underMouse());
    {
        qt::KeyboardModifiers::ScopedHeld alt(Qt::AltModifier);
        QTest::mouseMove(ok, centre);
        QTRY_COMPARE(ok->text(), QStringLiteral("Reset"));
    }
    QTest::mouseMove(s.sheet.curveEditor, QPoint(5, 5));
    QTRY_COMPARE(ok->text(), QStringLiteral("OK"));
    {
        // Alt is released at the end of this block while the pointer stays on the button. The
        // click below therefore relies on the state set on entering, not on a key held during the
        // click.
        qt::KeyboardModifiers::ScopedHeld alt(Qt::AltModifier);
        QTest::mouseMove(ok, centre);
        QTRY_COMPARE(ok->text(), QStringLiteral("Reset"));
    }

    // A drawn curve, then Reset: the old curve is published at once, the diagonal with the next drawing.
    s.editor().curveControlPoints = {{0, 0}, {s.width() / 2, s.height() / 4}, {s.width(), s.height()}};
    s.sheet.curvePointDidChange(s.width() / 2, s.height() / 4);
    s.drawNow();
    // A copy is needed, since Reset makes the editor compute a new curve.
    const std::vector<double> drawn = s.editor().outputCurveArray;
    // Pending events are handled before the list is cleared, so that a late publication of the
    // drawn curve is not counted as one made by Reset.
    QApplication::processEvents();
    s.published.curves.clear();
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_GE(s.published.curves.size(), 1u);
    EXPECT_EQ(s.published.curves.front(), drawn);
    EXPECT_TRUE(s.sheet.inputValueLabel->text().isEmpty());
    EXPECT_TRUE(s.sheet.outputValueLabel->text().isEmpty());
    EXPECT_EQ(s.sheet.currentInputValue, 0);
    EXPECT_EQ(s.sheet.currentOutputValue, 0);
    // Sample 128 tells the curves apart: it is 50 on the diagonal, while the drawn curve's middle
    // point sits at a quarter of the height. The size test runs first and guards the index.
    QTRY_VERIFY(s.published.curves.back().size() == 256 && std::abs(s.published.curves.back()[128] - 50) < 1e-9);
    expectNear(s.published.curves.back(), diagonal());
    EXPECT_TRUE(s.sheet.isVisible());

    // OK closes the sheet.
    QTest::mouseMove(s.sheet.curveEditor, QPoint(5, 5));
    QTRY_COMPARE(ok->text(), QStringLiteral("OK"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(s.sheet.isVisible());
    EXPECT_EQ(s.sheet.result(), QDialog::Accepted);
}

TEST(ManualCurveSheet, TheNumberFieldsReadOutAndMoveTheCurrentPoint) {
    Sheet s;
    // A press on the middle point reads it out in percent.
    QTest::mouseClick(s.sheet.curveEditor, Qt::LeftButton, {},
                      QPoint(static_cast<int>(s.width() / 2), static_cast<int>(s.height() / 2)));
    EXPECT_EQ(s.editor().currentIndex, 2u);
    // The click position is cut to whole pixels, hence a tolerance of one percent.
    EXPECT_NEAR(s.sheet.currentInputValue, 50, 1);
    EXPECT_NEAR(s.sheet.currentOutputValue, 50, 1);
    EXPECT_FALSE(s.sheet.inputValueLabel->text().isEmpty());

    // Setting the text alone commits nothing. Return in the input field then applies both fields,
    // 50 percent of the width and 25 percent of the height.
    s.sheet.outputValueLabel->setText(QStringLiteral("25"));
    s.sheet.inputValueLabel->setText(QString());
    QTest::keyClicks(s.sheet.inputValueLabel, QStringLiteral("50"));
    QTest::keyClick(s.sheet.inputValueLabel, Qt::Key_Return);
    const point moved{s.width() / 2, s.height() / 4};
    EXPECT_EQ(s.editor().curveControlPoints[2], moved);
    EXPECT_EQ(s.editor().activePoint, moved);

    // Text that is no number, or a current index past the points, moves nothing.
    s.sheet.outputValueLabel->setText(QStringLiteral("lots"));
    s.sheet.inputLabelDidChange();
    EXPECT_EQ(s.editor().curveControlPoints[2], moved);
    s.sheet.outputValueLabel->setText(QStringLiteral("10"));
    // The output text is a valid number again, so only the index, 7 with five points, can stop the
    // move.
    s.editor().currentIndex = 7;
    s.sheet.outputLabelDidChange();
    EXPECT_EQ(s.editor().curveControlPoints[2], moved);
}

TEST(ManualCurveSheet, APhotoshopCurveIsTurnedHalfAroundTheCentre) {
    platform::TemporaryDirectory folder;
    Sheet s;
    const double w = s.width();
    const double h = s.height();
    struct Case {
        const char* what;
        fs::path file;
        std::vector<point> expected;
    };
    // A point (output, input) lands at x = (1 - input / 255) * w and y = (1 - output / 255) * h.
    // For (128, 96) that is about 0.624 w and 0.498 h. The turn swaps the two ends, so the
    // expected points run in the reverse of the file's order.
    const Case cases[] = {
        {"written (0,0), (128,96), (255,255)", writeACV(folder.path(), {{0, 0}, {128, 96}, {255, 255}}),
         {{0, 0}, {(1 - 96.0 / 255) * w, (1 - 128.0 / 255) * h}, {w, h}}},
        {"grayscale fixture", testing_support::fixture("app/curvefiles/acv/composite_two_records.acv"),
         {{0, 0}, {(1 - 64.0 / 255) * w, (1 - 128.0 / 255) * h}, {w, h}}},
        {"RGB fixture: its composite curve", testing_support::fixture("app/curvefiles/acv/rgb_five_records.acv"),
         {{0, 0}, {(1 - 128.0 / 255) * w, (1 - 120.0 / 255) * h}, {w, h}}},
        // CMYK curves are not read: the identity line's two end points.
        {"CMYK fixture", testing_support::fixture("app/curvefiles/acv/cmyk_six_records.acv"), {{0, 0}, {w, h}}},
    };
    for (const auto& c : cases) {
        // One scripted answer is queued for each click on the load button.
        s.prompter.pushOpenPanelResult({c.file});
        QTest::mouseClick(s.sheet.loadACVButton, Qt::LeftButton);
        ASSERT_EQ(s.editor().curveControlPoints.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(s.editor().curveControlPoints[i].x, c.expected[i].x, 1e-9) << c.what << " " << i;
            EXPECT_NEAR(s.editor().curveControlPoints[i].y, c.expected[i].y, 1e-9) << c.what << " " << i;
        }
        EXPECT_EQ(s.editor().activePoint, (point{0, 0})) << c.what;
    }
    // The identity of two points still publishes the straight line.
    s.published.curves.clear();
    // The last case left the two-point identity in the editor, so this drawing shows that two
    // points are enough for all 256 samples.
    s.drawNow();
    ASSERT_FALSE(s.published.curves.empty());
    expectNear(s.published.curves.back(), diagonal());

    const auto panels = s.prompter.requests();
    const auto& panel = std::get<platform::OpenPanelRequest>(panels.front());
    EXPECT_EQ(panel.title, "Choose a acv file to open");
    EXPECT_EQ(panel.allowedExtensions, std::vector<std::string>{"acv"});

    // A file that is no curve file: the reader's alert, then the identity line.
    s.prompter.pushOpenPanelResult({testing_support::fixture("app/curvefiles/acv/first_byte_01.acv")});
    s.sheet.didPressLoadACV();
    EXPECT_EQ(s.editor().curveControlPoints, (std::vector<point>{{0, 0}, {w, h}}));
    // A count of one also shows that the earlier loads, the CMYK file included, raised no alert.
    ASSERT_EQ(s.prompter.alerts().size(), 1u);
    EXPECT_EQ(s.prompter.alerts().front().title, "Can't process curve");

    // A cancelled panel leaves the default diagonal, not the curve shown before.
    s.sheet.didPressLoadACV();
    s.drawNow();
    EXPECT_EQ(s.editor().curveControlPoints.size(), 5u);
    expectNear(s.editor().outputCurveArray, diagonal());
}

}  // namespace
