/*
 * Reports a left-button hold through onPressedChange, with held_ tying the release to a reported
 * press, so that false comes only after true.
 */
#include "app/library_window/hold_to_preview_button.h"

#include <QMouseEvent>

namespace library_window {

void HoldToPreviewButton::mousePressEvent(QMouseEvent* event) {
    if (isEnabled() && event->button() == Qt::LeftButton && !held_) {
        held_ = true;
        if (onPressedChange) onPressedChange(true);
    }
    QPushButton::mousePressEvent(event);
}

void HoldToPreviewButton::mouseReleaseEvent(QMouseEvent* event) {
    // Done first, so clicked() comes before the callback's false.
    QPushButton::mouseReleaseEvent(event);
    if (held_ && event->button() == Qt::LeftButton) {
        held_ = false;
        if (onPressedChange) onPressedChange(false);
    }
}

}  // namespace library_window
