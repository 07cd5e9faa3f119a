#include "platform/qt/qt_format_save_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QStringList>

#include <algorithm>

namespace platform {

namespace {

QString nameFilterFor(const std::vector<std::string>& extensions) {
    QStringList patterns;
    for (const std::string& extension : extensions) {
        const QString lower = QString::fromStdString(extension).toLower();
        patterns << "*." + lower << "*." + lower.toUpper();
    }
    return QObject::tr("Supported files (%1)").arg(patterns.join(' '));
}

void applyExtensions(QFileDialog& dialog, const std::vector<std::string>& extensions) {
    if (extensions.empty()) {
        dialog.setNameFilter(QString());
        dialog.setDefaultSuffix(QString());
        return;
    }
    dialog.setNameFilter(nameFilterFor(extensions));
    dialog.setDefaultSuffix(QString::fromStdString(extensions.front()));
}

}  // namespace

QtFormatSavePanel::QtFormatSavePanel(const FormatSavePanelRequest& request, QWidget* parent)
    : allowed_(request.panel.allowedExtensions), initialFormat_(request.selectedFormat) {
    const SavePanelRequest& panel = request.panel;
    dialog_ = new QFileDialog(parent ? parent : QApplication::activeWindow(), QString::fromStdString(panel.title));
    dialog_->setObjectName("formatSavePanel");
    dialog_->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog_->setAcceptMode(QFileDialog::AcceptSave);
    dialog_->setFileMode(QFileDialog::AnyFile);
    applyExtensions(*dialog_, allowed_);
    if (panel.directory) dialog_->setDirectory(QFile::decodeName(panel.directory->c_str()));
    if (!panel.suggestedName.empty()) dialog_->selectFile(QString::fromStdString(panel.suggestedName));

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
    if (request.selectedFormat < request.formats.size()) popUp_->setCurrentIndex(int(request.selectedFormat));
    // Connected after the preselection, so only the user's picks reach the callback.
    QObject::connect(popUp_, &QComboBox::currentIndexChanged, dialog_, [this](int index) {
        if (index >= 0) formatDidChange(std::size_t(index));
    });

    // Qt's own dialog lays itself out on a grid: the message and the accessory go below everything else.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog_->layout())) {
        const int columns = std::max(1, grid->columnCount());
        int row = grid->rowCount();
        if (!panel.message.empty()) {
            auto* message = new QLabel(QString::fromStdString(panel.message), dialog_);
            message->setObjectName("savePanelMessage");
            message->setWordWrap(true);
            grid->addWidget(message, row++, 0, 1, columns);
        }
        grid->addWidget(accessory, row, 0, 1, columns, Qt::AlignLeft);
    }
}

QtFormatSavePanel::~QtFormatSavePanel() {
    delete dialog_.data();
}

QFileDialog* QtFormatSavePanel::dialog() const {
    return dialog_.data();
}

QComboBox* QtFormatSavePanel::formatPopUp() const {
    return popUp_.data();
}

std::optional<std::filesystem::path> QtFormatSavePanel::runModal() {
    if (!dialog_) return std::nullopt;
    if (dialog_->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog_->selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return std::filesystem::path(QFile::encodeName(files.front()).toStdString());
}

std::size_t QtFormatSavePanel::selectedFormat() const {
    if (!popUp_ || popUp_->currentIndex() < 0) return initialFormat_;
    return std::size_t(popUp_->currentIndex());
}

void QtFormatSavePanel::setAllowedExtensions(std::vector<std::string> extensions) {
    allowed_ = std::move(extensions);
    if (dialog_) applyExtensions(*dialog_, allowed_);
}

FormatSavePanel::Factory QtFormatSavePanel::factory(QWidget* parent) {
    QPointer<QWidget> guardedParent(parent);
    return [guardedParent](const FormatSavePanelRequest& request) -> std::unique_ptr<FormatSavePanel> {
        return std::make_unique<QtFormatSavePanel>(request, guardedParent.data());
    };
}

}  // namespace platform
