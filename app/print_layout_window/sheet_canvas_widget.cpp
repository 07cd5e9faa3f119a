/*
 * Puts one SheetCanvas on screen through Qt. Pointer positions are flipped to y-up view points and
 * passed to the canvas, which calls back through Host for sizes, redraws, focus and undo. A redraw
 * request ends in update(), and the later paintEvent gives the canvas a painter, the dirty area
 * and the visible area. A change of parent hooks up the new scroll area, whose scrolling causes
 * redraws and whose resizing causes sizing for the zoom. Key equivalents take their own path,
 * through an application-wide filter that sees keys before the focused widget does.
 */
#include "app/print_layout_window/sheet_canvas_widget.h"

#include "platform/qt/eyedropper_badge_view.h"
#include "platform/qt/key_table.h"
#include "platform/qt/view_utilities.h"
#include "platform/qt/window_undo_manager.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cmath>

using namespace sheet;

namespace print_layout_window {

// Answers the canvas from the widget's current state and keeps nothing but a reference, so it can
// be made while the widget is still being constructed.
class SheetCanvasWidget::Host final : public SheetCanvasHost {
public:
    explicit Host(SheetCanvasWidget& widget) : widget_(widget) {}

    PageSize boundsSize() const override { return {double(widget_.width()), double(widget_.height())}; }

    // None until the top-level widget has a native window, which Qt creates only when it is
    // needed, typically on first show.
    std::optional<double> windowBackingScaleFactor() const override {
        const QWidget* window = widget_.window();
        if (!window || !window->windowHandle()) return std::nullopt;
        return window->windowHandle()->devicePixelRatio();
    }

    std::optional<Screen> screen() const override {
        return widget_.screenProvider_ ? widget_.screenProvider_(widget_) : qtScreen(widget_);
    }

    // Measures the viewport, not the scroll area, so the frame and any visible scroll bars are
    // left out.
    std::optional<PageSize> clipViewSize() const override {
        const QAbstractScrollArea* area = widget_.enclosingScrollArea();
        if (!area) return std::nullopt;
        const QSize size = area->viewport()->size();
        return PageSize{double(size.width()), double(size.height())};
    }

    void setFrameSize(PageSize size) override {
        // Rounds up so a fractional size is not cut off: 612.2 points become 613. Infinite or NaN
        // sizes become 0 and the rest are held within 0 and Qt's widget limit, which also keeps
        // the conversion to int defined.
        const auto side = [](double points) {
            return std::isfinite(points) ? static_cast<int>(std::clamp(std::ceil(points), 0.0, double(QWIDGETSIZE_MAX)))
                                         : 0;
        };
        widget_.resize(side(size.width), side(size.height));
    }

    void setNeedsDisplay() override {
        ++widget_.fullRedraws_;
        widget_.update();
    }

    // The rectangle is recorded after rounding, so lastPartialRedraw() reports exactly what
    // update() was given; that is the whole widget when widgetRect falls back.
    void setNeedsDisplayInRect(const PageRect& viewRect) override {
        ++widget_.partialRedraws_;
        widget_.lastPartialRedraw_ = widget_.widgetRect(viewRect);
        widget_.update(widget_.lastPartialRedraw_);
    }

    platform::UndoManager* undoManager() override { return qt::windowUndoManager(&widget_); }

    // Asks the window for its focus widget, not the application, so the answer stays the same
    // while the window is inactive.
    bool isKeyFocus() const override {
        const QWidget* window = widget_.window();
        const QWidget* focus = window ? window->focusWidget() : nullptr;
        return focus && (focus == &widget_ || focus == widget_.alliedKeyView_.data());
    }

