/*
 * Builds a table row's widget on demand and forwards its button presses to a weakly held delegate.
 * view() creates the widgets, keeps guarded pointers to them and connects the buttons to the two
 * press methods, which lock the delegate and pass on the image's identifier. The widget starts
 * without a parent, gets one when the table takes it, and loses it again in detachView().
 */
#include "app/library_window/image_selection_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace library_window {

ImageSelectionTableViewRowViewController::ImageSelectionTableViewRowViewController() = default;

// If a holder has already deleted the widget, the guarded pointer is null and the delete does
// nothing.
ImageSelectionTableViewRowViewController::~ImageSelectionTableViewRowViewController() {
    // The widget is the row's, wherever the table has put it.
    delete view_.data();
}

QWidget* ImageSelectionTableViewRowViewController::view() {
    // The pointer turns null when a holder destroys the widget. The next call then builds a new
    // one, whose thumbnail and texts are blank until the owner fills them again.
    if (view_) return view_.data();
    auto* row = new QWidget;
    row->setAccessibleName("Image row");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);

    auto* thumbnail = new QLabel;
    thumbnail->setAccessibleName("Thumbnail");
    thumbnail->setFixedSize(thumbnailSize, thumbnailSize);
    thumbnail->setAlignment(Qt::AlignCenter);
    layout->addWidget(thumbnail);

    // The name with the edit button beside it, and the profile button below, as wide as the row allows.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    auto* name = new QLabel;
    name->setAccessibleName("File name");
    // Keeps a file name that looks like markup from being rendered as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setMinimumWidth(20);
    // Ignored width lets a long name be cut off instead of widening the row.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(name, 1);
    auto* edit = new QPushButton(editButtonTitle);
    edit->setAccessibleName("Edit Image");
    edit->setToolTip("Open this image in the image editor");
    edit->setStyleSheet("padding: 1px 6px;");
    top->addWidget(edit);
    texts->addLayout(top);
    auto* assign = new QPushButton;
    assign->setAccessibleName("Assign Profile");
    assign->setToolTip("Choose the correction profile of this image");
    assign->setFlat(true);
    assign->setStyleSheet("text-align: left; padding: 1px 2px;");
    assign->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    texts->addWidget(assign);
    layout->addLayout(texts, 1);

    // The buttons reach the row through its widget's lifetime: the row deletes the widget when it goes.
    QObject::connect(assign, &QPushButton::clicked, row, [this] { assignProfilePressed(); });
    QObject::connect(edit, &QPushButton::clicked, row, [this] { editPressed(); });

    view_ = row;
    thumbnailImageView_ = thumbnail;
    fileNameLabel_ = name;
    assignProfileButton_ = assign;
    editButton_ = edit;
    return row;
}

void ImageSelectionTableViewRowViewController::detachView() {
    // Qt hides a widget whose parent changes, so it has to be shown again in its next holder.
    if (view_ && view_->parentWidget()) view_->setParent(nullptr);
}

void ImageSelectionTableViewRowViewController::setProfileControlsHidden(bool hidden) {
    view();
    if (assignProfileButton_) assignProfileButton_->setHidden(hidden);
}

void ImageSelectionTableViewRowViewController::assignProfilePressed() {
    // The locked pointer keeps the delegate alive until the call returns.
    if (const std::shared_ptr<ImageSelectionRowDelegate> receiver = delegate.lock())
        receiver->imageRowWantsProfileMenu(*this, imageID);
}

void ImageSelectionTableViewRowViewController::editPressed() {
    if (const std::shared_ptr<ImageSelectionRowDelegate> receiver = delegate.lock())
        receiver->imageRowWantsEditor(imageID);
}

}  // namespace library_window
