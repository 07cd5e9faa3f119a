// A measurement file the readers refuse changes nothing on the screen, whichever road it comes by: the previous
// readings, their table, Dmax, the file name and the settings stay, and the alert names the file, the line and the
// word.
#include "app/linearization/measurement_file.h"
#include "app/linearization_window/double_slider.h"
#include "app/linearization_window/linearization_window.h"
#include "linearization_window_support.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace linearization;
using namespace linearization_window;

namespace {

namespace fs = std::filesystem;
using namespace linearization_window_testing;

// What the user sees of the measurement: every cell of the table, Dmax, the file name and the settings.
struct Shown {
    // The cells row by row, as the text the table displays.
    std::vector<std::string> cells;
    QString dMax;
    QString name;
    // No combo box entry has this index, so a field left unread cannot pass for a real choice.
    int curveType = -1;
    double smoothing = 0;
    // Held only to compare identity: a new model with equal readings still counts as a change.
    const void* model = nullptr;
    // Compares every field, and the smoothing exactly, which is right for a value that nobody
    // should have touched.
    bool operator==(const Shown&) const = default;
};

// Reads the widgets themselves, apart from the model pointer, so a refusal that altered only the
// display would be noticed too. Take it after settle, so that pending updates are in the snapshot.
Shown shown(Screen& s) {
    v3LinearizationViewController& c = *s.controller;
    Shown seen;
    const QAbstractItemModel* table = c.form().originalMeasurementsTableView->model();
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            seen.cells.push_back(table->index(row, column).data().toString().toStdString());
    seen.dMax = s.dMax();
    seen.name = c.form().measurementFileNameTextField->text();
    seen.curveType = c.form().curveTypeSelectionMenu->currentIndex();
    seen.smoothing = c.form().mainSmoothingSlider->doubleValue();
    seen.model = c.model();
    return seen;
}

// Plays a file drop as the two events Qt delivers, sent to the native window so that Qt passes
// them on to the widget under the centre point. The window needs its native handle by then, and
// the mime data must outlive both events because they only point to it.
bool drop(QWidget& window, const fs::path& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &enter);
    // A drag turned away on entry never becomes a drop, so no drop event follows.
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &dropped);
    return dropped.isAccepted();
}

// Takes one snapshot of a good measurement with settings made by hand, then sends refused files in
// by each road and compares the screen with that snapshot every time.
TEST(RefusedMeasurement, EveryRoadKeepsTheScreenAndShowsWhy) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    ASSERT_TRUE(s.loadWedge(21, 8));
    s.settle();
    // The settings are changed after loading, so the snapshot holds the user's choices and not
    // just what the load left behind.
    c.form().curveTypeSelectionMenu->setCurrentIndex(1);
    c.form().mainSmoothingSlider->setDoubleValue(3);
    s.settle();
    const Shown before = shown(s);
    // An empty table or Dmax would make the later comparisons pass without proving anything.
    ASSERT_EQ(before.cells.empty(), false);
    ASSERT_NE(before.dMax, QString());

    // The files are written under short names of their own because the alert is expected to begin
    // with the file's name.
    const fs::path typo = s.write("typo.ti3", testing_support::readText(testing_support::fixture(
                                                  "measurement_corpus/lstar_letter_o.ti3")));
    const fs::path cut = s.write("cut.ti3", testing_support::readText(testing_support::fixture(
                                                "measurement_corpus/cut_short_crlf.ti3")));
    const fs::path none = s.write("none.txt", testing_support::readText(testing_support::fixture(
                                                  "measurement_corpus/zero_rows.txt")));
    const fs::path empty = s.write("empty.txt", "");
    // Each row gives a label for the trace, the file, the way it gets in, and the part of the
    // alert that depends on the file. The actions capture the screen by reference, so they must
    // run while it lives.
    const struct {
        const char* road;
        fs::path file;
        std::function<void(const fs::path&)> open;
        std::string reason;
    } roads[] = {
        // The shell's roads (File ▸ Open…, the command line, a file forwarded from a second start) all end here.
        {"the shell", typo, [&](const fs::path& file) { EXPECT_FALSE(c.openExternalFile(file)); },
         "typo.ti3, line 17: the reading \u201C7O.5\u201D is not a number"},
        {"the shell", empty, [&](const fs::path& file) { EXPECT_FALSE(c.openExternalFile(file)); },
         "empty.txt: the file is empty"},
        {"a drop", cut, [&](const fs::path& file) { drop(*s.window, file); },
         "cut.ti3, line 11: the file declares 21 readings but holds only 11; it may have been cut short"},
        {"Open Measurements\u2026",
         none,
         [&](const fs::path& file) {
             // The answer is queued before the click, since the click is what asks for a file.
             s.prompter.pushOpenPanelResult({file});
             QTest::mouseClick(c.form().openMeasurementsButton.data(), Qt::LeftButton);
         },
         "none.txt: the file holds no readings"},
        // A file handed over by another window was loaded there; the intake refuses what it cannot read.
        {"another window", none,
         [&](const fs::path& file) {
             // This road passes in a file object already built from the text, so the refusal has
             // to come from the controller's own check of it.
             c.loadMeasurements(std::make_shared<MeasurementFile>(file, testing_support::readText(file)));
         },
         "none.txt: the file holds no readings"},
    };
    // The good measurement is not loaded again between roads, so it has to survive all the
    // refusals in a row.
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        // The prompter keeps earlier alerts, so the count is taken first: exactly one more is
        // expected, and a second alert for the same file would fail.
        const std::size_t alertsBefore = s.prompter.alerts().size();
        road.open(road.file);
        s.settle();
        const auto alerts = s.prompter.alerts();
        ASSERT_EQ(alerts.size(), alertsBefore + 1);
        EXPECT_EQ(alerts.back().title, "Failed to Load Measurement Data");
        EXPECT_EQ(alerts.back().message,
                  road.reason +
                      ".\n\nNothing was loaded. Correct the file, or measure the chart again, then open the file again.");
        EXPECT_EQ(shown(s), before);
    }
}

// The three files load one after another into the same window, so the name field has to follow
// each load and not keep the previous one.
TEST(RefusedMeasurement, ACgatsFileSeparatedBySpacesLoadsLikeOneSeparatedByTabs) {
    Screen s;
    for (const char* name : {"spaces.txt", "tabs.txt", "reference_layout_measured.cgats"}) {
        SCOPED_TRACE(name);
        const fs::path file = s.write(name, testing_support::readText(testing_support::fixture(
                                                std::string("measurement_corpus/") + name)));
        ASSERT_TRUE(s.load(file));
        s.settle();
        EXPECT_EQ(s.controller->form().measurementFileNameTextField->text(), QString::fromUtf8(name));
        // A lower bound that serves all three files; a file whose columns were split wrongly could
        // load and still give too few readings.
        EXPECT_GE(s.raw().size(), 11u);
        EXPECT_NE(s.dMax(), QStringLiteral("0.00"));
    }
    // Checked once after the loop, so a warning raised by any of the three loads fails the test.
    EXPECT_TRUE(s.prompter.alerts().empty());
}

}  // namespace
