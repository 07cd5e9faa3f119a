// One row of the print layout window's image table, offscreen: its widget is made on first use (also by hiding
// the profile controls), and its two buttons reach the delegate with the row's image id only while the
// delegate lives.
#include "app/library_window/image_selection_row.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace sheet;

namespace {

using library_window::ImageSelectionTableViewRowViewController;

struct RecordingDelegate : library_window::ImageSelectionRowDelegate {
    std::vector<std::string> calls;
    ImageSelectionTableViewRowViewController* lastRow = nullptr;
    void imageRowWantsProfileMenu(ImageSelectionTableViewRowViewController& row, const UUID& imageID) override {
        lastRow = &row;
        calls.push_back("profile " + imageID.uuidString());
    }
    void imageRowWantsEditor(const UUID& imageID) override { calls.push_back("edit " + imageID.uuidString()); }
};

TEST(ImageSelectionRow, HidingTheProfileControlsFirstBuildsTheRowWithTheButtonHidden) {
    ImageSelectionTableViewRowViewController row;
    EXPECT_FALSE(row.isViewLoaded());
    EXPECT_EQ(row.assignProfileButton(), nullptr);
    row.setProfileControlsHidden(true);
    ASSERT_TRUE(row.isViewLoaded());
    ASSERT_NE(row.assignProfileButton(), nullptr);
    EXPECT_TRUE(row.assignProfileButton()->isHidden());
    // Shown for the first time, the row keeps the button hidden and everything else visible.
    QWidget* view = row.view();
    view->show();
    EXPECT_FALSE(row.assignProfileButton()->isVisible());
    EXPECT_TRUE(row.editButton()->isVisible());
    EXPECT_TRUE(row.fileNameLabel()->isVisible());
    EXPECT_EQ(row.view(), view) << "the widget is made once";
    row.setProfileControlsHidden(false);
    EXPECT_TRUE(row.assignProfileButton()->isVisible());
    for (QWidget* control : std::vector<QWidget*>{row.thumbnailImageView(), row.fileNameLabel(),
                                                  row.assignProfileButton(), row.editButton()})
        EXPECT_FALSE(control->accessibleName().isEmpty());
}

TEST(ImageSelectionRow, ButtonsReachALivingDelegateWithTheRowsImage) {
    ImageSelectionTableViewRowViewController row;
    const UUID id = UUID::random();
    row.imageID = id;
    auto delegate = std::make_shared<RecordingDelegate>();
    row.delegate = delegate;
    row.view()->show();
    row.setProfileControlsHidden(false);
    row.assignProfileButton()->setText("Paper A (sheet) \u25BE");

    QTest::mouseClick(row.editButton(), Qt::LeftButton);
    QTest::mouseClick(row.assignProfileButton(), Qt::LeftButton);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"edit " + id.uuidString(), "profile " + id.uuidString()}));
    EXPECT_EQ(delegate->lastRow, &row);

    // The owner moves the row to another image: presses follow the current id.
    const UUID other = UUID::random();
    row.imageID = other;
    row.editPressed();
    EXPECT_EQ(delegate->calls.back(), "edit " + other.uuidString());

    // The delegate went away: presses do nothing.
    delegate.reset();
    QTest::mouseClick(row.editButton(), Qt::LeftButton);
    QTest::mouseClick(row.assignProfileButton(), Qt::LeftButton);
    row.assignProfilePressed();
    SUCCEED();
}

TEST(ImageSelectionRow, TheRowOwnsItsWidgetWhereverTheTableHasPutIt) {
    auto holder = std::make_unique<QWidget>();
    QPointer<QWidget> view;
    {
        ImageSelectionTableViewRowViewController row;
        view = row.view();
        view->setParent(holder.get());
        // Detached, the widget survives its old holder.
        row.detachView();
        EXPECT_EQ(view->parentWidget(), nullptr);
        holder.reset();
        EXPECT_FALSE(view.isNull());
        holder = std::make_unique<QWidget>();  // a second holder, which outlives the row
        view->setParent(holder.get());
    }
    EXPECT_TRUE(view.isNull()) << "the row's widget goes with the row";
    EXPECT_TRUE(holder->findChildren<QWidget*>().isEmpty());
}

}  // namespace
