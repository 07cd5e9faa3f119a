// The trail over the application's own windows: each names the controller it hosts, so breadcrumbs and the
// crash report's "Key window:" line say where the user was.
#include "app/shell/application.h"
#include "app/shell/ui_action_trail.h"
#include "app/shell/view_controllers.h"
#include "shell_test_support.h"
#include "window_test_support.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace shell;

namespace {

using shell_test::ShellHome;

void activate(QWidget* window) {
    QEvent event(QEvent::WindowActivate);
    QApplication::sendEvent(window, &event);
}

// A controller that declares the name it goes by.
class NamedController : public shell::ViewControllerBase {
public:
    std::string title() const override { return "Ink Preview"; }
    std::string typeName() const override { return "InkPreviewController"; }
};

class PlainController : public shell::ViewControllerBase {};

TEST(UIActionTrailWindows, EachWindowIsNamedByTheControllerItHosts) {
    ShellHome home;
    std::vector<std::string> states;
    UIActionTrail trail([&states](const std::string& state) { states.push_back(state); });
    trail.install();

    std::unique_ptr<QMainWindow> main(shell::createMainWindow());
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    window_test::Journal journal;
    // Closing a controller window deletes it; the pointer only serves to close it.
    auto* linearization =
        new shell::ControllerWindow(std::make_unique<window_test::FakeLinearizationController>(journal, "one"));
    linearization->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(linearization));
    const auto before = home.logged("ui").size();

    activate(main.get());
    EXPECT_EQ(trail.keyWindowSummary(), "'Velmora for Digital Negatives' (ViewController)");
    activate(linearization);
    EXPECT_TRUE(states.back().starts_with("Key window: 'Linearization' (FakeLinearizationController)\n"))
        << states.back();
    linearization->close();
    EXPECT_EQ(trail.keyWindowSummary(), "none (closed 'Linearization' (FakeLinearizationController))");

    auto lines = home.logged("ui");
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "window active: 'Velmora for Digital Negatives' (ViewController)",
                         "window active: 'Linearization' (FakeLinearizationController)",
                         "window closed: 'Linearization' (FakeLinearizationController)",
                     }));
}

TEST(UIActionTrailWindows, TheControllerNameComesFromTheControllerNotTheWindowClass) {
    NamedController named;
    PlainController plain;
    window_test::HostWindow declares(&named);
    declares.setWindowTitle("Preview");
    EXPECT_EQ(UIActionTrail::describeWindow(&declares, true), "'Preview' (InkPreviewController)");
    EXPECT_EQ(UIActionTrail::describeWindow(&declares, false), "'Preview'");

    // Without a content controller, the window controller's stands in.
    window_test::HostWindow viaWindowController(nullptr, &plain);
    viaWindowController.setWindowTitle("Library");
    EXPECT_EQ(UIActionTrail::describeWindow(&viaWindowController, true), "'Library' (PlainController)");

    // A hosting window with no controller at all names itself.
    window_test::HostWindow empty(nullptr);
    EXPECT_EQ(UIActionTrail::describeWindow(&empty, true), "'(no title)' (QWidget)");

    // A controller window takes its title from its controller.
    shell::ControllerWindow* window = new shell::ControllerWindow(std::make_unique<NamedController>());
    EXPECT_EQ(UIActionTrail::describeWindow(window, true), "'Ink Preview' (InkPreviewController)");
    delete window;
}

}  // namespace
