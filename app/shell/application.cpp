#include "app/shell/application.h"

#include "app/shell/crash_report.h"
#include "app/shell/crash_reporting.h"
#include "app/shell/metrickit_collector.h"
#include "app/shell/vlm_log.h"
#include "platform/bundle_info.h"
#include "platform/qt/qt_prompter.h"
#include "platform/serial_queue.h"
#include "shared/target/target_grouping.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMetaObject>

#include <cstdio>
#include <cstring>

namespace app {

QMainWindow* createMainWindow() {
    const auto bundle = platform::BundleInfo::main();
    auto* window = new QMainWindow();
    window->setObjectName("mainWindow");
    window->setWindowTitle(QString::fromStdString(bundle.displayName.value_or("Velmora for Digital Negatives")));
    auto* welcome = new QLabel(window);
    welcome->setObjectName("welcomeLabel");
    welcome->setAlignment(Qt::AlignCenter);
    welcome->setWordWrap(true);
    welcome->setMargin(24);
    welcome->setText(QStringLiteral("<h2>%1</h2><p>Open a measurement file to linearize a process, or an image to lay out "
                                    "and print a sheet.</p>")
                         .arg(window->windowTitle().toHtmlEscaped()));
    window->setCentralWidget(welcome);
    window->resize(720, 480);
    return window;
}

void prepareLaunch() {
    // The crash handler goes in before anything else of the launch runs.
    CrashReporting::shared().start();
    VLMLog::shared().log(
        VLMLogLevel::info, VLMLogCategory::app,
        "App launching v" + appShortVersion() + " (" + appBuildNumber() + ") on Linux " + macOSVersionString());
    CrashReporting::shared().processPendingReport();
    // No system source of crash diagnostics exists here, so the collector is created but not subscribed.
    MetricKitCollector::shared().subscribe(DiagnosticPayloadSource::system());
}

int runApplication(int argc, char** argv) {
    const auto bundle = platform::BundleInfo::main();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s (%s)\n", bundle.name.value_or("PellorDN").c_str(),
                        bundle.shortVersion.value_or("unknown").c_str(), bundle.buildNumber.value_or("unknown").c_str());
            return 0;
        }
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(bundle.name.value_or("PellorDN")));
    QApplication::setApplicationDisplayName(QString::fromStdString(bundle.displayName.value_or("PellorDN")));
    QApplication::setApplicationVersion(QString::fromStdString(bundle.shortVersion.value_or("")));

    platform::MainQueue::markMainThread();
    platform::MainQueue::setHook([&application](std::function<void()> work) {
        QMetaObject::invokeMethod(&application, std::move(work), Qt::QueuedConnection);
    });
    platform::QtPrompter prompter;
    platform::ScopedPrompter scopedPrompter(prompter);

    prepareLaunch();
    // Measurements of the built-in calibration target are matched to its cells by the target code.
    installTargetGrouping();
    // The logger writes on its own queue; lines still queued when the process ends would be lost.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { VLMLog::shared().drain(); });

    QMainWindow* window = createMainWindow();
    window->show();
    const int status = QApplication::exec();
    delete window;
    VLMLog::shared().drain();
    platform::MainQueue::setHook(nullptr);
    return status;
}

}  // namespace app
