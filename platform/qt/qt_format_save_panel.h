// The application's format save panel: the save panel of platform/qt/save_file_dialog.h with the request's
// accessory below the file browser (by default 256 × 38 points: the label "Format:" at (8, 9, 80, 20) and the
// pop-up of formats at (96, 6, 150, 25)). Picking a format calls the panel's format-changed callback; the
// allowed types set then become the dialog's name filter and default suffix at once.
#pragma once

#include "platform/format_save_panel.h"
#include "platform/qt/save_file_dialog.h"

#include <QPointer>

class QComboBox;
class QWidget;

namespace qt {

class QtFormatSavePanel : public platform::FormatSavePanel {
public:
    // The dialog is parented to `parent` when given, else to the active window.
    explicit QtFormatSavePanel(const platform::FormatSavePanelRequest& request, QWidget* parent = nullptr);
    ~QtFormatSavePanel() override;
    QtFormatSavePanel(const QtFormatSavePanel&) = delete;
    QtFormatSavePanel& operator=(const QtFormatSavePanel&) = delete;

    std::optional<std::filesystem::path> runModal() override;
    std::size_t selectedFormat() const override;
    void setAllowedExtensions(std::vector<std::string> extensions) override;
    std::vector<std::string> allowedExtensions() const override { return allowed_; }

    SaveFileDialog* dialog() const;
    QComboBox* formatPopUp() const;

    // A factory of these panels for FormatSavePanel::setFactory.
    static Factory factory(QWidget* parent = nullptr);

private:
    QPointer<SaveFileDialog> dialog_;
    QPointer<QComboBox> popUp_;
    std::vector<std::string> allowed_;
    std::size_t initialFormat_;
};

}  // namespace qt
