// What a control that sent an action stands for: the chosen segment or item, and whether a button is on.
#pragma once

#include "platform/qt/segmented_control.h"

#include <QAbstractButton>
#include <QComboBox>

#include <optional>

namespace print_layout_window {

// The selected segment of a segmented control or the chosen item of a pop-up; none for other senders.
inline std::optional<int> chosenIndex(QObject* sender) {
    if (auto* segments = qobject_cast<qt::SegmentedControl*>(sender)) return segments->selectedSegment();
    if (auto* popUp = qobject_cast<QComboBox*>(sender)) return popUp->currentIndex();
    return std::nullopt;
}

// A checked button (a check box); false for other senders.
inline bool isOn(QObject* sender) {
    auto* button = qobject_cast<QAbstractButton*>(sender);
    return button && button->isChecked();
}

}  // namespace print_layout_window
