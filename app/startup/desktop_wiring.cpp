#include "app/startup/desktop_wiring.h"

#include "app/color/color_values.h"
#include "app/curvefiles/chrome_profile_save_flow.h"
#include "app/print_layout/sheet_layout_interfaces.h"
#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "app/curvefiles/curve_files_workspace.h"
#include "app/jobs/pellor_store.h"
#include "app/jobs/print_queue_worker.h"
#include "app/print_layout_window/image_editor.h"
#include "app/print_layout/media_preset_capture.h"
#include "app/print_layout_window/print_queue_window_launcher.h"
#include "app/print_layout_window/sheet_layout_view_controller.h"
#include "app/library_window/image_windows.h"
#include "app/library/ink_components.h"
#include "app/library_window/profile_library_window.h"
#include "app/library_window/qt_pellor_rip_save_panel.h"
#include "shared/measurement/cmxf_measurement_file.h"
#include "app/linearization/measurement_window_router.h"
#include "app/base/recent_documents.h"
#include "app/linearization_window/linearization_scenes.h"
#include "app/scantarget_window/scanned_target_view_controller.h"
#include "app/sheet/unmanaged_color_target_print.h"
#include "app/shell/app_delegate.h"
#include "app/shell/view_controllers.h"
#include "app/base/vlm_log.h"
#include "app/base/workspace.h"
#include "platform/qt/print_panel.h"
#include "platform/qt/qt_format_save_panel.h"

#include <QApplication>

#include <exception>
#include <memory>

using namespace base;
using namespace color;
using namespace documents;
using namespace jobs;
using namespace linearization;
using namespace linearization_window;
using namespace measurement;
using namespace sheet;

