/*
 * Turns user input into short log lines and keeps a text about the session's latest state. One
 * event filter on the application sees clicks, key presses, menus, sheets and window changes
 * before their receivers do. It works out which bound control the input is meant for, describes it
 * and passes the line to record; window changes go to windowBecameKey and windowWillClose. These
 * update the key window summary or the last action, and publishSessionState sends both together to
 * the publisher. The filter just predicts what input will trigger, so its checks have to mirror
 * Qt's own delivery rules.
 */
#include "app/shell/ui_action_trail.h"

#include "app/shell/crash_reporting.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/view_controllers.h"
#include "app/base/vlm_log.h"
#include "platform/numbers.h"
#include "platform/qt/action_binding.h"
#include "platform/text.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyleHints>
#include <QTextEdit>

#include <cmath>
#include <vector>

using namespace base;

namespace shell {

namespace {

// Bounds on the walks below, so that a deep or very large widget tree cannot make a single click
// or key press expensive.
constexpr int kMaxAncestorViews = 6;
constexpr int kMaxKeyEquivalentViews = 500;
constexpr int kMaxModalAncestors = 8;
// The keypad flag is left out, so Ctrl with the keypad's 5 still equals a shortcut of Ctrl+5.
constexpr Qt::KeyboardModifiers kCountedModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// "&Print" -> "Print", "Save && Quit" -> "Save & Quit"
QString withoutMnemonic(const QString& text) {
    return ShellMenus::visibleTitle(text);
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Popups are excluded because menus and combo box lists are top-level widgets too, and opening one
// must not look like a change of window.
bool isWindowWidget(const QObject* object) {
    if (!object || !object->isWidgetType()) return false;
    const auto* widget = static_cast<const QWidget*>(object);
    if (!widget->isWindow()) return false;
    const Qt::WindowType type = widget->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

// A sheet here is a window-modal window with a parent; without a parent there is no window it
// could be attached to.
bool isSheet(const QWidget* window) {
    return window && window->isWindow() && window->windowModality() == Qt::WindowModal && window->parentWidget();
}

// The window a sheet is attached to.
QWidget* sheetParent(const QWidget* sheet) {
    return sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
}

bool hasAttachedSheet(const QWidget* window) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != window && top->isVisible() && isSheet(top) && sheetParent(top) == window) return true;
    return false;
}

// The application-modal window that is running, if any. Window-modal dialogs are sheets, not modal runs.
QWidget* runningModalWindow() {
    // The active modal widget may be a sheet, which does not count. The scan then looks for an
    // application-modal window behind it.
    QWidget* active = QApplication::activeModalWidget();
    if (active && active->windowModality() == Qt::ApplicationModal) return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowModality() == Qt::ApplicationModal) return top;
    return nullptr;
}

// Tells whether input to the window can have an effect, so that clicks on a blocked window leave
// no line. A sheet blocks its parent first of all. Under a modal window, that window and those
// opened from it stay usable: if modal dialog A opened window B, the walk starts at B, steps to A
// and answers true.
bool isInteractive(QWidget* window) {
    if (hasAttachedSheet(window)) return false;
    QWidget* modal = runningModalWindow();
    if (!modal) return true;
    QWidget* candidate = window;
    for (int i = 0; i < kMaxModalAncestors && candidate; ++i) {
        if (candidate == modal) return true;
        candidate = candidate->parentWidget() ? candidate->parentWidget()->window() : nullptr;
    }
    // A window may declare that it keeps working while another window runs modally (a tool palette).
    return window->property("worksWhenModal").toBool();
}

// Plain line edits are not controls here; click() handles them separately because a click in one
// just places the cursor.
bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget);
}

// Takes the first text that is not empty: what the user sees on the control, then its tool tip,
// its accessible name and its object name. An icon button without text is thus named by its tool
// tip.
QString controlLabel(const QWidget* control) {
    std::vector<QString> candidates;
    if (const auto* combo = qobject_cast<const QComboBox*>(control)) {
        candidates.push_back(combo->currentText());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        candidates.push_back(withoutMnemonic(button->text()));
    }
    candidates.push_back(control->toolTip());
    candidates.push_back(control->accessibleName());
    candidates.push_back(control->objectName());
    for (const QString& candidate : candidates)
        if (!candidate.isEmpty()) return candidate;
    return {};
}

