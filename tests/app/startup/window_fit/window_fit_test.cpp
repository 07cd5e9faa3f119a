// Every window of the program on a laptop's 1366 × 768 screen, opened as the user opens it (the real menu bar,
// the windows' own buttons, real files): at its opening size and at its minimum size the window lies on the
// screen, its minimum leaves room for a title bar and a panel, and every visible button, label and pop-up lies
// inside the window and is as wide as it asks to be (or elides on purpose, with its whole text as tool tip).
// A screenshot of each window at both sizes is kept with the test artefacts.
#include "app/print_layout/color_management_rules.h"
#include "app/print_layout_window/print_queue_view_controller.h"
#include "app/print_layout_window/sheet_layout_color_management.h"
#include "app/scantarget_window/scan_views.h"
#include "app/shell/app_delegate.h"
#include "app/shell/application.h"
#include "app/shell/linearization_window_interface.h"
#include "app/shell/menu_lookup.h"
#include "app/shell/view_controllers.h"
#include "app/startup/desktop_wiring.h"
#include "platform/imaging/image.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/imaging/image_files.h"
#include "platform/prompter.h"
#include "platform/qt/elided_label.h"
#include "platform/qt/print_panel.h"
#include "platform/qt/window_frame_autosave.h"
#include "platform/settings.h"
#include "shared/target/target_grouping.h"
#include "support/icc_test_profiles.h"
#include "support/modal_dialogs.h"
#include "support/screenshot.h"
#include "support/test_support.h"
#include "support/top_level_windows.h"
#include "keyboard_and_labels.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace target;

namespace {

namespace fs = std::filesystem;

// The laptop: 1366 × 768 with a panel of 60 pixels leaves 708 for a window, its title bar and borders
// included; a window manager's frame takes up to 30 of them.
constexpr int screenWidth = 1366;
constexpr int usableHeight = 708;
constexpr int frameAllowance = 30;

// The print panels are the application's own dialogs; the other panels answer from the script.
class WindowPrompter : public platform::ScriptedPrompter {
public:
    platform::PrintPanelResponse printPanel(const platform::PrintPanelRequest& request) override {
        return qt::runPrintPanel(request, QApplication::activeWindow());
    }
};

void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

QString describe(const QWidget* widget) {
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (const auto* popUp = qobject_cast<const QComboBox*>(widget)) text = popUp->currentText();
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->accessibleName(), text.left(60));
}

bool insideMenuBar(const QWidget* widget) {
    for (const QWidget* up = widget; up; up = up->parentWidget())
        if (qobject_cast<const QMenuBar*>(up)) return true;
    return false;
}

bool isScrolledViewport(const QWidget* widget) {
    const auto* area = widget->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(widget->parentWidget())
                                              : nullptr;
    return area && area->viewport() == widget;
}

// A pop-up that shows a shortened choice by design: its closed width is set by a minimum contents length.
bool elidesOnPurpose(const QComboBox* popUp) {
    return popUp->sizeAdjustPolicy() == QComboBox::AdjustToMinimumContentsLengthWithIcon;
}

