// A row of segments of which at most one is selected, as a window's mode switches use it: each segment has a
// title, its own enabled state and tool tip; the selection may be none (−1). A click on an enabled segment
// selects it and emits `activated`; setting the selection in code emits nothing.
#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QToolButton;

namespace qt {

class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(const QStringList& titles = {}, QWidget* parent = nullptr);

    // Replaces the segments; the selection becomes none.
    void setSegments(const QStringList& titles);
    int segmentCount() const { return static_cast<int>(segments_.size()); }
    QString segmentTitle(int segment) const;

    // The selected segment; −1 for none.
    int selectedSegment() const { return selected_; }
    // Selects the segment; any index outside the segments selects none.
    void setSelectedSegment(int segment);

    bool isSegmentEnabled(int segment) const;
    void setSegmentEnabled(int segment, bool enabled);
    void setSegmentToolTip(int segment, const QString& toolTip);
    // The segment's button (tests click it); null outside the segments.
    QAbstractButton* segmentButton(int segment) const;

signals:
    // The user chose a segment.
    void activated(int segment);

private:
    void clicked(int segment);

    std::vector<QToolButton*> segments_;
    int selected_ = -1;
};

}  // namespace qt
