/*
 * Turns the profile menu's item model into a QMenu and shows it. fill() walks the items, calling
 * itself for submenus, and binds the callback to each leaf that has an action. popUp() only
 * records the choice while the menu is open and calls the caller's callback afterwards.
 * Constructing a presenter also connects the library window's show function if nothing has claimed
 * it yet.
 */
#include "app/library_window/profile_menu_qt.h"

#include "app/shell/profile_library_interfaces.h"
#include "platform/qt/action_binding.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <optional>

namespace library_window {

namespace {

using print_layout::ProfileMenuItem;
using print_layout::ProfileMenuItemState;

// The mark of a mixed item: a dash where the check would be.
QIcon mixedMark() {
    // The dash runs from x 4 to 12 at half the height, leaving four pixels free on each side.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(4, 8, 12, 8);
    return QIcon(pixmap);
}

const char* stateName(ProfileMenuItemState state) {
    switch (state) {
        case ProfileMenuItemState::on:
            return "on";
        case ProfileMenuItemState::mixed:
            return "mixed";
        case ProfileMenuItemState::off:
            break;
    }
    return "off";
}

// Submenus get the same callback, so a choice at any depth arrives at one place.
void fill(QMenu& menu, const std::vector<ProfileMenuItem>& items,
          const std::function<void(const ProfileMenuItem&)>& chosen) {
    for (const ProfileMenuItem& item : items) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        // Qt menus do not indent; leading blanks stand in for the indentation level.
        const QString title = QString(item.indentationLevel * 4, ' ') + QString::fromStdString(item.title);
        QAction* action = nullptr;
        if (!item.submenu.empty()) {
            QMenu* submenu = menu.addMenu(title);
            fill(*submenu, item.submenu, chosen);
            // The submenu's own entry in the parent menu, so the properties, state and enabling
            // below apply to it as to a leaf.
            action = submenu->menuAction();
        } else {
            action = menu.addAction(title);
        }
        // The title without the indentation blanks, for readers that compare it with the model; at
        // level 2 the visible text starts with eight blanks.
        action->setProperty("title", QString::fromStdString(item.title));
        action->setProperty("indentationLevel", item.indentationLevel);
        action->setProperty("state", stateName(item.state));
        // A leaf without an action stays disabled even when the model marks it enabled, as
        // choosing it would do nothing.
        action->setEnabled(item.enabled && (!item.action.empty() || !item.submenu.empty()));
        if (item.representedObject) action->setData(QFile::decodeName(item.representedObject->c_str()));
        if (item.state == ProfileMenuItemState::on) {
            action->setCheckable(true);
            action->setChecked(true);
        } else if (item.state == ProfileMenuItemState::mixed) {
            action->setIcon(mixedMark());
            action->setIconVisibleInMenu(true);
        }
        if (!item.action.empty() && item.submenu.empty()) {
            action->setObjectName(QString::fromStdString(item.action));
            // Callback and item are captured by value because the menu from buildMenu() may
            // outlive the caller's vector.
            platform::bindAction(action, item.action.c_str(), nullptr, [chosen, item] { chosen(item); });
        }
    }
}

}  // namespace

QtProfileMenuPresenter::QtProfileMenuPresenter() {
    if (!print_layout::ProfileLibraryWindow::isConnected()) {
        print_layout::ProfileLibraryWindow::setShow([] { app::ProfileLibraryShellInterface::showLibraryWindow(); });
    }
}

std::unique_ptr<QMenu> QtProfileMenuPresenter::buildMenu(const std::vector<ProfileMenuItem>& items,
                                                         const std::function<void(const ProfileMenuItem&)>& chosen,
                                                         QWidget* parent) {
    // The unique_ptr owns the menu although it may have a Qt parent too: it must be destroyed
    // before that parent, which would otherwise delete it as well.
    auto menu = std::make_unique<QMenu>(parent);
    fill(*menu, items, chosen);
    return menu;
}

void QtProfileMenuPresenter::popUp(const std::vector<ProfileMenuItem>& items, void* anchorView,
                                   const std::function<void(const ProfileMenuItem&)>& chosen) {
    auto* view = static_cast<QWidget*>(anchorView);
    // The chosen item runs after the menu has closed, so its action may open panels of its own.
    std::optional<ProfileMenuItem> picked;
    // The lambda writes to a local by reference; that holds because exec() blocks and the menu is
    // destroyed before `picked`.
    const auto menu = buildMenu(items, [&picked](const ProfileMenuItem& item) { picked = item; }, view);
    const QPoint at = view ? view->mapToGlobal(QPoint(0, view->height())) : QCursor::pos();
    menu->exec(at);
    // Empty when the menu was dismissed without a choice; then nothing is called.
    if (picked) chosen(*picked);
}

}  // namespace library_window
