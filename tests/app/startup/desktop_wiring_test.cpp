// The start-up wiring between the shell and the folders above it, with the real delegate and the real RIP
// domain: the domain factory the delegate installs, the measurement router and recent-documents list the
// intake calls, the curve-file code's desktop requests, the CxF reader's spectral conversion, the linearization
// window's scene and the print layout window; and that disconnecting puts back what was there before.
#include "app/startup/desktop_wiring.h"

#include "../curvefiles/print_layout_fakes.h"
#include "app/curvefiles/chrome_profile_save_flow.h"
#include "app/curvefiles/curve_files_workspace.h"
#include "app/print_layout_window/sheet_layout_view_controller.h"
#include "app/library/ink_components.h"
#include "app/library_window/profile_library_window.h"
#include "app/library_window/qt_pellor_rip_save_panel.h"
#include "shared/measurement/cmxf_measurement_file.h"
#include "app/linearization/measurement_window_router.h"
#include "app/base/recent_documents.h"
#include "app/linearization_window/linearization_window.h"
#include "app/shell/app_delegate.h"
#include "app/shell/file_open_destination.h"
#include "app/shell/linearization_window_interface.h"
#include "app/shell/view_controllers.h"
#include "app/base/workspace.h"
#include "support/test_support.h"
#include "support/top_level_windows.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace base;
using namespace documents;
using namespace linearization;
using namespace measurement;

namespace fs = std::filesystem;

