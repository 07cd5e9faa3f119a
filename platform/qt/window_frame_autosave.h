// Window frames kept across runs: a window given an autosave name comes back where the user left it. The frame
// (position of the window and size of its content) lives in the settings store under "NSWindow Frame <name>"
// as {"x", "y", "width", "height"}, whole numbers.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

class QMargins;
class QRect;
class QSize;
class QWidget;

namespace qt {

// "NSWindow Frame <name>".
std::string windowFrameKey(std::string_view autosaveName);

// The frame saved under the name, when there is one that a window can take (sizes of 50 to 20,000 pixels,
// positions within ±20,000).
std::optional<QRect> savedWindowFrame(std::string_view autosaveName);

// Moves and shrinks a top-level window so that its frame lies within the available area of the screen it is on
// (the screen under the window's centre, else the one the window names, else the primary screen), never below
// the window's minimum size: a frame saved on a larger screen, or a default size taller than a laptop's screen,
// comes back whole. A window not yet shown is allowed the height of a title bar where the platform draws one.
void fitWindowOnScreen(QWidget* window);

// The frame the window manager puts around the window's content: the real one once the window is shown; before,
// a title bar where the platform decorates windows.
QMargins expectedFrameMargins(const QWidget* window);

// Whether content of `size` with `frame` around it lies whole within the available area `available`.
bool holdsWithFrame(const QRect& available, const QSize& size, const QMargins& frame);

// Gives the window the frame saved under the name, when there is one (fitted onto the screen), and from now on saves its frame shortly
// after it was moved or resized and at once when it is hidden or closed. Returns whether a saved frame was
// applied (the caller then keeps its own default size).
bool setFrameAutosaveName(QWidget* window, const QString& autosaveName);

}  // namespace qt
