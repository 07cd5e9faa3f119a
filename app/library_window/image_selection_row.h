// One row of the print layout window's image table: the placed image's thumbnail, its file name, a button that
// opens the image's correction-profile menu and a button that opens the image editor. The row knows nothing of
// the sheet: it carries the placed image's identifier and reports button presses to its delegate (the window's
// controller), which it holds weakly. Its widget is made in code on first use and stays the row's own while the
// row lives; the table shows it inside a cell it may drop at any time (detachView()). Main thread only.
#pragma once

#include "app/sheet/uuid.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace library_window {

class ImageSelectionTableViewRowViewController;

class ImageSelectionRowDelegate {
public:
    virtual ~ImageSelectionRowDelegate() = default;
    virtual void imageRowWantsProfileMenu(ImageSelectionTableViewRowViewController& row,
                                          const sheet::UUID& imageID) = 0;
    virtual void imageRowWantsEditor(const sheet::UUID& imageID) = 0;
};

class ImageSelectionTableViewRowViewController {
public:
    static constexpr const char* editButtonTitle = "Edit…";
    static constexpr int thumbnailSize = 48;

    ImageSelectionTableViewRowViewController();
    ~ImageSelectionTableViewRowViewController();
    ImageSelectionTableViewRowViewController(const ImageSelectionTableViewRowViewController&) = delete;
    ImageSelectionTableViewRowViewController& operator=(const ImageSelectionTableViewRowViewController&) = delete;

    // The outlets; null before the view is loaded.
    QLabel* thumbnailImageView() const { return thumbnailImageView_.data(); }
    QLabel* fileNameLabel() const { return fileNameLabel_.data(); }
    QPushButton* assignProfileButton() const { return assignProfileButton_.data(); }
    QPushButton* editButton() const { return editButton_.data(); }

    // Receives the button presses; a delegate that has gone away receives nothing.
    std::weak_ptr<ImageSelectionRowDelegate> delegate;
    // The placed image the row stands for; a fresh identity until the owner sets it.
    sheet::UUID imageID = sheet::UUID::random();

    // The row's widget, made on first use.
    QWidget* view();
    bool isViewLoaded() const { return !view_.isNull(); }
    // Takes the widget out of whatever holds it, so that holder can go without taking the widget along.
    void detachView();

    // Loads the view when needed, then hides or shows the profile button.
    void setProfileControlsHidden(bool hidden);

    // The buttons' actions.
    void assignProfilePressed();
    void editPressed();

private:
    QPointer<QWidget> view_;
    QPointer<QLabel> thumbnailImageView_;
    QPointer<QLabel> fileNameLabel_;
    QPointer<QPushButton> assignProfileButton_;
    QPointer<QPushButton> editButton_;
};

}  // namespace library_window
