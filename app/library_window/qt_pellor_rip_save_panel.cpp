/*
 * Builds the save dialog with the options view as its accessory, runs it and passes its answer on.
 */
#include "app/library_window/qt_pellor_rip_save_panel.h"

#include "app/library_window/pellor_rip_save_options_view.h"
#include "platform/qt/save_file_dialog.h"

#include <QApplication>

#include <memory>

namespace library_window {

qt::SaveFileDialog* QtPellorRIPSavePanel::makeDialog(const platform::SavePanelRequest& request,
                                                     curvefiles::PellorRIPSaveOptions& accessory, QWidget* parent) {
    auto* dialog = new qt::SaveFileDialog(request, parent);
    dialog->addAccessory(new PellorRIPSaveOptionsView(accessory, dialog));
    return dialog;
}

std::optional<std::filesystem::path> QtPellorRIPSavePanel::run(const platform::SavePanelRequest& request,
                                                               curvefiles::PellorRIPSaveOptions& accessory) {
    // The unique_ptr deletes the dialog, and with it the options view, on return; otherwise it
    // would stay with its parent. The accessory options must outlive the dialog.
    const std::unique_ptr<qt::SaveFileDialog> dialog(
        makeDialog(request, accessory, parent_ ? parent_ : QApplication::activeWindow()));
    return dialog->run();
}

}  // namespace library_window
