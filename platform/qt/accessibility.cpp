#include "platform/qt/accessibility.h"

#include "platform/qt/segmented_control.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QItemSelectionModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QAbstractSpinBox>
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace qt {

namespace {

constexpr const char* kValueScale = "pellorAccessibleValueScale";
constexpr const char* kValueOrigin = "pellorAccessibleValueOrigin";
constexpr const char* kCellWidgets = "pellorAccessibleCellWidgets";
constexpr const char* kDrawnItems = "pellorAccessibleDrawnItems";
constexpr const char* kShownTextWatcher = "pellorAccessibleShownText";
constexpr const char* kValueField = "pellorAccessibleValueField";
constexpr const char* kSelectionTeller = "pellorAccessibleSelectionTeller";

// Helper objects have no meta-object of their own, so they are found by name and type.
template <typename Helper>
Helper* helperOf(const QObject* owner, const char* name) {
    if (!owner) return nullptr;
    for (QObject* child : owner->children())
        if (child->objectName() == QLatin1String(name))
            if (auto* helper = dynamic_cast<Helper*>(child)) return helper;
    return nullptr;
}

// "&Save" -> "Save", "Print && Save" -> "Print & Save".
QString withoutMnemonic(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 >= text.size()) break;
            ++i;
        }
        plain.append(text[i]);
    }
    return plain;
}

// Runs `work` on the button once the current accessibility call has returned, if the button is still there,
// enabled and shown then.
template <typename Work>
void afterReply(QAbstractButton* button, Work work) {
    QMetaObject::invokeMethod(
        button,
        [guarded = QPointer<QAbstractButton>(button), work] {
            if (guarded && guarded->isEnabled() && guarded->isVisibleTo(guarded->window())) work(guarded.data());
        },
        Qt::QueuedConnection);
}

// A button whose press and toggle actions click it: the button's `clicked` (and so its bound action) follows
// as it does for a mouse click.
class AccessibleButton : public QAccessibleWidget {
public:
    explicit AccessibleButton(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(object()); }

    QAccessible::Role role() const override {
        QAbstractButton* b = button();
        if (qobject_cast<SegmentedControl*>(b->parentWidget()) || qobject_cast<QRadioButton*>(b))
            return QAccessible::RadioButton;
        if (qobject_cast<QCheckBox*>(b) || b->isCheckable()) return QAccessible::CheckBox;
        if (hasMenu()) return QAccessible::ButtonMenu;
        return QAccessible::Button;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        QAbstractButton* b = button();
        if (b->isCheckable()) {
            s.checkable = true;
            if (auto* box = qobject_cast<QCheckBox*>(b); box && box->checkState() == Qt::PartiallyChecked)
                s.checkStateMixed = true;
            else
                s.checked = b->isChecked();
        }
        if (b->isDown()) s.pressed = true;
        if (auto* push = qobject_cast<QPushButton*>(b); push && push->isDefault()) s.defaultButton = true;
        if (hasMenu()) s.hasPopup = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        QString str;
        if (t == QAccessible::Name) {
            str = button()->accessibleName();
            if (str.isEmpty()) str = withoutMnemonic(button()->text());
            if (str.isEmpty()) str = button()->toolTip();
            // The corner button of a table's headers selects every cell.
            if (str.isEmpty() && button()->inherits("QTableCornerButton")) str = QStringLiteral("Select All");
        }
        return str.isEmpty() ? QAccessibleWidget::text(t) : str;
    }

