/*
 * Turns file drags into either a previewed image or a delegate call. DropRules reduces a drag to
 * local paths and tests their extensions; both views do this on drag enter and keep the verdict in
 * fileTypeIsOk for the moves that follow. On a drop the image view tests again, decodes the file
 * through runInBackground(), updates its public fields and posts the notification last, so
 * observers read the new state. The other view hands the paths to its delegate.
 */
#include "app/library_window/drop_views.h"

#include "app/library_window/background_work.h"
#include "app/library/image_window_logic.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/notification_center.h"
#include "platform/notification_names.h"
#include "platform/qt/qimage_bridge.h"
#include "platform/text.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <algorithm>

namespace library_window {

namespace fs = std::filesystem;

namespace DropRules {

namespace {

// `types` must hold lower-case extensions without the dot: "Scan.TIFF" is looked up as "tiff". A
// name without an extension is refused, and so is ".tif", which the filesystem library takes as a
// name with no extension.
bool accepted(const fs::path& file, const std::vector<std::string>& types) {
    std::string extension = file.extension().string();
    if (extension.empty()) return false;
    extension = platform::lowercased(extension.substr(1));
    return std::find(types.begin(), types.end(), extension) != types.end();
}

}  // namespace

std::optional<std::size_t> firstAccepted(const std::vector<fs::path>& files, const std::vector<std::string>& types) {
    for (std::size_t i = 0; i < files.size(); ++i)
        if (accepted(files[i], types)) return i;
    return std::nullopt;
}

bool allAccepted(const std::vector<fs::path>& files, const std::vector<std::string>& types) {
    // all_of is true for an empty list, so the first test is what refuses a drag without local
    // files.
    return !files.empty() &&
           std::all_of(files.begin(), files.end(), [&](const fs::path& file) { return accepted(file, types); });
}

std::vector<fs::path> localFiles(const QMimeData* data) {
    std::vector<fs::path> files;
    if (!data) return files;
    // URLs that are not local are skipped, so a mixed drag is judged by its local files alone.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.emplace_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return files;
}

}  // namespace DropRules

// ---- ColorPreviewImageView ----

ColorPreviewImageView::ColorPreviewImageView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    setAccessibleName(tr("Image"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(160, 120);
}

const std::vector<std::string>& ColorPreviewImageView::fileTypes() {
    static const std::vector<std::string> types{"jpg", "jpeg", "bmp", "png", "gif", "tif", "tiff"};
    return types;
}

void ColorPreviewImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

std::optional<fs::path> ColorPreviewImageView::firstAcceptedURL(const QMimeData* data) const {
    const std::vector<fs::path> files = DropRules::localFiles(data);
    const auto index = DropRules::firstAccepted(files, fileTypes());
    if (!index) return std::nullopt;
    // The index counts in the filtered local list, not in the drag's own list of URLs.
    return files[*index];
}

void ColorPreviewImageView::dragEnterEvent(QDragEnterEvent* event) {
    fileTypeIsOk = firstAcceptedURL(event->mimeData()).has_value();
    if (fileTypeIsOk) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ColorPreviewImageView::dragMoveEvent(QDragMoveEvent* event) {
    // Moves come in great numbers, so they reuse the verdict of dragEnterEvent() instead of
    // parsing the paths again.
    if (fileTypeIsOk) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ColorPreviewImageView::dropEvent(QDropEvent* event) {
    // Tested anew from the drop's own data; the path is needed here, not just the verdict.
    const std::optional<fs::path> file = firstAcceptedURL(event->mimeData());
    if (!file) {
        event->ignore();
        return;
    }
    droppedFilePath = file->string();
    // The old previews go before decoding starts, so a file that cannot be decoded does not leave
    // the previous picture's data beside its path.
    droppedCIImage.reset();
    droppedImage.reset();
    std::optional<library::PreviewedImage> previewed;
    // The decoded picture travels in `previewed`, written on the worker and read here once
    // runInBackground() has joined it. The status is looked at for cancellation alone; another
    // failure leaves `previewed` empty and takes the fallback below.
    const imaging::ImagingStatus status =
        runInBackground(tr("Opening “%1”…").arg(QString::fromStdString(file->filename().string())), window(), false,
                        [&](const WorkProgress&) {
                            previewed = library::previewFile(*file);
                            return imaging::RenderCancellation::check();
                        });
    if (!status && status.error().code == imaging::ImagingErrorCode::cancelled) {
        event->ignore();
        return;
    }
    QImage shown;
    if (previewed) {
        // The view fits the picture to itself anyway.
        shown = qt::toQImage(previewed->preview->view(), previewed->preview->colorTag());
        // Shares the preview and must come before the move on the next line empties `previewed`.
        droppedCIImage = previewed->preview;
        droppedImage = std::move(previewed);
    } else {
        // Shown as well as the toolkit can; the windows take only decoded images. The bytes are read by the
        // program's own reader, which refuses a FIFO or a device at once, where the toolkit would wait on it.
        if (const auto bytes = platform::readFileBytes(*file, platform::maximumImageBytes))
            shown = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()));
    }
    // May be a null image when the fallback failed too; paintEvent() then draws nothing.
    setImage(shown);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The object is posted as a ColorPreviewImageView pointer, the type the receiving windows cast
    // it back to.
    platform::NotificationCenter::defaultCenter().post(platform::notification_names::didDragImage, this);
}

void ColorPreviewImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF size = image_.size();
    // Scaled only when it is too large in one direction: 4800 × 2400 in a 480 × 360 view becomes
    // 480 × 240 and is drawn from y = (360 - 240) / 2 = 60.
    if (size.width() > width() || size.height() > height()) size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    painter.drawImage(target, image_);
}

// ---- HMDropView ----

HMDropView::HMDropView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    setAccessibleName(tr("Drop files here"));
}

void HMDropView::dragEnterEvent(QDragEnterEvent* event) {
    highlight = true;
    fileTypeIsOk = DropRules::allAccepted(DropRules::localFiles(event->mimeData()), acceptedFileExtensions);
    update();
    if (fileTypeIsOk) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void HMDropView::dragMoveEvent(QDragMoveEvent* event) {
    if (fileTypeIsOk) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void HMDropView::dragLeaveEvent(QDragLeaveEvent* event) {
    highlight = false;
    // fileTypeIsOk keeps its value; the next drag enter sets it again.
    update();
    event->accept();
}

void HMDropView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the veil is taken off here as well.
    highlight = false;
    update();
    const std::vector<fs::path> files = DropRules::localFiles(event->mimeData());
    if (files.empty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Relies on the verdict from drag enter, where every local file had to pass, so the extensions
    // are not tested again.
    if (!fileTypeIsOk || !delegate) return;
    if (files.size() == 1)
        delegate->dropViewDidReceiveFile(*this, files.front());
    else
        delegate->dropViewDidReceiveFiles(*this, files);
}

void HMDropView::paintEvent(QPaintEvent* event) {
    // The background goes down first because the veil blends with what lies under it; alpha 64 of
    // 255 darkens it by about a quarter.
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
    // The drag in progress shows as a translucent black veil.
    if (highlight) painter.fillRect(event->rect(), QColor(0, 0, 0, 64));
}

}  // namespace library_window
