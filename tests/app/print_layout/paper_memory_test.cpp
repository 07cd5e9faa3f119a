// Paper memory in a temporary settings folder: written through the program's own settings store, read back
// from the file, and hand-written entries of every wrong shape.
#include "app/print_layout/paper_memory.h"

#include "platform/base64.h"
#include "platform/json.h"
#include "platform/settings.h"
#include "tests/app/print_layout/layout_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace print_layout::PaperMemory;

using platform::Json;

namespace {

// Exercises the paper memory in two ways. The fixture tests go through the settings file: remember
// writes a ticket's paper, resetStandard drops the settings object in memory, and lastUsed or
// entryForPrinter then has to answer from disk. The plain tests build an Entry by hand and check
// decoding, matching, naming and applying without touching settings. Text written straight into
// the file has to be followed by resetStandard before a lookup, or the lookup may answer from
// settings loaded earlier.
printing::PrintTicket ticket(std::string displayName, printing::TicketPaper paper,
                             printing::PageOrientation orientation = printing::PageOrientation::portrait) {
    printing::PrintTicket t;
    // An empty display name gives a printer with three empty fields, which is how a test asks for
    // a ticket without a printer. Otherwise "Studio" gets the queue name "queue-Studio", so a
    // mix-up of the two names shows.
    t.printer = {displayName.empty() ? "" : "queue-" + displayName, displayName, ""};
    t.paper = std::move(paper);
    t.orientation = orientation;
    return t;
}

// The sizes are in points, 72 to the inch, so 612 by 792 is 8.5 by 11 inches. The last braces are
// the printable rectangle as x, y, width and height: 18 + 576 = 594 leaves 18 points on the right
// as well.
const printing::TicketPaper letter{"Letter", "US Letter", 612, 792, {18, 36, 576, 720}};
const printing::TicketPaper a4{"A4", "A4", 595, 842, {18, 36, 559, 770}};

// Leaves the paper name, display name and page format empty, so matching, naming and applying have
// nothing but the size to go by. The printer is "Studio" unless the test changes it.
Entry sizeOnly(double width, double height, bool landscape = false) {
    Entry entry;
    entry.printerName = "Studio";
    entry.portraitWidth = width;
    entry.portraitHeight = height;
    entry.isLandscape = landscape;
    return entry;
}

// The settings file as another process would read it.
Json storedSettings() {
    // Parses the text on disk instead of asking the settings object, so values that were only held
    // in memory would not pass.
    return platform::parseJson(testing_support::readText(platform::Settings::standard().file()));
}

class PaperMemoryTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no test sees papers remembered by
    // another. The checks for std::nullopt depend on that.
    testing_support::IsolatedHome home_;
};

}  // namespace

TEST_F(PaperMemoryTest, RemembersTheLastPaperOverallAndPerPrinter) {
    const printing::PrintTicket landscapeLetter = ticket("Studio", letter, printing::PageOrientation::landscape);
    remember(landscapeLetter);
    remember(ticket("Office", a4));

    const Json file = storedSettings();
    // The table is keyed by the display name, not by "queue-Studio". The dot is part of one
    // top-level key and does not mean nesting.
    const Json& studio = file.at("PellorPaperMemory.byPrinter").at("Studio");
    // Values keep their JSON types in the file.
    EXPECT_TRUE(studio.at("printer").is_string());
    EXPECT_TRUE(studio.at("width").is_number());
    EXPECT_TRUE(studio.at("landscape").is_boolean());
    EXPECT_TRUE(studio.at("pageFormat").at("data").is_string());
    // The second remember call replaced the last used paper, while Studio's entry in the table
    // stayed.
    EXPECT_EQ(file.at("PellorPaperMemory.lastUsed").at("printer"), "Office");

    platform::Settings::resetStandard();  // reopened, as at the next launch
    const std::optional<Entry> entry = entryForPrinter("Studio");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->printerName, "Studio");
    // The ticket was landscape, yet the stored sides are the portrait ones, 612 by 792. The turn
    // is kept apart in isLandscape.
    EXPECT_EQ(entry->portraitWidth, 612);
    EXPECT_EQ(entry->portraitHeight, 792);
    EXPECT_TRUE(entry->isLandscape);
    EXPECT_EQ(entry->paperName, "Letter");
    EXPECT_EQ(entry->paperDisplayName, "US Letter");
    // The bytes travel through the file as text under "data" and have to come back unchanged.
    EXPECT_EQ(entry->pageFormat, flattenPageFormat(landscapeLetter));
    EXPECT_EQ(lastUsed()->paperName, "A4");
    EXPECT_EQ(entryForPrinter("Nobody"), std::nullopt);

    // Remembering again replaces the printer's entry and keeps the others.
    remember(ticket("Studio", a4));
    EXPECT_EQ(entryForPrinter("Studio")->paperName, "A4");
    EXPECT_EQ(entryForPrinter("Office")->paperName, "A4");
    // Three papers were remembered for two printers. A count of 2 shows that the second Studio
    // paper took the place of the first.
    EXPECT_EQ(storedSettings().at("PellorPaperMemory.byPrinter").size(), 2u);
}

