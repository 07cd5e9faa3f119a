// The canvas's observers: who is told, in which order, what happens when an observer changes the list (or lets
// the canvas go) while it is being told, and which change each kind of edit reports.
#include "sheet_canvas_support.h"

#include "app/sheet/new_image_placement.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace sheet;
using canvastest::CanvasTest;
using canvastest::tile;

// Writes its name into a shared journal each time it is told, and runs `during` on its first call.
class JournalObserver : public SheetCanvasObserver {
public:
    // The journal is kept by reference, so it has to outlive the observer; the fixture below
    // declares it ahead of its observers for that reason.
    JournalObserver(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
    void sheetDidChange(SheetCanvas&, SheetChanges) override { told("change"); }
    void sheetDidNote(SheetCanvas&, const std::string&) override { told("note"); }

    // May be left empty, in which case a call is just written down. A test that sets it gets one
    // run; a later call needs it set again.
    std::function<void()> during;

private:
    // Journals first and acts afterwards, so the observer's own entry stands before whatever its
    // action sets off.
    void told(const std::string& what) {
        journal_.push_back(name_ + ": " + what);
        if (!during) return;
        // The action is moved out and the member cleared before it runs. A notification nested
        // inside the action then finds nothing to run, and the running function is not the member
        // that the action might replace. The explicit nullptr is needed because a moved-from
        // std::function has an unspecified state.
        const std::function<void()> once = std::move(during);
        during = nullptr;
        once();
    }
    std::string name_;
    std::vector<std::string>& journal_;
};

// The cases below reach the fixture's observers and canvas from their own functions.
class SheetCanvasObservers : public ::testing::Test {
public:
    SheetCanvasObservers() { fresh(); }
    // A new canvas with two images, told to a, b and c in that order.
    void fresh() {
        // Replacing the canvas also drops its list of observers, so b removed or d added in an
        // earlier case does not carry over. The images are set before anyone is added, so nothing
        // about them can reach the journal.
        canvas = std::make_unique<SheetCanvas>();
        canvas->setImages({tile(30, 700, 50, 40), tile(90, 700, 50, 40)});
        for (JournalObserver* observer : {&a, &b, &c}) canvas->addObserver(*observer);
    }
    // One selection change, then another: the journal of each.
    std::pair<std::vector<std::string>, std::vector<std::string>> twoChanges() {
        // Two different images are used because selecting the one already selected reports
        // nothing.
        const std::vector<PlacedImage>& images = canvas->document().images;
        canvas->selectImage(images[0].id);
        // Taking the journal and leaving an empty one behind keeps the entries of the two changes
        // apart.
        std::vector<std::string> first = std::exchange(journal, {});
        canvas->selectImage(images[1].id);
        return {first, std::exchange(journal, {})};
    }

