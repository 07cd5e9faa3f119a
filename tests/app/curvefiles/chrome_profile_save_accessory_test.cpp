// The save panel accessory's model: which queues and heads are offered and how, the install checkbox, and how
// the resolution box follows the chosen target.
#include "app/curvefiles/chrome_profile_save_accessory.h"

#include <gtest/gtest.h>

using curvefiles::PellorRIPQueue;
using curvefiles::PellorRIPSaveOptions;
using curvefiles::PellorRIPSaveTarget;
using Case = PellorRIPSaveTarget::Case;

namespace {

// Builds a queue field by field so each test names just what it varies. The curves root is a
// made-up path under /nonexistent, which shows that the model gets by on the values handed to it,
// with no curve folder on disk.
PellorRIPQueue queue(std::string name, std::string driver, long long channels, std::vector<std::string> codes,
                     std::vector<PellorRIPQueue::Resolution> resolutions = {},
                     std::optional<std::string> defaultChoice = std::nullopt) {
    PellorRIPQueue q;
    q.name = std::move(name);
    q.driver = std::move(driver);
    q.channels = channels;
    q.inkCodes = std::move(codes);
    q.resolutions = std::move(resolutions);
    q.defaultResolutionChoice = std::move(defaultChoice);
    q.curvesRoot = "/nonexistent/Curves";
    return q;
}

// Flattens the popup into one list of strings, with "---" standing for a separator, so one
// comparison covers order, titles and separator positions.
std::vector<std::string> titles(const PellorRIPSaveOptions& options) {
    std::vector<std::string> out;
    for (const auto& item : options.popupItems()) out.push_back(item.separator ? "---" : item.title);
    return out;
}

// Finds an item by how its title begins, because full titles also carry the model and channel
// count. Searching backwards from position 0 tests that one position alone. A miss records a
// failure and returns -1, an index that selectItem ignores, so the test goes on with the selection
// unchanged.
int indexOf(const PellorRIPSaveOptions& options, const std::string& prefix) {
    const auto& items = options.popupItems();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].separator && items[i].title.rfind(prefix, 0) == 0) return static_cast<int>(i);
    ADD_FAILURE() << "no item starting with " << prefix;
    return -1;
}

const std::vector<std::string> p800Codes{"K", "C", "M", "Y", "LC", "LM", "LK", "LLK"};

}  // namespace

TEST(PellorRIPSaveOptions, CompatibleQueuesFirstThenIncompatibleOnesThenHeadsThenNoPrinter) {
    // The queue that lacks an ink is passed first and also sorts first by name, so finding "Q" at
    // the top can only come from ordering by fit.
    const PellorRIPQueue lacking = queue("A-Studio", "escp2-p800", 8, p800Codes);
    const PellorRIPQueue fitting = queue("Q", "escp2-p7570", 12, {"K", "C", "M", "Y", "LC", "LM", "LK", "LLK", "OR",
                                                                  "GR", "V", "MK"});
    PellorRIPSaveOptions options({lacking, fitting}, {"K", "OR"}, true);

    const auto items = titles(options);
    ASSERT_GE(items.size(), 5u);
    // A fitting queue shows its channel count. A queue that doesn't fit shows the missing ink in
    // that place: the profile needs K and OR, and p800Codes has no OR.
    EXPECT_EQ(items[0], "Q  \u2014  Epson SureColor P7570, 12 channels");
    EXPECT_EQ(items[1], "A-Studio  \u2014  Epson SureColor P800 (lacks OR)");
    EXPECT_EQ(items[2], "---");
    EXPECT_EQ(items[items.size() - 2], "---");
    EXPECT_EQ(items.back(), "Not specified (the queue's printer)");
    EXPECT_NE(std::find(items.begin(), items.end(), "Epson Stylus Pro 4900  (escp2-4900, 10 channels)"), items.end());

    // Heads whose driver has a queue are not offered, also for an incompatible queue; every head holds both codes.
    for (std::size_t i = 0; i < options.popupItems().size(); ++i) {
        // A tag is an index into targets(), not a popup row. Separators take up a row but have no
        // target, so they carry -1 and rows and tags drift apart after the first separator.
        const auto& item = options.popupItems()[i];
        if (item.separator) {
            EXPECT_EQ(item.tag, -1);
            continue;
        }
        // Has to stop the test on failure, since a negative tag cast to size_t would become a huge
        // index and make at() throw.
        ASSERT_GE(item.tag, 0);
        const PellorRIPSaveTarget& target = options.targets().at(static_cast<std::size_t>(item.tag));
        if (target.kind != Case::printer) continue;
        EXPECT_NE(target.head.driver, "escp2-p800");
        EXPECT_NE(target.head.driver, "escp2-p7570");
        for (const char* code : {"K", "OR"})
            EXPECT_NE(std::find(target.head.codes.begin(), target.head.codes.end(), code), target.head.codes.end());
    }

    // The preselection follows the sorted popup: row 0 is the queue passed second, and the install
    // title takes its name.
    EXPECT_EQ(options.selectedItemIndex(), 0);
    EXPECT_EQ(options.selectedTarget(), PellorRIPSaveTarget::forQueue(fitting));
    EXPECT_TRUE(options.installOn()) << "a compatible queue exists";
    EXPECT_TRUE(options.installEnabled());
    EXPECT_EQ(options.installTitle(), "Install into Q after saving");
}

