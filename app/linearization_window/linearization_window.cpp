/*
 * Runs the linearization window: it builds the form, binds its actions, loads measurements into a
 * model and shows the results in the graphs, the table and the density field. Edits in the table
 * or the Lab view go into the model's raw measurements, and a refresh of the model follows. The
 * model reports back through delegate callbacks, which are queued to the main thread and dropped
 * when the controller has gone or the model has been replaced. Other windows are reached by
 * notifications that carry the correction curve and the ink colours. The view is built on first
 * use, so code that touches the form calls view() first or tests its pointers.
 */
#include "app/linearization_window/linearization_window.h"

#include "app/linearization/measurement_file.h"
#include "app/linearization_window/double_slider.h"
#include "app/linearization_window/forwarding_drop_overlay_view.h"
#include "app/linearization_window/ink_sample_panel.h"
#include "app/linearization_rules/linearization_screen_rules.h"
#include "app/linearization_window/manual_curve_sheet.h"
#include "app/linearization_window/measured_patch_grid.h"
#include "app/linearization/measurement_intake_prompts.h"
#include "app/linearization_window/quad_curve_graph.h"
#include "platform/console.h"
#include "platform/notification_names.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/action_binding.h"
#include "platform/serial_queue.h"
#include "platform/text.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace color;
using namespace linearization;
using namespace linearization_rules;

namespace linearization_window {

using namespace measurement;
using namespace documents;

using LinearizationScreen::numberText;

// The measurement table: one row per raw measurement of the window's model, the step position and L*, a*, b*.
// Edits go to the controller.
class MeasurementTableModel : public QAbstractTableModel {
public:
    // The table keeps no values of its own and asks the controller for each cell, so after a
    // change in the model it only needs to be told to read again.
    explicit MeasurementTableModel(v3LinearizationViewController& controller, QObject* parent)
        : QAbstractTableModel(parent), controller_(controller) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // A valid parent means the children of a cell. A flat table has none, and Qt expects 0
        // there for rows and columns alike.
        if (parent.isValid()) return 0;
        const SingleChannelLinearizationModel* model = controller_.model();
        if (!model || !model->inputs().rawMeasurements) return 0;
        return static_cast<int>(model->inputs().rawMeasurements->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        // Display and edit share one text, so an edit starts with exactly what the cell shows.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString::fromStdString(controller_.cellText(index.row(), index.column()));
        if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // This test keeps the section inside 0...3, the bounds of the title array below and of the
        // column identifiers.
        if (orientation != Qt::Horizontal || section < 0 || section > 3) return {};
        static const char* const titles[4] = {"Step %", "L*", "a*", "b*"};
        if (role == Qt::DisplayRole) return QString::fromUtf8(titles[section]);
        // The user role hands out the column's identifier, so code can find a column without
        // relying on its visible title.
        if (role == Qt::UserRole) return QString::fromLatin1(v3LinearizationViewController::columnIdentifiers[section]);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        // Column 0 is worked out from the row's position and is not stored, so only the three Lab
        // columns can be edited.
        if (index.isValid() && index.column() > 0) flags |= Qt::ItemIsEditable;
        return flags;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || role != Qt::EditRole) return false;
        controller_.onEnterInTextField(index.row(), index.column(), value.toString().toStdString());
        // The whole row is read again after the controller has had the text. If the text was no
        // number, the cell goes back to the old value this way.
        emit dataChanged(this->index(index.row(), 0), this->index(index.row(), 3));
        return true;
    }

    // A reset makes the table read the number of rows again, which a dataChanged signal would not.
    // It also drops the selection and the current cell.
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    v3LinearizationViewController& controller_;
};

namespace {

std::vector<CIELabXvaluePair> pairs(const std::vector<CIELab>& labs) {
    return LabCurveEditor::labXvaluePairs(labs);
}

}  // namespace

// The ink panel is made together with the controller and not on first show, so it already follows
// the colour notifications while hidden. It has no parent, which is why the destructor deletes it.
v3LinearizationViewController::v3LinearizationViewController(CorrectionTypePolicy policy)
    : correctionPolicy(policy), colorSamplePanel(new InkSampleViewPanelController()) {}