namespace startup {

namespace {

// Measurements read by the intake open in the linearization window through the delegate.
class DelegateMeasurementRouter final : public MeasurementWindowRouter {
public:
    explicit DelegateMeasurementRouter(shell::AppDelegate& delegate) : delegate_(delegate) {}
    void openInLinearizationWindow(std::shared_ptr<MeasurementFile> file) override {
        delegate_.openInLinearizationWindow(file);
    }

private:
    shell::AppDelegate& delegate_;
};

// Files read or saved anywhere become recent documents of the delegate's document controller.
class DelegateRecentDocuments final : public RecentDocuments {
public:
    explicit DelegateRecentDocuments(shell::AppDelegate& delegate) : delegate_(delegate) {}
    void noteNewRecentDocument(const std::filesystem::path& url) override {
        delegate_.dc().noteNewRecentDocumentURL(url);
    }

private:
    shell::AppDelegate& delegate_;
};

// The curve-file code's desktop requests go to whichever workspace the shell has when they are made.
class ShellCurveFilesWorkspace final : public base::Workspace {
public:
    bool activateFileViewerSelecting(const std::vector<std::filesystem::path>& items) override {
        return base::Workspace::shared().activateFileViewerSelecting(items);
    }
    bool open(const std::filesystem::path& item) override { return base::Workspace::shared().open(item); }
    bool openURL(const std::string& url) override { return base::Workspace::shared().openURL(url); }
    bool openFolder(const std::filesystem::path& folder) override {
        return base::Workspace::shared().openFolder(folder);
    }
    bool revealFile(const std::filesystem::path& file) override { return base::Workspace::shared().revealFile(file); }
};

// The print layout window keeps its domain under the shell's interface and casts it back to the RIP domain.
class DesktopSheetLayoutDomain final : public base::SheetLayoutDomainIntegrating,
                                       public print_layout::SheetLayoutVLMDomain {
public:
    explicit DesktopSheetLayoutDomain(print_layout::SheetLayoutDomainInterface& controller)
        : SheetLayoutVLMDomain(controller) {}
};

// Reflectance spectrum → XYZ → L*a*b* (D50).
CIELab labFromReflectance(const std::vector<double>& reflectance, int startWavelength) {
    const CIEXYZ xyz = CIEXYZ::fromReflectance(reflectance, startWavelength);
    return labFromXYZ(xyz.x, xyz.y, xyz.z);
}

}  // namespace

std::unique_ptr<base::SheetLayoutDomainIntegrating> makeSheetLayoutDomain(base::SheetLayoutShellInterface& controller) {
    auto* window = dynamic_cast<print_layout::SheetLayoutDomainInterface*>(&controller);
    if (!window) return nullptr;
    return std::make_unique<DesktopSheetLayoutDomain>(*window);
}

void configureStore() {
    try {
        PellorStore::shared().configure("PellorDN");
    } catch (const std::exception& error) {
        VLMLog::shared().log(VLMLogLevel::error, VLMLogCategory::app,
                             std::string("Print-job store unavailable: ") + error.what());
    }
}

void configurePrintQueueWorker() {
    PrintQueueWorker::Environment environment = PrintQueueWorker::Environment::standard();
    // The print layout's ticket operations: the saved ticket's summary and drift, and the colour matching the
    // driver of the job's printer needs.
    auto ticketOperations = std::make_shared<print_layout::MediaPresetCaptureServices>();
    environment.ticketServices = ticketOperations;
    environment.colorMatching = ticketOperations;
    PrintQueueWorker::configureShared(std::move(environment));
}

void installPrintQueue(QMenuBar* mainMenu) {
    print_layout_window::PrintQueueWindowLauncher::shared().install(mainMenu);
}

void installPrintQueueMenuItem(QMenuBar* menuBar) {
    print_layout_window::PrintQueueWindowLauncher::shared().installMenuItem(menuBar);
}

struct DesktopWiring::Services {
    std::unique_ptr<DelegateMeasurementRouter> router;
    std::unique_ptr<DelegateRecentDocuments> recentDocuments;
    ShellCurveFilesWorkspace workspace;
    // Chrome profiles saved for the RIP get the file dialog that holds the queue and head options.
    library_window::QtPellorRIPSavePanel savePanel;
    MeasurementWindowRouter* previousRouter = nullptr;
    RecentDocuments* previousRecentDocuments = nullptr;
    CMXFMeasurementFile::SpectralConversion previousConversion = nullptr;
    bool connected = false;
};

DesktopWiring::DesktopWiring() : services_(std::make_unique<Services>()) {}

DesktopWiring::~DesktopWiring() {
    disconnect();
}

void DesktopWiring::connect(shell::AppDelegate& delegate) {
    disconnect();
    Services& s = *services_;
    s.router = std::make_unique<DelegateMeasurementRouter>(delegate);
    s.recentDocuments = std::make_unique<DelegateRecentDocuments>(delegate);
    s.previousRouter = MeasurementWindowRouter::current();
    s.previousRecentDocuments = RecentDocuments::current();
    MeasurementWindowRouter::setCurrent(s.router.get());
    RecentDocuments::setCurrent(s.recentDocuments.get());
    curvefiles::Workspace::setShared(&s.workspace);
    curvefiles::PellorRIPSavePanel::setCurrent(&s.savePanel);
    // Save panels with a format pop-up (sheets, negatives, soft proofs, previews) are Qt's own file dialog
    // holding the pop-up.
    platform::FormatSavePanel::setFactory(qt::QtFormatSavePanel::factory());
    s.previousConversion = CMXFMeasurementFile::setSpectralConversion(labFromReflectance);
    scantarget_window::registerScannedTargetScene();
    // The profile library window is the library scene's controller; ink components are saved by its manager.
    shell::Storyboards::setInitialController(shell::ProfileLibraryShellInterface::storyboardName, [] {
        return std::make_unique<library_window::ProfileLibraryViewController>();
    });
    curvefiles::InkComponentSaveManager::setFactory(library::VLMInkComponentSaveManager::make);
    LinearizationScenes::registerScenes();
    // The digital-negative and image preview windows the linearization window opens.
    library_window::registerImageWindows();
    print_layout_window::installPrintLayoutWindow();
    print_layout_window::registerImageEditorScene();
    // Printing: the progress panel, the system beep, and File ▸ "Print Target Unmanaged…" (the target panel,
    // then the print panel, application-modal).
    qt::installPrintProgressPanel();
    UnmanagedColorTargetPrint::setBeep([] { QApplication::beep(); });
    shell::setPrintTargetUnmanagedAction([] { UnmanagedColorTargetPrint::pickAndPrint(); });
    s.connected = true;
}

void DesktopWiring::disconnect() {
    Services& s = *services_;
    if (!s.connected) return;
    curvefiles::InkComponentSaveManager::setFactory({});
    shell::Storyboards::setInitialController(shell::ProfileLibraryShellInterface::storyboardName, {});
    LinearizationScenes::unregisterScenes();
    library_window::unregisterImageWindows();
    print_layout_window::uninstallPrintLayoutWindow();
    print_layout_window::unregisterImageEditorScene();
    shell::setPrintTargetUnmanagedAction(nullptr);
    UnmanagedColorTargetPrint::setBeep(nullptr);
    qt::removePrintProgressPanel();
    CMXFMeasurementFile::setSpectralConversion(s.previousConversion);
    curvefiles::PellorRIPSavePanel::setCurrent(nullptr);
    platform::FormatSavePanel::setFactory({});
    curvefiles::Workspace::setShared(nullptr);
    RecentDocuments::setCurrent(s.previousRecentDocuments);
    MeasurementWindowRouter::setCurrent(s.previousRouter);
    s.router.reset();
    s.recentDocuments.reset();
    s.previousConversion = nullptr;
    s.connected = false;
}

shell::ApplicationWiring DesktopWiring::applicationWiring() {
    shell::ApplicationWiring wiring;
    wiring.domainFactory = makeSheetLayoutDomain;
    wiring.configureStore = configureStore;
    wiring.configurePrintQueueWorker = configurePrintQueueWorker;
    wiring.installPrintQueue = installPrintQueue;
    wiring.installPrintQueueMenuItem = installPrintQueueMenuItem;
    wiring.connect = [this](shell::AppDelegate& delegate) { connect(delegate); };
    wiring.disconnect = [this] { disconnect(); };
    return wiring;
}

}  // namespace startup
