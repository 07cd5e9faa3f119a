// The modifier keys held down right now, asked of one place so that tests can say which keys are held (the
// offscreen platform reports none). Main thread only.
#pragma once

#include <Qt>

#include <functional>

namespace qt::KeyboardModifiers {

using Query = std::function<Qt::KeyboardModifiers()>;

// The keys held now: the installed query's answer, else the window system's.
Qt::KeyboardModifiers current();
// Installs a query (none restores the window system's).
void setQuery(Query query);

// Answers `held` while it lives, then restores the previous query.
class ScopedHeld {
public:
    explicit ScopedHeld(Qt::KeyboardModifiers held);
    ~ScopedHeld();
    ScopedHeld(const ScopedHeld&) = delete;
    ScopedHeld& operator=(const ScopedHeld&) = delete;

private:
    Query previous_;
};

}  // namespace qt::KeyboardModifiers
