// The levels control of the image editor: a track shaded black to white with three handles, the input black
// point, the gamma (midtone) handle and the input white point. Holding Alt while dragging the black or white
// handle asks the owner for the clipping view (the threshold preview). LevelsSliderModel holds the values, the
// geometry, the hit test and the drag rules in view coordinates with y growing upward; LevelsSlider is the
// widget over it, which also watches the Alt key while it sits in a window.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

namespace library_window {

// The clipping view asked for during an Alt-drag: at the black point's value or at the white point's.
struct LevelsThresholdPreview {
    enum class Kind { blackPoint, whitePoint };
    Kind kind = Kind::blackPoint;
    double value = 0;
    bool operator==(const LevelsThresholdPreview&) const = default;
};

class LevelsSliderModel {
public:
    enum class Handle { black, white, gamma };

    static constexpr double minGap = 0.02;
    static constexpr double gammaMin = 0.1;
    static constexpr double gammaMax = 10;
    static constexpr double knobInset = 1.5;
    static constexpr double trackHeight = 5;
    static constexpr double hitSlop = 8;  // a handle is hit within its knob radius plus this

    // Called after every change made by the mouse or the Alt key (never after the setters).
    std::function<void()> onChange;
    // Called whenever the slider needs drawing again.
    std::function<void()> needsDisplay;

    double black() const { return black_; }
    double white() const { return white_; }
    double gamma() const { return gamma_; }
    // Each keeps the invariants (white − black ≥ 0.02, 0.1 ≤ gamma ≤ 10, 0 ≤ black, white ≤ 1). A NaN keeps the
    // previous value.
    void setBlack(double v);
    void setWhite(double v);
    void setGamma(double v);
    // All three at once: white clamped to 0 … 1 first, then black below it, then white above black.
    void setValues(double black, double white, double gamma);

    std::optional<LevelsThresholdPreview> thresholdPreview() const { return thresholdPreview_; }
    bool optionDown() const { return optionDown_; }
    std::optional<Handle> dragging() const { return dragging_; }
    bool enabled = true;

    void setBounds(double width, double height);
    // Knob radius R = min(H / 2 − 1.5, 9) and the track's left edge and width.
    double knobRadius() const;
    double trackMinX() const;
    double trackWidth() const;
    // The x of a value, and of each handle (the gamma handle at black + (white − black) · 2^−gamma).
    double xForValue(double v) const;
    double handleX(Handle handle) const;
    // The nearest handle within R + 8 (ties: black, gamma, white).
    std::optional<Handle> hitHandle(double x) const;

    // Mouse, in view coordinates. `option` is whether Alt is held in the event (or, at mouse down, anywhere).
    void mouseDown(double x, bool option);
    void mouseDragged(double x, bool option);
    void mouseUp();
    // The Alt key changed while the slider is in a window.
    void optionKeyChanged(bool down);
    // The drag rule for the dragged handle.
    void dragToX(double x, bool option);

private:
    void changed();

    std::optional<LevelsThresholdPreview> thresholdPreview_;
    bool optionDown_ = false;
    double black_ = 0;
    double white_ = 1;
    double gamma_ = 1;
    double width_ = 0;
    double height_ = 0;
    std::optional<Handle> dragging_;
};

class LevelsSlider : public QWidget {
    Q_OBJECT

public:
    explicit LevelsSlider(QWidget* parent = nullptr);
    ~LevelsSlider() override;

    LevelsSliderModel& model() { return model_; }
    const LevelsSliderModel& model() const { return model_; }
    // Enabled also in the model; a disabled slider ignores the mouse and draws at half opacity.
    void setSliderEnabled(bool enabled);

    // Whether the Alt watcher is installed (while the slider sits in a shown window).
    bool watchesModifiers() const;

    QSize sizeHint() const override { return {240, 22}; }
    QSize minimumSizeHint() const override { return {60, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class ModifierWatcher;
    void installWatcher();
    void removeWatcher();

    LevelsSliderModel model_;
    ModifierWatcher* watcher_ = nullptr;
};

}  // namespace library_window