// The order matters: the model loses its delegate first, then queued work is cut off, and only
// then is the model destroyed. Sheet and panel are weak pointers, so deleting one that has already
// gone does nothing.
v3LinearizationViewController::~v3LinearizationViewController() {
    // No callback reaches a controller that is going, and no hop queued before runs its work.
    if (model_) model_->setDelegate(nullptr);
    // Queued work holds a weak reference to this object and finds it expired from here on.
    lifetime_.reset();
    model_.reset();
    delete manualCurveSheet_.data();
    delete colorSamplePanel.data();
    // The view belongs to the window that shows it; one that was never shown goes here.
    if (view_ && !view_->parentWidget()) delete view_.data();
}

// ---- the model ----

std::unique_ptr<SingleChannelLinearizationModel> v3LinearizationViewController::detachModel() {
    // After this call the window has no model and the caller owns the old one, which can still be
    // read, for example to carry its inputs over.
    if (model_) model_->setDelegate(nullptr);
    // Hops the detached model queued before its delegate was cleared carry the old generation.
    ++modelGeneration_;
    return std::move(model_);
}

void v3LinearizationViewController::setModel(std::unique_ptr<SingleChannelLinearizationModel> model) {
    // The detached model is destroyed at once, as its returned pointer is not kept. A null
    // argument leaves the window without a model.
    if (model_) detachModel();
    model_ = std::move(model);
}

// Runs work on the main thread later, if it still applies by then. The generation is noted when
// the work is queued: work queued at generation 4 is dropped when a new measurement has raised it
// to 5 in the meantime.
void v3LinearizationViewController::hop(std::function<void()> work) {
    const std::weak_ptr<int> alive = lifetime_;
    const std::uint64_t generation = modelGeneration_.load();
    platform::MainQueue::async([this, alive, generation, work = std::move(work)] {
        // The lifetime test has to stand first, since the other two read members of a controller
        // that may no longer exist. Work that gets past this line may use model_ without testing
        // it.
        if (alive.expired() || generation != modelGeneration_.load() || !model_) return;
        work();
    });
}

CorrectionCurveType v3LinearizationViewController::screenCorrectionType() const {
    // Before the view is built there is no check box, and the policy is then asked as if it were
    // unchecked.
    return correctionPolicy.curveType(form_.usePositiveGravureCheckBox &&
                                      form_.usePositiveGravureCheckBox->isChecked());
}

// ---- the view ----

QWidget* v3LinearizationViewController::view() {
    // buildView() sets view_ before viewDidLoad() runs, so a call of view() from inside
    // viewDidLoad() gets the finished widget and does not build a second one.
    if (!view_) {
        buildView();
        viewDidLoad();
    }
    return view_;
}

