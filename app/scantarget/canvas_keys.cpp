#include "app/scantarget/canvas_keys.h"

#include <QKeyEvent>

namespace scantarget {

CanvasModifiers canvasModifiers(Qt::KeyboardModifiers modifiers) {
    CanvasModifiers m;
    m.command = modifiers.testFlag(Qt::ControlModifier);
    m.option = modifiers.testFlag(Qt::AltModifier);
    m.shift = modifiers.testFlag(Qt::ShiftModifier);
    m.control = modifiers.testFlag(Qt::MetaModifier);
    return m;
}

CanvasKey canvasKey(const QKeyEvent& event) {
    CanvasKey key;
    key.modifiers = canvasModifiers(event.modifiers());
    const int code = event.key();
    if (code == Qt::Key_Space) key.keyCode = CanvasKeyCodes::space;
    if (code == Qt::Key_Escape) key.keyCode = CanvasKeyCodes::escape;
    // The characters without modifiers: Ctrl turns the text into control codes, so printable keys are read
    // from the key itself.
    if (code >= 0x20 && code <= 0x7e) {
        QChar c(code);
        if (!key.modifiers.shift) c = c.toLower();
        key.characters = QString(c).toStdString();
    } else if (code == Qt::Key_Escape) {
        key.characters = "\x1b";
    }
    return key;
}

}  // namespace scantarget