    // A menu button's menu (a window of its own, so not a child widget) is its child, items and all, so a screen
    // reader lists the items without opening the menu.
    int childCount() const override { return QAccessibleWidget::childCount() + (menuInterface() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index < own) return QAccessibleWidget::child(index);
        return index == own ? menuInterface() : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child && child == menuInterface()) return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }

    QStringList actionNames() const override {
        QStringList names;
        if (button()->isEnabled()) {
            if (hasMenu() && menuOnly())
                names << showMenuAction();
            else if (hasMenu())
                names << pressAction() << showMenuAction();
            else if (button()->isCheckable())
                names << toggleAction() << pressAction();
            else
                names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    // The click (or the menu) comes after the screen reader has its answer: what it opens may be modal and
    // would otherwise hold the reader until it closes.
    void doAction(const QString& name) override {
        QAbstractButton* b = button();
        if (!b->isEnabled() || !b->isVisibleTo(b->window())) return;
        if (hasMenu() && (name == showMenuAction() || (name == pressAction() && menuOnly()))) {
            afterReply(b, [](QAbstractButton* later) {
                if (auto* tool = qobject_cast<QToolButton*>(later)) tool->showMenu();
                if (auto* push = qobject_cast<QPushButton*>(later)) push->showMenu();
            });
        } else if (name == pressAction() || name == toggleAction()) {
            afterReply(b, [](QAbstractButton* later) { later->click(); });
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

private:
    QMenu* menu() const {
        if (auto* tool = qobject_cast<QToolButton*>(button())) return tool->menu();
        if (auto* push = qobject_cast<QPushButton*>(button())) return push->menu();
        return nullptr;
    }
    bool hasMenu() const { return menu() != nullptr; }
    // A press shows the menu (a tool button with an instant pop-up, or a push button with a menu).
    bool menuOnly() const {
        auto* tool = qobject_cast<QToolButton*>(button());
        return !tool || tool->popupMode() == QToolButton::InstantPopup;
    }
    QAccessibleInterface* menuInterface() const {
        QMenu* shown = menu();
        return shown ? QAccessible::queryAccessibleInterface(shown) : nullptr;
    }
};

// Reports a changed text of a label with a fixed name when the label draws it.
class ShownTextWatcher : public QObject {
public:
    explicit ShownTextWatcher(QLabel* label) : QObject(label), label_(label), shown_(label->text()) {
        setObjectName(QLatin1String(kShownTextWatcher));
        label->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::Paint && label_->text() != shown_) {
            shown_ = label_->text();
            if (!label_->accessibleName().isEmpty()) {
                QAccessibleEvent changed(label_, QAccessible::DescriptionChanged);
                QAccessible::updateAccessibility(&changed);
            }
        }
        return false;
    }

private:
    QLabel* label_;
    QString shown_;
};

// A label; when a fixed accessible name says what it shows, the shown text is its value and (failing a
// description or tool tip) its description.
class AccessibleLabel : public QAccessibleWidget {
public:
    explicit AccessibleLabel(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {
        // Qt tells a screen reader of a new text only for a label named by its text; a named one tells it here,
        // when the new text is first drawn.
        if (!helperOf<ShownTextWatcher>(label, kShownTextWatcher)) new ShownTextWatcher(label);
    }

    QLabel* label() const { return static_cast<QLabel*>(object()); }

    QAccessible::Role role() const override {
        return label()->pixmap().isNull() ? QAccessible::StaticText : QAccessible::Graphic;
    }

    QString text(QAccessible::Text t) const override {
        const QString fixed = label()->accessibleName();
        switch (t) {
        case QAccessible::Name:
            return fixed.isEmpty() ? shownText() : fixed;
        case QAccessible::Value:
            return shownText();
        case QAccessible::Description: {
            // A fixed description, else what the label shows (a tool tip may say more, and stays a tool tip).
            if (!label()->accessibleDescription().isEmpty() || fixed.isEmpty()) return QAccessibleWidget::text(t);
            const QString shown = shownText();
            return shown == fixed ? QString() : shown;
        }
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto found = QAccessibleWidget::relations(match);
        if (match & QAccessible::Labelled) {
            if (QWidget* buddy = label()->buddy())
                if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(buddy))
                    found.append({iface, QAccessible::Labelled});
        }
        return found;
    }

private:
    QString shownText() const {
        const QString text = label()->text();
        if (label()->textFormat() == Qt::PlainText ||
            (label()->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)))
            return text;
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    }
};

// The field a slider's value is shown in, as setAccessibleValueField left it on the slider.
class ValueFieldRecord : public QObject {
public:
    ValueFieldRecord(QAbstractSlider* slider, QWidget* field) : QObject(slider), field(field) {
        setObjectName(QLatin1String(kValueField));
    }
    QPointer<QWidget> field;
};

QWidget* valueFieldOf(const QObject* slider) {
    const ValueFieldRecord* record = helperOf<ValueFieldRecord>(slider, kValueField);
    return record ? record->field.data() : nullptr;
}

QString fieldText(const QWidget* field) {
    if (const auto* line = qobject_cast<const QLineEdit*>(field)) return line->text();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(field)) return spin->text();
    return {};
}

// The label that names the control for a screen reader: one whose buddy it is.
QLabel* buddyLabelOf(const QWidget* control) {
    if (!control || !control->parentWidget()) return nullptr;
    for (QLabel* label : control->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == control) return label;
    return nullptr;
}

// A slider. Its handle positions may be fractions of the unit it shows (setAccessibleValueScale); when a field
// beside it shows its value (setAccessibleValueField), it reports the value as the field shows it, and the
// field's label names it too.
class AccessibleSlider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleSlider(QAbstractSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    QAbstractSlider* slider() const { return static_cast<QAbstractSlider*>(object()); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            if (shownValue()) return fieldText(valueFieldOf(slider())).trimmed();
            return QString::number(inUnits(slider()->value()));
        }
        return QAccessibleWidget::text(t);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto found = QAccessibleWidget::relations(match);
        if ((match & QAccessible::Label) && !buddyLabelOf(slider()))
            if (QLabel* label = buddyLabelOf(valueFieldOf(slider())))
                if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label))
                    found.prepend({iface, QAccessible::Label});
        return found;
    }

    QVariant currentValue() const override {
        if (const std::optional<double> shown = shownValue()) return *shown;
        return inUnits(slider()->value());
    }
    void setCurrentValue(const QVariant& value) override {
        if (!slider()->isEnabled()) return;
        const double position = std::round((value.toDouble() - origin()) * scale());
        if (!std::isfinite(position)) return;
        slider()->setValue(static_cast<int>(
            std::clamp(position, static_cast<double>(slider()->minimum()), static_cast<double>(slider()->maximum()))));
    }
    QVariant maximumValue() const override { return inUnits(slider()->maximum()); }
    QVariant minimumValue() const override { return inUnits(slider()->minimum()); }
    QVariant minimumStepSize() const override { return slider()->singleStep() / scale(); }

    QStringList actionNames() const override {
        QStringList names;
        if (slider()->isEnabled()) names << increaseAction() << decreaseAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (!slider()->isEnabled()) return;
        if (name == increaseAction())
            slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else if (name == decreaseAction())
            slider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else
            QAccessibleWidget::doAction(name);
    }

