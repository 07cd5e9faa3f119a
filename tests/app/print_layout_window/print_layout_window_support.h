// The print layout window as the running application opens it, for the window's tests: the application
// delegate's launch installs the file destinations and Window ▸ Print Layout… into the menu bar the menu
// builder made, and the window's code is installed as start-up installs it.
#pragma once

#include "app/print_layout_window/sheet_canvas_widget.h"
#include "app/print_layout_window/sheet_layout_view_controller.h"

#include "app/shell/app_delegate.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/sheet_layout_window_launcher.h"
#include "app/shell/view_controllers.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/prompter.h"

#include "support/test_support.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace print_layout_test {

inline std::vector<QWidget*> printLayoutWindows() {
    std::vector<QWidget*> found;
    for (QWidget* window : shell::ShellWindows::applicationWindows())
        if (dynamic_cast<print_layout_window::SheetLayoutViewController*>(
                shell::ShellWindows::contentViewController(window)))
            found.push_back(window);
    return found;
}

inline void deletePrintLayoutWindows() {
    for (QWidget* window : printLayoutWindows()) delete window;
}

inline print_layout_window::SheetLayoutViewController* controllerOf(QWidget* window) {
    return dynamic_cast<print_layout_window::SheetLayoutViewController*>(
        shell::ShellWindows::contentViewController(window));
}

// The canvas reports to the window's parts and the window: the image list first, then the inspector, then the
// window's own observer, whose notes reach the status line (the line is left as it was).
inline void expectCanvasObservedBy(sheet::SheetCanvas& canvas,
                                   print_layout_window::SheetLayoutViewController& controller) {
    const std::vector<sheet::SheetCanvasObserver*> observers = canvas.observers();
    ASSERT_EQ(observers.size(), 3u);
    EXPECT_EQ(observers[0], &controller.imageTable());
    EXPECT_EQ(observers[1], &controller.inspector());
    QLabel* status = controller.form().statusLabel;
    ASSERT_NE(status, nullptr);
    const QString before = status->text();
    observers[2]->sheetDidNote(canvas, "observed");
    EXPECT_TRUE(status->text().endsWith("observed")) << status->text().toStdString();
    status->setText(before);
}

inline imaging::Image gray(int width, int height, std::optional<double> dpi) {
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::gray8(), imaging::ColorTag::sRGB());
    for (int y = 0; y < height; ++y) std::fill_n(image->rowAs<std::uint8_t>(y), width, std::uint8_t(200));
    if (dpi) image->setResolution(imaging::Resolution{*dpi, *dpi});
    return std::move(*image);
}

class PrintLayoutWindow : public ::testing::Test {
protected:
    PrintLayoutWindow() : delegate(services()) {
        print_layout_window::installPrintLayoutWindow();
        delegate.setMainMenu(&menuBar);
        shell::buildMainMenu(&menuBar, delegate);
        delegate.finishLaunching();
    }
    ~PrintLayoutWindow() override {
        deletePrintLayoutWindows();
        print_layout_window::uninstallPrintLayoutWindow();
        shell::FileOpenDestination::resetRegistered();
    }

    static shell::AppDelegate::LaunchServices services() {
        shell::AppDelegate::LaunchServices launch;
        launch.installSheetLayoutMenuItem = [](QMenuBar* bar) {
            shell::SheetLayoutWindowLauncher::shared().installMenuItem(bar);
        };
        return launch;
    }

    QAction* menuItem(const char* menu, const char* title) const {
        QMenu* found = shell::ShellMenus::topLevelMenu(&menuBar, menu);
        return found ? shell::ShellMenus::itemTitled(found, title) : nullptr;
    }

    // Window ▸ Print Layout…, and the window it brought forward.
    QWidget* openFromMenu() {
        QAction* item = menuItem("Window", "Print Layout…");
        EXPECT_NE(item, nullptr);
        if (!item) return nullptr;
        item->trigger();
        const auto windows = printLayoutWindows();
        return windows.empty() ? nullptr : windows.front();
    }

    std::filesystem::path tiff(const std::string& name, int width, int height, std::optional<double> dpi) {
        const std::filesystem::path path = folder.path() / name;
        EXPECT_TRUE(imaging::writeTIFF(path, gray(width, height, dpi)));
        return path;
    }

    // File ▸ Open… with `files` chosen in the panel that `prompter` answers: the canvas of the one print layout
    // window that shows them, or none.
    print_layout_window::SheetCanvasWidget* openWithFileMenu(platform::ScriptedPrompter& prompter,
                                                             std::vector<std::filesystem::path> files) {
        prompter.pushOpenPanelResult(std::move(files));
        QAction* open = menuItem("File", "Open…");
        EXPECT_NE(open, nullptr);
        if (!open) return nullptr;
        open->trigger();
        const auto windows = printLayoutWindows();
        EXPECT_EQ(windows.size(), 1u);
        return windows.size() == 1 ? controllerOf(windows.front())->sheetView() : nullptr;
    }

    // Delivers a drag of `data` onto the canvas: enter, then drop. Answers whether the drop was taken.
    static std::pair<bool, bool> dragAndDrop(QWidget* canvas, const QMimeData& data) {
        const QPointF point(40, 40);
        QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &enter);
        QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &drop);
        return {enter.isAccepted(), drop.isAccepted()};
    }

    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

    testing_support::IsolatedHome home;
    platform::TemporaryDirectory folder{"print-layout-window"};
    QMenuBar menuBar;
    shell::AppDelegate delegate;
};

}  // namespace print_layout_test