// Every visible button, label and pop-up of the window that is cut: lying partly outside a widget it sits in
// (up to the window, or up to a scrolling area, whose content is reached by scrolling), narrower than its size
// hint without eliding on purpose, or lower than its minimum; an elided label without its whole text as tool tip
// and description; a pop-up whose list cuts its items.
std::vector<std::string> cutControls(QWidget* window) {
    std::vector<std::string> problems;
    const auto problem = [&problems](const QWidget* widget, const QString& what) {
        problems.push_back((describe(widget) + QStringLiteral(": ") + what).toStdString());
    };
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->window() != window || insideMenuBar(widget)) continue;
        auto* button = qobject_cast<QAbstractButton*>(widget);
        auto* label = qobject_cast<QLabel*>(widget);
        auto* popUp = qobject_cast<QComboBox*>(widget);
        if (!button && !label && !popUp) continue;
        if (label && label->text().isEmpty()) continue;

        QRect area = widget->geometry();
        for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
            if (isScrolledViewport(parent)) break;
            if (!parent->rect().contains(area)) {
                problem(widget, QStringLiteral("lies outside %1 (%2,%3 %4×%5 in %6×%7)")
                                    .arg(QString::fromLatin1(parent->metaObject()->className()))
                                    .arg(area.x())
                                    .arg(area.y())
                                    .arg(area.width())
                                    .arg(area.height())
                                    .arg(parent->width())
                                    .arg(parent->height()));
                break;
            }
            if (parent == window) break;
            area.translate(parent->pos());
        }

        if (auto* elided = qobject_cast<qt::ElidedLabel*>(widget)) {
            if (elided->isElided() && (elided->toolTip() != elided->text() ||
                                       elided->accessibleDescription() != elided->text()))
                problem(widget, QStringLiteral("elided without its whole text as tool tip and description"));
            continue;
        }
        if (label && label->wordWrap()) continue;
        // A symbol button (an icon, or a one-character title in its place) is named by its tool tip.
        if (button && (button->text().isEmpty() || button->text().size() == 1) && !button->toolTip().isEmpty() &&
            !button->accessibleName().isEmpty())
            continue;
        const QSize hint = widget->sizeHint();
        const bool onPurpose = popUp && elidesOnPurpose(popUp);
        if (widget->width() < hint.width() && !onPurpose)
            problem(widget, QStringLiteral("%1 wide, asks for %2").arg(widget->width()).arg(hint.width()));
        if (widget->height() < widget->minimumSizeHint().height())
            problem(widget, QStringLiteral("%1 high, needs %2").arg(widget->height()).arg(widget->minimumSizeHint().height()));
        if (popUp && popUp->isEnabled() && popUp->count() > 0) {
            popUp->showPopup();
            QAbstractItemView* list = popUp->view();
            const int needed = list->sizeHintForColumn(popUp->modelColumn());
            if (list->viewport()->width() < needed)
                problem(widget, QStringLiteral("its list is %1 wide, its items %2").arg(list->viewport()->width()).arg(needed));
            popUp->hidePopup();
        }
    }
    return problems;
}

QSize minimumOf(const QWidget* window) {
    return window->minimumSize().expandedTo(window->minimumSizeHint());
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "\n  " + line;
    return text;
}

// The checks every window passes, at its opening size and at its minimum size; a screenshot of each.
void checkWindow(QWidget* window, const std::string& name) {
    SCOPED_TRACE(name);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle();
    const QRect available = window->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << name << " opens at " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "×" << window->frameGeometry().height();
    EXPECT_EQ(joined(cutControls(window)), "") << name << " at its opening size";
    testing_support::keepScreenshot(*window, "window-fit-" + name + "-opening");

    const QSize opening = window->size();
    const QSize minimum = minimumOf(window);
    EXPECT_LE(minimum.width(), screenWidth) << name;
    EXPECT_LE(minimum.height() + frameAllowance, usableHeight) << name << " minimum " << minimum.width() << "×"
                                                              << minimum.height();
    window->resize(minimum);
    settle();
    EXPECT_EQ(window->size(), minimum) << name;
    EXPECT_EQ(joined(cutControls(window)), "") << name << " at its minimum size";
    testing_support::keepScreenshot(*window, "window-fit-" + name + "-minimum");
    window->resize(opening);
    settle();
}

std::set<QWidget*> shownWindows() {
    std::set<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip)
            shown.insert(widget);
    return shown;
}

// The window that the action shows (a new one, or the one it brings forward).
QWidget* windowShownBy(const std::function<void()>& action) {
    const std::set<QWidget*> before = shownWindows();
    action();
    QWidget* made = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* window : shownWindows())
                if (!before.count(window)) made = window;
            return made != nullptr;
        },
        3000);
    settle();
    return made ? made : QApplication::activeWindow();
}

