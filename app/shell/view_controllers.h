// Windows and their content controllers, as the shell sees them. A window is a top-level Qt widget; what it
// shows is led by a plain controller object (its content view controller), which a window offers through
// ViewControllerHosting. The shell finds windows by their controllers (the linearization window, the profile
// library, the main window) and makes new windows from controllers named in a scene registry, the stand-in
// for loading a window's scene from the application's resources. Main thread only.
#pragma once

#include "platform/qt/action_router.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenuBar;

namespace shell {

// A window's content controller: a title, child controllers (panes) and, when it draws anything, a view.
class ViewControllerBase {
public:
    virtual ~ViewControllerBase();

    virtual std::string title() const { return {}; }
    // The controller's type as breadcrumbs and crash reports name it ("ViewController"): the plain, unqualified
    // name of the controller's own class unless the class declares another.
    virtual std::string typeName() const;
    // Direct child controllers, in order.
    virtual std::vector<ViewControllerBase*> childViewControllers() const { return {}; }
    // The controller's view, made on first use; none for a controller without one. A window that shows the
    // view takes it over as its child and deletes it before the controller.
    virtual QWidget* view() { return nullptr; }
    // Asked when the user closes the controller's window: false keeps it open (a question was answered so).
    virtual bool shouldClose() { return true; }
};

// The content controller of the main window: no behaviour of its own, only its title.
class ViewController : public ViewControllerBase {
public:
    explicit ViewController(std::string title) : title_(std::move(title)) {}
    std::string title() const override { return title_; }

private:
    std::string title_;
};

// Implemented by every window that has a content controller.
class ViewControllerHosting {
public:
    virtual ~ViewControllerHosting() = default;
    virtual ViewControllerBase* contentViewController() const = 0;
    // The content controller of the window's window controller, where that is kept apart from the window's own.
    virtual ViewControllerBase* windowControllerContentViewController() const { return nullptr; }
};

// A plain window showing a controller's view; it owns the controller. Closing the window deletes it. It carries
// the application's menu bar when a builder is installed, and passes the routed actions of its menus (and of
// its widgets) on to its controller when that answers them (qt::ActionRouter).
class ControllerWindow : public QWidget, public ViewControllerHosting, public qt::ActionResponder {
    Q_OBJECT

public:
    using MenuBarBuilder = std::function<void(QMenuBar*)>;

    explicit ControllerWindow(std::unique_ptr<ViewControllerBase> controller);
    ~ControllerWindow() override;

    ViewControllerBase* contentViewController() const override { return controller_.get(); }
    // The window's own menu bar; none when no builder was installed when it was made.
    QMenuBar* menuBar() const { return menuBar_; }

    // Fills the menu bar of every window made from now on (the application installs its menu builder; none:
    // windows have no menu bar).
    static void setMenuBarBuilder(MenuBarBuilder builder);

    bool respondsToAction(const QString& selector) const override;
    bool validateAction(const QString& selector, const QAction* item) const override;
    void performAction(const QString& selector, QObject* sender) override;

protected:
    // The content controller may refuse the close.
    void closeEvent(QCloseEvent* event) override;

private:
    qt::ActionResponder* controllerResponder() const;

    QPointer<QWidget> view_;
    QMenuBar* menuBar_ = nullptr;
    std::unique_ptr<ViewControllerBase> controller_;
};

namespace ShellWindows {

// The application's windows in a stable order: windows whose platform window exists in the order those were
// made, then the others; menus, tooltips and other popups are not windows here.
std::vector<QWidget*> applicationWindows();
// The window's content controller (none when it offers none), and its window controller's.
ViewControllerBase* contentViewController(const QWidget* window);
ViewControllerBase* windowControllerContentViewController(const QWidget* window);
// The window that has the keyboard focus (QApplication::activeWindow()).
QWidget* keyWindow();
// Shows the window, raises it above the others and asks for the keyboard focus.
void makeKeyAndOrderFront(QWidget* window);

}  // namespace ShellWindows

// The scene registry: named scenes, each with an initial controller and controllers under identifiers, made
// by factories the windows' own code registers at start-up (tests register fakes). A factory may make nothing.
namespace Storyboards {

using ControllerFactory = std::function<std::unique_ptr<ViewControllerBase>()>;

void setInitialController(const std::string& storyboard, ControllerFactory factory);
void setController(const std::string& storyboard, const std::string& identifier, ControllerFactory factory);
// None for an unknown scene or identifier, or when the factory makes nothing.
std::unique_ptr<ViewControllerBase> instantiateInitialController(const std::string& storyboard);
std::unique_ptr<ViewControllerBase> instantiateController(const std::string& storyboard, const std::string& identifier);
// Forgets every registration (tests).
void reset();

}  // namespace Storyboards

}  // namespace shell
