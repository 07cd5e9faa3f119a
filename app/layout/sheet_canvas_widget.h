// The sheet canvas on screen: a Qt widget that owns one SheetCanvas and is its host. It answers the canvas's
// questions (its size, the screen, the enclosing scroll area, the window's undo manager, the focus), turns the
// canvas's redraws into update() (y flipped once, here: the canvas counts y upward from the bottom edge), takes
// dropped image files, follows the scroll area's scrolling and size, and tracks the pointer while the
// eyedropper is on. It serves the print layout window's two views of its canvas (the shell's and the print
// domain's) by forwarding to the canvas.
#pragma once

#include "app/curvefiles/sheet_layout_interfaces.h"
#include "app/shell/sheet_layout_services.h"
#include "app/sheet/sheet_canvas.h"

#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractScrollArea;
class QMimeData;

namespace layout {

class SheetCanvasWidget : public QWidget, public app::SheetView, public curvefiles::SheetView {
    Q_OBJECT

public:
    using ScreenProvider = std::function<std::optional<SheetCanvasHost::Screen>(const QWidget&)>;

    explicit SheetCanvasWidget(QWidget* parent = nullptr);
    ~SheetCanvasWidget() override;

    SheetCanvas& canvas() { return canvas_; }
    const SheetCanvas& canvas() const { return canvas_; }

    // A second widget whose keyboard focus counts as the canvas's (the image table); held weakly.
    void setAlliedKeyView(QWidget* view) { alliedKeyView_ = view; }
    QWidget* alliedKeyView() const { return alliedKeyView_; }

    // Where the print-size zoom learns the display's width (the window's screen, else the primary screen).
    void setScreenProvider(ScreenProvider provider);
    static std::optional<SheetCanvasHost::Screen> qtScreen(const QWidget& widget);

    // The file paths of a drag's local file URLs, in order (other URLs are left out).
    static std::vector<std::filesystem::path> localFiles(const QMimeData* data);

    // Redraws asked for so far: of the whole canvas, and of parts of it (the last one's widget rectangle).
    std::size_t fullRedrawCount() const { return fullRedraws_; }
    std::size_t partialRedrawCount() const { return partialRedraws_; }
    QRect lastPartialRedraw() const { return lastPartialRedraw_; }

    // The widget rectangle of a view rectangle (view points, y upward), grown to whole points.
    QRect widgetRect(const PageRect& viewRect) const;

    // ---- the shell's view of the canvas ----
    void addImages(const std::vector<std::filesystem::path>& urls, bool noteRecent) override;

    // ---- the print domain's view of the canvas ----
    SheetDocument& document() override { return canvas_.document(); }
    void documentDidChange() override { canvas_.documentDidChange(); }
    std::optional<UUID> anchorID() const override { return canvas_.anchorID(); }
    SheetPreviewMode previewMode() const override { return canvas_.previewMode; }
    void setPreviewMode(SheetPreviewMode mode) override;
    void clearEditedPreviewCache() override { canvas_.editedPreviewCache.clear(); }
    void invalidatePreviewCaches() override { canvas_.invalidatePreviewCaches(); }
    void selectImage(const std::optional<UUID>& id) override { canvas_.selectImage(id); }
    void setNeedsDisplay() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class Host;

    // The scroll area whose viewport holds this widget; none outside one.
    QAbstractScrollArea* enclosingScrollArea() const;
    // The canvas moved to another parent or window: follow the new scroll area and size the canvas for it.
    void didMoveToWindow();

    SheetCanvas canvas_;
    std::unique_ptr<Host> host_;
    QPointer<QWidget> alliedKeyView_;
    ScreenProvider screenProvider_;
    QPointer<QAbstractScrollArea> observedScrollArea_;
    std::vector<QMetaObject::Connection> scrollConnections_;
    std::size_t fullRedraws_ = 0;
    std::size_t partialRedraws_ = 0;
    QRect lastPartialRedraw_;
};

}  // namespace layout