TEST(PellorRIPSaveOptions, WithoutQueuesOnlyFittingHeadsAndNoPrinterOnlyWhenNothingElseFits) {
    // With false as the third argument the no-printer entry stays out as long as a head fits. With
    // no queues above them the heads start the list, so there is nothing for a separator to
    // divide.
    PellorRIPSaveOptions heads({}, {"K", "OR"}, false);
    const auto items = titles(heads);
    EXPECT_NE(std::find(items.begin(), items.end(), "Epson Stylus Pro 4900  (escp2-4900, 10 channels)"), items.end());
    EXPECT_NE(std::find_if(items.begin(), items.end(),
                           [](const std::string& t) { return t.rfind("Epson SureColor P7570  (", 0) == 0; }),
              items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), "Not specified (the queue's printer)"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), "---"), items.end()) << "no separator before the first item";
    EXPECT_EQ(heads.selectedTarget().kind, Case::printer);
    EXPECT_FALSE(heads.installOn());
    EXPECT_FALSE(heads.installEnabled());
    EXPECT_EQ(heads.installTitle(), "Install into the queue after saving");

    // "ZZ" is a code that no offered head holds, which empties the list of heads. The no-printer
    // entry then appears despite the false argument, so there is still one item to select.
    PellorRIPSaveOptions nothing({}, {"ZZ"}, false);
    EXPECT_EQ(titles(nothing), std::vector<std::string>{"Not specified (the queue's printer)"});
    EXPECT_EQ(nothing.selectedTarget(), PellorRIPSaveTarget::unspecified());
}