namespace {

using Journal = std::vector<std::string>;

class FakeLinearization : public shell::LinearizationWindowInterface {
public:
    explicit FakeLinearization(Journal& journal) : journal_(journal) {}
    bool openExternalFile(const fs::path& url) override {
        journal_.push_back("open " + url.filename().string());
        return true;
    }
    bool offerCalibrationTargetReading(const std::shared_ptr<MeasurementFile>&) override {
        journal_.push_back("offerCalibrationTargetReading");
        return false;
    }
    void loadMeasurements(const std::shared_ptr<MeasurementFile>&) override { journal_.push_back("loadMeasurements"); }
    void offerGroupingWithoutDeviceValues(const std::shared_ptr<MeasurementFile>&) override {
        journal_.push_back("offerGroupingWithoutDeviceValues");
    }

private:
    Journal& journal_;
};

// A print layout window that only the shell knows: it has no RIP side.
class ShellOnlyPrintLayout : public base::SheetLayoutShellInterface {
public:
    bool openExternalFile(const fs::path&) override { return true; }
    base::SheetView* sheetView() override { return nullptr; }
};

class RecordingWorkspace : public base::Workspace {
public:
    bool activateFileViewerSelecting(const std::vector<fs::path>& items) override {
        for (const auto& item : items) calls.push_back("reveal " + item.string());
        return true;
    }
    bool open(const fs::path& item) override {
        calls.push_back("open " + item.string());
        return true;
    }
    Journal calls;
};

class OtherRouter : public MeasurementWindowRouter {
public:
    void openInLinearizationWindow(std::shared_ptr<MeasurementFile>) override {}
};

class OtherRecentDocuments : public RecentDocuments {
public:
    void noteNewRecentDocument(const fs::path&) override {}
};

CIELab otherConversion(const std::vector<double>&, int) {
    return {};
}

void deleteWindows() { testing_support::deleteTopLevelWindows(); }

// A measurement the wiring only passes along.
std::shared_ptr<MeasurementFile> opaqueMeasurement() {
    static int token = 0;
    return std::shared_ptr<MeasurementFile>(std::make_shared<int>(0), reinterpret_cast<MeasurementFile*>(&token));
}

TEST(DesktopWiring, TheInstalledFactoryGivesEveryRipWindowItsDomain) {
    testing_support::IsolatedHome home;
    startup::DesktopWiring wiring;
    shell::AppDelegate::LaunchServices services;
    services.domainFactory = wiring.applicationWiring().domainFactory;
    shell::AppDelegate delegate(std::move(services));
    // An earlier factory is replaced.
    base::SheetLayoutShellInterface::setDomainFactory([](base::SheetLayoutShellInterface&) { return nullptr; });
    delegate.finishLaunching();

    curvefiles_test::FakeController window;
    print_layout::SheetLayoutVLMDomain* domain = window.vlmDomain();
    ASSERT_NE(domain, nullptr);
    EXPECT_EQ(&domain->controller(), &window);
    EXPECT_EQ(window.vlmDomain(), domain);  // made once
    EXPECT_EQ(domain->qtrProfileName, print_layout::SheetLayoutVLMDomain::defaultQuadProfileName);

    ShellOnlyPrintLayout shellOnly;
    EXPECT_EQ(shellOnly.domain(), nullptr);

    base::SheetLayoutShellInterface::setDomainFactory({});
    shell::FileOpenDestination::resetRegistered();
    deleteWindows();
}

TEST(DesktopWiring, ConnectsTheIntakeAndTheCurveFilesToTheShellAndDisconnectsAgain) {
    testing_support::IsolatedHome home;
    OtherRouter otherRouter;
    OtherRecentDocuments otherRecent;
    MeasurementWindowRouter::setCurrent(&otherRouter);
    RecentDocuments::setCurrent(&otherRecent);
    const auto conversionBefore = CMXFMeasurementFile::setSpectralConversion(otherConversion);
    RecordingWorkspace workspace;
    base::ScopedWorkspace scopedWorkspace(workspace);

    Journal journal;
    shell::AppDelegate delegate(shell::AppDelegate::LaunchServices{});
    {
        startup::DesktopWiring wiring;
        wiring.applicationWiring().connect(delegate);

        // The linearization window's scene makes the real window's controller, under both of its names.
        const auto initial =
            shell::Storyboards::instantiateInitialController(shell::LinearizationWindowInterface::storyboardName);
        const auto named =
            shell::Storyboards::instantiateController(shell::LinearizationWindowInterface::storyboardName,
                                                      shell::LinearizationWindowInterface::storyboardIdentifier);
        EXPECT_NE(dynamic_cast<linearization_window::v3LinearizationViewController*>(initial.get()), nullptr);
        EXPECT_NE(dynamic_cast<linearization_window::v3LinearizationViewController*>(named.get()), nullptr);
        shell::Storyboards::setInitialController(shell::LinearizationWindowInterface::storyboardName,
                                                 [&journal] { return std::make_unique<FakeLinearization>(journal); });

        // A measurement read by the intake reaches a linearization window of the delegate's.
        ASSERT_NE(MeasurementWindowRouter::current(), nullptr);
        MeasurementWindowRouter::current()->openInLinearizationWindow(opaqueMeasurement());
        EXPECT_EQ(journal,
                  (Journal{"offerCalibrationTargetReading", "loadMeasurements", "offerGroupingWithoutDeviceValues"}));

        // A file noted anywhere enters the delegate's recent documents.
        const fs::path saved = home.home() / "curve.quad";
        RecentDocuments::note(saved);
        EXPECT_EQ(delegate.dc().recentDocumentURLs(), std::vector<fs::path>{saved});

        // The curve-file code's desktop requests go to the shell's workspace.
        EXPECT_TRUE(curvefiles::Workspace::shared().openFolder(home.home()));
        EXPECT_TRUE(curvefiles::Workspace::shared().openURL("https://example.org/help"));
        curvefiles::Workspace::shared().revealFile(saved);
        EXPECT_EQ(workspace.calls, (Journal{"open " + home.home().string(), "open https://example.org/help",
                                            "reveal " + saved.string()}));

        // Chrome profiles saved for the RIP get the Qt file dialog with the queue and head options.
        EXPECT_NE(dynamic_cast<library_window::QtPellorRIPSavePanel*>(&curvefiles::PellorRIPSavePanel::current()),
                  nullptr);

        // The library scene makes the profile library window's controller; ink components are saved by the
        // library's manager.
        const auto libraryController =
            shell::Storyboards::instantiateInitialController(shell::ProfileLibraryShellInterface::storyboardName);
        EXPECT_NE(dynamic_cast<library_window::ProfileLibraryViewController*>(libraryController.get()), nullptr);
        EXPECT_NE(dynamic_cast<library::VLMInkComponentSaveManager*>(
                      curvefiles::InkComponentSaveManager::make(curvefiles::QuadDataFile(), {}).get()),
                  nullptr);

        // CxF spectra become Lab: a perfect reflector is paper white.
        const auto conversion = CMXFMeasurementFile::spectralConversion();
        ASSERT_NE(conversion, nullptr);
        const CIELab white = conversion(std::vector<double>(36, 1.0), 380);
        EXPECT_NEAR(white.L, 100.0, 0.01);
        EXPECT_NEAR(white.a, 0.0, 0.5);
        EXPECT_NEAR(white.b, 0.0, 0.5);

        // Connecting again replaces the first connection and still restores what was there before it.
        wiring.connect(delegate);
        wiring.disconnect();
        EXPECT_EQ(MeasurementWindowRouter::current(), &otherRouter);
        EXPECT_EQ(RecentDocuments::current(), &otherRecent);
        EXPECT_EQ(CMXFMeasurementFile::spectralConversion(), &otherConversion);

        wiring.connect(delegate);
    }  // the wiring's end disconnects as well
    EXPECT_EQ(shell::Storyboards::instantiateInitialController(shell::LinearizationWindowInterface::storyboardName),
              nullptr);
    EXPECT_EQ(shell::Storyboards::instantiateController(shell::LinearizationWindowInterface::storyboardName,
                                                        shell::LinearizationWindowInterface::storyboardIdentifier),
              nullptr);
    EXPECT_EQ(MeasurementWindowRouter::current(), &otherRouter);
    EXPECT_EQ(RecentDocuments::current(), &otherRecent);
    EXPECT_EQ(CMXFMeasurementFile::spectralConversion(), &otherConversion);
    EXPECT_EQ(dynamic_cast<library_window::QtPellorRIPSavePanel*>(&curvefiles::PellorRIPSavePanel::current()), nullptr);
    EXPECT_EQ(shell::Storyboards::instantiateInitialController(shell::ProfileLibraryShellInterface::storyboardName),
              nullptr);
    EXPECT_EQ(curvefiles::InkComponentSaveManager::make(curvefiles::QuadDataFile(), {}), nullptr);
    const std::size_t before = workspace.calls.size();
    curvefiles::Workspace::shared().openFolder(home.home());
    EXPECT_EQ(workspace.calls.size(), before);  // no longer the shell's

    CMXFMeasurementFile::setSpectralConversion(conversionBefore);
    RecentDocuments::setCurrent(nullptr);
    MeasurementWindowRouter::setCurrent(nullptr);
    shell::Storyboards::reset();
    deleteWindows();
}

TEST(DesktopWiring, InstallsThePrintLayoutWindowAndRemovesItAgain) {
    testing_support::IsolatedHome home;
    shell::AppDelegate delegate(shell::AppDelegate::LaunchServices{});
    {
        startup::DesktopWiring wiring;
        wiring.applicationWiring().connect(delegate);
        // The scene makes the window's controller; showing the window twice gives one window.
        const auto made = shell::Storyboards::instantiateController(
            print_layout_window::SheetLayoutViewController::storyboardName,
            print_layout_window::SheetLayoutViewController::storyboardIdentifier);
        EXPECT_NE(dynamic_cast<print_layout_window::SheetLayoutViewController*>(made.get()), nullptr);
        base::SheetLayoutShellInterface* shown = base::SheetLayoutShellInterface::showPrintLayoutWindow();
        ASSERT_NE(dynamic_cast<print_layout_window::SheetLayoutViewController*>(shown), nullptr);
        EXPECT_EQ(base::SheetLayoutShellInterface::showPrintLayoutWindow(), shown);
        EXPECT_NE(shown->sheetView(), nullptr);
        wiring.disconnect();
        EXPECT_EQ(base::SheetLayoutShellInterface::showPrintLayoutWindow(), nullptr);
        EXPECT_EQ(shell::Storyboards::instantiateController(
                      print_layout_window::SheetLayoutViewController::storyboardName,
                      print_layout_window::SheetLayoutViewController::storyboardIdentifier),
                  nullptr);
    }
    deleteWindows();
}

}  // namespace
