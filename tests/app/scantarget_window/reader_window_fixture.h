// The Scanned Target Reader window as its window tests open it: the controller in its own window, shown, with a
// scripted prompter and an isolated home, and the gestures the tests make on the canvas and the controls.
#pragma once

#include "app/scantarget_window/scanned_target_view_controller.h"
#include "app/shell/view_controllers.h"
#include "platform/prompter.h"
#include "support/test_support.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace scantarget_test {

using scantarget_window::ScannedTargetViewController;

class ReaderWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window = new shell::ControllerWindow(std::make_unique<ScannedTargetViewController>());
        reader = dynamic_cast<ScannedTargetViewController*>(window->contentViewController());
        ASSERT_NE(reader, nullptr);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override {
        delete window.data();
        // Windows a test opened on the way (linearization windows) go too: the pointer of the next test must
        // find its own window under it.
        for (QWidget* other : shell::ShellWindows::applicationWindows()) other->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        shell::Storyboards::reset();
    }

    QWidget* canvas() const { return reader->sampleAreaWidget; }
    std::filesystem::path folder() const { return home.home(); }

    // Chooses the file in the open panel and waits for the load to end.
    void load(const std::filesystem::path& path) {
        prompter.pushOpenPanelResult({path});
        reader->openNewScannerImage();
        settle();
    }
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !reader->isProcessing; }, 20000));
        QCoreApplication::processEvents();  // the layout that follows a load
    }

    // The drawn scan's corners in the canvas widget (y down): top-left and bottom-right.
    std::pair<QPoint, QPoint> drawnScan() const {
        const scan::ScanRect frame = reader->aspectFitImageFrame();
        const int h = canvas()->height();
        return {QPoint(static_cast<int>(std::ceil(frame.x)), static_cast<int>(std::ceil(h - frame.maxY()))),
                QPoint(static_cast<int>(std::floor(frame.maxX())), static_cast<int>(std::floor(h - frame.y)))};
    }

    void dragOnCanvas(QPoint from, QPoint to, const std::function<void()>& whileHeld = {}) {
        QTest::mousePress(canvas(), Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas(), (from + to) / 2);
        QTest::mouseMove(canvas(), to);
        if (whileHeld) whileHeld();
        QTest::mouseRelease(canvas(), Qt::LeftButton, {}, to);
    }

    // Picks a sampling mode as the user does: the pop-up gets the focus and the arrow keys move to the item.
    void pickMode(int index) {
        QComboBox* modes = reader->sampleModePopUp;
        modes->setFocus();
        if (index == ScannedTargetViewController::eyedropperItem)
            QTest::keyClick(modes, Qt::Key_Home);
        else if (index == ScannedTargetViewController::gridItem)
            QTest::keyClick(modes, Qt::Key_End);
        else
            QTest::keyClick(modes, modes->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    }

    void gridOverTheScan(const std::string& rows, const std::string& columns) {
        prompter.pushAlertResponse({0, false, {rows, columns}});  // the chart size
        pickMode(ScannedTargetViewController::gridItem);
        const auto [topLeft, bottomRight] = drawnScan();
        dragOnCanvas(topLeft, bottomRight);  // the confirmation is answered "OK"
    }

    std::vector<std::string> column(int index) const {
        const QAbstractItemModel* model = reader->measurementsTableView->model();
        std::vector<std::string> values;
        for (int row = 0; row < model->rowCount(); ++row)
            values.push_back(model->data(model->index(row, index)).toString().toStdString());
        return values;
    }

    std::vector<platform::AlertRequest> alertsTitled(const std::string& title) const {
        std::vector<platform::AlertRequest> found;
        for (const auto& alert : prompter.alerts())
            if (alert.title == title) found.push_back(alert);
        return found;
    }

    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    QPointer<shell::ControllerWindow> window;
    ScannedTargetViewController* reader = nullptr;
};

}  // namespace scantarget_test