private:
    double scale() const {
        const QVariant given = slider()->property(kValueScale);
        return given.isValid() ? given.toDouble() : 1.0;
    }
    double origin() const { return slider()->property(kValueOrigin).toDouble(); }
    double inUnits(int position) const { return origin() + static_cast<double>(position) / scale(); }
    // The number the value field shows, when it shows one.
    std::optional<double> shownValue() const {
        const QString text = fieldText(valueFieldOf(slider())).trimmed();
        bool isNumber = false;
        double shown = QLocale().toDouble(text, &isNumber);
        if (!isNumber) shown = QLocale::c().toDouble(text, &isNumber);
        if (!isNumber || !std::isfinite(shown)) return std::nullopt;
        return shown;
    }
};

// A top-level plain widget or a dialog: a window, named by its title (a fixed accessible name stays its
// description). The same widget placed inside a window (a pane made first and put in its place later) is a
// grouping named by its accessible name: only what stands as a window is announced as one.
class AccessibleWindow : public QAccessibleWidget {
public:
    AccessibleWindow(QWidget* window, QAccessible::Role role) : QAccessibleWidget(window, role), windowRole_(role) {}

    QAccessible::Role role() const override {
        if (widget()->isWindow()) return windowRole_;
        return widget()->accessibleName().isEmpty() ? QAccessible::Client : QAccessible::Grouping;
    }

    QString text(QAccessible::Text t) const override {
        if (!widget()->isWindow()) return QAccessibleWidget::text(t);
        const QString title = widget()->windowTitle();
        if (t == QAccessible::Name && !title.isEmpty()) return title;
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty() &&
            widget()->accessibleName() != title)
            return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }

private:
    QAccessible::Role windowRole_;
};

