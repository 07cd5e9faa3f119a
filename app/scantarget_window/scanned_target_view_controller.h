// The Scanned Target Reader window's controller: it loads a scan or photograph of a printed step chart, shows it
// with the sampling canvas over it, turns the canvas's samples into readouts and measurement rows, and saves
// the rows as a GRAY / Lab text that it offers to open on the linearization screen.
//
// Loads are decoded on the window's own queue and numbered: only the newest load's result is installed, and the
// picture on screen changes only when a decode has succeeded. Main thread only.
#pragma once

#include "app/scantarget/sample_area_view.h"
#include "app/scantarget/scan_calibration.h"
#include "app/scantarget/scan_transform.h"
#include "app/scantarget/scanned_target_model.h"
#include "app/scantarget/target_calibration_step.h"
#include "app/scantarget/target_orientation_step.h"
#include "app/shell/scanned_target_launcher.h"
#include "platform/notification_center.h"
#include "platform/serial_queue.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace scantarget_window {

class MeasurementTableModel;
class SampleAreaWidget;
class ScanImageView;
class ValueStepper;

class ScannedTargetViewController : public QObject, public shell::ScannedTargetWindowController {
    Q_OBJECT

public:
    // The items of the sampling-mode pop-up, by index.
    static constexpr int eyedropperItem = 0;
    static constexpr int manualItem = 1;
    static constexpr int gridItem = 2;

    ScannedTargetViewController();
    ~ScannedTargetViewController() override;

    // Builds the window's views on first use and completes the set-up.
    QWidget* view() override;

    // ---- state ----
    int actualPixelWidth = 0;
    int actualPixelHeight = 0;
    std::shared_ptr<const imaging::Image> scannedTargetImage;
    std::vector<documents::CIELab> measurements;
    std::string fileName = "-SMT";
    // The scan calibration, and the turn, mirrors and de-skew of the loaded image.
    scantarget::TargetCalibrationStep calibration;
    scantarget::TargetOrientationStep orientation;
    std::shared_ptr<const scantarget::LevelsKernel> levelsKernel;
    // The image as loaded, which every straightening is rendered from.
    scan::ScanImageRef originalTransformImage;
    bool isProcessing = false;

    // ---- views (none until view() has run; the calibration and rotation controls are added by their panel) ----
    QPointer<ScanImageView> scannedTargetView;
    QPointer<SampleAreaWidget> sampleAreaWidget;
    QPointer<QTableView> measurementsTableView;
    QPointer<QComboBox> sampleModePopUp;
    QPointer<QLineEdit> chartSizeRowLabel;
    QPointer<QLineEdit> chartSizeColumnLabel;
    QPointer<QLabel> nPatchesLabel;
    QPointer<QWidget> AutoMeasureSampleSizeStackView;
    QPointer<QLineEdit> sampledR, sampledG, sampledB;
    QPointer<QLineEdit> sampledLabL, sampledLabA, sampledLabB;
    QPointer<QLabel> sampledColorWell;
    QPointer<QLabel> calibrationStatusLabel;
    QPointer<QLineEdit> knownWhiteLabL, knownMidLabL, knownBlackLabL;
    QPointer<QLabel> measuredWhiteLabel, measuredMidLabel, measuredBlackLabel;
    QPointer<QPushButton> calibrateButton, saveCalibratedImageButton, resetCalibrationButton;
    QPointer<ValueStepper> fineRotationStepper;
    QPointer<QLineEdit> fineRotationTextField;

    // The canvas (its sampler holds the working image).
    scantarget::SampleAreaView& sampleArea() { return sampleArea_; }
    const scantarget::SampleAreaView& sampleArea() const { return sampleArea_; }
    // The queue images are decoded on.
    platform::SerialQueue& imageQueue() { return imageQueue_; }
    scantarget::LoadSequence& loads() { return loads_; }