void v3LinearizationViewController::buildView() {
    form_ = LinearizationForm::full();
    view_ = form_.root;
    // The table model belongs to the root widget and goes with it, so it is not deleted by hand.
    tableModel_ = new MeasurementTableModel(*this, form_.root);
    QWidget* root = form_.root;

    // Each control is tied to a selector name and a method. Most of these names also stand in
    // routedActions(), so a menu item can set off the same method.
    qt::bindAction(form_.openMeasurementsButton, openMeasurementsSelector, this, [this] { openMeasurements(); });
    qt::bindAction(form_.measuredPatchesButton, measuredPatchGridSelector, this, [this] { showMeasuredPatches(); });
    qt::bindAction(form_.inkSamplesButton, inkSamplePanelSelector, this, [this] { showInkSamplePanel(); });
    qt::bindAction(form_.manualCurveButton, manualCurveSelector, this, [this] { showManualCurveSheet(); });
    // Slider and text field share one method; the flag is true when the slider sent the change and
    // false when the field did.
    qt::bindAction(form_.mainSmoothingSlider, mainSmoothingSliderSelector, this, [this] { applyMainSmoothing(true); });
    qt::bindAction(form_.mainSmoothingTextField, mainSmoothingTextFieldSelector, this,
                   [this] { applyMainSmoothing(false); });
    qt::bindAction(form_.splineSmoothingTextField, splineSmoothingTextFieldSelector, this,
                   [this] { didUpdateSplineSmoothingTextField(); });
    qt::bindAction(form_.splineSmoothingSlider, splineSmoothingSliderSelector, this,
                   [this] { didUpdateSplineSmoothingSlider(); });
    qt::bindAction(form_.quadSmoothingSlider, quadSmoothingSliderSelector, this,
                   [this] { didUpdateQuadSmoothingSlider(); });
    qt::bindAction(form_.quadSmoothingTextField, quadSmoothingTextFieldSelector, this,
                   [this] { didUpdateQuadSmoothingTextField(); });
    // The tag stored with the item is passed on, not its row.
    qt::bindAction(form_.curveTypeSelectionMenu, curveTypeSelector, this,
                   [this] { didSelectCurveType(form_.curveTypeSelectionMenu->currentData().toInt()); });
    qt::bindAction(form_.usePositiveGravureCheckBox, correctionTypeSelector, this,
                   [this] { correctionTypeDidChange(); });
    qt::bindAction(form_.pivotButton, pivotSelector, this, [this] { pivotMeasurements(); });
    qt::bindAction(form_.sortButton, sortSelector, this, [this] { sortMeasurements(); });
    qt::bindAction(form_.revertButton, revertSelector, this, [this] { revertMeasurements(); });
    qt::bindAction(form_.invertQuadCheckBox, invertQuadSelector, this, [this] { invertQuad(); });
    qt::bindAction(form_.showOriginalQuadGraphButton, originalCurvesSelector, this, [this] { toggleOriginalCurves(); });
    qt::bindAction(form_.saveButton, saveSelector, this, [this] { didPressSave(); });
    qt::bindAction(form_.openQuadButton, openQuadSelector, this, [this] { openQuadFile(); });
    qt::bindAction(form_.exportTypePopUpMenu, exportTypeSelector, this, [this] { didSelectExportFileType(); });
    qt::bindAction(form_.imagePreviewButton, imagePreviewSelector, this, [this] { showImagePreview(); });
    qt::bindAction(form_.digitalNegativeButton, digitalNegativeSelector, this, [this] { showDigitalNegative(); });
    qt::bindAction(form_.printLayoutButton, printLayoutSelector, this, [this] { showPrintLayout(); });
    qt::bindAction(form_.readCalibrationTargetItem, readCalibrationTargetSelector, this,
                   [this] { openCalibrationTargetMeasurements(); });
    qt::bindAction(form_.chooseReferenceItem, chooseReferenceSelector, this, [this] { chooseChartReferenceFile(); });

    // The table reloads each time the view appears.
    class AppearanceWatcher : public QObject {
    public:
        // The watcher is a child of the view it watches, so it needs no owner and is removed with
        // it.
        AppearanceWatcher(QWidget* view, v3LinearizationViewController& controller)
            : QObject(view), controller_(controller) {
            view->installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show) controller_.viewDidAppear();
            // Returning false lets the show event go on to the view; the watcher only listens.
            return false;
        }

    private:
        v3LinearizationViewController& controller_;
    };
    new AppearanceWatcher(root, *this);
}