    // Without mouse tracking Qt sends moves only while a button is down, and the readout branch of
    // mouseMoveEvent would not run.
    void eyedropperTrackingChanged(bool enabled) override {
        widget_.setMouseTracking(enabled);
        if (enabled) {
            widget_.setCursor(qt::eyedropperCursor());
        } else {
            widget_.unsetCursor();
            if (widget_.eyedropperBadge_) widget_.eyedropperBadge_->hide();
        }
    }

private:
    SheetCanvasWidget& widget_;
};

// Sees the key events of every widget; passes those of the canvas's window to the canvas.
class SheetCanvasWidget::KeyEquivalentFilter final : public QObject {
public:
    explicit KeyEquivalentFilter(SheetCanvasWidget& widget) : widget_(widget) { qApp->installEventFilter(this); }
    ~KeyEquivalentFilter() override { qApp->removeEventFilter(this); }

protected:
    // An event the canvas takes stops here: returning true keeps it from reaching its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        return widget_.filterKeyEquivalent(watched, event) || QObject::eventFilter(watched, event);
    }

private:
    SheetCanvasWidget& widget_;
};

SheetCanvasWidget::SheetCanvasWidget(QWidget* parent) : QWidget(parent), host_(std::make_unique<Host>(*this)) {
    setAccessibleName("Sheet canvas");
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    canvas_.setHost(host_.get());
    if (qApp) keyEquivalentFilter_ = std::make_unique<KeyEquivalentFilter>(*this);
}

SheetCanvasWidget::~SheetCanvasWidget() {
    // The filter goes first, so no key event can reach the canvas during the rest of the teardown.
    keyEquivalentFilter_.reset();
    // Undo steps of this canvas must not outlive it in the window's manager.
    if (platform::UndoManager* manager = qt::existingWindowUndoManager(this)) manager->removeAllActions(&canvas_);
    // canvas_ is declared before host_ and so is destroyed after it; without this it would hold a
    // dangling host while it is being destroyed.
    canvas_.setHost(nullptr);
    // Nobody hears of the canvas while it goes.
    for (SheetCanvasObserver* observer : std::vector(canvas_.observers())) canvas_.removeObserver(*observer);
}

void SheetCanvasWidget::setScreenProvider(ScreenProvider provider) {
    screenProvider_ = std::move(provider);
}

// Uses the screen of the widget's window, or the primary screen while there is no native window.
// The width is in Qt's device-independent pixels and the physical width in millimetres; none is
// returned when there is no screen at all.
std::optional<SheetCanvasHost::Screen> SheetCanvasWidget::qtScreen(const QWidget& widget) {
    const QWidget* window = widget.window();
    QScreen* screen = window && window->windowHandle() ? window->windowHandle()->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    SheetCanvasHost::Screen facts;
    facts.frameWidth = screen->geometry().width();
    facts.physicalWidthMillimetres = screen->physicalSize().width();
    return facts;
}

std::vector<std::filesystem::path> SheetCanvasWidget::localFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString file = url.toLocalFile();
        if (!file.isEmpty()) files.emplace_back(file.toStdString());
    }
    return files;
}

// Flips y and rounds each edge outward, so a partly covered point is redrawn too. In a widget 800
// high, a view rectangle spanning y 100.5 to 200.2 gets top floor(599.8) = 599 and bottom
// ceil(699.5) = 700, a height of 101.
QRect SheetCanvasWidget::widgetRect(const PageRect& viewRect) const {
    const double h = height();
    const double left = std::floor(viewRect.minX()), right = std::ceil(viewRect.maxX());
    const double top = std::floor(h - viewRect.maxY()), bottom = std::ceil(h - viewRect.minY());
    // Keeps the int conversions defined: with each edge under a quarter of INT_MAX, the
    // differences below cannot overflow either. An edge outside the range, or not finite, gives
    // the whole widget, which redraws too much rather than too little.
    const auto inRange = [](double v) { return std::isfinite(v) && std::abs(v) < double(INT_MAX / 4); };
    if (!inRange(left) || !inRange(right) || !inRange(top) || !inRange(bottom)) return rect();
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

// The view rectangle's origin is its bottom edge, so the height is subtracted as well: in a widget
// 800 high, y 599 with height 101 becomes y 100.
PageRect SheetCanvasWidget::viewRect(const QRectF& r) const {
    return PageRect(r.x(), height() - r.y() - r.height(), r.width(), r.height());
}

PageRect SheetCanvasWidget::visibleViewRect() const {
    QRect shown = rect();
    // Mapping the viewport's corner into the widget gives the scroll offset: scrolled down 120
    // points, the shown area starts at y 120. The intersection trims a viewport larger than the
    // canvas.
    if (const QAbstractScrollArea* area = enclosingScrollArea()) {
        const QWidget* viewport = area->viewport();
        shown = QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size()).intersected(rect());
    }
    return viewRect(QRectF(shown));
}

