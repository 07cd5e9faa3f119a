/*
 * Shows a row of checkable buttons and keeps at most one of them checked. A segment is known by
 * its index in segments_, and setSelectedSegment keeps selected_ and the checked states in step. A
 * click runs through clicked(), which selects first and then emits the signal. Titles, tool tips
 * and enabled states go through segmentButton, so an index outside the row reads as empty or
 * disabled and setting it does nothing.
 */
#include "platform/qt/segmented_control.h"

#include "platform/qt/accessibility.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace qt {

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent) : QWidget(parent) {
    // A screen reader's action on a segment clicks it.
    installAccessibility();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Needs the row layout made above, because the buttons are added through layout().
    setSegments(titles);
}

void SegmentedControl::setSegments(const QStringList& titles) {
    // Deleting a button also takes it out of the layout and drops its connection, so no index
    // captured for an old segment can arrive later.
    for (QToolButton* button : segments_) delete button;
    segments_.clear();
    selected_ = -1;
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(titles[i]);
        button->setAccessibleName(titles[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A click always leaves the clicked segment selected (a checkable button would otherwise toggle off).
        connect(button, &QToolButton::clicked, this, [this, i] { clicked(i); });
        layout()->addWidget(button);
        segments_.push_back(button);
    }
}

QString SegmentedControl::segmentTitle(int segment) const {
    const QAbstractButton* button = segmentButton(segment);
    return button ? button->text() : QString();
}

void SegmentedControl::setSelectedSegment(int segment) {
    // With three segments, 3 is stored as −1 and the loop unchecks all of them. setChecked does
    // not emit clicked, so this never leads back into clicked().
    selected_ = segment >= 0 && segment < segmentCount() ? segment : -1;
    for (int i = 0; i < segmentCount(); ++i) segments_[static_cast<std::size_t>(i)]->setChecked(i == selected_);
}

bool SegmentedControl::isSegmentEnabled(int segment) const {
    const QAbstractButton* button = segmentButton(segment);
    return button && button->isEnabled();
}

void SegmentedControl::setSegmentEnabled(int segment, bool enabled) {
    if (QAbstractButton* button = segmentButton(segment)) button->setEnabled(enabled);
}

void SegmentedControl::setSegmentToolTip(int segment, const QString& toolTip) {
    if (QAbstractButton* button = segmentButton(segment)) button->setToolTip(toolTip);
}

QAbstractButton* SegmentedControl::segmentButton(int segment) const {
    // Checked before the cast, which would turn −1 into a huge index.
    if (segment < 0 || segment >= segmentCount()) return nullptr;
    return segments_[static_cast<std::size_t>(segment)];
}

void SegmentedControl::clicked(int segment) {
    // Selected before the signal, so a receiver already reads the new selectedSegment(). Clicking
    // the selected segment again emits again.
    setSelectedSegment(segment);
    emit activated(segment);
}

}  // namespace qt
