// Fake windows for the tests of start-up, routing and the delegate's actions: controllers implementing the
// linearization window's, the profile library's and the print layout window's interfaces, recording what
// they are asked, and helpers that register them as scenes and make them key.
#pragma once

#include "app/shell/file_open_destination.h"
#include "app/shell/linearization_window_interface.h"
#include "app/shell/profile_library_interfaces.h"
#include "app/base/sheet_layout_services.h"
#include "app/shell/view_controllers.h"
#include "desktop_test_support.h"
#include "platform/qt/window_frame_autosave.h"
#include "support/top_level_windows.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace window_test {

// Every call the fakes receive, in order ("<who> <what> <file name>").
using Journal = std::vector<std::string>;

class FakeLinearizationController : public shell::LinearizationWindowInterface {
public:
    FakeLinearizationController(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}

    std::string title() const override { return "Linearization"; }
    bool openExternalFile(const std::filesystem::path& url) override {
        journal_.push_back(name_ + " open " + url.filename().string());
        return takesFiles;
    }
    bool offerCalibrationTargetReading(const std::shared_ptr<linearization::MeasurementFile>&) override {
        journal_.push_back(name_ + " offerCalibrationTargetReading");
        return readsAsTarget;
    }
    void loadMeasurements(const std::shared_ptr<linearization::MeasurementFile>&) override {
        journal_.push_back(name_ + " loadMeasurements");
    }
    void offerGroupingWithoutDeviceValues(const std::shared_ptr<linearization::MeasurementFile>&) override {
        journal_.push_back(name_ + " offerGroupingWithoutDeviceValues");
    }

    bool takesFiles = true;
    bool readsAsTarget = false;

private:
    Journal& journal_;
    std::string name_;
};

// A container whose child is the linearization controller (the scene's initial controller may be one).
class SplitController : public shell::ViewControllerBase {
public:
    explicit SplitController(std::unique_ptr<shell::ViewControllerBase> child) : child_(std::move(child)) {}
    std::vector<shell::ViewControllerBase*> childViewControllers() const override { return {child_.get()}; }

private:
    std::unique_ptr<shell::ViewControllerBase> child_;
};

class FakeLibraryController : public shell::ProfileLibraryShellInterface {
public:
    explicit FakeLibraryController(Journal& journal) : journal_(journal) {}
    void reloadLibrary() override { journal_.push_back("library reload"); }

private:
    Journal& journal_;
};

// The print layout window's controller as the router sees it when that window is key.
class FakePrintLayoutController : public desktop_test::FakeSheetLayoutViewController,
                                  public shell::ViewControllerBase,
                                  public base::VLMExternalFileOpening {
public:
    explicit FakePrintLayoutController(Journal& journal) : journal_(journal) {}
    const std::set<std::string>& acceptedFileExtensions() const override {
        return base::SheetLayoutShellInterface::acceptedFileExtensions();
    }
    bool openExternalFile(const std::filesystem::path& url) override {
        journal_.push_back("print layout open " + url.filename().string());
        return desktop_test::FakeSheetLayoutViewController::openExternalFile(url);
    }

private:
    Journal& journal_;
};

// A window holding a controller it does not own.
class HostWindow : public QWidget, public shell::ViewControllerHosting {
public:
    explicit HostWindow(shell::ViewControllerBase* controller,
                        shell::ViewControllerBase* windowControllerContent = nullptr)
        : controller_(controller), windowControllerContent_(windowControllerContent) {
        resize(200, 150);
    }
    shell::ViewControllerBase* contentViewController() const override { return controller_; }
    shell::ViewControllerBase* windowControllerContentViewController() const override {
        return windowControllerContent_;
    }

private:
    shell::ViewControllerBase* controller_;
    shell::ViewControllerBase* windowControllerContent_;
};

// Shows the window and makes it the key window.
inline bool makeKey(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 2000) && QApplication::activeWindow() == window;
}

// The windows of the application that host a controller of type T.
template <typename T>
std::vector<QWidget*> windowsWith() {
    std::vector<QWidget*> found;
    for (QWidget* window : shell::ShellWindows::applicationWindows())
        if (dynamic_cast<T*>(shell::ShellWindows::contentViewController(window))) found.push_back(window);
    return found;
}

// Deletes every top-level window the test left (windows the code under test made, closed or not).
inline void closeAllWindows() { testing_support::deleteTopLevelWindows(); }

// The minimum every road gives the linearization window on the screen it opened on.
inline QSize linearizationWindowMinimum(const QWidget* window) {
    return shell::LinearizationWindowInterface::windowSizes(window->screen()->availableGeometry(),
                                                            qt::expectedFrameMargins(window))
        .minimum;
}

// The scenes, the destinations and the print layout presenter start empty and are emptied afterwards.
class CleanShell {
public:
    CleanShell() { reset(); }
    ~CleanShell() {
        closeAllWindows();
        reset();
    }

private:
    static void reset() {
        shell::Storyboards::reset();
        shell::FileOpenDestination::resetRegistered();
        base::SheetLayoutShellInterface::setShowPrintLayoutWindow({});
        base::SheetLayoutShellInterface::setDomainFactory({});
    }
};

}  // namespace window_test
