/*
 * Keeps one shared query behind installed(); current() calls it when set and asks Qt otherwise.
 * ScopedHeld objects must end in reverse order of creation, since each puts back the query it
 * found.
 */
#include "platform/qt/keyboard_modifiers.h"

#include <QGuiApplication>

namespace qt::KeyboardModifiers {

namespace {

Query& installed() {
    static Query query;
    return query;
}

}  // namespace

Qt::KeyboardModifiers current() {
    if (installed()) return installed()();
    return QGuiApplication::queryKeyboardModifiers();
}

void setQuery(Query query) {
    installed() = std::move(query);
}

ScopedHeld::ScopedHeld(Qt::KeyboardModifiers held) : previous_(installed()) {
    installed() = [held] { return held; };
}

ScopedHeld::~ScopedHeld() {
    installed() = std::move(previous_);
}

}  // namespace qt::KeyboardModifiers
