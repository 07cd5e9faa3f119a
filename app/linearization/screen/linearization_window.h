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
#include "app/linearization/screen/hm_lab_view.h"
#include "app/shell/linearization_window_interface.h"
#include "platform/notification_center.h"
#include "platform/qt/action_router.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DoubleSlider;
class ForwardingDropOverlayView;
class InkSampleViewPanelController;
class MeasurementTableModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QuadCurveGraph;
class v2ManualCurveViewController;

class v3LinearizationViewController : public QObject,
                                      public app::v3LinearizationViewController,
                                      public LinearizationDelegate,
                                      public HMLabViewDelegate,
                                      public platform::ActionResponder {
    Q_OBJECT

public:
    // The routed actions of the window (its buttons send them too).
    static constexpr const char* openMeasurementsSelector = "openMeasurementsButton:";
    static constexpr const char* measuredPatchGridSelector = "showMeasuredPatchGrid:";
    static constexpr const char* inkSamplePanelSelector = "showSampleViewPanelButtonPressed:";
    static constexpr const char* manualCurveSelector = "showManualCurveSheet:";
    // The measurement table's identifier and its columns'.
    static constexpr const char* measurementTableIdentifier = "ogMeasurementTableView";
    static constexpr const char* columnIdentifiers[4] = {"idStepColumn", "idLabLColumn", "idLabAColumn",
                                                         "idLabBColumn"};

    explicit v3LinearizationViewController(CorrectionTypePolicy policy = CorrectionTypePolicy::current());
    ~v3LinearizationViewController() override;

    std::string title() const override { return "Linearization"; }
    // Built on first use; its start-up (viewDidLoad) runs then.
    QWidget* view() override;

    // ---- state ----
    const CorrectionTypePolicy correctionPolicy;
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
    SingleChannelLinearizationModel* model() const { return model_.get(); }
    // Takes the model out of the window: its delegate is cleared first and later callbacks of it are ignored.
    // Call before building a replacement, then hand the new one to setModel.
    std::unique_ptr<SingleChannelLinearizationModel> detachModel();
    void setModel(std::unique_ptr<SingleChannelLinearizationModel> model);

    // ---- outlets (made with the view) ----
    QPointer<QPlainTextEdit> quadNotesTextView;
    QPointer<HMLabView> labView;
    QPointer<QTableView> originalMeasurementsTableView;
    QPointer<QLineEdit> dMaxLabel;
    // What dMaxLabel shows: at most this many fraction digits.
    int dmaxLabelFractionDigits = 3;
    QPointer<InkSampleViewPanelController> colorSamplePanel;
    QPointer<QLineEdit> measurementFileNameTextField;
    QPointer<QLineEdit> quadFileNameTextField;
    QPointer<QCheckBox> usePositiveGravureCheckBox;
    QPointer<QComboBox> exportTypePopUpMenu;
    QPointer<QLabel> refinementStatusLabel;
    QPointer<QComboBox> curveTypeSelectionMenu;
    QPointer<DoubleSlider> mainSmoothingSlider;
    QPointer<QLineEdit> mainSmoothingTextField;
    QPointer<QLineEdit> splineSmoothingTextField;
    QPointer<DoubleSlider> splineSmoothingSlider;
    QPointer<DoubleSlider> quadSmoothingSlider;
    QPointer<QLineEdit> quadSmoothingTextField;
    QPointer<QuadCurveGraph> quadCurveGraph;
    QPointer<QPushButton> showOriginalQuadGraphButton;
    // The buttons of the four actions above.
    QPointer<QPushButton> openMeasurementsButton;
    QPointer<QPushButton> measuredPatchesButton;
    QPointer<QPushButton> inkSamplesButton;
    QPointer<QPushButton> manualCurveButton;
    // The drop target over the whole view, made on first use.
    ForwardingDropOverlayView* overlay();
    // The manual curve sheet while it is open.
    v2ManualCurveViewController* manualCurveSheet() const;

    // The screen's correction type: negative when the policy allows it and the positive checkbox is off.
    CorrectionCurveType screenCorrectionType() const;

    // ---- loading ----
    bool openExternalFile(const std::filesystem::path& url) override;
    // Reads a measurement file and runs the measurement sequence; false (after the load-failure alert) when the
    // file cannot be read.
    bool loadMeasurementFile(const std::filesystem::path& url);
    bool offerCalibrationTargetReading(const std::shared_ptr<MeasurementFile>& measurement) override;
    void loadMeasurements(const std::shared_ptr<MeasurementFile>& measurement) override;
    void offerGroupingWithoutDeviceValues(const std::shared_ptr<MeasurementFile>& measurement) override;
    void applyPendingBaseCorrection(SingleChannelLinearizationModel& model);
    void updateRefinementStatus();
    void installRefineMenuItems();

    // ---- actions ----
    void openMeasurements();
    void showMeasuredPatches();
    void showInkSamplePanel();
    void showManualCurveSheet();

    // ---- the measurement table ----
    // A cell was edited: column 1 L*, 2 a*, 3 b* of the row's measurement. Text that is no number leaves the
    // value as it was; other columns and rows past the list change nothing.
    void onEnterInTextField(int row, int column, const std::string& text);
    void reloadMeasurementTable();
    // The text of a cell ("" for none).
    std::string cellText(int row, int column) const;

    // ---- the Lab view and the measurement list ----
    void labValuesDidChange(const std::vector<CIELab>& labValues, bool endPointChanged) override;
    void labPointSelected(int index) override;
    void measurementsDidRevert();

    // ---- the model's callbacks (work queue) ----
    void linearizedQuadDidUpdate(const std::vector<std::vector<double>>& quad) override;
    void correctionCurveDidUpdate() override;

    // ---- notifications ----
    void updateManualCurveWithNotification(const platform::Notification& notification);
    void cacheManualCurveControlPointsWithNotification(const platform::Notification& notification);
    // "com.Rurizozovi.updatedColorInkArrays" with the two lists, each thinned to 21 entries when longer.
    void postColorInkArrays(const std::vector<std::vector<CIELab>>& lists);

    // ---- routed actions ----
    bool respondsToAction(const QString& selector) const override;
    void performAction(const QString& selector, QObject* sender) override;

private:
    void viewDidLoad();
    void viewDidAppear();
    void buildView();
    void setDMax(double density);
    void refreshLabViewAfterEdit();
    // Step 11 of a correction update, on the main thread.
    void correctionCurveDidUpdateOnMain();
    // Runs `work` on the main queue unless the window has gone or the calling model was replaced meanwhile.
    void hop(std::function<void()> work);

    std::unique_ptr<SingleChannelLinearizationModel> model_;
    // Changed on the main thread each time a model is detached; the work queue reads it when it calls back.
    std::atomic<std::uint64_t> modelGeneration_{0};
    // Expires when the controller goes; main-queue hops hold a weak reference.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);

    QPointer<QWidget> view_;
    MeasurementTableModel* tableModel_ = nullptr;
    QPointer<ForwardingDropOverlayView> overlay_;
    QPointer<v2ManualCurveViewController> manualCurveSheet_;
    platform::ObserverToken manualCurveObserver_;
    platform::ObserverToken manualCurvePointsObserver_;
};