// Gives, for example, QPushButton 'Print' action=print: target=PrintController. The label and the
// target are left out when empty.
std::string describeControl(const QWidget* control, const qt::BoundAction& action) {
    std::string text = utf8(qt::unqualifiedTypeName(control));
    const QString label = controlLabel(control);
    if (!label.isEmpty()) text += " " + quoted(UIActionTrail::cleaned(utf8(label)));
    text += " action=" + utf8(action.selector);
    if (!action.targetType.isEmpty()) text += " target=" + utf8(action.targetType);
    return text;
}

std::string rowSuffix(const QAbstractItemView* view, const QPointF& globalPosition) {
    // indexAt expects viewport coordinates, which differ from the view's own when it has headers
    // or a frame.
    const QPoint local = view->viewport()->mapFromGlobal(globalPosition.toPoint());
    const QModelIndex index = view->indexAt(local);
    if (!index.isValid()) return {};
    // Rows count from zero, so a click on the first row gives " row 0". A click below the last row
    // has no valid index and adds nothing.
    return " row " + platform::formatInteger(index.row());
}

// The characters of a key, as a menu's key equivalent would hold them: "x" for X, "," for the comma key,
// "f5" for a function key. Empty for a key without any.
QString keyCharacters(int key) {
    if (key <= 0 || key == Qt::Key_unknown) return {};
    // Qt's key codes below this bound are character codes: Key_X is 0x58, which gives "X" and then
    // "x". Codes from here on are special keys and take their name from QKeySequence, so Key_F5
    // gives "f5".
    if (key < 0x01000000) return QString(QChar(key)).toLower();
    if (key == Qt::Key_Escape) return QString(QChar(0x1B));
    return QKeySequence(key).toString(QKeySequence::PortableText).toLower();
}

// Searches the window's widgets for a button whose shortcut is this key with exactly these
// modifiers. An explicit stack replaces recursion, and later siblings are examined first. Null
// when nothing matches or the limit is reached.
QAbstractButton* buttonForKeyEquivalent(QWidget* window, const QString& key, Qt::KeyboardModifiers modifiers) {
    std::vector<QWidget*> stack{window};
    int examined = 0;
    while (!stack.empty() && examined < kMaxKeyEquivalentViews) {
        QWidget* view = stack.back();
        stack.pop_back();
        ++examined;
        if (auto* button = qobject_cast<QAbstractButton*>(view)) {
            const QKeySequence shortcut = button->shortcut();
            // A button on a hidden page cannot react, so it has to be visible within the window.
            // The bound action is required because callers dereference qt::boundAction of the
            // result without a check.
            if (button->isEnabled() && button->isVisibleTo(window) && qt::boundAction(button) && !shortcut.isEmpty()) {
                // A shortcut may hold several key strokes in a row; just the first is compared.
                const QKeyCombination combination = shortcut[0];
                if (keyCharacters(combination.key()) == key &&
                    (combination.keyboardModifiers() & kCountedModifiers) == modifiers)
                    return button;
            }
        }
        // Child windows are skipped: a dialog is a QObject child of its parent window, but its
        // shortcuts belong to the dialog.
        for (QObject* child : view->children())
            if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
                stack.push_back(static_cast<QWidget*>(child));
    }
    return nullptr;
}

QPushButton* defaultButton(QWidget* window) {
    // findChildren also descends into child dialogs, so the window check keeps their default
    // buttons out.
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->isDefault() && button->window() == window) return button;
    return nullptr;
}

}  // namespace

// The event filter over the whole application. It never consumes an event.
class UIActionTrail::Watcher : public QObject {
public:
    explicit Watcher(UIActionTrail& trail) : trail_(trail) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        try {
            handle(watched, event);
        } catch (...) {
            // A breadcrumb is never worth an exception thrown through Qt's event delivery.
        }
        return false;
    }

    // A QPointer, so a destroyed window reads as null and a new window at the same address is not
    // taken for the old one.
    QPointer<QWidget> lastKeyWindow;