    // ---- actions ----
    void openNewScannerImage();
    // Starts loading a chosen file (the part of openNewScannerImage after the panel).
    void loadScannerImage(const std::filesystem::path& url);
    void sampleModePopUPChanged();
    void chartRowsChanged();
    void chartColumnsChanged();
    void clearMeasurementsPressed();
    void saveMeasurements();
    void windowDidResize();
    // Scan calibration.
    void startCalibration();
    void resetCalibration();
    void saveCalibratedImage();
    // Orientation, rotation and de-skew.
    void flipHorizontal();
    void flipVertical();
    void rotate90CW();
    void rotate90CCW();
    void fineRotationStepperChanged();
    void fineRotationChanged();
    void resetTransformations();
    void startDeSkew();

    // ---- canvas notifications ----
    void updateRGBReadouts(const platform::Notification& notification);
    void handleEyedropperLiveReadout(const platform::Notification& notification);
    void handleEyedropperSample(const platform::Notification& notification);
    void handleCalibrationEscape(const platform::Notification& notification);
    void handlePerspectiveCornerClick(const platform::Notification& notification);
    void handleDeSkewEscape(const platform::Notification& notification);

    // ---- operations ----
    // "Error" with the message as informative text, warning style, "OK".
    void showErrorAlert(const std::string& message);
    void updateImageLayout();
    scan::ScanRect aspectFitImageFrame() const;
    void clearMeasurements();
    // Refreshes the calibration controls from the calibration's state.
    void updateCalibrationStatus();
    // A sample taken while the canvas is in calibration mode.
    void recordCalibrationSample(const std::vector<double>& rgb, const documents::CIELab& lab);
    struct PatchConfirmation;
    // The white or mid step's alert: go on to the next patch, or clear this one to sample it again.
    void confirmPatch(const PatchConfirmation& step, double measuredL);
    void confirmWhitePatch(double measuredL);
    void confirmMidPatch(double measuredL);
    void confirmCalibrationComplete();
    void applyCalibration();
    void confirmCancelCalibration();
    // Ends the calibration and brings back the image from before it.
    void cancelCalibration();
    // Ends the calibration and keeps the image as it is.
    void clearCalibration();
    // Shows the image (rendered here unless its display copy is given) and the reset-calibration button.
    void displayWorkingImage(const scan::ScanImageRef& image, std::shared_ptr<const imaging::Image> display = nullptr);
    void saveCorrectedScan();
    // Renders the loaded image with the rotation, mirrors and perspective correction in force, off the main thread;
    // dropped while another image job runs.
    void applyTransformations();
    void confirmCornerSelection();
    void advanceDeSkewStep();
    void applyDeSkewCorrection();
    void cancelDeSkew();
    void confirmCancelDeSkew();

private:
    void viewDidLoad();
    std::optional<std::filesystem::path> chooseScannerImage();
    void finishImageLoad(const scantarget::DecodedScan& scan, const std::filesystem::path& url);
    void failImageLoad(const std::string& message);
    void showReadouts(const scantarget::SampleReadout& readout);
    void appendMeasurement(const documents::CIELab& lab);
    void refreshPatchCount();
    void setEyedropperTracking(bool on);
    QWidget* makeStraighteningPanel(QWidget* parent);
    QWidget* makeCalibrationPanel(QWidget* parent);
    void precompileLevelsKernel();
    void showRotationAngle();
    void setMeasuredLabels(const QString& white, const QString& mid, const QString& black);
    void finishCalibration(const scan::ScanImageRef& image, const std::shared_ptr<const imaging::Image>& display);
    void endCalibration(bool restoreImage);
    void finishTransformations(const scantarget::TransformedScan& result,
                               const std::shared_ptr<const imaging::Image>& display, bool calibrationWasActive);
    void redrawCanvas();

    QPointer<QWidget> view_;
    QPointer<MeasurementTableModel> tableModel_;
    std::vector<platform::ObserverToken> observers_;
    // Declared in this order so that the queue (whose jobs read the canvas's sampler) finishes before the canvas
    // goes, and the liveness flag goes before both: a job still queued then sees the controller gone.
    scantarget::SampleAreaView sampleArea_;
    scantarget::LoadSequence loads_;
    platform::SerialQueue imageQueue_{"ScannedTargetImageQueue"};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Registers the reader's scene ("ScannedTargetScene", initial controller) with the scene registry.
void registerScannedTargetScene();

}  // namespace scantarget_window
