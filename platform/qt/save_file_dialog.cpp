#include "platform/qt/save_file_dialog.h"

#include "platform/save_names.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>

#include <algorithm>

using namespace platform;

namespace qt {

namespace {

QString toQString(const std::filesystem::path& path) {
    return QFile::decodeName(path.c_str());
}

std::filesystem::path toPath(const QString& text) {
    return std::filesystem::path(QFile::encodeName(text).toStdString());
}

}  // namespace

QString nameFilterFor(const std::vector<std::string>& extensions) {
    QStringList patterns;
    for (const std::string& extension : extensions) {
        const QString lower = "*." + QString::fromStdString(extension).toLower();
        const QString upper = "*." + QString::fromStdString(extension).toUpper();
        if (!patterns.contains(lower)) patterns << lower;
        if (!patterns.contains(upper)) patterns << upper;
    }
    return QObject::tr("Supported files (%1)").arg(patterns.join(' '));
}

SaveFileDialog::SaveFileDialog(const SavePanelRequest& request, QWidget* parent)
    : QFileDialog(parent, QString::fromStdString(request.title.empty() ? request.message : request.title)),
      initialAllowed_(request.allowedExtensions) {
    setObjectName("savePanel");
    // Qt's own dialog: the desktop's native one would bypass the name rule and could not hold an accessory.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setAllowedExtensions(request.allowedExtensions);
    setDirectory(toQString(request.directory ? *request.directory : saveFolderFor(request.allowedExtensions)));
    if (!request.suggestedName.empty()) selectFile(QString::fromStdString(request.suggestedName));
    if (!request.message.empty()) {
        auto* message = new QLabel(QString::fromStdString(request.message), this);
        message->setObjectName("savePanelMessage");
        message->setWordWrap(true);
        addAccessory(message);
    }
}

void SaveFileDialog::setAllowedExtensions(std::vector<std::string> extensions) {
    allowed_ = std::move(extensions);
    // The extension is appended on accepting, by the one rule, never by Qt's default suffix.
    setDefaultSuffix(QString());
    setNameFilter(allowed_.empty() ? QString() : nameFilterFor(allowed_));
}

void SaveFileDialog::addAccessory(QWidget* accessory, Qt::Alignment alignment) {
    // Qt's own dialog lays itself out on a grid: accessories go below everything else, in the order added.
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid) return;
    if (nextRow_ < 0) nextRow_ = grid->rowCount();
    grid->addWidget(accessory, nextRow_++, 0, 1, std::max(1, grid->columnCount()), alignment);
}

void SaveFileDialog::accept() {
    const QStringList files = selectedFiles();
    if (files.isEmpty() || QFileInfo(files.front()).isDir()) {
        QFileDialog::accept();  // an empty name, or a folder to go into: Qt's own handling
        return;
    }
    const SavedFileName saved = savedFileName(toPath(files.front()), allowed_);
    if (!saved.file) {
        const QString title = QString::fromStdString(std::string(unusableFileNameTitle));
        QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::Ok, this);
        box.setInformativeText(QString::fromStdString(saved.problem));
        box.exec();
        return;
    }
    // Qt asks before replacing the file it is given, so it is given the file that will be written.
    const QString file = toQString(*saved.file);
    if (file != files.front()) {
        selectFile(file);
        // selectFile leaves a name field that has the focus as the user typed it: set the name itself.
        if (auto* field = findChild<QLineEdit*>("fileNameEdit")) field->setText(QFileInfo(file).fileName());
    }
    QFileDialog::accept();
}

std::optional<std::filesystem::path> SaveFileDialog::run() {
    if (exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    const SavedFileName saved = savedFileName(toPath(files.front()), allowed_);
    if (!saved.file) return std::nullopt;
    rememberSaveFolder(initialAllowed_, *saved.file);
    return saved.file;
}

}  // namespace qt