TEST_F(PaperMemoryTest, WritesNothingWithoutAPrinterOrWithASizeThatIsNotANumber) {
    remember(ticket("", letter));
    printing::PrintTicket broken = ticket("Studio", letter);
    // JSON has no notation for NaN. This ticket does name a printer, so the width alone is what
    // gets it refused.
    broken.paper.width = std::numeric_limits<double>::quiet_NaN();
    remember(broken);
    EXPECT_EQ(lastUsed(), std::nullopt);
    // The whole table has to be absent, not just empty. Looking up a printer would give
    // std::nullopt in both cases and could not tell them apart.
    EXPECT_EQ(platform::Settings::standard().value(byPrinterKey), std::nullopt);

    // Later papers are still written (a value the file cannot hold never got in).
    remember(ticket("Studio", letter));
    platform::Settings::resetStandard();
    EXPECT_EQ(lastUsed()->printerName, "Studio");
}

TEST(PaperMemoryEntry, DecodesStoredDictionariesLeniently) {
    // One whole and one fractional number, so both kinds have to be accepted as sizes. With no
    // "landscape" key the entry reads as portrait.
    const Json base = {{"printer", "Studio"}, {"width", 612}, {"height", 792.5}};
    // Works on a copy of base, so one case cannot change the input of the next.
    const auto with = [&](const char* key, Json value) {
        Json d = base;
        d[key] = std::move(value);
        return d;
    };
    const auto without = [&](const char* key) {
        Json d = base;
        d.erase(key);
        return d;
    };
    const std::string format = platform::base64::encode(std::string_view("page"));
    struct Case {
        const char* name;
        // std::nullopt stands for no stored value at all, which is different from a stored value
        // of the wrong type.
        std::optional<Json> stored;
        std::optional<Entry> expected;
    };
    Entry plain = sizeOnly(612, 792.5);
    Entry named = plain;
    named.paperName = "Letter";
    named.paperDisplayName = "US Letter";
    named.isLandscape = true;
    Entry withFormat = plain;
    withFormat.pageFormat = Bytes{'p', 'a', 'g', 'e'};
    // Printer, width and height are required: if one is missing or has the wrong type, there is no
    // entry. The other keys are optional, and a wrong type only costs that one field, so
    // "landscape": "true" reads as false and "pa ge", with its space, leaves the page format
    // empty. Unknown keys are ignored.
    const std::vector<Case> cases{
        {"the required keys", base, plain},
        {"every key",
         Json{{"printer", "Studio"},
              {"width", 612},
              {"height", 792.5},
              {"paperName", "Letter"},
              {"paperDisplay", "US Letter"},
              {"landscape", true},
              {"unknown", 1}},
         named},
        {"page format bytes", with("pageFormat", {{"data", format}}), withFormat},
        {"no height", without("height"), {}},
        {"no printer", without("printer"), {}},
        {"a number for the printer", with("printer", 7), {}},
        {"a text for the width", with("width", "612"), {}},
        {"landscape as text reads false", with("landscape", "true"), plain},
        {"a number for the paper name", with("paperName", 1), plain},
        {"page format as bare text", with("pageFormat", format), plain},
        {"page format that is not Base64", with("pageFormat", {{"data", "pa ge"}}), plain},
        {"page format without data", with("pageFormat", Json::object()), plain},
        {"not a dictionary", Json::array({1, 2}), {}},
        {"nothing", std::nullopt, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Entry::fromDictionary(c.stored), c.expected) << c.name;
}

TEST_F(PaperMemoryTest, HandWrittenEntriesOfTheWrongShapeAreNoEntries) {
    // Each entry is wrong in its own way: the last used one has no height, Studio is bare text,
    // and Office has a number for its printer. Lab has all it needs, so it survives without its
    // two bad optional fields; "garbage" has seven characters, not a multiple of four, and so is
    // not padded Base64.
    testing_support::writeText(platform::Settings::standard().file(),
                               R"({"PellorPaperMemory.lastUsed": {"printer": "Studio", "width": 612},
                                   "PellorPaperMemory.byPrinter": {"Studio": "A4", "Office": {"printer": 3,
                                   "width": 595, "height": 842}, "Lab": {"printer": "Lab", "width": 595,
                                   "height": 842, "landscape": "yes", "pageFormat": {"data": "garbage"}}}})");
    // Asking for the file path above already created the settings object, so it has to be dropped
    // for the new text to be read.
    platform::Settings::resetStandard();
    EXPECT_EQ(lastUsed(), std::nullopt);
    EXPECT_EQ(entryForPrinter("Studio"), std::nullopt);
    EXPECT_EQ(entryForPrinter("Office"), std::nullopt);
    Entry lab = sizeOnly(595, 842);
    lab.printerName = "Lab";
    EXPECT_EQ(entryForPrinter("Lab"), lab);
    EXPECT_EQ(entryForPrinter(""), std::nullopt);

    testing_support::writeText(platform::Settings::standard().file(), R"({"PellorPaperMemory.byPrinter": [1]})");
    platform::Settings::resetStandard();
    // The table is now an array, so looking up a name in it has to give no entry instead of
    // failing.
    EXPECT_EQ(entryForPrinter("Studio"), std::nullopt);
    remember(ticket("Studio", letter));  // a wrong-shaped table is replaced, not kept
    EXPECT_EQ(entryForPrinter("Studio")->paperName, "Letter");
}

