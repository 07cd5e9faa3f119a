// What the folders above the shell lend it at start-up, and what they reach it through: the print-layout domain
// factory (the RIP domain of a print layout window), the linearization intake's measurement router and
// recent-documents list (both answered by the application delegate), the curve-file code's desktop requests
// (answered by the shell's workspace), the spectral conversion of the CxF reader, the scenes of the windows above
// the shell (the profile library window's among them), how Window ▸ Print Layout… shows the print layout window
// and the manager that saves ink components. The shell cannot link these folders, since they link it; this is
// the one place that sees both sides. Main thread only.
#pragma once

#include "app/shell/application.h"
#include "app/base/sheet_layout_services.h"

#include <memory>

class QMenuBar;

namespace shell {
class AppDelegate;
}

namespace startup {

// The print-layout domain of a window: a RIP domain bound to the window's controller, kept under the shell's
// interface. None for a window whose controller is not also the RIP domain's view of the window.
std::unique_ptr<base::SheetLayoutDomainIntegrating> makeSheetLayoutDomain(base::SheetLayoutShellInterface& controller);

// The launch steps of the job store and the print queue, in this order (the delegate runs them once menus are
// built): the store opens at its default place ("PellorDN" as the source application; a failure is logged and
// the application goes on without a store); the one queue worker is made with the production environment and
// the print layout's ticket services; the print-queue launcher sweeps interrupted jobs and adds its menu item.
void configureStore();
void configurePrintQueueWorker();
void installPrintQueue(QMenuBar* mainMenu);
// Only its menu item, for the menu bar of a window opened after the launch.
void installPrintQueueMenuItem(QMenuBar* menuBar);

// The services installed while the application runs. connect() installs them for a delegate, disconnect()
// removes every one again (also done on destruction); connecting a second time first disconnects.
class DesktopWiring {
public:
    DesktopWiring();
    ~DesktopWiring();
    DesktopWiring(const DesktopWiring&) = delete;
    DesktopWiring& operator=(const DesktopWiring&) = delete;

    void connect(shell::AppDelegate& delegate);
    void disconnect();

    // The wiring handed to shell::runApplication; it refers to this object, which must outlive the run.
    shell::ApplicationWiring applicationWiring();

private:
    struct Services;
    std::unique_ptr<Services> services_;
};

}  // namespace startup
