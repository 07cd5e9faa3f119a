#include "platform/qt/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

namespace qt {

namespace {

// A label shows one line: line breaks in a long status text become spaces.
QString oneLine(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize ElidedLabel::sizeHint() const {
    return minimumSizeHint();
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    const int frame = 2 * (frameWidth() + margin());
    return {metrics.averageCharWidth() * minimumCharacters + margins.left() + margins.right() + frame,
            metrics.height() + margins.top() + margins.bottom() + frame};
}

QString ElidedLabel::shownText() const {
    const QString line = oneLine(text());
    return fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width() - 2 * margin());
}

bool ElidedLabel::event(QEvent* event) {
    // The tool tip and the description are asked for before any paint may have run.
    if (event->type() == QEvent::ToolTip || event->type() == QEvent::Polish || event->type() == QEvent::Show)
        syncDescription();
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    syncDescription();
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // A style sheet's background, where the label has one.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()) | Qt::TextSingleLine, option.palette,
                          isEnabled(), shownText(), foregroundRole());
}

void ElidedLabel::syncDescription() {
    const QString full = text();
    if (full == described_) return;
    described_ = full;
    setToolTip(full);
    setAccessibleDescription(full);
}

}  // namespace qt