// Runs once, right after the form is built. It connects the data sources, fits the export menu to
// the correction policy, and starts to listen for the manual curve.
void v3LinearizationViewController::viewDidLoad() {
    form_.labView->delegate = this;
    form_.originalMeasurementsTableView->setModel(tableModel_);
    form_.originalMeasurementsTableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    dmaxLabelFractionDigits = 3;

    if (correctionPolicy.kind == CorrectionTypePolicy::Kind::negativeUnlessChecked) {
        form_.usePositiveGravureCheckBox->show();
        // Hidden and disabled: no key, wheel step or typed letter can make it the current item.
        if (auto* list = qobject_cast<QListView*>(form_.exportTypePopUpMenu->view())) list->setRowHidden(3, true);
        if (auto* items = qobject_cast<QStandardItemModel*>(form_.exportTypePopUpMenu->model()))
            if (QStandardItem* hidden = items->item(3)) hidden->setEnabled(false);
        // Rows count from 0, so the third entry is the starting choice and the fourth is the one
        // taken out above. Both are fixed positions in the order the form added its entries.
        form_.exportTypePopUpMenu->setCurrentIndex(2);
    } else {
        form_.usePositiveGravureCheckBox->hide();
    }
    constexpr int chromeProfileTag = LinearizationScreen::exportTag(LinearizationScreen::Export::chromeProfile);
    // The search keeps the entry from being added twice. Appending it at the end leaves the rows
    // used above at their positions.
    if (form_.exportTypePopUpMenu->findData(chromeProfileTag) < 0)
        form_.exportTypePopUpMenu->addItem(
            QString::fromUtf8(exportEntry(LinearizationScreen::Export::chromeProfile)->title), chromeProfileTag);

    // The manual curve sheet sends two messages: one with the curve's values, which changes the
    // correction, and one with the control points, which are only remembered for the next time the
    // sheet opens.
    auto& center = platform::NotificationCenter::defaultCenter();
    manualCurveObserver_ = center.addObserver(platform::notification_names::updatedV2ManualCurveControl,
                                              [this](const platform::Notification& n) {
                                                  updateManualCurveWithNotification(n);
                                              });
    manualCurvePointsObserver_ = center.addObserver(platform::notification_names::cacheManualCurvePoints,
                                                    [this](const platform::Notification& n) {
                                                        cacheManualCurveControlPointsWithNotification(n);
                                                    });

    installRefineMenuItems();
    updateRefinementStatus();

    ForwardingDropOverlayView* target = overlay();
    platform::consoleLine(std::string("[DND] viewDidLoad - drag and drop setup complete. overlay hidden: ") +
                          (target->isHidden() ? "true" : "false"));
}

void v3LinearizationViewController::viewDidAppear() {
    reloadMeasurementTable();
}

ForwardingDropOverlayView* v3LinearizationViewController::overlay() {
    if (!overlay_) {
        overlay_ = new ForwardingDropOverlayView(view());
        overlay_->setDelegate(this);
    }
    return overlay_;
}

// ---- loading ----

bool v3LinearizationViewController::loadMeasurementFile(const std::filesystem::path& url) {
    const std::shared_ptr<MeasurementFile> file = loadedOrShown(MeasurementFile::load(url));
    if (!file) return false;
    // The file is first offered as a calibration target. When that offer is taken, the
    // measurements in the window stay as they are.
    if (!offerCalibrationTargetReading(file)) {
        loadMeasurements(file);
        offerGroupingWithoutDeviceValues(file);
    }
    return true;
}

void v3LinearizationViewController::loadMeasurements(const std::shared_ptr<MeasurementFile>& measurement) {
    if (!measurement) return;
    view();
    // The type is read from the screen before the model is replaced, so the new model starts with
    // the correction type the user has chosen.
    const CorrectionCurveType type = screenCorrectionType();
    std::optional<MeasurementReadings> readings =
        settleMeasurementIntake(readMeasurementFile(*measurement, MeasurementDataUsage::Correction), *measurement);
    // A refused file, a cancelled question or a file handed to another screen leaves the window as it was: the
    // previous measurement, its table, its Dmax and its settings.
    if (!readings) return;
    // The old model is detached but kept alive until its inputs have been copied. Its callbacks
    // are cut off here, so a late result cannot overwrite what the new measurement shows.
    std::unique_ptr<SingleChannelLinearizationModel> previous = detachModel();
    model_ = std::make_unique<SingleChannelLinearizationModel>(std::move(readings), type, this,
                                                               MeasurementDataUsage::Correction);
    SingleChannelLinearizationModel& model = *model_;
    if (previous) {
        // The loaded curve stays loaded and the correction being refined stays; nothing else carries over.
        carryOverInputs(previous->inputs(), model.inputs(), InputsCarriedOver::curveAndRefinement);
        previous.reset();
    }
    // A pending base correction is used only when no curve to refine came over from the previous
    // model, so the one already being refined wins.
    if (!model.inputs().baseCorrectionCurve) applyPendingBaseCorrection(model);
    // With a correction to refine, the linear target is marked as outdated before the curve is set
    // up, so the setup works from the new inputs.
    if (model.inputs().baseCorrectionCurve) {
        model.setLinearTargetNeedsUpdate(true);
        model.setupCorrectionCurve();
    }
    updateRefinementStatus();
    // The last argument puts the curve type back to the first entry, since the new model starts
    // from its defaults.
    refreshAfterModelChange(measurement, model, true);
}

