// The reader's window-free logic: layout, load numbers, readouts, the chart-size dialog and saving.
#include "app/scantarget/scanned_target_model.h"
#include "platform/files.h"
#include "platform/notification_center.h"
#include "platform/prompter.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <any>
#include <limits>

using namespace documents;
using namespace scan;
using namespace scantarget;

// The expected frames use one scale for both sides, the smaller of the two view-to-image ratios,
// and split the leftover space evenly. For 1000 x 500 in 800 x 800 the ratios are 0.8 and 1.6, so
// the image becomes 800 x 400 and the spare 400 points of height put it 200 from the edge. A width
// or height of zero or less gives the empty default frame.
TEST(ScannedTargetLayout, TheScanIsFittedProportionallyAndCentred) {
    struct Case {
        ScanSize image, bounds;
        ScanRect frame;
    };
    const std::vector<Case> cases = {
        {{1000, 500}, {800, 800}, {0, 200, 800, 400}},  // wider than the view: full width
        {{500, 1000}, {800, 800}, {200, 0, 400, 800}},  // taller: full height
        {{400, 300}, {800, 600}, {0, 0, 800, 600}},     // the same shape
        {{0, 500}, {800, 800}, {}},                     // no image
        {{100, -1}, {800, 800}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.image.width) + "x" + std::to_string(c.image.height));
        EXPECT_EQ(aspectFitImageFrame(c.image, c.bounds), c.frame);
    }
}

// A ticket is compared with its sequence whenever it is asked, so starting the second load makes
// the first ticket stale without touching it. Code holding an old ticket can thus tell that its
// result arrived too late. A ticket made without a sequence is never current.
TEST(ScannedTargetLoads, OnlyTheNewestLoadIsCurrent) {
    LoadSequence loads;
    const auto first = loads.begin();
    EXPECT_TRUE(first.isCurrent());
    const auto second = loads.begin();
    EXPECT_FALSE(first.isCurrent());
    EXPECT_TRUE(second.isCurrent());
    EXPECT_EQ(loads.latest(), second.number());
    EXPECT_FALSE(LoadSequence::Ticket().isCurrent());

    // A trailing slash does not produce an empty component, and only the last extension is
    // dropped, so the inner dot of target.v2 survives.
    EXPECT_EQ(lastPathComponent("/scans/target.tif"), "target.tif");
    EXPECT_EQ(lastPathComponent("/scans/folder/"), "folder");
    EXPECT_EQ(baseName("/scans/target.v2.tif"), "target.v2");
    EXPECT_EQ(baseName("/scans/target"), "target");
}

TEST(ScannedTargetReadouts, AColourSampleReadsAsSRGBAndLab) {
    // Equal channels give a and b close to zero but not exactly zero. The six decimals of the text
    // make that small residue part of the expectation, so a slight change in the conversion's
    // constants can fail here.
    const SampleReadout grey = readoutOf(ColorSample{{0.5, 0.5, 0.5}});
    EXPECT_EQ(readoutText(grey.lab.L), "53.388965");
    EXPECT_EQ(readoutText(grey.lab.a), "0.003147");
    EXPECT_EQ(readoutText(grey.lab.b), "-0.006226");
    EXPECT_EQ(grey.rgb, (std::array<double, 3>{0.5, 0.5, 0.5}));

    // The sample travels as a std::any, so the poster must store exactly a ColorSample under the
    // key; a type that merely holds the same numbers is not recognised.
    platform::Notification notification{"patchSampleUpdated", {}, {{"colorInfo", ColorSample{{1, 0, 0}}}}};
    ASSERT_TRUE(colorInfo(notification));
    EXPECT_NEAR(readoutOf(*colorInfo(notification)).lab.L, 53.24, 0.01);
    // Anything else under the key, a short sample or no entry at all is no sample.
    for (const std::any& other : {std::any(), std::any(std::vector<double>{0.5, 0.5, 0.5}),
                                  std::any(ColorSample{{0.5, 0.5}})}) {
        // The same notification is reused and only its entry replaced. The three values are an
        // empty any, a plain vector with valid numbers, and a ColorSample with two channels
        // instead of three.
        notification.userInfo["colorInfo"] = other;
        EXPECT_FALSE(colorInfo(notification));
    }
    EXPECT_FALSE(colorInfo(platform::Notification{"patchSampleUpdated", {}, {}}));
}

