// The segmented control: at most one segment selected (none is −1), per-segment enabled state and tool tips,
// and only a user's click on an enabled segment runs the bound action.
#include "platform/qt/segmented_control.h"
#include "platform/qt/action_binding.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(SegmentedControl, SelectsOneSegmentAndReportsOnlyTheUsersChoices) {
    qt::SegmentedControl control({"Original", "Negative", "Corrected", "Soft Proof"});
    control.show();
    std::vector<int> chosen;
    qt::bindAction(&control, "previewModeChanged:", nullptr, [&] { chosen.push_back(control.selectedSegment()); });
    EXPECT_EQ(qt::boundAction(&control)->selector, "previewModeChanged:");
    ASSERT_EQ(control.segmentCount(), 4);
    EXPECT_EQ(control.segmentTitle(3), "Soft Proof");
    EXPECT_EQ(control.selectedSegment(), -1);

    // Selections made in code report nothing; an index outside the segments selects none.
    control.setSelectedSegment(2);
    EXPECT_TRUE(control.segmentButton(2)->isChecked());
    control.setSelectedSegment(9);
    EXPECT_EQ(control.selectedSegment(), -1);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(control.segmentButton(i)->isChecked());
    EXPECT_TRUE(chosen.empty());

    // A click selects; clicking the selected segment again keeps it selected; a disabled segment takes no click.
    QTest::mouseClick(control.segmentButton(1), Qt::LeftButton);
    QTest::mouseClick(control.segmentButton(1), Qt::LeftButton);
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_TRUE(control.segmentButton(1)->isChecked());
    control.setSegmentEnabled(3, false);
    control.setSegmentToolTip(3, "Needs a profile with ramps");
    QTest::mouseClick(control.segmentButton(3), Qt::LeftButton);
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_FALSE(control.isSegmentEnabled(3));
    EXPECT_EQ(control.segmentButton(3)->toolTip(), "Needs a profile with ramps");
    QTest::mouseClick(control.segmentButton(0), Qt::LeftButton);
    EXPECT_EQ(chosen, (std::vector<int>{1, 1, 0}));
    EXPECT_FALSE(control.segmentButton(1)->isChecked());

    // Outside the segments: nothing, and no crash.
    EXPECT_FALSE(control.isSegmentEnabled(-1));
    control.setSegmentEnabled(7, true);
    EXPECT_EQ(control.segmentButton(4), nullptr);
    control.setSegments({"in", "cm"});
    EXPECT_EQ(control.segmentCount(), 2);
    EXPECT_EQ(control.selectedSegment(), -1);
}

}  // namespace
