#include "app/layout/sheet_layout_view_controller.h"

#include "platform/qt/window_undo_manager.h"

#include <QScrollArea>

namespace layout {

SheetLayoutViewController::SheetLayoutViewController()
    : cache(std::make_shared<SourceImageCache>(SheetCanvas::previewDimension)), fileOpening_(*this) {}

SheetLayoutViewController::~SheetLayoutViewController() {
    if (sheetView_) sheetView_->canvas().delegate = nullptr;
    // A view no window took over goes with its controller.
    if (scrollArea_ && !scrollArea_->parent()) delete scrollArea_.data();
}

QWidget* SheetLayoutViewController::view() {
    if (!scrollArea_ && !viewLoaded_) viewDidLoad();
    return scrollArea_.data();
}

void SheetLayoutViewController::viewDidLoad() {
    viewLoaded_ = true;
    auto* area = new QScrollArea;
    area->setAccessibleName("Sheet");
    area->setWidgetResizable(false);
    area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* canvas = new SheetCanvasWidget;
    canvas->canvas().cache = cache;
    canvas->canvas().delegate = this;
    area->setWidget(canvas);
    scrollArea_ = area;
    sheetView_ = canvas;
}

QScrollArea* SheetLayoutViewController::scrollArea() const {
    return scrollArea_.data();
}

platform::UndoManager* SheetLayoutViewController::windowUndoManager() const {
    return scrollArea_ ? platform::windowUndoManager(scrollArea_.data()) : nullptr;
}

bool SheetLayoutViewController::respondsToAction(const QString& selector) const {
    return selector == QLatin1String("undo:") || selector == QLatin1String("redo:");
}

bool SheetLayoutViewController::validateAction(const QString& selector, const QAction*) const {
    const platform::UndoManager* manager = windowUndoManager();
    if (!manager) return false;
    return selector == QLatin1String("undo:") ? manager->canUndo() : manager->canRedo();
}

void SheetLayoutViewController::performAction(const QString& selector, QObject*) {
    platform::UndoManager* manager = windowUndoManager();
    if (!manager) return;
    if (selector == QLatin1String("undo:")) manager->undo();
    if (selector == QLatin1String("redo:")) manager->redo();
}

bool SheetLayoutViewController::openExternalFile(const std::filesystem::path& url) {
    return fileOpening_.openExternalFile(url);
}

const std::set<std::string>& SheetLayoutViewController::acceptedFileExtensions() const {
    return curvefiles::SheetLayoutFileOpening::handledFileExtensions();
}

SheetLayoutViewController* showPrintLayoutWindow() {
    for (QWidget* window : app::ShellWindows::applicationWindows()) {
        if (auto* controller =
                dynamic_cast<SheetLayoutViewController*>(app::ShellWindows::contentViewController(window))) {
            app::ShellWindows::makeKeyAndOrderFront(window);
            return controller;
        }
    }
    std::unique_ptr<app::ViewControllerBase> made = app::Storyboards::instantiateController(
        SheetLayoutViewController::storyboardName, SheetLayoutViewController::storyboardIdentifier);
    auto* controller = dynamic_cast<SheetLayoutViewController*>(made.get());
    if (!controller) return nullptr;
    auto* window = new app::ControllerWindow(std::move(made));
    app::ShellWindows::makeKeyAndOrderFront(window);
    return controller;
}

void installPrintLayoutWindow() {
    const app::Storyboards::ControllerFactory make = [] { return std::make_unique<SheetLayoutViewController>(); };
    app::Storyboards::setInitialController(SheetLayoutViewController::storyboardName, make);
    app::Storyboards::setController(SheetLayoutViewController::storyboardName,
                                    SheetLayoutViewController::storyboardIdentifier, make);
    app::SheetLayoutViewController::setShowPrintLayoutWindow([]() -> app::SheetLayoutViewController* {
        return showPrintLayoutWindow();
    });
}

void uninstallPrintLayoutWindow() {
    app::SheetLayoutViewController::setShowPrintLayoutWindow({});
    app::Storyboards::setInitialController(SheetLayoutViewController::storyboardName, {});
    app::Storyboards::setController(SheetLayoutViewController::storyboardName,
                                    SheetLayoutViewController::storyboardIdentifier, {});
}

}  // namespace layout
