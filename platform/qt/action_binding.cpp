#include "platform/qt/action_binding.h"

#include "platform/qt/accessibility.h"
#include "platform/qt/segmented_control.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QVariant>
#include <QWheelEvent>

namespace qt {

namespace {

constexpr const char* kSelector = "pellorActionSelector";
constexpr const char* kTarget = "pellorActionTarget";
constexpr const char* kDoubleSelector = "pellorDoubleActionSelector";
constexpr const char* kDoubleTarget = "pellorDoubleActionTarget";
constexpr const char* kShownText = "pellorShownText";
constexpr const char* kListChoice = "pellorChoiceFromOpenList";
constexpr const char* kWheelKept = "pellorWheelScrolls";
constexpr const char* kChoiceWatched = "pellorChoiceWatched";

std::optional<BoundAction> recorded(const QObject* control, const char* selectorKey, const char* targetKey) {
    if (!control) return std::nullopt;
    const QVariant selector = control->property(selectorKey);
    if (!selector.isValid() || selector.toString().isEmpty()) return std::nullopt;
    return BoundAction{selector.toString(), control->property(targetKey).toString()};
}

// A wheel step over a control that does not have the keyboard focus scrolls the nearest scroll area around it;
// the control itself stays as it is.
class WheelToScrollArea : public QObject {
public:
    static WheelToScrollArea& shared() {
        static auto* filter = new WheelToScrollArea;
        return *filter;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* control = qobject_cast<QWidget*>(watched);
        if (!control || control->hasFocus()) return false;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(up);
            if (!area) continue;
            QWidget* viewport = area->viewport();
            QWheelEvent forwarded(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                                  wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                                  wheel->phase(), wheel->inverted(), wheel->source());
            QCoreApplication::sendEvent(viewport, &forwarded);
            break;
        }
        event->accept();
        return true;
    }
};

// Remembers whether the item a pop-up delivers was chosen from its open list (a click or Return/Enter/Space
// there) rather than stepped to on the closed pop-up (arrow keys, a typed letter, a wheel step).
class PopUpChoiceWatcher : public QObject {
public:
    explicit PopUpChoiceWatcher(QComboBox* popUp) : QObject(popUp), popUp_(popUp) {
        popUp->installEventFilter(this);
        if (QAbstractItemView* list = popUp->view()) {
            list->installEventFilter(this);
            list->viewport()->installEventFilter(this);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == popUp_) {
            // Events reach the pop-up itself only while its list is closed.
            if (type == QEvent::KeyPress || type == QEvent::Wheel) popUp_->setProperty(kListChoice, false);
            return false;
        }
        if (type == QEvent::Show) {
            popUp_->setProperty(kListChoice, false);
        } else if (type == QEvent::MouseButtonRelease) {
            popUp_->setProperty(kListChoice, true);
        } else if (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) {
            // The open list takes Return and Enter at the shortcut-override step, before the key press.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select)
                popUp_->setProperty(kListChoice, true);
        }
        return false;
    }

private:
    QComboBox* popUp_;
};

// A field acts when Return ends its editing and when the focus leaves it, but only on text the user changed:
// the text it last showed (set by the program, or left by the last action) acts on nothing.
void bindField(QLineEdit* field, QObject* context, std::function<void()> run) {
    field->setProperty(kShownText, field->text());
    QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
        if (!field->isModified()) field->setProperty(kShownText, text);
    });
    QObject::connect(field, &QLineEdit::editingFinished, context, [field, run = std::move(run)] {
        const QString text = field->text();
        if (text == field->property(kShownText).toString()) return;
        // Recorded first: an alert the action raises takes the focus and ends the editing a second time.
        field->setProperty(kShownText, text);
        field->setModified(false);
        run();
    });
}

}  // namespace

void keepWheelForScrolling(QWidget* control) {
    if (!control || control->property(kWheelKept).toBool()) return;
    control->setProperty(kWheelKept, true);
    // The focus comes from a click or the keyboard, never from a wheel step passing over the control.
    if ((control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(&WheelToScrollArea::shared());
}

bool choseFromOpenList(const QComboBox* popUp) {
    return popUp && popUp->property(kListChoice).toBool();
}

QString unqualifiedTypeName(const QObject* object) {
    if (!object) return {};
    const QString name = QString::fromLatin1(object->metaObject()->className());
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

void bindAction(QObject* control, const char* selector, QObject* target, std::function<void()> action) {
    if (!control) return;
    // A screen reader's press or toggle then runs the action as a click does.
    installAccessibility();
    control->setProperty(kSelector, QString::fromUtf8(selector));
    control->setProperty(kTarget, unqualifiedTypeName(target));
    QObject* context = target ? target : control;
    auto run = [action = std::move(action)] {
        if (action) action();
    };
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QObject::connect(button, &QAbstractButton::clicked, context, run);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        keepWheelForScrolling(combo);
        // A screen reader lists the pop-up's list under the pop-up's name.
        if (QAbstractItemView* list = combo->view(); list && list->accessibleName().isEmpty())
            list->setAccessibleName(combo->accessibleName());
        if (!combo->property(kChoiceWatched).toBool()) {
            combo->setProperty(kChoiceWatched, true);
            new PopUpChoiceWatcher(combo);
        }
        QObject::connect(combo, &QComboBox::activated, context, run);
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
        if (!qobject_cast<QScrollBar*>(slider)) keepWheelForScrolling(slider);
        QObject::connect(slider, &QAbstractSlider::valueChanged, context, run);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
        keepWheelForScrolling(spin);
        QObject::connect(spin, &QAbstractSpinBox::editingFinished, context, run);
    } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
        bindField(field, context, std::move(run));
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

}  // namespace qt
