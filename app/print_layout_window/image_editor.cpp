/*
 * Builds and runs the image adjustment panel: sliders, levels, a tone curve and number fields
 * beside a rendered preview. The controls hold the working values, and currentEdits() reads them
 * back whenever edits are needed. A change goes through controlsDidChange(), which reports it,
 * renders the preview and rewrites the fields, and then to commit(), which records an undo step
 * against committedEdits. An application event filter holds commits back while the left mouse
 * button is down, so that a slider drag becomes one step. The controls exist only once view() has
 * run; ramps and initial edits set earlier are applied in viewDidLoad().
 */
#include "app/print_layout_window/image_editor.h"

#include "app/library_window/hold_to_preview_button.h"
#include "app/library_window/levels_slider.h"
#include "app/library_window/tone_curve_editor_view.h"
#include "app/sheet/image_samplers.h"
#include "app/sheet/sheet_renderer.h"

#include "platform/qt/accessibility.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/eyedropper_badge_view.h"
#include "platform/qt/segmented_control.h"
#include "platform/qt/view_utilities.h"
#include "platform/qt/window_undo_manager.h"

#include <QApplication>
#include <QColorSpace>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace print_layout;
using namespace sheet;

namespace print_layout_window {

namespace Rules = ImageEditorRules;

namespace {

// Knob positions per slider. One position is 0.001 on the brightness range of -0.5 to 0.5 and
// 0.002 on the contrast range of 0 to 2.
constexpr int sliderSteps = 1000;
const char* const adjustImage = "Adjust Image";
const char* const resetAdjustments = "Reset Adjustments";

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QString fieldText(double value) {
    return text(Rules::formatField(value));
}

// Takes a level as a fraction of 1 and shows it on the 0 to 255 scale of the level and curve
// fields.
QString levelText(double unit) {
    return QString::number(Rules::fieldLevel(unit));
}

}  // namespace

// ---- the slider

EditorSlider::EditorSlider(double minimum, double maximum, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum) {
    setRange(0, sliderSteps);
    // A page step is 50 positions, a twentieth of the range: 0.05 for brightness, 0.1 for
    // contrast.
    setPageStep(sliderSteps / 20);
    // Zero, or the end of the range nearest to it, until setDoubleValue() is called. The knob is
    // not placed here; loadControls() does that through setDoubleValue().
    value_ = std::clamp(0.0, minimum_, maximum_);
    qt::keepWheelForScrolling(this);
    // A screen reader hears the value the slider stands for, not its knob position.
    if (maximum_ > minimum_) qt::setAccessibleValueScale(this, sliderSteps / (maximum_ - minimum_), minimum_);
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        // setDoubleValue() also moves the knob, and that must not count as a user's change: it
        // would overwrite the exact value with the knob's rounded one and emit userChanged().
        if (setting_) return;
        // Position 750 on the brightness slider gives -0.5 + 1.0 * 750 / 1000 = 0.25.
        value_ = minimum_ + (maximum_ - minimum_) * position / sliderSteps;
        emit userChanged();
    });
}

// Inverse of the mapping in the valueChanged handler, rounded to the nearest position: contrast 1
// gives (1 - 0) / 2 * 1000 = 500. The value must not be NaN, since clamping lets NaN through to
// lround; setDoubleValue() turns it away first.
int EditorSlider::positionFor(double value) const {
    const double span = maximum_ - minimum_;
    // Written as a negation so that a NaN span is caught as well as an empty or reversed one,
    // before the division.
    if (!(span > 0)) return 0;
    return static_cast<int>(std::lround((std::clamp(value, minimum_, maximum_) - minimum_) / span * sliderSteps));
}

// Keeps the value exactly, not as the knob shows it: brightness 0.1234 puts the knob at 623, but
// value_ stays 0.1234. Values outside the range are clamped, NaN leaves the slider as it was, and
// userChanged() is not emitted.
void EditorSlider::setDoubleValue(double value) {
    if (std::isnan(value)) return;
    value_ = std::clamp(value, minimum_, maximum_);
    setting_ = true;
    setValue(positionFor(value_));
    setting_ = false;
}

