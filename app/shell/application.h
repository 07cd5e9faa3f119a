// Start-up of the desktop application.
#pragma once

#include "app/base/sheet_layout_services.h"

#include <functional>

class QMainWindow;
class QMenuBar;

namespace shell {

class AppDelegate;

// The main window shown at launch; its content controller carries the title the main window is known by.
QMainWindow* createMainWindow();

// The launch steps that run before the first window (AppDelegate::prepareLaunch with the application's
// services): crash reporting starts, the "App launching v…" line is logged, a crash report left by the previous
// run is written into the CrashReports folder, the crash-diagnostics collector is created and the measurement
// alert is installed.
void prepareLaunch();

// What the program's entry adds to the shell: the services of the folders above it.
struct ApplicationWiring {
    // Makes the print-layout domain of a print layout window; installed while launching finishes.
    base::SheetLayoutShellInterface::DomainFactory domainFactory;
    // The launch steps of the job store and the print queue (AppDelegate::LaunchServices).
    std::function<void()> configureStore;
    std::function<void()> configurePrintQueueWorker;
    std::function<void(QMenuBar*)> installPrintQueue;
    std::function<void(QMenuBar*)> installPrintQueueMenuItem;
    // Runs once the application delegate exists, before the launch starts.
    std::function<void(AppDelegate&)> connect;
    // Runs after the event loop has ended, while the delegate still exists.
    std::function<void()> disconnect;
};

// Parses the command line ("--version" prints "PellorDN <short version> (<build>)" and exits). Files named on
// the command line go to a running instance when there is one (this launch then ends with 0; when the running
// instance takes nothing within the hand-over limit, the user is told and the launch ends with 1); otherwise the
// launch takes the instance's lock (waiting while another launch holds it), the Qt application starts, the delegate runs the launch, the files are routed once launching has finished and
// the event loop runs. Returns the exit status.
int runApplication(int argc, char** argv, ApplicationWiring wiring = {});

}  // namespace shell