template <typename T = QAbstractButton>
T* control(QWidget* window, const QString& accessibleName) {
    for (T* found : window->findChildren<T*>())
        if (found->accessibleName() == accessibleName && found->isVisible()) return found;
    return nullptr;
}

// Chooses the item as the user does: the pop-up shows it and reports the choice.
void choose(QComboBox* popUp, int index) {
    ASSERT_NE(popUp, nullptr);
    popUp->setCurrentIndex(index);
    emit popUp->activated(index);
    settle();
}

fs::path writeImage(const fs::path& file, int width, int height, imaging::PixelFormat format,
                    imaging::ColorTag tag = {}) {
    auto image = imaging::Image::create(width, height, format, std::move(tag));
    EXPECT_TRUE(image.ok());
    const int channels = format.channels();
    const int bytes = format.bytesPerSample();
    for (int y = 0; y < height; ++y) {
        auto* row = image->row(y);
        for (int x = 0; x < width * channels; ++x) {
            const auto value = static_cast<std::uint8_t>((x * 7 + y * 3) % 251);
            for (int b = 0; b < bytes; ++b) row[x * bytes + b] = value;
        }
    }
    image->setResolution(imaging::Resolution{300, 300});
    EXPECT_TRUE(imaging::writeTIFF(file, *image)) << file;
    return file;
}

// The application as it runs: the delegate's launch with the start-up wiring, the main window with the real
// menu bar, every document window carrying the same menus. Nothing reaches outside the test's home.
class Application {
public:
    Application() : scoped_(prompter) {
        auto services = shell::AppDelegate::LaunchServices::standard();
        services.startCrashReporting = {};
        services.processPendingReport = {};
        services.offerLightroomPlugin = {};
        services.seedTestCharts = {};
        services.makeUpdater = {};
        const shell::ApplicationWiring desktop = wiring_.applicationWiring();
        services.domainFactory = desktop.domainFactory;
        services.configureStore = desktop.configureStore;
        services.configurePrintQueueWorker = desktop.configurePrintQueueWorker;
        services.installPrintQueue = desktop.installPrintQueue;
        disconnect_ = desktop.disconnect;
        delegate = std::make_unique<shell::AppDelegate>(std::move(services));
        if (desktop.connect) desktop.connect(*delegate);
        main = shell::createMainWindow();
        shell::buildMainMenu(main->menuBar(), *delegate);
        delegate->setMainMenu(main->menuBar());
        shell::ControllerWindow::setMenuBarBuilder(
            [menus = delegate.get()](QMenuBar* bar) { menus->buildWindowMenuBar(bar); });
        delegate->prepareLaunch();
        installTargetGrouping();
        main->show();
        delegate->finishLaunching();
        settle();
    }

    ~Application() {
        std::vector<QPointer<QWidget>> remaining;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (!widget->parentWidget() && widget != main) remaining.emplace_back(widget);
        for (const auto& widget : remaining) delete widget.data();
        delete main.data();
        shell::ControllerWindow::setMenuBarBuilder({});
        if (disconnect_) disconnect_();
        delegate.reset();
    }

    // Chooses the item of the main window's menu, as the user does: the menu is shown (its items validated),
    // then the item.
    void chooseMenuItem(const char* menuTitle, const QString& itemTitle) {
        QMenu* menu = shell::ShellMenus::topLevelMenu(main->menuBar(), QString::fromUtf8(menuTitle));
        ASSERT_NE(menu, nullptr) << menuTitle;
        emit menu->aboutToShow();
        QAction* item = shell::ShellMenus::itemTitled(menu, itemTitle);
        ASSERT_NE(item, nullptr) << itemTitle.toStdString();
        ASSERT_TRUE(item->isEnabled()) << itemTitle.toStdString();
        item->trigger();
        settle();
    }

    QWidget* openFromMenu(const char* menuTitle, const QString& itemTitle) {
        return windowShownBy([&] { chooseMenuItem(menuTitle, itemTitle); });
    }

