/*
 * Creates the main window under an IsolatedHome, waits until it is exposed, checks its title and
 * hands it to keepScreenshot; the unique_ptr deletes it at the end.
 */
#include "app/shell/application.h"
#include "support/screenshot.h"
#include "support/test_support.h"

#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

TEST(MainWindow, OpensWithItsTitleAndDrawsSomething) {
    testing_support::IsolatedHome home;
    std::unique_ptr<QMainWindow> window(shell::createMainWindow());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->windowTitle().toStdString(), "Velmora for Digital Negatives");

    testing_support::keepScreenshot(*window, "main-window");
}
