/*
 * Builds a save dialog with a label and a format pop-up inside it, and passes each pick of a
 * format to formatDidChange of the base class. Running the panel is left to SaveFileDialog::run,
 * which works with the extensions last handed to the dialog. The dialog and the pop-up are Qt
 * objects that a parent widget may delete first, so both are held through QPointer and the methods
 * that use them check for null.
 */
#include "platform/qt/qt_format_save_panel.h"

#include "platform/qt/save_file_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QStringList>

#include <algorithm>

using namespace platform;

namespace qt {

QtFormatSavePanel::QtFormatSavePanel(const FormatSavePanelRequest& request, QWidget* parent)
    : allowed_(request.panel.allowedExtensions), initialFormat_(request.selectedFormat) {
    dialog_ = new SaveFileDialog(request.panel, parent ? parent : QApplication::activeWindow());
    dialog_->setObjectName("formatSavePanel");

    auto* accessory = new QWidget(dialog_);
    accessory->setObjectName("formatSavePanelAccessory");
    const FormatAccessoryLayout& layout = request.accessory;
    accessory->setFixedSize(layout.width, layout.height);
    auto* label = new QLabel(QString::fromStdString(request.formatLabel), accessory);
    label->setGeometry(layout.label.x, layout.label.y, layout.label.width, layout.label.height);
    popUp_ = new QComboBox(accessory);
    popUp_->setObjectName("formatPopUp");
    popUp_->setAccessibleName(QString::fromStdString(request.formatLabel).remove(':').trimmed());
    popUp_->setGeometry(layout.popUp.x, layout.popUp.y, layout.popUp.width, layout.popUp.height);
    label->setBuddy(popUp_);
    for (const std::string& title : request.formats) popUp_->addItem(QString::fromStdString(title));
    // An index past the list leaves the pop-up on its first entry: with two formats and a
    // selectedFormat of 5, selectedFormat() then answers 0.
    if (request.selectedFormat < request.formats.size()) popUp_->setCurrentIndex(int(request.selectedFormat));
    // Connected after the preselection, so only the user's picks reach the callback.
    QObject::connect(popUp_, &QComboBox::currentIndexChanged, dialog_, [this](int index) {
        // Qt reports −1 when the pop-up has no current entry, which the cast would turn into a
        // huge index.
        if (index >= 0) formatDidChange(std::size_t(index));
    });

    dialog_->addAccessory(accessory, Qt::AlignLeft);
}

QtFormatSavePanel::~QtFormatSavePanel() {
    // Null when the parent has already deleted the dialog, and deleting null does nothing. The
    // accessory and the pop-up are children of the dialog and go with it.
    delete dialog_.data();
}

SaveFileDialog* QtFormatSavePanel::dialog() const {
    return dialog_.data();
}

QComboBox* QtFormatSavePanel::formatPopUp() const {
    return popUp_.data();
}

std::optional<std::filesystem::path> QtFormatSavePanel::runModal() {
    // A dialog that is already gone reads as a cancelled one.
    if (!dialog_) return std::nullopt;
    return dialog_->run();
}

std::size_t QtFormatSavePanel::selectedFormat() const {
    // With an empty format list the current index is −1, so the format of the request is the
    // answer.
    if (!popUp_ || popUp_->currentIndex() < 0) return initialFormat_;
    return std::size_t(popUp_->currentIndex());
}

void QtFormatSavePanel::setAllowedExtensions(std::vector<std::string> extensions) {
    // Kept here as well as in the dialog, so that allowedExtensions() still answers when the
    // dialog is gone.
    allowed_ = std::move(extensions);
    if (dialog_) dialog_->setAllowedExtensions(allowed_);
}

FormatSavePanel::Factory QtFormatSavePanel::factory(QWidget* parent) {
    // The factory may be called long after this. If the parent is destroyed by then, the guard
    // yields null and the constructor falls back to the active window.
    QPointer<QWidget> guardedParent(parent);
    return [guardedParent](const FormatSavePanelRequest& request) -> std::unique_ptr<FormatSavePanel> {
        return std::make_unique<QtFormatSavePanel>(request, guardedParent.data());
    };
}

}  // namespace qt
