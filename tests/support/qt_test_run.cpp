/*
 * Runs the gtest cases under a live QApplication, with the main queue's hooks posting work to it
 * as queued events, which run only when its loop turns. The hooks hold the application by
 * reference, so both are cleared before it goes out of scope.
 */
#include "support/qt_test_run.h"

#include "platform/serial_queue.h"

#include <QApplication>
#include <QMetaObject>
#include <QTimer>

#include <gtest/gtest.h>

namespace testing_support {

int runQtTests(int argc, char** argv) {
    // Set before the QApplication exists, because its constructor picks the platform plug-in.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::MainQueue::markMainThread();
    platform::MainQueue::setHook([&app](std::function<void()> work) {
        QMetaObject::invokeMethod(&app, std::move(work), Qt::QueuedConnection);
    });
    // Delayed work runs on the loop's timers, as in the application.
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

}  // namespace testing_support