private:
    // Sorts events by type. The event type is what makes the static casts to QMouseEvent and
    // QKeyEvent valid.
    void handle(QObject* watched, QEvent* event) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                if (watched->isWidgetType()) mouse(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
                break;
            case QEvent::MouseButtonRelease:
                // A release ends a press's way up the parents: a later press is a new one even when it has the
                // same time and place (synthesised events may share a time stamp).
                seen_ = Seen{};
                break;
            case QEvent::ShortcutOverride:
                // The first event of every key press, sent to the focus widget before shortcuts are matched and
                // before the key press itself (which a matched shortcut swallows).
                if (watched->isWidgetType()) key(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
                break;
            case QEvent::KeyRelease:
                // Event objects often reuse the same address, so the next press must not be
                // compared with a finished one.
                lastKeyEvent_ = nullptr;
                break;
            case QEvent::WindowActivate:
                if (isWindowWidget(watched)) trail_.windowBecameKey(static_cast<QWidget*>(watched));
                break;
            case QEvent::Close:
                // The filter runs before the window's own close handling, while its title and
                // controller can still be read.
                if (isWindowWidget(watched)) trail_.windowWillClose(static_cast<QWidget*>(watched));
                break;
            case QEvent::Show:
            case QEvent::Hide:
                if (auto* menu = qobject_cast<QMenu*>(watched)) {
                    watchMenu(menu);
                } else if (!event->spontaneous() && watched->isWidgetType() &&
                           isSheet(static_cast<QWidget*>(watched))) {
                    // Spontaneous show and hide events come from the window system, as when a
                    // window is minimised, and were excluded above because the sheet itself has
                    // neither opened nor closed.
                    if (QWidget* parent = sheetParent(static_cast<QWidget*>(watched)))
                        VLMLog::shared().log(
                            VLMLogLevel::info, VLMLogCategory::ui,
                            (event->type() == QEvent::Show ? "sheet opening on " : "sheet closed on ") +
                                describeWindow(parent, false));
                }
                break;
            case QEvent::ActionAdded:
                // Menus of the menu bar are not shown before their first use, but their items can be chosen by
                // key equivalent: watch a menu as soon as it holds an item.
                if (auto* menu = qobject_cast<QMenu*>(watched)) watchMenu(menu);
                break;
            default:
                break;
        }
    }

    void watchMenu(QMenu* menu) {
        // The mark lives on the menu itself, so repeated Show, Hide and ActionAdded events make a
        // single connection; a second one would double each line.
        if (menu->property("pellorTrailWatched").toBool()) return;
        menu->setProperty("pellorTrailWatched", true);
        QPointer<QMenu> guarded(menu);
        connect(menu, &QMenu::triggered, this, [this, guarded](QAction* action) {
            // A submenu's item is announced by every menu above it as well; the item's own menu records it.
            if (!guarded || !action || !guarded->actions().contains(action)) return;
            // This runs from a signal, outside the try block of eventFilter, and so needs its own.
            try {
                menuItem(guarded, action);
            } catch (...) {
            }
        });
    }

    // Writes, for example, menu: 'Report a Problem…' in 'Help' action=reportProblem: for that item
    // of the Help menu. An untitled context menu loses the "in" part, and an item without a
    // binding loses the action.
    void menuItem(QMenu* menu, QAction* action) {
        std::string line = "menu: " + quoted(cleaned(utf8(withoutMnemonic(action->text()))));
        const QString title = withoutMnemonic(menu->title());
        if (!title.isEmpty()) line += " in " + quoted(cleaned(utf8(title)));
        if (const auto bound = qt::boundAction(action)) line += " action=" + utf8(bound->selector);
        trail_.record(line);
    }

    static std::string cleaned(const std::string& text) { return UIActionTrail::cleaned(text); }

    // ---- clicks ----

    void mouse(QWidget* receiver, QMouseEvent* event) {
        if (event->button() != Qt::LeftButton) return;
        const QPointF global = event->globalPosition();
        // Qt offers an unaccepted press to each parent in turn, as a copy with the same time and place.
        if (seen_.valid && seen_.type == event->type() && seen_.timestamp == event->timestamp() &&
            seen_.global == global)
            return;
        seen_ = {true, event->type(), event->timestamp(), global};

        // Widgets see a double click as press, release, double click, release: the double-click event stands
        // for the second press. A press soon after a double click at the same place is a third click.
        int clickCount = 2;
        // A double-click event counts as 2 whatever came before. Take presses at 0, 150 and 300 ms
        // with an interval of 400 ms: the first counts 1, the second arrives as a double click and
        // counts 2, and the third, 150 ms later at the same spot, continues the run and counts 3.
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* hints = QGuiApplication::styleHints();
            const bool continues =
                press_.valid && press_.count >= 2 &&
                event->timestamp() - press_.timestamp < static_cast<quint64>(hints->mouseDoubleClickInterval()) &&
                (global - press_.global).manhattanLength() <= hints->mouseDoubleClickDistance();
            clickCount = continues ? press_.count + 1 : 1;
        }
        // Stored for a third click too, so that each further press is measured from the latest
        // one.
        press_ = {true, event->timestamp(), global, clickCount};
        // A third or later click gives no line; the first two have already been handled as a click
        // and a double click.
        if (clickCount > 2) return;
        click(receiver, global, clickCount);
    }

    // Finds the control a click is meant for and records its action. The search starts at the
    // innermost widget under the pointer and climbs the parents until a control with a bound
    // action is found, the window is reached or the limit of six widgets is used up.
    void click(QWidget* receiver, const QPointF& global, int clickCount) {
        QWidget* window = receiver->window();
        if (!window || !isInteractive(window)) return;
        // childAt answers null over the window's bare background; the window itself is then the
        // start.
        QWidget* view = window->childAt(window->mapFromGlobal(global.toPoint()));
        if (!view) view = window;

        bool editingText = false;
        for (int examined = 0; view && examined < kMaxAncestorViews; ++examined) {
            if (auto* field = qobject_cast<QLineEdit*>(view)) {
                // A read-only field takes no input, so the click still counts for the control
                // around it.
                if (!field->isReadOnly()) editingText = true;
            } else if (isControl(view)) {
                // A disabled control ends the search, so the click is not credited to a parent.
                if (!view->isEnabled()) return;
                auto* table = qobject_cast<QAbstractItemView*>(view);
                const std::string where = " in " + describeWindow(window, false);
                // An item view may have a second action for double clicks. Without one, a double
                // click falls through to the ordinary action below. The pointer is usually over
                // the view's viewport, so the view itself is found one step up.
                if (clickCount == 2 && table) {
                    if (const auto doubleAction = qt::boundDoubleAction(table)) {
                        trail_.record("double-click: " + describeControl(table, *doubleAction) +
                                      rowSuffix(table, global) + where);
                        return;
                    }
                }
                // For example, a click in the text of a spin box leaves no line, while one on its
                // arrows does if the box has a bound action.
                if (editingText) return;  // the click went into a text field inside this control
                if (const auto action = qt::boundAction(view)) {
                    const char* prefix = qobject_cast<QComboBox*>(view) ? "pop-up opened: "
                                         : clickCount == 2              ? "double-click: "
                                                                        : "click: ";
                    trail_.record(prefix + describeControl(view, *action) + (table ? rowSuffix(table, global) : "") +
                                  where);
                    return;
                }
                editingText = false;
            }
            // Stops at the window: its parent widget would belong to another window, whose
            // controls were not clicked.
            if (view->isWindow()) break;
            view = view->parentWidget();
        }
    }

    // ---- keys ----

    void key(QWidget* receiver, QKeyEvent* event) {
        // The same event object travels up the parents while nobody accepts it.
        if (event == lastKeyEvent_ && event->key() == lastKey_ && event->timestamp() == lastKeyTimestamp_) return;
        // Address, key and time stamp are compared together, since an address alone may be reused
        // by a later event. They are stored before any early return so that the copies sent to
        // parents are recognised in each case.
        lastKeyEvent_ = event;
        lastKey_ = event->key();
        lastKeyTimestamp_ = event->timestamp();
        // A key held down gives one line and not one for each repeat.
        if (event->isAutoRepeat()) return;

        QWidget* window = receiver->window();
        if (!window) window = QApplication::activeWindow();
        if (!window || !isInteractive(window)) return;
        const Qt::KeyboardModifiers modifiers = event->modifiers() & kCountedModifiers;
        const std::string where = " in " + describeWindow(window, false);
        const int code = event->key();

        // Keypad Enter carries the keypad flag; it was masked out of `modifiers`, so the
        // comparison with NoModifier holds for both keys.
        if ((code == Qt::Key_Return || code == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            // The key event goes to the focus widget first: that is the receiver here.
            QWidget* focus = receiver;
            // A compound widget may pass its focus to an inner editor, and that editor decides
            // what Return does.
            if (focus->focusProxy()) focus = focus->focusProxy();
            auto* text = qobject_cast<QTextEdit*>(focus);
            auto* plain = qobject_cast<QPlainTextEdit*>(focus);
            // A single-line field is not held back here, because Return in it can still press the
            // dialog's default button.
            if ((text && !text->isReadOnly()) || (plain && !plain->isReadOnly())) return;  // the key goes into the text
            QPushButton* button = defaultButton(window);
            if (!button || !button->isEnabled()) return;
            if (const auto action = qt::boundAction(button))
                trail_.record("key Return: " + describeControl(button, *action) + where);
            return;
        }
        if (code == Qt::Key_Escape && modifiers == Qt::NoModifier) {
            // Just a button with Escape as its shortcut is recorded; a dialog that closes on
            // Escape by itself leaves no key line.
            if (QAbstractButton* button = buttonForKeyEquivalent(window, keyCharacters(code), Qt::NoModifier))
                trail_.record("key Escape: " + describeControl(button, *qt::boundAction(button)) + where);
            return;
        }
        // Shift and Alt stay in `modifiers` and have to match as well: Ctrl+S does not find a
        // button whose shortcut is Ctrl+Shift+S.
        if (modifiers & Qt::ControlModifier) {
            const QString characters = keyCharacters(code);
            if (characters.isEmpty()) return;
            if (QAbstractButton* button = buttonForKeyEquivalent(window, characters, modifiers))
                trail_.record("key Ctrl+" + utf8(characters.toUpper()) + ": " +
                              describeControl(button, *qt::boundAction(button)) + where);
        }
    }

    // Identifies the press being offered up the parents. Type is part of it, so a double click is
    // kept apart from a press with the same time and place.
    struct Seen {
        bool valid = false;
        QEvent::Type type = QEvent::None;
        quint64 timestamp = 0;
        QPointF global;
    };
    // The latest distinct press and its place in a run of clicks. Unlike Seen it survives the
    // release, since the next press is counted from it.
    struct Press {
        bool valid = false;
        quint64 timestamp = 0;
        QPointF global;
        int count = 0;
    };

    // The trail owns its watcher through watcher_, so the reference stays valid for the watcher's
    // life.
    UIActionTrail& trail_;
    Seen seen_;
    Press press_;
    // Held for comparison and not dereferenced, as the event may be gone by the next call.
    const QKeyEvent* lastKeyEvent_ = nullptr;
    int lastKey_ = 0;
    quint64 lastKeyTimestamp_ = 0;
};

