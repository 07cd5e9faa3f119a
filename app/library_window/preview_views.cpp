/*
 * Paints the ramp strip and the curve thumbnail from the fields their owner has filled in. The
 * geometry comes from the layout types in library, which work with y growing upwards, so each
 * paintEvent flips the painter before drawing shapes; the thumbnail undoes the flip before drawing
 * text, which would otherwise come out mirrored. Layouts are recomputed on each paint and nothing
 * is cached, so changed fields show at the next update(). Line and label colours come from the
 * widget's palette through systemColor(), while swatches and most curves bring their own.
 */
#include "app/library_window/preview_views.h"

#include "app/library/preview_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace library_window {

namespace {

// Each named colour is the palette's text colour at a given strength, so the previews follow a dark palette
// as well as a light one.
struct ColorRole {
    SystemColor name;
    QPalette::ColorRole role;
    double alpha;
};

// Searched from the top by systemColor(). A name added to SystemColor without a row here is drawn
// as window text at full strength.
constexpr std::array<ColorRole, 5> colorRoles{{
    {SystemColor::quaternaryLabel, QPalette::WindowText, 0.10},
    {SystemColor::tertiaryLabel, QPalette::WindowText, 0.26},
    {SystemColor::secondaryLabel, QPalette::WindowText, 0.55},
    {SystemColor::separator, QPalette::WindowText, 0.12},
    {SystemColor::controlText, QPalette::WindowText, 1.0},
}};

library::PlotRect boundsOf(const QWidget& view) {
    return {0, 0, static_cast<double>(view.width()), static_cast<double>(view.height())};
}

// Turns the painter's coordinates so that y grows upwards from the bottom edge of the view.
void flipVertically(QPainter& painter, int height) {
    // The order matters: translating first maps y to height - y, so in a view 24 high y = 4 lands
    // at 20. Scaling first would give -y - height, which lies outside the view.
    painter.translate(0, height);
    painter.scale(1, -1);
}

QRectF toQt(const library::PlotRect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

QPointF toQt(const library::PlotPoint& point) {
    return {point.x, point.y};
}

QPen pen(const QColor& color, double width) {
    QPen line(color, width);
    // Qt's default square cap lengthens a line by half its width at both ends. On the dashed
    // diagonal, 0.5 wide, that would turn dashes of 2 and gaps of 2 into 2.5 and 1.5.
    line.setCapStyle(Qt::FlatCap);
    line.setJoinStyle(Qt::MiterJoin);
    return line;
}

// An empty list gives an empty path, and a single point gives only a moveTo, so neither draws a
// line.
QPainterPath pathThrough(const std::vector<library::PlotPoint>& points) {
    QPainterPath path;
    if (points.empty()) return path;
    path.moveTo(toQt(points.front()));
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(toQt(points[i]));
    return path;
}

}  // namespace

QColor systemColor(SystemColor name, const QPalette& palette) {
    for (const ColorRole& entry : colorRoles) {
        if (entry.name != name) continue;
        // The Active group is asked for explicitly, so the previews do not change colour when the
        // window loses focus.
        QColor color = palette.color(QPalette::Active, entry.role);
        // Replaces whatever alpha the palette colour had; it does not multiply it.
        color.setAlphaF(static_cast<float>(entry.alpha));
        return color;
    }
    return palette.color(QPalette::WindowText);
}

ProofRampStripView::ProofRampStripView(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(12);
}

void ProofRampStripView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!painter.isActive()) return;
    flipVertically(painter, height());
    const library::PlotRect bounds = boundsOf(*this);
    // With nothing to show, the strip is a faint even block without an outline.
    if (labs.empty()) {
        painter.fillRect(toQt(bounds), systemColor(SystemColor::quaternaryLabel, palette()));
        return;
    }
    for (const library::RampSwatch& swatch : library::RampStripLayout::swatches(labs, bounds)) {
        painter.fillRect(toQt(swatch.rect),
                         QColor::fromRgbF(static_cast<float>(swatch.color.r), static_cast<float>(swatch.color.g),
                                          static_cast<float>(swatch.color.b), 1.0F));
    }
    // Switched on only after the swatches are filled. With antialiasing, two swatches meeting at a
    // fractional x would each cover that pixel in part, and the background could show through as a
    // seam. The outline comes last so that it lies over the swatches.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen(systemColor(SystemColor::separator, palette()), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(toQt(library::RampStripLayout::outline(bounds)));
}

