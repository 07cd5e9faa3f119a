/*
 * Checks how a routed menu action finds its performer: the search starts at the focus widget of
 * the item's own window, climbs the parents, asks the controller the window lookup returns, then
 * the application's responder, and ends at the first that answers. Recording responders write to a
 * shared journal, so a test can tell who performed and how often. The lookup outlives a single
 * window, so the fixture installs it and takes it away again. Later tests use a window that
 * answers for itself to check shortcuts against changing state and Select All in text controls;
 * the last covers overriding the held modifier keys.
 */
#include "platform/qt/action_router.h"

#include "platform/qt/action_binding.h"
#include "platform/qt/keyboard_modifiers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using qt::ActionResponder;
namespace ActionRouter = qt::ActionRouter;

// Every action performed, as "<responder> <selector>".
using Journal = std::vector<std::string>;

// Answers the selectors it is given; `refused` ones are answered but their items are disabled.
struct Answers {
    std::string name;
    std::set<QString> selectors;
    std::set<QString> refused;
    // Borrowed, not owned: the journal must outlive the responder and be set before perform(),
    // which writes through it unchecked.
    Journal* journal = nullptr;

    bool responds(const QString& selector) const { return selectors.contains(selector); }
    // Looks at the refusals alone, so a selector nobody listed also validates; responds() has to
    // be asked first.
    bool validate(const QString& selector) const { return !refused.contains(selector); }
    void perform(const QString& selector) const { journal->push_back(name + " " + selector.toStdString()); }
};

// A responder inside the widget tree, reached when the search climbs from a focused child to its
// parents.
class ResponderWidget : public QWidget, public ActionResponder {
public:
    ResponderWidget(Answers answers, QWidget* parent) : QWidget(parent), answers_(std::move(answers)) {}
    bool respondsToAction(const QString& s) const override { return answers_.responds(s); }
    bool validateAction(const QString& s, const QAction*) const override { return answers_.validate(s); }
    void performAction(const QString& s, QObject*) override { answers_.perform(s); }

private:
    Answers answers_;
};

// Leaves validateAction() to the base class, so a `refused` set given to this field has no effect.
// The validation test relies on the base accepting: "copy:" stays enabled while the field has the
// focus.
class ResponderField : public QLineEdit, public ActionResponder {
public:
    ResponderField(Answers answers, QWidget* parent) : QLineEdit(parent), answers_(std::move(answers)) {}
    bool respondsToAction(const QString& s) const override { return answers_.responds(s); }
    void performAction(const QString& s, QObject*) override { answers_.perform(s); }

private:
    Answers answers_;
};

// Neither a widget nor a QObject, so climbing the parents cannot reach it; a window's controller
// of this type is found through the lookup alone.
class PlainResponder : public ActionResponder {
public:
    explicit PlainResponder(Answers answers) : answers_(std::move(answers)) {}
    bool respondsToAction(const QString& s) const override { return answers_.responds(s); }
    bool validateAction(const QString& s, const QAction*) const override { return answers_.validate(s); }
    void performAction(const QString& s, QObject*) override { answers_.perform(s); }

private:
    Answers answers_;
};

// Adds QObject because bindRoutedAction() is handed the application's responder as a QObject
// pointer.
class ApplicationResponder : public QObject, public PlainResponder {
public:
    explicit ApplicationResponder(Answers answers) : PlainResponder(std::move(answers)) {}
};