    QWidget* openFile(const fs::path& file) {
        prompter.pushOpenPanelResult({file});
        return windowShownBy([&] { chooseMenuItem("File", QStringLiteral("Open\u2026")); });
    }

    testing_support::IsolatedHome home;
    WindowPrompter prompter;
    std::unique_ptr<shell::AppDelegate> delegate;
    QPointer<QMainWindow> main;

private:
    platform::ScopedPrompter scoped_;
    startup::DesktopWiring wiring_;
    std::function<void()> disconnect_;
};

class WindowFit : public ::testing::Test {
public:  // the window list below opens windows through the application
    static void SetUpTestSuite() {
        files_ = std::make_unique<platform::TemporaryDirectory>("window-fit");
        application_ = std::make_unique<Application>();
        installPrinterProfiles();
    }
    static void TearDownTestSuite() {
        application_.reset();
        platform::Roots::reset();
        print_layout_window::resetSharedInstalledPrinterProfilesForTesting();
        files_.reset();
    }
    void TearDown() override {
        // Each test starts with the main window alone.
        std::vector<QPointer<QWidget>> others;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (!widget->parentWidget() && widget != application_->main.data()) others.emplace_back(widget);
        for (const auto& widget : others) delete widget.data();
        settle();
    }

    static Application& app() { return *application_; }

    // More printer profiles than the colour pop-up lists, so it offers the picker.
    static void installPrinterProfiles() {
        const fs::path icc = folder() / "icc";
        fs::create_directories(icc);
        for (int i = 1; i <= 24; ++i) {
            cmsHPROFILE profile = cmsCreate_sRGBProfile();
            cmsSetDeviceClass(profile, cmsSigOutputClass);
            const std::vector<std::uint8_t> bytes = testing_support::iccBytes(profile);
            std::ofstream(icc / ("Studio Printer Paper " + std::to_string(i) + ".icc"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        platform::RootPaths roots = platform::RootPaths::defaults();
        roots.iccProfileFolders = {icc};
        platform::Roots::set(roots);
        print_layout_window::resetSharedInstalledPrinterProfilesForTesting();
    }
    static fs::path folder() { return files_->path(); }

    static QWidget* openPrintLayoutWithImages() {
        QWidget* window = app().openFromMenu("Window", QStringLiteral("Print Layout\u2026"));
        if (!window) return nullptr;
        const fs::path deep = writeImage(folder() / "deep.tif", 600, 400, imaging::PixelFormat::rgb16());
        const fs::path tagged =
            writeImage(folder() / "tagged.tif", 400, 600, imaging::PixelFormat::rgb8(), imaging::ColorTag::sRGB());
        app().prompter.pushOpenPanelResult({deep, tagged});
        if (QAbstractButton* add = control(window, QStringLiteral("Add Images\u2026"))) add->click();
        auto* images = control<QTableView>(window, QStringLiteral("Images"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return images && images->model() && images->model()->rowCount() >= 2; }, 10000));
        settle();
        return window;
    }

    static QWidget* openReaderWithScan(const fs::path& scan) {
        QWidget* window = app().openFromMenu("Window", QStringLiteral("Scanned Target Reader\u2026"));
        if (!window) return nullptr;
        app().prompter.pushOpenPanelResult({scan});
        if (QAbstractButton* open = control(window, QStringLiteral("Open Image\u2026"))) open->click();
        auto* view = window->findChild<scantarget_window::ScanImageView*>();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view && view->hasImage(); }, 10000));
        settle();
        return window;
    }

    static inline std::unique_ptr<platform::TemporaryDirectory> files_;
    static inline std::unique_ptr<Application> application_;
};

// ---- every window

