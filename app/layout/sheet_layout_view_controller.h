// The print layout window's controller, in its first form: the window titled "Print Layout" showing the sheet
// canvas in a scroll area, the canvas's delegate, the owner of the window's source-image cache (shared with the
// canvas), and the window the shell opens image and correction files in. The window is made from the scene
// "PrintLayoutScene" (controller "SheetLayoutViewController"); installPrintLayoutWindow() registers the scene
// and makes Window ▸ Print Layout… bring the open window forward or open one. Main thread only.
#pragma once

#include "app/curvefiles/correction_profile_files.h"
#include "app/layout/sheet_canvas_widget.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/sheet_layout_services.h"
#include "app/shell/view_controllers.h"
#include "app/sheet/sheet_canvas.h"

#include "platform/qt/action_router.h"

#include <QPointer>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QScrollArea;

namespace layout {

class SheetLayoutViewController : public app::ViewControllerBase,
                                  public app::SheetLayoutViewController,
                                  public app::VLMExternalFileOpening,
                                  public SheetViewDelegate,
                                  public platform::ActionResponder {
public:
    static constexpr const char* storyboardName = "PrintLayoutScene";
    static constexpr const char* storyboardIdentifier = "SheetLayoutViewController";
    static constexpr const char* windowTitle = "Print Layout";

    SheetLayoutViewController();
    ~SheetLayoutViewController() override;
    SheetLayoutViewController(const SheetLayoutViewController&) = delete;
    SheetLayoutViewController& operator=(const SheetLayoutViewController&) = delete;

    std::string title() const override { return windowTitle; }
    // The scroll area holding the canvas, made and set up on first use.
    QWidget* view() override;
    bool isViewLoaded() const { return viewLoaded_; }

    // The window's decoded sources; the canvas uses the same cache.
    std::shared_ptr<SourceImageCache> cache;

    // ---- files from outside ----
    // An image is added to the sheet; a correction file goes to the canvas's anchor image.
    bool openExternalFile(const std::filesystem::path& url) override;
    const std::set<std::string>& acceptedFileExtensions() const override;

    // The canvas; none before the view is made.
    SheetCanvasWidget* sheetView() override { return sheetView_.data(); }
    QScrollArea* scrollArea() const;

    // ---- the canvas's delegate: the first form has no table, inspector or status line to update ----
    void reloadImageTable() override {}
    void syncTableSelection() override {}
    void updateInspectorFields() override {}
    void updateStatusLine() override {}
    void appendStatusNote(const std::string&) override {}

    // ---- the window's actions: undo: and redo: through the window's undo manager ----
    bool respondsToAction(const QString& selector) const override;
    bool validateAction(const QString& selector, const QAction* item) const override;
    void performAction(const QString& selector, QObject* sender) override;

private:
    void viewDidLoad();
    // The undo manager of the window showing the view; none before it is in one.
    platform::UndoManager* windowUndoManager() const;

    QPointer<QScrollArea> scrollArea_;
    QPointer<SheetCanvasWidget> sheetView_;
    bool viewLoaded_ = false;
    curvefiles::SheetLayoutFileOpening fileOpening_;
};

// Registers the window's scene and installs how the shell shows the window (the open one, else a new one).
void installPrintLayoutWindow();
// Removes both again.
void uninstallPrintLayoutWindow();
// Brings the first window holding a print layout controller to the front, else opens a new one; its controller,
// none when none could be made.
SheetLayoutViewController* showPrintLayoutWindow();

}  // namespace layout
