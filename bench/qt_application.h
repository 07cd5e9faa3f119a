// The one application object of the benchmarks that drive widgets: made on first use, offscreen unless a
// platform is set, and shared by every benchmark of the run.
#pragma once

#include <QApplication>

#include <cstdlib>

namespace bench {

inline QApplication& qtApplication() {
    if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return *running;
    static int argc = 1;
    static char name[] = "pellor_bench";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace bench