TEST(PaperMemoryEntry, MatchesByNameElseBySizeWithinAPoint) {
    Entry named = sizeOnly(612, 792);
    named.paperName = "Letter";
    struct Case {
        const char* name;
        Entry entry;
        printing::TicketPaper paper;
        bool matches;
    };
    // If both sides have a paper name, the names alone decide, even at 100 by 100. Otherwise each
    // side may differ by up to and including one point: 596 by 841 matches 595 by 842, and 596.5
    // does not. The sides may also be swapped, as in 842 by 595.
    const std::vector<Case> cases{
        {"half a point off", sizeOnly(595, 842), {"", "", 595.5, 842, {}}, true},
        {"exactly a point off", sizeOnly(595, 842), {"", "", 596, 841, {}}, true},
        {"a point and a half off", sizeOnly(595, 842), {"", "", 596.5, 842, {}}, false},
        {"turned sides still match", sizeOnly(595, 842), {"", "", 842, 595, {}}, true},
        {"the ticket's name is not looked at without the entry's", sizeOnly(595, 842), a4, true},
        {"equal names at any size", named, {"Letter", "", 100, 100, {}}, true},
        {"different names at equal sizes", named, {"Custom", "", 612, 792, {}}, false},
        {"a ticket without a name: size", named, {"", "", 612.4, 792, {}}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.entry.matches(ticket("Studio", c.paper)), c.matches) << c.name;
}

TEST(PaperMemoryEntry, DisplayNameFallsBackToInches) {
    Entry entry = sizeOnly(612, 792);
    EXPECT_EQ(entry.displayName(), "8.5 \u00D7 11 in");
    // Points are divided by 72 and shown with four significant digits: 595 / 72 = 8.2639 gives
    // 8.264, and 842 / 72 = 11.694 gives 11.69. Trailing zeros are dropped, so 612 gives 8.5.
    EXPECT_EQ(sizeOnly(595, 842).displayName(), "8.264 \u00D7 11.69 in");
    entry.paperDisplayName = "US Letter";
    EXPECT_EQ(entry.displayName(), "US Letter");
}

TEST(PaperMemoryApply, PutsTheRememberedPaperBackWithoutAPageFormat) {
    // A landscape US Letter entry on a portrait A4 ticket.
    Entry entry = sizeOnly(612, 792, true);
    entry.paperName = "Letter";
    entry.paperDisplayName = "US Letter";
    printing::PrintTicket t = ticket("Studio", a4);
    // Values found nowhere else in this test, so the last check can tell that apply left the
    // margins alone.
    t.margins = {5, 5, 5, 5};
    apply(entry, t, false);
    // The printable rectangle is empty because the entry's fields do not hold one. Keeping A4's
    // rectangle would describe the wrong sheet.
    EXPECT_EQ(t.paper, (printing::TicketPaper{"Letter", "US Letter", 612, 792, {}}));
    EXPECT_EQ(t.orientation, printing::PageOrientation::landscape);
    EXPECT_EQ(t.margins, (printing::TicketMargins{5, 5, 5, 5}));

    // Without a paper name the size makes a custom paper; a size within a point keeps the ticket's paper.
    printing::PrintTicket custom = ticket("Studio", a4, printing::PageOrientation::landscape);
    apply(sizeOnly(400, 500), custom, false);
    EXPECT_EQ(custom.paper, (printing::TicketPaper{"", "", 400, 500, {}}));
    // The entry's orientation is applied along with the custom size, so the landscape ticket turns
    // to portrait.
    EXPECT_EQ(custom.orientation, printing::PageOrientation::portrait);
    printing::PrintTicket near = ticket("Studio", a4);
    // 595.8 is 0.8 points from 595, so the ticket's paper already matches and stays whole, with
    // its name and printable rectangle. Replacing it would lose both, since the entry has neither.
    apply(sizeOnly(595.8, 842), near, false);
    EXPECT_EQ(near.paper, a4);
}

TEST(PaperMemoryApply, APageFormatThatRestoresTheEntrysPaperIsKept) {
    // The page format knows more (margins, printable area) than the entry's fields.
    printing::PrintTicket remembered = ticket("Studio", a4, printing::PageOrientation::landscape);
    // Four different values, so that two swapped sides would show.
    remembered.margins = {20, 21, 22, 23};
    Entry entry = sizeOnly(595, 842, false);  // the fields alone would give portrait
    entry.paperName = "A4";
    entry.pageFormat = flattenPageFormat(remembered);
    ASSERT_TRUE(entry.pageFormat);

    printing::PrintTicket t = ticket("Studio", letter);
    apply(entry, t, false);
    // The printable rectangle in a4 can only have come from the page format, because the entry's
    // fields have no such rectangle.
    EXPECT_EQ(t.paper, a4);
    EXPECT_EQ(t.orientation, printing::PageOrientation::landscape);
    EXPECT_EQ(t.margins, remembered.margins);

    // Bytes that do not restore fall back to the name and size, leaving the rest of the ticket alone.
    for (const std::string& bad :
         {std::string("garbage"), std::string("{}"), std::string(R"({"format":"velmora-page-format","version":2})"),
          platform::encodeJson(Json{{"format", "velmora-page-format"},
                                    {"version", 1},
                                    {"paper",
                                     {{"keyword", "A4"},
                                      {"localizedName", "A4"},
                                      {"width", -1},
                                      {"height", 842},
                                      {"imageable", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}}}},
                                    {"orientation", "portrait"},
                                    {"margins", {{"top", 0}, {"left", 0}, {"bottom", 0}, {"right", 0}}}})}) {
        // The bad inputs fail at different depths: text that is not JSON, an object without
        // fields, a version 2, and a complete version 1 object whose width is -1.
        printing::PrintTicket target = ticket("Studio", letter);
        target.margins = {1, 2, 3, 4};
        const printing::PrintTicket before = target;
        EXPECT_FALSE(restorePageFormat(Bytes(bad.begin(), bad.end()), target)) << bad;
        // Restoring is all or nothing. The input with the width of -1 has a good keyword,
        // orientation and margins, and none of them may reach the ticket.
        EXPECT_EQ(target, before);
        entry.pageFormat = Bytes(bad.begin(), bad.end());
        apply(entry, target, false);
        EXPECT_EQ(target.paper.keyword, "A4");
        EXPECT_EQ(target.paper.width, 595);
        // With the format unusable, the entry's own isLandscape decides, so the result is portrait
        // although the remembered ticket was landscape.
        EXPECT_EQ(target.orientation, printing::PageOrientation::portrait);
        EXPECT_EQ(target.margins, (printing::TicketMargins{1, 2, 3, 4}));
    }
    printing::PrintTicket nan = remembered;
    nan.margins.top = std::numeric_limits<double>::quiet_NaN();
    // A margin that cannot be written gives no bytes at all, so no entry can carry a format
    // holding it.
    EXPECT_EQ(flattenPageFormat(nan), std::nullopt);
}

