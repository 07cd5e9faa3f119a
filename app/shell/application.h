// Start-up of the desktop application.
#pragma once

class QMainWindow;

namespace app {

// The main window shown at launch.
QMainWindow* createMainWindow();

// The launch steps that run before the first window: crash reporting starts (UI action trail, crash handler),
// the "App launching v…" line is logged, a crash report left by the previous run is written into the
// CrashReports folder, and the crash-diagnostics collector is created. Needs the QApplication.
void prepareLaunch();

// Parses the command line ("--version" prints "PellorDN <short version> (<build>)" and exits), starts the Qt
// application, binds the main queue to its event loop and runs it. Returns the exit status.
int runApplication(int argc, char** argv);

}  // namespace app