// The painter wrapper is made anew for each paint, so what must last between paints lives in
// shadowCache_. The visible area is passed beside the dirty one because a small repaint must still
// place what follows the visible edges.
void SheetCanvasWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    QtCanvasPainter drawing(painter, height(), palette(), &shadowCache_);
    canvas_.draw(viewRect(QRectF(event->rect())), visibleViewRect(), drawing);
}

void SheetCanvasWidget::addImages(const std::vector<std::filesystem::path>& urls, bool noteRecent) {
    canvas_.addImages(urls, noteRecent);
}

void SheetCanvasWidget::setPreviewMode(SheetPreviewMode mode) {
    // Setting the current mode again costs no redraw.
    if (canvas_.previewMode == mode) return;
    canvas_.previewMode = mode;
    canvas_.setNeedsDisplay();
}

void SheetCanvasWidget::setNeedsDisplay() {
    canvas_.setNeedsDisplay();
}

QAbstractScrollArea* SheetCanvasWidget::enclosingScrollArea() const {
    QWidget* viewport = parentWidget();
    auto* area = viewport ? qobject_cast<QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
    // A scroll area has other children besides its viewport, so having one as grandparent is not
    // enough.
    return area && area->viewport() == viewport ? area : nullptr;
}

void SheetCanvasWidget::didMoveToWindow() {
    // The old area's connections and filter are removed first, or it would go on driving this
    // canvas after the move. observedScrollArea_ is a QPointer, so an area already destroyed reads
    // as null and is skipped.
    for (const auto& connection : scrollConnections_) disconnect(connection);
    scrollConnections_.clear();
    if (observedScrollArea_) observedScrollArea_->viewport()->removeEventFilter(this);
    observedScrollArea_ = enclosingScrollArea();
    if (QAbstractScrollArea* area = observedScrollArea_) {
        // Scrolling repaints the whole canvas (the rulers follow the visible edges).
        const auto redraw = [this] { canvas_.setNeedsDisplay(); };
        scrollConnections_.push_back(connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, redraw));
        scrollConnections_.push_back(connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, redraw));
        area->viewport()->installEventFilter(this);
    }
    // The new surroundings may have another viewport size or screen, so the frame is worked out
    // again even outside a scroll area.
    canvas_.updateFrameForZoom();
}

bool SheetCanvasWidget::event(QEvent* event) {
    // Noted before the parent changes, since by ParentChange window() already gives the new
    // window.
    if (event->type() == QEvent::ParentAboutToChange) windowBeforeMove_ = window();
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) {
        // Undo must never reach a canvas that another window shows (or none does).
        QWidget* before = windowBeforeMove_.data();
        // A move within the same window keeps the undo steps; an old window that has since been
        // destroyed reads as null.
        if (before && before != window())
            if (platform::UndoManager* manager = qt::existingWindowUndoManager(before))
                manager->removeAllActions(&canvas_);
        windowBeforeMove_.clear();
        didMoveToWindow();
    }
    return handled;
}

PagePoint SheetCanvasWidget::viewPoint(const QPointF& widgetPosition) const {
    return {widgetPosition.x(), double(height()) - widgetPosition.y()};
}

// ---- pointer ----

void SheetCanvasWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Focus is taken before the canvas handles the press, so isKeyFocus() can already answer true
    // during mouseDown.
    setFocus(Qt::MouseFocusReason);
    pressed_ = true;
    canvas_.mouseDown(viewPoint(event->position()), qt::keyModifiersFromQt(event->modifiers()));
    event->accept();
}

void SheetCanvasWidget::mouseMoveEvent(QMouseEvent* event) {
    // A drag needs both a press that began here and the left button still down. Moves that fail
    // this are left to the eyedropper or the base class.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
        // A move without the button: the eyedropper's, when it is on.
        if (!pressed_ && event->buttons() == Qt::NoButton && canvas_.eyedropperEnabled()) {
            updateEyedropper(event->position());
            event->accept();
            return;
        }
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The scroll comes first, but the drag point does not shift with it: the event's position is
    // in widget coordinates, and scrolling only moves the widget within its viewport.
    if (canvas_.dragMode.kind == SheetCanvas::DragMode::Kind::marquee) autoscroll(event->position().toPoint());
    canvas_.mouseDragged(viewPoint(event->position()));
    event->accept();
}

void SheetCanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A release whose press was not taken here must not end a drag in the canvas.
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    canvas_.mouseUp();
    event->accept();
}

void SheetCanvasWidget::autoscroll(const QPoint& widgetPosition) {
    // ensureVisible belongs to QScrollArea, so any other kind of scroll area is left alone. Zero
    // margins scroll just far enough to show the point itself.
    if (auto* area = qobject_cast<QScrollArea*>(enclosingScrollArea()))
        area->ensureVisible(widgetPosition.x(), widgetPosition.y(), 0, 0);
}

void SheetCanvasWidget::updateEyedropper(const QPointF& widgetPosition) {
    const std::optional<std::string> text = canvas_.eyedropperReadout(viewPoint(widgetPosition));
    if (!text) {
        if (eyedropperBadge_) eyedropperBadge_->hide();
        return;
    }
    // Made on the first readout and reused; as a child of this widget it is destroyed with it.
    if (!eyedropperBadge_) eyedropperBadge_ = new qt::EyedropperBadgeView(this);
    eyedropperBadge_->show(QString::fromStdString(*text), widgetPosition);
}

void SheetCanvasWidget::leaveEvent(QEvent* event) {
    // No further moves arrive once the pointer has left, so the last readout would otherwise stay
    // up.
    if (canvas_.eyedropperEnabled() && eyedropperBadge_) eyedropperBadge_->hide();
    QWidget::leaveEvent(event);
}

// ---- keys ----

