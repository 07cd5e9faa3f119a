/*
 * Brings up the print queue, both as a menu item set up at launch and as a window opened on
 * demand. install() registers the scene's factories, fails interrupted jobs and adds the menu
 * item, whose action leads through openPrintQueue() to showPrintQueue(). That method looks through
 * the application's windows for one that already shows a queue controller and reloads it;
 * otherwise it makes a controller from the scene and gives it to a new window. The scene therefore
 * has to be registered before the first opening. No pointer to the window is stored here, so the
 * application's window list alone decides whether one is open.
 */
#include "app/print_layout_window/print_queue_window_launcher.h"

#include "app/jobs/pellor_store.h"
#include "app/jobs/print_queue_presentation.h"
#include "app/print_layout_window/print_queue_view_controller.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/view_controllers.h"
#include "platform/qt/action_binding.h"
#include "platform/prompter.h"
#include "platform/qt/window_frame_autosave.h"
#include "platform/serial_queue.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <memory>

using namespace jobs;

namespace print_layout_window {

namespace {

// Compares the type name of the bound target, not its address, so an item bound to another
// launcher object counts as well.
bool targetsLauncher(const QAction* item) {
    const auto bound = qt::boundAction(item);
    return bound && bound->targetType == QLatin1String("PrintQueueWindowLauncher");
}

std::unique_ptr<shell::ViewControllerBase> makeController() {
    return std::make_unique<PrintQueueViewController>();
}

// Takes the controller when it is a print-queue controller; none (and the other controller gone) otherwise.
std::unique_ptr<PrintQueueViewController> asQueueController(std::unique_ptr<shell::ViewControllerBase> controller) {
    // Ownership moves only after the cast has succeeded. When it fails, the parameter still owns
    // the controller and destroys it on return.
    if (auto* queue = dynamic_cast<PrintQueueViewController*>(controller.get())) {
        controller.release();
        return std::unique_ptr<PrintQueueViewController>(queue);
    }
    return nullptr;
}

}  // namespace

PrintQueueWindowLauncher& PrintQueueWindowLauncher::shared() {
    static auto* launcher = new PrintQueueWindowLauncher();
    return *launcher;
}

void PrintQueueWindowLauncher::registerScene() {
    // The same factory serves both lookups, because showPrintQueue() tries the scene's initial
    // controller first and the identifier second.
    shell::Storyboards::setInitialController(PrintQueueViewController::storyboardName, makeController);
    shell::Storyboards::setController(PrintQueueViewController::storyboardName,
                                      PrintQueueViewController::controllerIdentifier, makeController);
}

void PrintQueueWindowLauncher::install(QMenuBar* mainMenu) {
    registerScene();
    const auto& services = PrintQueueWindowServices::current();
    PrintQueuePresentation::failInterruptedJobs(services.database ? services.database() : nullptr);
    installMenuItem(mainMenu);
    // A store saved by a newer version is used as far as this one knows it; the user hears of it once, from the
    // event loop once launching is done.
    if (PellorStore::schemaIsNewer() && !toldOfNewerStore_) {
        // Set before the alert is queued, so a second install() on this launcher cannot queue
        // another one while the first still waits.
        toldOfNewerStore_ = true;
        platform::MainQueue::async([version = PellorStore::newerSchemaVersion()] {
            platform::showAlert(PellorStore::newerSchemaTitle, PellorStore::newerSchemaText(version), {},
                                platform::AlertStyle::warning);
        });
    }
}

void PrintQueueWindowLauncher::installMenuItem(QMenuBar* menuBar) {
    if (!menuBar) return;
    QMenu* window = shell::ShellMenus::topLevelMenu(menuBar, QStringLiteral("Window"));
    if (!window) return;
    // An item that is already bound to a launcher ends the call before a second one is made.
    for (const QAction* item : window->actions())
        if (targetsLauncher(item)) return;
    auto* item = new QAction(shell::ShellMenus::itemText(std::string_view(menuItemTitle)), window);
    item->setShortcut(QKeySequence(QString::fromLatin1(menuItemShortcut)));
    qt::bindAction(item, menuItemSelector, this, [this] { openPrintQueue(); });
    window->addAction(item);
}

void PrintQueueWindowLauncher::openPrintQueue() {
    (void)showPrintQueue();
}

PrintQueueViewController* PrintQueueWindowLauncher::showPrintQueue() {
    // A hidden window that is not deleted on close passes the test below and is shown again.
    for (QWidget* window : shell::ShellWindows::applicationWindows()) {
        // A window closed a moment ago is on its way out; it is not brought back.
        if (!window->isVisible() && window->testAttribute(Qt::WA_DeleteOnClose)) continue;
        if (auto* controller =
                dynamic_cast<PrintQueueViewController*>(shell::ShellWindows::contentViewController(window))) {
            shell::ShellWindows::makeKeyAndOrderFront(window);
            controller->reload();
            return controller;
        }
    }

    const std::string scene = PrintQueueViewController::storyboardName;
    std::unique_ptr<PrintQueueViewController> controller =
        asQueueController(shell::Storyboards::instantiateInitialController(scene));
    // Reached when the initial controller is missing or of another type; asQueueController() has
    // destroyed the latter by then.
    if (!controller)
        controller = asQueueController(
            shell::Storyboards::instantiateController(scene, PrintQueueViewController::controllerIdentifier));
    if (!controller) return nullptr;

    // Taken before the move, which leaves the unique pointer null. The window owns the controller
    // from then on, so callers must not delete what they get.
    PrintQueueViewController* shown = controller.get();
    auto* window = new shell::ControllerWindow(std::move(controller));
    window->setObjectName(QStringLiteral("printQueueWindow"));
    window->setWindowTitle(QString::fromLatin1(PrintQueueViewController::windowTitle));
    window->resize(PrintQueueViewController::contentWidth, PrintQueueViewController::contentHeight);
    // Attached after resize(); in the other order the default size would be applied to a window
    // whose frame is already kept under this name.
    qt::setFrameAutosaveName(window, QString::fromLatin1(PrintQueueViewController::frameAutosaveName));
    shell::ShellWindows::makeKeyAndOrderFront(window);
    return shown;
}

}  // namespace print_layout_window