// Brings the whole window in line with the model: graph, controls, density, table and file name. A
// null file leaves the name field as it is, for changes that do not come from a new file.
void v3LinearizationViewController::refreshAfterModelChange(const std::shared_ptr<MeasurementFile>& file,
                                                            SingleChannelLinearizationModel& model,
                                                            bool resetCurveType) {
    view();
    const std::vector<CIELab> raw = model.inputs().rawMeasurements.value_or(std::vector<CIELab>{});
    // The results are taken once and used for all three curves, so they belong to the same state
    // of the model.
    const LinearizationResults results = model.results();
    form_.labView->setLabArray(raw);
    form_.labView->smoothedLab = pairs(results.smoothedMeasurements.value_or(std::vector<CIELab>{}));
    form_.labView->linearLab = pairs(results.linearCIELab);
    form_.labView->targetLab = pairs(results.targetCIELab);
    form_.labView->update();

    // Every control shows what the model uses (a new model's defaults: nothing but the curve and the
    // refinement carries over), so the next export is made with the values on screen.
    if (resetCurveType) form_.curveTypeSelectionMenu->setCurrentIndex(0);
    showModelControls(model);
    showDMax(raw);
    reloadMeasurementTable();
    if (file) form_.measurementFileNameTextField->setText(QString::fromStdString(file->filename.value_or("")));
}

void v3LinearizationViewController::showDMax(const std::vector<CIELab>& steps) {
    // The placeholder steps are no measurement: their darkest one says nothing about the print.
    if (!model_ || model_->isStandIn() || steps.empty()) {
        form_.dMaxLabel->setText(QString::fromUtf8(noDensityText));
        return;
    }
    // An L* of 0 (or the little below it an instrument may write) reflects nothing: its density has no end.
    const double density = LinearizationScreen::densityOfLastStep(steps);
    // An endless density is shown as the infinity sign; a finite one gets the number of decimals
    // set in viewDidLoad().
    form_.dMaxLabel->setText(std::isfinite(density)
                                 ? QString::fromStdString(numberText(density, dmaxLabelFractionDigits))
                                 : QStringLiteral("\u221E"));
}

// ---- actions ----

void v3LinearizationViewController::openMeasurements() {
    // This follows the same path as loadMeasurementFile(), but the user picks the file. Without a
    // file the window stays as it was.
    const std::shared_ptr<MeasurementFile> file = loadedOrShown(MeasurementFile::chooseAndLoad());
    if (!file) return;
    if (offerCalibrationTargetReading(file)) return;
    loadMeasurements(file);
    offerGroupingWithoutDeviceValues(file);
}

void v3LinearizationViewController::showMeasuredPatches() {
    // Readings without located samples have no positions to draw, so the user gets the load alert
    // instead of an empty grid.
    if (!model_ || model_->rawLocatedSamples().empty()) {
        MeasurementFile::showLoadFailedAlert();
        return;
    }
    MeasuredPatchGridWindowController::shared().show(model_->rawLocatedSamples(),
                                                     form_.measurementFileNameTextField->text().toStdString(),
                                                     MeasuredPatchGridWindowController::panelTitle);
}

void v3LinearizationViewController::showInkSamplePanel() {
    // The panel is made anew only when the old one has been deleted; closing it normally just
    // hides it, and its rows are kept.
    if (!colorSamplePanel) colorSamplePanel = new InkSampleViewPanelController();
    colorSamplePanel->show();
    colorSamplePanel->raise();
    // The panel opens even without a model and then shows the rows it already has.
    if (!model_) return;
    const LinearizationResults results = model_->results();
    // Both rows are filled together or not at all, so a measured row never stands beside a target
    // that does not belong to it.
    if (!results.smoothedMeasurements || results.smoothedMeasurements->empty() || results.targetCIELab.empty()) return;
    colorSamplePanel->updateSampleViews({LinearizationScreen::thinnedForInkPanel(*results.smoothedMeasurements),
                                         LinearizationScreen::thinnedForInkPanel(results.targetCIELab)});
}

