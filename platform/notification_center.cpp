#include "platform/notification_center.h"

#include <algorithm>

namespace platform {

// One registration. The centre and the token share it; a post holds it too while it runs, so the entry
// outlives a token destroyed during that post. The recursive mutex is held while the handler runs: token
// destruction on another thread waits for a running call to finish, and a handler may destroy its own token.
struct ObserverToken::Entry {
    std::string name;
    NotificationCenter::Handler handler;
    std::recursive_mutex mutex;
    bool alive = true;
    // Removes the entry from its centre; does nothing once the centre is gone.
    std::function<void(Entry*)> detach;
};

struct NotificationCenter::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<ObserverToken::Entry>> entries;
};

ObserverToken::ObserverToken(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}

ObserverToken::~ObserverToken() {
    reset();
}

ObserverToken::ObserverToken(ObserverToken&& other) noexcept : entry_(std::move(other.entry_)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void ObserverToken::reset() {
    std::shared_ptr<Entry> entry = std::move(entry_);
    entry_.reset();
    if (!entry) return;
    {
        std::lock_guard lock(entry->mutex);
        entry->alive = false;
    }
    if (entry->detach) entry->detach(entry.get());
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(std::string name, Handler handler) {
    auto entry = std::make_shared<ObserverToken::Entry>();
    entry->name = std::move(name);
    entry->handler = std::move(handler);
    entry->detach = [weakState = std::weak_ptr<State>(state_)](ObserverToken::Entry* gone) {
        auto state = weakState.lock();
        if (!state) return;
        std::lock_guard lock(state->mutex);
        auto& entries = state->entries;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [gone](const auto& candidate) { return candidate.get() == gone; }),
                      entries.end());
    };
    {
        std::lock_guard lock(state_->mutex);
        state_->entries.push_back(entry);
    }
    return ObserverToken(std::move(entry));
}

void NotificationCenter::post(std::string name, std::any object, std::map<std::string, std::any> userInfo) {
    std::vector<std::shared_ptr<ObserverToken::Entry>> targets;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& entry : state_->entries) {
            if (entry->name == name) targets.push_back(entry);
        }
    }
    if (targets.empty()) return;

    const Notification notification{std::move(name), std::move(object), std::move(userInfo)};
    for (const auto& entry : targets) {
        std::lock_guard lock(entry->mutex);
        if (!entry->alive) continue;  // its token went away after the list was taken
        if (entry->handler) entry->handler(notification);
    }
}

std::size_t NotificationCenter::observerCount(std::string_view name) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(state_->entries.begin(), state_->entries.end(),
                                                  [name](const auto& entry) { return entry->name == name; }));
}

}  // namespace platform