// Every window of the program, each opened as the user opens it, in an order where each one's opener is open.
struct WindowCase {
    const char* name;
    std::function<QWidget*()> open;
};
struct OpenedWindows {
    QPointer<QWidget> linearization;
    QPointer<QWidget> printLayout;
};
std::vector<WindowCase> everyWindow(OpenedWindows& opened) {
    const fs::path wedge = testing_support::fixture("app/linearization/argyll/gray_wedge.ti3");
    const fs::path scan = testing_support::fixture("fuzz/jpeg_reader_fuzzer/rgb.jpg");
    const auto fromLinearization = [&opened](const char* button) {
        return [&opened, button]() -> QWidget* {
            QAbstractButton* found = opened.linearization ? control(opened.linearization, QString::fromUtf8(button))
                                                          : nullptr;
            EXPECT_NE(found, nullptr) << button;
            return found ? windowShownBy([found] { found->click(); }) : nullptr;
        };
    };
    return {
        {"main", [] { return static_cast<QWidget*>(WindowFit::app().main.data()); }},
        {"linearization",
         [&opened, wedge] {
             opened.linearization = WindowFit::app().openFile(wedge);
             return opened.linearization.data();
         }},
        {"measured-patch-grid", fromLinearization("Show measured patches")},
        {"ink-samples", fromLinearization("Show ink samples")},
        {"manual-curve", fromLinearization("Draw a manual curve")},
        {"image-preview", fromLinearization("Preview an image with the correction")},
        {"digital-negative", fromLinearization("Make a digital negative with the correction")},
        {"print-layout",
         [&opened] {
             opened.printLayout = WindowFit::openPrintLayoutWithImages();
             return opened.printLayout.data();
         }},
        {"image-editor",
         [&opened]() -> QWidget* {
             QAbstractButton* edit =
                 opened.printLayout ? control(opened.printLayout, QStringLiteral("Edit Image")) : nullptr;
             EXPECT_NE(edit, nullptr);
             return edit ? windowShownBy([edit] { edit->click(); }) : nullptr;
         }},
        {"icc-profile-picker",
         [&opened]() -> QWidget* {
             auto* colour = opened.printLayout
                                ? control<QComboBox>(opened.printLayout, QStringLiteral("Color Management"))
                                : nullptr;
             EXPECT_NE(colour, nullptr);
             if (!colour) return nullptr;
             const int search =
                 colour->findData(print_layout::searchAllProfilesTag, print_layout_window::ColorPopUpRoles::tag);
             EXPECT_GE(search, 0);
             return windowShownBy([&] { choose(colour, search); });
         }},
        {"print-queue", [] { return WindowFit::app().openFromMenu("Window", QStringLiteral("Print Queue\u2026")); }},
        {"scanned-target-reader", [scan] { return WindowFit::openReaderWithScan(scan); }},
        {"profile-library",
         [] { return WindowFit::app().openFromMenu("Window", QStringLiteral("Profile Library\u2026")); }},
    };
}

