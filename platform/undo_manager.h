// Undo and redo for one window: every edit registers the handler that takes it back, under an action name the
// Edit menu shows ("Undo Move Images"). A handler runs while the manager is undoing (or redoing); whatever it
// registers then becomes the step that reverses it again, so an edit that registers its own reversal gets redo
// for free:
//   - registering while undoing goes to the redo stack;
//   - registering otherwise goes to the undo stack and, unless the manager is redoing, clears the redo stack.
// Each registration outside an undo or redo is one step; everything registered during one undo or redo forms
// one step, which takes over the undone step's name unless the handler names it itself. Steps remember the
// target they act on, so an object that goes away (or leaves its window) can drop its steps. Plain C++, one
// thread (the main thread).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

class UndoManager {
public:
    // What a step acts on; only compared, never dereferenced.
    using Target = const void*;
    using Handler = std::function<void()>;

    UndoManager() = default;
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Registers the reversal of an edit of `target` (see the rules above). An empty handler is ignored.
    void registerUndo(Target target, Handler handler);
    // Names the step being registered: the redo stack's top while undoing, else the undo stack's top.
    void setActionName(const std::string& name);

    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    // The name of the step undo (redo) would take back; empty when there is none or it has no name.
    std::string undoActionName() const;
    std::string redoActionName() const;
    // The Edit menu's titles: "Undo" or "Redo", then a space and the action name when there is one.
    std::string undoMenuItemTitle() const;
    std::string redoMenuItemTitle() const;

    // Takes back the newest step (its handlers newest first); nothing when there is none or a step is running.
    void undo();
    void redo();
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }

    // Forgets every step.
    void removeAllActions();
    // Forgets every registration for `target`; steps left without one disappear.
    void removeAllActions(Target target);

    std::size_t undoCount() const { return undoStack_.size(); }
    std::size_t redoCount() const { return redoStack_.size(); }

private:
    struct Registration {
        Target target = nullptr;
        Handler handler;
    };
    struct Step {
        std::string name;
        std::vector<Registration> registrations;
    };

    void run(std::vector<Step>& from, std::vector<Step>& to, bool& flag);

    std::vector<Step> undoStack_;
    std::vector<Step> redoStack_;
    // While undoing or redoing: the step collecting what the handlers register.
    Step* collecting_ = nullptr;
    bool undoing_ = false;
    bool redoing_ = false;
};

}  // namespace platform
