/*
 * Builds the application's top-level windows around controller objects, finds and fronts those
 * windows, and makes controllers from registered factories. A caller obtains a controller from the
 * scene registry, hands it to a ControllerWindow, which takes ownership, and brings the window
 * forward with makeKeyAndOrderFront. Routed actions and close requests then travel from the window
 * to its controller. The menu bar builder and the scene registry are process-wide state: a builder
 * must be set before a window is constructed for that window to get a menu bar, and a factory must
 * be registered before its scene is requested.
 */
#include "app/shell/view_controllers.h"

#include "platform/qt/accessibility.h"
#include "platform/qt/window_frame_autosave.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <typeinfo>

namespace shell {

ViewControllerBase::~ViewControllerBase() = default;

// typeid on the dereferenced this gives the most derived class, so subclasses need no override.
// __cxa_demangle returns a malloc'd buffer, hence std::free as deleter; if it fails, the mangled
// name is used instead.
std::string ViewControllerBase::typeName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    const std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Drop the namespaces (and "(anonymous namespace)"), but not the ones inside template arguments.
    std::size_t start = 0;
    int depth = 0;
    // Only a "::" at depth 0 moves the start. For "shell::Foo<base::Bar>" it is found at index 5,
    // start becomes 7, and the "::" inside the brackets is passed over at depth 1, giving
    // "Foo<base::Bar>".
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<' || name[i] == '(') ++depth;
        if (name[i] == '>' || name[i] == ')') --depth;
        if (depth == 0 && name.compare(i, 2, "::") == 0) start = i + 2;
    }
    return name.substr(start);
}

namespace {

// A function-local static is built on first use, so a call made during static initialization
// elsewhere still finds a constructed builder.
ControllerWindow::MenuBarBuilder& menuBarBuilder() {
    static ControllerWindow::MenuBarBuilder builder;
    return builder;
}

}  // namespace

void ControllerWindow::setMenuBarBuilder(MenuBarBuilder builder) {
    menuBarBuilder() = std::move(builder);
}

ControllerWindow::ControllerWindow(std::unique_ptr<ViewControllerBase> controller)
    : QWidget(nullptr, Qt::Window), controller_(std::move(controller)) {
    // Closing deletes the window, so it must be created with new, and pointers to it dangle after
    // an accepted close.
    setAttribute(Qt::WA_DeleteOnClose);
    // A screen reader announces the window as a window named by its title.
    qt::installAccessibility();
    QWidget* view = controller_ ? controller_->view() : nullptr;
    if (controller_) setWindowTitle(QString::fromStdString(controller_->title()));
    // A window with neither a menu bar nor a view keeps no layout, so it keeps its default size.
    if (!menuBarBuilder() && !view) return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (menuBarBuilder()) {
        menuBar_ = new QMenuBar(this);
        layout->setMenuBar(menuBar_);
        menuBarBuilder()(menuBar_);
    }
    if (view) {
        layout->addWidget(view);
        // The layout has made the view a child of this window. The QPointer turns null if the view
        // is destroyed earlier, so the destructor cannot delete it twice.
        view_ = view;
    }
}

// A cross-cast on the controller's runtime type: null when there is no controller or it does not
// answer actions, and the three action methods then report false or do nothing.
qt::ActionResponder* ControllerWindow::controllerResponder() const {
    return dynamic_cast<qt::ActionResponder*>(controller_.get());
}

bool ControllerWindow::respondsToAction(const QString& selector) const {
    const qt::ActionResponder* responder = controllerResponder();
    return responder && responder->respondsToAction(selector);
}

bool ControllerWindow::validateAction(const QString& selector, const QAction* item) const {
    const qt::ActionResponder* responder = controllerResponder();
    return responder && responder->validateAction(selector, item);
}

void ControllerWindow::performAction(const QString& selector, QObject* sender) {
    if (qt::ActionResponder* responder = controllerResponder()) responder->performAction(selector, sender);
}

