// The print layout window's image table, offscreen, opened through Window ▸ Print Layout…: its rows (name,
// thumbnail from the real source cache, profile button), selection in both directions, reordering drops
// through the model and through drop events with the window's undo stack read back, files dropped from
// outside, the context menu of a real right click, and the rows' buttons.
#include "print_layout_window_support.h"

#include "app/curvefiles/print_layout_fakes.h"
#include "app/print_layout/profile_menu_model.h"
#include "app/print_layout_window/image_editor_view_controller.h"
#include "app/print_layout_window/sheet_layout_image_table.h"
#include "app/print_layout_window/image_table_controller.h"
#include "app/print_layout/image_table_rules.h"
#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "platform/notification_center.h"
#include "platform/notification_names.h"
#include "platform/qt/window_undo_manager.h"
#include "support/screenshot.h"

#include <gmock/gmock.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QUrl>

using namespace sheet;

namespace {

using namespace print_layout_test;
namespace fs = std::filesystem;
using print_layout_window::ImageTableModel;

// Stands in for the pop-up menu. It shows nothing and never calls the choice callback, so a button
// press returns at once and no profile gets assigned through it; a test reads back what it was
// asked to show.
class RecordingPresenter : public print_layout::ProfileMenuPresenter {
public:
    void popUp(const std::vector<print_layout::ProfileMenuItem>& items, void* anchorView,
               const std::function<void(const print_layout::ProfileMenuItem&)>&) override {
        anchors.push_back(anchorView);
        itemCounts.push_back(items.size());
    }
    // Entry i here and entry i of itemCounts belong to the same popUp call. The pointer is stored
    // untyped, so a comparison must first convert the button to the QWidget* it was passed as.
    std::vector<void*> anchors;
    std::vector<std::size_t> itemCounts;
};

// A bare editor that lets the edit button open its window without the real controls. Its overrides
// ignore softproof, control and preview updates, so only the window itself can be tested through
// it.
class StubEditor : public print_layout_window::ImageEditorViewController {
public:
    // Makes the widget on the first call and returns the same one afterwards. StubEditor never
    // deletes it, so the window that takes the view in has to own it.
    QWidget* view() override {
        if (!view_) view_ = new QWidget;
        return view_;
    }
    bool isEditorViewLoaded() const override { return false; }
    void setSoftProofSegmentEnabled(bool) override {}
    void loadControls(const ImageEdits&) override {}
    void refreshPreview() override {}

private:
    QWidget* view_ = nullptr;
};

class ImageTableWindow : public PrintLayoutWindow {
protected:
    // Editor windows are separate top-level windows and could outlast the test that opened them.
    // The fixture keeps no pointer to them, so they are found by their title.
    ~ImageTableWindow() override {
        for (QWidget* window : shell::ShellWindows::applicationWindows())
            if (window->windowTitle() == print_layout_window::ImageEditorViewController::windowTitle) delete window;
    }