void v3LinearizationViewController::showManualCurveSheet() {
    // Only one sheet exists at a time, and a second request brings it to the front. The weak
    // pointer becomes null when the closed sheet deletes itself, and the next request then makes a
    // new one.
    if (manualCurveSheet_) {
        manualCurveSheet_->raise();
        return;
    }
    std::vector<double> manualCurve;
    if (model_) manualCurve = model_->results().manualCurve;
    // The sheet starts from the control points last remembered and from the model's manual curve,
    // which is empty when there is no model.
    manualCurveSheet_ = new v2ManualCurveViewController(cachedManualCurveInputs, std::move(manualCurve), view());
    manualCurveSheet_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and does not wait for the sheet, so its results arrive later as
    // notifications.
    manualCurveSheet_->open();
}

v2ManualCurveViewController* v3LinearizationViewController::manualCurveSheet() const {
    return manualCurveSheet_;
}

// ---- the measurement table ----

void v3LinearizationViewController::reloadMeasurementTable() {
    if (tableModel_) tableModel_->reload();
}

std::string v3LinearizationViewController::cellText(int row, int column) const {
    // A missing model, missing measurements or a row outside the list gives an empty text, so a
    // table that asks during a change of model gets blanks.
    if (!model_ || !model_->inputs().rawMeasurements || row < 0) return {};
    const std::vector<CIELab>& raw = *model_->inputs().rawMeasurements;
    const auto index = static_cast<std::size_t>(row);
    if (index >= raw.size()) return {};
    const CIELab& lab = raw[index];
    switch (column) {
        case 0:
            // The step is derived from the row's index and the number of rows, so it depends on
            // how many measurements are loaded and not on the file's own values.
            return numberText(LinearizationScreen::stepPercent(index, raw.size()), 6);
        case 1:
            return numberText(lab.L, 6);
        case 2:
            return numberText(lab.a, 6);
        case 3:
            return numberText(lab.b, 6);
        default:
            return {};
    }
}

void v3LinearizationViewController::onEnterInTextField(int row, int column, const std::string& text) {
    // The step column is refused here as well, so a call that does not come through the table
    // cannot write to it.
    if (!model_ || !model_->rawMeasurements() || row < 0 || column < 1 || column > 3) return;
    std::vector<CIELab>& raw = *model_->rawMeasurements();
    const auto index = static_cast<std::size_t>(row);
    if (index >= raw.size()) return;
    // Text that is no number leaves the value as it was (instead of writing 0 into the measurement).
    const std::optional<double> value = LinearizationScreen::typedNumber(text);
    if (!value) return;
    // A reference into the model's own list: the next line changes the measurement itself and not
    // a copy.
    CIELab& lab = raw[index];
    (column == 1 ? lab.L : column == 2 ? lab.a : lab.b) = *value;

    // The first and last steps anchor the linear target, and the last one also gives the density.
    // With 21 rows, an edit in row 20 marks the target and updates Dmax, one in row 0 only marks
    // the target, and one in row 10 does neither.
    if (index + 1 == raw.size()) {
        model_->setLinearTargetNeedsUpdate(true);
        showDMax(raw);
    }
    if (index == 0) model_->setLinearTargetNeedsUpdate(true);
    // The refresh comes after the value and the flag are set, so that it works with both.
    model_->refreshFromRawMeasurements();
    refreshLabViewAfterEdit();
}

// Only the measured and smoothed curves are replaced here. The linear and target curves are set
// when the correction curve reports its update.
void v3LinearizationViewController::refreshLabViewAfterEdit() {
    form_.labView->setLabArray(model_->inputs().rawMeasurements.value_or(std::vector<CIELab>{}));
    form_.labView->smoothedLab = pairs(model_->smoothedMeasurements().value_or(std::vector<CIELab>{}));
    form_.labView->update();
}

// ---- the Lab view and the measurement list ----

