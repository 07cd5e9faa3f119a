// Test main for the window-fit test: the offscreen platform with one 1366 × 768 screen, the size of a common
// laptop screen, set before the application starts; then the main queue bound to the application's loop.
#include "platform/serial_queue.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("laptop-screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 2;
    file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));

    QApplication app(argc, argv);
    platform::MainQueue::markMainThread();
    platform::MainQueue::setHook([&app](std::function<void()> work) {
        QMetaObject::invokeMethod(&app, std::move(work), Qt::QueuedConnection);
    });
    platform::MainQueue::setDelayedHook([&app](std::chrono::milliseconds delay, std::function<void()> work) {
        QMetaObject::invokeMethod(
            &app, [&app, delay, work = std::move(work)] { QTimer::singleShot(delay, &app, work); },
            Qt::QueuedConnection);
    });
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    platform::MainQueue::setDelayedHook(nullptr);
    platform::MainQueue::setHook(nullptr);
    return status;
}