    // Fills the four pointers that the other helpers read, so a test calls it before any of them.
    // It has to return void, because the ASSERT macros return from the function they stand in.
    void open() {
        window = openFromMenu();
        ASSERT_NE(window, nullptr);
        controller = controllerOf(window);
        table = controller->form().imageQueueTableView;
        model = controller->imageTable().imageTableModel();
        ASSERT_NE(table, nullptr);
        ASSERT_NE(model, nullptr);
        // Mouse clicks, drag events and row geometry need a window that is really laid out and
        // shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    SheetCanvas& sheet() { return controller->sheetView()->canvas(); }
    // The live document, not a copy. Writing through it tells neither the table nor the undo
    // stack, which is why tests that change it call reloadImageTable() themselves.
    std::vector<PlacedImage>& images() { return sheet().document().images; }
    platform::UndoManager& undo() { return *qt::windowUndoManager(controller->sheetView()); }

    // Real files through the window's cache, placed and decoded.
    void add(const std::vector<fs::path>& files) {
        // Counted first so that the wait below works on a sheet that already holds images: with 2
        // on it and 3 files added, it waits for 5.
        const std::size_t before = images().size();
        controller->addImageFiles(files);
        ASSERT_TRUE(waitFor([&] {
            return images().size() == before + files.size() &&
                   std::all_of(images().begin(), images().end(),
                               [&](const PlacedImage& i) { return controller->cache->peek(i.sourceURL.path()); });
        }));
        // A cached source is not yet a painted row. The queue is emptied first, then events run
        // twice so that work queued during the first round still gets a turn.
        controller->cache->drainDecodeQueue();
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // Five placed images of files that need not exist, without undo steps.
    std::vector<UUID> placeFive() {
        std::vector<PlacedImage> placed;
        for (int i = 0; i < 5; ++i)
            placed.push_back(PlacedImage{.id = UUID::random(),
                                         .sourceURL = FileURL(fs::path("/s/" + std::to_string(i) + ".tif")),
                                         .frame = {72.0 * i, 72, 60, 60}});
        // The sheet is filled directly and the table reloaded by hand, so undo counts taken later
        // start without a step from this setup. Frames start at 0, 72, 144, 216 and 288 and are 60
        // wide, so none overlap.
        sheet().setImages(placed);
        controller->reloadImageTable();
        std::vector<UUID> ids;
        for (const PlacedImage& image : images()) ids.push_back(image.id);
        return ids;
    }
    // The original positions (0 to 4) of the images in their current order.
    std::vector<int> order(const std::vector<UUID>& original) {
        // An image that is not in the original list comes out as the list's size, 5 after
        // placeFive(), so a stray image fails the comparison instead of passing unnoticed. A
        // result of {1, 3, 0, 2, 4} means the image that began second is now first.
        std::vector<int> positions;
        for (const PlacedImage& image : images())
            positions.push_back(static_cast<int>(std::find(original.begin(), original.end(), image.id) - original.begin()));
        return positions;
    }
    // Builds the payload of a row drag: one id per line as UTF-8 text under the model's own type.
    // The extra text becomes the last line, for entries that are no id at all.
    static std::unique_ptr<QMimeData> rows(const std::vector<UUID>& ids, const QString& extra = {}) {
        auto data = std::make_unique<QMimeData>();
        QStringList lines;
        for (const UUID& id : ids) lines << QString::fromStdString(id.uuidString());
        if (!extra.isEmpty()) lines << extra;
        data->setData(ImageTableModel::rowMimeType, lines.join('\n').toUtf8());
        return data;
    }
    // Builds the payload of a drag from outside the program: local file URLs and no row ids, so
    // the model has to tell the two kinds of drop apart by their content.
    static std::unique_ptr<QMimeData> files(const std::vector<fs::path>& paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const fs::path& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path.string()));
        data->setUrls(urls);
        return data;
    }
    // Goes from position to image id to row controller, so i counts images on the sheet, not table
    // rows; the two agree once the table has reloaded. at() throws when the image has no row yet.
    print_layout_window::ImageSelectionTableViewRowViewController& row(int i) {
        return *controller->imageTable().rowControllers().at(images()[static_cast<std::size_t>(i)].id);
    }
    QPoint rowCentre(int i) const { return table->visualRect(model->index(i, 0)).center(); }