// A window with a menu bar, a container widget holding a text field, and a controller found by the lookup.
struct Window {
    // The application is borrowed and must outlive the clicks on the items. The widget tree built
    // here is field, container, window, which is the order the search climbs.
    Window(const std::string& name, Journal& journal, QObject* application) {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        bar = new QMenuBar(window.get());
        layout->setMenuBar(bar);
        // Answers "paste:" and refuses it at once, while the controller below accepts it. That
        // overlap shows whether validation stops at the first answerer or looks further for a
        // willing one.
        container = new ResponderWidget({name + " container", {"copy:", "paste:"}, {"paste:"}, &journal}, window.get());
        field = new ResponderField({name + " field", {"copy:"}, {}, &journal}, container);
        layout->addWidget(container);
        controller = std::make_unique<PlainResponder>(
            Answers{name + " controller", {"copy:", "paste:", "refine:", "save:"}, {}, &journal});
        menu = bar->addMenu(QStringLiteral("&Edit"));
        // The selectors overlap on purpose: "copy:" has three answerers in the window, "save:" is
        // shared by controller and application, "about:" belongs to the application alone and
        // "nobody:" has no answerer.
        for (const char* selector : {"copy:", "paste:", "refine:", "save:", "about:", "nobody:"}) {
            auto* item = new QAction(QString::fromLatin1(selector), menu);
            // Binding also makes the selector the action's object name, which item() searches by.
            ActionRouter::bindRoutedAction(item, selector, application);
            menu->addAction(item);
        }
        plain = menu->addAction(QStringLiteral("Plain"));
        // Disabled beforehand, so a validation that wrongly touched unrouted items would show by
        // enabling it.
        plain->setEnabled(false);
        ActionRouter::installValidation(menu);
    }
    // Returns null for an unknown selector; the tests use the result unchecked, so they must ask
    // for one bound in the constructor.
    QAction* item(const QString& selector) const {
        for (QAction* action : menu->actions())
            if (action->objectName() == selector) return action;
        return nullptr;
    }

    // Owns the bar, container, field and menu through Qt parentage; the raw pointers below are
    // valid as long as it lives.
    std::unique_ptr<QWidget> window;
    QMenuBar* bar = nullptr;
    ResponderWidget* container = nullptr;
    ResponderField* field = nullptr;
    std::unique_ptr<PlainResponder> controller;
    QMenu* menu = nullptr;
    QAction* plain = nullptr;
};

class ActionRouterTest : public ::testing::Test {
protected:
    ActionRouterTest() {
        // The lambda captures the fixture and compares window pointers at call time. Any window
        // other than the two gets null, meaning it has no controller.
        ActionRouter::setWindowResponderLookup([this](QWidget* window) -> ActionResponder* {
            for (Window* w : {&first, &second})
                if (w->window.get() == window) return w->controller.get();
            return nullptr;
        });
    }
    // Runs before the members are destroyed, so no later test can call a lambda that points at a
    // dead fixture.
    ~ActionRouterTest() override { ActionRouter::setWindowResponderLookup({}); }

    // Declaration order matters: the journal and the application are built before the windows that
    // point at them, and destroyed after them.
    Journal journal;
    ApplicationResponder application{{"application", {"save:", "about:"}, {}, &journal}};
    Window first{"first", journal, &application};
    Window second{"second", journal, &application};
};

TEST_F(ActionRouterTest, AsksTheFocusChainThenTheControllerThenTheApplication) {
    first.window->show();
    first.field->setFocus();
    // Asks the window for its focus widget rather than the application, so the test does not
    // depend on the window being active.
    ASSERT_EQ(first.window->focusWidget(), first.field);

    const std::map<QString, std::string> performer{
        {"copy:", "first field copy:"},          // the focus widget
        {"paste:", "first container paste:"},    // its parent (which refuses the item, but performs when sent)
        {"refine:", "first controller refine:"},  // the window's controller
        {"save:", "first controller save:"},     // the controller comes before the application
        {"about:", "application about:"},         // the application's responder ends the chain
    };
    for (const auto& [selector, expected] : performer) {
        // Emptied per selector, so the comparison also proves a single performer: "save:" must
        // give one entry from the controller and none from the application.
        journal.clear();
        first.item(selector)->trigger();
        EXPECT_EQ(journal, Journal{expected}) << selector.toStdString();
    }
    journal.clear();
    first.item("nobody:")->trigger();
    EXPECT_TRUE(journal.empty());
    // send() reports whether anyone performed the action, which trigger() cannot tell.
    EXPECT_FALSE(ActionRouter::send("nobody:", first.item("nobody:")));

    // Without a focus widget the chain starts at the window.
    first.field->clearFocus();
    // The window is a plain QWidget that answers nothing, so the search goes on to its controller.
    // The field and container also answer "copy:", and their absence from the journal shows they
    // were passed over.
    first.window->setFocus();
    journal.clear();
    first.item("copy:")->trigger();
    EXPECT_EQ(journal, Journal{"first controller copy:"});
}

