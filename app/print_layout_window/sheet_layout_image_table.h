// The print layout window's image table as Qt sees it: a one-column model of the sheet's placed images that
// drags rows as their image ids ("com.brackenfold.vlm.imagequeue.row", one upper-case uuid string per line)
// and takes drops: its own rows move to the drop row (a drop on a row goes above it), image files from outside
// are added to the sheet. The model keeps no images of its own; it asks the window through its hooks, and the
// decisions are ImageTableRules'. The rows' widgets are set on the table by the window's controller.
#pragma once

#include "app/sheet/placed_image.h"
#include "app/sheet/uuid.h"

#include <QAbstractTableModel>

#include <filesystem>
#include <functional>
#include <vector>

class QMimeData;

namespace print_layout_window {

class ImageTableModel : public QAbstractTableModel {
public:
    static constexpr const char* rowMimeType = "com.brackenfold.vlm.imagequeue.row";

    struct Hooks {
        // The sheet's images; none while there is no sheet.
        std::function<const std::vector<sheet::PlacedImage>*()> images;
        // Moves the images to the drop row (0 to the image count); true when something moved.
        std::function<bool(const std::vector<sheet::UUID>& ids, int row)> reorder;
        // Adds image files to the sheet.
        std::function<void(const std::vector<std::filesystem::path>& files)> addFiles;
    };

    explicit ImageTableModel(Hooks hooks, QObject* parent = nullptr);

    // The images changed: every row is asked for again.
    void reload();

    // The row a drop proposal stands for: a drop on a row goes above it; a drop at no row goes after the last.
    static int dropRow(int row, const QModelIndex& parent, int rowCount);
    // The image files among a drag's URLs (local files only), in order.
    static std::vector<std::filesystem::path> droppedImageURLs(const QMimeData* data);
    // Whether a drag carries rows of an image table.
    static bool carriesRows(const QMimeData* data);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // Rows leave only through the sheet: a finished move drag removes nothing here.
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

private:
    const std::vector<sheet::PlacedImage>* images() const { return hooks_.images ? hooks_.images() : nullptr; }
    Hooks hooks_;
};

}  // namespace print_layout_window
