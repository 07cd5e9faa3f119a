// The save panel every save of the application runs: Qt's own file dialog (so it can hold an accessory view)
// that writes what savedFileName (platform/save_names.h) makes of the typed name, asks before replacing that
// file, refuses an unusable name with a warning and stays open, and opens in the folder last used for the
// kind of file (remembered when a file is chosen). Main thread only.
#pragma once

#include "platform/prompter.h"

#include <QFileDialog>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qt {

// "Supported files (*.tif *.TIF *.tiff *.TIFF)": matching on Linux is case-sensitive, and files from cameras
// and other systems often carry upper-case extensions.
QString nameFilterFor(const std::vector<std::string>& extensions);

class SaveFileDialog : public QFileDialog {
public:
    // Title, message (shown below the browser), proposed name, allowed extensions and folder of the request;
    // without a folder, the one saveFolderFor gives.
    SaveFileDialog(const platform::SavePanelRequest& request, QWidget* parent);

    // The extensions offered and appended, first one by default; also while the dialog runs.
    void setAllowedExtensions(std::vector<std::string> extensions);
    const std::vector<std::string>& allowedExtensions() const { return allowed_; }

    // Places a view below the browser (and below the message).
    void addAccessory(QWidget* accessory, Qt::Alignment alignment = {});

    // Runs modally: the file to write, or none when cancelled. Remembers its folder for the kind of file.
    std::optional<std::filesystem::path> run();

protected:
    void accept() override;

private:
    std::vector<std::string> allowed_;
    std::vector<std::string> initialAllowed_;  // the kind of file whose folder is remembered
    int nextRow_ = -1;
};

}  // namespace qt
