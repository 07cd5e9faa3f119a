#include "app/shell/application.h"
#include "app/shell/file_manager_bus.h"

#include "app/shell/app_delegate.h"
#include "app/shell/instance_forwarding.h"
#include "app/base/quit_deadline.h"
#include "app/shell/view_controllers.h"
#include "app/base/vlm_log.h"
#include "platform/qt/accessibility.h"
#include "platform/bundle_info.h"
#include "platform/files.h"
#include "platform/prompter.h"
#include "platform/qt/qt_prompter.h"
#include "platform/serial_queue.h"
#include "shared/target/target_grouping.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace base;
using namespace target;

namespace shell {

namespace {

class MainWindow : public QMainWindow, public ViewControllerHosting {
public:
    MainWindow() : controller_(AppDelegate::mainWindowTitle) {}
    ViewControllerBase* contentViewController() const override { return &controller_; }

private:
    mutable ViewController controller_;
};

std::filesystem::path workingFolder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::filesystem::path("/") : folder;
}

}  // namespace

QMainWindow* createMainWindow() {
    auto* window = new MainWindow();
    window->setObjectName("mainWindow");
    window->setWindowTitle(QString::fromUtf8(AppDelegate::mainWindowTitle));
    auto* welcome = new QLabel(window);
    welcome->setObjectName("welcomeLabel");
    welcome->setAlignment(Qt::AlignCenter);
    welcome->setWordWrap(true);
    welcome->setMargin(24);
    welcome->setText(
        QStringLiteral("<h2>%1</h2><p>Open a measurement file to linearize a process, or an image to lay out "
                       "and print a sheet.</p>")
            .arg(window->windowTitle().toHtmlEscaped()));
    window->setCentralWidget(welcome);
    window->resize(720, 480);
    return window;
}

namespace {

// Why a file named on the command line is not opened, found without waiting (the check opens nothing that
// could block: a FIFO or a device is named as such).
std::string refusedArgumentLine(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error)))
        return "Opened file not found: " + file.string();
    try {
        ::close(platform::openRegularFile(file));
    } catch (const platform::FileError& refusal) {
        return "Opened file refused: " + file.string() + " (" + refusal.reason() + ")";
    }
    return "Opened file refused: " + file.string();
}

// A launch whose files the running copy did not take in time ends without opening them (the running copy may
// still take them once it answers) and says so: a desktop notification naming the files, or an alert where no
// notification service answers.
void tellHandOverUnanswered(const std::vector<std::filesystem::path>& files) {
    QString names;
    for (const auto& file : files) {
        if (!names.isEmpty()) names += QStringLiteral(", ");
        names += QStringLiteral("\u201C%1\u201D").arg(QString::fromStdString(file.filename().string()));
    }
    const QString summary = QStringLiteral("PellorDN Is Not Responding");
    const QString body =
        files.empty() ? QStringLiteral("The PellorDN already running did not answer. Try again once it responds, or "
                                       "quit it and open PellorDN again.")
                      : QStringLiteral("The PellorDN already running did not answer, so %1 %2 not opened. Try again "
                                       "once it responds, or quit it and open the file again.")
                            .arg(names, files.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    std::string named;
    for (const auto& file : files) named += " " + file.string();
    VLMLog::shared().log(VLMLogLevel::error, VLMLogCategory::app,
                         "Opened-file forwarding: the running instance did not answer; not opened:" + named);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        call << QApplication::applicationDisplayName() << 0u << QString() << summary << body << QStringList()
             << QVariantMap() << -1;
        if (bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage) return;
    }
    // The program's own alert, as every other one it shows (plain text: a file's name is never markup).
    qt::QtPrompter prompter;
    const platform::ScopedPrompter scoped(prompter);
    (void)platform::showAlert(summary.toStdString(), body.toStdString(), {"OK"}, platform::AlertStyle::warning);
}

}  // namespace

void prepareLaunch() {
    AppDelegate delegate;
    delegate.prepareLaunch();
}

