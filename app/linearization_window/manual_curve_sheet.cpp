/*
 * Runs a dialog whose curve editor, number fields and file loader all work on one shared model,
 * the editor's CurveEditorModel. User edits go into the model and schedule a repaint; the editor
 * reports back through the delegate methods, which refresh the fields or post the output curve.
 * Editor coordinates scale with the editor's present width and height, so fields and file points
 * are converted at the moment of use. The caption of the OK button doubles as the state that
 * decides between accepting and resetting.
 */
#include "app/linearization_window/manual_curve_sheet.h"

#include "app/curvefiles/photoshop_curve.h"
#include "app/base/file_open_panels.h"
#include "app/linearization_rules/linearization_screen_rules.h"
#include "platform/notification_center.h"
#include "platform/notification_names.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/keyboard_modifiers.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace curvefiles;
using namespace linearization;
using namespace linearization_rules;

namespace linearization_window {

namespace {

constexpr const char* okTitle = "OK";
// didPressOKButton compares the button's text with this constant, so the caption set in
// eventFilter and the one tested there must stay the same string.
constexpr const char* resetTitle = "Reset";

QString fieldText(double value) {
    return QString::fromStdString(LinearizationScreen::numberText(value, 2));
}

}  // namespace

v2ManualCurveViewController::v2ManualCurveViewController(std::vector<QPointF> cachedPoints,
                                                         std::vector<double> curve, QWidget* parent)
    : QDialog(parent), outputCurve(std::move(curve)), cachedControlPoints(std::move(cachedPoints)) {
    setWindowTitle(QStringLiteral("Manual Curve"));
    setWindowModality(Qt::WindowModal);
    setAccessibleName(QStringLiteral("Manual curve"));

    curveEditor = new v2CurveEditorView(this);
    curveEditor->setMinimumSize(360, 360);

    inputValueLabel = new QLineEdit(this);
    inputValueLabel->setAccessibleName(QStringLiteral("Input percent"));
    outputValueLabel = new QLineEdit(this);
    outputValueLabel->setAccessibleName(QStringLiteral("Output percent"));
    for (QLineEdit* field : {inputValueLabel.data(), outputValueLabel.data()}) {
        field->setAlignment(Qt::AlignRight);
        field->setMaximumWidth(90);
    }
    loadACVButton = new QPushButton(QStringLiteral("Load .acv\u2026"), this);
    loadACVButton->setAccessibleName(QStringLiteral("Load Photoshop curve"));
    // In a QDialog, Enter presses an auto-default button. With this off here and on the OK button,
    // Enter in a number field only finishes the edit instead of opening the file chooser or
    // closing the sheet.
    loadACVButton->setAutoDefault(false);
    okButton = new QPushButton(QString::fromLatin1(okTitle), this);
    okButton->setAccessibleName(QStringLiteral("OK or Reset"));
    okButton->setAutoDefault(false);

    auto* fields = new QHBoxLayout;
    fields->addWidget(qt::labelFor(inputValueLabel, QStringLiteral("Input %"), this));
    fields->addWidget(inputValueLabel);
    fields->addSpacing(12);
    fields->addWidget(qt::labelFor(outputValueLabel, QStringLiteral("Output %"), this));
    fields->addWidget(outputValueLabel);
    fields->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(loadACVButton);
    buttons->addStretch();
    buttons->addWidget(okButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(curveEditor, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(loadACVButton, &QPushButton::clicked, this, [this] { didPressLoadACV(); });
    connect(okButton, &QPushButton::clicked, this, [this] { didPressOKButton(); });
    // editingFinished comes on Enter or on loss of focus, not on setText, so the read-outs written
    // by curvePointDidChange don't loop back into applyFields.
    connect(inputValueLabel, &QLineEdit::editingFinished, this, [this] { inputLabelDidChange(); });
    connect(outputValueLabel, &QLineEdit::editingFinished, this, [this] { outputLabelDidChange(); });
    // Must come last: it uses curveEditor and okButton, which are null before the lines above have
    // run.
    viewDidLoad();
}

void v2ManualCurveViewController::viewDidLoad() {
    curveEditor->model().delegate = this;
    std::vector<point> points;
    points.reserve(cachedControlPoints.size());
    for (const QPointF& p : cachedControlPoints) points.push_back(point{p.x(), p.y()});
    curveEditor->model().curveControlPoints = std::move(points);
    // The OK button learns of the pointer entering and leaving it.
    okButton->installEventFilter(this);
}

// Alt is sampled only as the pointer enters, so pressing or releasing it while over the button
// changes nothing until the next entry. Leaving restores OK in every case. Events go on to the
// base class, so the button still handles them itself.
bool v2ManualCurveViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == okButton.data()) {
        if (event->type() == QEvent::Enter && qt::KeyboardModifiers::current().testFlag(Qt::AltModifier))
            okButton->setText(QString::fromLatin1(resetTitle));
        else if (event->type() == QEvent::Leave)
            okButton->setText(QString::fromLatin1(okTitle));
    }
    return QDialog::eventFilter(watched, event);
}

void v2ManualCurveViewController::publish() const {
    platform::NotificationCenter::defaultCenter().post(platform::notification_names::updatedV2ManualCurveControl,
                                                       curveEditor->model().outputCurveArray);
}

// Under the OK caption the sheet just closes; nothing is posted, since curves are published as
// they are drawn. Under Reset it stays open and empties the model and both fields.
void v2ManualCurveViewController::didPressOKButton() {
    if (okButton->text() != QLatin1String(resetTitle)) {
        accept();
        return;
    }
    CurveEditorModel& editor = curveEditor->model();
    // currentIndex is left as it is; with an empty list the bounds check in applyFields turns
    // later field edits into no-ops.
    editor.curveControlPoints.clear();
    editor.activePoint = point{};
    // update() only queues a repaint, so the publish() below still runs before the editor has
    // drawn the emptied model.
    curveEditor->update();
    currentInputValue = 0;
    currentOutputValue = 0;
    inputValueLabel->clear();
    outputValueLabel->clear();
    // The curve of the last drawing; the next drawing makes the default diagonal and publishes it.
    publish();
}

// Turns editor coordinates into percent of the editor's size: in an editor 360 wide and 400 high,
// the point (90, 200) reads as 25 and 50.
void v2ManualCurveViewController::curvePointDidChange(double x, double y) {
    currentInputValue = x / curveEditor->width() * 100;
    currentOutputValue = y / curveEditor->height() * 100;
    inputValueLabel->setText(fieldText(currentInputValue));
    outputValueLabel->setText(fieldText(currentOutputValue));
}

void v2ManualCurveViewController::curveDidChange() {
    publish();
}

// The inverse of curvePointDidChange: 25 and 50 in an editor of 360 by 400 give the point (90,
// 200). Both fields are read whichever was edited, because the point is replaced as a whole.
void v2ManualCurveViewController::applyFields() {
    CurveEditorModel& editor = curveEditor->model();
    if (editor.currentIndex >= editor.curveControlPoints.size()) return;
    // An empty field reads as 0 (as after a reset); text that is no number leaves the point where it is.
    const auto value = [](const QLineEdit* field) -> std::optional<double> {
        const QString text = field->text().trimmed();
        if (text.isEmpty()) return 0.0;
        return LinearizationScreen::typedNumber(text.toStdString());
    };
    const std::optional<double> input = value(inputValueLabel);
    const std::optional<double> output = value(outputValueLabel);
    // One unreadable field blocks the move even if the other holds a number.
    if (!input || !output) return;
    const point moved{curveEditor->width() * *input / 100, curveEditor->height() * *output / 100};
    editor.curveControlPoints[editor.currentIndex] = moved;
    // activePoint has to follow the list entry, or the model would hold two positions for the
    // current point.
    editor.activePoint = moved;
    curveEditor->update();
}

void v2ManualCurveViewController::inputLabelDidChange() {
    applyFields();
}

void v2ManualCurveViewController::outputLabelDidChange() {
    applyFields();
}

std::vector<point> v2ManualCurveViewController::editorPointsOfCurveFile(
    const std::vector<std::pair<int, int>>& outputInputPoints, double width, double height) {
    std::vector<point> points;
    points.reserve(outputInputPoints.size());
    // Both axes are flipped by the 1 − v/255 below, so walking the file backwards restores
    // ascending x. For 360 by 360, the pairs (0, 0), (64, 128), (255, 255) become (0, 0), about
    // (179.3, 269.6), then (360, 360).
    for (auto it = outputInputPoints.rbegin(); it != outputInputPoints.rend(); ++it) {
        // The pair holds output first; swapping the two would mirror the curve about the diagonal.
        const auto [output, input] = *it;
        points.push_back(point{(1 - input / 255.0) * width, (1 - output / 255.0) * height});
    }
    return points;
}

void v2ManualCurveViewController::didPressLoadACV() {
    CurveEditorModel& editor = curveEditor->model();
    // The points go before the chooser opens, so a cancelled choice also leaves the editor with an
    // empty list, not with the former curve.
    editor.curveControlPoints.clear();
    editor.activePoint = point{};
    const auto url = base::FileOpenPanels::chooseFileToOpen("acv");
    if (!url) {
        curveEditor->update();
        return;
    }
    // The reader shows its own alert for a file that is no curve file and then holds the identity line.
    const PhotoshopCurve_UInt16 curve(*url);
    std::vector<std::pair<int, int>> filePoints;
    for (const auto& p : curve.compCurvePoints) filePoints.emplace_back(p.output, p.input);
    // Scaled to the editor's size at this moment. Nothing is posted here: the repaint requested
    // below leads to publishing through curveDidChange.
    editor.curveControlPoints = editorPointsOfCurveFile(filePoints, curveEditor->width(), curveEditor->height());
    curveEditor->update();
}

}  // namespace linearization_window
