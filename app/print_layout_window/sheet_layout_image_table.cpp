// The image table's model: its rows, the drags of its rows and the drops it takes.
#include "app/print_layout_window/sheet_layout_image_table.h"

#include "app/print_layout/image_table_rules.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using namespace print_layout;
using namespace sheet;

namespace print_layout_window {

namespace Rules = ImageTableRules;

// ---- the model ----

ImageTableModel::ImageTableModel(Hooks hooks, QObject* parent) : QAbstractTableModel(parent), hooks_(std::move(hooks)) {}

// Nothing is copied between begin and end because the model reads the sheet live, so call this
// after the image list has changed. A view drops its selection and row widgets on a reset, so both
// have to be set again afterwards.
void ImageTableModel::reload() {
    beginResetModel();
    endResetModel();
}

// A valid parent wins over the row number. With three rows, a drop on row 1 gives 1, a drop at row
// -1 (empty space) gives 3, and a drop between rows keeps its own number.
int ImageTableModel::dropRow(int row, const QModelIndex& parent, int rowCount) {
    if (parent.isValid()) return parent.row();
    if (row < 0 || row > rowCount) return rowCount;
    return row;
}

std::vector<std::filesystem::path> ImageTableModel::droppedImageURLs(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (!data) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    return Rules::droppedImageURLs(files);
}

bool ImageTableModel::carriesRows(const QMimeData* data) {
    return data && data->hasFormat(QString::fromLatin1(rowMimeType));
}

int ImageTableModel::rowCount(const QModelIndex& parent) const {
    const std::vector<PlacedImage>* shown = images();
    return parent.isValid() || !shown ? 0 : static_cast<int>(shown->size());
}

int ImageTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant ImageTableModel::data(const QModelIndex& index, int role) const {
    const std::vector<PlacedImage>* shown = images();
    // A view can still hold an index from before the list shrank, so the row is checked against
    // the current images.
    if (!shown || !index.isValid() || index.row() >= static_cast<int>(shown->size())) return {};
    const PlacedImage& image = (*shown)[static_cast<std::size_t>(index.row())];
    // The row's widget shows the name; the model answers assistive technology and tool tips.
    if (role == Qt::AccessibleTextRole)
        return QString::fromStdString(image.sourceURL.path().filename().string());
    if (role == Qt::ToolTipRole) return QString::fromStdString(image.sourceURL.pathString());
    return {};
}

Qt::ItemFlags ImageTableModel::flags(const QModelIndex& index) const {
    // Rows take no drops "on" themselves, so the table shows every drop between rows; the table as a whole
    // takes them.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList ImageTableModel::mimeTypes() const {
    return {QString::fromLatin1(rowMimeType), QStringLiteral("text/uri-list")};
}

QMimeData* ImageTableModel::mimeData(const QModelIndexList& indexes) const {
    const std::vector<PlacedImage>* shown = images();
    if (!shown) return nullptr;
    std::vector<int> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.row() < static_cast<int>(shown->size())) rows.push_back(index.row());
    // Qt hands over the indexes in selection order. Sorting and removing duplicates makes the ids
    // travel in table order: rows 2, 0, 2 become 0, 2.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // With no mime data Qt starts no drag.
    if (rows.empty()) return nullptr;
    std::vector<UUID> ids;
    for (int row : rows) ids.push_back((*shown)[static_cast<std::size_t>(row)].id);
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(rowMimeType), QByteArray::fromStdString(Rules::pasteboardText(ids)));
    return data;
}

Qt::DropActions ImageTableModel::supportedDragActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions ImageTableModel::supportedDropActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

// The position is ignored here; dropMimeData turns it into a row through dropRow.
bool ImageTableModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
    if (carriesRows(data)) return true;
    return !droppedImageURLs(data).empty();
}

bool ImageTableModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) {
    if (!data) return false;
    // Row data is looked for first, so a drag that carries both rows and file URLs is a reorder
    // and adds no files.
    if (carriesRows(data)) {
        const QByteArray text = data->data(QString::fromLatin1(rowMimeType));
        // The view points into text, which therefore has to stay alive until the ids are parsed.
        const std::vector<UUID> ids = Rules::idsFromPasteboardText(std::string_view(text.constData(), text.size()));
        // The ids and target row go to the hook, and its answer becomes the drop's result: a drop
        // that moves nothing is reported as not taken.
        return hooks_.reorder && hooks_.reorder(ids, dropRow(row, parent, rowCount()));
    }
    const std::vector<std::filesystem::path> files = droppedImageURLs(data);
    if (files.empty() || !hooks_.addFiles) return false;
    hooks_.addFiles(files);
    return true;
}

// The reorder hook has already moved the images when Qt asks for the dragged rows to go, so
// removing them here would lose images that were only moved.
bool ImageTableModel::removeRows(int, int, const QModelIndex&) {
    return false;
}

}  // namespace print_layout_window
