// The exports of the Save button: their tags, titles and needs, and the curve type menu's tags.
#include "app/linearization_rules/linearization_screen_rules.h"
#include "app/linearization_window/linearization_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace linearization_rules;
using namespace linearization_window;

namespace {

namespace rules = LinearizationScreen;

// The table's order is what a user sees in the export menu, and the tag is what identifies an
// export, so the two are pinned together here.
TEST(LinearizationScreenRules, ExportItemsRunInTagOrderWithTheChromeProfileLast) {
    std::vector<int> tags;
    std::vector<std::string> titles;
    for (const auto& entry : v3LinearizationViewController::exportEntries()) {
        tags.push_back(rules::exportTag(entry.kind));
        titles.emplace_back(entry.title);
        // Comparing addresses means the lookup has to hand back the table's own element, not an
        // equal copy. The table therefore needs storage that stays put between calls.
        EXPECT_EQ(v3LinearizationViewController::exportEntry(entry.kind), &entry);
    }
    // Position and tag part at index 13, which holds tag 14. Index 14 holds 15 and index 15 holds
    // 13, so a row number can't stand in for a tag.
    EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 13}));
    EXPECT_EQ(titles,
              (std::vector<std::string>{
                  "QuadToneRIP Curve (.quad)", "QuadToneRIP Curve and Install (.quad)", "Correction Curve (.acv)",
                  "Correction LUT (.cube)", "Measured Soft Proof Curve (.acv)", "Measured Soft Proof LUT (.cube)",
                  "Corrected Soft Proof Curve (.acv)", "Corrected Soft Proof LUT (.cube)", "Measurement Data (.txt)",
                  "Gutenprint Curves (.xml)", "Ink Component (.vlmc)", "Gray Ramp Printer Profile (.icc)",
                  "Process File (.pdx)", "Measured Soft Proof Profile (.icc)", "Corrected Soft Proof Profile (.icc)",
                  "PellorChrome Profile (.pcp)"}));
    // What each export needs before it can be made.
    using Needs = rules::ExportNeeds;
    // This list runs parallel to the titles: index 10, the Ink Component, needs a prediction.
    std::vector<Needs> needs;
    for (const auto& entry : v3LinearizationViewController::exportEntries()) needs.push_back(entry.needs);
    // Every export is made from a measurement; the ones made from the loaded curve file need it too.
    EXPECT_EQ(needs,
              (std::vector<Needs>{Needs::measurement, Needs::measurement, Needs::correction, Needs::correction,
                                  Needs::measurement, Needs::measurement, Needs::prediction, Needs::prediction,
                                  Needs::measurement, Needs::measurement, Needs::prediction, Needs::correction,
                                  Needs::measurement, Needs::measurement, Needs::prediction, Needs::prediction}));
    // The curve file is a second condition beside the needs above. It is set at indexes 0, 1, 9
    // and 10: both .quad exports, the Gutenprint curves and the Ink Component.
    std::vector<bool> curveFile;
    for (const auto& entry : v3LinearizationViewController::exportEntries()) curveFile.push_back(entry.needsCurveFile);
    EXPECT_EQ(curveFile, (std::vector<bool>{true, true, false, false, false, false, false, false, false, true, true,
                                            false, false, false, false, false}));
    // The vector is used again, so without clearing it the 16 export tags would stand before the
    // menu's four.
    tags.clear();
    for (const auto& item : rules::curveTypeMenuItems()) tags.push_back(item.tag);
    EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
