// The save panel accessory for chrome profiles saved for the RIP: a 560 × 78 view over the options model with the
// printer popup, the editable resolution box and the install checkbox. The model holds every choice; the view
// shows it and forwards what the user does, so a new view over the same model (the next panel after a refused
// name) shows the choices made so far.
#pragma once

#include "app/curvefiles/chrome_profile_save_accessory.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

namespace library_window {

class PellorRIPSaveOptionsView : public QWidget {
    Q_OBJECT

public:
    // The model must outlive the view.
    explicit PellorRIPSaveOptionsView(curvefiles::PellorRIPSaveOptions& options, QWidget* parent = nullptr);
    ~PellorRIPSaveOptionsView() override;

    QLabel* popupLabel() const { return popupLabel_; }
    QComboBox* printerPopup() const { return printerPopup_; }
    QLabel* comboLabel() const { return comboLabel_; }
    QComboBox* resolutionCombo() const { return resolutionCombo_; }
    QCheckBox* installCheckbox() const { return installCheckbox_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The popup's action: the model takes the selection and refreshes the rest.
    void printerChanged(int index);
    // Shows the model's resolution items and text and the checkbox.
    void refresh();
    void layoutSubviews();

    curvefiles::PellorRIPSaveOptions& options_;
    QLabel* popupLabel_;
    QComboBox* printerPopup_;
    QLabel* comboLabel_;
    QComboBox* resolutionCombo_;
    QCheckBox* installCheckbox_;
    bool refreshing_ = false;
};

}  // namespace library_window
