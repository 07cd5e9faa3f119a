// The application's prompter: alerts as QMessageBox, open and save panels as QFileDialog. Install it once the
// QApplication exists (Prompter::setCurrent or ScopedPrompter); it must be called on the GUI thread.
#pragma once

#include "platform/prompter.h"

class QWidget;

namespace platform {

class QtPrompter : public Prompter {
public:
    // Dialogs are parented to `parent` when given, else to the active window.
    explicit QtPrompter(QWidget* parent = nullptr);

    AlertResponse alert(const AlertRequest& request) override;
    std::vector<std::filesystem::path> openPanel(const OpenPanelRequest& request) override;
    std::optional<std::filesystem::path> savePanel(const SavePanelRequest& request) override;
    // The print panel (platform::PrintPanelDialog).
    PrintPanelResponse printPanel(const PrintPanelRequest& request) override;

private:
    QWidget* dialogParent() const;
    QWidget* parent_;
};

}  // namespace platform