UIActionTrail& UIActionTrail::shared() {
    static UIActionTrail* const instance = new UIActionTrail();
    return *instance;
}

UIActionTrail::UIActionTrail(std::function<void(const std::string&)> publishSessionState)
    : publish_(std::move(publishSessionState)) {
    // An empty function is replaced here, so publishSessionState can call publish_ without a
    // check.
    if (!publish_) publish_ = [](const std::string& text) { CrashReporting::shared().updateSessionState(text); };
}

// Defined here because destroying the unique_ptr to Watcher needs the complete class, which the
// header lacks.
UIActionTrail::~UIActionTrail() = default;

void UIActionTrail::install() {
    if (isInstalled_) return;
    isInstalled_ = true;
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application) return;
    watcher_ = std::make_unique<Watcher>(*this);
    // A filter on the application object sees events for all objects of the main thread.
    // Destroying the watcher removes it from the filter list, so no explicit removal is needed.
    application->installEventFilter(watcher_.get());
}

bool UIActionTrail::isWatching() const {
    return watcher_ != nullptr;
}

// Makes a text fit on one log line: each line break character becomes a space, and a long text is
// shortened to 80 visible characters. Grapheme clusters are counted, not bytes, so an accented
// letter or an emoji is not cut in half. A text of 80 clusters stays whole; one of 81 keeps 79 and
// gets "…".
std::string UIActionTrail::cleaned(std::string_view text) {
    std::string flat(text);
    for (char& c : flat)
        if (c == '\r' || c == '\n') c = ' ';
    const auto clusters = platform::graphemeClusters(flat);
    if (clusters.size() <= 80) return flat;
    std::string cut;
    for (std::size_t i = 0; i < 79; ++i) cut += clusters[i];
    return cut + "…";
}

