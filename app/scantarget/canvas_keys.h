// A Qt key event as the sampling canvas reads it.
#pragma once

#include "app/scantarget/sample_area_view.h"

#include <QtCore/qnamespace.h>

class QKeyEvent;

namespace scantarget {

// Ctrl is Command, Alt is Option, Meta is Control.
CanvasModifiers canvasModifiers(Qt::KeyboardModifiers modifiers);
CanvasKey canvasKey(const QKeyEvent& event);

}  // namespace scantarget
