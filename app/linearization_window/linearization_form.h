// The controls of the linearization window, made in code. The form holds each control weakly under the name the
// window's controller knows it by (its outlet) and lays them out; the controller binds them to its actions and
// fills them.
#pragma once

#include <QPointer>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QToolButton;
class QWidget;

namespace linearization_window {

class DoubleSlider;
class HMLabView;
class QuadCurveGraph;

struct LinearizationForm {
    QPointer<QWidget> root;

    // The measurement file, its Lab curves, its table and its order.
    QPointer<QPushButton> openMeasurementsButton;
    QPointer<QLineEdit> measurementFileNameTextField;
    QPointer<QPushButton> measuredPatchesButton;
    // The measurements menu: reading a file as the calibration target and giving a waiting measurement its
    // reference.
    QPointer<QToolButton> measurementsMenuButton;
    QPointer<QAction> readCalibrationTargetItem;
    QPointer<QAction> chooseReferenceItem;
    QPointer<HMLabView> labView;
    QPointer<QTableView> originalMeasurementsTableView;
    QPointer<QLineEdit> dMaxLabel;
    QPointer<QPushButton> pivotButton, sortButton, revertButton;

    // The curve file and its graph; the open button takes a curve file or a chrome profile's curves.
    QPointer<QPushButton> openQuadButton;
    QPointer<QLineEdit> quadFileNameTextField;
    QPointer<QuadCurveGraph> quadCurveGraph;
    QPointer<QPushButton> showOriginalQuadGraphButton;
    QPointer<QPlainTextEdit> quadNotesTextView;

    // The correction controls.
    QPointer<QComboBox> curveTypeSelectionMenu;
    QPointer<DoubleSlider> mainSmoothingSlider;
    QPointer<QLineEdit> mainSmoothingTextField;
    QPointer<DoubleSlider> splineSmoothingSlider;
    QPointer<QLineEdit> splineSmoothingTextField;
    QPointer<DoubleSlider> quadSmoothingSlider;
    QPointer<QLineEdit> quadSmoothingTextField;
    QPointer<QCheckBox> usePositiveGravureCheckBox;
    QPointer<QCheckBox> invertQuadCheckBox;
    QPointer<QPushButton> manualCurveButton, inkSamplesButton;

    // The hand-offs to the image and print windows, the export and the refinement.
    QPointer<QPushButton> imagePreviewButton, digitalNegativeButton, printLayoutButton;
    QPointer<QPushButton> saveButton;
    QPointer<QComboBox> exportTypePopUpMenu;
    QPointer<QLabel> refinementStatusLabel;

    // The whole window: the measurement file along the top; its Lab curves, table and order on the left; the
    // curve file, its graph and the controls on the right.
    static LinearizationForm full();
};

}  // namespace linearization_window