std::string UIActionTrail::sessionStateText(std::string_view keyWindowSummary, std::string_view lastAction,
                                            DateStamps::Date recorded) {
    std::string text = "Key window: ";
    text += keyWindowSummary;
    text += "\nLast action: ";
    text += lastAction;
    text += "\nRecorded: ";
    text += DateStamps::formatMillis(recorded);
    return text;
}

// Names a window by its title, else by its file's name, else as "(no title)", always in quotes.
// With `withController` the controller's type follows in brackets, as in 'Chart.tif'
// (ChartController).
std::string UIActionTrail::describeWindow(const QWidget* window, bool withController) {
    if (!window) return quoted("(no title)");
    QString name = window->windowTitle();
    // Qt replaces this marker by the modified sign when it draws the title; windowTitle() still
    // contains it.
    name.remove(QStringLiteral("[*]"));
    if (name.isEmpty() && !window->windowFilePath().isEmpty()) name = QFileInfo(window->windowFilePath()).fileName();
    if (name.isEmpty()) name = QStringLiteral("(no title)");
    std::string text = quoted(cleaned(utf8(name)));
    if (withController) {
        // The window's content controller, else its window controller's; a window that hosts none stands for
        // its own controller: its central widget when that is one of ours (not a plain Qt widget), else itself.
        const ViewControllerBase* hosted = ShellWindows::contentViewController(window);
        if (!hosted) hosted = ShellWindows::windowControllerContentViewController(window);
        std::string type;
        if (hosted) {
            type = hosted->typeName();
        } else {
            const QObject* controller = window;
            if (const auto* main = qobject_cast<const QMainWindow*>(window)) {
                const QWidget* central = main->centralWidget();
                if (central && !qt::unqualifiedTypeName(central).startsWith(QLatin1Char('Q'))) controller = central;
            }
            type = utf8(qt::unqualifiedTypeName(controller));
        }
        text += " (" + type + ")";
    }
    return text;
}

