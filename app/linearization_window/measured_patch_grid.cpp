/*
 * Draws measured Lab samples as coloured patches and shows the reading of a single patch in a
 * floating label. Data enters through the controller's show(), which stores the samples, derives
 * the layout from them and requests a repaint. Painting records the rectangles it used, and the
 * mouse handlers test the pointer against those. Hovering, clicking and screen reader presses all
 * end in showReadout. The controller builds its panel on demand, and each accessor goes through
 * makePanel first.
 */
#include "app/linearization_window/measured_patch_grid.h"

#include "app/color/color_values.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/elided_label.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace color;
using namespace linearization;

namespace linearization_window {

using namespace measurement;
using namespace documents;

namespace {

// Converts Lab to XYZ and then to sRGB, whose channels may fall outside 0 to 1 for colours the
// screen can't show. Each channel is limited by itself: 1.2 becomes 1, −0.1 becomes 0. Non-finite
// values become 0 through a separate test, as std::clamp would let NaN through.
QColor patchColor(const CIELab& lab) {
    const CIEXYZ xyz = CIEXYZ::fromLab(lab.L, lab.a, lab.b);
    const RGBTriple rgb = srgbFromXYZ(xyz.x, xyz.y, xyz.z);
    // The model keeps colours unclamped; the screen shows what it can.
    const auto channel = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(static_cast<float>(channel(rgb.r)), static_cast<float>(channel(rgb.g)),
                            static_cast<float>(channel(rgb.b)));
}

}  // namespace

MeasuredPatchGridView::MeasuredPatchGridView(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held, and hovering would show
    // no reading.
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Measured patches"));
    configureReadout();
    // A screen reader lists the patches and shows a patch's reading as a click on it does.
    const auto patchRect = [this](int index) -> std::optional<QRect> {
        // Computed afresh from layout and the current size, not taken from patchRects, which stays
        // empty until the first paint. A missing layout or an index out of range gives no
        // rectangle, and the callers below fall back to an empty one.
        const auto rects = PatchGrid::patchRects(layout, width(), height());
        if (!rects || index < 0 || static_cast<std::size_t>(index) >= rects->size()) return std::nullopt;
        const PatchGrid::Rect& r = (*rects)[static_cast<std::size_t>(index)];
        return QRectF(r.x, r.y, r.width, r.height).toAlignedRect();
    };
    qt::exposeDrawnItems(
        this, {.count = [this] { return static_cast<int>(samples.size()); },
               .name =
                   [this](int index) {
                       // simplified() folds line breaks and runs of spaces into single spaces, so
                       // the reading becomes a one-line name.
                       return QString::fromStdString(PatchGrid::readoutText(samples[static_cast<std::size_t>(index)]))
                           .simplified();
                   },
               .rect = [patchRect](int index) { return patchRect(index).value_or(QRect()); },
               .press =
                   [this, patchRect](int index) {
                       const QRect at = patchRect(index).value_or(QRect());
                       showReadout(static_cast<std::size_t>(index), at.center());
                   }});
}

void MeasuredPatchGridView::configureReadout() {
    // The label is a child outside any layout; showReadout sets its size and place each time.
    readout_ = new QLabel(this);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(11);
    readout_->setFont(font);
    readout_->setStyleSheet(
        QStringLiteral("QLabel { background-color: rgba(0, 0, 0, 199); color: white; border-radius: 3px; }"));
    readout_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    readout_->setAccessibleName(QStringLiteral("Patch reading"));
    readout_->hide();
}

// The pointer is in view coordinates. An index past the samples is ignored, which matters between
// show() and the next paint: patchRects may then still describe a longer, earlier set.
void MeasuredPatchGridView::showReadout(std::size_t sampleIndex, QPointF pointer) {
    if (sampleIndex >= samples.size()) return;
    readout_->setText(QString::fromStdString(PatchGrid::readoutText(samples[sampleIndex])));
    // The size must be fitted to the new text first, because readoutOrigin works from the label's
    // width and height to place it within the view.
    readout_->adjustSize();
    const auto [x, y] = PatchGrid::readoutOrigin(pointer.x(), pointer.y(), readout_->width(), readout_->height(),
                                                 width(), height());
    readout_->move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    readout_->show();
    readout_->raise();
}

void MeasuredPatchGridView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.15f, 0.15f, 0.15f));
    const auto rects = PatchGrid::patchRects(layout, width(), height());
    if (samples.empty() || !rects) {
        // Dropping the old rectangles keeps the mouse handlers from hitting patches that are no
        // longer drawn.
        patchRects.clear();
        return;
    }
    patchRects = *rects;
    painter.setPen(QPen(QColor::fromRgbF(0.3f, 0.3f, 0.3f), 0.5));
    // Bounded by both lists, since sample i belongs to rectangle i and their lengths need not
    // agree.
    for (std::size_t i = 0; i < samples.size() && i < patchRects.size(); ++i) {
        const PatchGrid::Rect& r = patchRects[i];
        painter.setBrush(patchColor(samples[i].lab));
        painter.drawRect(QRectF(r.x, r.y, r.width, r.height));
    }
}

