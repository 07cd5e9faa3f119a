/*
 * Puts theme icons on buttons, fits a combo box's list to its items, finds a button through its
 * bound action and builds a cursor. Buttons and cursor share one theme lookup, whose null icon
 * sends a button on to its next candidate name and the cursor to the crosshair. The cursor is
 * built at the first call and then shared by later ones.
 */
#include "platform/qt/view_utilities.h"

#include "platform/qt/action_binding.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

namespace qt {

namespace {

QIcon themedSymbol(const QString& symbolName) {
    QString name = symbolName;
    name.replace(QLatin1Char('.'), QLatin1Char('-'));
    if (name.isEmpty() || !QIcon::hasThemeIcon(name)) return {};
    return QIcon::fromTheme(name);
}

}  // namespace

void fitPopUpListToItems(QComboBox* popUp) {
    if (!popUp || !popUp->model()) return;
    const auto fit = [popUp] {
        QAbstractItemView* list = popUp->view();
        if (!list) return;
        const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
        const int frame = 2 * list->frameWidth();
        // The column's hint covers the items alone, so the scroll bar and both frame edges are
        // added: a hint of 120 with a 14-pixel bar and a 1-pixel frame gives 120 + 14 + 2 = 136.
        list->setMinimumWidth(list->sizeHintForColumn(popUp->modelColumn()) + scrollBar + frame);
    };
    // The connections belong to the model set at this moment, so call this after setModel. With
    // popUp as context they end when the combo box is destroyed.
    QAbstractItemModel* model = popUp->model();
    QObject::connect(model, &QAbstractItemModel::modelReset, popUp, fit);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, popUp, fit);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, popUp, fit);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, popUp, fit);
    QObject::connect(model, &QAbstractItemModel::dataChanged, popUp, fit);
    fit();
}

void applySymbol(QAbstractButton* button, const QStringList& symbolNames, const QString& fallbackTitle) {
    if (!button || !button->icon().isNull()) return;
    for (const QString& symbolName : symbolNames) {
        const QIcon icon = themedSymbol(symbolName);
        if (icon.isNull()) continue;
        button->setIcon(icon);
        if (!button->toolTip().isEmpty()) button->setAccessibleDescription(button->toolTip());
        return;
    }
    button->setText(fallbackTitle);
    button->setIcon(QIcon());
    if (auto* tool = qobject_cast<QToolButton*>(button)) tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
}

QAbstractButton* firstButton(const QWidget* view, const QString& selector) {
    if (!view) return nullptr;
    // Taking direct children only lets the recursion set the order: a child's whole subtree is
    // searched before its next sibling.
    for (QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            const auto bound = boundAction(button);
            if (bound && bound->selector == selector) return button;
        }
        if (QAbstractButton* nested = firstButton(child, selector)) return nested;
    }
    return nullptr;
}

const QCursor& eyedropperCursor() {
    static const QCursor cursor = [] {
        const QIcon icon = themedSymbol(QStringLiteral("color-picker"));
        const QPixmap image = icon.isNull() ? QPixmap() : icon.pixmap(17, 17);
        if (image.isNull()) return QCursor(Qt::CrossCursor);
        // The hot spot counts in device-independent pixels: an image 34 pixels high at ratio 2
        // measures 17, giving (1, 16).
        const int height = qRound(image.deviceIndependentSize().height());
        return QCursor(image, 1, height - 1);
    }();
    return cursor;
}

}  // namespace qt
