/*
 * Asks the user where and in which format to save, through one process-wide panel that can be
 * swapped. Callers reach it with FormatSavePanel::current(), which gives the installed panel or,
 * when there is none, one that cancels at once. The Qt panel builds a dialog from the request,
 * runs it modally and reads path and pop-up index back; the scripted one replays queued answers.
 * Installed panels are borrowed by pointer, so each must outlive its installation.
 */
#include "app/library/image_save_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace library {

namespace {

class CancellingPanel : public FormatSavePanel {
public:
    std::optional<FormatSavePanelResult> run(const FormatSavePanelRequest&) override { return std::nullopt; }
};

FormatSavePanel*& installed() {
    static FormatSavePanel* panel = nullptr;
    return panel;
}

// An empty list leaves the filter and suffix as they were. {"tiff", "tif"} gives the patterns
// "*.tiff *.tif", and the first entry, "tiff", is added to names typed without an extension, so
// order matters.
void retype(QFileDialog& dialog, const std::vector<std::string>& extensions) {
    if (extensions.empty()) return;
    QStringList patterns;
    for (const std::string& extension : extensions) patterns << "*." + QString::fromStdString(extension);
    dialog.setNameFilter(QObject::tr("Supported files (%1)").arg(patterns.join(' ')));
    dialog.setDefaultSuffix(QString::fromStdString(extensions.front()));
}

}  // namespace

FormatSavePanel& FormatSavePanel::current() {
    static CancellingPanel cancelling;
    return installed() ? *installed() : cancelling;
}

void FormatSavePanel::setCurrent(FormatSavePanel* panel) {
    installed() = panel;
}

// The old panel is read in the initialiser, before the body replaces it. Nested scopes must end in
// reverse order: if the outer ended first, the inner would later put the outer's panel back.
ScopedFormatSavePanel::ScopedFormatSavePanel(FormatSavePanel& panel) : previous_(installed()) {
    FormatSavePanel::setCurrent(&panel);
}

ScopedFormatSavePanel::~ScopedFormatSavePanel() {
    FormatSavePanel::setCurrent(previous_);
}

void ScriptedFormatSavePanel::pushResult(std::optional<FormatSavePanelResult> result) {
    results_.push_back(std::move(result));
}

// Every request is recorded, but extensions only for confirmed answers, so after a cancel the two
// lists no longer share indices: a cancel then a confirm leaves two requests and one extension
// list.
std::optional<FormatSavePanelResult> ScriptedFormatSavePanel::run(const FormatSavePanelRequest& request) {
    requests.push_back(request);
    if (results_.empty()) return std::nullopt;
    std::optional<FormatSavePanelResult> result = std::move(results_.front());
    results_.pop_front();
    if (!result) return std::nullopt;
    std::vector<std::string> extensions = request.panel.allowedExtensions;
    if (result->format != request.selectedFormat && request.allowedExtensions)
        extensions = request.allowedExtensions(result->format);
    confirmedExtensions.push_back(std::move(extensions));
    return result;
}

QFileDialog* QtImageSavePanel::makeDialog(const FormatSavePanelRequest& request, QWidget* parent) {
    auto* dialog = new QFileDialog(parent, QString::fromStdString(request.panel.title));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    retype(*dialog, request.panel.allowedExtensions);
    if (request.panel.directory) dialog->setDirectory(QFile::decodeName(request.panel.directory->c_str()));
    if (!request.panel.suggestedName.empty()) dialog->selectFile(QString::fromStdString(request.panel.suggestedName));

    auto* accessory = new QWidget(dialog);
    accessory->setObjectName("formatAccessory");
    accessory->setFixedSize(request.accessoryWidth, request.accessoryHeight);
    auto* label = new QLabel(QObject::tr("Format:"), accessory);
    label->setGeometry(request.labelFrame.x, request.labelFrame.y, request.labelFrame.width, request.labelFrame.height);
    auto* popUp = new QComboBox(accessory);
    popUp->setObjectName("formatPopUp");
    popUp->setAccessibleName(QObject::tr("Format"));
    popUp->setGeometry(request.popUpFrame.x, request.popUpFrame.y, request.popUpFrame.width, request.popUpFrame.height);
    for (const std::string& format : request.formats) popUp->addItem(QString::fromStdString(format));
    // The inner max keeps the clamp's bounds valid for an empty pop-up. With three formats, 7
    // becomes 2. Selecting before the connect below means the initial choice does not retype the
    // dialog.
    popUp->setCurrentIndex(std::clamp(request.selectedFormat, 0, std::max(0, popUp->count() - 1)));
    label->setBuddy(popUp);
    // Copied because the returned dialog can outlive the request.
    const auto extensionsFor = request.allowedExtensions;
    QObject::connect(popUp, &QComboBox::currentIndexChanged, dialog, [dialog, extensionsFor](int index) {
        if (extensionsFor) retype(*dialog, extensionsFor(index));
    });
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    return dialog;
}

std::optional<FormatSavePanelResult> QtImageSavePanel::run(const FormatSavePanelRequest& request) {
    // Deletes the dialog on every return, although it may also have a parent.
    const std::unique_ptr<QFileDialog> dialog(makeDialog(request, parent_ ? parent_ : QApplication::activeWindow()));
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    auto* popUp = dialog->findChild<QComboBox*>("formatPopUp");
    return FormatSavePanelResult{std::filesystem::path(QFile::encodeName(files.front()).toStdString()),
                                 popUp ? popUp->currentIndex() : request.selectedFormat};
}

}  // namespace library