TEST_F(WindowFit, EveryWindowFitsTheScreenAtItsOpeningAndMinimumSizes) {
    OpenedWindows opened;
    QPointer<QWidget>& printLayout = opened.printLayout;
    for (const WindowCase& c : everyWindow(opened)) {
        QWidget* window = c.open();
        checkWindow(window, c.name);
    }

    // The print panels run modally over the print layout window: checked while they are up.
    for (const auto& [name, open] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"print-panel",
              [&] {
                  if (QAbstractButton* settings = control(printLayout, QStringLiteral("Print Settings\u2026")))
                      settings->click();
              }},
             {"page-setup-panel",
              [&] {
                  auto* paper = control<QComboBox>(printLayout, QStringLiteral("Paper"));
                  if (paper && paper->count() > 0) choose(paper, paper->count() - 1);
              }},
         }) {
        ASSERT_TRUE(printLayout);
        bool seen = false;
        testing_support::whenModal([&seen, name = name](QWidget* modal) {
            seen = true;
            checkWindow(modal, name);
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        open();
        EXPECT_TRUE(seen) << name;
    }
}

// ---- the keyboard and the screen reader

// Every window, the print panels among them: Tab and Shift-Tab cycle through its controls, only the window is
// announced as a window, and its pop-ups, fields and sliders are announced by their own labels. A window whose
// every control is disabled leaves Tab nowhere to go, and says so by keeping the focus off them.
TEST_F(WindowFit, EveryWindowIsWorkedFromTheKeyboardAndNamedForAScreenReader) {
    namespace kl = keyboard_and_labels;
    const auto check = [](QWidget* window, const std::string& name) {
        SCOPED_TRACE(name);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        settle();
        const std::size_t cycle = kl::checkTabCycle(window, name);
        QAccessibleInterface* root = kl::iface(window);
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->role() == QAccessible::Window || root->role() == QAccessible::Dialog) << int(root->role());
        EXPECT_EQ(joined(kl::nestedWindows(root)), "") << "announced as windows inside the window";
        const kl::LabelCount labels = kl::checkLabels(window, name);
        std::printf("%s: Tab cycle of %zu controls; %d of %d pop-ups, fields and sliders announced by their own "
                    "label\n",
                    name.c_str(), cycle, labels.labelled, labels.controls);
    };
    OpenedWindows opened;
    QPointer<QWidget> last;
    for (const WindowCase& c : everyWindow(opened)) {
        last = c.open();
        check(last, c.name);
    }
    for (const auto& [name, open] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"print-panel",
              [&] {
                  if (QAbstractButton* settings = control(opened.printLayout, QStringLiteral("Print Settings\u2026")))
                      settings->click();
              }},
             {"page-setup-panel",
              [&] {
                  auto* paper = control<QComboBox>(opened.printLayout, QStringLiteral("Paper"));
                  if (paper && paper->count() > 0) choose(paper, paper->count() - 1);
              }},
         }) {
        ASSERT_TRUE(opened.printLayout);
        bool seen = false;
        testing_support::whenModal([&seen, &check, name = name](QWidget* modal) {
            seen = true;
            check(modal, name);
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        open();
        EXPECT_TRUE(seen) << name;
    }

    // A screen reader's press on a button that opens a modal panel is answered before the panel opens; the panel
    // follows from the event loop (and is closed here as the user closes it).
    {
        QAbstractButton* settings = control(opened.printLayout, QStringLiteral("Print Settings\u2026"));
        ASSERT_NE(settings, nullptr);
        bool closed = false;
        QAccessibleActionInterface* press = kl::iface(settings)->actionInterface();
        ASSERT_NE(press, nullptr);
        // The profile picker, opened above over the print layout, closes first.
        for (int i = 0; i < 3 && QApplication::activeModalWidget(); ++i)
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000))
            << kl::describeControl(QApplication::activeModalWidget()).toStdString();
        press->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the press waited for the panel";
        testing_support::whenModal([&closed](QWidget* modal) {
            QTest::keyClick(modal, Qt::Key_Escape);
            closed = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&closed] { return closed; }, 5000));
    }

    // Every control disabled: Tab lands on none of them.
    ASSERT_TRUE(last);
    ASSERT_TRUE(kl::activate(last));
    const std::vector<QWidget*> stops = kl::tabStops(last);
    for (QWidget* stop : stops) stop->setEnabled(false);
    EXPECT_TRUE(kl::tabStops(last).empty());
    for (int press = 0; press < 3; ++press) {
        QTest::keyClick(last, Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(std::find(stops.begin(), stops.end(), focused) == stops.end())
            << kl::describeControl(focused).toStdString();
    }
    for (QWidget* stop : stops) stop->setEnabled(true);
}

// ---- the print layout window

