/*
 * Translates keys and modifiers between Qt and the editing code by searching two constant tables,
 * which serve both directions. For a key event, keyPressFromQt converts the modifiers, asks
 * keyCodeFromQt for a character and stores it as UTF-8. Keys outside the table are worked out from
 * their number or from the text they typed.
 */
#include "platform/qt/key_table.h"

#include <QKeyEvent>
#include <QString>

#include <array>
#include <utility>

using namespace platform;

namespace qt {

namespace {

constexpr std::array<std::pair<Qt::KeyboardModifier, KeyModifier>, 5> modifierTable{{
    {Qt::ShiftModifier, KeyModifier::shift},
    {Qt::ControlModifier, KeyModifier::command},
    {Qt::MetaModifier, KeyModifier::control},
    {Qt::AltModifier, KeyModifier::option},
    {Qt::KeypadModifier, KeyModifier::numericPad},
}};

constexpr std::array<std::pair<int, char32_t>, 9> keyTable{{
    {Qt::Key_Escape, KeyCode::escape},
    {Qt::Key_Backspace, KeyCode::deleteBackward},
    {Qt::Key_Delete, KeyCode::deleteForward},
    {Qt::Key_Up, KeyCode::upArrow},
    {Qt::Key_Down, KeyCode::downArrow},
    {Qt::Key_Left, KeyCode::leftArrow},
    {Qt::Key_Right, KeyCode::rightArrow},
    {Qt::Key_Tab, U'\t'},
    {Qt::Key_Return, U'\r'},
}};

// Qt numbers the keys that have a character by their Unicode code; the others lie above this.
constexpr int firstSpecialKey = 0x01000000;

}  // namespace

KeyModifiers keyModifiersFromQt(Qt::KeyboardModifiers modifiers) {
    KeyModifiers result;
    for (const auto& [qt, ours] : modifierTable)
        if (modifiers.testFlag(qt)) result |= ours;
    return result;
}

Qt::KeyboardModifiers qtKeyboardModifiers(KeyModifiers modifiers) {
    Qt::KeyboardModifiers result;
    for (const auto& [qt, ours] : modifierTable)
        if (modifiers.contains(ours)) result |= qt;
    return result;
}

std::optional<char32_t> keyCodeFromQt(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    // The keypad's Enter becomes Return before the search, so both give '\r'; qtKeyFromCode can
    // then only answer Key_Return.
    if (key == Qt::Key_Enter) key = Qt::Key_Return;
    for (const auto& [qt, code] : keyTable)
        if (qt == key) return code;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const char32_t upper = static_cast<char32_t>(key);
        // Qt reports letters by their capital's code whether or not Shift is held, so the modifier
        // decides the case: Key_B is 66, and 66 - 65 + 97 = 98 is 'b'.
        return modifiers.testFlag(Qt::ShiftModifier) ? upper : upper - U'A' + U'a';
    }
    if (key > 0 && key < firstSpecialKey) return static_cast<char32_t>(key);
    // A key Qt has no code for but which typed a character (a dead-key composition, an input method).
    const auto scalars = text.toUcs4();
    // Control characters are refused, so a key whose text is one yields no code. Only the first
    // scalar of a longer text is used.
    if (!scalars.isEmpty() && scalars.front() >= 0x20 && scalars.front() != 0x7F) return scalars.front();
    return std::nullopt;
}

int qtKeyFromCode(char32_t code) {
    for (const auto& [qt, ours] : keyTable)
        if (ours == code) return qt;
    // 'b' and 'B' both lead to Key_B; the case is lost here and has to travel as the Shift
    // modifier.
    if (code >= U'a' && code <= U'z') return static_cast<int>(code - U'a' + U'A');
    return static_cast<int>(code);
}

KeyPress keyPressFromQt(const QKeyEvent& event) {
    KeyPress press;
    press.modifiers = keyModifiersFromQt(event.modifiers());
    press.isARepeat = event.isAutoRepeat();
    if (const auto code = keyCodeFromQt(event.key(), event.modifiers(), event.text()))
        press.charactersIgnoringModifiers = utf8FromScalar(*code);
    return press;
}

}  // namespace qt
