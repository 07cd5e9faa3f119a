// The application's save panel for chrome profiles saved for the RIP: the application's save panel
// (platform/qt/save_file_dialog.h) with the panel's message and the options view in its layout.
#pragma once

#include "app/curvefiles/chrome_profile_save_flow.h"

class QWidget;

namespace qt {
class SaveFileDialog;
}

namespace library_window {

class QtPellorRIPSavePanel : public curvefiles::PellorRIPSavePanel {
public:
    // Dialogs are parented to `parent` when given, else to the active window.
    explicit QtPellorRIPSavePanel(QWidget* parent = nullptr) : parent_(parent) {}

    std::optional<std::filesystem::path> run(const platform::SavePanelRequest& request,
                                             curvefiles::PellorRIPSaveOptions& accessory) override;

    // The dialog run() shows, with the message and the options view added; the caller owns it.
    static qt::SaveFileDialog* makeDialog(const platform::SavePanelRequest& request,
                                          curvefiles::PellorRIPSaveOptions& accessory, QWidget* parent);

private:
    QWidget* parent_;
};

}  // namespace library_window