TEST_F(WindowFit, ThePrintLayoutWindowOpensAtItsContentSizeAndNoTextChangesItsMinimum) {
    QWidget* window = openPrintLayoutWithImages();
    ASSERT_NE(window, nullptr);
    // Its content size of 1000 × 760, as tall as the screen beside the panel holds.
    const QSize opening = window->size();
    EXPECT_EQ(opening.width(), 1000);
    EXPECT_LE(opening.height(), 760);
    EXPECT_GE(opening.height(), usableHeight - frameAllowance);
    const QSize minimum = minimumOf(window);

    auto* status = control<qt::ElidedLabel>(window, QStringLiteral("Status"));
    ASSERT_NE(status, nullptr);
    const QString longest = QString(2000, QLatin1Char('x')).replace(0, 11, QStringLiteral("Two images "));
    status->setText(longest);
    settle();
    EXPECT_EQ(minimumOf(window), minimum);
    EXPECT_EQ(window->size(), opening);
    EXPECT_TRUE(status->isElided());
    EXPECT_EQ(status->toolTip(), longest);
    EXPECT_EQ(status->accessibleDescription(), longest);
    EXPECT_LE(status->sizeHint().height(), 2 * status->fontMetrics().height()) << "one line";

    // At the minimum size the buttons of the output row are still inside the window, and the sheet view gave
    // up its room first.
    window->resize(minimum);
    settle();
    for (const char* name : {"Save Sheet\u2026", "Add to Queue\u2026", "Print\u2026", "Print Settings\u2026"}) {
        QAbstractButton* button = control(window, QString::fromUtf8(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(window->rect().contains(QRect(button->mapTo(window, QPoint()), button->size()))) << name;
    }
    EXPECT_EQ(joined(cutControls(window)), "");
}

TEST_F(WindowFit, ASavedFrameLargerThanTheScreenOrOffItComesBackOntoTheScreen) {
    const std::string key = qt::windowFrameKey("PellorPrintLayoutWindow");
    const QRect available = app().main->screen()->availableGeometry();
    const platform::Json frames[] = {
        {{"x", -300}, {"y", -200}, {"width", 2560}, {"height", 1440}},  // a larger screen's frame
        {{"x", 4000}, {"y", 3000}, {"width", 1100}, {"height", 700}},   // a screen that is gone
    };
    for (const platform::Json& frame : frames) {
        platform::Settings::standard().set(key, frame);
        QWidget* window = app().openFromMenu("Window", QStringLiteral("Print Layout\u2026"));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(available.contains(window->frameGeometry()))
            << frame.dump() << " → " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width() << "×" << window->frameGeometry().height();
        EXPECT_GE(window->width(), minimumOf(window).width());
        window->close();
        delete window;
        settle();
    }
}

// ---- the linearization window

TEST_F(WindowFit, TheLinearizationWindowHasOneSizeWhicheverRoadOpenedIt) {
    QWidget* fromMenu = app().openFromMenu("Window", QStringLiteral("Linearization"));
    ASSERT_NE(fromMenu, nullptr);
    const QSize size = fromMenu->size();
    const QSize minimum = minimumOf(fromMenu);
    EXPECT_EQ(size, QSize(shell::LinearizationWindowInterface::windowWidth,
                          shell::LinearizationWindowInterface::windowHeight));
    delete fromMenu;
    settle();

    // File ▸ Open…, then a second file into the same window.
    QWidget* fromFile = app().openFile(testing_support::fixture("app/linearization/argyll/gray_wedge.ti3"));
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->size(), size);
    EXPECT_EQ(minimumOf(fromFile), minimum);
    QWidget* again = app().openFile(testing_support::fixture("app/linearization/argyll/gray_wedge_twice.ti3"));
    EXPECT_EQ(again, fromFile) << "one linearization window";
    EXPECT_EQ(fromFile->size(), size);
    delete fromFile;
    settle();

    // A launch argument.
    QWidget* launched = windowShownBy(
        [] { app().delegate->openFiles({testing_support::fixture("app/linearization/argyll/gray_wedge.ti3")}); });
    ASSERT_NE(launched, nullptr);
    EXPECT_EQ(launched->size(), size);
    EXPECT_EQ(minimumOf(launched), minimum);

    // The graphs draw their axis numbers whole.
    launched->resize(minimum);
    settle();
    for (QChartView* graph : launched->findChildren<QChartView*>())
        for (QAbstractAxis* axis : graph->chart()->axes()) EXPECT_FALSE(axis->truncateLabels());
}

// ---- the scanned-target reader

TEST_F(WindowFit, TheReaderScrollsItsSideColumnAndKeepsItsPictureWhereItIs) {
    QWidget* window = openReaderWithScan(testing_support::fixture("fuzz/jpeg_reader_fuzzer/rgb.jpg"));
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<scantarget_window::ScanImageView*>();
    auto* modes = window->findChild<QComboBox*>(QStringLiteral("sampleModePopUp"));
    auto* side = window->findChild<QScrollArea*>(QStringLiteral("sideColumn"));
    ASSERT_TRUE(view && modes && side);
    window->resize(minimumOf(window));
    settle();
    const QRect picture(view->mapTo(window, QPoint()), view->size());

    // Every mode: the same picture rectangle, a minimum that fits, the side column scrolling what it cannot show.
    for (int mode : {1, 2, 0, 2}) {
        if (mode == 2) app().prompter.pushAlertResponse(platform::AlertResponse(0, false, {"21", "1"}));
        choose(modes, mode);
        EXPECT_EQ(QRect(view->mapTo(window, QPoint()), view->size()), picture) << "mode " << mode;
        EXPECT_LE(minimumOf(window).height() + frameAllowance, usableHeight) << "mode " << mode;
        if (side->widget()->minimumSizeHint().height() > side->viewport()->height()) {
            EXPECT_GT(side->verticalScrollBar()->maximum(), 0) << "mode " << mode;
        }
    }

    // Turned, the picture's calibration buttons show whole.
    QAbstractButton* rotate = control(window, QStringLiteral("Rotate Clockwise"));
    ASSERT_NE(rotate, nullptr);
    rotate->click();
    settle();
    QAbstractButton* saveScan = control(window, QStringLiteral("Save Corrected Scan\u2026"));
    ASSERT_NE(saveScan, nullptr);
    EXPECT_GE(saveScan->width(), saveScan->sizeHint().width());
    EXPECT_EQ(joined(cutControls(window)), "");
}

TEST_F(WindowFit, AVeryTallScanAndAOnePixelImageLeaveTheReaderAsItWas) {
    const fs::path tall = writeImage(folder() / "tall.tif", 100, 5000, imaging::PixelFormat::rgb8());
    const fs::path dot = writeImage(folder() / "dot.tif", 1, 1, imaging::PixelFormat::rgb8());
    QWidget* window = openReaderWithScan(tall);
    ASSERT_NE(window, nullptr);
    const QSize size = window->size();
    const QSize minimum = minimumOf(window);
    auto* view = window->findChild<scantarget_window::ScanImageView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_LE(window->frameGeometry().height(), window->screen()->availableGeometry().height());

    app().prompter.pushOpenPanelResult({dot});
    control(window, QStringLiteral("Open Image\u2026"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->image() && view->image()->width() == 1; }, 10000));
    settle();
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(minimumOf(window), minimum);
    checkWindow(window, "scanned-target-reader-one-pixel");
}

// ---- the print queue

TEST_F(WindowFit, ThePrintQueueKeepsItsThumbnailColumnWideAfterEveryReload) {
    QWidget* window = app().openFromMenu("Window", QStringLiteral("Print Queue\u2026"));
    ASSERT_NE(window, nullptr);
    auto* table = window->findChild<QTableView*>(QStringLiteral("queueTableView"));
    ASSERT_NE(table, nullptr);
    auto* model = qobject_cast<print_layout_window::PrintQueueTableModel*>(table->model());
    ASSERT_NE(model, nullptr);
    model->setJobs({});
    settle();
    EXPECT_GE(table->columnWidth(0), print_layout_window::PrintQueueTableModel::thumbnailWidth);
}

}  // namespace
