// The print layout window's image list: the table's model (sheet_layout_image_table.h), one row controller per
// placed image with its widget set on the table, the selection kept in step with the canvas both ways, the
// rows' Tab order, the list's context menu, reordering by drag, and the keys the list hands to the canvas. The
// decisions are ImageTableRules'. The list follows the canvas: the part observes it, reloads its rows when the
// image list changed and selects the canvas's selection when that changed. Every routine skips a form without
// the table. Main thread only.
#pragma once

#include "app/library_window/image_selection_row.h"
#include "app/sheet/sheet_canvas.h"
#include "app/sheet/uuid.h"

#include <QPointer>

#include <memory>
#include <unordered_map>
#include <vector>

class QEvent;
class QMenu;
class QObject;
class QPoint;
class QWidget;

namespace print_layout_window {

class ImageTableModel;
class PrintLayoutPartHost;
class SheetLayoutColorManagement;
struct PrintLayoutForm;
using library_window::ImageSelectionTableViewRowViewController;

class ImageTableController : public sheet::SheetCanvasObserver {
public:
    // Each row's height, in points.
    static constexpr double rowHeight = 56;

    // The rows' Edit… and profile buttons reach the colour group's editor and profile menu.
    ImageTableController(PrintLayoutPartHost& host, SheetLayoutColorManagement& color);
    ~ImageTableController();
    ImageTableController(const ImageTableController&) = delete;
    ImageTableController& operator=(const ImageTableController&) = delete;

    // Sets the table up: its model, its looks, drags and drops, and the signals it reports here.
    void configure();
    // The table's model of the sheet's images; none before the view is made or in a form without the table.
    ImageTableModel* imageTableModel() const;
    const std::unordered_map<sheet::UUID, std::unique_ptr<ImageSelectionTableViewRowViewController>>& rowControllers()
        const {
        return rowControllers_;
    }
    bool rowProfileControlsHidden() const { return rowProfileControlsHidden_; }
    void setRowProfileControlsHidden(bool hidden);

    // Every row again from the sheet's images (the rows of images still on the sheet are kept), then the
    // selection and the Tab order.
    void reload();
    // The canvas's selection becomes the table's (anchor: the current row); nothing while it is being synced
    // the other way.
    void syncTableSelection();
    // A changed image list reloads the rows; a changed selection is selected in the table.
    void sheetDidChange(sheet::SheetCanvas& canvas, sheet::SheetChanges changes) override;
    // The row widget of table row `row`, filled from its image (name, thumbnail, profile button); none beyond
    // the images.
    QWidget* makeRowView(int row);
    // Every row's profile button names the correction its image prints with now (its own, or the sheet's marked
    // "(sheet)"), its accessible name and tool tip with it; rows, order and selection stay as they are.
    void refreshProfileTitles();
    // The rows' Edit… and profile buttons follow the list in the Tab order; only the current row's take the focus
    // from Tab, the others from a click.
    // The row whose buttons Tab reaches: the current one, else the first; -1 without rows.
    int tabRow() const;
    // The first button of that row that Tab reaches; null when none.
    QWidget* currentRowFirstButton() const;
    void updateRowTabOrder();
    // The image's row, made on first use with this part as its delegate.
    ImageSelectionTableViewRowViewController& rowController(const sheet::PlacedImage& image);
    // The table's selected rows become the canvas selection (anchor: the current row when it is selected, else
    // the last selected row); nothing while the selection is being synced the other way.
    void syncSelectionFromTable();
    // Fills the table's menu before it opens for a right click on `clickedRow` (negative: outside the rows):
    // empty outside the rows; on an unselected row that row is selected alone; then the canvas's image menu.
    void fillImageTableMenu(QMenu& menu, int clickedRow);
    // The image list's context menu for a position in its viewport: on a row, that row is selected unless it
    // already is, the list takes the keyboard focus and the menu holds the canvas's image commands; none off the
    // rows. The caller owns the menu.
    QMenu* imageTableMenu(const QPoint& viewportPosition);
    // Moves the images with the ids to the drop row (0 to the image count) as one undo step "Reorder Images";
    // ids no longer on the sheet are skipped. True when something moved.
    bool reorderImages(const std::vector<sheet::UUID>& ids, int row);
    // The rows' requests: the print domain's profile menu under the row's profile button (nothing without a
    // domain).
    void showRowProfileMenu(ImageSelectionTableViewRowViewController& row, const sheet::UUID& imageID);
    // Keys on the list reach the canvas's key path first, but for the list's own (Tab and the moving keys).
    bool tableKeyPress(QObject* table, QEvent* event);
    // Delete with the list focused deletes the canvas's selection ("delete:").
    void deleteFromTable(QObject*);

    // The narrowest a profile title is cut to, in pixels.
    static constexpr int minimumProfileTitleWidth = 80;

private:
    class RowDelegate;
    const PrintLayoutForm& form() const;
    void applyProfileTitle(ImageSelectionTableViewRowViewController& row, const sheet::PlacedImage& image,
                           const sheet::SheetDocument& document);

    PrintLayoutPartHost& host_;
    SheetLayoutColorManagement& color_;
    std::unordered_map<sheet::UUID, std::unique_ptr<ImageSelectionTableViewRowViewController>> rowControllers_;
    std::shared_ptr<RowDelegate> rowDelegate_;
    QPointer<ImageTableModel> imageTableModel_;
    bool isSyncingSelection_ = false;
    bool rowProfileControlsHidden_ = false;
};

}  // namespace print_layout_window