    testing_support::IsolatedHome home;
    std::vector<std::string> journal;
    // d is built like the others but fresh() does not add it, which leaves it free for the case
    // that adds an observer during a call.
    JournalObserver a{"a", journal}, b{"b", journal}, c{"c", journal}, d{"d", journal};
    // Declared last, so it is destroyed first, while the observers it was given still exist. It is
    // a pointer so that a test can let the canvas go early.
    std::unique_ptr<SheetCanvas> canvas;
};

TEST_F(SheetCanvasObservers, AreToldInTheOrderAddedAndChangesToTheListDuringACallTakeEffectAsTheySay) {
    struct Case {
        const char* name;
        std::function<void(SheetCanvasObservers&)> duringA;  // what a does while it is told the first time
        // The entries of the change during which a alters the list, and below it those of the next
        // change, when the altered list is in force from the start.
        std::vector<std::string> first;
        std::vector<std::string> second;
    };
    // Taken together, the cases ask for a round whose order is settled when it begins, with each
    // observer's membership looked at again when its turn comes: a removal counts at once, an
    // addition from the next change on.
    const Case cases[] = {
        {"nothing", {}, {"a: change", "b: change", "c: change"}, {"a: change", "b: change", "c: change"}},
        {"a removes b, which is not told any more",
         [](SheetCanvasObservers& t) { t.canvas->removeObserver(t.b); },
         {"a: change", "c: change"},
         {"a: change", "c: change"}},
        {"a removes itself, after its own call",
         [](SheetCanvasObservers& t) { t.canvas->removeObserver(t.a); },
         {"a: change", "b: change", "c: change"},
         {"b: change", "c: change"}},
        {"a removes every observer",
         [](SheetCanvasObservers& t) {
             for (JournalObserver* observer : {&t.a, &t.b, &t.c}) t.canvas->removeObserver(*observer);
         },
         {"a: change"},
         {}},
        {"a adds d, which hears the next change, last",
         [](SheetCanvasObservers& t) { t.canvas->addObserver(t.d); },
         {"a: change", "b: change", "c: change"},
         {"a: change", "b: change", "c: change", "d: change"}},
        {"a adds c again, which changes nothing",
         [](SheetCanvasObservers& t) { t.canvas->addObserver(t.c); },
         {"a: change", "b: change", "c: change"},
         {"a: change", "b: change", "c: change"}},
        {"a removes b and adds it back: told after c from now on",
         [](SheetCanvasObservers& t) {
             // By the time b's turn comes it is listed again, so the first round still reads a, b,
             // c. Its new place at the end shows in the second round: a, c, b.
             t.canvas->removeObserver(t.b);
             t.canvas->addObserver(t.b);
         },
         {"a: change", "b: change", "c: change"},
         {"a: change", "c: change", "b: change"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fresh();
        // An empty duringA is not wrapped: the lambda around it would make `during` non-empty, and
        // calling the empty function inside would throw std::bad_function_call.
        if (test.duringA) a.during = [this, &test] { test.duringA(*this); };
        const auto [first, second] = twoChanges();
        EXPECT_EQ(first, test.first);
        EXPECT_EQ(second, test.second);
        // Normally cleared already by the first call; this covers a case where a was not told,
        // since the lambda refers to this iteration's `test`.
        a.during = nullptr;
    }
}

TEST_F(SheetCanvasObservers, NotesReachEveryObserverInOrderAfterTheChange) {
    NewImagePlacementPreference::setMode(NewImagePlacementMode::actualSize);
    // A printable area with room for one of the two images.
    canvas->document().layout.imageableBounds = PageRect(18, 18, 60, 60);
    // The document was edited directly, so the canvas is informed by hand. The journal is not
    // emptied in between: its single round of changes covers this call and the arrangement
    // together.
    canvas->documentDidChange();
    // Each image is 50 × 40 and the area 60 × 60. Side by side they need 50 + 12 + 50 = 112
    // across, stacked 40 + 12 + 40 = 92 down, so one is left over and a note is due.
    canvas->autoArrange(false, 12);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"a: change", "b: change", "c: change", "a: note", "b: note", "c: note"}));
}

TEST_F(SheetCanvasObservers, AnObserverThatLetsTheCanvasGoEndsTheNotification) {
    // The canvas is destroyed inside its own notification, so after a returns it may not read its
    // list, or any other member, to find b and c.
    a.during = [this] { canvas.reset(); };
    canvas->selectAllImages();
    // Nobody is told of a canvas that is gone (and nothing of it is touched, which the sanitizer checks).
    EXPECT_EQ(journal, (std::vector<std::string>{"a: change"}));
    EXPECT_EQ(canvas, nullptr);
}

TEST(SheetChangesSet, HoldsEachKindApart) {
    // Combining two single kinds with | gives a set, and the order of the operands does not
    // matter, as the comparison further down checks.
    const SheetChanges both = SheetChange::imageList | SheetChange::frames;
    EXPECT_TRUE(both.contains(SheetChange::imageList));
    EXPECT_TRUE(both.contains(SheetChange::frames));
    EXPECT_FALSE(both.contains(SheetChange::selection));
    EXPECT_FALSE(both.contains(SheetChange::page));
    // One shared kind is enough for intersects: here it is frames, although selection is absent
    // from the set.
    EXPECT_TRUE(both.intersects(SheetChange::selection | SheetChange::frames));
    EXPECT_FALSE(both.intersects(SheetChange::selection | SheetChange::page));
    EXPECT_TRUE(SheetChanges().empty());
    EXPECT_FALSE(SheetChanges(SheetChange::page).empty());
    EXPECT_EQ(both, SheetChange::frames | SheetChange::imageList);
    EXPECT_NE(both, SheetChanges(SheetChange::imageList));
}

// Each kind of edit, on a row of three images with the first selected, reports its own changes.
using SheetCanvasChangeKinds = CanvasTest;

