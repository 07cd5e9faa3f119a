// In-process notifications between windows and models that hold no references to each other.
// Posting is synchronous on the poster's thread. Observers are held by tokens: destroying the token
// unregisters the observer, and an observer whose token is destroyed while a post runs is skipped, never
// called after destruction.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Notification {
    std::string name;
    std::any object;
    std::map<std::string, std::any> userInfo;
};

class NotificationCenter;

class ObserverToken {
public:
    ObserverToken() = default;
    ~ObserverToken();
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    void reset();  // unregisters now
    explicit operator bool() const { return entry_ != nullptr; }

private:
    friend class NotificationCenter;
    struct Entry;
    explicit ObserverToken(std::shared_ptr<Entry> entry);
    std::shared_ptr<Entry> entry_;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's default centre.
    static NotificationCenter& defaultCenter();

    // Observes every notification posted under exactly `name`.
    [[nodiscard]] ObserverToken addObserver(std::string name, Handler handler);

    void post(std::string name, std::any object = {}, std::map<std::string, std::any> userInfo = {});

    // Number of live observers for `name` (diagnostics and tests).
    std::size_t observerCount(std::string_view name) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
