// The sheet canvas on screen: a Qt widget that owns one SheetCanvas and is its host. It answers the canvas's
// questions (its size, the screen, the enclosing scroll area, the window's undo manager, the focus), turns the
// canvas's redraws into update() (y flipped once, here: the canvas counts y upward from the bottom edge), takes
// dropped image files, follows the scroll area's scrolling and size, and tracks the pointer while the
// eyedropper is on. It serves the print layout window's two views of its canvas (the shell's and the print
// domain's) by forwarding to the canvas.
#pragma once

#include "app/print_layout/sheet_layout_interfaces.h"
#include "app/base/sheet_layout_services.h"
#include "app/print_layout_window/qt_canvas_painter.h"
#include "app/sheet/sheet_canvas.h"

#include "platform/qt/action_router.h"
#include "platform/qt/eyedropper_badge_view.h"

#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAbstractScrollArea;
class QMenu;
class QMimeData;

namespace print_layout_window {

class SheetCanvasWidget : public QWidget,
                          public base::SheetView,
                          public print_layout::SheetView,
                          public qt::ActionResponder {
    Q_OBJECT

public:
    using ScreenProvider = std::function<std::optional<sheet::SheetCanvasHost::Screen>(const QWidget&)>;

    explicit SheetCanvasWidget(QWidget* parent = nullptr);
    ~SheetCanvasWidget() override;

    sheet::SheetCanvas& canvas() { return canvas_; }
    const sheet::SheetCanvas& canvas() const { return canvas_; }

    // A second widget whose keyboard focus counts as the canvas's (the image table); held weakly.
    void setAlliedKeyView(QWidget* view) { alliedKeyView_ = view; }
    QWidget* alliedKeyView() const { return alliedKeyView_; }

    // Where the print-size zoom learns the display's width (the window's screen, else the primary screen).
    void setScreenProvider(ScreenProvider provider);
    static std::optional<sheet::SheetCanvasHost::Screen> qtScreen(const QWidget& widget);

    // The file paths of a drag's local file URLs, in order (other URLs are left out).
    static std::vector<std::filesystem::path> localFiles(const QMimeData* data);

    // Redraws asked for so far: of the whole canvas, and of parts of it (the last one's widget rectangle).
    std::size_t fullRedrawCount() const { return fullRedraws_; }
    std::size_t partialRedrawCount() const { return partialRedraws_; }
    QRect lastPartialRedraw() const { return lastPartialRedraw_; }

    // The widget rectangle of a view rectangle (view points, y upward), grown to whole points.
    QRect widgetRect(const sheet::PageRect& viewRect) const;
    // The view point (y upward) of a widget position (y downward).
    sheet::PagePoint viewPoint(const QPointF& widgetPosition) const;

    // ---- eyedropper ----
    // The readout badge; none until the first readout made it.
    qt::EyedropperBadgeView* eyedropperBadge() const { return eyedropperBadge_; }
    // The readout at a widget position: the badge shows it beside the position, or hides when there is none.
    void updateEyedropper(const QPointF& widgetPosition);

    // ---- context menus ----
    // A new menu of routed items (title and action only), a child of this widget so its items act on this
    // window; the caller owns it.
    QMenu* makeContextMenu(sheet::SheetCanvas::ContextMenu kind);
    // What a right-click at the widget position offers, after taking the focus and selecting as the canvas's
    // rules say; the caller owns the menu.
    QMenu* menuForEvent(const QPoint& widgetPosition);

    // ---- the actions the canvas answers (delete:, selectAll:, cancelOperation:) ----
    bool respondsToAction(const QString& selector) const override;
    bool validateAction(const QString& selector, const QAction* item) const override;
    void performAction(const QString& selector, QObject* sender) override;
    // The view rectangle (y upward) of a widget rectangle.
    sheet::PageRect viewRect(const QRectF& widgetRect) const;
    // The part of the canvas its scroll area shows (the whole canvas outside one), in view points.
    sheet::PageRect visibleViewRect() const;

    // ---- the shell's view of the canvas ----
    void addImages(const std::vector<std::filesystem::path>& urls, bool noteRecent) override;

    // ---- the print domain's view of the canvas ----
    sheet::SheetDocument& document() override { return canvas_.document(); }
    void documentDidChange() override { canvas_.documentDidChange(); }
    std::optional<sheet::UUID> anchorID() const override { return canvas_.anchorID(); }
    sheet::SheetPreviewMode previewMode() const override { return canvas_.previewMode; }
    void setPreviewMode(sheet::SheetPreviewMode mode) override;
    void clearEditedPreviewCache() override { canvas_.editedPreviewCache.clear(); }
    void invalidatePreviewCaches() override { canvas_.invalidatePreviewCaches(); }
    void selectImage(const std::optional<sheet::UUID>& id) override { canvas_.selectImage(id); }
    void setNeedsDisplay() override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    class Host;

    // The scroll area whose viewport holds this widget; none outside one.
    QAbstractScrollArea* enclosingScrollArea() const;
    // The canvas moved to another parent or window: follow the new scroll area and size the canvas for it.
    void didMoveToWindow();
    // Key equivalents: the canvas's Command keys, asked before any shortcut while the key goes to a widget of
    // this window; the press a performed equivalent came from is then swallowed.
    bool filterKeyEquivalent(QObject* receiver, QEvent* event);
    // Scrolls the enclosing scroll area so the widget position shows (marquee drags near an edge).
    void autoscroll(const QPoint& widgetPosition);

    sheet::SheetCanvas canvas_;
    std::unique_ptr<Host> host_;
    QPointer<QWidget> alliedKeyView_;
    ScreenProvider screenProvider_;
    QPointer<QAbstractScrollArea> observedScrollArea_;
    std::vector<QMetaObject::Connection> scrollConnections_;
    std::size_t fullRedraws_ = 0;
    std::size_t partialRedraws_ = 0;
    QRect lastPartialRedraw_;
    // The window before a parent change: the canvas's undo steps leave with it.
    QPointer<QWidget> windowBeforeMove_;
    // A press of the primary button is under way.
    bool pressed_ = false;
    // The key (Qt key and modifiers) of a performed key equivalent whose press is still to come.
    std::optional<std::pair<int, Qt::KeyboardModifiers>> swallowedPress_;
    class KeyEquivalentFilter;
    std::unique_ptr<KeyEquivalentFilter> keyEquivalentFilter_;
    QtCanvasPainter::ShadowCache shadowCache_;
    QPointer<qt::EyedropperBadgeView> eyedropperBadge_;
};

}  // namespace print_layout_window