void MeasuredPatchGridView::mouseMoveEvent(QMouseEvent* event) {
    if (samples.empty()) return;
    const QPointF p = event->position();
    if (const auto hit = PatchGrid::hitSample(patchRects, p.x(), p.y()))
        showReadout(*hit, p);
    else
        readout_->hide();
}

// Unlike a move, a press beside the patches leaves a visible reading alone.
void MeasuredPatchGridView::mousePressEvent(QMouseEvent* event) {
    if (samples.empty()) return;
    const QPointF p = event->position();
    if (const auto hit = PatchGrid::hitSample(patchRects, p.x(), p.y())) showReadout(*hit, p);
}

void MeasuredPatchGridView::leaveEvent(QEvent* event) {
    readout_->hide();
    QWidget::leaveEvent(event);
}

// ---- the panel ----

MeasuredPatchGridWindowController& MeasuredPatchGridWindowController::shared() {
    // Held by pointer and never deleted, so no destructor runs at exit, when Qt's application
    // object may already be gone.
    static MeasuredPatchGridWindowController* instance = new MeasuredPatchGridWindowController();
    return *instance;
}

void MeasuredPatchGridWindowController::makePanel() {
    // panel_ is a QPointer and turns null when the widget is deleted, so the next call builds a
    // new panel. Grid and label are its children and go with it.
    if (panel_) return;
    // A utility window that floats over the application's windows and only hides when closed.
    panel_ = new QWidget(nullptr, Qt::Tool);
    panel_->setObjectName(QStringLiteral("measuredPatchGridPanel"));
    panel_->setWindowTitle(QString::fromLatin1(panelTitle));
    panel_->setAccessibleName(QString::fromLatin1(panelTitle));
    panel_->setMinimumSize(240, 260);
    panel_->resize(620, 620);
    gridView_ = new MeasuredPatchGridView(panel_);
    // A narrow panel shortens the summary and shows it whole in its tool tip.
    infoLabel_ = new qt::ElidedLabel(panel_);
    infoLabel_->setText(QStringLiteral("No measurements loaded"));
    infoLabel_->setAccessibleName(QStringLiteral("Patch summary"));
    infoLabel_->setAlignment(Qt::AlignCenter);
    QFont font = infoLabel_->font();
    font.setPointSizeF(11);
    infoLabel_->setFont(font);
    infoLabel_->setStyleSheet(
        QStringLiteral("QLabel { background-color: rgba(0, 0, 0, 140); color: rgba(217, 217, 217, 255); }"));
    // The grid fills the panel; the summary lies over its top 22 points.
    class Layouter : public QObject {
    public:
        Layouter(QWidget* panel, QWidget* grid, QWidget* label) : QObject(panel), grid_(grid), label_(label) {
            panel->installEventFilter(this);
        }
        // The panel already has its new size when the resize event arrives, so size() is current.
        // Returning false lets the panel process the event as usual.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
                const QSize size = static_cast<QWidget*>(watched)->size();
                grid_->setGeometry(0, 0, size.width(), size.height());
                label_->setGeometry(0, 0, size.width(), 22);
                label_->raise();
            }
            return false;
        }

    private:
        QWidget* grid_;
        QWidget* label_;
    };
    // Owned by the panel through the QObject parent, hence no stored pointer.
    new Layouter(panel_, gridView_, infoLabel_);
}

QWidget* MeasuredPatchGridWindowController::window() {
    makePanel();
    return panel_;
}

MeasuredPatchGridView* MeasuredPatchGridWindowController::gridView() {
    makePanel();
    return gridView_;
}

QLabel* MeasuredPatchGridWindowController::infoLabel() {
    makePanel();
    return infoLabel_;
}

void MeasuredPatchGridWindowController::show(const std::vector<LocatedLabSample>& samples, const std::string& subtitle,
                                             const std::string& title) {
    makePanel();
    gridView_->samples = samples;
    // Depends on the samples just stored, and summaryText below depends on both, so this order
    // must hold.
    gridView_->layoutGrid();
    // A reading left open would describe a patch of the previous set.
    gridView_->readout()->hide();
    gridView_->update();
    const std::string summary = gridView_->summaryText();
    if (!subtitle.empty()) {
        infoLabel_->setText(QString::fromStdString(summary + "   \u2014   " + subtitle));
        panel_->setWindowTitle(QString::fromStdString(title + " \u2014 " + subtitle));
    } else {
        infoLabel_->setText(QString::fromStdString(summary));
        panel_->setWindowTitle(QString::fromStdString(title));
    }
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

}  // namespace linearization_window
