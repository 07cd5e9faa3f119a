/*
 * Writes diagnostic lines to standard output and passes each to the live captures, which register
 * themselves on construction and leave on destruction. One mutex guards both the output and the
 * list of captures, and each capture guards its own lines with a second, taken after the first.
 */
#include "platform/console.h"

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

std::mutex consoleMutex;

// Callers must hold consoleMutex, as the list has no lock of its own.
std::vector<ConsoleCapture*>& captures() {
    // Never destroyed: lines may still be written while static objects are torn down at exit.
    static auto* list = new std::vector<ConsoleCapture*>();
    return *list;
}

}  // namespace

void consoleLine(std::string_view line) {
    const std::lock_guard lock(consoleMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    for (ConsoleCapture* capture : captures()) capture->add(line);
}

ConsoleCapture::ConsoleCapture() {
    const std::lock_guard lock(consoleMutex);
    captures().push_back(this);
}

// Waits for a line in progress, so consoleLine never reaches a destroyed capture.
ConsoleCapture::~ConsoleCapture() {
    const std::lock_guard lock(consoleMutex);
    auto& list = captures();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

std::vector<std::string> ConsoleCapture::lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

void ConsoleCapture::clear() {
    const std::lock_guard lock(mutex_);
    lines_.clear();
}

void ConsoleCapture::add(std::string_view line) {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
}

}  // namespace platform