// ---- the preview view

ImagePreviewView::ImagePreviewView(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held, and the readout badge
    // would not follow a free cursor.
    setMouseTracking(true);
    setCursor(qt::eyedropperCursor());
    setAccessibleName("Preview");
    setMinimumSize(200, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ImagePreviewView::setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

void ImagePreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    if (picture_.isNull()) return;
    // readout() computes the same fit from the source picture and this view's size, so the two
    // must change together, or the value shown would belong to another spot than the one under the
    // cursor.
    const PageRect fit = SheetRenderer::aspectFitRect({double(picture_.width()), double(picture_.height())},
                                                      PageRect(0, 0, width(), height()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(fit.minX(), fit.minY(), fit.width(), fit.height()), picture_);
}

void ImagePreviewView::mouseMoveEvent(QMouseEvent* event) {
    if (onMouseMoved) onMouseMoved(event->position());
    QWidget::mouseMoveEvent(event);
}

void ImagePreviewView::leaveEvent(QEvent* event) {
    if (onMouseExited) onMouseExited();
    QWidget::leaveEvent(event);
}

// ---- which event is being handled

// Watches the application's events for the live-change rule: whether the event being handled holds the left
// mouse button down (a press or a drag), and a slider's release, which ends its drag with a commit.
class ImageEditor::EventWatcher : public QObject {
public:
    explicit EventWatcher(ImageEditor& editor) : editor_(editor) { qApp->installEventFilter(this); }
    ~EventWatcher() override { qApp->removeEventFilter(this); }

    // State as of the last mouse or key event seen anywhere in the application. liveChange() reads
    // it to tell a drag in progress from a finished change.
    bool leftHeld = false;

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            // For a press, buttons() already includes the button that went down. A move without
            // buttons clears the flag, so it recovers even if a release was never seen.
            leftHeld = static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton;
            break;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // buttons() no longer includes the released button, so releasing the left one clears
            // the flag, while releasing the right one during a left drag keeps it. This must come
            // before controlChanged() below, or liveChange() would still see a drag and hold the
            // commit back.
            leftHeld = mouse->buttons() & Qt::LeftButton;
            const ImageEditor& e = editor_;
            const bool slider = watched == e.brightnessSlider || watched == e.contrastSlider ||
                                watched == e.highlightsSlider || watched == e.shadowsSlider;
            // The filter runs before the slider handles its own release. The value is already
            // current from the moves, so this call only has to bring about the commit; after a
            // click that changed nothing, commit() finds equal edits and adds no undo step.
            if (slider && mouse->button() == Qt::LeftButton && static_cast<QWidget*>(watched)->isEnabled())
                editor_.controlChanged();
            break;
        }
        // A change made from the keyboard has no release to wait for, so it is committed at once.
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            leftHeld = false;
            break;
        default:
            break;
        }
        // Only watches: returning true would keep the event from its receiver.
        return false;
    }

private:
    ImageEditor& editor_;
};

// ---- the controller

ImageEditor::ImageEditor() : self_(std::make_shared<ImageEditor*>(this)) {}

// The event filter goes first, so that events sent during the teardown no longer reach this
// editor. The undo steps registered with this object as their target are removed from the window's
// undo manager, which may outlive it.
ImageEditor::~ImageEditor() {
    watcher_.reset();
    if (platform::UndoManager* undo = qt::existingWindowUndoManager(view_)) undo->removeAllActions(this);
    // The view goes with its window before the controller; a view never shown is the controller's own.
    if (view_ && !view_->parentWidget()) delete view_.data();
}

