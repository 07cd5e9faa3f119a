// Each window's undo manager: made on first use and kept with the window (a child object of the top-level
// widget), so every view of a window registers its edits in the same place and the Edit menu of that window
// finds them. A widget that sits in no window (a parentless widget that is not shown as a window) has none.
#pragma once

#include "platform/undo_manager.h"

class QWidget;

namespace qt {

// The undo manager of the window `widget` sits in; none for null or a widget outside a window.
platform::UndoManager* windowUndoManager(QWidget* widget);
// The window's manager if it has made one already (never makes one); none otherwise.
platform::UndoManager* existingWindowUndoManager(const QWidget* widget);

}  // namespace qt
