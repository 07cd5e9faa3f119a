// A push button that reports while it is held: true when the mouse goes down on it, false when the mouse goes
// up again (whether or not over the button). A disabled button reports nothing.
#pragma once

#include <QPushButton>

#include <functional>

namespace library_window {

class HoldToPreviewButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

    std::function<void(bool pressed)> onPressedChange;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool held_ = false;
};

}  // namespace library_window
