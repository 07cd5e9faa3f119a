// The print layout window's correction-profile menu as a QMenu: one QAction per item of the menu model, with the
// model's titles, enabled flags, check marks and represented files. Qt menus have no mixed state, so a mixed
// item shows a "–" mark instead of a check.
#pragma once

#include "app/print_layout/profile_menu_model.h"

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;

namespace library_window {

class QtProfileMenuPresenter : public print_layout::ProfileMenuPresenter {
public:
    // Connects "Manage Library…" to the shell's profile library window unless something else is connected.
    QtProfileMenuPresenter();

    // A menu of the items; each item with an action calls `chosen` with that item when triggered. The caller
    // owns the menu.
    static std::unique_ptr<QMenu> buildMenu(const std::vector<print_layout::ProfileMenuItem>& items,
                                            const std::function<void(const print_layout::ProfileMenuItem&)>& chosen,
                                            QWidget* parent = nullptr);

    // `anchorView` is a QWidget: the menu opens below its bottom-left corner; null opens it at the pointer.
    void popUp(const std::vector<print_layout::ProfileMenuItem>& items, void* anchorView,
               const std::function<void(const print_layout::ProfileMenuItem&)>& chosen) override;
};

}  // namespace library_window
