#include "platform/system_log.h"

#include <syslog.h>

#include <algorithm>

namespace platform {

namespace {

// The live captures. A capture registers itself on construction and leaves on destruction, both under this
// lock, so a message never reaches a capture that is being destroyed.
std::mutex capturesMutex;
std::vector<SystemLogCapture*>& captures() {
    // Never destroyed: messages may still be logged while static objects are torn down at exit.
    static auto* list = new std::vector<SystemLogCapture*>();
    return *list;
}

}  // namespace

int SystemLog::priority(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return LOG_DEBUG;
        case LogLevel::info:
            return LOG_INFO;
        case LogLevel::notice:
            return LOG_NOTICE;
        case LogLevel::error:
            return LOG_ERR;
        case LogLevel::fault:
            return LOG_CRIT;
    }
    return LOG_NOTICE;
}

void SystemLog::log(std::string_view subsystem, std::string_view category, LogLevel level, std::string_view message) {
    try {
        std::string text;
        text.reserve(subsystem.size() + category.size() + message.size() + 4);
        text += '[';
        text += subsystem;
        text += ':';
        text += category;
        text += "] ";
        text += message;
        // The message goes in as an argument, never as the format: it may hold '%'.
        ::syslog(priority(level), "%s", text.c_str());

        std::lock_guard lock(capturesMutex);
        if (captures().empty()) return;
        const SystemLogEntry entry{std::string(subsystem), std::string(category), level, std::string(message)};
        for (SystemLogCapture* capture : captures()) capture->add(entry);
    } catch (...) {
        // Logging must never take the caller down (out of memory while building the text).
    }
}

SystemLogCapture::SystemLogCapture() {
    std::lock_guard lock(capturesMutex);
    captures().push_back(this);
}

SystemLogCapture::~SystemLogCapture() {
    std::lock_guard lock(capturesMutex);
    auto& list = captures();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

std::vector<SystemLogEntry> SystemLogCapture::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> SystemLogCapture::messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(entry.message);
    return out;
}

void SystemLogCapture::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void SystemLogCapture::add(const SystemLogEntry& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
}

}  // namespace platform
