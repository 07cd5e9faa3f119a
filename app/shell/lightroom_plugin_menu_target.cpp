/*
 * Gives a menu one item bound to a process-wide target, whose action hands over to the Lightroom
 * plug-in installer.
 */
#include "app/shell/lightroom_plugin_menu_target.h"

#include "app/base/lightroom_plugin_installer.h"
#include "app/shell/menu_lookup.h"
#include "platform/qt/action_binding.h"

#include <QAction>
#include <QMenu>

namespace shell {

LightroomPluginMenuTarget& LightroomPluginMenuTarget::shared() {
    static LightroomPluginMenuTarget* target = new LightroomPluginMenuTarget();
    return *target;
}

void LightroomPluginMenuTarget::installMenuItem(QMenu* menu) {
    if (!menu) return;
    // The check goes by selector, not title, so a second call on the same menu adds nothing even
    // if the item has been renamed. Unbound items, such as separators, are passed over.
    for (QAction* item : menu->actions()) {
        const auto bound = qt::boundAction(item);
        if (bound && bound->selector == QLatin1String("installLightroomPlugin:")) return;
    }
    auto* item = new QAction(ShellMenus::itemText(std::string_view(menuItemTitle)), menu);
    LightroomPluginMenuTarget& target = shared();
    qt::bindAction(item, "installLightroomPlugin:", &target, [&target] { target.installLightroomPlugin(); });
    menu->addAction(item);
}

void LightroomPluginMenuTarget::installLightroomPlugin() {
    base::LightroomPluginInstaller::runInstall(true);
}

}  // namespace shell