TEST_F(PaperMemoryTest, APrinterThatIsGoneKeepsTheCurrentOneAndStillGetsThePaper) {
    REQUIRE_PRINT_SERVER();
    ASSERT_TRUE(layout_test::queues().ready);
    Entry entry = sizeOnly(612, 792, true);
    entry.paperName = "Letter";
    entry.printerName = "Gone P900";
    printing::PrintTicket t = ticket("Studio", a4);
    const printing::TicketPrinter studio = t.printer;
    // The printer is asked for here, but no queue has that name. The failed search must not stop
    // the paper and orientation from being applied.
    apply(entry, t, true);
    EXPECT_EQ(t.printer, studio);
    EXPECT_EQ(t.paper.keyword, "Letter");
    EXPECT_EQ(t.orientation, printing::PageOrientation::landscape);

    // A printer that exists is taken, by its display name or its queue name; without includingPrinter it is not.
    for (const std::string& name : {std::string("Vendor Photo 900"), layout_test::queues().vendor}) {
        entry.printerName = name;
        printing::PrintTicket other = ticket("Studio", a4);
        apply(entry, other, false);
        // Has to be checked before the second apply, which changes the printer of this same
        // ticket.
        EXPECT_EQ(other.printer, studio);
        apply(entry, other, true);
        EXPECT_EQ(other.printer,
                  (printing::TicketPrinter{layout_test::queues().vendor, "Vendor Photo 900", "Vendor Photo 900"}));
    }
}
