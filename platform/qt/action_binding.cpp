#include "platform/qt/action_binding.h"

#include "platform/qt/segmented_control.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QVariant>

namespace platform {

namespace {

constexpr const char* kSelector = "pellorActionSelector";
constexpr const char* kTarget = "pellorActionTarget";
constexpr const char* kDoubleSelector = "pellorDoubleActionSelector";
constexpr const char* kDoubleTarget = "pellorDoubleActionTarget";

std::optional<BoundAction> recorded(const QObject* control, const char* selectorKey, const char* targetKey) {
    if (!control) return std::nullopt;
    const QVariant selector = control->property(selectorKey);
    if (!selector.isValid() || selector.toString().isEmpty()) return std::nullopt;
    return BoundAction{selector.toString(), control->property(targetKey).toString()};
}

}  // namespace

QString unqualifiedTypeName(const QObject* object) {
    if (!object) return {};
    const QString name = QString::fromLatin1(object->metaObject()->className());
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

void bindAction(QObject* control, const char* selector, QObject* target, std::function<void()> action) {
    if (!control) return;
    control->setProperty(kSelector, QString::fromUtf8(selector));
    control->setProperty(kTarget, unqualifiedTypeName(target));
    QObject* context = target ? target : control;
    auto run = [action = std::move(action)] {
        if (action) action();
    };
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QObject::connect(button, &QAbstractButton::clicked, context, run);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        QObject::connect(combo, &QComboBox::activated, context, run);
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
        QObject::connect(slider, &QAbstractSlider::valueChanged, context, run);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
        QObject::connect(spin, &QAbstractSpinBox::editingFinished, context, run);
    } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
        QObject::connect(field, &QLineEdit::returnPressed, context, run);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
        QObject::connect(view, &QAbstractItemView::clicked, context, run);
    } else if (auto* segments = qobject_cast<SegmentedControl*>(control)) {
        QObject::connect(segments, &SegmentedControl::activated, context, run);
    } else if (auto* item = qobject_cast<QAction*>(control)) {
        item->setObjectName(QString::fromUtf8(selector));
        QObject::connect(item, &QAction::triggered, context, run);
    }
}

void bindDoubleAction(QAbstractItemView* view, const char* selector, QObject* target, std::function<void()> action) {
    if (!view) return;
    view->setProperty(kDoubleSelector, QString::fromUtf8(selector));
    view->setProperty(kDoubleTarget, unqualifiedTypeName(target));
    QObject::connect(view, &QAbstractItemView::doubleClicked, target ? target : view, [action = std::move(action)] {
        if (action) action();
    });
}

std::optional<BoundAction> boundAction(const QObject* control) {
    if (auto record = recorded(control, kSelector, kTarget)) return record;
    if (auto* item = qobject_cast<const QAction*>(control); item && !item->objectName().isEmpty())
        return BoundAction{item->objectName(), QString()};
    return std::nullopt;
}

std::optional<BoundAction> boundDoubleAction(const QObject* control) {
    return recorded(control, kDoubleSelector, kDoubleTarget);
}

}  // namespace platform
