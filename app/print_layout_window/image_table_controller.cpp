/*
 * Keeps the table of the sheet's images in step with the canvas. The model reads the canvas's
 * document through hooks, and reload() sets a row widget, kept per image id, into each table row.
 * Selection runs both ways: sheetDidChange() brings the canvas's to the table, the table's signals
 * carry its own back, and isSyncingSelection_ stops one side from answering the other. Keys on the
 * list pass an event filter that offers them to the canvas, and the row buttons' requests arrive
 * through RowDelegate. configure() has to run before reload(), which does nothing without the
 * model.
 */
#include "app/print_layout_window/image_table_controller.h"

#include "app/print_layout/image_table_rules.h"
#include "app/print_layout/profile_menu_model.h"
#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "app/print_layout_window/print_layout_form.h"
#include "app/print_layout_window/print_layout_part_host.h"
#include "app/print_layout_window/sheet_layout_color_management.h"
#include "app/print_layout_window/sheet_layout_image_table.h"
#include "app/sheet/source_image_cache.h"

#include "platform/qt/accessibility.h"
#include "platform/qt/action_router.h"
#include "platform/qt/key_table.h"
#include "platform/qt/qimage_bridge.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

using namespace print_layout;
using namespace sheet;

namespace print_layout_window {

namespace Rules = ImageTableRules;

// Stores the two references and touches no widget; the table is first looked at in configure().
// Both objects have to outlive this part.
ImageTableController::ImageTableController(PrintLayoutPartHost& host, SheetLayoutColorManagement& color)
    : host_(host), color_(color) {}

ImageTableController::~ImageTableController() = default;

const PrintLayoutForm& ImageTableController::form() const {
    return host_.form();
}

void ImageTableController::sheetDidChange(SheetCanvas&, SheetChanges changes) {
    // A reload selects the canvas's selection as well.
    if (changes.contains(SheetChange::imageList))
        reload();
    else if (changes.contains(SheetChange::selection))
        syncTableSelection();
}

ImageTableModel* ImageTableController::imageTableModel() const {
    return imageTableModel_.data();
}

// True means the key is used up and the table does not see it; false leaves it to the table's own
// handling. Events of other objects and other event types pass through untouched.
bool ImageTableController::tableKeyPress(QObject* watched, QEvent* event) {
    // Keys on the list reach the canvas first (drops are the table model's).
    if (!form().sheetView || event->type() != QEvent::KeyPress || watched != form().imageQueueTableView.data())
        return false;
    // The list's own keys: Tab leaves it, the arrows and the paging keys move its row selection (the canvas
    // would nudge with them).
    switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Tab:
            // Qt's own step passes over the widgets inside the list: Tab goes on to the current row's buttons
            // here, as Shift-Tab comes back through them.
            if (!static_cast<QKeyEvent*>(event)->modifiers().testFlag(Qt::ShiftModifier))
                if (QWidget* button = currentRowFirstButton()) {
                    // TabFocusReason makes the button take the focus as if Tab itself had moved
                    // there.
                    button->setFocus(Qt::TabFocusReason);
                    event->accept();
                    return true;
                }
            // With Shift held, or when the row has no button that Tab can reach, the table's usual
            // Tab step runs instead.
            return false;
        // Modifiers are not looked at here, so Shift-Down or Ctrl-Home also stay with the list,
        // where they extend the selection or move the current row.
        case Qt::Key_Backtab:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            return false;
        default:
            break;
    }
    // A key the canvas does not want goes on to the table, so the list's remaining keys still
    // work.
    if (!form().sheetView->canvas().keyDown(qt::keyPressFromQt(*static_cast<QKeyEvent*>(event)))) return false;
    event->accept();
    return true;
}

// The focus test is on the table itself: while a button inside a row has the focus, hasFocus() is
// false and nothing is deleted.
void ImageTableController::deleteFromTable(QObject*) {
    QTableView* table = form().imageQueueTableView;
    SheetCanvas* sheet = host_.canvas();
    if (table && table->hasFocus() && !sheet->selectedIDs().empty()) sheet->deleteSelection();
}

