// The "Measured Patches" panel: every patch of the current measurement as a coloured square, laid out as the
// patches sat on the printed chart when their names say so (PatchGrid), with a summary line along the top and
// the reading of the patch under the pointer. One panel for the whole application; closing it only hides it.
// Main thread only.
#pragma once

#include "app/linearization/patch_grid_layout.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;

namespace linearization_window {

class MeasuredPatchGridView : public QWidget {
    Q_OBJECT

public:
    explicit MeasuredPatchGridView(QWidget* parent = nullptr);

    std::vector<measurement::LocatedLabSample> samples;
    linearization::PatchGrid::Layout layout;
    // Where each sample was last drawn, for hit testing.
    std::vector<linearization::PatchGrid::Rect> patchRects;

    QLabel* readout() const { return readout_; }
    std::string summaryText() const { return linearization::PatchGrid::summaryText(samples.size(), layout); }
    void layoutGrid() { layout = linearization::PatchGrid::layoutGrid(samples); }
    void showReadout(std::size_t sampleIndex, QPointF pointer);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void configureReadout();
    QLabel* readout_ = nullptr;
};

class MeasuredPatchGridWindowController {
public:
    static constexpr const char* panelTitle = "Measured Patches";

    // The application's one instance; its panel is made on first use (again, if it was deleted).
    static MeasuredPatchGridWindowController& shared();

    // Fills the grid, titles the panel ("<title> — <subtitle>", the title alone without a subtitle) and brings it
    // forward.
    void show(const std::vector<measurement::LocatedLabSample>& samples, const std::string& subtitle,
              const std::string& title);

    QWidget* window();
    MeasuredPatchGridView* gridView();
    QLabel* infoLabel();

private:
    MeasuredPatchGridWindowController() = default;
    void makePanel();

    QPointer<QWidget> panel_;
    QPointer<MeasuredPatchGridView> gridView_;
    QPointer<QLabel> infoLabel_;
};

}  // namespace linearization_window
