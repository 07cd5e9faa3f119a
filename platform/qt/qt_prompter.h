// The application's prompter: alerts as QMessageBox, open and save panels as QFileDialog. Install it once the
// QApplication exists (Prompter::setCurrent or ScopedPrompter); it must be called on the GUI thread.
#pragma once

#include "platform/prompter.h"

class QWidget;

namespace qt {

class QtPrompter : public platform::Prompter {
public:
    // Dialogs are parented to `parent` when given, else to the active window.
    explicit QtPrompter(QWidget* parent = nullptr);

    platform::AlertResponse alert(const platform::AlertRequest& request) override;
    std::vector<std::filesystem::path> openPanel(const platform::OpenPanelRequest& request) override;
    std::optional<std::filesystem::path> savePanel(const platform::SavePanelRequest& request) override;
    // The print panel (qt::PrintPanelDialog).
    platform::PrintPanelResponse printPanel(const platform::PrintPanelRequest& request) override;

private:
    QWidget* dialogParent() const;
    QWidget* parent_;
};

}  // namespace qt