// The record exposeDrawnItems leaves on a view.
class DrawnItemsRecord : public QObject {
public:
    DrawnItemsRecord(QWidget* view, DrawnItems items) : QObject(view), items(std::move(items)) {
        setObjectName(QLatin1String(kDrawnItems));
    }
    DrawnItems items;

    int count() const { return items.count ? std::max(0, items.count()) : 0; }
};

DrawnItemsRecord* drawnItemsOf(const QWidget* view) { return helperOf<DrawnItemsRecord>(view, kDrawnItems); }

// One item a view draws; valid while the view draws that many items.
class AccessibleDrawnItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleDrawnItem(QWidget* view, int index) : view_(view), index_(index) {}

    bool isValid() const override { return view_ && drawnItemsOf(view_) && index_ < drawnItemsOf(view_)->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid() || !view_->isVisible()) s.invisible = true;
        if (view_ && !view_->isEnabled()) s.disabled = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        const DrawnItems& items = drawnItemsOf(view_)->items;
        return items.name ? items.name(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const DrawnItems& items = drawnItemsOf(view_)->items;
        const QRect local = items.rect ? items.rect(index_) : QRect();
        return QRect(view_->mapToGlobal(local.topLeft()), local.size());
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid() || !view_->isEnabled()) return {};
        return {pressAction()};
    }
    // As for a button: the press comes after the screen reader has its answer.
    void doAction(const QString& name) override {
        if (name != pressAction() || !isValid() || !view_->isEnabled()) return;
        QMetaObject::invokeMethod(
            view_.data(),
            [view = view_, index = index_] {
                const DrawnItemsRecord* record = view ? drawnItemsOf(view) : nullptr;
                if (record && view->isEnabled() && index < record->count() && record->items.press)
                    record->items.press(index);
            },
            Qt::QueuedConnection);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QWidget> view_;
    int index_;
};

// A view whose drawn items are its children (after its child widgets, such as a read-out label).
class AccessibleDrawnView : public QAccessibleWidget {
public:
    explicit AccessibleDrawnView(QWidget* view) : QAccessibleWidget(view, QAccessible::Grouping) {}
    ~AccessibleDrawnView() override {
        for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return QAccessibleWidget::childCount() + items(); }
    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index < own) return QAccessibleWidget::child(index);
        const int item = index - own;
        if (item >= items()) return nullptr;
        while (static_cast<int>(ids_.size()) <= item) {
            auto* made = new AccessibleDrawnItem(widget(), static_cast<int>(ids_.size()));
            ids_.push_back(QAccessible::registerAccessibleInterface(made));
        }
        return QAccessible::accessibleInterface(ids_[static_cast<std::size_t>(item)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < ids_.size(); ++i)
            if (QAccessible::accessibleInterface(ids_[i]) == child && static_cast<int>(i) < items())
                return QAccessibleWidget::childCount() + static_cast<int>(i);
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    int items() const {
        const DrawnItemsRecord* record = drawnItemsOf(widget());
        return record ? record->count() : 0;
    }
    mutable std::vector<QAccessible::Id> ids_;
};

// ---- menu items ----

// The menu or menu bar that shows the action: `preferred` while it still holds the action, else the first that
// does (an action may sit in several menus; one interface serves it).
QWidget* menuShowing(QAction* action, QWidget* preferred) {
    if (!action) return nullptr;
    if (preferred && preferred->actions().contains(action)) return preferred;
    for (QObject* shown : action->associatedObjects())
        if (qobject_cast<QMenu*>(shown) || qobject_cast<QMenuBar*>(shown)) return static_cast<QWidget*>(shown);
    return nullptr;
}

// "Save &As…" -> "Alt+A"; empty when the text marks no letter.
QString mnemonicKey(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return QKeySequence(Qt::ALT).toString() + text[i + 1].toUpper();
    }
    return {};
}

