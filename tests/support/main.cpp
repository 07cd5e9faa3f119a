/*
 * Marks the main thread, then lets GoogleTest parse the flags and run everything.
 */
#include "platform/serial_queue.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    platform::MainQueue::markMainThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
