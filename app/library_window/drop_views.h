// Views that take files dragged onto them from the file manager. ColorPreviewImageView is the image view of the
// image windows: it takes one image file, shows it, keeps its path and its preview and announces the drop
// ("DidDragImage", the view as object), which the window owning the view picks up. HMDropView is a general drop
// target for measurement, curve and profile files: every dragged file must have an accepted extension, the view
// is highlighted while a drag is over it, and accepted files go to its delegate. Only local files count.
// Main thread only.
#pragma once

#include "app/library/image_window_logic.h"
#include "platform/imaging/image.h"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace library_window {

// The rules, without a display.
namespace DropRules {

// The index of the first file whose extension, lower-cased, is one of `types`; none when no file has one.
std::optional<std::size_t> firstAccepted(const std::vector<std::filesystem::path>& files,
                                         const std::vector<std::string>& types);
// True when there is at least one file and every file's extension, lower-cased, is accepted.
bool allAccepted(const std::vector<std::filesystem::path>& files, const std::vector<std::string>& accepted);
// The local files of a drag, in order.
std::vector<std::filesystem::path> localFiles(const QMimeData* data);

}  // namespace DropRules

// Draws an image scaled proportionally down (never up), centred.
class ColorPreviewImageView : public QWidget {
    Q_OBJECT

public:
    explicit ColorPreviewImageView(QWidget* parent = nullptr);

    // "jpg", "jpeg", "bmp", "png", "gif", "tif", "tiff".
    static const std::vector<std::string>& fileTypes();

    const QImage& image() const { return image_; }
    void setImage(const QImage& image);

    // Whether the drag in progress carries an accepted file.
    bool fileTypeIsOk = false;
    // The last dropped file and its preview reduction (none when the image reader could not decode it). The
    // file is decoded straight to its preview in the background, so a large scan never lands in memory whole.
    std::optional<std::string> droppedFilePath;
    std::shared_ptr<const imaging::Image> droppedCIImage;
    std::optional<library::PreviewedImage> droppedImage;

    // The first dragged local file with an accepted extension.
    virtual std::optional<std::filesystem::path> firstAcceptedURL(const QMimeData* data) const;

    QSize sizeHint() const override { return {480, 360}; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

class HMDropView;

class HMDropViewDelegate {
public:
    virtual ~HMDropViewDelegate() = default;
    // Exactly one accepted file.
    virtual void dropViewDidReceiveFile(HMDropView& view, const std::filesystem::path& file) = 0;
    // Several accepted files, in the drag's order.
    virtual void dropViewDidReceiveFiles(HMDropView& view, const std::vector<std::filesystem::path>& files) = 0;
};

class HMDropView : public QWidget {
    Q_OBJECT

public:
    explicit HMDropView(QWidget* parent = nullptr);

    std::vector<std::string> acceptedFileExtensions{"quad", "txt", "csv", "ti3", "vlm", "vlmc"};
    bool highlight = false;
    bool fileTypeIsOk = false;
    // Not owned; the owner clears it before the delegate goes away.
    HMDropViewDelegate* delegate = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace library_window
