// The image editor window's controller: four tone sliders, the levels control with its numeric fields, the
// five-point tone curve, a live preview (edited, or soft-proofed in the print ramp's colours) with an eyedropper
// readout, and a hold-to-compare button. Every change goes to the opener through onChange at once; every
// completed adjustment is one undo step of the editor's window ("Adjust Image", "Reset Adjustments").
// The rules live in image_editor_rules.h; this class moves values between them and the widgets.
#pragma once

#include "app/print_layout/image_editor_rules.h"
#include "app/print_layout_window/image_editor_view_controller.h"

#include <QImage>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

namespace platform {
class UndoManager;
}  // namespace platform

namespace qt {
class EyedropperBadgeView;
class SegmentedControl;
}  // namespace qt

namespace library_window {
class HoldToPreviewButton;
class LevelsSlider;
class ToneCurveEditorView;
}  // namespace library_window

namespace print_layout_window {

// A slider over a range of doubles. Its position has 1,000 steps, but the value it holds is exact: a typed value
// stays as typed, and only a move of the knob replaces it with the step's value.
class EditorSlider : public QSlider {
    Q_OBJECT

public:
    EditorSlider(double minimum, double maximum, QWidget* parent = nullptr);

    double minimumValue() const { return minimum_; }
    double maximumValue() const { return maximum_; }
    double doubleValue() const { return value_; }
    // Clamped to the range; NaN keeps the value. Emits nothing.
    void setDoubleValue(double value);
    // The knob position of a value (for tests).
    int positionFor(double value) const;

signals:
    // The user moved the knob (mouse or keys).
    void userChanged();

private:
    double minimum_, maximum_;
    double value_ = 0;
    bool setting_ = false;
};

// The preview: the picture scaled to fit, centred; it reports the mouse to its owner for the eyedropper.
class ImagePreviewView : public QWidget {
    Q_OBJECT

public:
    explicit ImagePreviewView(QWidget* parent = nullptr);

    const QImage& picture() const { return picture_; }
    void setPicture(QImage picture);

    std::function<void(QPointF)> onMouseMoved;
    std::function<void()> onMouseExited;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QImage picture_;
};

// Edit ▸ Undo and Redo of its window reach the window's undo manager through it.
class ImageEditor final : public ImageEditorViewController, public qt::ActionResponder {
public:
    ImageEditor();
    ~ImageEditor() override;

    std::string title() const override { return windowTitle; }
    QWidget* view() override;

    bool isEditorViewLoaded() const override { return view_ != nullptr; }
    void setSoftProofSegmentEnabled(bool enabled) override;
    void setRamps(std::optional<sheet::SoftProofRamps> value) override;
    void loadControls(const sheet::ImageEdits& edits) override;
    void refreshPreview() override;

    // The value the controls show.
    sheet::ImageEdits currentEdits() const;
    // One undo step named `actionName` from committedEdits to `edits`; nothing when they are equal.
    void commit(const sheet::ImageEdits& edits, const std::string& actionName);
    // The eyedropper text at a point of the preview view; none outside the fitted picture or without a picture.
    std::optional<std::string> readout(QPointF point);
    bool showingBefore() const { return showingBefore_; }

    bool respondsToAction(const QString& selector) const override;
    bool validateAction(const QString& selector, const QAction* item) const override;
    void performAction(const QString& selector, QObject* sender) override;

    // Actions.
    void controlChanged();
    void editTextFieldChanged(QLineEdit* sender);
    void modeChanged();
    void toggleBeforeAfter(bool on);
    void reset();
    void done();

    // Outlets, owned by the view.
    ImagePreviewView* previewImageView = nullptr;
    qt::SegmentedControl* modeControl = nullptr;
    EditorSlider* brightnessSlider = nullptr;
    EditorSlider* contrastSlider = nullptr;
    EditorSlider* highlightsSlider = nullptr;
    EditorSlider* shadowsSlider = nullptr;
    library_window::ToneCurveEditorView* curveEditor = nullptr;
    QLineEdit* brightnessSliderTextField = nullptr;
    QLineEdit* contrastSliderTextField = nullptr;
    QLineEdit* highlightSliderTextField = nullptr;
    QLineEdit* shadowSliderTextField = nullptr;
    QLineEdit* inputBlacklLevelsTextField = nullptr;
    QLineEdit* inputWhiteLevelsTextField = nullptr;
    QLineEdit* outputBlackLevelsTextField = nullptr;
    QLineEdit* outputWhiteLevelsTextField = nullptr;
    QLineEdit* gammaTextField = nullptr;
    QLineEdit* toneCurveInputTextField = nullptr;
    QLineEdit* toneCurveOutputTextField = nullptr;
    library_window::LevelsSlider* levelsSlider = nullptr;
    library_window::HoldToPreviewButton* beforeAfterButton = nullptr;
    QPushButton* resetButton = nullptr;
    QPushButton* doneButton = nullptr;
    qt::EyedropperBadgeView* eyedropperBadge = nullptr;

private:
    class EventWatcher;

    void viewDidLoad();
    void controlsDidChange();
    void liveChange();
    void syncTextFields();
    void updateToneCurveFields();
    platform::UndoManager* undoManager() const;

    QPointer<QWidget> view_;
    print_layout::ImageEditorRules::ImageEditorPreviewRenderer renderer_;
    bool showingBefore_ = false;
    // The output-level fields' last accepted values, in 0 … 255.
    double outputBlack255_ = 0;
    double outputWhite255_ = 255;
    std::unique_ptr<EventWatcher> watcher_;
    // Undo handlers hold this weakly: the window's undo manager may outlive the editor.
    std::shared_ptr<ImageEditor*> self_;
};

// Registers the editor as the scene's controller (start-up), and removes it again.
void registerImageEditorScene();
void unregisterImageEditorScene();

}  // namespace print_layout_window