    // These four stay null until open() has run.
    QWidget* window = nullptr;
    print_layout_window::SheetLayoutViewController* controller = nullptr;
    QTableView* table = nullptr;
    ImageTableModel* model = nullptr;
};

TEST_F(ImageTableWindow, RowsShowNameThumbnailAndProfileOfEachImage) {
    // Must exist before open(): the profile buttons checked below are shown only with a print
    // domain, and the next test opens the window without this factory to see them hidden.
    curvefiles_test::ScopedDomainFactory factory;
    open();
    window->resize(1100, 640);
    add({tiff("Aspens.tif", 300, 200, 300.0), tiff("Birches.tif", 120, 240, 300.0), tiff("Cedars.tif", 200, 200, 300.0)});
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(controller->imageTable().rowControllers().size(), 3u);
    // No reload has been asked for at this point, so the thumbnails must have reached the rows by
    // way of the decoding itself.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(row(i).thumbnailImageView()->pixmap().isNull()) << "shown once decoded";
    TileProfile paperA;
    paperA.name = "Paper A";
    // Image 1 gets a profile of its own while images 0 and 2 have none, which gives both kinds of
    // title in one table. These are direct writes to the document, so the rows change only with
    // the reload below.
    sheet().document().defaultProfile = paperA;
    TileProfile own;
    own.name = "Warm Tone";
    images()[1].profile = own;
    controller->reloadImageTable();

    for (int i = 0; i < 3; ++i) {
        print_layout_window::ImageSelectionTableViewRowViewController& r = row(i);
        EXPECT_EQ(r.imageID, images()[static_cast<std::size_t>(i)].id);
        EXPECT_EQ(r.fileNameLabel()->text().toStdString(), images()[static_cast<std::size_t>(i)].sourceURL.path().filename());
        ASSERT_FALSE(r.thumbnailImageView()->pixmap().isNull()) << "the cached preview";
        // The files are made with longer sides of 300, 240 and 200, so a limit of 48 on the longer
        // side holds only for a scaled preview, whatever its shape.
        EXPECT_LE(std::max(r.thumbnailImageView()->pixmap().width(), r.thumbnailImageView()->pixmap().height()), 48);
        EXPECT_TRUE(r.view()->isVisibleTo(window)) << i;
        EXPECT_EQ(table->rowHeight(i), 56);
        EXPECT_FALSE(r.assignProfileButton()->isHidden());
    }
    // An image's own profile wins and shows its bare name. The others fall back on the sheet's
    // default, marked "(sheet)" so that the two cases can be told apart.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(row(i).assignProfileButton()->text(), i == 1 ? "Warm Tone \u25BE" : "Paper A (sheet) \u25BE");
    // With neither an own profile nor a default, row 0 has nothing to name and its button turns
    // into a prompt.
    sheet().document().defaultProfile.reset();
    controller->reloadImageTable();
    EXPECT_EQ(row(0).assignProfileButton()->text(), "Assign Profile\u2026");
    // Put back, with a selected row, so that the screenshot shows a filled-in table.
    sheet().document().defaultProfile = paperA;
    controller->reloadImageTable();

    sheet().selectImage(images()[1].id);
    QApplication::processEvents();
    testing_support::keepScreenshot(*window, "print-layout-image-table");
}

// Unlike the other profile tests this one sets up no domain factory. Only the profile button
// depends on the domain; the edit button has to stay.
TEST_F(ImageTableWindow, WithoutAPrintDomainRowsHideTheirProfileButtons) {
    open();
    placeFive();
    EXPECT_TRUE(controller->imageTable().rowProfileControlsHidden());
    EXPECT_TRUE(row(0).assignProfileButton()->isHidden());
    EXPECT_FALSE(row(0).editButton()->isHidden());
}

TEST_F(ImageTableWindow, DroppedRowsReorderAsOneUndoStep) {
    open();
    const std::vector<UUID> ids = placeFive();
    // dragged and expected hold original positions. row is the gap the drop falls into, counted
    // before anything moves: 0 is above the first row, 5 is below the last.
    struct Case {
        std::vector<int> dragged;
        int row;
        std::vector<int> expected;
    };
    // Gap 4 lies above image 4: taking out 0 and 2 leaves 1, 3, 4, and the pair goes in before 4,
    // giving 1, 3, 0, 2, 4. In the last case 4 is listed before 1, yet they land as 1, 4, because
    // dragged rows keep their sheet order.
    for (const Case& c : std::vector<Case>{{{0, 2}, 4, {1, 3, 0, 2, 4}}, {{3}, 0, {3, 0, 1, 2, 4}},
                                           {{4, 1}, 5, {0, 2, 3, 1, 4}}}) {
        std::vector<UUID> dragged;
        for (int i : c.dragged) dragged.push_back(ids[static_cast<std::size_t>(i)]);
        const auto data = rows(dragged);
        // Read again for each case, since the undo at the end of the loop takes the step back off
        // and returns the images to 0 to 4 for the next case.
        const std::size_t steps = undo().undoCount();
        EXPECT_TRUE(model->canDropMimeData(data.get(), Qt::MoveAction, c.row, 0, {}));
        EXPECT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, c.row, 0, {}));
        EXPECT_EQ(order(ids), c.expected) << "drop row " << c.row;
        EXPECT_EQ(undo().undoCount(), steps + 1);
        EXPECT_EQ(undo().undoActionName(), "Reorder Images");
        EXPECT_EQ(model->rowCount(), 5);
        undo().undo();
        EXPECT_EQ(order(ids), (std::vector<int>{0, 1, 2, 3, 4})) << "one step back";
        EXPECT_EQ(row(0).imageID, ids[0]) << "the table follows the undo";
    }

    // A drop "on" row 2 goes above it; a drop at no row goes last.
    EXPECT_TRUE(model->dropMimeData(rows({ids[4]}).get(), Qt::MoveAction, -1, -1, model->index(2, 0)));
    // Image 4 leaves the end and goes in above the row that held image 2. This move is not undone,
    // so the next drop starts from this order.
    EXPECT_EQ(order(ids), (std::vector<int>{0, 1, 4, 2, 3}));
    EXPECT_TRUE(model->dropMimeData(rows({ids[0]}).get(), Qt::MoveAction, -1, -1, {}));
    EXPECT_EQ(order(ids), (std::vector<int>{1, 4, 2, 3, 0}));

    // Texts that are not ids and ids no longer on the sheet: nothing moves, no step.
    const std::size_t steps = undo().undoCount();
    // One well-formed id that belongs to no image and one text that is no id. With nothing left to
    // move, the drop must report false and push no step, or Undo would have an entry that does
    // nothing.
    const auto stale = rows({UUID::random()}, "DEADBEEF");
    EXPECT_FALSE(model->dropMimeData(stale.get(), Qt::MoveAction, 0, 0, {}));
    EXPECT_EQ(undo().undoCount(), steps);
    EXPECT_EQ(order(ids), (std::vector<int>{1, 4, 2, 3, 0}));
    // Dragging rows out carries their ids.
    const std::unique_ptr<QMimeData> dragged(model->mimeData({model->index(3, 0), model->index(1, 0)}));
    // The order is now 1, 4, 2, 3, 0, so row 1 holds image 4 and row 3 holds image 3. The indexes
    // were passed as 3, 1 but the ids come out from top to bottom, whatever the order of
    // selection.
    EXPECT_EQ(dragged->data(ImageTableModel::rowMimeType).toStdString(),
              ids[4].uuidString() + "\n" + ids[3].uuidString());
}