void v3LinearizationViewController::labValuesDidChange(const std::vector<CIELab>& labValues, bool endPointChanged) {
    if (!model_) return;
    // The flag comes from the Lab view, which knows whether an end point moved. The density is
    // taken from the passed list, because the model receives it only a few lines further down.
    if (endPointChanged) {
        model_->setLinearTargetNeedsUpdate(true);
        showDMax(labValues);
    }
    // The whole list is replaced, so the model and the Lab view hold the same points before the
    // table reads them again.
    model_->rawMeasurements() = labValues;
    reloadMeasurementTable();
    model_->refreshFromRawMeasurements();
    refreshLabViewAfterEdit();
}

void v3LinearizationViewController::labPointSelected(int index) {
    if (!form_.originalMeasurementsTableView || index < 0) return;
    const QModelIndex cell = tableModel_->index(index, 0);
    if (!cell.isValid()) return;
    const QModelIndex selected = form_.originalMeasurementsTableView->currentIndex();
    // The table scrolls to the picked step but its selection is left alone. When that row is
    // already current, nothing moves, so an edit in progress there is not disturbed.
    if (!selected.isValid() || selected.row() != index) form_.originalMeasurementsTableView->scrollTo(cell);
}

// Puts the original measurements into the Lab view, or empties it when there is no model. The
// linear target is then marked as outdated and the correction is built again, since the end points
// may have changed back.
void v3LinearizationViewController::measurementsDidRevert() {
    form_.labView->updateLabArray(model_ ? model_->inputs().originalMeasurements.value_or(std::vector<CIELab>{})
                                         : std::vector<CIELab>{});
    if (model_) {
        model_->setLinearTargetNeedsUpdate(true);
        model_->setupCorrectionCurve();
    }
    reloadMeasurementTable();
}

// ---- the model's callbacks ----

void v3LinearizationViewController::correctionCurveDidUpdate() {
    // The output curves are asked for once the screen has taken the correction, on the main thread where the
    // model's inputs live; so one change reports the correction first and the output curves second.
    hop([this] {
        // The model may be used without a test here, because hop() has just checked it.
        correctionCurveDidUpdateOnMain();
        model_->updateLinearization();
    });
}

void v3LinearizationViewController::correctionCurveDidUpdateOnMain() {
    // The target is brought up to date before the results are read, as they include it; in the
    // other order the graph would show the previous target.
    model_->updateTargetLab();
    const LinearizationResults results = model_->results();
    const std::vector<CIELab> smoothed = results.smoothedMeasurements.value_or(std::vector<CIELab>{});
    if (form_.labView) {
        form_.labView->smoothedLab = pairs(smoothed);
        form_.labView->update();
        form_.labView->linearLab = pairs(results.linearCIELab);
        form_.labView->targetLab = pairs(results.targetCIELab);
        form_.labView->update();
    }
    std::vector<double> curve;
    // Without a correction the notification still goes out, with an empty list, so listeners learn
    // that there is no curve.
    if (results.correctionCurve && results.correctionCurve->correctionCurveArray)
        curve = *results.correctionCurve->correctionCurveArray;
    platform::NotificationCenter::defaultCenter().post(platform::notification_names::didUpdateCorrectionCurve,
                                                       std::move(curve));
    // The order is fixed: the measured tones first, the target second. The ink panel tells its two
    // rows apart by this position alone.
    postColorInkArrays({smoothed, results.targetCIELab});
}

void v3LinearizationViewController::postColorInkArrays(const std::vector<std::vector<CIELab>>& lists) {
    std::vector<std::vector<CIELab>> thinned;
    thinned.reserve(lists.size());
    for (const auto& list : lists) thinned.push_back(LinearizationScreen::thinnedForInkPanel(list));
    // The object must stay exactly this nested vector type, since the panel's any_cast ignores any
    // other.
    platform::NotificationCenter::defaultCenter().post(platform::notification_names::updatedColorInkArrays,
                                                       std::move(thinned));
}