TEST_F(ActionRouterTest, ItemsActOnTheWindowTheyAreShownOn) {
    first.window->show();
    second.window->show();
    second.field->setFocus();
    // Asks for the other window to be in front, so a router that followed the active window
    // instead of the item's own would be caught.
    first.window->activateWindow();

    for (const char* selector : {"copy:", "refine:"}) {
        journal.clear();
        second.item(selector)->trigger();
        ASSERT_EQ(journal.size(), 1u);
        // rfind with position 0 can match at the start alone, so this is a prefix test: "second
        // field copy:" gives 0, an entry from the first window gives npos.
        EXPECT_EQ(journal.front().rfind("second ", 0), 0u) << journal.front();
    }
    // Both windows' items reach the one application responder.
    journal.clear();
    first.item("about:")->trigger();
    second.item("about:")->trigger();
    EXPECT_EQ(journal, (Journal{"application about:", "application about:"}));

    EXPECT_EQ(ActionRouter::windowOf(second.item("copy:")), second.window.get());
    EXPECT_EQ(ActionRouter::windowOf(second.field), second.window.get());
    // Has no parent and sits in no menu, so there is no window to find.
    QAction loose(QStringLiteral("Loose"));
    EXPECT_EQ(ActionRouter::windowOf(&loose), nullptr);
}

TEST_F(ActionRouterTest, MenuValidationDisablesWhatNoOneAnswersOrTheAnswererRefuses) {
    first.window->show();
    first.field->setFocus();
    // Emitting the signal stands in for opening the menu and sets off the installed validation.
    emit first.menu->aboutToShow();

    // "paste:" is the telling case: the field does not answer it, the container answers and
    // refuses, and the controller would accept but is not asked, so the item is disabled.
    const std::map<QString, bool> enabled{{"copy:", true},   {"paste:", false}, {"refine:", true},
                                          {"save:", true},   {"about:", true},  {"nobody:", false}};
    for (const auto& [selector, expected] : enabled)
        EXPECT_EQ(first.item(selector)->isEnabled(), expected) << selector.toStdString();
    // An item that is not routed keeps its own state.
    EXPECT_FALSE(first.plain->isEnabled());
    EXPECT_FALSE(ActionRouter::isRouted(first.plain));
    EXPECT_TRUE(ActionRouter::isRouted(first.item("copy:")));

    // The selector is the item's name and its recorded action.
    const auto bound = qt::boundAction(first.item("about:"));
    // An assertion rather than an expectation, because the next line dereferences the result.
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->selector, "about:");
    EXPECT_EQ(first.item("about:")->objectName(), "about:");
}

TEST(ActionRouter, AnApplicationResponderThatIsGoneAnswersNothing) {
    Journal journal;
    // Held by pointer so that it can be destroyed while the action is still bound to it.
    auto application = std::make_unique<ApplicationResponder>(Answers{"application", {"about:"}, {}, &journal});
    QMenuBar bar;
    QMenu* menu = bar.addMenu(QStringLiteral("App"));
    auto* item = new QAction(QStringLiteral("About"), menu);
    ActionRouter::bindRoutedAction(item, "about:", application.get());
    menu->addAction(item);

    EXPECT_TRUE(ActionRouter::validate(item));
    application.reset();
    // validate() returns the answer and also stores it as the item's enabled state. The binding
    // must notice that the responder has died rather than call through a stale pointer.
    EXPECT_FALSE(ActionRouter::validate(item));
    EXPECT_FALSE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(journal.empty());
}

// A window that answers "redo:" and "selectAll:" itself, each enabled while its flag is set.
class ShortcutWindow : public QWidget, public ActionResponder {
public:
    bool respondsToAction(const QString& s) const override { return s == "redo:" || s == "selectAll:"; }
    bool validateAction(const QString& s, const QAction*) const override {
        return s == "redo:" ? canRedo : hasItems;
    }
    // Does not look at the flags, so a disabled action that got through would be recorded. The
    // list is not emptied during a test, so expectations are cumulative.
    void performAction(const QString& s, QObject*) override { performed.push_back(s.toStdString()); }

