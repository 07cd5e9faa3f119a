// The one table between Qt's keys and the key presses the editing code reads (platform/key_press.h):
//   modifiers: Command = Ctrl, Control = Meta, Option = Alt, Shift = Shift, numeric pad = Keypad;
//   keys: Escape 27, Backspace 127, Delete 0xF728, Up/Down/Left/Right arrows 0xF700–0xF703; a letter is its
//   lower-case letter, upper case with Shift; any other key its text as Qt gives it, else its Unicode code.
#pragma once

#include "platform/key_press.h"

#include <Qt>

#include <optional>

class QKeyEvent;

namespace qt {

platform::KeyModifiers keyModifiersFromQt(Qt::KeyboardModifiers modifiers);
Qt::KeyboardModifiers qtKeyboardModifiers(platform::KeyModifiers modifiers);

// The character code of a Qt key with the modifiers held; none for a modifier key alone or a key with no code.
std::optional<char32_t> keyCodeFromQt(int key, Qt::KeyboardModifiers modifiers, const QString& text);
// The Qt key of a character code (the function keys and letters of the table, other codes as Qt numbers them).
int qtKeyFromCode(char32_t code);

platform::KeyPress keyPressFromQt(const QKeyEvent& event);

}  // namespace qt