// The curves are captured by value, because the caller's list may be gone when the queued work
// runs.
void v3LinearizationViewController::linearizedQuadDidUpdate(const std::vector<std::vector<double>>& quad) {
    hop([this, quad] {
        // Fresh output curves replace what the curve smoothing made: its control shows that it no longer applies.
        const std::optional<int> window =
            LinearizationScreen::quadSmoothingWindow(form_.quadSmoothingSlider->doubleValue());
        // The slider is reset only when smoothing is in force and the model's curves are not the
        // smoothed ones. When the update comes from the smoothing itself, the two sets are equal
        // and the slider keeps its value.
        if (window && *window >= LinearizationScreen::smallestQuadSmoothingWindow &&
            model_->quadToSave() != std::optional<QuadCurveSet>(smoothedQuadValues)) {
            smoothedQuadValues.clear();
            showQuadSmoothing(0);
        }
        if (!form_.quadCurveGraph) return;
        form_.quadCurveGraph->quadCurve = quad;
        form_.quadCurveGraph->updateChart();
    });
}

// ---- notifications ----

void v3LinearizationViewController::updateManualCurveWithNotification(const platform::Notification& notification) {
    // An object of another type, an empty list or a window without a model leaves the correction
    // unchanged.
    const auto* values = std::any_cast<std::vector<double>>(&notification.object);
    if (!values || values->empty() || !model_) return;
    const std::optional<std::vector<double>> curve = LinearizationScreen::resampledManualCurve(*values);
    if (!curve) return;
    // The curve goes into the model first, then the graph shows the new target, and the output
    // curves are asked for last, so they are made from the manual curve.
    model_->applyManualCurve(*curve);
    if (form_.labView) {
        form_.labView->targetLab = pairs(model_->targetCIELab());
        form_.labView->update();
    }
    model_->updateLinearization();
}

void v3LinearizationViewController::cacheManualCurveControlPointsWithNotification(
    const platform::Notification& notification) {
    // The points are remembered even when no model is loaded, and they replace the earlier ones
    // completely.
    if (const auto* points = std::any_cast<std::vector<QPointF>>(&notification.object))
        cachedManualCurveInputs = *points;
}

// ---- routed actions ----

namespace {

// The actions that need nothing from the control that sends them, so a menu item may send them too.
struct RoutedAction {
    const char* selector;
    void (v3LinearizationViewController::*perform)();
};

// The one list behind both lookups below, built on the first call and then reused. An action added
// here is both announced and performed; one missing here can still be bound to a control but not
// sent by a menu.
const std::vector<RoutedAction>& routedActions() {
    using C = v3LinearizationViewController;
    static const std::vector<RoutedAction> actions{
        {C::openMeasurementsSelector, &C::openMeasurements},
        {C::measuredPatchGridSelector, &C::showMeasuredPatches},
        {C::inkSamplePanelSelector, &C::showInkSamplePanel},
        {C::manualCurveSelector, &C::showManualCurveSheet},
        {C::pivotSelector, &C::pivotMeasurements},
        {C::sortSelector, &C::sortMeasurements},
        {C::revertSelector, &C::revertMeasurements},
        {C::refineSelector, &C::loadCorrectionToRefine},
        {C::stopRefiningSelector, &C::clearCorrectionToRefine},
        {C::saveSelector, &C::didPressSave},
        {C::readCalibrationTargetSelector, &C::openCalibrationTargetMeasurements},
        {C::chooseReferenceSelector, &C::chooseChartReferenceFile},
        {C::imagePreviewSelector, &C::showImagePreview},
        {C::digitalNegativeSelector, &C::showDigitalNegative},
        {C::printLayoutSelector, &C::showPrintLayout},
        {C::openQuadSelector, &C::openQuadFile},
    };
    return actions;
}

}  // namespace

// Tells whether the selector is known, not whether the action can do anything at the moment; a
// method that needs a model tests for it itself.
bool v3LinearizationViewController::respondsToAction(const QString& selector) const {
    for (const RoutedAction& action : routedActions())
        if (selector == QLatin1String(action.selector)) return true;
    return false;
}

void v3LinearizationViewController::performAction(const QString& selector, QObject*) {
    // The first match is performed and ends the search. An unknown selector does nothing, and the
    // sender is not used, since none of these actions needs a value from it.
    for (const RoutedAction& action : routedActions())
        if (selector == QLatin1String(action.selector)) return (this->*action.perform)();
}

}  // namespace linearization_window