int runApplication(int argc, char** argv, ApplicationWiring wiring) {
    const auto bundle = platform::BundleInfo::main();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s (%s)\n", bundle.name.value_or("PellorDN").c_str(),
                        bundle.shortVersion.value_or("unknown").c_str(),
                        bundle.buildNumber.value_or("unknown").c_str());
            return 0;
        }
    }

    QApplication application(argc, argv);  // takes away the arguments meant for Qt
    qt::installAccessibility();
    installFileManagerBus();
    QApplication::setApplicationName(QString::fromStdString(bundle.name.value_or("PellorDN")));
    QApplication::setApplicationDisplayName(QString::fromStdString(bundle.displayName.value_or("PellorDN")));
    QApplication::setApplicationVersion(QString::fromStdString(bundle.shortVersion.value_or("")));

    std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::vector<std::filesystem::path> files = InstanceForwarding::fileArguments(arguments, workingFolder());
    const QString serverName = InstanceForwarding::defaultServerName();
    // A running instance takes the files (or, without files, comes forward) and this launch ends; only a launch
    // that holds the instance's lock runs.
    auto decision = InstanceForwarding::handOverOrClaim(serverName, files, InstanceForwarding::handOverLimit());
    if (decision.outcome == InstanceForwarding::LaunchDecision::Outcome::handedOver) return 0;
    if (decision.outcome == InstanceForwarding::LaunchDecision::Outcome::unanswered) {
        tellHandOverUnanswered(files);
        VLMLog::shared().drain();
        return 1;
    }
    InstanceClaim claim = std::move(decision.claim);

    platform::MainQueue::markMainThread();
    platform::MainQueue::setHook([&application](std::function<void()> work) {
        QMetaObject::invokeMethod(&application, std::move(work), Qt::QueuedConnection);
    });
    // Delayed work starts its timer on the main thread, whichever thread asked for it, and runs from the event
    // loop once the timer has fired, never inside the timer's call: it may show an alert.
    platform::MainQueue::setDelayedHook([&application](std::chrono::milliseconds delay, std::function<void()> work) {
        QMetaObject::invokeMethod(
            &application,
            [&application, delay, work = std::move(work)] {
                QTimer::singleShot(delay, &application, [&application, work] {
                    QMetaObject::invokeMethod(&application, work, Qt::QueuedConnection);
                });
            },
            Qt::QueuedConnection);
    });
    qt::QtPrompter prompter;
    platform::ScopedPrompter scopedPrompter(prompter);

    auto services = AppDelegate::LaunchServices::standard();
    services.domainFactory = wiring.domainFactory;
    services.configureStore = wiring.configureStore;
    services.configurePrintQueueWorker = wiring.configurePrintQueueWorker;
    services.installPrintQueue = wiring.installPrintQueue;
    services.installPrintQueueMenuItem = wiring.installPrintQueueMenuItem;
    auto delegate = std::make_unique<AppDelegate>(std::move(services));
    if (wiring.connect) wiring.connect(*delegate);

    QMainWindow* window = createMainWindow();
    buildMainMenu(window->menuBar(), *delegate);
    delegate->setMainMenu(window->menuBar());
    // Every document window carries the same menus, acting on that window.
    ControllerWindow::setMenuBarBuilder([menus = delegate.get()](QMenuBar* bar) { menus->buildWindowMenuBar(bar); });

    delegate->prepareLaunch();
    // Measurements of the built-in calibration target are matched to its cells by the target code.
    installTargetGrouping();
    // The logger writes on its own queue; lines still queued when the process ends would be lost.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { VLMLog::shared().drain(); });

    AppDelegate* opened = delegate.get();
    InstanceForwarding forwarding(serverName, [opened](const std::vector<std::filesystem::path>& urls) {
        if (urls.empty())
            opened->bringMainWindowForward();
        else
            opened->openFiles(urls);
    });
    forwarding.listen();
    // Files handed over while quitting are not taken: the launch that sent them opens them itself.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &forwarding, [&forwarding] { forwarding.stop(); });

    QObject::connect(&application, &QGuiApplication::applicationStateChanged, opened,
                     [opened](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) opened->bringMainWindowForward();
                     });

    window->show();
    // Only regular files that exist are routed; the others are named in the log with the reason.
    const auto routable = InstanceForwarding::acceptablePaths(files);
    for (const auto& file : files)
        if (std::find(routable.begin(), routable.end(), file) == routable.end())
            VLMLog::shared().log(VLMLogLevel::error, VLMLogCategory::app, refusedArgumentLine(file));
    delegate->openFiles(routable);
    QTimer::singleShot(0, opened, [opened] { opened->finishLaunching(); });

    const int status = QApplication::exec();
    forwarding.stop();
    // From here on nothing waits without limit: a window waiting on a decode that never ends would otherwise
    // keep the process, and with it the print queue's lock, alive after Quit. Never destroyed, so the bound
    // covers the destructors of the program's lasting queues after this returns as well.
    static const QuitDeadline* const deadline = new QuitDeadline(QuitDeadline::standardLimit, status);
    (void)deadline;

    // Windows still open go before the delegate and the services they use.
    std::vector<QPointer<QWidget>> remaining;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (!widget->parentWidget() && widget != window) remaining.emplace_back(widget);
    for (const auto& widget : remaining) delete widget.data();
    delete window;
    ControllerWindow::setMenuBarBuilder({});
    if (wiring.disconnect) wiring.disconnect();
    delegate.reset();
    VLMLog::shared().drain();
    platform::MainQueue::setDelayedHook(nullptr);
    platform::MainQueue::setHook(nullptr);
    // The queues torn down as the process ends still hold the print queue's lock: a later launch becomes the
    // instance only once this process has gone.
    claim.keepUntilExit();
    return status;
}

}  // namespace shell