// Passes a row's button presses on to the controller. One instance serves all rows, which is why
// each request names its image by id and not by table row, a number that a reorder would change.
class ImageTableController::RowDelegate final : public library_window::ImageSelectionRowDelegate {
public:
    explicit RowDelegate(ImageTableController& table) : table_(table) {}
    // A row whose image has left the sheet asks for nothing.
    void imageRowWantsProfileMenu(ImageSelectionTableViewRowViewController& row, const UUID& imageID) override {
        if (isOnSheet(imageID)) table_.showRowProfileMenu(row, imageID);
    }
    void imageRowWantsEditor(const UUID& imageID) override {
        if (isOnSheet(imageID)) table_.color_.openImageEditor(imageID);
    }

private:
    // Looks through the current document on each request, so a row still on screen after its image
    // was removed gets false. Without a canvas the answer is false as well.
    bool isOnSheet(const UUID& imageID) const {
        const SheetCanvas* sheet = table_.host_.canvas();
        if (!sheet) return false;
        const auto& images = sheet->document().images;
        return std::any_of(images.begin(), images.end(), [&](const PlacedImage& image) { return image.id == imageID; });
    }
    ImageTableController& table_;
};

// Run once per table: each call makes a new model and adds another event filter and another set of
// connections. The model and the filter are children of the table and go with it, which may be
// after this controller; hence the lifetime token in every closure below.
void ImageTableController::configure() {
    QTableView* table = form().imageQueueTableView;
    if (!table) return;
    // The table may outlive its controller briefly while the window goes: everything it calls asks a living one.
    const std::weak_ptr<const void> alive = host_.lifetime();
    ImageTableModel::Hooks hooks;
    // Hands out the document's own vector, not a copy, so the model reads the present images on
    // each call. Null stands for no canvas or a controller that is gone.
    hooks.images = [alive, this]() -> const std::vector<PlacedImage>* {
        const SheetCanvas* sheet = alive.lock() ? host_.canvas() : nullptr;
        return sheet ? &sheet->document().images : nullptr;
    };
    hooks.reorder = [alive, this](const std::vector<UUID>& ids, int row) {
        return alive.lock() && reorderImages(ids, row);
    };
    hooks.addFiles = [alive, this](const std::vector<std::filesystem::path>& files) {
        if (alive.lock()) host_.addImageFiles(files);
    };
    auto* model = new ImageTableModel(std::move(hooks), table);
    // setModel() gives the table a new selection model. The connections to selectionModel()
    // further down therefore have to come after this line, or they would listen to the old one.
    table->setModel(model);
    imageTableModel_ = model;

    // Fixed rows keep the height set on the next line, whatever size the row widgets ask for.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(static_cast<int>(rowHeight));
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the list (the arrow keys walk its rows), through the current row's buttons.
    table->setTabKeyNavigation(false);
    // Rows drag as a move inside the window and as a copy elsewhere; image files are taken from outside.
    table->setDragEnabled(true);
    table->setAcceptDrops(true);
    table->viewport()->setAcceptDrops(true);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    table->setDefaultDropAction(Qt::MoveAction);
    // Drops insert between rows; with overwriting on, a drop on a row would be meant to replace
    // its contents.
    table->setDragDropOverwriteMode(false);
    table->setDropIndicatorShown(true);
    form().sheetView->setAlliedKeyView(table);

    QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, table, [alive, this] {
        if (alive.lock()) syncSelectionFromTable();
    });
    // The current row decides whose buttons Tab reaches, so a move of it, even without a change of
    // selection, sets the order again.
    QObject::connect(table->selectionModel(), &QItemSelectionModel::currentChanged, table, [alive, this] {
        if (alive.lock()) updateRowTabOrder();
    });
    // The rows are the rows' own widgets: a screen reader reaches their buttons.
    qt::exposeCellWidgets(table);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area Qt gives this position in the viewport's coordinates, not the table's.
    // That is why it goes to the row lookup as it is and is mapped to the screen through the
    // viewport.
    QObject::connect(table, &QWidget::customContextMenuRequested, table, [alive, this](QPoint at) {
        QTableView* list = alive.lock() ? form().imageQueueTableView.data() : nullptr;
        QMenu* menu = list ? imageTableMenu(at) : nullptr;
        if (!menu) return;
        // popup() returns at once, so the menu has to outlive this closure. It deletes itself on
        // closing; otherwise each right click would leave one more menu under its parent until
        // that goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list->viewport()->mapToGlobal(at));
    });
    // Keys on the list reach the canvas first.
    struct Filter : QObject {
        Filter(QObject* parent, std::weak_ptr<const void> owner, ImageTableController& part)
            : QObject(parent), alive(std::move(owner)), table(part) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            // The token is checked before the controller reference is used, since the table can
            // still receive events after the controller is gone.
            return alive.lock() && table.tableKeyPress(watched, event);
        }
        std::weak_ptr<const void> alive;
        ImageTableController& table;
    };
    table->installEventFilter(new Filter(table, alive, *this));
}

