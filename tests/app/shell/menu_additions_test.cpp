// Items a window adds to the application's menus while the program runs: into every menu bar open now and every
// one built later, once, acting on the window whose menu bar shows them.
#include "app/shell/menu_additions.h"

#include "app/shell/menu_lookup.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/action_router.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace shell;

namespace {

// A top-level window with a menu bar of the given menus; it answers the actions it is given.
class Window : public QWidget, public qt::ActionResponder {
public:
    explicit Window(const QStringList& menus, QStringList answers = {}) : answers_(std::move(answers)) {
        bar = new QMenuBar(this);
        auto* layout = new QVBoxLayout(this);
        layout->setMenuBar(bar);
        for (const QString& title : menus) {
            QMenu* menu = bar->addMenu(title);
            menu->addAction(QStringLiteral("Open\u2026"));
            qt::ActionRouter::installValidation(menu);
        }
    }
    bool respondsToAction(const QString& selector) const override { return answers_.contains(selector); }
    void performAction(const QString& selector, QObject*) override { performed.push_back(selector); }

    // The items of the menu bound to `selector`.
    std::vector<QAction*> items(const QString& menu, const QString& selector) const {
        std::vector<QAction*> found;
        if (QMenu* top = ShellMenus::topLevelMenu(bar, menu))
            for (QAction* item : top->actions())
                if (const auto bound = qt::boundAction(item); bound && bound->selector == selector)
                    found.push_back(item);
        return found;
    }

    QMenuBar* bar = nullptr;
    QStringList performed;

private:
    QStringList answers_;
};

struct Additions {
    ~Additions() { ShellMenus::resetAdditions(); }
};

TEST(MenuAdditions, GoIntoEveryMenuBarOnceAndActOnTheirOwnWindow) {
    Additions cleanup;
    auto answering = std::make_unique<Window>(QStringList{"&File", "Window"}, QStringList{"refine:"});
    auto other = std::make_unique<Window>(QStringList{"&File"});
    auto noFile = std::make_unique<Window>(QStringList{"Window"});

    for (int round = 0; round < 2; ++round) {  // added twice: still once
        ShellMenus::appendItemToEveryMenuBar("File", "Refine Existing Correction\u2026", "refine:");
        ShellMenus::appendItemToEveryMenuBar("File", "Stop Refining", "stop:");
    }
    for (const Window* window : {answering.get(), other.get()}) {
        ASSERT_EQ(window->items("File", "refine:").size(), 1u);
        ASSERT_EQ(window->items("File", "stop:").size(), 1u);
        const QList<QAction*> file = ShellMenus::topLevelMenu(window->bar, QStringLiteral("File"))->actions();
        ASSERT_EQ(file.size(), 3);
        EXPECT_EQ(ShellMenus::visibleTitle(file[1]->text()), QStringLiteral("Refine Existing Correction\u2026"));
        EXPECT_EQ(file[2]->text(), QStringLiteral("Stop Refining"));
    }
    EXPECT_TRUE(noFile->items("Window", "refine:").empty());
    EXPECT_EQ(ShellMenus::topLevelMenu(noFile->bar, QStringLiteral("Window"))->actions().size(), 1);

    // Only the window that answers the action has it enabled, and it acts there.
    for (Window* window : {answering.get(), other.get()})
        emit ShellMenus::topLevelMenu(window->bar, QStringLiteral("File"))->aboutToShow();
    EXPECT_TRUE(answering->items("File", "refine:").front()->isEnabled());
    EXPECT_FALSE(answering->items("File", "stop:").front()->isEnabled());
    EXPECT_FALSE(other->items("File", "refine:").front()->isEnabled());
    answering->items("File", "refine:").front()->trigger();
    other->items("File", "refine:").front()->trigger();
    EXPECT_EQ(answering->performed, QStringList{"refine:"});
    EXPECT_TRUE(other->performed.isEmpty());

    // A menu bar built later gets them in the order they were added, after what it already has.
    Window later(QStringList{"File"});
    ShellMenus::applyAdditions(later.bar);
    ShellMenus::applyAdditions(later.bar);
    const QList<QAction*> file = ShellMenus::topLevelMenu(later.bar, QStringLiteral("File"))->actions();
    ASSERT_EQ(file.size(), 3);
    EXPECT_EQ(qt::boundAction(file[1])->selector, QStringLiteral("refine:"));
    EXPECT_EQ(qt::boundAction(file[2])->selector, QStringLiteral("stop:"));

    // Forgotten: new menu bars stay as they are built.
    ShellMenus::resetAdditions();
    Window fresh(QStringList{"File"});
    ShellMenus::applyAdditions(fresh.bar);
    EXPECT_EQ(ShellMenus::topLevelMenu(fresh.bar, QStringLiteral("File"))->actions().size(), 1);
    ShellMenus::applyAdditions(nullptr);
}

}  // namespace
