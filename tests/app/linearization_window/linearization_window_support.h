// What the linearization window's tests share: gray wedges as Argyll writes them, a recorder of notifications,
// a shown window with scripted panels and alerts, and the running application's menus and scenes.
#pragma once

#include "app/linearization/correction_type_policy.h"
#include "app/linearization_window/linearization_scenes.h"
#include "app/linearization_window/linearization_window.h"
#include "app/shell/app_delegate.h"
#include "app/shell/application.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/menu_additions.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/view_controllers.h"
#include "app/base/vlm_log.h"
#include "platform/notification_center.h"
#include "platform/numbers.h"
#include "platform/prompter.h"
#include "platform/system_log.h"
#include "support/target_measurement_texts.h"
#include "support/test_support.h"
#include "support/quiet_launch.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace linearization_window_testing {

namespace fs = std::filesystem;

inline constexpr linearization::CorrectionTypePolicy negativeUnlessChecked{
    linearization::CorrectionTypePolicy::Kind::negativeUnlessChecked};

// A gray wedge as Argyll writes it: GRAY_K device values and the given L* (a* = b* = 0).
inline std::string ti3OfLightness(const std::vector<double>& lightness) {
    std::string text =
        "CTI3\n\nDESCRIPTOR \"Argyll Calibration Target chart information 3\"\nORIGINATOR \"test\"\n"
        "COLOR_REP \"K_LAB\"\n\nNUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\nSAMPLE_ID GRAY_K LAB_L LAB_A LAB_B\n"
        "END_DATA_FORMAT\n\nNUMBER_OF_SETS " +
        std::to_string(lightness.size()) + "\nBEGIN_DATA\n";
    for (std::size_t i = 0; i < lightness.size(); ++i)
        text += std::to_string(i + 1) + " " + platform::formatFixed(100.0 * i / (lightness.size() - 1), 4) + " " +
                platform::formatFixed(lightness[i], 4) + " 0 0\n";
    return text + "END_DATA\n";
}

inline std::vector<double> wedge(std::size_t steps, double last) {
    std::vector<double> lightness;
    for (std::size_t i = 0; i < steps; ++i) lightness.push_back(95.0 - (95.0 - last) * i / (steps - 1));
    return lightness;
}

// Records every notification of one name with the thread it was posted on.
template <typename Object>
struct Posts {
    explicit Posts(const char* name) {
        token =
            platform::NotificationCenter::defaultCenter().addObserver(name, [this](const platform::Notification& n) {
                if (const auto* object = std::any_cast<Object>(&n.object)) objects.push_back(*object);
                threads.push_back(std::this_thread::get_id());
            });
    }
    std::vector<Object> objects;
    std::vector<std::thread::id> threads;
    platform::ObserverToken token;
};

// Scripted answers, with something a test runs while an alert shows (the event loop runs during a modal alert).
class HookedPrompter : public platform::ScriptedPrompter {
public:
    std::function<void(const platform::AlertRequest&)> whileAlertShows;

    platform::AlertResponse alert(const platform::AlertRequest& request) override {
        if (whileAlertShows) whileAlertShows(request);
        return ScriptedPrompter::alert(request);
    }
    // The titles of the alerts so far.
    std::vector<std::string> titles() const {
        std::vector<std::string> seen;
        for (const auto& alert : alerts()) seen.push_back(alert.title);
        return seen;
    }
};

