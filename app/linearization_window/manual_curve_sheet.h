// The manual curve sheet: a window-modal dialog over the linearization window in which the user draws a manual
// correction curve in the curve editor, or loads one from a Photoshop curve (.acv) file. Two number fields show
// and edit the current point in percent of the plot; the OK button turns into Reset while Alt (Option) is held
// as the pointer enters it. Every drawing of the editor publishes its 256-value output curve as
// "com.Rurizozovi.updatedV2ManualCurveControl" (object: std::vector<double>, percent of the plot height), which
// the linearization window applies as its manual curve. Main thread only.
#pragma once

#include "app/linearization_window/curve_editor_view.h"

#include <QDialog>
#include <QPointF>
#include <QPointer>

#include <vector>

class QLineEdit;
class QPushButton;

namespace linearization_window {

class v2ManualCurveViewController : public QDialog, public linearization::ManualCurveEditorDelegate {
    Q_OBJECT

public:
    // The opener hands over the control points to start with (editor coordinates; none: the default diagonal)
    // and the manual curve in force.
    v2ManualCurveViewController(std::vector<QPointF> cachedControlPoints, std::vector<double> outputCurve,
                                QWidget* parent = nullptr);

    double currentInputValue = 0;   // x of the last read-out, percent of the editor's width
    double currentOutputValue = 0;  // y of the last read-out, percent of the editor's height
    const std::vector<double> outputCurve;
    const std::vector<QPointF> cachedControlPoints;

    QPointer<v2CurveEditorView> curveEditor;
    QPointer<QPushButton> okButton;
    QPointer<QLineEdit> inputValueLabel;
    QPointer<QLineEdit> outputValueLabel;
    QPointer<QPushButton> loadACVButton;

    // ---- actions ----
    void didPressLoadACV();
    void didPressOKButton();
    void inputLabelDidChange();
    void outputLabelDidChange();

    // ---- ManualCurveEditorDelegate ----
    void curvePointDidChange(double x, double y) override;
    void curveDidChange() override;

    // The editor points of a curve file's first curve: each (output o, input i) on 0 … 255 becomes
    // ((1 − i/255)·width, (1 − o/255)·height), in reverse file order (ascending x).
    static std::vector<linearization::point> editorPointsOfCurveFile(
        const std::vector<std::pair<int, int>>& outputInputPoints, double width, double height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidLoad();
    void publish() const;
    // The current point from the two fields; nothing unless the editor's current index addresses a point and
    // both fields hold numbers (an empty field counts as 0).
    void applyFields();
};

}  // namespace linearization_window