    bool canRedo = false;
    bool hasItems = true;
    std::vector<std::string> performed;
};

TEST(ActionRouterShortcuts, AShortcutFollowsTheStateOfTheMomentNotTheLastShownMenu) {
    ShortcutWindow window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QMenuBar(&window);
    layout->setMenuBar(bar);
    auto* focus = new QWidget(&window);  // a focus widget with no keys of its own
    focus->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(focus);
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    auto* redo = new QAction(QStringLiteral("Redo"), edit);
    // No application responder is needed: the window is a responder itself and is reached by
    // climbing from the focus widget.
    ActionRouter::bindRoutedAction(redo, "redo:", nullptr);
    redo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    edit->addAction(redo);
    auto* selectAll = new QAction(QStringLiteral("Select All"), edit);
    ActionRouter::bindRoutedAction(selectAll, "selectAll:", nullptr);
    selectAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    edit->addAction(selectAll);
    ActionRouter::installValidation(edit);
    window.show();
    window.activateWindow();
    // Qt delivers shortcuts to the active window, so without this wait the key presses could be
    // lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    focus->setFocus();

    // Returns a copy of everything performed so far, not just the result of this press.
    const auto press = [&](QWidget* at, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(at, key, modifiers);
        return window.performed;
    };
    using Performed = std::vector<std::string>;
    // The menu looked at with nothing to redo; then something to redo: the shortcut redoes.
    emit edit->aboutToShow();
    emit edit->aboutToHide();
    // Closing the menu does not refresh the item, so it keeps the state of the last showing; the
    // next press has to work in spite of that.
    EXPECT_FALSE(redo->isEnabled());
    window.canRedo = true;
    EXPECT_EQ(press(focus, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), Performed{"redo:"});
    // The other way round: shown while it could, pressed when it no longer can.
    emit edit->aboutToShow();
    EXPECT_TRUE(redo->isEnabled());
    window.canRedo = false;
    // Still the one earlier entry, so this press added nothing. It also brought the item up to
    // date, as the next line shows.
    EXPECT_EQ(press(focus, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), Performed{"redo:"});
    EXPECT_FALSE(redo->isEnabled());
    // Select All after the menu showed it disabled.
    window.hasItems = false;
    emit edit->aboutToShow();
    window.hasItems = true;
    EXPECT_EQ(press(focus, Qt::Key_A, Qt::ControlModifier), (Performed{"redo:", "selectAll:"}));

    // While a modal alert is in front, the window's shortcuts do nothing.
    window.canRedo = true;
    // Declared after the window, so it is destroyed first and leaves its parent before the window
    // deletes its children.
    QDialog alert(&window);
    alert.setModal(true);
    alert.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&alert));
    // Both flags are set now, so the modal dialog is the one thing holding the shortcuts back, and
    // the list must not grow.
    EXPECT_EQ(press(&alert, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), (Performed{"redo:", "selectAll:"}));
    EXPECT_EQ(press(&alert, Qt::Key_A, Qt::ControlModifier), (Performed{"redo:", "selectAll:"}));
}