// The flag is stored as well as applied, because makeRowView() reads it for rows that are made
// later.
void ImageTableController::setRowProfileControlsHidden(bool hidden) {
    rowProfileControlsHidden_ = hidden;
    for (auto& [id, row] : rowControllers_) row->setProfileControlsHidden(hidden);
}

// The map's operator[] adds an empty entry for an unknown id, which is filled here; a known id
// gets the same controller back. The reference stays good until reload() drops the image's entry.
ImageSelectionTableViewRowViewController& ImageTableController::rowController(const PlacedImage& image) {
    std::unique_ptr<ImageSelectionTableViewRowViewController>& row = rowControllers_[image.id];
    if (!row) {
        if (!rowDelegate_) rowDelegate_ = std::make_shared<RowDelegate>(*this);
        row = std::make_unique<ImageSelectionTableViewRowViewController>();
        row->delegate = rowDelegate_;
        row->imageID = image.id;
    }
    return *row;
}

// Refills an existing row as well as a new one, so a kept row shows its image's present name,
// thumbnail and profile. The lower bound is tested before the cast: -1 as an unsigned size would
// be a huge index.
QWidget* ImageTableController::makeRowView(int index) {
    SheetCanvas* sheet = host_.canvas();
    if (!sheet || index < 0 || static_cast<std::size_t>(index) >= sheet->document().images.size()) return nullptr;
    const SheetDocument& document = sheet->document();
    const PlacedImage& image = document.images[static_cast<std::size_t>(index)];
    ImageSelectionTableViewRowViewController& row = rowController(image);
    row.imageID = image.id;
    QWidget* view = row.view();
    const QString name = QString::fromStdString(image.sourceURL.path().filename().string());
    row.fileNameLabel()->setText(name);
    row.fileNameLabel()->setToolTip(QString::fromStdString(image.sourceURL.pathString()));
    // The thumbnail: the cached preview, read once under the cache's lock; none until the file is decoded.
    QPixmap thumbnail;
    if (sheet->cache)
        if (const std::optional<SourceImageCache::Entry> entry = sheet->cache->peek(image.sourceURL.path());
            entry && entry->preview) {
            // The entry stays in scope until the pixmap has been made from the scaled picture, so
            // the preview's pixels are there for as long as they are read. Scaling keeps the
            // proportions: a 3:2 picture fills the square's width and two thirds of its height.
            const QImage wrapped = qt::wrapAsQImage(entry->preview->view());
            if (!wrapped.isNull())
                thumbnail = QPixmap::fromImage(wrapped.scaled(ImageSelectionTableViewRowViewController::thumbnailSize,
                                                              ImageSelectionTableViewRowViewController::thumbnailSize,
                                                              Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    // Set even when empty, so that a reused row does not go on showing an earlier picture.
    row.thumbnailImageView()->setPixmap(thumbnail);
    applyProfileTitle(row, image, document);
    row.setProfileControlsHidden(rowProfileControlsHidden_);
    return view;
}

// Each property is written only when it differs from what the button has. Refreshing all rows
// after a small change then causes no needless repaints, layouts or accessibility notices.
void ImageTableController::applyProfileTitle(ImageSelectionTableViewRowViewController& row, const PlacedImage& image,
                                             const SheetDocument& document) {
    QPushButton* button = row.assignProfileButton();
    if (!button) return;
    const Rules::ProfileButtonText text = Rules::profileButtonText(image, document);
    // The row may be too narrow for a long name: the text is cut in the middle (the "(sheet)" mark and the
    // arrow stay) to the width the list gives its rows, and the tool tip holds the whole name.
    const QTableView* table = form().imageQueueTableView;
    // The thumbnail and 24 pixels come off the viewport's width. Without a table, or in a very
    // narrow one, the difference falls below the minimum or even below zero, and the title gets 80
    // pixels.
    const int available = std::max(
        minimumProfileTitleWidth,
        (table ? table->viewport()->width() : 0) - ImageSelectionTableViewRowViewController::thumbnailSize - 24);
    const QString title =
        button->fontMetrics().elidedText(QString::fromStdString(text.title), Qt::ElideMiddle, available);
    if (button->text() != title) button->setText(title);
    const QString whole = QString::fromStdString(text.fullName);
    if (button->toolTip() != whole) button->setToolTip(whole);
    const QString spoken = QString::fromStdString(text.spoken);
    if (button->accessibleName() != spoken) button->setAccessibleName(spoken);
}

// Looks rows up with find(), not rowController(), so no row is created here; an image whose row is
// not made yet gets its title in makeRowView().
void ImageTableController::refreshProfileTitles() {
    SheetCanvas* sheet = host_.canvas();
    if (!sheet) return;
    const SheetDocument& document = sheet->document();
    for (const PlacedImage& image : document.images) {
        const auto row = rowControllers_.find(image.id);
        if (row != rowControllers_.end() && row->second->assignProfileButton())
            applyProfileTitle(*row->second, image, document);
    }
}

// The order matters: keep the controllers of images still present, take their widgets out of the
// old cells, reset the model, build new cells, then restore selection and Tab order.
void ImageTableController::reload() {
    QTableView* table = form().imageQueueTableView;
    SheetCanvas* sheet = host_.canvas();
    if (!host_.isViewLoaded() || !table || !sheet || !imageTableModel_) return;
    const std::vector<PlacedImage>& images = sheet->document().images;
    std::unordered_map<UUID, std::unique_ptr<ImageSelectionTableViewRowViewController>> kept;
    for (const PlacedImage& image : images) {
        // Moving the controller over keeps its widget and state. Those not moved belong to images
        // that left the sheet and are destroyed when the map is replaced below.
        const auto found = rowControllers_.find(image.id);
        if (found != rowControllers_.end()) kept.emplace(image.id, std::move(found->second));
    }
    rowControllers_ = std::move(kept);
    // The table drops its cells on reload; the rows' own widgets leave them first.
    for (auto& [id, row] : rowControllers_) row->detachView();
    // Selection signals raised while the rows are rebuilt must not reach the canvas, or its
    // selection could be replaced by that of a half-filled table.
    isSyncingSelection_ = true;
    imageTableModel_->reload();
    for (std::size_t i = 0; i < images.size(); ++i) {
        QWidget* view = makeRowView(static_cast<int>(i));
        // The table takes ownership of an index widget and deletes it with the row. The row's view
        // belongs to its controller, so it sits in this throwaway cell and can be taken out again
        // before the next reload.
        auto* cell = new QWidget;
        auto* layout = new QVBoxLayout(cell);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        // Qt hides a widget when it gets a new parent, so a view moved into a new cell has to be
        // shown again.
        view->show();
        table->setIndexWidget(imageTableModel_->index(static_cast<int>(i), 0), cell);
    }
    // The rows' widgets take their places now, not at the next paint: a row is where it shows at once.
    table->doItemsLayout();
    // Cleared before the next call, because syncTableSelection() returns at once while the flag is
    // set. The Tab order comes last, as it depends on the current row which the selection step may
    // move.
    isSyncingSelection_ = false;
    syncTableSelection();
    updateRowTabOrder();
}

int ImageTableController::tabRow() const {
    QTableView* table = form().imageQueueTableView;
    SheetCanvas* sheet = host_.canvas();
    if (!table || !sheet || sheet->document().images.empty()) return -1;
    // Before the list has a current row, the first row's buttons are the ones Tab reaches, both ways.
    return table->currentIndex().isValid() ? table->currentIndex().row() : 0;
}

QWidget* ImageTableController::currentRowFirstButton() const {
    SheetCanvas* sheet = host_.canvas();
    const int tab = tabRow();
    if (!sheet || tab < 0) return nullptr;
    const auto row = static_cast<std::size_t>(tab);
    const std::vector<PlacedImage>& images = sheet->document().images;
    // The row number comes from the table and the images from the sheet, so it is checked against
    // the images before it is used.
    if (row >= images.size()) return nullptr;
    const auto found = rowControllers_.find(images[row].id);
    if (found == rowControllers_.end()) return nullptr;
    // Edit is tried before the profile button, the same order as in updateRowTabOrder(). The focus
    // policy test relies on that method having given the row's buttons StrongFocus; a ClickFocus
    // button is passed over.
    for (QWidget* button : {static_cast<QWidget*>(found->second->editButton()),
                            static_cast<QWidget*>(found->second->assignProfileButton())})
        if (button && button->isVisible() && button->isEnabled() && (button->focusPolicy() & Qt::TabFocus))
            return button;
    return nullptr;
}

// Threads the focus chain from the table through every row's buttons in row order to the control
// after the list. With two rows and the second current, the chain is table, row 0 edit, row 0
// profile, row 1 edit, row 1 profile, next; Tab stops only at row 1's two, since row 0's take
// clicks alone.
void ImageTableController::updateRowTabOrder() {
    QTableView* table = form().imageQueueTableView;
    SheetCanvas* sheet = host_.canvas();
    if (!table || !sheet) return;
    // The control that follows the list: the first one in the focus chain outside it.
    QWidget* next = table->nextInFocusChain();
    while (next && next != table && table->isAncestorOf(next)) next = next->nextInFocusChain();
    const int currentRow = tabRow();
    const std::vector<PlacedImage>& images = sheet->document().images;
    QWidget* previous = table;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto row = rowControllers_.find(images[i].id);
        if (row == rowControllers_.end()) continue;
        // Only the current row's buttons take the focus from Tab; the others from a click.
        const Qt::FocusPolicy policy = static_cast<int>(i) == currentRow ? Qt::StrongFocus : Qt::ClickFocus;
        for (QWidget* button : {static_cast<QWidget*>(row->second->editButton()),
                                static_cast<QWidget*>(row->second->assignProfileButton())}) {
            // Qt can chain only widgets of the same window; the view of a row that is detached
            // from the table may be in none or in another.
            if (!button || button->window() != table->window()) continue;
            button->setFocusPolicy(policy);
            QWidget::setTabOrder(previous, button);
            previous = button;
        }
    }
    // If no button was chained, previous is still the table and its link to the next control is
    // left as it was.
    if (next && next != table && previous != table) QWidget::setTabOrder(previous, next);
}

void ImageTableController::syncTableSelection() {
    QTableView* table = form().imageQueueTableView;
    SheetCanvas* sheet = host_.canvas();
    if (isSyncingSelection_ || !table || !sheet || !imageTableModel_) return;
    isSyncingSelection_ = true;
    const std::vector<PlacedImage>& images = sheet->document().images;
    const ImageIDSet& selected = sheet->selectedIDs();
    // The smaller of the two counts, so that neither the model nor the vector is read past its end
    // if they differ.
    const int rows = std::min(imageTableModel_->rowCount(), static_cast<int>(images.size()));
    QItemSelection selection;
    std::optional<int> anchorRow;
    for (int i = 0; i < rows; ++i) {
        const PlacedImage& image = images[static_cast<std::size_t>(i)];
        if (!selected.count(image.id)) continue;
        const QModelIndex index = imageTableModel_->index(i, 0);
        // The rows are gathered first and selected in one call, which gives one change signal and
        // not one per row.
        selection.select(index, index);
        if (sheet->anchorID() == image.id) anchorRow = i;
    }
    QItemSelectionModel* model = table->selectionModel();
    // ClearAndSelect with an empty selection clears the table, so a canvas with nothing selected
    // leaves no row marked.
    model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (anchorRow) {
        const QModelIndex anchor = imageTableModel_->index(*anchorRow, 0);
        // NoUpdate moves the current row without touching the selection just made. The
        // currentChanged signal still runs updateRowTabOrder(), which does not look at the sync
        // flag. Without an anchor among the rows, the current row stays where it is.
        model->setCurrentIndex(anchor, QItemSelectionModel::NoUpdate);
        table->scrollTo(anchor);
    }
    isSyncingSelection_ = false;
}

void ImageTableController::syncSelectionFromTable() {
    QTableView* table = form().imageQueueTableView;
    SheetCanvas* sheet = host_.canvas();
    if (isSyncingSelection_ || !table || !sheet) return;
    std::vector<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows()) rows.push_back(index.row());
    const QModelIndex current = table->selectionModel()->currentIndex();
    const Rules::TableSelection selection =
        Rules::selectionForRows(sheet->document().images, std::move(rows),
                                current.isValid() ? std::optional<int>(current.row()) : std::nullopt);
    // setSelection() may report the change back through sheetDidChange(); with the flag set, the
    // table's selection, which the user may still be extending, is not rebuilt from it.
    isSyncingSelection_ = true;
    sheet->setSelection(selection.ids, selection.anchor);
    isSyncingSelection_ = false;
}

void ImageTableController::fillImageTableMenu(QMenu& menu, int clickedRow) {
    menu.clear();
    QTableView* table = form().imageQueueTableView;
    SheetCanvas* sheet = host_.canvas();
    if (!table || !sheet || !imageTableModel_) return;
    const std::vector<PlacedImage>& images = sheet->document().images;
    // A click on a row that is already part of a selection keeps the whole selection: with rows 1
    // to 3 selected, a click on row 2 offers the menu for all three, while one on row 5 selects
    // row 5 alone.
    const bool selected = clickedRow >= 0 && static_cast<std::size_t>(clickedRow) < images.size() &&
                          sheet->selectedIDs().count(images[static_cast<std::size_t>(clickedRow)].id);
    const Rules::MenuClick click = Rules::menuClick(clickedRow, images.size(), selected);
    if (click == Rules::MenuClick::empty) return;
    // The sync flag is off here, so the table's signal carries this row to the canvas at once.
    // That has to happen before the canvas builds its image menu below.
    if (click == Rules::MenuClick::selectRowAlone)
        table->selectionModel()->setCurrentIndex(imageTableModel_->index(clickedRow, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // deleteFromTable() acts only while the list has the focus.
    table->setFocus(Qt::PopupFocusReason);
    // The canvas's image menu, item for item: its items act on this window as they do on the canvas.
    std::unique_ptr<QMenu> source(form().sheetView->makeContextMenu(SheetCanvas::ContextMenu::image));
    for (QAction* item : source->actions()) {
        // The source menu is destroyed at the end of this function together with the actions it
        // owns, so each item is given to the lasting menu first.
        item->setParent(&menu);
        menu.addAction(item);
    }
    qt::ActionRouter::installValidation(&menu);
}

QMenu* ImageTableController::imageTableMenu(const QPoint& viewportPosition) {
    QTableView* table = form().imageQueueTableView;
    if (!table || !form().sheetView) return nullptr;
    auto menu = std::make_unique<QMenu>(form().sheetView.data());
    menu->setAccessibleName("Image menu");
    // rowAt() gives -1 below the last row, which leaves the menu empty.
    fillImageTableMenu(*menu, table->rowAt(viewportPosition.y()));
    // Outside the rows the menu has nothing to offer: none is shown.
    if (menu->actions().isEmpty()) return nullptr;
    // Until here the unique pointer deletes the menu on an early return; from here on the caller
    // is responsible for it.
    return menu.release();
}

// A negative row is refused before the cast, which would turn it into a huge position. When the
// rules return no new order, no undo step is made and the drop reports false.
bool ImageTableController::reorderImages(const std::vector<UUID>& ids, int row) {
    SheetCanvas* sheet = host_.canvas();
    if (!sheet || row < 0) return false;
    std::optional<std::vector<PlacedImage>> reordered =
        Rules::reorderedImages(sheet->document().images, ids, static_cast<std::size_t>(row));
    if (!reordered) return false;
    sheet->performUndoableReorder("Reorder Images", std::move(*reordered));
    reload();
    host_.updateStatusLine();
    return true;
}

void ImageTableController::showRowProfileMenu(ImageSelectionTableViewRowViewController& row, const UUID& imageID) {
    print_layout::SheetLayoutVLMDomain* domain = host_.vlmDomain();
    // A shared pointer of its own keeps the presenter alive through the call below, even if the
    // colour group replaces its one meanwhile.
    const std::shared_ptr<print_layout::ProfileMenuPresenter> presenter = color_.profileMenuPresenter;
    if (!domain || !presenter) return;
    QWidget* anchor = row.assignProfileButton();
    print_layout::popUpProfileMenu(*domain, imageID, *presenter, anchor);
}

}  // namespace print_layout_window