TEST(PellorRIPSaveOptions, TheResolutionBoxFollowsTheTarget) {
    // Each resolution is a choice, a label and the driver's name. The default is given as the
    // choice "1440dpi", while the box shows the driver's name first and then the label:
    // "2880x1440sw", a dash, "1440 DPI".
    const PellorRIPQueue a = queue("A", "escp2-p800", 8, p800Codes,
                                   {{"720dpi", "720 DPI", "1440x720sw"}, {"1440dpi", "1440 DPI", "2880x1440sw"}},
                                   "1440dpi");
    // Shares driver and inks with A but has a single resolution and no default choice, so
    // differences after switching come from the queue's own resolution data.
    const PellorRIPQueue b = queue("B", "escp2-p800", 8, p800Codes, {{"720dpi", "720 DPI", "1440x720sw"}});
    std::vector<std::string> changes;
    PellorRIPSaveOptions options({a, b}, {"K"}, true);
    // Set after construction, so the initial fill of the box isn't counted. The callback reads the
    // options object itself and therefore must not be called once that object is gone.
    options.onChange = [&] { changes.push_back(options.resolutionText()); };

    EXPECT_EQ(options.resolutionItems(),
              (std::vector<std::string>{"Not recorded", "1440x720sw  \u2014  720 DPI", "2880x1440sw  \u2014  1440 DPI"}));
    EXPECT_EQ(options.resolutionText(), "2880x1440sw  \u2014  1440 DPI") << "the queue's default item";
    EXPECT_EQ(options.selectedResolution(), "2880x1440sw");
    EXPECT_EQ(options.previousQueueName(), "A");

    // The same queue again keeps what was typed.
    options.setResolutionText("1440x720sw as printed last week");
    // The prefix includes the two spaces that follow the name in a title, so it can't match a
    // longer name that starts with A.
    options.selectItem(indexOf(options, "A  "));
    // What is kept is the first word alone. It isn't expanded to the list item with the same
    // driver name.
    EXPECT_EQ(options.resolutionText(), "1440x720sw");

    // Queue A to queue B: B's default, which it has not.
    options.selectItem(indexOf(options, "B  "));
    // B lists 1440x720sw too, and that is what the box held, yet a change of queue drops the entry
    // instead of looking for it in the new list.
    EXPECT_EQ(options.resolutionText(), "Not recorded");
    EXPECT_EQ(options.selectedResolution(), std::nullopt);
    EXPECT_EQ(options.installTitle(), "Install into B after saving");

    // Queue to printer keeps the entry reduced to its first word.
    options.setResolutionText("\t 5760x2880sw  \u2014  fine ");
    options.selectItem(indexOf(options, "Epson Stylus Pro 4900"));
    EXPECT_EQ(options.resolutionText(), "5760x2880sw");
    EXPECT_EQ(options.resolutionItems().front(), "Not recorded");
    // Begin and end come from two separate calls, which form a valid range only because
    // resolutionItems() hands out the same stored vector each time.
    EXPECT_EQ(std::vector<std::string>(options.resolutionItems().begin() + 1, options.resolutionItems().end()),
              PellorRIPSaveOptions::standardResolutions());
    EXPECT_FALSE(options.installEnabled());
    EXPECT_EQ(options.installTitle(), "Install into the queue after saving");
    EXPECT_EQ(options.previousQueueName(), std::nullopt);

    // Printer to queue: the queue's default item.
    options.selectItem(indexOf(options, "A  "));
    EXPECT_EQ(options.resolutionText(), "2880x1440sw  \u2014  1440 DPI");

    // Printer to no printer keeps the entry; an empty entry stays unrecorded.
    options.selectItem(indexOf(options, "Not specified"));
    // The full item text "2880x1440sw", dash, "1440 DPI" is cut to its first word here as well,
    // because the new target has no queue whose labels could apply.
    EXPECT_EQ(options.resolutionText(), "2880x1440sw");
    // Nothing but blanks counts as no entry, so the next change of target shows "Not recorded"
    // instead of an empty box.
    options.setResolutionText(" \t ");
    EXPECT_EQ(options.selectedResolution(), std::nullopt);
    options.selectItem(indexOf(options, "Epson Stylus Pro 4900"));
    EXPECT_EQ(options.resolutionText(), "Not recorded");

    // The six reports are the six selectItem calls above. The three setResolutionText calls add
    // none, so a listener hears of changes of target, not of typing.
    EXPECT_EQ(changes.size(), 6u) << "every refresh is reported";
}

TEST(PellorRIPSaveOptions, SeparatorsAndUnknownIndexesCannotBeSelected) {
    PellorRIPSaveOptions options({queue("A", "escp2-p800", 8, p800Codes)}, {"K"}, true);
    const int before = options.selectedItemIndex();
    const auto& items = options.popupItems();
    const auto separator = std::find_if(items.begin(), items.end(), [](const auto& item) { return item.separator; });
    ASSERT_NE(separator, items.end());
    options.selectItem(static_cast<int>(separator - items.begin()));
    options.selectItem(-1);
    // The size is one past the last valid index, so together with -1 it covers both ends of the
    // range.
    options.selectItem(static_cast<int>(items.size()));
    EXPECT_EQ(options.selectedItemIndex(), before);
    EXPECT_EQ(options.selectedTarget().kind, Case::queue);
}