// Text with the focus answers Select All by selecting itself before the window's own Select All; a field that
// answers the action itself keeps its answer, and other actions go on along the chain.
TEST(ActionRouterText, SelectAllSelectsTheTextThatHasTheFocusElseTheWindowAnswers) {
    ShortcutWindow window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QMenuBar(&window);
    layout->setMenuBar(bar);
    auto* line = new QLineEdit(QStringLiteral("12.5"), &window);
    auto* spin = new QDoubleSpinBox(&window);
    spin->setValue(240.5);
    auto* text = new QPlainTextEdit(QStringLiteral("two\nlines"), &window);
    auto* popUp = new QComboBox(&window);
    popUp->setEditable(true);
    popUp->addItem(QStringLiteral("Letter"));
    auto* plain = new QWidget(&window);
    plain->setFocusPolicy(Qt::StrongFocus);
    Journal journal;
    // Answers "selectAll:" by writing to the journal without selecting anything, which tells its
    // own answer apart from the built-in text selection.
    auto* own = new ResponderField({"field", {"selectAll:"}, {}, &journal}, &window);
    own->setText(QStringLiteral("kept"));
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (QWidget* widget : {static_cast<QWidget*>(line), static_cast<QWidget*>(spin), static_cast<QWidget*>(text),
                            static_cast<QWidget*>(popUp), plain, static_cast<QWidget*>(own)})
        layout->addWidget(widget);
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    auto* selectAll = new QAction(QStringLiteral("Select All"), edit);
    ActionRouter::bindRoutedAction(selectAll, "selectAll:", nullptr);
    edit->addAction(selectAll);
    window.show();

    const auto selected = [&](QWidget* widget) -> QString {
        if (widget == line) return line->selectedText();
        // A spin box has no selectedText() of its own; the selection lives in the line edit inside
        // it.
        if (widget == spin) return spin->findChild<QLineEdit*>()->selectedText();
        if (widget == text) return text->textCursor().selectedText();
        return popUp->lineEdit()->selectedText();
    };
    // QTextCursor returns a paragraph break as U+2029, not as a newline. The spin box is compared
    // with its own text because decimals and locale shape it: 240.5 may read "240.50".
    const std::pair<QWidget*, QString> fields[] = {
        {line, "12.5"}, {spin, spin->text()}, {text, QStringLiteral("two\u2029lines")}, {popUp, "Letter"}};
    for (const auto& [field, all] : fields) {
        SCOPED_TRACE(field->metaObject()->className());
        field->setFocus();
        // The spin box and the editable pop-up contain an inner line edit that may hold the focus
        // in their place, so either counts.
        ASSERT_TRUE(window.focusWidget() == field || field->isAncestorOf(window.focusWidget()));
        EXPECT_TRUE(ActionRouter::validate(selectAll));
        selectAll->trigger();
        EXPECT_EQ(selected(field), all);
        // The window answers "selectAll:" too and has it enabled, so an empty list shows that the
        // focused text came first.
        EXPECT_TRUE(window.performed.empty());
    }

    // A control without text: the window's Select All.
    plain->setFocus();
    selectAll->trigger();
    EXPECT_EQ(window.performed, std::vector<std::string>{"selectAll:"});
    // A field that performs Select All itself.
    own->setFocus();
    selectAll->trigger();
    EXPECT_EQ(journal, Journal{"field selectAll:"});
    // The field holds "kept", so an empty selection means the router did not also select the text
    // after the field had answered.
    EXPECT_TRUE(own->selectedText().isEmpty());
    // Other actions pass a text field by.
    line->setFocus();
    // Neither the line edit, the window nor an application responder answers "copy:", so the
    // search ends with false. The text shortcut covers Select All and must not claim other
    // selectors.
    EXPECT_FALSE(ActionRouter::send(QStringLiteral("copy:"), selectAll));
}

TEST(KeyboardModifiers, AnInstalledAnswerHoldsWhileItLives) {
    // Whatever is held when the test starts is the baseline, so the final comparison does not
    // assume that no key is down.
    const Qt::KeyboardModifiers before = qt::KeyboardModifiers::current();
    {
        qt::KeyboardModifiers::ScopedHeld alt(Qt::AltModifier);
        EXPECT_EQ(qt::KeyboardModifiers::current(), Qt::AltModifier);
        {
            // Nested answers behave as a stack: the inner one hides the outer, and its end brings
            // back Alt alone rather than the real keyboard state.
            qt::KeyboardModifiers::ScopedHeld both(Qt::AltModifier | Qt::ShiftModifier);
            EXPECT_EQ(qt::KeyboardModifiers::current(), Qt::AltModifier | Qt::ShiftModifier);
        }
        EXPECT_EQ(qt::KeyboardModifiers::current(), Qt::AltModifier);
    }
    EXPECT_EQ(qt::KeyboardModifiers::current(), before);
}

}  // namespace