void SheetCanvasWidget::keyPressEvent(QKeyEvent* event) {
    // The canvas has first say, so cancelling below happens only for a key it did not use.
    if (canvas_.keyDown(qt::keyPressFromQt(*event))) {
        event->accept();
        return;
    }
    // Escape the canvas passed on, and Control-period, cancel.
    const bool controlPeriod = event->key() == Qt::Key_Period &&
                               (event->modifiers() & ~Qt::KeypadModifier) == Qt::KeyboardModifiers(Qt::ControlModifier);
    // Leaving out the keypad flag lets Control with the keypad's period count too;
    // Control-Shift-period does not.
    if (event->key() == Qt::Key_Escape || controlPeriod) {
        canvas_.cancelOperation();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Works in two steps. Qt sends ShortcutOverride before it looks for shortcuts; if the canvas
// performs the key there, the event is accepted and the key remembered. The KeyPress that follows
// is then matched against it and dropped. Receivers that are not widgets, or are in another
// window, pass untouched.
bool SheetCanvasWidget::filterKeyEquivalent(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    auto* target = qobject_cast<QWidget*>(receiver);
    if (!target || target->window() != window()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyPress) {
        if (!swallowedPress_) return false;
        const bool same = swallowedPress_->first == key->key() && swallowedPress_->second == key->modifiers();
        // Cleared whether or not the key matches, so one performed equivalent swallows at most one
        // press and a different key goes through.
        swallowedPress_.reset();
        return same;
    }
    if (!canvas_.performKeyEquivalent(qt::keyPressFromQt(*key))) return false;
    // Taken: no shortcut runs, and the press that follows is not typed into the focused widget.
    key->accept();
    swallowedPress_ = std::make_pair(key->key(), key->modifiers());
    return true;
}

// ---- actions ----

bool SheetCanvasWidget::respondsToAction(const QString& selector) const {
    return SheetCanvas::respondsToAction(selector.toStdString());
}

bool SheetCanvasWidget::validateAction(const QString& selector, const QAction*) const {
    return canvas_.validateAction(selector.toStdString());
}

void SheetCanvasWidget::performAction(const QString& selector, QObject*) {
    canvas_.performAction(selector.toStdString());
}

// ---- context menus ----

QMenu* SheetCanvasWidget::makeContextMenu(SheetCanvas::ContextMenu kind) {
    auto* menu = new QMenu(this);
    menu->setAccessibleName(kind == SheetCanvas::ContextMenu::image ? "Image menu" : "Page menu");
    const auto& items = kind == SheetCanvas::ContextMenu::image ? SheetCanvas::imageContextMenuItems()
                                                                : SheetCanvas::backgroundContextMenuItems();
    for (const SheetCanvas::MenuItem& item : items) {
        if (item.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        // The menu owns its actions, so deleting the menu is enough to free them.
        auto* action = new QAction(QString::fromStdString(item.title), menu);
        qt::ActionRouter::bindRoutedAction(action, item.selector.c_str(), nullptr);
        menu->addAction(action);
    }
    qt::ActionRouter::installValidation(menu);
    return menu;
}

// Focus moves before the canvas is asked, because routed items and their validation depend on it
// as well as on the selection the canvas makes.
QMenu* SheetCanvasWidget::menuForEvent(const QPoint& widgetPosition) {
    setFocus(Qt::PopupFocusReason);
    return makeContextMenu(canvas_.menuForEvent(viewPoint(widgetPosition)));
}

void SheetCanvasWidget::contextMenuEvent(QContextMenuEvent* event) {
    // exec() runs its own event loop, in which this widget, and the menu as its child, may be
    // destroyed. The QPointer then reads null and the delete does nothing.
    QPointer<QMenu> menu = menuForEvent(event->pos());
    menu->exec(event->globalPos());
    delete menu.data();
    event->accept();
}

bool SheetCanvasWidget::eventFilter(QObject* watched, QEvent* event) {
    // The visible area changed size: the canvas sizes itself for the zoom again.
    if (observedScrollArea_ && watched == observedScrollArea_->viewport() && event->type() == QEvent::Resize)
        canvas_.updateFrameForZoom();
    // The resize is only observed; passing it on lets the viewport handle it as usual.
    return QWidget::eventFilter(watched, event);
}

void SheetCanvasWidget::dragEnterEvent(QDragEnterEvent* event) {
    // A drag is accepted if at least one of its local files passes the canvas's image test; other
    // files in it do not block it.
    if (SheetCanvas::droppedImageURLs(localFiles(event->mimeData())).empty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SheetCanvasWidget::dragMoveEvent(QDragMoveEvent* event) {
    // Tested again on each move, because Qt takes the answer to every move event as the current
    // one.
    if (SheetCanvas::droppedImageURLs(localFiles(event->mimeData())).empty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SheetCanvasWidget::dropEvent(QDropEvent* event) {
    // The list is filtered again from the drop's own data, so only the files that pass are added
    // and nothing is kept from the earlier drag events.
    const std::vector<std::filesystem::path> urls = SheetCanvas::droppedImageURLs(localFiles(event->mimeData()));
    if (urls.empty()) {
        event->ignore();
        return;
    }
    // Dropped images are placed exactly as added ones; where they were dropped does not matter.
    canvas_.addImages(urls, true);
    // Reports a copy, so the drag's source does not treat its files as moved away.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace print_layout_window
