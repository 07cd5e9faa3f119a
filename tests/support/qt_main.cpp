// Test main for window tests: a QApplication (offscreen under CTest) and the main queue bound to its loop.
#include "platform/serial_queue.h"

#include <QApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::MainQueue::markMainThread();
    platform::MainQueue::setHook([&app](std::function<void()> work) {
        QMetaObject::invokeMethod(&app, std::move(work), Qt::QueuedConnection);
    });
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    platform::MainQueue::setHook(nullptr);
    return status;
}