// An item of a menu or of the menu bar, as Qt shows it to a screen reader, except that its press (and the
// showing of its submenu) comes after the screen reader has its answer: the item may open a panel or an alert,
// which would otherwise hold the reader until it closes.
class AccessibleMenuItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleMenuItem(QWidget* owner, QAction* action) : action_(action), owner_(owner) {}

    QAction* action() const { return action_.data(); }
    QWidget* owner() const { return menuShowing(action_.data(), owner_.data()); }

    bool isValid() const override { return action_ && owner(); }
    QObject* object() const override { return action_.data(); }
    QWindow* window() const override {
        QWidget* shown = owner();
        return shown ? shown->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner()); }
    int childCount() const override { return action_ && action_->menu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && childCount() == 1 ? QAccessible::queryAccessibleInterface(action_->menu()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && childCount() == 1 && child->object() == action_->menu() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* submenu = child(0);
        return submenu && submenu->rect().contains(x, y) ? submenu : nullptr;
    }
    QAccessible::Role role() const override {
        return action_ && action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        QWidget* shown = owner();
        if (!action_ || !shown) {
            s.invisible = true;
            return s;
        }
        if (!shown->testAttribute(Qt::WA_WState_Visible) || !action_->isVisible()) s.invisible = true;
        if (auto* menu = qobject_cast<QMenu*>(shown); menu && menu->activeAction() == action_) s.focused = true;
        if (auto* bar = qobject_cast<QMenuBar*>(shown); bar && bar->activeAction() == action_) s.focused = true;
        if (shown->style()->styleHint(QStyle::SH_Menu_MouseTracking)) s.hotTracked = true;
        if (action_->isSeparator() || !action_->isEnabled()) s.disabled = true;
        if (action_->isCheckable()) s.checkable = true;
        if (action_->isChecked()) s.checked = true;
        if (action_->menu()) s.hasPopup = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (!action_) return {};
        if (t == QAccessible::Name) return withoutMnemonic(action_->text());
        if (t == QAccessible::Accelerator)
            return action_->shortcut().isEmpty() ? mnemonicKey(action_->text()) : action_->shortcut().toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        QWidget* shown = owner();
        QRect place;
        if (auto* menu = qobject_cast<QMenu*>(shown)) place = menu->actionGeometry(action_);
        if (auto* bar = qobject_cast<QMenuBar*>(shown)) place = bar->actionGeometry(action_);
        return shown ? place.translated(shown->mapToGlobal(QPoint(0, 0))) : QRect();
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        if (!action_ || action_->isSeparator() || !action_->isEnabled()) return {};
        if (action_->menu()) return {showMenuAction()};
        if (action_->isCheckable()) return {toggleAction(), pressAction()};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        if (!action_ || action_->isSeparator() || !action_->isEnabled()) return;
        const bool press = name == pressAction() || (name == toggleAction() && action_->isCheckable());
        if (!press && name != showMenuAction()) return;
        QMetaObject::invokeMethod(
            action_.data(),
            [action = action_, owner = owner_, press] {
                if (!action || !action->isEnabled()) return;
                if (press) {
                    action->trigger();
                    return;
                }
                // The submenu opens where the user would open it, or closes when it is open.
                QWidget* shown = menuShowing(action.data(), owner.data());
                if (action->menu() && action->menu()->isVisible()) {
                    action->menu()->hide();
                } else if (auto* bar = qobject_cast<QMenuBar*>(shown)) {
                    bar->setActiveAction(action.data());
                } else if (auto* menu = qobject_cast<QMenu*>(shown)) {
                    menu->setActiveAction(action.data());
                }
            },
            Qt::QueuedConnection);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QAction> action_;
    QPointer<QWidget> owner_;
};

// ---- lists whose rows are widgets of their own ----

QAbstractItemView* cellWidgetViewOf(const QWidget* cell) {
    QWidget* viewport = cell ? cell->parentWidget() : nullptr;
    auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
    return view && view->viewport() == viewport && view->property(kCellWidgets).toBool() ? view : nullptr;
}

// The row widgets of the view, in row order (then column order), with their model indexes.
std::vector<std::pair<QWidget*, QModelIndex>> cellWidgetsOf(const QAbstractItemView* view) {
    std::vector<std::pair<QWidget*, QModelIndex>> cells;
    const QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model) return cells;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row)
        for (int column = 0; column < model->columnCount(root); ++column) {
            const QModelIndex index = model->index(row, column, root);
            if (QWidget* cell = view->indexWidget(index)) cells.emplace_back(cell, index);
        }
    return cells;
}

