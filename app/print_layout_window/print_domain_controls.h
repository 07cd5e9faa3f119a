// The print domain's view of the print layout window's Qt controls: check boxes, a segmented control and a
// label behind the plain interfaces of sheet_layout_interfaces.h. Each adapter follows its control weakly and
// does nothing once the control is gone.
#pragma once

#include "app/print_layout/sheet_layout_interfaces.h"
#include "app/print_layout_window/print_layout_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>

#include <string>

namespace print_layout_window {

class CheckboxAdapter final : public print_layout::CheckboxControl {
public:
    explicit CheckboxAdapter(QPointer<QCheckBox>& box) : box_(box) {}
    bool isOn() const override { return box_ && box_->isChecked(); }
    void setOn(bool on) override {
        if (box_) box_->setChecked(on);
    }
    bool isEnabled() const override { return box_ && box_->isEnabled(); }
    void setEnabled(bool enabled) override {
        if (box_) box_->setEnabled(enabled);
    }

private:
    QPointer<QCheckBox>& box_;
};

class SegmentsAdapter final : public print_layout::SegmentedControl {
public:
    explicit SegmentsAdapter(QPointer<qt::SegmentedControl>& control) : control_(control) {}
    int segmentCount() const override { return control_ ? control_->segmentCount() : 0; }
    bool isSegmentEnabled(int segment) const override { return control_ && control_->isSegmentEnabled(segment); }
    void setSegmentEnabled(int segment, bool enabled) override {
        if (control_) control_->setSegmentEnabled(segment, enabled);
    }

private:
    QPointer<qt::SegmentedControl>& control_;
};

class LabelAdapter final : public print_layout::LabelControl {
public:
    explicit LabelAdapter(QPointer<QLabel>& label) : label_(label) {}
    std::string text() const override { return label_ ? label_->text().toStdString() : std::string(); }
    void setText(const std::string& text) override {
        if (label_) label_->setText(QString::fromStdString(text));
    }

private:
    QPointer<QLabel>& label_;
};

// The window's controls the print domain touches, as the domain sees them.
class PrintDomainControls {
public:
    explicit PrintDomainControls(PrintLayoutForm& form)
        : status(form.statusLabel),
          calibration(form.calibrationModeCheckbox),
          borders(form.blackBordersCheckbox),
          marks(form.registrationMarksCheckbox),
          labels(form.perImageLabelsCheckbox),
          preview(form.previewModeSegmentedControl) {}
    LabelAdapter status;
    CheckboxAdapter calibration, borders, marks, labels;
    SegmentsAdapter preview;
};

}  // namespace print_layout_window
