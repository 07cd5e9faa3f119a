// The linearization window refusing what it cannot use: real CGATS and .ti3 measurement files with one step
// mistyped (a lost decimal point, an overflow, a negative, inf, nan) opened with the window's Open… button and
// handed to it as a dropped or forwarded file. A refused file names its line and value in the "Failed to Load
// Measurement Data" alert and leaves the measurement on screen as it was; readings a little past either end of
// the L* scale load. Special files (a FIFO named .ti3, a device) are refused at once, whichever road brings them.
#include "linearization_window_support.h"

#include "app/linearization_window/double_slider.h"
#include "shared/documents/cielab.h"

#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QUrl>

#include <sys/stat.h>

using namespace documents;
using namespace linearization;
using namespace linearization_window;

namespace {

using namespace linearization_window_testing;

struct Fixture {
    std::string name;
    std::string text;
    std::string stepLine;   // the text of the step line whose L* is replaced
    std::string lightness;  // that step's L* as the fixture writes it
};

std::vector<Fixture> fixtures() {
    return {
        {"gray_wedge.ti3",
         testing_support::readText(testing_support::fixture("app/linearization/argyll/gray_wedge.ti3")),
         "6 25 73.1801 0.00000 0.00000", "73.1801"},
        {"gray_wedge.txt",
         testing_support::readText(testing_support::fixture("app/linearization/cgats/gray_wedge.txt")),
         "6\tA6\t191\t191\t191\t73.18\t0.00\t0.00", "73.18"},
    };
}

// The fixture's text with the step's L* written as `reading`, and the number (from 1) of the line that holds it.
std::pair<std::string, std::size_t> withReading(const Fixture& fixture, const std::string& reading) {
    const std::size_t at = fixture.text.find(fixture.stepLine);
    EXPECT_NE(at, std::string::npos) << fixture.name;
    std::string line = fixture.stepLine;
    line.replace(line.find(fixture.lightness), fixture.lightness.size(), reading);
    std::string text = fixture.text;
    text.replace(at, fixture.stepLine.size(), line);
    const auto number = static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1;
    return {text, number};
}

TEST(MeasurementIntake, ImpossibleReadingsAreRefusedNamingTheLineAndThePreviousMeasurementStays) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    struct Case {
        std::string reading;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"787.000", false},  // a lost decimal point
        {"1e308", false},   {"-5", false},   {"inf", false}, {"nan", false},
        {"101.5", false},   {"100.4", true},  // a bright paper measures a little past the reference white
        {"-0.6", true},                       // a dense black a little below 0
    };
    for (const Fixture& fixture : fixtures()) {
        for (const Case& k : cases) {
            SCOPED_TRACE(fixture.name + " with " + k.reading);
            // A good measurement on screen first.
            s.prompter.pushOpenPanelResult({s.write("before-" + fixture.name, fixture.text)});
            QTest::mouseClick(c.form().openMeasurementsButton, Qt::LeftButton);
            s.settle();
            ASSERT_NE(c.model(), nullptr);
            const SingleChannelLinearizationModel* before = c.model();
            const std::vector<CIELab> shown = s.raw();
            ASSERT_EQ(shown.size(), 21u);
            const std::size_t alertsBefore = s.prompter.alerts().size();

            const auto [text, line] = withReading(fixture, k.reading);
            s.prompter.pushOpenPanelResult({s.write(fixture.name, text)});
            QTest::mouseClick(c.form().openMeasurementsButton, Qt::LeftButton);
            s.settle();
            if (k.accepted) {
                EXPECT_EQ(s.prompter.alerts().size(), alertsBefore);
                ASSERT_NE(c.model(), before);
                EXPECT_EQ(c.form().measurementFileNameTextField->text().toStdString(), fixture.name);
                ASSERT_EQ(s.raw().size(), 21u);
                const double value = platform::parseDouble(k.reading).value();
                EXPECT_TRUE(std::any_of(s.raw().begin(), s.raw().end(),
                                        [&](const CIELab& lab) { return std::abs(lab.L - value) < 1e-9; }));
                continue;
            }
            ASSERT_EQ(s.prompter.alerts().size(), alertsBefore + 1);
            const platform::AlertRequest alert = s.prompter.alerts().back();
            EXPECT_EQ(alert.title, "Failed to Load Measurement Data");
            // "inf" and "nan" are no numbers a file may write; the others are numbers no L* can be.
            const std::string reason =
                k.reading == "inf" || k.reading == "nan"
                    ? "the reading \u201C" + k.reading + "\u201D is not a number"
                    : "the reading " + k.reading +
                          " is not a possible L* value (L* runs from 0 to 100; readings from -1 to 101 are accepted)";
            EXPECT_EQ(alert.message, fixture.name + ", line " + std::to_string(line) + ": " + reason +
                                         ".\n\nNothing was loaded. Correct the file, or measure the chart again, then "
                                         "open the file again.");
            // Nothing was loaded: the same model, the same readings, the same name.
            EXPECT_EQ(c.model(), before);
            EXPECT_EQ(s.raw(), shown);
            EXPECT_EQ(c.form().measurementFileNameTextField->text().toStdString(), "before-" + fixture.name);
            EXPECT_EQ(c.form().originalMeasurementsTableView->model()->rowCount(), 21);
        }
    }
}

