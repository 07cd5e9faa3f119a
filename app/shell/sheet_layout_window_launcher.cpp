#include "app/shell/sheet_layout_window_launcher.h"

#include "app/shell/menu_lookup.h"
#include "platform/qt/action_binding.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>

namespace app {

namespace {
constexpr const char* launcherProperty = "pellorMenuTarget";
}

SheetLayoutWindowLauncher& SheetLayoutWindowLauncher::shared() {
    static SheetLayoutWindowLauncher* launcher =
        new SheetLayoutWindowLauncher([] { return SheetLayoutViewController::showPrintLayoutWindow(); });
    return *launcher;
}

SheetLayoutWindowLauncher::SheetLayoutWindowLauncher(SheetLayoutViewController::WindowPresenter openWindow,
                                                     QObject* parent)
    : QObject(parent), openWindow_(std::move(openWindow)) {}

bool SheetLayoutWindowLauncher::targetsThis(const QAction* item) const {
    return item->property(launcherProperty).value<QObject*>() == this;
}

QAction* SheetLayoutWindowLauncher::makeItem(QObject* parent) {
    auto* item = new QAction(ShellMenus::itemText(std::string_view(menuItemTitle)), parent);
    item->setProperty(launcherProperty, QVariant::fromValue<QObject*>(this));
    platform::bindAction(item, "openSheetLayout:", this, [this] { openSheetLayout(); });
    return item;
}

void SheetLayoutWindowLauncher::installMenuItem(QMenuBar* mainMenu) {
    if (!mainMenu) return;
    if (QMenu* window = ShellMenus::topLevelMenu(mainMenu, QStringLiteral("Window"))) {
        for (QAction* item : window->actions())
            if (targetsThis(item)) return;
        window->addSeparator();
        window->addAction(makeItem(window));
        return;
    }
    if (ShellMenus::topLevelItem(mainMenu, QStringLiteral("Layout"))) return;
    auto* layout = new QMenu(QStringLiteral("Layout"), mainMenu);
    layout->addAction(makeItem(layout));
    mainMenu->addMenu(layout);
}

void SheetLayoutWindowLauncher::openSheetLayout() {
    if (openWindow_) openWindow_();
}

}  // namespace app
