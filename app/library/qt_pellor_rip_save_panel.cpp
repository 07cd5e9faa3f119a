/*
 * Builds a Qt save dialog with an extra options view under its usual fields and runs it modally.
 * run() gets the dialog from makeDialog(), executes it and turns the chosen name into a filesystem
 * path; cancelling gives none. The options view is handed the caller's own options object by
 * reference, so that object has to stay alive while the dialog runs.
 */
#include "app/library/qt_pellor_rip_save_panel.h"

#include "app/library/pellor_rip_save_options_view.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace library {

namespace {

// Name filters list each extension in lower and upper case: {"quad"} gives "Supported files
// (*.quad *.QUAD)".
QString nameFilterFor(const std::vector<std::string>& extensions) {
    QStringList patterns;
    for (const std::string& extension : extensions) {
        patterns << "*." + QString::fromStdString(extension).toLower() << "*." + QString::fromStdString(extension).toUpper();
    }
    return QObject::tr("Supported files (%1)").arg(patterns.join(' '));
}

}  // namespace

QFileDialog* QtPellorRIPSavePanel::makeDialog(const platform::SavePanelRequest& request,
                                              curvefiles::PellorRIPSaveOptions& accessory, QWidget* parent) {
    auto* dialog = new QFileDialog(parent, QString::fromStdString(request.title));
    // The options are added to the grid layout of Qt's own dialog; a native dialog has none to add
    // them to.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.allowedExtensions.empty()) {
        dialog->setNameFilter(nameFilterFor(request.allowedExtensions));
        // Appended to a name typed without an extension, so the order of the request's list
        // matters.
        dialog->setDefaultSuffix(QString::fromStdString(request.allowedExtensions.front()));
    }
    if (request.directory) dialog->setDirectory(QFile::decodeName(request.directory->c_str()));
    if (!request.suggestedName.empty()) dialog->selectFile(QString::fromStdString(request.suggestedName));

    // Qt's own dialog lays itself out on a grid: the message and the options go below everything else.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        const int columns = std::max(1, grid->columnCount());
        // rowCount() is the first free row; a message takes it and moves the options one row down.
        int row = grid->rowCount();
        if (!request.message.empty()) {
            auto* message = new QLabel(QString::fromStdString(request.message), dialog);
            message->setObjectName("savePanelMessage");
            message->setWordWrap(true);
            grid->addWidget(message, row++, 0, 1, columns);
        }
        grid->addWidget(new PellorRIPSaveOptionsView(accessory, dialog), row, 0, 1, columns);
    }
    return dialog;
}

std::optional<std::filesystem::path> QtPellorRIPSavePanel::run(const platform::SavePanelRequest& request,
                                                               curvefiles::PellorRIPSaveOptions& accessory) {
    // The dialog also has a parent, but deleting it here removes it from that parent first, so it
    // is not deleted twice.
    const std::unique_ptr<QFileDialog> dialog(
        makeDialog(request, accessory, parent_ ? parent_ : QApplication::activeWindow()));
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return std::filesystem::path(QFile::encodeName(files.front()).toStdString());
}

}  // namespace library
