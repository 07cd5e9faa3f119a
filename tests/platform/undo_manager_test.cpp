// The undo manager: a tiny document (a list of words) whose edits register their own reversal, as every editor
// of this application does, so undo and redo are checked against what the document holds.
#include "platform/undo_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::UndoManager;

namespace {

// Every edit replaces the whole list and registers the way back to the old one under a name.
struct WordList {
    UndoManager& undo;
    std::vector<std::string> words;

    void set(std::vector<std::string> next, const std::string& name) {
        std::vector<std::string> old = words;
        words = std::move(next);
        undo.registerUndo(this, [this, old, name] { set(old, name); });
        undo.setActionName(name);
    }
    void append(const std::string& word) {
        auto next = words;
        next.push_back(word);
        set(next, "Add " + word);
    }
};

TEST(UndoManager, UndoAndRedoWalkTheEditsBackAndForthUnderTheirNames) {
    UndoManager undo;
    WordList list{undo, {}};
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.undoMenuItemTitle(), "Undo");
    EXPECT_EQ(undo.redoMenuItemTitle(), "Redo");

    list.append("a");
    list.append("b");
    EXPECT_EQ(undo.undoCount(), 2u);
    EXPECT_EQ(undo.undoMenuItemTitle(), "Undo Add b");

    undo.undo();
    EXPECT_EQ(list.words, (std::vector<std::string>{"a"}));
    EXPECT_EQ(undo.redoMenuItemTitle(), "Redo Add b");
    EXPECT_EQ(undo.undoMenuItemTitle(), "Undo Add a");

    // Several cycles end exactly where they started, the names unchanged.
    for (int i = 0; i < 3; ++i) {
        undo.redo();
        EXPECT_EQ(list.words, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(undo.undoActionName(), "Add b");
        EXPECT_FALSE(undo.canRedo());
        undo.undo();
        EXPECT_EQ(list.words, (std::vector<std::string>{"a"}));
        EXPECT_EQ(undo.redoActionName(), "Add b");
    }
    undo.undo();
    EXPECT_TRUE(list.words.empty());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.redoCount(), 2u);

    // Nothing left: undo does nothing.
    undo.undo();
    EXPECT_EQ(undo.redoCount(), 2u);
}

TEST(UndoManager, ANewEditClearsRedoButARedoneEditDoesNot) {
    UndoManager undo;
    WordList list{undo, {}};
    list.append("a");
    list.append("b");
    undo.undo();
    undo.undo();
    undo.redo();  // registering while redoing keeps the second redo
    EXPECT_EQ(undo.redoCount(), 1u);
    list.append("c");
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(list.words, (std::vector<std::string>{"a", "c"}));
}

TEST(UndoManager, AnUnnamedReversalKeepsTheUndoneStepsNameAndAHandlerMayRenameIt) {
    UndoManager undo;
    int value = 0;
    undo.registerUndo(&value, [&] {
        value = 1;
        undo.registerUndo(&value, [&] { value = 2; });  // no name of its own
    });
    undo.setActionName("Change");
    undo.undo();
    EXPECT_EQ(undo.redoActionName(), "Change");

    undo.registerUndo(&value, [&] {
        undo.registerUndo(&value, [] {});
        undo.setActionName("Renamed");
    });
    undo.setActionName("Original");
    undo.undo();
    EXPECT_EQ(undo.redoActionName(), "Renamed");
}

TEST(UndoManager, EverythingAHandlerRegistersIsOneStepRunNewestFirst) {
    UndoManager undo;
    std::vector<std::string> journal;
    undo.registerUndo(&journal, [&] {
        undo.registerUndo(&journal, [&] { journal.push_back("first"); });
        undo.registerUndo(&journal, [&] { journal.push_back("second"); });
    });
    undo.undo();
    ASSERT_EQ(undo.redoCount(), 1u);
    undo.redo();
    EXPECT_EQ(journal, (std::vector<std::string>{"second", "first"}));
    // A handler that registers nothing leaves nothing to redo.
    EXPECT_FALSE(undo.canRedo());
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, RemovingATargetsActionsDropsOnlyItsSteps) {
    UndoManager undo;
    int canvas = 0;
    int table = 0;
    undo.registerUndo(&canvas, [] {});
    undo.setActionName("Move Image");
    undo.registerUndo(&table, [] {});
    undo.setActionName("Reorder Images");
    undo.registerUndo(&canvas, [&] { undo.registerUndo(&canvas, [] {}); });
    undo.setActionName("Delete Image");
    undo.undo();  // a redo step of the canvas
    ASSERT_EQ(undo.redoCount(), 1u);

    undo.removeAllActions(&canvas);
    EXPECT_EQ(undo.undoCount(), 1u);
    EXPECT_EQ(undo.undoActionName(), "Reorder Images");
    EXPECT_FALSE(undo.canRedo());

    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, NamingWithNothingRegisteredAndEmptyHandlersChangeNothing) {
    UndoManager undo;
    undo.setActionName("Ghost");
    undo.registerUndo(nullptr, {});
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.undoMenuItemTitle(), "Undo");
}

TEST(UndoManager, UndoInsideAHandlerIsRefused) {
    UndoManager undo;
    int runs = 0;
    undo.registerUndo(&runs, [&] { ++runs; });
    undo.registerUndo(&runs, [&] {
        ++runs;
        EXPECT_TRUE(undo.isUndoing());
        undo.undo();  // would run the older step from inside this one
    });
    undo.undo();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_EQ(undo.undoCount(), 1u);
}

}  // namespace
