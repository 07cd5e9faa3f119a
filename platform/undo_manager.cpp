/*
 * Keeps two stacks of steps: run() takes the newest step off one, calls its handlers and pushes
 * what they registered onto the other. `collecting_` decides where registerUndo() and
 * setActionName() write, which is the step being built during a run and the undo stack otherwise.
 * It points at a local variable of run(), so it has to be cleared before run() returns.
 */
#include "platform/undo_manager.h"

#include <algorithm>
#include <utility>

namespace platform {

void UndoManager::registerUndo(Target target, Handler handler) {
    if (!handler) return;
    Registration registration{target, std::move(handler)};
    if (collecting_) {
        collecting_->registrations.push_back(std::move(registration));
        return;
    }
    undoStack_.push_back(Step{{}, {std::move(registration)}});
    if (!redoing_) redoStack_.clear();
}

void UndoManager::setActionName(const std::string& name) {
    if (collecting_) {
        collecting_->name = name;
        return;
    }
    // Outside a run this renames the newest step, so the edit has to be registered before it is
    // named.
    if (!undoStack_.empty()) undoStack_.back().name = name;
}

std::string UndoManager::undoActionName() const {
    return undoStack_.empty() ? std::string() : undoStack_.back().name;
}

std::string UndoManager::redoActionName() const {
    return redoStack_.empty() ? std::string() : redoStack_.back().name;
}

std::string UndoManager::undoMenuItemTitle() const {
    const std::string name = undoActionName();
    return name.empty() ? "Undo" : "Undo " + name;
}

std::string UndoManager::redoMenuItemTitle() const {
    const std::string name = redoActionName();
    return name.empty() ? "Redo" : "Redo " + name;
}

void UndoManager::undo() {
    run(undoStack_, redoStack_, undoing_);
}

void UndoManager::redo() {
    run(redoStack_, undoStack_, redoing_);
}

void UndoManager::run(std::vector<Step>& from, std::vector<Step>& to, bool& flag) {
    // A handler that calls undo() or redo() is ignored here; a nested run would redirect
    // `collecting_` halfway through the outer step.
    if (from.empty() || undoing_ || redoing_) return;
    // Moved off the stack before its handlers run, so one that calls removeAllActions() does not
    // destroy the function being executed.
    Step step = std::move(from.back());
    from.pop_back();
    Step reverse{step.name, {}};
    flag = true;
    collecting_ = &reverse;
    // A handler that throws leaves the manager usable (its step is gone, nothing half-collected stays).
    struct Reset {
        bool& flag;
        Step*& collecting;
        ~Reset() {
            flag = false;
            collecting = nullptr;
        }
    } reset{flag, collecting_};
    // Registrations A then B are reversed as B then A, since B may build on what A left.
    for (auto it = step.registrations.rbegin(); it != step.registrations.rend(); ++it) it->handler();
    if (!reverse.registrations.empty()) to.push_back(std::move(reverse));
}

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
}

void UndoManager::removeAllActions(Target target) {
    for (std::vector<Step>* stack : {&undoStack_, &redoStack_}) {
        for (Step& step : *stack) {
            std::erase_if(step.registrations, [target](const Registration& r) { return r.target == target; });
        }
        // Emptied steps must go, or canUndo() would offer a step that does nothing.
        std::erase_if(*stack, [](const Step& step) { return step.registrations.empty(); });
    }
}

}  // namespace platform