// Sends the enter, move and drop events of a real drag, so the view's own choice of drop position
// is tested as well as the model. They go to the viewport, where an item view receives drags.
TEST_F(ImageTableWindow, ADropEventOnARowIsShownAndDoneAboveIt) {
    open();
    const std::vector<UUID> ids = placeFive();
    const auto data = rows({ids[4]});
    // Inside the upper half of row 2, away from its edge.
    const QRect r2 = table->visualRect(model->index(2, 0));
    // A third of the way down is too far from the edge to count as "between rows" by position
    // alone. It becomes "above row 2" only because the row refuses drops and the point is in its
    // upper half.
    const QPoint at(r2.center().x(), r2.top() + r2.height() / 3);
    QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::MoveAction | Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    // Rows take no drops "on" themselves, so the table shows the drop between rows.
    EXPECT_FALSE(model->flags(model->index(2, 0)).testFlag(Qt::ItemIsDropEnabled));
    // The invalid index stands for the table itself. It must accept drops, or the gaps between
    // rows would refuse them too.
    EXPECT_TRUE(model->flags({}).testFlag(Qt::ItemIsDropEnabled));
    QDropEvent drop(QPointF(at), Qt::MoveAction | Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(order(ids), (std::vector<int>{0, 1, 4, 2, 3}));
    EXPECT_EQ(undo().undoActionName(), "Reorder Images");
    EXPECT_EQ(images().size(), 5u) << "a move drop removes no rows";
}

TEST_F(ImageTableWindow, FilesFromOutsideAreAddedOnlyWhenTheyAreImages) {
    open();
    // The folder is really created, so it is refused for being a directory. This test writes
    // neither the PDF nor the text file; their names are enough to refuse them.
    const fs::path folderPath = folder.path() / "Scans";
    fs::create_directories(folderPath);
    for (const fs::path& refused : {folderPath, folder.path() / "sheet.pdf", folder.path() / "notes.txt"}) {
        const auto data = files({refused});
        EXPECT_FALSE(model->canDropMimeData(data.get(), Qt::CopyAction, 0, 0, {})) << refused;
        EXPECT_FALSE(model->dropMimeData(data.get(), Qt::CopyAction, 0, 0, {})) << refused;
        // The refusal must show during the drag as well, so that the user sees it before letting
        // go.
        QDragMoveEvent move(QPoint(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &move);
        EXPECT_FALSE(move.isAccepted()) << refused;
    }
    // Remote URLs are not files.
    auto remote = std::make_unique<QMimeData>();
    remote->setUrls({QUrl("https://example.com/a.tif")});
    EXPECT_FALSE(model->canDropMimeData(remote.get(), Qt::CopyAction, 0, 0, {}));
    EXPECT_TRUE(images().empty());

    // The upper-case ending checks that image files are recognised whatever the case of their
    // extension.
    const fs::path a = tiff("A.TIF", 80, 60, std::nullopt);
    const fs::path b = tiff("B.TIF", 60, 80, std::nullopt);
    // One usable file is enough for the drop to be accepted. The text file between the two images
    // is left out, so 2 of the 3 files arrive, under a single "Add Images" step.
    const auto data = files({a, folder.path() / "notes.txt", b});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(QPoint(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(images().size(), 2u);
    EXPECT_EQ(undo().undoActionName(), "Add Images");
    // Decoding can go on after the drop event returns, so the row count and both cache entries are
    // waited for rather than checked at once.
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 2 && controller->cache->peek(a) && controller->cache->peek(b); }));
}

// The clicks land on a label inside a row's widget rather than on the table's viewport, so the row
// has to pass them on to the selection, modifier keys included.
TEST_F(ImageTableWindow, SelectionFollowsBothWaysAndARightClickSelectsTheRowAlone) {
    open();
    const std::vector<UUID> ids = placeFive();
    // Click row 1, then Control-click row 3: both selected, anchored at the last click.
    QTest::mouseClick(row(1).fileNameLabel(), Qt::LeftButton);
    EXPECT_EQ(sheet().selectedIDs(), (ImageIDSet{ids[1]}));
    QTest::mouseClick(row(3).fileNameLabel(), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(sheet().selectedIDs(), (ImageIDSet{ids[1], ids[3]}));
    EXPECT_EQ(sheet().anchorID(), ids[3]);
    EXPECT_EQ(table->selectionModel()->currentIndex().row(), 3) << "the canvas did not echo back";
    // The canvas's selection reaches the table.
    sheet().setSelection({ids[0], ids[4]}, ids[0]);
    std::vector<int> selected;
    for (const QModelIndex& index : table->selectionModel()->selectedRows()) selected.push_back(index.row());
    // selectedRows() promises no order, so the rows are sorted before the comparison.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<int>{0, 4}));
    EXPECT_EQ(sheet().anchorID(), ids[0]);

    // A real right click on the unselected row 2: it alone is selected, then the canvas's image menu opens.
    // Through the window, as the platform delivers it, so the press also makes the context-menu event.
    QLabel* name = row(2).fileNameLabel();
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, name->mapTo(window, name->rect().center()));
    EXPECT_EQ(sheet().selectedIDs(), (ImageIDSet{ids[2]}));
    QMenu* menu = nullptr;
    // The menu may open only after the click has returned, so the wait also stores it in menu for
    // the checks below.
    ASSERT_TRUE(waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
    // The number of entries in the image menu, checked again for the menu filled by hand below.
    // Both checks change when an entry is added or removed.
    ASSERT_EQ(menu->actions().size(), 11);
    EXPECT_EQ(menu->actions().front()->text(), "Edit Image\u2026");
    // An open popup takes the mouse input, so it is closed before the test goes on.
    menu->close();
    // On a selected row the selection stays; outside the rows nothing is offered.
    sheet().setSelection({ids[1], ids[2]}, ids[2]);
    QMenu kept;
    controller->imageTable().fillImageTableMenu(kept, 1);
    EXPECT_EQ(sheet().selectedIDs(), (ImageIDSet{ids[1], ids[2]}));
    EXPECT_EQ(kept.actions().size(), 11);
    QMenu outside;
    // The leftover entry shows that the menu is emptied for a click outside the rows, not just
    // left unfilled. Row -1 is no row at all, and 5 is one past the last of rows 0 to 4.
    outside.addAction("stale");
    controller->imageTable().fillImageTableMenu(outside, -1);
    EXPECT_TRUE(outside.actions().isEmpty());
    controller->imageTable().fillImageTableMenu(outside, 5);
    EXPECT_TRUE(outside.actions().isEmpty());
    EXPECT_EQ(sheet().selectedIDs(), (ImageIDSet{ids[1], ids[2]}));
}

TEST_F(ImageTableWindow, RowButtonsOpenTheProfileMenuUnderThemselvesAndTheEditor) {
    curvefiles_test::ScopedDomainFactory factory;
    // Registered before any edit button is pressed, so the editor window is built around the stub.
    shell::Storyboards::setController(print_layout_window::ImageEditorViewController::storyboardName,
                                      print_layout_window::ImageEditorViewController::storyboardIdentifier,
                                      [] { return std::make_unique<StubEditor>(); });
    open();
    add({tiff("a.tif", 80, 60, std::nullopt), tiff("b.tif", 80, 60, std::nullopt)});
    auto presenter = std::make_shared<RecordingPresenter>();
    controller->colorManagement().profileMenuPresenter = presenter;

    QTest::mouseClick(row(1).assignProfileButton(), Qt::LeftButton);
    ASSERT_EQ(presenter->anchors.size(), 1u);
    // The cast gives the address of the button's QWidget part, which is what the stored untyped
    // pointer is compared with.
    EXPECT_EQ(presenter->anchors[0], static_cast<QWidget*>(row(1).assignProfileButton()));
    EXPECT_GT(presenter->itemCounts[0], 0u);

    // The other image is selected first, so the check after the press can hold only if the edit
    // button itself moved the selection.
    sheet().selectImage(images()[0].id);
    QTest::mouseClick(row(1).editButton(), Qt::LeftButton);
    EXPECT_EQ(sheet().selectedIDs(), (ImageIDSet{images()[1].id})) << "the edited image is selected";
    ASSERT_NE(controller->colorManagement().editorWindow(), nullptr);
    EXPECT_EQ(controller->colorManagement().editorWindow()->windowTitle(), "Edit Image");
    // The check for null further down relies on editorWindow() forgetting a deleted window, so any
    // window found there would be a new one.
    delete controller->colorManagement().editorWindow();

    // A row whose image left the sheet before the table reloaded: its presses do nothing.
    print_layout_window::ImageSelectionTableViewRowViewController& gone = row(0);
    // The id is copied because the image is about to be erased. The reference to its row stays
    // usable only as long as the table has not reloaded.
    const UUID goneID = images()[0].id;
    sheet().document().images.erase(sheet().document().images.begin());
    // After the erase, index 0 is the image that remains. It is selected so that a stale press
    // that changed the selection would show up.
    sheet().selectImage(images()[0].id);
    QTest::mouseClick(gone.assignProfileButton(), Qt::LeftButton);
    QTest::mouseClick(gone.editButton(), Qt::LeftButton);
    EXPECT_EQ(presenter->anchors.size(), 1u);
    EXPECT_EQ(controller->colorManagement().editorWindow(), nullptr);
    EXPECT_EQ(sheet().selectedIDs(), (ImageIDSet{images()[0].id}));
    controller->reloadImageTable();
    // The reload drops the controller from the map, so the reference to the old row must not be
    // used from here on.
    EXPECT_EQ(controller->imageTable().rowControllers().count(goneID), 0u);
    // The registration is static and would reach tests run later in the same process, so an empty
    // factory takes the stub's place.
    shell::Storyboards::setController(print_layout_window::ImageEditorViewController::storyboardName,
                                      print_layout_window::ImageEditorViewController::storyboardIdentifier, {});
}

}  // namespace

// Every row names the correction its image prints with straight after each change, as a screen reader reads it
// (the button's accessible name): a .pdx opened onto the selected image, a curve from the linearization window
// (named on the status line, also while a render runs), Undo and Redo, the output mode. Rows keep their order
// and the selection; a very long name is cut with the whole name in the tool tip.
TEST_F(ImageTableWindow, RowsNameEachImagesCorrectionStraightAfterEveryChange) {
    curvefiles_test::ScopedDomainFactory factory;
    open();
    add({tiff("Aspens.tif", 120, 80, 300.0), tiff("Birches.tif", 80, 120, 300.0), tiff("Cedars.tif", 90, 90, 300.0)});
    std::vector<UUID> ids;
    for (const PlacedImage& image : images()) ids.push_back(image.id);
    // Reads the names afresh on each call. A button without an accessible node gives a placeholder
    // text, so the comparison fails with a readable message instead of a null access.
    const auto spoken = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(row(i).assignProfileButton());
            names.push_back(node ? node->text(QAccessible::Name).toStdString() : "(no accessible node)");
        }
        return names;
    };
    // What each row must say of the sheet as it is now, and that rows and selection stayed.
    const auto expectRowsFollowTheSheet = [&](const char* after) {
        // The lambda is shared by several steps, so the trace puts the step's name into each
        // failure message.
        SCOPED_TRACE(after);
        ASSERT_EQ(images().size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(images()[static_cast<std::size_t>(i)].id, ids[static_cast<std::size_t>(i)]);
            // The expected text comes from the same rules the program uses, so this proves that
            // rows are up to date, not that the wording is right. The literal texts compared
            // beside the calls cover the wording.
            const auto text = print_layout::ImageTableRules::profileButtonText(images()[static_cast<std::size_t>(i)],
                                                                               sheet().document());
            EXPECT_EQ(spoken()[static_cast<std::size_t>(i)], text.spoken) << i;
            EXPECT_EQ(row(i).assignProfileButton()->toolTip().toStdString(), text.fullName) << i;
        }
        // Expects image 1 to be selected, so this can be called only after the selection made
        // below.
        EXPECT_EQ(sheet().selectedIDs(), ImageIDSet{ids[1]});
        const QModelIndexList selected = table->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.front().row(), 1);
    };
    EXPECT_EQ(spoken(), (std::vector<std::string>(3, "Assign Profile")));
    sheet().selectImage(ids[1]);
    QApplication::processEvents();

    // A .pdx opened into the layout goes to the selected image.
    ASSERT_TRUE(controller->openExternalFile(testing_support::fixture("app/curvefiles/profiles/Platinum.pdx")));
    ASSERT_TRUE(images()[1].profile);
    // Read from the opened profile, so the checks do not depend on the name stored in the fixture.
    // The ASSERT before it guards the dereference.
    const std::string platinum = images()[1].profile->name;
    EXPECT_EQ(spoken()[1], "Correction: " + platinum);
    expectRowsFollowTheSheet("opening a .pdx");

    // A curve from the linearization window becomes the sheet's correction, named with the images it changes,
    // while a render of the sheet runs too.
    controller->output().isRendering = true;
    // No render really runs; only the flag is set. The texts are checked without processing events
    // in between, so the rows and the status line must be up to date by the time post() returns.
    platform::NotificationCenter::defaultCenter().post(platform::notification_names::didUpdateCorrectionCurve,
                                                       std::vector<double>{0, 18, 45, 75, 100});
    controller->output().isRendering = false;
    ASSERT_TRUE(sheet().document().defaultProfile);
    const std::string curve = sheet().document().defaultProfile->name;
    // Image 1 keeps the profile it was given, while images 0 and 2 have none and follow the sheet.
    // That is also where the "2 of 3" on the status line comes from.
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Correction: " + curve + " (sheet)", "Correction: " + platinum,
                                                  "Correction: " + curve + " (sheet)"}));
    EXPECT_EQ(controller->form().statusLabel->text().toStdString(),
              print_layout::SheetLayoutVLMDomain::curveArrivalStatus(curve, 2, 3));
    // The check above builds its expected text with the same function, so the sentence is also
    // pinned here word for word.
    EXPECT_EQ(print_layout::SheetLayoutVLMDomain::curveArrivalStatus(curve, 2, 3),
              "Sheet correction is now \u201C" + curve + "\u201D from the linearization window: 2 of 3 images change");
    // The linearization window posts the same curve again: nothing changes, and the count stays.
    platform::NotificationCenter::defaultCenter().post(platform::notification_names::didUpdateCorrectionCurve,
                                                       std::vector<double>{0, 18, 45, 75, 100});
    EXPECT_EQ(controller->form().statusLabel->text().toStdString(),
              print_layout::SheetLayoutVLMDomain::curveArrivalStatus(curve, 2, 3));
    // A changed curve (the next measurement) changes the two images that print with the sheet's correction.
    for (int post = 0; post < 2; ++post)
        platform::NotificationCenter::defaultCenter().post(platform::notification_names::didUpdateCorrectionCurve,
                                                           std::vector<double>{0, 22, 50, 78, 100});
    // The new values replace the old curve. The loop posts them twice, so the second post is again
    // a repeat and must not bring the count down from 2 of 3.
    EXPECT_EQ(sheet().document().defaultProfile->curve, (std::vector<double>{0, 22, 50, 78, 100}));
    EXPECT_EQ(controller->form().statusLabel->text().toStdString(),
              print_layout::SheetLayoutVLMDomain::curveArrivalStatus(sheet().document().defaultProfile->name, 2, 3));
    expectRowsFollowTheSheet("a curve update");

    // Undo takes the .pdx off its image; Redo puts it back.
    ASSERT_TRUE(undo().canUndo());
    // A single undo reaches the opened .pdx although curves arrived after it, so those arrivals
    // must not push steps of their own. The sheet's correction stays, and image 1 falls back on
    // it.
    undo().undo();
    QApplication::processEvents();
    EXPECT_EQ(spoken()[1], "Correction: " + curve + " (sheet)");
    expectRowsFollowTheSheet("Undo");
    undo().redo();
    QApplication::processEvents();
    EXPECT_EQ(spoken()[1], "Correction: " + platinum);
    expectRowsFollowTheSheet("Redo");

    // The positive modes print every image with the sheet's correction.
    controller->applyOutputMode(SheetOutputMode::qtrPositive);
    QApplication::processEvents();
    // Image 1 still has its own profile here, but this mode passes over it. Switching back to
    // negative film below must bring its name back, so the mode change may not clear it.
    EXPECT_THAT(spoken()[1], testing::EndsWith(" (sheet)"));
    expectRowsFollowTheSheet("switching to the RIP positive");
    controller->applyOutputMode(SheetOutputMode::negativeFilm);
    QApplication::processEvents();
    EXPECT_EQ(spoken()[1], "Correction: " + platinum);
    expectRowsFollowTheSheet("switching back to negative film");

    // A 300-character name is cut in the row; the tool tip and the accessible name hold it whole.
    TileProfile longName;
    // Wide and narrow letters together, so the cut has to go by measured width; a fixed number of
    // characters would not fit both.
    longName.name = std::string(150, 'W') + std::string(150, 'i');
    longName.curve = {0, 50, 100};
    controller->assignProfileToSelection(longName, ids[1]);
    QApplication::processEvents();
    const QString shown = row(1).assignProfileButton()->text();
    EXPECT_LT(shown.size(), 300);
    // The ellipsis shows that the name was cut, and the arrow at the end shows that only the name
    // was shortened, not the menu mark after it.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u25BE"))) << shown.toStdString();
    // The title may fill the viewport's width. In a very narrow table the minimum title width
    // takes over as the limit, so the text can then be wider than the viewport.
    EXPECT_LE(
        row(1).assignProfileButton()->fontMetrics().horizontalAdvance(shown),
        std::max(print_layout_window::ImageTableController::minimumProfileTitleWidth, table->viewport()->width()));
    EXPECT_EQ(row(1).assignProfileButton()->toolTip().toStdString(), longName.name);
    EXPECT_EQ(spoken()[1], "Correction: " + longName.name);
    expectRowsFollowTheSheet("a 300-character name");
    testing_support::keepScreenshot(*window, "print-layout-row-corrections");
}