// Tells a screen reader of the rows whose selection changed, as the list draws them.
class SelectionTeller : public QObject {
public:
    explicit SelectionTeller(QAbstractItemView* view) : QObject(view), view_(view) {
        setObjectName(QLatin1String(kSelectionTeller));
    }

    // Follows the view's selection model (a new model brings a new one).
    void follow() {
        QItemSelectionModel* selection = view_ ? view_->selectionModel() : nullptr;
        if (selection == followed_) return;
        if (followed_) disconnect(followed_, nullptr, this, nullptr);
        followed_ = selection;
        if (selection)
            connect(selection, &QItemSelectionModel::selectionChanged, this,
                    [this](const QItemSelection& selected, const QItemSelection& deselected) {
                        tell(selected);
                        tell(deselected);
                    });
    }

private:
    void tell(const QItemSelection& rows) {
        if (!view_ || !QAccessible::isActive()) return;
        for (const auto& [cell, index] : cellWidgetsOf(view_)) {
            if (!rows.contains(index)) continue;
            QAccessible::State changed;
            changed.selected = true;
            QAccessibleStateChangeEvent event(cell, changed);
            QAccessible::updateAccessibility(&event);
        }
    }

    QPointer<QAbstractItemView> view_;
    QPointer<QItemSelectionModel> followed_;
};

