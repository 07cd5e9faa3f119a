#include "platform/qt/eyedropper_badge_view.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>

namespace qt {

namespace {

constexpr double cornerRadius = 5;
constexpr double backgroundOpacity = 0.9;
constexpr int pointOffset = 16;
constexpr int measureBounds = 600;

}  // namespace

EyedropperBadgeView::EyedropperBadgeView(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Eyedropper readout"));
    // The system font, whose digits are all one width (tabular), so a changing readout does not jitter.
    QFont font = label_->font();
    font.setPointSizeF(11);
    font.setWeight(QFont::Normal);
    label_->setFont(font);
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    label_->setForegroundRole(QPalette::WindowText);
    label_->setAccessibleName(QStringLiteral("Eyedropper value"));
    hide();
}

void EyedropperBadgeView::show(const QString& text, QPointF point) {
    label_->setText(text);
    const QRect measured = label_->fontMetrics().boundingRect(QRect(0, 0, measureBounds, measureBounds),
                                                              Qt::TextWordWrap, text);
    const int labelWidth = measured.width() + 2;
    const int labelHeight = measured.height();
    label_->setGeometry(inset, inset, labelWidth, labelHeight);
    const int width = labelWidth + 2 * inset;
    const int height = labelHeight + 2 * inset;

    double x = point.x() + pointOffset;
    double y = point.y() + pointOffset;
    if (QWidget* parent = parentWidget()) {
        QRect visible = parent->visibleRegion().boundingRect();
        if (visible.isEmpty()) visible = parent->rect();
        // QRect's right and bottom are the last pixel inside; the edges are one past them.
        if (x + width > visible.x() + visible.width()) x = point.x() - pointOffset - width;
        if (y + height > visible.y() + visible.height()) y = point.y() - pointOffset - height;
    }
    setGeometry(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), width, height);
    raise();
    QWidget::show();
}

void EyedropperBadgeView::paintEvent(QPaintEvent*) {
    // The window colour is read on every paint, so the badge follows a change of palette.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = palette().color(QPalette::Window);
    background.setAlphaF(static_cast<float>(backgroundOpacity));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(path, background);
}

}  // namespace qt