TEST(MeasurementIntake, EveryRoadIntoTheWindowIsChecked) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    const Fixture ti3 = fixtures().front();
    const auto [text, line] = withReading(ti3, "787.000");
    // Handed over (a drop, the command line, another window): the same refusal.
    EXPECT_FALSE(s.load(s.write("handed.ti3", text)));
    ASSERT_EQ(s.prompter.alerts().size(), 1u);
    EXPECT_EQ(s.prompter.alerts().back().title, "Failed to Load Measurement Data");
    EXPECT_NE(s.prompter.alerts().back().message.find("handed.ti3, line " + std::to_string(line) +
                                                      ": the reading 787.000 is not a possible L* value"),
              std::string::npos);
    EXPECT_EQ(c.model(), nullptr);

    // A name with a line break and a byte that is no UTF-8 stays on one line in the alert.
    EXPECT_FALSE(s.load(s.write("new\nline\xB0.ti3", text)));
    ASSERT_EQ(s.prompter.alerts().size(), 2u);
    EXPECT_EQ(
        s.prompter.alerts().back().message.rfind("new\uFFFDline\uFFFD.ti3, line " + std::to_string(line) + ": ", 0), 0u)
        << s.prompter.alerts().back().message;

    // A hand-typed density list: a negative density is a reading above L* 101, named by its line.
    EXPECT_FALSE(s.load(s.write("densities.txt", "Density\n0.05\n0.40\n-0.50\n1.20\n1.80\n")));
    ASSERT_EQ(s.prompter.alerts().size(), 3u);
    EXPECT_NE(s.prompter.alerts().back().message.find(
                  "densities.txt, line 4: the reading -0.50 (a density: L* 154.3) is not a possible L* value"),
              std::string::npos)
        << s.prompter.alerts().back().message;
    EXPECT_EQ(c.model(), nullptr);
    // A densitometer's CGATS export: the L* comes from a density, so the density is named.
    std::string densities =
        testing_support::readText(testing_support::fixture("shared/measurement/cgats17_density.txt"));
    const std::string written = "3\t20%\t0,60\t0,30";
    const std::size_t step = densities.find(written);
    ASSERT_NE(step, std::string::npos);
    densities.replace(step, written.size(), "3\t20%\t0,60\t-0,30");  // the visual density is read
    const auto stepLine =
        std::count(densities.begin(), densities.begin() + static_cast<std::ptrdiff_t>(step), '\n') + 1;
    EXPECT_FALSE(s.load(s.write("densitometer.txt", densities)));
    ASSERT_EQ(s.prompter.alerts().size(), 4u);
    EXPECT_NE(s.prompter.alerts().back().message.find(
                  "densitometer.txt, line " + std::to_string(stepLine) + ": the reading -0,30 (a density: L* " +
                  platform::formatFixed(convertDensityToLab(-0.3), 1) + ") is not a possible L* value"),
              std::string::npos)
        << s.prompter.alerts().back().message;
    EXPECT_EQ(c.model(), nullptr);

    // The same list without it loads.
    EXPECT_TRUE(s.load(s.write("densities.txt", "Density\n0.05\n0.40\n0.80\n1.20\n1.80\n")));
    EXPECT_EQ(s.prompter.alerts().size(), 4u);
    ASSERT_NE(c.model(), nullptr);
    EXPECT_EQ(c.form().originalMeasurementsTableView->model()->rowCount(), 5);
    s.settle();
}

TEST(MeasurementIntake, AFifoOrADeviceIsRefusedAtOnce) {
    Screen s;
    v3LinearizationViewController& c = *s.controller;
    // A FIFO nobody writes to: opening it for reading in the ordinary way would wait forever.
    const fs::path fifo = s.home.home() / "pipe.ti3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    s.prompter.pushOpenPanelResult({fifo});
    QTest::mouseClick(c.form().openMeasurementsButton, Qt::LeftButton);
    EXPECT_FALSE(s.load(fifo));
    EXPECT_FALSE(s.load("/dev/zero"));
    // Dropped on the window.
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(fifo.string()))});
    EXPECT_FALSE(c.performDrop(dropped));
    const auto alerts = s.prompter.alerts();
    ASSERT_EQ(alerts.size(), 4u);
    EXPECT_EQ(alerts[3].message, alerts[0].message);
    for (const auto& alert : alerts) EXPECT_EQ(alert.title, "Failed to Load Measurement Data");
    const std::string remedy = ".\n\nChoose the measurement file itself and load it again.";
    EXPECT_EQ(alerts[0].message, "\u201Cpipe.ti3\u201D cannot be read: it is a pipe (FIFO), not a file" + remedy);
    EXPECT_EQ(alerts[1].message, alerts[0].message);
    EXPECT_EQ(alerts[2].message, "\u201Czero\u201D cannot be read: it is a character device, not a file" + remedy);
    EXPECT_EQ(c.model(), nullptr);
}

}  // namespace