// The list itself: its rows are its children (the viewport, headers and scroll bars stand aside).
class AccessibleCellList : public QAccessibleWidget {
public:
    explicit AccessibleCellList(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {
        if (auto* teller = helperOf<SelectionTeller>(view, kSelectionTeller)) teller->follow();
    }

    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(object()); }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto mode = view()->selectionMode();
        s.multiSelectable = mode == QAbstractItemView::MultiSelection || mode == QAbstractItemView::ExtendedSelection;
        s.extSelectable = mode == QAbstractItemView::ExtendedSelection;
        return s;
    }

    int childCount() const override { return static_cast<int>(cellWidgetsOf(view()).size()); }
    QAccessibleInterface* child(int index) const override {
        if (auto* teller = helperOf<SelectionTeller>(view(), kSelectionTeller)) teller->follow();
        const auto cells = cellWidgetsOf(view());
        if (index < 0 || index >= static_cast<int>(cells.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(cells[static_cast<std::size_t>(index)].first);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto cells = cellWidgetsOf(view());
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (child && child->object() == cells[i].first) return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (const auto& [cell, index] : cellWidgetsOf(view()))
            if (cell->isVisible() && QRect(cell->mapToGlobal(QPoint(0, 0)), cell->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(cell);
        return nullptr;
    }
};

// One row of such a list: a list item named by its model data, selected as the list draws it.
class AccessibleCellRow : public QAccessibleWidget {
public:
    explicit AccessibleCellRow(QWidget* cell) : QAccessibleWidget(cell, QAccessible::ListItem) {}

    QAccessibleInterface* parent() const override {
        if (QAbstractItemView* view = cellWidgetViewOf(widget())) return QAccessible::queryAccessibleInterface(view);
        return QAccessibleWidget::parent();
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        QAbstractItemView* view = cellWidgetViewOf(widget());
        const QModelIndex index = indexOfRow();
        if (!view || !index.isValid()) return s;
        s.selectable = view->selectionMode() != QAbstractItemView::NoSelection &&
                       (index.flags() & Qt::ItemIsSelectable);
        if (QItemSelectionModel* selection = view->selectionModel()) {
            s.selected = view->selectionBehavior() == QAbstractItemView::SelectRows
                             ? selection->isRowSelected(index.row(), index.parent())
                             : selection->isSelected(index);
            if (selection->currentIndex() == index) s.active = true;
        }
        return s;
    }

    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        const QModelIndex index = indexOfRow();
        if (!own.isEmpty() || !index.isValid()) return own;
        if (t == QAccessible::Name) {
            const QString spoken = index.data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? index.data(Qt::DisplayRole).toString() : spoken;
        }
        if (t == QAccessible::Description) return index.data(Qt::AccessibleDescriptionRole).toString();
        return own;
    }

private:
    QModelIndex indexOfRow() const {
        for (const auto& [cell, index] : cellWidgetsOf(cellWidgetViewOf(widget())))
            if (cell == widget()) return index;
        return {};
    }
};

// Qt may have made (and cached) its own interface for the widget already, while it was being set up; the next
// query then asks the factory again.
void forgetInterface(QObject* object) {
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

QAccessibleInterface* makeInterface(const QString& className, QObject* object) {
    // A menu's item: Qt asks for the action's interface before it makes one of its own.
    if (auto* action = qobject_cast<QAction*>(object); action && className == QLatin1String("QAction")) {
        QWidget* shown = menuShowing(action, nullptr);
        return shown ? new AccessibleMenuItem(shown, action) : nullptr;
    }
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Asked from the most derived class upwards: answer at the first Qt class that Qt itself would answer.
    if (className == QLatin1String("QPushButton") || className == QLatin1String("QToolButton") ||
        className == QLatin1String("QCheckBox") || className == QLatin1String("QRadioButton") ||
        className == QLatin1String("QAbstractButton"))
        return new AccessibleButton(static_cast<QAbstractButton*>(widget));
    if (className == QLatin1String("QLabel")) return new AccessibleLabel(static_cast<QLabel*>(widget));
    if (className == QLatin1String("QSlider") ||
        (className == QLatin1String("QAbstractSlider") && widget->property(kValueScale).isValid()))
        return new AccessibleSlider(static_cast<QAbstractSlider*>(widget));
    if (drawnItemsOf(widget)) return new AccessibleDrawnView(widget);
    if (widget->property(kCellWidgets).toBool() && qobject_cast<QAbstractItemView*>(widget))
        return new AccessibleCellList(static_cast<QAbstractItemView*>(widget));
    if (className == QLatin1String("QWidget") && cellWidgetViewOf(widget)) return new AccessibleCellRow(widget);
    if (className == QLatin1String("qt::SegmentedControl")) return new QAccessibleWidget(widget, QAccessible::Grouping);
    if (className == QLatin1String("QComboBox")) {
        // The pop-up's list is a child of the pop-up for a screen reader: it goes by the pop-up's name.
        auto* popUp = static_cast<QComboBox*>(widget);
        if (QAbstractItemView* list = popUp->view(); list && list->accessibleName().isEmpty())
            list->setAccessibleName(popUp->accessibleName());
        return nullptr;
    }
    if (className == QLatin1String("QDialog")) return new AccessibleWindow(widget, QAccessible::Dialog);
    if (className == QLatin1String("QWidget") && widget->isWindow())
        return new AccessibleWindow(widget, QAccessible::Window);
    return nullptr;
}

}  // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
}

void setAccessibleValueScale(QAbstractSlider* slider, double positionsPerUnit, double valueAtZero) {
    if (!slider || !(positionsPerUnit > 0) || !std::isfinite(positionsPerUnit) || !std::isfinite(valueAtZero)) return;
    installAccessibility();
    slider->setProperty(kValueScale, positionsPerUnit);
    slider->setProperty(kValueOrigin, valueAtZero);
    forgetInterface(slider);
}

QLabel* labelFor(QWidget* control, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(control);
    return label;
}

QLabel* screenReaderLabelFor(QWidget* control, const QString& text) {
    if (!control || !control->parentWidget()) return nullptr;
    QLabel* label = labelFor(control, text, control->parentWidget());
    label->hide();
    return label;
}

void setAccessibleValueField(QAbstractSlider* slider, QWidget* field) {
    if (!slider) return;
    installAccessibility();
    delete helperOf<ValueFieldRecord>(slider, kValueField);
    if (field) new ValueFieldRecord(slider, field);
    forgetInterface(slider);
}

void exposeDrawnItems(QWidget* view, DrawnItems items) {
    if (!view) return;
    installAccessibility();
    delete drawnItemsOf(view);
    new DrawnItemsRecord(view, std::move(items));
    forgetInterface(view);
    if (!(view->focusPolicy() & Qt::TabFocus)) view->setFocusPolicy(Qt::StrongFocus);
}

void exposeCellWidgets(QAbstractItemView* view) {
    if (!view) return;
    installAccessibility();
    view->setProperty(kCellWidgets, true);
    if (!helperOf<SelectionTeller>(view, kSelectionTeller)) (new SelectionTeller(view))->follow();
    forgetInterface(view);
}

}  // namespace qt