TEST_F(SheetCanvasChangeKinds, EachEditReportsItsKindOfChange) {
    const auto press = [](char32_t code) { return platform::KeyPress{platform::utf8FromScalar(code), {}, false}; };
    struct Case {
        const char* name;
        std::function<void(SheetCanvas&, const std::vector<UUID>&)> edit;
        // One entry for each notification, in order. An empty list means that nobody is told, as
        // when the selected image is selected again.
        std::vector<SheetChanges> changes;
    };
    const Case cases[] = {
        {"another image selected",
         [](SheetCanvas& s, const auto& ids) { s.selectImage(ids[1]); },
         {SheetChange::selection}},
        {"the same image selected again", [](SheetCanvas& s, const auto& ids) { s.selectImage(ids[0]); }, {}},
        {"the selection narrowed in place", [](SheetCanvas& s, const auto&) { s.pruneSelection({}); }, {}},
        {"deleted", [](SheetCanvas& s, const auto&) { s.deleteSelection(); }, {SheetChange::imageList}},
        {"duplicated: the copy is selected, then the list is shown",
         [](SheetCanvas& s, const auto&) { s.duplicateSelection(); },
         {SheetChange::selection, SheetChange::imageList}},
        {"turned", [](SheetCanvas& s, const auto&) { s.rotateSelection(); }, {SheetChange::imageList}},
        {"centred", [](SheetCanvas& s, const auto&) { s.centerSelection(true, true); }, {SheetChange::frames}},
        {"nudged",
         [&](SheetCanvas& s, const auto&) { s.keyDown(press(platform::KeyCode::rightArrow)); },
         {SheetChange::frames}},
        {"moved by a drag, then released",
         [](SheetCanvas& s, const auto& ids) {
             // The drag state is filled in by hand instead of through mouse events. The frame and
             // the list are taken before applyDragMove, as both must describe the images before
             // they moved by 6 and 6. The whole sequence is to report once.
             const PageRect frame = s.document().images[0].frame;
             s.dragMode = SheetCanvas::DragMode::move();
             s.dragUndoImages = s.document().images;
             s.dragOriginalFrames = {{ids[0], frame}};
             s.applyDragMove({ids[0]}, 6, 6);
             s.finishDrag();
         },
         {SheetChange::imageList}},
        {"arranged", [](SheetCanvas& s, const auto&) { s.autoArrange(true, 12); }, {SheetChange::imageList}},
        {"the page applied by the window", [](SheetCanvas& s, const auto&) { s.pageDidChange(); }, {SheetChange::page}},
        {"a turn undone: the restored list",
         [](SheetCanvas& s, const auto&) {
             // The turn and its undo each report the list, hence two equal entries.
             s.rotateSelection();
             s.undoManager()->undo();
         },
         {SheetChange::imageList, SheetChange::imageList}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new row for each case, since deleting, duplicating or turning would otherwise shape
        // the next one. The reset comes after the selection so that the selection's own report is
        // not counted.
        const std::vector<UUID> ids = placeRow(3);
        canvas.selectImage(ids[0]);
        reset();
        test.edit(canvas, ids);
        EXPECT_EQ(observer.changes, test.changes);
    }
}

TEST_F(SheetCanvasChangeKinds, AMoveDragReportsFramesWhileItRuns) {
    const std::vector<UUID> ids = placeRow(2);
    canvas.selectImage(ids[0]);
    const PageRect frame = canvas.document().images[0].frame;
    const SheetCanvas::Transform map = canvas.sheetTransform();
    // A point 25 across and 20 up from the frame's lower left corner, mapped from page coordinates
    // to those the mouse calls take.
    const PagePoint inside = map.apply(PagePoint{frame.minX() + 25, frame.minY() + 20});
    canvas.mouseDown(inside, {});
    reset();
    // Positions are absolute, 20 and then 40 to the right of the press, and each call is to give
    // one frames report.
    canvas.mouseDragged({inside.x + 20, inside.y});
    canvas.mouseDragged({inside.x + 40, inside.y});
    EXPECT_EQ(observer.changes, (std::vector<SheetChanges>{SheetChange::frames, SheetChange::frames}));
    canvas.mouseUp();
    // The release closes the drag with a report of the list, so an observer can treat frames as
    // movement still under way.
    EXPECT_EQ(observer.changes.back(), SheetChange::imageList);
}

}  // namespace
