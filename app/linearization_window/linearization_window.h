// The single-channel linearization window's controller: it owns the current linearization model (a new one for
// every measurement load, carrying over the loaded curve and the correction being refined), the loaded curve
// file and the window's controls, and it is the model's delegate. Its view is built in code with every control
// the window's behaviour needs; the Lab curve view, the measurement table and the graph follow the model.
//
// Threads. Everything runs on the main thread except the model's two callbacks, which arrive on the model's work
// queue and hop to the main queue. A hop is dropped when the window has gone or when the model that called back
// has been replaced meanwhile, so a stale model never overwrites what a newer one shows. Before a model is
// released its delegate is cleared, which waits for a callback in progress.
#pragma once

#include "app/curvefiles/quad_data_file.h"
#include "app/linearization/correction_type_policy.h"
#include "app/linearization/linearization_delegate.h"
#include "app/linearization/single_channel_linearization_model.h"
#include "app/linearization_rules/correction_control_rules.h"
#include "app/linearization_rules/linearization_screen_rules.h"
#include "app/linearization_window/forwarding_drop_overlay_view.h"
#include "app/linearization_window/hm_lab_view.h"
#include "app/linearization_window/linearization_form.h"
#include "app/shell/linearization_window_interface.h"
#include "platform/notification_center.h"
#include "platform/qt/action_router.h"
#include "shared/target/chart_reference_file.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace target {
struct PellorDNTargetRamps;
}
class QLineEdit;

namespace base {
class SheetLayoutShellInterface;
}

