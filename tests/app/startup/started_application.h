#pragma once
// The application as main() starts it, for the tests that drive it whole: the desktop wiring, the delegate's
// launch, the main window with its menus and every window's menu bar; and the end that undoes all of it.

#include "app/shell/app_delegate.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/view_controllers.h"
#include "app/startup/desktop_wiring.h"
#include "platform/qt/accessibility.h"
#include "support/top_level_windows.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace startup_test {

inline void startApplication(startup::DesktopWiring& wiring, shell::AppDelegate& delegate,
                             std::unique_ptr<QMainWindow>& main) {
    qt::installAccessibility();
    wiring.connect(delegate);
    main.reset(shell::createMainWindow());
    shell::buildMainMenu(main->menuBar(), delegate);
    delegate.setMainMenu(main->menuBar());
    delegate.finishLaunching();
    shell::ControllerWindow::setMenuBarBuilder([&delegate](QMenuBar* bar) { delegate.buildWindowMenuBar(bar); });
    main->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
}

// The main window is deleted with the other top-level windows.
inline void endApplication(startup::DesktopWiring& wiring, std::unique_ptr<QMainWindow>& main) {
    shell::ControllerWindow::setMenuBarBuilder({});
    testing_support::deleteTopLevelWindows();
    (void)main.release();
    wiring.disconnect();
    shell::FileOpenDestination::resetRegistered();
    shell::ShellMenus::resetAdditions();
    QApplication::processEvents();
}

#ifdef PELLOR_APP_EXECUTABLE
// Starts the real PellorDN again with the files, from `folder`, as the desktop does; its output goes to this
// process's. The caller waits for it to start.
inline std::unique_ptr<QProcess> startAgain(const std::vector<std::filesystem::path>& files,
                                            const std::filesystem::path& folder,
                                            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    auto program = std::make_unique<QProcess>();
    QStringList arguments;
    for (const std::filesystem::path& file : files) arguments << QString::fromStdString(file.string());
    program->setProgram(QStringLiteral(PELLOR_APP_EXECUTABLE));
    program->setArguments(arguments);
    program->setWorkingDirectory(QString::fromStdString(folder.string()));
    program->setProcessEnvironment(environment);
    program->setProcessChannelMode(QProcess::ForwardedChannels);
    program->start();
    return program;
}
#endif

}  // namespace startup_test