TEST(ScannedTargetGrid, TypedSizesReadAsTextFieldsReadThem) {
    // Reading skips leading blanks, takes an optional sign and stops at the first character that
    // is not a digit, so "1e3" is 1 and not 1000. Text without leading digits counts as 0, and a
    // number too large for 64 bits is held at the nearest limit instead of wrapping.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"21", 21},   {" 7x", 7},  {"-3", -3}, {"+4", 4}, {"", 0}, {"abc", 0}, {"1e3", 1},
        {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
        {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()}};
    for (const auto& [text, value] : cases) EXPECT_EQ(integerValue(text), value) << text;

    // The count is the plain product, sign included, and must be computed in 64 bits: 100000 x
    // 100000 already exceeds a 32-bit integer. A product that does not fit gives 0. The lowest
    // value times -1 is such a case, because its positive counterpart is one above the maximum.
    EXPECT_EQ(patchCount(21, 1), 21);
    EXPECT_EQ(patchCount(-3, 5), -15);
    EXPECT_EQ(patchCount(100000, 100000), 10000000000);
    EXPECT_EQ(patchCount(std::numeric_limits<std::int64_t>::max(), 2), 0);
    EXPECT_EQ(patchCount(std::numeric_limits<std::int64_t>::min(), -1), 0);
}

TEST(ScannedTargetGrid, TheDialogOffersTheCurrentSizeAndReturnsWhatWasTyped) {
    // The negative column count is deliberate: the dialog offers it as "0", while the valid row
    // count appears unchanged.
    const platform::AlertRequest request = gridSizeRequest(21, -2);
    EXPECT_EQ(request.title, "Set Chart Grid Size");
    EXPECT_EQ(request.message, "Enter the number of rows and columns in the scanned target chart.");
    EXPECT_EQ(request.buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(request.style, platform::AlertStyle::informational);
    ASSERT_EQ(request.textFields.size(), 2u);
    EXPECT_EQ(request.textFields[0].label, "Rows:");
    EXPECT_EQ(request.textFields[0].placeholder, "e.g. 21");
    EXPECT_EQ(request.textFields[0].initialText, "21");
    EXPECT_EQ(request.textFields[1].label, "Columns:");
    EXPECT_EQ(request.textFields[1].placeholder, "e.g. 1");
    EXPECT_EQ(request.textFields[1].initialText, "0");

    // The queued responses are used up in order, one for each askGridSize call below. Their first
    // number is the index of the pressed button in the request's list, so 0 is OK and 1 is Cancel.
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    prompter.pushAlertResponse({0, false, {"3", " 5"}});
    prompter.pushAlertResponse({1, false, {"3", "5"}});
    prompter.pushAlertResponse({0, false, {}});
    const auto typed = askGridSize(0, 0);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->rows, 3);
    EXPECT_EQ(typed->columns, 5);
    // Cancel gives no size even though both fields were filled in.
    EXPECT_FALSE(askGridSize(0, 0));
    // OK without any field texts still counts as an answer, with 0 rows, so callers can tell it
    // apart from Cancel.
    const auto empty = askGridSize(0, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->rows, 0);
}