void ControllerWindow::closeEvent(QCloseEvent* event) {
    if (controller_ && !controller_->shouldClose()) {
        // An ignored event leaves the window open, so the delete-on-close attribute does not take
        // effect either.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// Left to the default order, the members, controller included, would be destroyed before QWidget's
// destructor deleted the child view.
ControllerWindow::~ControllerWindow() {
    // The view may call back into its controller while it goes, so it goes first.
    delete view_.data();
    controller_.reset();
}

namespace ShellWindows {

namespace {

bool isWindowKind(const QWidget* widget) {
    if (!widget->isWindow()) return false;
    switch (widget->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::Desktop:
        case Qt::SplashScreen:
            return false;
        default:
            return true;
    }
}

const ViewControllerHosting* hosting(const QWidget* window) {
    return window ? dynamic_cast<const ViewControllerHosting*>(window) : nullptr;
}

}  // namespace

// Widgets are matched to platform windows because topLevelWidgets() promises no order of its own.
// Widgets never shown usually have no platform window, and the second loop appends them.
std::vector<QWidget*> applicationWindows() {
    std::vector<QWidget*> windows;
    if (!qApp) return windows;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWindow* handle : QGuiApplication::topLevelWindows())
        for (QWidget* widget : widgets)
            if (widget->windowHandle() == handle && isWindowKind(widget)) windows.push_back(widget);
    for (QWidget* widget : widgets)
        if (!widget->windowHandle() && isWindowKind(widget)) windows.push_back(widget);
    return windows;
}

ViewControllerBase* contentViewController(const QWidget* window) {
    const ViewControllerHosting* host = hosting(window);
    return host ? host->contentViewController() : nullptr;
}

ViewControllerBase* windowControllerContentViewController(const QWidget* window) {
    const ViewControllerHosting* host = hosting(window);
    return host ? host->windowControllerContentViewController() : nullptr;
}

QWidget* keyWindow() {
    return qApp ? QApplication::activeWindow() : nullptr;
}

void makeKeyAndOrderFront(QWidget* window) {
    if (!window) return;
    // Restoring makes the window visible, so the fitting below is skipped for it; a hidden window
    // is fitted before show() so that it does not appear at the wrong size first.
    if (window->isMinimized()) window->showNormal();
    // A window opening for the first time never reaches past the screen it opens on.
    if (!window->isVisible()) qt::fitWindowOnScreen(window);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace ShellWindows

namespace Storyboards {

namespace {

struct Scene {
    ControllerFactory initial;
    std::map<std::string, ControllerFactory> identified;
};

std::map<std::string, Scene>& scenes() {
    static std::map<std::string, Scene> registered;
    return registered;
}

}  // namespace

// Creates the scene if needed and replaces any earlier factory. An empty factory withdraws the
// initial controller but keeps the scene's identified ones.
void setInitialController(const std::string& storyboard, ControllerFactory factory) {
    scenes()[storyboard].initial = std::move(factory);
}

void setController(const std::string& storyboard, const std::string& identifier, ControllerFactory factory) {
    scenes()[storyboard].identified[identifier] = std::move(factory);
}

std::unique_ptr<ViewControllerBase> instantiateInitialController(const std::string& storyboard) {
    const auto scene = scenes().find(storyboard);
    // find() avoids adding a scene for an unknown name, and the emptiness check matters because
    // calling an empty std::function throws. Each successful call runs the factory again, and the
    // caller owns the result.
    if (scene == scenes().end() || !scene->second.initial) return nullptr;
    return scene->second.initial();
}

std::unique_ptr<ViewControllerBase> instantiateController(const std::string& storyboard,
                                                          const std::string& identifier) {
    const auto scene = scenes().find(storyboard);
    if (scene == scenes().end()) return nullptr;
    const auto factory = scene->second.identified.find(identifier);
    if (factory == scene->second.identified.end() || !factory->second) return nullptr;
    return factory->second();
}

void reset() {
    scenes().clear();
}

}  // namespace Storyboards

}  // namespace shell