namespace linearization_window {

class InkSampleViewPanelController;
class MeasurementTableModel;
class v2ManualCurveViewController;

class v3LinearizationViewController : public QObject,
                                      public shell::LinearizationWindowInterface,
                                      public linearization::LinearizationDelegate,
                                      public linearization_rules::HMLabViewDelegate,
                                      public DropOverlayDelegate,
                                      public qt::ActionResponder {
    Q_OBJECT

public:
    // The routed actions of the window (its buttons send them too).
    static constexpr const char* openMeasurementsSelector = "openMeasurementsButton:";
    static constexpr const char* measuredPatchGridSelector = "showMeasuredPatchGrid:";
    static constexpr const char* inkSamplePanelSelector = "showSampleViewPanelButtonPressed:";
    static constexpr const char* manualCurveSelector = "showManualCurveSheet:";
    static constexpr const char* mainSmoothingSliderSelector = "didUpdateMainSmoothingSlider:";
    static constexpr const char* mainSmoothingTextFieldSelector = "didUpdateMainSmoothingTextField:";
    static constexpr const char* splineSmoothingTextFieldSelector = "didUpdateSplineSmoothingTextField:";
    static constexpr const char* splineSmoothingSliderSelector = "didUpdateSplineSmoothingSlider:";
    static constexpr const char* quadSmoothingSliderSelector = "didUpdateQuadSmoothingSlider:";
    static constexpr const char* quadSmoothingTextFieldSelector = "didUpdateQuadSmoothingTextField:";
    static constexpr const char* curveTypeSelector = "didSelectCurveType:";
    static constexpr const char* correctionTypeSelector = "didChangeCorrectionType:";
    static constexpr const char* pivotSelector = "pivotMeasurements:";
    static constexpr const char* sortSelector = "sortMeasurements:";
    static constexpr const char* revertSelector = "revertMeasurements:";
    static constexpr const char* refineSelector = "loadCorrectionToRefine:";
    static constexpr const char* stopRefiningSelector = "clearCorrectionToRefine:";
    static constexpr const char* invertQuadSelector = "didUpdateInvertQuadCheckbox:";
    static constexpr const char* originalCurvesSelector = "showOriginalQuadButton:";
    static constexpr const char* saveSelector = "didPressSave:";
    static constexpr const char* readCalibrationTargetSelector = "openCalibrationTargetMeasurements:";
    static constexpr const char* chooseReferenceSelector = "chooseChartReferenceFile:";
    static constexpr const char* imagePreviewSelector = "showImagePreview:";
    static constexpr const char* digitalNegativeSelector = "showDigitalNegative:";
    static constexpr const char* printLayoutSelector = "showPrintLayout:";
    static constexpr const char* openQuadSelector = "openQuadFile:";
    static constexpr const char* exportTypeSelector = "didSelectExportFileType:";
    // The open-curve panel and the alerts of curve files.
    static constexpr const char* openQuadPanelTitle = "Choose a .quad or .pcp file to open";
    static constexpr const char* noQuadInProfileTitle = "No quad in this profile";
    static constexpr const char* notAQuadCurveTitle = "Not a QuadToneRIP curve";
    // The export alerts.
    static constexpr const char* cannotSaveXMLTitle = "can't save xml";
    static constexpr const char* processSaveFailedTitle = "Could not save process file!";
    static constexpr const char* profileSaveFailedTitle = "Could not save profile file!";
    // An export that cannot be made because something is missing says what.
    static constexpr const char* nothingToExportTitle = "Nothing to export";
    static constexpr const char* missingMeasurementText =
        "No measurement is loaded. Open the measurement file of the printed wedge, then save again.";
    static constexpr const char* missingSmoothingText =
        "The measurements are not smoothed yet. Let the linearization finish, then save again.";
    static constexpr const char* missingCorrectionText =
        "There is no correction curve yet. Load a measurement file and let the linearization finish, then save again.";
    static constexpr const char* missingPredictionText =
        "There is no corrected ramp yet. Load a measurement file and let the linearization finish, then save again.";
    static constexpr const char* missingCurveFileText =
        "No curve file (.quad) is loaded. Open the .quad file the wedge was printed with, then save again.";
    static constexpr const char* missingCurvesText =
        "There are no linearized curves yet. Load a measurement file and let the linearization finish, then save "
        "again.";
    static constexpr const char* missingInksText = "The loaded curve file names no inks, so it has no curves to save.";
    // The Gutenprint export's folder panel.
    static constexpr const char* gutenprintFolderPanelTitle = "Choose the Folder for the Gutenprint Curves";
    static constexpr const char* gutenprintFolderPanelMessage =
        "One curve file per ink and a reference .quad are written into this folder.";
    static constexpr const char* missingFolderText =
        "No output folder is chosen for the Gutenprint curves. Choose the Gutenprint export again to pick a "
        "folder, then save.";
    // What the density field shows without a measurement.
    static constexpr const char* noDensityText = "\u2014";
    // The name that stands in for an empty measurement name.
    static constexpr const char* defaultProcessName = "Process";
    // The hand-off's name for the curve a receiving window is given.
    static constexpr const char* handedCurveName = "Linearization curve";
    // The measurement table's identifier and its columns'.
    static constexpr const char* measurementTableIdentifier = "ogMeasurementTableView";
    static constexpr const char* columnIdentifiers[4] = {"idStepColumn", "idLabLColumn", "idLabAColumn",
                                                         "idLabBColumn"};

    explicit v3LinearizationViewController(
        linearization::CorrectionTypePolicy policy = linearization::CorrectionTypePolicy::current());
    ~v3LinearizationViewController() override;

    std::string title() const override { return "Linearization"; }
    // Built on first use; its start-up (viewDidLoad) runs then.
    QWidget* view() override;

    // ---- state ----
    const linearization::CorrectionTypePolicy correctionPolicy;
    std::optional<curvefiles::QuadDataFile> quadData;
    std::vector<QPointF> cachedManualCurveInputs;
    double rescalingFactor = 1.0;
    std::optional<std::filesystem::path> userSelectedFolderURL;
    struct PendingBaseCorrection {
        std::vector<double> curve;
        std::string name;
        std::int64_t iteration = 1;
    };
    std::optional<PendingBaseCorrection> pendingBaseCorrection;
    std::vector<std::vector<double>> smoothedQuadValues;

    // The current model; none before the first load.
    linearization::SingleChannelLinearizationModel* model() const { return model_.get(); }
    // Takes the model out of the window: its delegate is cleared first and later callbacks of it are ignored.
    // Call before building a replacement, then hand the new one to setModel.
    std::unique_ptr<linearization::SingleChannelLinearizationModel> detachModel();
    void setModel(std::unique_ptr<linearization::SingleChannelLinearizationModel> model);

    // ---- the controls (made with the view) ----
    LinearizationForm& form() { return form_; }
    const LinearizationForm& form() const { return form_; }
    // What the form's dMaxLabel shows: at most this many fraction digits.
    int dmaxLabelFractionDigits = 3;
    // The ink sample panel, a window of its own.
    QPointer<InkSampleViewPanelController> colorSamplePanel;
    // Where the exports take the current time from; empty: the system clock.
    std::function<std::chrono::system_clock::time_point()> clock;

    // The drop target over the whole view, made on first use.
    ForwardingDropOverlayView* overlay();
    // The manual curve sheet while it is open.
    v2ManualCurveViewController* manualCurveSheet() const;

    // The screen's correction type: negative when the policy allows it and the positive checkbox is off.
    linearization::CorrectionCurveType screenCorrectionType() const;

    // ---- loading ----
    bool openExternalFile(const std::filesystem::path& url) override;
    // Reads a measurement file and runs the measurement sequence; false (after the load-failure alert) when the
    // file cannot be read.
    bool loadMeasurementFile(const std::filesystem::path& url);
    bool offerCalibrationTargetReading(const std::shared_ptr<linearization::MeasurementFile>& measurement) override;
    void loadMeasurements(const std::shared_ptr<linearization::MeasurementFile>& measurement) override;
    void offerGroupingWithoutDeviceValues(const std::shared_ptr<linearization::MeasurementFile>& measurement) override;
    void applyPendingBaseCorrection(linearization::SingleChannelLinearizationModel& model);
    void updateRefinementStatus();
    // Puts "Refine Existing Correction…" and "Stop Refining" into the File menu of the application's menus once;
    // they act on the window whose menus show them.
    void installRefineMenuItems();
    // After a model swap or a regrouping: the Lab view, the density, the table, the file name (with a file) and
    // the moving-average control follow the model; with resetCurveType the curve-type menu selects its first
    // item.
    void refreshAfterModelChange(const std::shared_ptr<linearization::MeasurementFile>& file,
                                 linearization::SingleChannelLinearizationModel& model, bool resetCurveType);

    // ---- curve files ----
    // The open-curve panel: a .pcp goes to openChromeProfile, anything else to loadQuadFile.
    void openQuadFile();
    // Applies the profile's QuadToneRIP curves and notes it in the recent documents. False when the file cannot
    // be read or decoded or carries no curves; from the panel the user is told.
    bool openChromeProfile(const std::filesystem::path& url, bool fromPanel);
    // The panel's road for a .quad: decoded whatever its encoding, named without ".quad", no recent entry. A file
    // that cannot be read shows "Can't open Quad File" and changes nothing.
    void loadQuadFile(const std::filesystem::path& url);
    // Parses the file's lines and makes it the window's curve file. A file with curves becomes the model's input
    // curves (a placeholder model is built when there is none) and the graph's; one without curves only replaces
    // quadData and the user is told.
    void applyQuad(curvefiles::QuadDataFile file);
    // ---- drops ----
    DragOperation dragOperation(const DraggingInfo& info) override;
    bool performDrop(const QMimeData& pasteboard) override;
    void setDropHighlight(bool visible, DropOverlayAnimationContext& context) override;

    // ---- exports ----
    // What an export is made from: the model's published results and the measurement's name.
    struct ExportRun {
        const linearization::LinearizationResults& results;
        const std::string& name;
        // The title of the export's save panel: what it saves.
        std::string panelTitle;
        // The measurement's base name with the export's own suffix and extension.
        std::string proposed(std::string_view suffix, std::string_view extension) const;
    };
    // One export of the Save button: its pop-up title, what it needs, and what makes it.
    struct ExportEntry {
        linearization_rules::LinearizationScreen::Export kind;
        const char* title;
        // What it needs beyond a measurement, and whether it is made from the loaded curve file.
        linearization_rules::LinearizationScreen::ExportNeeds needs;
        bool needsCurveFile;
        void (*make)(v3LinearizationViewController& window, const ExportRun& run);
    };
    // Every export in pop-up order. The chrome profile's comes last: the window adds it once it has loaded.
    static const std::vector<ExportEntry>& exportEntries();
    static const ExportEntry* exportEntry(linearization_rules::LinearizationScreen::Export kind);
    // What an export lacks, each said in a sentence: the measurement (the placeholder steps are none), what it
    // needs of the model's results, the curve file. Empty when it can be made.
    std::vector<std::string> missingForExport(const ExportEntry& entry,
                                              const linearization::LinearizationResults& results) const;
    // Choosing the Gutenprint curves asks for the Gutenprint folder when they can be made (cancelling forgets an
    // earlier one).
    void didSelectExportFileType();
    // A folder panel; none when cancelled or for the volume root.
    std::optional<std::filesystem::path> chooseExportFolder();
    // The measurement name, "Process" when empty.
    std::string measurementName() const;
    // The curves to save and the notes go into the loaded curve file; false (nothing changed) without a model
    // with curves to save or without a curve file.
    bool prepareQuadForSaving();
    void exportQuad(bool install, const std::string& panelTitle = {});
    void exportInkComponent();
    void exportMeasurementText(const std::string& panelTitle = {});
    void exportGutenprintCurves();
    // Writes one file per ink with a curve; false after the first failed write (which is told).
    bool writeGutenprintChannels(const std::vector<std::vector<double>>& curves, const std::vector<std::string>& inks,
                                 const std::filesystem::path& folder, const std::string& paperName);
    void exportProcessFile(const std::string& panelTitle = {});
    void exportChromeProfile(const std::string& panelTitle = {});

    // ---- actions ----
    void openMeasurements();
    void showMeasuredPatches();
    void showInkSamplePanel();
    void showManualCurveSheet();

    // ---- correction controls ----
    // The moving-average window from the slider or the text field; the other one shows the value.
    void applyMainSmoothing(bool fromSlider);
    void didUpdateSplineSmoothingTextField();
    void didUpdateSplineSmoothingSlider();
    void didUpdateQuadSmoothingSlider();
    void didUpdateQuadSmoothingTextField();
    // Smooths the model's output curves with the window for `percent`; the result becomes the curves to save
    // and the graph's until the next linearization update.
    void applyQuadSmoothing(double percent);
    // Every correction control shows the value the model uses: the moving-average window (the slider's range
    // reaching it), the spline smoothing, no curve smoothing (a model's output curves are fresh) and the curve
    // type of its switches.
    void showModelControls(const linearization::SingleChannelLinearizationModel& model);
    void didSelectCurveType(int tag);
    void correctionTypeDidChange();
    // True when the model was built as the screen's correction type (or there is no real model); otherwise
    // rebuilds it as the screen's type, tells the user and answers false.
    bool correctionTypeMatchesScreen();
    void didPressSave();
    void exportSelectedType();
    void pivotMeasurements();
    void sortMeasurements();
    void revertMeasurements();
    void loadCorrectionToRefine();
    void clearCorrectionToRefine();
    void invertQuad();
    void toggleOriginalCurves();

    // ---- windows opened from this one ----
    // The image preview and the digital-negative window are made from the linearization scene, each in a new
    // window; the print layout window is brought forward. None is opened when nothing makes it.
    void showImagePreview();
    void showDigitalNegative();
    void showPrintLayout();
    // Hands the window's values to a controller about to be shown, by what it is.
    void prepareForSegue(shell::ViewControllerBase& destination) const;
    void prepareForSegue(base::SheetLayoutShellInterface& destination) const;

    // ---- calibration-target measurements and chart references ----
    void readCalibrationTarget(const std::shared_ptr<linearization::MeasurementFile>& measurement, bool reportFailures);
    void showCalibrationTargetReport(const target::PellorDNTargetRamps& ramps);
    void openCalibrationTargetMeasurements();
    void chooseChartReferenceFile();
    void chooseChartReference(const std::shared_ptr<linearization::MeasurementFile>& pendingFile);
    void useChartReference(const target::ChartReferenceFile& reference, const std::string& fileName,
                           const std::shared_ptr<linearization::MeasurementFile>& pendingFile);
    // A measurement waits on a reference while the model's processor asks for one.
    bool measurementWaitsOnReference() const;

    // ---- the measurement table ----
    // A cell was edited: column 1 L*, 2 a*, 3 b* of the row's measurement. Text that is no number leaves the
    // value as it was; other columns and rows past the list change nothing.
    void onEnterInTextField(int row, int column, const std::string& text);
    void reloadMeasurementTable();
    // The text of a cell ("" for none).
    std::string cellText(int row, int column) const;

    // ---- the Lab view and the measurement list ----
    void labValuesDidChange(const std::vector<documents::CIELab>& labValues, bool endPointChanged) override;
    void labPointSelected(int index) override;
    void measurementsDidRevert();

    // ---- the model's callbacks (work queue) ----
    void linearizedQuadDidUpdate(const std::vector<std::vector<double>>& quad) override;
    void correctionCurveDidUpdate() override;

    // ---- notifications ----
    void updateManualCurveWithNotification(const platform::Notification& notification);
    void cacheManualCurveControlPointsWithNotification(const platform::Notification& notification);
    // "com.Rurizozovi.updatedColorInkArrays" with the two lists, each thinned to 21 entries when longer.
    void postColorInkArrays(const std::vector<std::vector<documents::CIELab>>& lists);

    // ---- routed actions ----
    bool respondsToAction(const QString& selector) const override;
    void performAction(const QString& selector, QObject* sender) override;

private:
    template <class Destination>
    void prepareDestination(Destination& destination) const;
    void openSceneController(const char* identifier);
    void showTargetAlert(bool warning, const std::string& title, const std::string& text);
    void refreshSmoothedLab();
    // The typed value of a field when it lies in the range; otherwise the field shows `kept` again and an alert
    // names the range, and none.
    std::optional<double> typedControlValue(QLineEdit* field, const char* control,
                                            linearization_rules::LinearizationScreen::ControlRange range,
                                            const QString& kept);
    void applySplineSmoothing(int value);
    void showQuadSmoothing(double percent);
    void showQuadInGraph(const linearization::QuadCurveSet& curves);
    void viewDidLoad();
    void viewDidAppear();
    void buildView();
    // The density of the last measured step; "—" while there is no measurement (none, or the placeholder steps).
    void showDMax(const std::vector<documents::CIELab>& steps);
    void refreshLabViewAfterEdit();
    // Step 11 of a correction update, on the main thread.
    void correctionCurveDidUpdateOnMain();
    // Runs `work` on the main queue unless the window has gone or the calling model was replaced meanwhile.
    void hop(std::function<void()> work);

    std::unique_ptr<linearization::SingleChannelLinearizationModel> model_;
    // Changed on the main thread each time a model is detached; the work queue reads it when it calls back.
    std::atomic<std::uint64_t> modelGeneration_{0};
    // Expires when the controller goes; main-queue hops hold a weak reference.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);

    QPointer<QWidget> view_;
    LinearizationForm form_;
    MeasurementTableModel* tableModel_ = nullptr;
    QPointer<ForwardingDropOverlayView> overlay_;
    QPointer<v2ManualCurveViewController> manualCurveSheet_;
    platform::ObserverToken manualCurveObserver_;
    platform::ObserverToken manualCurvePointsObserver_;
};

}  // namespace linearization_window