TEST(ScannedTargetSaving, TheTextStepsGrayEvenlyFromZeroToOneHundred) {
    // Without measurements there is no text at all, not a lone header line.
    EXPECT_FALSE(measurementText({}));
    // A single patch sits at gray 0.00. The even step is 100 divided by the count minus one, which
    // for one patch would be a division by zero, so this case needs its own expectation.
    EXPECT_EQ(*measurementText({CIELab(95.5, 0.25, -1)}), "GRAY\tLab_L\tA\tB\n0.00\t95.500\t0.250\t-1.000\n");
    // Gray follows the position in the list, not the lightness: three patches lie at 0, 50 and
    // 100, whatever their L values are.
    EXPECT_EQ(*measurementText({CIELab(95, 0, 0), CIELab(50, 1, 2), CIELab(5, 0, 0)}),
              "GRAY\tLab_L\tA\tB\n"
              "0.00\t95.000\t0.000\t0.000\n"
              "50.00\t50.000\t1.000\t2.000\n"
              "100.00\t5.000\t0.000\t0.000\n");
    // The suffix is appended without looking at the name, so a name that already ends in -SMT gets
    // a second one.
    EXPECT_EQ(suggestedMeasurementName("target", 21), "target-SMT-21");
    EXPECT_EQ(suggestedMeasurementName("-SMT", 0), "-SMT-SMT-0");
}

TEST(ScannedTargetSaving, AFailedWriteKeepsTheOldFileAndSaysSo) {
    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    const auto folder = home.home() / "measurements";
    std::filesystem::create_directories(folder);
    const auto target = folder / "wedge.txt";
    testing_support::writeText(target, "GRAY\told\n");

    std::vector<std::filesystem::path> saved;
    // Builds a new SaveTextFile for each attempt, so no state carries over from one save to the
    // next. The callback holds a reference to saved, which therefore has to outlive the save.
    const auto saveText = [&](std::string text) {
        SaveTextFile save;
        save.fileContentToWrite = std::move(text);
        save.suggestedName = "wedge-SMT-3";
        save.onSaved = [&saved](const std::filesystem::path& url) { saved.push_back(url); };
        save.save();
    };

    // Cancelled: nothing written, nothing said.
    saveText("GRAY\tnew\n");
    // No save-panel result has been queued yet, and the scripted prompter answers that as a
    // cancelled panel.
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(prompter.alerts().empty());

    // A folder the user may not write to.
    ::chmod(folder.c_str(), 0555);
    // Asks the system whether the mode really blocks writing. Where it does not, the save below
    // succeeds and the checks for a refusal are skipped.
    const bool enforced = ::access(folder.c_str(), W_OK) != 0;  // root writes anyway
    prompter.pushSavePanelResult(target);
    saveText("GRAY\tnew\n");
    ::chmod(folder.c_str(), 0755);
    // The folder is writable again before any assertion runs, because a failing ASSERT leaves the
    // test at once and would otherwise leave a locked folder behind.
    if (enforced) {
        EXPECT_TRUE(saved.empty());
        ASSERT_EQ(prompter.alerts().size(), 1u);
        EXPECT_EQ(prompter.alerts()[0].title, "Could not save file");
        EXPECT_FALSE(prompter.alerts()[0].message.empty());
        EXPECT_EQ(prompter.alerts()[0].style, platform::AlertStyle::warning);
        // A read-only folder does not by itself stop an existing writable file from being
        // overwritten in place. The refusal expected here therefore depends on the save creating a
        // new entry in the folder, which is also what leaves the old text whole.
        EXPECT_EQ(testing_support::readText(target), "GRAY\told\n");
    }

    prompter.pushSavePanelResult(target);
    saveText("GRAY\tnew\n");
    // Looks at the last path and not at the count, since saved holds two entries when the earlier
    // attempt was not blocked.
    EXPECT_EQ(saved.back(), target);
    EXPECT_EQ(testing_support::readText(target), "GRAY\tnew\n");

    const auto requests = prompter.requests();
    // The first recorded request belongs to the cancelled save, so the panel's name and extension
    // are checked independently of any write. std::get throws if that request is of another kind.
    const auto& panel = std::get<platform::SavePanelRequest>(requests.front());
    EXPECT_EQ(panel.suggestedName, "wedge-SMT-3");
    EXPECT_EQ(panel.allowedExtensions, (std::vector<std::string>{"txt"}));
}
