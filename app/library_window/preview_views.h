// The profile library's two previews as Qt widgets: the ramp strip (Lab swatches, lightest first) and the
// curve thumbnail (per-ink curves or a correction curve in a small framed plot). They draw only what their
// owner stored in them; the owner sets the fields and asks for a redraw (update()).
#pragma once

#include "shared/documents/cielab.h"

#include <QColor>
#include <QWidget>

#include <string>
#include <vector>

class QPainter;

namespace library_window {

// The system's named colours the previews use, each answered from the widget's palette.
enum class SystemColor { quaternaryLabel, tertiaryLabel, secondaryLabel, separator, controlText };
QColor systemColor(SystemColor name, const QPalette& palette);

class ProofRampStripView : public QWidget {
    Q_OBJECT

public:
    explicit ProofRampStripView(QWidget* parent = nullptr);

    std::vector<documents::CIELab> labs;

    QSize sizeHint() const override { return {240, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CurvePreviewThumbView : public QWidget {
    Q_OBJECT

public:
    explicit CurvePreviewThumbView(QWidget* parent = nullptr);

    std::vector<double> correction;
    std::vector<std::vector<double>> quad;
    std::vector<std::string> quadInks;

    // The labels' font: the system font at 9 pixels.
    QFont labelFont() const;
    QSize sizeHint() const override { return {240, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace library_window