// The application's log lines ("LEVEL | category | message"), debug lines included, while it lives.
class LogCapture {
public:
    LogCapture() : logger_(std::nullopt), scoped_(logger_) {}
    std::vector<std::string> lines() {
        logger_.drain();
        std::vector<std::string> found;
        for (const auto& entry : capture_.entries()) {
            const auto first = entry.message.find(" | ");
            if (entry.subsystem == base::VLMLog::subsystem && first != std::string::npos)
                found.push_back(entry.message.substr(first + 3));
        }
        return found;
    }
    bool has(const std::string& line) {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

private:
    platform::SystemLogCapture capture_;
    base::VLMLog logger_;
    base::VLMLog::ScopedShared scoped_;
};

// A linearization window made as the scene makes it, shown, with scripted panels and alerts.
struct Screen {
    explicit Screen(linearization::CorrectionTypePolicy policy = negativeUnlessChecked)
        : Screen(new shell::ControllerWindow(
              std::make_unique<linearization_window::v3LinearizationViewController>(policy))) {}
    // A window opened elsewhere (from the application's menu); the screen closes it at the end.
    explicit Screen(shell::ControllerWindow* opened) : window(opened) {
        controller =
            window ? dynamic_cast<linearization_window::v3LinearizationViewController*>(window->contentViewController())
                   : nullptr;
        EXPECT_NE(controller, nullptr);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    ~Screen() {
        delete window.data();
        QApplication::processEvents();
    }

    fs::path write(const std::string& name, const std::string& text) const {
        testing_support::writeText(home.home() / name, text);
        return home.home() / name;
    }
    bool load(const fs::path& file) { return controller->openExternalFile(file); }
    bool loadWedge(std::size_t steps, double last, const std::string& name = "wedge.ti3") {
        return load(write(name, ti3OfLightness(wedge(steps, last))));
    }
    // Lets the model's queue and the main queue run until neither has work left.
    void settle() {
        for (int round = 0; round < 4; ++round) {
            if (linearization::SingleChannelLinearizationModel* model = controller->model()) model->waitUntilIdle();
            QApplication::processEvents();
        }
    }
    const std::vector<documents::CIELab>& raw() const { return *controller->model()->inputs().rawMeasurements; }
    QString dMax() const { return controller->form().dMaxLabel->text(); }

    testing_support::IsolatedHome home;
    HookedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    QPointer<shell::ControllerWindow> window;
    linearization_window::v3LinearizationViewController* controller = nullptr;
};

// The running application as far as its windows see it: the main window with the main menu, the delegate's
// launch finished, the linearization scene registered and every window built with the application's menus.
struct RunningApplication {
    RunningApplication() {
        auto services = testing_support::quietLaunchServices();
        delegate = std::make_unique<shell::AppDelegate>(services);
        main.reset(shell::createMainWindow());
        shell::buildMainMenu(main->menuBar(), *delegate);
        delegate->setMainMenu(main->menuBar());
        delegate->finishLaunching();
        linearization_window::LinearizationScenes::registerScenes();
        shell::ControllerWindow::setMenuBarBuilder([this](QMenuBar* bar) { delegate->buildWindowMenuBar(bar); });
        main->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    }
    ~RunningApplication() {
        // A window may take others with it (its panels), so each is looked at only while it still exists.
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* window : shell::ShellWindows::applicationWindows()) windows.emplace_back(window);
        for (const QPointer<QWidget>& window : windows)
            if (window && dynamic_cast<shell::ControllerWindow*>(window.data())) delete window.data();
        main.reset();
        shell::ControllerWindow::setMenuBarBuilder({});
        linearization_window::LinearizationScenes::unregisterScenes();
        shell::FileOpenDestination::resetRegistered();
        shell::ShellMenus::resetAdditions();
        QApplication::processEvents();
    }

    // Window ▸ Linearization of the main window's menus, as the user chooses it: the window it brought forward.
    shell::ControllerWindow* openLinearizationWindow() const {
        QMenu* windowMenu = shell::ShellMenus::topLevelMenu(main->menuBar(), QStringLiteral("Window"));
        EXPECT_NE(windowMenu, nullptr);
        if (!windowMenu) return nullptr;
        emit windowMenu->aboutToShow();
        QAction* item = shell::ShellMenus::itemTitled(windowMenu, QStringLiteral("Linearization"));
        EXPECT_TRUE(item && item->isEnabled());
        if (!item) return nullptr;
        item->trigger();
        for (QWidget* window : shell::ShellWindows::applicationWindows())
            if (dynamic_cast<linearization_window::v3LinearizationViewController*>(
                    shell::ShellWindows::contentViewController(window)))
                return static_cast<shell::ControllerWindow*>(window);
        return nullptr;
    }

    testing_support::IsolatedHome home;
    std::unique_ptr<shell::AppDelegate> delegate;
    std::unique_ptr<QMainWindow> main;
};

}  // namespace linearization_window_testing
