// The ink sample panel of the linearization screen: two rows of colour patches, the measured tones of the step
// wedge and the tones the correction aims at, so the printed colour of every step shows before and after
// correction. Pressing on a row shows the Lab value of the patch under the pointer.
//
// Usage by the window: create one InkSampleViewPanelController with the window, show() it from the
// ink-samples button and call updateSampleViews({measured, corrected}). The panel also follows
// "com.Rurizozovi.updatedColorInkArrays", whose object is a std::vector<std::vector<CIELab>> (other objects are
// ignored). Row rules are in color_sample_rows.h. Main thread only.
#pragma once

#include "platform/notification_center.h"
#include "shared/documents/cielab.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;

namespace linearization_window {

class ColorSampleViewDelegate {
public:
    virtual ~ColorSampleViewDelegate() = default;
    virtual void colorSampleSelected(int index) = 0;
};

// Paints a list of tones as adjacent patches, left to right, filling the view.
class ColorSampleView : public QWidget {
    Q_OBJECT

public:
    explicit ColorSampleView(QWidget* parent = nullptr);

    ColorSampleViewDelegate* delegate = nullptr;  // not owned; told the patch under the pointer
    double patchHeight = 20;                      // of the last drawing
    double patchWidth = 20;                       // of the last drawing: view width / number of samples
    std::vector<documents::CIELab> colorSamples;  // set by the owner, who then calls update()

    QLabel* label() const { return label_; }  // the read-out

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Sets the read-out for the patch under the pointer; a press also shows it.
    void showReadout(QPointF pointer, bool press);
    QLabel* label_ = nullptr;
};

// A tool window with the two rows.
class InkSampleViewPanelController : public QWidget {
    Q_OBJECT

public:
    explicit InkSampleViewPanelController(QWidget* parent = nullptr);

    QPointer<ColorSampleView> orginalSampleView;    // the measured tones
    QPointer<ColorSampleView> correctedSampleView;  // the corrected tones
    const std::vector<documents::CIELab> moclLab;   // placeholder row of 21 grays

    // Entry 0 the measured row, entry 1 the corrected row (shown light to dark); missing or empty entries show
    // the placeholder.
    void updateSampleViews(const std::vector<std::vector<documents::CIELab>>& lists);
    void updateColorRampsWithNotification(const platform::Notification& notification);

private:
    platform::ObserverToken observer_;
};

}  // namespace linearization_window