// Builds the view on the first call and returns the same one afterwards. view_ is set before the
// controls are wired, because viewDidLoad() uses it as the context of its connections and
// loadControls() returns early without it.
QWidget* ImageEditor::view() {
    if (view_) return view_;
    auto* root = new QWidget;
    view_ = root;
    root->setAccessibleName(windowTitle);

    previewImageView = new ImagePreviewView;
    eyedropperBadge = new qt::EyedropperBadgeView(previewImageView);
    modeControl = new qt::SegmentedControl({"Edited", "Soft Proof"});
    modeControl->setAccessibleName("Preview mode");
    modeControl->setSelectedSegment(0);
    beforeAfterButton = new library_window::HoldToPreviewButton("Hold to Compare");
    beforeAfterButton->setAccessibleName("Compare with the original");
    beforeAfterButton->setToolTip("Shows the picture without the adjustments while held");

    auto makeField = [](const char* name) {
        auto* field = new QLineEdit;
        field->setAccessibleName(name);
        field->setAlignment(Qt::AlignRight);
        field->setFixedWidth(56);
        return field;
    };
    brightnessSlider = new EditorSlider(-0.5, 0.5);
    contrastSlider = new EditorSlider(0, 2);
    highlightsSlider = new EditorSlider(-1, 1);
    shadowsSlider = new EditorSlider(-1, 1);
    brightnessSliderTextField = makeField("Brightness value");
    contrastSliderTextField = makeField("Contrast value");
    highlightSliderTextField = makeField("Highlights value");
    shadowSliderTextField = makeField("Shadows value");
    inputBlacklLevelsTextField = makeField("Input black level");
    inputWhiteLevelsTextField = makeField("Input white level");
    outputBlackLevelsTextField = makeField("Output black level");
    outputWhiteLevelsTextField = makeField("Output white level");
    gammaTextField = makeField("Gamma");
    toneCurveInputTextField = makeField("Curve point input");
    toneCurveOutputTextField = makeField("Curve point output");
    levelsSlider = new library_window::LevelsSlider;
    curveEditor = new library_window::ToneCurveEditorView;
    curveEditor->setMinimumSize(200, 200);
    resetButton = new QPushButton("Reset");
    resetButton->setAccessibleName("Reset adjustments");
    doneButton = new QPushButton("Done");
    doneButton->setAccessibleName("Done");
    doneButton->setDefault(true);

    auto* tone = new QGroupBox("Tone");
    auto* toneGrid = new QGridLayout(tone);
    // Each slider is paired with its number field, so the label, accessible name and value field
    // of a row are set up together.
    const std::pair<const char*, std::pair<EditorSlider*, QLineEdit*>> rows[] = {
        {"Brightness", {brightnessSlider, brightnessSliderTextField}},
        {"Contrast", {contrastSlider, contrastSliderTextField}},
        {"Highlights", {highlightsSlider, highlightSliderTextField}},
        {"Shadows", {shadowsSlider, shadowSliderTextField}},
    };
    int row = 0;
    for (const auto& [name, controls] : rows) {
        controls.first->setAccessibleName(name);
        toneGrid->addWidget(qt::labelFor(controls.second, QString::fromUtf8(name), tone), row, 0);
        qt::setAccessibleValueField(controls.first, controls.second);
        toneGrid->addWidget(controls.first, row, 1);
        toneGrid->addWidget(controls.second, row, 2);
        ++row;
    }

    auto* levels = new QGroupBox("Levels");
    auto* levelsGrid = new QGridLayout(levels);
    levelsGrid->addWidget(levelsSlider, 0, 0, 1, 6);
    levelsGrid->addWidget(qt::labelFor(inputBlacklLevelsTextField, "Input", levels), 1, 0);
    levelsGrid->addWidget(inputBlacklLevelsTextField, 1, 1);
    levelsGrid->addWidget(qt::labelFor(gammaTextField, "Gamma", levels), 1, 2, Qt::AlignRight);
    levelsGrid->addWidget(gammaTextField, 1, 3);
    levelsGrid->addWidget(inputWhiteLevelsTextField, 1, 5);
    levelsGrid->addWidget(qt::labelFor(outputBlackLevelsTextField, "Output", levels), 2, 0);
    levelsGrid->addWidget(outputBlackLevelsTextField, 2, 1);
    levelsGrid->addWidget(outputWhiteLevelsTextField, 2, 5);
    // The empty column 4 takes the spare width, which pushes the white point fields to the right
    // end, under the slider that spans all six columns.
    levelsGrid->setColumnStretch(4, 1);
    // The white points sit under the black points' labels, which name only those.
    qt::screenReaderLabelFor(inputWhiteLevelsTextField, "Input white level");
    qt::screenReaderLabelFor(outputWhiteLevelsTextField, "Output white level");

    auto* curve = new QGroupBox("Curve");
    auto* curveGrid = new QGridLayout(curve);
    curveGrid->addWidget(curveEditor, 0, 0, 1, 5);
    curveGrid->addWidget(qt::labelFor(toneCurveInputTextField, "Input", curve), 1, 0);
    curveGrid->addWidget(toneCurveInputTextField, 1, 1);
    curveGrid->addWidget(qt::labelFor(toneCurveOutputTextField, "Output", curve), 1, 3, Qt::AlignRight);
    curveGrid->addWidget(toneCurveOutputTextField, 1, 4);
    curveGrid->setColumnStretch(2, 1);
    curveGrid->setRowStretch(0, 1);

    auto* controls = new QVBoxLayout;
    controls->addWidget(tone);
    controls->addWidget(levels);
    // The stretch gives spare height to the curve; tone and levels keep theirs.
    controls->addWidget(curve, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(resetButton);
    buttons->addStretch(1);
    buttons->addWidget(doneButton);
    controls->addLayout(buttons);

    auto* left = new QVBoxLayout;
    auto* top = new QHBoxLayout;
    top->addWidget(modeControl);
    top->addStretch(1);
    top->addWidget(beforeAfterButton);
    left->addLayout(top);
    left->addWidget(previewImageView, 1);

    auto* columns = new QHBoxLayout(root);
    columns->addLayout(left, 1);
    auto* side = new QWidget;
    side->setLayout(controls);
    // The controls keep a fixed width, so widening the window enlarges only the preview.
    side->setFixedWidth(320);
    columns->addWidget(side);

    // Has to come last, since it connects and fills the controls created above.
    viewDidLoad();
    return root;
}

void ImageEditor::viewDidLoad() {
    watcher_ = std::make_unique<EventWatcher>(*this);
    std::weak_ptr<ImageEditor*> weak = self_;
    // Wraps a callback that the models and views hold as a plain function. No Qt connection ends
    // these with the editor, so each call first locks self_'s weak pointer and does nothing once
    // the editor is gone. The first dereference gives the ImageEditor*, the second the editor.
    auto guarded = [weak](auto body) {
        return [weak, body](auto&&... args) {
            if (auto self = weak.lock()) body(**self, args...);
        };
    };
    for (EditorSlider* slider : {brightnessSlider, contrastSlider, highlightsSlider, shadowsSlider})
        QObject::connect(slider, &EditorSlider::userChanged, view_, [this] { controlChanged(); });
    for (QLineEdit* field : {brightnessSliderTextField, contrastSliderTextField, highlightSliderTextField,
                             shadowSliderTextField, inputBlacklLevelsTextField, inputWhiteLevelsTextField,
                             outputBlackLevelsTextField, outputWhiteLevelsTextField, gammaTextField,
                             toneCurveInputTextField, toneCurveOutputTextField}) {
        QObject::connect(field, &QLineEdit::editingFinished, view_, [this, field] {
            // editingFinished also comes when a field merely loses focus. setText() clears the
            // modified flag, so only text typed by the user is taken; otherwise tabbing through a
            // field would set its control from the displayed, possibly rounded text. It also stops
            // Return followed by a focus loss from applying one entry twice.
            if (field->isModified()) editTextFieldChanged(field);
        });
    }
    QObject::connect(modeControl, &qt::SegmentedControl::activated, view_, [this] { modeChanged(); });
    QObject::connect(resetButton, &QPushButton::clicked, view_, [this] { reset(); });
    QObject::connect(doneButton, &QPushButton::clicked, view_, [this] { done(); });

    curveEditor->editor().onChange = guarded([](ImageEditor& e, const std::vector<PagePoint>&) { e.liveChange(); });
    levelsSlider->model().onChange = guarded([](ImageEditor& e) { e.liveChange(); });
    curveEditor->editor().onSelectionChange = guarded([](ImageEditor& e, std::optional<int>) {
        e.updateToneCurveFields();
    });
    beforeAfterButton->onPressedChange = guarded([](ImageEditor& e, bool pressed) {
        e.showingBefore_ = pressed;
        e.refreshPreview();
    });
    previewImageView->onMouseMoved = guarded([](ImageEditor& e, QPointF point) {
        if (const std::optional<std::string> text = e.readout(point))
            e.eyedropperBadge->show(QString::fromStdString(*text), point);
        else
            e.eyedropperBadge->hide();
    });
    previewImageView->onMouseExited = guarded([](ImageEditor& e) { e.eyedropperBadge->hide(); });

    setSoftProofSegmentEnabled(Rules::rampsUsable(ramps));
    // The baseline commit() compares with: undoing the first change leads back to these edits.
    committedEdits = initialEdits;
    loadControls(initialEdits);
    refreshPreview();
}

// Disabling the soft proof segment while it is selected falls back to "Edited", so the preview
// never stays in a mode that is not offered. Callers refresh the preview themselves.
void ImageEditor::setSoftProofSegmentEnabled(bool enabled) {
    if (!modeControl) return;
    modeControl->setSegmentEnabled(1, enabled);
    if (!enabled && modeControl->selectedSegment() == 1) modeControl->setSelectedSegment(0);
}

// Before the view exists the ramps are only stored; viewDidLoad() then enables the segment from
// them.
void ImageEditor::setRamps(std::optional<SoftProofRamps> value) {
    ramps = std::move(value);
    if (!view_) return;
    setSoftProofSegmentEnabled(Rules::rampsUsable(ramps));
    refreshPreview();
}

// Reads the controls, not committedEdits, so during a drag it is ahead of the last undo step.
// Before the view is built it returns what the default control values give.
ImageEdits ImageEditor::currentEdits() const {
    ImageEditorControlValues values;
    if (brightnessSlider) {
        values.brightness = brightnessSlider->doubleValue();
        values.contrast = contrastSlider->doubleValue();
        values.highlights = highlightsSlider->doubleValue();
        values.shadows = shadowsSlider->doubleValue();
        const library_window::LevelsSliderModel& levels = levelsSlider->model();
        values.black = levels.black();
        values.white = levels.white();
        values.gamma = levels.gamma();
        // The output points have no slider; they live in these two members, on the 0 to 255 scale
        // of their fields.
        values.outputBlack255 = outputBlack255_;
        values.outputWhite255 = outputWhite255_;
        values.curve = curveEditor->editor().points();
    }
    return Rules::currentEdits(values);
}

// Puts edits into the controls and fields without calling onChange or commit() itself; callers
// such as reset() and commit() follow up as they need.
void ImageEditor::loadControls(const ImageEdits& edits) {
    if (!view_) return;
    brightnessSlider->setDoubleValue(edits.brightness);
    contrastSlider->setDoubleValue(edits.contrast);
    highlightsSlider->setDoubleValue(edits.highlights);
    shadowsSlider->setDoubleValue(edits.shadows);
    const Rules::InputLevels input = Rules::loadedInputLevels(edits.levels);
    levelsSlider->model().setValues(input.black, input.white, input.gamma);
    levelsSlider->update();
    curveEditor->editor().setPoints(edits.toneCurve);
    const Levels output = edits.levels.value_or(Levels{});
    // A NaN output point falls back to its end of the full range, 0 for black and 1 for white,
    // before it is converted to a field level.
    outputBlack255_ = static_cast<double>(Rules::fieldLevel(std::isnan(output.outputBlack) ? 0 : output.outputBlack));
    outputWhite255_ = static_cast<double>(Rules::fieldLevel(std::isnan(output.outputWhite) ? 1 : output.outputWhite));
    outputBlackLevelsTextField->setText(QString::number(static_cast<long long>(outputBlack255_)));
    outputWhiteLevelsTextField->setText(QString::number(static_cast<long long>(outputWhite255_)));
    syncTextFields();
}

void ImageEditor::syncTextFields() {
    if (!view_) return;
    brightnessSliderTextField->setText(fieldText(brightnessSlider->doubleValue()));
    contrastSliderTextField->setText(fieldText(contrastSlider->doubleValue()));
    highlightSliderTextField->setText(fieldText(highlightsSlider->doubleValue()));
    shadowSliderTextField->setText(fieldText(shadowsSlider->doubleValue()));
    const library_window::LevelsSliderModel& levels = levelsSlider->model();
    inputBlacklLevelsTextField->setText(levelText(levels.black()));
    inputWhiteLevelsTextField->setText(levelText(levels.white()));
    gammaTextField->setText(fieldText(levels.gamma()));
    outputBlackLevelsTextField->setText(fieldText(outputBlack255_));
    outputWhiteLevelsTextField->setText(fieldText(outputWhite255_));
    updateToneCurveFields();
}

// Without a selected curve point there is nothing to edit, so both fields are emptied and
// disabled. Runs on a selection change and as part of syncTextFields(), as moving a point changes
// its numbers too.
void ImageEditor::updateToneCurveFields() {
    if (!view_) return;
    const std::optional<PagePoint> selected = curveEditor->editor().selectedPoint();
    toneCurveInputTextField->setEnabled(selected.has_value());
    toneCurveOutputTextField->setEnabled(selected.has_value());
    toneCurveInputTextField->setText(selected ? levelText(selected->x) : QString());
    toneCurveOutputTextField->setText(selected ? levelText(selected->y) : QString());
}

// A change made during a comparison ends it, because the preview would otherwise go on showing the
// picture without the adjustments. The fields are rewritten last, so they show the values the
// controls really took.
void ImageEditor::controlsDidChange() {
    if (showingBefore_) {
        showingBefore_ = false;
        if (beforeAfterButton) beforeAfterButton->setDown(false);
    }
    if (onChange) onChange(currentEdits());
    refreshPreview();
    syncTextFields();
}

// Dragging brightness from 0 to 0.25 calls onChange and redraws at every move but commits nothing;
// the release then records a single step from 0 to 0.25. A change without the left button held is
// committed straight away.
void ImageEditor::liveChange() {
    controlsDidChange();
    if (!(watcher_ && watcher_->leftHeld)) commit(currentEdits(), adjustImage);
}

void ImageEditor::controlChanged() {
    liveChange();
}

void ImageEditor::editTextFieldChanged(QLineEdit* sender) {
    if (!sender || !view_) return;
    const std::optional<double> typed = Rules::parseField(sender->text().toStdString());
    if (!typed) {
        // Not a finite number: the field shows its previous value again.
        syncTextFields();
        return;
    }
    const double v = *typed;
    library_window::LevelsSliderModel& levels = levelsSlider->model();
    const std::pair<QLineEdit*, EditorSlider*> sliderFields[] = {{brightnessSliderTextField, brightnessSlider},
                                                                 {contrastSliderTextField, contrastSlider},
                                                                 {highlightSliderTextField, highlightsSlider},
                                                                 {shadowSliderTextField, shadowsSlider}};
    // The slider clamps what was typed and syncTextFields() later shows the result: 3 typed for
    // contrast sets it to 2.
    for (const auto& [field, slider] : sliderFields)
        if (sender == field) slider->setDoubleValue(v);
    if (sender == inputBlacklLevelsTextField) {
        // The typed black point is worked out against the current white point, and the white one
        // below against the black, so the order of entry matters when both are changed.
        levels.setBlack(Rules::typedBlack(v, levels.white()));
        levelsSlider->update();
    } else if (sender == inputWhiteLevelsTextField) {
        levels.setWhite(Rules::typedWhite(v, levels.black()));
        levelsSlider->update();
    } else if (sender == gammaTextField) {
        levels.setGamma(Rules::typedGamma(v));
        levelsSlider->update();
    } else if (sender == toneCurveInputTextField) {
        // Curve points run from 0 to 1 and the fields from 0 to 255: 51 typed gives 51 / 255 =
        // 0.2. The nullopt stands for the coordinate that was not typed.
        curveEditor->editor().setSelectedPoint(v / 255, std::nullopt);
    } else if (sender == toneCurveOutputTextField) {
        curveEditor->editor().setSelectedPoint(std::nullopt, v / 255);
    } else if (sender == outputBlackLevelsTextField) {
        outputBlack255_ = v;
    } else if (sender == outputWhiteLevelsTextField) {
        outputWhite255_ = v;
    }
    controlsDidChange();
    // Commits directly instead of through liveChange(): clicking elsewhere to leave a field ends
    // the editing while the left button is down, and liveChange() would hold the commit back. If a
    // callback has already committed the same edits, this call does nothing.
    commit(currentEdits(), adjustImage);
}

void ImageEditor::modeChanged() {
    refreshPreview();
}

void ImageEditor::toggleBeforeAfter(bool on) {
    showingBefore_ = on;
    refreshPreview();
}

// The default edits are loaded and committed as one step with its own name, so a single undo
// brings all the adjustments back.
void ImageEditor::reset() {
    loadControls(ImageEdits{});
    controlsDidChange();
    commit(currentEdits(), resetAdjustments);
}

void ImageEditor::done() {
    if (view_) view_->window()->close();
}

platform::UndoManager* ImageEditor::undoManager() const {
    return view_ ? qt::windowUndoManager(view_) : nullptr;
}

bool ImageEditor::respondsToAction(const QString& selector) const {
    return view_ && (selector == QLatin1String("undo:") || selector == QLatin1String("redo:"));
}

bool ImageEditor::validateAction(const QString& selector, const QAction*) const {
    const platform::UndoManager* undo = undoManager();
    if (!undo) return false;
    // Anything other than "undo:" is treated as redo, which relies on respondsToAction() accepting
    // only these two selectors.
    return selector == QLatin1String("undo:") ? undo->canUndo() : undo->canRedo();
}

void ImageEditor::performAction(const QString& selector, QObject*) {
    platform::UndoManager* undo = undoManager();
    if (!undo) return;
    if (selector == QLatin1String("undo:")) undo->undo();
    if (selector == QLatin1String("redo:")) undo->redo();
}

// Records the step from committedEdits to the given edits; equal edits add none. The undo closure
// calls commit() again with the previous edits, which registers the way back. After brightness
// goes from 0 to 0.2, undo runs commit(0), which registers commit(0.2) in turn. The closure holds
// a weak pointer, so it does nothing once the editor is gone.
void ImageEditor::commit(const ImageEdits& edits, const std::string& actionName) {
    if (edits == committedEdits) return;
    const ImageEdits previous = committedEdits;
    committedEdits = edits;
    if (platform::UndoManager* undo = undoManager()) {
        std::weak_ptr<ImageEditor*> weak = self_;
        undo->registerUndo(this, [weak, previous, actionName] {
            if (auto self = weak.lock()) (*self)->commit(previous, actionName);
        });
        undo->setActionName(actionName);
    }
    // After a user's change the controls already show these edits, and onChange has been called.
    // They differ when an undo or redo led here, and only then are the controls loaded and the
    // change reported.
    if (currentEdits() != edits) {
        loadControls(edits);
        if (onChange) onChange(edits);
        refreshPreview();
        syncTextFields();
    }
}

// Renders at the source's own size; the view scales the result when painting. Each early return
// leaves the last picture in place, so a failed render does not blank the preview.
void ImageEditor::refreshPreview() {
    if (!sourcePreview || !previewImageView) return;
    Rules::PreviewRequest request;
    request.edits = currentEdits();
    request.showingBefore = showingBefore_;
    request.softProof = modeControl && modeControl->selectedSegment() == 1;
    request.ramps = ramps;
    // When the levels slider reports a threshold preview, the request carries a threshold for the
    // white or the black point.
    if (const auto preview = levelsSlider->model().thresholdPreview()) {
        request.threshold = Rules::thresholdFor(
            preview->kind == library_window::LevelsThresholdPreview::Kind::whitePoint, preview->value);
    }
    const int width = sourcePreview->width(), height = sourcePreview->height();
    if (width <= 0 || height <= 0) return;
    QImage picture(width, height, QImage::Format_RGBA8888);
    if (picture.isNull()) return;
    // The row stride comes from the image, since QImage may pad its rows. The pixel format here
    // has to match Format_RGBA8888 above.
    const imaging::MutableImageView target(picture.bits(), width, height, static_cast<std::size_t>(picture.bytesPerLine()),
                                           imaging::PixelFormat::rgba8());
    if (!renderer_.renderInto(sourcePreview, request, target)) return;
    picture.setColorSpace(QColorSpace::SRgb);
    previewImageView->setPicture(std::move(picture));
}

// Gives the badge text for a point in the preview view, or none outside the fitted picture. It
// works from the source's gray value and the current edits, not from the rendered pixels, so the
// text stays the same while the comparison is held.
std::optional<std::string> ImageEditor::readout(QPointF point) {
    if (!sourcePreview || !previewImageView) return std::nullopt;
    const double w = sourcePreview->width(), h = sourcePreview->height();
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    const PageRect fit =
        SheetRenderer::aspectFitRect({w, h}, PageRect(0, 0, previewImageView->width(), previewImageView->height()));
    if (!(fit.width() > 0) || !(fit.height() > 0)) return std::nullopt;
    if (point.x() < fit.minX() || point.x() > fit.maxX() || point.y() < fit.minY() || point.y() > fit.maxY())
        return std::nullopt;
    // Built at the first readout and kept, so later mouse moves only look up a value. The lambda
    // shares ownership of the sampler. A sourceSampler that is already set is used as it is.
    if (!sourceSampler) {
        std::shared_ptr<const GraySampler> sampler = GraySampler::make(*sourcePreview);
        if (!sampler) return std::nullopt;
        sourceSampler = [sampler](double x, double y) { return sampler->valueAtUnit(x, y); };
    }
    // Unit coordinates counted from the bottom, as the sampler takes them.
    const std::optional<double> gray =
        sourceSampler((point.x() - fit.minX()) / fit.width(), (fit.maxY() - point.y()) / fit.height());
    if (!gray) return std::nullopt;
    return Rules::readoutText(*gray, currentEdits(), ramps);
}

// Registers a factory, so each request for the scene gets an editor of its own, owned by the
// caller.
void registerImageEditorScene() {
    shell::Storyboards::setController(ImageEditorViewController::storyboardName,
                                      ImageEditorViewController::storyboardIdentifier,
                                      [] { return std::make_unique<ImageEditor>(); });
}

// Passing an empty factory takes the place of the one set by registerImageEditorScene(), under the
// same storyboard name and identifier.
void unregisterImageEditorScene() {
    shell::Storyboards::setController(ImageEditorViewController::storyboardName,
                                      ImageEditorViewController::storyboardIdentifier, {});
}

}  // namespace print_layout_window
