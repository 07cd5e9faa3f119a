// The drop views offscreen, fed Qt's own drag events with URL lists of real files: which drags each view takes,
// what a drop leaves in the view and announces, and what reaches a drop view's delegate.
#include "app/library_window/drop_views.h"

#include "tests/app/library/image_test_images.h"
#include "platform/notification_center.h"
#include "platform/notification_names.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using library_window::ColorPreviewImageView;
using library_window::HMDropView;
using ::testing::ElementsAre;

// Keeps the files in the given order, which matters because the image view picks the first image
// in the list. The paths need not exist. The caller must keep the returned data alive while it is
// in use, since a drag event stores only a pointer to it.
std::unique_ptr<QMimeData> urls(const std::vector<fs::path>& files) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const fs::path& file : files) list << QUrl::fromLocalFile(QString::fromStdString(file.string()));
    data->setUrls(list);
    return data;
}

// Sends enter (and, when asked, drop) as the window system would; true when the enter was accepted.
bool dragEnter(QWidget& view, const QMimeData& data) {
    // sendEvent delivers synchronously, so the view's answer is already in the event when it
    // returns.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    return enter.isAccepted();
}

// Sends the drop alone, even when the enter before it was refused. The tests use this to check
// that a drop after a refused enter has no effect, so call dragEnter first with the same data.
bool drop(QWidget& view, const QMimeData& data) {
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &event);
    return event.isAccepted();
}

class DropViews : public ::testing::Test {
protected:
    // Only builds a path; a test that needs the file on disk has to write it.
    fs::path file(const std::string& name) const { return dir.path() / name; }
    platform::TemporaryDirectory dir{"drops"};
};

TEST_F(DropViews, ImageViewTakesTheFirstImageFileAndAnnouncesIt) {
    // The upper-case extension checks that the type match ignores case.
    image_test::writeImage(file("x.TIFF"), image_test::Kind::tiff16, 30, 20);
    image_test::writeImage(file("b.png"), image_test::Kind::png, 12, 10);
    testing_support::writeText(file("a.psd"), "8BPS");

    ColorPreviewImageView view;
    std::vector<const ColorPreviewImageView*> announced;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::notification_names::didDragImage, [&](const platform::Notification& n) {
            // The cast needs the exact type held in the notification: a sender posting a
            // base-class pointer would make it throw std::bad_any_cast.
            announced.push_back(std::any_cast<ColorPreviewImageView*>(n.object));
        });

    struct Case {
        std::vector<std::string> names;
        bool accepted;
        std::string dropped;
    };
    // One view serves all three cases, so state carries over from one to the next. The last case
    // skips a.psd and takes b.png, although a.psd on its own is refused.
    for (const Case& c : {Case{{"a.psd"}, false, ""}, Case{{"x.TIFF"}, true, "x.TIFF"},
                          Case{{"a.psd", "b.png"}, true, "b.png"}}) {
        std::vector<fs::path> files;
        for (const auto& name : c.names) files.push_back(file(name));
        const auto data = urls(files);
        EXPECT_EQ(dragEnter(view, *data), c.accepted) << c.names.front();
        EXPECT_EQ(view.fileTypeIsOk, c.accepted);
        EXPECT_EQ(drop(view, *data), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(view.droppedFilePath, file(c.dropped).string());
        // Asserted rather than expected, because the width check after the loop dereferences it.
        ASSERT_TRUE(view.droppedCIImage);
        EXPECT_FALSE(view.image().isNull());
    }
    // The PNG is 12 wide and the TIFF 30, so 12 shows that the second accepted drop replaced the
    // first image.
    EXPECT_EQ(view.droppedCIImage->width(), 12);
    // Three drops but two announcements: the refused one posts nothing.
    EXPECT_THAT(announced, ElementsAre(&view, &view));
}

TEST_F(DropViews, AnUnreadableImageIsShownAndAnnouncedWithoutPixels) {
    testing_support::writeText(file("empty.jpg"), "");
    ColorPreviewImageView view;
    int announced = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::notification_names::didDragImage, [&](const platform::Notification&) { ++announced; });
    const auto data = urls({file("empty.jpg")});
    ASSERT_TRUE(dragEnter(view, *data));
    EXPECT_TRUE(drop(view, *data));
    EXPECT_EQ(view.droppedFilePath, file("empty.jpg").string());
    // The path is set and the notification goes out even though decoding gave nothing, so an
    // observer must check for a null image before using it.
    EXPECT_FALSE(view.droppedCIImage);
    EXPECT_EQ(announced, 1);
}

// Keeps the two callbacks apart, so a test can tell which one a drop used. Each entry in several
// is the whole list from one call.
class RecordingDelegate : public library_window::HMDropViewDelegate {
public:
    void dropViewDidReceiveFile(HMDropView&, const fs::path& file) override { single.push_back(file); }
    void dropViewDidReceiveFiles(HMDropView&, const std::vector<fs::path>& files) override { several.push_back(files); }
    std::vector<fs::path> single;
    std::vector<std::vector<fs::path>> several;
};

TEST_F(DropViews, DropViewTakesOnlyDragsOfAcceptedFilesAndHandsThemOn) {
    HMDropView view;
    RecordingDelegate delegate;
    view.delegate = &delegate;

    // Neither file is written to disk, so acceptance rests on the name alone, again whatever the
    // case of the extension.
    const auto accepted = urls({file("K.quad"), file("notes.TXT")});
    EXPECT_TRUE(dragEnter(view, *accepted));
    EXPECT_TRUE(view.highlight);
    EXPECT_TRUE(drop(view, *accepted));
    EXPECT_FALSE(view.highlight);
    EXPECT_TRUE(delegate.single.empty());
    // Two files arrive as one call holding both paths in drag order, not as two calls.
    EXPECT_THAT(delegate.several, ElementsAre(ElementsAre(file("K.quad"), file("notes.TXT"))));

    // A single file goes through the other callback, as a bare path rather than a list of one.
    const auto one = urls({file("wedge.ti3")});
    EXPECT_TRUE(dragEnter(view, *one));
    EXPECT_TRUE(drop(view, *one));
    EXPECT_THAT(delegate.single, ElementsAre(file("wedge.ti3")));

    const auto mixed = urls({file("K.quad"), file("chart.pdf")});
    EXPECT_FALSE(dragEnter(view, *mixed)) << "one file of another kind refuses the whole drag";
    EXPECT_FALSE(view.fileTypeIsOk);
    drop(view, *mixed);
    // Both counts still stand at one from the earlier drops, so the refused drag reached neither
    // callback, not even with its acceptable K.quad.
    EXPECT_EQ(delegate.several.size(), 1u);
    EXPECT_EQ(delegate.single.size(), 1u);

    QMimeData text;
    text.setText("not a file");
    EXPECT_FALSE(dragEnter(view, text));
    EXPECT_FALSE(drop(view, text));

    // The highlight has to be on first, or the check after the leave event would prove nothing.
    EXPECT_TRUE(dragEnter(view, *one));
    EXPECT_TRUE(view.highlight);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.highlight) << "leaving clears the highlight";

    view.delegate = nullptr;
    EXPECT_TRUE(dragEnter(view, *one));
    EXPECT_TRUE(drop(view, *one)) << "no delegate: taken, handed to no one";
}

}  // namespace
