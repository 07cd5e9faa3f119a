/*
 * Paints rows of tones as adjacent colour patches and shows the Lab value of a patch in a small
 * label while the mouse button is held. Tones reach a row through updateSampleViews(), called
 * directly or by the notification observer, which fills colorSamples and asks for a repaint.
 * Painting records the patch width, and the hit test of showReadout() reads that recorded width,
 * so a press is matched against the row as last drawn. The delegate of a row, when set, hears the
 * index of the patch under the pointer.
 */
#include "app/linearization_window/ink_sample_panel.h"

#include "app/linearization_rules/color_sample_rows.h"
#include "platform/notification_names.h"
#include "platform/qt/accessibility.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <any>
#include <cmath>

using namespace color;
using namespace linearization_rules;

namespace linearization_window {

using namespace documents;

namespace {

// Painted colours stay inside the displayable range; the tones themselves keep their values.
std::optional<QColor> displayColor(const CIELab& lab) {
    // A channel that is not finite gives no colour, because clamp would let a NaN through to
    // QColor. Finite channels are cut to 0...1, so 1.2 is painted as 1 and -0.1 as 0, while the
    // read-out still shows the unclamped Lab value.
    const RGBTriple rgb = colorSampleColor(lab);
    if (!std::isfinite(rgb.r) || !std::isfinite(rgb.g) || !std::isfinite(rgb.b)) return std::nullopt;
    const auto unit = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
    return QColor::fromRgbF(unit(rgb.r), unit(rgb.g), unit(rgb.b));
}

}  // namespace

// The read-out is a child label that starts hidden. It gets its own black on white palette and
// fills its background, so its text stays readable over any patch colour.
ColorSampleView::ColorSampleView(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
    label_->hide();
    label_->setAutoFillBackground(true);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    label_->setPalette(palette);
    label_->setFrameShape(QFrame::NoFrame);
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    // Mouse events over the label pass through to the view, so a drag that crosses the label keeps
    // its read-out.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumHeight(24);
    // A screen reader lists the patches; pressing one shows its Lab value as a click on it does.
    const auto patchRect = [this](int index) {
        // The width is worked out from the present size here, since patchWidth is only brought up
        // to date by painting. An empty row gives 0 instead of dividing by zero.
        const double width = colorSamples.empty() ? 0 : static_cast<double>(this->width()) / colorSamples.size();
        return QRectF(index * width, 0, width, height()).toAlignedRect();
    };
    qt::exposeDrawnItems(
        this, {.count = [this] { return static_cast<int>(colorSamples.size()); },
               .name =
                   [this](int index) {
                       return QStringLiteral("Patch %1: %2")
                           .arg(index + 1)
                           .arg(QString::fromStdString(colorSampleReadout(colorSamples[static_cast<std::size_t>(index)]))
                                    .simplified());
                   },
               .rect = patchRect,
               .press = [this, patchRect](int index) { showReadout(QRectF(patchRect(index)).center(), true); }});
}

void ColorSampleView::paintEvent(QPaintEvent*) {
    if (colorSamples.empty()) return;
    patchHeight = height();
    // Kept in a member for showReadout(). A view 420 wide with 21 samples has patches 20 wide, so
    // the patch with index 3 starts at x = 60.
    patchWidth = static_cast<double>(width()) / static_cast<double>(colorSamples.size());
    QPainter painter(this);
    painter.setClipRect(rect());
    for (std::size_t i = 0; i < colorSamples.size(); ++i) {
        const auto color = displayColor(colorSamples[i]);
        // A tone without a displayable colour leaves a gap but keeps its place, so the indices of
        // the later patches still match their positions.
        if (!color) continue;
        const QRectF patch(static_cast<double>(i) * patchWidth, 0, patchWidth, patchHeight);
        painter.fillRect(patch, *color);
        painter.setPen(QPen(*color, 1));
        painter.drawRect(patch);
    }
}

void ColorSampleView::showReadout(QPointF pointer, bool press) {
    if (colorSamples.empty()) return;
    // Before the first painting this uses the default patch width of 20. A position the rule maps
    // to no patch leaves the label and the delegate alone.
    const auto index = colorSamplePatchIndex(pointer.x(), patchWidth, colorSamples.size());
    if (!index) return;
    label_->setText(QString::fromStdString(colorSampleReadout(colorSamples[*index])));
    label_->resize(200, 44);
    // The label takes the size its new text asks for. This must come before the position is worked
    // out, since both coordinates depend on the label's size.
    label_->adjustSize();
    // The label's bottom-left corner sits at the pointer (its origin in unflipped coordinates).
    const double x = colorSampleLabelX(pointer.x(), label_->width(), width());
    // With the pointer at y = 40 and a label 18 high, the top edge goes to 22 and the bottom edge
    // to the pointer.
    label_->move(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(pointer.y())) - label_->height());
    // A drag changes the text and position of a label that a press has already shown, but does not
    // show it by itself.
    if (press) {
        label_->show();
        label_->raise();
    }
    label_->repaint();
    if (delegate) delegate->colorSampleSelected(static_cast<int>(*index));
}

void ColorSampleView::mousePressEvent(QMouseEvent* event) {
    showReadout(event->position(), true);
}

void ColorSampleView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() != Qt::NoButton) showReadout(event->position(), false);
}

void ColorSampleView::mouseReleaseEvent(QMouseEvent*) {
    label_->hide();
}

// moclLab is filled in the initializer list, before the body runs, because the closing
// updateSampleViews() call already needs it.
InkSampleViewPanelController::InkSampleViewPanelController(QWidget* parent)
    : QWidget(parent, Qt::Tool), moclLab(inkSamplePlaceholderRow()) {
    setObjectName("InkSampleViewPanelController");
    setWindowTitle("Ink Samples");
    setAccessibleName("Ink Samples");
    auto* layout = new QGridLayout(this);
    const auto addRow = [&](int row, const QString& title) {
        auto* caption = new QLabel(title, this);
        auto* view = new ColorSampleView(this);
        view->setAccessibleName(title);
        view->setMinimumSize(420, 48);
        caption->setBuddy(view);
        layout->addWidget(caption, row, 0);
        layout->addWidget(view, row, 1);
        return view;
    };
    orginalSampleView = addRow(0, "Measured");
    correctedSampleView = addRow(1, "Corrected");
    layout->setColumnStretch(1, 1);
    resize(640, 150);

    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::notification_names::updatedColorInkArrays,
        [this](const platform::Notification& notification) { updateColorRampsWithNotification(notification); });
    // An empty list puts the placeholder into both rows, so the panel has something to paint
    // before the first measurement arrives.
    updateSampleViews({});
}

void InkSampleViewPanelController::updateSampleViews(const std::vector<std::vector<CIELab>>& lists) {
    InkSampleRows rows = inkSampleRows(lists, moclLab);
    if (orginalSampleView) {
        orginalSampleView->colorSamples = std::move(rows.measured);
        orginalSampleView->update();
    }
    if (correctedSampleView) {
        correctedSampleView->colorSamples = std::move(rows.corrected);
        correctedSampleView->update();
    }
}

void InkSampleViewPanelController::updateColorRampsWithNotification(const platform::Notification& notification) {
    // The pointer form of any_cast gives null for another type instead of throwing, so a
    // notification with a different object changes nothing.
    if (const auto* lists = std::any_cast<std::vector<std::vector<CIELab>>>(&notification.object)) {
        updateSampleViews(*lists);
    }
}

}  // namespace linearization_window