void UIActionTrail::windowBecameKey(QWidget* window) {
    // Activating the same window again, as after a visit to another application, gives no new
    // line. Without a watcher there is no memory of the last window and each call is reported.
    if (watcher_ && watcher_->lastKeyWindow == window) return;
    if (watcher_) watcher_->lastKeyWindow = window;
    keyWindowSummary_ = describeWindow(window, true);
    VLMLog::shared().log(VLMLogLevel::info, VLMLogCategory::ui, "window active: " + keyWindowSummary_);
    publishSessionState();
}

void UIActionTrail::windowWillClose(QWidget* window) {
    // Windows whose type name begins with an underscore leave no line when they close and do not
    // change the summary.
    if (qt::unqualifiedTypeName(window).startsWith(QLatin1Char('_'))) return;
    const std::string description = describeWindow(window, true);
    VLMLog::shared().log(VLMLogLevel::info, VLMLogCategory::ui, "window closed: " + description);
    // Closing a background window is logged but leaves the published state alone. For the key
    // window the memory is cleared, so the same window counts as new when it is shown again, and
    // the summary becomes, for example, none (closed 'Chart.tif' (ChartController)).
    if (watcher_ && watcher_->lastKeyWindow == window) {
        watcher_->lastKeyWindow = nullptr;
        keyWindowSummary_ = "none (closed " + description + ")";
        publishSessionState();
    }
}

void UIActionTrail::record(const std::string& line) {
    VLMLog::shared().log(VLMLogLevel::info, VLMLogCategory::ui, line);
    // Stored before publishing, because the published text is built from this field.
    lastAction_ = line;
    publishSessionState();
}

void UIActionTrail::publishSessionState() {
    // Sends the full text each time, so a change of window repeats the last action and an action
    // repeats the window. The time is that of publishing.
    publish_(sessionStateText(keyWindowSummary_, lastAction_, std::chrono::system_clock::now()));
}

}  // namespace shell