CurvePreviewThumbView::CurvePreviewThumbView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(120, 80);
}

QFont CurvePreviewThumbView::labelFont() const {
    QFont small = font();
    // A size in pixels, unlike one in points, does not depend on the screen's resolution setting.
    small.setPixelSize(9);
    return small;
}

void CurvePreviewThumbView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!painter.isActive()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    // These must be the metrics of the font set on the painter for the labels, since the layout
    // places the labels by the widths measured here.
    const QFontMetricsF metrics(labelFont());
    // The layout knows nothing of Qt fonts and measures text through the callback. The callback
    // holds metrics by reference, which is valid here because both live until the end of this
    // paintEvent.
    const library::CurveThumbnailLayout layout = library::CurveThumbnailLayout::make(
        boundsOf(*this), correction, quad, quadInks,
        [&metrics](const std::string& text) { return metrics.horizontalAdvance(QString::fromStdString(text)); });

    // Saves the unflipped state, which the labels need; each way out below restores it.
    painter.save();
    flipVertically(painter, height());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(systemColor(SystemColor::quaternaryLabel, palette()), 1));
    painter.drawRect(toQt(layout.frame));
    // Without a plot only the frame is drawn, and the labels are skipped too.
    if (!layout.hasPlot) {
        painter.restore();
        return;
    }

    QPainterPath grid;
    for (const library::ThumbnailSegment& line : layout.grid) {
        // Each moveTo starts a separate piece, so the grid lines are not joined to one another.
        grid.moveTo(toQt(line.from));
        grid.lineTo(toQt(line.to));
    }
    painter.setPen(pen(systemColor(SystemColor::quaternaryLabel, palette()), 0.5));
    painter.drawPath(grid);

    QPen dashed = pen(systemColor(SystemColor::tertiaryLabel, palette()), 0.5);
    // Dash lengths are in line widths: 2 points on, 2 off at a width of 0.5.
    dashed.setDashPattern({4, 4});
    dashed.setDashOffset(0);
    painter.setPen(dashed);
    // Later strokes cover earlier ones: grid, diagonal, axes, then the curves on top.
    painter.drawPath(pathThrough(layout.diagonal.points));

    painter.setPen(pen(systemColor(SystemColor::tertiaryLabel, palette()), 1));
    painter.drawPath(pathThrough(layout.axes.points));

    for (const library::ThumbnailCurve& curve : layout.curves) {
        const QColor color =
            curve.controlText
                ? systemColor(SystemColor::controlText, palette())
                : QColor::fromRgbF(static_cast<float>(curve.color.red), static_cast<float>(curve.color.green),
                                   static_cast<float>(curve.color.blue), static_cast<float>(curve.color.alpha));
        painter.setPen(pen(color, curve.lineWidth));
        painter.drawPath(pathThrough(curve.points));
    }
    painter.restore();

    // Text is drawn upright: each label's lower-left corner is turned back into the widget's own coordinates.
    painter.setFont(labelFont());
    painter.setPen(systemColor(SystemColor::secondaryLabel, palette()));
    for (const library::ThumbnailLabel& label : layout.labels) {
        const QString text = QString::fromStdString(label.text);
        // For example, in a view 150 high with origin.y = 10 and a font 12 high, top is 150 - 10 -
        // 12 = 128. drawText takes the baseline, so with an ascent of 9 the text is placed at y =
        // 137.
        const double top = height() - label.origin.y - metrics.height();
        painter.drawText(QPointF(label.origin.x, top + metrics.ascent()), text);
    }
}

}  // namespace library_window
